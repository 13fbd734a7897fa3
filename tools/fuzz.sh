#!/bin/sh
# Builds the libFuzzer targets (fuzz/<name>_fuzz.cpp) with clang in build/fuzz, seeds each
# one's corpus from tests run with BV_FUZZ_CORPUS_DIR set (they write the inputs they make
# there): the tests of the sources listed in fuzz/<name>_fuzz.seeds ("<folder>/<name>" for
# tests/<folder>/<name>_test.cpp, one a line), or without that list those of the sources named
# after the target, tests/<folder>/<name>*_test.cpp; each source's tests run in one process of
# the test program that holds them (its tests in a shuffled order, so that a test that leans on
# another's leftovers shows). Then runs every target, FUZZ_JOBS of them at a time (default: the
# processor count), and prints each one's executions a second.
# The time: a fixed budget of FUZZ_BUDGET target-seconds (default 420) shared evenly by the
# targets run, at least FUZZ_MIN_SECONDS (default 5) each, so the runs take about
# FUZZ_BUDGET / FUZZ_JOBS seconds (under a minute on 8 processors, three and a half on 2). FUZZ_SECONDS gives
# every target that length instead (longer local runs).
# Exits non-zero when a target finds a crash (the input is kept in build/fuzz/crashes/) or when
# a seeding source's tests fail (after the targets have run: the seeds written still serve).
# FUZZ_BUILD_ONLY=1 builds and stops. FUZZ_NICE runs the targets at that niceness (their time is
# fixed: on a busy machine they then make fewer executions and leave the processors to the
# rest; but an input still has ten seconds of the clock, which a target starved by work at a
# higher priority can miss).
# FUZZ_SEED_BUILD names another build tree whose test programs seed the corpora (the sanitizer
# build ./test.sh has just made): those found there are not built again here.
# FUZZ_SEEDED=1: the corpora in build/fuzz/corpus were already written by a run of the whole
# suite with BV_FUZZ_CORPUS_DIR set (./test.sh's sanitizer stage): no test runs again here.
# Usage: tools/fuzz.sh [name...]   (default: every target)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build/fuzz}
jobs=${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 1)}
[ "$jobs" -ge 1 ] 2>/dev/null || jobs=1

