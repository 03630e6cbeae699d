#!/usr/bin/env bash
# Installs what is missing, builds volet and starts it. Arguments go to volet.
# COM1 is /dev/ttyS0 unless VOLET_COM1 names another device.
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
"$racine/scripts/dependances.sh" run
cmake -S "$racine" -B "$racine/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$racine/build" -j"$(nproc)" --target volet
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "Pas d'écran graphique (ni DISPLAY ni WAYLAND_DISPLAY) : volet est une application de bureau." >&2
  exit 1
fi
exec "$racine/build/src/volet" "$@"
