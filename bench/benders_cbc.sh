#!/bin/sh
# The generated two-stage MILPs of bench_benders_mip, solved by CBC on
# their extensive form (one thread), beside the Benders and direct runs of
# the same models: total time and nodes as CBC reports them.
# Usage: bench/benders_cbc.sh BUILD_DIR [SECONDS]
set -e
build=${1:-build-rel}
limit=${2:-600}
dir=$(mktemp -d)
ZELMO_BENCH_MPS_DIR=$dir "$build/bench/bench_benders_mip" --benchmark_counters_tabular=true
for f in "$dir"/*.mps; do
    out=$(cbc "$f" -threads 1 -seconds "$limit" -solve 2>&1)
    obj=$(printf '%s\n' "$out" | sed -n 's/^Objective value: *//p' | head -1)
    nodes=$(printf '%s\n' "$out" | sed -n 's/^Enumerated nodes: *//p' | head -1)
    secs=$(printf '%s\n' "$out" | sed -n 's/^Total time (CPU seconds): *\([0-9.]*\).*/\1/p' | head -1)
    echo "cbc $(basename "$f" .mps) objective $obj nodes $nodes seconds $secs"
done
rm -rf "$dir"
