#!/usr/bin/env bash
# The cost of the dual simplex's presolve road on the shared models: per
# model the processor time of presolve alone, of the main run (the dual on
# the reduced problem, or on the model itself when presolve leaves it as it
# is), and of the rest of a whole solve (the mapping back and the finishing
# run on the model itself), with the iterations of the whole solve and of
# the main run, then the totals and each part's share. The rest is a
# difference of processor times: on a loaded machine raise RUNS.
# bench/presolve_phases measures one model.
#
#   bench/compare_presolve_phases.sh [data folder] [number=value ...]
#       (default ../shared/data/netlib-large; RUNS runs per model, default 2)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build-rel}"
DATA="${1:-../shared/data/netlib-large}"
[ $# -gt 0 ] && shift
RUNS="${RUNS:-2}"
if [ -f "$BUILD/CMakeCache.txt" ]; then
    cmake -S . -B "$BUILD" -DZELMO_BENCH=ON >/dev/null
else
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON >/dev/null
fi
cmake --build "$BUILD" --target presolve_phases >/dev/null
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
out="$tmp/rows.txt"
for gz in "$DATA"/*.mps.gz; do
    m=$(basename "$gz" .mps.gz)
    gzip -dc "$gz" > "$tmp/$m.mps"
    echo "$m $("$BUILD/bench/presolve_phases" "$tmp/$m.mps" "$RUNS" "$@")" >> "$out"
    rm -f "$tmp/$m.mps"
done
echo "model        presolve  main run      rest     whole  iterations    main_it  rest share"
awk '$2 == "status" { print $1, "failed:", $0; next }
     { printf "%-10s %9.4f %9.4f %9.4f %9.4f %11d %10d %10.3f\n", $1, $2, $3, $4, $5, $6, $7, $8;
       p += $2; r += $3; s += $4; w += $5; it += $6; rit += $7 }
     END { printf "%-10s %9.4f %9.4f %9.4f %9.4f %11d %10d %10.3f\n", "total", p, r, s, w, it, rit, (w > 0 ? s / w : 0);
           if (w > 0) printf "shares of the whole: presolve %.3f, main run %.3f, mapping back and finishing run %.3f\n", p / w, r / w, s / w }' "$out"
