#!/usr/bin/env bash
# A small remote call and a job poll over each carrier beside the bare
# frame round trip, and p2756's image shipped to two workers beside
# writing it locally. Usage: bench/remote_call_time.sh [build-rel]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-rel}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON >/dev/null
cmake --build "$build" -j 3 --target remote_call_time zelmo-worker >/dev/null
"$build/bench/remote_call_time" "$build/zelmo-worker" ../shared/data/miplib3
