#!/usr/bin/python3
"""Writes a member of the cvxqp family of convex QPs (CVXQP1/2/3 of the
Maros-Meszaros set at n = 1,000 and 10,000) at any size, as MPS with a
one-triangle QUADOBJ section, for runs of bench/qp_simplex_solve at the
sizes between the set's models.

    gen_cvxqp.py n kind file.mps

kind 1, 2 or 3 gives m = n/2, n/4 or 3n/4 equality rows
x_i + 2 x_(4i-1 mod n)+1 + 3 x_(5i-1 mod n)+1 = 6; the objective is
sum_i i/2 (x_i + x_(2i-1 mod n)+1 + x_(3i-1 mod n)+1)^2 with
0.1 <= x <= 10. At n = 1,000 and 10,000 the files solve to the set's
CVXQP*_M and CVXQP*_L optima."""
import sys


def main():
    n, kind, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    m = {1: n // 2, 2: n // 4, 3: 3 * n // 4}[kind]
    q = {}
    for i in range(1, n + 1):
        idx = [i, (2 * i - 1) % n + 1, (3 * i - 1) % n + 1]
        for a in idx:
            for b in idx:
                if a <= b:
                    q[(a, b)] = q.get((a, b), 0) + i
    cols = {j: {} for j in range(1, n + 1)}
    for i in range(1, m + 1):
        for c, j in ((1, i), (2, (4 * i - 1) % n + 1), (3, (5 * i - 1) % n + 1)):
            cols[j][i] = cols[j].get(i, 0) + c
    lines = ["NAME CVXQP%d_%d" % (kind, n), "ROWS", " N  OBJ"]
    lines += [" E  R%d" % i for i in range(1, m + 1)]
    lines.append("COLUMNS")
    for j in range(1, n + 1):
        if not cols[j]:
            lines.append("    C%d  OBJ  0" % j)
        for i in sorted(cols[j]):
            lines.append("    C%d  R%d  %d" % (j, i, cols[j][i]))
    lines.append("RHS")
    lines += ["    RHS  R%d  6" % i for i in range(1, m + 1)]
    lines.append("BOUNDS")
    for j in range(1, n + 1):
        lines += [" LO BND  C%d  0.1" % j, " UP BND  C%d  10" % j]
    lines.append("QUADOBJ")
    lines += ["    C%d  C%d  %d" % (a, b, q[(a, b)]) for (a, b) in sorted(q)]
    lines.append("ENDATA")
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
