#!/usr/bin/env python3
"""The cone barrier against cvxopt's solvers.socp on generated SOCPs.

Each model is written as MPS with a QCMATRIX section per cone for Zelmo
(read back with ZLMXreadcopyprob and solved by ZLMXbaropt at 1, 2, 4 and 8
threads) and handed to cvxopt as (c, Gl, hl, Gq, hq, A, b). Families:

  dist   distance from a point to an affine set (closed form)
  norms  sum of norms of blocks tied by equality rows
  port   portfolio with a factor risk cone (n assets, k factors)
  robust robust LP with ellipsoidal rows

Every objective is checked against the closed form where there is one and
against cvxopt's to 1e-6 relative otherwise. Run with Debian's python3 (the
one python3-cvxopt installs for) and the Release build's module on
PYTHONPATH:

  PYTHONPATH=build-rel/python:src/python /usr/bin/python3 bench/socp_vs_cvxopt.py

SOCP_BENCH_NO_PEER=1 times Zelmo alone (cvxopt's dense steps take minutes
from some 10^4 columns on).
"""
import math
import os
import random
import sys
import tempfile
import time

# cvxopt first: loaded after Zelmo's module, its BLAS finds the symbols of
# the BLAS Zelmo brought in and fails to load.
try:
    import cvxopt
    from cvxopt import solvers, spmatrix, matrix
except ImportError:  # the peer is optional: Zelmo's figures alone
    cvxopt = None

import py27_zelmo1270 as raw
import zelmo


class Model(object):
    """Columns with bounds (0 or free below, free above), equality and
    '<=' rows, and cones (head first)."""

    def __init__(self, name):
        self.name = name
        self.obj, self.free = [], []
        self.rows = []  # (entries [(col, val)], sense, rhs)
        self.cones = []  # [head, body...]
        self.closed = None

    def col(self, c=0.0, free=False):
        self.obj.append(c)
        self.free.append(free)
        return len(self.obj) - 1

    def write_mps(self, path):
        n = len(self.obj)
        with open(path, "w") as f:
            f.write("NAME %s\nROWS\n N obj\n" % self.name)
            for i, (_, s, _) in enumerate(self.rows):
                f.write(" %s r%d\n" % ({"E": "E", "L": "L"}[s], i))
            for k in range(len(self.cones)):
                f.write(" L q%d\n" % k)
            f.write("COLUMNS\n")
            bycol = [[] for _ in range(n)]
            for i, (ent, _, _) in enumerate(self.rows):
                for j, v in ent:
                    bycol[j].append((i, v))
            for j in range(n):
                if self.obj[j] != 0.0:
                    f.write(" x%d obj %.17g\n" % (j, self.obj[j]))
                for i, v in bycol[j]:
                    f.write(" x%d r%d %.17g\n" % (j, i, v))
                if self.obj[j] == 0.0 and not bycol[j]:
                    f.write(" x%d obj 0\n" % j)
            f.write("RHS\n")
            for i, (_, _, b) in enumerate(self.rows):
                if b != 0.0:
                    f.write(" rhs r%d %.17g\n" % (i, b))
            f.write("BOUNDS\n")
            for j in range(n):
                if self.free[j]:
                    f.write(" FR bnd x%d\n" % j)
            for k, cone in enumerate(self.cones):
                f.write("QCMATRIX q%d\n" % k)
                f.write(" x%d x%d -1\n" % (cone[0], cone[0]))
                for j in cone[1:]:
                    f.write(" x%d x%d 1\n" % (j, j))
            f.write("ENDATA\n")

    def cvxopt_form(self):
        n = len(self.obj)
        c = matrix(self.obj)
        # Nonnegative columns outside the cones: -x <= 0.
        in_cone = set(j for cone in self.cones for j in cone)
        lin = [j for j in range(n) if not self.free[j] and j not in in_cone]
        le = [r for r in self.rows if r[1] == "L"]
        gi, gj, gv, hl = [], [], [], []
        for k, j in enumerate(lin):
            gi.append(k), gj.append(j), gv.append(-1.0), hl.append(0.0)
        for k, (ent, _, b) in enumerate(le):
            for j, v in ent:
                gi.append(len(lin) + k), gj.append(j), gv.append(v)
            hl.append(b)
        Gl = spmatrix(gv, gi, gj, (len(lin) + len(le), n))
        Gq, hq = [], []
        for cone in self.cones:
            Gq.append(spmatrix([-1.0] * len(cone), list(range(len(cone))), cone, (len(cone), n)))
            hq.append(matrix(0.0, (len(cone), 1)))
        eq = [r for r in self.rows if r[1] == "E"]
        ai, aj, av, b = [], [], [], []
        for k, (ent, _, rhs) in enumerate(eq):
            for j, v in ent:
                ai.append(k), aj.append(j), av.append(v)
            b.append(rhs)
        A = spmatrix(av, ai, aj, (len(eq), n)) if eq else None
        if not hl:
            Gl, hl = None, None
        else:
            hl = matrix(hl)
        return c, Gl, hl, Gq, hq, A, (matrix(b) if eq else None)


