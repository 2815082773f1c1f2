#!/usr/bin/env bash
# Two builds of Zelmo's MIP optimizer against each other in deterministic
# ticks, on the generated families (bench/gen_mip_families.c) and the shared
# MIPLIB 3 models: one thread, relative gap 1e-6, a tick limit. Ticks repeat
# exactly for the same model, settings and thread count, so on a loaded
# machine they compare node-level changes where wall time cannot.
#
#   bench/compare_mip_ticks.sh OLD_BUILD NEW_BUILD
#
# Each build folder holds libzelmo.so and bench/mip_solve_time (or a copy of
# both files side by side). Settings (environment):
#   TICKS      tick limit per solve (default 8000)
#   FAMILIES   families (default: all of gen_mip_families list; "list all"
#              names the newer ones too, and the word "new" stands for those)
#   SIZES      sizes (default "1 2"), SEEDS seeds (default "1 2")
#   MIPLIB     1 (default) adds the shared MIPLIB 3 models, 0 leaves them out
#   CPUS       two processors, one per build (default "3 4")
#   OLDPARAMS, NEWPARAMS  extra settings "id=value ..." for each build, so
#              that one build can compare two settings
#
# Per instance one line: both builds' status, objective, nodes and ticks, the
# ratio new/old of ticks + 1 and the ratio new/old of solve seconds (wall
# time, meaningful only on quiet processors). A solve that claims optimality must agree
# with the other build's claim and with the known optimum of a shared model,
# else the line reads WRONG and the script ends with status 1. Then per
# family the geometric means of the tick and node ratios (each count + 1)
# and of the seconds ratios (each 0.01 s added),
# with the generated families and everything together.
set -uo pipefail
cd "$(dirname "$0")/.."
[ $# -eq 2 ] || { echo "usage: bench/compare_mip_ticks.sh OLD_BUILD NEW_BUILD"; exit 2; }
OLD="$1"; NEW="$2"
DATA="${DATA:-../shared/data/miplib3}"
TICKS="${TICKS:-8000}"
SIZES="${SIZES:-1 2}"
SEEDS="${SEEDS:-1 2}"
MIPLIB="${MIPLIB:-1}"
read -r C1 C2 <<< "${CPUS:-3 4}"
read -r -a OSET <<< "${OLDPARAMS:-}"
read -r -a NSET <<< "${NEWPARAMS:-}"

solver() {  # build folder -> its mip_solve_time
    if [ -x "$1/bench/mip_solve_time" ]; then echo "$1/bench/mip_solve_time"; else echo "$1/mip_solve_time"; fi
}
for b in "$OLD" "$NEW"; do [ -x "$(solver "$b")" ] || { echo "no mip_solve_time in $b"; exit 2; }; done
gen="$(solver "$NEW")"; gen="${gen%mip_solve_time}gen_mip_families"
[ -x "$gen" ] || gen=build-rel/bench/gen_mip_families
[ -x "$gen" ] || { echo "no gen_mip_families (build the target in build-rel)"; exit 2; }
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
FAMILIES="${FAMILIES:-$("$gen" list | tr '\n' ' ')}"

. bench/mip_bench_checks.sh
MODELS=""
mip_family_list "$gen" "$tmp" "$tmp/list" || exit 1

run() {  # cpus build file params... -> status value nodes ticks
    local cpus="$1" build="$2" file="$3"; shift 3
    local out
    out=$(LD_LIBRARY_PATH="$build" taskset -c "$cpus" "$(solver "$build")" "$file" 1e6 1067=1 2009=1e-6 \
          root=0 "1127=$TICKS" "$@" 2>/dev/null) || out="fail none nan 0 nan nan nan 0 nan"
    echo "$out" | awk '{print $1, $2, $4, $9, $5}'
}

printf '%-14s %4s %14s %8s %9s %4s %14s %8s %9s %7s %7s %s\n' instance st old nodes ticks st new nodes ticks ratio secs check
: > "$tmp/rows"; wrong=0
while read -r fam name file known; do
    run "$C1" "$OLD" "$file" ${OSET[@]+"${OSET[@]}"} > "$tmp/o" &
    run "$C2" "$NEW" "$file" ${NSET[@]+"${NSET[@]}"} > "$tmp/n" &
    wait
    read -r os ov on ot osec < "$tmp/o"
    read -r ns nv nn nt nsec < "$tmp/n"
    claims=""
    case "$os" in 101|102|103) claims="$claims $ov" ;; esac
    case "$ns" in 101|102|103) claims="$claims $nv" ;; esac
    [ "$known" != - ] && claims="$claims $known"
    check=ok
    if ! mip_optima_agree "$claims"; then
        check="WRONG:optima($claims )"; wrong=1
    fi
    ratio=$(awk -v a="$ot" -v b="$nt" 'BEGIN { if (a == "nan" || b == "nan") print "nan"; else printf "%.3f", (b + 1) / (a + 1) }')
    sratio=$(awk -v a="$osec" -v b="$nsec" 'BEGIN { if (a == "nan" || b == "nan") print "nan"; else printf "%.3f", (b + 0.01) / (a + 0.01) }')
    printf '%-14s %4s %14s %8s %9s %4s %14s %8s %9s %7s %7s %s\n' "$name" "$os" "$ov" "$on" "$ot" "$ns" "$nv" "$nn" "$nt" \
        "$ratio" "$sratio" "$check"
    echo "$fam $on $ot $nn $nt $osec $nsec" >> "$tmp/rows"
done < "$tmp/list"

echo
echo "per family (geometric means of new/old, each count + 1; tick limit $TICKS):"
awk '
function add(key) { n[key]++; lt[key] += log(($5 + 1) / ($3 + 1)); ln[key] += log(($4 + 1) / ($2 + 1))
                    if ($6 != "nan" && $7 != "nan") { ns[key]++; ls[key] += log(($7 + 0.01) / ($6 + 0.01)) } }
function secs(key) { return ns[key] > 0 ? exp(ls[key] / ns[key]) : 0 }
$3 != "nan" && $5 != "nan" { add($1); if ($1 != "miplib3") add("generated"); add("all")
                             if (!($1 in seen)) { seen[$1] = 1; order[++k] = $1 } }
END {
    printf "%-10s %4s %9s %9s %9s\n", "family", "n", "ticks", "nodes", "seconds"
    for (i = 1; i <= k; ++i) printf "%-10s %4d %9.3f %9.3f %9.3f\n", order[i], n[order[i]], exp(lt[order[i]] / n[order[i]]),
                                    exp(ln[order[i]] / n[order[i]]), secs(order[i])
    if ("generated" in n) printf "%-10s %4d %9.3f %9.3f %9.3f\n", "generated", n["generated"], exp(lt["generated"] / n["generated"]),
                                 exp(ln["generated"] / n["generated"]), secs("generated")
    if ("all" in n) printf "%-10s %4d %9.3f %9.3f %9.3f\n", "all", n["all"], exp(lt["all"] / n["all"]), exp(ln["all"] / n["all"]), secs("all")
}' "$tmp/rows"
if [ "$wrong" = 1 ]; then echo "WRONG answers above"; exit 1; fi
