"""Parameter tuning from Python: a tuning callback written in Python runs
through the glue's trampoline without changing what tuning decides, and a
callback answering 1 stops tuning."""
import unittest

import py27_zelmo1270 as raw
import zelmo
from zelmo._env import _Caller
from zelmo_testing import have_data, model_path

TUNED = (zelmo.ZLM_PARAM_LPMETHOD, zelmo.ZLM_PARAM_DPRIIND, zelmo.ZLM_PARAM_PPRIIND, zelmo.ZLM_PARAM_PERIND)


@unittest.skipUnless(have_data(), "test models absent")
class TuneFromPython(unittest.TestCase):
    def tune(self, callback=None):
        with zelmo.Env() as env:
            out = []
            env.add_message_destination("results", out.append)
            env.set_param(zelmo.ZLM_PARAM_TUNINGDETTILIM, 2000.0)
            lp = env.read(model_path("afiro"))
            out[:] = []
            if callback is not None:
                env._holder._tuning_callback = _Caller(env, callback)
                self.assertEqual(raw.ZLMXsettuningcallbackfunc(env.handle, env._holder), 0)
            status = zelmo.intPtr()
            rc = raw.ZLMXtuneparam(env.handle, lp.handle, 0, None, None, 0, None, None, 0, None, [], status)
            settings = [env.get_param(p) for p in TUNED]
            lp.free()
            text = "".join(out)
            # Wall-clock seconds differ from run to run; ticks do not.
            lines = [l.split(" sec.")[1] if "Time = " in l and " sec." in l else l for l in text.split("\n")]
            return rc, status.value(), "\n".join(lines), settings

    def test_a_python_callback_changes_nothing_tuning_decides(self):
        progress = []

        def watch(ctx):
            progress.append(ctx.get_info(zelmo.ZLM_CALLBACK_INFO_TUNING_PROGRESS))
            return 0

        plain = self.tune()
        watched = self.tune(watch)
        self.assertEqual(plain[0], 0)
        self.assertEqual(plain, watched)
        self.assertIn("Best test: '", plain[2])
        self.assertTrue(progress)
        self.assertEqual(progress, sorted(progress))

    def test_a_callback_answering_one_aborts(self):
        rc, status, text, settings = self.tune(lambda ctx: 1)
        self.assertEqual(rc, 0)
        self.assertEqual(status, zelmo.ZLM_TUNE_ABORT)
        self.assertNotIn("Best test", text)


if __name__ == "__main__":
    unittest.main()
