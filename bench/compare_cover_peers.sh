#!/usr/bin/env bash
# Cover cuts side by side with CBC on the shared MIPLIB 3 models, one
# thread and a time limit (LIMIT seconds, default 15) per run.
#
#   bench/compare_cover_peers.sh
#
# Per model five runs, side by side:
#   - Zelmo at its defaults (covers and GUB covers on their automatic
#     settings) and with both off (ZLM_PARAM_COVERS, ZLM_PARAM_GUBCOVERS -1),
#     through bench/mip_solve_time (which also reports the bound after the
#     root and the continuous bound);
#   - Zelmo with covers as the only cut family (flow paths off) and a node
#     limit of 1, whose best bound is the root's bound after its cut loop:
#     the root gap closed by covers;
#   - CBC at its defaults: cbc model.mps.gz -threads 1 -seconds LIMIT -solve
#     (its own reported time and nodes);
#   - CBC with its knapsack cover generator only at the root:
#     cbc model.mps.gz -threads 1 -cuts off -knapsackCuts root -maxNodes 0
#     -solve, its "Cuts at root node changed objective from A to B" line.
# Root gap closed = (root bound - continuous bound) / (optimum - continuous
# bound); rt_z and rt_c are the times of the two covers-only root runs.
# MODELS="p0033 lseu ..." restricts the run to those models. Then, over
# the models both sides close, the ratios of total time and nodes against
# CBC and against covers off, and the five worst models by time ratio
# against CBC. CBC (Debian coinor-cbc) is installed only to
# measure; nothing in the build or the tests calls it.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build-rel}"
DATA="${DATA:-../shared/data/miplib3}"
LIMIT="${LIMIT:-15}"
command -v cbc >/dev/null || { echo "cbc not installed (apt-get install coinor-cbc)"; exit 1; }
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON >/dev/null
cmake --build "$BUILD" -j "${JOBS:-4}" --target mip_solve_time >/dev/null
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
header="ZELMO Parameter File Version 12.7.0.0"
printf '%s\nZLMPARAM_MIP_Cuts_Covers -1\nZLMPARAM_MIP_Cuts_GUBCovers -1\n' "$header" > "$tmp/off.prm"
printf '%s\nZLMPARAM_MIP_Cuts_PathCut -1\nZLMPARAM_MIP_Limits_Nodes 1\n' "$header" > "$tmp/only.prm"

closed() { case "$1" in 101|102|103|Optimal|Infeasible) echo 1 ;; *) echo 0 ;; esac; }
zelmo() {  # file param-file-or-empty out
    if [ -n "$2" ]; then ORNA_ZELMO_PARAMETER_FILE="$2" "$BUILD/bench/mip_solve_time" "$1" "$LIMIT" > "$3" 2>/dev/null || echo "fail none nan 0 0 nan nan" > "$3"
    else "$BUILD/bench/mip_solve_time" "$1" "$LIMIT" > "$3" 2>/dev/null || echo "fail none nan 0 0 nan nan" > "$3"; fi
}
gapof() { awk -v r="$1" -v l="$2" -v o="$3" 'BEGIN{ d=o-l; if (r=="" || r=="nan" || l=="nan" || (d<1e-9 && d>-1e-9)) print "-"; else printf "%.3f", (r-l)/d }'; }

printf '%-9s %12s %12s %12s %8s %8s %8s %8s %8s %8s %7s %7s %6s %6s\n' model optimum zelmo cbc t_on t_off t_cbc n_on n_off n_cbc gap_z gap_c rt_z rt_c
: > "$tmp/both"
while IFS=$'\t' read -r name rows cols ints bins opt; do
    [ "$name" = name ] && continue
    f="$DATA/$name.mps.gz"
    [ -f "$f" ] || continue
    if [ -n "${MODELS:-}" ] && ! [[ " $MODELS " == *" $name "* ]]; then continue; fi
    zelmo "$f" "" "$tmp/on" & p1=$!
    zelmo "$f" "$tmp/off.prm" "$tmp/off" & p2=$!
    zelmo "$f" "$tmp/only.prm" "$tmp/only" & p3=$!
    (cbc "$f" -threads 1 -seconds "$LIMIT" -solve 2>/dev/null || true) > "$tmp/cbc" & p4=$!
    (timeout $((LIMIT * 4)) cbc "$f" -threads 1 -cuts off -knapsackCuts root -maxNodes 0 -solve 2>/dev/null || true) > "$tmp/cbcroot" & p5=$!
    wait $p1 $p2 $p3 $p4 $p5 || true
    read -r zs zv zb zn zt zr zl < "$tmp/on"
    read -r fs fv fb fn ft fr fl < "$tmp/off"
    read -r os ov ob on ot orr ol < "$tmp/only"
    cs=$(awk '/^Result - /{ if ($0 ~ /Optimal/) print "Optimal"; else if ($0 ~ /nfeasible/) print "Infeasible"; else print "Stopped" }' "$tmp/cbc")
    cv=$(awk '/^Objective value:/{print $3}' "$tmp/cbc")
    cn=$(awk '/^Enumerated nodes:/{print $3}' "$tmp/cbc")
    ct=$(awk '/^Time \(Wallclock seconds\):/{print $4}' "$tmp/cbc")
    read -r ca cb < <(awk '/Cuts at root node changed objective from/{ for (i=1;i<=NF;i++) if ($i=="from") { a=$(i+1); b=$(i+3) } } END{ print (a==""?"nan":a), (b==""?"nan":b) }' "$tmp/cbcroot")
    rc=$(awk '/^Time \(Wallclock seconds\):/{print $4}' "$tmp/cbcroot")
    gz=$(gapof "$ob" "$ol" "$opt")
    gc=$(gapof "$cb" "$ca" "$opt")
    printf '%-9s %12s %12s %12s %8.2f %8.2f %8.2f %8s %8s %8s %7s %7s %6.2f %6.2f\n' "$name" "$opt" "$zv" "${cv:-none}" \
        "$zt" "$ft" "${ct:-0}" "$zn" "$fn" "${cn:-0}" "$gz" "$gc" "$ot" "${rc:-0}"
    if [ "$(closed "$zs")" = 1 ] && [ "$(closed "$fs")" = 1 ] && [ "$(closed "${cs:-Stopped}")" = 1 ]; then
        echo "$name $zt $ft ${ct:-0} $zn $fn ${cn:-0}" >> "$tmp/both"
    fi
done < "$DATA/models.tsv"

echo
awk '{ zt+=$2; ft+=$3; ct+=$4; zn+=$5; fn+=$6; cn+=$7; n++ }
     END { if (n == 0) { print "no model closed by all three runs"; exit }
           printf "closed by covers on, covers off and cbc: %d models\n", n
           printf "total time  on %.2f s  off %.2f s  cbc %.2f s   on/cbc %.3f  on/off %.3f\n", zt, ft, ct, (ct>0?zt/ct:0), (ft>0?zt/ft:0)
           printf "total nodes on %d  off %d  cbc %d   on/cbc %.3f  on/off %.3f\n", zn, fn, cn, (cn>0?zn/cn:0), (fn>0?zn/fn:0) }' "$tmp/both"
echo "worst five by time ratio (covers on / cbc):"
awk '{ c = $4 > 0.005 ? $4 : 0.005; printf "  %-10s %9.3f\n", $1, $2 / c }' "$tmp/both" | sort -k2 -g -r | head -5
