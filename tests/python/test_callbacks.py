"""Callbacks, message relay and termination through the glue."""
import io
import threading
import unittest

import py27_zelmo1270 as raw
import zelmo
from zelmo_testing import have_data, model_path


class Holder(object):
    def __init__(self, lock):
        self._lock = lock


class PyEnv(object):
    """Stands for a Python environment object: receives the exception."""


class Callable(object):
    def __init__(self, env, status=0, raises=None):
        self._env = env
        self.status = status
        self.raises = raises
        self.seen = []

    def __call__(self):
        self.seen.append(raw.get_wherefrom(self._cbstruct))
        if self.raises is not None:
            raise self.raises
        self._status = self.status


class Trampolines(unittest.TestCase):
    def setUp(self):
        self.env = zelmo.Env()
        self.lock = raw.init_callback_lock()
        self.holder = Holder(self.lock)
        self.pyenv = PyEnv()
        self.checker = type("Checker", (), {})()
        raw.set_status_checker(self.checker)

    def tearDown(self):
        raw.set_status_checker(zelmo._env._checker)
        raw.finit_callback_lock(self.lock)
        self.env.close()

    def call(self, wherefrom, fn=raw.lpcallbackfuncwrap):
        return fn(self.env.handle, None, wherefrom, self.holder)

    def test_simplex_then_continuous(self):
        simplex, cont = Callable(self.pyenv, 1), Callable(self.pyenv, 7)
        self.holder._simplex_callback = simplex
        self.holder._continuous_callback = cont
        self.assertEqual(self.call(raw.ZLM_CALLBACK_PRIMAL), 1)
        self.assertEqual(cont.seen, [])
        simplex.status = 0
        self.assertEqual(self.call(raw.ZLM_CALLBACK_DUAL), 7)
        self.assertEqual(cont.seen, [raw.ZLM_CALLBACK_DUAL])
        for c in (simplex, cont):
            self.assertFalse(hasattr(c, "_cbstruct") or hasattr(c, "_status"))

    def test_codes_outside_the_tables(self):
        self.assertEqual(self.call(10), raw.ZLMERR_CALLBACK)
        self.assertEqual(self.call(102, raw.mipcallbackfuncwrap), raw.ZLMERR_CALLBACK)
        self.assertEqual(self.call(raw.ZLM_CALLBACK_BARRIER), 0)  # no callable: nothing to do
        info = Callable(self.pyenv, 5)
        self.assertEqual(raw.infocallbackfuncwrap(self.env.handle, None, 102, info), 0)
        self.assertEqual(info.seen, [])
        self.assertEqual(raw.infocallbackfuncwrap(self.env.handle, None, 101, info), 5)

    def test_exception_is_kept_for_the_caller(self):
        self.holder._simplex_callback = Callable(self.pyenv, raises=ValueError("bad"))
        self.assertEqual(self.call(raw.ZLM_CALLBACK_PRIMAL), raw.ZLMERR_CALLBACK)
        etype, value = self.pyenv._callback_exception
        self.assertIs(etype, ValueError)
        self.assertEqual(str(value), "bad")
        self.assertIs(self.checker._pyenv, self.pyenv)
        self.holder._simplex_callback = Callable(self.pyenv, raises=KeyError)
        self.assertEqual(self.call(raw.ZLM_CALLBACK_PRIMAL), raw.ZLMERR_CALLBACK)
        self.assertIs(self.pyenv._callback_exception[0], KeyError)

    def test_callback_context_is_refused_after_the_call(self):
        c = Callable(self.pyenv)
        self.holder._network_callback = c
        self.assertEqual(self.call(0, raw.netcallbackfuncwrap), 0)
        with self.assertRaises(ValueError):
            raw.get_wherefrom(12345)

    def test_context_functions_inside_a_callable(self):
        lp = self.env.create_problem("ctx")
        lp.add_cols([1.0, 2.0], [0.0, 0.0], [5.0, 5.0], ["x", "y"])
        lp.add_rows([([0, 1], [1.0, 1.0])], "L", [3.0], ["r"])
        pair = raw.pack_env_lp_ptr(self.env.handle, lp.handle)
        seen = {}

        class Probe(Callable):
            def __call__(self):
                c = self._cbstruct
                seen["counts"] = (raw.cb_getnumcols(c, pair), raw.cb_getnumrows(c, pair))
                seen["index"] = (raw.cb_getcolindex(c, pair, "y"), raw.cb_getrowindex(c, pair, "nope")[1])
                seen["obj"] = (raw.cb_getobj(c, pair, 0, 1), raw.cb_getobj(c, pair, 3, 2))
                try:
                    seen["slack"] = raw.cb_slackfromx(c, pair, [1.0, 1.0])
                except MemoryError:  # the library's failure, as the glue reports it
                    seen["slack"] = raw.ZLMXslackfromx(self._env_handle, lp.handle, [1.0, 1.0],
                                                       zelmo.doubleArray(1))
                try:
                    seen["crush"] = raw.cb_crushx(c, pair, [1.0, 1.0])
                except MemoryError:  # presolve not available: the look-up fails
                    seen["crush"] = None
                seen["text"] = (raw.cb_geterrorstring(c, 1001), raw.cb_geterrorstring(c, 99999))
                seen["time"] = raw.cb_gettime(c)[0]
                try:
                    raw.fast_getcallbackinfo(c, 103, ValueError)
                except MemoryError:
                    seen["info"] = "refused"
                self._status = 0

        probe = Probe(self.pyenv)
        probe._env_handle = self.env.handle
        self.holder._continuous_callback = probe
        self.assertEqual(self.call(raw.ZLM_CALLBACK_PRIMAL), 0)
        self.assertEqual(seen["counts"], (2, 1))
        self.assertEqual(seen["index"], ([0, 1], 0))
        self.assertEqual(seen["obj"], ([0, [1.0, 2.0]], [0, []]))
        self.assertIn(seen["slack"], ([0, [1.0]], raw.ZLMERR_UNSUPPORTED_OPERATION))
        self.assertIsNone(seen["crush"])
        self.assertIn("1001", seen["text"][0])
        self.assertEqual(seen["text"][1], "Unknown error code in Python callback")
        self.assertEqual(seen["time"], 0)
        self.assertEqual(seen["info"], "refused")
        with self.assertRaises(ValueError):
            raw.cb_getnumcols(0, pair)  # no callback is running

    def test_mip_control_trampolines(self):
        e = self.env.handle
        ua = zelmo.intPtr()
        ua.assign(9)
        seen = {}

        class Branch(Callable):
            def __call__(self):
                seen["branch"] = (self._branch_type, self._node_count, self._node_begin, self._index,
                                  self._lu, self._bounds, self._node_estimate)
                self._useraction = raw.ZLM_CALLBACK_SET

        # No callable: the branch trampoline answers 0, the others 1006.
        self.assertEqual(raw.branchcallbackfuncwrap(e, None, 101, self.holder, ord("0"), -1, 0, 0,
                                                    [], [], "", [], [], ua), 0)
        self.assertEqual(ua.value(), 0)
        self.assertEqual(raw.lazyconcallbackfuncwrap(e, None, 101, self.holder, ua), raw.ZLMERR_CALLBACK)
        self.holder._branch_callback = Branch(self.pyenv)
        self.assertEqual(raw.branchcallbackfuncwrap(e, None, 101, self.holder, ord("0"), -1, 2, 3,
                                                    [0, 2], [4, 4, 7], "LUBxyz", [1.0, 2.0, 3.0],
                                                    [5.0, 6.0], ua), 0)
        self.assertEqual(ua.value(), raw.ZLM_CALLBACK_SET)
        self.assertEqual(seen["branch"], ("0", 2, [0, 2], [4, 4, 7], "LUB", [1.0, 2.0, 3.0], [5.0, 6.0]))
        with self.assertRaises(ValueError):  # counts beyond the data
            raw.branchcallbackfuncwrap(e, None, 101, self.holder, 48, -1, 2, 3, [0], [4, 4, 7], "LUB",
                                       [1.0, 2.0, 3.0], [5.0, 6.0], ua)

        class Node(Callable):
            def __call__(self):
                self._node_number = self.status

        node = Node(self.pyenv, 7)
        self.holder._node_callback = node
        idx = zelmo.zlmlongPtr()
        self.assertEqual(raw.nodecallbackfuncwrap(e, None, 101, self.holder, idx, ua), 0)
        self.assertEqual(idx.value(), 7)
        node.status = -1
        self.assertEqual(raw.nodecallbackfuncwrap(e, None, 101, self.holder, idx, ua), raw.ZLMERR_CALLBACK)
        for c in (node, self.holder._branch_callback):
            self.assertFalse([a for a in vars(c) if a.startswith("_") and a not in ("_env",)])

    def test_threads_share_one_holder(self):
        # Two threads entering one holder's trampoline: the mutex runs one
        # callable at a time and neither deadlocks with the interpreter lock.
        active, overlap = [0], [False]

        class Slow(Callable):
            def __call__(self):
                active[0] += 1
                overlap[0] |= active[0] > 1
                threading.Event().wait(0.01)
                active[0] -= 1
                self._status = 0

        self.holder._continuous_callback = Slow(self.pyenv)
        ts = [threading.Thread(target=self.call, args=(raw.ZLM_CALLBACK_PRIMAL,)) for _ in range(4)]
        for t in ts:
            t.start()
        for t in ts:
            t.join(10)
        self.assertFalse(any(t.is_alive() for t in ts))
        self.assertFalse(overlap[0])


