#!/bin/bash
# Barrier and QP crossover on every Maros-Meszaros model: ZLMhybbaropt 'p'
# against ZLMbaropt alone (bench/qp_crossover_solve, one thread) and, side by
# side in the same run, CLP's barrier with its own crossover (`clp model
# -barrier`, Debian coinor-clp, installed only to measure; skipped when it
# is absent) and cvxopt.solvers.qp (see cvx_time). One line per model (pushes and exchanges of the crossover and
# the simplex iterations after it), then the pass counts against models.tsv
# (1e-6 relative, at least 1e-6 absolute), the total times over the models
# every solver finished, their ratios, and the five models with the largest
# time against the barrier alone.
#
#   bench/compare_qp_crossover.sh build-dir [timeout-seconds]
set -u
build=${1:?build directory}
limit=${2:-120}
data=${ZELMO_DATA:-$(dirname "$0")/../../shared/data}/maros-meszaros
solve=$build/bench/qp_crossover_solve
[ -x "$solve" ] || { echo "no $solve" >&2; exit 2; }
[ -f "$data/models.tsv" ] || { echo "no $data/models.tsv" >&2; exit 2; }
. "$(dirname "$0")/qp_peer_times.sh"
have_clp=0
command -v clp > /dev/null && have_clp=1
clp_time() {
    [ $have_clp = 1 ] || { echo "- -"; return; }
    qp_peer_clp_time "$1"
}
printf "%-10s %16s | %4s %8s | %4s %8s %7s %7s %6s | %8s %8s\n" model optimum bar secs x+c secs pushes exch iters clp cvxopt
tail -n +2 "$data/models.tsv" | while IFS=$'\t' read -r name rows cols nz qnz opt rest; do
    f="$data/$name.mps.gz"
    rb=$(timeout "$limit" "$solve" "$f" b 2>/dev/null | tail -1)
    rx=$(timeout "$limit" "$solve" "$f" p 2>/dev/null | tail -1)
    c=$(clp_time "$f")
    cvx=$(cvx_time "$f")
    ok() {
        awk -v s="$1" -v z="$2" -v o="$opt" 'BEGIN { d = z - o; if (d < 0) d = -d; a = o < 0 ? -o : o; if (a < 1) a = 1;
            print (s == 1 && d <= 1e-6 * a) ? "ok" : "no" }'
    }
    set -- $rb; sb=${2:-0}; zb=${3:-nan}; tb=${10:-$limit}
    set -- $rx; sx=${2:-0}; zx=${3:-nan}; push=$(( ${5:-0} + ${6:-0} )); exch=$(( ${7:-0} + ${8:-0} )); its=${9:-0}; tx=${10:-$limit}
    set -- $c; tc=${1:--}
    printf "%-10s %16.10g | %4s %8s | %4s %8s %7s %7s %6s | %8s %8s\n" "$name" "$opt" "$(ok "$sb" "$zb")" "$tb" \
        "$(ok "$sx" "$zx")" "$tx" "$push" "$exch" "$its" "$tc" "$cvx"
done | tee /tmp/compare_qp_crossover.$$
awk '$1 != "model" { n++; if ($4 == "ok") pb++; if ($7 == "ok") px++;
       if ($7 == "ok") { sx += $8; sb += $5; k++; if ($13 != "-") { sxc += $8; sc += $13; kc++ } if ($14 != "-") { sxv += $8; sv += $14; kv++ } } }
     END { printf "\n%d models: barrier alone %d pass, barrier + crossover %d pass\n", n, pb, px;
           printf "over the %d models crossover passes: barrier + crossover %.1f s, barrier alone %.1f s, ratio %.2f\n", k, sx, sb, sx / sb;
           if (kc > 0) printf "over the %d with a CLP time: barrier + crossover %.1f s, clp -barrier %.1f s, ratio %.2f\n", kc, sxc, sc, sxc / sc;
           if (kv > 0) printf "over the %d with a cvxopt time: barrier + crossover %.1f s, cvxopt %.1f s, ratio %.2f\n", kv, sxv, sv, sxv / sv }' /tmp/compare_qp_crossover.$$
echo "five worst against the barrier alone (barrier + crossover seconds / barrier seconds):"
awk '$7 == "ok" && $1 != "model" { printf "%s %.2f\n", $1, $8 / ($5 > 0.01 ? $5 : 0.01) }' /tmp/compare_qp_crossover.$$ | sort -k2 -rn | head -5
rm -f /tmp/compare_qp_crossover.$$
