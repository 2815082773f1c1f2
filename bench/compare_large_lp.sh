#!/usr/bin/env bash
# Zelmo's dual and primal simplex against CLP's dual simplex on large
# sparse models that bench/gen_large_lp writes (10k to 100k rows and
# columns): where the netlib comparison of compare_lp_peers.sh is about
# small models, this one shows how the per-iteration work scales.
#
#   bench/compare_large_lp.sh [family ...]     (default: all five families)
#
# Environment: SCALE (size multiplier, default 1), SEED (default 1), RUNS
# (solves per model and solver, default 1), TIMEOUT (seconds per solve,
# default 900), PRIMAL=0 to leave the primal simplex out, BUILD (default
# build-rel). The models go to a temporary folder under /tmp.
#
# Times are processor seconds of the solve alone, presolve off on both
# sides: bench/lp_solve_time's mean solve time, and the "time" CLP reports on
# its result line (processor time too). Prints per model its size, the
# iterations and times of each solver, the ratio Zelmo dual / CLP, and
# whether the objective values agree (1e-6 relative). CLP (Debian
# coinor-clp) is installed only to measure; nothing in the build or the
# tests calls it.
set -euo pipefail
cd "$(dirname "$0")/.."
# CLP reaches OpenBLAS through the system's BLAS alternatives (the
# threaded build where it is installed): keep it to one thread, as Zelmo is.
export OPENBLAS_NUM_THREADS=1
BUILD="${BUILD:-build-rel}"
SCALE="${SCALE:-1}"
SEED="${SEED:-1}"
RUNS="${RUNS:-1}"
TIMEOUT="${TIMEOUT:-900}"
PRIMAL="${PRIMAL:-1}"
command -v clp >/dev/null || { echo "clp not installed (apt-get install coinor-clp)"; exit 1; }
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON >/dev/null
cmake --build "$BUILD" --target lp_solve_time gen_large_lp >/dev/null
tmp=$(mktemp -d /tmp/zelmo_large_lp.XXXXXX); trap 'rm -rf "$tmp"' EXIT
families=("$@")
[ ${#families[@]} -eq 0 ] && families=(transp mcf mcmf stair cover)

# status value iterations cpu_solve of Zelmo with the given method, or "- - - -".
zelmo_run() {
    local out
    out=$(timeout "$TIMEOUT" "$BUILD/bench/lp_solve_time" "$1" "$RUNS" "$2" 2>/dev/null) || { echo "- - - -"; return; }
    echo "$out" | awk '{print $1, $2, $3, $9}'
}
# value iterations mean solve time of CLP over RUNS runs, or "- - -".
clp_run() {
    local sum=0 v="" it="" out t
    for _ in $(seq "$RUNS"); do
        out=$(timeout "$TIMEOUT" clp "$1" -presolve off -dualsimplex 2>/dev/null) || { echo "- - -"; return; }
        read -r v it t < <(echo "$out" | awk '/^Optimal objective/{for(i=1;i<=NF;i++){if($i=="time")t=$(i+1); if($i=="iterations")n=$(i-1)} print $3, n, t}')
        [ -z "$v" ] && { echo "- - -"; return; }
        sum=$(awk -v a="$sum" -v b="$t" 'BEGIN{print a+b}')
    done
    echo "$v $it $(awk -v a="$sum" -v n="$RUNS" 'BEGIN{printf "%.3f", a/n}')"
}
agree() { awk -v v="$1" -v o="$2" 'BEGIN{ if (v=="-"||o=="-") {print "-"; exit} d=v-o; if(d<0)d=-d; s=o<0?-o:o; if(s<1)s=1; print (d<=1e-6*s) ? "ok" : "DIFF" }'; }

printf '%-8s %7s %7s %8s | %7s %8s | %7s %8s | %7s %8s | %6s %5s %5s\n' model rows cols nnz \
    it_dual t_dual it_prim t_prim it_clp t_clp ratio dual prim
tz=0; tc=0
for fam in "${families[@]}"; do
    f="$tmp/$fam.mps"
    read -r _ _ rows _ cols _ nnz < <("$BUILD/bench/gen_large_lp" "$fam" "$SCALE" "$SEED" "$f")
    read -r cv cit ct < <(clp_run "$f")
    read -r ds dv dit dt < <(zelmo_run "$f" 2)
    ps="-" pv="-" pit="-" pt="-"
    [ "$PRIMAL" != 0 ] && read -r ps pv pit pt < <(zelmo_run "$f" 1)
    [ "$ds" != 1 ] && dv="-"
    [ "$ps" != 1 ] && pv="-"
    ratio=$(awk -v a="$dt" -v b="$ct" 'BEGIN{ if (a=="-"||b=="-"||b<=0) print "-"; else printf "%.2f", a/b }')
    if [ "$dt" != "-" ] && [ "$ct" != "-" ]; then
        tz=$(awk -v a="$tz" -v b="$dt" 'BEGIN{print a+b}'); tc=$(awk -v a="$tc" -v b="$ct" 'BEGIN{print a+b}')
    fi
    printf '%-8s %7s %7s %8s | %7s %8s | %7s %8s | %7s %8s | %6s %5s %5s\n' "$fam" "$rows" "$cols" "$nnz" \
        "$dit" "$dt" "$pit" "$pt" "$cit" "$ct" "$ratio" "$(agree "$dv" "$cv")" "$(agree "$pv" "$cv")"
done
awk -v a="$tz" -v b="$tc" 'BEGIN{ if (b>0) printf "dual solve total: zelmo %.2f s, clp %.2f s, ratio zelmo/clp %.2f\n", a, b, a/b }'
echo "(processor seconds of the solve, presolve off, mean of $RUNS run(s); ok: the objective agrees with CLP's)"
