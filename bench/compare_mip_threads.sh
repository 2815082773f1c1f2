#!/usr/bin/env bash
# How Zelmo's deterministic parallel MIP search scales, against CBC's, on a
# fixed list of instances that take Zelmo more than 10 s at one thread:
# generated families (bench/gen_mip_families.c) and shared MIPLIB 3 models.
#
#   bench/compare_mip_threads.sh
#
# Per instance, in one pass so that every run of it meets the same load:
# Zelmo at 1 thread and CBC at 1 thread at once (one processor each), then
# Zelmo at 2 threads, then Zelmo at 8 threads and CBC at 8 threads, each
# alone on the 8-thread processors. Relative gap 1e-6 and a time limit; an
# unsolved run counts at the limit.
#
# Settings (environment):
#   LIMIT      seconds per solve (default 60)
#   CPUS8      processors for the 2- and 8-thread runs (default 0-7); the
#              2-thread runs take its first two
#   CPUS1      two processors for the one-thread runs of Zelmo and CBC
#              (default: the first two of CPUS8)
#   INSTANCES  the instance list (default below): family-size-seed names of
#              the generator or MIPLIB 3 model names
#   ZPARAMS    extra Zelmo settings "id=value ..." for every Zelmo run
#   REPEAT     passes over the list (default 1); the figures are per pass
#   LONG       the one-thread seconds past which an instance counts (default
#              10); one that Zelmo closes faster at one thread is listed but
#              not run further nor counted, unless ALL=1
#
# Per instance one line: the times of each run, Zelmo's ticks at 1, 2 and
# 8 threads, the 8/1 ratios of Zelmo's wall time and ticks, Zelmo 8 over
# CBC 8 and the check: each Zelmo incumbent against the model itself
# (bench/highs_milp.py check: bounds, integrality, rows, objective), and
# every claimed optimum against the others and the known optimum of a
# shared model (WRONG otherwise, and the script ends with status 1). Then
# per family the 8-thread totals and the shifted geometric mean (shift 1 s)
# of Zelmo 8 over CBC 8, and the totals over the instances counted: Zelmo
# 2/1 and 8/1 by wall and by ticks, Zelmo 8 against CBC 8. With the default
# list on an idle machine it should take about 10 minutes (every run stops
# at LIMIT). CBC (Debian coinor-cbc) and scipy (Debian python3-scipy) are
# installed only to measure and check; nothing in the build or the tests
# calls them.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build-rel}"
DATA="${DATA:-../shared/data/miplib3}"
LIMIT="${LIMIT:-60}"
CPUS8="${CPUS8:-0-7}"
REPEAT="${REPEAT:-1}"
LONG="${LONG:-10}"
ALL="${ALL:-0}"
read -r -a ZSET <<< "${ZPARAMS:-}"
# The first processors of a list such as "0-7" or "0,2,4-6".
cpu_list() { echo "$1" | tr ',' '\n' | awk -F- '{ if (NF == 2) for (i = $1; i <= $2; ++i) print i; else print $1 }'; }
mapfile -t cpus < <(cpu_list "$CPUS8")
[ "${#cpus[@]}" -ge 2 ] || { echo "CPUS8 needs at least two processors"; exit 1; }
read -r C1 C2 <<< "${CPUS1:-${cpus[0]} ${cpus[1]}}"
CPUS2="${cpus[0]},${cpus[1]}"
# Instances that took Zelmo more than 10 s at one thread in the family
# comparison (bench/compare_mip_families.sh) when the list was fixed: six
# families and three MIPLIB 3 models. Those an idle machine closes faster
# are listed and left out of the totals.
INSTANCES="${INSTANCES:-setcover-3-1 setpart-2-1 setpart-2-2 gap-3-1 binpack-1-2 lotsize-3-1 indset-3-1 stein45 pk1 10teams}"
PY=/usr/bin/python3
command -v cbc >/dev/null || { echo "cbc not installed (apt-get install coinor-cbc)"; exit 1; }
$PY -c 'import scipy.optimize' 2>/dev/null || { echo "scipy not installed (apt-get install python3-scipy)"; exit 1; }
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON >/dev/null
cmake --build "$BUILD" --target mip_solve_time gen_mip_families >/dev/null || exit 1
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
families="$("$BUILD/bench/gen_mip_families" list | tr '\n' ' ')"

