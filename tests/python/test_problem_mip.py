"""The problem class as a MIP user meets it: column types, mipopt and its
answers checked against enumeration, the solution pool, parameters by name,
errors as exceptions that name the method, and Ctrl-C during any optimizer
call raising KeyboardInterrupt."""
import itertools
import os
import random
import signal
import threading
import time
import unittest

import zelmo

raw = zelmo.raw

# A small capacitated facility location: three sites (binary open
# columns with a fixed cost and a capacity) serve three customers.
FIXED = [40.0, 30.0, 35.0]
CAPACITY = [6.0, 5.0, 7.0]
DEMAND = [4.0, 3.0, 5.0]
SHIP = [[4.0, 6.0, 9.0], [7.0, 3.0, 4.0], [6.0, 5.0, 3.0]]


def facility(env):
    lp = env.create_problem("facility")
    ns = len(FIXED)
    ship = [c for row in SHIP for c in row]
    lp.add_cols(FIXED + ship, [0.0] * (ns + len(ship)), [1.0] * ns + [1e20] * len(ship),
                types="B" * ns + "C" * len(ship))
    rows, senses, rhs = [], "", []
    for j, d in enumerate(DEMAND):
        rows.append(([ns + i * len(DEMAND) + j for i in range(ns)], [1.0] * ns))
        senses += "G"
        rhs.append(d)
    for i, cap in enumerate(CAPACITY):
        ind = [ns + i * len(DEMAND) + j for j in range(len(DEMAND))] + [i]
        rows.append((ind, [1.0] * len(DEMAND) + [-cap]))
        senses += "L"
        rhs.append(0.0)
    lp.add_rows(rows, senses, rhs)
    return lp


def facility_optimum():
    """The optimum by enumeration of the open sites, each completed by the
    cheapest shipment (a transportation LP that the greedy solves here,
    as every open site can hold what it is sent within its capacity)."""
    best = None
    for open_ in itertools.product((0, 1), repeat=len(FIXED)):
        env = zelmo.Env()
        env.set_param("ZLM_PARAM_SCRIND", 0)
        lp = facility(env)
        raw.ZLMXchgprobtype(env.handle, lp.handle, zelmo.ZLMPROB_LP)
        for i, o in enumerate(open_):
            raw.ZLMXchgbds(env.handle, lp.handle, 2, [i, i], "LU", [float(o), float(o)])
        lp.lpopt()
        if lp.status() == zelmo.ZLM_STAT_OPTIMAL:
            best = lp.objval() if best is None else min(best, lp.objval())
        env.close()
    return best


