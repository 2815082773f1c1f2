#!/usr/bin/env bash
# Builds the library and every test, then runs the tests.
#
# The tests build in the Check configuration (optimized, no debug
# information, assertions on), the one scripts/example.sh builds too, so
# after it only the tests are left to compile; benchmarks configure their
# own Release build.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build}"
JOBS="${JOBS:-$(nproc)}"

. scripts/build-env.sh

step() { printf '== %s: %ds\n' "$1" "$(($(date +%s) - $2))"; }

t=$(date +%s)
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Check -DZELMO_TESTS=ON "$@"
step configure "$t"
t=$(date +%s)
cmake --build "$BUILD" -j "$JOBS"
step build "$t"
t=$(date +%s)
rc=0
# The console output is kept too: its list of tests that did not run names
# the programs that skipped by their exit code.
console="$BUILD/Testing/Temporary/console.log"
mkdir -p "$(dirname "$console")"
# (pipefail: the pipeline's status is ctest's.)
ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" 2>&1 | tee "$console" || rc=$?
# ctest counts skipped tests without saying why; GoogleTest's own skip
# message and the programs' output are in the run's log.
python3 scripts/skip-reasons.py "$BUILD/Testing/Temporary/LastTest.log" "$console" || true
step test "$t"
exit "$rc"
