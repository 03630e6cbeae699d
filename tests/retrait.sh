#!/usr/bin/env bash
# The packages the commands install, noted and taken back, on a machine of this test's own:
# a dpkg database in DOSSIER that the real dpkg-query and apt read (DPKG_ADMINDIR,
# APT_CONFIG), and an apt-get that installs by adding to it and records what it is asked to
# purge; apt's simulation is the real one.
# Usage: retrait.sh SCRIPTS DOSSIER
set -euo pipefail
scripts=$1
dossier=$2
rm -rf "$dossier"
mkdir -p "$dossier/volet/scripts" "$dossier/admin/info" "$dossier/admin/updates" \
  "$dossier/listes/partial" "$dossier/cache/archives/partial" "$dossier/apt" "$dossier/bin"
trap 'rm -rf "$dossier"' EXIT
cp "$scripts/apt.sh" "$scripts/retirer.sh" "$dossier/volet/scripts/"
cat >"$dossier/apt/apt.conf" <<FIN
Dir::State::status "$dossier/admin/status";
Dir::State::Lists "$dossier/listes";
Dir::State::extended_states "$dossier/etats";
Dir::Cache "$dossier/cache";
Dir::Etc::SourceList "/dev/null";
Dir::Etc::SourceParts "$dossier/apt";
Dir::Etc::Preferences "/dev/null";
Dir::Etc::PreferencesParts "$dossier/apt";
Dir::Log "$dossier";
FIN
export DPKG_ADMINDIR=$dossier/admin APT_CONFIG=$dossier/apt/apt.conf
export PATH="$dossier/bin:$PATH"

# paquet NOM [DÉPENDANCES] [VERSION]: a package installed on this machine.
paquet() {
  printf 'Package: %s\nStatus: install ok installed\nPriority: optional\nArchitecture: %s\n' \
    "$1" "$(dpkg --print-architecture)"
  printf 'Version: %s\nMaintainer: volet <volet@example.org>\nDescription: essai\n' "${3:-1.0}"
  [[ -n "${2:-}" ]] && printf 'Depends: %s\n' "$2"
  printf '\n'
}
cat >"$dossier/bin/apt-get" <<FIN
#!/usr/bin/env bash
# Simulations are apt's own; an install adds the package with a dependency of its own and
# upgrades one already there; a purge is only noted.
[[ " \$* " == *" -s "* ]] && exec /usr/bin/apt-get "\$@"
case " \$* " in
  *" install "*)
    for p in "\$@"; do
      [[ \$p == -* || \$p == install ]] && continue
      { $(declare -f paquet); paquet "\$p" "dep-\$p"; paquet "dep-\$p"; } >>"$dossier/admin/status"
    done
    sed -i 's/^Version: 1.0-ancienne$/Version: 2.0/' "$dossier/admin/status" ;;
  *" purge "*) echo "\$*" >>"$dossier/purges" ;;
esac
FIN
printf '#!/bin/sh\nexec "$@"\n' >"$dossier/bin/sudo"
chmod +x "$dossier/bin/apt-get" "$dossier/bin/sudo"
echec() {
  echo "$*" >&2
  exit 1
}

# What an install noted: every package it made present, its dependency too; not the
# package it upgraded, nor one that was only configuration files before.
{
  paquet base "" 1.0-ancienne
  printf 'Package: ancien\nStatus: deinstall ok config-files\nArchitecture: all\nVersion: 1\n'
  printf 'Maintainer: volet <volet@example.org>\nDescription: essai\n\n'
} >"$dossier/admin/status"
(
  source "$dossier/volet/scripts/apt.sh"
  installer_et_noter "$dossier/apt.log" "$dossier/notes" neuf >/dev/null
)
[[ "$(cat "$dossier/notes")" == $'dep-neuf\nneuf' ]] ||
  echec "noté après l'installation de neuf : « $(cat "$dossier/notes") », attendu dep-neuf et neuf"

# The removal: notea and noteb go; notec stays, as autre, which no command installed, needs
# it; orphelin, an orphan of the machine's own, is not touched.
{
  paquet base
  paquet orphelin
  paquet notea noteb
  paquet noteb
  paquet notec
  paquet autre notec
} >"$dossier/admin/status"
printf 'Package: orphelin\nArchitecture: %s\nAuto-Installed: 1\n\n' "$(dpkg --print-architecture)" \
  >"$dossier/etats"
mkdir -p "$dossier/volet/build"
printf 'notea\nnoteb\nnotec\nparti\n' >"$dossier/volet/build/paquets-installes.txt"
sortie=$(bash "$dossier/volet/scripts/retirer.sh")
[[ "$(cat "$dossier/purges")" == "purge -y notea noteb" ]] ||
  echec "purge demandée : « $(cat "$dossier/purges") », attendue : purge -y notea noteb"
grep -qx "Gardé : notec, car des paquets que $dossier/volet/build/paquets-installes.txt ne note pas en dépendent (autre)." \
  <<<"$sortie" || echec "la raison de garder notec n'est pas dite : $sortie"
[[ "$(cat "$dossier/volet/build/paquets-installes.txt")" == notec ]] ||
  echec "reste noté : « $(cat "$dossier/volet/build/paquets-installes.txt") », attendu notec"

# Nothing noted: said so, and apt is not called.
rm "$dossier/purges" "$dossier/volet/build/paquets-installes.txt"
sortie=$(bash "$dossier/volet/scripts/retirer.sh")
[[ "$sortie" == "Rien à retirer : aucun paquet n'est noté dans $dossier/volet/build/paquets-installes.txt (absent ou vide)." ]] ||
  echec "sans rien de noté : « $sortie »"
[[ ! -e "$dossier/purges" ]] || echec "sans rien de noté, apt a purgé : $(cat "$dossier/purges")"
