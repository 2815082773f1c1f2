#!/usr/bin/env bash
# Zelmo's MIP optimizer against CBC and HiGHS on generated families of
# standard MIP models (bench/gen_mip_families.c) and on the shared MIPLIB 3
# models, side by side in one run, relative gap 1e-6 and a time limit.
#
#   bench/compare_mip_families.sh
#
# Settings (environment):
#   LIMIT      seconds per solve (default 120)
#   FAMILIES   families to generate (default: all of gen_mip_families list;
#              "gen_mip_families list all" names the newer ones too, and the
#              word "new" stands for those)
#   SIZES      sizes (default "1 2 3"), SEEDS seeds (default "1 2")
#   MIPLIB     1 (default) adds the shared MIPLIB 3 models, 0 leaves them out;
#              MODELS restricts them to a space-separated list
#   CPUS1      three processors for the one-thread runs (default "3 4 5"):
#              Zelmo, CBC and HiGHS run at once, one on each
#   CPUS8      processors for the 8-thread runs (default "6-13"); Zelmo
#              (deterministic) and then CBC each run there alone. RUN8=0
#              skips the 8-thread runs.
#   ZPARAMS    extra Zelmo settings "id=value ..." for every Zelmo run
#   KEEP       a folder to keep the generated models in (default: removed)
#   ROWS       a file to keep the per-instance summary rows in, so that runs
#              split over processors (by FAMILIES, SIZES or MODELS) can be
#              summarized together; COMBINE="FILE ..." solves nothing and
#              prints the summary of those rows files (give the same RUN8)
#
# Per instance one line: every solver's answer, time and nodes, Zelmo's root
# gap closed ((bound after the root - continuous bound) / (best known -
# continuous bound)) and the check. The check is independent of every solver:
# each Zelmo incumbent is checked against the model itself (bounds,
# integrality, rows, objective; bench/highs_milp.py check), and the answers
# of every solver that claims optimality must agree (or match the known
# optimum of a shared model). A failed check prints WRONG and the script
# ends with status 1. A peer's claimed optimum that a checked Zelmo point
# beats is marked beaten-claim(PEER) beside the check (the peer's own fault;
# its time still counts) and does not fail the run.
#
# Then per family: the solved counts, the shifted geometric-mean time ratios
# (shift 1 s, an unsolved run counted at the limit) Zelmo/CBC and Zelmo/HiGHS
# at one thread and Zelmo/CBC at 8 threads, total nodes and the mean root gap
# closed; and over the instances that take Zelmo more than 10 s at one
# thread, the 8-thread totals against Zelmo's one-thread total and CBC's
# 8-thread total. CBC (Debian coinor-cbc) and HiGHS (Debian python3-scipy,
# scipy.optimize.milp) are installed only to measure; nothing in the build or
# the tests calls them.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD="${BUILD:-build-rel}"
DATA="${DATA:-../shared/data/miplib3}"
LIMIT="${LIMIT:-120}"
SIZES="${SIZES:-1 2 3}"
SEEDS="${SEEDS:-1 2}"
MIPLIB="${MIPLIB:-1}"
MODELS="${MODELS:-}"
read -r C1 C2 C3 <<< "${CPUS1:-3 4 5}"
CPUS8="${CPUS8:-6-13}"
RUN8="${RUN8:-1}"
read -r -a ZSET <<< "${ZPARAMS:-}"
PY=/usr/bin/python3
command -v cbc >/dev/null || { echo "cbc not installed (apt-get install coinor-cbc)"; exit 1; }
$PY -c 'import scipy.optimize' 2>/dev/null || { echo "scipy not installed (apt-get install python3-scipy)"; exit 1; }
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMO_TESTS=OFF -DZELMO_BENCH=ON >/dev/null
cmake --build "$BUILD" --target mip_solve_time gen_mip_families >/dev/null || exit 1
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
models="${KEEP:-$tmp/models}"; mkdir -p "$models"
FAMILIES="${FAMILIES:-$("$BUILD/bench/gen_mip_families" list | tr '\n' ' ')}"

# The instance list: family, name, file, known optimum (- when unknown).
. bench/mip_bench_checks.sh
mip_family_list "$BUILD/bench/gen_mip_families" "$models" "$tmp/list" || exit 1

