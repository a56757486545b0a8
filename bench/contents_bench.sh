#!/usr/bin/env bash
# The comparison of contents (kestrim-compare --content A B) against plain
# programs that do the least it has to, as ratios of medians of runs taken in
# turns in one run:
#   - small: 1,000 pairs of 256 KiB, one pair in a hundred differing in its
#     last byte, warm, against `diff -q A B` (one file at a time, in pieces
#     of 4 KiB); the read floor is printed beside it;
#   - large: 4 pairs of 1 GiB, equal, warm, against reading every byte of both
#     sides once (readfloor: files handed out from a queue to threads); the
#     floor is the best of 1, 2 and 4 threads, each in pieces of 128 KiB and
#     of 1 MiB: from the page cache the reading is a copy, which more threads
#     than cores cannot speed up and which is fastest into a buffer that
#     stays in the core's own cache;
#   - cold (as root: the caches are dropped before each run): 1,000 pairs of
#     1 MiB against the same reading cold, the best of 1, 4, 16 and 64
#     threads (a virtual disk or a disk array gains from many requests in
#     flight, a single spinning disk little);
#   - sshfs (as root): 500 pairs of 1 MiB over sshfs at about 1 ms a round
#     trip (bench/netfs.sh, as sshfs_bench.sh), against 16 readers of the
#     same files over the same mount; each run on a fresh mount, so that
#     neither sshfs nor the kernel holds anything of the last, the served
#     files staying in the page cache;
#   - memory: the peak resident set of kestrim-compare --content on the large
#     pairs less that of the same comparison without --content.
# Before each warm run both sides are checked to be wholly in the page cache
# (and read where not: another program may have dropped the caches). The
# pairs are made once under KESTRIM_BENCH_DIR, on the file system that holds
# it, which for "cold" must be a disk: /tmp is one on some machines and a
# tmpfs on others, where the cold runs would read memory again, so there
# they are skipped (point KESTRIM_BENCH_DIR at a disk). B is a copy of A but
# for the differing files, with A's times, so a run with --times reads the
# same pairs.
#
# Where kestrim-compare has no --content (its --help does not list it), the
# floors are measured and printed alone.
#
#     cmake --build build --target kestrim-compare readfloor nfdelay
#     bench/contents_bench.sh [BUILD_DIR]
#
# Environment:
#   KESTRIM_COMPARE  the comparison program (BUILD_DIR/src/cli/kestrim-compare)
#   CONTENT_PARTS ("small large cold sshfs memory") which parts to measure
#   CONTENT_SMALL_PAIRS (1000), CONTENT_SMALL_KIB (256), CONTENT_LARGE_PAIRS
#   (4), CONTENT_LARGE_MIB (1024), CONTENT_COLD_PAIRS (1000), CONTENT_NET_PAIRS
#   (500): the sets, the last two of 1 MiB files
#   CONTENT_LARGE_THREADS ("1 2 4"), CONTENT_COLD_THREADS ("1 4 16 64"),
#   CONTENT_NET_THREADS ("16"): the thread counts of the reading floors, each
#   in pieces of CONTENT_PIECES ("128 1024") KiB; the least of their medians
#   is the floor (each is printed)
#   CONTENT_ROUNDS (5) warm runs of each, COLD_ROUNDS (5), NET_ROUNDS (5)
#   NET_DELAY_US (430) the delay each way on the network
#   KESTRIM_BENCH_DIR (/tmp/kestrim-bench) where the pairs are made, once
set -euo pipefail

build=$(realpath "${1:-build}")
compare=${KESTRIM_COMPARE:-$build/src/cli/kestrim-compare}
readfloor=$build/bench/readfloor
nfdelay=$build/bench/nfdelay
parts=${CONTENT_PARTS:-small large cold sshfs memory}
base=${KESTRIM_BENCH_DIR:-/tmp/kestrim-bench}
smallPairs=${CONTENT_SMALL_PAIRS:-1000}
smallKib=${CONTENT_SMALL_KIB:-256}
largePairs=${CONTENT_LARGE_PAIRS:-4}
largeMib=${CONTENT_LARGE_MIB:-1024}
coldPairs=${CONTENT_COLD_PAIRS:-1000}
netPairs=${CONTENT_NET_PAIRS:-500}
warmRounds=${CONTENT_ROUNDS:-5}
wants() { [[ " $parts " == *" $1 "* ]]; }

for tool in "$compare" "$readfloor"; do
    [ -x "$tool" ] || { echo "missing: $tool (build it first)" >&2; exit 1; }
done
if wants memory && [ ! -x /usr/bin/time ]; then
    echo "missing: /usr/bin/time (scripts/install-deps.sh time)" >&2
    exit 1
fi
content=yes
if ! "$compare" --help 2>&1 | grep -q -- '--content'; then
    content=
    echo "kestrim-compare has no --content: only the floors are measured"
fi

