#!/usr/bin/env bash
# Installs what is missing, checks the includes against the layering, builds the sanitizer
# configuration and runs every test: the whole suite under ASan and UBSan (inside a virtual X
# display when there is none, for the window tests), the threaded hand-overs once more under
# ThreadSanitizer, and a short run of every fuzz target. Arguments are passed to the main ctest
# run, and then only that run is made.
# BV_NO_FUZZ=1 leaves the fuzz run out; FUZZ_SECONDS sets its length per target (default: each
# target's share of a fixed budget of 420 target-seconds, at least 5).
# Last comes the Windows stage (see windows_stage below): BV_NO_WINDOWS=1 leaves it out,
# BV_WINDOWS_ALL=1 runs the whole suite under wine on any machine, BV_WINDOWS_ONLY=1 runs only
# it.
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

Then the Windows stage: the "windows" preset (mingw-w64) builds brisvane.exe and every test
program; under wine come start-up checks, frame hashes compared with the Linux build, and the
test suite (the whole on 8 processors or more, a share on fewer). BV_NO_WINDOWS=1 leaves it
out; BV_WINDOWS_ALL=1 runs the whole suite on any machine; BV_WINDOWS_SOURCES="a/b c/d" only
those sources' tests; BV_WINDOWS_JOBS sets how many wine processes run at a time;
BV_WINDOWS_HASHES=SOURCE compares that source's frame-hash file (BV_FRAME_HASH_FILE) with the
Linux build's; BV_WINDOWS_ONLY=1 runs the Windows stage alone.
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

