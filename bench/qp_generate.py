#!/usr/bin/python3
"""Writes a convex QP with a known optimum, built backwards from its KKT
conditions, as fixed-format MPS with a one-triangle QUADOBJ section, for
bench/compare_qp_peers.sh.

    qp_generate.py n seed file.mps

m = n/2 rows ('L', 'G', 'E' and ranged), three entries per column of A,
Q diagonally dominant with two off-diagonal entries per column, columns
bounded or free. Names have at most 8 characters and numbers at most 12
(CLP's reader misreads wider fields); every number is a multiple of a
small power of two, so it prints exactly. Prints the optimal objective."""
import random
import sys


def num(v):
    # The data are multiples of small powers of two, so a few decimals hold
    # them exactly; the widest form that fits 12 characters is taken.
    for digits in range(12, 0, -1):
        s = "%.*g" % (digits, v)
        if len(s) <= 12:
            return s
    raise ValueError(v)


def grid(v, step=8):
    """v rounded to a multiple of 1/step: exact in binary and in a short decimal."""
    return round(v * step) / step


def main():
    n, seed, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    rnd = random.Random(seed)
    m = max(1, n // 2)
    a = [dict() for _ in range(n)]  # column -> {row: value}
    for j in range(n):
        for i in rnd.sample(range(m), min(3, m)):
            a[j][i] = round(rnd.uniform(-2, 2) * 4) / 4 or 0.5
    q = [dict() for _ in range(n)]  # lower triangle by column: q[j][i], i >= j
    off = [0.0] * n
    for j in range(n):
        for _ in range(2):
            i = rnd.randrange(n)
            if i == j:
                continue
            v = round(rnd.uniform(-1, 1) * 4) / 4
            lo, hi = (j, i) if i > j else (i, j)
            q[lo][hi] = q[lo].get(hi, 0.0) + v
    for j in range(n):
        for i, v in q[j].items():
            if i != j:
                off[i] += abs(v)
                off[j] += abs(v)
    for j in range(n):
        q[j][j] = off[j] + 1.0 + grid(rnd.random(), 4)
    lb, ub, x, d = [], [], [], []
    for j in range(n):
        kind = j % 4
        if kind == 3:  # free, interior
            lb.append(-1e30), ub.append(1e30), x.append(grid(rnd.uniform(-3, 3))), d.append(0.0)
        else:
            lb.append(-5.0), ub.append(5.0)
            if kind == 0:
                x.append(-5.0), d.append(grid(0.5 + rnd.random()))
            elif kind == 1:
                x.append(5.0), d.append(grid(-0.5 - rnd.random()))
            else:
                x.append(grid(rnd.uniform(-4, 4))), d.append(0.0)
    ax = [0.0] * m
    for j in range(n):
        for i, v in a[j].items():
            ax[i] += v * x[j]
    senses, rhs, rngs, pi = [], [], {}, []
    for i in range(m):
        k = i % 5
        if k == 0:
            senses.append("L"), rhs.append(ax[i]), pi.append(grid(-1.0 - rnd.random()))
        elif k == 1:
            senses.append("G"), rhs.append(ax[i]), pi.append(grid(1.0 + rnd.random()))
        elif k == 2:
            senses.append("E"), rhs.append(ax[i]), pi.append(grid(rnd.uniform(-2, 2)))
        elif k == 3:  # ranged, active at its lower end
            senses.append("G"), rhs.append(ax[i])
            rngs[i] = 2.5
            pi.append(grid(1.0 + rnd.random()))
        else:  # slack
            senses.append("L"), rhs.append(ax[i] + 3.0), pi.append(0.0)
    qx = [0.0] * n
    for j in range(n):
        for i, v in q[j].items():
            qx[i] += v * x[j]
            if i != j:
                qx[j] += v * x[i]
    # x, d, pi, A and Q lie on grids of 1/8 and 1/4, so c, the rhs and
    # the optimum are exact in binary and print exactly in 12 characters.
    c = [d[j] - qx[j] + sum(v * pi[i] for i, v in a[j].items()) for j in range(n)]
    z = sum(c[j] * x[j] + 0.5 * x[j] * qx[j] for j in range(n))
    with open(path, "w") as f:
        f.write("NAME          GENQP\nROWS\n N  OBJ\n")
        for i in range(m):
            f.write(" %s  R%d\n" % (senses[i], i))
        f.write("COLUMNS\n")
        for j in range(n):
            f.write("    %-8s  %-8s  %12s\n" % ("C%d" % j, "OBJ", num(c[j])))
            for i, v in sorted(a[j].items()):
                f.write("    %-8s  %-8s  %12s\n" % ("C%d" % j, "R%d" % i, num(v)))
        f.write("RHS\n")
        for i in range(m):
            f.write("    %-8s  %-8s  %12s\n" % ("RHS", "R%d" % i, num(rhs[i])))
        if rngs:
            f.write("RANGES\n")
            for i, w in sorted(rngs.items()):
                f.write("    %-8s  %-8s  %12s\n" % ("RNG", "R%d" % i, num(w)))
        f.write("BOUNDS\n")
        for j in range(n):
            if lb[j] < -1e20:
                f.write(" FR %-8s  %-8s\n" % ("BND", "C%d" % j))
            else:
                f.write(" LO %-8s  %-8s  %12s\n" % ("BND", "C%d" % j, num(lb[j])))
                f.write(" UP %-8s  %-8s  %12s\n" % ("BND", "C%d" % j, num(ub[j])))
        f.write("QUADOBJ\n")
        for j in range(n):
            for i, v in sorted(q[j].items()):
                f.write("    %-8s  %-8s  %12s\n" % ("C%d" % j, "C%d" % i, num(v)))
        f.write("ENDATA\n")
    print("%.10g" % z)


if __name__ == "__main__":
    main()
