#!/usr/bin/env bash
# Side by side on convex QPs: Zelmo's ZLMbaropt (the normal-equations
# barrier on the separable form presolve builds, no crossover) against
# "clp model.mps -barrier" (Debian coinor-clp; its barrier's answer needs
# its crossover on these, so its time includes it) and cvxopt's solvers.qp
# (Debian python3-cvxopt through bench/qp_cvxopt.py, run with Debian's own
# /usr/bin/python3; its time is the solver call alone). Both peers are
# installed only to measure; nothing in the build or the tests calls them.
#
#   bench/compare_qp_peers.sh [data folder]   (default ../shared/data/maros-meszaros)
#
# Every model of the folder's models.tsv is decompressed into a scratch
# folder for the peers (CLP reads these files only with FREE on the NAME
# line); every peer run has a time limit of LIMIT seconds (default 600).
# All three run pinned to the same CORES (default 0-2), Zelmo with THREADS
# threads (default 3). Then GEN_SIZES (default "500 1000 2000 5000")
# generated QPs with a known optimum (bench/qp_generate.py) run beside the
# peers, and BIG_SIZES (default "20000 100000") by Zelmo alone.
#
# Closing note: solved counts and objective agreement with models.tsv
# (1e-6 relative, absolute below 1), the models a peer failed on, the ratio
# of total times Zelmo / peer over the models all three solve, and the
# five models with the worst ratio against each peer.
set -uo pipefail
cd "$(dirname "$0")/.."
export OPENBLAS_NUM_THREADS=1
BUILD="${BUILD:-build-rel}"
DATA="${1:-${DATA:-../shared/data/maros-meszaros}}"
LIMIT="${LIMIT:-600}"
CORES="${CORES:-0-2}"
THREADS="${THREADS:-3}"
GEN_SIZES="${GEN_SIZES:-500 1000 2000 5000}"
BIG_SIZES="${BIG_SIZES:-20000 100000}"
PY=/usr/bin/python3
command -v clp >/dev/null || { echo "clp not installed (apt-get install coinor-clp)"; exit 1; }
$PY -c "import cvxopt" 2>/dev/null || { echo "cvxopt not installed (apt-get install python3-cvxopt)"; exit 1; }
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON >/dev/null
cmake --build "$BUILD" --target barrier_solve_time >/dev/null
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
pin() { taskset -c "$CORES" "$@"; }

zelmo_run() {  # status objective seconds
    local out
    out=$(pin timeout "$LIMIT" "$BUILD/bench/barrier_solve_time" "$1" 1 b "$THREADS" 1 2>/dev/null | tail -1)
    [ -n "$out" ] || { echo "limit nan $LIMIT"; return; }
    echo "$out" | awk '{print ($1==1?"optimal":"status" $1), $2, $6}'
}
clp_run() {  # status objective seconds (wall, the whole clp process)
    local t0 t1 out st
    t0=$(date +%s.%N)
    out=$(pin timeout "$LIMIT" clp "$1" -barrier 2>/dev/null); st=$?
    t1=$(date +%s.%N)
    local secs; secs=$(awk -v a="$t0" -v b="$t1" 'BEGIN{printf "%.3f", b-a}')
    [ $st -eq 124 ] && { echo "limit nan $secs"; return; }
    local obj; obj=$(echo "$out" | awk '/^Optimal objective/{print $3; exit}')
    [ -n "$obj" ] && echo "optimal $obj $secs" || echo "failed nan $secs"
}
cvx_run() {  # status objective seconds (solver call)
    local out
    out=$(pin timeout "$LIMIT" $PY bench/qp_cvxopt.py "$1" 2>/dev/null | tail -1)
    [ -n "$out" ] || { echo "limit nan $LIMIT"; return; }
    echo "$out" | awk '{print $1, $2, $4}'
}
agree() { awk -v v="$1" -v o="$2" 'BEGIN{ if (v=="nan"||v=="") {print "-"; exit} d=v-o; if(d<0)d=-d; s=o<0?-o:o; if(s<1)s=1; print (d<=1e-6*s)?"ok":"OFF" }'; }

