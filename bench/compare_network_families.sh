#!/usr/bin/env bash
# Zelmo's network simplex (ZLMNETprimopt at the defaults) against CLP's dual
# simplex on minimum-cost flow families of bench/gen_network (random,
# transportation, assignment, capacitated transshipment, grid), the two run
# side by side, each pinned to its own processor, so both meet the same
# load of a shared machine. Prints one row per model: size, family, seed,
# our time, CLP's time, the ratio ours / CLP's, our pivots, the share of
# them that were degenerate, and whether the objectives agree to 1e-9
# relative ("ok"). With HYB=1 the hybrid optimizer (ZLMhybnetopt on the
# LP form, bench/hyb_solve_time) is timed as well, after the pair.
#
#   bench/compare_network_families.sh [arcs ...]   (default: 100000)
#
# Environment: FAMILIES (default "mcf transp assign transship grid"),
# SEEDS (default "1 2 3"), CPU_Z and CPU_C (processors for ours and CLP's,
# default 2 and 3), TIMEOUT (seconds per solve, default 3600), BUILD
# (default build-rel), NO_BUILD=1 to use the programs already built, HYB=1
# for the hybrid column. Models go to a temporary folder under /tmp.
#
# Times are processor seconds of the solve alone: bench/net_solve_time
# times ZLMNETprimopt without reading the file; CLP's is the time it
# reports. CLP (Debian coinor-clp) is installed only to measure; nothing in
# the build or the tests calls it.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build-rel}"
FAMILIES="${FAMILIES:-mcf transp assign transship grid}"
SEEDS="${SEEDS:-1 2 3}"
CPU_Z="${CPU_Z:-2}"
CPU_C="${CPU_C:-3}"
TIMEOUT="${TIMEOUT:-3600}"
HYB="${HYB:-0}"
command -v clp >/dev/null || { echo "clp not installed (apt-get install coinor-clp)"; exit 1; }
if [ "${NO_BUILD:-0}" = 0 ]; then
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON >/dev/null
    cmake --build "$BUILD" --target net_solve_time net_pivot_figures hyb_solve_time gen_network >/dev/null
fi
tmp=$(mktemp -d /tmp/zelmo_netfam.XXXXXX); trap 'rm -rf "$tmp"' EXIT
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(100000)

agree() { awk -v v="$1" -v o="$2" 'BEGIN{ if (v=="-"||o=="-") {print "-"; exit} d=v-o; if(d<0)d=-d; s=o<0?-o:o; if(s<1)s=1; print (d<=1e-9*s) ? "ok" : "DIFF" }'; }

printf '%-8s %-9s %4s %8s | %9s %9s %6s | %9s %6s | %8s %4s\n' arcs family seed nodes \
    ours clp ratio pivots degen hybrid obj
for arcs in "${sizes[@]}"; do
    for family in $FAMILIES; do
        for seed in $SEEDS; do
            f="$tmp/${family}_${arcs}_${seed}.mps"
            nodes=$("$BUILD/bench/gen_network" "$family" "$arcs" "$seed" "$f" | awk '{print $3}')
            ( timeout "$TIMEOUT" taskset -c "$CPU_Z" "$BUILD/bench/net_solve_time" "$f" 0 >"$tmp/z" 2>&1 || true ) &
            ( OPENBLAS_NUM_THREADS=1 timeout "$TIMEOUT" taskset -c "$CPU_C" clp "$f" -dualsimplex >"$tmp/c" 2>&1 || true ) &
            wait
            read -r zs zv zt < <(awk '$1=="rule"{print $4, $6, $10}' "$tmp/z") || true
            [ "${zs:-}" = 1 ] || { zv="-"; zt="-"; }
            read -r cv ct < <(awk '/^Optimal objective/{for(i=1;i<=NF;i++) if($i=="time") t=$(i+1); sub(/,$/, "", t); print $3, t}' "$tmp/c") || true
            cv="${cv:--}"; ct="${ct:--}"
            read -r piv deg < <(taskset -c "$CPU_Z" "$BUILD/bench/net_pivot_figures" "$f" 0 | awk '{print $5, $9}') || true
            hy="-"
            if [ "$HYB" != 0 ]; then
                hy=$(timeout "$TIMEOUT" taskset -c "$CPU_Z" "$BUILD/bench/hyb_solve_time" "$f" 2>/dev/null |
                     awk '$1=="hybrid"{print $7}') || true
                hy="${hy:--}"
            fi
            ratio=$(awk -v z="$zt" -v c="$ct" 'BEGIN{ if (z=="-"||c=="-"||c<=0) print "-"; else printf "%.3f", z/c }')
            printf '%-8s %-9s %4s %8s | %9s %9s %6s | %9s %6s | %8s %4s\n' "$arcs" "$family" "$seed" "$nodes" \
                "$zt" "$ct" "$ratio" "${piv:--}" "${deg:--}" "$hy" "$(agree "$zv" "$cv")"
        done
    done
done
echo "(processor seconds of the solve; ratio: ours / CLP dual; degen: share of degenerate pivots)"
