#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# As the default build, with every warning an error.
cmake --preset strict
cmake --build --preset strict
ctest --preset strict

# What a Linux user installs: the Debian package, built apart (Release,
# without tests, in build-package), installed on this machine, tried and
# removed.
deb="$(scripts/package-linux.sh)"
ls -l "$deb"
tests/desktop/linux_package_test.sh "$deb" build/tests/desktop/help_click
