#!/bin/sh
# The Benders candidates of the MIPLIB 3 set (continuous columns, no ranged
# rows, an automatic partition with at least one subproblem) under
# strategies 0 and 3 against plain branch and cut (-1), and CBC on the same
# file (one thread, its own time and nodes), one line per model and road.
# A model whose strategy-3 run answers an error code is no candidate.
# Each Benders line ends with "ok" when its incumbent is the known optimum
# to 1e-6 relative, its rows and bounds hold to 1e-6 and its integers to
# 1e-5 (the MILP equivalence check of the models a debug build cannot
# settle in a unit test's time), "open" at a limit, "WRONG" otherwise.
# Usage: [GAP=g] bench/compare_benders_miplib.sh BUILD_DIR [SECONDS] [MODEL ...]
# GAP is the relative MIP gap of the Zelmo runs (default 1e-9).
set -e
build=${1:-build-rel}
limit=${2:-60}
gap=${GAP:-1e-9}
shift 2 || true
# rc status objective bound nodes seconds ticks cuts iterations viol frac ...
verdict() {
    echo "$1" | awk -v opt="$2" '{
        d = $3 - opt; if (d < 0) d = -d; a = opt < 0 ? -opt : opt
        if ($1 != 0 || $3 == "none") { print "WRONG"; exit }
        if (d <= 1e-6 * (1 + a) && $10 <= 1e-6 && $11 <= 1e-5) { print "ok"; exit }
        if ($2 == 101 || $2 == 102) print "WRONG"; else print "open"
    }'
}
data=$(dirname "$0")/../../shared/data/miplib3
models=$*
[ -n "$models" ] || models=$(awk 'NR > 1 && $4 < $3 { print $1 }' "$data/models.tsv")
echo "model road rc status objective bound nodes seconds ticks cuts iterations viol frac root relax | optimum"
for m in $models; do
    f=$data/$m.mps.gz
    opt=$(awk -v m="$m" '$1 == m { print $6 }' "$data/models.tsv")
    first=$("$build/bench/benders_solve_time" "$f" 3 "$limit" "$gap")
    rc=${first%% *}
    if [ "$rc" != 0 ]; then
        echo "$m not-a-candidate $first"
        continue
    fi
    echo "$m s3 $first | $opt $(verdict "$first" "$opt")"
    line=$("$build/bench/benders_solve_time" "$f" 0 "$limit" "$gap")
    echo "$m s0 $line | $opt $(verdict "$line" "$opt")"
    echo "$m bc $("$build/bench/benders_solve_time" "$f" -1 "$limit" "$gap") | $opt"
    out=$(cbc "$f" -threads 1 -seconds "$limit" -solve 2>&1)
    obj=$(printf '%s\n' "$out" | sed -n 's/^Objective value: *//p' | head -1)
    nodes=$(printf '%s\n' "$out" | sed -n 's/^Enumerated nodes: *//p' | head -1)
    secs=$(printf '%s\n' "$out" | sed -n 's/^Total time (CPU seconds): *\([0-9.]*\).*/\1/p' | head -1)
    echo "$m cbc objective $obj nodes $nodes seconds $secs | $opt"
done
