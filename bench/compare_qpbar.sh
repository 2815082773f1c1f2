#!/bin/sh
# The augmented-system barrier against the normal equations, side by side
# in one run: every LP of netlib and netlib-large on both roads (hidden
# parameter 3027 at 0 for the augmented one), and every Maros-Meszaros QP
# on the augmented road with its Q in general form. One thread, pinned to
# three cores as the other comparisons are.
#   bench/compare_qpbar.sh BUILD_DIR [max_qp_columns]
set -eu
build=${1:-build-rel}
maxq=${2:-100000}
data=$(dirname "$0")/../../shared/data
run="taskset -c 0-2 $build/bench/qpbar_solve_time"
printf "%-14s %8s %8s %5s %5s %9s %9s %7s\n" model rows cols itN itA secN secA ratio
for set in netlib netlib-large; do
  tail -n +2 "$data/$set/models.tsv" | while read -r name rows cols nz opt; do
    f="$data/$set/$name.mps.gz"
    n=$($run normal "$f" 2>/dev/null || echo "x x x x")
    a=$($run augmented "$f" 2>/dev/null || echo "x x x x")
    set -- $n; sn=$1; itn=$3; tn=$4
    set -- $a; sa=$1; ita=$3; ta=$4
    printf "%-14s %8s %8s %5s %5s %9s %9s %7s  st %s/%s\n" "$name" "$rows" "$cols" "$itn" "$ita" "$tn" "$ta" \
      "$(awk -v a="$ta" -v b="$tn" 'BEGIN{ if (b > 0) printf "%.2f", a / b; else print "-" }')" "$sn" "$sa"
  done
done
printf "\n%-14s %8s %5s %10s %16s %16s\n" qp cols it secs objective reference
tail -n +2 "$data/maros-meszaros/models.tsv" | while read -r name rows cols nz qnz opt rest; do
  [ "$cols" -le "$maxq" ] || continue
  r=$($run direct "$data/maros-meszaros/$name.mps.gz" 2>/dev/null || echo "x x x x")
  set -- $r
  printf "%-14s %8s %5s %10s %16s %16s  st %s\n" "$name" "$cols" "$3" "$4" "$2" "$opt" "$1"
done
