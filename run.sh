#!/usr/bin/env bash
# Installs what the program needs when it is missing (tools/setup.sh play), builds the program
# alone (preset "play", build/play) and starts it with the given options.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh play
cmake --preset play >/dev/null
cmake --build --preset play --target brisvane
exec build/play/brisvane "$@"
