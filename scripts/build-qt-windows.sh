#!/usr/bin/env bash
# Builds Qt for 64-bit Windows (MinGW-w64) from Debian's own qt6-base source
# package, as DLLs, into a cache folder outside the checkout, and prints the
# folder. A kept machine builds it once: the folder's name is a key made of
# everything that goes into the build (the source version, the configure line,
# the patches, the toolchain file and the compiler's version), so a change to
# any of them builds anew beside the old one.
#
#     scripts/build-qt-windows.sh          # prints the Qt prefix
#     scripts/build-qt-windows.sh --describe
#                                          # prints "qt6-base <Debian version>",
#                                          # "configure <its arguments>" and
#                                          # "prefix <the Qt prefix>", builds nothing
#
# KESTRIM_CACHE_DIR sets where the cache lives (~/.cache/kestrim by default).
# A packed copy of the folder for this key in ../shared/cache beside the
# checkout (or $KESTRIM_SHARED_CACHE), whose README gives its sha256, is
# unpacked instead of building.
# About 30 minutes on two cores when the cache is cold; about 100 MB.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"

log() { echo "build-qt-windows: $*" >&2; }

# The host tools (moc, rcc, uic) are Debian's own Qt, of the same version as
# the source that is built for Windows.
scripts/install-deps.sh dpkg-dev cmake ninja-build perl \
    qt6-base-dev qt6-base-dev-tools g++-mingw-w64-x86-64-posix wine wine64 >&2

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi

# Source packages: one deb-src entry beside the machine's own deb entry.
if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    log "adding a deb-src entry for Debian's archive"
    suite="$(. /etc/os-release && echo "$VERSION_CODENAME")"
    $SUDO tee /etc/apt/sources.list.d/kestrim-deb-src.sources >/dev/null <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $suite $suite-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    $SUDO apt-get update -qq >&2
fi

version="$(dpkg-query -W -f='${source:Version}' qt6-base-dev)"
toolchain="$top/cmake/mingw-w64-x86_64.cmake"
patchdir="$top/cmake/qt-windows-patches"
configure_args=(
    -release -shared -xplatform win32-g++
    -nomake examples -nomake tests
    -no-opengl -no-dbus -no-icu -no-fontconfig -no-zstd
    -qt-zlib -qt-pcre -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz -qt-doubleconversion
    -no-feature-sql -no-feature-network -no-feature-xml -no-feature-printsupport
    -no-feature-tabletevent
)
compiler="$(x86_64-w64-mingw32-g++-posix --version | head -n 1)"

key="$( {
    echo "qt6-base $version"
    echo "configure ${configure_args[*]}"
    echo "compiler $compiler"
    cat "$toolchain"
    if [ -d "$patchdir" ]; then
        cat "$patchdir"/*.patch 2>/dev/null || true
    fi
} | sha256sum | cut -c1-16)"

cache="${KESTRIM_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kestrim}"
prefix="$cache/qt6-windows-$key"
if [ "${1:-}" = "--describe" ]; then
    echo "qt6-base $version"
    echo "configure ${configure_args[*]}"
    echo "prefix $prefix"
    exit 0
fi
if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi

mkdir -p "$cache"
# One build at a time: a second caller waits for the first and takes its Qt.
exec 9>"$cache/.lock"
flock 9
if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi

# A shared cache beside the checkout (../shared/cache, or
# $KESTRIM_SHARED_CACHE) may hold this very folder, packed: take it when its
# checksum matches the one its README gives. A key it does not hold builds.
shared="${KESTRIM_SHARED_CACHE:-$top/../shared/cache}"
packed="$shared/qt6-windows-$key.tar.zst"
if [ -f "$packed" ]; then
    # The README names the file, then gives its checksum on a line
    # "sha256: <hex>" before the next file it names.
    want="$(sed -n "/qt6-windows-$key\.tar\.zst/,\$p" "$shared/README.md" 2>/dev/null |
        grep -o -m 1 -E 'sha256: *[0-9a-f]+' | sed 's/^sha256: *//' || true)"
    if [ "${#want}" -ne 64 ]; then
        want=""
    fi
    if [ -z "$want" ]; then
        log "$packed: no sha256 for it in $shared/README.md; building instead"
    else
        scripts/install-deps.sh zstd >&2
        got="$(sha256sum "$packed" | cut -d' ' -f1)"
        if [ "$got" != "$want" ]; then
            log "$packed: sha256 $got, the README says $want; building instead"
        else
            log "unpacking Qt for Windows from $packed"
            unpack="$(mktemp -d "$cache/qt6-windows-unpack-XXXXXX")"
            if tar -I zstd -xf "$packed" -C "$unpack" &&
                [ -f "$unpack/qt6-windows-$key/.complete" ]; then
                rm -rf "$prefix"
                mv "$unpack/qt6-windows-$key" "$prefix"
                rm -rf "$unpack"
                echo "$prefix"
                exit 0
            fi
            rm -rf "$unpack"
            log "$packed did not unpack to a finished Qt; building instead"
        fi
    fi
fi

log "building Qt $version for Windows into $prefix (about 30 minutes)"
work="$(mktemp -d "$cache/qt6-windows-build-XXXXXX")"
trap 'rm -rf "$work"' EXIT
(
    cd "$work"
    apt-get source --download-only "qt6-base=$version" >&2
    dpkg-source --no-check -x qt6-base_*.dsc src >&2
)
src="$work/src"
if [ -d "$patchdir" ]; then
    for p in "$patchdir"/*.patch; do
        [ -e "$p" ] || continue
        log "applying $(basename "$p")"
        patch -d "$src" -p1 <"$p" >&2
    done
fi

rm -rf "$prefix.part"
mkdir -p "$work/build"
(
    cd "$work/build"
    "$src/configure" -prefix "$prefix.part" "${configure_args[@]}" -- \
        -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DQT_HOST_PATH=/usr \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake >&2
    cmake --build . --parallel "$(nproc)" >&2
    cmake --install . >&2
)
touch "$prefix.part/.complete"
mv "$prefix.part" "$prefix"
log "done"
echo "$prefix"
