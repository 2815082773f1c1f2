#!/usr/bin/env bash
# Side-by-side run of Zelmo's MIP optimizer and CBC on the shared MIPLIB 3
# models: THREADS threads (default 1) and a time limit (LIMIT seconds,
# default 60) each; MODELS (a space-separated list) restricts the run to
# those models.
#
#   bench/compare_mip_peers.sh [CBC switches...]
#
# The CBC switches default to "-cuts off -heuristics off -preprocess off",
# matching what Zelmo's search has; later features rerun the script with
# theirs on (for instance "-cuts on"), and the single switch "defaults"
# runs CBC at its own defaults (no switch at all). CBC runs as
#   cbc model.mps.gz -threads THREADS -seconds LIMIT <switches> -solve
# and its own reported wall time and node count are taken. Zelmo runs
# through bench/mip_solve_time (solve time on the monotonic clock, process
# start-up excluded). ZPARAMS (optional) holds Zelmo integer parameter
# settings "id=value ..." passed on to it, for instance ZPARAMS="2080=0".
#
# Prints one line per model (answers, times, nodes, Zelmo's root gap closed:
# (bound after the root - continuous bound) / (optimum - continuous bound)),
# then, over the models both close within the limit, the ratios of total
# time and total nodes (Zelmo / CBC), the five worst models by time ratio,
# the geometric-mean time ratio over the models CBC closes (the goal list),
# and the models each side leaves open. CBC (Debian coinor-cbc) is
# installed only to measure; nothing in the build or the tests calls it.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build-rel}"
DATA="${DATA:-../shared/data/miplib3}"
LIMIT="${LIMIT:-60}"
read -r -a ZSET <<< "${ZPARAMS:-}"
THREADS="${THREADS:-1}"
MODELS="${MODELS:-}"
if [ $# -gt 0 ]; then SWITCHES=("$@"); else SWITCHES=(-cuts off -heuristics off -preprocess off); fi
if [ "${SWITCHES[*]}" = defaults ]; then SWITCHES=(); fi
command -v cbc >/dev/null || { echo "cbc not installed (apt-get install coinor-cbc)"; exit 1; }
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON >/dev/null
cmake --build "$BUILD" --target mip_solve_time >/dev/null
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT

closed() {  # status of a run that proved its answer: Zelmo 101/102/103, CBC "Optimal" or "infeasible"
    case "$1" in 101|102|103|Optimal|Infeasible) echo 1 ;; *) echo 0 ;; esac
}

printf '%-10s %14s %14s %14s %9s %9s %9s %9s %8s\n' model optimum zelmo cbc t_zelmo t_cbc n_zelmo n_cbc rootgap
: > "$tmp/both"; : > "$tmp/goal"; zopen=""; copen=""
while IFS=$'\t' read -r name rows cols ints bins opt; do
    [ "$name" = name ] && continue
    f="$DATA/$name.mps.gz"
    [ -f "$f" ] || continue
    if [ -n "$MODELS" ] && [[ " $MODELS " != *" $name "* ]]; then continue; fi
    read -r zs zv zb zn zt zr zl < <("$BUILD/bench/mip_solve_time" "$f" "$LIMIT" "1067=$THREADS" ${ZSET[@]+"${ZSET[@]}"} 2>/dev/null ||
                                      echo "fail none nan 0 0 nan nan")
    cout=$(cbc "$f" -threads "$THREADS" -seconds "$LIMIT" ${SWITCHES[@]+"${SWITCHES[@]}"} -solve 2>/dev/null || true)
    cs=$(echo "$cout" | awk '/^Result - /{ if ($0 ~ /Optimal/) print "Optimal"; else if ($0 ~ /nfeasible/) print "Infeasible"; else print "Stopped" }')
    cv=$(echo "$cout" | awk '/^Objective value:/{print $3}')
    cn=$(echo "$cout" | awk '/^Enumerated nodes:/{print $3}')
    ct=$(echo "$cout" | awk '/^Time \(Wallclock seconds\):/{print $4}')
    gap=$(awk -v r="$zr" -v l="$zl" -v o="$opt" 'BEGIN{ d=o-l; if (r=="nan" || l=="nan" || (d<1e-9 && d>-1e-9)) print "-"; else printf "%.3f", (r-l)/d }')
    printf '%-10s %14s %14s %14s %9.2f %9.2f %9s %9s %8s\n' "$name" "$opt" "$zv" "${cv:-none}" "$zt" "${ct:-0}" \
        "$zn" "${cn:-0}" "$gap"
    zc=$(closed "$zs"); cc=$(closed "${cs:-Stopped}")
    [ "$zc" = 1 ] || zopen="$zopen $name"
    [ "$cc" = 1 ] || copen="$copen $name"
    if [ "$zc" = 1 ] && [ "$cc" = 1 ]; then echo "$name $zt ${ct:-0} $zn ${cn:-0}" >> "$tmp/both"; fi
    if [ "$cc" = 1 ]; then echo "$name $zt ${ct:-0} $zc" >> "$tmp/goal"; fi
done < "$DATA/models.tsv"

echo
awk '{ zt+=$2; ct+=$3; zn+=$4; cn+=$5; n++ }
     END { if (n == 0) { print "no model closed by both"; exit }
           printf "closed by both: %d models\n", n
           rt = 0; if (ct > 0) rt = zt / ct
           rn = 0; if (cn > 0) rn = zn / cn
           printf "total time  zelmo %.2f s  cbc %.2f s  ratio %.3f\n", zt, ct, rt
           printf "total nodes zelmo %d  cbc %d  ratio %.3f\n", zn, cn, rn }' "$tmp/both"
# The goal list is the models CBC closes within the limit; a goal model Zelmo
# leaves open counts as not met, at the time it used. Times under 0.01 s
# count as 0.01 s, the step of CBC's own clock.
awk '{ z = $2 > 0.01 ? $2 : 0.01; c = $3 > 0.01 ? $3 : 0.01; s += log(z / c); n++; met += $4
       if ($4 != 1) miss = miss " " $1 }
     END { if (n == 0) exit
           printf "goal list (closed by cbc): %d models, met by zelmo %d%s\n", n, met, (miss == "" ? "" : " (not met:" miss ")")
           printf "geometric mean time ratio over the goal list: %.3f\n", exp(s / n) }' "$tmp/goal"
echo "worst five by time ratio (zelmo / cbc):"
awk '{ c = $3 > 0.005 ? $3 : 0.005; printf "  %-10s %9.3f\n", $1, $2 / c }' "$tmp/both" | sort -k2 -g -r | head -5
echo "left open by zelmo:${zopen:- none}"
echo "left open by cbc:${copen:- none}"
