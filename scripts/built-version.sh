#!/usr/bin/env bash
# Prints the version that a build wrote into kestrimversion.h, the one place
# it is written: the program, kestrim-compare --help and the packages all
# carry it.
#
#     scripts/built-version.sh BUILD_DIR
set -euo pipefail
header="$1/src/generated/kestrimversion.h"
version="$(sed -n 's/.*kVersion\[\] = "\([0-9.]*\)";.*/\1/p' "$header" 2>/dev/null || true)"
if [ -z "$version" ]; then
    echo "built-version: no version in $header: configure the build first" >&2
    exit 1
fi
echo "$version"
