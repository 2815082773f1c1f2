"""The object layer's roads to every optimizer: solve() picks the optimizer a
problem's type needs, the conflict refiner and the feasibility relaxation
give results that hold on the model, parameters are found by the short
forms the solver program takes, errors name the parameter or file that
failed, and every public method says what it does."""
import inspect
import os
import subprocess
import sys
import tempfile
import unittest

import zelmo
from zelmo_testing import DATA, max_violation

raw = zelmo.raw
# The shipped example models: a convex QP and a second-order cone.
EXAMPLES = os.path.join(os.environ.get("ZELMO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..")),
                        "examples", "data")

MIP = """Maximize
 obj: 5 x + 4 y + 3 z
Subject To
 c1: 2 x + 3 y + z <= 5
 c2: 4 x + y + 2 z <= 11
 c3: 3 x + 4 y + 2 z <= 8
Bounds
 0 <= x <= 10
 0 <= y <= 10
 0 <= z <= 10
General
 x y z
End
"""

LP = """Minimize
 obj: x + 2 y
Subject To
 c1: x + y >= 2
 c2: x - y <= 1
End
"""

INFEASIBLE = """Minimize
 obj: x + y
Subject To
 a: x + y >= 4
 b: x <= 1
 c: y <= 1
 d: x + 2 y <= 100
Bounds
 0 <= x <= 10
 0 <= y <= 10
End
"""


