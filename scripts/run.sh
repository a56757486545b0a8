#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset program
cmake --build --preset program --target Kestrim
exec build/src/Kestrim "$@"
