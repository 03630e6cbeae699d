#!/usr/bin/env bash
# Takes back the packages that the commands installed, as they noted them in
# build/paquets-installes.txt (or in LISTE). Each one is purged unless a package that is not
# on the list depends on it, as apt's simulation of the purge shows: that one is kept, and
# said so with the packages that need it. Nothing else is touched: no autoremove, so the
# machine's own orphans stay, and what a command upgraded stays upgraded.
# Usage: scripts/retirer.sh [LISTE]
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
source "$racine/scripts/apt.sh"
liste=${1:-$racine/build/paquets-installes.txt}
journal=$racine/build/apt.log

if [[ ! -s "$liste" ]]; then
  echo "Rien à retirer : aucun paquet n'est noté dans $liste (absent ou vide)."
  exit 0
fi
notes=$(grep -v '^$' "$liste" | LC_ALL=C sort -u)
candidats=$(LC_ALL=C comm -12 <(printf '%s\n' "$notes") <(paquets_installes))
if [[ -z "$candidats" ]]; then
  echo "Rien à retirer : aucun des paquets notés dans $liste n'est encore installé."
  : >"$liste"
  exit 0
fi

# The packages that purging these would take away as well, read from apt's simulation in
# the C locale; a package it would install instead ends the removal before anything moves.
emportes() {
  local sortie
  if ! sortie=$(LC_ALL=C apt-get -s purge "$@" 2>&1); then
    printf '%s\n' "$sortie" >&2
    echo "Échec de la simulation du retrait par apt-get : rien n'a été retiré." >&2
    return 1
  fi
  if grep -q '^Inst ' <<<"$sortie"; then
    grep '^Inst ' <<<"$sortie" >&2
    echo "apt installerait ces paquets pour en retirer d'autres : rien n'a été retiré." >&2
    return 1
  fi
  awk -v suffixe=":$(dpkg --print-architecture)" '$1 == "Purg" || $1 == "Remv" {
      n = $2
      if (substr(n, length(n) - length(suffixe) + 1) == suffixe)
        n = substr(n, 1, length(n) - length(suffixe))
      print n
    }' <<<"$sortie" | LC_ALL=C sort -u
}

# What PAQUET needs, all the way down, among the installed packages; every alternative of a
# dependency counts.
besoins() {
  LC_ALL=C apt-cache depends --recurse --installed --no-recommends --no-suggests \
    --no-conflicts --no-breaks --no-replaces --no-enhances "$1" 2>/dev/null |
    awk '{ n = $NF; gsub(/[<>]/, "", n); sub(/:.*/, "", n); print n }' | LC_ALL=C sort -u
}

declare -A raison=()
gardes=""
while :; do
  retires=$(LC_ALL=C comm -23 <(printf '%s\n' "$candidats") <(printf '%s\n' "$gardes"))
  [[ -n "$retires" ]] || break
  # shellcheck disable=SC2086 # one package a word
  emportes=$(emportes $retires)
  autres=$(LC_ALL=C comm -23 <(printf '%s\n' "$emportes") <(printf '%s\n' "$retires"))
  [[ -n "$autres" ]] || break
  avant=$gardes
  while IFS= read -r autre; do
    while IFS= read -r p; do
      [[ -n "$p" ]] || continue
      raison[$p]="${raison[$p]:+${raison[$p]}, }$autre"
    done < <(LC_ALL=C comm -12 <(besoins "$autre") <(printf '%s\n' "$retires"))
  done <<<"$autres"
  gardes=$(printf '%s\n' "${!raison[@]}" | LC_ALL=C sort -u)
  if [[ "$gardes" == "$avant" ]]; then
    echo "Le retrait emporterait des paquets qu'aucune commande n'a installés, sans que l'on" \
      "voie lequel des paquets notés les retient : $(paste -sd' ' <<<"$autres"). Rien n'a été retiré." >&2
    exit 1
  fi
done

# The first few of those that need it, and how many more.
quelques() {
  local -a tous
  IFS=', ' read -r -a tous <<<"$1"
  if [[ ${#tous[@]} -le 5 ]]; then
    echo "$1"
  else
    local IFS=,
    echo "$(sed 's/,/, /g' <<<"${tous[*]:0:5}") et $((${#tous[@]} - 5)) autres"
  fi
}
for p in $gardes; do
  echo "Gardé : $p, car des paquets que $liste ne note pas en dépendent ($(quelques "${raison[$p]}"))."
done
if [[ -n "$retires" ]]; then
  par_root "retirer des paquets." || exit 1
  mkdir -p "$(dirname "$journal")"
  echo "Retrait de : $(paste -sd' ' <<<"$retires") (messages d'apt dans $journal)"
  # shellcheck disable=SC2086 # one package a word
  apt_journal "$journal" "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get purge -y $retires
fi
# What stays noted is what was kept, for a later removal once what needs it has gone.
printf '%s\n' "$gardes" | grep -v '^$' >"$liste" || true
echo "Retrait fini : $(wc -w <<<"$retires") paquet(s) retiré(s), $(wc -w <<<"$gardes") gardé(s)."