# The Windows program under wine: start-up without a disc (with its log file), a made disc in a
# folder named outside ASCII whose frame hashes must equal the Linux build's, then the test
# suite. Each test source runs as one wine process (--bv_sources), as many at a time as there
# are processors (BV_WINDOWS_JOBS sets another count). On 8 processors or more the whole suite
# is built and runs; on N fewer, a share: N/4 of every 8 test programs (none on 2 or 3, whose
# CI time the Linux stages take) by their first place in build/windows/tests/sources.txt, and
# always the platform layer's (smoke, host, app); BV_WINDOWS_ALL=1 runs the whole suite anywhere, and
# BV_WINDOWS_SOURCES="host/file disc/avi" only the tests of the sources named (and only the
# programs holding them are built). BV_WINDOWS_HASHES=SOURCE runs that source's tests under
# wine and in the Linux build (build/check) with BV_FRAME_HASH_FILE naming a file for each, and
# compares the two files when the tests wrote them.
windows_stage() {
    local t0 wine jobs dir st
    t0=$(date +%s)
    wine=/usr/lib/wine/wine64
    [ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
    jobs=${BV_WINDOWS_JOBS:-$(nproc)}
    [ "$jobs" -ge 1 ] || jobs=1
    local parts=8 share
    share=$(($(nproc) / 4))
    [ "$(nproc)" -lt "$parts" ] || share=$parts
    [ -z "${BV_WINDOWS_ALL:-}" ] || share=$parts
    # Reference programs (ffmpeg, sox, chdman, ...) are Linux programs: a test that runs one
    # names it (like "...IsHeardBySox") and stays on Linux, as do the test sources that link a
    # Linux-only reference library (tests/CMakeLists.txt leaves those out of the build).
    local skip='-*Ffmpeg*:*ffmpeg*:*Sox*:*sox*:*Chdman*:*chdman*:*Sha1sum*:*ImageMagick*'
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
    # The sources to run ("source program" lines) and the programs to build for them.
    dir=$(mktemp -d "${TMPDIR:-/tmp}/bv-windows.XXXXXX")
    local list=build/windows/tests/sources.txt chosen="$dir/chosen.txt" src prog
    local targets=(brisvane)
    if [ -n "${BV_WINDOWS_SOURCES:-}${BV_WINDOWS_HASHES:-}" ]; then
        : >"$chosen"
        for src in ${BV_WINDOWS_SOURCES:-} ${BV_WINDOWS_HASHES:-}; do
            prog=$(awk -v s="$src" '$1 == s { print $2 }' "$list")
            if [ -z "$prog" ]; then
                echo "windows: no Windows test program holds tests/${src}_test.cpp"
                rm -rf "$dir"
                return 1
            fi
            targets+=("$prog")
        done
        for src in ${BV_WINDOWS_SOURCES:-}; do awk -v s="$src" '$1 == s' "$list"; done >"$chosen"
    else
        # The programs by their first place in the list: N/4 of every 8, and those of the platform
        # layer (the smoke set, host, app), the most Windows-specific.
        awk -v parts="$parts" -v share="$share" '
            !($2 in at) { at[$2] = n++ }
            at[$2] % parts < share || $2 ~ /^test_(smoke|host|app)$/' "$list" >"$chosen"
        # shellcheck disable=SC2207
        targets+=($(awk '{ print $2 }' "$chosen" | sort -u))
        [ "$share" = "$parts" ] ||
            echo "windows: the $(wc -l <"$chosen") test sources of $((${#targets[@]} - 1))" \
                "programs of $(awk '{ print $2 }' "$list" | sort -u | wc -l) on $(nproc)" \
                "processors (BV_WINDOWS_ALL=1 runs all)"
    fi
    if [ -z "${BV_WINDOWS_SOURCES:-}${BV_WINDOWS_HASHES:-}" ] && [ "$share" = "$parts" ]; then
        cmake --build --preset windows
    else
        cmake --build --preset windows --target "${targets[@]}"
    fi
    echo "windows: built in $(($(date +%s) - t0)) s"
    # One wine prefix for the whole stage, made once (its first start takes several seconds).
    export WINEPREFIX="$dir/prefix" WINEDEBUG=-all SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
    "$wine" wineboot -i >/dev/null 2>&1
    local exe="$PWD/build/windows/brisvane.exe" linux="${BV_LINUX_BRISVANE:-$PWD/build/check/brisvane}"
    local fail=0
    # Start-up without a disc: the same message and exit status as the Linux program; with a
    # save folder, the Windows program's log file holds the same lines.
    mkdir -p "$dir/nodisc-win" "$dir/nodisc-linux"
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
    st=0
    (cd "$dir/nodisc-win" && "$wine" "$exe" --headless --savedir=saves >/dev/null 2>err2.txt) ||
        st=$?
    if [ "$st" != 1 ] || ! diff <(tr -d '\r' <"$dir/nodisc-win/saves/brisvane.log") \
        <(tr -d '\r' <"$dir/nodisc-win/err2.txt") ||
        ! grep -q "^log: these lines are also written to saves/brisvane.log" \
            "$dir/nodisc-win/err2.txt"; then
        echo "windows: the log file of a run without a disc is missing or differs (status $st)"
        fail=1
    fi
    # A made disc in a folder whose name is not ASCII (an accented user name, Japanese), named
    # by its whole path, the save folder beside it: the frame hashes of a headless run equal
    # the Linux build's, and the log file in the save folder names the disc.
    local home="$dir/Jérôme Åström 日本"
    mkdir -p "$home/assets"
    tools/mkgamedisc --tracks 1 "$home/assets/velko3d-korvix-us.chd" >/dev/null
    st=0
    (cd "$home" && "$wine" "$exe" --headless --frames=300 --frame-hash=win.txt \
        --disc="$home/assets/velko3d-korvix-us.chd" --savedir="$home/saves ü" \
        >/dev/null 2>win-err.txt) || st=$?
    (cd "$home" && ASAN_OPTIONS=detect_leaks=0 "$linux" --headless --frames=300 \
        --frame-hash=linux.txt >/dev/null 2>linux-err.txt) || true
    if [ "$st" != 0 ] || [ ! -s "$home/linux.txt" ] || ! cmp -s "$home/win.txt" "$home/linux.txt"; then
        cat "$home/win-err.txt"
        echo "windows: frame hashes differ from the Linux build's (status $st)"
        fail=1
    elif ! grep -qF "disc: $home/assets/velko3d-korvix-us.chd (US)" \
        "$home/saves ü/brisvane.log"; then
        cat "$home/win-err.txt"
        echo "windows: the log file in the save folder does not name the disc in its folder"
        fail=1
    else
        echo "windows: $(wc -l <"$home/win.txt") frame hashes equal the Linux build's"
    fi
    echo "windows: start-up checks done at $(($(date +%s) - t0)) s"
    # One wine process per source, several at a time; the slowest programs' sources first.
    # The slowest takes about 20 s: one still running after 5 minutes is stuck, and fails.
    export BV_WINE="$wine" BV_SKIP="$skip" BV_LOGS="$dir/logs"
    mkdir -p "$BV_LOGS"
    # shellcheck disable=SC2016
    sort -k2,2 -s "$chosen" | awk '
        { w = ($2 ~ /special|zones|threads|game_actors/ ||
               $1 ~ /^pelmora\/pel_(movie|seq|ending)$/) ? 0 : 1
          print w "\t" $0 }' |
        sort -k1,1n -s | cut -f2 | xargs -r -P "$jobs" -L 1 sh -c '
            log="$BV_LOGS/$(echo "$0" | tr / _).log"
            s0=$(date +%s)
            if (cd build/windows/tests &&
                timeout 300 "$BV_WINE" "./$1.exe" --bv_sources="$0" --gtest_filter="$BV_SKIP" \
                    >"$log" 2>&1); then
                echo "windows: $0 passed ($(grep -a -o "^\[  PASSED  \] [0-9]*" "$log" |
                    grep -o "[0-9]*$") tests, $(($(date +%s) - s0)) s)"
            else
                tail -c 20000 "$log"; echo "windows: $0 FAILED"; exit 1
            fi' || fail=1
    if [ -n "${BV_WINDOWS_HASHES:-}" ]; then
        windows_hashes "$BV_WINDOWS_HASHES" "$dir" || fail=1
    fi
    "${wine%64}server" -k 2>/dev/null || true
    rm -rf "$dir"
    echo "windows: stage took $(($(date +%s) - t0)) s"
    return "$fail"
}

