#!/usr/bin/env bash
# The comparison on a real network client: sshfs to an ssh server in a
# network namespace of its own, every packet there held so that a round trip
# takes about 1 ms. kestrim-compare against a 64-thread loop that lists both
# folders and stats every listed entry, with sshfs's own caches and without
# them (one round trip a lookup), as ratios measured in one run. With
# NET_FOLDERS, two trees of NET_FILES files in that many folders a side
# instead (bench/maketree.py): kestrim-compare -r against a walk of both
# trees from 64 threads that reads every folder and stats every entry.
# Needs root (namespace, iptables, mount) and Debian's openssh-server, sshfs,
# iptables and libnetfilter-queue-dev (for the nfdelay tool of bench/).
#
#     cmake --build build --target kestrim-compare statloop treewalk nfdelay
#     bench/sshfs_bench.sh [BUILD_DIR]
#     NET_FOLDERS=500 bench/sshfs_bench.sh [BUILD_DIR]
#
# Environment:
#   KESTRIM_COMPARE  the comparison program (BUILD_DIR/src/cli/kestrim-compare)
#   NET_FILES (20000) files a side, NET_ONLY (2000) of them only on that side
#   NET_FOLDERS (none) the folders of a side's tree, where trees are compared
#   NET_DELAY_US (430) the delay each way; NET_ROUNDS (5) runs of each, in
#   turns, of which the medians are compared: sshfs's caches expire while
#   the runs go on (after 20 s), and a run that meets them expired pays
#   round trips the next does not
#   NET_WAIT the seconds before each run, for sshfs's caches to expire
#   (kept 20 s; the kernel's entries 1 s): 21 with sshfs's caches and 2
#   without where trees are compared, else none
#   NET_PRESETS ("cached uncached") which mounts to measure
#   KESTRIM_BENCH_DIR (/tmp/kestrim-bench)
set -euo pipefail

build=$(realpath "${1:-build}")
compare=${KESTRIM_COMPARE:-$build/src/cli/kestrim-compare}
statloop=$build/bench/statloop
treewalk=$build/bench/treewalk
nfdelay=$build/bench/nfdelay
root=${KESTRIM_BENCH_DIR:-/tmp/kestrim-bench}/sshfs
files=${NET_FILES:-20000}
folders=${NET_FOLDERS:-}
only=${NET_ONLY:-2000}
delay=${NET_DELAY_US:-430}
rounds=${NET_ROUNDS:-5}
presets=${NET_PRESETS:-cached uncached}
for tool in "$compare" "$statloop" "$nfdelay" ${folders:+"$treewalk"}; do
    [ -x "$tool" ] || { echo "missing: $tool (build it first)" >&2; exit 1; }
done
source "$(dirname "$0")/netfs.sh"
netfs_check || exit 1

src=$root/src

# --- the folders: FILES names a side, ONLY of them on one side only, every
# tenth shared one of another content in B; or the trees; made once ---
if [ -n "$folders" ]; then
    src=$root/tree-$files-$folders
    if [ ! -f "$src/.complete" ]; then
        rm -rf "$src"
        mkdir -p "$src"
        python3 "$(dirname "$0")/maketree.py" "$src" "$files" "$folders"
        touch "$src/.complete"
    fi
elif [ ! -f "$src/.complete-$files-$only" ]; then
    rm -rf "$src"
    mkdir -p "$src/A" "$src/B"
    python3 - "$src" "$files" "$only" <<'PY'
import os, sys
d, n, only = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
t = 1_700_000_000
for i in range(n):
    a = os.path.join(d, "A", f"f{i:06d}.txt")
    with open(a, "w") as f:
        f.write(f"file {i}\n")
    os.utime(a, (t, t))
for i in range(n):
    shared = i < n - only
    b = os.path.join(d, "B", f"f{i:06d}.txt" if shared else f"g{i:06d}.txt")
    with open(b, "w") as f:
        f.write(f"changed {i}\n" if shared and i % 10 == 0 else f"file {i}\n")
    os.utime(b, (t, t))
PY
    touch "$src/.complete-$files-$only"
fi

netfs_start

source "$(dirname "$0")/timing.sh"
if [ -n "$folders" ]; then
    floor="64-thread walk     "
    walk() { "$treewalk" "$@" "$mnt/A" "$mnt/B" 2> /dev/null; }
    run() { seconds "$compare" -r "$mnt/A" "$mnt/B"; }
    echo "sshfs, trees of $files files in $folders folders a side, ${delay} µs each way"
else
    floor="64-thread stat loop"
    walk() { "$statloop" "$@" "$mnt/A" "$mnt/B" 2> /dev/null; }
    run() { seconds "$compare" "$mnt/A" "$mnt/B"; }
    echo "sshfs, $files files a side ($only only in A, $only only in B), ${delay} µs each way"
fi
for preset in $presets; do
    delay_off
    mount_sshfs "$preset" "$src"
    # Without the delay, the kernel learns every name once (first lookups in
    # a folder are sent one at a time); both measure after that.
    walk 1 > /dev/null || true
    delay_on "$delay"
    wait=${NET_WAIT:-}
    if [ -z "$wait" ]; then
        wait=0
        [ -n "$folders" ] && { [ "$preset" = cached ] && wait=21 || wait=2; }
    fi
    loops=() runs=()
    for round in $(seq "$rounds"); do
        order="loop run"
        [ $((round % 2)) = 0 ] && order="run loop"
        for which in $order; do
            sleep "$wait"
            case $which in
            loop) loops+=("$(walk 64)") ;;
            run) runs+=("$(run)") ;;
            esac
        done
    done
    loop=$(median "${loops[@]}")
    compared=$(median "${runs[@]}")
    echo "  $preset, medians of $rounds, each run ${wait} s after the last:"
    echo "    $floor ${loop} s (${loops[*]})"
    echo "    kestrim-compare     ${compared} s (${runs[*]})"
    echo "    ratio               $(ratio "$compared" "$loop")   (target <= 1.3)"
done
