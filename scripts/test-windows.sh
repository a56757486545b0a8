#!/usr/bin/env bash
# Builds the Qt-free core and its tests for 64-bit Windows with MinGW-w64 and
# runs them under Wine. Installs what is missing first. The window is not
# built: Debian ships no Qt for MinGW.
set -euo pipefail
cd "$(dirname "$0")/.."

# googletest's sources and the build tools come with the main test command's
# packages; the cross compiler and Wine are this command's own.
scripts/install-deps.sh build-essential cmake ninja-build googletest \
    g++-mingw-w64-x86-64-posix wine wine64

# A throwaway Wine prefix, and one wine server kept running for the whole
# run: without it every test program starts its own, about 3 s each.
export WINEPREFIX
WINEPREFIX="$(mktemp -d "${TMPDIR:-/tmp}/kestrim-wine-XXXXXX")"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
stop_wine() {
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
}
trap stop_wine EXIT
wineserver -p
wineboot -i >/dev/null 2>&1
# Wine reports names that begin with a dot as hidden; Windows does not.
wine reg add 'HKCU\Software\Wine' /v ShowDotFiles /d Y /f >/dev/null 2>&1

# The build runs the test programs too, to list their tests.
cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DKESTRIM_BUILD_BENCH=OFF
cmake --build build-windows
ctest --test-dir build-windows --output-on-failure --timeout 300 -j2
