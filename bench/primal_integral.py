#!/usr/bin/python3
"""Primal integrals from the incumbent logs of Zelmo, CBC and HiGHS, for
bench/compare_primal_integral.sh.

  primal_integral.py zelmo|cbc|highs LOG
      Prints the incumbents the log shows, one "seconds value" pair a line,
      in the order found: Zelmo's "Found incumbent of value V after T sec."
      lines (bench/mip_solve_time FILE SECONDS 1035=1 2012=3), CBC's
      "Integer solution of V found ... (T seconds)" lines and the rows of
      HiGHS's log whose best solution moved (bench/highs_milp.py solve FILE
      SECONDS GAP log; the last line's objective adds the model's constant
      that HiGHS's log leaves out, and the constant is added to every row).

  primal_integral.py integral LIMIT BEST FILE...
      Each FILE holds one solver's pairs as printed above. Prints per file:
      the first incumbent's time and its gap, the final gap, and the primal
      integral over [0, LIMIT]: the area under the primal gap p(t), which is
      1 while there is no incumbent and |z(t) - BEST| / max(|z(t)|, |BEST|)
      after (0 when both are 0; 1 when they differ in sign). BEST is the best
      value known (the optimum, else the best any solver found). A model no
      solver finds a point for has nothing to integrate: pass "none".
"""
import re
import sys


def zelmo_pairs(text):
    out = []
    for m in re.finditer(r"Found incumbent of value (\S+) after ([0-9.]+) sec", text):
        out.append((float(m.group(2)), float(m.group(1))))
    return out


def cbc_pairs(text):
    out = []
    for line in text.splitlines():
        m = re.search(r"Integer solution of (\S+) found.*\(([0-9.]+) seconds\)", line)
        if m:
            out.append((float(m.group(2)), float(m.group(1))))
    return out


def highs_pairs(text):
    rows, best, final = [], None, None
    for line in text.splitlines():
        t = line.split()
        if len(t) >= 3 and t[0] in ("Optimal", "Stopped", "Infeasible"):
            final = None if t[1] == "none" else float(t[1])
            continue
        if not t or not t[-1].endswith("s"):
            continue
        try:
            seconds = float(t[-1][:-1])
        except ValueError:
            continue
        pct = [k for k, w in enumerate(t) if w.endswith("%")]
        if not pct or pct[0] + 2 >= len(t):
            continue
        sol = t[pct[0] + 2]
        if sol == "inf":
            continue
        try:
            v = float(sol)
        except ValueError:
            continue
        if best is None or v < best:
            best = v
            rows.append((seconds, v))
    shift = final - best if final is not None and best is not None else 0.0
    return [(s, v + shift) for s, v in rows]


def gap(z, best):
    if z is None:
        return 1.0
    if abs(z) < 1e-9 and abs(best) < 1e-9:
        return 0.0
    if z * best < 0:
        return 1.0
    return min(1.0, abs(z - best) / max(abs(z), abs(best)))


def integral(limit, best, pairs):
    area, t0, z = 0.0, 0.0, None
    for t, v in sorted(pairs):
        t = min(t, limit)
        area += (t - t0) * gap(z, best)
        t0 = t
        if z is None or v < z:
            z = v
    area += (limit - t0) * gap(z, best)
    return area, z


def main():
    if len(sys.argv) == 3 and sys.argv[1] in ("zelmo", "cbc", "highs"):
        text = open(sys.argv[2], errors="replace").read()
        pairs = {"zelmo": zelmo_pairs, "cbc": cbc_pairs, "highs": highs_pairs}[sys.argv[1]](text)
        for t, v in pairs:
            print(t, repr(v))
        return 0
    if len(sys.argv) >= 4 and sys.argv[1] == "integral":
        limit = float(sys.argv[2])
        for path in sys.argv[4:]:
            pairs = []
            for line in open(path):
                f = line.split()
                if len(f) == 2:
                    pairs.append((float(f[0]), float(f[1])))
            if sys.argv[3] == "none" or not pairs:
                first = "- -"
                area, final = (limit, None)
            else:
                best = float(sys.argv[3])
                t, v = min(pairs)
                first = "%.2f %.4f" % (t, gap(v, best))
                area, final = integral(limit, best, pairs)
            fin = "%.4f" % gap(final, float(sys.argv[3])) if final is not None else "-"
            print(first, fin, "%.2f" % area)
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
