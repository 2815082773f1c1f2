#!/usr/bin/env bash
# Root gap closed by the Gomory, flow cover, MIR and lift-and-project
# families, side by side
# with CBC on the shared MIPLIB 3 models, one thread each.
#
#   bench/compare_root_cuts.sh
#
# Root gap closed = (B - z_LP) / (z* - z_LP), B the bound after the root
# (Zelmo: the best bound of a run with node limit 1, through
# bench/mip_solve_time; CBC: B of its line "Cuts at root node changed
# objective from A to B"), z_LP the continuous bound, z* from models.tsv;
# models with z* = z_LP are left out. Per model, three pairs of runs:
#   def  both sides at their defaults (CBC: -maxNodes 0);
#   fam  only these families (Zelmo: every other family at -1, these at
#        their setting 2; CBC: -cuts off with -gomoryCuts,
#        -mixedIntegerRoundingCuts, -twoMirCuts, -flowCoverCuts and
#        -liftAndProjectCuts at root);
#   off  Zelmo's defaults with these families at -1, to show their share.
# rt_c is CBC's own time of its families-alone root run; rt_z is the wall
# time of Zelmo's families-alone process (a full solve capped at ZLIMIT
# seconds, then the root run and the relaxation), an upper bound of its
# root time. Then the mean gap closed of each column over the models.
# MODELS="p0033
# lseu ..." restricts the run. CBC (Debian coinor-cbc) is installed only
# to measure; nothing in the build or the tests calls it.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build-rel}"
DATA="${DATA:-../shared/data/miplib3}"
LIMIT="${LIMIT:-20}"
# The time limit of each Zelmo run (the full solve, then the root run).
ZLIMIT="${ZLIMIT:-2}"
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
    local t0 t1 out
    t0=$(date +%s.%N)
    out=$("$BUILD/bench/mip_solve_time" "$f" "$ZLIMIT" "$@" 2>/dev/null || echo "fail none nan 0 0 nan nan")
    t1=$(date +%s.%N)
    echo "$out" | awk -v t="$(echo "$t1 - $t0" | bc)" '{ print $6, $7, t }'
}
croot() {  # prints "B seconds"
    local out
    out=$(cbc "$1" -threads 1 -seconds "$LIMIT" "${@:2}" -maxNodes 0 -solve 2>/dev/null || true)
    echo "$out" | awk '/Cuts at root node changed objective from/{ b=$NF }
                       /^Time \(Wallclock seconds\):/{ t=$4 }
                       END { if (b == "") b = "nan"; if (t == "") t = 0; print b, t }'
}
gap() { awk -v r="$1" -v l="$2" -v o="$3" 'BEGIN{ d=o-l; if (r=="nan" || l=="nan") print "-"; else printf "%.3f", (r-l)/d }'; }

printf '%-10s %8s %8s %8s %8s %8s %8s %8s\n' model z_def c_def z_fam c_fam z_off rt_z rt_c
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
: > "$tmp/gaps"
while IFS=$'\t' read -r name rows cols ints bins opt; do
    [ "$name" = name ] && continue
    if [ -n "${MODELS:-}" ] && ! echo " $MODELS " | grep -q " $name "; then continue; fi
    f="$DATA/$name.mps.gz"
    [ -f "$f" ] || continue
    read -r zd zl zdt < <(zroot "$f")
    awk -v o="$opt" -v l="$zl" 'BEGIN{ d=o-l; exit !(l=="nan" || (d<1e-9*(1+(o<0?-o:o)) && d>-1e-9*(1+(o<0?-o:o)))) }' && continue
    read -r zf _ zft < <(zroot "$f" "${OTHERS_OFF[@]}" "${OURS[@]}")
    read -r zo _ _ < <(zroot "$f" "${OURS_OFF[@]}")
    read -r cd cdt < <(croot "$f")
    read -r cf cft < <(croot "$f" -cuts off -gomoryCuts root -mixedIntegerRoundingCuts root -twoMirCuts root \
        -flowCoverCuts root -liftAndProjectCuts root)
    g1=$(gap "$zd" "$zl" "$opt"); g2=$(gap "$cd" "$zl" "$opt"); g3=$(gap "$zf" "$zl" "$opt")
    g4=$(gap "$cf" "$zl" "$opt"); g5=$(gap "$zo" "$zl" "$opt")
    printf '%-10s %8s %8s %8s %8s %8s %8.2f %8.2f\n' "$name" "$g1" "$g2" "$g3" "$g4" "$g5" "$zft" "$cft"
    echo "$g1 $g2 $g3 $g4 $g5 $zft $cft" >> "$tmp/gaps"
done < "$DATA/models.tsv"
awk '{ for (i = 1; i <= 5; ++i) if ($i != "-") { s[i] += $i; n[i]++ } zt += $6; ct += $7 }
     END { printf "%-10s", "mean"
           for (i = 1; i <= 5; ++i) printf " %8.3f", n[i] ? s[i] / n[i] : 0
           printf "\nroot time of the families alone: zelmo %.2f s, cbc %.2f s, ratio %.3f\n", zt, ct, (ct > 0 ? zt / ct : 0) }' \
    "$tmp/gaps"
