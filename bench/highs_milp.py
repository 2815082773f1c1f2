#!/usr/bin/python3
"""Peer runs and answer checks for bench/compare_mip_families.sh.

  highs_milp.py solve FILE SECONDS GAP [log]
      Solves the MPS model with HiGHS through scipy.optimize.milp (Debian's
      python3-scipy; installed only to measure) and prints one line:
      status (Optimal, Infeasible or Stopped), objective (none without a
      point), nodes, wall seconds of the solve (reading excluded). With
      "log", HiGHS's own log comes first: its presolved size, the root's
      bound as its cuts and heuristics move it, its restarts and the node
      count, to be read beside Zelmo's log (bench/mip_solve_time FILE
      SECONDS 1035=1 2012=2). HiGHS's log shows the objective without the
      model's constant; the last line adds it.

  highs_milp.py check FILE XFILE
      Checks the point in XFILE (one value per column, in the model's column
      order) against the model itself: bounds, integrality and every row, all
      within 1e-6 scaled by the row's size; prints "ok OBJECTIVE" or
      "bad WHAT". This is the independent check of every incumbent.

The MPS reader takes fixed or free MPS (whitespace-separated fields, names
without spaces), plain or gzip-compressed: ROWS, COLUMNS with integer
markers, RHS, RANGES and BOUNDS (UP, LO, FX, FR, MI, PL, BV, LI, UI). A marked
integer column without bounds gets [0, 1] only when no bound names it, the
MIPLIB 3 convention.
"""
import gzip
import math
import sys
import time


def read_mps(path):
    opener = gzip.open if path.endswith(".gz") else open
    rows, row_index, obj_name = [], {}, None
    cols, col_index = [], {}
    entries = []  # (row, col, value)
    cost = {}
    rhs, ranges = {}, {}
    lb, ub, is_int, bounded = [], [], [], []
    section, in_int = None, False
    obj_const = 0.0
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
                    if obj_name is None:
                        obj_name = t[1]
                    continue
                row_index[t[1]] = len(rows)
                rows.append(t[0])
            elif section == "COLUMNS":
                if len(t) >= 3 and t[1] == "'MARKER'":
                    in_int = t[2] == "'INTORG'"
                    continue
                name = t[0]
                j = col_index.get(name)
                if j is None:
                    j = col_index[name] = len(cols)
                    cols.append(name)
                    lb.append(0.0)
                    ub.append(math.inf)
                    is_int.append(in_int)
                    bounded.append(False)
                for k in range(1, len(t) - 1, 2):
                    r, v = t[k], float(t[k + 1])
                    if r == obj_name:
                        cost[j] = cost.get(j, 0.0) + v
                    elif r in row_index:
                        entries.append((row_index[r], j, v))
            elif section == "RHS":
                for k in range(1 if len(t) % 2 == 1 else 0, len(t) - 1, 2):
                    r, v = t[k], float(t[k + 1])
                    if r == obj_name:
                        obj_const = -v
                    elif r in row_index:
                        rhs[row_index[r]] = v
            elif section == "RANGES":
                for k in range(1 if len(t) % 2 == 1 else 0, len(t) - 1, 2):
                    ranges[row_index[t[k]]] = float(t[k + 1])
            elif section == "BOUNDS":
                kind = t[0]
                j = col_index[t[2]] if len(t) >= 3 and t[2] in col_index else col_index[t[1]]
                v = float(t[-1]) if kind not in ("FR", "MI", "PL", "BV") else 0.0
                bounded[j] = True
                if kind == "UP":
                    ub[j] = v
                    if v < 0 and lb[j] == 0.0:
                        lb[j] = -math.inf
                elif kind == "LO":
                    lb[j] = v
                elif kind == "FX":
                    lb[j] = ub[j] = v
                elif kind == "FR":
                    lb[j], ub[j] = -math.inf, math.inf
                elif kind == "MI":
                    lb[j] = -math.inf
                elif kind == "PL":
                    ub[j] = math.inf
                elif kind == "BV":
                    lb[j], ub[j], is_int[j] = 0.0, 1.0, True
                elif kind == "LI":
                    lb[j], is_int[j] = v, True
                elif kind == "UI":
                    ub[j], is_int[j] = v, True
    for j in range(len(cols)):
        if is_int[j] and not bounded[j]:
            ub[j] = 1.0
    # Row activity bounds from sense, right-hand side and range.
    rlo, rhi = [], []
    for i, sense in enumerate(rows):
        b = rhs.get(i, 0.0)
        r = ranges.get(i)
        if sense == "E":
            lo, hi = b, b
            if r is not None:
                lo, hi = (b, b + r) if r > 0 else (b + r, b)
        elif sense == "L":
            lo, hi = (-math.inf if r is None else b - abs(r)), b
        else:
            lo, hi = b, (math.inf if r is None else b + abs(r))
        rlo.append(lo)
        rhi.append(hi)
    c = [cost.get(j, 0.0) for j in range(len(cols))]
    return dict(nrows=len(rows), ncols=len(cols), entries=entries, c=c, lb=lb, ub=ub, is_int=is_int,
                rlo=rlo, rhi=rhi, obj_const=obj_const)


