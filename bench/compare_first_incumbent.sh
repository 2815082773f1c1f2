#!/usr/bin/env bash
# The first incumbent on the shared MIPLIB 3 models, Zelmo against CBC, one
# thread each side, each side's own reported time:
#
#   bench/compare_first_incumbent.sh
#
# Zelmo runs with a solution limit of 1 (bench/mip_first_source) with the
# feasibility pump (ZLM_PARAM_FPHEUR, 2098) at -1 (off), 0 (the default: no
# pump at the root), 1 and 2; CBC runs `cbc model.mps.gz -threads 1
# -maxSolutions 1 -solve` with its heuristics at their defaults (its pump
# included), and again with `-feasibilityPump off`. Per model: each run's
# time to its first incumbent and that incumbent's gap |z - z*| / max(1,
# |z*|) with z* from models.tsv, and where Zelmo's default run found it
# (start: before the root LP, by the set-up's start points; root: at the
# root node, by its heuristics; tree: below the root) and by which
# heuristic (the dispatcher code and name, from bench/mip_first_source, or
# start/root/tree when no dispatched heuristic found it). Then the models
# where the pump brings the first incumbent to the root while Zelmo without
# it finds none there, the models where the pump alone finds one at the
# root (FPHEUR 1 and 2, every other heuristic of the schedules and the
# set-up's start points off, node limit 0), the sums of time over the
# models every run solves, and the five models where Zelmo's default is
# furthest behind CBC's.
#
# LIMIT seconds per run (default 20); MODELS (a space-separated list)
# restricts the run. CBC (Debian coinor-cbc) is installed only to measure;
# nothing in the build or the tests calls it.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build-rel}"
DATA="${DATA:-../shared/data/miplib3}"
LIMIT="${LIMIT:-20}"
MODELS="${MODELS:-}"
command -v cbc >/dev/null || { echo "cbc not installed (apt-get install coinor-cbc)"; exit 1; }
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON >/dev/null
cmake --build "$BUILD" -j 3 --target mip_first_source >/dev/null
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT

zelmo() { "$BUILD/bench/mip_first_source" "$1" "$LIMIT" "2098=$2" 2>/dev/null || echo "none none 0 0 fail -"; }
# The pump alone at the root: found (1) or not (0).
pump_alone() { "$BUILD/bench/mip_first_source" "$1" "$LIMIT" only=10 "2098=$2" 2017=0 2148=0 2>/dev/null |
               awk '{ print ($NF ~ /^10:/) ? 1 : 0 }' || echo 0; }
cbc_first() {  # file, switches...: seconds objective
    cbc "$1" -threads 1 -seconds "$LIMIT" "${@:2}" -maxSolutions 1 -solve 2>/dev/null | awk '
        /^Objective value:/{ v = $3 }
        /^Time \(Wallclock seconds\):/{ t = $4 }
        /^No feasible solution found/{ v = "" }
        END { if (v == "") print "none none"; else printf "%s %s\n", t, v }' || echo "none none"
}
gap() { awk -v z="$1" -v o="$2" 'BEGIN{ if (z == "none") { print "-"; exit } d = z - o; if (d < 0) d = -d;
                                        m = o < 0 ? -o : o; if (m < 1) m = 1; printf "%.4f", d / m }'; }
where() { if [ "$1" = none ]; then echo "-"; elif [ "$3" = 0 ]; then echo start; elif [ "$2" = 0 ]; then echo root;
          else echo tree; fi; }

printf '%-9s %8s %8s %8s %8s %8s %8s | %7s %7s %7s %7s %7s %7s | %-5s %-22s %s\n' model t_off t_def t_fp1 t_fp2 t_cbc \
    t_cbcnp g_off g_def g_fp1 g_fp2 g_cbc g_cbcnp found source pump_alone
: > "$tmp/all"; : > "$tmp/pair"; pump=""; late=""; alone1=""; alone2=""
while IFS=$'\t' read -r name rows cols ints bins opt; do
    [ "$name" = name ] && continue
    f="$DATA/$name.mps.gz"
    [ -f "$f" ] || continue
    if [ -n "$MODELS" ] && [[ " $MODELS " != *" $name "* ]]; then continue; fi
    read -r t0 v0 n0 i0 s0 o0 < <(zelmo "$f" -1)
    read -r t1 v1 n1 i1 s1 o1 < <(zelmo "$f" 0)
    read -r t2 v2 n2 i2 s2 o2 < <(zelmo "$f" 1)
    read -r t3 v3 n3 i3 s3 o3 < <(zelmo "$f" 2)
    a1=$(pump_alone "$f" 1); a2=$(pump_alone "$f" 2)
    [ "$a1" = 1 ] && alone1="$alone1 $name"
    [ "$a2" = 1 ] && alone2="$alone2 $name"
    read -r c0 w0 < <(cbc_first "$f")
    read -r c1 w1 < <(cbc_first "$f" -feasibilityPump off)
    printf '%-9s %8s %8s %8s %8s %8s %8s | %7s %7s %7s %7s %7s %7s | %-5s %-22s %s\n' "$name" "$t0" "$t1" "$t2" "$t3" \
        "$c0" "$c1" "$(gap "$v0" "$opt")" "$(gap "$v1" "$opt")" "$(gap "$v2" "$opt")" "$(gap "$v3" "$opt")" \
        "$(gap "$w0" "$opt")" "$(gap "$w1" "$opt")" "$(where "$v1" "$n1" "$i1")" "${o1:--}" "$a1/$a2"
    if [ "$v0" = none ] || [ "$n0" != 0 ]; then
        if { [ "$v2" != none ] && [ "$n2" = 0 ]; } || { [ "$v3" != none ] && [ "$n3" = 0 ]; }; then pump="$pump $name"; fi
    fi
    [ "$t1" = none ] && late="$late $name"
    if [ "$t1" != none ] && [ "$c0" != none ]; then
        echo "$name $t1 $c0 $(gap "$v1" "$opt") $(gap "$w0" "$opt")" >> "$tmp/pair"
    fi
    [[ "$t0 $t1 $t2 $t3 $c0 $c1" == *none* ]] && continue
    echo "$name $t0 $t1 $t2 $t3 $c0 $c1" >> "$tmp/all"
done < "$DATA/models.tsv"

echo
echo "first incumbent at the root only with the pump:${pump:- none}"
echo "the pump alone finds one at the root, FPHEUR 1:${alone1:- none}"
echo "the pump alone finds one at the root, FPHEUR 2:${alone2:- none}"
awk '{ for (k = 2; k <= 7; ++k) s[k] += $k; n++ }
     END { if (n == 0) { print "no model with a first incumbent in every run"; exit }
           printf "%d models with a first incumbent in every run; seconds to it, summed:\n", n
           printf "  zelmo pump off %.2f, default %.2f, pump 1 %.2f, pump 2 %.2f; cbc %.2f, cbc pump off %.2f\n",
                  s[2], s[3], s[4], s[5], s[6], s[7]
           if (s[6] > 0) printf "  ratio zelmo default / cbc %.3f\n", s[3] / s[6] }' "$tmp/all"
echo "no first incumbent within $LIMIT s with zelmo's defaults:${late:- none}"
echo "five worst against cbc (first-incumbent time ratio, default runs; gaps zelmo, cbc):"
awk '{ r = $2 / ($3 > 0.01 ? $3 : 0.01); printf "  %-9s %8.2f  (%.2f s against %.2f s; gap %s against %s)\n", $1, r, $2, $3, $4, $5 }' \
    "$tmp/pair" | sort -k2 -g -r | head -5
