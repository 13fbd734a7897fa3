#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Brisvane need.
# Does nothing when they are all present.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ clang pkg-config
  # compiles again only what changed between runs on the same machine
  ccache
  libsdl2-dev googletest libgtest-dev libgmock-dev libbenchmark-dev
  # fuzzing runtime for clang
  libclang-rt-14-dev
  # reference libraries and programs the tests compare against
  zlib1g-dev liblzma-dev libflac-dev libzstd-dev
  libavcodec-dev libavutil-dev
  xz-utils flac zstd mame-tools genisoimage sox ffmpeg imagemagick
  # windowed tests
  xvfb xauth libgl1-mesa-dri mesa-utils
  # the Windows build (SDL2 is compiled from ../shared/third_party) and its tests under wine
  mingw-w64 wine64
  python3
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
