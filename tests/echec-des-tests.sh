#!/usr/bin/env bash
# The test command's last word when a suite fails: a build of one passing and one failing
# test, run as the command runs its builds; the last line on standard error must name the
# build, the failing suite alone, and the file that keeps the whole output.
# Usage: echec-des-tests.sh scripts/cmake.sh
set -euo pipefail
source "$1"
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
cat >"$build/CTestTestfile.cmake" <<'FIN'
add_test(tst_bon true)
add_test(tst_mauvais false)
FIN
code=0
passer_les_tests "construction d'essai" "$build" >/dev/null 2>"$build/erreurs" || code=$?
attendu="Échec des tests de la construction d'essai (code 8) : tst_mauvais. Sortie complète : $build/tests.log"
derniere=$(tail -n 1 "$build/erreurs")
if [[ $code -eq 0 || "$derniere" != "$attendu" ]]; then
  echo "code $code, dernière ligne : « $derniere »" >&2
  echo "attendue : « $attendu »" >&2
  exit 1
fi
grep -q "tst_mauvais .*Failed" "$build/tests.log" || { echo "tests.log ne garde pas la sortie de CTest" >&2; exit 1; }
