#!/usr/bin/env bash
# ZLM_PARAM_MIQCPSTRAT 0 and 2 (linear node relaxations with cone cuts)
# against 1 (cone relaxations at the nodes) on generated MIQCPs, one
# thread, a time limit per run; then each model's continuous cone
# relaxation as Zelmo's cone barrier solves it against cvxopt's SOCP
# optimum of the same relaxation (Debian python3-cvxopt, used only here).
#
#   bench/compare_miqcp_strategies.sh        (BUILD=build-rel, TILIM=300)
#
# With CORES="6 9 10 13" each model and strategy runs as its own process,
# niced, one at a time on each of those cores; the lines come out in model
# and strategy order.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build-rel}"
TILIM="${TILIM:-300}"
MODELS="portfolio160 portfolio80 portfolio40 portfolio20 network120 network60 network30 network15 socp80 socp40 socp20"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
if [ -z "${CORES:-}" ]; then
    "$BUILD/bench/miqcp_strategies" "$TILIM" "$dir" | tee "$dir/zelmo.out"
else
    # One lane per core, each taking the next run from a shared queue.
    for m in $MODELS; do for s in 0 1 2; do echo "$m $s"; done; done > "$dir/queue"
    for c in $CORES; do
        (
            while :; do
                job="$(flock "$dir/lock" sh -c 'head -1 "$0"; sed -i 1d "$0"' "$dir/queue")"
                [ -n "$job" ] || break
                set -- $job
                # The strategy-0 run alone writes the model's relaxation file.
                dump=""
                [ "$2" != 0 ] || dump="$dir"
                nice taskset -c "$c" "$BUILD/bench/miqcp_strategies" "$TILIM" "$dump" "$1" "s$2" > "$dir/run.$1.$2"
            done
        ) &
    done
    wait
    { head -1 "$(ls "$dir"/run.* | head -1)"; for f in "$dir"/run.*; do tail -n +2 "$f"; done | sort -k1,1 -k3,3n; } |
        tee "$dir/zelmo.out"
fi
echo
echo "cvxopt's optimum of each continuous relaxation:"
# One BLAS thread: the machine's other cores stay free, and cvxopt's runs
# repeat.
OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 /usr/bin/python3 bench/miqcp_relax_cvxopt.py "$dir" | tee "$dir/cvxopt.out"
echo
echo "relaxation optimum, Zelmo's cone barrier against cvxopt (relative difference):"
awk 'NR == FNR { c[$1] = $2; next } FNR > 1 && $3 == 0 && ($1 in c) { d = $7 - c[$1]; s = (c[$1] < 0 ? -c[$1] : c[$1]) + 1;
     printf "%-14s %12.3e\n", $1, (d < 0 ? -d : d) / s }' "$dir/cvxopt.out" "$dir/zelmo.out"
