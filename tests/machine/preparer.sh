#!/usr/bin/env bash
# Lays out, in DOSSIER, what the guest boots: the Debian kernel and the few modules it needs,
# taken from the package with apt-get download and dpkg -x (nothing is installed into the
# system, and only those are kept), and a busybox initramfs that mounts the host's root and
# runs SCRIPT in it.
# Usage: preparer.sh DOSSIER SCRIPT
set -euo pipefail
# depmod and modprobe live in /usr/sbin, which a user's PATH leaves out; they only read and
# write under the folder given here, and need no root.
PATH="$PATH:/usr/sbin:/sbin"
dossier=$1
script=$2
ici=$(cd "$(dirname "$0")" && pwd)
# The versioned kernel package that linux-image-amd64 points to, read in the C locale: apt
# words its dependency lines in the user's language.
noyau_du_paquet() {
  LC_ALL=C apt-cache depends linux-image-amd64 | awk '$1 == "Depends:" && $2 ~ /^linux-image-[0-9]/ {print $2; exit}'
}
mkdir -p "$dossier"
cd "$dossier"

if [[ ! -f noyau/pret || ! -f noyau/vmlinuz || ! -f noyau/ordre ]]; then
  rm -rf noyau extrait
  mkdir -p extrait/paquet noyau/modules
  paquet=$(noyau_du_paquet 2>/dev/null)
  if [[ -z "$paquet" ]] || ! (cd extrait/paquet && apt-get download -q "$paquet" >/dev/null 2>&1); then
    # The package lists are the system's: a user refreshes them through sudo.
    if [[ $(id -u) -eq 0 ]]; then apt-get update -qq; else sudo -n apt-get update -qq; fi
    paquet=$(noyau_du_paquet)
    (cd extrait/paquet && apt-get download -q "$paquet")
  fi
  dpkg -x extrait/paquet/*.deb extrait/racine
  version=$(ls extrait/racine/lib/modules)
  depmod -b extrait/racine "$version"
  # What the 9p share, the overlay and the adapter need, each module after those it needs.
  for module in virtio_pci 9pnet_virtio 9p overlay xhci_pci ftdi_sio; do
    modprobe -d extrait/racine -S "$version" --show-depends "$module" | awk '$1 == "insmod" {print $2}'
  done | awk '!vu[$0]++' | while read -r ko; do
    cp "$ko" noyau/modules/
    basename "$ko" >>noyau/ordre
  done
  cp "extrait/racine/boot/vmlinuz-$version" noyau/vmlinuz
  rm -rf extrait
  touch noyau/pret
fi

rm -rf initramfs
mkdir -p initramfs/bin initramfs/lib initramfs/proc initramfs/sys initramfs/dev
cp /bin/busybox initramfs/bin/
for outil in sh mount insmod mkdir chroot sleep cat echo sync; do
  ln -s busybox "initramfs/bin/$outil"
done
cp -r noyau/modules initramfs/lib/modules
cp noyau/ordre initramfs/modules
cp "$ici/init" initramfs/init
printf 'SCRIPT=%q\n' "$script" >initramfs/parametres
(cd initramfs && find . | cpio -o -H newc --quiet | gzip -1) >initramfs.cpio.gz
rm -rf initramfs
