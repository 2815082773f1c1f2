"""The module itself: its constants against the C header, the conversion
errors of the wrappers, the cell and array classes, the glue's list
conversions and the variables object."""
import os
import re
import sys
import unittest

import py27_zelmo1270 as raw
import zelmo

BUILD = os.environ.get("ZELMO_BINARY_DIR")


def header_defines():
    """Integer #defines of the generated public headers."""
    out = {}
    for name in ("zelmo_constants.h", "zelmo_params.h"):
        path = os.path.join(BUILD, "generated", "zelmo", name)
        with open(path) as f:
            for line in f:
                m = re.match(r"#define (ZLM\w+) \(?(-?\d+)(LL)?\)?\s*(/\*.*)?$", line.strip())
                if m:
                    out[m.group(1)] = int(m.group(2))
    return out


class Constants(unittest.TestCase):
    @unittest.skipUnless(BUILD, "build folder unknown")
    def test_every_integer_constant_of_the_header_is_in_the_module(self):
        defines = header_defines()
        self.assertGreater(len(defines), 800)
        for name, value in defines.items():
            with self.subTest(name=name):
                self.assertEqual(getattr(raw, name), value)

    def test_spot_values_and_kinds(self):
        cases = [("ZLM_STAT_OPTIMAL", 1), ("ZLM_STAT_ABORT_USER", 13), ("ZLMERR_NO_ENVIRONMENT", 1002),
                 ("ZLMERR_CALLBACK", 1006), ("ZLMERR_NEGATIVE_SURPLUS", 1207),
                 ("ZLMERR_UNSUPPORTED_OPERATION", 1811), ("ZLM_PARAM_SCRIND", 1035),
                 ("ZLM_PARAM_ADVIND", 1001), ("ZLM_CALLBACK_PRIMAL", 1), ("ZLM_CALLBACK_MIP", 101),
                 ("ZLMMESSAGEBUFSIZE", 1024), ("ZLM_NO_SOLN", 0), ("ZLM_AUTO_SOLN", 0),
                 ("ZLM_BIGINT", 2100000000), ("ZLM_CONTINUOUS", "C"), ("ZLM_TYPE_VAR", "0"),
                 ("ZLM_INFBOUND", 1e20)]
        for name, value in cases:
            with self.subTest(name=name):
                self.assertEqual(getattr(raw, name), value)
                self.assertIs(type(getattr(raw, name)), type(value))
        self.assertEqual(raw.ZLM_BIGLONG, 9223372036800000000)
        self.assertEqual(zelmo.ZLM_STAT_OPTIMAL, 1)

    def test_method_table(self):
        for name in ("ZLMXopenZELMO", "ZLMXcloseZELMO", "ZLMXlpopt", "ZLMXgetx", "ZLMXgetcolname",
                     "ZLMXsetlpcallbackfunc", "ZLMXaddfuncdest", "new_intArray", "intPtr_value",
                     "lpcallbackfuncwrap", "messagewrap", "int_list_to_C_array", "new_cb_struct",
                     "SWIG_PyInstanceMethod_New", "ZLMXbaropt", "ZLMXmipopt"):
            with self.subTest(name=name):
                self.assertTrue(callable(getattr(raw, name)))
        # The network extraction keeps the name of the 32-bit entry point.
        self.assertTrue(callable(raw.ZLMNETextract))
        self.assertFalse(hasattr(raw, "ZLMXNETextract"))

    def test_every_entry_wrapper_has_a_docstring(self):
        wrappers = [n for n in dir(raw) if re.match(r"ZLM(X|E|NET)[a-z]", n) and callable(getattr(raw, n))]
        self.assertGreater(len(wrappers), 400)
        for name in wrappers:
            with self.subTest(name=name):
                doc = getattr(raw, name).__doc__
                self.assertTrue(doc and doc.strip(), name)
                self.assertIn("Calls ZLM", doc)
        self.assertTrue(raw.ZLMXlpopt.__doc__.startswith("Optimizes"))

    def test_cvar(self):
        self.assertEqual(raw.cvar.ext_name, "py27_zelmo1270")
        self.assertIsNone(raw.cvar.ZLM_NULL)
        self.assertEqual(str(raw.cvar), "(ext_name, ZLM_NULL)")
        self.assertEqual(repr(raw.cvar), "<Swig global variables>")
        with self.assertRaisesRegex(AttributeError, "^Variable ext_name is read-only.$"):
            raw.cvar.ext_name = "x"
        with self.assertRaisesRegex(AttributeError, "^Unknown C global variable 'other'$"):
            raw.cvar.other