if [ $# -gt 0 ]; then
    names="$*"
else
    names=$(for f in "$root"/fuzz/*_fuzz.cpp; do basename "$f" _fuzz.cpp; done)
fi

# Each target's seconds: its share of the budget, at least the minimum.
# shellcheck disable=SC2086
count=$(echo $names | wc -w)
if [ -n "${FUZZ_SECONDS:-}" ]; then
    secs=$FUZZ_SECONDS
else
    secs=$((${FUZZ_BUDGET:-420} / count))
    [ "$secs" -ge "${FUZZ_MIN_SECONDS:-5}" ] || secs=${FUZZ_MIN_SECONDS:-5}
fi

# Optimised as the sanitizers are usually run, with line tables for their reports: a fifth less
# compiling than -O2 with full debug information, at about the same executions a second.
opt="-O1 -gline-tables-only -DNDEBUG"
# A fresh clone has no build folder yet: the configure log goes beside the build tree.
mkdir -p "$build"
CC=${CC:-clang} CXX=${CXX:-clang++} cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$opt" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$opt" -DBRISVANE_FUZZ=ON -DBRISVANE_TESTS=ON \
    -DBRISVANE_BENCH=OFF >"$build.configure.log" 2>&1 || {
    cat "$build.configure.log"
    exit 1
}

# The test sources that seed a target.
seeders_of() {
    list="$root/fuzz/$1_fuzz.seeds"
    if [ -f "$list" ]; then
        sed -e 's/#.*//' -e 's/[[:space:]]//g' -e '/^$/d' "$list"
    else
        (cd "$root/tests" && for f in */"$1"*_test.cpp; do
            [ -f "$f" ] && echo "${f%_test.cpp}"
        done)
    fi
}

# The seeding program of that name: from FUZZ_SEED_BUILD when it has one, else from here.
seeder_exe() {
    if [ -n "${FUZZ_SEED_BUILD:-}" ] && [ -x "$FUZZ_SEED_BUILD/tests/$1" ]; then
        echo "$FUZZ_SEED_BUILD/tests/$1"
    else
        find "$build/tests" -maxdepth 1 -name "$1" -type f 2>/dev/null | head -n 1
    fi
}

# "program source" for every seeding source, each once; the build lists which program holds
# which source (tests/sources.txt).
pairs=$(for n in $names; do
    for s in $(seeders_of "$n"); do
        p=$(sed -n "s|^$s ||p" "$build/tests/sources.txt")
        if [ -z "$p" ]; then
            echo "fuzz: no test program holds tests/${s}_test.cpp (seeds of $n)" >&2
            exit 1
        fi
        echo "$p $s"
    done
done | sort -u)
seeders=$(echo "$pairs" | cut -d' ' -f1 | sort -u)

# Everything the seeding needs: the fuzz targets and the programs that hold their seeding
# sources, those of FUZZ_SEED_BUILD not built here.
targets=""
for n in $names; do
    targets="$targets fuzz_$n"
done
[ -z "${FUZZ_SEEDED:-}" ] || seeders=""
for t in $seeders; do
    if [ -z "${FUZZ_SEED_BUILD:-}" ] || [ ! -x "$FUZZ_SEED_BUILD/tests/$t" ]; then
        targets="$targets $t"
        # The tools those tests run (the CHD tests compare chdcat's output with chdman's),
        # built beside them, as the tests look for them in the build they come from.
        tools=chdcat
    fi
done
targets="$targets ${tools:-}"
# shellcheck disable=SC2086
ninja -C "$build" -j "$jobs" $targets
# FUZZ_BUILD_ONLY=1: the build alone (./test.sh makes it beside the tests).
[ -z "${FUZZ_BUILD_ONLY:-}" ] || exit 0

mkdir -p "$build/corpus" "$build/crashes"
# The seeding sources whose tests failed, one a line (the loop below runs in a subshell).
seed_failed="$build/seeding_failed.txt"
: >"$seed_failed"
# One shuffle seed for every seeding run, printed, so that a failing order can be run again
# (--gtest_shuffle --gtest_random_seed=N); FUZZ_SHUFFLE_SEED chooses it.
shuffle_seed=${FUZZ_SHUFFLE_SEED:-$(($(date +%s) % 99999 + 1))}
if [ -n "${FUZZ_SEEDED:-}" ]; then
    pairs=""
    echo "== the corpora as the test suite seeded them"
else
    echo "== seeding tests in a shuffled order, seed $shuffle_seed"
fi
# The seeding runs, FUZZ_JOBS at a time: "program source" for each. A source's run leaves a
# mark in $seeded when it ends (whatever its tests' result), and each target starts once the
# runs of its own sources have ended: the targets seeded early fuzz while the longest seeding
# runs still go on.
# The sources of the threads' program first: their runs (movies and CHD images read ahead)
# are the longest, and started last they ended after every other target had fuzzed.
seeded="$build/seeded"
rm -rf "$seeded"
mkdir -p "$seeded"
echo "$pairs" | awk '{ print ($1 == "test_threads" ? 0 : 1), $0 }' | sort -k1,1n -s | cut -d' ' -f2- |
    while read -r t src; do
        exe=$(seeder_exe "$t")
        [ -n "$exe" ] && echo "$exe $src"
    done | BV_CORPUS="$build/corpus" BV_ROOT="$root" BV_SEED="$shuffle_seed" BV_FAILED="$seed_failed" \
    BV_SEEDED="$seeded" xargs -r -P "$jobs" -L 1 sh -c '
    log="$BV_CORPUS/$(echo "$1" | tr / _).log"
    trap "touch \"\$BV_SEEDED/$(echo "$1" | tr / _)\"" EXIT
    if BV_FUZZ_CORPUS_DIR="$BV_CORPUS" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
        LSAN_OPTIONS="suppressions=$BV_ROOT/tests/lsan.supp" \
        "$0" --bv_sources="$1" --gtest_brief=1 --gtest_shuffle \
        --gtest_random_seed="$BV_SEED" >"$log" 2>&1; then
        echo "== seeds from tests/${1}_test.cpp"
    else
        echo "== seeds from tests/${1}_test.cpp: its tests failed (see $log):
$(grep "^\[  FAILED  \]" "$log" | sort -u | sed "s/^/   /")"
        echo "$1" >>"$BV_FAILED"
    fi' &
seeding_pid=$!

# One target's run ("sh -c" below, for each name): its status goes to fuzz_<name>.rc. The
# target's own messages (log lines of the code under test) are dropped; libFuzzer's and the
# sanitizers' reports are kept. A file fuzz/<name>_fuzz.flags beside a target gives it more of
# libFuzzer's flags (such as -max_len), one a line.
# shellcheck disable=SC2016
run_one='
    n=$1
    mkdir -p "$BV_BUILD/corpus/$n"
    flags=""
    if [ -f "$BV_ROOT/fuzz/${n}_fuzz.flags" ]; then
        flags=$(sed -e "s/#.*//" -e "/^[[:space:]]*\$/d" "$BV_ROOT/fuzz/${n}_fuzz.flags")
    fi
    rc=0
    # shellcheck disable=SC2086
    nice -n "$BV_NICE" "$BV_BUILD/fuzz/fuzz_$n" -max_total_time="$BV_SECS" -print_final_stats=1 -timeout=10 \
        -rss_limit_mb=4096 -close_fd_mask=2 -artifact_prefix="$BV_BUILD/crashes/$n-" $flags \
        "$BV_BUILD/corpus/$n" >"$BV_BUILD/fuzz_$n.log" 2>&1 || rc=$?
    echo "$rc" >"$BV_BUILD/fuzz_$n.rc"'

# Whether the seeding runs of a target's sources have all ended.
seeded_for() {
    for s in $(seeders_of "$1"); do
        [ -e "$seeded/$(echo "$s" | tr / _)" ] || return 1
    done
}
echo "== fuzzing $count targets for ${secs}s each, $jobs at a time"
# A pool of job slots, not rounds: a target that starts slowly (the act-load target first makes
# its test disc) holds one slot while the others go on. The targets are handed to the pool as
# their seeding ends (all that are left once the seeding is over).
for n in $names; do rm -f "$build/fuzz_$n.rc"; done
(
    left=$names
    while [ -n "$left" ]; do
        over=0
        kill -0 "$seeding_pid" 2>/dev/null || over=1
        rest=""
        for n in $left; do
            if [ "$over" = 1 ] || seeded_for "$n"; then echo "$n"; else rest="$rest $n"; fi
        done
        left=$rest
        [ -z "$left" ] || sleep 1
    done
) | BV_BUILD="$build" BV_ROOT="$root" BV_SECS="$secs" BV_NICE="${FUZZ_NICE:-0}" \
    xargs -r -P "$jobs" -n 1 sh -c "$run_one" sh || true
wait "$seeding_pid" || true

# One number of libFuzzer's final statistics ("average_exec_per_sec"); "-" when absent.
stat_of() {
    v=$(sed -n "s/^stat::$2: *//p" "$build/fuzz_$1.log" | tail -n 1)
    echo "${v:--}"
}

failed=""
for n in $names; do
    rc=$(cat "$build/fuzz_$n.rc" 2>/dev/null || echo 1)
    if [ "$rc" != 0 ]; then
        failed="$failed $n"
        echo "== fuzz_$n failed:"
        tail -n 40 "$build/fuzz_$n.log"
    fi
done
echo "== executions a second (target, exec/s, executions, new inputs, corpus)"
for n in $names; do
    printf '   %-18s %8s %10s %6s %6s\n' "$n" "$(stat_of "$n" average_exec_per_sec)" \
        "$(stat_of "$n" number_of_executed_units)" "$(stat_of "$n" new_units_added)" \
        "$(ls "$build/corpus/$n" | wc -l)"
done

status=0
if [ -n "$failed" ]; then
    echo "fuzz: crashes in:$failed (inputs in $build/crashes)"
    status=1
else
    echo "fuzz: no crashes"
fi
if [ -s "$seed_failed" ]; then
    # A test that passes alone but fails among its source's tests in a shuffled order leans on
    # what another test left behind.
    echo "fuzz: the tests of these seeding sources failed in one shuffled process:" \
        "$(tr '\n' ' ' <"$seed_failed")(logs in $build/corpus)"
    status=1
fi
exit "$status"
