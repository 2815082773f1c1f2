#!/usr/bin/env bash
# Zelmo's fill-reducing orderings of A·A' against the factor CLP's barrier
# builds for the same model: ordering time and fill (nonzeros of L over
# those of the lower triangle of A·A', diagonal included) per model and
# ordering setting, on the netlib sets and the families bench/gen_large_lp
# writes.
#
#   bench/compare_orderings.sh [netlib|netlib-large|large ...]   (default: all three)
#
# Environment: METHODS (ZLM_PARAM_BARORDER settings, default "0 1 2 3"),
# THREADS (trial threads of the automatic setting, default 1), SCALE and
# SEED of the generated families (default 1), TIMEOUT (seconds per run,
# default 600), CLP=0 to leave CLP out, BUILD (default build-rel).
#
# Zelmo: no presolve, no dense columns; L is counted twice, as the plain
# elimination of the order gives it and as stored with amalgamated
# supernodes. CLP: "elements in sparse Cholesky" of
# `clp model -presolve off -crossover off -barrier` (CLP keeps its own dense
# columns in that count). CLP (Debian coinor-clp) is installed only to
# measure; nothing in the build or the tests calls it.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build-rel}"
METHODS="${METHODS:-0 1 2 3}"
THREADS="${THREADS:-1}"
SCALE="${SCALE:-1}"
SEED="${SEED:-1}"
TIMEOUT="${TIMEOUT:-600}"
DATA="${DATA:-../shared/data}"
have_clp="${CLP:-1}"
[ "$have_clp" = 0 ] || command -v clp >/dev/null || { echo "clp not installed (apt-get install coinor-clp): its column stays empty"; have_clp=0; }
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON >/dev/null
cmake --build "$BUILD" --target ordering_fill gen_large_lp >/dev/null
tmp=$(mktemp -d /tmp/zelmo_orderings.XXXXXX); trap 'rm -rf "$tmp"' EXIT
sets=("$@")
[ ${#sets[@]} -eq 0 ] && sets=(netlib netlib-large large)

clp_elements() {
    [ "$have_clp" = 1 ] || { echo "-"; return; }
    local n
    # The count comes before the iterations: the solve is cut off there.
    n=$(timeout "$TIMEOUT" stdbuf -oL clp "$1" -presolve off -crossover off -barrier 2>/dev/null |
        awk '/elements in sparse Cholesky/{printf "%.0f\n", $1; exit}') || true
    echo "${n:--}"
}

# Model files of a set, one "name path" a line.
models_of() {
    case "$1" in
    large)
        for fam in transp mcf mcmf stair cover; do
            "$BUILD/bench/gen_large_lp" "$fam" "$SCALE" "$SEED" "$tmp/$fam.mps" >/dev/null
            echo "$fam $tmp/$fam.mps"
        done ;;
    *)
        [ -f "$DATA/$1/models.tsv" ] || return 0
        tail -n +2 "$DATA/$1/models.tsv" | while read -r name _; do
            zcat "$DATA/$1/$name.mps.gz" > "$tmp/$name.mps"
            echo "$name $tmp/$name.mps"
        done ;;
    esac
}

for set in "${sets[@]}"; do
    echo "== $set"
    printf '%-10s %6s %9s | %-6s %10s %10s %6s %6s %8s %9s | %10s %6s\n' model rows AAt method L_plain L_stored \
        fill st_fill secs ticks L_clp ratio
    declare -A tot_plain=() tot_time=()
    tot_clp=0
    while read -r name file; do
        clp_n=$(clp_elements "$file")
        [ "$clp_n" != "-" ] && tot_clp=$(awk -v a="$tot_clp" -v b="$clp_n" 'BEGIN{printf "%.0f", a+b}')
        for m in $METHODS; do
            out=$(timeout "$TIMEOUT" "$BUILD/bench/ordering_fill" "$file" "$m" "$THREADS" 2>/dev/null) || out="- - - - - -"
            read -r rows lower plain stored secs ticks <<<"$out"
            fill=$(awk -v a="$plain" -v b="$lower" 'BEGIN{ if (a=="-"||b<=0) print "-"; else printf "%.2f", a/b }')
            sfill=$(awk -v a="$stored" -v b="$lower" 'BEGIN{ if (a=="-"||b<=0) print "-"; else printf "%.2f", a/b }')
            ratio=$(awk -v a="$plain" -v b="$clp_n" 'BEGIN{ if (a=="-"||b=="-"||b<=0) print "-"; else printf "%.2f", a/b }')
            printf '%-10s %6s %9s | %-6s %10s %10s %6s %6s %8s %9s | %10s %6s\n' "$name" "$rows" "$lower" "$m" \
                "$plain" "$stored" "$fill" "$sfill" "$secs" "$ticks" "$clp_n" "$ratio"
            if [ "$plain" != "-" ]; then
                tot_plain[$m]=$(awk -v a="${tot_plain[$m]:-0}" -v b="$plain" 'BEGIN{printf "%.0f", a+b}')
                tot_time[$m]=$(awk -v a="${tot_time[$m]:-0}" -v b="$secs" 'BEGIN{print a+b}')
            fi
        done
    done < <(models_of "$set")
    for m in $METHODS; do
        awk -v m="$m" -v l="${tot_plain[$m]:-0}" -v c="$tot_clp" -v t="${tot_time[$m]:-0}" \
            'BEGIN{ printf "total, setting %s: L %d (CLP %d, ratio %s), ordering %.2f s\n", m, l, c, (c>0 ? sprintf("%.3f", l/c) : "-"), t }'
    done
    unset tot_plain tot_time
done
