#!/usr/bin/env bash
# What the direction choice costs: per netlib-large model, the central
# corrections per barrier iteration (from the barrier's own log) and the
# time in the factor's triangular solves against the time in its numeric
# factorization over the whole run (sampled by perf, by symbol). The
# solves of an iteration (the predictor, every correction tried and the
# refinement) should cost less than its factorization.
#
#   bench/compare_barrier_solves.sh [model ...]   (default: netlib-large)
#
# Environment: THREADS (default 1), CORES (taskset list, default 0-2),
# BUILD (default build-rel). Needs perf.
set -uo pipefail
cd "$(dirname "$0")/.."
export OPENBLAS_NUM_THREADS=1
BUILD="${BUILD:-build-rel}"
THREADS="${THREADS:-1}"
CORES="${CORES:-0-2}"
DATA="${ZELMO_DATA:-../shared/data}"
command -v perf >/dev/null || { echo "perf is not installed"; exit 1; }
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON >/dev/null
cmake --build "$BUILD" --target barrier_solve_time >/dev/null
tmp=$(mktemp -d /tmp/zelmo_barsolves.XXXXXX); trap 'rm -rf "$tmp"' EXIT
models=("$@")
if [ ${#models[@]} -eq 0 ]; then
    while IFS=$'\t' read -r name _; do
        case "$name" in ''|\#*|model) continue ;; esac
        models+=("$name")
    done < "$DATA/netlib-large/models.tsv"
fi
printf '%-10s %6s %6s %11s %8s %8s %8s\n' model status iters corr/iter solve% factor% solve/fac
for m in "${models[@]}"; do
    file=$(ls "$DATA/netlib-large/$m".* 2>/dev/null | head -1)
    [ -n "$file" ] || continue
    BARLOG=1 taskset -c "$CORES" perf record -q -o "$tmp/perf.data" \
        "$BUILD/bench/barrier_solve_time" "$file" 1 b "$THREADS" > "$tmp/log" 2>/dev/null || continue
    status=$(tail -1 "$tmp/log" | awk '{print $1}')
    iters=$(tail -1 "$tmp/log" | awk '{print $3}')
    # The log names an iteration only when it made corrections.
    corr=$(grep -o 'did [0-9]* central' "$tmp/log" | awk -v it="$iters" '{s += $2} END {printf "%.2f", (it > 0 ? s / it : 0)}')
    perf report -i "$tmp/perf.data" --stdio --sort symbol 2>/dev/null | grep -v '^#' | grep '%' | awk -v m="$m" \
        -v st="$status" -v it="$iters" -v c="$corr" '
        { p = $1; sub("%", "", p) }
        /subtract_rows|scatter_columns|backward_gather|forward_gather|forward_scatter|backward_triangle|forward_triangle|chol_forward_solve|chol_backward_solve|sweep/ { sol += p; next }
        /chol_(block_product|update|panel|assemble_normal|factor|extend_add)|dgemm|dtrsm|dsyrk|dpotrf|oncopy|otcopy|itcopy/ { fac += p; next }
        END { printf "%-10s %6s %6s %11s %7.1f%% %7.1f%% %8.3f\n", m, st, it, c, sol, fac, (fac > 0 ? sol / fac : 0) }'
done