. bench/mip_bench_checks.sh

# The instance list: family, name, file, known optimum (- when unknown).
: > "$tmp/list"
for name in $INSTANCES; do
    fam="${name%%-*}"
    if [[ " $families " == *" $fam "* ]] && [[ "$name" == *-*-* ]]; then
        IFS=- read -r _ size seed <<< "$name"
        f="$tmp/$name.mps"
        "$BUILD/bench/gen_mip_families" "$fam" "$size" "$seed" "$f" || exit 1
        echo "$fam $name $f -" >> "$tmp/list"
    elif [ -f "$DATA/$name.mps.gz" ]; then
        opt=$(awk -F'\t' -v n="$name" '$1 == n { print $6 }' "$DATA/models.tsv" 2>/dev/null)
        echo "miplib3 $name $DATA/$name.mps.gz ${opt:--}" >> "$tmp/list"
    else
        echo "skipped $name: neither a generated family nor a model in $DATA" >&2
    fi
done

zelmo() {  # cpus threads file xfile -> status value seconds ticks
    local out
    out=$(taskset -c "$1" "$BUILD/bench/mip_solve_time" "$3" "$LIMIT" "1067=$2" 2009=1e-6 root=0 "x=$4" \
          ${ZSET[@]+"${ZSET[@]}"} 2>/dev/null) || out="fail none nan 0 $LIMIT nan nan 0 0"
    echo "$out" | awk '{print $1, $2, $5, $9}'
}
cbc_run() {  # cpus threads file -> status value seconds
    taskset -c "$1" cbc "$3" -threads "$2" -seconds "$LIMIT" -ratio 1e-6 -solve 2>/dev/null |
        awk 'BEGIN { s = "Stopped"; v = "none"; t = 0 }
             /^Result - / { if ($0 ~ /Optimal/) s = "Optimal"; else if ($0 ~ /nfeasible/) s = "Infeasible" }
             /^Objective value:/ { v = $3 }
             /^Time \(Wallclock seconds\):/ { t = $4 }
             END { if (s == "Infeasible") v = "none"; print s, v, t }'
}
closed() { case "$1" in 101|102|103|Optimal|Infeasible) echo 1 ;; *) echo 0 ;; esac; }
lim() { if [ "$(closed "$1")" = 1 ]; then echo "$2"; else echo "$LIMIT"; fi; }

printf '%-13s %13s %7s %7s %7s %7s %7s %8s %8s %8s %6s %6s %6s %s\n' instance zelmo t_z1 t_z2 t_z8 t_cbc1 t_cbc8 \
    tk_z1 tk_z2 tk_z8 w8/1 tk8/1 z8/c8 check
