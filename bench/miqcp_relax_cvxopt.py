#!/usr/bin/python3
"""The continuous relaxation of each model bench/miqcp_strategies dumped,
solved as an SOCP by cvxopt (Debian python3-cvxopt, used only here to
measure): prints the model name and cvxopt's optimum.

    miqcp_relax_cvxopt.py folder
"""
import glob
import os
import sys

import numpy
import scipy.linalg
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
    n, m, k, kr = int(next(it)), int(next(it)), int(next(it)), int(next(it))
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
    for _ in range(kr):
        # ||x_M||^2 <= y z, y and z >= 0, as ||(2 x_M, y - z)|| <= y + z.
        y, z, cnt = int(next(it)), int(next(it)), int(next(it))
        mem = [int(next(it)) for _ in range(cnt)]
        I, J, V = [0, 0], [y, z], [-1.0, -1.0]
        for r, j in enumerate(mem, start=1):
            I.append(r); J.append(j); V.append(-2.0)
        I += [cnt + 1, cnt + 1]; J += [y, z]; V += [-1.0, 1.0]
        Gq.append(spmatrix(V, I, J, (cnt + 2, n)))
        hq.append(matrix(0.0, (cnt + 2, 1)))
    # cvxopt asks for equality rows of full rank; the networks' balance
    # rows add up to zero. A pivoted QR of A' keeps independent rows.
    if erow > 0:
        dense = numpy.zeros((erow, n))
        for i, j, v in zip(Ai, Aj, Av):
            dense[i, j] += v
        _, r, piv = scipy.linalg.qr(dense.T, mode="economic", pivoting=True)
        d = numpy.abs(numpy.diag(r))
        rank = int(numpy.sum(d > 1e-9 * max(d.max(), 1.0)))
        keep = sorted(int(i) for i in piv[:rank])
        where = {i: k for k, i in enumerate(keep)}
        Ai, Aj, Av = zip(*[(where[i], j, v) for i, j, v in zip(Ai, Aj, Av) if i in where]) if keep else ([], [], [])
        b = [b[i] for i in keep]
        erow = len(keep)
    A = spmatrix(list(Av), list(Ai), list(Aj), (erow, n))
    sol = solvers.socp(matrix(obj), Gl=G, hl=matrix(h), Gq=Gq, hq=hq, A=A, b=matrix(b))
    return sol["primal objective"], sol["status"]


for path in sorted(glob.glob(os.path.join(sys.argv[1], "*.txt"))):
    # cvxopt stops some runs with an arithmetic error on its scaling near
    # the end (portfolio20 at 1e-10): such a model is solved once more at
    # 1e-9, and gets no figure only when that fails too.
    v, st = None, None
    for tol in (1e-10, 1e-9):
        for key in ("abstol", "reltol", "feastol"):
            solvers.options[key] = tol
        try:
            v, st = solve(path)
            if tol != 1e-10:
                st += " (at %g)" % tol
            break
        except (ValueError, ArithmeticError) as e:
            v, st = None, "failed (%s)" % e
    print("%-14s %16.9g %s" % (os.path.basename(path)[:-4], v if v is not None else float("nan"), st))
    sys.stdout.flush()
