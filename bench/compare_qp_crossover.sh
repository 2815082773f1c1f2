#!/bin/bash
# Barrier and QP crossover on every Maros-Meszaros model: ZLMhybbaropt 'p'
# against ZLMbaropt alone (bench/qp_crossover_solve, one thread) and, side by
# side in the same run, CLP's barrier with its own crossover (`clp model
# -barrier`, Debian coinor-clp, installed only to measure; skipped when it
# is absent) and cvxopt.solvers.qp (see cvx_time). One line per model (pushes and exchanges of the crossover and
# the simplex iterations after it), then the pass counts against models.tsv
# (1e-6 relative, at least 1e-6 absolute; rows and bounds met to 1e-6 of
# 1 + |rhs| or |bound|; after crossover also a basis that is complementary
# with the reduced costs; all checked by the solve from the problem alone),
# the total times over the models
# every solver finished, their ratios and the geometric means of the
# per-model ratios (times below 0.01 s taken as 0.01; a peer's time is its
# limit when it runs out), and the five models with the largest time
# against the barrier alone and against CLP.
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
    cvx=$(cvx_time "$f" "$opt")
    ok() {  # status, objective against the optimum, entries not complementary (0 with a sound basis), row and bound misses
        awk -v s="$1" -v z="$2" -v o="$opt" -v c="$3" -v r="${4:-0}" -v b="${5:-0}" 'BEGIN { d = z - o; if (d < 0) d = -d; a = o < 0 ? -o : o; if (a < 1) a = 1;
            print (s == 1 && d <= 1e-6 * a && c == 0 && r <= 1e-6 && b <= 1e-6) ? "ok" : "no" }'
    }
    # The barrier alone hands back no basis: its status 24 (a first-order
    # point of the augmented system) counts as optimal there.
    set -- $rb; sb=${2:-0}; [ "$sb" = 24 ] && sb=1; zb=${3:-nan}; tb=${10:-$limit}; rvb=${12:-1}; bvb=${13:-1}
    set -- $rx; sx=${2:-0}; zx=${3:-nan}; push=$(( ${5:-0} + ${6:-0} )); exch=$(( ${7:-0} + ${8:-0} )); its=${9:-0}; tx=${10:-$limit}; nx=${15:--1}; rvx=${12:-1}; bvx=${13:-1}
    set -- $c; tc=${1:--}
    printf "%-10s %16.10g | %4s %8s | %4s %8s %7s %7s %6s | %8s %8s\n" "$name" "$opt" "$(ok "$sb" "$zb" 0 "$rvb" "$bvb")" "$tb" \
        "$(ok "$sx" "$zx" "$nx" "$rvx" "$bvx")" "$tx" "$push" "$exch" "$its" "$tc" "$cvx"
done | tee /tmp/compare_qp_crossover.$$
awk '$1 != "model" { n++; if ($4 == "ok") pb++; if ($7 == "ok") px++;
       if ($7 == "ok") { sx += $8; sb += $5; k++;
           if ($13 != "-") { sxc += $8; sc += $13; kc++; gc += log(fl($8) / fl($13)) }
           if ($14 != "-") { sxv += $8; sv += $14; kv++; gv += log(fl($8) / fl($14)) } } }
     function fl(t) { return t > 0.01 ? t : 0.01 }
     END { printf "\n%d models: barrier alone %d pass, barrier + crossover %d pass\n", n, pb, px;
           printf "over the %d models crossover passes: barrier + crossover %.1f s, barrier alone %.1f s, ratio %.2f\n", k, sx, sb, sx / sb;
           if (kc > 0) printf "over the %d with a CLP time: barrier + crossover %.1f s, clp -barrier %.1f s, ratio %.2f, geometric mean of the ratios %.3f\n", kc, sxc, sc, sxc / sc, exp(gc / kc);
           if (kv > 0) printf "over the %d with a cvxopt time: barrier + crossover %.1f s, cvxopt %.1f s, ratio %.2f, geometric mean of the ratios %.3f\n", kv, sxv, sv, sxv / sv, exp(gv / kv) }' /tmp/compare_qp_crossover.$$
echo "five worst against the barrier alone (barrier + crossover seconds / barrier seconds):"
awk '$7 == "ok" && $1 != "model" { printf "%s %.2f\n", $1, $8 / ($5 > 0.01 ? $5 : 0.01) }' /tmp/compare_qp_crossover.$$ | sort -k2 -rn | head -5
echo "five worst against clp (barrier + crossover seconds / clp seconds):"
awk '$7 == "ok" && $13 != "-" { printf "%s %.2f\n", $1, $8 / ($13 > 0.01 ? $13 : 0.01) }' /tmp/compare_qp_crossover.$$ | sort -k2 -rn | head -5
rm -f /tmp/compare_qp_crossover.$$
