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

# par_root QUOI: sets the caller's array `sudo` to what runs a command as root: nothing for
# root, sudo for an account that has it; otherwise says that QUOI needs root, and fails.
par_root() {
  sudo=()
  [[ $(id -u) -eq 0 ]] && return 0
  if ! command -v sudo >/dev/null; then
    echo "Il faut être root, ou avoir sudo, pour $1" >&2
    return 1
  fi
  sudo=(sudo)
}

# installer_paquets JOURNAL PAQUET...: installs the packages, without the ones they only
# recommend, as root or through sudo. One line says which packages and where apt's output
# is kept.
installer_paquets() {
  local journal=$1 sudo=()
  shift
  par_root "installer : $*" || return 1
  mkdir -p "$(dirname "$journal")"
  : >"$journal"
  echo "Installation de : $* (messages d'apt dans $journal)"
  apt_journal "$journal" "${sudo[@]}" apt-get update &&
    apt_journal "$journal" "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
      apt-get install -y --no-install-recommends "$@"
}

# paquets_installes: every package present now (installed, or unpacked by an apt run that
# failed half-way), one a line, in C order, without the machine's own architecture after
# the name. dpkg's machine format: nothing read here depends on the locale.
paquets_installes() {
  local arch
  arch=$(dpkg --print-architecture)
  dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package}\n' |
    awk -v suffixe=":$arch" '$1 ~ /^.[^nc]/ {
      n = $2
      if (substr(n, length(n) - length(suffixe) + 1) == suffixe)
        n = substr(n, 1, length(n) - length(suffixe))
      print n
    }' | LC_ALL=C sort -u
}

# installer_et_noter JOURNAL REGISTRE PAQUET...: installs the packages as installer_paquets
# does, and adds to REGISTRE every package that the run made present, dependencies included:
# the installed set before and after, so that what apt chose itself is noted too. Noted even
# when apt fails half-way, as what it unpacked is there. An upgrade of a package already
# present is not an install, and is not noted.
installer_et_noter() {
  local journal=$1 registre=$2 avant code=0
  shift 2
  avant=$(paquets_installes)
  installer_paquets "$journal" "$@" || code=$?
  mkdir -p "$(dirname "$registre")"
  LC_ALL=C comm -13 <(printf '%s\n' "$avant") <(paquets_installes) >>"$registre"
  return "$code"
}
