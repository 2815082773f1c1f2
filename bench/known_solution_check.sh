#!/usr/bin/env bash
# The known-solution check over the shared MIP models with a published
# optimum: each model solved by a build configured with
# -DZELMO_DEBUG_SOLUTION=ON, its solution file named by ZELMO_DEBUG_SOLUTION,
# at each thread count; one line per run with what the check reported (the
# first reduction that cut the known optimum off, or nothing).
#
#   bench/known_solution_check.sh [BUILD_DIR]
#   THREADS="1 4" TILIM=60 JOBS=3 MODELS="p0033 harp2" ...
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-dbg}
solve=$build/zelmo_solve
data=${DATA:-$here/../shared/data}
threads=${THREADS:-1 4}
tilim=${TILIM:-60}
jobs=${JOBS:-3}
out=${OUT:-$(mktemp -d)}
[ -x "$solve" ] || { echo "no $solve: configure with -DZELMO_DEBUG_SOLUTION=ON and build zelmo_examples" >&2; exit 2; }
mkdir -p "$out" || exit 2

list() {
    for f in "$data"/miplib3/solutions/*.sol "$data"/mip-regressions/solutions/*.sol; do
        m=$(basename "$f" .sol)
        if [ -n "${MODELS:-}" ] && ! [[ " $MODELS " == *" $m "* ]]; then continue; fi
        for t in $threads; do echo "$(dirname "$(dirname "$f")") $m $t"; done
    done
}

# One solve; prints status, objective, and the first report.
solve_once() {
    local log=$1 sol=$2 model=$3 t=$4
    shift 4
    ZELMO_DEBUG_SOLUTION=$sol timeout $((tilim + 60)) "$solve" --quiet "$model" THREADS="$t" TILIM="$tilim" "$@" \
        > "$log" 2>&1
    echo "rc $?"
}

# The first report, else a run that never took the known solution in (a
# point the problem refuses, or a log that is not there) said as such:
# "nothing found" is only for a search that followed the point throughout.
found_in() {
    local r
    r=$(grep -E 'cut off the known|may remove this optimum|no image|cannot be|no column|not a solution' "$1" 2> /dev/null |
        head -1)
    [ -z "$r" ] && ! grep -q 'tracked in' "$1" 2> /dev/null && r="the known solution was never followed"
    echo "$r"
}

run_one() {
    dir=$1 m=$2 t=$3
    sol=$dir/solutions/$m.sol
    log=$out/$m-$t.log
    rc=$(solve_once "$log" "$sol" "$dir/$m.mps.gz" "$t")
    status=$(grep -m1 '^status' "$log" | cut -c13-)
    objective=$(grep -m1 '^objective' "$log" | awk '{print $2}')
    known=$(grep -m1 '^# objective' "$sol" | awk '{print $3}')
    found=$(found_in "$log")
    # An optimum claimed worse than the known one (beyond the default
    # relative gap for status 102): every optimum was lost.
    gap=1e-9
    [[ "$status" == 102* ]] && gap=1e-4
    [[ "$status" == 101* || "$status" == 102* ]] || known=
    worse=$(awk -v a="$objective" -v b="$known" -v g="$gap" 'BEGIN { m = b < 0 ? -b : b; if (a != "" && b != "" && a - b > g * (1e-10 + m) + 1e-6) print "FINAL ANSWER WORSE THAN THE KNOWN OPTIMUM " b }')
    printf '%-9s %2s threads  %-6s %-34s %-16s %s %s\n' "$m" "$t" "$rc" "$status" "$objective" "$worse" \
        "${found:-nothing found}"
    # A reduction that may rightly remove some optima: the same search with
    # primal reductions only and symmetry off tells whether it is a fault.
    if [[ "$found" == *"may remove this optimum"* ]]; then
        log=$out/$m-$t-primal.log
        rc=$(solve_once "$log" "$sol" "$dir/$m.mps.gz" "$t" ZLM_PARAM_REDUCE=1 ZLM_PARAM_SYMMETRY=0)
        found=$(found_in "$log")
        printf '%-9s %2s threads  %-6s primal reductions only, symmetry off: %s\n' "$m" "$t" "$rc" \
            "${found:-nothing found}"
    fi
}
export -f run_one solve_once found_in
export solve out tilim
list | xargs -P "$jobs" -L 1 bash -c 'run_one "$@"' _ | sort
echo "logs in $out" >&2
