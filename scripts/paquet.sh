#!/usr/bin/env bash
# The package command: installs what is missing (the build tools, and file for cpack), builds
# what the package holds, without the tests, and makes the Debian package in build/.
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
"$racine/scripts/dependances.sh" paquet
source "$racine/scripts/cmake.sh"
configurer "$racine/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
construire "$racine/build" --target paquet
