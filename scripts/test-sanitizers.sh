#!/usr/bin/env bash
# Installs what is missing, builds the Qt-free core (the libraries fs,
# parallel, compare, copy, failuretext and cli, and kestrim-compare) and its
# tests with AddressSanitizer and UndefinedBehaviorSanitizer in a build
# folder of its own, and runs those tests; then again with ThreadSanitizer.
# Any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --tests
# The sanitizers' options (a report ends the test) are the test preset's.
cmake --preset asan
cmake --build --preset asan
# Each test that skipped is listed with its reason, whether or not others
# failed.
status=0
ctest --preset asan --output-junit Testing/ctest.xml || status=$?
scripts/skipped-tests.sh build-asan/Testing/ctest.xml
if [ "$status" -ne 0 ]; then
    exit "$status"
fi

# The same core and tests with ThreadSanitizer, in a build folder of its own:
# the comparison's lookups and the copies run on many threads. Any report
# fails the run.
cmake --preset tsan
cmake --build --preset tsan
ctest --preset tsan --output-junit Testing/ctest.xml || status=$?
scripts/skipped-tests.sh build-tsan/Testing/ctest.xml
exit "$status"