def dist(n, rng):
    """min t, ||x - p|| <= t, A x = b with m = n / 4 sparse rows."""
    m = Model("dist%d" % n)
    t = m.col(1.0)
    d = [m.col(0.0, True) for _ in range(n)]
    rows = max(1, n // 4)
    ent_rows = []
    for r in range(rows):
        ent = sorted(set([r % n, (r * 7 + 1) % n, (r * 13 + 5) % n, rng.randrange(n)]))
        ent_rows.append([(d[j], rng.uniform(-1, 1)) for j in ent])
    rhs = [rng.uniform(-1, 1) for _ in range(rows)]
    for ent, b in zip(ent_rows, rhs):
        m.rows.append((ent, "E", b))
    m.cones.append([t] + d)
    m.closed = None  # checked against cvxopt (no dense solve here)
    return m


def norms(n, rng, size=10):
    """min sum_k w_k t_k with ||x_k|| <= t_k, blocks tied by rows."""
    m = Model("norms%d" % n)
    blocks = max(1, n // (size + 1))
    body = []
    for k in range(blocks):
        t = m.col(1.0 + 0.1 * (k % 7))
        xs = [m.col(0.0, True) for _ in range(size)]
        body.extend(xs)
        m.cones.append([t] + xs)
    for r in range(max(1, len(body) // 5)):
        ent = sorted(set(rng.randrange(len(body)) for _ in range(4)))
        m.rows.append(([(body[j], rng.uniform(-1, 1)) for j in ent], "E", rng.uniform(-1, 1)))
    return m


def port(n, rng, k=10):
    """max mu'x - ... : min -mu'x s.t. sum x = 1, x >= 0, ||F'x|| <= s,
    ||D x|| <= s2 (factor and specific risk), s + s2 <= 0.2."""
    m = Model("port%d" % n)
    x = [m.col(-rng.uniform(0.01, 0.2)) for _ in range(n)]
    m.rows.append(([(j, 1.0) for j in x], "E", 1.0))
    s = m.col(0.0)
    f = [m.col(0.0, True) for _ in range(k)]
    for q in range(k):
        ent = [(x[j], rng.uniform(-0.5, 0.5)) for j in range(n) if rng.random() < 0.3]
        m.rows.append((ent + [(f[q], -1.0)], "E", 0.0))
    m.cones.append([s] + f)
    s2 = m.col(0.0)
    g = [m.col(0.0, True) for _ in range(n)]
    for j in range(n):
        m.rows.append(([(x[j], rng.uniform(0.05, 0.3)), (g[j], -1.0)], "E", 0.0))
    m.cones.append([s2] + g)
    m.rows.append(([(s, 1.0), (s2, 1.0)], "L", 0.2))
    return m


def robust(n, rng, rows=None, size=5):
    """min c'x, a_i'x + ||P_i x|| <= b_i, 0 <= x (robust rows)."""
    m = Model("robust%d" % n)
    nx = n
    x = [m.col(-rng.uniform(0.5, 1.5)) for _ in range(nx)]
    rows = rows or max(1, nx // 10)
    for i in range(rows):
        t = m.col(0.0)
        us = [m.col(0.0, True) for _ in range(size)]
        m.cones.append([t] + us)
        ent = [(x[j], rng.uniform(0.1, 1.0)) for j in range(nx) if rng.random() < 0.2 or j % rows == i]
        m.rows.append((ent + [(t, 1.0)], "L", 10.0))
        for u in us:
            pe = [(x[j], rng.uniform(-0.2, 0.2)) for j in range(nx) if rng.random() < 0.05]
            m.rows.append((pe + [(u, -1.0)], "E", 0.0))
    # Every column in some row keeps the problem bounded.
    for j in x:
        m.rows.append(([(j, 1.0)], "L", 5.0))
    return m


def run_zelmo(path, threads):
    env = zelmo.Env()
    env.set_param(zelmo.ZLM_PARAM_SCRIND, 0)
    env.set_param(zelmo.ZLM_PARAM_THREADS, threads)
    # SOCP_BENCH_COLNZ=N sets the dense-column threshold (a count above
    # every column's keeps every cone and column in the sparse factor).
    if os.environ.get("SOCP_BENCH_COLNZ"):
        env.set_param(zelmo.ZLM_PARAM_BARCOLNZ, int(os.environ["SOCP_BENCH_COLNZ"]))
    if os.environ.get("SOCP_BENCH_LOG"):
        env.set_param(zelmo.ZLM_PARAM_SCRIND, 1)
        env.set_param(zelmo.ZLM_PARAM_BARDISPLAY, 1)
    lp = env.read(path)
    t0 = time.time()
    cell = zelmo.doublePtr()
    raw.ZLMXgetdettime(env.handle, cell)
    d0 = cell.value()
    rc = raw.ZLMXbaropt(env.handle, lp.handle)
    raw.ZLMXgetdettime(env.handle, cell)
    d1 = cell.value()
    t1 = time.time()
    its = raw.ZLMXgetbaritcnt(env.handle, lp.handle)
    out = (rc, lp.status(), lp.objval() if rc == 0 else float("nan"), its, t1 - t0, d1 - d0)
    lp.free()
    env.close()
    return out


def run_cvxopt(model):
    c, Gl, hl, Gq, hq, A, b = model.cvxopt_form()
    solvers.options["show_progress"] = False
    solvers.options["abstol"] = 1e-9
    solvers.options["reltol"] = 1e-9
    solvers.options["feastol"] = 1e-9
    t0 = time.time()
    sol = solvers.socp(c, Gl, hl, Gq, hq, A, b)
    t1 = time.time()
    return sol["status"], sol["primal objective"], sol["iterations"], t1 - t0


def main():
    rng = random.Random(157)
    # Arguments: sizes, and optionally family names to keep (dist, norms,
    # port, robust); the portfolio's specific-risk cone reaches every asset
    # row, which the factor keeps apart as a dense cone (SOCP_BENCH_COLNZ
    # above the row count folds it in and makes the factor dense).
    sizes = [int(a) for a in sys.argv[1:] if a.isdigit()] or [1000, 10000]
    keep = [a for a in sys.argv[1:] if not a.isdigit()]
    families = [(k, f) for k, f in (("dist", dist), ("norms", norms), ("port", port), ("robust", robust))
                if not keep or k in keep]
    tmp = tempfile.mkdtemp(prefix="socp_bench_")
    # SOCP_BENCH_THREADS=1,2,4,8 (the default) chooses the thread counts;
    # the first is the one compared with cvxopt.
    threads = [int(t) for t in os.environ.get("SOCP_BENCH_THREADS", "1,2,4,8").split(",")]
    print(("%-12s %7s %4s %14s %6s " + "%9s " * len(threads) + "%8s %14s %9s %7s %s") %
          (("model", "cols", "st", "objective", "its") + tuple("t%d[s]" % t for t in threads) +
           ("t/it", "cvxopt obj", "cvx[s]", "ours/cvx", "speed-up over threads")))
    for n in sizes:
        for name, make in families:
            model = make(n, rng)
            path = os.path.join(tmp, "%s%d.mps" % (name, n))
            model.write_mps(path)
            res = {th: run_zelmo(path, th) for th in threads}
            rc, st, obj, its, t1, _ = res[threads[0]]
            peer = ("-", float("nan"), 0, float("nan"))
            if cvxopt is not None and os.environ.get("SOCP_BENCH_NO_PEER") is None:
                try:
                    peer = run_cvxopt(model)
                except Exception as exc:  # a peer failure is a line, not an abort
                    peer = ("err:" + type(exc).__name__, float("nan"), 0, float("nan"))
            ref = model.closed if model.closed is not None else peer[1]
            if peer[0] != "optimal":
                print("  cvxopt: %s" % peer[0])
            agree = "" if ref != ref else ("ok" if abs(obj - ref) <= 1e-6 * (1 + abs(ref)) else "DIFF")
            # Every thread count must reach the same status and objective.
            same = all(res[t][1] == st and abs(res[t][2] - obj) <= 1e-6 * (1 + abs(obj)) for t in threads)
            print(("%-12s %7d %4d %14.8g %6d " + "%9.3f " * len(threads) + "%8.4f %14.8g %9.3f %7.4f %s %s%s") %
                  ((model.name, len(model.obj), st, obj, its) + tuple(res[t][4] for t in threads) +
                   (t1 / max(its, 1), peer[1], peer[3], t1 / peer[3] if peer[3] > 0 else float("nan"),
                    "/".join("%.2f" % (t1 / res[t][4]) for t in threads), agree, "" if same else " THREADS-DIFFER")))
            print("  ticks " + " / ".join("%.0f" % res[t][5] for t in threads))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
