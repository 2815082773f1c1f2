#!/bin/sh
# The generated two-stage families of bench_benders_mip (facility location
# and newsvendors at 10, 100 and 1000 scenarios), written once as their
# extensive forms and then solved side by side in one run: Benders under
# strategies 3 and 0, plain branch and cut (-1), all through
# benders_solve_time on one thread, and CBC on the same file (one thread,
# its own time and nodes). Zelmo lines read as in compare_benders_miplib.sh.
# Usage: [GAP=g] bench/compare_benders_families.sh BUILD_DIR [SECONDS]
set -e
build=${1:-build-rel}
limit=${2:-600}
gap=${GAP:-1e-9}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# Mode 2 is the plain solve: it writes each model's file on its first run.
ZELMO_BENCH_MPS_DIR=$dir "$build/bench/bench_benders_mip" --benchmark_filter='BM_TwoStageMilp/[01]/[0-9]+/2/' \
    >/dev/null
echo "model road rc status objective bound nodes seconds ticks cuts iterations viol frac root relax"
for f in "$dir"/facility_*.mps "$dir"/newsvendor_*.mps; do
    m=$(basename "$f" .mps)
    for s in 3 0 -1; do
        echo "$m s$s $("$build/bench/benders_solve_time" "$f" "$s" "$limit" "$gap")"
    done
    out=$(cbc "$f" -threads 1 -seconds "$limit" -solve 2>&1)
    obj=$(printf '%s\n' "$out" | sed -n 's/^Objective value: *//p' | head -1)
    nodes=$(printf '%s\n' "$out" | sed -n 's/^Enumerated nodes: *//p' | head -1)
    secs=$(printf '%s\n' "$out" | sed -n 's/^Total time (CPU seconds): *\([0-9.]*\).*/\1/p' | head -1)
    echo "$m cbc objective $obj nodes $nodes seconds $secs"
done
