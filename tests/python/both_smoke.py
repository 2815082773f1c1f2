"""The checks that run under both Python 2.7 and Python 3 (the rest of the
suite uses Python 3 only): import, constants, the wrapper road's errors,
a solve with a feasibility check, the message relay and a terminate request."""
import unittest

import zelmo
from zelmo_testing import have_data, model_path, max_violation

raw = zelmo.raw


class BothInterpreters(unittest.TestCase):
    def test_constants(self):
        self.assertEqual(raw.ZLM_STAT_OPTIMAL, 1)
        self.assertEqual(raw.ZLMERR_CALLBACK, 1006)
        self.assertEqual(raw.ZLM_CONTINUOUS, "C")
        self.assertEqual(raw.ZLM_BIGLONG, 9223372036800000000)
        self.assertEqual(raw.cvar.ext_name, "py27_zelmo1270")
        self.assertIsInstance(raw.ZLM_BIGLONG, type(2 ** 64))
        self.assertIsInstance(raw.ZLM_INFBOUND, float)
        # The module registered its types with the shared registry.
        import swig_runtime_data4
        self.assertIn("type_pointer_capsule", dir(swig_runtime_data4))
        self.assertEqual(type(swig_runtime_data4.type_pointer_capsule).__name__, "PyCapsule")

    def test_road_errors(self):
        with zelmo.Env() as env:
            lp = env.create_problem()
            for fn, args, exc, text in (
                    (raw.ZLMXlpopt, (lp.handle, lp.handle), TypeError,
                     "in method 'ZLMXlpopt', argument 1 of type 'ZLMCENVptr'"),
                    (raw.ZLMXsetintparam, (env.handle, 1035, 2 ** 31), OverflowError,
                     "in method 'ZLMXsetintparam', argument 3 of type 'int'"),
                    (raw.ZLMXfreeprob, (env.handle, 5), TypeError, "failed to convert as void pointer!")):
                try:
                    fn(*args)
                except exc as e:
                    self.assertEqual(str(e), text)
                else:
                    self.fail("no exception for " + text)
            self.assertEqual(raw.ZLMXlpopt(None, None), raw.ZLMERR_NO_ENVIRONMENT)

    def test_messages(self):
        with zelmo.Env() as env:
            got = []
            env.add_message_destination("results", got.append)
            raw.ZLMXmsgstr(env.channels["results"], "hello\n")
            self.assertEqual(got, ["hello\n"])

    @unittest.skipUnless(have_data(), "test models absent")
    def test_solve_and_terminate(self):
        with zelmo.Env() as env:
            env.set_param(zelmo.ZLM_PARAM_SCRIND, 0)
            lp = env.read(model_path("afiro"))
            lp.lpopt()
            self.assertEqual(lp.status(), zelmo.ZLM_STAT_OPTIMAL)
            self.assertAlmostEqual(lp.objval(), -464.7531429, places=6)
            self.assertLess(max_violation(lp), 1e-6)
            lp2 = env.read(model_path("afiro"))
            env.terminate()
            raw.ZLMXprimopt(env.handle, lp2.handle)
            raw.unset_py_terminator()
            self.assertEqual(lp2.status(), zelmo.ZLM_STAT_ABORT_USER)


if __name__ == "__main__":
    unittest.main()
