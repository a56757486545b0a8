#!/bin/sh
# install_test.sh <build dir> <help document> <help_click>: installs the build
# into a fresh prefix (with a blank and a dollar sign in it, as a user's folder
# may have) and checks that the program, its help, its desktop entry, its
# icons and its manual pages are where a desktop, Help and man look for them.
# scripts/test.sh runs it on the package's build folder (build-package), so
# that the install_manifest.txt this writes there is not the one that
# `cmake --install build` left in build/. help_click is the test build's
# (tests/desktop/helpclick.cpp).
set -eu
build=$1
help=$2
help_click=$3

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
prefix="$root/my apps \$HOME"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Installing writes nothing into the build folder but its record of what it
# installed: no file there that root would own after `sudo cmake --install`.
touch "$root/before"
cmake --install "$build" --prefix "$prefix" >"$root/install.log" \
    || { cat "$root/install.log" >&2; fail "cmake --install $build --prefix $prefix"; }
written=$(find "$build" -newer "$root/before" ! -path "$build/install_manifest.txt")
[ -z "$written" ] || fail "installing wrote into the build folder: $written"

[ -x "$prefix/bin/Kestrim" ] || fail "no program in $prefix/bin"
# The command line beside it, which runs from there.
"$prefix/bin/kestrim-compare" --help | grep -q '^Usage: kestrim-compare ' \
    || fail "no kestrim-compare that runs in $prefix/bin"
# The help document lives in the program's data folder, not among programs.
cmp -s "$prefix/share/kestrim/Kestrimhelp.htm" "$help" || fail "no help document in share/kestrim"
[ ! -e "$prefix/bin/Kestrimhelp.htm" ] || fail "help document installed in bin"
# Help, run from the installed program's folder, opens it there.
cp "$help_click" "$prefix/bin/help_click"
opened=$(QT_QPA_PLATFORM=offscreen "$prefix/bin/help_click" 2>"$root/help.log") \
    || { status=$?; cat "$root/help.log" >&2; fail "help_click ended with $status"; }
[ "$opened" = "$prefix/share/kestrim/Kestrimhelp.htm" ] \
    || { cat "$root/help.log" >&2; fail "Help opened '$opened'"; }

entry="$prefix/share/applications/kestrim.desktop"
[ -f "$entry" ] || fail "no desktop entry"
command -v desktop-file-validate >/dev/null || fail "desktop-file-validate missing: run scripts/install-deps.sh"
desktop-file-validate "$entry" || fail "desktop entry does not validate"
for line in 'Type=Application' 'Name=ファイル比較' 'Categories=Utility;' 'Icon=kestrim' \
            "TryExec=$prefix/bin/Kestrim" \
            "Exec=\"$root/my apps \\\\\$HOME/bin/Kestrim\" %F"; do
    grep -qxF "$line" "$entry" || fail "entry lacks: $line"
done
menu="$prefix/share/kio/servicemenus/kestrim-compare-folders.desktop"
desktop-file-validate "$menu" || fail "Dolphin's service menu does not validate"
grep -qxF "Exec=\"$root/my apps \\\\\$HOME/bin/Kestrim\" %F" "$menu" \
    || fail "Dolphin's service menu does not start $prefix/bin/Kestrim"

# Installed under the prefix it was configured with, the entry is the one
# the build wrote for it.
configured=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
DESTDIR="$root/staged" cmake --install "$build" >"$root/install.log" \
    || { cat "$root/install.log" >&2; fail "DESTDIR=$root/staged cmake --install $build"; }
grep -qxF "TryExec=$configured/bin/Kestrim" "$root/staged$configured/share/applications/kestrim.desktop" \
    || fail "the entry installed under $configured is not for $configured/bin/Kestrim"
cmp -s "$build/src/desktop/kestrim.desktop" "$root/staged$configured/share/applications/kestrim.desktop" \
    || fail "the entry installed under $configured is not the one the build wrote"
written=$(find "$build" -newer "$root/before" ! -path "$build/install_manifest.txt")
[ -z "$written" ] || fail "installing wrote into the build folder: $written"

for size in 16 24 32 48 64 128 256; do
    png="$prefix/share/icons/hicolor/${size}x${size}/apps/kestrim.png"
    [ -f "$png" ] || fail "no ${size}x${size} icon"
    # PNG signature, then width and height from the header chunk.
    signature=$(od -An -tx1 -N8 "$png" | tr -d ' \n')
    [ "$signature" = 89504e470d0a1a0a ] || fail "${size}x${size} icon is not a PNG"
    dimensions=$(od -An -tx1 -j16 -N8 "$png" | tr -d ' \n')
    [ "$dimensions" = "$(printf '%08x%08x' "$size" "$size")" ] || fail "icon ${size}x${size} is $dimensions"
done
for page in Kestrim kestrim-compare; do
    [ -f "$prefix/share/man/man1/$page.1.gz" ] || fail "no manual page $page(1)"
done
echo "installed and found under $prefix"
