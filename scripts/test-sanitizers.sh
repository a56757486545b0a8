#!/usr/bin/env bash
# Installs what is missing, builds the Qt-free core (fs, parallel, compare,
# copy) and its tests with AddressSanitizer and UndefinedBehaviorSanitizer in
# a build folder of its own, and runs those tests; then again with
# ThreadSanitizer. Any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset asan
cmake --build build-asan
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir build-asan --output-on-failure --timeout 300 -j2

# The same core and tests with ThreadSanitizer, in a build folder of its own:
# the comparison's lookups and the copies run on many threads. Any report
# fails the run.
cmake --preset tsan
cmake --build build-tsan
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
    ctest --test-dir build-tsan --output-on-failure --timeout 300 -j2