def market_split(env, m=5, n=40, seed=7):
    """Equality knapsack rows with half their sum as right-hand side: a MIP
    whose search runs for a long time (four rows of thirty columns are now
    proved infeasible in half a second, before the test's key press)."""
    rng = random.Random(seed)
    lp = env.create_problem("market")
    lp.add_cols([0.0] * n, [0.0] * n, [1.0] * n, types="B" * n)
    rows, rhs = [], []
    for _ in range(m):
        a = [float(rng.randint(0, 99)) for _ in range(n)]
        rows.append((list(range(n)), a))
        rhs.append(float(int(sum(a) // 2)))
    lp.add_rows(rows, "E" * m, rhs)
    return lp


class ProblemMip(unittest.TestCase):
    def setUp(self):
        self.env = zelmo.Env()
        self.env.set_param("ZLM_PARAM_SCRIND", 0)

    def tearDown(self):
        self.env.close()

    def test_mipopt_answers_match_enumeration(self):
        lp = facility(self.env)
        self.assertTrue(lp.is_mip)
        self.assertEqual(lp.col_types(), "BBB" + "C" * 9)
        lp.mipopt()
        self.assertIn(lp.status(), (zelmo.ZLMMIP_OPTIMAL, zelmo.ZLMMIP_OPTIMAL_TOL), lp.status_string())
        optimum = facility_optimum()
        self.assertAlmostEqual(lp.objval(), optimum, places=6)
        self.assertLessEqual(lp.best_objval(), lp.objval() + 1e-6)
        self.assertLessEqual(lp.mip_gap(), 1e-4)
        self.assertGreaterEqual(lp.node_count(), 0)
        self.assertGreaterEqual(lp.pool_size(), 1)
        for k in range(lp.pool_size()):
            x = lp.pool_x(k)
            self.assertGreaterEqual(lp.pool_objval(k), optimum - 1e-6)
            for v in x[:3]:
                self.assertAlmostEqual(v, round(v), places=6)
        self.assertEqual([round(v) for v in lp.pool_x(-1)[:3]], [round(v) for v in lp.x()[:3]])

    def test_parameters_by_number_or_either_name(self):
        for name in ("ZLM_PARAM_THREADS", "ZLMPARAM_Threads", zelmo.ZLM_PARAM_THREADS):
            self.env.set_param(name, 1)
            self.assertEqual(self.env.get_param("ZLMPARAM_Threads"), 1)
            self.env.set_param(name, 0)
        self.env.set_param("ZLMPARAM_TimeLimit", 12.5)
        self.assertEqual(self.env.get_param(zelmo.ZLM_PARAM_TILIM), 12.5)
        with self.assertRaises(zelmo.ZelmoError) as cm:
            self.env.set_param("ZLM_PARAM_NOSUCH", 1)
        self.assertEqual(cm.exception.code, zelmo.ZLMERR_BAD_PARAM_NAME)

    def test_errors_name_the_method_not_the_wrapper(self):
        lp = facility(self.env)
        cases = [(lambda: lp.add_cols(["a"]), TypeError, "add_cols: an argument is not a list of numbers"),
                 (lambda: lp.set_col_types("Z", [0]), zelmo.ZelmoError, "Illegal ctype entry 0"),
                 (lambda: lp.pool_objval(99), zelmo.ZelmoError, None)]
        for call, etype, text in cases:
            with self.assertRaises(etype) as cm:
                call()
            message = str(cm.exception)
            self.assertNotIn("ZLMX", message)
            self.assertNotIn("in method", message)
            if text:
                self.assertIn(text, message)
            if etype is zelmo.ZelmoError:
                self.assertNotEqual(cm.exception.code, 0)
        self.assertEqual(lp.col_types()[0], "B")


@unittest.skipUnless(hasattr(signal, "SIGALRM") and os.name == "posix", "needs POSIX signals")
class InterruptKey(unittest.TestCase):
    """Ctrl-C while an optimizer runs stops it through the library's own
    termination check; the call raises KeyboardInterrupt and the next one
    runs normally."""

    def interrupted(self, solve):
        env = zelmo.Env()
        env.set_param("ZLM_PARAM_SCRIND", 0)
        lp = market_split(env)
        before = signal.getsignal(signal.SIGINT)
        timer = threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT))
        start = time.time()
        timer.start()
        try:
            with self.assertRaises(KeyboardInterrupt):
                solve(env, lp)
        finally:
            timer.cancel()
        self.assertLess(time.time() - start, 60.0)
        self.assertIs(signal.getsignal(signal.SIGINT), before)
        self.assertEqual(lp.status(), zelmo.ZLMMIP_ABORT_INFEAS, lp.status_string())
        # The key press is spent: the next optimization is not stopped.
        raw.ZLMXchgprobtype(env.handle, lp.handle, zelmo.ZLMPROB_LP)
        lp.lpopt()
        self.assertEqual(lp.status(), zelmo.ZLM_STAT_OPTIMAL)
        env.close()

    def test_raw_and_class_optimizer_calls(self):
        for what, solve in (("raw ZLMXmipopt", lambda env, lp: raw.ZLMXmipopt(env.handle, lp.handle)),
                            ("Problem.mipopt", lambda env, lp: lp.mipopt())):
            with self.subTest(call=what):
                self.interrupted(solve)


if __name__ == "__main__":
    unittest.main()
