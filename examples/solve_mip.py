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

raw = zelmo.raw


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default = os.path.join(here, "data", "facility.mps")
    path = os.path.normpath(sys.argv[1] if len(sys.argv) > 1 else default)
    with zelmo.Env() as env:
        env.set_param(zelmo.ZLM_PARAM_SCRIND, 0)
        lp = env.read(path)
        e, h = env.handle, lp.handle
        print("%s: %d rows, %d columns (%d integer, %d binary)"
              % (path, lp.num_rows, lp.num_cols, raw.ZLMXgetnumint(e, h), raw.ZLMXgetnumbin(e, h)))
        rc = raw.ZLMXmipopt(e, h)
        if rc != 0:
            print("mipopt failed: %s" % zelmo.ZelmoError(rc).message)
            return 1
        print("status: %s" % lp.status_string())
        value = zelmo.doublePtr()
        if raw.ZLMXgetobjval(e, h, value) == 0:
            print("objective: %.10g" % value.value())
        if raw.ZLMXgetbestobjval(e, h, value) == 0:
            print("best bound: %.10g" % value.value())
        if raw.ZLMXgetmiprelgap(e, h, value) == 0:
            print("gap: %.4g%%" % (100.0 * value.value()))
        print("nodes: %d" % raw.ZLMXgetnodecnt(e, h))
        print("pool solutions: %d" % raw.ZLMXgetsolnpoolnumsolns(e, h))
    return 0


if __name__ == "__main__":
    sys.exit(main())
