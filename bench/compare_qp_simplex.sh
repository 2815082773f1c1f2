#!/bin/bash
# The QP simplex on every Maros-Meszaros model: ZLMqpopt at QPMETHOD 1 and 2
# (bench/qp_simplex_solve, one thread, presolve on) and, side by side in the
# same run, CLP's barrier (`clp model -barrier`, Debian coinor-clp, installed
# only to measure) and cvxopt.solvers.qp (see cvx_time). One line per model, then the pass
# counts against models.tsv (1e-6 relative, at least 1e-6 absolute, rows
# and bounds met to 1e-6 of 1 + |rhs| or |bound|, and a basis
# complementary with the reduced costs, checked by the solve from the
# problem alone), the
# total times over the models every solver finished and their ratios, and
# the geometric means of the per-model ratios (times below 0.01 s taken as
# 0.01), and the five models with the largest time against CLP's by each
# method.
#
#   bench/compare_qp_simplex.sh build-dir [timeout-seconds]
# (QP_SIMPLEX_SOLVE names another qp_simplex_solve binary.)
set -u
build=${1:?build directory}
limit=${2:-120}
data=${ZELMO_DATA:-$(dirname "$0")/../../shared/data}/maros-meszaros
solve=${QP_SIMPLEX_SOLVE:-$build/bench/qp_simplex_solve}
[ -x "$solve" ] || { echo "no $solve" >&2; exit 2; }
[ -f "$data/models.tsv" ] || { echo "no $data/models.tsv" >&2; exit 2; }
. "$(dirname "$0")/qp_peer_times.sh"
clp_time() { qp_peer_clp_time "$1"; }
printf "%-10s %16s | %5s %16s %7s %8s | %5s %16s %7s %8s | %16s %8s | %8s\n" model optimum m1 objective iters secs m2 objective iters secs clp secs cvxopt
tail -n +2 "$data/models.tsv" | while IFS=$'\t' read -r name rows cols nz qnz opt src cvx rest; do
    f="$data/$name.mps.gz"
    r1=$(timeout "$limit" "$solve" "$f" 1 0 2>/dev/null | tail -1)
    r2=$(timeout "$limit" "$solve" "$f" 2 0 2>/dev/null | tail -1)
    c=$(clp_time "$f")
    cvx=$(cvx_time "$f" "$opt")
    ok() {  # status, objective against the optimum, entries not complementary, row and bound misses
        awk -v s="$1" -v z="$2" -v o="$opt" -v c="$3" -v r="$4" -v b="$5" 'BEGIN { d = z - o; if (d < 0) d = -d; a = o < 0 ? -o : o; if (a < 1) a = 1;
            print (s == 1 && d <= 1e-6 * a && c == 0 && r <= 1e-6 && b <= 1e-6) ? "ok" : "no" }'
    }
    set -- $r1; s1=${2:-0}; z1=${3:-nan}; i1=${4:-0}; t1=${5:-$limit}; n1=${10:--1}; rv1=${7:-1}; bv1=${8:-1}
    set -- $r2; s2=${2:-0}; z2=${3:-nan}; i2=${4:-0}; t2=${5:-$limit}; n2=${10:--1}; rv2=${7:-1}; bv2=${8:-1}
    set -- $c; tc=${1:-$limit}; zc=${2:--}
    printf "%-10s %16.10g | %5s %16.10g %7s %8s | %5s %16.10g %7s %8s | %16s %8.2f | %8s\n" "$name" "$opt" \
        "$(ok "$s1" "$z1" "$n1" "$rv1" "$bv1")" "$z1" "$i1" "$t1" "$(ok "$s2" "$z2" "$n2" "$rv2" "$bv2")" "$z2" "$i2" "$t2" "$zc" "$tc" "$cvx"
done | tee /tmp/compare_qp_simplex.$$
awk '$1 != "model" { if ($4 == "ok") p1++; if ($9 == "ok") p2++; n++;
       if ($4 == "ok" && $9 == "ok" && $14 != "-") { s1 += $7; s2 += $12; sc += $15; k++;
           g1 += log(fl($7) / fl($15)); g2 += log(fl($12) / fl($15));
           if ($17 != "-") { v1 += $7; v2 += $12; sv += $17; kv++; h1 += log(fl($7) / fl($17)); h2 += log(fl($12) / fl($17)) } } }
     function fl(t) { return t > 0.01 ? t : 0.01 }
     END { printf "\n%d models: method 1 %d pass, method 2 %d pass\n", n, p1, p2;
           printf "over the %d models both methods pass with a CLP answer: method 1 %.1f s, method 2 %.1f s, clp -barrier %.1f s\n", k, s1, s2, sc;
           printf "ratios: method 1 / clp %.2f, method 2 / clp %.2f; geometric means %.3f, %.3f\n", s1 / sc, s2 / sc, exp(g1 / k), exp(g2 / k);
           if (kv > 0) printf "over the %d of them with a cvxopt time: method 1 %.1f s, method 2 %.1f s, cvxopt %.1f s; method 1 / cvxopt %.2f, method 2 / cvxopt %.2f; geometric means %.3f, %.3f\n", kv, v1, v2, sv, v1 / sv, v2 / sv, exp(h1 / kv), exp(h2 / kv) }' /tmp/compare_qp_simplex.$$
echo "five worst against clp (method 1 seconds / clp seconds):"
awk '$4 == "ok" && $14 != "-" { printf "%s %.2f\n", $1, $7 / ($15 > 0.01 ? $15 : 0.01) }' /tmp/compare_qp_simplex.$$ | sort -k2 -rn | head -5
echo "five worst against clp (method 2 seconds / clp seconds):"
awk '$9 == "ok" && $14 != "-" { printf "%s %.2f\n", $1, $12 / ($15 > 0.01 ? $15 : 0.01) }' /tmp/compare_qp_simplex.$$ | sort -k2 -rn | head -5
rm -f /tmp/compare_qp_simplex.$$