# One source's tests under wine and in the Linux build, each writing the frame hashes of its
# whole-game run to the file BV_FRAME_HASH_FILE names: the two files must be equal.
windows_hashes() {
    local src=$1 dir=$2 prog
    prog=$(awk -v s="$src" '$1 == s { print $2 }' build/windows/tests/sources.txt)
    [ -n "$prog" ] || return 1
    local st=0
    (cd build/windows/tests && BV_FRAME_HASH_FILE="$dir/hashes-win.txt" \
        "$BV_WINE" "./$prog.exe" --bv_sources="$src" >"$dir/hashes-win.log" 2>&1) || st=$?
    if [ "$st" != 0 ]; then
        tail -c 20000 "$dir/hashes-win.log"
        echo "windows: $src FAILED under wine"
        return 1
    fi
    # The Linux build holds the source in a program of its own naming.
    cmake --preset check >/dev/null
    prog=$(awk -v s="$src" '$1 == s { print $2 }' build/check/tests/sources.txt)
    cmake --build --preset check --target "$prog" >/dev/null
    (cd build/check/tests && BV_FRAME_HASH_FILE="$dir/hashes-linux.txt" \
        "./$prog" --bv_sources="$src" >"$dir/hashes-linux.log" 2>&1) || st=$?
    if [ "$st" != 0 ]; then
        tail -c 20000 "$dir/hashes-linux.log"
        echo "windows: $src FAILED on Linux"
        return 1
    fi
    if [ ! -e "$dir/hashes-win.txt" ] && [ ! -e "$dir/hashes-linux.txt" ]; then
        echo "windows: $src wrote no frame-hash file: nothing to compare"
    elif ! cmp -s "$dir/hashes-win.txt" "$dir/hashes-linux.txt"; then
        echo "windows: $src's frame hashes differ from the Linux build's"
        return 1
    else
        echo "windows: $src: $(wc -l <"$dir/hashes-win.txt") frame hashes equal the Linux build's"
    fi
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
