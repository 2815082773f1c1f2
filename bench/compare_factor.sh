#!/usr/bin/env bash
# The numeric Cholesky factorization of A·Θ·A' (Θ from a fixed interior
# point, no presolve, no dense-column split) on every model of
# ../shared/data/netlib/ and netlib-large/ and on the families of
# bench/gen_large_lp, at 1, 2 and 8 threads, with a dense LAPACK reference
# (dpotrf on OpenBLAS) where the matrix has at most 4000 rows; then a dense
# matrix of order 2000 (one supernode) against dpotrf.
#
#   bench/compare_factor.sh [model.mps ...]   (default: all of the above)
#
# Environment: BUILD (default build-rel), SCALE (gen_large_lp, default 1),
# SEED (default 1), TIMEOUT (seconds per model, default 600). Per model: rows of the factor, nonzeros of L and the
# fill (over the lower triangle of A·A'), the best time of three
# factorizations and its GFlop/s at each thread count, whether each count
# repeated its bits, and the dense reference's time and GFlop/s. The
# closing lines give the total time per thread count, the mean GFlop/s on
# the netlib-large models at one thread and the five slowest models.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build-rel}"
SCALE="${SCALE:-1}"
SEED="${SEED:-1}"
TIMEOUT="${TIMEOUT:-600}"
DATA=../shared/data
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON >/dev/null
cmake --build "$BUILD" --target chol_factor_time gen_large_lp >/dev/null
tmp=$(mktemp -d /tmp/zelmo_factor.XXXXXX); trap 'rm -rf "$tmp"' EXIT

models=("$@")
if [ ${#models[@]} -eq 0 ]; then
    for set in netlib netlib-large; do
        [ -f "$DATA/$set/models.tsv" ] || continue
        while read -r name _; do
            [ -n "$name" ] && [ "${name:0:1}" != "#" ] && models+=("$DATA/$set/$name.mps.gz")
        done < <(tail -n +2 "$DATA/$set/models.tsv")
    done
    for fam in transp mcf mcmf stair cover; do
        "$BUILD/bench/gen_large_lp" "$fam" "$SCALE" "$SEED" "$tmp/$fam.mps" >/dev/null
        models+=("$tmp/$fam.mps")
    done
fi

out="$tmp/lines"
: >"$out"
for f in "${models[@]}"; do
    [ -f "$f" ] || continue
    timeout "$TIMEOUT" "$BUILD/bench/chol_factor_time" "$f" >>"$out" 2>/dev/null ||
        echo "$(basename "$f") failed or timed out" >&2
done
"$BUILD/bench/chol_factor_time" --dense 2000 >>"$out"

large=" $(tail -n +2 "$DATA/netlib-large/models.tsv" 2>/dev/null | awk '{printf "%s ", $1}')"
printf '%-10s %10s %6s | %8s %6s | %8s %6s | %8s %6s | %3s | %8s %6s\n' model nnzL fill \
    t1 gf1 t2 gf2 t8 gf8 rep t_dense gf_dense
awk -v large="$large" '
{ name=$1; T=$2; t[name,T]=$3; gf[name,T]=$4; nnz[name]=$5; fill[name]=$6; dt[name]=$8; dg[name]=$9
  rep[name]=(rep[name]=="" ? $10 : rep[name] && $10); if (!(name in seen)) { seen[name]=1; order[++n]=name } }
END {
  for (i = 1; i <= n; ++i) {
    m = order[i]
    printf "%-10s %10d %6.2f | %8.4f %6.2f | %8.4f %6.2f | %8.4f %6.2f | %3s | %8.4f %6.2f\n", m, nnz[m], fill[m],
      t[m,1], gf[m,1], t[m,2], gf[m,2], t[m,8], gf[m,8], rep[m] ? "yes" : "NO", dt[m], dg[m]
    if (m !~ /^dense/) { s1 += t[m,1]; s2 += t[m,2]; s8 += t[m,8] }
    if (index(large, " " m " ")) { lg += gf[m,1]; ln++ }
  }
  printf "\ntotal factorization time: %.3f s at 1 thread, %.3f s at 2, %.3f s at 8\n", s1, s2, s8
  if (ln) printf "mean GFlop/s on the netlib-large models at 1 thread: %.2f\n", lg / ln
  printf "five slowest at 1 thread:"
  for (k = 0; k < 5; ++k) { best = ""; bt = -1
    for (i = 1; i <= n; ++i) { m = order[i]; if (m ~ /^dense/ || (m in used)) continue; if (t[m,1] > bt) { bt = t[m,1]; best = m } }
    if (best == "") break; used[best] = 1; printf " %s (%.3f s)", best, bt }
  printf "\n"
}' "$out"
