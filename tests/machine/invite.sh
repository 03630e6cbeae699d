#!/bin/sh
# In the guest, in the host's root under its tmpfs: what a booted system gives a program (the
# pseudo-terminals, /run, /tmp, udev with its names and rights), then the scenarios.
# udev's tools would take the guest's root, entered by chroot, for a container's.
export SYSTEMD_IGNORE_CHROOT=1
mkdir -p /dev/pts /dev/shm
mount -t devpts -o gid=5,mode=620,ptmxmode=666 devpts /dev/pts
mount -t tmpfs -o mode=1777 tmpfs /dev/shm
mount -t tmpfs -o mode=0755 tmpfs /run
mount -t tmpfs -o mode=1777 tmpfs /tmp
mkdir -p /run/lock /run/udev
chmod 1777 /run/lock
. /partage/env
/lib/systemd/systemd-udevd --daemon
udevadm trigger --action=add
udevadm settle --timeout=120
# In the log, for when a scenario fails: the lines as udev left them.
ls -l /dev/ttyS[01] /dev/ttyUSB* /dev/serial/by-id 2>&1
mkdir -p -m 0700 /tmp/runtime-root
export XDG_RUNTIME_DIR=/tmp/runtime-root VOLET_EXE VOLET_SIM
"$INVITE" -o /partage/invite.txt,txt -o -,txt
echo $? >/partage/code
