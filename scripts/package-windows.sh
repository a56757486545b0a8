#!/usr/bin/env bash
# Builds Kestrim for 64-bit Windows and packs what a Windows user installs:
#
#   dist/Kestrim-<version>-windows-x64.zip   the program and kestrim-compare,
#                                            ready to run from any folder
#   dist/Kestrim-<version>-setup.exe         an installer (NSIS)
#   dist/Kestrim-<version>-qt-source.tar.xz  the exact source of the Qt that
#                                            both ship, with its configure
#                                            line and the script that built it
#
# Both hold the tree that `cmake --install` writes for Windows: the program,
# its help document, Qt's DLLs and plugins and the MinGW runtime, laid out as
# Qt's own deployment tool lays them. Builds in build-windows (as
# scripts/test-windows.sh does, so a run after it builds nothing more).
#
#     scripts/package-windows.sh [BUILD_DIR]
#
# Prints the paths of the zip, the installer and Qt's source, one a line.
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
                translations/qtbase_ja.qm libstdc++-6.dll LICENSE.txt THIRD-PARTY-NOTICES.txt \
                licenses/LGPL-3.txt licenses/GPL-3.txt licenses/qt6-base-copyright.txt \
                licenses/GCC-RUNTIME-LIBRARY-EXCEPTION-3.1.txt licenses/mingw-w64-copyright.txt; do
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
# The licence page wraps lines itself: each paragraph of LICENSE on one line.
licence_page="$stage/licence-page.txt"
awk 'NF { line = line (line == "" ? "" : " ") $0; next }
     { if (line != "") print line; print ""; line = "" }
     END { if (line != "") print line }' "$top/LICENSE" >"$licence_page"
makensis -V2 -DVERSION="$version" -DFILES="$files" -DICON="$build/src/desktop/icons/kestrim.ico" \
    -DLICENSE="$licence_page" -DOUTFILE="$setup" src/desktop/windows/kestrim.nsi >&2

# Qt's source, as its licence asks of DLLs passed on: Debian's source
# package of the very version built (kept in the cache beside the Qt it
# built, fetched once), the configure line, the toolchain file and the
# build script, so that a user can build the same Qt and replace the DLLs.
described="$(scripts/build-qt-windows.sh --describe)"
qt_version="$(sed -n 's/^qt6-base //p' <<<"$described")"
configure_line="$(sed -n 's/^configure //p' <<<"$described")"
qt_prefix="$(sed -n 's/^prefix //p' <<<"$described")"
[ "$qt_prefix" = "$qt" ] || { echo "package-windows: Qt at $qt, described at $qt_prefix" >&2; exit 1; }
sources="$(dirname "$qt")/qt6-base-source-$qt_version"
if [ ! -f "$sources/.complete" ]; then
    rm -rf "$sources.part"
    mkdir -p "$sources.part"
    (cd "$sources.part" && apt-get source --download-only "qt6-base=$qt_version" >&2)
    touch "$sources.part/.complete"
    mv "$sources.part" "$sources"
fi
source_name="$name-qt-source"
source_stage="$stage/$source_name"
mkdir -p "$source_stage"
cp "$sources"/qt6-base_* "$source_stage/"
cp scripts/build-qt-windows.sh cmake/mingw-w64-x86_64.cmake "$source_stage/"
if [ -d cmake/qt-windows-patches ]; then
    cp -r cmake/qt-windows-patches "$source_stage/"
fi
cat >"$source_stage/README.txt" <<EOF
The source of the Qt DLLs that Kestrim $version ships for Windows
==================================================================

qt6-base_$qt_version.dsc and the files it names are Debian's source package
qt6-base $qt_version, from which those DLLs were built, with MinGW-w64
($(x86_64-w64-mingw32-g++-posix --version | head -n 1))
and mingw-w64-x86_64.cmake as CMake's toolchain file. Unpack it with
"dpkg-source -x qt6-base_$qt_version.dsc src" and build it in a folder
beside it, as build-qt-windows.sh does:

    src/configure -prefix <folder> $configure_line -- \\
        -G Ninja -DCMAKE_TOOLCHAIN_FILE=mingw-w64-x86_64.cmake \\
        -DQT_HOST_PATH=<the Qt of the build machine, of the same version>
    cmake --build . && cmake --install .

Then copy the DLLs from <folder>/bin and the plugins from <folder>/plugins
over those in Kestrim's folder (Qt6Core.dll, Qt6Gui.dll, Qt6Widgets.dll,
Qt6Concurrent.dll, platforms/qwindows.dll, styles/qwindowsvistastyle.dll).
Qt is under the GNU LGPL version 3; see THIRD-PARTY-NOTICES.txt beside
Kestrim.exe.
EOF
qt_source="$top/dist/$source_name.tar.xz"
# The parts are compressed already: the outer layer only holds them.
tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner -cf - "$source_name" |
    xz -T0 -0 >"$qt_source"
echo "$zip"
echo "$setup"
echo "$qt_source"
