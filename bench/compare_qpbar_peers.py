#!/usr/bin/python3
# The augmented-system barrier against two interior-point peers that also
# factor the KKT system, on generated convex QPs whose optimum is known
# from their KKT conditions (built backwards from a chosen point):
# cvxopt.solvers.qp (Debian python3-cvxopt) and `clp FILE -barrier`
# (Debian coinor-clp), both installed only to measure.
#   /usr/bin/python3 bench/compare_qpbar_peers.py BUILD_DIR n1 n2 ...
import os
import random
import re
import subprocess
import sys
import tempfile
import time

import cvxopt
import cvxopt.solvers


def generate(n, seed):
    """min 1/2 x'Qx + c'x, A x = b, 0 <= x <= 10; Q = B'B + 0.1 I sparse."""
    rnd = random.Random(seed)
    m = n // 2
    a = {}  # (i, j) -> value
    for j in range(n):
        for i in rnd.sample(range(m), 3):
            a[(i, j)] = round(rnd.uniform(-2, 2), 3)
    for i in range(m):  # every row meets a column
        a[(i, i)] = a.get((i, i), 0.0) + 1.0
    b_rows = [dict() for _ in range(n)]
    for r in range(n):
        for j in rnd.sample(range(n), 3):
            b_rows[r][j] = round(rnd.uniform(-1, 1), 3)
    q = {}
    for row in b_rows:
        items = list(row.items())
        for (i, vi) in items:
            for (j, vj) in items:
                q[(i, j)] = q.get((i, j), 0.0) + vi * vj
    for j in range(n):
        q[(j, j)] = q.get((j, j), 0.0) + 0.1
    x = [0.0] * n
    d = [0.0] * n
    for j in range(n):
        k = j % 3
        if k == 0:
            x[j], d[j] = 0.0, rnd.uniform(0.5, 2)
        elif k == 1:
            x[j], d[j] = 10.0, -rnd.uniform(0.5, 2)
        else:
            x[j] = rnd.uniform(1, 9)
    y = [rnd.uniform(-1, 1) for _ in range(m)]
    qx = [0.0] * n
    for (i, j), v in q.items():
        qx[i] += v * x[j]
    aty = [0.0] * n
    b = [0.0] * m
    for (i, j), v in a.items():
        aty[j] += v * y[i]
        b[i] += v * x[j]
    c = [-qx[j] + aty[j] + d[j] for j in range(n)]
    opt = sum(c[j] * x[j] for j in range(n)) + 0.5 * sum(x[j] * qx[j] for j in range(n))
    return n, m, a, q, b, c, opt


def write_mps(path, prob):
    n, m, a, q, b, c, _ = prob
    cols = [[] for _ in range(n)]
    for (i, j), v in a.items():
        cols[j].append((i, v))
    with open(path, "w") as f:
        f.write("NAME GEN FREE\nROWS\n N OBJ\n")
        for i in range(m):
            f.write(" E R%d\n" % i)
        f.write("COLUMNS\n")
        for j in range(n):
            f.write(" C%d OBJ %.17g\n" % (j, c[j]))
            for i, v in sorted(cols[j]):
                f.write(" C%d R%d %.17g\n" % (j, i, v))
        f.write("RHS\n")
        for i in range(m):
            f.write(" RHS R%d %.17g\n" % (i, b[i]))
        f.write("BOUNDS\n")
        for j in range(n):
            f.write(" UP BND C%d 10\n" % j)
        f.write("QUADOBJ\n")
        for (i, j), v in sorted(q.items(), key=lambda t: (t[0][1], t[0][0])):
            if i >= j:
                f.write(" C%d C%d %.17g\n" % (j, i, v))
        f.write("ENDATA\n")


def run_cvxopt(prob):
    n, m, a, q, b, c, _ = prob
    qi, qj, qv = zip(*[(i, j, v) for (i, j), v in q.items()])
    P = cvxopt.spmatrix(list(qv), list(qi), list(qj), (n, n))
    ai, aj, av = zip(*[(i, j, v) for (i, j), v in a.items()])
    A = cvxopt.spmatrix(list(av), list(ai), list(aj), (m, n))
    G = cvxopt.sparse([cvxopt.spmatrix(-1.0, range(n), range(n)), cvxopt.spmatrix(1.0, range(n), range(n))])
    h = cvxopt.matrix([0.0] * n + [10.0] * n)
    cvxopt.solvers.options["show_progress"] = False
    t0 = time.time()
    r = cvxopt.solvers.qp(P, cvxopt.matrix(c), G, h, A, cvxopt.matrix(b))
    return r["status"], r["primal objective"], r["iterations"], time.time() - t0


def run_clp(path):
    t0 = time.time()
    out = subprocess.run(["taskset", "-c", "0-2", "clp", path, "-barrier"], capture_output=True, text=True).stdout
    secs = time.time() - t0
    mo = re.findall(r"[Oo]bjective\s+(?:value\s+)?(-?[0-9.eE+-]+)", out)
    return (mo[-1] if mo else "-"), secs


def run_zelmo(build, path):
    t0 = time.time()
    out = subprocess.run(["taskset", "-c", "0-2", build + "/bench/qpbar_solve_time", "direct", path],
                         capture_output=True, text=True).stdout.split()
    return out[0], float(out[1]), out[2], float(out[3]), time.time() - t0


def main():
    build = sys.argv[1]
    sizes = [int(s) for s in sys.argv[2:]] or [500, 1000, 2000]
    print("%6s %16s | %4s %4s %9s %16s | %9s %16s | %9s %16s" % (
        "n", "optimum", "st", "it", "zelmo s", "zelmo obj", "cvxopt s", "cvxopt obj", "clp s", "clp obj"))
    for n in sizes:
        prob = generate(n, n)
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "gen%d.mps" % n)
            write_mps(path, prob)
            st, zobj, zit, zsecs, _ = run_zelmo(build, path)
            cst, cobj, cit, csecs = run_cvxopt(prob)
            lobj, lsecs = run_clp(path)
        print("%6d %16.9g | %4s %4s %9.3f %16.9g | %9.3f %16.9g | %9.3f %16s" % (
            n, prob[6], st, zit, zsecs, zobj, csecs, cobj, lsecs, lobj))


if __name__ == "__main__":
    main()
