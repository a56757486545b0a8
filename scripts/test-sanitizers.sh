#!/usr/bin/env bash
# Installs what is missing, builds the Qt-free core (the libraries fs,
# parallel, compare, copy, failuretext and cli, and kestrim-compare) and its
# tests with AddressSanitizer and UndefinedBehaviorSanitizer in a build
# folder of its own, and runs those tests; then again with ThreadSanitizer.
# Any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# The sanitizers' options (a report ends the test) are the test preset's.
cmake --preset asan
cmake --build --preset asan
ctest --preset asan

# The same core and tests with ThreadSanitizer, in a build folder of its own:
# the comparison's lookups and the copies run on many threads. Any report
# fails the run.
cmake --preset tsan
cmake --build --preset tsan
ctest --preset tsan
