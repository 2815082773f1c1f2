#!/usr/bin/env python3
"""Reads a model (the small MPS model in examples/data/, or the file named as
the first argument: an LP, MIP, QP, QCP or network LP), solves it with the
optimizer its type needs and prints the status, the objective value and the
nonzero part of the solution.

From the project's root after scripts/example.sh:
    PYTHONPATH=build/python:src/python python3 examples/solve.py [model]
"""
import os
import sys

import zelmo


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "data", "shipping.mps")
    with zelmo.Env() as env:
        env.set_param(zelmo.ZLM_PARAM_SCRIND, 0)
        lp = env.read(path)
        print("%s: %d rows, %d columns, %d nonzeros" % (path, lp.num_rows, lp.num_cols, lp.num_nz))
        try:
            lp.solve()
        except zelmo.ZelmoError as e:
            print("could not solve: %s" % e.message)
            return 1
        print("status: %s" % lp.status_string())
        if lp.status() in (zelmo.ZLM_STAT_OPTIMAL, zelmo.ZLMMIP_OPTIMAL, zelmo.ZLMMIP_OPTIMAL_TOL):
            print("objective: %.10g" % lp.objval())
            for name, value in zip(lp.col_names(), lp.x()):
                if value != 0.0:
                    print("  %-12s %.10g" % (name, value))
    return 0


if __name__ == "__main__":
    sys.exit(main())
