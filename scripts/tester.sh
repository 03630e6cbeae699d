#!/usr/bin/env bash
# Installs what is missing, builds volet and runs every test: once in a normal build, and
# once more with AddressSanitizer and UndefinedBehaviorSanitizer in a build of its own.
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
"$racine/scripts/dependances.sh" test
source "$racine/scripts/cmake.sh"
export QT_QPA_PLATFORM=offscreen

echo "== construction et tests"
configurer "$racine/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
construire "$racine/build"
passer_les_tests "construction normale" "$racine/build"

echo "== les mêmes tests sous AddressSanitizer et UndefinedBehaviorSanitizer"
configurer "$racine/build-asan" -DCMAKE_BUILD_TYPE=Debug -DVOLET_SANITIZE=ON
construire "$racine/build-asan"
export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1
export LSAN_OPTIONS="suppressions=$racine/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
passer_les_tests "construction sous AddressSanitizer et UndefinedBehaviorSanitizer" "$racine/build-asan"
echo "== tous les tests passent, dans les deux constructions"
