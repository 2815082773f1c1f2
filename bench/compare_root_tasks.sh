#!/usr/bin/env bash
# The concurrent root tasks on the shared MIPLIB 3 models, side by side in
# one run: Zelmo with the root tasks off (hidden parameter 2149 at -1, the
# default), on at the full task level (2149 at 0) without auxiliary threads
# (the sequential tasks only), and on with AUX auxiliary root threads
# (default 4, on a team of AUX + 1 threads), and CBC on one thread. LIMIT seconds per run (default 20); MODELS (a
# space-separated list) restricts the run to those models.
#
#   bench/compare_root_tasks.sh
#
# Per model: the answer, solve seconds and nodes of each Zelmo setting and
# of CBC (its own wall time and nodes), and the root gap closed of each
# Zelmo setting: (bound after the root - continuous bound) / (optimum -
# continuous bound). Then, over the models that every run closes, the time
# and node totals and their ratios to CBC, and the five models where the
# threads cost most against the sequential tasks alone. CBC (Debian
# coinor-cbc) is installed only to measure; nothing in the build or the
# tests calls it.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build-rel}"
DATA="${DATA:-../shared/data/miplib3}"
LIMIT="${LIMIT:-20}"
AUX="${AUX:-4}"
MODELS="${MODELS:-}"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON >/dev/null
cmake --build "$BUILD" -j 3 --target mip_solve_time >/dev/null
have_cbc=1
command -v cbc >/dev/null || have_cbc=0
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT

closed() { case "$1" in 101|102|103|Optimal|Infeasible) echo 1 ;; *) echo 0 ;; esac; }
gap() { awk -v r="$1" -v l="$2" -v o="$3" 'BEGIN{ d=o-l; if (r=="nan" || l=="nan" || (d<1e-9 && d>-1e-9)) print "-"; else printf "%.3f", (r-l)/d }'; }
zelmo() { "$BUILD/bench/mip_solve_time" "$1" "$LIMIT" "${@:2}" 2>/dev/null || echo "fail none nan 0 0 nan nan"; }

printf '%-9s %8s %8s %8s %8s | %7s %7s %7s %7s | %6s %6s %6s\n' model t_off t_seq t_aux t_cbc n_off n_seq n_aux n_cbc g_off g_seq g_aux
: > "$tmp/all"
while IFS=$'\t' read -r name rows cols ints bins opt; do
    [ "$name" = name ] && continue
    f="$DATA/$name.mps.gz"
    [ -f "$f" ] || continue
    if [ -n "$MODELS" ] && [[ " $MODELS " != *" $name "* ]]; then continue; fi
    read -r s0 v0 b0 n0 t0 r0 l0 < <(zelmo "$f" 2149=-1)
    read -r s1 v1 b1 n1 t1 r1 l1 < <(zelmo "$f" 2149=0)
    read -r s2 v2 b2 n2 t2 r2 l2 < <(zelmo "$f" 2149=0 "1067=$((AUX + 1))" "2139=$AUX")
    cs=Stopped; cn=0; ct=0
    if [ "$have_cbc" = 1 ]; then
        cout=$(cbc "$f" -threads 1 -seconds "$LIMIT" -solve 2>/dev/null || true)
        cs=$(echo "$cout" | awk '/^Result - /{ if ($0 ~ /Optimal/) print "Optimal"; else if ($0 ~ /nfeasible/) print "Infeasible"; else print "Stopped" }')
        cn=$(echo "$cout" | awk '/^Enumerated nodes:/{print $3}')
        ct=$(echo "$cout" | awk '/^Time \(Wallclock seconds\):/{print $4}')
    fi
    printf '%-9s %8.2f %8.2f %8.2f %8.2f | %7s %7s %7s %7s | %6s %6s %6s\n' "$name" "$t0" "$t1" "$t2" "${ct:-0}" \
        "$n0" "$n1" "$n2" "${cn:-0}" "$(gap "$r0" "$l0" "$opt")" "$(gap "$r1" "$l1" "$opt")" "$(gap "$r2" "$l2" "$opt")"
    if [ "$(closed "$s0")$(closed "$s1")$(closed "$s2")$(closed "${cs:-Stopped}")" = 1111 ]; then
        echo "$name $t0 $t1 $t2 ${ct:-0} $n0 $n1 $n2 ${cn:-0}" >> "$tmp/all"
    fi
done < "$DATA/models.tsv"

echo
awk '{ for (k = 2; k <= 9; ++k) s[k] += $k; n++ }
     END { if (n == 0) { print "no model closed by every run"; exit }
           printf "closed by every run: %d models\n", n
           printf "time  off %.2f  sequential %.2f  threads %.2f  cbc %.2f s\n", s[2], s[3], s[4], s[5]
           if (s[5] > 0) printf "time ratio to cbc: off %.3f  sequential %.3f  threads %.3f\n", s[2]/s[5], s[3]/s[5], s[4]/s[5]
           printf "nodes off %d  sequential %d  threads %d  cbc %d\n", s[6], s[7], s[8], s[9]
           if (s[9] > 0) printf "node ratio to cbc: off %.3f  sequential %.3f  threads %.3f\n", s[6]/s[9], s[7]/s[9], s[8]/s[9] }' "$tmp/all"
echo "worst five, threads against sequential tasks (time ratio):"
awk '{ c = $3 > 0.005 ? $3 : 0.005; printf "  %-10s %9.3f\n", $1, $4 / c }' "$tmp/all" | sort -k2 -g -r | head -5
