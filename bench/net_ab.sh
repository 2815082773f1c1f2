#!/usr/bin/env bash
# Two builds of the network simplex side by side on one model: each round
# runs bench/net_solve_time of build A and of build B at the same time, so
# that both see the same load of a shared machine, and prints their times;
# at the end the median of the ratios B / A. On a busy machine one program
# run after another can differ by half its time from minute to minute,
# more than most changes of a pivot's cost; run at the same time, the two
# differ by a few percent.
#
#   bench/net_ab.sh BUILD_A BUILD_B file.mps [rounds] [rule]
#
# rounds defaults to 5, rule (ZLM_PARAM_NETPPRIIND) to 0. CPU_A and CPU_B
# (processor numbers) pin the two programs with taskset when given. Each
# build must hold bench/net_solve_time (configured with -DZELMO_BENCH=ON),
# which finds its own library through its run path. The iteration counts of the
# two are printed as well: a change meant to make pivots cheaper must leave
# them equal.
set -euo pipefail
if [ $# -lt 3 ]; then
    echo "usage: bench/net_ab.sh BUILD_A BUILD_B file.mps [rounds] [rule]" >&2
    exit 2
fi
a="$1/bench/net_solve_time"
b="$2/bench/net_solve_time"
model="$3"
rounds="${4:-5}"
rule="${5:-0}"
for p in "$a" "$b"; do
    [ -x "$p" ] || { echo "$p not found" >&2; exit 1; }
done
tmp=$(mktemp -d /tmp/zelmo_net_ab.XXXXXX); trap 'rm -rf "$tmp"' EXIT
printf '%5s | %10s %8s | %10s %8s | %6s\n' round it_A t_A it_B t_B B/A
for r in $(seq "$rounds"); do
    ${CPU_A:+taskset -c "$CPU_A"} "$a" "$model" "$rule" >"$tmp/a" &
    ${CPU_B:+taskset -c "$CPU_B"} "$b" "$model" "$rule" >"$tmp/b" &
    wait
    read -r ia ta < <(awk '$1=="rule"{print $8, $10}' "$tmp/a")
    read -r ib tb < <(awk '$1=="rule"{print $8, $10}' "$tmp/b")
    q=$(awk -v x="$ta" -v y="$tb" 'BEGIN{ printf "%.3f", (x > 0) ? y / x : 0 }')
    echo "$q" >>"$tmp/ratios"
    printf '%5s | %10s %8s | %10s %8s | %6s\n' "$r" "$ia" "$ta" "$ib" "$tb" "$q"
done
sort -g "$tmp/ratios" | awk '{v[NR] = $1} END { printf "median B/A: %s\n", v[int((NR + 1) / 2)] }'