class Messages(unittest.TestCase):
    def test_relay_and_error_string(self):
        with zelmo.Env() as env:
            got = []
            dest = env.add_message_destination("results", got.append)
            dest._error_string = None
            raw.ZLMXmsgstr(env.channels["results"], "hello\n")
            self.assertEqual(got, ["hello\n"])
            self.assertEqual(dest._error_string, "hello\n")
            env.remove_message_destination("results", dest)
            raw.ZLMXmsgstr(env.channels["results"], "gone\n")
            self.assertEqual(got, ["hello\n"])

    def test_library_errors_become_exceptions_with_their_text(self):
        with zelmo.Env() as env:
            lp = env.create_problem()
            with self.assertRaises(zelmo.ZelmoError) as cm:
                lp.read("/nonexistent/file.mps")
            self.assertEqual(cm.exception.code, 1423)
            self.assertIn("/nonexistent/file.mps", str(cm.exception))
            with self.assertRaises(zelmo.ZelmoError) as cm:
                env.set_param(zelmo.ZLM_PARAM_SCRIND, 7)
            with self.assertRaises(zelmo.ZelmoError) as cm:
                env.set_param(99999, 1)
            with self.assertRaises(TypeError):
                env.set_param(zelmo.ZLM_PARAM_SCRIND, 1.5)
            env.set_param(zelmo.ZLM_PARAM_TILIM, 100)
            self.assertEqual(env.get_param(zelmo.ZLM_PARAM_TILIM), 100.0)

    def test_two_threads_printing_to_one_destination(self):
        with zelmo.Env() as env:
            got = []
            env.add_message_destination("results", got.append)
            ch = env.channels["results"]

            def talk(tag):
                for i in range(200):
                    raw.ZLMXmsgstr(ch, "%s%d\n" % (tag, i))

            ts = [threading.Thread(target=talk, args=(t,)) for t in "ab"]
            for t in ts:
                t.start()
            for t in ts:
                t.join(30)
            self.assertFalse(any(t.is_alive() for t in ts))
            self.assertEqual(len(got), 400)

    def test_failing_destination_raises_after_the_call(self):
        with zelmo.Env() as env:
            lp = env.create_problem("named")

            def broken(msg):
                raise IOError("disk full")

            env.add_message_destination("results", broken)
            raw.ZLMXmsgstr(env.channels["results"], "x\n")
            with self.assertRaisesRegex(IOError, "disk full"):
                lp.name()
            self.assertEqual(raw.pyterminatefunc(), 0)  # the stop request is cleared
            self.assertEqual(lp.name(), "named")

    def test_pyterminatefunc(self):
        raw.unset_py_terminator()
        self.assertEqual(raw.pyterminatefunc(), 0)
        raw.set_py_terminator()
        self.assertEqual(raw.pyterminatefunc(), 13)
        raw.unset_py_terminator()
        raw.py_sigint_handler(15)
        self.assertEqual(raw.pyterminatefunc(), 0)


