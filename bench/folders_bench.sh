#!/usr/bin/env bash
# The comparison against plain loops that do the least it has to, as ratios
# measured in one run:
#   - on a slow file system (a FUSE pass-through adding a delay to every
#     request), kestrim-compare against listing both folders and stating
#     every entry from 64 threads, and the longest gap of a 10 ms timer on
#     the window's thread while the window compares; once with lookups in a
#     folder served in parallel, once one at a time, as most FUSE servers
#     leave them;
#   - on the local disk, warm and cold, kestrim-compare against the serial
#     floor (readdir plus one fstatat per entry).
# Needs root for the mount and for dropping the caches.
#
#   - on a slower one (a network share at 30 ms a request), the longest gap
#     of that timer while A's path box is set to a folder there and its
#     listing is read;
#
#     bench/folders_bench.sh [BUILD_DIR]
# Environment: KESTRIM_COMPARE (BUILD_DIR/src/cli/kestrim-compare), SLOW_FILES
# (20000), SLOW_DELAY_US (1000), LISTING_DELAY_US (30000), LOCAL_FILES
# (100000), COLD_ROUNDS (5), KESTRIM_BENCH_DIR (/tmp/kestrim-bench).
set -euo pipefail

build=$(realpath "${1:-build}")
root=${KESTRIM_BENCH_DIR:-/tmp/kestrim-bench}/folders
slowFiles=${SLOW_FILES:-20000}
delay=${SLOW_DELAY_US:-1000}
listingDelay=${LISTING_DELAY_US:-30000}
localFiles=${LOCAL_FILES:-100000}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

# Folders A and B of N files each under DIR: the same names on both sides,
# every tenth of a different size in B, made once.
make_folders() {
    local dir=$1 n=$2
    [ -f "$dir/.complete" ] && return
    rm -rf "$dir"
    mkdir -p "$dir/A" "$dir/B"
    python3 - "$dir" "$n" <<'PY'
import os, sys
d, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    name = f"file-{i:06d}.dat"
    open(os.path.join(d, "A", name), "w").close()
    with open(os.path.join(d, "B", name), "w") as f:
        f.write("x" if i % 10 == 0 else "")
PY
    touch "$dir/.complete"
}

source "$(dirname "$0")/timing.sh"
best() { # best of three
    local b="" t
    for _ in 1 2 3; do
        t=$("$@")
        if [ -z "$b" ] || (( $(echo "$t < $b" | bc -l) )); then b=$t; fi
    done
    echo "$b"
}
compare() { seconds "${KESTRIM_COMPARE:-$build/src/cli/kestrim-compare}" "$@"; }
statloop() { "$build/bench/statloop" "$@" 2> /dev/null; }

# --- slow file system ---
slow=$root/slow-$slowFiles
make_folders "$slow/src" "$slowFiles"
mnt=$slow/mnt
# Mounts the folders under MNT with DELAY µs a request, and more options of
# slowfs before them; cleanup unmounts.
mount_slow() {
    mnt=$1
    mkdir -p "$mnt"
    umount "$mnt" 2> /dev/null || true
    "$build/bench/slowfs" "${@:3}" "$slow/src" "$mnt" "$2" &
    fs=$!
    for _ in $(seq 100); do mountpoint -q "$mnt" && break; sleep 0.1; done
    mountpoint -q "$mnt" || { echo "slowfs did not mount" >&2; exit 1; }
}
cleanup() {
    umount "$mnt" 2> /dev/null || umount -l "$mnt" 2> /dev/null || true
    kill "$fs" 2> /dev/null || true
    wait "$fs" 2> /dev/null || true
}
trap cleanup EXIT

for lookups in parallel serial; do
    if [ $lookups = serial ]; then
        mount_slow "$slow/mnt" "$delay" --serial-lookups
    else
        mount_slow "$slow/mnt" "$delay"
    fi
    echo "slow file system: $slowFiles files a side, ${delay} µs a request, lookups in a folder $lookups"
    # The first lookup of each name makes its entry in the kernel; both
    # measure after that.
    statloop 64 "$mnt/A" "$mnt/B" > /dev/null
    floor=$(statloop 64 "$mnt/A" "$mnt/B")
    run=$(compare "$mnt/A" "$mnt/B")
    echo "  64-thread stat loop   ${floor} s"
    echo "  kestrim-compare       ${run} s"
    echo "  ratio                 $(ratio "$run" "$floor")   (target <= 1.3)"
    if [ $lookups = parallel ]; then
        gap=$("$build/bench/windowgap" "$mnt/A" "$mnt/B" 2> /dev/null)
        echo "  window thread, longest timer gap while comparing: ${gap} ms   (target < 100)"
    fi
    cleanup
done

mount_slow "$slow/mnt-listing" "$listingDelay"
echo "slow file system: $slowFiles files, ${listingDelay} µs a request"
gaps=()
for _ in 1 2 3; do gaps+=("$("$build/bench/windowgap" --listing "$mnt/A" 2> /dev/null)"); done
echo "  window thread, longest timer gap while A's listing is read: $(median "${gaps[@]}") ms (${gaps[*]})   (target < 100)"
cleanup
trap - EXIT

# --- local disk ---
near=$root/local-$localFiles
make_folders "$near" "$localFiles"
echo "local disk: $localFiles files a side"
statloop 1 "$near/A" "$near/B" > /dev/null # warm the caches
floor=$(best statloop 1 "$near/A" "$near/B")
run=$(best compare "$near/A" "$near/B")
echo "  warm: serial floor ${floor} s, kestrim-compare ${run} s, ratio $(ratio "$run" "$floor")   (target <= 1.0)"
if sync && echo 3 2> /dev/null > /proc/sys/vm/drop_caches; then
    # A cold run on a virtual disk swings by half from one run to the next
    # (the host caches too), so the runs take turns, each after the caches
    # are dropped, and the medians are compared. The 64-thread loop shows
    # what the least work with many lookups in flight gets on this machine.
    floors=() runs=() loops=()
    for round in $(seq "${COLD_ROUNDS:-5}"); do
        order="floor run loop"
        [ $((round % 2)) = 0 ] && order="loop run floor"
        for which in $order; do
            sync
            echo 3 > /proc/sys/vm/drop_caches
            case $which in
            floor) floors+=("$(statloop 1 "$near/A" "$near/B")") ;;
            run) runs+=("$(compare "$near/A" "$near/B")") ;;
            loop) loops+=("$(statloop 64 "$near/A" "$near/B")") ;;
            esac
        done
    done
    floor=$(median "${floors[@]}")
    run=$(median "${runs[@]}")
    loop=$(median "${loops[@]}")
    echo "  cold, medians of ${#runs[@]}:"
    echo "    serial floor        ${floor} s (${floors[*]})"
    echo "    kestrim-compare     ${run} s (${runs[*]})"
    echo "    64-thread stat loop ${loop} s (${loops[*]}), ratio $(ratio "$loop" "$floor")"
    echo "  cold ratio $(ratio "$run" "$floor")   (target <= 0.7)"
else
    echo "  cold: skipped, the caches cannot be dropped here (needs root)"
fi
