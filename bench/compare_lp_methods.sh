#!/usr/bin/env bash
# ZLMlpopt with its defaults (the automatic method, presolve on) against
# each single LP method alone on the same model: the automatic choice (the
# concurrent race on larger models) should cost little more than its
# fastest member would alone.
#
#   bench/compare_lp_methods.sh [file.mps ...]
#
# Without files the models of DATA (default ../shared/data/netlib-large,
# a folder with models.tsv and gzipped MPS files) are run. Environment:
# RUNS (solves per model and method, default 1), METHODS (the single
# methods, default "1 2 5": primal, dual, sifting), TIMEOUT (seconds per
# solve, default 600), BUILD (default build-rel), FAMILIES (generated
# models of bench/gen_large_lp at SCALE 1 and SEED 1, e.g. "transp mcf
# mcmf", run in place of DATA's).
#
# PRESOLVE_OFF=1 adds the defaults with presolve off (t_off) and the ratio
# of presolve on to off (on/off), the check that presolve never costs more
# than it saves.
#
# Times are wall seconds of the solve (bench/lp_solve_time's mean): the
# concurrent race spends processor time on several threads at once, so
# processor time would charge it for members that lose. Prints per model
# the defaults' time and iterations, each method's time, the fastest single
# method, the ratio defaults / fastest and whether every finished run
# agrees on the objective (1e-6 relative); then the largest ratio and the
# ratio of the totals.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build-rel}"
DATA="${DATA:-../shared/data/netlib-large}"
RUNS="${RUNS:-1}"
METHODS="${METHODS:-1 2 5}"
TIMEOUT="${TIMEOUT:-600}"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON >/dev/null
cmake --build "$BUILD" --target lp_solve_time gen_large_lp >/dev/null
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT

files=("$@")
. bench/lp_model_files.sh
lp_model_files "$BUILD" "$tmp" "$DATA"

# "status value iterations wall" of one method with presolve on (or the
# given presolve setting), or "- - - -".
run() {
    local out
    out=$(timeout "$TIMEOUT" "$BUILD/bench/lp_solve_time" "$1" "$RUNS" "$2" "${3:-1}" 2>/dev/null) || {
        echo "- - - -"
        return
    }
    echo "$out" | awk '{print $1, $2, $3, $7}'
}

printf '%-10s %9s %7s' model t_auto it_auto
for m in $METHODS; do printf ' %9s' "t_m$m"; done
printf ' %7s %6s %5s' fastest ratio agree
[ -n "${PRESOLVE_OFF:-}" ] && printf ' %9s %6s' t_off on/off
printf '\n'
ta=0; tf=0; worst=0; worst_name=-; pworst=0; pworst_name=-
for f in "${files[@]}"; do
    name=$(basename "$f" .mps)
    read -r as av ait at < <(run "$f" 0)
    best="-"; bm="-"; agree=ok
    line=""
    for m in $METHODS; do
        read -r ms mv _ mt < <(run "$f" "$m")
        line+=$(printf ' %9s' "$mt")
        [ "$ms" != 1 ] && continue
        if [ "$best" = "-" ] || awk -v a="$mt" -v b="$best" 'BEGIN{exit !(a<b)}'; then best=$mt; bm=$m; fi
        [ "$as" = 1 ] && agree=$(awk -v v="$mv" -v o="$av" -v a="$agree" 'BEGIN{d=v-o; if(d<0)d=-d; s=o<0?-o:o; if(s<1)s=1; print (a=="ok" && d<=1e-6*s) ? "ok" : "DIFF"}')
    done
    ratio=$(awk -v a="$at" -v b="$best" 'BEGIN{ if (a=="-"||b=="-"||b<=0) print "-"; else printf "%.2f", a/b }')
    if [ "$ratio" != "-" ]; then
        ta=$(awk -v a="$ta" -v b="$at" 'BEGIN{print a+b}'); tf=$(awk -v a="$tf" -v b="$best" 'BEGIN{print a+b}')
        if awk -v r="$ratio" -v w="$worst" 'BEGIN{exit !(r>w)}'; then worst=$ratio; worst_name=$name; fi
    fi
    printf '%-10s %9s %7s%s %7s %6s %5s' "$name" "$at" "$ait" "$line" "m$bm" "$ratio" "$agree"
    if [ -n "${PRESOLVE_OFF:-}" ]; then
        read -r _ _ _ ot < <(run "$f" 0 0)
        pr=$(awk -v a="$at" -v b="$ot" 'BEGIN{ if (a=="-"||b=="-"||b<=0) print "-"; else printf "%.2f", a/b }')
        printf ' %9s %6s' "$ot" "$pr"
        if [ "$pr" != "-" ] && awk -v r="$pr" -v w="$pworst" 'BEGIN{exit !(r>w)}'; then pworst=$pr; pworst_name=$name; fi
    fi
    printf '\n'
done
awk -v a="$ta" -v b="$tf" -v w="$worst" -v n="$worst_name" \
    'BEGIN{ if (b>0) printf "total: defaults %.2f s, fastest single %.2f s, ratio %.2f; largest ratio %.2f (%s)\n", a, b, a/b, w, n }'
[ -n "${PRESOLVE_OFF:-}" ] && echo "largest ratio of the defaults with presolve on to off: $pworst ($pworst_name)"
echo "(wall seconds of the solve, presolve on, mean of $RUNS run(s); methods: 1 primal, 2 dual, 5 sifting)"
