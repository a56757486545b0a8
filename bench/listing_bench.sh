#!/usr/bin/env bash
# Saving a listing (kestrim-compare --save-listing) against what it stands
# beside, as ratios of medians of runs taken in turns in one run:
#   - save: the listing of a tree of TREE_FILES files in TREE_FOLDERS
#     folders, without hashes (--save-listing -r), against the comparison of
#     that tree with its copy (kestrim-compare -r A B), warm; the peak
#     resident set of both;
#   - hash: the listing with hashes (--save-listing --content) of a folder
#     of HASH_MIB MiB in files of 1 MiB and four large ones, against the read
#     floor of the same bytes (bench/readfloor: every byte read once, the
#     best of 1, 2 and 4 threads warm; of 1, 4, 16 and 64 cold), warm and,
#     as root on a disk, cold (the caches dropped before each run); and warm
#     against the processors' own hashing floor, `openssl dgst -sha256` of
#     the same files from as many processes as there are processors (the
#     same library's SHA-256: where it costs more than reading, no saving of
#     hashes can come near the read floor);
#   - size: the file of a million entries as a real tree gives them
#     (bench/listingsize: sizes, times to the nanosecond and SHA-256 of
#     their own), plain and compressed by zlib at levels 1, 6 and 9 (Python's
#     zlib module), with and without hashes.
# Run it on the processors to measure on, for instance `taskset -c 8,9`.
#
#     cmake --build build --target kestrim-compare readfloor listingsize
#     taskset -c 8,9 bench/listing_bench.sh [BUILD_DIR]
#
# Environment:
#   LISTING_PARTS ("save hash size") which parts to measure
#   TREE_FILES (1000000), TREE_FOLDERS (10000): the tree of bench/tree_bench.sh,
#   made by bench/maketree.py under KESTRIM_BENCH_DIR (/tmp/kestrim-bench)
#   when missing
#   HASH_MIB (2048) MiB of files to hash, made once there
#   ROUNDS (5) runs of each, of which the medians are compared
set -euo pipefail

build=$(realpath "${1:-build}")
compare=${KESTRIM_COMPARE:-$build/src/cli/kestrim-compare}
readfloor=$build/bench/readfloor
listingsize=$build/bench/listingsize
parts=${LISTING_PARTS:-save hash size}
rounds=${ROUNDS:-5}
files=${TREE_FILES:-1000000}
folders=${TREE_FOLDERS:-10000}
base=${KESTRIM_BENCH_DIR:-/tmp/kestrim-bench}
wants() { [[ " $parts " == *" $1 "* ]]; }
for tool in "$compare" "$readfloor" "$listingsize"; do
    [ -x "$tool" ] || { echo "missing: $tool (build it first)" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "missing: /usr/bin/time (scripts/install-deps.sh time)" >&2; exit 1; }
command -v openssl > /dev/null || { echo "missing: openssl (scripts/install-deps.sh openssl)" >&2; exit 1; }

source "$(dirname "$0")/timing.sh"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
peak() {
    /usr/bin/time -v "$@" 2>&1 > /dev/null | awk '/Maximum resident set size/ {
        printf "%.1f\n", $NF / 1024 }'
}
drop() { sync && echo 3 2> /dev/null > /proc/sys/vm/drop_caches; }

echo "saving listings on $(nproc) processors"
if wants save; then
    root=$base/tree-$files-$folders
    if [ ! -f "$root/.complete" ]; then
        echo "making $files files in $folders folders a side under $root"
        rm -rf "$root" && mkdir -p "$root"
        python3 "$(dirname "$0")/maketree.py" "$root" "$files" "$folders" A &
        python3 "$(dirname "$0")/maketree.py" "$root" "$files" "$folders" B
        wait $!
        touch "$root/.complete"
    fi
    save() { seconds "$compare" --save-listing "$out/tree.kestrim-listing" -r "$root/A"; }
    tree() { seconds "$compare" -r "$root/A" "$root/B" || true; }
    "$compare" -r "$root/A" "$root/B" > /dev/null || true # warms the caches
    saves=() trees=()
    for round in $(seq "$rounds"); do
        if [ $((round % 2)) = 0 ]; then
            saves+=("$(save)") trees+=("$(tree)")
        else
            trees+=("$(tree)") saves+=("$(save)")
        fi
    done
    saved=$(median "${saves[@]}")
    compared=$(median "${trees[@]}")
    echo "  the listing of $files files in $folders folders, warm, medians of $rounds:"
    echo "    kestrim-compare -r A B         $compared s (${trees[*]})"
    echo "    --save-listing -r A            $saved s (${saves[*]})"
    echo "    ratio                          $(ratio "$saved" "$compared")   (target <= 1.2)"
    echo "    peak memory                    compare -r $(peak "$compare" -r "$root/A" "$root/B") MiB," \
         "save $(peak "$compare" --save-listing "$out/tree.kestrim-listing" -r "$root/A") MiB"
    echo "    file                           $(du -m "$out/tree.kestrim-listing" | cut -f1) MiB"