def write(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write(text)
    return path


class Roads(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.env = zelmo.Env()
        self.env.set_param("ScreenOutput", 0)

    def tearDown(self):
        self.env.close()
        self.tmp.cleanup()

    def read(self, name, text=None):
        if text is None:
            return self.env.read(os.path.join(EXAMPLES, name))
        return self.env.read(write(self.tmp.name, name, text))

    def test_solve_takes_the_optimizer_the_type_needs(self):
        # (file, text, problem type, method that must have run or None, objective)
        cases = [
            ("lp.lp", LP, zelmo.ZLMPROB_LP, None, 2.5),
            ("mip.lp", MIP, zelmo.ZLMPROB_MILP, None, 13.0),
            ("portfolio.lp", None, zelmo.ZLMPROB_QP, None, 55 / 104),
            ("cone.lp", None, zelmo.ZLMPROB_QCP, zelmo.ZLM_ALG_BARRIER, 3.0),
        ]
        for name, text, ptype, method, objective in cases:
            with self.subTest(model=name):
                lp = self.read(name, text)
                self.assertEqual(lp.problem_type(), ptype)
                lp.solve()
                self.assertIn(lp.status(), (zelmo.ZLM_STAT_OPTIMAL, zelmo.ZLMMIP_OPTIMAL,
                                            zelmo.ZLMMIP_OPTIMAL_TOL), lp.status_string())
                self.assertAlmostEqual(lp.objval(), objective, delta=1e-6 * (1 + abs(objective)))
                if method is not None:
                    self.assertEqual(raw.ZLMXgetmethod(self.env.handle, lp.handle), method)
                    self.assertGreater(lp.barrier_iterations(), 0)
                if ptype in (zelmo.ZLMPROB_LP, zelmo.ZLMPROB_MILP):
                    self.assertLess(max_violation(lp), 1e-6)

    def test_every_optimizer_is_reached(self):
        roads = [("lpopt", ()), ("primopt", ()), ("dualopt", ()), ("baropt", ()), ("hybbaropt", ()),
                 ("siftopt", ()), ("netopt", ("p",)), ("netopt", ("d",))]
        for road, args in roads:
            with self.subTest(road=road, args=args):
                lp = self.read("lp.lp", LP)
                getattr(lp, road)(*args)
                self.assertEqual(lp.status(), zelmo.ZLM_STAT_OPTIMAL, lp.status_string())
                self.assertAlmostEqual(lp.objval(), 2.5, delta=1e-6)
        lp = self.read("portfolio.lp")
        lp.qpopt()
        self.assertAlmostEqual(lp.objval(), 55 / 104, delta=1e-6)
        lp = self.read("mip.lp", MIP)
        lp.mipopt()
        lp.populate()
        self.assertGreaterEqual(lp.pool_size(), 1)
        self.assertEqual(lp.optimize, lp.solve)
        with self.assertRaises(ValueError):
            lp.netopt("dual")

    def test_a_network_lp_goes_to_the_network_optimizer(self):
        net = self.env.create_problem("net")
        # Three nodes, arcs 0->1, 1->2, 0->2; two units from node 0 to node 2.
        net.add_cols([1, 1, 3], [0, 0, 0], [5, 5, 5])
        net.add_rows([([0, 2], [1, 1]), ([0, 1], [-1, 1]), ([1, 2], [-1, -1])], "EEE", [2, 0, -2])
        self.assertTrue(net.is_network())
        net.solve()
        self.assertEqual(net.status(), zelmo.ZLM_STAT_OPTIMAL)
        self.assertEqual(net.x(), [2.0, 2.0, 0.0])
        self.assertFalse(self.read("lp.lp", LP).is_network())

    def test_conflict_and_relaxation_hold_on_the_model(self):
        lp = self.read("inf.lp", INFEASIBLE)
        conflict = lp.refine_conflict()
        self.assertEqual(conflict.status, zelmo.ZLM_STAT_CONFLICT_MINIMAL)
        names = lp.row_names()
        self.assertEqual(sorted(names[i] for i, _ in conflict.rows), ["a", "b", "c"])
        # The conflict written out is infeasible on its own.
        path = os.path.join(self.tmp.name, "conflict.lp")
        lp.write_conflict(path)
        sub = self.env.read(path)
        sub.lpopt()
        self.assertIn(sub.status(), (zelmo.ZLM_STAT_INFEASIBLE, zelmo.ZLM_STAT_INForUNBD))
        # Group-wise: one group per row; the bounds stay in.
        stats = lp.refine_conflict_groups([[("row", i)] for i in range(lp.num_rows)])
        self.assertEqual([names[i] for i, s in enumerate(stats) if s == zelmo.ZLM_CONFLICT_MEMBER],
                         ["a", "b", "c"])
        with self.assertRaises(ValueError):
            lp.refine_conflict_groups([[("column", 0)]])
        # The relaxation: the least total change of right-hand sides is 2.
        lp = self.read("inf.lp", INFEASIBLE)
        lp.feasopt(rhs=[1.0] * lp.num_rows)
        self.assertAlmostEqual(lp.objval(), 2.0, delta=1e-6)
        x = lp.x()
        self.assertAlmostEqual(4.0 - (x[0] + x[1]) + max(0.0, x[0] - 1) + max(0.0, x[1] - 1), 2.0, delta=1e-6)
        with self.assertRaises(ValueError):
            lp.feasopt(rhs=[1.0])

    def test_files_round_trip_and_errors_name_the_file(self):
        lp = self.read("mip.lp", MIP)
        lp.mipopt()
        sol = os.path.join(self.tmp.name, "mip.sol")
        lp.write_solution(sol)
        self.assertIn("<ZELMOSolution", open(sol).read())
        again = self.read("mip.lp", MIP)
        again.read_solution(sol)
        self.assertEqual(raw.ZLMXgetnummipstarts(self.env.handle, again.handle), 1)
        starts = os.path.join(self.tmp.name, "mip.mst")
        again.write_mipstarts(starts)
        third = self.read("mip.lp", MIP)
        third.read_mipstarts(starts)
        self.assertEqual(raw.ZLMXgetnummipstarts(self.env.handle, third.handle), 1)
        bad = write(self.tmp.name, "bad.lp", "Minimize\n obj: x\nSubject To\n c: x + >= 1\nEnd\n")
        for call in (lambda: self.env.read(bad), lambda: self.env.read(os.path.join(self.tmp.name, "none.lp")),
                     lambda: lp.read_solution(os.path.join(self.tmp.name, "none.sol"))):
            with self.assertRaises(zelmo.ZelmoError) as cm:
                call()
            self.assertRegex(str(cm.exception), r"(bad|none)\.(lp|sol)")

    def test_parameters_by_every_name_the_program_takes(self):
        env = self.env
        cases = [(1039, "TimeLimit"), (1039, "TILIM"), (1039, "tilim"), (1039, "ZLM_PARAM_TILIM"),
                 (1039, "ZLMPARAM_TimeLimit"), (2009, "MIPGap"), (2009, "EPGAP"),
                 (2009, "Tolerances_MIPGap"), (2127, "PolishAfter_MIPGap"), (2017, "Nodes"), (1067, "Threads")]
        for number, name in cases:
            with self.subTest(name=name):
                self.assertEqual(env.param_number(name), number)
        env.set_param("TimeLimit", 5)
        self.assertEqual(env.get_param(1039), 5.0)
        env.set_param("MIPGap", 0.25)
        self.assertEqual(env.get_param("ZLM_PARAM_EPGAP"), 0.25)
        for name, value in (("NoSuchThing", 1), ("MIPGap", -1.0), ("Threads", 1.5)):
            with self.subTest(name=name):
                with self.assertRaises((zelmo.ZelmoError, TypeError)) as cm:
                    env.set_param(name, value)
                self.assertIn(name, str(cm.exception))

    def test_every_public_method_is_documented(self):
        for cls in (zelmo.Env, zelmo.Problem, zelmo.Conflict, zelmo.CallbackContext,
                    zelmo.MessageDestination, zelmo.SparsePair):
            missing = [n for n, m in inspect.getmembers(cls)
                       if not n.startswith("_") and not (inspect.getdoc(m) or "").strip()]
            self.assertEqual(missing, [], cls.__name__)


class RawWrappers(unittest.TestCase):
    def test_signatures_and_argument_docs(self):
        sig = inspect.signature(raw.ZLMXgetconflict)
        self.assertEqual(list(sig.parameters), ["env", "lp", "confstat_p", "rowind", "rowbdstat",
                                                "confnumrows_p", "colind", "colbdstat", "confnumcols_p"])
        self.assertEqual(str(inspect.signature(raw.ZLMXreadcopyprob)), "(env, lp, filename, filetype=None)")
        doc = inspect.getdoc(raw.ZLMXgetconflict)
        self.assertIn("confnumrows_p (int *): where the call stores the number of rows in the "
                      "conflict; intPtr", doc)
        # Every wrapper generated one argument per C parameter has a
        # signature whose arguments its docstring lists, each with its
        # meaning before what to pass.
        checked = 0
        for name in dir(raw):
            fn = getattr(raw, name)
            if not name.startswith(("ZLMX", "ZLME")) or not callable(fn):
                continue
            try:
                params = inspect.signature(fn).parameters
            except ValueError:
                continue
            doc = inspect.getdoc(fn) or ""
            lines = {line.split(" (", 1)[0].strip(): line for line in doc.splitlines()
                     if line.startswith("  ") and " (" in line}
            for p in params:
                self.assertIn(p, lines, name)
                self.assertRegex(lines[p], r"\): [^;]+; \S", "%s argument %s" % (name, p))
            checked += 1
        self.assertGreater(checked, 400)


class CaughtInterrupt(unittest.TestCase):
    def test_a_caught_keyboard_interrupt_prints_nothing(self):
        # A long MIP stopped by SIGINT from a timer, the exception caught:
        # nothing reaches stderr.
        code = r"""
import os, signal, sys, threading
sys.path.insert(0, %r)
import zelmo
from test_problem_mip import market_split
env = zelmo.Env()
env.set_param("ScreenOutput", 0)
lp = market_split(env)
threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT)).start()
try:
    lp.mipopt()
except KeyboardInterrupt:
    print("caught")
""" % os.path.dirname(os.path.abspath(__file__))
        env = dict(os.environ)
        p = subprocess.run([sys.executable, "-c", code], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           universal_newlines=True, timeout=120, env=env)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stdout.strip(), "caught")
        self.assertEqual(p.stderr, "")


if __name__ == "__main__":
    unittest.main()
