"""The cone barrier from Python: a quadratically constrained problem built
through ZLMXaddqconstr and solved by ZLMXbaropt."""
import math
import unittest

import py27_zelmo1270 as raw
import zelmo


class QcpBarrier(unittest.TestCase):
    def setUp(self):
        self.env = zelmo.Env()
        self.addCleanup(self.env.close)
        self.env.set_param(zelmo.ZLM_PARAM_SCRIND, 0)
        self.e, self.lp = self.env.handle, self.env.create_problem("disc").handle

    def test_disc_with_a_linear_part(self):
        e, lp = self.e, self.lp
        # min -x - y with x^2 + y^2 + 2x <= 3: the disc of radius 2 around
        # (-1, 0), left at (-1 + sqrt 2, sqrt 2).
        self.assertEqual(raw.ZLMXnewcols(e, lp, 2, [-1.0, -1.0], [-1e20, -1e20], [1e20, 1e20], "", None), 0)
        self.assertEqual(raw.ZLMXaddqconstr(e, lp, 1, 2, 3.0, "L", [0], [2.0], [0, 1], [0, 1], [1.0, 1.0], "disc"), 0)
        self.assertEqual(raw.ZLMXbaropt(e, lp), 0)
        self.assertEqual(raw.ZLMXgetstat(e, lp), raw.ZLM_STAT_OPTIMAL)
        obj = zelmo.doublePtr()
        self.assertEqual(raw.ZLMXgetobjval(e, lp, obj), 0)
        self.assertAlmostEqual(obj.value(), 1.0 - 2.0 * math.sqrt(2.0), places=6)
        x = zelmo.doubleArray(2)
        self.assertEqual(raw.ZLMXgetx(e, lp, x, 0, 1), 0)
        xs = x.tolist()
        self.assertLess(xs[0] ** 2 + xs[1] ** 2 + 2.0 * xs[0] - 3.0, 1e-6)
        slack = zelmo.doubleArray(1)
        self.assertEqual(raw.ZLMXgetqconstrslack(e, lp, slack, 0, 0), 0)
        self.assertAlmostEqual(slack[0], 0.0, places=5)


if __name__ == "__main__":
    unittest.main()
