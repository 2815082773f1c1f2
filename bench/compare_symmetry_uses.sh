#!/usr/bin/env bash
# Full solves of the shared MIPLIB 3 models, one thread, LIMIT seconds
# (default 20), with ZLM_PARAM_SYMMETRY -1 (detection and orbit users), 0
# (off), 2 (pattern finder at the root) and 4 (detection plus root fixing of
# interchangeable blocks), side by side with CBC (Debian coinor-cbc,
# installed only to measure; nothing in the build or the tests calls it).
# MODELS restricts the list (default: every model of models.tsv).
#
#   bench/compare_symmetry_uses.sh
#
# First, per model as read: the patterns and pattern entries the pattern
# finder builds, the bound changes root fixing makes on the detection's
# group without an LP solution, and the links of symmetric continuous
# columns. Then the solves; columns per setting: seconds, nodes and root
# gap closed (root bound against the continuous bound and the known
# optimum); then CBC's own seconds and nodes. The closing lines give, per setting, the ratios of
# total seconds and of total nodes against CBC and against setting 0.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build-rel}"
DATA="${DATA:-../shared/data/miplib3}"
LIMIT="${LIMIT:-20}"
SETTINGS="-1 0 2 4"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON >/dev/null
cmake --build "$BUILD" -j 3 --target mip_solve_time sym_use_figures >/dev/null
MODELS="${MODELS:-$(awk -F'\t' 'NR > 1 { print $1 }' "$DATA/models.tsv")}"
printf '%-9s %8s %8s %8s %8s\n' model patterns entries fixings links
for name in $MODELS; do
    f="$DATA/$name.mps.gz"
    [ -f "$f" ] || continue
    read -r p e fx l < <("$BUILD/bench/sym_use_figures" "$f")
    printf '%-9s %8s %8s %8s %8s\n' "$name" "$p" "$e" "$fx" "$l"
done
echo
printf '%-9s' model
for s in $SETTINGS; do printf ' %8s %8s %6s' "t[$s]" "n[$s]" "gap[$s]"; done
printf ' %8s %8s\n' t_cbc n_cbc
declare -A T N
for name in $MODELS; do
    f="$DATA/$name.mps.gz"
    [ -f "$f" ] || continue
    opt=$(awk -F'\t' -v m="$name" '$1 == m { print $6 }' "$DATA/models.tsv")
    printf '%-9s' "$name"
    for s in $SETTINGS; do
        read -r st v _ n t r c _ < <("$BUILD/bench/mip_solve_time" "$f" "$LIMIT" "1067=1" "2059=$s" 2>/dev/null ||
                                     echo "x x x 0 $LIMIT x x 0")
        # An optimal status (101, 102) more than the default relative gap
        # away from the published optimum is flagged on stderr.
        awk -v st="$st" -v v="$v" -v o="$opt" -v m="$name" -v s="$s" 'BEGIN {
            if ((st == 101 || st == 102) && (v - o > 1e-4 * (1 + (o < 0 ? -o : o)) || o - v > 1e-4 * (1 + (o < 0 ? -o : o))))
                printf "WRONG OPTIMUM %s setting %s: %s against %s\n", m, s, v, o > "/dev/stderr" }'
        gap=$(awk -v r="$r" -v c="$c" -v o="$opt" 'BEGIN { d = o - c; if (r == "x" || d == 0) print "-"; else printf "%.3f", (r - c) / d }')
        printf ' %8.2f %8s %6s' "$t" "$n" "$gap"
        T[$s]=$(awk -v a="${T[$s]:-0}" -v b="$t" 'BEGIN { print a + b }')
        N[$s]=$(awk -v a="${N[$s]:-0}" -v b="$n" 'BEGIN { print a + b }')
    done
    cout=$(cbc "$f" -threads 1 -seconds "$LIMIT" -solve 2>/dev/null || true)
    cn=$(echo "$cout" | awk '/^Enumerated nodes:/{print $3}')
    ct=$(echo "$cout" | awk '/^Time \(Wallclock seconds\):/{print $4}')
    printf ' %8.2f %8s\n' "${ct:-$LIMIT}" "${cn:-0}"
    T[cbc]=$(awk -v a="${T[cbc]:-0}" -v b="${ct:-$LIMIT}" 'BEGIN { print a + b }')
    N[cbc]=$(awk -v a="${N[cbc]:-0}" -v b="${cn:-0}" 'BEGIN { print a + b }')
done
echo
for s in $SETTINGS; do
    awk -v s="$s" -v t="${T[$s]}" -v n="${N[$s]}" -v tc="${T[cbc]}" -v nc="${N[cbc]}" -v t0="${T[0]}" -v n0="${N[0]}" \
        'BEGIN { printf "setting %2s: seconds %.1f (x%.2f of CBC, x%.2f of off), nodes %d (x%.2f of CBC, x%.2f of off)\n",
                 s, t, t / tc, t / t0, n, (nc ? n / nc : 0), (n0 ? n / n0 : 0) }'
done
