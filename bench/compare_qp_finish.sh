#!/bin/bash
# The roads to a basic QP answer side by side, model by model in one run:
# ZLMhybbaropt 'p' (barrier, QP crossover, QP simplex; bench/qp_crossover_solve)
# and ZLMqpopt at QPMETHOD 1 and 2 (bench/qp_simplex_solve), all at one
# thread, beside `clp model -barrier` (Debian coinor-clp) and
# cvxopt.solvers.qp (Debian python3-cvxopt), both installed only to
# measure. Every Maros-Meszaros model of models.tsv, then the generated QPs
# with a known optimum (bench/qp_generate.py, GEN_SIZES columns, default
# "500 1000 2000 5000", under GEN_LIMIT seconds, default 300).
#
#   bench/compare_qp_finish.sh build-dir [timeout-seconds]   (CORE, default 0)
#
# MODELS (names, space-separated) runs only those Maros-Meszaros models;
# SUMMARY=file prints the summary of result lines saved from earlier runs
# (several runs on other cores joined into one file) and runs nothing.
#
# One line per model: for each Zelmo road "ok" when the status is optimal,
# the objective within 1e-6 relative (1e-6 absolute below 1) of the
# reference, rows and bounds met to 1e-6 and the basis complementary with
# the reduced costs (all checked from the problem alone, qp_answer_audit.h),
# its seconds; for crossover the pushes, exchanges and simplex iterations
# after it, for the simplex its iterations; the peers' seconds (their limit
# when they fail or end away from the reference). Then pass counts, the
# ratios of total times of each road against each peer over the models both
# finish, and the five worst models of each road against CLP.
set -u
build=${1:?build directory}
limit=${2:-60}
core=${CORE:-0}
gen_limit=${GEN_LIMIT:-300}
gen_sizes=${GEN_SIZES:-500 1000 2000 5000}
here=$(dirname "$0")
data=${ZELMO_DATA:-$here/../../shared/data}/maros-meszaros
xo=$build/bench/qp_crossover_solve
spx=${QP_SIMPLEX_SOLVE:-$build/bench/qp_simplex_solve}
[ -x "$xo" ] && [ -x "$spx" ] || { echo "no $xo or $spx" >&2; exit 2; }
[ -f "$data/models.tsv" ] || { echo "no $data/models.tsv" >&2; exit 2; }
export OPENBLAS_NUM_THREADS=1
. "$here/qp_peer_times.sh"
have_clp=0
command -v clp > /dev/null && have_clp=1
pin() { taskset -c "$core" "$@"; }
ok() {  # status objective reference not-complementary row-miss bound-miss
    awk -v s="$1" -v z="$2" -v o="$3" -v c="$4" -v r="${5:-1}" -v b="${6:-1}" 'BEGIN { d = z - o; if (d < 0) d = -d; a = o < 0 ? -o : o; if (a < 1) a = 1;
        print (s == 1 && z != "nan" && d <= 1e-6 * a && c == 0 && r <= 1e-6 && b <= 1e-6) ? "ok" : "no" }'
}
clp_secs() {  # file: seconds at the reference ($ref), else the limit
    [ $have_clp = 1 ] || { echo "-"; return; }
    # CLP reads these files only with FREE on the NAME line: a plain copy
    # with it is made outside the timing.
    local copy=/tmp/qp_finish_clp.$$.mps t0 t1 z
    case "$1" in *.gz) zcat "$1" ;; *) cat "$1" ;; esac | sed '1s/^\(NAME.*\)$/\1 FREE/' > "$copy"
    t0=$(date +%s.%N)
    z=$(pin timeout "$limit" clp "$copy" -barrier 2>&1 | sed -n 's/^Optimal objective \([-+0-9.eE]*\).*/\1/p' | tail -1)
    t1=$(date +%s.%N)
    rm -f "$copy"
    awk -v t0="$t0" -v t1="$t1" -v z="${z:--}" -v o="$ref" -v l="$limit" 'BEGIN { if (z == "-") { print l; exit } d = z - o; if (d < 0) d = -d; a = o < 0 ? -o : o; if (a < 1) a = 1;
        if (d <= 1e-6 * a) printf "%.3f\n", t1 - t0; else print l }'
}
res=$(mktemp)
header() {
    printf "%-10s %14s | %3s %7s %6s %6s %5s | %3s %7s %7s | %3s %7s %7s | %7s %7s\n" \
        model reference xo secs push exch its m1 secs iters m2 secs iters clp cvxopt
}
if [ -n "${SUMMARY:-}" ]; then
    grep -v '^model ' "$SUMMARY" | grep '|' > "$res"
