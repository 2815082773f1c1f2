#!/usr/bin/python3
"""Fixes a random share of a model's integer columns at a point's values,
for bench/compare_fixed_presolve.sh: the model a root restart would presolve
again once the root has fixed that many columns, with the fixings kept
consistent with a known feasible point (so the model stays feasible).

  fix_at_point.py MODEL.mps SOLUTION.sol SHARE SEED OUT.mps

MODEL is a plain MPS file, SOLUTION a solution file written by zelmo_solve
--write. Each integer column is chosen with probability SHARE (a seeded
generator: the same SEED picks the same columns); a chosen column's bounds
in the first bound set are dropped and an FX bound at its rounded value
takes their place. Prints the integer count and the fixed count.
"""
import random
import re
import sys


def main():
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    mps, sol, share, seed, out = sys.argv[1], sys.argv[2], float(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
    with open(sol) as f:
        values = {m.group(1): float(m.group(2))
                  for m in re.finditer(r'<variable name="([^"]+)" index="\d+" value="([^"]+)"', f.read())}
    with open(mps) as f:
        lines = f.read().splitlines()
    integers, in_int, section, bound_set = [], False, None, None
    for line in lines:
        if line and not line[0].isspace():
            section = line.split()[0]
            continue
        t = line.split()
        if section == "COLUMNS":
            if "'MARKER'" in t:
                in_int = "'INTORG'" in t
            elif in_int and (not integers or integers[-1] != t[0]):
                integers.append(t[0])
        elif section == "BOUNDS" and bound_set is None and len(t) >= 3:
            bound_set = t[1]
    rng = random.Random(seed)
    chosen = [c for c in integers if rng.random() < share]
    fixed = set(chosen)
    has_bounds = any(line.startswith("BOUNDS") for line in lines)
    result, section = [], None
    for line in lines:
        if line and not line[0].isspace():
            section = line.split()[0]
        else:
            t = line.split()
            # Only the first bound set counts for the reader; its bounds on a
            # fixed column give way to the FX bound (a reader refuses FX
            # after another bound of the same column).
            if section == "BOUNDS" and len(t) >= 3 and t[1] == bound_set and t[2] in fixed:
                continue
        if line.startswith("ENDATA"):
            if not has_bounds:
                result.append("BOUNDS")
            for c in chosen:
                result.append(" FX %s  %s  %d" % (bound_set or "BND", c, round(values[c])))
        result.append(line)
    with open(out, "w") as f:
        f.write("\n".join(result) + "\n")
    print(len(integers), len(chosen))


if __name__ == "__main__":
    main()
