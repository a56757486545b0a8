#!/usr/bin/env bash
# Installs the Debian packages that are missing, as root or through sudo:
#
#     scripts/install-deps.sh            what building and running the program needs
#     scripts/install-deps.sh --tests    that, and what building and running the tests needs
#     scripts/install-deps.sh PACKAGE... the packages named (another command's needs)
#
# apt's and dpkg's account of what they do goes to a log, shown when a step
# fails; their errors and warnings show as they come.
set -euo pipefail

# The compiler and build tools, Qt with what its CMake files look for (XKB
# for Qt6Gui), ICU, OpenSSL's libcrypto (the SHA-256 of saved listings), and
# what the program loads when it runs: Qt's Japanese translation and the
# Japanese gothic the window is laid out for.
program=(
    build-essential cmake ninja-build
    qt6-base-dev qt6-base-dev-tools libgl-dev libxkbcommon-dev
    libicu-dev libssl-dev
    qt6-translations-l10n fonts-ipafont-gothic
)
# GoogleTest and Google Benchmark, the second Japanese font the window is
# tried with, what the tests mount file systems with (a FAT image through
# fusefat, a FUSE file system of their own), the check of the menu entry and
# Python, which reads the JSON report back as a script would.
tests=(
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    fonts-noto-cjk
    util-linux dosfstools fusefat fuse3 libfuse3-dev pkg-config
    desktop-file-utils python3
)

case "${1:-}" in
    "") packages=("${program[@]}") ;;
    --tests) packages=("${program[@]}" "${tests[@]}") ;;
    -*) echo "install-deps: unknown option $1" >&2; exit 2 ;;
    *) packages=("$@") ;;
esac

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
log="$(mktemp "${TMPDIR:-/tmp}/kestrim-apt-XXXXXX.log")"
trap 'rm -f "$log"' EXIT
# sudo does not pass the environment on: env sets it for apt itself. dpkg's
# lines of progress go to the log, not to a terminal of their own.
apt() {
    if ! $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -qq -o=Dpkg::Use-Pty=0 "$@" >>"$log"; then
        cat "$log" >&2
        echo "install-deps: apt-get $1 failed; what it did is above" >&2
        exit 1
    fi
}
apt update
apt install -y --no-install-recommends "${missing[@]}"
