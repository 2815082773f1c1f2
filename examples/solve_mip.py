#!/usr/bin/env python3
"""Reads a mixed-integer model (the small facility-location model in
examples/data/, or the file named as the first argument, e.g. p0033 of the
MIPLIB 3 set), solves it with branch and cut and prints the status, the
objective value, the best bound, the relative gap, the node count and the
size of the solution pool.

From the project's root after scripts/example.sh:
    PYTHONPATH=build/python:src/python python3 examples/solve_mip.py [model]
"""
import os
import sys

import zelmo


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default = os.path.join(here, "data", "facility.mps")
    path = os.path.normpath(sys.argv[1] if len(sys.argv) > 1 else default)
    with zelmo.Env() as env:
        env.set_param("ZLMPARAM_ScreenOutput", 0)
        lp = env.read(path)
        types = lp.col_types()
        print("%s: %d rows, %d columns (%d integer, %d binary)"
              % (path, lp.num_rows, lp.num_cols, types.count("I"), types.count("B")))
        try:
            lp.solve()
        except zelmo.ZelmoError as e:
            print("could not solve: %s" % e.message)
            return 1
        print("status: %s" % lp.status_string())
        if not lp.is_mip:
            if lp.status() == zelmo.ZLM_STAT_OPTIMAL:
                print("objective: %.10g" % lp.objval())
            return 0
        if lp.pool_size() > 0:
            print("objective: %.10g" % lp.objval())
            print("best bound: %.10g" % lp.best_objval())
            print("gap: %.4g%%" % (100.0 * lp.mip_gap()))
        print("nodes: %d" % lp.node_count())
        print("pool solutions: %d" % lp.pool_size())
    return 0


if __name__ == "__main__":
    sys.exit(main())
