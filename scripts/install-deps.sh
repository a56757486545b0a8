#!/usr/bin/env bash
# Installs the Debian packages needed to build, test and run the program,
# only when something is missing. Works as root or through sudo.
#
#     scripts/install-deps.sh [PACKAGE...]
#
# Named packages replace the program's own list (another command's needs).
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev
    qt6-translations-l10n
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    fonts-noto-cjk fonts-ipafont-gothic
    util-linux dosfstools fusefat
    fuse3 libfuse3-dev
    libicu-dev
    desktop-file-utils
)
if [ $# -gt 0 ]; then
    packages=("$@")
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
