#!/usr/bin/env bash
# Zelmo's barrier against CLP's barrier and dual simplex and against
# HiGHS's interior point, side by side in one run on the same pinned cores:
# the netlib-large models, the small netlib set and the families of
# bench/gen_large_lp.
#
#   bench/compare_barrier.sh [netlib-large|netlib|families ...]   (default: all three)
#
# Environment: THREADS (Zelmo's threads, default 1; CLP is serial), RUNS
# (solves per model, the best counted, default 3), CORES (taskset list,
# default 0-2), TIMEOUT (seconds per solve, default 900), BUILD (default
# build-rel; with NO_BUILD set it is taken as it is, so a build of another
# checkout can be measured), SCALE and SEED of the families (default 1).
#
# Columns per model: ZLMbaropt's status, barrier iterations and seconds;
# ZLMhybbaropt's seconds and whether it ended optimal with a basis; CLP's
# "-crossover off -barrier", "-barrier" and "-dualsimplex" seconds (the
# ones CLP prints on its result line, presolve included) and barrier
# iterations; HiGHS ipm's seconds (the linprog call alone); whether the
# objectives agree with models.tsv (1e-6 relative; "-" without a known
# value). The totals are printed with and without fit2p. CLP (Debian
# coinor-clp) and python3-scipy are installed only to measure; nothing in
# the build or the tests calls them.
set -uo pipefail
cd "$(dirname "$0")/.."
export OPENBLAS_NUM_THREADS=1
BUILD="${BUILD:-build-rel}"
THREADS="${THREADS:-1}"
RUNS="${RUNS:-3}"
CORES="${CORES:-0-2}"
TIMEOUT="${TIMEOUT:-900}"
SCALE="${SCALE:-1}"
SEED="${SEED:-1}"
DATA="${ZELMO_DATA:-../shared/data}"
PIN="taskset -c $CORES"
if [ -z "${NO_BUILD:-}" ]; then
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON >/dev/null
    cmake --build "$BUILD" --target barrier_solve_time gen_large_lp >/dev/null
