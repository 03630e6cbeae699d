#!/usr/bin/env bash
# Installs what is missing, builds volet and runs every test.
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
"$racine/scripts/dependances.sh" test
export QT_QPA_PLATFORM=offscreen
cmake -S "$racine" -B "$racine/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$racine/build" -j"$(nproc)"
ctest --test-dir "$racine/build" --output-on-failure
