#!/usr/bin/env bash
# Round-trip latency and throughput of 1 KiB and 1 MiB frames over the
# TCP/IP, process and MPI transports, beside a plain MPI ping-pong through
# the binding. Usage: bench/transport_roundtrip.sh [build-rel]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-rel}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON >/dev/null
cmake --build "$build" -j 3 --target transport_roundtrip >/dev/null
"$build/bench/transport_roundtrip"
MPI_NP=2 tests/distmip/helpers/run_mpi.sh "$build/bench/transport_roundtrip" mpi
