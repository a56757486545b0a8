#!/usr/bin/env bash
# Builds Kestrim for Linux (Release, without tests) and packs what a Debian
# user installs:
#
#   dist/kestrim_<version>_amd64.deb
#
# made by CPack's DEB generator from the install rules that `cmake --install`
# follows (src/desktop/linux/package.cmake): the program and kestrim-compare
# in /usr/bin, the menu entry, the icon, the help document, the manual pages
# of both, and the copyright and changelog in /usr/share/doc/kestrim. Its
# dependencies are what dpkg-shlibdeps finds the binaries linked to, and what
# the program loads at run time. Builds in build-package.
#
#     scripts/package-linux.sh [BUILD_DIR]
#
# Prints the package's path.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
build="$(realpath -m "${1:-build-package}")"

# CPack finds the binaries for dpkg-shlibdeps with file.
scripts/install-deps.sh build-essential cmake ninja-build qt6-base-dev qt6-base-dev-tools \
    libgl-dev libxkbcommon-dev libicu-dev libssl-dev dpkg-dev file >&2

# Built with the hardening flags of Debian's own packages; without debugging
# information, which the package would strip.
flags() {
    DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CXXFLAGS_MAINT_STRIP="-g -O2" \
        dpkg-buildflags --get "$1"
}
cmake --preset package -B "$build" \
    -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" >&2
cmake --build "$build" --parallel "$(nproc)" >&2

version="$(scripts/built-version.sh "$build")"
changelog="src/desktop/linux/changelog"
newest="$(dpkg-parsechangelog -l "$changelog" -S Version)"
if [ "$newest" != "$version" ]; then
    echo "package-linux: $changelog begins with $newest: add an entry for $version" >&2
    exit 1
fi

rm -rf "$build/package"
cpack --config "$build/CPackConfig.cmake" -B "$build/package" >&2
deb="$build/package/kestrim_${version}_amd64.deb"
packaged="$(dpkg-deb -f "$deb" Version)"
if [ "$packaged" != "$version" ]; then
    echo "package-linux: $deb says version $packaged, the build $version" >&2
    exit 1
fi
mkdir -p dist
mv "$deb" dist/
echo "$top/dist/$(basename "$deb")"
