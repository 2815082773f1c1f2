"""End to end from Python: read netlib models, optimize, compare the optimal
value with models.tsv and check the solution against the problem."""
import unittest

import zelmo
from zelmo_testing import have_data, netlib_models, model_path, max_violation

# Every shared model is small enough for a quick run (the largest has a few
# hundred rows).
MAX_ROWS = 1000


@unittest.skipUnless(have_data(), "test models absent")
class NetlibSolve(unittest.TestCase):
    def setUp(self):
        self.env = zelmo.Env()
        self.env.set_param(zelmo.ZLM_PARAM_SCRIND, 0)

    def tearDown(self):
        self.env.close()

    def solve_and_check(self, name, rows, cols, optimum, method):
        lp = self.env.read(model_path(name))
        self.assertEqual((lp.num_rows, lp.num_cols), (rows, cols))
        getattr(lp, method)()
        self.assertEqual(lp.status(), zelmo.ZLM_STAT_OPTIMAL, lp.status_string())
        obj = lp.objval()
        self.assertLessEqual(abs(obj - optimum), 1e-6 * (1.0 + abs(optimum)),
                             "%s: %r against %r" % (name, obj, optimum))
        self.assertLess(max_violation(lp), 1e-6, name)
        lp.free()

    def test_small_models_reach_the_known_optimum(self):
        models = [m for m in netlib_models() if m[1] <= MAX_ROWS and model_path(m[0])]
        self.assertTrue(models)
        for name, rows, cols, nz, opt in models:
            with self.subTest(model=name):
                self.solve_and_check(name, rows, cols, opt, "lpopt")

    def test_primal_and_dual_agree_on_afiro(self):
        for method in ("primopt", "dualopt"):
            with self.subTest(method=method):
                self.solve_and_check("afiro", 27, 32, -464.7531429, method)

    def test_built_problem_solves(self):
        # max x + y  s.t.  x + 2y <= 4,  3x + y <= 6,  x, y >= 0  ->  x=1.6, y=1.2
        lp = self.env.create_problem("tiny")
        lp.add_cols([1.0, 1.0], [0.0, 0.0], [zelmo.ZLM_INFBOUND] * 2, ["x", "y"])
        lp.add_rows([([0, 1], [1.0, 2.0]), ([0, 1], [3.0, 1.0])], "LL", [4.0, 6.0], ["c1", "c2"])
        lp.set_objsense(zelmo.ZLM_MAX)
        lp.lpopt()
        self.assertEqual(lp.status(), zelmo.ZLM_STAT_OPTIMAL)
        self.assertAlmostEqual(lp.objval(), 2.8, places=9)
        x = lp.x()
        self.assertAlmostEqual(x[0], 1.6, places=9)
        self.assertAlmostEqual(x[1], 1.2, places=9)
        self.assertEqual(lp.col_names(), ["x", "y"])
        self.assertEqual(lp.row_names(), ["c1", "c2"])
        self.assertEqual(lp.name(), "tiny")


if __name__ == "__main__":
    unittest.main()
