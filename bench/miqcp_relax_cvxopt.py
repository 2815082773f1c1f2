#!/usr/bin/python3
"""The continuous relaxation of each model bench/miqcp_strategies dumped,
solved as an SOCP by cvxopt (Debian python3-cvxopt, used only here to
measure): prints the model name and cvxopt's optimum.

    miqcp_relax_cvxopt.py folder
"""
import glob
import os
import sys

from cvxopt import matrix, solvers, spmatrix

solvers.options["show_progress"] = False
solvers.options["abstol"] = 1e-10
solvers.options["reltol"] = 1e-10
solvers.options["feastol"] = 1e-10
solvers.options["maxiters"] = 60


def solve(path):
    with open(path) as f:
        tok = f.read().split()
    it = iter(tok)
    n, m, k = int(next(it)), int(next(it)), int(next(it))
    obj, lb, ub = [], [], []
    for _ in range(n):
        obj.append(float(next(it)))
        lb.append(float(next(it)))
        ub.append(float(next(it)))
    Gi, Gj, Gv, h = [], [], [], []
    Ai, Aj, Av, b = [], [], [], []
    row = 0
    erow = 0
    for _ in range(m):
        s, r, cnt = next(it), float(next(it)), int(next(it))
        ent = [(int(next(it)), float(next(it))) for _ in range(cnt)]
        if s == "E":
            for j, v in ent:
                Ai.append(erow); Aj.append(j); Av.append(v)
            b.append(r)
            erow += 1
        else:
            sg = 1.0 if s == "L" else -1.0
            for j, v in ent:
                Gi.append(row); Gj.append(j); Gv.append(sg * v)
            h.append(sg * r)
            row += 1
    for j in range(n):
        if lb[j] > -1e20:
            Gi.append(row); Gj.append(j); Gv.append(-1.0); h.append(-lb[j]); row += 1
        if ub[j] < 1e20:
            Gi.append(row); Gj.append(j); Gv.append(1.0); h.append(ub[j]); row += 1
    G = spmatrix(Gv, Gi, Gj, (row, n))
    Gq, hq = [], []
    for _ in range(k):
        head, cnt = int(next(it)), int(next(it))
        mem = [int(next(it)) for _ in range(cnt)]
        # ||x_M|| <= x_h as  h - G x in the cone: G rows -e_h, -e_m.
        I = list(range(cnt + 1))
        J = [head] + mem
        Gq.append(spmatrix([-1.0] * (cnt + 1), I, J, (cnt + 1, n)))
        hq.append(matrix(0.0, (cnt + 1, 1)))
    A = spmatrix(Av, Ai, Aj, (erow, n))
    sol = solvers.socp(matrix(obj), Gl=G, hl=matrix(h), Gq=Gq, hq=hq, A=A, b=matrix(b))
    return sol["primal objective"], sol["status"]


for path in sorted(glob.glob(os.path.join(sys.argv[1], "*.txt"))):
    # cvxopt stops some runs with an arithmetic error on its scaling: that
    # model gets no figure, the others still do.
    try:
        v, st = solve(path)
    except (ValueError, ArithmeticError) as e:
        v, st = None, "failed (%s)" % e
    print("%-14s %16.9g %s" % (os.path.basename(path)[:-4], v if v is not None else float("nan"), st))
    sys.stdout.flush()
