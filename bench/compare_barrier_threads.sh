#!/usr/bin/env bash
# How the barrier optimizer gains from threads: ZLMhybbaropt (automatic
# crossover) and ZLMbaropt at several thread counts on the same pinned
# cores, in interleaved rounds, so that a burst of load on the machine
# falls on every count alike; and ZLMlpopt at its defaults with the
# barrier clone in the concurrent race against the race without it.
#
#   bench/compare_barrier_threads.sh [hyb|lpopt ...]   (default: both)
#
# Environment: MODELS (netlib-large model names for hyb, default the five
# with the largest normal-equations factors), COUNTS (thread counts,
# default "1 2 4 8"), ROUNDS (interleaved rounds, default 3), CORES
# (taskset list, default 0-7; give at least as many cores as the largest
# count), LPTHREADS (threads of the lpopt part, default 4), SCALE and SEED
# of the gen_large_lp families (default 1), TIMEOUT (seconds per solve,
# default 900), BUILD (default build-rel).
#
# hyb: per model and count the status, the objective, the barrier and
# crossover iterations, the best wall seconds over the rounds and the
# ticks, for ZLMhybbaropt and for ZLMbaropt alone (the barrier phase without
# crossover; the crossover's share is the difference). The speed-up over
# one thread is printed in ticks and in wall seconds; ticks repeat exactly
# from round to round, wall seconds do not on a shared machine.
# lpopt: netlib-large and the families, LPMETHOD 0 (automatic: the
# concurrent race from 3,000 rows on several threads), presolve on, with
# the barrier among the racers (the default) and without it (BARCROSSALG
# -1, which keeps the barrier out of the race); status, objective, best wall
# seconds and ticks of each, and the ratio with over without.
set -uo pipefail
cd "$(dirname "$0")/.."
export OPENBLAS_NUM_THREADS=1
BUILD="${BUILD:-build-rel}"
MODELS="${MODELS:-dfl001 maros-r7 pilot87 pilot degen3}"
COUNTS="${COUNTS:-1 2 4 8}"
ROUNDS="${ROUNDS:-3}"
CORES="${CORES:-0-7}"
LPTHREADS="${LPTHREADS:-4}"
SCALE="${SCALE:-1}"
SEED="${SEED:-1}"
TIMEOUT="${TIMEOUT:-900}"
DATA="${ZELMO_DATA:-../shared/data}"
PIN="taskset -c $CORES"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON >/dev/null
cmake --build "$BUILD" --target barrier_solve_time lp_solve_time gen_large_lp >/dev/null
tmp=$(mktemp -d /tmp/zelmo_barrier_threads.XXXXXX); trap 'rm -rf "$tmp"' EXIT
parts=("$@"); [ ${#parts[@]} -eq 0 ] && parts=(hyb lpopt)

# The smaller of two times, "-" for a missing one.
least() { awk -v a="$1" -v b="$2" 'BEGIN{ if (a=="-") print b; else if (b=="-"||a<b) print a; else print b }'; }
round() { awk -v d="$1" -v a="$2" 'BEGIN{ if (a=="-") print a; else printf "%.*f\n", d, a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ if (a=="-"||b=="-"||b==0) print "-"; else printf "%.2f", a/b }'; }

run_hyb() {
    declare -A W T L
    # Interleaved rounds: every model and count once per round.
    for r in $(seq "$ROUNDS"); do
        for m in $MODELS; do
            f="$DATA/netlib-large/$m.mps.gz"
            [ -f "$f" ] || continue
            for t in $COUNTS; do
                for mode in a b; do
                    out=$($PIN timeout "$TIMEOUT" "$BUILD/bench/barrier_solve_time" "$f" 1 "$mode" "$t" 2>/dev/null) ||
                        out="- - - - - - - -"
                    read -r st v bit it basis wall _ ticks <<<"$out"
                    k="$m/$t/$mode"
                    W[$k]=$(least "${W[$k]:--}" "$wall")
                    # Ticks must repeat from round to round.
                    if [ -n "${T[$k]:-}" ] && [ "${T[$k]}" != "$ticks" ]; then T[$k]="${T[$k]}!"; else T[$k]=$ticks; fi
                    L[$k]="$st $v $bit $it $basis"
                done
            done
        done
    done
    printf '%-9s %3s | %2s %-16s %4s %6s %5s %8s %9s | %8s %9s | %6s %6s %6s %6s\n' \
        model thr st objective bit xit basis hyb_wall hyb_ticks bar_wall bar_ticks x_tick x_wall xbar_t xbar_w
    for m in $MODELS; do
        for t in $COUNTS; do
            k="$m/$t"
            [ -n "${L[$k/a]:-}" ] || continue
            read -r st v bit it basis <<<"${L[$k/a]}"
            printf '%-9s %3s | %2s %-16s %4s %6s %5s %8s %9s | %8s %9s | %6s %6s %6s %6s\n' "$m" "$t" "$st" "$v" \
                "$bit" "$it" "$basis" "${W[$k/a]}" "${T[$k/a]}" "${W[$k/b]}" "${T[$k/b]}" \
                "$(ratio "${T[$m/1/a]:--}" "${T[$k/a]}")" "$(ratio "${W[$m/1/a]:--}" "${W[$k/a]}")" \
                "$(ratio "${T[$m/1/b]:--}" "${T[$k/b]}")" "$(ratio "${W[$m/1/b]:--}" "${W[$k/b]}")"
        done
    done
    echo "x_tick, x_wall: ZLMhybbaropt's speed-up over one thread in ticks and wall; xbar_t, xbar_w: ZLMbaropt's."
    echo "A tick count marked ! differed between rounds."
}

run_lpopt() {
    local files=()
    for f in "$DATA"/netlib-large/*.mps.gz; do [ -f "$f" ] && files+=("$f"); done
    for fam in transp mcf mcmf stair cover; do
        "$BUILD/bench/gen_large_lp" "$fam" "$SCALE" "$SEED" "$tmp/$fam.mps" >/dev/null 2>&1 && files+=("$tmp/$fam.mps")
    done
    printf '%-10s | %2s %-16s %8s %9s | %2s %-16s %8s %9s | %6s %6s\n' model st objective wall ticks st objective \
        wall ticks wall_r tick_r
    local sw=0 so=0 tw=0 to=0
    for f in "${files[@]}"; do
        name=$(basename "$f"); name=${name%%.*}
        declare -A BW=() BT=() BL=()
        for r in $(seq "$ROUNDS"); do
            for c in with without; do
                extra="1067=$LPTHREADS"
                [ "$c" = without ] && extra="$extra 3018=-1"
                # shellcheck disable=SC2086
                out=$($PIN timeout "$TIMEOUT" "$BUILD/bench/lp_solve_time" "$f" 1 0 1 $extra 2>/dev/null) ||
                    out="- - - - - - - - - -"
                read -r st v _ _ wall _ _ _ _ ticks <<<"$out"
                BW[$c]=$(least "${BW[$c]:--}" "$(round 3 "$wall")")
                BT[$c]=$(round 1 "$ticks")
                BL[$c]="$st $v"
            done
        done
        read -r s1 v1 <<<"${BL[with]}"
        read -r s2 v2 <<<"${BL[without]}"
        printf '%-10s | %2s %-16s %8s %9s | %2s %-16s %8s %9s | %6s %6s\n' "$name" "$s1" "$v1" "${BW[with]}" \
            "${BT[with]}" "$s2" "$v2" "${BW[without]}" "${BT[without]}" "$(ratio "${BW[with]}" "${BW[without]}")" \
            "$(ratio "${BT[with]}" "${BT[without]}")"
        sw=$(awk -v a="$sw" -v b="${BW[with]}" 'BEGIN{ print (b=="-") ? a : a+b }')
        so=$(awk -v a="$so" -v b="${BW[without]}" 'BEGIN{ print (b=="-") ? a : a+b }')
        tw=$(awk -v a="$tw" -v b="${BT[with]}" 'BEGIN{ print (b=="-") ? a : a+b }')
        to=$(awk -v a="$to" -v b="${BT[without]}" 'BEGIN{ print (b=="-") ? a : a+b }')
    done
    echo "total with the barrier clone $sw s and $tw ticks, without $so s and $to ticks;" \
        "ratios $(ratio "$sw" "$so") (wall) and $(ratio "$tw" "$to") (ticks)"
}

for p in "${parts[@]}"; do
    case "$p" in
        hyb) echo "== ZLMhybbaropt and ZLMbaropt at threads $COUNTS (cores $CORES, $ROUNDS rounds)"; run_hyb ;;
        lpopt) echo "== ZLMlpopt defaults at $LPTHREADS threads with and without the barrier clone"; run_lpopt ;;
        *) echo "unknown part '$p' (hyb or lpopt)"; exit 2 ;;
    esac
done
