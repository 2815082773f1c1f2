#!/usr/bin/env bash
# Whether presolve makes a model take more dual iterations, or only its
# row and column order does: per model, our dual's iterations with presolve
# off and on, each over several orders of the same model (the reader's
# row and column permutation, hidden parameter 1088; seed 0 keeps the file's
# order). One order alone misleads: pilot87 takes 10,243 iterations without
# presolve and 11,343 with it in the file's order, but from 9,999 down to
# 8,835 with presolve on other orders, and from 11,035 up to 12,722 without.
# Printed per model: the file order's count and the mean, least and most
# over the orders, presolve off then on, and the ratio of the two means.
#
#   bench/compare_presolve_orders.sh [data folder]   (default ../shared/data/netlib-large)
#
# SEEDS (default "0 1 2 3 4 5") names the orders; P (default 2) how many
# solves run at once. Iteration counts do not depend on the load.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build-rel}"
DATA="${1:-../shared/data/netlib-large}"
SEEDS="${SEEDS:-0 1 2 3 4 5}"
P="${P:-2}"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON >/dev/null
cmake --build "$BUILD" --target lp_solve_time >/dev/null
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
models=()
while IFS=$'\t' read -r name _; do
    [ "$name" = model ] && continue
    gzip -dc "$DATA/$name.mps.gz" > "$tmp/$name.mps"
    models+=("$name")
done < "$DATA/models.tsv"
# One line per solve: model, presolve, seed, iterations ("-" on failure).
for name in "${models[@]}"; do for pre in 0 1; do for seed in $SEEDS; do
    echo "$name $pre $seed"
done; done; done | xargs -P "$P" -L1 sh -c '
    it=$("$0" "$1/$2.mps" 1 2 "$3" 1088="$4" 2>/dev/null | awk "{print \$3}")
    echo "$2 $3 $4 ${it:--}"' "$BUILD/bench/lp_solve_time" "$tmp" > "$tmp/runs"
printf '%-10s | %7s %7s %7s %7s | %7s %7s %7s %7s | %5s\n' model off_file mean least most on_file mean least most on/off
for name in "${models[@]}"; do
    awk -v m="$name" '
        $1 == m && $4 != "-" { n[$2]++; s[$2] += $4; if ($3 == 0) f[$2] = $4
            if (!($2 in lo) || $4 < lo[$2]) lo[$2] = $4; if ($4 > hi[$2]) hi[$2] = $4 }
        END {
            if (!n[0] || !n[1]) { printf "%-10s | failed\n", m; exit }
            printf "%-10s | %7s %7.0f %7d %7d | %7s %7.0f %7d %7d | %5.2f\n", m, f[0], s[0] / n[0], lo[0], hi[0],
                   f[1], s[1] / n[1], lo[1], hi[1], (s[1] / n[1]) / (s[0] / n[0])
        }' "$tmp/runs"
done
# The totals are the sums of the models' means.
awk -v k="$(echo $SEEDS | wc -w)" '$4 != "-" { s[$2] += $4 }
    END { printf "%-10s | %7s %7.0f %15s | %7s %7.0f %15s | %5.2f\n", "total", "", s[0] / k, "", "", s[1] / k, "", s[1] / s[0] }' "$tmp/runs"
