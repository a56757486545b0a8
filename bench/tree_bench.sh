#!/usr/bin/env bash
# The comparison of two whole trees (kestrim-compare -r) against plain walks
# that do the least it has to, as ratios measured in one run, on the local
# disk:
#   - warm: against the serial floor (every folder read, one status call per
#     entry, on both sides), against the same walk from 64 threads (where
#     the floor keeps every processor busy, the run's own work is what
#     tells them apart) and against `rsync -rn --size-only A/ B/`;
#   - cold (as root: the caches are dropped before each run): against the
#     same walk from 64 threads;
#   - the peak memory (resident set) of kestrim-compare -r, and of the window
#     comparing with 「サブフォルダーも比較」 on.
# Warm and cold, it prints the processor time (user and system) of the runs
# too, as medians: where the floor keeps every processor busy, a run can be
# no faster than its processor time allows.
# B is A but for every 50th file (another size) and every 1000th (another
# name), and a folder of each side that the other lacks (bench/maketree.py).
#
#     cmake --build build --target kestrim-compare treewalk windowgap
#     bench/tree_bench.sh [BUILD_DIR]
#
# Environment:
#   KESTRIM_COMPARE  the comparison program (BUILD_DIR/src/cli/kestrim-compare)
#   TREE_FILES (100000) files a side in TREE_FOLDERS (1000) folders; the
#   targets hold at 1,000,000 in 10,000
#   TREE_PARTS ("warm cold memory window") which parts to measure; "patterns"
#   measures kestrim-compare -r with twenty patterns against without
#   TREE_ROUNDS (5) warm runs of each, COLD_ROUNDS (5) cold ones, in turns,
#   of which the medians are compared
#   KESTRIM_BENCH_DIR (/tmp/kestrim-bench) where the trees are made, once
set -euo pipefail

build=$(realpath "${1:-build}")
compare=${KESTRIM_COMPARE:-$build/src/cli/kestrim-compare}
treewalk=$build/bench/treewalk
windowgap=$build/bench/windowgap
files=${TREE_FILES:-100000}
folders=${TREE_FOLDERS:-1000}
parts=${TREE_PARTS:-warm cold memory window}
root=${KESTRIM_BENCH_DIR:-/tmp/kestrim-bench}/tree-$files-$folders
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
wants() { [[ " $parts " == *" $1 "* ]]; }

needed=("$compare" "$treewalk")
wants window && needed+=("$windowgap")
for tool in "${needed[@]}"; do
    [ -x "$tool" ] || { echo "missing: $tool (build it first)" >&2; exit 1; }
done
if wants warm && ! command -v rsync > /dev/null; then
    echo "missing: rsync (scripts/install-deps.sh rsync)" >&2
    exit 1
fi
if [ ! -x /usr/bin/time ]; then
    echo "missing: /usr/bin/time (scripts/install-deps.sh time)" >&2
    exit 1
fi

if [ ! -f "$root/.complete" ]; then
    echo "making $files files in $folders folders a side under $root"
    rm -rf "$root"
    mkdir -p "$root"
    maketree=$(dirname "$0")/maketree.py
    python3 "$maketree" "$root" "$files" "$folders" A &
    python3 "$maketree" "$root" "$files" "$folders" B
    wait $!
    touch "$root/.complete"
fi
A=$root/A
B=$root/B

source "$(dirname "$0")/timing.sh"
# Each command's processor seconds go to $cpu, read back by `used` from its
# last line (a line before says how a command that failed ended).
cpu=$(mktemp)
trap 'rm -f "$cpu"' EXIT
timed() { /usr/bin/time -o "$cpu" -f "%U %S" "$@"; }
used() { awk 'END {print $1 + $2}' "$cpu"; }
userTime() { awk 'END {print $1}' "$cpu"; }
run() { seconds timed "$compare" -r "$A" "$B"; }
walk() { timed "$treewalk" "$1" "$A" "$B" 2> /dev/null; }
copier() { seconds timed rsync -rn --size-only "$A/" "$B/"; }
# Peak resident set of a command, in MiB.
peak() {
    /usr/bin/time -v "$@" 2>&1 > /dev/null | awk '/Maximum resident set size/ {
        printf "%.1f\n", $NF / 1024 }'
}

