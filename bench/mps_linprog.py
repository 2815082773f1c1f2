#!/usr/bin/python3
"""Times HiGHS's interior point (scipy.optimize.linprog, method 'highs-ipm')
on one free-format MPS file, for bench/compare_barrier.sh: a small reader
builds the arrays (rows N/L/G/E, RANGES, BOUNDS UP/LO/FX/FR/MI/PL/BV),
and the time is that of the linprog call alone.

    mps_linprog.py file.mps[.gz]

Prints: status objective iterations seconds. Run with Debian's own
python3 and python3-scipy; installed only to measure."""
import gzip
import sys
import time

import numpy as np
from scipy.optimize import linprog
from scipy.sparse import csr_matrix


def read_mps(path):
    opener = gzip.open if path.endswith(".gz") else open
    rows, sense, obj_row = {}, [], None
    cols, entries, cost = {}, [], {}
    rhs, rng, lo, up = {}, {}, {}, {}
    section = None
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
                    rows[t[1]] = len(sense)
                    sense.append(t[0])
            elif section == "COLUMNS":
                if "'MARKER'" in t:
                    continue
                j = cols.setdefault(t[0], len(cols))
                for k in range(1, len(t) - 1, 2):
                    if t[k] == obj_row:
                        cost[j] = float(t[k + 1])
                    elif t[k] in rows:
                        entries.append((rows[t[k]], j, float(t[k + 1])))
            elif section == "RHS":
                # An even field count: the set's name is left out.
                for k in range(len(t) % 2, len(t) - 1, 2):
                    if t[k] in rows:
                        rhs[rows[t[k]]] = float(t[k + 1])
            elif section == "RANGES":
                for k in range(len(t) % 2, len(t) - 1, 2):
                    rng[rows[t[k]]] = float(t[k + 1])
            elif section == "BOUNDS":
                # The bound set's name may be left out (dfl001 does):
                # the field count tells, as a valued kind has one more.
                kind = t[0]
                named = len(t) > (3 if kind in ("UP", "LO", "FX", "LI", "UI") else 2)
                j = cols[t[2] if named else t[1]]
                v = float(t[-1]) if kind in ("UP", "LO", "FX", "LI", "UI") else 0.0
                if kind == "UP":
                    up[j] = v
                    if v < 0 and j not in lo:
                        lo[j] = -np.inf
                elif kind == "LO":
                    lo[j] = v
                elif kind == "FX":
                    lo[j] = up[j] = v
                elif kind == "FR":
                    lo[j], up[j] = -np.inf, np.inf
                elif kind == "MI":
                    lo[j] = -np.inf
                elif kind == "PL":
                    up[j] = np.inf
                elif kind == "BV":
                    lo[j], up[j] = 0.0, 1.0
    m, n = len(sense), len(cols)
    r, c, v = zip(*entries) if entries else ((), (), ())
    A = csr_matrix((v, (r, c)), shape=(m, n))
    rl, rh = np.full(m, -np.inf), np.full(m, np.inf)
    for i, s in enumerate(sense):
        b = rhs.get(i, 0.0)
        if s == "E":
            rl[i] = rh[i] = b
        elif s == "L":
            rh[i] = b
        else:
            rl[i] = b
        if i in rng:
            R = rng[i]
            if s == "E":
                rl[i], rh[i] = (b, b + R) if R > 0 else (b + R, b)
            elif s == "L":
                rl[i] = b - abs(R)
            else:
                rh[i] = b + abs(R)
    c_vec = np.array([cost.get(j, 0.0) for j in range(n)])
    bounds = [(lo.get(j, 0.0), up.get(j, np.inf)) for j in range(n)]
    return c_vec, A, rl, rh, bounds


def main():
    c, A, rl, rh, bounds = read_mps(sys.argv[1])
    eq = rl == rh
    ub_rows = ~eq & np.isfinite(rh)
    lb_rows = ~eq & np.isfinite(rl)
    A_ub = A[ub_rows]
    b_ub = rh[ub_rows]
    A_lb = -A[lb_rows]
    b_lb = -rl[lb_rows]
    from scipy.sparse import vstack
    A_in = vstack([A_ub, A_lb]).tocsr()
    b_in = np.concatenate([b_ub, b_lb])
    t0 = time.perf_counter()
    res = linprog(c, A_ub=A_in, b_ub=b_in, A_eq=A[eq], b_eq=rl[eq], bounds=bounds, method="highs-ipm")
    t = time.perf_counter() - t0
    print(res.status, res.fun if res.fun is not None else "-", getattr(res, "nit", "-"), "%.3f" % t)


if __name__ == "__main__":
    main()
