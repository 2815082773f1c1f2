#!/usr/bin/env bash
# Full solves of the shared MIPLIB 3 models with the LP-based heuristics
# (feasibility pump, local branching, root blocks) at their defaults and
# off, against CBC at its defaults, one thread each side:
#
#   bench/compare_heuristics_full.sh
#
# Zelmo runs through bench/mip_solve_time with its defaults (ZON, extra
# "id=value" settings, empty by default) and with ZOFF (default "2098=-1
# 2063=0 2092=-1": pump and its tableau companion off, local branching off,
# root blocks off); CBC runs `cbc model.mps.gz -threads 1 -seconds LIMIT
# -solve`, its own reported wall time and node count taken. LIMIT seconds
# per run (default 60), P runs side by side (default 2), MODELS (a
# space-separated list) restricts the run.
#
# Prints one line per model (objectives, times, nodes; WRONG marks a Zelmo
# run that closed at another objective than models.tsv's, relative 1e-4 as
# the sweep has it: the default relative gap, and the table's rounding),
# then, over the models each pair closes within the limit, the ratios of
# total time and total nodes, and the five models where Zelmo (ZON) is
# furthest behind CBC by time. CBC (Debian coinor-cbc) is installed only
# to measure; nothing in the build or the tests calls it.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build-rel}"
DATA="${DATA:-../shared/data/miplib3}"
LIMIT="${LIMIT:-60}"
P="${P:-2}"
MODELS="${MODELS:-}"
ZON="${ZON:-}"
ZOFF="${ZOFF:-2098=-1 2063=0 2092=-1}"
command -v cbc >/dev/null || { echo "cbc not installed (apt-get install coinor-cbc)"; exit 1; }
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON >/dev/null
cmake --build "$BUILD" -j 3 --target mip_solve_time >/dev/null
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
export BUILD DATA LIMIT ZON ZOFF tmp

# One run: side model -> $tmp/side.model holding "status objective nodes seconds".
run_one() {
    local side=$1 name=$2 f="$DATA/$2.mps.gz" out
    case "$side" in
        on | off)
            local set; if [ "$side" = on ]; then set=$ZON; else set=$ZOFF; fi
            # shellcheck disable=SC2086
            out=$("$BUILD/bench/mip_solve_time" "$f" "$LIMIT" 1067=1 $set 2>/dev/null || echo "fail none nan 0 0")
            echo "$out" | awk '{ print $1, $2, $4, $5 }' > "$tmp/$side.$name" ;;
        cbc)
            cbc "$f" -threads 1 -seconds "$LIMIT" -solve 2>/dev/null | awk '
                /^Result - /{ st = ($0 ~ /Optimal/) ? "Optimal" : ($0 ~ /nfeasible/) ? "Infeasible" : "Stopped" }
                /^Objective value:/{ v = $3 }
                /^Enumerated nodes:/{ n = $3 }
                /^Time \(Wallclock seconds\):/{ t = $4 }
                END { print (st == "" ? "Stopped" : st), (v == "" ? "none" : v), n + 0, t + 0 }' > "$tmp/cbc.$name" ;;
    esac
}
export -f run_one

names=()
while IFS=$'\t' read -r name rows cols ints bins opt; do
    [ "$name" = name ] && continue
    [ -f "$DATA/$name.mps.gz" ] || continue
    if [ -n "$MODELS" ] && [[ " $MODELS " != *" $name "* ]]; then continue; fi
    names+=("$name")
done < "$DATA/models.tsv"
for n in "${names[@]}"; do printf '%s %s\n' on "$n" off "$n" cbc "$n"; done |
    xargs -P "$P" -L 1 bash -c 'run_one "$0" "$1"'

closed() { case "$1" in 101|102|103|Optimal|Infeasible) echo 1 ;; *) echo 0 ;; esac; }
printf '%-9s %13s %13s %13s %13s %8s %8s %8s %9s %9s %9s\n' model optimum z_on z_off cbc t_on t_off t_cbc n_on n_off n_cbc
: > "$tmp/rows"
for name in "${names[@]}"; do
    opt=$(awk -F'\t' -v m="$name" '$1 == m { print $6 }' "$DATA/models.tsv")
    read -r s1 v1 n1 t1 < "$tmp/on.$name"
    read -r s2 v2 n2 t2 < "$tmp/off.$name"
    read -r s3 v3 n3 t3 < "$tmp/cbc.$name"
    mark=""
    for pair in "$s1:$v1" "$s2:$v2"; do
        s=${pair%%:*}; v=${pair#*:}
        if [ "$(closed "$s")" = 1 ] && [ "$s" != 103 ] && awk -v v="$v" -v o="$opt" 'BEGIN{ d = v - o; if (d < 0) d = -d;
                m = o < 0 ? -o : o; if (m < 1) m = 1; exit !(d / m > 1e-4) }'; then mark=" WRONG"; fi
    done
    printf '%-9s %13s %13s %13s %13s %8.2f %8.2f %8.2f %9s %9s %9s%s\n' "$name" "$opt" "$v1" "$v2" "$v3" "$t1" "$t2" "$t3" \
        "$n1" "$n2" "$n3" "$mark"
    echo "$name $(closed "$s1") $t1 $n1 $(closed "$s2") $t2 $n2 $(closed "$s3") $t3 $n3" >> "$tmp/rows"
done

echo
# Columns of rows: name, then closed/time/nodes for on (2-4), off (5-7), cbc (8-10).
ratio() {  # label, first side's column, second side's column
    awk -v a="$2" -v b="$3" -v label="$1" '$(a) == 1 && $(b) == 1 { ta += $(a + 1); tb += $(b + 1); na += $(a + 2); nb += $(b + 2); k++ }
        END { if (k == 0) { printf "%-16s no model closed by both\n", label; exit }
              printf "%-16s %2d models: time %8.2f s / %8.2f s = %.3f, nodes %9d / %9d = %.3f\n", label, k, ta, tb,
                     (tb > 0 ? ta / tb : 0), na, nb, (nb > 0 ? na / nb : 0) }' "$tmp/rows"
}
ratio "on / cbc" 2 8
ratio "off / cbc" 5 8
ratio "on / off" 2 5
echo "five worst, on against cbc (time ratio over the models both close):"
awk '$2 == 1 && $8 == 1 { c = $9 > 0.01 ? $9 : 0.01; printf "  %-9s %8.2f  (%.2f s against %.2f s, nodes %d against %d)\n", $1, $3 / c, $3, $9, $4, $10 }' \
    "$tmp/rows" | sort -k2 -g -r | head -5
printf 'left open by on:'; awk '$2 != 1 { printf " %s", $1 }' "$tmp/rows"; echo
printf 'left open by off:';     awk '$5 != 1 { printf " %s", $1 }' "$tmp/rows"; echo
printf 'left open by cbc:';     awk '$8 != 1 { printf " %s", $1 }' "$tmp/rows"; echo
