#!/usr/bin/env bash
# Installs the Debian packages that Brisvane needs, and does nothing when they are all present.
#   tools/setup.sh play   what building and running the program needs (./run.sh)
#   tools/setup.sh test   that and what the tests, the fuzzing and the Windows build need
#                         (./test.sh); also the choice without an argument
set -euo pipefail

# Building the program and running it in a window.
play=(
  cmake ninja-build g++
  libsdl2-dev
  # the OpenGL driver the window draws through
  libgl1-mesa-dri
)

# The tests, the benchmarks, the fuzzing and the Windows cross-build.
test=(
  ccache clang pkg-config python3
  # the sources' format check (tools/check_source keeps the tree in version 14's layout)
  clang-format-14
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # fuzzing runtime for clang
  libclang-rt-14-dev
  # reference libraries and programs the tests compare against
  zlib1g-dev liblzma-dev libflac-dev libzstd-dev
  libavcodec-dev libavutil-dev
  xz-utils flac zstd mame-tools genisoimage sox ffmpeg imagemagick
  # windowed tests: a virtual display, and a window manager for the full-screen round trip
  xvfb xauth mesa-utils openbox
  # the Windows build (SDL2 is compiled from ../shared/third_party) and its tests under wine
  mingw-w64 wine64
)

case "${1:-test}" in
play) packages=("${play[@]}") ;;
test) packages=("${play[@]}" "${test[@]}") ;;
*)
  echo "usage: tools/setup.sh [play|test]" >&2
  exit 2
  ;;
esac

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
