#!/bin/sh
# In the guest, in the host's root under its tmpfs: what a booted system gives a program (the
# pseudo-terminals, /run, /tmp, udev with its names and rights), then the scenarios.
# udev's tools would take the guest's root, entered by chroot, for a container's.
export SYSTEMD_IGNORE_CHROOT=1
mkdir -p /dev/pts /dev/shm
mount -t devpts -o gid=5,mode=620,ptmxmode=666 devpts /dev/pts
mount -t tmpfs -o mode=1777 tmpfs /dev/shm
mount -t tmpfs -o mode=0755 tmpfs /run
. /partage/env
# A clone under the host's /tmp (a user may clone anywhere) keeps its programs in sight: its
# folder is taken from the host's /tmp into the fresh one, at the same place.
mkdir -p /run/tmp-hote
mount --bind /tmp /run/tmp-hote
mount -t tmpfs -o mode=1777 tmpfs /tmp
for chemin in "$VOLET_EXE" "$VOLET_SIM" "$INVITE"; do
  case $chemin in
  /tmp/?*/*)
    haut=${chemin#/tmp/}
    haut=${haut%%/*}
    if [ ! -d "/tmp/$haut" ]; then
      mkdir "/tmp/$haut"
      mount --bind "/run/tmp-hote/$haut" "/tmp/$haut"
    fi
    ;;
  esac
done
umount -l /run/tmp-hote
mkdir -p /run/lock /run/udev
chmod 1777 /run/lock
/lib/systemd/systemd-udevd --daemon
udevadm trigger --action=add
udevadm settle --timeout=120
# In the log, for when a scenario fails: the lines as udev left them.
ls -l /dev/ttyS[01] /dev/ttyUSB* /dev/serial/by-id 2>&1
mkdir -p -m 0700 /tmp/runtime-root
export XDG_RUNTIME_DIR=/tmp/runtime-root VOLET_EXE VOLET_SIM
"$INVITE" -o /partage/invite.txt,txt -o -,txt
echo $? >/partage/code
