#!/usr/bin/env bash
# Builds the whole program and every test for 64-bit Windows with MinGW-w64
# and Qt for Windows (built from Debian's own source by
# scripts/build-qt-windows.sh, or taken from its cache), and runs the tests
# under Wine. Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."

# googletest's sources and the build tools come with the main test command's
# packages; the cross compiler and Wine are this command's own.
scripts/install-deps.sh build-essential cmake ninja-build googletest \
    g++-mingw-w64-x86-64-posix wine wine64 qt6-translations-l10n fonts-noto-cjk \
    fonts-ipafont-gothic xvfb xdotool
qt="$(scripts/build-qt-windows.sh)"
source scripts/windows-env.sh "$qt"

# A display of the run's own, on the first free number. Without one, Wine's
# desktop process cannot start, and a window test that needs it at its end
# now and then waits for it for ever.
exec 3< <(Xvfb -displayfd 4 -screen 0 1024x768x24 -nolisten tcp 4>&1 2>/dev/null)
read -r -u 3 display || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"
xvfb=$(pgrep -n -f "Xvfb -displayfd 4")

# A throwaway Wine prefix, and one wine server kept running for the whole
# run: without it every test program starts its own, about 3 s each.
export WINEPREFIX
WINEPREFIX="$(mktemp -d "${TMPDIR:-/tmp}/kestrim-wine-XXXXXX")"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
stop_wine() {
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    kill "$xvfb" 2>/dev/null || true
}
trap stop_wine EXIT
wineserver -p
wineboot -i >/dev/null 2>&1
# Wine reports names that begin with a dot as hidden; Windows does not.
wine reg add 'HKCU\Software\Wine' /v ShowDotFiles /d Y /f >/dev/null 2>&1
# The window tests read fonts from the system's font folder, which Wine
# leaves empty: give it Japanese fonts, as a Japanese Windows has. Wine has
# none of the window's Windows fonts; IPA's P Gothic, which the window takes
# after them, has the width of the first.
ln -s /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc \
      /usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf "$WINEPREFIX/drive_c/windows/Fonts/"

# The build runs the test programs too, to list their tests. Every warning
# is an error.
cmake --preset windows-strict "${KESTRIM_WINDOWS_CMAKE_ARGS[@]}"
cmake --build --preset windows-strict
# Wine now and then fails a test program that the test itself does not: once
# a test program ended in 0.01 s without a word. The test preset runs a test
# that fails once more; one that fails twice fails the run.
ctest --preset windows-strict

# A listing saved by one system's kestrim-compare is compared by the other's,
# both ways: the Linux program is built for it in build/, as scripts/test.sh
# builds it.
cmake --preset strict > /dev/null
cmake --build --preset strict --target kestrim-compare
tests/cli/listing_across_systems.sh build/src/cli/kestrim-compare \
    build-windows/src/cli/kestrim-compare.exe wine

# What a Windows user installs: the portable zip and the installer, built from
# the same tree, and the installer tried as a user would.
mapfile -t packages < <(scripts/package-windows.sh build-windows)
ls -l "${packages[@]}"
tests/desktop/windows_installer_test.sh "${packages[1]}"
tests/desktop/windows_qt_source_test.sh "${packages[2]}"