def solve(path, seconds, gap, log=False):
    import numpy as np
    from scipy.optimize import Bounds, LinearConstraint, milp
    from scipy.sparse import csr_matrix
    m = read_mps(path)
    if m["entries"]:
        ri, ci, v = zip(*m["entries"])
    else:
        ri, ci, v = (), (), ()
    a = csr_matrix((v, (ri, ci)), shape=(m["nrows"], m["ncols"]))
    cons = [LinearConstraint(a, np.array(m["rlo"]), np.array(m["rhi"]))] if m["nrows"] else []
    t0 = time.monotonic()
    res = milp(np.array(m["c"]), constraints=cons, integrality=np.array(m["is_int"], dtype=int),
               bounds=Bounds(np.array(m["lb"]), np.array(m["ub"])),
               options={"time_limit": seconds, "mip_rel_gap": gap, "disp": log})
    t = time.monotonic() - t0
    status = {0: "Optimal", 2: "Infeasible"}.get(res.status, "Stopped")
    obj = "none" if res.x is None else "%.10g" % (res.fun + m["obj_const"])
    nodes = getattr(res, "mip_node_count", 0) or 0
    print(status, obj, nodes, "%.3f" % t)


def check(path, xfile):
    m = read_mps(path)
    x = [float(t) for t in open(xfile).read().split()]
    if len(x) != m["ncols"]:
        print("bad column-count", len(x), m["ncols"])
        return
    for j, v in enumerate(x):
        if v < m["lb"][j] - 1e-6 * max(1.0, abs(m["lb"][j])) or v > m["ub"][j] + 1e-6 * max(1.0, abs(m["ub"][j])):
            print("bad bound column", j, v)
            return
        if m["is_int"][j] and abs(v - round(v)) > 1e-5:
            print("bad integrality column", j, v)
            return
    act = [0.0] * m["nrows"]
    size = [0.0] * m["nrows"]
    for i, j, v in m["entries"]:
        act[i] += v * x[j]
        size[i] = max(size[i], abs(v * x[j]))
    for i in range(m["nrows"]):
        tol = 1e-6 * max(1.0, size[i], abs(m["rlo"][i]) if m["rlo"][i] > -math.inf else 0.0,
                         abs(m["rhi"][i]) if m["rhi"][i] < math.inf else 0.0)
        if act[i] < m["rlo"][i] - tol or act[i] > m["rhi"][i] + tol:
            print("bad row", i, act[i], m["rlo"][i], m["rhi"][i])
            return
    print("ok %.10g" % (sum(c * v for c, v in zip(m["c"], x)) + m["obj_const"]))


if __name__ == "__main__":
    if len(sys.argv) in (5, 6) and sys.argv[1] == "solve" and sys.argv[5:] in ([], ["log"]):
        solve(sys.argv[2], float(sys.argv[3]), float(sys.argv[4]), len(sys.argv) == 6)
    elif len(sys.argv) == 4 and sys.argv[1] == "check":
        check(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)
