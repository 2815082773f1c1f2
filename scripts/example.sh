#!/usr/bin/env bash
# Builds the library and runs the example program: it reads a model file
# (by default the small model in examples/data) and prints its statistics.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build}"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target model_info
"$BUILD/model_info" "$@"