echo "trees of $files files in $folders folders a side ($(nproc) cores)"
if wants warm; then
    walk 1 > /dev/null # warms the caches
    floors=() runs=() copies=() floorCpu=() runCpu=() copyCpu=() walks=() walkCpu=()
    walkUser=() runUser=()
    for round in $(seq "${TREE_ROUNDS:-5}"); do
        order="floor walk run copier"
        [ $((round % 2)) = 0 ] && order="copier run walk floor"
        for which in $order; do
            case $which in
            floor) floors+=("$(walk 1)") floorCpu+=("$(used)") ;;
            walk) walks+=("$(walk 64)") walkCpu+=("$(used)") walkUser+=("$(userTime)") ;;
            run) runs+=("$(run)") runCpu+=("$(used)") runUser+=("$(userTime)") ;;
            copier) copies+=("$(copier)") copyCpu+=("$(used)") ;;
            esac
        done
    done
    floor=$(median "${floors[@]}")
    walked=$(median "${walks[@]}")
    compared=$(median "${runs[@]}")
    copied=$(median "${copies[@]}")
    echo "  warm, medians of ${#runs[@]}:"
    echo "    serial floor         ${floor} s (${floors[*]})"
    echo "    64-thread walk       ${walked} s (${walks[*]})"
    echo "    rsync -rn            ${copied} s (${copies[*]})"
    echo "    kestrim-compare -r   ${compared} s (${runs[*]})"
    echo "    against the floor    $(ratio "$compared" "$floor")   (target <= 0.7)"
    echo "    against the walk     $(ratio "$compared" "$walked")   (target <= 1.1)"
    echo "    against rsync        $(ratio "$compared" "$copied")   (target <= 0.4)"
    echo "    processor seconds    floor $(median "${floorCpu[@]}"), 64-thread walk" \
         "$(median "${walkCpu[@]}"), rsync $(median "${copyCpu[@]}")," \
         "kestrim-compare -r $(median "${runCpu[@]}")"
    echo "    user seconds         64-thread walk $(median "${walkUser[@]}")," \
         "kestrim-compare -r $(median "${runUser[@]}")   (target: at most twice the walk's)"
fi

if wants patterns; then
    # Twenty patterns, "**" among them, that match nothing of the trees: the
    # run does the same work, and matches every name against them besides.
    patterns=$(mktemp)
    printf '%s\n' '*.tmp' 'build/' 'docs/**/*.bak' '**/cache/' 'g0001/**/file-*.o' > "$patterns"
    run > /dev/null || true # warms the caches
    plain=() filtered=() plainCpu=() filteredCpu=()
    for round in $(seq "${TREE_ROUNDS:-5}"); do
        order="plain filtered"
        [ $((round % 2)) = 0 ] && order="filtered plain"
        for which in $order; do
            case $which in
            plain) plain+=("$(run)") plainCpu+=("$(used)") ;;
            filtered) filtered+=("$(seconds timed "$compare" -r --exclude-common \
                --exclude-from "$patterns" "$A" "$B")") filteredCpu+=("$(used)") ;;
            esac
        done
    done
    rm -f "$patterns"
    echo "  twenty patterns (--exclude-common and five more), warm, medians of ${#plain[@]}:"
    echo "    without              $(median "${plain[@]}") s (${plain[*]})"
    echo "    with                 $(median "${filtered[@]}") s (${filtered[*]})"
    echo "    ratio                $(ratio "$(median "${filtered[@]}")" "$(median "${plain[@]}")")   (target <= 1.05)"
    echo "    processor seconds    without $(median "${plainCpu[@]}"), with $(median "${filteredCpu[@]}")"
fi

if wants cold; then
    if sync && echo 3 2> /dev/null > /proc/sys/vm/drop_caches; then
        # A cold run on a virtual disk swings by half from one run to the
        # next (the host caches too), so the runs take turns, each after the
        # caches are dropped, and the medians are compared.
        loops=() runs=() loopCpu=() runCpu=()
        for round in $(seq "${COLD_ROUNDS:-5}"); do
            order="loop run"
            [ $((round % 2)) = 0 ] && order="run loop"
            for which in $order; do
                sync
                echo 3 > /proc/sys/vm/drop_caches
                case $which in
                loop) loops+=("$(walk 64)") loopCpu+=("$(used)") ;;
                run) runs+=("$(run)") runCpu+=("$(used)") ;;
                esac
            done
        done
        loop=$(median "${loops[@]}")
        compared=$(median "${runs[@]}")
        echo "  cold, medians of ${#runs[@]}:"
        echo "    64-thread walk       ${loop} s (${loops[*]})"
        echo "    kestrim-compare -r   ${compared} s (${runs[*]})"
        echo "    ratio                $(ratio "$compared" "$loop")   (target <= 1.0)"
        echo "    processor seconds    64-thread walk $(median "${loopCpu[@]}")," \
             "kestrim-compare -r $(median "${runCpu[@]}") ($(nproc) processors)"
    else
        echo "  cold: skipped, the caches cannot be dropped here (needs root)"
    fi
fi

if wants memory; then
    echo "  peak resident set of kestrim-compare -r: $(peak "$compare" -r "$A" "$B") MiB" \
         "  (target <= 150 at 1,000,000 files)"
fi
if wants window; then
    echo "  peak resident set of the window comparing the trees:" \
         "$(peak "$windowgap" --subfolders "$A" "$B") MiB   (target <= 250 at 1,000,000 files)"
fi
