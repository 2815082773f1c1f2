#!/usr/bin/env bash
# Builds the library and runs the example program.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build}"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target zelmo_example
"$BUILD/zelmo_example" "$@"
