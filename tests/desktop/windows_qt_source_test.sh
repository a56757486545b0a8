#!/usr/bin/env bash
# Checks the archive of Qt's source that ships beside the Windows packages:
# it holds Debian's source package of the qt6-base that the DLLs were built
# from, whole (every file its .dsc names, with the checksum the .dsc gives),
# the script that built them and its toolchain file, and a README with the
# configure line that script uses.
#
#     tests/desktop/windows_qt_source_test.sh ARCHIVE
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
archive="$(realpath "$1")"
fail() { echo "FAIL: $*" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

described="$("$top/scripts/build-qt-windows.sh" --describe)"
version="$(sed -n 's/^qt6-base //p' <<<"$described")"
configure="$(sed -n 's/^configure //p' <<<"$described")"
name="$(basename "$archive" .tar.xz)"
tar -C "$work" -xJf "$archive"
folder="$work/$name"
dsc="$folder/qt6-base_$version.dsc"
[ -f "$dsc" ] || fail "no qt6-base_$version.dsc in $archive"
# The .dsc's own list: "<sha256> <size> <name>" under Checksums-Sha256.
sed -n '/^Checksums-Sha256:/,/^[^ ]/{/^ /p}' "$dsc" | awk '{ print $1 "  " $3 }' >"$work/sums"
[ "$(wc -l <"$work/sums")" -ge 2 ] || fail "the .dsc names no files"
(cd "$folder" && sha256sum --quiet -c "$work/sums") || fail "the source package is not whole"
cmp -s "$top/scripts/build-qt-windows.sh" "$folder/build-qt-windows.sh" || fail "not this build script"
cmp -s "$top/cmake/mingw-w64-x86_64.cmake" "$folder/mingw-w64-x86_64.cmake" || fail "not this toolchain"
grep -qF -- "$configure" "$folder/README.txt" || fail "README.txt lacks the configure line"
echo "PASS: $name holds qt6-base $version whole, its configure line and its build script"
