#!/usr/bin/env python3
"""The cost of an empty node callback written in Python: a MIPLIB 3 model
solved without callbacks, with an empty C-level node callback reached through
the Python trampoline, and the time per node that the callback adds.

    PYTHONPATH=build/python:src/python python3 bench/node_callback_overhead.py [model] [repeats]
"""
import os
import sys
import time

import zelmo

raw = zelmo.raw
HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.environ.get("ZELMO_TEST_DATA", os.path.join(HERE, "..", "..", "shared", "data"))


class Holder(object):
    def __init__(self, lock):
        self._lock = lock


class Empty(object):
    def __call__(self):
        pass


def solve(model, callback):
    env = zelmo.Env()
    lock = raw.init_callback_lock()
    holder = Holder(lock)
    holder._node_callback = Empty()
    try:
        lp = env.create_problem("bench")
        assert raw.ZLMXreadcopyprob(env.handle, lp.handle, model, None) == 0
        if callback:
            assert raw.ZLMXsetnodecallbackfunc(env.handle, holder) == 0
        start = time.perf_counter()
        assert raw.ZLMXmipopt(env.handle, lp.handle) == 0
        seconds = time.perf_counter() - start
        raw.ZLMXsetnodecallbackfunc(env.handle, None)
        return seconds, raw.ZLMXgetnodecnt(env.handle, lp.handle)
    finally:
        env.close()
        raw.finit_callback_lock(lock)


def main():
    name = sys.argv[1] if len(sys.argv) > 1 else "p0033"
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    model = os.path.join(DATA, "miplib3", name + ".mps.gz")
    plain = min(solve(model, False) for _ in range(repeats))
    called = min(solve(model, True) for _ in range(repeats))
    print("%s: %d nodes without, %d with the callback" % (name, plain[1], called[1]))
    print("solve %.3f s without, %.3f s with (ratio %.2f)" % (plain[0], called[0], called[0] / plain[0]))
    print("%.2f us per node callback" % (1e6 * (called[0] - plain[0]) / max(called[1], 1)))


if __name__ == "__main__":
    main()
