#!/usr/bin/env bash
# What the primal heuristics give on the shared MIPLIB 3 models, with
# Zelmo's heuristics on (default frequency) and off (ZLM_PARAM_HEURFREQ -1),
# side by side with CBC at its defaults (heuristics on), one thread each:
#
#   bench/compare_mip_heuristics.sh
#
# Per model, each side's own reported time to the first incumbent (Zelmo
# with a solution limit of 1, CBC with -maxSolutions 1) and that
# incumbent's gap |z - z*| / max(1, |z*|), the gap of the incumbent at the
# end of the root (Zelmo node limit 0, CBC -maxNodes 0), and the full solve
# under LIMIT seconds (default 60): time and nodes. Then the number of
# models with a root incumbent on each side, the ratios of total time and
# nodes over the models both close (Zelmo on / CBC, and Zelmo on / off), and
# the five worst models against CBC by time ratio, and on each side the
# models whose first incumbent came before the root LP.
#
# OFF_FREQ (default -1) and OFF_START (default 1) set the other Zelmo side:
# OFF_FREQ=0 OFF_START=0 compares the set-up's start points on and off
# with every other heuristic on. CBC (Debian coinor-cbc)
# is installed only to measure; nothing in the build or the tests calls it.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build-rel}"
DATA="${DATA:-../shared/data/miplib3}"
LIMIT="${LIMIT:-60}"
OFF_FREQ="${OFF_FREQ:--1}"
OFF_START="${OFF_START:-1}"
command -v cbc >/dev/null || { echo "cbc not installed (apt-get install coinor-cbc)"; exit 1; }
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON >/dev/null
cmake --build "$BUILD" --target mip_heur_time >/dev/null
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT

cbc_run() {  # file, switches...: status objective nodes seconds
    local f=$1; shift
    local out
    out=$(cbc "$f" -threads 1 "$@" -solve 2>/dev/null || true)
    echo "$out" | awk '
        /^Result - /{ st = ($0 ~ /Optimal/) ? "Optimal" : ($0 ~ /nfeasible/) ? "Infeasible" : "Stopped" }
        /^Objective value:/{ v = $3 }
        /^Enumerated nodes:/{ n = $3 }
        /^Time \(Wallclock seconds\):/{ t = $4 }
        /^No feasible solution found/{ v = "none" }
        END { if (v == "") v = "none"; printf "%s %s %s %s\n", st == "" ? "Stopped" : st, v, n == "" ? 0 : n, t == "" ? 0 : t }'
}
gap() { awk -v z="$1" -v o="$2" 'BEGIN{ if (z == "none") { print "-"; exit } d = z - o; if (d < 0) d = -d;
                                        m = o < 0 ? -o : o; if (m < 1) m = 1; printf "%.4f", d / m }'; }
closed() { case "$1" in 101|102|103|Optimal|Infeasible) echo 1 ;; *) echo 0 ;; esac; }

while IFS=$'\t' read -r name rows cols ints bins opt; do
    [ "$name" = name ] && continue
    f="$DATA/$name.mps.gz"
    [ -f "$f" ] || continue
    echo "$name $opt" >> "$tmp/models"
    ( "$BUILD/bench/mip_heur_time" "$f" "$LIMIT" 0 1 2>/dev/null || echo "none none none fail none 0 0 -1" ) > "$tmp/$name.on" &
    ( "$BUILD/bench/mip_heur_time" "$f" "$LIMIT" "$OFF_FREQ" "$OFF_START" 2>/dev/null ||
      echo "none none none fail none 0 0 -1" ) > "$tmp/$name.off" &
    ( cbc_run "$f" -maxSolutions 1; cbc_run "$f" -maxNodes 0; cbc_run "$f" -seconds "$LIMIT" ) > "$tmp/$name.cbc" &
    wait
done < "$DATA/models.tsv"

printf '%-9s %9s %9s %9s %8s %8s %8s %8s %8s %9s %9s %9s %9s %9s %9s\n' model t1_zlm t1_off t1_cbc gap1_zlm \
    gap1_cbc gapR_zlm gapR_off gapR_cbc t_on t_off t_cbc n_on n_off n_cbc
: > "$tmp/both"; : > "$tmp/onoff"; zroot=0; croot=0; zearly=0; oearly=0; early=""
while read -r name opt; do
    read -r zt1 zv1 zvr zs zv zn zt zit < "$tmp/$name.on"
    read -r ot1 ov1 ovr os ov on ot oit < "$tmp/$name.off"
    { read -r c1s c1v c1n c1t; read -r crs crv crn crt; read -r cs cv cn ct; } < "$tmp/$name.cbc"
    [ "$c1v" = none ] && c1t=none
    [ "$zvr" != none ] && zroot=$((zroot + 1))
    [ "$zv1" != none ] && [ "$zit" = 0 ] && zearly=$((zearly + 1)) && early="$early $name"
    [ "$ov1" != none ] && [ "$oit" = 0 ] && oearly=$((oearly + 1))
    [ "$crv" != none ] && croot=$((croot + 1))
    printf '%-9s %9s %9s %9s %8s %8s %8s %8s %8s %9.2f %9.2f %9.2f %9s %9s %9s\n' "$name" "$zt1" "$ot1" "$c1t" \
        "$(gap "$zv1" "$opt")" "$(gap "$c1v" "$opt")" "$(gap "$zvr" "$opt")" "$(gap "$ovr" "$opt")" \
        "$(gap "$crv" "$opt")" "$zt" "$ot" "$ct" "$zn" "$on" "$cn"
    if [ "$(closed "$zs")" = 1 ] && [ "$(closed "$cs")" = 1 ]; then echo "$name $zt $ct $zn $cn" >> "$tmp/both"; fi
    if [ "$(closed "$zs")" = 1 ] && [ "$(closed "$os")" = 1 ]; then echo "$name $zt $ot $zn $on" >> "$tmp/onoff"; fi
done < "$tmp/models"

echo
echo "incumbent at the end of the root: zelmo $zroot, cbc $croot models"
echo "first incumbent before the root LP: zelmo $zearly models (${early:- none}), other side $oearly"
ratios() {  # file, label
    awk -v label="$2" '{ a+=$2; b+=$3; na+=$4; nb+=$5; n++ }
        END { if (n == 0) { print label ": no model closed by both"; exit }
              printf "%s: %d models, time ratio %.3f, node ratio %.3f\n", label, n, a / b, (nb > 0 ? na / nb : 0) }' "$1"
}
ratios "$tmp/both" "closed by zelmo (heuristics on) and cbc"
ratios "$tmp/onoff" "closed by zelmo with heuristics on and off (on / off)"
echo "five worst against cbc (time ratio):"
awk '{ r = ($3 > 0.01 ? $2 / $3 : $2 / 0.01); printf "  %-9s %8.2f  (%.2f s against %.2f s, %s against %s nodes)\n", $1, r, $2, $3, $4, $5 }' \
    "$tmp/both" | sort -k2 -g -r | head -5
