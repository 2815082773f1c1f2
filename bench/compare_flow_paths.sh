#!/usr/bin/env bash
# Flow path cuts on and off on the shared MIPLIB 3 models, beside CBC with
# its defaults (cuts on): one thread and a time limit (LIMIT seconds,
# default 30) each. The three solves of a model run at the same time.
#
#   bench/compare_flow_paths.sh
#
# Zelmo runs through bench/mip_solve_time with ZLM_PARAM_FLOWPATHS (2051)
# at 0 (automatic, the default) and at -1 (off). CBC runs as
#   cbc model.mps.gz -threads 1 -seconds LIMIT -solve
# and its own reported wall time and node count are taken, with the line
# "Cuts at root node changed objective from A to B" for its root gap.
#
# Prints one line per model (times, nodes, root gap closed: (bound after
# the root - continuous bound) / (optimum - continuous bound), for CBC
# (B - A) / (optimum - A)), then the ratios of total time and total nodes
# of flow paths on against CBC and against flow paths off, each over the
# models both sides close, the five worst models by time against CBC, and
# the models each run leaves open. CBC (Debian coinor-cbc) is installed
# only to measure; nothing in the build or the tests calls it.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build-rel}"
DATA="${DATA:-../shared/data/miplib3}"
LIMIT="${LIMIT:-30}"
command -v cbc >/dev/null || { echo "cbc not installed (apt-get install coinor-cbc)"; exit 1; }
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON >/dev/null
cmake --build "$BUILD" --target mip_solve_time >/dev/null
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT

closed() {  # status of a run that proved its answer: Zelmo 101/102/103, CBC "Optimal" or "Infeasible"
    case "$1" in 101|102|103|Optimal|Infeasible) echo 1 ;; *) echo 0 ;; esac
}
gap() {  # root gap closed: (root - lp) / (opt - lp), '-' when undefined
    awk -v r="$1" -v l="$2" -v o="$3" 'BEGIN{ d=o-l; if (r=="nan" || l=="nan" || r=="" || l=="" || (d<1e-9 && d>-1e-9)) print "-"; else printf "%.3f", (r-l)/d }'
}

printf '%-9s %13s %8s %8s %8s %8s %8s %8s %6s %6s %6s\n' model optimum t_on t_off t_cbc n_on n_off n_cbc gap_on gap_off gap_cbc
: > "$tmp/on_cbc"; : > "$tmp/on_off"; open_on=""; open_off=""; open_cbc=""
while IFS=$'\t' read -r name rows cols ints bins opt; do
    [ "$name" = name ] && continue
    f="$DATA/$name.mps.gz"
    [ -f "$f" ] || continue
    ( "$BUILD/bench/mip_solve_time" "$f" "$LIMIT" 2051=0 2>/dev/null || echo "fail none nan 0 0 nan nan" ) > "$tmp/on" &
    ( "$BUILD/bench/mip_solve_time" "$f" "$LIMIT" 2051=-1 2>/dev/null || echo "fail none nan 0 0 nan nan" ) > "$tmp/off" &
    ( cbc "$f" -threads 1 -seconds "$LIMIT" -solve 2>/dev/null || true ) > "$tmp/cbc" &
    wait
    read -r s1 v1 b1 n1 t1 r1 l1 < "$tmp/on"
    read -r s0 v0 b0 n0 t0 r0 l0 < "$tmp/off"
    cs=$(awk '/^Result - /{ if ($0 ~ /Optimal/) print "Optimal"; else if ($0 ~ /nfeasible/) print "Infeasible"; else print "Stopped" }' "$tmp/cbc")
    cn=$(awk '/^Enumerated nodes:/{print $3}' "$tmp/cbc")
    ct=$(awk '/^Time \(Wallclock seconds\):/{print $4}' "$tmp/cbc")
    cfrom=$(awk '/Cuts at root node changed objective from/{print $(NF-2)}' "$tmp/cbc" | tail -1)
    cto=$(awk '/Cuts at root node changed objective from/{print $NF}' "$tmp/cbc" | tail -1)
    printf '%-9s %13s %8.2f %8.2f %8.2f %8s %8s %8s %6s %6s %6s\n' "$name" "$opt" "$t1" "$t0" "${ct:-0}" "$n1" "$n0" \
        "${cn:-0}" "$(gap "$r1" "$l1" "$opt")" "$(gap "$r0" "$l0" "$opt")" "$(gap "${cto:-nan}" "${cfrom:-nan}" "$opt")"
    c1=$(closed "$s1"); c0=$(closed "$s0"); cc=$(closed "${cs:-Stopped}")
    [ "$c1" = 1 ] || open_on="$open_on $name"
    [ "$c0" = 1 ] || open_off="$open_off $name"
    [ "$cc" = 1 ] || open_cbc="$open_cbc $name"
    if [ "$c1" = 1 ] && [ "$cc" = 1 ]; then echo "$name $t1 ${ct:-0} $n1 ${cn:-0}" >> "$tmp/on_cbc"; fi
    if [ "$c1" = 1 ] && [ "$c0" = 1 ]; then echo "$name $t1 $t0 $n1 $n0" >> "$tmp/on_off"; fi
done < "$DATA/models.tsv"

ratios() {  # file, name of the other side
    awk -v other="$2" '{ a+=$2; b+=$3; na+=$4; nb+=$5; n++ }
         END { if (n == 0) { print "no model closed by both"; exit }
               printf "flow paths on against %s, %d models closed by both\n", other, n
               rt = 0; if (b > 0) rt = a / b
               rn = 0; if (nb > 0) rn = na / nb
               printf "  total time  on %.2f s  %s %.2f s  ratio %.3f\n", a, other, b, rt
               printf "  total nodes on %d  %s %d  ratio %.3f\n", na, other, nb, rn }' "$1"
}
echo
ratios "$tmp/on_cbc" cbc
ratios "$tmp/on_off" off
echo "worst five by time against cbc (on / cbc):"
awk '{ c = $3 > 0.005 ? $3 : 0.005; printf "  %-10s %9.3f\n", $1, $2 / c }' "$tmp/on_cbc" | sort -k2 -g -r | head -5
echo "left open with flow paths on:${open_on:- none}"
echo "left open with flow paths off:${open_off:- none}"
echo "left open by cbc:${open_cbc:- none}"
