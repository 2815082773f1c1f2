#!/usr/bin/env bash
# The incumbent at the end of the root on the shared MIPLIB 3 models, Zelmo
# against CBC, one thread each side:
#
#   bench/compare_root_incumbent.sh
#
# Zelmo stops after its root node (node limit 1: the root processed with its
# cut rounds and heuristics; a limit of 0 stops before it) with the root
# component heuristic (hidden 2092) at -1 (off) and 0 (its default), and
# with local branching (ZLM_PARAM_LBHEUR, 2063) at 1 (its default 0 is the
# 2092 = 0 run); CBC runs `cbc model.mps.gz -threads 1 -maxNodes 0 -solve`.
# Per model: each run's incumbent gap |z - z*| / max(1, |z*|) with z* from
# models.tsv ('-' without an incumbent) and its solve seconds; then the
# counts of models with a root incumbent per run and the models where the
# settings change Zelmo's root incumbent.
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
cmake --build "$BUILD" -j 3 --target mip_solve_time >/dev/null

zelmo() {  # file, settings...: objective seconds
    "$BUILD/bench/mip_solve_time" "$1" "$LIMIT" 2017=1 "${@:2}" 2>/dev/null | awk '{ print $2, $5 }' ||
        echo "none 0"
}
cbc_root() {  # file: objective seconds
    cbc "$1" -threads 1 -seconds "$LIMIT" -maxNodes 0 -solve 2>/dev/null | awk '
        /^Objective value:/{ v = $3 }
        /^Time \(Wallclock seconds\):/{ t = $4 }
        /^No feasible solution found/{ v = "" }
        END { if (v == "") print "none", t; else printf "%s %s\n", v, t }' || echo "none 0"
}
gap() { awk -v z="$1" -v o="$2" 'BEGIN{ if (z == "none") { print "-"; exit } d = z - o; if (d < 0) d = -d;
                                        m = o < 0 ? -o : o; if (m < 1) m = 1; printf "%.4f", d / m }'; }

printf '%-9s | %8s %7s | %8s %7s | %8s %7s | %8s %7s\n' model g_2092-1 s g_2092=0 s g_lb=1 s g_cbc s
n=0; have=(0 0 0 0); changed=""
while IFS=$'\t' read -r name rows cols ints bins opt; do
    [ "$name" = name ] && continue
    f="$DATA/$name.mps.gz"
    [ -f "$f" ] || continue
    if [ -n "$MODELS" ] && [[ " $MODELS " != *" $name "* ]]; then continue; fi
    read -r z0 t0 < <(zelmo "$f" 2092=-1)
    read -r z1 t1 < <(zelmo "$f" 2092=0)
    read -r z2 t2 < <(zelmo "$f" 2063=1)
    read -r z3 t3 < <(cbc_root "$f")
    printf '%-9s | %8s %7.2f | %8s %7.2f | %8s %7.2f | %8s %7.2f\n' "$name" "$(gap "$z0" "$opt")" "$t0" \
        "$(gap "$z1" "$opt")" "$t1" "$(gap "$z2" "$opt")" "$t2" "$(gap "$z3" "$opt")" "${t3:-0}"
    n=$((n + 1)); k=0
    for z in "$z0" "$z1" "$z2" "$z3"; do [ "$z" != none ] && have[$k]=$((have[k] + 1)); k=$((k + 1)); done
    if [ "$z0" != "$z1" ] || [ "$z1" != "$z2" ]; then changed="$changed $name"; fi
done < "$DATA/models.tsv"

echo
echo "models with a root incumbent, of $n: 2092=-1 ${have[0]}, 2092=0 ${have[1]}, LBHEUR=1 ${have[2]}, cbc ${have[3]}"
echo "models whose root incumbent the settings change:${changed:- none}"
