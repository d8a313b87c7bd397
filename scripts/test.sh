#!/usr/bin/env bash
# Installs what is missing (with the test peers, whose system services stay
# off), builds and runs every test. Then each parser's
# fuzz target for a short run (scripts/fuzz.sh: build-fuzz/, $FUZZ_TIME
# seconds each) and the whole suite once more under AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/, or $ASAN_BUILD_DIR).
# SANITIZE=0 leaves both out.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
asan="${ASAN_BUILD_DIR:-$root/build-asan}"
"$root/scripts/install-deps.sh" --test
"$root/scripts/build.sh" -DBRELINKA_TESTS=ON -DBRELINKA_BENCHMARKS=ON
(cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" --timeout 300)

[ "${SANITIZE:-1}" = 0 ] && exit 0

"$root/scripts/fuzz.sh"

cmake -S "$root" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBRELINKA_SANITIZE=ON -DBRELINKA_BENCHMARKS=OFF >/dev/null
cmake --build "$asan" --parallel "$(nproc)"
cd "$asan"
QT_QPA_PLATFORM=offscreen UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --output-on-failure --parallel "$(nproc)" --timeout 300