: > "$tmp/rows"; wrong=0
for ((pass = 1; pass <= REPEAT; ++pass)); do
    while read -r fam name file known; do
        zelmo "$C1" 1 "$file" "$tmp/x1" > "$tmp/z1" &
        cbc_run "$C2" 1 "$file" > "$tmp/c1" &
        wait
        read -r z1s z1v z1t z1k < "$tmp/z1"
        if [ "$ALL" != 1 ] && [ "$(closed "$z1s")" = 1 ] && awk -v t="$z1t" -v l="$LONG" 'BEGIN { exit !(t <= l) }'; then
            read -r c1s c1v c1t < "$tmp/c1"
            printf '%-13s %13s %7.2f %7s %7s %7.2f %7s %8.0f   (under %s s at one thread: not counted)\n' "$name" "$z1v" \
                "$z1t" - - "$c1t" - "$z1k" "$LONG"
            continue
        fi
        zelmo "$CPUS2" 2 "$file" "$tmp/x2" > "$tmp/z2"
        zelmo "$CPUS8" 8 "$file" "$tmp/x8" > "$tmp/z8"
        cbc_run "$CPUS8" 8 "$file" > "$tmp/c8"
        read -r z2s z2v z2t z2k < "$tmp/z2"
        read -r z8s z8v z8t z8k < "$tmp/z8"
        read -r c1s c1v c1t < "$tmp/c1"
        read -r c8s c8v c8t < "$tmp/c8"
        claims=""
        for p in "$z1s $z1v" "$z2s $z2v" "$z8s $z8v" "$c1s $c1v" "$c8s $c8v"; do
            read -r s v <<< "$p"
            [ "$(closed "$s")" = 1 ] && claims="$claims $v"
        done
        [ "$known" != - ] && claims="$claims $known"
        # Every Zelmo incumbent against the model itself, then every claimed
        # optimum against the others and the known value.
        check=ok
        for run in 1 2 8; do
            eval "v=\$z${run}v"
            [ "$v" = none ] && continue
            mark=$(mip_point_check "$file" "$tmp/x$run" "$v" "z$run")
            [ -n "$mark" ] && check=$mark
        done
        [ "$check" = ok ] || wrong=1
        if ! mip_optima_agree "$claims"; then
            check="WRONG:optima($claims )"; wrong=1
        fi
        t1=$(lim "$z1s" "$z1t"); t2=$(lim "$z2s" "$z2t"); t8=$(lim "$z8s" "$z8t")
        tc1=$(lim "$c1s" "$c1t"); tc8=$(lim "$c8s" "$c8t")
        awk -v n="$name" -v v="$z8v" -v t1="$t1" -v t2="$t2" -v t8="$t8" -v c1="$tc1" -v c8="$tc8" -v k1="$z1k" \
            -v k2="$z2k" -v k8="$z8k" -v ck="$check" 'BEGIN {
            printf "%-13s %13s %7.2f %7.2f %7.2f %7.2f %7.2f %8.0f %8.0f %8.0f %6.3f %6.3f %6.3f %s\n", n, v, t1, t2, t8,
                c1, c8, k1, k2, k8, t8 / t1, (k1 > 0 ? k8 / k1 : 0), t8 / c8, ck }'
        echo "$fam $name $(closed "$z1s") $t1 $(closed "$z2s") $t2 $(closed "$z8s") $t8 $(closed "$c1s") $tc1 \
$(closed "$c8s") $tc8 $z1k $z2k $z8k" >> "$tmp/rows"
    done < "$tmp/list"
done

echo
[ -s "$tmp/rows" ] || { echo "no instance took Zelmo more than $LONG s at one thread"; exit "$wrong"; }
echo "per family at 8 threads (unsolved at the limit $LIMIT s; geometric mean shifted by 1 s):"
awk -v passes="$REPEAT" '
function row(key) {
    printf "%-10s %4d %5d %5d %9.1f %9.1f %9.1f %8.3f %8.3f %8.3f\n", key, n[key], s8[key], sc8[key], z1[key] / passes,
        z8[key] / passes, c8[key] / passes, z8[key] / z1[key], z8[key] / c8[key], exp(g[key] / n[key])
}
function add(key) {
    n[key]++; s8[key] += $7; sc8[key] += $11; z1[key] += $4; z8[key] += $8; c8[key] += $12
    g[key] += log(($8 + 1) / ($12 + 1))
}
{ add($1); add("all"); if (!($1 in seen)) { seen[$1] = 1; order[++k] = $1 }
  w1 += $4; w2 += $6; w8 += $8; wc1 += $10; wc8 += $12; k1 += $13; k2 += $14; k8 += $15 }
END {
    printf "%-10s %4s %5s %5s %9s %9s %9s %8s %8s %8s\n", "family", "n", "z8", "cbc8", "z1_s", "z8_s", "cbc8_s",
        "z8/z1", "z8/cbc8", "geo8"
    for (i = 1; i <= k; ++i) row(order[i])
    row("all")
    printf "\ntotals per pass: Zelmo 1/2/8 threads %.1f / %.1f / %.1f s, CBC 1/8 threads %.1f / %.1f s\n",
        w1 / passes, w2 / passes, w8 / passes, wc1 / passes, wc8 / passes
    printf "Zelmo scaling by wall: 2/1 %.3f, 8/1 %.3f; by ticks: 2/1 %.3f, 8/1 %.3f\n", w2 / w1, w8 / w1, k2 / k1, k8 / k1
    printf "Zelmo 8 over CBC 8 (totals): %.3f; CBC 8/1 by wall: %.3f\n", w8 / wc8, wc8 / wc1
}' "$tmp/rows"
if [ "$wrong" = 1 ]; then echo "WRONG answers above"; exit 1; fi
