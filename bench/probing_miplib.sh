#!/usr/bin/env bash
# Root probing on the MIPLIB 3 models: per model the solve time and nodes
# with probing off (ZLM_PARAM_PROBE -1), automatic (0) and level 3, the
# fixings and bounds probing reports, its time against the root relaxation
# solve, and level 3 with four probing workers against one.
#
#   bench/probing_miplib.sh [model ...]
#
# Without model names every model of models.tsv runs. LIMIT (seconds per
# solve, default 20), BUILD (default build-rel) and DATA as in
# bench/compare_mip_peers.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build-rel}"
DATA="${DATA:-../shared/data/miplib3}"
LIMIT="${LIMIT:-20}"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON >/dev/null
cmake --build "$BUILD" --target mip_solve_time >/dev/null
if [ $# -gt 0 ]; then MODELS=("$@"); else mapfile -t MODELS < <(awk -F'\t' 'NR > 1 { print $1 }' "$DATA/models.tsv"); fi

run() {  # model, then parameter settings; prints "status nodes seconds"
    "$BUILD/bench/mip_solve_time" "$DATA/$1.mps.gz" "$LIMIT" "${@:2}" 2>/dev/null | tail -1 | awk '{ print $1, $4, $5 }'
}

# The level-3 solve at display 2: the probing summary, the ticks of probing
# and of the root relaxation solve, then status, nodes and seconds.
root_figures() {
    local log
    log=$("$BUILD/bench/mip_solve_time" "$DATA/$1.mps.gz" "$LIMIT" 1035=1 2012=2 2042=3 "${@:2}" 2>/dev/null || true)
    local fixed bounds pt prt rt rrt
    fixed=$(echo "$log" | awk '/^Probing fixed/{ print $3; exit }')
    bounds=$(echo "$log" | awk '/^Probing fixed/{ print $6; exit }')
    pt=$(echo "$log" | awk '/^Probing time =/{ print $4; exit }')
    prt=$(echo "$log" | awk '/^Probing time =/{ gsub(/\(/, "", $6); print $6; exit }')
    rt=$(echo "$log" | awk '/^Root relaxation solution time =/{ print $6; exit }')
    rrt=$(echo "$log" | awk '/^Root relaxation solution time =/{ gsub(/\(/, "", $8); print $8; exit }')
    echo "${fixed:-0} ${bounds:-0} ${pt:-0} ${prt:-0} ${rt:-0} ${rrt:-0} $(echo "$log" | tail -1 | awk '{ print $1, $4, $5 }')"
}

printf '%-9s %5s %5s %7s %7s %7s %7s %8s %8s %8s %8s %8s %7s %7s\n' model fixed bounds p_tick root_tk \
    t_off t_auto t_lvl3 n_off n_auto n_lvl3 t_4wk t_1wk st_off st_3
for m in "${MODELS[@]}"; do
    [ -f "$DATA/$m.mps.gz" ] || continue
    read -r fixed bounds pt prt rt rrt s3 n3 t3 < <(root_figures "$m")
    read -r s0 n0 t0 < <(run "$m" 2042=-1)
    read -r sa na ta < <(run "$m" 2042=0)
    read -r _ _ t4 < <(run "$m" 2042=3 1067=4 2153=4)
    read -r _ _ t1 < <(run "$m" 2042=3 1067=4 2153=1)
    printf '%-9s %5s %5s %7s %7s %7.2f %7.2f %8.2f %8s %8s %8s %8.2f %7.2f %7s %7s\n' "$m" "${fixed%.}" "${bounds%.}" \
        "$prt" "$rrt" "$t0" "$ta" "$t3" "$n0" "$na" "$n3" "$t4" "$t1" "$s0" "$s3"
done
