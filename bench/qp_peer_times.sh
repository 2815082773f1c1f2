# Peer timings shared by the Maros-Meszaros benches (sourced, not run):
# CLP's barrier and cvxopt's solvers.qp on one model file, each under the
# caller's $limit seconds. Both peers are Debian packages installed only to
# measure.

# CLP reads these files only with FREE on the NAME line: a decompressed copy
# with it is made outside the timing. Prints the seconds and the optimal
# objective ("-" without one).
qp_peer_clp_time() {
    local t0 t1 out copy=/tmp/qp_peer_clp.$$.mps
    zcat "$1" | sed '1s/^\(NAME.*\)$/\1 FREE/' > "$copy"
    t0=$(date +%s.%N)
    out=$(timeout "$limit" clp "$copy" -barrier 2>&1 | sed -n 's/^Optimal objective \([-+0-9.eE]*\).*/\1/p' | tail -1)
    t1=$(date +%s.%N)
    rm -f "$copy"
    echo "$(echo "$t1 - $t0" | bc) ${out:--}"
}
# cvxopt's solvers.qp through bench/qp_cvxopt.py with Debian's own python3
# (python3-cvxopt; "-" when it is absent): the seconds of the solver call,
# the limit when it runs out or fails; with the known optimum as second
# argument, an answer away from it fails and one at it passes whatever
# cvxopt's status.
have_cvx=0
/usr/bin/python3 -c "import cvxopt" 2> /dev/null && have_cvx=1
cvx_time() {
    [ $have_cvx = 1 ] || { echo "-"; return; }
    local out
    out=$(OPENBLAS_NUM_THREADS=1 timeout "$limit" /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/qp_cvxopt.py" "$1" 2> /dev/null | tail -1)
    local opt=${2:-}
    set -- $out
    # A solve that fails or ends away from the optimum counts as the limit,
    # not as the seconds it took; one that stops short of its own
    # tolerances ("unknown") at the known optimum (1e-6 relative, given as
    # the second argument) counts as done.
    local done=0
    [ "${1:-}" = optimal ] && done=1
    if [ -n "$opt" ] && [ -n "${2:-}" ]; then
        done=$(awk -v z="$2" -v o="$opt" 'BEGIN { e = z - o; if (e < 0) e = -e; a = o < 0 ? -o : o; if (a < 1) a = 1;
            print (z != "nan" && e <= 1e-6 * a) ? 1 : 0 }')
    fi
    [ $done = 1 ] && [ -n "${4:-}" ] && echo "$4" || echo "$limit"
}
