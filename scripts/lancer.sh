#!/usr/bin/env bash
# Installs what is missing, builds volet and starts it. Arguments go to volet.
#   VOLET_COM1 set:      volet opens that device as COM1 (a real port, a USB adapter).
#   VOLET_COM1 not set:  the whole demonstration: volet-sim plays the shutter controller on
#                        a pseudo-terminal, volet opens it, and the simulator ends with volet.
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "Pas d'écran graphique (ni DISPLAY ni WAYLAND_DISPLAY) : volet est une application de bureau," >&2
  echo "à lancer depuis une session graphique (ou sous Xvfb)." >&2
  exit 1
fi
"$racine/scripts/dependances.sh" run
source "$racine/scripts/cmake.sh"
configurer "$racine/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
construire "$racine/build" --target volet volet-sim

if [[ -n "${VOLET_COM1:-}" ]]; then
  exec "$racine/build/src/volet" "$@"
fi

dossier=$(mktemp -d)
journal="$dossier/volet-sim.log"
sim=""
de_cote=()
arreter() {
  local p
  for p in $sim "${de_cote[@]}"; do
    kill "$p" 2>/dev/null && wait "$p" 2>/dev/null || true
  done
  rm -rf "$dossier"
}
trap arreter EXIT

# Whether a lock stands for the pseudo-terminal PTY (/dev/pts/N: LCK..pts_N), left by another
# program of the machine, perhaps another account's: volet would find that line busy.
verrou_pose() {
  local nom=${1#/dev/}
  [[ -e "/run/lock/LCK..${nom//\//_}" || -L "/run/lock/LCK..${nom//\//_}" ]]
}
# The pseudo-terminals that carry such a lock are put aside: simulators without a link hold
# them while the kernel hands the next number, the lowest free, to the demonstration's.
for essai in $(seq 16); do
  "$racine/build/src/volet-sim" >"$dossier/essai-$essai" 2>&1 &
  p=$!
  for _ in $(seq 100); do [[ -s "$dossier/essai-$essai" ]] && break; sleep 0.05; done
  if verrou_pose "$(head -n 1 "$dossier/essai-$essai")"; then
    de_cote+=("$p")
    continue
  fi
  kill "$p" 2>/dev/null && wait "$p" 2>/dev/null || true
  break
done
"$racine/build/src/volet-sim" "$dossier/com1" >"$journal" 2>&1 &
sim=$!
for _ in $(seq 100); do [[ -L "$dossier/com1" ]] && break; sleep 0.05; done
if [[ ! -L "$dossier/com1" ]]; then
  echo "volet-sim n'a pas démarré :" >&2
  cat "$journal" >&2
  exit 1
fi
for p in "${de_cote[@]}"; do
  kill "$p" 2>/dev/null && wait "$p" 2>/dev/null || true
done
de_cote=()
echo "Simulateur du volet sur $(head -n 1 "$journal") ; ses trames : $journal"
tail -n +2 -f "$journal" --pid="$sim" &
status=0
VOLET_COM1="$dossier/com1" "$racine/build/src/volet" "$@" || status=$?
exit "$status"
