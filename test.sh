#!/usr/bin/env bash
# Installs what is missing, checks the includes against the layering, builds the sanitizer
# configuration and runs every test: the whole suite under ASan and UBSan (inside a virtual X
# display when there is none, for the window tests), the threaded hand-overs once more under
# ThreadSanitizer, and a short run of every fuzz target. Arguments are passed to the main ctest
# run, and then only that run is made.
# BV_NO_FUZZ=1 leaves the fuzz run out; FUZZ_SECONDS sets its length per target (default 20).
set -euo pipefail
cd "$(dirname "$0")"
for arg in "$@"; do
    case "$arg" in
    -h | --help)
        cat <<'EOF'
Usage: ./test.sh [ctest arguments]

Installs what is missing, checks the includes against the layering (tools/check_layers),
builds the sanitizer configuration (preset "check") and runs every test with CTest, inside
a virtual X display when there is none (for the window tests); then the threaded tests once
more under ThreadSanitizer and every fuzz target for a short time.

With arguments, they go to the main ctest run and only that run is made, e.g.
  ./test.sh -R Startup        the tests whose names match
  ./test.sh -L host_options   one test program (its label)
  ./test.sh -j4               four tests at a time

Environment: BV_NO_FUZZ=1 leaves the fuzz run out; FUZZ_SECONDS sets its length per target
(default 20).
EOF
        exit 0
        ;;
    esac
done
tools/setup.sh
# Includes against the layering fail the run before anything is built.
tools/check_layers

with_display() {
    if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
        xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
    else
        "$@"
    fi
}

cmake --preset check >/dev/null
cmake --build --preset check
with_display ctest --preset check "$@"
[ $# -eq 0 ] || exit 0

# The programs whose tests hand work between threads.
tsan_programs='host_job|host_audio|disc_movie|video_render[a-z0-9_]*'
cmake --preset tsan >/dev/null
tsan_targets=$(ninja -C build/tsan -t targets all |
    sed -n -E "s/^(test_(${tsan_programs})): phony$/\1/p")
if [ -n "$tsan_targets" ]; then
    # shellcheck disable=SC2086
    cmake --build --preset tsan --target $tsan_targets
    ctest --preset tsan -L "^(${tsan_programs})\$"
fi

if [ -z "${BV_NO_FUZZ:-}" ]; then
    FUZZ_SECONDS=${FUZZ_SECONDS:-20} tools/fuzz.sh
fi
