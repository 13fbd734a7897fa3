#!/bin/sh
# Builds the libFuzzer targets (fuzz/<name>_fuzz.cpp) with clang in build/fuzz, seeds each
# one's corpus from tests run with BV_FUZZ_CORPUS_DIR set (they write the inputs they make
# there): the tests of the sources listed in fuzz/<name>_fuzz.seeds ("<folder>/<name>" for
# tests/<folder>/<name>_test.cpp, one a line), or without that list those of the sources named
# after the target, tests/<folder>/<name>*_test.cpp; each source's tests run in one process of
# the test program that holds them. Then runs every target for FUZZ_SECONDS seconds (default
# 20), FUZZ_JOBS of them at a time (default: the processor count).
# Exits non-zero when a target finds a crash; the input is kept in build/fuzz/crashes/.
# FUZZ_SEED_BUILD names another build tree whose test programs seed the corpora (the sanitizer
# build ./test.sh has just made): those found there are not built again here.
# Usage: tools/fuzz.sh [name...]   (default: every target)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build/fuzz}
secs=${FUZZ_SECONDS:-20}
jobs=${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 1)}
[ "$jobs" -ge 1 ] 2>/dev/null || jobs=1

if [ $# -gt 0 ]; then
    names="$*"
else
    names=$(for f in "$root"/fuzz/*_fuzz.cpp; do basename "$f" _fuzz.cpp; done)
fi

CC=${CC:-clang} CXX=${CXX:-clang++} cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRISVANE_FUZZ=ON -DBRISVANE_TESTS=ON \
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
for t in $seeders; do
    if [ -z "${FUZZ_SEED_BUILD:-}" ] || [ ! -x "$FUZZ_SEED_BUILD/tests/$t" ]; then
        targets="$targets $t"
    fi
done
# shellcheck disable=SC2086
ninja -C "$build" $targets

mkdir -p "$build/corpus" "$build/crashes"
echo "$pairs" | while read -r t src; do
    exe=$(seeder_exe "$t")
    [ -n "$exe" ] || continue
    log="$build/corpus/$(echo "$src" | tr / _).log"
    echo "== seeds from tests/${src}_test.cpp"
    BV_FUZZ_CORPUS_DIR="$build/corpus" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
        LSAN_OPTIONS="suppressions=$root/tests/lsan.supp" \
        "$exe" --bv_sources="$src" --gtest_brief=1 >"$log" 2>&1 ||
        echo "   (its tests failed; see $log)"
done

# One target's run; its status goes to fuzz_<name>.rc. The target's own messages (log lines of
# the code under test) are dropped; libFuzzer's and the sanitizers' reports are kept.
run_one() {
    mkdir -p "$build/corpus/$1"
    rc=0
    "$build/fuzz/fuzz_$1" -max_total_time="$secs" -print_final_stats=1 -timeout=10 \
        -rss_limit_mb=4096 -close_fd_mask=2 -artifact_prefix="$build/crashes/$1-" \
        "$build/corpus/$1" >"$build/fuzz_$1.log" 2>&1 || rc=$?
    echo "$rc" >"$build/fuzz_$1.rc"
}

echo "== fuzzing for ${secs}s a target, $jobs at a time"
running=0
for n in $names; do
    rm -f "$build/fuzz_$n.rc"
    run_one "$n" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait
        running=0
    fi
done
wait

failed=""
for n in $names; do
    rc=$(cat "$build/fuzz_$n.rc" 2>/dev/null || echo 1)
    echo "== fuzz_$n ($(ls "$build/corpus/$n" | wc -l) inputs in the corpus)"
    if [ "$rc" != 0 ]; then
        failed="$failed $n"
        tail -n 40 "$build/fuzz_$n.log"
    else
        grep -E "^stat::number_of_executed_units|^stat::new_units_added" "$build/fuzz_$n.log" |
            sed 's/^/   /'
    fi
done

if [ -n "$failed" ]; then
    echo "fuzz: crashes in:$failed (inputs in $build/crashes)"
    exit 1
fi
echo "fuzz: no crashes"
