#!/bin/sh
# Two builds' Benders solves against each other and against plain branch
# and cut on the generated families, interleaved on one core so that the
# machine's load falls on all three alike: per repeat and model, the old
# build's strategy 3, the new build's strategy 3 and the new build's plain
# solve (strategy -1), each through benders_solve_time on one thread with
# the root and relaxation runs left out. Per model and road the medians of
# the CPU time (user + system) and the ticks, the nodes, the objective, and
# the ratios new/old and new/plain of CPU time and ticks.
#
#   bench/compare_benders_builds.sh OLD_BUILD NEW_BUILD [MODEL ...]
#
# Each build folder holds bench/benders_solve_time (a copy of the file
# beside the folder's name works too). Settings (environment):
#   REPEATS  repeats (default 5)
#   CPU      the processor every solve is pinned to (default 13)
#   GAP      relative MIP gap (default 1e-9), LIMIT seconds (default 600)
# Models are the family files bench_benders_mip writes (newsvendor_100,
# newsvendor_1000, facility_100, facility_1000 by default), made once in a
# scratch folder.
set -e
[ $# -ge 2 ] || { echo "usage: bench/compare_benders_builds.sh OLD_BUILD NEW_BUILD [MODEL ...]"; exit 2; }
old=$1
new=$2
shift 2
repeats=${REPEATS:-5}
cpu=${CPU:-13}
gap=${GAP:-1e-9}
limit=${LIMIT:-600}
models=${*:-newsvendor_100 newsvendor_1000 facility_100 facility_1000}
bin() { if [ -x "$1/bench/benders_solve_time" ]; then echo "$1/bench/benders_solve_time"; else echo "$1/benders_solve_time"; fi; }
old_bin=$(bin "$old")
new_bin=$(bin "$new")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
ZELMO_BENCH_MPS_DIR=$dir "$(dirname "$new_bin")/bench_benders_mip" --benchmark_filter='BM_TwoStageMilp/[01]/[0-9]+/2/' \
    >/dev/null 2>&1 || true
runs=$dir/runs.txt
: >"$runs"
r=1
while [ "$r" -le "$repeats" ]; do
    for m in $models; do
        for road in old new plain; do
            case $road in
                old) b=$old_bin s=3 ;;
                new) b=$new_bin s=3 ;;
                plain) b=$new_bin s=-1 ;;
            esac
            # benders_solve_time's line, then the CPU seconds of the run.
            line=$({ ZELMO_BENCH_ONLY_SOLVE=1 /usr/bin/time -f "cpu %U %S" taskset -c "$cpu" "$b" "$dir/$m.mps" "$s" \
                "$limit" "$gap"; } 2>&1 | tr '\n' ' ')
            echo "$m $road $line" >>"$runs"
        done
    done
    r=$((r + 1))
done
echo "model road objective nodes cpu_median ticks_median cpu/old cpu/plain ticks/old ticks/plain"
awk '
function median(list,    n, a, i, j, t) {
    n = split(list, a, " ")
    for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
{
    # model road rc status objective bound nodes seconds ticks ... cpu user sys
    k = $1 " " $2
    for (i = 1; i <= NF; ++i) if ($i == "cpu") { c = $(i + 1) + $(i + 2) }
    cpu[k] = cpu[k] " " c
    ticks[k] = ticks[k] " " $9
    obj[k] = $5
    nodes[k] = $7
    if (!(($1) in seen)) { seen[$1] = 1; order[++count] = $1 }
}
END {
    for (i = 1; i <= count; ++i) {
        m = order[i]
        for (r = 1; r <= 3; ++r) {
            road = r == 1 ? "old" : r == 2 ? "new" : "plain"
            k = m " " road
            mc[road] = median(cpu[k])
            mt[road] = median(ticks[k])
        }
        for (r = 1; r <= 3; ++r) {
            road = r == 1 ? "old" : r == 2 ? "new" : "plain"
            k = m " " road
            if (road == "new")
                printf "%s %s %s %s %.3f %.0f %.3f %.3f %.3f %.3f\n", m, road, obj[k], nodes[k], mc[road], mt[road],
                       mc["new"] / mc["old"], mc["new"] / mc["plain"], (mt["new"] + 1) / (mt["old"] + 1),
                       (mt["new"] + 1) / (mt["plain"] + 1)
            else
                printf "%s %s %s %s %.3f %.0f\n", m, road, obj[k], nodes[k], mc[road], mt[road]
        }
    }
}' "$runs"
