#!/usr/bin/env bash
# Builds Kestrim for 64-bit Windows and packs what a Windows user installs:
#
#   dist/Kestrim-<version>-windows-x64.zip   the program and kestrim-compare,
#                                            ready to run from any folder
#   dist/Kestrim-<version>-setup.exe         an installer (NSIS)
#
# Both hold the tree that `cmake --install` writes for Windows: the program,
# its help document, Qt's DLLs and plugins and the MinGW runtime, laid out as
# Qt's own deployment tool lays them. Builds in build-windows (as
# scripts/test-windows.sh does, so a run after it builds nothing more).
#
#     scripts/package-windows.sh [BUILD_DIR]
#
# Prints the paths of the zip and the installer, one a line.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
build="$(realpath -m "${1:-build-windows}")"

scripts/install-deps.sh build-essential cmake ninja-build googletest \
    g++-mingw-w64-x86-64-posix wine wine64 qt6-translations-l10n nsis zip >&2
qt="$(scripts/build-qt-windows.sh)"
source scripts/windows-env.sh "$qt"

cmake --preset windows -B "$build" "${KESTRIM_WINDOWS_CMAKE_ARGS[@]}" >/dev/null
cmake --build "$build" --target Kestrim kestrim-compare >&2
# The version the build wrote for the program, as its version record has it.
version="$(scripts/built-version.sh "$build")"

stage="$build/package"
rm -rf "$stage"
cmake --install "$build" --prefix "$stage/tree" --strip >/dev/null
bin="$stage/tree/bin"
for required in Kestrim.exe kestrim-compare.exe Kestrimhelp.htm Qt6Core.dll platforms/qwindows.dll \
                translations/qtbase_ja.qm libstdc++-6.dll; do
    [ -f "$bin/$required" ] || { echo "package-windows: $required is missing" >&2; exit 1; }
done

mkdir -p dist
name="Kestrim-$version"
zip="$top/dist/$name-windows-x64.zip"
rm -f "$zip"
ln -s tree/bin "$stage/$name"
(cd "$stage" && zip -q -r -X "$zip" "$name")

# The installer's file list, from the same tree: what is installed is
# exactly what the uninstaller removes.
files="$stage/files.nsh"
{
    echo '!macro InstallFiles'
    (cd "$bin" && find . -type d | sort) | while read -r dir; do
        rel="${dir#./}"; rel="${rel#.}"
        echo "    SetOutPath \"\$INSTDIR${rel:+\\${rel//\//\\}}\""
        (cd "$bin/$dir" && find . -maxdepth 1 -type f | sort) | while read -r f; do
            echo "    File \"$bin/${rel:+$rel/}${f#./}\""
        done
    done
    echo '    SetOutPath "$INSTDIR"'
    echo '!macroend'
    echo '!macro UninstallFiles'
    (cd "$bin" && find . -type f | sort) | while read -r f; do
        f="${f#./}"
        echo "    Delete \"\$INSTDIR\\${f//\//\\}\""
    done
    (cd "$bin" && find . -mindepth 1 -type d | sort -r) | while read -r dir; do
        dir="${dir#./}"
        echo "    RMDir \"\$INSTDIR\\${dir//\//\\}\""
    done
    echo '!macroend'
} >"$files"
setup="$top/dist/$name-setup.exe"
makensis -V2 -DVERSION="$version" -DFILES="$files" -DICON="$build/src/desktop/icons/kestrim.ico" \
    -DOUTFILE="$setup" src/desktop/windows/kestrim.nsi >&2
echo "$zip"
echo "$setup"
