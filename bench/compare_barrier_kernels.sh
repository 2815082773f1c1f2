#!/usr/bin/env bash
# One barrier iteration's vector kernels (scaling, predictor right-hand
# side, products, direction recovery, step lengths, residual refresh) beside
# that iteration's numeric factorization, at 1, 2 and 8 threads, on every
# model of ../shared/data/netlib-large/ and on the families of
# bench/gen_large_lp.
#
#   bench/compare_barrier_kernels.sh [model.mps ...]
#
# Environment: BUILD (default build-rel), SCALE (gen_large_lp, default 1),
# SEED (default 1), PIN (a taskset processor list, e.g. 0-7; none by
# default), ROUNDS (default 1: runs of the program per model, the best of
# each figure kept, for a machine shared with other work). Per model and
# thread count: the best of three factorizations, the best of three kernel
# passes, their ratio, and whether the kernels repeated their bits; then per
# model the kernels' speed-up from one to eight threads.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build-rel}"
SCALE="${SCALE:-1}"
SEED="${SEED:-1}"
PIN="${PIN:-}"
ROUNDS="${ROUNDS:-1}"
DATA=../shared/data
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON >/dev/null
cmake --build "$BUILD" -j 3 --target barrier_kernel_time gen_large_lp >/dev/null
tmp=$(mktemp -d /tmp/zelmo_barkern.XXXXXX); trap 'rm -rf "$tmp"' EXIT

models=("$@")
if [ ${#models[@]} -eq 0 ]; then
    if [ -f "$DATA/netlib-large/models.tsv" ]; then
        while read -r name _; do
            [ -n "$name" ] && models+=("$DATA/netlib-large/$name.mps.gz")
        done < <(tail -n +2 "$DATA/netlib-large/models.tsv")
    fi
    for fam in transp mcf mcmf stair cover; do
        "$BUILD/bench/gen_large_lp" "$fam" "$SCALE" "$SEED" "$tmp/$fam.mps" >/dev/null
        models+=("$tmp/$fam.mps")
    done
fi

printf "%-10s %2s %10s %10s %8s %s\n" model T factor_s kernels_s ratio repeat
run=("$BUILD/bench/barrier_kernel_time")
[ -n "$PIN" ] && run=(taskset -c "$PIN" "${run[@]}")
for f in "${models[@]}"; do
    : >"$tmp/one"
    for ((r = 0; r < ROUNDS; r++)); do "${run[@]}" "$f" >>"$tmp/one"; done
    # Best factor and kernel times per thread count; the bits repeated
    # only when they did in every round.
    awk '{k = $1 " " $2; if (!(k in seen)) { seen[k] = 1; order[++n] = k; f[k] = $3; t[k] = $4; rep[k] = 1 }
          if ($3 < f[k]) f[k] = $3; if ($4 < t[k]) t[k] = $4; if ($6 != 1) rep[k] = 0 }
         END { for (i = 1; i <= n; i++) { k = order[i]; split(k, a, " ");
               printf "%s %s %.5f %.5f %.4f %d\n", a[1], a[2], f[k], t[k], (f[k] > 0 ? t[k] / f[k] : 0), rep[k] } }' \
        "$tmp/one" | tee -a "$tmp/all" |
        awk '{printf "%-10s %2d %10.5f %10.5f %8.4f %d\n", $1, $2, $3, $4, $5, $6}'
done
echo
echo "kernel speed-up from 1 to 8 threads:"
awk '$2 == 1 {one[$1] = $4} $2 == 8 {printf "  %-10s %.2f\n", $1, one[$1] / $4}' "$tmp/all"
