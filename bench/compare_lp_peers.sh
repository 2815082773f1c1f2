#!/usr/bin/env bash
# Side-by-side run of Zelmo's LP optimizer and CLP's dual simplex on the
# shared netlib models, both reading the same uncompressed MPS file.
#
# Two comparisons:
#  - whole process, each time the best of three runs: ZLMlpopt through the
#    zelmo_solve example against "clp file -presolve off -dualsimplex"; on
#    these small models both are dominated by process start-up.
#  - in process, each time the mean of RUNS runs (default 10): the read and
#    solve processor times that bench/lp_solve_time measures (dual simplex,
#    presolve off) against the times CLP reports itself ("imported ... in"
#    for the read, "time" on its result line for the solve), which count
#    processor time too: on a loaded machine wall times would charge us
#    for the waits. CLP's solve time moves in steps of 0.01 s (a model of
#    3 ms shows 0.002 or 0.012), so a single run or the best of a few says
#    little on small models; the mean over many runs evens the steps out.
# PRESOLVE=on runs both with presolve on (CLP's default settings otherwise:
# "clp file -presolve on -dualsimplex"), for the presolve road's comparison.
# Prints one line per model and the totals: solved counts, answers off the
# known optimum (1e-6 relative), and the time ratios Zelmo / CLP, with the
# iteration counts of both sides and their milliseconds per iteration.
#
#   bench/compare_lp_peers.sh [data folder]     (default ../shared/data/netlib)
#
# COLD=1 times each of Zelmo's RUNS solves in a process of its own, as CLP's
# figure always is (its process's first solve): the default in-process mean
# has all but the first solve on caches and a heap the earlier solves of
# the same model warmed up, which on these small models is worth about a
# fifth of the solve time. Either way Zelmo's figure counts system time
# too (page faults on first touch, a few per cent of a cold solve), which
# CLP's, user time only, leaves out.
#
# WHOLE=0 leaves the whole-process runs out (on the larger models they
# only repeat the solves three times over). CLP (Debian
# coinor-clp) is installed only to measure; nothing in the build or the
# tests calls it.
set -euo pipefail
cd "$(dirname "$0")/.."
# CLP reaches OpenBLAS through the system's BLAS alternatives (the
# threaded build where it is installed): keep it to one thread, as Zelmo is.
export OPENBLAS_NUM_THREADS=1
BUILD="${BUILD:-build-rel}"
DATA="${1:-${DATA:-../shared/data/netlib}}"
command -v clp >/dev/null || { echo "clp not installed (apt-get install coinor-clp)"; exit 1; }
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON >/dev/null
cmake --build "$BUILD" --target zelmo_solve lp_solve_time >/dev/null
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT

best_of_three() {  # prints the best wall time in seconds of "$@"
    local best=""
    for _ in 1 2 3; do
        local t0 t1
        t0=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; t1=$(date +%s.%N)
        best=$(awk -v a="$best" -v b="$(awk -v x="$t0" -v y="$t1" 'BEGIN{print y-x}')" \
               'BEGIN{ if (a=="" || b<a) print b; else print a }')
    done
    echo "$best"
}
RUNS="${RUNS:-10}"
WHOLE="${WHOLE:-1}"
COLD="${COLD:-0}"
PRESOLVE="${PRESOLVE:-off}"
ZPRE=0; [ "$PRESOLVE" = on ] && ZPRE=1
# CLP's own read and solve times, each the mean of RUNS runs.
clp_reported() {
    local sr=0 ss=0
    for _ in $(seq "$RUNS"); do
        local out r t
        out=$(clp "$1" -presolve "$PRESOLVE" -dualsimplex 2>/dev/null || true)
        r=$(echo "$out" | awk '/imported from/{for(i=1;i<=NF;i++) if($i=="in") print $(i+1)}')
        t=$(echo "$out" | awk '/^Optimal objective/{for(i=1;i<=NF;i++) if($i=="time") print $(i+1)}')
        it=$(echo "$out" | awk '/^Optimal objective/{for(i=1;i<=NF;i++) if($i=="iterations") print $(i-1)}')
        sr=$(awk -v a="$sr" -v b="${r:-0}" 'BEGIN{print a+b}')
        ss=$(awk -v a="$ss" -v b="${t:-0}" 'BEGIN{print a+b}')
    done
    awk -v a="$sr" -v b="$ss" -v n="$RUNS" -v it="${it:-0}" 'BEGIN{printf "%.6f %.6f %d\n", a/n, b/n, it}'
}
off() { awk -v v="$1" -v o="$2" 'BEGIN{ d=v-o; if(d<0)d=-d; s=o<0?-o:o; if(s<1)s=1; print (v!="" && d<=1e-6*s) ? "ok" : "WRONG" }'; }

printf '%-10s %14s %14s %9s %9s | %9s %9s %9s %9s | %7s %7s %8s %8s\n' model zelmo clp t_zelmo t_clp \
    zread zsolve clpread clpsolve zit clpit zms/it clpms/it
