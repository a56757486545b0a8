#!/usr/bin/env bash
# A Mac's folder against a copy written elsewhere: every name of A
# decomposed (ガ as カ and a combining mark), the same names composed in B.
# kestrim-compare pairs them; its time and peak memory (resident set) are
# set against those of the same comparison where A's names are composed too,
# as ratios measured in one run, the two taking turns.
#
#     cmake --build build --target kestrim-compare
#     bench/composed_bench.sh [BUILD_DIR]
#
# Environment:
#   KESTRIM_COMPARE    the comparison program (BUILD_DIR/src/cli/kestrim-compare)
#   COMPOSED_NAMES     (200000) names a side
#   COMPOSED_FOLDERS   (1) folders they are spread over: above one, a tree
#                      of that many subfolders, named in kana too (and
#                      decomposed in A), compared with -r
#   COMPOSED_ROUNDS    (5) runs of each, of which the medians are compared
#   KESTRIM_BENCH_DIR  (/tmp/kestrim-bench) where the folders are made, once
set -euo pipefail

build=$(realpath "${1:-build}")
compare=${KESTRIM_COMPARE:-$build/src/cli/kestrim-compare}
names=${COMPOSED_NAMES:-200000}
rounds=${COMPOSED_ROUNDS:-5}
folders=${COMPOSED_FOLDERS:-1}
root=${KESTRIM_BENCH_DIR:-/tmp/kestrim-bench}/composed-$names
recursive=()
if [ "$folders" -gt 1 ]; then
    root=$root-$folders
    recursive=(-r)
fi
. "$(dirname "$0")/timing.sh"

[ -x "$compare" ] || { echo "missing: $compare (build it first)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "missing: /usr/bin/time (scripts/install-deps.sh time)" >&2; exit 1; }

# Decomposed/ and Composed/ against Copy/: names of eight words of kana
# with voiced and semi-voiced marks, two words and a number each.
if [ ! -f "$root/.complete" ]; then
    echo "making $names names a side under $root"
    rm -rf "$root"
    mkdir -p "$root"
    python3 - "$root" "$names" "$folders" <<'EOF'
import os, sys, unicodedata
root, count, folders = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
words = ["ガイド", "パンダ", "ずかん", "ぶどう", "ゲーム", "でんわ", "ボール", "びじゅつ"]
def folder(i):
    if folders == 1:
        return ""
    k = i % folders
    return words[k % 8] + words[k // 8 % 8] + "_%05d" % k
forms = {"Decomposed": "NFD", "Composed": "NFC", "Copy": "NFC"}
for side, form in forms.items():
    for k in range(folders):
        os.makedirs(os.path.join(root, side, unicodedata.normalize(form, folder(k))), exist_ok=True)
for i in range(count):
    name = os.path.join(folder(i), words[i % 8] + words[i // 8 % 8] + "_%07d.txt" % i)
    for side, form in forms.items():
        open(os.path.join(root, side, unicodedata.normalize(form, name)), "w").close()
EOF
    touch "$root/.complete"
fi

# One run: its seconds and its peak resident set in KiB.
run() {
    /usr/bin/time -f '%e %M' "$compare" "${recursive[@]}" --list differing "$root/$1" "$root/Copy" 2>&1 > /dev/null |
        tail -1
}
times=() memories=() composedTimes=() composedMemories=()
for round in $(seq "$rounds"); do
    order="Decomposed Composed"
    [ $((round % 2)) = 0 ] && order="Composed Decomposed"
    for side in $order; do
        read -r took peak < <(run "$side")
        if [ "$side" = Decomposed ]; then
            times+=("$took") memories+=("$peak")
        else
            composedTimes+=("$took") composedMemories+=("$peak")
        fi
    done
done
took=$(median "${times[@]}") composedTook=$(median "${composedTimes[@]}")
peak=$(median "${memories[@]}") composedPeak=$(median "${composedMemories[@]}")
echo "$names names a side in $folders folder(s), medians of $rounds:"
echo "  decomposed against composed  ${took} s, ${peak} KiB (${times[*]})"
echo "  composed against composed    ${composedTook} s, ${composedPeak} KiB (${composedTimes[*]})"
echo "  time                         $(ratio "$took" "$composedTook")   (target <= 1.2)"
echo "  memory                       $(ratio "$peak" "$composedPeak")   (target <= 1.2)"
