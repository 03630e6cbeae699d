#!/usr/bin/env bash
# The benchmark command: builds volet, its floor (the least a Qt Widgets program with a
# serial port does) and the benchmark, runs them in Xvfb on pseudo-terminals beside the
# serial terminals Debian ships, and prints a Markdown table.
# Usage: scripts/mesurer.sh [rounds, 15 by default] [seconds of the CPU figure at 30 bytes/s,
#   20 by default] [seconds idle before memory is read again, 30 by default]
# With the defaults a run takes about an hour and a half.
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
"$racine/scripts/dependances.sh" mesure
source "$racine/scripts/cmake.sh"
configurer "$racine/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOLET_BENCH=ON
construire "$racine/build" --target volet volet-bench plancher modem-pty >/dev/null
VOLET_EXE="$racine/build/src/volet" "$racine/build/bench/volet-bench" "$@"