fi
have_clp=1; command -v clp >/dev/null || have_clp=0
have_highs=1; /usr/bin/python3 -c "import scipy" 2>/dev/null || have_highs=0
tmp=$(mktemp -d /tmp/zelmo_barrier.XXXXXX); trap 'rm -rf "$tmp"' EXIT
sets=("$@"); [ ${#sets[@]} -eq 0 ] && sets=(netlib-large netlib families)

# best CLP time over RUNS and the barrier iterations, or "- -".
clp_best() {
    local best="-" its="-" out t n
    [ "$have_clp" = 1 ] || { echo "- -"; return; }
    for _ in $(seq "$RUNS"); do
        out=$($PIN timeout "$TIMEOUT" clp "$@" 2>/dev/null) || { echo "- -"; return; }
        t=$(echo "$out" | awk '/^Optimal objective/{for(i=1;i<=NF;i++) if($i=="time") print $(i+1)}' | tail -1)
        n=$(echo "$out" | awk '/^Barrier/ && /iterations/{for(i=1;i<=NF;i++) if($i=="iterations") print $(i-1)}' | tail -1)
        [ -n "$n" ] && its=$n
        t=${t%,}
        [ -z "$t" ] && { echo "- -"; return; }
        best=$(awk -v a="$best" -v b="$t" 'BEGIN{ if (a=="-"||b<a) print b; else print a }')
    done
    echo "$best $its"
}
highs_best() {
    local best="-" out t
    [ "$have_highs" = 1 ] || { echo "-"; return; }
    for _ in $(seq "$RUNS"); do
        out=$($PIN timeout "$TIMEOUT" /usr/bin/python3 bench/mps_linprog.py "$1" 2>/dev/null) || { echo "-"; return; }
        t=$(echo "$out" | awk '{print $4}')
        best=$(awk -v a="$best" -v b="$t" 'BEGIN{ if (a=="-"||b<a) print b; else print a }')
    done
    echo "$best"
}
agree() { awk -v v="$1" -v o="$2" 'BEGIN{ if (v=="-"||o=="-"||o=="") {print "-"; exit} d=v-o; if(d<0)d=-d; s=o<0?-o:o; if(s<1)s=1; print (d<=1e-6*s) ? "ok" : "DIFF" }'; }
add() { awk -v a="$1" -v b="$2" 'BEGIN{ if (b=="-") print a; else print a+b }'; }

printf '%-10s | %3s %4s %7s | %7s %5s | %7s %7s %7s %4s | %7s | %4s\n' model st itn bar hyb basis clp_nox clp_bar clp_dual itn highs obj
declare -A T
for k in bar hyb nox cbar cdual highs bar_nf hyb_nf cbar_nf cnox_nf highs_nf; do T[$k]=0; done
run_model() {
    local name=$1 file=$2 known=$3
    read -r bs bv bit _ _ bt _ _ < <($PIN timeout "$TIMEOUT" "$BUILD/bench/barrier_solve_time" "$file" "$RUNS" b "$THREADS" 2>/dev/null || echo "- - - - - - - -")
    read -r hs hv _ _ hb ht _ _ < <($PIN timeout "$TIMEOUT" "$BUILD/bench/barrier_solve_time" "$file" "$RUNS" a "$THREADS" 2>/dev/null || echo "- - - - - - - -")
    read -r cnox _ < <(clp_best "$file" -crossover off -barrier)
    read -r cbar cit < <(clp_best "$file" -barrier)
    read -r cdual _ < <(clp_best "$file" -dualsimplex)
    hi=$(highs_best "$file")
    basis="no"; [ "$hs" = 1 ] && [ "$hb" = 1 ] && basis="yes"
    printf '%-10s | %3s %4s %7s | %7s %5s | %7s %7s %7s %4s | %7s | %4s\n' "$name" "$bs" "$bit" "$bt" "$ht" "$basis" \
        "$cnox" "$cbar" "$cdual" "$cit" "$hi" "$(agree "$bv" "$known")"
    T[bar]=$(add "${T[bar]}" "$bt"); T[hyb]=$(add "${T[hyb]}" "$ht"); T[nox]=$(add "${T[nox]}" "$cnox")
    T[cbar]=$(add "${T[cbar]}" "$cbar"); T[cdual]=$(add "${T[cdual]}" "$cdual"); T[highs]=$(add "${T[highs]}" "$hi")
    if [ "$name" != fit2p ]; then
        T[bar_nf]=$(add "${T[bar_nf]}" "$bt"); T[hyb_nf]=$(add "${T[hyb_nf]}" "$ht")
        T[cbar_nf]=$(add "${T[cbar_nf]}" "$cbar"); T[cnox_nf]=$(add "${T[cnox_nf]}" "$cnox")
        T[highs_nf]=$(add "${T[highs_nf]}" "$hi")
    fi
}
for set in "${sets[@]}"; do
    case "$set" in
        families)
            for fam in transp mcf mcmf stair cover; do
                f="$tmp/$fam.mps"
                "$BUILD/bench/gen_large_lp" "$fam" "$SCALE" "$SEED" "$f" >/dev/null
                run_model "$fam" "$f" "-"
            done ;;
        *)
            [ -f "$DATA/$set/models.tsv" ] || { echo "no $DATA/$set"; continue; }
            while read -r name _ _ _ opt; do
                run_model "$name" "$DATA/$set/$name.mps.gz" "$opt"
            done < <(tail -n +2 "$DATA/$set/models.tsv") ;;
    esac
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ if (b<=0) print "-"; else printf "%.2f", a/b }'; }
echo
echo "totals (s): baropt ${T[bar]}  hybbaropt ${T[hyb]}  clp -crossover off -barrier ${T[nox]}  clp -barrier ${T[cbar]}  clp -dualsimplex ${T[cdual]}  highs-ipm ${T[highs]}"
echo "ratios: hybbaropt/clp-barrier $(ratio "${T[hyb]}" "${T[cbar]}")  baropt/clp-nox $(ratio "${T[bar]}" "${T[nox]}")  baropt/highs $(ratio "${T[bar]}" "${T[highs]}")"
echo "without fit2p: hybbaropt/clp-barrier $(ratio "${T[hyb_nf]}" "${T[cbar_nf]}")  baropt/clp-nox $(ratio "${T[bar_nf]}" "${T[cnox_nf]}")  baropt/highs $(ratio "${T[bar_nf]}" "${T[highs_nf]}")"
echo "(best of $RUNS run(s), $THREADS Zelmo thread(s), pinned to cores $CORES)"
