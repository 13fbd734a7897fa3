#!/usr/bin/env bash
# Installs what is missing, checks the includes against the layering, builds the sanitizer
# configuration and runs every test: the whole suite under ASan and UBSan (inside a virtual X
# display when there is none, for the window tests), the threaded hand-overs once more under
# ThreadSanitizer, and a short run of every fuzz target. Arguments are passed to the main ctest
# run, and then only that run is made.
# BV_NO_FUZZ=1 leaves the fuzz run out; FUZZ_SECONDS sets its length per target (default: each
# target's share of a budget of 32 target-seconds a processor, at least 5).
# Then the Windows stage (see windows_stage below), most of it beside the ThreadSanitizer tests
# and the fuzzing: BV_NO_WINDOWS=1 leaves it out,
# BV_WINDOWS_ALL=1 runs the whole suite under wine on any machine, BV_WINDOWS_ONLY=1 runs only
# it.
set -euo pipefail
cd "$(dirname "$0")"
for arg in "$@"; do
    case "$arg" in
    -h | --help)
        cat <<'EOF'
Usage: ./test.sh [ctest arguments]

Installs what is missing, checks the includes against the layering (tools/check_layers) and
the sources' format and words (tools/check_source),
builds the sanitizer configuration (preset "check") and runs every test with CTest, inside
a virtual X display when there is none (for the window tests); then the threaded tests once
more under ThreadSanitizer and every fuzz target for a short time.

With arguments, they go to the main ctest run and only that run is made, e.g.
  ./test.sh -R Startup        the tests whose names match
  ./test.sh -L host_options   the tests of one source, tests/host/options_test.cpp
  ./test.sh -L '^disc$'       the tests of one test program (test_disc)
  ./test.sh -j4               four tests at a time

