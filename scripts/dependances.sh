#!/usr/bin/env bash
# Installs, from Debian's packages, what building, running and testing volet need.
# Usage: scripts/dependances.sh [run|test|mesure]
#   test adds the X server and tools of the tests; mesure adds, to those, what the benchmark
#   uses (the X protocol library, a CPU hog, a session bus, the serial terminals it compares
#   with).
set -euo pipefail

paquets=(build-essential cmake qt6-base-dev qt6-serialport-dev qt6-qpa-plugins
         libgl-dev fonts-dejavu-core librsvg2-bin)
if [[ "${1:-run}" == test || "${1:-run}" == mesure ]]; then
  # The X server and tools of the tests; the checkers of the installed tree and the package;
  # a headless Wayland session with its session bus and accessibility bus.
  paquets+=(xvfb openbox xdotool x11-utils imagemagick
            desktop-file-utils appstream man-db lintian
            weston qt6-wayland dbus-daemon at-spi2-core)
fi
if [[ "${1:-run}" == mesure ]]; then
  paquets+=(pkg-config libxcb1-dev libxcb-damage0-dev libxcb-xtest0-dev stress-ng dbus-daemon
            cutecom gtkterm)
fi

manquants=()
for p in "${paquets[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || manquants+=("$p")
done
[[ ${#manquants[@]} -eq 0 ]] && exit 0

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "Il faut être root, ou avoir sudo, pour installer : ${manquants[*]}" >&2; exit 1; }
  sudo=(sudo)
fi
echo "Installation de : ${manquants[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${manquants[@]}"
