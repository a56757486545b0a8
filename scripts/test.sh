#!/usr/bin/env bash
# Installs what is missing (the tests' needs too), builds everything and runs
# every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --tests
# As the default build, with every warning an error.
cmake --preset strict
cmake --build --preset strict
# Each test that skipped is listed with its reason, whether or not others
# failed.
status=0
ctest --preset strict --output-junit Testing/ctest.xml || status=$?
scripts/skipped-tests.sh build/Testing/ctest.xml
if [ "$status" -ne 0 ]; then
    exit "$status"
fi

# What a Linux user installs: the Debian package, built apart (Release,
# without tests, in build-package), installed on this machine, tried and
# removed.
deb="$(scripts/package-linux.sh)"
ls -l "$deb"
# The install rules, into a fresh prefix, from the package's build folder:
# build/install_manifest.txt stays the record of what `cmake --install build`
# put on this machine.
sh tests/desktop/install_test.sh build-package src/desktop/Kestrimhelp.htm \
    build/tests/desktop/help_click
tests/desktop/linux_package_test.sh "$deb" build/tests/desktop/help_click
