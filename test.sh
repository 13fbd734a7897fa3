#!/usr/bin/env bash
# Installs what is missing, checks the includes against the layering, builds the sanitizer
# configuration and runs every test: the whole suite under ASan and UBSan (inside a virtual X
# display when there is none, for the window tests), the threaded hand-overs once more under
# ThreadSanitizer, and a short run of every fuzz target. Arguments are passed to the main ctest
# run, and then only that run is made.
# BV_NO_FUZZ=1 leaves the fuzz run out; FUZZ_SECONDS sets its length per target (default: each
# target's share of a fixed budget of 420 target-seconds, at least 5).
# Last comes the Windows stage (see windows_stage below): BV_NO_WINDOWS=1 leaves it out,
# BV_WINDOWS_ALL=1 builds and runs the whole suite under wine, BV_WINDOWS_ONLY=1 runs only it.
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
  ./test.sh -L host_options   the tests of one source, tests/host/options_test.cpp
  ./test.sh -L '^disc$'       the tests of one test program (test_disc)
  ./test.sh -j4               four tests at a time

Environment: BV_NO_FUZZ=1 leaves the fuzz run out; FUZZ_SECONDS sets its length per target
(default: each target's share of a budget of 420 target-seconds, at least 5).

Then the Windows stage: the "windows" preset (mingw-w64) builds brisvane.exe and a smoke set
of test programs, which run under wine with start-up checks and frame hashes compared with
the Linux build. BV_NO_WINDOWS=1 leaves it out; BV_WINDOWS_ALL=1 builds and runs the whole
Windows suite instead of the smoke set; BV_WINDOWS_ONLY=1 runs the Windows stage alone.
EOF
        exit 0
        ;;
    esac
done
tools/setup.sh test
# Includes against the layering fail the run before anything is built.
tools/check_layers

# How long each stage took, at its end.
stage_t0=$(date +%s)
stage_done() {
    local now
    now=$(date +%s)
    echo "== stage: $1 took $((now - stage_t0)) s"
    stage_t0=$now
}

# The Windows build's first configure compiles SDL, mostly one check at a time: it runs
# beside the Linux builds (its log in build/windows.configure.log), and the Windows stage
# waits for it.
win_configure_pid=""
if [ $# -eq 0 ] && [ -z "${BV_NO_WINDOWS:-}" ] && [ -z "${BV_WINDOWS_ONLY:-}" ]; then
    mkdir -p build
    cmake --preset windows >build/windows.configure.log 2>&1 &
    win_configure_pid=$!
    trap '[ -z "$win_configure_pid" ] || kill "$win_configure_pid" 2>/dev/null || true' EXIT
fi

# The Windows program under wine: the platform layer's Windows forms, the file functions, the
# settings, the disc, decoder and renderer tests, and frame hashes equal to the Linux build's.
windows_stage() {
    local t0 wine jobs dir out st
    t0=$(date +%s)
    wine=/usr/lib/wine/wine64
    [ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
    jobs=$(($(nproc) / 2))
    [ "$jobs" -ge 1 ] || jobs=1
    # Reference programs (ffmpeg, sox, chdman, ...) are Linux programs: their tests stay on
    # Linux.
    local skip='-*Ffmpeg*:*ffmpeg*:*Sox*:*sox*:*Chdman*:*chdman*:*Sha1sum*:*ImageMagick*'
    # The smoke set's sources: the Windows build holds their tests in the program test_smoke.
    local sources=(host/file host/settings disc/disc_iso disc/disc_vfile disc/avi disc/tm1
        disc/dk3 video/render_frame video/bge_line video/spe_quad)
    if [ -n "$win_configure_pid" ]; then
        st=0
        wait "$win_configure_pid" || st=$?
        win_configure_pid=""
        if [ "$st" != 0 ]; then
            cat build/windows.configure.log
            echo "windows: configuring failed (status $st)"
            return 1
        fi
    else
        cmake --preset windows >/dev/null
    fi
    if [ -n "${BV_WINDOWS_ALL:-}" ]; then
        cmake --build --preset windows
    else
        cmake --build --preset windows --target brisvane test_smoke
    fi
    echo "windows: built in $(($(date +%s) - t0)) s"
    # One wine prefix for the whole stage, made once (its first start takes several seconds).
    dir=$(mktemp -d "${TMPDIR:-/tmp}/bv-windows.XXXXXX")
    export WINEPREFIX="$dir/prefix" WINEDEBUG=-all SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
    "$wine" wineboot -i >/dev/null 2>&1
    local exe="$PWD/build/windows/brisvane.exe" linux="${BV_LINUX_BRISVANE:-$PWD/build/check/brisvane}"
    local fail=0
    # Start-up without a disc: the same message and exit status as the Linux program.
    mkdir -p "$dir/nodisc-win" "$dir/nodisc-linux" "$dir/disc"
    st=0
    (cd "$dir/nodisc-win" && "$wine" "$exe" --headless >out.txt 2>err.txt) || st=$?
    local st_linux=0
    (cd "$dir/nodisc-linux" && ASAN_OPTIONS=detect_leaks=0 "$linux" --headless >out.txt 2>err.txt) ||
        st_linux=$?
    if [ "$st" != 1 ] || [ "$st_linux" != 1 ] ||
        ! diff <(tr -d '\r' <"$dir/nodisc-win/err.txt") "$dir/nodisc-linux/err.txt"; then
        echo "windows: start-up without a disc differs (status $st, Linux $st_linux)"
        fail=1
    fi
    # Start-up on a made disc: the frame hashes of a headless run equal the Linux build's.
    tools/mkgamedisc --tracks 1 "$dir/disc/velko3d-korvix-us.chd" >/dev/null
    st=0
    (cd "$dir/disc" && "$wine" "$exe" --headless --frames=300 --frame-hash=win.txt \
        --disc=velko3d-korvix-us.chd >/dev/null 2>win-err.txt) || st=$?
    (cd "$dir/disc" && ASAN_OPTIONS=detect_leaks=0 "$linux" --headless --frames=300 \
        --frame-hash=linux.txt --disc=velko3d-korvix-us.chd >/dev/null 2>linux-err.txt) || true
    if [ "$st" != 0 ] || [ ! -s "$dir/disc/linux.txt" ] ||
        ! cmp -s "$dir/disc/win.txt" "$dir/disc/linux.txt"; then
        echo "windows: frame hashes differ from the Linux build's (status $st)"
        fail=1
    else
        echo "windows: $(wc -l <"$dir/disc/win.txt") frame hashes equal the Linux build's"
    fi
    echo "windows: start-up checks done at $(($(date +%s) - t0)) s"
    if [ -n "${BV_WINDOWS_ALL:-}" ]; then
        ctest --preset windows -j "$jobs" -E "Ffmpeg|ffmpeg|Sox|sox|Chdman|chdman|Sha1sum|ImageMagick" ||
            fail=1
    else
        # One wine process per source, several at a time.
        export BV_WINE="$wine" BV_SKIP="$skip"
        # shellcheck disable=SC2016
        printf '%s\n' "${sources[@]}" | xargs -P "$jobs" -I{} sh -c '
            log="$WINEPREFIX/../$(echo {} | tr / _).log"
            cd build/windows/tests &&
            if "$BV_WINE" ./test_smoke.exe --bv_sources={} --gtest_filter="$BV_SKIP" >"$log" 2>&1
            then
                echo "windows: {} passed"
            else
                cat "$log"; echo "windows: {} FAILED"; exit 1
            fi' || fail=1
    fi
    "${wine%64}server" -k 2>/dev/null || true
    rm -rf "$dir"
    echo "windows: stage took $(($(date +%s) - t0)) s"
    return "$fail"
}

if [ -n "${BV_WINDOWS_ONLY:-}" ]; then
    # The Linux program the hashes are compared with (BV_LINUX_BRISVANE names another).
    if [ -z "${BV_LINUX_BRISVANE:-}" ]; then
        cmake --preset check >/dev/null
        cmake --build --preset check --target brisvane
    fi
    windows_stage
    exit $?
fi

with_display() {
    if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
        xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
    else
        "$@"
    fi
}

cmake --preset check >/dev/null
cmake --build --preset check
stage_done "check build"
# As many tests at a time as there are processors (arguments may ask for another count).
with_display ctest --preset check -j "$(nproc)" "$@"
[ $# -eq 0 ] || exit 0
stage_done "check tests"

# The tests that hand work between threads: the program test_threads.
cmake --preset tsan >/dev/null
cmake --build --preset tsan --target test_threads
ctest --preset tsan -j "$(nproc)" -L '^threads$'
stage_done "ThreadSanitizer"

if [ -z "${BV_NO_FUZZ:-}" ]; then
    # Every target its share of the fuzz budget (tools/fuzz.sh), as many at a time as there are
    # processors; the seeds come from the test programs just built.
    FUZZ_SEED_BUILD=$PWD/build/check tools/fuzz.sh
    stage_done "fuzzing"
fi

if [ -z "${BV_NO_WINDOWS:-}" ]; then
    windows_stage
    stage_done "Windows"
fi