else
header
one() {  # name file reference
    local name=$1 f=$2
    ref=$3
    local rx r1 r2 c v
    rx=$(pin timeout "$limit" "$xo" "$f" p 2> /dev/null | tail -1)
    r1=$(pin timeout "$limit" "$spx" "$f" 1 0 2> /dev/null | tail -1)
    r2=$(pin timeout "$limit" "$spx" "$f" 2 0 2> /dev/null | tail -1)
    c=$(clp_secs "$f")
    v=$(pin bash -c ". '$here/qp_peer_times.sh'; limit=$limit; cvx_time '$f' '$ref'")
    set -- $rx; local okx; okx=$(ok "${2:-0}" "${3:-nan}" "$ref" "${15:--1}" "${12:-1}" "${13:-1}")
    local tx=${10:-$limit} push=$(( ${5:-0} + ${6:-0} )) exch=$(( ${7:-0} + ${8:-0} )) its=${9:-0}
    [ "$okx" = ok ] || tx=$limit
    set -- $r1; local ok1; ok1=$(ok "${2:-0}" "${3:-nan}" "$ref" "${10:--1}" "${7:-1}" "${8:-1}")
    local t1=${5:-$limit} i1=${4:-0}
    [ "$ok1" = ok ] || t1=$limit
    set -- $r2; local ok2; ok2=$(ok "${2:-0}" "${3:-nan}" "$ref" "${10:--1}" "${7:-1}" "${8:-1}")
    local t2=${5:-$limit} i2=${4:-0}
    [ "$ok2" = ok ] || t2=$limit
    printf "%-10s %14.8g | %3s %7s %6s %6s %5s | %3s %7s %7s | %3s %7s %7s | %7s %7s\n" "$name" "$ref" \
        "$okx" "$tx" "$push" "$exch" "$its" "$ok1" "$t1" "$i1" "$ok2" "$t2" "$i2" "$c" "$v"
}
{
    tail -n +2 "$data/models.tsv" | while IFS=$'\t' read -r name _ _ _ _ opt _; do
        if [ -n "${MODELS:-}" ] && [[ " $MODELS " != *" $name "* ]]; then continue; fi
        one "$name" "$data/$name.mps.gz" "$opt"
    done
    [ -n "${MODELS:-}" ] && [ -z "${GEN_SIZES+x}" ] && gen_sizes=""
    gen=$(mktemp -d)
    limit=$gen_limit
    for n in $gen_sizes; do
        r=$(/usr/bin/python3 "$here/qp_generate.py" "$n" 7 "$gen/gen$n.mps")
        one "gen$n" "$gen/gen$n.mps" "$r"
        rm -f "$gen/gen$n.mps"
    done
    rmdir "$gen"
} | tee "$res"
fi
awk -v L="$limit" -v G="$gen_limit" '$1 != "model" { n++; if ($4 == "ok") px++; if ($10 == "ok") p1++; if ($14 == "ok") p2++;
       for (k = 0; k < 3; k++) { col = k == 0 ? 5 : (k == 1 ? 11 : 15); okc = col - 1;
           if ($okc != "ok") continue;
           if ($18 != "-" && $18 < lim($1)) { z[k, 0] += $col; p[k, 0] += $18; m[k, 0]++ }
           if ($19 != "-" && $19 < lim($1)) { z[k, 1] += $col; p[k, 1] += $19; m[k, 1]++ } } }
     function lim(name) { return name ~ /^gen/ ? G : L }
     END { printf "\n%d models: crossover %d pass, method 1 %d, method 2 %d\n", n, px, p1, p2;
           split("ZLMhybbaropt method1 method2", road, " ");
           for (k = 0; k < 3; k++) printf "%-12s over CLP on %d models %.2f s / %.2f s = %.3f; over cvxopt on %d models %.2f s / %.2f s = %.3f\n",
               road[k + 1], m[k, 0], z[k, 0], p[k, 0], (p[k, 0] > 0 ? z[k, 0] / p[k, 0] : 0), m[k, 1], z[k, 1], p[k, 1], (p[k, 1] > 0 ? z[k, 1] / p[k, 1] : 0) }' "$res"
for road in "crossover 5 4" "method1 11 10" "method2 15 14"; do
    set -- $road
    echo "five worst against clp ($1 seconds / clp seconds, both at the reference):"
    awk -v c="$2" -v o="$3" -v L="$limit" -v G="$gen_limit" '$1 != "model" && $o == "ok" && $18 != "-" && $18 < ($1 ~ /^gen/ ? G : L) { printf "  %s %.2f\n", $1, $c / ($18 > 0.01 ? $18 : 0.01) }' "$res" | sort -k2 -rn | head -5
done
rm -f "$res"