Environment: BV_NO_FUZZ=1 leaves the fuzz run out; FUZZ_SECONDS sets its length per target
(default: each target's share of a budget of 32 target-seconds a processor, at least 5).

Then the Windows stage: the "windows" preset (mingw-w64) builds brisvane.exe and every test
program; under wine come start-up checks, frame hashes compared with the Linux build, and the
test suite (the whole on 16 processors or more, the platform layer's on fewer). BV_NO_WINDOWS=1 leaves it
out; BV_WINDOWS_ALL=1 runs the whole suite on any machine; BV_WINDOWS_SOURCES="a/b c/d" only
those sources' tests; BV_WINDOWS_JOBS sets how many wine processes run at a time;
BV_WINDOWS_ONLY=1 runs the Windows stage alone. The whole game's road kept by the check
stage (build/check/whole-game) is played again by brisvane.exe and its frame hashes compared.
EOF
        exit 0
        ;;
    esac
done
tools/setup.sh test
# Includes against the layering, a file that differs from .clang-format and a word the house
# does not use fail the run before anything is built.
tools/check_layers
tools/check_addresses
tools/check_source

# Compiles through ccache (when installed) hit the cache of an earlier run on this machine
# from any clone: paths are taken relative to the clone, its folder is not hashed, and the
# tests' precompiled header is cached too.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"

# How long each stage took, at its end.
stage_t0=$(date +%s)
stage_done() {
    local now
    now=$(date +%s)
    echo "== stage: $1 took $((now - stage_t0)) s"
    stage_t0=$now
}

# The builds of the later stages run beside the earlier stages at a low priority, so they take
# mostly the processors those leave idle: the Windows build's configure (it compiles SDL,
# mostly one check at a time) from the start, its build once the sanitizer build is done; the
# ThreadSanitizer and fuzz builds during the tests. The ThreadSanitizer and fuzz builds, whose
# stage comes first, run at niceness 10: at the lowest, on a machine that other work keeps
# busy, they got so little that their stage waited for them for over a minute. The Windows
# build stays at the lowest (19). Each stage waits for its build; their logs are
# build/windows.build.log and build/later.build.log.
bg_dir=$(mktemp -d "${TMPDIR:-/tmp}/bv-test.XXXXXX")
win_build_pid="" later_build_pid=""
# A background build still running when the run ends is ended with all its processes.
kill_tree() {
    local p
    for p in $(pgrep -P "$1" 2>/dev/null); do kill_tree "$p"; done
    kill "$1" 2>/dev/null || true
}
# The run's own priority, and a process with all its processes set back to it: a background
# build that a stage waits for runs beside nothing of this run any more, and at the lowest
# priority a busy machine's other work would leave it little. (Setting a priority back up
# needs the right to; without it the build stays where it is.)
own_nice=$(nice)
unnice_tree() {
    local p
    renice -n "$own_nice" -p "$1" >/dev/null 2>&1 || true
    for p in $(pgrep -P "$1" 2>/dev/null); do unnice_tree "$p"; done
}
# Waits for a background build (pid, log, what it builds), at the run's own priority from now
# on: the end of its log when it failed.
wait_build() {
    local st=0
    unnice_tree "$1"
    wait "$1" || st=$?
    if [ "$st" != 0 ]; then
        tail -c 20000 "$2"
        echo "$3: the build failed (status $st)"
    fi
    return "$st"
}
tsan_pid=""
# The Windows stage's folder (with its wine prefix) and wine server, while it runs.
win_dir="" win_server=""
trap '[ -z "$win_build_pid" ] || kill_tree "$win_build_pid"
      [ -z "${wg_pid:-}" ] || kill_tree "$wg_pid"
      [ -z "${win_rest_pid:-}" ] || kill_tree "$win_rest_pid"
      [ -z "$later_build_pid" ] || kill_tree "$later_build_pid"
      [ -z "$tsan_pid" ] || kill_tree "$tsan_pid"
      [ -z "$win_server" ] || WINEPREFIX="$win_dir/prefix" "$win_server" -k 2>/dev/null || true
      [ -z "$win_dir" ] || rm -rf "$win_dir"
      rm -rf "$bg_dir"' EXIT
# The Windows program under wine: in a window on a virtual display, paced at 59.94 ticks a second
# (windows_window_pacing); start-up without a disc (with its log file), a made disc in a
# folder named outside ASCII whose frame hashes must equal the Linux build's, the whole game's
# road kept by the check stage played again (windows_whole_game), and the test suite. Each test source runs as one wine process (--bv_sources), as many at a time as there
# are processors (BV_WINDOWS_JOBS sets another count). On 16 processors or more the whole suite
# is built and runs; on fewer, whose CI time the Linux stages take, the platform layer's
# programs alone (smoke, host, app); BV_WINDOWS_ALL=1 runs the whole suite anywhere, and
# BV_WINDOWS_SOURCES="host/file disc/avi" only the tests of the sources named (and only the
# programs holding them are built, and the whole game's road is not played).
# windows_build configures and builds what the stage runs (waiting, when a file is named, until
# that file exists; the program first, and then, when a second file is named, it makes that
# file); windows_stage runs it.
windows_build() {
    local t0 list chosen src prog parts=8 share
    t0=$(date +%s)
    # The share of the suite: its wine runs and most of this build take as long as the Linux
    # stages on 8 processors, so the whole suite runs on 16 or more; on fewer, the platform
    # layer's programs alone (even one program of every 8 made its build, at the lowest
    # priority beside the Linux stages, the last thing the run waited for on 8).
    share=0
    [ "$(nproc)" -lt 16 ] || share=$parts
    [ -z "${BV_WINDOWS_ALL:-}" ] || share=$parts
    mkdir -p build
    if ! cmake --preset windows >build/windows.configure.log 2>&1; then
        cat build/windows.configure.log
        echo "windows: configuring failed"
        return 1
    fi
    # Wait for the sanitizer build (when asked to), so as not to slow it.
    while [ -n "${1:-}" ] && [ ! -e "$1" ]; do sleep 2; done
    # The sources to run ("source program" lines) and the programs to build for them.
    list=build/windows/tests/sources.txt chosen=build/windows/chosen.txt
    local targets=(brisvane)
    if [ -n "${BV_WINDOWS_SOURCES:-}" ]; then
        for src in ${BV_WINDOWS_SOURCES}; do
            prog=$(awk -v s="$src" '$1 == s { print $2 }' "$list")
            if [ -z "$prog" ]; then
                echo "windows: no Windows test program holds tests/${src}_test.cpp"
                return 1
            fi
            targets+=("$prog")
        done
        for src in ${BV_WINDOWS_SOURCES}; do awk -v s="$src" '$1 == s' "$list"; done >"$chosen"
    else
        # The programs by their first place in the list: share of every 8 (all or none), and
        # those of the platform layer (the smoke set, host, app), the most Windows-specific.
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
    # The program first: the stage's start-up checks and the whole game's road need only it, and
    # run while the test programs build.
    cmake --build --preset windows --target brisvane || return 1
    echo "windows: the program built in $(($(date +%s) - t0)) s"
    [ -z "${2:-}" ] || touch "$2"
    if [ -z "${BV_WINDOWS_SOURCES:-}" ] && [ "$share" = "$parts" ]; then
        cmake --build --preset windows
    else
        cmake --build --preset windows --target "${targets[@]}"
    fi || return 1
    echo "windows: built in $(($(date +%s) - t0)) s"
}

# The start-up checks of the Windows program (dir, exe, the Linux program, the stage's start):
# status 1 when one fails.
windows_startup_checks() {
    local dir=$1 exe=$2 linux=$3 t0=$4 fail=0 st
    # Start-up without a disc: the same message and exit status as the Linux program; with a
    # save folder, the Windows program's log file holds the same lines. (The program's lines:
    # without line ends' CR, and without wine's own complaints, which it writes to the same
    # standard error, like "wine client error:174:" on a loaded machine.)
    program_lines() { tr -d '\r' <"$1" | grep -v -E '^wine( client error)?:' || true; }
    mkdir -p "$dir/nodisc-win" "$dir/nodisc-linux" || return 1
    st=0
    (cd "$dir/nodisc-win" && "$wine" "$exe" --headless >out.txt 2>err.txt) || st=$?
    local st_linux=0
    (cd "$dir/nodisc-linux" && ASAN_OPTIONS=detect_leaks=0 "$linux" --headless >out.txt 2>err.txt) ||
        st_linux=$?
    # The no-disc message itself differs by design (the folders by their own paths, and on
    # Windows the brisvane.cfg line in place of --disc): the lines before it are compared, and
    # its headline.
    before_message() { sed '/^fatal: /,$d'; }
    if [ "$st" != 1 ] || [ "$st_linux" != 1 ] ||
        ! diff <(program_lines "$dir/nodisc-win/err.txt" | before_message) \
            <(before_message <"$dir/nodisc-linux/err.txt") ||
        ! grep -q "^fatal: No Velko 3D Quest" "$dir/nodisc-win/err.txt" ||
        ! grep -q "^or name it in brisvane.cfg beside the program" "$dir/nodisc-win/err.txt"; then
        echo "windows: start-up without a disc differs (status $st, Linux $st_linux)"
        fail=1
    fi
    st=0
    (cd "$dir/nodisc-win" && "$wine" "$exe" --headless --savedir=saves >/dev/null 2>err2.txt) ||
        st=$?
    if [ "$st" != 1 ] || ! diff <(tr -d '\r' <"$dir/nodisc-win/saves/brisvane.log") \
        <(program_lines "$dir/nodisc-win/err2.txt") ||
        ! grep -q -x -F 'log: these lines are also written to saves\brisvane.log' \
            <(program_lines "$dir/nodisc-win/err2.txt"); then
        echo "windows: the log file of a run without a disc is missing or differs (status $st)"
        fail=1
    fi
    # A made disc in a folder whose name is not ASCII (an accented user name, Japanese), named
    # by its whole path, the save folder beside it: the frame hashes of a headless run equal
    # the Linux build's, and the log file in the save folder names the disc.
    local home="$dir/Jérôme Åström 日本"
    if ! mkdir -p "$home/assets" ||
        ! tools/mkgamedisc --tracks 1 "$home/assets/velko3d-korvix-us.chd" >/dev/null; then
        df -h "$dir" || true
        echo "windows: making the start-up checks' disc failed"
        return 1
    fi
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
    elif ! grep -qF "disc: ${home//\//\\}\\assets\\velko3d-korvix-us.chd (US)" \
        "$home/saves ü/brisvane.log"; then
        cat "$home/win-err.txt"
        echo "windows: the log file in the save folder does not name the disc in its folder"
        fail=1
    else
        echo "windows: $(wc -l <"$home/win.txt") frame hashes equal the Linux build's"
    fi
    echo "windows: start-up checks done at $(($(date +%s) - t0)) s"
    return "$fail"
}

# The Windows program in a window on a virtual display (SDL's video driver for the host, not the
# dummy one) for 601 frames, about ten seconds, with its statistics: whatever the swap does
# there, each statistics line gives 59.8 to 60.1 ticks a second, and the pacing in force is
# named. Status 1 when not. (One picture a tick: the virtual display's drawing is the
# processor's, and the stage's other work needs it too.)
windows_window_pacing() {
    local dir=$1 exe=$2 st=0 lines
    local run=("$wine" "$exe" --frames=601 --fps=60 --stats --savedir=saves)
    if command -v xvfb-run >/dev/null 2>&1; then
        run=(xvfb-run -a -s "-screen 0 1280x1024x24" "${run[@]}")
    elif [ -z "${DISPLAY:-}" ]; then
        echo "windows: no virtual display (xvfb-run) for the windowed run"
        return 1
    fi
    mkdir -p "$dir/window/assets"
    tools/mkgamedisc --tracks 1 "$dir/window/assets/velko3d-korvix-us.chd" >/dev/null
    # The stage's wine server ended first: its desktop process, started by a program of the
    # stage run without a display, would stay and refuse the window ("Couldn't create window:
    # Environment variable not found"); this run's wine starts a server and a desktop anew,
    # inside the virtual display.
    if [ -n "${win_server:-}" ]; then
        "$win_server" -k 2>/dev/null || true
        "$win_server" -w 2>/dev/null || true
    fi
    (cd "$dir/window" && env -u SDL_VIDEODRIVER timeout 120 "${run[@]}" >out.txt 2>err.txt) ||
        st=$?
    lines=$(tr -d '\r' <"$dir/window/err.txt" | grep '^stats: ' || true)
    if [ "$st" != 0 ] || [ -z "$lines" ] ||
        ! awk '{ r = $2 + 0; if (r < 59.8 || r > 60.1) bad = 1 } END { exit bad }' <<<"$lines"; then
        tail -c 5000 "$dir/window/err.txt"
        echo "windows: a windowed run is not paced at 59.94 ticks a second (status $st)"
        return 1
    fi
    echo "windows: a windowed run's ticks a second: $(awk '{ printf "%s ", $2 }' <<<"$lines")" \
        "($(grep -o 'V-sync.*$' <<<"$lines" | tail -n 1))"
}

# The stage in parts: windows_stage_begin (the build waited for, the stage's folder, the wine
# server and prefix), windows_stage_rest (the start-up checks, the whole game's road and the
# test sources), windows_stage_end (the windowed run's pacing, then the folder and server
# gone). ./test.sh runs the rest beside the ThreadSanitizer tests and the fuzzing and the
# pacing after them, on a machine no longer busy; windows_stage runs the parts in turn.
windows_stage() {
    local st=0
    windows_stage_dir || return 1
    windows_stage_begin && windows_stage_rest || st=1
    windows_stage_end || st=1
    return "$st"
}
# What the parts share.
win_t0="" wine="" win_jobs="" win_skip="" win_exe="" win_linux=""
# The stage's folder (before the parts: a part run in a subshell of its own uses the same).
windows_stage_dir() {
    win_t0=$(date +%s)
    if ! win_dir=$(mktemp -d "${TMPDIR:-/tmp}/bv-windows.XXXXXX"); then
        win_dir=""
        df -h "${TMPDIR:-/tmp}" || true
        echo "windows: making the stage's folder failed"
        return 1
    fi
    wine=/usr/lib/wine/wine64
    [ -x "$wine" ] || wine=$(command -v wine64 || command -v wine) || {
        echo "windows: no wine (tools/setup.sh test installs it)"
        return 1
    }
    win_server="${wine%64}server"
    [ -x "$win_server" ] || win_server=$(command -v wineserver) || {
        echo "windows: no wineserver beside $wine"
        return 1
    }
    # One wine prefix for the whole stage, made once (its first start takes several seconds),
    # and one wine server for it that stays up until the stage ends: no wine process of the
    # stage meets a server that is starting or, its last client gone, shutting down.
    export WINEPREFIX="$win_dir/prefix" WINEDEBUG=-all SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
    win_jobs=${BV_WINDOWS_JOBS:-$(nproc)}
    [ "$win_jobs" -ge 1 ] || win_jobs=1
    # Reference programs (ffmpeg, sox, chdman, ...) are Linux programs: a test that runs one
    # names it (like "...IsHeardBySox") and stays on Linux, as do the test sources that link a
    # Linux-only reference library (tests/CMakeLists.txt leaves those out of the build).
    win_skip='-*Ffmpeg*:*ffmpeg*:*Sox*:*sox*:*Chdman*:*chdman*:*Sha1sum*:*ImageMagick*'
    win_exe="$PWD/build/windows/brisvane.exe" win_linux="${BV_LINUX_BRISVANE:-$PWD/build/check/brisvane}"
}
# Waits for the background Windows build to end (by its status file: this part may run in a
# subshell, which cannot wait for it): status 1 when it failed.
windows_build_ended() {
    local st
    [ -n "$win_build_pid" ] || return 0
    while [ ! -s "$bg_dir/windows.build.rc" ]; do sleep 1; done
    st=$(cat "$bg_dir/windows.build.rc")
    if [ "$st" != 0 ]; then
        tail -c 20000 build/windows.build.log
        echo "windows: the build failed (status $st)"
        return 1
    fi
    grep "^windows:" build/windows.build.log || true
}
windows_stage_begin() {
    local dir=$win_dir st
    if [ -n "$win_build_pid" ]; then
        # The program is enough to begin with; the test programs go on building.
        unnice_tree "$win_build_pid"
        while [ ! -e "$bg_dir/windows.exe.built" ] && [ ! -s "$bg_dir/windows.build.rc" ]; do
            sleep 1
        done
        [ -e "$bg_dir/windows.exe.built" ] || windows_build_ended || return 1
    else
        windows_build || return 1
    fi
    # Each step says what failed and ends the stage with status 1 (the EXIT trap removes the
    # folder); none is tried again. A prefix that cannot be made is most often a full disk: wine
    # stops copying its files, and a later start misses a library ("DLL not found", c0000135,
    # whose low byte, 53, is its status).
    if ! mkdir -p "$WINEPREFIX" || ! "$win_server" -p; then
        df -h "$dir" || true
        echo "windows: starting the wine server failed"
        return 1
    fi
    st=0
    "$wine" wineboot -i >"$dir/wineboot.log" 2>&1 || st=$?
    if [ "$st" != 0 ]; then
        tail -c 5000 "$dir/wineboot.log"
        df -h "$dir" || true
        echo "windows: making the wine prefix failed (status $st," \
            "$(find "$WINEPREFIX" -type f 2>/dev/null | wc -l) files in it)"
        return 1
    fi
    touch "$dir/prefix-made"
}
windows_stage_rest() {
    local dir=$win_dir exe=$win_exe linux=$win_linux t0=$win_t0 jobs=$win_jobs skip=$win_skip
    local chosen=build/windows/chosen.txt fail=0
    # The start-up checks beside the test sources and the whole game's road (their output is
    # printed when they end).
    windows_startup_checks "$dir" "$exe" "$linux" "$t0" >"$dir/startup.log" 2>&1 &
    local startup_pid=$!
    # One wine process per source, several at a time; the slowest programs' sources first.
    # The slowest takes about 20 s: one still running after 5 minutes is stuck, and fails.
    export BV_WINE="$wine" BV_SKIP="$skip" BV_LOGS="$dir/logs"
    if ! mkdir -p "$BV_LOGS"; then
        df -h "$dir" || true
        echo "windows: making the logs' folder failed"
        return 1
    fi
    # The whole game's road beside the test sources (one process, over a minute).
    local whole_pid
    if [ -n "${BV_WINDOWS_SOURCES:-}" ]; then
        true &
    else
        windows_whole_game "$dir" "$exe" &
    fi
    whole_pid=$!
    # The test programs, built beside the checks and the road.
    if ! windows_build_ended; then
        wait "$whole_pid" || true
        wait "$startup_pid" || true
        cat "$dir/startup.log" || true
        return 1
    fi
    # (host/startup among the first: its runs of the program must end with the program, whatever
    # wine's system processes started alongside hold.)
    # shellcheck disable=SC2016
    sort -k2,2 -s "$chosen" | awk '
        { w = ($2 ~ /special|zones|threads|game_actors/ ||
               $1 ~ /^(pelmora\/pel_(movie|seq|ending)|host\/startup)$/) ? 0 : 1
          print w "\t" $0 }' |
        sort -k1,1n -s | cut -f2 | xargs -r -P "$jobs" -L 1 sh -c '
            log="$BV_LOGS/$(echo "$0" | tr / _).log"
            s0=$(date +%s)
            st=0
            (cd build/windows/tests &&
                timeout 300 "$BV_WINE" "./$1.exe" --bv_sources="$0" \
                    --gtest_filter="$BV_SKIP" >"$log" 2>&1) || st=$?
            if [ "$st" = 0 ]; then
                echo "windows: $0 passed ($(grep -a -o "^\[  PASSED  \] [0-9]*" "$log" |
                    grep -o "[0-9]*$") tests, $(($(date +%s) - s0)) s)"
            else
                tail -c 20000 "$log"
                # A program that ended inside a death test left what it wrote since in the
                # file where the test framework holds its standard error meanwhile.
                for f in "$WINEPREFIX"/drive_c/users/*/Temp/gte*.tmp; do
                    [ -s "$f" ] || continue
                    echo "windows: held standard error of a death test, $(basename "$f"):"
                    tail -c 4000 "$f"
                done
                echo "windows: $0 FAILED (status $st)"; exit 1
            fi' || fail=1
    wait "$whole_pid" || fail=1
    wait "$startup_pid" || fail=1
    cat "$dir/startup.log" || fail=1
    return "$fail"
}
# The windowed run (when the prefix was made), then the stage's folder and wine server gone.
windows_stage_end() {
    local fail=0
    if [ -e "$win_dir/prefix-made" ]; then
        windows_window_pacing "$win_dir" "$win_exe" || fail=1
    fi
    "$win_server" -k 2>/dev/null || true
    rm -rf "$win_dir"
    win_dir="" win_server=""
    echo "windows: stage took $(($(date +%s) - win_t0)) s"
    return "$fail"
}

# The whole game's road as the sanitizer build's test replayed it (kept in build/check/whole-game
# by tests/game/program/whole_game_test.cpp): the Windows program plays it again under wine from the
# same input script and pokes, and its frame hashes must equal the Linux build's.
windows_whole_game() {
    local keep=$PWD/build/check/whole-game dir=$1 exe=$2 t0 st=0
    t0=$(date +%s)
    if [ ! -s "$keep/args.txt" ] || [ ! -s "$keep/hashes.txt" ]; then
        echo "windows: no whole-game road kept in $keep: nothing to replay" \
            "(./test.sh -R WholeGame keeps one)"
        [ -n "${BV_WINDOWS_ONLY:-}" ]
        return
    fi
    local args=()
    mapfile -t args <"$keep/args.txt"
    if ! mkdir -p "$dir/whole-game" || ! cp "$keep/script.txt" "$dir/whole-game/"; then
        df -h "$dir" || true
        echo "windows: copying the whole game's road failed"
        return 1
    fi
    (cd "$dir/whole-game" && "$BV_WINE" "$exe" "${args[@]}" --frame-hash=hashes.txt \
        >out.txt 2>err.txt) || st=$?
    if [ "$st" != 0 ]; then
        tail -c 5000 "$dir/whole-game/err.txt"
        echo "windows: the whole game's road FAILED under wine (status $st)"
        return 1
    fi
    if ! cmp -s "$dir/whole-game/hashes.txt" "$keep/hashes.txt"; then
        cmp "$dir/whole-game/hashes.txt" "$keep/hashes.txt" | head -n 1
        echo "windows: the whole game's frame hashes differ from the Linux build's"
        return 1
    fi
    echo "windows: the whole game's road, $(wc -l <"$keep/hashes.txt") frame hashes equal" \
        "the Linux build's ($(($(date +%s) - t0)) s)"
}

# Every test program and every program a test starts draws and reads the disc on two threads
# unless it asks for a count itself: as many programs run at once as there are processors,
# and each taking them all would only make them wait for each other. The tests of the thread
# counts name theirs. (The Windows stage alone too.)
export BV_THREADS="${BV_THREADS:-2}"
# The GL driver of the virtual display (llvmpipe) draws on the calling thread, not on a worker of its
# own per processor: the window tests run as many at a time as there are processors, and the
# driver's workers, still ending when a test program exits, are the likely cause of the leak
# checker's stop-the-world pass crashing ("Tracer caught signal 11") on a loaded machine.
export LP_NUM_THREADS="${LP_NUM_THREADS:-0}"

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

# The Windows build, configured now and built once the sanitizer build is done.
if [ $# -eq 0 ] && [ -z "${BV_NO_WINDOWS:-}" ]; then
    mkdir -p build
    (
        renice -n 19 "$BASHPID" >/dev/null
        st=0
        windows_build "$bg_dir/check-built" "$bg_dir/windows.exe.built" || st=$?
        echo "$st" >"$bg_dir/windows.build.rc"
        exit "$st"
    ) >build/windows.build.log 2>&1 &
    win_build_pid=$!
fi

# The benchmarks are built here only to check that they build (none runs in this stage): on
# fewer than 16 processors, whose run keeps every processor busy, they are left out.
check_bench=ON
[ "$(nproc)" -ge 16 ] || check_bench=OFF
cmake --preset check -DBRISVANE_BENCH="$check_bench" >/dev/null
cmake --build --preset check
touch "$bg_dir/check-built"
stage_done "check build"
# The ThreadSanitizer build, then the fuzz build, beside the tests.
if [ $# -eq 0 ]; then
    (
        renice -n 10 "$BASHPID" >/dev/null
        cmake --preset tsan >/dev/null
        cmake --build --preset tsan --target test_threads
        if [ -z "${BV_NO_FUZZ:-}" ]; then
            FUZZ_BUILD_ONLY=1 FUZZ_SEEDED=1 tools/fuzz.sh
        fi
    ) >build/later.build.log 2>&1 &
    later_build_pid=$!
fi
# As many tests at a time as there are processors (arguments may ask for another count). The
# whole game's test keeps its road in build/check/whole-game for the Windows stage.
rm -rf build/check/whole-game
if [ $# -gt 0 ]; then
    BV_WHOLE_GAME_KEEP=$PWD/build/check/whole-game with_display ctest --preset check -j "$(nproc)" "$@"
    exit 0
fi
# The whole game's two roads, the suite's longest test by far (minutes, where the next takes
# under one), in one process of their program (the lost game's road beside the whole game's,
# as the program runs them when both are asked for), beside the rest of the suite, which runs
# a step lower (niceness 5): the roads' few busy threads get the processors they ask for and
# end within the suite's time, not after it. (The test preset's environment and time limit.)
wg_program=$(awk '$1 == "game/program/whole_game" { print $2 }' build/check/tests/sources.txt)
wg_log=$PWD/build/check/whole-game.log
(
    cd build/check/tests &&
        BV_WHOLE_GAME_KEEP=$PWD/../whole-game SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
            LSAN_OPTIONS="suppressions=$PWD/../../../tests/lsan.supp" \
            UBSAN_OPTIONS=print_stacktrace=1 timeout 900 "./$wg_program" \
            --gtest_filter='WholeGame.*' >"$wg_log" 2>&1
) &
wg_pid=$!
# The tests that make inputs for the fuzz targets write them as the targets' first corpora
# (tools/fuzz.sh then runs none of them again).
[ -n "${BV_NO_FUZZ:-}" ] || export BV_FUZZ_CORPUS_DIR="$PWD/build/fuzz/corpus"
st=0
with_display nice -n 5 ctest --preset check -j "$(nproc)" -E '^WholeGame\.' || st=$?
unset BV_FUZZ_CORPUS_DIR
wg_st=0
wait "$wg_pid" || wg_st=$?
wg_pid=""
cat "$wg_log"
[ "$wg_st" = 0 ] || echo "the whole game's test FAILED (status $wg_st; see $wg_log)"
[ "$st" = 0 ] && [ "$wg_st" = 0 ] || exit 1
stage_done "check tests"

st=0
wait_build "$later_build_pid" build/later.build.log "ThreadSanitizer and fuzz" || st=$?
later_build_pid=""
[ "$st" = 0 ] || exit 1
stage_done "ThreadSanitizer and fuzz builds (the rest of them)"

# The Windows stage but its windowed run beside the next stage (its build waited for there),
# whose fuzz targets run for a time fixed in advance whatever else runs and whose
# ThreadSanitizer tests end with a few long ones: what they leave of the processors goes to the
# Windows program's tests and road. Its output is printed after theirs; then the windowed run,
# whose pacing is timed on a machine no longer busy.
win_rest_pid="" win_log=build/windows.stage.log
if [ -z "${BV_NO_WINDOWS:-}" ]; then
    windows_stage_dir || exit 1
    (windows_stage_begin && windows_stage_rest) >"$win_log" 2>&1 &
    win_rest_pid=$!
fi

# The tests that hand work between threads (the program test_threads), beside the fuzzing,
# the longest first: the processors they leave go to the fuzz targets. Its output is printed
# when it ends. (The fuzz targets keep the run's priority: an input has ten seconds of the
# clock, and a target starved at a lower priority on a small machine would report a slow input
# as a hang.)
cmake --build --preset tsan --target test_threads
# (Not the in-between pictures' scene tests, KeptLinesScenes and KeptLinesDecoded, a quarter of
# the program's time: they draw at the two threads every test draws at and run in the sanitizer
# stage; their scenes' test of the thread counts, KeptLinesThreads, runs here.)
tsan_skip='^Scenes/KeptLines(Scenes|Decoded)\.'
# On fewer than 16 processors, whose run this stage takes a long part of, some cases of the
# longest tests too (all of them run in the sanitizer stage): of the compressed movie, the
# stopped reads, the read outside the movie data and the damaged whole read (the intact whole
# read stays); of the read-ahead, the damaged hunks (its whole reads stay). On fewer than 8
# also four of the kept lines' five scenes of the thread counts (the scrolling camera stays).
if [ "$(nproc)" -lt 16 ]; then
    tsan_skip="$tsan_skip|^Parts/MovieCompressed\..*/((intact|damaged)_stopped_after_40_reads"
    tsan_skip="$tsan_skip|a_chunk_outside_the_movie_data|damaged_whole)\$|^ChdAhead\.DamagedHunks"
fi
if [ "$(nproc)" -lt 8 ]; then
    tsan_skip="$tsan_skip|^Scenes/KeptLinesThreads\..*/(still_camera__sprites_move"
    tsan_skip="$tsan_skip|screens_move_down_together|palette_sprite_dots"
    tsan_skip="$tsan_skip|colour_calculation_on_the_sprites)\$"
fi
tsan_t0=$(date +%s)
tsan_log=build/tsan.tests.log
if [ -z "${BV_NO_FUZZ:-}" ]; then
    ctest --preset tsan -j "$(nproc)" -L '^threads$' -E "$tsan_skip" >"$tsan_log" 2>&1 &
    tsan_pid=$!
    # Every target its share of the fuzz budget (tools/fuzz.sh: 32 target-seconds a
    # processor), as many at a time as there are processors; the seeds are those the
    # sanitizer stage's tests wrote.
    fuzz_st=0
    FUZZ_BUDGET=${FUZZ_BUDGET:-$((32 * $(nproc)))} FUZZ_SEEDED=1 tools/fuzz.sh || fuzz_st=$?
    stage_done "fuzzing"
    tsan_st=0
    wait "$tsan_pid" || tsan_st=$?
    tsan_pid=""
    cat "$tsan_log"
    echo "== stage: ThreadSanitizer (beside the fuzzing) took $(($(date +%s) - tsan_t0)) s"
    stage_t0=$(date +%s)
    [ "$tsan_st" = 0 ] && [ "$fuzz_st" = 0 ] || exit 1
else
    ctest --preset tsan -j "$(nproc)" -L '^threads$' -E "$tsan_skip"
    stage_done "ThreadSanitizer"
fi

if [ -n "$win_rest_pid" ]; then
    st=0
    wait "$win_rest_pid" || st=$?
    win_rest_pid=""
    cat "$win_log"
    windows_stage_end || st=1
    stage_done "Windows (its build, tests and road beside the stage before)"
    [ "$st" = 0 ] || exit 1
fi
