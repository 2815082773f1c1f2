"""Every wrapper of the module, called with nothing, None, a bare
environment, or an environment, a problem and zeros: each answers with a
status or a Python exception, and the interpreter survives all of them."""
import io
import os
import re
import unittest

import zelmo
from zelmo_testing import have_data, model_path

raw = zelmo.raw

# These two clear the caller's handles; they get their own tests.
SKIP = {"ZLMXcloseZELMO", "ZLMXfreeprob"}


def arity(fn):
    try:
        fn()
    except TypeError as e:
        m = re.search(r"(\d+) arguments? \((\d+) given\)", str(e))
        return int(m.group(1)) if m else None
    return None


@unittest.skipUnless(have_data(), "test models absent")
class Sweep(unittest.TestCase):
    def test_every_wrapper_survives_empty_arguments(self):
        env = zelmo.Env()
        env.set_param(zelmo.ZLM_PARAM_SCRIND, 0)
        env.add_message_destination("error", io.StringIO())
        lp = env.read(model_path("afiro"))
        names = sorted(n for n in dir(raw) if n[:4] in ("ZLMX", "ZLME") and callable(getattr(raw, n)))
        self.assertGreater(len(names), 400)
        cwd = os.getcwd()
        called = 0
        try:
            os.chdir(os.environ.get("ZELMO_BINARY_DIR", cwd))  # any file a wrapper writes stays here
            for name in names:
                fn = getattr(raw, name)
                k = arity(fn)
                if name in SKIP or not k:
                    continue
                for args in ([None] * k, [env.handle] + [None] * (k - 1),
                             [env.handle, lp.handle] + [None] * (k - 2),
                             [env.handle, lp.handle] + [0] * (k - 2)):
                    if len(args) != k:
                        continue
                    try:
                        r = fn(*args)
                    except (TypeError, ValueError, OverflowError, MemoryError, RuntimeError):
                        continue
                    called += 1
                    self.assertIsInstance(r, (type(None), int, float, str, type(env.handle)), name)
        finally:
            os.chdir(cwd)
            env.close()
        self.assertGreater(called, 400)


if __name__ == "__main__":
    unittest.main()
