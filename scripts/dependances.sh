#!/usr/bin/env bash
# Installs, from Debian's packages, what building, running and testing volet need.
# Usage: scripts/dependances.sh [run|paquet|test|mesure]
#   paquet adds what cpack needs to make the Debian package; test adds, to those, the X
#   server and tools of the tests; mesure adds, to those, what the benchmark uses (the X
#   protocol library, a CPU hog, a session bus, the serial terminals it compares with).
# apt's messages are kept in build/apt.log, and shown only if it fails; every package its
# run installed, dependencies included, is added to build/paquets-installes.txt, which
# scripts/retirer.sh reads to take them back.
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)

paquets=(build-essential cmake pkg-config qt6-base-dev qt6-serialport-dev qt6-qpa-plugins
         libgl-dev libxcb1-dev fonts-dejavu-core librsvg2-bin)
if [[ "${1:-run}" == paquet || "${1:-run}" == test || "${1:-run}" == mesure ]]; then
  # cpack reads the type of each file with file(1) to find the libraries the package needs.
  paquets+=(file)
fi
if [[ "${1:-run}" == test || "${1:-run}" == mesure ]]; then
  # The X server and tools of the tests; the checkers of the installed tree and the package;
  # a headless Wayland session with its session bus and accessibility bus; the virtual
  # machine of the real serial drivers (the emulator, the initramfs's shell and archiver,
  # the modules' tools, and udev for the guest, which runs on this root).
  paquets+=(xvfb openbox xdotool x11-utils imagemagick
            desktop-file-utils appstream man-db lintian
            weston qt6-wayland dbus-daemon at-spi2-core orca libglib2.0-bin
            qemu-system-x86 busybox-static cpio kmod udev)
fi
if [[ "${1:-run}" == mesure ]]; then
  paquets+=(libxcb-damage0-dev libxcb-xtest0-dev stress-ng dbus-daemon
            cutecom gtkterm)
fi

manquants=()
for p in "${paquets[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || manquants+=("$p")
done
[[ ${#manquants[@]} -eq 0 ]] && exit 0

source "$racine/scripts/apt.sh"
installer_et_noter "$racine/build/apt.log" "$racine/build/paquets-installes.txt" "${manquants[@]}"
