#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer configuration and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh
cmake --preset check >/dev/null
cmake --build --preset check
ctest --preset check "$@"
