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
"$racine/build/src/volet-sim" "$dossier/com1" >"$journal" 2>&1 &
sim=$!
arreter() {
  kill "$sim" 2>/dev/null && wait "$sim" 2>/dev/null || true
  rm -rf "$dossier"
}
trap arreter EXIT
for _ in $(seq 100); do [[ -L "$dossier/com1" ]] && break; sleep 0.05; done
if [[ ! -L "$dossier/com1" ]]; then
  echo "volet-sim n'a pas démarré :" >&2
  cat "$journal" >&2
  exit 1
fi
echo "Simulateur du volet sur $(head -n 1 "$journal") ; ses trames : $journal"
tail -n +2 -f "$journal" --pid="$sim" &
status=0
VOLET_COM1="$dossier/com1" "$racine/build/src/volet" "$@" || status=$?
exit "$status"
