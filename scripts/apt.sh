# Sourced by the scripts that install Debian packages: apt's whole output goes to a log file,
# shown only when something fails.

# apt_journal JOURNAL COMMANDE...: runs an apt command with its output added to JOURNAL; if
# it fails, shows the whole log, then a line that says so.
apt_journal() {
  local journal=$1 code=0
  shift
  "$@" >>"$journal" 2>&1 </dev/null || code=$?
  if [[ $code -ne 0 ]]; then
    cat "$journal" >&2
    echo "Échec d'apt (code $code) : voir ses messages ci-dessus, gardés dans $journal." >&2
  fi
  return "$code"
}

# installer_paquets JOURNAL PAQUET...: installs the packages, without the ones they only
# recommend, as root or through sudo. One line says which packages and where apt's output
# is kept.
installer_paquets() {
  local journal=$1 sudo=()
  shift
  if [[ $(id -u) -ne 0 ]]; then
    if ! command -v sudo >/dev/null; then
      echo "Il faut être root, ou avoir sudo, pour installer : $*" >&2
      return 1
    fi
    sudo=(sudo)
  fi
  mkdir -p "$(dirname "$journal")"
  : >"$journal"
  echo "Installation de : $* (messages d'apt dans $journal)"
  apt_journal "$journal" "${sudo[@]}" apt-get update &&
    apt_journal "$journal" "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
      apt-get install -y --no-install-recommends "$@"
}
