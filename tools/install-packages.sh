#!/usr/bin/env bash
# Installs the Debian packages the build needs, plus any given as arguments, when some are
# missing (apt-get, as root); does nothing when everything is installed.
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev
          libasio-dev googletest libgtest-dev ccache "$@")
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
((${#missing[@]})) || exit 0
echo "Installing: ${missing[*]}"
if [[ $(id -u) -ne 0 ]]; then
    echo "error: installing packages needs root (try: sudo $0 $*)" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