res="$tmp/results.txt"
printf '%-10s %16s %4s %8s | %16s %4s %8s | %16s %4s %8s\n' model zelmo ok t_zelmo clp ok t_clp cvxopt ok t_cvx
run_one() {  # name file reference
    local name=$1 file=$2 ref=$3 plain="$tmp/$1.mps"
    if [[ "$file" == *.gz ]]; then zcat "$file" > "$plain"; elif [ "$file" != "$plain" ]; then cp "$file" "$plain"; fi
    sed -i '1s/^NAME\(.*\)$/NAME\1 FREE/' "$plain"
    read -r zs zo zt <<<"$(zelmo_run "$file")"
    read -r cs co ct <<<"$(clp_run "$plain")"
    read -r vs vo vt <<<"$(cvx_run "$plain")"
    local za ca va; za=$(agree "$zo" "$ref"); ca=$(agree "$co" "$ref"); va=$(agree "$vo" "$ref")
    printf '%-10s %16s %4s %8s | %16s %4s %8s | %16s %4s %8s\n' "$name" "$zo" "$za" "$zt" "$co" "$ca" "$ct" "$vo" "$va" "$vt"
    echo "$name $zs $za $zt $cs $ca $ct $vs $va $vt" >> "$res"
    rm -f "$plain"
}
tail -n +2 "$DATA/models.tsv" | while IFS=$'\t' read -r name _ _ _ _ ref _; do
    f="$DATA/$name.mps.gz"; [ -f "$f" ] || f="$DATA/$name.mps"
    [ -f "$f" ] && run_one "$name" "$f" "$ref"
done
for n in $GEN_SIZES; do
    ref=$($PY bench/qp_generate.py "$n" 7 "$tmp/gen$n.mps")
    run_one "gen$n" "$tmp/gen$n.mps" "$ref"
done
for n in $BIG_SIZES; do
    ref=$($PY bench/qp_generate.py "$n" 7 "$tmp/gen$n.mps")
    read -r zs zo zt <<<"$(zelmo_run "$tmp/gen$n.mps")"
    printf '%-10s %16s %4s %8s | (Zelmo alone)\n' "gen$n" "$zo" "$(agree "$zo" "$ref")" "$zt"
    rm -f "$tmp/gen$n.mps"
done
echo
awk '
{ n++; if ($3=="ok") zok++; if ($6=="ok") cok++; if ($9=="ok") vok++;
  if ($3!="ok") zf = zf " " $1; if ($6!="ok") cf = cf " " $1; if ($9!="ok") vf = vf " " $1;
  if ($3=="ok" && $6=="ok" && $9=="ok") { both++; tz += $4; tc += $7; tv += $10;
    rc[$1] = $4 / ($7 > 0.001 ? $7 : 0.001); rv[$1] = $4 / ($10 > 0.001 ? $10 : 0.001) } }
END {
  printf "models %d: at the reference (1e-6) Zelmo %d, CLP %d, cvxopt %d\n", n, zok, cok, vok;
  printf "Zelmo off or failed:%s\nCLP off or failed:%s\ncvxopt off or failed:%s\n", zf, cf, vf;
  if (both > 0) printf "over the %d models all three solve: Zelmo %.2f s, CLP %.2f s, cvxopt %.2f s; ratio Zelmo/CLP %.3f, Zelmo/cvxopt %.3f\n", both, tz, tc, tv, tz/tc, tz/tv;
  for (k = 0; k < 5; k++) { best = ""; for (m in rc) if (best == "" || rc[m] > rc[best]) best = m; if (best == "") break; wc = wc sprintf(" %s(%.2f)", best, rc[best]); delete rc[best] }
  for (k = 0; k < 5; k++) { best = ""; for (m in rv) if (best == "" || rv[m] > rv[best]) best = m; if (best == "") break; wv = wv sprintf(" %s(%.2f)", best, rv[best]); delete rv[best] }
  printf "worst five against CLP:%s\nworst five against cvxopt:%s\n", wc, wv }' "$res"
