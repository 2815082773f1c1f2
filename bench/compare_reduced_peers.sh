#!/usr/bin/env bash
# Whether a gap in dual iterations with presolve on lies in the reduced
# problem or in the dual itself: per model, the iterations of
#  - our presolved solve (ZLMlpopt, dual, presolve on) and CLP's
#    ("clp model -presolve on -dualsimplex"),
#  - both duals on our reduced problem, as bench/presolved_write writes it,
#    with presolve off ("clp reduced -presolve off -dualsimplex").
# When CLP's dual takes about as many iterations on our reduced problem as
# ours does, while its own presolve leaves it fewer, the reduced problems
# differ; when CLP takes fewer on ours too, our dual is the lead. Counts
# on one model move by tenths with the order of the columns, so read the
# totals. The written file holds a range as an equality row with its range
# column, as the reduced problem does. Our dual boxes the columns with one
# finite bound only on a problem it presolved itself, not on the file read
# back: the first and third columns differ by that. The fifth column is
# CLP's dual on our reduced problem with those boxes written in as bounds
# (presolved_write -boxes, written in the same call), near the problem our
# presolved solve works on: set against the first column, it tells our
# dual from the reduced problem.
# SEED (default 0) sets the reader's row and column order (hidden parameter
# 1088) on our side; one order's counts move by tenths, so compare several.
#
#   bench/compare_reduced_peers.sh [data folder]   (default ../shared/data/netlib-large)
#
# CLP (Debian coinor-clp) is installed only to measure.
set -euo pipefail
cd "$(dirname "$0")/.."
# CLP reaches OpenBLAS through the system's BLAS alternatives (the
# threaded build where it is installed): keep it to one thread, as Zelmo is.
export OPENBLAS_NUM_THREADS=1
BUILD="${BUILD:-build-rel}"
DATA="${1:-../shared/data/netlib-large}"
command -v clp >/dev/null || { echo "clp not installed (apt-get install coinor-clp)"; exit 1; }
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON >/dev/null
cmake --build "$BUILD" --target lp_solve_time presolved_write >/dev/null
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
clp_iterations() {  # iterations of CLP's dual on $1 with presolve $2, or "-"
    clp "$1" -presolve "$2" -dualsimplex 2>/dev/null |
        awk '/^Optimal objective/{for(i=1;i<=NF;i++) if($i ~ /^iterations/) it=$(i-1)} END{print it==""?"-":it}'
}
SEED="${SEED:-0}"
printf '%-10s %9s %9s | %9s %9s %9s %8s\n' model zelmo_pre clp_pre z_reduced clp_red clp_box size
sz=0; sc=0; rz=0; rc=0; bc=0
while IFS=$'\t' read -r name rows cols nnz opt; do
    [ "$name" = model ] && continue
    f="$tmp/$name.mps"; r="$tmp/$name.red.mps"; b="$tmp/$name.box.mps"
    gzip -dc "$DATA/$name.mps.gz" > "$f"
    zp=$("$BUILD/bench/lp_solve_time" "$f" 1 2 1 1088="$SEED" 2>/dev/null | awk '{print $3}')
    cp=$(clp_iterations "$f" on)
    size=$("$BUILD/bench/presolved_write" "$f" "$r" -boxes "$b" 1088="$SEED" 2>/dev/null | awk '$1 == "unreduced" {print "-"; next} {print $1 "x" $2}')
    zr=-; cr=-; br=-
    if [ -f "$r" ]; then
        zr=$("$BUILD/bench/lp_solve_time" "$r" 1 2 0 2>/dev/null | awk '{print $3}')
        cr=$(clp_iterations "$r" off)
        [ -f "$b" ] && br=$(clp_iterations "$b" off)
    fi
    printf '%-10s %9s %9s | %9s %9s %9s %8s\n' "$name" "$zp" "$cp" "$zr" "$cr" "$br" "$size"
    if [ "$zr" != - ] && [ "$cr" != - ] && [ "$br" != - ] && [ -n "$zp" ] && [ "$cp" != - ]; then
        sz=$((sz + zp)); sc=$((sc + cp)); rz=$((rz + zr)); rc=$((rc + cr)); bc=$((bc + br))
    fi
    rm -f "$f" "$r" "$b"
done < "$DATA/models.tsv"
printf '%-10s %9d %9d | %9d %9d %9d\n' total "$sz" "$sc" "$rz" "$rc" "$bc"
