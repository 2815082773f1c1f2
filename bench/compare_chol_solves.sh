#!/usr/bin/env bash
# Solves per factorization of the normal-equations factor, and the cost of
# keeping the factor out of core, over the shared netlib and netlib-large
# models and the models bench/gen_large_lp writes.
#
#   bench/compare_chol_solves.sh [family ...]   (gen_large_lp families,
#                                                default transp mcf mcmf stair)
#
# Environment: BUILD (default build-rel), SCALE and SEED for gen_large_lp
# (default 1 and 1). Runs bench/chol_solve_time on every model (its lines
# are printed as they come) and ends with the totals per set: in-core
# factor and solve seconds at one thread, the largest solve/factor ratio
# (the solve the barrier takes) and the largest single-solve/factor ratio
# (without the refinement step of split dense columns),
# and the out-of-core factor and solve totals against in core. The
# out-of-core files go to a temporary folder, removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build-rel}"
SCALE="${SCALE:-1}"
SEED="${SEED:-1}"
DATA="$(cd .. && pwd)/shared/data"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON >/dev/null
cmake --build "$BUILD" --target chol_solve_time gen_large_lp >/dev/null
bin="$PWD/$BUILD/bench"
tmp=$(mktemp -d /tmp/zelmo_chol_solves.XXXXXX); trap 'rm -rf "$tmp"' EXIT
families=("$@")
[ ${#families[@]} -eq 0 ] && families=(transp mcf mcmf stair)
run_set() {
    local label=$1; shift
    local out="$tmp/$label.txt"
    : >"$out"
    for f in "$@"; do
        (cd "$tmp" && "$bin/chol_solve_time" "$f") | tee -a "$out" || true
    done
    awk -v set="$label" '
        $2 == "1"   { f1 += $5; s1 += $6; r = $8; if (r > worst) { worst = r; wm = $1 }
                      q = $11; if (q > sworst) { sworst = q; sm = $1 } }
        $2 == "ooc" { fo += $5; so += $6 }
        END { printf "== %s: factor %.4fs solve %.5fs at one thread, worst solve/factor %.3f (%s), worst single solve/factor %.3f (%s); out of core factor %.2f solve %.2f times in core\n",
                     set, f1, s1, worst, wm, sworst, sm, (f1 > 0 ? fo / f1 : 0), (s1 > 0 ? so / s1 : 0) }' "$out"
}
[ -d "$DATA/netlib" ] && run_set netlib "$DATA"/netlib/*.mps.gz
[ -d "$DATA/netlib-large" ] && run_set netlib-large "$DATA"/netlib-large/*.mps.gz
gen=()
for fam in "${families[@]}"; do
    "$bin/gen_large_lp" "$fam" "$SCALE" "$SEED" "$tmp/$fam.mps" >/dev/null
    gen+=("$tmp/$fam.mps")
done
run_set gen_large_lp "${gen[@]}"
