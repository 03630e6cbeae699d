#!/usr/bin/env bash
# The benchmark command: builds volet and its floor (a minimal Qt Widgets program with a
# serial port), runs both in Xvfb on pseudo-terminals, and prints a Markdown table.
# Usage: scripts/mesurer.sh [seconds per CPU figure, 10 by default]
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
"$racine/scripts/dependances.sh" test
cmake -S "$racine" -B "$racine/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$racine/build" -j"$(nproc)" --target volet volet-bench plancher >/dev/null
QT_QPA_PLATFORM=offscreen VOLET_EXE="$racine/build/src/volet" "$racine/build/bench/volet-bench" "$@"
