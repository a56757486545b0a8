#!/bin/sh
# listing_across_systems.sh <kestrim-compare for Linux> <kestrim-compare.exe> <wine>:
# a listing saved by the Windows program (under Wine) is compared by the
# Linux one with the folder it was saved from, and one saved on Linux by the
# Windows program: the same files, sizes and hashes on both, and a changed
# file found on both. The names are Japanese, in subfolders, one decomposed.
set -eu
linux=$1
windows=$2
wine=$3

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
# A path as the Windows program is given it.
win() { printf 'Z:%s' "$1" | tr / '\\'; }

tree=$root/写真
mkdir -p "$tree/2026/12" "$tree/空のフォルダー"
printf 'photo' > "$tree/2026/12/IMG_0001.JPG"
printf 'another' > "$tree/2026/12/旅行.txt"
printf 'ga' > "$tree/2026/か$(printf '\314\202')ga.txt"
printf '' > "$tree/empty"

# Saved on Windows, compared on Linux; saved on Linux, compared on Windows.
"$wine" "$windows" -r --content --save-listing "$(win "$root/win.kestrim-listing")" \
    "$(win "$tree")" > /dev/null 2>&1 || fail "the Windows program saved no listing"
"$linux" -r --save-listing "$root/linux.kestrim-listing" --content "$tree" > /dev/null \
    || fail "the Linux program saved no listing"
grep -q '"case":"ignored"' "$root/win.kestrim-listing" || fail "the Windows listing keeps case"
grep -q '"path":"2026/12/IMG_0001.JPG"' "$root/win.kestrim-listing" \
    || fail "the Windows listing does not join its paths with /"

status=0
"$linux" -r --content "$tree" "$root/win.kestrim-listing" > "$root/out" || status=$?
[ "$status" = 0 ] || fail "Linux finds the tree other than its Windows listing ($status): $(cat "$root/out")"
status=0
"$wine" "$windows" -r --content "$(win "$tree")" "$(win "$root/linux.kestrim-listing")" \
    > "$root/out" 2>/dev/null || status=$?
[ "$status" = 0 ] || fail "Windows finds the tree other than its Linux listing ($status): $(cat "$root/out")"

# A content changed at the same size is found against either listing.
printf 'PHOTO' > "$tree/2026/12/IMG_0001.JPG"
for listing in win linux; do
    status=0
    "$linux" -r --content --list differing "$tree" "$root/$listing.kestrim-listing" \
        > "$root/out" || status=$?
    [ "$status" = 1 ] && grep -q 'IMG_0001.JPG' "$root/out" \
        || fail "Linux does not find the changed file against the $listing listing ($status)"
    status=0
    "$wine" "$windows" -r --content --list differing "$(win "$tree")" \
        "$(win "$root/$listing.kestrim-listing")" > "$root/out" 2>/dev/null || status=$?
    [ "$status" = 1 ] && grep -q 'IMG_0001.JPG' "$root/out" \
        || fail "Windows does not find the changed file against the $listing listing ($status)"
done
echo "listings across systems: ok"
