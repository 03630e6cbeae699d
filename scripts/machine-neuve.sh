#!/usr/bin/env bash
# Plays the README's commands as a newcomer would, on a fresh Debian 12 that has only a
# minimal base with git: the run command until its window is mapped, the package command,
# the package installed with apt and the installed program started to its window, then the
# test command. Twice, each time on a root of its own: as root, under C.UTF-8, then as an
# ordinary user who has sudo (without a password, as CI has no one to type it), is not in
# dialout, works in French (fr_FR.UTF-8) from a clone under /tmp, on a root where other
# programs left locks in /run/lock that this user cannot remove; then the README's removal,
# after which the packages installed are those of before the first command.
# Run as root. The minimal root is made once with debootstrap, from the Debian mirror that
# this machine's apt sources name, and kept as a tarball in the user's cache; every run
# unpacks a fresh copy, clones the commit under test into it, and removes it afterwards.
# The work is done in mount and PID namespaces of its own, so that no mount and no process
# outlives the script, whatever ends it.
# Usage: scripts/machine-neuve.sh
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
source "$racine/scripts/apt.sh"
suite=bookworm
cache="${XDG_CACHE_HOME:-$HOME/.cache}/volet"
amorce="$cache/debian12-minbase.tar.gz"
export VOLET_DEBUT="${VOLET_DEBUT:-$(date +%s)}"

# One line at the start of each step, with the clock and the time since the start; the step
# before is closed with its own duration.
etape() {
  local maintenant
  maintenant=$(date +%s)
  if [[ -n "${VOLET_ETAPE:-}" ]]; then
    echo "   fait en $((maintenant - VOLET_ETAPE_DEBUT)) s"
  fi
  export VOLET_ETAPE="$*" VOLET_ETAPE_DEBUT=$maintenant
  [[ -n "$*" ]] && echo "== $(date +%H:%M:%S) (+$((maintenant - VOLET_DEBUT)) s) $*"
  return 0
}

# The first URI of this machine's apt sources that serves Debian 12's main suite, read from
# the one-line format (sources.list, *.list) and the deb822 format (*.sources), in apt's order.
miroir() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [[ -r "$f" ]] || continue
    if [[ "$f" == *.sources ]]; then
      awk -v suite="$suite" '
        function fin() {
          if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " suite " ") && uri != "" &&
              tolower(actif) != "no") { print uri; trouve = 1; exit }
          types = suites = uri = actif = ""
        }
        /^[ \t]*#/ { next }
        /^[ \t]*$/ { fin(); next }
        { cle = tolower($1); sub(/:$/, "", cle); $1 = ""; sub(/^ +/, "") }
        cle == "types" { types = $0 }
        cle == "suites" { suites = $0 }
        cle == "uris" { split($0, u, " "); uri = u[1] }
        cle == "enabled" { actif = $0 }
        END { if (!trouve) fin() }' "$f"
    else
      awk -v suite="$suite" '
        $1 == "deb" {
          i = 2
          if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
          if ($(i + 1) == suite) { print $i; exit }
        }' "$f"
    fi
  done | head -n 1
}

