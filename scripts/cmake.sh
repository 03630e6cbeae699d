# Sourced by the commands: CMake's configure and build, with what went wrong in plain sight.

# configurer BUILD ARGS...: configures the source tree into BUILD. Quiet when it works; when
# it fails, every line CMake wrote (the reason is often in a status line, above the error's
# call stack), then which step failed.
configurer() {
  local build=$1 journal code=0
  shift
  journal=$(mktemp)
  cmake -S "$racine" -B "$build" "$@" >"$journal" 2>&1 || code=$?
  if [[ $code -ne 0 ]]; then
    cat "$journal" >&2
    echo "Échec de la configuration par CMake de $build (code $code) : voir ses messages ci-dessus." >&2
  fi
  rm -f "$journal"
  return "$code"
}

# construire BUILD ARGS...: builds in BUILD, the compiler's lines shown as they come.
construire() {
  local build=$1 code=0
  shift
  cmake --build "$build" -j"$(nproc)" "$@" || code=$?
  if [[ $code -ne 0 ]]; then
    echo "Échec de la construction dans $build (code $code) : voir l'erreur ci-dessus." >&2
  fi
  return "$code"
}

# passer_les_tests NOM BUILD: runs every test of BUILD, its output shown as it comes and kept
# in BUILD/tests.log. When one fails, CTest's own last lines are followed by one that says
# which build (NOM) failed, which suites, and where the whole output is.
passer_les_tests() {
  local nom=$1 build=$2 code=0 echecs
  ctest --test-dir "$build" --output-on-failure 2>&1 | tee "$build/tests.log" || code=$?
  if [[ $code -ne 0 ]]; then
    echecs=$(cut -d: -f2- "$build/Testing/Temporary/LastTestsFailed.log" 2>/dev/null |
      paste -sd, - | sed 's/,/, /g')
    echo "Échec des tests de la $nom (code $code) : ${echecs:-voir ci-dessus}. Sortie complète : $build/tests.log" >&2
  fi
  return "$code"
}