# Pairs of files under DIR/A and DIR/B: PAIRS files of BYTES random bytes a
# side, B's a copy of A's but for every EVERY-th pair (none with 0), whose
# last byte differs; both with the same times. Made once.
make_pairs() {
    local dir=$1 pairs=$2 bytes=$3 every=$4
    [ -f "$dir/.complete" ] && return
    echo "making $pairs pairs of $((bytes / 1024)) KiB a file under $dir"
    rm -rf "$dir"
    mkdir -p "$dir/A" "$dir/B"
    python3 - "$dir" "$pairs" "$bytes" "$every" <<'PY'
import os, sys
d, pairs, size, every = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
t = 1_700_000_000
chunk = 16 << 20
for i in range(pairs):
    name = f"file-{i:05d}.bin"
    a, b = os.path.join(d, "A", name), os.path.join(d, "B", name)
    differs = every > 0 and i % every == every - 1
    with open(a, "wb") as fa, open(b, "wb") as fb:
        left = size
        while left > 0:
            data = os.urandom(min(chunk, left))
            left -= len(data)
            fa.write(data)
            if differs and left == 0:
                data = data[:-1] + bytes([data[-1] ^ 0xFF])
            fb.write(data)
    os.utime(a, (t, t))
    os.utime(b, (t, t))
PY
    sync
    touch "$dir/.complete"
}

source "$(dirname "$0")/timing.sh"
# The wall time of a command that ends with 0, or 1 for differences found;
# anything else stops the script.
timed() {
    local start end status=0
    start=$(date +%s.%N)
    "$@" > /dev/null || status=$?
    end=$(date +%s.%N)
    [ "$status" -le 1 ] || { echo "failed ($status): $*" >&2; return 1; }
    printf '%.4f\n' "$(echo "$end - $start" | bc -l)"
}
# Peak resident set of a command, in MiB.
peak() {
    /usr/bin/time -v "$@" 2>&1 > /dev/null | awk '/Maximum resident set size/ {
        printf "%.1f\n", $NF / 1024 }'
}
# A reads B: the pairs of the current set; set by each part.
A='' B=''
read_with() { "$readfloor" --piece "$2" "$1" "$A" "$B" 2> /dev/null; }
kestrim() { timed "$compare" --content "$A" "$B"; }
diffq() { timed diff -q "$A" "$B"; }
warm() { "$readfloor" --warm "$A" "$B" 2> /dev/null > /dev/null; }
drop() { sync && echo 3 > /proc/sys/vm/drop_caches; }

# turns ROUNDS PREPARE NAME...: runs each contender NAME ROUNDS times, the
# order reversed every other round, PREPARE before each run; a NAME of
# floorNxP is readfloor from N threads in pieces of P KiB. Leaves the times
# in took[NAME].
declare -A took
turns() {
    local rounds=$1 prepare=$2 round name order
    shift 2
    took=()
    for round in $(seq "$rounds"); do
        order=("$@")
        if [ $((round % 2)) = 0 ]; then
            order=()
            for name in "$@"; do order=("$name" "${order[@]}"); done
        fi
        for name in "${order[@]}"; do
            $prepare
            case $name in
            floor*)
                name=${name#floor}
                took[floor$name]+="$(read_with "${name%x*}" "${name#*x}") "
                ;;
            *) took[$name]+="$($name) " ;;
            esac
        done
    done
}
# shellcheck disable=SC2086 # the times, one word each
med() { median ${took[$1]}; }
line() { printf '    %-34s %s s (%s)\n' "$1" "$(med "$2")" "${took[$2]% }"; }
# Warm, the pieces that fit in a core's own cache are read fastest (the
# copy out of the page cache stays in it); cold, the kernel's read-ahead
# sets the size of the requests. Both sizes are tried.
pieces=${CONTENT_PIECES:-128 1024}
# Prints each floor of the thread counts given, in each size of pieces, and
# sets best to the least median and bestName to what gave it.
floors() {
    local n p name
    best='' bestName=''
    for n in "$@"; do
        for p in $pieces; do
            name="$n thread$([ "$n" = 1 ] || echo s), $p KiB"
            line "read floor, $name" "floor${n}x$p"
            if [ -z "$best" ] || (( $(echo "$(med "floor${n}x$p") < $best" | bc -l) )); then
                best=$(med "floor${n}x$p")
                bestName=$name
            fi
        done
    done
    printf '    %-34s %s s (%s)\n' "floor, the best of these" "$best" "$bestName"
}
contenders() { # the floors of the thread counts, and kestrim where it can run
    local n p
    for n in "$@"; do
        for p in $pieces; do echo "floor${n}x$p"; done
    done
    [ -z "$content" ] || echo kestrim
}
# The program's line and its ratio to a floor of median FLOOR.
verdict() { # FLOOR TARGET WHAT
    if [ -n "$content" ]; then
        line "kestrim-compare --content" kestrim
        printf '    %-34s %.3f   (target <= %s)\n' "against $3" "$(ratio "$(med kestrim)" "$1")" "$2"
    else
        echo "    kestrim-compare --content: not measured, the program lacks the option"
    fi
}

