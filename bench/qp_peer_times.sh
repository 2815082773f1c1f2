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
# the limit when it runs out or fails.
have_cvx=0
/usr/bin/python3 -c "import cvxopt" 2> /dev/null && have_cvx=1
cvx_time() {
    [ $have_cvx = 1 ] || { echo "-"; return; }
    local out
    out=$(OPENBLAS_NUM_THREADS=1 timeout "$limit" /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/qp_cvxopt.py" "$1" 2> /dev/null | tail -1)
    set -- $out
    # A failed or unfinished solve (any status but "optimal") counts as the
    # limit, not as the seconds it took to fail.
    [ "${1:-}" = optimal ] && [ -n "${4:-}" ] && echo "$4" || echo "$limit"
}
