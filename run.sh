#!/usr/bin/env bash
# Installs what is missing, builds the release configuration and starts brisvane with the given options.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target brisvane
exec build/release/brisvane "$@"
