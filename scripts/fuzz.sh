#!/usr/bin/env bash
# Builds the parsers' fuzz targets (clang, libFuzzer, ASan, UBSan) into
# build-fuzz/ (or $FUZZ_BUILD_DIR) and runs them side by side, each for
# $FUZZ_TIME seconds (20 by default) on a fresh corpus made of its seed
# folders in tests/fixtures (tests/fuzz/CMakeLists.txt names them).
#   scripts/fuzz.sh                 every target
#   scripts/fuzz.sh intake token    the named ones
# A finding is kept as <build>/fuzz-findings/<target>-crash-<sha1> (or -leak-,
# -timeout-, -oom-) and fails the run. Replay it with
#   <build>/tests/fuzz/fuzz_<target> <file>
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${FUZZ_TIME:-20}"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBRELINKA_FUZZ=ON -DBRELINKA_BENCHMARKS=OFF >/dev/null

declare -A seeds=()
while read -r name folders; do
    [ -n "$name" ] && seeds[$name]="$folders"
done <"$build/tests/fuzz/targets.txt"
targets=("$@")
[ ${#targets[@]} -eq 0 ] && mapfile -t targets < <(cut -d' ' -f1 "$build/tests/fuzz/targets.txt")
for t in "${targets[@]}"; do
    [ -n "${seeds[$t]+x}" ] || { echo "unknown fuzz target: $t (known: ${!seeds[*]})" >&2; exit 2; }
done
cmake --build "$build" --target "${targets[@]/#/fuzz_}" --parallel "$(nproc)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
findings="$build/fuzz-findings"
mkdir -p "$findings"

pids=()
for t in "${targets[@]}"; do
    corpus="$work/$t"
    mkdir -p "$corpus"
    for d in ${seeds[$t]}; do
        [ -d "$root/tests/fixtures/$d" ] || continue
        while IFS= read -r -d '' f; do
            rel="${f#"$root/tests/fixtures/"}"
            cp "$f" "$corpus/${rel//\//_}"
        done < <(find "$root/tests/fixtures/$d" -type f -print0)
    done
    UBSAN_OPTIONS=print_stacktrace=1 "$build/tests/fuzz/fuzz_$t" "$corpus" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$findings/$t-" >"$work/$t.log" 2>&1 &
    pids+=($!)
done

passed=0
failed=0
for i in "${!targets[@]}"; do
    t="${targets[$i]}"
    if wait "${pids[$i]}"; then
        passed=$((passed + 1))
        runs="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$work/$t.log" | grep -o '[0-9]*$' || true)"
        cov="$(grep -o 'cov: [0-9]*' "$work/$t.log" | tail -1 || true)"
        echo "fuzz_$t: ok, ${runs:-?} inputs in $seconds s, $cov"
    else
        failed=$((failed + 1))
        echo "fuzz_$t: FINDING, input kept in $findings"
        tail -n 60 "$work/$t.log"
    fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
