#!/bin/sh
# Both barrier roads of every Maros-Meszaros QP whose Q is not separable,
# side by side: the factorization cost presolve set-up weighs for each road
# (bench/qp_road_costs: augmented system, separable form's normal
# equations, their ratio), then ZLMbaropt with Q kept in general form
# (augmented road) and rewritten into the separable form (normal
# equations), each at one thread on its own three pinned cores, both at
# once, with a time limit; and the road the defaults take.
#   bench/compare_qp_roads.sh BUILD_DIR [seconds] [model...]
set -eu
build=${1:-build-rel}
limit=${2:-60}
shift 2 2>/dev/null || shift $#
data=$(dirname "$0")/../../shared/data/maros-meszaros
solve=$build/bench/qpbar_solve_time
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf "%-10s %10s %10s %6s %4s %9s %4s %9s %6s %4s %9s %s\n" model aug_flops ne_flops ratio stA secA stN secN A/N stD secD objective
models=${*:-$(tail -n +2 "$data/models.tsv" | cut -f1)}
for name in $models; do
  f="$data/$name.mps.gz"
  c=$($build/bench/qp_road_costs "$f" 2>/dev/null || echo x)
  [ "$c" = separable ] && continue
  set -- $c x x x
  aug=$1; ne=$2; ratio=$3
  ( timeout "$limit" taskset -c 0-2 $solve general "$f" 1 > "$tmp/a" 2>/dev/null || echo "T x x $limit" > "$tmp/a" ) &
  ( timeout "$limit" taskset -c 6-8 $solve separable "$f" 1 > "$tmp/n" 2>/dev/null || echo "T x x $limit" > "$tmp/n" ) &
  wait
  ( timeout "$limit" taskset -c 0-2 $solve default "$f" 1 > "$tmp/d" 2>/dev/null || echo "T x x $limit" > "$tmp/d" )
  set -- $(cat "$tmp/a"); sa=$1; oa=$2; ta=$4
  set -- $(cat "$tmp/n"); sn=$1; tn=$4
  set -- $(cat "$tmp/d"); sd=$1; td=$4
  printf "%-10s %10s %10s %6s %4s %9s %4s %9s %6s %4s %9s %s\n" "$name" "$aug" "$ne" "$ratio" "$sa" "$ta" "$sn" "$tn" \
    "$(awk -v a="$ta" -v b="$tn" 'BEGIN{ if (b > 0) printf "%.2f", a / b; else print "-" }')" "$sd" "$td" "$oa"
done
