#!/usr/bin/env bash
# Symmetry detection on the shared MIPLIB 3 models, then full solves with
# ZLM_PARAM_SYMMETRY -1 (detection and the orbit users on) and 0 (off) side
# by side with CBC (Debian coinor-cbc, installed only to measure; nothing in
# the build or the tests calls it), one thread, LIMIT seconds (default 60).
# MODELS restricts the solves (default: every model where detection finds a
# group, plus stein45 and 10teams).
#
#   bench/compare_symmetry.sh
#
# Detection columns: seconds, ticks, graph vertices, search steps,
# generators, log10 of the group order found, patterns, pattern entries,
# columns in nontrivial orbits of the search, columns the patterns cover.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build-rel}"
DATA="${DATA:-../shared/data/miplib3}"
LIMIT="${LIMIT:-60}"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON >/dev/null
cmake --build "$BUILD" --target mip_solve_time sym_detect_figures >/dev/null
printf '%-10s %8s %8s %7s %6s %5s %7s %5s %7s %7s %7s\n' model seconds ticks nv steps gens log10G pats entries orbcols patcols
found=""
while IFS=$'\t' read -r name rest; do
    [ "$name" = name ] && continue
    f="$DATA/$name.mps.gz"
    [ -f "$f" ] || continue
    read -r s t nv st g lo p e oc pc < <("$BUILD/bench/sym_detect_figures" "$f")
    printf '%-10s %8.4f %8.3f %7s %6s %5s %7s %5s %7s %7s %7s\n' "$name" "$s" "$t" "$nv" "$st" "$g" "$lo" "$p" "$e" "$oc" "$pc"
    [ "$p" != 0 ] && found="$found $name"
done < "$DATA/models.tsv"
MODELS="${MODELS:-$found stein45 10teams}"
echo
printf '%-10s %14s %14s %14s %9s %9s %9s %9s %9s %9s %8s\n' model optimum v_sym v_off t_sym t_off t_cbc n_sym n_off n_cbc root_sym
for name in $MODELS; do
    f="$DATA/$name.mps.gz"
    opt=$(awk -F'\t' -v m="$name" '$1 == m { print $6 }' "$DATA/models.tsv")
    read -r _ v1 _ n1 t1 _ _ r1 < <("$BUILD/bench/mip_solve_time" "$f" "$LIMIT" "1067=1" "2059=-1" 2>/dev/null || echo "x x x 0 0 x x 0")
    read -r _ v0 _ n0 t0 _ _ _ < <("$BUILD/bench/mip_solve_time" "$f" "$LIMIT" "1067=1" "2059=0" 2>/dev/null || echo "x x x 0 0 x x 0")
    cout=$(cbc "$f" -threads 1 -seconds "$LIMIT" -solve 2>/dev/null || true)
    cn=$(echo "$cout" | awk '/^Enumerated nodes:/{print $3}')
    ct=$(echo "$cout" | awk '/^Time \(Wallclock seconds\):/{print $4}')
    printf '%-10s %14s %14s %14s %9.2f %9.2f %9.2f %9s %9s %9s %8.3f\n' "$name" "$opt" "$v1" "$v0" "$t1" "$t0" "${ct:-0}" \
        "$n1" "$n0" "${cn:-0}" "$r1"
done
