#!/usr/bin/env bash
# How much of a tree is branching: per model the nodes and deterministic
# ticks of one build at its defaults, then with the known optimum given as
# the cutoff (so that no incumbent has to be found and the tree measures the
# branching and node selection alone), the same without repeated presolves
# (ZLM_PARAM_REPEATPRESOLVE 0: a cutoff known from the start fixes a quarter
# of the columns by reduced cost early in the root's cut rounds, and the
# restart that follows ends them, so a tree larger with the cutoff than at
# the defaults may be the root's, not the branching's), then with the cutoff
# and full strong branching (ZLM_PARAM_VARSEL 3, every candidate's children
# solved: the smallest tree the trials can buy, at their price), beside
# CBC's nodes plain and with the same cutoff. One thread each, relative gap
# 1e-6.
#
#   bench/compare_branch_trees.sh [BUILD]
#
# BUILD holds libzelmo.so and bench/mip_solve_time (default build-rel, with
# ZELMO_BENCH=ON). Settings (environment):
#   MODELS  MIPLIB 3 names and generated instances FAMILY-SIZE-SEED
#           (default "pk1 stein27 stein45 gap-2-1 mknap-2-1")
#   TICKS   tick limit per Zelmo run (default 60000)
#   LIMIT   seconds per CBC run (default 120); CBC=0 leaves CBC out
#   CPUS1   the processor all runs are pinned to (default 4)
# A model's optimum is its models.tsv value, or for a generated instance the
# objective of the default run (which must then close). The cutoff is the
# optimum plus 1e-5 of its magnitude (at least 1e-5), minimisation models
# only (all of the shared and generated ones). CBC (Debian coinor-cbc) is
# installed only to measure; nothing in the build or the tests calls it.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build-rel}"
DATA="${DATA:-../shared/data/miplib3}"
MODELS="${MODELS:-pk1 stein27 stein45 gap-2-1 mknap-2-1}"
TICKS="${TICKS:-60000}"
LIMIT="${LIMIT:-120}"
CBC="${CBC:-1}"
CPU="${CPUS1:-4}"
solver="$BUILD/bench/mip_solve_time"
gen="$BUILD/bench/gen_mip_families"
[ -x "$solver" ] || { echo "no $solver (build mip_solve_time with ZELMO_BENCH=ON)"; exit 2; }
if [ "$CBC" = 1 ] && ! command -v cbc >/dev/null; then echo "cbc not installed: CBC=0 runs without it"; exit 2; fi
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT

zrun() {  # file params... -> status objective nodes ticks
    local out
    out=$(LD_LIBRARY_PATH="$BUILD" taskset -c "$CPU" "$solver" "$1" 1e6 1067=1 2009=1e-6 root=0 "1127=$TICKS" \
          "${@:2}" 2>/dev/null) || out="fail none nan 0 0 nan nan 0 0"
    echo "$out" | awk '{print $1, $2, $4, int($9 + 0.5)}'
}
cbcnodes() {  # file [cutoff] -> nodes (open when CBC stops at its limit)
    [ "$CBC" = 1 ] || { echo -; return; }
    local extra=()
    [ -n "${2:-}" ] && extra=(-cutoff "$2")
    timeout $((LIMIT + 30)) taskset -c "$CPU" cbc "$1" -threads 1 -ratio 1e-6 -seconds "$LIMIT" "${extra[@]}" -solve \
        2>/dev/null | awk '/^Result - Stopped/ { open = 1 } /^Enumerated nodes/ { n = $3 }
                           END { if (n == "") print "fail"; else print n (open ? "(open)" : "") }'
}

printf '%-12s %14s | %9s %9s | %9s %9s | %9s %9s | %9s %9s | %10s %10s\n' model optimum nodes ticks cut-nodes ticks \
    cut-norep ticks sb-nodes ticks cbc cbc-cut
for name in $MODELS; do
    file="$DATA/$name.mps.gz"
    known=-
    if [ -f "$file" ]; then
        known=$(awk -F'\t' -v n="$name" '$1 == n { print $6 }' "$DATA/models.tsv")
        gunzip -c "$file" > "$tmp/$name.mps"
    else
        IFS=- read -r fam size seed <<< "$name"
        "$gen" "$fam" "$size" "$seed" "$tmp/$name.mps" >/dev/null 2>&1 || { echo "$name: no such model"; continue; }
    fi
    file="$tmp/$name.mps"
    read -r st obj nodes ticks <<< "$(zrun "$file")"
    [ "$known" = - ] && [ "$st" = 101 ] && known="$obj"
    if [ -z "$known" ] || [ "$known" = - ]; then
        printf '%-12s %14s | %9s %9s | no optimum known\n' "$name" - "$nodes" "$ticks"
        continue
    fi
    cut=$(awk -v v="$known" 'BEGIN { m = v < 0 ? -v : v; printf "%.10g", v + 1e-5 * (m > 1 ? m : 1) }')
    mark() { [ "$1" = 101 ] || [ "$1" = 102 ] && echo "$2" || echo "$2(open)"; }
    read -r cs cobj cnodes cticks <<< "$(zrun "$file" "2007=$cut")"
    read -r rs robj rnodes rticks <<< "$(zrun "$file" "2007=$cut" 2064=0)"
    read -r ss sobj snodes sticks <<< "$(zrun "$file" "2007=$cut" 2028=3)"
    printf '%-12s %14s | %9s %9s | %9s %9s | %9s %9s | %9s %9s | %10s %10s\n' "$name" "$known" "$(mark "$st" "$nodes")" \
        "$ticks" "$(mark "$cs" "$cnodes")" "$cticks" "$(mark "$rs" "$rnodes")" "$rticks" "$(mark "$ss" "$snodes")" \
        "$sticks" "$(cbcnodes "$file")" "$(cbcnodes "$file" "$cut")"
done