zelmo() {  # cpus threads file xfile -> status value nodes seconds root relax
    local out
    out=$(taskset -c "$1" "$BUILD/bench/mip_solve_time" "$3" "$LIMIT" "1067=$2" 2009=1e-6 "x=$4" \
          ${ZSET[@]+"${ZSET[@]}"} 2>/dev/null) || out="fail none nan 0 $LIMIT nan nan"
    echo "$out" | awk '{print $1, $2, $4, $5, $6, $7}'
}
cbc_run() {  # cpus threads file -> status value nodes seconds
    taskset -c "$1" cbc "$3" -threads "$2" -seconds "$LIMIT" -ratio 1e-6 -solve 2>/dev/null |
        awk 'BEGIN { s = "Stopped"; v = "none"; n = 0; t = 0 }
             /^Result - / { if ($0 ~ /Optimal/) s = "Optimal"; else if ($0 ~ /nfeasible/) s = "Infeasible" }
             /^Objective value:/ { v = $3 }
             /^Enumerated nodes:/ { n = $3 }
             /^Time \(Wallclock seconds\):/ { t = $4 }
             END { if (s == "Infeasible") v = "none"; print s, v, n, t }'
}
closed() { case "$1" in 101|102|103|Optimal|Infeasible) echo 1 ;; *) echo 0 ;; esac; }

printf '%-14s %13s %8s %8s %8s %8s %8s %8s %8s %8s %6s %s\n' instance zelmo t_z1 t_z8 t_cbc1 t_cbc8 t_highs n_z1 n_z8 n_cbc1 \
    rgap check
: > "$tmp/rows"; wrong=0
[ -n "${COMBINE:-}" ] && : > "$tmp/list"
while read -r fam name file known; do
    zelmo "$C1" 1 "$file" "$tmp/x1" > "$tmp/z1" &
    cbc_run "$C2" 1 "$file" > "$tmp/c1" &
    (taskset -c "$C3" $PY bench/highs_milp.py solve "$file" "$LIMIT" 1e-6 2>/dev/null || echo "Stopped none 0 $LIMIT") > "$tmp/h1" &
    wait
    if [ "$RUN8" = 1 ]; then
        zelmo "$CPUS8" 8 "$file" "$tmp/x8" > "$tmp/z8"
        cbc_run "$CPUS8" 8 "$file" > "$tmp/c8"
    else
        echo "- none 0 0 nan nan" > "$tmp/z8"; echo "- none 0 0" > "$tmp/c8"
    fi
    read -r zs zv zn zt zr zl < "$tmp/z1"
    read -r z8s z8v z8n z8t _ _ < "$tmp/z8"
    read -r cs cv cn ct < "$tmp/c1"
    read -r c8s c8v c8n c8t < "$tmp/c8"
    read -r hs hv hn ht < "$tmp/h1"
    # The check: every Zelmo incumbent against the model; every claimed
    # optimum against the others and the known value.
    check=ok
    for run in 1 8; do
        if [ "$run" = 1 ]; then v=$zv; else v=$z8v; fi
        [ "$v" = none ] && continue
        mark=$(mip_point_check "$file" "$tmp/x$run" "$v" "z$run")
        [ -n "$mark" ] && check=$mark
    done
    # A peer's claimed optimum that a checked Zelmo point beats is the
    # peer's fault, not ours: it is marked beside the check (the peer's time
    # still counts) and left out of the agreement test.
    claims=""; beaten=""
    [ "$(closed "$zs")" = 1 ] && claims="$claims $zv"
    [ "$RUN8" = 1 ] && [ "$(closed "$z8s")" = 1 ] && claims="$claims $z8v"
    peer_claim() {  # tag status value
        [ "$(closed "$2")" = 1 ] || return 0
        if [ "$check" = ok ] && [ "$3" != none ] && awk -v p="$3" -v a="$zv" -v b="$z8v" 'BEGIN {
               best = (a != "none") ? a : b; if (b != "none" && b < best) best = b; if (best == "none") exit 1
               m = p < 0 ? -p : p; exit !(best < p - 1e-5 * (m > 1 ? m : 1) - 1e-6) }'; then
            beaten="$beaten,$1"
        else
            claims="$claims $3"
        fi
    }
    peer_claim cbc1 "$cs" "$cv"
    [ "$RUN8" = 1 ] && peer_claim cbc8 "$c8s" "$c8v"
    peer_claim highs "$hs" "$hv"
    [ "$known" != - ] && claims="$claims $known"
    if ! mip_optima_agree "$claims"; then
        check="WRONG:optima($claims )"
    fi
    [ "$check" = ok ] || wrong=1
    [ -n "$beaten" ] && check="$check:beaten-claim(${beaten#,})"
    # Best known value for the root gap: a claimed optimum, else the best
    # point any solver found.
    best=$(echo "$claims" | awk '{ for (i = 1; i <= NF; ++i) if ($i != "none") { print $i; exit } }')
    [ -n "$best" ] || best=$(printf '%s\n' "$zv" "$z8v" "$cv" "$c8v" "$hv" | grep -v none | sort -g | head -1)
    gap=$(awk -v r="$zr" -v l="$zl" -v o="${best:-nan}" 'BEGIN{ d = o - l; if (r == "nan" || l == "nan" || o == "nan" ||
          (d < 1e-9 && d > -1e-9)) print "-"; else printf "%.3f", (r - l) / d }')
    printf '%-14s %13s %8.2f %8.2f %8.2f %8.2f %8.2f %8s %8s %8s %6s %s\n' "$name" "$zv" "$zt" "$z8t" "$ct" "$c8t" "$ht" \
        "$zn" "$z8n" "$cn" "$gap" "$check"
    # Unsolved runs count at the limit.
    lim() { if [ "$(closed "$1")" = 1 ]; then echo "$2"; else echo "$LIMIT"; fi; }
    echo "$fam $name $(closed "$zs") $(lim "$zs" "$zt") $(closed "$z8s") $(lim "$z8s" "$z8t") $(closed "$cs") \
$(lim "$cs" "$ct") $(closed "$c8s") $(lim "$c8s" "$c8t") $(closed "$hs") $(lim "$hs" "$ht") $zn $cn $gap" >> "$tmp/rows"
done < "$tmp/list"

