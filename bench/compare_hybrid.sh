#!/usr/bin/env bash
# ZLMhybnetopt (extraction included) against our dual simplex and CLP's dual
# simplex on the mcf family of bench/gen_large_lp (pure networks read as
# LPs) and on mcmf (networks with side rows); and our DIMACS reader against
# GLPK's on the network extracted from each mcf model.
#
#   bench/compare_hybrid.sh [arcs ...]   (default: 100000 1000000)
#
# Environment: SEED (default 1), BUILD (default build-rel), NO_BUILD=1,
# BASE (a second build folder, e.g. of an older tree, whose hybrid optimizer
# runs side by side with this one: its time and ratios follow in columns
# marked "base").
# Times are processor seconds of the solve or read alone (CLP's as it
# reports them; GLPK's read time is the wall time of glpsol --check, which
# reads and checks the file without solving). net_t is ZLMNETprimopt alone on
# the network ZLMNETextract finds (extraction not counted): the share of the
# hybrid's time that is the network solve. hyb_it and dual_it are the simplex
# iterations of the hybrid's finishing runs and of our dual simplex alone:
# on networks with side rows they tell whether the network's basis saved the
# dual any work. CLP (coinor-clp) and GLPK
# (glpk-utils) are installed only to measure.
set -euo pipefail
cd "$(dirname "$0")/.."
# CLP reaches OpenBLAS through the system's BLAS alternatives (the
# threaded build where it is installed): keep it to one thread, as Zelmo is.
export OPENBLAS_NUM_THREADS=1
BUILD="${BUILD:-build-rel}"
SEED="${SEED:-1}"
if [ "${NO_BUILD:-0}" = 0 ]; then
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON >/dev/null
    cmake --build "$BUILD" --target hyb_solve_time gen_large_lp >/dev/null
fi
tmp=$(mktemp -d /tmp/zelmo_hybrid.XXXXXX); trap 'rm -rf "$tmp"' EXIT
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(100000 1000000)

clp_time() {
    clp "$1" -dualsimplex 2>/dev/null | awk '/^Optimal objective/{for(i=1;i<=NF;i++) if($i=="time") t=$(i+1); sub(/,$/,"",t); print $3, t}'
}
glpk_read() {
    command -v glpsol >/dev/null || { echo "-"; return; }
    local s e
    s=$(date +%s.%N); glpsol --mincost "$1" --check >/dev/null 2>&1 || true; e=$(date +%s.%N)
    awk -v s="$s" -v e="$e" 'BEGIN{printf "%.3f", e-s}'
}

BASE="${BASE:-}"
printf '%-14s | %10s %8s %8s | %8s | %8s | %7s %7s | %7s %7s' model hyb_obj hyb_t net_t dual_t clp_t dual/hy clp/hy hyb_it dual_it
[ -n "$BASE" ] && printf ' | %8s %7s %7s' base_hy_t dual/bh clp/bh
printf ' | %8s %8s\n' zread glpkread
run() {
    local name=$1 file=$2 dimacs=$3
    out=$("$BUILD/bench/hyb_solve_time" "$file" $dimacs)
    read -r hv ht hi < <(echo "$out" | awk '$1=="hybrid"{print $5, $7, $9}')
    read -r dt di < <(echo "$out" | awk '$1=="dual"{print $7, $9}')
    nt=$(echo "$out" | awk '$1=="network"{print $7}')
    bt="-"
    [ -n "$BASE" ] && bt=$("$BASE/bench/hyb_solve_time" "$file" | awk '$1=="hybrid"{print $7}')
    read -r cv ct < <(clp_time "$file")
    zr=$(echo "$out" | awk '$1=="netread"{print $7}')
    gr="-"
    [ -n "$dimacs" ] && gr=$(glpk_read "$dimacs")
    awk -v n="$name" -v hv="$hv" -v ht="$ht" -v nt="${nt:--}" -v dt="$dt" -v ct="${ct:--}" -v bt="$bt" -v base="$BASE" \
        -v zr="${zr:--}" -v gr="$gr" -v hi="${hi:--}" -v di="${di:--}" 'BEGIN{
        h = ht > 0.001 ? ht : 0.001;
        printf "%-14s | %10.6g %8.3f %8s | %8.3f | %8s | %7.2f %7s | %7s %7s", n, hv, ht, nt, dt, ct, dt/h, (ct=="-"?"-":sprintf("%.2f", ct/h)), hi, di;
        if (base != "") { b = bt > 0.001 ? bt : 0.001; printf " | %8s %7.2f %7s", bt, dt/b, (ct=="-"?"-":sprintf("%.2f", ct/b)) }
        printf " | %8s %8s\n", zr, gr }'
}
for arcs in "${sizes[@]}"; do
    f="$tmp/mcf_$arcs.mps"
    "$BUILD/bench/gen_large_lp" mcf 1 "$SEED" "$f" "$arcs" >/dev/null
    run "mcf_$arcs" "$f" "$tmp/mcf_$arcs.min"
done
for scale in 1 2; do
    f="$tmp/mcmf_$scale.mps"
    "$BUILD/bench/gen_large_lp" mcmf "$scale" "$SEED" "$f" >/dev/null
    run "mcmf_$scale" "$f" ""
done
