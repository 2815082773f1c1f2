#!/usr/bin/env bash
# Builds the library, the example solver program and the Python module, then
# solves a model with the program: by default the small model in
# examples/data; any arguments go to the program (zelmo_solve --help).
#
# It builds in the folder and the configuration scripts/test.sh uses (Check:
# optimized, assertions on), so the tests later reuse everything built here.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build}"
JOBS="${JOBS:-$(nproc)}"
. scripts/build-env.sh
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Check >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target zelmo_examples
[ "$#" -gt 0 ] || set -- examples/data/shipping.mps
"$BUILD/zelmo_solve" "$@"