mkdir -p "$base"
onTmpfs=
[ "$(stat -f -c %T "$base")" = tmpfs ] && onTmpfs=yes
if [ -n "$onTmpfs" ]; then
    echo "note: $base is on a tmpfs: \"cold\" reads memory (set KESTRIM_BENCH_DIR to a folder on a disk)"
fi
echo "comparison of contents under $base ($(nproc) cores)"

if wants small; then
    set_dir=$base/contents-small-$smallPairs-$smallKib
    make_pairs "$set_dir" "$smallPairs" $((smallKib * 1024)) 100
    A=$set_dir/A B=$set_dir/B
    warm
    # shellcheck disable=SC2046
    turns "$warmRounds" warm diffq $(contenders 1 2)
    echo "  small: $smallPairs pairs of $smallKib KiB, one in 100 differing in its last byte, warm, medians of $warmRounds:"
    floors 1 2
    line "diff -q" diffq
    verdict "$(med diffq)" 0.7 "diff -q"
fi

if wants large; then
    set_dir=$base/contents-large-$largePairs-$largeMib
    make_pairs "$set_dir" "$largePairs" $((largeMib * 1024 * 1024)) 0
    A=$set_dir/A B=$set_dir/B
    threads=${CONTENT_LARGE_THREADS:-1 2 4}
    warm
    # shellcheck disable=SC2046,SC2086
    turns "$warmRounds" warm $(contenders $threads)
    echo "  large: $largePairs pairs of $largeMib MiB, equal, warm, medians of $warmRounds:"
    # shellcheck disable=SC2086
    floors $threads
    verdict "$best" 1.1 "the floor"
fi

if wants cold; then
    if [ -n "$onTmpfs" ]; then
        echo "  cold: skipped, $base is on a tmpfs"
    elif drop 2> /dev/null; then
        set_dir=$base/contents-cold-$coldPairs
        make_pairs "$set_dir" "$coldPairs" $((1024 * 1024)) 0
        A=$set_dir/A B=$set_dir/B
        threads=${CONTENT_COLD_THREADS:-1 4 16 64}
        rounds=${COLD_ROUNDS:-5}
        # shellcheck disable=SC2046,SC2086
        turns "$rounds" drop $(contenders $threads)
        echo "  cold: $coldPairs pairs of 1 MiB, equal, the caches dropped before each run, medians of $rounds:"
        # shellcheck disable=SC2086
        floors $threads
        verdict "$best" 1.1 "the floor"
    else
        echo "  cold: skipped, the caches cannot be dropped here (needs root)"
    fi
fi

if wants sshfs; then
    root=$base/sshfs # netfs.sh's keys, server and mount point
    source "$(dirname "$0")/netfs.sh"
    why=
    if [ "$(id -u)" != 0 ]; then
        why="needs root"
    elif [ ! -x "$nfdelay" ]; then
        why="missing: $nfdelay (build it first)"
    elif ! why=$(netfs_check 2>&1); then
        why="$why (scripts/install-deps.sh openssh-server sshfs iptables libnetfilter-queue-dev)"
    else
        why=
    fi
    if [ -n "$why" ]; then
        echo "  sshfs: skipped, $why"
    else
        delay=${NET_DELAY_US:-430}
        rounds=${NET_ROUNDS:-5}
        served=$base/contents-sshfs-$netPairs
        make_pairs "$served" "$netPairs" $((1024 * 1024)) 0
        netfs_start
        delay_on "$delay"
        A=$mnt/A B=$mnt/B
        # A fresh mount before each run: the kernel drops what it held of the
        # last mount's files and sshfs starts with empty caches; the served
        # files stay in this machine's page cache, so that the network is
        # what is measured.
        remount() {
            "$readfloor" --warm "$served/A" "$served/B" > /dev/null 2>&1
            mount_sshfs cached "$served"
        }
        threads=${CONTENT_NET_THREADS:-16}
        # shellcheck disable=SC2046,SC2086
        turns "$rounds" remount $(contenders $threads)
        unmount
        echo "  sshfs: $netPairs pairs of 1 MiB, equal, ${delay} µs each way, a fresh mount before each run, medians of $rounds:"
        # shellcheck disable=SC2086
        floors $threads
        verdict "$best" 1.3 "the floor"
        cleanup
        trap - EXIT
    fi
fi

if wants memory; then
    set_dir=$base/contents-large-$largePairs-$largeMib
    make_pairs "$set_dir" "$largePairs" $((largeMib * 1024 * 1024)) 0
    A=$set_dir/A B=$set_dir/B
    if [ -n "$content" ]; then
        warm
        with=$(peak "$compare" --content "$A" "$B")
        without=$(peak "$compare" "$A" "$B")
        echo "  memory: peak resident set of kestrim-compare on the large pairs:" \
             "$with MiB with --content, $without MiB without, the difference" \
             "$(printf '%.1f' "$(echo "$with - $without" | bc -l)") MiB   (target <= 64)"
    else
        echo "  memory: not measured, kestrim-compare lacks --content"
    fi
fi
