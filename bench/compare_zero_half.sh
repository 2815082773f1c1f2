#!/usr/bin/env bash
# Zero-half cuts on the shared MIPLIB 3 models, one thread each side.
#
#   bench/compare_zero_half.sh            (LIMIT seconds per full solve, default 20)
#
# Root gap closed, (B - z_LP) / (z* - z_LP), on the pure integer models
# (integers = columns in models.tsv; models with z* = z_LP left out), with
# z_LP Zelmo's continuous bound for both sides:
#   zh    Zelmo with every other cut family off, B its bound after the root;
#   cbczh cbc -cuts off -zeroHalfCuts root -maxNodes 0, B from "Cuts at
#         root node changed objective from A to B";
#   def   Zelmo at its defaults;  cbc: cbc -maxNodes 0 at its defaults.
# Then full solves on every model with zero-half cuts on (the default) and
# off (2111=-1): status, time and nodes, and the ratios of total time and
# nodes (on / off) over the models both runs close. CBC (Debian
# coinor-cbc) is installed only to measure; nothing in the build or the
# tests calls it.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build-rel}"
DATA="${DATA:-../shared/data/miplib3}"
LIMIT="${LIMIT:-20}"
command -v cbc >/dev/null || { echo "cbc not installed (apt-get install coinor-cbc)"; exit 1; }
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON >/dev/null
cmake --build "$BUILD" --target mip_solve_time >/dev/null
run() { "$BUILD/bench/mip_solve_time" "$@" 2>/dev/null || echo "fail none nan 0 0 nan nan"; }
cbc_root() { cbc "$@" 2>/dev/null | awk '/Cuts at root node changed objective from/{print $NF}' | tail -1; }
gap() { awk -v b="$1" -v l="$2" -v o="$3" 'BEGIN{ d=o-l; if (b=="" || b=="nan" || l=="nan" || (d<1e-9 && d>-1e-9)) print "-"; else printf "%.3f", (b-l)/d }'; }
OTHERS=(2003=-1 2005=-1 2040=-1 2041=-1 2044=-1 2049=-1 2051=-1 2052=-1 2053=-1 2134=-1 2152=-1 2181=-1)

echo "root gap closed (pure integer models)"
printf '%-10s %8s %8s %8s %8s\n' model zh cbczh def cbc
while IFS=$'\t' read -r name rows cols ints bins opt; do
    [ "$name" = name ] && continue
    [ "$cols" = "$ints" ] || continue
    f="$DATA/$name.mps.gz"
    [ -f "$f" ] || continue
    read -r _ _ _ _ _ zr zl < <(run "$f" 1 "${OTHERS[@]}")
    read -r _ _ _ _ _ dr _ < <(run "$f" 1)
    czh=$(cbc_root "$f" -threads 1 -maxNodes 0 -cuts off -zeroHalfCuts root -solve)
    cdef=$(cbc_root "$f" -threads 1 -maxNodes 0 -solve)
    printf '%-10s %8s %8s %8s %8s\n' "$name" "$(gap "$zr" "$zl" "$opt")" "$(gap "$czh" "$zl" "$opt")" \
        "$(gap "$dr" "$zl" "$opt")" "$(gap "$cdef" "$zl" "$opt")"
done < "$DATA/models.tsv"

echo
echo "full solves, $LIMIT s: zero-half on against off"
printf '%-10s %6s %9s %9s %6s %9s %9s\n' model s_on t_on n_on s_off t_off n_off
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
: > "$tmp/both"
while IFS=$'\t' read -r name rows cols ints bins opt; do
    [ "$name" = name ] && continue
    f="$DATA/$name.mps.gz"
    [ -f "$f" ] || continue
    read -r s1 _ _ n1 t1 _ _ < <(run "$f" "$LIMIT")
    read -r s2 _ _ n2 t2 _ _ < <(run "$f" "$LIMIT" 2111=-1)
    printf '%-10s %6s %9.2f %9s %6s %9.2f %9s\n' "$name" "$s1" "$t1" "$n1" "$s2" "$t2" "$n2"
    case "$s1$s2" in 101101|101102|102101|102102|103103) echo "$name $t1 $t2 $n1 $n2" >> "$tmp/both" ;; esac
done < "$DATA/models.tsv"
awk '{ a+=$2; b+=$3; c+=$4; d+=$5; n++ }
     END { if (n == 0) exit
           printf "closed by both: %d models; time on/off %.3f; nodes on/off %.3f\n", n, (b>0?a/b:0), (d>0?c/d:0) }' \
    "$tmp/both"
