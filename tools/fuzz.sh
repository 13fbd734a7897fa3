#!/bin/sh
# Builds the libFuzzer targets (fuzz/<name>_fuzz.cpp) with clang in build/fuzz, seeds each
# one's corpus from the test programs test_<folder>_<name>* (run with BV_FUZZ_CORPUS_DIR set,
# they write valid streams there) and runs every target for FUZZ_SECONDS seconds (default 20).
# Exits non-zero when a target finds a crash; the input is kept in build/fuzz/crashes/.
# Usage: tools/fuzz.sh [name...]   (default: every target)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build/fuzz}
secs=${FUZZ_SECONDS:-20}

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

# Everything the seeding needs: the fuzz targets and the tests named after them.
targets=""
seeders=""
for n in $names; do
    targets="$targets fuzz_$n"
    for t in $(ninja -C "$build" -t targets all | sed -n "s/^\(test_[a-z0-9]*_${n}[a-z0-9_]*\): phony$/\1/p"); do
        seeders="$seeders $t"
    done
done
ninja -C "$build" $targets $seeders

mkdir -p "$build/corpus" "$build/crashes"
for t in $seeders; do
    exe=$(find "$build/tests" -maxdepth 1 -name "$t" -type f | head -n 1)
    [ -n "$exe" ] || continue
    echo "== seeds from $t"
    BV_FUZZ_CORPUS_DIR="$build/corpus" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
        "$exe" --gtest_brief=1 >"$build/corpus/$t.log" 2>&1 ||
        echo "   ($t failed; see $build/corpus/$t.log)"
done

failed=""
for n in $names; do
    mkdir -p "$build/corpus/$n"
    echo "== fuzz_$n for ${secs}s ($(ls "$build/corpus/$n" | wc -l) inputs to start from)"
    if ! "$build/fuzz/fuzz_$n" -max_total_time="$secs" -print_final_stats=1 -timeout=10 \
        -rss_limit_mb=4096 -artifact_prefix="$build/crashes/$n-" "$build/corpus/$n" \
        >"$build/fuzz_$n.log" 2>&1; then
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
