#!/usr/bin/env bash
# Zelmo's network simplex (ZLMNETprimopt, each pricing rule) against CLP's
# primal and dual simplex on the same minimum-cost flow problems as LPs:
# the mcf family of bench/gen_large_lp, written as MPS, from 10^4 to 10^6
# arcs. Our dual simplex on the LP form (bench/lp_solve_time) is shown for
# reference.
#
#   bench/compare_network.sh [arcs ...]   (default: 10000 50000 100000 200000 500000 1000000)
#
# Environment: SEEDS (default "1 2 3"), TIMEOUT (seconds per solve, default
# 1200), DUAL=0 to leave our dual simplex out, CLP_PRIMAL=0 to leave CLP's
# primal simplex out, BUILD (default build-rel), NO_BUILD=1 to use the
# programs already in $BUILD/bench as they are. The models go to a
# temporary folder under /tmp.
#
# Times are processor seconds of the solve alone: bench/net_solve_time
# times ZLMNETprimopt (reading the MPS file and building the network are
# timed apart and not counted); CLP's are the times it reports. The ratio is
# CLP's faster side over our default rule (0); "ok" when the objectives
# agree to 1e-9 relative. CLP (Debian coinor-clp) is installed only to
# measure; nothing in the build or the tests calls it.
set -euo pipefail
cd "$(dirname "$0")/.."
# CLP reaches OpenBLAS through the system's BLAS alternatives (the
# threaded build where it is installed): keep it to one thread, as Zelmo is.
export OPENBLAS_NUM_THREADS=1
BUILD="${BUILD:-build-rel}"
SEEDS="${SEEDS:-1 2 3}"
TIMEOUT="${TIMEOUT:-1200}"
DUAL="${DUAL:-1}"
CLP_PRIMAL="${CLP_PRIMAL:-1}"
command -v clp >/dev/null || { echo "clp not installed (apt-get install coinor-clp)"; exit 1; }
if [ "${NO_BUILD:-0}" = 0 ]; then
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON >/dev/null
    cmake --build "$BUILD" --target net_solve_time lp_solve_time gen_large_lp >/dev/null
fi
tmp=$(mktemp -d /tmp/zelmo_network.XXXXXX); trap 'rm -rf "$tmp"' EXIT
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(10000 50000 100000 200000 500000 1000000)

# value time of one CLP run with the given algorithm flag, or "- -".
clp_run() {
    local out
    out=$(timeout "$TIMEOUT" clp "$1" "$2" 2>/dev/null) || { echo "- -"; return; }
    echo "$out" | awk '/^Optimal objective/{for(i=1;i<=NF;i++) if($i=="time") t=$(i+1); sub(/,$/, "", t); v=$3; f=1}
                       END{ if (f) print v, t; else print "- -" }'
}
agree() { awk -v v="$1" -v o="$2" 'BEGIN{ if (v=="-"||o=="-") {print "-"; exit} d=v-o; if(d<0)d=-d; s=o<0?-o:o; if(s<1)s=1; print (d<=1e-9*s) ? "ok" : "DIFF" }'; }

printf '%-8s %4s %7s | %8s %7s | %8s %7s | %8s %7s | %7s %7s | %7s | %6s %4s\n' arcs seed nodes \
    it_r0 t_r0 it_r1 t_r1 it_r2 t_r2 clp_pri clp_dua z_dual ratio obj
min_ratio=""
for arcs in "${sizes[@]}"; do
    for seed in $SEEDS; do
        f="$tmp/mcf_${arcs}_${seed}.mps"
        "$BUILD/bench/gen_large_lp" mcf 1 "$seed" "$f" "$arcs" >/dev/null
        out=$(timeout "$TIMEOUT" "$BUILD/bench/net_solve_time" "$f" 0,1,2 || true)
        nodes=$(echo "$out" | awk '/^read/{print $6}')
        declare -A it=() tm=() val=()
        for r in 0 1 2; do
            # A rule with no line (the solve failed or timed out) shows "-"
            # instead of ending the script.
            s="" v="" i="" t=""
            read -r s v i t < <(echo "$out" | awk -v r="$r" '$1=="rule" && $2==r {print $4, $6, $8, $10}') || true
            if [ "${s:-}" = 1 ]; then it[$r]=$i; tm[$r]=$t; val[$r]=$v; else it[$r]="-"; tm[$r]="-"; val[$r]="-"; fi
        done
        cp="- -"
        [ "$CLP_PRIMAL" != 0 ] && cp=$(clp_run "$f" -primalsimplex)
        cd_=$(clp_run "$f" -dualsimplex)
        read -r cpv cpt <<<"$cp"
        read -r cdv cdt <<<"$cd_"
        zd="-"
        if [ "$DUAL" != 0 ]; then
            zd=$(timeout "$TIMEOUT" "$BUILD/bench/lp_solve_time" "$f" 1 2 2>/dev/null | awk '{print $9}' || echo "-")
            [ -z "$zd" ] && zd="-"
        fi
        best=$(awk -v a="$cpt" -v b="$cdt" 'BEGIN{ if (a=="-") print b; else if (b=="-") print a; else print (a<b)?a:b }')
        ref=$cdv; [ "$ref" = "-" ] && ref=$cpv
        ratio=$(awk -v c="$best" -v z="${tm[0]}" 'BEGIN{ if (c=="-"||z=="-"||z<=0) print "-"; else printf "%.1f", c/z }')
        if [ "$ratio" != "-" ]; then
            min_ratio=$(awk -v m="$min_ratio" -v r="$ratio" 'BEGIN{ if (m==""||r<m) print r; else print m }')
        fi
        printf '%-8s %4s %7s | %8s %7s | %8s %7s | %8s %7s | %7s %7s | %7s | %6s %4s\n' "$arcs" "$seed" "${nodes:--}" \
            "${it[0]}" "${tm[0]}" "${it[1]}" "${tm[1]}" "${it[2]}" "${tm[2]}" "$cpt" "$cdt" "$zd" "$ratio" \
            "$(agree "${val[0]}" "$ref")"
        unset it tm val
    done
done
echo "smallest ratio CLP (faster) / Zelmo (rule 0): ${min_ratio:--}"
echo "(processor seconds of the solve; r0..r2: ZLM_PARAM_NETPPRIIND; z_dual: our dual simplex on the LP form)"
