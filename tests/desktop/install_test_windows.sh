#!/bin/sh
# install_test_windows.sh <build dir> <help document> <help_click.exe> <wine>:
# installs the Windows build into a fresh prefix (with a blank and a dollar
# sign in it, as a user's folder may have) and checks that the program, its
# help document and Qt's Japanese translation lie together in the program's
# folder, where Help, run from there under Wine, finds the document.
set -eu
build=$1
help=$2
help_click=$3
wine=$4

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
prefix="$root/my apps \$HOME"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cmake --install "$build" --prefix "$prefix" >/dev/null

[ -f "$prefix/bin/Kestrim.exe" ] || fail "no program in $prefix/bin"
"$wine" "$prefix/bin/kestrim-compare.exe" --help 2>/dev/null | grep -q '^Usage: kestrim-compare ' \
    || fail "no kestrim-compare.exe that runs in $prefix/bin"
cmp -s "$prefix/bin/Kestrimhelp.htm" "$help" || fail "no help document beside the program"
[ -f "$prefix/bin/translations/qtbase_ja.qm" ] || fail "no Japanese translation of Qt beside the program"
[ ! -e "$prefix/share" ] || fail "installed under share: $(find "$prefix/share")"

# Help, run from the installed program's folder, opens the document there;
# the program prints its path in Windows' form, each line ended by "\r\n".
cp "$help_click" "$prefix/bin/help_click.exe"
opened=$(QT_QPA_PLATFORM=offscreen "$wine" "$prefix/bin/help_click.exe" 2>/dev/null | tr -d '\r')
expected=$(winepath -w "$prefix/bin/Kestrimhelp.htm" 2>/dev/null | tr -d '\r')
[ -n "$expected" ] || fail "winepath gave no Windows path"
[ "$opened" = "$expected" ] || fail "Help opened '$opened', not '$expected'"
echo "installed and found under $prefix"
