#!/usr/bin/env bash
# Whether the LP methods agree, and are right, on models nobody tuned on:
# every model of ../shared/data/netlib and ../shared/data/infeasible, as read
# and under one objective cut row (bench/lp_cut_statuses.cpp):
#
#   - below: the objective at least DEPTH max(1, |z|) better than the known
#     optimum z, which makes the model infeasible;
#   - above: no better than that much worse than z (the optimum stays z);
#   - raise: at least that much worse than z (the optimum moves onto the cut);
#   - an infeasible model keeps a cut at zero on either side (below, above);
#
# each solved by the primal simplex, the dual simplex, the barrier and the
# automatic choice, with presolve off and on, at one thread. Every answer is
# checked against the model without the library: an optimum against the rows,
# the bounds, the reduced-cost and row-dual signs and the duality gap, and
# the known optimum; an infeasible claim against its Farkas certificate
# (ZLMdualfarkas) where the method offers one. The statuses of one model and
# cut must agree across the methods.
#
#   bench/sweep_lp_cut_statuses.sh BUILD [OUT_DIR]
#
# BUILD holds libzelmo.so and bench/lp_cut_statuses (a Release build with
# -DZELMO_BENCH=ON). Settings:
#   SETS          default "netlib infeasible" (netlib-large is taken like
#                 netlib);
#   MODELS        a space-separated list of names, default every model;
#   METHODS       default "primal dual barrier auto";
#   PRESOLVE      default "0 1";
#   DEPTHS        default "1e-3 1e-5": each cut at each depth, the model as
#                 read once;
#   EXTRA         number=value settings for every run ("1027=1": the
#                 perturbation from the start); the word max solves every
#                 model maximised, the word warm each cut problem from the
#                 basis of the model solved first;
#   JOBS          default 4; SECONDS_EACH default 120.
# The default sweep (2,480 runs) takes about 20 s at JOBS=2. Prints every
# line whose verdict is not ok, the model-cut pairs whose statuses disagree,
# and the counts; the full table is OUT_DIR/all.tsv. Ends with status 1
# when any line is marked.
set -uo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 1 ] || { echo "usage: bench/sweep_lp_cut_statuses.sh BUILD [OUT_DIR]"; exit 2; }
BUILD=$(realpath "$1")
OUT=${2:-$(mktemp -d)}
mkdir -p "$OUT"
OUT=$(realpath "$OUT")
DATA="${DATA:-../shared/data}"
METHODS="${METHODS:-primal dual barrier auto}"
PRESOLVE="${PRESOLVE:-0 1}"
DEPTHS="${DEPTHS:-1e-3 1e-5}"
EXTRA="${EXTRA:-}"
SETS="${SETS:-netlib infeasible}"
JOBS="${JOBS:-4}"
SECONDS_EACH="${SECONDS_EACH:-120}"
PROG="$BUILD/bench/lp_cut_statuses"
[ -x "$PROG" ] || { echo "no $PROG: build with -DZELMO_BENCH=ON"; exit 2; }

wanted() { [ -z "${MODELS:-}" ] || [[ " $MODELS " == *" $1 "* ]]; }
cases="$OUT/cases.txt"
: >"$cases"
for set in $SETS; do
    [ "$set" = infeasible ] && continue
    while read -r name _ _ _ z; do
        [ "$name" = model ] && continue
        wanted "$name" || continue
        for m in $METHODS; do
            for p in $PRESOLVE; do
                echo "$DATA/$set/$name.mps.gz $m none $z $p 1e-3 0 $EXTRA" >>"$cases"
                for cut in below above raise; do
                    for depth in $DEPTHS; do echo "$DATA/$set/$name.mps.gz $m $cut $z $p $depth 0 $EXTRA" >>"$cases"; done
                done
            done
        done
    done <"$DATA/$set/models.tsv"
done
infeasible_files=()
[[ " $SETS " == *" infeasible "* ]] && infeasible_files=("$DATA"/infeasible/*.mps.gz)
for f in ${infeasible_files[@]+"${infeasible_files[@]}"}; do
    name=$(basename "$f" .mps.gz)
    wanted "$name" || continue
    for m in $METHODS; do
        for p in $PRESOLVE; do for cut in none below above; do echo "$f $m $cut - $p 1e-3 0 $EXTRA" >>"$cases"; done; done
    done
done

# One case per line; a run past its time is a line of its own.
run_case() {
    set -- $1
    local out
    out=$(timeout "$SECONDS_EACH" "$PROG" "$@" 2>/dev/null)
    local rc=$?
    if [ $rc -eq 124 ] || [ -z "$out" ]; then
        local n
        n=$(basename "$1" .mps.gz)
        # The depth as the program prints it (%g), so that the line keys
        # like the answered ones ("1e-05", not "1e-5").
        printf '%s\t%s\t%s@%g\t%s\t-\t-\t-\t-\t-\t-\t-\tweak\t%s\n' "$n" "$2" "$3" "$6" "$5" \
            "$([ $rc -eq 124 ] && echo "no answer within ${SECONDS_EACH} s" || echo "exit $rc")"
    else
        echo "$out"
    fi
}
export -f run_case
export PROG SECONDS_EACH
tr '\n' '\0' <"$cases" | xargs -0 -P "$JOBS" -I{} bash -c 'run_case "$1"' _ {} | sort >"$OUT/all.tsv"

echo "# model method cut presolve rc status solnmethod pfeas dfeas iterations objective verdict detail"
echo "# lines not ok:"
awk -F'\t' '$12 != "ok"' "$OUT/all.tsv"
# Statuses of one model and cut across methods and presolve settings: an
# infeasible-or-unbounded answer (4) agrees with an infeasible one (3); a
# run with no answer (status "-") is marked above and disagrees with none.
echo "# disagreements (model cut: method/presolve=status ...):"
awk -F'\t' '$6 == "-" { next } { k = $1 " " $3; s = ($6 == 4 ? 3 : $6); seen[k] = seen[k] " " $2 "/" $4 "=" $6;
             if (!(k in first)) first[k] = s; else if (first[k] != s) bad[k] = 1 }
     END { for (k in bad) print k ":" seen[k] }' "$OUT/all.tsv" | sort
total=$(wc -l <"$OUT/all.tsv")
marked=$(awk -F'\t' '$12 != "ok"' "$OUT/all.tsv" | wc -l)
disagree=$(awk -F'\t' '$6 == "-" { next } { k = $1 " " $3; s = ($6 == 4 ? 3 : $6); if (!(k in first)) first[k] = s; else if (first[k] != s) bad[k] = 1 }
                END { n = 0; for (k in bad) n++; print n }' "$OUT/all.tsv")
echo "# $total runs, $marked not ok, $disagree model-cut pairs whose statuses disagree; table in $OUT/all.tsv"
[ "$marked" -eq 0 ] && [ "$disagree" -eq 0 ]
