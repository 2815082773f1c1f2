#!/usr/bin/env bash
# Every reported LP optimum checked against its model read afresh: each model
# of a shared LP set solved by each method with presolve on (or PREIND) by
# bench/lp_point_check, which holds the point, slacks, duals and reduced
# costs to the model's rows and bounds; the objective is also held to the
# known optimum (1e-6 relative). Lines marked WRONG end the script with 1.
#
#   bench/lp_point_checks.sh BUILD [DATA_DIR ...]
#
# BUILD holds libzelmo.so and bench/lp_point_check; the data folders default
# to ../shared/data/netlib and ../shared/data/netlib-large (models.tsv and
# NAME.mps.gz). Settings (environment): METHODS (default "lpopt primal dual
# barrier"), PREIND (default 1), JOBS parallel solves (default 2), MODELS a
# list of names (default all), CORES for taskset (default none).
set -uo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 1 ] || { echo "usage: bench/lp_point_checks.sh BUILD [DATA_DIR ...]"; exit 2; }
BUILD="$1"; shift
DIRS=("$@"); [ ${#DIRS[@]} -gt 0 ] || DIRS=(../shared/data/netlib ../shared/data/netlib-large)
METHODS="${METHODS:-lpopt primal dual barrier}"
JOBS="${JOBS:-2}"
checker="$BUILD/bench/lp_point_check"
[ -x "$checker" ] || { echo "no $checker"; exit 2; }
pin=(); [ -n "${CORES:-}" ] && pin=(taskset -c "$CORES")
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT

one() {  # file known method -> one line
    local out
    out=$(LD_LIBRARY_PATH="$BUILD" ${pin[@]+"${pin[@]}"} timeout 900 "$checker" "$1" "$3" "${PREIND:-1}" 2>/dev/null) ||
        [[ "$out" == *WRONG* ]] || out="$1 $3 failed WRONG"
    # The objective of an optimum against the known one.
    read -r _ _ _ _ _ st val _ <<< "$out"
    if [ "${st:-}" = 1 ] && [ -n "$2" ] && ! awk -v a="$val" -v b="$2" 'BEGIN { d = a - b; if (d < 0) d = -d;
            m = b < 0 ? -b : b; exit !(d <= 1e-6 * (m > 1 ? m : 1)) }'; then
        out="$out WRONG known=$2"
    fi
    echo "$out"
}

n=0
for dir in "${DIRS[@]}"; do
    [ -f "$dir/models.tsv" ] || continue
    while IFS=$'\t' read -r name _ _ _ opt _; do
        [ "$name" = model ] && continue
        [ -f "$dir/$name.mps.gz" ] || continue
        if [ -n "${MODELS:-}" ] && [[ " $MODELS " != *" $name "* ]]; then continue; fi
        for m in $METHODS; do
            while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do sleep 0.2; done
            n=$((n + 1))
            one "$dir/$name.mps.gz" "$opt" "$m" > "$tmp/$n.line" &
        done
    done < "$dir/models.tsv"
done
wait
cat "$tmp"/*.line | sort
! grep -q WRONG "$tmp"/*.line