class WrapperRoad(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.env = zelmo.Env()
        cls.lp = cls.env.create_problem("road")

    @classmethod
    def tearDownClass(cls):
        cls.env.close()

    def test_conversion_errors(self):
        e, lp = self.env.handle, self.lp.handle
        d = zelmo.doublePtr()
        cases = [
            (raw.ZLMXlpopt, (lp, lp), TypeError, "in method 'ZLMXlpopt', argument 1 of type 'ZLMCENVptr'"),
            (raw.ZLMXlpopt, (e, e), TypeError, "in method 'ZLMXlpopt', argument 2 of type 'ZLMLPptr'"),
            (raw.ZLMXsetintparam, (e, 1035, 2.0), TypeError, "in method 'ZLMXsetintparam', argument 3 of type 'int'"),
            (raw.ZLMXsetintparam, (e, 1035, 2 ** 31), OverflowError, "in method 'ZLMXsetintparam', argument 3 of type 'int'"),
            (raw.ZLMXsetintparam, (e, 1035, 2 ** 64), TypeError, "in method 'ZLMXsetintparam', argument 3 of type 'int'"),
            (raw.ZLMXchgobjoffset, (e, lp, "x"), TypeError, "in method 'ZLMXchgobjoffset', argument 3 of type 'double'"),
            (raw.ZLMXchgobjoffset, (e, lp, 2 ** 2000), TypeError, "in method 'ZLMXchgobjoffset', argument 3 of type 'double'"),
            (raw.ZLMXchgprobname, (e, lp, 5), TypeError, "in method 'ZLMXchgprobname', argument 3 of type 'char const *'"),
            (raw.ZLMXgetobjval, (e, lp, zelmo.intPtr()), TypeError, "in method 'ZLMXgetobjval', argument 3 of type 'double *'"),
            (raw.ZLMXgettime, (e, "t"), TypeError, "in method 'ZLMXgettime', argument 2 of type 'double *'"),
            (raw.ZLMXsetintparam, (e, "a", "b"), TypeError, "in method 'ZLMXsetintparam', argument 2 of type 'int'"),
            (raw.ZLMXfreeprob, (e, 5), TypeError, "failed to convert as void pointer!"),
            (raw.ZLMXgetx, (e, lp, zelmo.doubleArray(2), 0, 9), ValueError,
             "in method 'ZLMXgetx', argument 3 holds 2 elements but the call needs 10"),
            (raw.ZLMXchgobj, (e, lp, 3, [0, 1], [1.0, 2.0, 3.0]), ValueError,
             "in method 'ZLMXchgobj', argument 4 holds 2 elements but the call needs 3"),
            (raw.ZLMXgetx, (e, lp, 12345678, 0, 0), TypeError, "in method 'ZLMXgetx', argument 3 of type 'double *'"),
            (raw.ZLMXnewrows, (e, lp, 1, None, "L", None, [5]), TypeError, "list must contain strings (or None)"),
            (raw.ZLMXchgsense, (e, lp, 1, [0], 5), TypeError, "not a string"),
            (raw.ZLMXfeasoptext, (e, lp, 1, 2, [1.0], [0], [0, 1], (1, 2)), TypeError, "not a list"),
            (raw.ZLMXfeasoptext, (e, lp, 1, 2, [1.0], [0], [0, 1], [1]), ValueError,
             "fewer group types than group members"),
            (raw.ZLMXfeasoptext, (e, lp, 1, 3, [1.0], [0], [0, 1], [1, 1, 1]), ValueError,
             "in method 'ZLMXfeasoptext', argument 7 holds 2 elements but the call needs 3"),
        ]
        for fn, args, exc, text in cases:
            with self.subTest(text=text):
                with self.assertRaises(exc) as cm:
                    fn(*args)
                self.assertEqual(str(cm.exception), text)
        with self.assertRaises(TypeError):
            raw.ZLMXlpopt(e)  # the interpreter's own count check
        self.assertEqual(raw.ZLMXsetintparam(e, 1035, True), 0)
        self.assertEqual(raw.ZLMXgetobjval(e, lp, d), raw.ZLMERR_NO_SOLN)

    def test_statuses_come_back_as_values(self):
        self.assertEqual(raw.ZLMXlpopt(None, None), raw.ZLMERR_NO_ENVIRONMENT)
        self.assertIn(raw.ZLMXbaropt(self.env.handle, None),
                      (raw.ZLMERR_NO_PROBLEM, raw.ZLMERR_UNSUPPORTED_OPERATION))
        self.assertIs(type(raw.ZLMXgetitcnt(self.env.handle, self.lp.handle)), int)

    def test_output_lists(self):
        e, lp = self.env.handle, self.lp.handle
        out = ["old"]
        self.assertEqual(raw.ZLMXgetstatstring(e, 1, out), "optimal")
        self.assertEqual(out, ["optimal"])
        self.assertIsNone(raw.ZLMXgetstatstring(e, 99999, out))
        with self.assertRaisesRegex(TypeError, "^not a list$"):
            raw.ZLMXgeterrorstring(None, 1001, ())
        q = []
        self.assertEqual(raw.ZLMXgetprobname(e, lp, q), raw.ZLMERR_NEGATIVE_SURPLUS)
        self.assertGreaterEqual(q[0], 5)
        self.assertEqual(raw.ZLMXgetprobname(e, lp, q), 0)
        self.assertEqual(q, ["road"])
        for bad, text in (([0, 1.5, 3], "input list must contain only integers"),
                          ([0, 1], "input list must be [storespace, begin, end]"),
                          ([-1, 0, 2], "input list must contain only integers")):
            with self.subTest(bad=bad):
                keep = list(bad)
                with self.assertRaises(TypeError) as cm:
                    raw.ZLMXgetcolname(e, lp, bad)
                self.assertEqual(str(cm.exception), text)
                self.assertEqual(bad, keep)

    def test_unsupported_entries_raise_the_library_error(self):
        lp = self.env.create_problem("mip")
        with self.assertRaises(zelmo.ZelmoError) as cm:
            lp._call(raw.ZLMXmipopt)
        self.assertIn(cm.exception.code, (raw.ZLMERR_UNSUPPORTED_OPERATION, raw.ZLMERR_NOT_MIP))
        lp.free()


class GroupedQueries(unittest.TestCase):
    """Sets, indicators, quadratic rows and branch rows come back as lists:
    the sizes with space 0, the data with enough space."""

    def setUp(self):
        self.env = zelmo.Env()
        self.addCleanup(self.env.close)
        self.e, self.lp = self.env.handle, self.env.create_problem("groups").handle
        self.assertEqual(raw.ZLMXnewcols(self.e, self.lp, 3, None, None, None, "", None), 0)

    def test_sets_and_indicators(self):
        e, lp = self.e, self.lp
        self.assertEqual(raw.ZLMXaddsos(e, lp, 1, 3, "2", [0], [2, 0, 1], [1.0, 2.0, 3.0], None), 0)
        self.assertEqual(raw.ZLMXaddindconstr(e, lp, 0, 1, 2, 1.5, "G", [1, 2], [4.0, -2.0], "ic"), 0)
        cases = [(raw.ZLMXgetsos, [0, 0, 0], ["2", 3]),
                 (raw.ZLMXgetsos, [3, 0, 0], [[0], [2, 0, 1], [1.0, 2.0, 3.0]]),
                 (raw.ZLMXgetsos, [5, 0, 0], [[0], [2, 0, 1], [1.0, 2.0, 3.0]]),
                 (raw.ZLMXgetsos, [0, 1, 0], ["", 0]),
                 (raw.ZLMXgetindconstr, [0, 0], [0, 1, 1.5, "G", 2]),
                 (raw.ZLMXgetindconstr, [2, 0], [[1, 2], [4.0, -2.0]]),
                 (raw.ZLMXgetindconstr, [4, 0], [[1, 2], [4.0, -2.0]])]
        for fn, sizes, want in cases:
            with self.subTest(fn=fn.__name__, sizes=sizes):
                fn(e, lp, sizes)
                self.assertEqual(sizes, want)
        # Too little space or an index out of range: a status and no data.
        for fn, sizes in ((raw.ZLMXgetsos, [2, 0, 0]), (raw.ZLMXgetsos, [3, 0, 1]), (raw.ZLMXgetsos, [0, 0, 1]),
                          (raw.ZLMXgetindconstr, [1, 0]),
                          (raw.ZLMXgetindconstr, [2, 1]), (raw.ZLMXgetindconstr, [0, 1])):
            with self.subTest(fn=fn.__name__, sizes=sizes):
                self.assertNotEqual(fn(e, lp, sizes), 0)
                self.assertEqual(sizes, [])
        for fn, bad in ((raw.ZLMXgetsos, [1, 2]), (raw.ZLMXgetindconstr, [1, 0, 0]),
                        (raw.ZLMXgetqconstr, [1, 1]), (raw.ZLMXgetsos, [-1, 0, 0])):
            with self.subTest(fn=fn.__name__, bad=bad):
                with self.assertRaises(TypeError):
                    fn(e, lp, bad)

    def test_quadratic_rows(self):
        # 3 linear and 2 quadratic terms. Space 0 for both asks for the right-hand
        # side, the sense and the two spaces; with space, five lists as long as
        # the spaces given, zero where the call wrote nothing.
        e, lp = self.e, self.lp
        st = raw.ZLMXaddqconstr(e, lp, 3, 2, 4.0, "L", [0, 1, 2], [1.0, 2.0, 3.0], [1, 2], [1, 2], [1.0, 1.0], "q")
        self.assertEqual(st, 0)
        sizes = [0, 0, 0]
        self.assertEqual(raw.ZLMXgetqconstr(e, lp, sizes), raw.ZLMERR_NEGATIVE_SURPLUS)
        self.assertEqual(sizes, [4.0, "L", 3, 2])
        sizes = [3, 2, 0]
        self.assertEqual(raw.ZLMXgetqconstr(e, lp, sizes), 0)
        self.assertEqual(sizes, [[0, 1, 2], [1.0, 2.0, 3.0], [1, 2], [1, 2], [1.0, 1.0]])
        sizes = [3, 0, 0]
        raw.ZLMXgetqconstr(e, lp, sizes)
        self.assertEqual([len(x) for x in sizes], [3, 3, 0, 0, 0])

    def test_branch_rows_outside_a_callback(self):
        # No callback runs: any record, a stale address included, is refused
        # before the outputs are touched.
        cuts, nz, surplus = zelmo.intPtr(), zelmo.intPtr(), zelmo.intPtr()
        for c in (cuts, nz, surplus):
            c.assign(-7)
        for record in (0, 12345, 2 ** 40):
            with self.subTest(record=record):
                with self.assertRaises(ValueError):
                    raw.ZLMXgetcallbackbranchconstraints(record, 0, cuts, nz, None, None, None, None, None, 0,
                                                         surplus)
        self.assertEqual([c.value() for c in (cuts, nz, surplus)], [-7, -7, -7])


class CellsAndArrays(unittest.TestCase):
    def test_cells(self):
        for cls, value in ((zelmo.intPtr, -7), (zelmo.zlmlongPtr, 2 ** 40), (zelmo.doublePtr, 2.5)):
            with self.subTest(cls=cls.__name__):
                c = cls()
                c.assign(value)
                self.assertEqual(c.value(), value)
        self.assertIsNone(zelmo.ZLMLPptrPtr().value())

    def test_arrays_check_indices_and_kinds(self):
        a = zelmo.intArray(3)
        for i in range(3):
            a[i] = i * 10
        self.assertEqual(a.tolist(), [0, 10, 20])
        self.assertEqual(raw.intArraytoList(a, 3), [0, 10, 20])
        with self.assertRaises(IndexError):
            a[3]
        with self.assertRaises(IndexError):
            raw.intArray___setitem__(a, -1, 0)
        with self.assertRaisesRegex(TypeError, "argument 1 of type 'int const \\*'"):
            raw.intArraytoList(zelmo.doubleArray(3), 3)
        with self.assertRaises(ValueError):
            raw.intArraytoList(a, 4)
        with self.assertRaises(TypeError):
            a[0] = 1.5
        casted = a.cast()
        self.assertEqual(int(casted), int(a.this))
        back = zelmo.intArray.frompointer(casted)
        self.assertIsInstance(back, zelmo.intArray)
        self.assertFalse(back.this.own())

    def test_deleted_array_is_refused(self):
        a = zelmo.doubleArray(2)
        raw.delete_doubleArray(a)
        with self.assertRaises(ValueError):
            a[0]

    def test_cb_struct(self):
        s = zelmo.cb_struct()
        self.assertEqual(s.wherefrom, 0)
        s.wherefrom = 101
        self.assertEqual(s.wherefrom, 101)
        self.assertIsNone(s.env)
        with self.assertRaisesRegex(OverflowError, "in method 'cb_struct_wherefrom_set', argument 2 of type 'int'"):
            raw.cb_struct_wherefrom_set(s, 2 ** 31)
        with self.assertRaisesRegex(TypeError, "in method 'py_sigint_handler', argument 1 of type 'int'"):
            raw.py_sigint_handler("2")


class RecordClasses(unittest.TestCase):
    def test_members_start_empty_and_check_their_types(self):
        for rec, member, text in (
                ("zlmiodevice", "zlmiodev_putc", "int (*)(int,struct zlmiodevice *)"),
                ("zlmdeserializer", "getbyte", "int (*)(ZLMDESERIALIZERptr,ZLMBYTE *)"),
                ("zlmserializer", "adddoubles", "int (*)(ZLMSERIALIZERptr,ZLMLONG,double const *)")):
            with self.subTest(rec=rec):
                r = getattr(raw, "new_" + rec)()
                self.assertIsNone(getattr(raw, "%s_%s_get" % (rec, member))(r))
                with self.assertRaises(TypeError) as cm:
                    getattr(raw, "%s_%s_set" % (rec, member))(r, 5)
                self.assertEqual(str(cm.exception),
                                 "in method '%s_%s_set', argument 2 of type '%s'" % (rec, member, text))
                getattr(raw, "%s_%s_set" % (rec, member))(r, None)
                getattr(raw, "delete_" + rec)(r)
                with self.assertRaises(ValueError):
                    getattr(raw, "%s_%s_get" % (rec, member))(r)


class ListConversions(unittest.TestCase):
    def test_int_lists(self):
        self.assertEqual(raw.int_list_to_C_array([]), 0)
        raw.free_int_C_array(0)
        a = raw.int_list_to_C_array([True, 2, -1])
        self.assertEqual(raw.intArraytoList(a, 3), [1, 2, -1])
        raw.free_int_C_array(a)
        with self.assertRaises(ValueError):
            raw.free_int_C_array(a)  # freed already: refused, not a double free
        for bad, exc, text in (([1, 2 ** 31], ValueError, "long value in input sequence"),
                               ([1.5], TypeError, "non-integral value in input sequence"),
                               (5, TypeError, "argument must be a sequence")):
            with self.subTest(bad=bad):
                with self.assertRaises(exc) as cm:
                    raw.int_list_to_C_array(bad)
                self.assertEqual(str(cm.exception), text)

    def test_double_lists_feed_wrappers(self):
        a = raw.double_list_to_C_array([1, 2.5, 3])
        self.assertEqual(raw.doubleArraytoList(a, 3), [1.0, 2.5, 3.0])
        with self.assertRaisesRegex(TypeError, "non-float value in input sequence"):
            raw.double_list_to_C_array(["x"])
        with zelmo.Env() as env:
            lp = env.create_problem()
            lp.add_cols([0.0, 0.0, 0.0])
            idx = raw.int_list_to_C_array([0, 1, 2])
            self.assertEqual(raw.ZLMXchgobj(env.handle, lp.handle, 3, idx, a), 0)
            self.assertEqual(lp.obj(), [1.0, 2.5, 3.0])
            raw.free_int_C_array(idx)
        raw.free_double_C_array(a)

    def test_convert_to_zlmsize_and_safe_getattr(self):
        cell = zelmo.zlmlongPtr()
        self.assertEqual(raw.convert_to_zlmsize(2 ** 40, cell), 1)
        self.assertEqual(cell.value(), 2 ** 40)
        self.assertEqual(raw.convert_to_zlmsize(-1, cell), 0)
        self.assertIsNone(raw.safe_GetAttr(object(), "missing"))


class Matrices(unittest.TestCase):
    def test_row_lists_become_sparse_arrays(self):
        m = raw.Pylolmat_to_CHBmat([[[0, 2], [1.0, 2.0]], [[1], [3.0]]], [0, 0], 0, None, None)
        self.assertEqual(m[3], 3)
        self.assertEqual(raw.intArraytoList(m[0], 2), [0, 2])
        self.assertEqual(raw.intArraytoList(m[1], 3), [0, 2, 1])
        self.assertEqual(raw.doubleArraytoList(m[2], 3), [1.0, 2.0, 3.0])
        raw.free_CHBmat(m)
        self.assertEqual(m[:3], [0, 0, 0])
        raw.free_CHBmat(m)  # freeing twice does nothing

    def test_bad_row_lists(self):
        class Pair(object):
            ind, val = [1], [True]

        m = raw.Pylolmat_to_CHBmat([Pair(), [[0, 1], [1.0, 2.0, 9.0]]], [0, 0], 0, None, None)
        self.assertEqual(raw.doubleArraytoList(m[2], 3), [1.0, 1.0, 2.0])
        raw.free_CHBmat(m)
        cases = [(5, TypeError, "coefficient matrix must be a sequence"),
                 ([[[0]]], IndexError, "sequence elements of coefficient matrix must have length 2"),
                 ([[[0, 1], [1.0]]], IndexError,
                  "sequence elements of coefficient matrix must contain sequences of equal length"),
                 ([5], TypeError,
                  "elements of coefficient matrix must be sequences or instances of zelmo.SparsePair"),
                 ([[[1.0], [1.0]]], ValueError, None),
                 ([[[2 ** 33], [1.0]]], ValueError, None)]
        for mat, exc, text in cases:
            with self.subTest(mat=mat):
                with self.assertRaises(exc) as cm:
                    raw.Pylolmat_to_CHBmat(mat, [0, 0], 0, None, None)
                if text:
                    self.assertEqual(str(cm.exception), text)

    def test_addrows_takes_a_matrix_list_and_names(self):
        with zelmo.Env() as env:
            lp = env.create_problem()
            lp.add_cols([1.0, 1.0, 1.0], names=["x", "y", "z"])
            pair = raw.pack_env_lp_ptr(env.handle, lp.handle)
            m = raw.Pylolmat_to_CHBmat([[["x", "z"], [1.0, 2.0]], [[1], [3.0]]], pair, 0,
                                       lambda name, arg: name, None)
            self.assertEqual(raw.ZLMXaddrows(env.handle, lp.handle, 0, 2, m[3], [1.0, 2.0], "LG", m, [], ["r", "s"]), 0)
            raw.free_CHBmat(m)
            self.assertEqual(lp.rows(), [([0, 2], [1.0, 2.0]), ([1], [3.0])])
            with self.assertRaisesRegex(ValueError, "Invalid name -- 'w'"):
                raw.Pylolmat_to_CHBmat([[["w"], [1.0]]], pair, 0, lambda name, arg: name, None)

    def test_problem_sized_arrays_and_cells(self):
        with zelmo.Env() as env:
            lp = env.create_problem()
            lp.add_cols([1.0, 1.0, 1.0])
            with self.assertRaisesRegex(ValueError, "argument 3 holds 2 elements but the call needs 3"):
                raw.ZLMXgetbase(env.handle, lp.handle, zelmo.intArray(2), None)
            with self.assertRaisesRegex(TypeError, "failed to convert as void pointer!"):
                raw.ZLMXfreeprob(env.handle, lp.handle)  # the problem itself, not a cell holding it
            with self.assertRaisesRegex(TypeError, "failed to convert as void pointer!"):
                raw.ZLMXcloseZELMO(env.handle)


class ReferenceCounts(unittest.TestCase):
    @unittest.skipUnless(hasattr(sys, "getrefcount"), "no reference counts")
    def test_loops_of_calls_keep_counts_balanced(self):
        with zelmo.Env() as env:
            lp = env.create_problem("refs")
            lp.add_cols([1.0, 2.0], [0.0, 0.0], [1.0, 1.0], ["a", "b"])
            names = ["a", "b"]
            dest = zelmo.MessageDestination(lambda m: None)
            ch = env.channels["log"]
            before = (sys.getrefcount(names), sys.getrefcount(dest), sys.getrefcount(env.handle))
            for _ in range(200):
                q = [0, 0, 1]
                raw.ZLMXgetcolname(env.handle, lp.handle, q)
                raw.ZLMXchgcolname(env.handle, lp.handle, 2, [0, 1], names)
                self.assertEqual(raw.ZLMXaddfuncdest(env.handle, ch, dest), 0)
                self.assertEqual(raw.ZLMXdelfuncdest(env.handle, ch, dest), 0)
                lp.x if False else None
                try:
                    raw.ZLMXgetx(env.handle, lp.handle, zelmo.doubleArray(1), 0, 1)
                except ValueError:
                    pass
            after = (sys.getrefcount(names), sys.getrefcount(dest), sys.getrefcount(env.handle))
            self.assertEqual(before, after)


if __name__ == "__main__":
    unittest.main()