zs=0; cs=0; zw=0; cw=0; n=0; tz=0; tc=0; izr=0; izs=0; icr=0; ics=0; sit=0; scit=0
while IFS=$'\t' read -r name rows cols nnz opt; do
    [ "$name" = model ] && continue
    f="$tmp/$name.mps"; gzip -dc "$DATA/$name.mps.gz" > "$f"
    zv=$("$BUILD/zelmo_solve" --quiet "$f" 2>/dev/null | awk '$1=="status"{s=$2} $1=="objective"{v=$2} END{if(s==1)print v}')
    cv=$(clp "$f" -presolve "$PRESOLVE" -dualsimplex 2>/dev/null | awk '/^Optimal objective/{print $3}')
    t1=0; t2=0
    if [ "$WHOLE" != 0 ]; then
        t1=$(best_of_three "$BUILD/zelmo_solve" --quiet "$f")
        t2=$(best_of_three clp "$f" -presolve "$PRESOLVE" -dualsimplex)
    fi
    if [ "$COLD" != 0 ]; then
        read -r zit zr zsv < <(for _ in $(seq "$RUNS"); do
            "$BUILD/bench/lp_solve_time" "$f" 1 2 "$ZPRE" 2>/dev/null || echo "0 0 0 0 0 0 0 0 0"
        done | awk '{it=$3; r+=$8; s+=$9} END{printf "%d %.6f %.6f\n", it, r/NR, s/NR}')
    else
        read -r _ _ zit _ _ _ _ zr zsv _ < <("$BUILD/bench/lp_solve_time" "$f" "$RUNS" 2 "$ZPRE" 2>/dev/null || echo "0 0 0 0 0 0 0 0 0")
    fi
    read -r cr csv cit < <(clp_reported "$f")
    zms=$(awk -v t="$zsv" -v n="$zit" 'BEGIN{ if (n>0) printf "%.4f", 1000*t/n; else print "-" }')
    cms=$(awk -v t="$csv" -v n="$cit" 'BEGIN{ if (n>0) printf "%.4f", 1000*t/n; else print "-" }')
    sit=$((sit+zit)); scit=$((scit+cit))
    izr=$(awk -v a="$izr" -v b="$zr" 'BEGIN{print a+b}'); izs=$(awk -v a="$izs" -v b="$zsv" 'BEGIN{print a+b}')
    icr=$(awk -v a="$icr" -v b="$cr" 'BEGIN{print a+b}'); ics=$(awk -v a="$ics" -v b="$csv" 'BEGIN{print a+b}')
    n=$((n+1))
    [ -n "$zv" ] && zs=$((zs+1)); [ -n "$cv" ] && cs=$((cs+1))
    [ -n "$zv" ] && [ "$(off "$zv" "$opt")" = WRONG ] && zw=$((zw+1))
    [ -n "$cv" ] && [ "$(off "$cv" "$opt")" = WRONG ] && cw=$((cw+1))
    tz=$(awk -v a="$tz" -v b="$t1" 'BEGIN{print a+b}'); tc=$(awk -v a="$tc" -v b="$t2" 'BEGIN{print a+b}')
    printf '%-10s %14s %14s %9.4f %9.4f | %9.4f %9.4f %9.4f %9.4f | %7s %7s %8s %8s\n' "$name" "${zv:-none}" "${cv:-none}" \
        "$t1" "$t2" "$zr" "$zsv" "$cr" "$csv" "$zit" "$cit" "$zms" "$cms"
done < "$DATA/models.tsv"
echo "models $n; solved: zelmo $zs, clp $cs; off the known optimum: zelmo $zw, clp $cw"
[ "$WHOLE" != 0 ] && awk -v a="$tz" -v b="$tc" 'BEGIN{printf "whole process: zelmo %.3f s, clp %.3f s, ratio zelmo/clp %.2f\n", a, b, a/b}'
awk -v a="$sit" -v b="$scit" -v s="$izs" -v c="$ics" \
    'BEGIN{ if (a>0 && b>0) printf "iterations: zelmo %d, clp %d, ratio %.2f; ms per iteration: zelmo %.4f, clp %.4f\n", a, b, a/b, 1000*s/a, 1000*c/b }'
awk -v a="$izs" -v b="$ics" 'BEGIN{printf "in process, solve: zelmo %.3f s, clp (reported) %.3f s, ratio zelmo/clp %.2f\n", a, b, a/b}'
awk -v a="$izr" -v b="$izs" -v c="$icr" -v d="$ics" \
    'BEGIN{printf "in process, read+solve: zelmo %.3f s, clp (reported) %.3f s, ratio zelmo/clp %.2f\n", a+b, c+d, (a+b)/(c+d)}'
how="mean processor times of $RUNS runs"; [ "$COLD" != 0 ] && how="$how, each of Zelmo's in a process of its own"
echo "(presolve $PRESOLVE; in process: $how; clp's solve time moves in steps of 0.01 s, its mean over the runs evens them out)"
