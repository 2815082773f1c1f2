#!/usr/bin/python3
"""Solves a convex QP in MPS form (QUADOBJ, one triangle) with cvxopt's
solvers.qp, for bench/compare_qp_peers.sh; run with Debian's own python3
(python3-cvxopt is installed only to measure).

    qp_cvxopt.py model.mps[.gz]

Prints one line: status, objective (1/2 x'Qx + c'x + constant), iterations
and the seconds of the solver call alone (the read and the conversion are
left out). Rows become G x <= h (both ends of a ranged row), equality rows
and fixed columns A x = b, finite column bounds rows of G."""
import gzip
import sys
import time


def read_mps(path):
    opener = gzip.open if path.endswith(".gz") else open
    rows, sense, cols = [], {}, {}
    coef, rhs, rng, lb, ub, quad = {}, {}, {}, {}, {}, {}
    obj_row, section, offset = None, None, 0.0
    with opener(path, "rt") as f:
        for line in f:
            if not line.strip() or line.startswith("*"):
                continue
            if not line[0].isspace():
                section = line.split()[0]
                continue
            t = line.split()
            if section == "ROWS":
                if t[0] == "N":
                    if obj_row is None:
                        obj_row = t[1]
                else:
                    rows.append(t[1])
                    sense[t[1]] = t[0]
            elif section == "COLUMNS":
                if "'MARKER'" in t:
                    continue
                j = cols.setdefault(t[0], len(cols))
                for k in range(1, len(t) - 1, 2):
                    coef[(t[k], j)] = float(t[k + 1])
            elif section == "RHS":
                for k in range(1, len(t) - 1, 2):
                    if t[k] == obj_row:
                        offset = -float(t[k + 1])
                    else:
                        rhs[t[k]] = float(t[k + 1])
            elif section == "RANGES":
                for k in range(1, len(t) - 1, 2):
                    rng[t[k]] = float(t[k + 1])
            elif section == "BOUNDS":
                kind, j = t[0], cols[t[2]]
                v = float(t[3]) if len(t) > 3 else 0.0
                if kind == "UP":
                    ub[j] = v
                elif kind == "LO":
                    lb[j] = v
                elif kind == "FX":
                    lb[j] = ub[j] = v
                elif kind == "FR":
                    lb[j], ub[j] = -1e30, 1e30
                elif kind == "MI":
                    lb[j] = -1e30
                elif kind == "PL":
                    ub[j] = 1e30
            elif section in ("QUADOBJ", "QSECTION"):
                i, j = cols[t[0]], cols[t[1]]
                quad[(i, j)] = float(t[2])
    return rows, sense, cols, coef, rhs, rng, lb, ub, quad, obj_row, offset


def main():
    from cvxopt import matrix, solvers, spmatrix

    rows, sense, cols, coef, rhs, rng, lb, ub, quad, obj_row, offset = read_mps(sys.argv[1])
    n = len(cols)
    c = [0.0] * n
    by_row = {r: [] for r in rows}
    for (r, j), v in coef.items():
        if r == obj_row:
            c[j] = v
        elif r in by_row:
            by_row[r].append((j, v))
    gi, gj, gv, h, ai, aj, av, b = [], [], [], [], [], [], [], []

    def g_row(entries, bound, sign):
        k = len(h)
        for j, v in entries:
            gi.append(k), gj.append(j), gv.append(sign * v)
        h.append(sign * bound)

    def a_row(entries, bound):
        k = len(b)
        for j, v in entries:
            ai.append(k), aj.append(j), av.append(v)
        b.append(bound)

    for r in rows:
        e, s, v = by_row[r], sense[r], rhs.get(r, 0.0)
        if r in rng:
            w = rng[r]
            lo, hi = (v - abs(w), v) if s == "L" else (v, v + abs(w)) if s == "G" else (min(v, v + w), max(v, v + w))
            g_row(e, hi, 1.0), g_row(e, lo, -1.0)
        elif s == "E":
            a_row(e, v)
        elif s == "L":
            g_row(e, v, 1.0)
        else:
            g_row(e, v, -1.0)
    for j in range(n):
        lo, hi = lb.get(j, 0.0), ub.get(j, 1e30)
        if lo == hi:
            a_row([(j, 1.0)], lo)
            continue
        if hi < 1e20:
            g_row([(j, 1.0)], hi, 1.0)
        if lo > -1e20:
            g_row([(j, 1.0)], lo, -1.0)
    qi, qj, qv = [], [], []
    for (i, j), v in quad.items():
        qi.append(i), qj.append(j), qv.append(v)
        if i != j:
            qi.append(j), qj.append(i), qv.append(v)
    P = spmatrix(qv, qi, qj, (n, n)) if qv else spmatrix([], [], [], (n, n))
    # No inequality at all (every column free, every row an equation):
    # cvxopt takes G and h as absent, not as empty.
    G = spmatrix(gv, gi, gj, (len(h), n)) if h else None
    hv = matrix(h) if h else None
    A = spmatrix(av, ai, aj, (len(b), n)) if b else None
    solvers.options.update({"show_progress": False, "maxiters": 500, "abstol": 1e-10, "reltol": 1e-10, "feastol": 1e-9})
    t0 = time.perf_counter()
    try:
        if A is not None:
            res = solvers.qp(P, matrix(c), G, hv, A, matrix(b))
        else:
            res = solvers.qp(P, matrix(c), G, hv)
    except Exception as err:  # rank-deficient equalities and the like
        print("failed nan 0 %.3f %s" % (time.perf_counter() - t0, type(err).__name__))
        return
    t = time.perf_counter() - t0
    x = res["x"]
    z = offset
    if x is not None:
        for j in range(n):
            z += c[j] * x[j]
        for (i, j), v in quad.items():
            z += (0.5 if i == j else 1.0) * v * x[i] * x[j]
    print("%s %.10g %d %.3f" % (res["status"].replace(" ", "_"), z, res["iterations"], t))


if __name__ == "__main__":
    main()