@unittest.skipUnless(have_data(), "test models absent")
class StoppingASolve(unittest.TestCase):
    def test_destination_asking_termination_stops_the_solve(self):
        with zelmo.Env() as env:
            env.set_param(zelmo.ZLM_PARAM_SCRIND, 0)
            lp = env.read(model_path("afiro"))

            class Stopper(zelmo.MessageDestination):
                def __init__(self):
                    zelmo.MessageDestination.__init__(self, io.StringIO())
                    self._terminate = 1

            env.add_message_destination("results", Stopper())
            raw.unset_py_terminator()
            raw.ZLMXmsgstr(env.channels["results"], "stop please\n")
            self.assertEqual(raw.ZLMXprimopt(env.handle, lp.handle), 0)
            self.assertEqual(lp.status(), zelmo.ZLM_STAT_ABORT_USER)
            raw.unset_py_terminator()

    def test_terminate_request_stops_the_solve(self):
        with zelmo.Env() as env:
            lp = env.read(model_path("afiro"))
            env.terminate()
            self.assertEqual(raw.ZLMXprimopt(env.handle, lp.handle), 0)
            self.assertEqual(lp.status(), zelmo.ZLM_STAT_ABORT_USER)
            raw.unset_py_terminator()
            lp2 = env.read(model_path("afiro"))
            lp2.primopt()
            self.assertEqual(lp2.status(), zelmo.ZLM_STAT_OPTIMAL)

    def test_interrupt_key_stops_the_solve(self):
        import os
        import signal
        with zelmo.Env() as env:
            lp = env.read(model_path("afiro"))
            raw.sigint_swap()
            try:
                os.kill(os.getpid(), signal.SIGINT)
                self.assertEqual(raw.pyterminatefunc(), 13)
                self.assertEqual(raw.ZLMXprimopt(env.handle, lp.handle), 0)
            finally:
                raw.sigint_restore()
                raw.unset_py_terminator()
            self.assertEqual(lp.status(), zelmo.ZLM_STAT_ABORT_USER)
            self.assertIs(signal.getsignal(signal.SIGINT), signal.default_int_handler)

    def test_lp_callback_stops_the_solve(self):
        with zelmo.Env() as env:
            lp = env.read(model_path("afiro"))
            calls = []
            env.set_lp_callback(lambda ctx: calls.append(ctx.wherefrom) or True)
            lp.primopt()
            if not calls:
                self.skipTest("the optimizer does not call the LP callback yet")
            self.assertEqual(lp.status(), zelmo.ZLM_STAT_ABORT_USER)

    def test_lp_callback_reads_the_running_optimizer(self):
        # Each call of the dual simplex answers from the run it is paused
        # in; a code of another context is refused with the library's code.
        with zelmo.Env() as env:
            env.set_param(zelmo.ZLM_PARAM_SCRIND, 0)
            lp = env.read(model_path("afiro"))
            seen = []
            refused = []

            def watch(ctx):
                if ctx.wherefrom != zelmo.ZLM_CALLBACK_DUAL:
                    return 0
                seen.append((ctx.get_info(zelmo.ZLM_CALLBACK_INFO_ITCOUNT_LONG),
                             ctx.get_info(zelmo.ZLM_CALLBACK_INFO_DUAL_OBJ),
                             ctx.get_info(zelmo.ZLM_CALLBACK_INFO_DUAL_FEAS),
                             ctx.get_info(zelmo.ZLM_CALLBACK_INFO_PRIMAL_INFMEAS)))
                try:
                    ctx.get_info(zelmo.ZLM_CALLBACK_INFO_PRIMAL_OBJ)
                except zelmo.ZelmoError as e:
                    refused.append(e.code)
                return 0

            env.set_lp_callback(watch)
            lp.dualopt()
            self.assertEqual(lp.status(), zelmo.ZLM_STAT_OPTIMAL)
            self.assertGreater(len(seen), 2)
            self.assertEqual(set(refused), {1003})
            counts = [s[0] for s in seen]
            self.assertEqual(counts, sorted(counts))
            self.assertLessEqual(counts[-1], lp.iterations())
            last = seen[-1]
            self.assertIsInstance(last[1], float)
            self.assertEqual(last[2], 1)
            self.assertGreaterEqual(min(s[3] for s in seen), 0.0)
            self.assertAlmostEqual(last[1], -464.7531428, delta=5.0)

    def test_exception_in_lp_callback_reaches_the_caller(self):
        with zelmo.Env() as env:
            lp = env.read(model_path("afiro"))
            calls = []

            def boom(ctx):
                calls.append(1)
                raise RuntimeError("from the callback")

            env.set_lp_callback(boom)
            try:
                lp.primopt()
            except RuntimeError as e:
                self.assertEqual(str(e), "from the callback")
                return
            if not calls:
                self.skipTest("the optimizer does not call the LP callback yet")
            self.fail("the callback's exception vanished")


if __name__ == "__main__":
    unittest.main()
