#!/usr/bin/env bash
# Builds the library and every test, then runs the tests.
#
# The tests build in the Check configuration (optimized, no debug
# information, assertions on); benchmarks configure their own Release build.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build}"
JOBS="${JOBS:-$(nproc)}"

# A compiler cache shared by every clone of the project: paths under the
# clone are hashed relative to it, and the compiler is recognised by its
# content, so a fresh clone in another folder hits what an earlier one built.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
export CCACHE_COMPILERCHECK="${CCACHE_COMPILERCHECK:-content}"

step() { printf '== %s: %ds\n' "$1" "$(($(date +%s) - $2))"; }

t=$(date +%s)
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Check -DZELMO_TESTS=ON "$@"
step configure "$t"
t=$(date +%s)
cmake --build "$BUILD" -j "$JOBS"
step build "$t"
t=$(date +%s)
ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS"
step test "$t"
