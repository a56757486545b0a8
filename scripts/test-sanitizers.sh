#!/usr/bin/env bash
# Installs what is missing, builds the Qt-free core (fs, parallel, compare,
# copy) and its tests with AddressSanitizer and UndefinedBehaviorSanitizer in
# a build folder of its own, and runs those tests; then again with
# ThreadSanitizer. Any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRIM_CORE_ONLY=ON \
    -DCMAKE_CXX_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
    -DCMAKE_EXE_LINKER_FLAGS="$sanitize"
cmake --build build-asan
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir build-asan --output-on-failure --timeout 300 -j2

# The same core and tests with ThreadSanitizer, in a build folder of its own:
# the comparison's lookups and the copies run on many threads. Any report
# fails the run.
tsan="-fsanitize=thread -fno-omit-frame-pointer"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRIM_CORE_ONLY=ON \
    -DCMAKE_CXX_FLAGS="$tsan" -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
    -DCMAKE_EXE_LINKER_FLAGS="$tsan"
cmake --build build-tsan
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
    ctest --test-dir build-tsan --output-on-failure --timeout 300 -j2
