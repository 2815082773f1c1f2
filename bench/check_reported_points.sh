#!/usr/bin/env bash
# Every reported MIP point checked against its model as read afresh: each
# model of a shared set solved once by one build (bench/mip_solve_time), its
# point tested by bench/highs_milp.py check (bounds, integrality, rows) and
# its objective against the known optimum when the status claims one. A
# point that fails, an optimal claim off the optimum, an infeasible or
# unbounded claim on a model with a known optimum, or a best bound past that
# optimum is marked WRONG, a solve without an answer ERROR, and the script
# ends with status 1 on either.
#
#   bench/check_reported_points.sh BUILD [DATA_DIR]
#
# BUILD holds libzelmo.so and bench/mip_solve_time; DATA_DIR defaults to
# ../shared/data/miplib3 (any folder with models.tsv and NAME.mps.gz).
# Settings (environment): SECONDS_EACH (default 60), THREADS (default 1),
# JOBS parallel solves (default 3), MODELS a list of names (default all),
# PARAMS extra "id=value ..." for every solve, GAP the relative gap a
# 102 claim is judged by (default 1e-4, the default of 2009).
set -uo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 1 ] || { echo "usage: bench/check_reported_points.sh BUILD [DATA_DIR]"; exit 2; }
BUILD="$1"
DATA="${2:-../shared/data/miplib3}"
SECONDS_EACH="${SECONDS_EACH:-60}"
THREADS="${THREADS:-1}"
JOBS="${JOBS:-3}"
read -r -a SET <<< "${PARAMS:-}"
solver="$BUILD/bench/mip_solve_time"
[ -x "$solver" ] || { echo "no $solver"; exit 2; }
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
. bench/mip_bench_checks.sh

one() {  # name file known -> one result line
    local name="$1" file="$2" known="$3" out st val bound check
    out=$(LD_LIBRARY_PATH="$BUILD" timeout $((SECONDS_EACH + 60)) "$solver" "$file" "$SECONDS_EACH" \
          "1067=$THREADS" root=0 "x=$tmp/$name.x" ${SET[@]+"${SET[@]}"} 2>/dev/null) || out="fail none"
    read -r st val bound _ <<< "$out"
    check=ok
    # A model with a known optimum is feasible and bounded: a claim that it is
    # infeasible or unbounded (103, 118, 119) is wrong, and so is a best
    # bound on the far side of the optimum (the incumbent's value and the
    # bound must hold the optimum between them, whatever the sense).
    if [ -n "$known" ] && [ "$known" != - ]; then
        case "$st" in 103|118|119) check="WRONG:status-$st" ;; fail) check="ERROR:no-answer" ;; esac
        if [ "$check" = ok ] && [ "$val" != none ] && [ -n "${bound:-}" ] &&
           awk -v a="$val" -v b="$bound" -v z="$known" 'BEGIN { lo = a < b ? a : b; hi = a < b ? b : a;
               m = z < 0 ? -z : z; t = 1e-6 * (m > 1 ? m : 1); exit !(z < lo - t || z > hi + t) }'; then
            check="WRONG:bound($bound)"
        fi
    fi
    if [ "$check" = ok ] && [ "$val" != none ] && [ -s "$tmp/$name.x" ]; then
        check=$(mip_point_check "$file" "$tmp/$name.x" "${known:-nan}" point)
        # Only 101 claims the optimum itself; 102 claims it within the
        # relative gap (1e-4 unless PARAMS sets 2009), a limit none.
        if [ "$check" = WRONG:point-objective ]; then
            case "$st" in
                101) ;;
                102) awk -v a="$val" -v b="$known" -v g="${GAP:-1e-4}" 'BEGIN { d = a - b; if (d < 0) d = -d;
                        m = b < 0 ? -b : b; exit !(d > g * (m > 1 ? m : 1) + 1e-6) }' || check="" ;;
                *) check="" ;;
            esac
        fi
        check="${check:-ok}"
    fi
    printf '%-10s %4s %16s %16s %s\n' "$name" "$st" "$val" "$known" "$check"
}

printf '%-10s %4s %16s %16s %s\n' model st objective known check
while IFS=$'\t' read -r name rows cols ints bins opt; do
    [ "$name" = name ] && continue
    [ -f "$DATA/$name.mps.gz" ] || continue
    if [ -n "${MODELS:-}" ] && [[ " $MODELS " != *" $name "* ]]; then continue; fi
    while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do sleep 0.2; done
    one "$name" "$DATA/$name.mps.gz" "$opt" > "$tmp/$name.line" &
done < "$DATA/models.tsv"
wait
cat "$tmp"/*.line
! grep -qE "WRONG|ERROR" "$tmp"/*.line
