#!/usr/bin/env bash
# A live tree compared with a saved listing of its copy (kestrim-compare -r A
# B.kestrim-listing) against the same tree compared with the live copy
# (kestrim-compare -r A B), as ratios measured in one run, warm, on the
# processors given: the time (target <= 1.0) and the peak memory, the
# resident set (target <= 1.0). With LISTING_CONTENT=1 the same with
# --content, the listing saved with hashes.
# The trees are those of tree_bench.sh (B is A but for every 50th file,
# another size, and every 1000th, another name); they are only read: the
# listing is written to a folder of its own.
#
#     cmake --build build --target kestrim-compare
#     bench/listingcompare_bench.sh [BUILD_DIR]
#
# Environment:
#   KESTRIM_COMPARE  the comparison program (BUILD_DIR/src/cli/kestrim-compare)
#   TREE_ROOT (/tmp/kestrim-bench/tree-1000000-10000) the folder holding A and B
#   CPUS (10,11) the processors the runs are held to (taskset -c)
#   ROUNDS (5) runs of each, in turns, of which the medians are compared
#   LISTING_DIR (a new temporary folder) where B's listing is saved
set -euo pipefail

build=$(realpath "${1:-build}")
compare=${KESTRIM_COMPARE:-$build/src/cli/kestrim-compare}
root=${TREE_ROOT:-/tmp/kestrim-bench/tree-1000000-10000}
cpus=${CPUS:-10,11}
A=$root/A
B=$root/B
[ -x "$compare" ] || { echo "missing: $compare (build it first)" >&2; exit 1; }
[ -d "$A" ] && [ -d "$B" ] || { echo "missing: $A and $B (bench/tree_bench.sh makes them)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "missing: /usr/bin/time (scripts/install-deps.sh time)" >&2; exit 1; }

source "$(dirname "$0")/timing.sh"
listings=${LISTING_DIR:-$(mktemp -d)}
[ -n "${LISTING_DIR:-}" ] || trap 'rm -rf "$listings"' EXIT
held() { taskset -c "$cpus" "$@"; }
# Wall seconds and peak resident set in MiB of one run, on one line.
measured() {
    /usr/bin/time -f "%e %M" -o "$listings/time" "$@" > /dev/null || [ $? = 1 ]
    awk 'END {printf "%s %.1f\n", $1, $2 / 1024}' "$listings/time"
}

content=()
[ "${LISTING_CONTENT:-0}" = 1 ] && content=(--content)
listing=$listings/B.kestrim-listing
echo "saving B's listing: $compare --save-listing -r ${content[*]} $B"
saved=$(seconds held "$compare" --save-listing "$listing" -r "${content[@]}" "$B")
echo "  $saved s, $(du -m "$listing" | cut -f1) MiB"

held "$compare" -r "${content[@]}" "$A" "$B" > /dev/null || true # warms the caches
times=() listed=() memory=() listedMemory=()
for round in $(seq "${ROUNDS:-5}"); do
    order="live listing"
    [ $((round % 2)) = 0 ] && order="listing live"
    for which in $order; do
        case $which in
        live) read -r t m < <(measured taskset -c "$cpus" "$compare" -r "${content[@]}" "$A" "$B")
              times+=("$t") memory+=("$m") ;;
        listing) read -r t m < <(measured taskset -c "$cpus" "$compare" -r "${content[@]}" "$A" "$listing")
                 listed+=("$t") listedMemory+=("$m") ;;
        esac
    done
done
live=$(median "${times[@]}")
withListing=$(median "${listed[@]}")
echo "trees of $(find "$A" -type f | wc -l) files a side, on processors $cpus, warm, medians of ${#times[@]}:"
echo "  A against B itself         ${live} s (${times[*]}), $(median "${memory[@]}") MiB"
echo "  A against B's listing      ${withListing} s (${listed[*]}), $(median "${listedMemory[@]}") MiB"
echo "  time ratio                 $(ratio "$withListing" "$live")   (target <= 1.0)"
echo "  memory ratio               $(ratio "$(median "${listedMemory[@]}")" "$(median "${memory[@]}")")   (target <= 1.0)"