echo
echo "per family (geometric means shifted by 1 s; unsolved at the limit $LIMIT s):"
summary='
function row(key,   r1, rh, r8) {
    r1 = exp(l1[key] / n[key]); rh = exp(lh[key] / n[key]); r8 = exp(l8[key] / n[key])
    printf "%-10s %4d %5d %5d %5d %5d %5d %9.3f %9.3f %9.3f %10d %10d %7s\n", key, n[key], s1[key], s8[key], sc[key],
        sc8[key], sh[key], r1, rh, (run8 ? r8 : 0), nz[key], nc[key], (ng[key] ? sprintf("%.3f", g[key] / ng[key]) : "-")
}
function add(key) {
    n[key]++; s1[key] += $3; s8[key] += $5; sc[key] += $7; sc8[key] += $9; sh[key] += $11
    l1[key] += log(($4 + 1) / ($8 + 1)); lh[key] += log(($4 + 1) / ($12 + 1)); l8[key] += log(($6 + 1) / ($10 + 1))
    nz[key] += $13; nc[key] += $14; if ($15 != "-") { g[key] += $15; ng[key]++ }
}
{ add($1); if ($1 != "miplib3") add("generated"); add("all")
  if (!($1 in seen)) { seen[$1] = 1; order[++k] = $1 }
  if ($4 > 10) { long_n++; long_z1 += $4; long_z8 += $6; long_c8 += $10 } }
END {
    printf "%-10s %4s %5s %5s %5s %5s %5s %9s %9s %9s %10s %10s %7s\n", "family", "n", "z1", "z8", "cbc1", "cbc8",
        "highs", "z1/cbc1", "z1/highs", "z8/cbc8", "nodes_z1", "nodes_cbc", "rootgap"
    for (i = 1; i <= k; ++i) row(order[i])
    if ("generated" in n) row("generated")
    row("all")
    if (run8 && long_n > 0)
        printf "instances over 10 s at one thread: %d; total z8 %.1f s, z1 %.1f s (z8/z1 %.3f), cbc8 %.1f s (z8/cbc8 %.3f)\n",
            long_n, long_z8, long_z1, long_z8 / long_z1, long_c8, (long_c8 > 0 ? long_z8 / long_c8 : 0)
}'
if [ -n "${COMBINE:-}" ]; then
    read -r -a parts <<< "$COMBINE"; cat "${parts[@]}" > "$tmp/rows" || exit 1
fi
[ -n "${ROWS:-}" ] && cp "$tmp/rows" "$ROWS"
awk -v run8="$RUN8" "$summary" "$tmp/rows"
if [ "$wrong" = 1 ]; then echo "WRONG answers above"; exit 1; fi
