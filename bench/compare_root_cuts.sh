#!/usr/bin/env bash
# Root gap closed by the Gomory, flow cover, MIR and lift-and-project
# families, side by side
# with CBC on the shared MIPLIB 3 models, one thread each.
#
#   bench/compare_root_cuts.sh
#
# Root gap closed = (B - z_LP) / (z* - z_LP), B the bound after the root
# (Zelmo: the best bound of a run with node limit 1, through
# bench/mip_solve_time in its root-only mode; CBC: B of its line "Cuts at
# root node changed objective from A to B"), z_LP the continuous bound, z*
# from models.tsv; models with z* = z_LP are left out. Per model, three
# runs of each side:
#   def  both sides at their defaults (CBC: -maxNodes 0);
#   fam  only these families (Zelmo: every other family at -1, these at
#        their setting 2; CBC: -cuts off with -gomoryCuts,
#        -mixedIntegerRoundingCuts, -twoMirCuts, -flowCoverCuts and
#        -liftAndProjectCuts at root);
#   off  defaults with these families off (Zelmo: at -1; CBC: -gomoryCuts,
#        -mixedIntegerRoundingCuts, -twoMirCuts, -flowCoverCuts and
#        -liftAndProjectCuts off), to show their share.
# The root time of each run is each side's own: Zelmo's the seconds of its
# node-limit-1 solve on the monotonic clock, CBC's its reported wall time
# (both include presolve or preprocessing). Then the mean gap closed of each
# column over the models and the root-time totals and ratios (Zelmo / CBC).
# MODELS="p0033 lseu ..." restricts the run; LIMIT caps each root run.
# CBC (Debian coinor-cbc) is installed only to measure; nothing in the
# build or the tests calls it.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build-rel}"
DATA="${DATA:-../shared/data/miplib3}"
LIMIT="${LIMIT:-20}"
command -v cbc >/dev/null || { echo "cbc not installed (apt-get install coinor-cbc)"; exit 1; }
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON >/dev/null
cmake --build "$BUILD" --target mip_solve_time >/dev/null

# Parameter numbers: Gomory 2049, flow covers 2040, MIR 2052,
# lift-and-project 2152; the other
# families: cliques 2003, covers 2005, implied bounds 2041, GUB covers
# 2044, flow paths 2051, disjunctive 2053, zero-half 2111, MCF 2134,
# local implied bounds 2181.
OURS=(2049=2 2040=2 2052=2 2152=2)
OTHERS_OFF=(2003=-1 2005=-1 2041=-1 2044=-1 2051=-1 2053=-1 2111=-1 2134=-1 2181=-1)
OURS_OFF=(2049=-1 2040=-1 2052=-1 2152=-1)

zroot() {  # prints "root-bound lp-bound root-seconds"
    local f=$1; shift
    "$BUILD/bench/mip_solve_time" "$f" "-$LIMIT" "$@" 2>/dev/null | awk '{ print $6, $7, $8 }' ||
        echo "nan nan 0"
}
croot() {  # prints "B seconds"
    local out
    out=$(cbc "$1" -threads 1 -seconds "$LIMIT" "${@:2}" -maxNodes 0 -solve 2>/dev/null || true)
    echo "$out" | awk '/Cuts at root node changed objective from/{ b=$NF }
                       /^Time \(Wallclock seconds\):/{ t=$4 }
                       END { if (b == "") b = "nan"; if (t == "") t = 0; print b, t }'
}
gap() { awk -v r="$1" -v l="$2" -v o="$3" 'BEGIN{ d=o-l; if (r=="nan" || l=="nan") print "-"; else printf "%.3f", (r-l)/d }'; }

printf '%-10s %7s %7s %7s %7s %7s %7s %7s %7s %7s %7s %7s %7s\n' model z_def c_def z_fam c_fam z_off c_off \
    zt_def ct_def zt_fam ct_fam zt_off ct_off
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
: > "$tmp/gaps"
FAMILIES=(-gomoryCuts -mixedIntegerRoundingCuts -twoMirCuts -flowCoverCuts -liftAndProjectCuts)
while IFS=$'\t' read -r name rows cols ints bins opt; do
    [ "$name" = name ] && continue
    if [ -n "${MODELS:-}" ] && ! echo " $MODELS " | grep -q " $name "; then continue; fi
    f="$DATA/$name.mps.gz"
    [ -f "$f" ] || continue
    read -r zd zl zdt < <(zroot "$f")
    awk -v o="$opt" -v l="$zl" 'BEGIN{ d=o-l; exit !(l=="nan" || (d<1e-9*(1+(o<0?-o:o)) && d>-1e-9*(1+(o<0?-o:o)))) }' && continue
    read -r zf _ zft < <(zroot "$f" "${OTHERS_OFF[@]}" "${OURS[@]}")
    read -r zo _ zot < <(zroot "$f" "${OURS_OFF[@]}")
    read -r cd cdt < <(croot "$f")
    read -r cf cft < <(croot "$f" -cuts off $(printf '%s root ' "${FAMILIES[@]}"))
    read -r co cot < <(croot "$f" $(printf '%s off ' "${FAMILIES[@]}"))
    g1=$(gap "$zd" "$zl" "$opt"); g2=$(gap "$cd" "$zl" "$opt"); g3=$(gap "$zf" "$zl" "$opt")
    g4=$(gap "$cf" "$zl" "$opt"); g5=$(gap "$zo" "$zl" "$opt"); g6=$(gap "$co" "$zl" "$opt")
    printf '%-10s %7s %7s %7s %7s %7s %7s %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f\n' "$name" "$g1" "$g2" "$g3" "$g4" "$g5" "$g6" \
        "$zdt" "$cdt" "$zft" "$cft" "$zot" "$cot"
    echo "$name $g1 $g2 $g3 $g4 $g5 $g6 $zdt $cdt $zft $cft $zot $cot" >> "$tmp/gaps"
done < "$DATA/models.tsv"
awk '{ for (i = 2; i <= 7; ++i) if ($i != "-") { s[i] += $i; n[i]++ } for (i = 8; i <= 13; ++i) t[i] += $i }
     END { printf "%-10s", "mean"
           for (i = 2; i <= 7; ++i) printf " %7.3f", n[i] ? s[i] / n[i] : 0
           printf "\n"
           split("def fam off", run, " ")
           for (r = 0; r < 3; ++r) {
               z = t[8 + 2 * r]; c = t[9 + 2 * r]
               printf "root time %s: zelmo %.2f s, cbc %.2f s, ratio %.3f\n", run[r + 1], z, c, (c > 0 ? z / c : 0)
           } }' "$tmp/gaps"
# The lines per model, for the closing note's tables (GAPS_OUT=file keeps them).
[ -z "${GAPS_OUT:-}" ] || cp "$tmp/gaps" "$GAPS_OUT"