fi

if wants hash; then
    mib=${HASH_MIB:-2048}
    data=$base/hash-$mib
    if [ ! -f "$data/.complete" ]; then
        echo "making $mib MiB of files under $data"
        rm -rf "$data" && mkdir -p "$data"
        large=$((mib / 8))
        for i in 1 2 3 4; do
            head -c "${large}M" /dev/urandom > "$data/large-$i.bin"
        done
        for i in $(seq $((mib - 4 * large))); do
            head -c 1M /dev/urandom > "$data/file-$(printf %05d "$i").bin"
        done
        touch "$data/.complete"
    fi
    hashed() { seconds "$compare" --content --save-listing "$out/hash.kestrim-listing" "$data"; }
    floor() { "$readfloor" "$1" "$data" 2> /dev/null; }
    best() { # the best floor of the thread counts given
        local t b=""
        for t in "$@"; do
            local s
            s=$(floor "$t")
            if [ -z "$b" ] || [ "$(echo "$s < $b" | bc -l)" = 1 ]; then b=$s; fi
        done
        echo "$b"
    }
    "$readfloor" --warm "$data" > /dev/null 2>&1 || true
    hashes=() floors=()
    for round in $(seq "$rounds"); do
        hashes+=("$(hashed)") floors+=("$(best 1 2 4)")
    done
    h=$(median "${hashes[@]}")
    f=$(median "${floors[@]}")
    echo "  hashes of $mib MiB, warm, medians of $rounds:"
    echo "    read floor (best of 1, 2, 4)   $f s (${floors[*]})"
    echo "    --content --save-listing       $h s (${hashes[*]})"
    echo "    ratio                          $(ratio "$h" "$f")   (target <= 1.1)"
    digests=()
    for round in $(seq "$rounds"); do
        digests+=("$(seconds sh -c "cd '$data' && ls | xargs -P $(nproc) -n 32 openssl dgst -sha256")")
    done
    d=$(median "${digests[@]}")
    echo "    openssl dgst -sha256 (-P $(nproc))      $d s (${digests[*]})"
    echo "    against openssl                $(ratio "$h" "$d")"
    if drop && [ "$(stat -f -c %T "$data")" != tmpfs ]; then
        hashes=() floors=()
        for round in $(seq "$rounds"); do
            drop; hashes+=("$(hashed)")
            local_best=""
            for t in 1 4 16 64; do
                drop; s=$(floor "$t")
                if [ -z "$local_best" ] || [ "$(echo "$s < $local_best" | bc -l)" = 1 ]; then
                    local_best=$s
                fi
            done
            floors+=("$local_best")
        done
        h=$(median "${hashes[@]}")
        f=$(median "${floors[@]}")
        echo "  hashes of $mib MiB, cold, medians of $rounds:"
        echo "    read floor (best of 1-64)      $f s (${floors[*]})"
        echo "    --content --save-listing       $h s (${hashes[*]})"
        echo "    ratio                          $(ratio "$h" "$f")   (target <= 1.1)"
    else
        echo "  cold: skipped (not root, or $data is on tmpfs)"
    fi
fi

if wants size; then
    echo "  the file of 1,000,000 entries (10,000 folders of 100):"
    for hashes in "" --hashes; do
        "$listingsize" $hashes 1000000 "$out/size.kestrim-listing"
        python3 - "$out/size.kestrim-listing" "${hashes:-without hashes}" <<'PY'
import sys, time, zlib
data = open(sys.argv[1], 'rb').read()
line = f"    {sys.argv[2]:<14} plain {len(data) / 1e6:6.1f} MB"
for level in (1, 6, 9):
    start = time.monotonic()
    size = len(zlib.compress(data, level))
    line += f", zlib -{level} {size / 1e6:5.1f} MB ({time.monotonic() - start:.2f} s)"
print(line)
PY
    done
fi
