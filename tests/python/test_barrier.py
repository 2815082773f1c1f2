"""The barrier from Python: afiro by ZLMXbaropt (an interior point at the
optimum) and by ZLMXhybbaropt with each crossover (a basis)."""
import unittest

import py27_zelmo1270 as raw
import zelmo
from zelmo_testing import have_data, model_path, max_violation

AFIRO = -464.7531429


@unittest.skipUnless(have_data(), "test models absent")
class BarrierSolve(unittest.TestCase):
    def setUp(self):
        self.env = zelmo.Env()
        self.env.set_param(zelmo.ZLM_PARAM_SCRIND, 0)

    def tearDown(self):
        self.env.close()

    def check(self, lp, tol):
        self.assertEqual(lp.status(), zelmo.ZLM_STAT_OPTIMAL, lp.status_string())
        self.assertLessEqual(abs(lp.objval() - AFIRO), tol * (1.0 + abs(AFIRO)))
        self.assertLess(max_violation(lp), 1e-6)

    def test_barrier_alone(self):
        lp = self.env.read(model_path("afiro"))
        self.assertEqual(raw.ZLMXbaropt(self.env.handle, lp.handle), 0)
        self.check(lp, 1e-6)
        lp.free()

    def test_barrier_with_each_crossover(self):
        for method in ("p", "d"):
            with self.subTest(method=method):
                lp = self.env.read(model_path("afiro"))
                self.assertEqual(raw.ZLMXhybbaropt(self.env.handle, lp.handle, ord(method)), 0)
                self.check(lp, 1e-9)
                lp.free()


if __name__ == "__main__":
    unittest.main()
