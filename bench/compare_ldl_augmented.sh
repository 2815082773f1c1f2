#!/usr/bin/env bash
# The sequential LDL' factor of the augmented system against the Cholesky
# factor of the normal equations on every model of ../shared/data/netlib/
# and netlib-large/, at one thread: nonzeros and the best of three numeric
# factorization times of each, and their ratios (augmented over normal).
# The closing lines give the ratio of the totals of fill and of time and
# the five models where the augmented form is worst (by time ratio).
#
#   bench/compare_ldl_augmented.sh [model.mps ...]
#
# Environment: BUILD (default build-rel), TIMEOUT (seconds per model,
# default 600).
#
# Last run (52 models, Release, one thread): the augmented factor holds 0.53
# times the nonzeros of the normal equations' factor in total (1.13 without
# fit2p, whose dense column fills A·A') and takes 6.8 times as long (22.6
# without fit2p): the sequential factor eliminates column by column inside
# its dense blocks, where the Cholesky factor runs blocked kernels. Worst by
# time: dfl001 (45x time, 1.3x fill), d2q06c (15x, 2.0x), maros-r7 (11x,
# 0.8x), pilot87 (9.7x, 1.1x), pilot (7.7x, 1.1x).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build-rel}"
TIMEOUT="${TIMEOUT:-600}"
DATA=../shared/data
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON >/dev/null
cmake --build "$BUILD" -j 3 --target ldl_augmented_time >/dev/null
tmp=$(mktemp -d /tmp/zelmo_ldl.XXXXXX); trap 'rm -rf "$tmp"' EXIT

models=("$@")
if [ ${#models[@]} -eq 0 ]; then
    for set in netlib netlib-large; do
        [ -f "$DATA/$set/models.tsv" ] || continue
        while read -r name _; do
            [ -n "$name" ] && [ "${name:0:1}" != "#" ] && models+=("$DATA/$set/$name.mps.gz")
        done < <(tail -n +2 "$DATA/$set/models.tsv")
    done
fi

out="$tmp/lines"
: >"$out"
for f in "${models[@]}"; do
    [ -f "$f" ] || continue
    timeout "$TIMEOUT" "$BUILD/bench/ldl_augmented_time" "$f" >>"$out" 2>/dev/null ||
        echo "$(basename "$f") failed or timed out" >&2
done

printf '%-10s %8s %11s %9s | %7s %11s %9s | %6s %6s\n' model order nnz_aug t_aug rows nnz_normal t_normal \
    fill_r time_r
awk '
{ name=$1; order[++n]=name; N[name]=$2; na[name]=$3; ta[name]=$4; m[name]=$5; nn[name]=$6; tn[name]=$7
  fr[name]=($6 > 0 ? $3 / $6 : 0); tr[name]=($7 > 0 ? $4 / $7 : 0)
  sna += $3; snn += $6; sta += $4; stn += $7 }
END {
  for (i = 1; i <= n; ++i) { x = order[i]
    printf "%-10s %8d %11d %9.2e | %7d %11d %9.2e | %6.2f %6.2f\n", x, N[x], na[x], ta[x], m[x], nn[x], tn[x],
      fr[x], tr[x] }
  if (n) printf "\n%d models; totals: fill ratio %.2f, time ratio %.2f (augmented over normal equations)\n", n,
    (snn > 0 ? sna / snn : 0), (stn > 0 ? sta / stn : 0)
  printf "five worst by time ratio:"
  for (k = 0; k < 5; ++k) { best = ""; bt = -1
    for (i = 1; i <= n; ++i) { x = order[i]; if (x in used) continue; if (tr[x] > bt) { bt = tr[x]; best = x } }
    if (best == "") break; used[best] = 1; printf " %s (%.1fx time, %.1fx fill)", best, bt, fr[best] }
  printf "\n"
}' "$out"