# Installs what this script itself needs on the machine.
outils() {
  local manquants=() p
  for p in debootstrap debian-archive-keyring git util-linux tar gzip; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || manquants+=("$p")
  done
  [[ ${#manquants[@]} -eq 0 ]] && return 0
  installer_paquets "$cache/apt.log" "${manquants[@]}"
}

# Inside the fresh root, under an X server of this script's own: the run command until its
# window is mapped, the package command, the package installed and its program started to
# its window, then the test command, all as COMPTE (root, or a user made here first).
# Called through chroot, as root.
# Usage: dans_la_racine COMPTE
dans_la_racine() {
  set -euo pipefail
  local compte=$1 chez=/root depot=/srv langue=C.UTF-8 xvfb lancer sim fenetre paquet code=0
  local restes i pty avant ecarts sudo=()
  local -a surveilles=(/tmp /var/tmp /root /run/lock)
  # What this script installs for itself, taken back as the README's removal takes back the
  # commands' own.
  local controle=/run/controle/paquets-du-controle
  # comme COMMANDE...: as the account, with the environment a login gives it (a user's PATH
  # has no sbin folder).
  comme() {
    if [[ $compte == root ]]; then
      "$@"
    else
      runuser -u "$compte" -- env -i HOME="$chez" USER="$compte" LOGNAME="$compte" \
        PATH=/usr/local/bin:/usr/bin:/bin LANG="$langue" TERM="${TERM:-dumb}" CI="${CI:-}" \
        ${DISPLAY:+DISPLAY="$DISPLAY"} ${XDG_RUNTIME_DIR:+XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR"} \
        bash -c 'cd "$0" && exec "$@"' "$PWD" "$@"
    fi
  }
  mkdir -p /run/controle
  : >"$controle"
  if [[ $compte == root ]]; then
    cd /srv/volet
  else
    etape "compte $compte, avec sudo sans mot de passe, hors de dialout, en français ; son clone du dépôt dans /tmp"
    # hello stands for an orphan of the machine's own, installed once as a dependency and
    # needed by nothing since: the removal must leave it, where an autoremove would not.
    installer_paquets /run/controle/apt.log sudo locales hello
    apt-mark auto hello >>/run/controle/apt.log
    grep -q '^fr_FR.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null || echo 'fr_FR.UTF-8 UTF-8' >>/etc/locale.gen
    locale-gen >>/run/controle/apt.log 2>&1
    langue=fr_FR.UTF-8
    useradd --create-home --shell /bin/bash --groups sudo "$compte"
    echo "$compte ALL=(ALL) NOPASSWD:ALL" >"/etc/sudoers.d/$compte"
    chmod 0440 "/etc/sudoers.d/$compte"
    chez=/home/$compte
    # The clone as the user makes it, their own, where a user may put one: under /tmp;
    # shared/ beside it, as CI lays it out.
    depot=/tmp/$compte
    mkdir "$depot"
    cp -a /srv/volet "$depot/volet"
    [[ -d /srv/shared ]] && cp -a /srv/shared "$depot/shared"
    chown -R "$compte:" "$depot"
    surveilles+=("$chez")
    sudo=(sudo)
    cd "$depot/volet"
    # Locks that other programs, of another account, left on the first pseudo-terminals and
    # under a name close to the tests' own, with a PID that lives (this namespace's first
    # process): this user can neither take nor remove them, and the commands must pass.
    for i in pts_0 pts_1 pts_2 pts_3 volet-autre; do
      printf '%10d\n' 1 >"/run/lock/LCK..$i"
      chown nobody:nogroup "/run/lock/LCK..$i"
    done
    # The packages before the first command, which the removal must bring back.
    paquets_installes >/run/controle/paquets-avant
  fi
  chown "$compte:" "$controle"
  if id -nG "$compte" | grep -qw dialout; then
    echo "ÉCHEC : le compte $compte est dans dialout." >&2
    return 1
  fi
  etape "serveur X du contrôle des commandes (xvfb, xdotool)"
  # This script's own files stay out of /tmp, whose emptiness is checked at the end.
  installer_et_noter /run/controle/apt.log "$controle" xvfb xdotool
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>/run/controle/affichage \
    2>/run/controle/xvfb.log &
  xvfb=$!
  for i in $(seq 100); do [[ -s /run/controle/affichage ]] && break; sleep 0.1; done
  if [[ ! -s /run/controle/affichage ]]; then
    echo "Xvfb n'a pas démarré :" >&2
    cat /run/controle/xvfb.log >&2
    return 1
  fi
  # The display and runtime folder a desktop session gives.
  export DISPLAY=":$(head -n 1 /run/controle/affichage)"
  export XDG_RUNTIME_DIR=/run/user/$(id -u "$compte")
  mkdir -m 700 -p "$XDG_RUNTIME_DIR"
  chown "$compte:" "$XDG_RUNTIME_DIR"

  # fenetre_de PID: waits for the window of volet, as long as PID lives; a generous bound,
  # for installing and building come first. Ends it as a user's session would, with
  # SIGTERM: volet returns the port and exits with 0.
  fenetre_de() {
    local pid=$1 i
    fenetre=""
    for i in $(seq 1800); do
      fenetre=$(xdotool search --onlyvisible --name '^Commande de volet' 2>/dev/null | head -n 1) || true
      [[ -n "$fenetre" ]] && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 1
    done
    [[ -n "$fenetre" ]] || return 1
    echo "    fenêtre affichée : « $(xdotool getwindowname "$fenetre") »"
    kill -TERM "$(xdotool getwindowpid "$fenetre")"
  }

  etape "commande de lancement : scripts/lancer.sh, jusqu'à sa fenêtre"
  comme scripts/lancer.sh </dev/null > >(sed -u 's/^/    /') 2>&1 &
  lancer=$!
  if ! fenetre_de "$lancer"; then
    kill "$lancer" 2>/dev/null || true
    wait "$lancer" || code=$?
    echo "ÉCHEC : la fenêtre de volet ne s'est pas affichée (scripts/lancer.sh : code $code)." >&2
    return 1
  fi
  # The command stops its simulator once volet has ended.
  wait "$lancer" || code=$?
  if [[ $code -ne 0 ]]; then
    echo "ÉCHEC : scripts/lancer.sh a fini avec le code $code." >&2
    return 1
  fi

  etape "commande du paquet : scripts/paquet.sh"
  comme scripts/paquet.sh </dev/null 2>&1 | sed -u 's/^/    /' || code=$?
  paquet=$(ls build/volet_*.deb 2>/dev/null || true)
  if [[ $code -ne 0 || $(wc -w <<<"$paquet") -ne 1 ]]; then
    echo "ÉCHEC : scripts/paquet.sh (code $code) n'a pas fait un paquet dans build/ : « $paquet »." >&2
    return 1
  fi

  etape "paquet installé par ${sudo[*]:+sudo }apt install ./$paquet, son programme jusqu'à sa fenêtre"
  : >/run/controle/apt.log
  avant=$(paquets_installes)
  apt_journal /run/controle/apt.log comme "${sudo[@]}" apt install -y "./$paquet" || return 1
  # The package and what it brought (what it recommends) are this script's to take back.
  LC_ALL=C comm -13 <(printf '%s\n' "$avant") <(paquets_installes) >>"$controle"
  mkdir -p "/run/controle/$compte"
  chown "$compte:" "/run/controle/$compte"
  # A pseudo-terminal that carries another program's lock is put aside, held by a simulator
  # without a link, as scripts/lancer.sh does. Started here directly, so that the PID known
  # is the simulator's own, and ending it frees its number.
  local -a de_cote=()
  for i in $(seq 16); do
    volet-sim >"/run/controle/essai-$i" 2>&1 &
    sim=$!
    for _ in $(seq 100); do [[ -s "/run/controle/essai-$i" ]] && break; sleep 0.05; done
    pty=$(head -n 1 "/run/controle/essai-$i")
    pty=${pty#/dev/}
    if [[ -n "$pty" && -e "/run/lock/LCK..${pty//\//_}" ]]; then
      de_cote+=("$sim")
      continue
    fi
    kill "$sim" 2>/dev/null || true
    wait "$sim" 2>/dev/null || true
    break
  done
  comme volet-sim "/run/controle/$compte/com1" >/run/controle/volet-sim.log 2>&1 &
  sim=$!
  for i in $(seq 100); do [[ -L "/run/controle/$compte/com1" ]] && break; sleep 0.05; done
  for i in "${de_cote[@]}"; do
    kill "$i" 2>/dev/null || true
    wait "$i" 2>/dev/null || true
  done
  comme env VOLET_COM1="/run/controle/$compte/com1" volet </dev/null > >(sed -u 's/^/    /') 2>&1 &
  lancer=$!
  if ! fenetre_de "$lancer"; then
    kill "$lancer" "$sim" 2>/dev/null || true
    wait "$lancer" || code=$?
    cat /run/controle/volet-sim.log >&2
    echo "ÉCHEC : la fenêtre du volet installé ne s'est pas affichée (code $code)." >&2
    return 1
  fi
  wait "$lancer" || code=$?
  kill "$sim" 2>/dev/null || true
  wait "$sim" 2>/dev/null || true
  if [[ $code -ne 0 ]]; then
    echo "ÉCHEC : le volet installé a fini avec le code $code." >&2
    return 1
  fi
  # Taken away as the README says, before the test command.
  apt_journal /run/controle/apt.log comme "${sudo[@]}" apt remove -y volet || return 1
  if [[ -e /usr/bin/volet ]]; then
    echo "ÉCHEC : /usr/bin/volet est resté après apt remove volet." >&2
    return 1
  fi
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  unset DISPLAY XDG_RUNTIME_DIR
  # The test command must install its own X server and tools: this script's go, with what
  # the package brought, but for what the commands' packages need (until they go too).
  comme scripts/retirer.sh "$controle" > >(sed -u 's/^/    /') 2>&1 || return 1
  for i in xvfb xdotool; do
    if dpkg-query -W -f='${db:Status-Abbrev}' "$i" 2>/dev/null | grep -q '^.i'; then
      echo "ÉCHEC : $i, du contrôle, est resté avant la commande de test." >&2
      return 1
    fi
  done

  etape "commande de test : scripts/tester.sh"
  # The clone and shared/ beside it are the user's to fill.
  laisses() {
    find "${surveilles[@]}" -mindepth 1 -path "$depot" -prune \
      -o -print 2>/dev/null | sort
  }
  laisses >/run/controle/avant
  code=0
  comme scripts/tester.sh </dev/null || code=$?
  if [[ $code -ne 0 ]]; then
    echo "ÉCHEC : scripts/tester.sh a fini avec le code $code." >&2
    return 1
  fi
  # Tests work in folders of their own and take them away. What the packages made as they were
  # installed (systemd's tmpfiles make /root/.ssh), untouched since dpkg's last line, is not
  # theirs.
  restes=$(laisses | comm -13 /run/controle/avant - | while IFS= read -r i; do
      [[ "$i" -nt /var/log/dpkg.log ]] && echo "$i"
    done || true)
  if [[ -n "$restes" ]]; then
    echo "ÉCHEC : la commande de test a laissé des fichiers (avec l'heure de leur dernier changement) :" >&2
    while IFS= read -r i; do
      echo "$(date -r "$i" +%H:%M:%S 2>/dev/null) $i" >&2
    done <<<"$restes"
    return 1
  fi
  if [[ $compte != root ]]; then
    etape "les paquets des commandes retirés, comme le README le dit : scripts/retirer.sh"
    comme scripts/retirer.sh > >(sed -u 's/^/    /') 2>&1 || return 1
    # What this script kept because the commands' packages needed it goes now; then what
    # the commands' removal kept for it.
    comme scripts/retirer.sh "$controle" > >(sed -u 's/^/    /') 2>&1 || return 1
    comme scripts/retirer.sh > >(sed -u 's/^/    /') 2>&1 || return 1
    for i in qemu-system-x86 weston qt6-base-dev; do
      if dpkg-query -W -f='${db:Status-Abbrev}' "$i" 2>/dev/null | grep -q '^.i'; then
        echo "ÉCHEC : $i est resté après scripts/retirer.sh." >&2
        return 1
      fi
    done
    ecarts=$(LC_ALL=C diff /run/controle/paquets-avant <(paquets_installes) | grep '^[<>]' || true)
    if [[ -n "$ecarts" ]]; then
      echo "ÉCHEC : les paquets installés après le retrait ne sont pas ceux d'avant la première commande (< parti, > resté) :" >&2
      echo "$ecarts" >&2
      return 1
    fi
    echo "    les paquets installés sont ceux d'avant la première commande, hello compris"
  fi
  etape ""
}

# In the namespaces: the root unpacked into $1, the clone, the mounts, the two commands.
dedans() {
  # Globals: the exit trap reads them after this function has returned.
  travail=$1
  racine_neuve=$1/racine-$2
  demonter() {
    # Lazy, so that a busy mount goes as well; the namespace's end takes whatever is left.
    umount -R -l "$racine_neuve" 2>/dev/null || true
    local m
    for m in $(awk -v r="$racine_neuve" 'index($2, r) == 1 { print $2 }' /proc/self/mounts | sort -r); do
      umount -l "$m" 2>/dev/null || true
    done
  }
  trap demonter EXIT
  trap 'exit 143' TERM
  trap 'exit 130' INT
  trap 'exit 129' HUP

  if [[ ! -s "$amorce" ]]; then
    local url
    url=$(miroir)
    if [[ -z "$url" ]]; then
      echo "Aucune source apt de cette machine ne sert Debian 12 ($suite) : rien pour debootstrap." >&2
      return 1
    fi
    etape "racine minimale : debootstrap --variant=minbase $suite depuis $url (une fois)"
    mkdir -p "$cache"
    debootstrap --variant=minbase --include=git,ca-certificates "$suite" "$travail/amorce" "$url" \
      >"$travail/debootstrap.log" 2>&1 || {
      tail -n 30 "$travail/debootstrap.log" >&2
      [[ -f "$travail/amorce/debootstrap/debootstrap.log" ]] &&
        tail -n 30 "$travail/amorce/debootstrap/debootstrap.log" >&2
      echo "ÉCHEC : debootstrap." >&2
      return 1
    }
    umount -R -l "$travail/amorce/proc" "$travail/amorce/sys" 2>/dev/null || true
    tar -C "$travail/amorce" --one-file-system --numeric-owner -czf "$travail/amorce.tar.gz" .
    mv "$travail/amorce.tar.gz" "$amorce"
    rm -rf --one-file-system "$travail/amorce"
  fi

  etape "racine neuve déballée de $amorce, pour les commandes comme $2"
  mkdir "$racine_neuve"
  tar -C "$racine_neuve" --numeric-owner -xzf "$amorce"
  # A root that is a mount of its own, as a machine's root is: a program that makes mounts in
  # a namespace of its own (unshare sets its root's propagation) needs its / to be one.
  mount --bind "$racine_neuve" "$racine_neuve"
  cp /etc/resolv.conf "$racine_neuve/etc/resolv.conf"

  etape "clone de $(git -C "$racine" rev-parse --short HEAD) dans la racine"
  mkdir -p "$racine_neuve/srv"
  git clone -q --no-checkout "$racine" "$racine_neuve/srv/volet"
  git -C "$racine_neuve/srv/volet" checkout -q --detach "$(git -C "$racine" rev-parse HEAD)"
  # Beside the clone, as CI lays it out.
  if [[ -d "$racine/../shared" ]]; then
    cp -r "$racine/../shared" "$racine_neuve/srv/shared"
  fi

  # What a chroot needs, and no more: the kernel's views, a /dev of its own with its own
  # pseudo-terminals (the tests open pairs), and fresh /run and /tmp.
  mount -t proc proc "$racine_neuve/proc"
  mount -t sysfs -o ro sysfs "$racine_neuve/sys"
  mount -t tmpfs -o mode=755,nosuid dev "$racine_neuve/dev"
  local d
  for d in null zero full random urandom tty; do
    touch "$racine_neuve/dev/$d"
    mount --bind "/dev/$d" "$racine_neuve/dev/$d"
  done
  mkdir "$racine_neuve/dev/pts" "$racine_neuve/dev/shm"
  mount -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5 devpts "$racine_neuve/dev/pts"
  ln -s pts/ptmx "$racine_neuve/dev/ptmx"
  mount -t tmpfs -o mode=1777,nosuid,nodev shm "$racine_neuve/dev/shm"
  ln -s /proc/self/fd "$racine_neuve/dev/fd"
  ln -s /proc/self/fd/0 "$racine_neuve/dev/stdin"
  ln -s /proc/self/fd/1 "$racine_neuve/dev/stdout"
  ln -s /proc/self/fd/2 "$racine_neuve/dev/stderr"
  mount -t tmpfs -o mode=755,nosuid,nodev run "$racine_neuve/run"
  mkdir -m 1777 "$racine_neuve/run/lock"
  mount -t tmpfs -o mode=1777,nosuid,nodev tmp "$racine_neuve/tmp"
  # As systemd-tmpfiles lays it out at boot, for X servers' sockets.
  mkdir -m 1777 "$racine_neuve/tmp/.X11-unix"

  # In the background, so that a signal is taken at once rather than after the commands.
  env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    LANG=C.UTF-8 TERM="${TERM:-dumb}" CI="${CI:-}" \
    VOLET_DEBUT="$VOLET_DEBUT" VOLET_ETAPE="$VOLET_ETAPE" VOLET_ETAPE_DEBUT="$VOLET_ETAPE_DEBUT" \
    chroot "$racine_neuve" /bin/bash -c "$(declare -f etape apt_journal par_root installer_paquets paquets_installes installer_et_noter dans_la_racine); dans_la_racine $2" &
  wait $!
}

if [[ "${1:-}" == --dedans ]]; then
  shift
  dedans "$@"
  exit
fi

if [[ $(id -u) -ne 0 ]]; then
  echo "scripts/machine-neuve.sh se lance en root (debootstrap, chroot et montages)." >&2
  exit 1
fi
etape "outils de la machine (debootstrap, git)"
outils

# The work folder is removed from outside the namespaces, where none of their mounts is seen.
travail=$(mktemp -d "${TMPDIR:-/var/tmp}/volet-machine-neuve.XXXXXX")
interieur=""
nettoyer() {
  local code=$?
  trap - EXIT TERM INT HUP
  if [[ -n "$interieur" ]] && kill -0 "$interieur" 2>/dev/null; then
    # The namespace's first process: when it ends, the kernel ends all the others.
    local premier
    premier=$(cat "/proc/$interieur/task/$interieur/children" 2>/dev/null || true)
    [[ -n "$premier" ]] && kill -TERM $premier 2>/dev/null
    wait "$interieur" 2>/dev/null || true
  fi
  rm -rf --one-file-system "$travail"
  exit "$code"
}
trap nettoyer EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

code=0
for compte in root ana; do
  unshare --mount --propagation private --pid --fork --kill-child \
    bash "$0" --dedans "$travail" "$compte" </dev/null &
  interieur=$!
  wait "$interieur" || code=$?
  interieur=""
  if [[ $code -ne 0 ]]; then
    echo "== $(date +%H:%M:%S) (+$(($(date +%s) - VOLET_DEBUT)) s) ÉCHEC sur une machine neuve, comme $compte (code $code)" >&2
    exit "$code"
  fi
  rm -rf --one-file-system "$travail/racine-$compte"
  # The last step inside was closed there.
  VOLET_ETAPE=""
done
echo "== $(date +%H:%M:%S) (+$(($(date +%s) - VOLET_DEBUT)) s) les commandes du README passent sur une machine neuve"
