#!/usr/bin/env bash
# The barrier alone (no crossover) on every model of the shared LP and QP
# sets, each point checked against its model read afresh
# (bench/barrier_point_residuals): status, objective against models.tsv,
# the worst row and bound miss and the dual residual and sign violation,
# all in the model's units. With BASE set to a second build the two run
# side by side and the script ends with status 1 when some model's status
# got worse (1 is best, then 5 and the other codes) or its objective
# stopped agreeing.
#
#   bench/sweep_barrier_alone.sh [netlib|netlib-large|maros-meszaros ...]   (default: all three)
#
# Environment: BUILD (default build-rel, built first unless NO_BUILD is
# set), BASE (a finished build to compare with, of another checkout),
# THREADS (default 1), JOBS parallel solves (default 3), TIMEOUT seconds a
# solve (default 600), MODELS a list of names (default all).
set -uo pipefail
cd "$(dirname "$0")/.."
export OPENBLAS_NUM_THREADS=1
BUILD="${BUILD:-build-rel}"
BASE="${BASE:-}"
THREADS="${THREADS:-1}"
JOBS="${JOBS:-3}"
TIMEOUT="${TIMEOUT:-600}"
DATA="${ZELMO_DATA:-../shared/data}"
sets=("$@"); [ ${#sets[@]} -eq 0 ] && sets=(netlib netlib-large maros-meszaros)
if [ -z "${NO_BUILD:-}" ]; then
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON >/dev/null
    cmake --build "$BUILD" --target barrier_point_residuals >/dev/null || { echo "cannot build $BUILD"; exit 2; }
fi
for b in "$BUILD" ${BASE:+"$BASE"}; do
    [ -x "$b/bench/barrier_point_residuals" ] || { echo "no $b/bench/barrier_point_residuals"; exit 2; }
done
tmp=$(mktemp -d /tmp/zelmo_sweep.XXXXXX); trap 'rm -rf "$tmp"' EXIT

agree() { awk -v v="$1" -v o="$2" 'BEGIN{ if (v=="-"||o=="-"||o=="") {print "-"; exit} d=v-o; if(d<0)d=-d; s=o<0?-o:o; if(s<1)s=1; print (d<=1e-6*s) ? "ok" : "DIFF" }'; }
solve() {  # build file -> "st obj its secs prow pbnd dres dinf"
    timeout "$TIMEOUT" "$1/bench/barrier_point_residuals" "$2" "$THREADS" 2>/dev/null || echo "time - - - - - - -"
}
one() {  # name file known
    local a b
    read -r ast aobj _ asec apr apb adr adi < <(solve "$BUILD" "$2")
    printf '%-10s | %4s %4s %7s %8s %8s %8s %8s' "$1" "$ast" "$(agree "$aobj" "$3")" "$asec" "$apr" "$apb" "$adr" "$adi"
    if [ -n "$BASE" ]; then
        read -r bst bobj _ bsec bpr bpb bdr bdi < <(solve "$BASE" "$2")
        printf ' | %4s %4s %7s %8s %8s %8s %8s' "$bst" "$(agree "$bobj" "$3")" "$bsec" "$bpr" "$bpb" "$bdr" "$bdi"
        # Worse: optimal before and not now, or agreeing before and not now.
        a=$([ "$ast" = 1 ] && echo 0 || echo 1); b=$([ "$bst" = 1 ] && echo 0 || echo 1)
        [ "$a" -gt "$b" ] && printf ' WORSE'
        [ "$(agree "$bobj" "$3")" = ok ] && [ "$(agree "$aobj" "$3")" = DIFF ] && printf ' WORSE'
    fi
    printf '\n'
}
hdr='model      |   st  obj    secs     prow     pbnd     dres     dinf'
[ -n "$BASE" ] && hdr="$hdr | base: st  obj    secs     prow     pbnd     dres     dinf"
for set in "${sets[@]}"; do
    [ -f "$DATA/$set/models.tsv" ] || { echo "no $DATA/$set"; continue; }
    echo "== $set ($BUILD${BASE:+ against $BASE})"
    echo "$hdr"
    # The optimal value is the last column of netlib's tables and the
    # sixth of the QP set's.
    col=5; [ "$set" = maros-meszaros ] && col=6
    k=0
    while IFS=$'\t' read -r -a f; do
        [ "${f[0]}" = name ] || [ "${f[0]}" = model ] && continue
        name=${f[0]}
        [ -f "$DATA/$set/$name.mps.gz" ] || continue
        if [ -n "${MODELS:-}" ] && [[ " $MODELS " != *" $name "* ]]; then continue; fi
        while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do sleep 0.2; done
        k=$((k + 1))
        one "$name" "$DATA/$set/$name.mps.gz" "${f[$((col - 1))]}" > "$tmp/$set.$(printf %04d $k)" &
    done < "$DATA/$set/models.tsv"
    wait
    cat "$tmp/$set".* 2>/dev/null
done
echo
echo "status 5 ($BUILD): $(cat "$tmp"/* 2>/dev/null | awk '$3 == 5 {print $1}' | tr '\n' ' ')"
[ -n "$BASE" ] && echo "status 5 ($BASE): $(cat "$tmp"/* 2>/dev/null | awk '$11 == 5 {print $1}' | tr '\n' ' ')"
! grep -q WORSE "$tmp"/* 2>/dev/null
