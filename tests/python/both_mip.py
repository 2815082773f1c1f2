"""MIPs stated, solved and read back through the module, under Python 2.7 and
Python 3: the argument conversions of the MIP wrappers, their output lists
and two-call protocols, the guards against short lists, small models with
known optima, MIPLIB models against the same solve through the C library,
and the interpreter lock released during a solve."""
import ctypes
import gc
import itertools
import os
import sys
import tempfile
import threading
import time
import unittest

import zelmo
from zelmo_testing import DATA

raw = zelmo.raw
MIPLIB = os.path.join(DATA, "miplib3")
BUILD = os.environ.get("ZELMO_BINARY_DIR")
PY3 = sys.version_info[0] >= 3
INTS = (int,) if PY3 else (int, long)  # noqa: F821 (Python 2 only)


def raises(test, fn, args, exc, text):
    """fn(*args) raises exc with exactly text."""
    try:
        fn(*args)
    except exc as err:
        test.assertEqual(str(err), text, "%s%r" % (fn.__name__, args[2:]))
    else:
        test.fail("%s%r raised nothing, %s wanted" % (fn.__name__, args[2:], text))


def add_rows(env, lp, rows, senses, rhs):
    m = raw.Pylolmat_to_CHBmat(rows, [0, 0], 0, None, None)
    try:
        return raw.ZLMXaddrows(env.handle, lp.handle, 0, len(rows), m[3], rhs, senses, m, [], None)
    finally:
        raw.free_CHBmat(m)


def knapsack(env):
    """max 5x + 4y + 3z over three rows, integers in [0, 10]."""
    lp = env.create_problem("knap")
    e, h = env.handle, lp.handle
    assert raw.ZLMXnewcols(e, h, 3, [5.0, 4.0, 3.0], [0.0] * 3, [10.0] * 3, "III", ["x", "y", "z"]) == 0
    assert raw.ZLMXchgobjsen(e, h, -1) == 0
    rows = [[[0, 1, 2], [2.0, 3.0, 1.0]], [[0, 1, 2], [4.0, 1.0, 2.0]], [[0, 1, 2], [3.0, 4.0, 2.0]]]
    assert add_rows(env, lp, rows, "LLL", [5.0, 11.0, 8.0]) == 0
    return lp, rows, [5.0, 11.0, 8.0]


def objval(env, lp):
    d = zelmo.doublePtr()
    st = raw.ZLMXgetobjval(env.handle, lp.handle, d)
    return d.value() if st == 0 else None


def solution_fault(env, lp):
    """Why the problem's x is not a feasible integer solution with the
    reported objective (bounds and rows within 1e-6, integrality within 1e-5),
    or None."""
    e, h = env.handle, lp.handle
    x, lb, ub, obj = lp.x(), lp.lb(), lp.ub(), lp.obj()
    types = [""]
    if x and raw.ZLMXgetctype(e, h, [0, len(x) - 1]) == 0:
        q = [0, len(x) - 1]
        raw.ZLMXgetctype(e, h, q)
        types = q
    for j, v in enumerate(x):
        if v < lb[j] - 1e-6 or v > ub[j] + 1e-6:
            return "column %d = %r outside [%r, %r]" % (j, v, lb[j], ub[j])
        if types[0] and types[0][j] in "IB" and abs(v - round(v)) > 1e-5:
            return "column %d = %r not integral" % (j, v)
    for i, ((ind, val), rhs, sense) in enumerate(zip(lp.rows(), lp.rhs(), lp.senses())):
        act = sum(a * x[j] for j, a in zip(ind, val))
        tol = 1e-6 * max(1.0, abs(rhs))
        if (sense == "L" and act > rhs + tol) or (sense == "G" and act < rhs - tol) or \
                (sense == "E" and abs(act - rhs) > tol):
            return "row %d: %r %s %r" % (i, act, sense, rhs)
    off = zelmo.doublePtr()
    raw.ZLMXgetobjoffset(e, h, off)
    value = off.value() + sum(c * v for c, v in zip(obj, x))
    if abs(value - objval(env, lp)) > 1e-6 * max(1.0, abs(value)):
        return "objective %r recomputed as %r" % (objval(env, lp), value)
    return None


class KnapsackCase(unittest.TestCase):
    """An environment holding the knapsack problem."""

    def setUp(self):
        self.env = zelmo.Env()
        self.env.set_param(zelmo.ZLM_PARAM_SCRIND, 0)
        self.lp = knapsack(self.env)[0]

    def tearDown(self):
        self.env.close()


class Conversions(KnapsackCase):
    """One table of Python values against the C parameter kinds."""

    def test_values_reach_the_library_converted(self):
        e, h = self.env.handle, self.lp.handle
        lo, hi, cnt = zelmo.doublePtr(), zelmo.doublePtr(), zelmo.intPtr()
        ind, val = zelmo.intArray(2), zelmo.doubleArray(2)
        # A real parameter takes ints, bools and floats; an int parameter bools.
        for lower, upper, want in ((0, 10, (0.0, 10.0)), (True, 3, (1.0, 3.0)), (1.5, 2 ** 40, (1.5, 2.0 ** 40))):
            self.assertEqual(raw.ZLMXaddsolnpoolrngfilter(e, h, lower, upper, 2, [0, 2], [1, 2.5], "f"), 0)
            last = raw.ZLMXgetsolnpoolnumfilters(e, h) - 1
            self.assertEqual(raw.ZLMXgetsolnpoolrngfilter(e, h, lo, hi, cnt, ind, val, 2, zelmo.intPtr(), last), 0)
            self.assertEqual((lo.value(), hi.value()), want)
            self.assertIsInstance(lo.value(), float)
            self.assertEqual((cnt.value(), ind.tolist(), val.tolist()), (2, [0, 2], [1.0, 2.5]))
        self.assertEqual(raw.ZLMXcopyorder(e, h, True, [False], [2], [0]), 0)
        n = zelmo.intPtr()
        order = [zelmo.intArray(1) for _ in range(3)]
        self.assertEqual(raw.ZLMXgetorder(e, h, n, order[0], order[1], order[2], 1, zelmo.intPtr()), 0)
        self.assertEqual([n.value()] + [a.tolist() for a in order], [1, [0], [2], [0]])
        # Text: str (and bytes) in place; None is the NULL name.
        for name in ("str", b"bytes", None):
            self.assertEqual(raw.ZLMXaddsolnpoolrngfilter(e, h, 0, 1, 1, [1], [1.0], name), 0)
        q = [0]
        raw.ZLMXgetsolnpoolfiltername(e, h, q, 4)
        self.assertEqual(raw.ZLMXgetsolnpoolfiltername(e, h, q, 4), 0)
        self.assertEqual(q, ["bytes"])
        # None for a handle reaches the library as NULL.
        self.assertEqual(raw.ZLMXmipopt(None, h), raw.ZLMERR_NO_ENVIRONMENT)
        self.assertEqual(raw.ZLMXmipopt(e, None), raw.ZLMERR_NO_PROBLEM)
        self.assertEqual(raw.ZLMXgetnummipstarts(None, h), 0)

    def test_failures_name_the_c_parameter(self):
        e, h = self.env.handle, self.lp.handle
        cases = [
            (raw.ZLMXmipopt, (e, e), TypeError, "in method 'ZLMXmipopt', argument 2 of type 'ZLMLPptr'"),
            (raw.ZLMXmipopt, (h, h), TypeError, "in method 'ZLMXmipopt', argument 1 of type 'ZLMCENVptr'"),
            (raw.ZLMXgetnodecnt, (e, zelmo.intPtr()), TypeError,
             "in method 'ZLMXgetnodecnt', argument 2 of type 'ZLMCLPptr'"),
            (raw.ZLMXdelvmconfig, (h,), TypeError, "in method 'ZLMXdelvmconfig', argument 1 of type 'ZLMENVptr'"),
            (raw.ZLMXdelmipstarts, (e, h, 0, 2 ** 31), OverflowError,
             "in method 'ZLMXdelmipstarts', argument 4 of type 'int'"),
            (raw.ZLMXdelmipstarts, (e, h, 1.5, 0), TypeError, "in method 'ZLMXdelmipstarts', argument 3 of type 'int'"),
            (raw.ZLMXwritemipstarts, (e, h, "f", 0, 2 ** 31), OverflowError,
             "in method 'ZLMXwritemipstarts', argument 5 of type 'int'"),
            (raw.ZLMXordwrite, (e, h, 7), TypeError, "in method 'ZLMXordwrite', argument 3 of type 'char const *'"),
            (raw.ZLMXcopyvmconfig, (e, 1.0), TypeError,
             "in method 'ZLMXcopyvmconfig', argument 2 of type 'char const *'"),
            (raw.ZLMXaddsolnpoolrngfilter, (e, h, "0", 1, 0, None, None, None), TypeError,
             "in method 'ZLMXaddsolnpoolrngfilter', argument 3 of type 'double'"),
            (raw.ZLMXgetnumcuts, (e, h, None, zelmo.intPtr()), TypeError,
             "in method 'ZLMXgetnumcuts', argument 3 of type 'int'"),
            (raw.ZLMXgetbestobjval, (e, h, zelmo.intPtr()), TypeError,
             "in method 'ZLMXgetbestobjval', argument 3 of type 'double *'"),
            (raw.ZLMEhasvmconfig, (e, zelmo.doublePtr()), TypeError,
             "in method 'ZLMEhasvmconfig', argument 2 of type 'int *'"),
            (raw.ZLMXaddmipstarts, (e, h, 1, 1, [0], [0], [1.0], [1.5], None), TypeError,
             "in method 'ZLMXaddmipstarts', argument 8 of type 'int const *'"),
            # After an output list the numbers count every C parameter it stands for.
            (raw.ZLMXgetindconstrname, (e, h, [], "0"), TypeError,
             "in method 'ZLMXgetindconstrname', argument 6 of type 'int'"),
            (raw.ZLMXgetsolnpoolsolnname, (e, h, [8], 2 ** 31), OverflowError,
             "in method 'ZLMXgetsolnpoolsolnname', argument 6 of type 'int'"),
            (raw.ZLMXgetsolnpoolfiltername, (e, h, [0], None), TypeError,
             "in method 'ZLMXgetsolnpoolfiltername', argument 6 of type 'int'"),
            # The fixed texts of the lists.
            (raw.ZLMXaddmipstarts, (e, h, 1, 1, [0], [0], [1.0], None, ("a",)), TypeError, "not a list"),
            (raw.ZLMXaddsos, (e, h, 1, 1, "1", [0], [0], [1.0], [3]), TypeError,
             "list must contain strings (or None)"),
            (raw.ZLMXchgctype, (e, h, 1, [0], 5), TypeError, "not a string"),
            (raw.ZLMXaddindconstr, (e, h, 0, 0, 0, 0.0, ord("L"), None, None, None), TypeError, "not a string"),
            (raw.ZLMXaddindconstr, (e, h, 0, 0, 0, 0.0, "L", None, None, 3), TypeError,
             "in method 'ZLMXaddindconstr', argument 10 of type 'char const *'"),
            (raw.ZLMXrefinemipstartconflictext, (e, h, 0, 0, 0, None, None, None, (1,)), TypeError, "not a list"),
            (raw.ZLMXgetctype, (e, h, [0]), TypeError, "input list must be [begin, end]"),
            (raw.ZLMXgetctype, (e, h, [0, "2"]), TypeError, "input list must contain only integers"),
            (raw.ZLMXgetsos, (e, h, [1, 2]), TypeError, "input list must be [sosspace, begin, end]"),
            (raw.ZLMXgetsos, (e, h, [0, 0.5, 0]), TypeError, "input list must contain only integers"),
            (raw.ZLMXgetindconstr, (e, h, [1, 0, 0]), TypeError, "input list must be [space, which]"),
            (raw.ZLMXgetmipstartname, (e, h, [0, 0]), TypeError, "input list must be [storespace, begin, end]"),
            (raw.ZLMXgetsosname, (e, h, ["0", 0, 0]), TypeError, "input list must contain only integers"),
            (raw.ZLMXgetindconstrname, (e, h, (0,), 0), TypeError, "not a list"),
        ]
        if not PY3:
            cases += [(raw.ZLMXcopyvmconfig, (e, u"x"), TypeError,
                       "in method 'ZLMXcopyvmconfig', argument 2 of type 'char const *'"),
                      (raw.ZLMXchgctype, (e, h, 1, [0], u"I"), TypeError, "not a string")]
        for fn, args, exc, text in cases:
            raises(self, fn, args, exc, text)
        # A refused output list is left as it was.
        q = [1, 2]
        raises(self, raw.ZLMXgetsos, (e, h, q), TypeError, "input list must be [sosspace, begin, end]")
        self.assertEqual(q, [1, 2])

    def test_results_are_statuses_and_counts(self):
        e, h = self.env.handle, self.lp.handle
        self.assertEqual(raw.ZLMXmipopt(e, h), 0)
        for fn in (raw.ZLMXgetnodecnt, raw.ZLMXgetmipitcnt, raw.ZLMXgetnodeleftcnt, raw.ZLMXgetnodeint,
                   raw.ZLMXgetnumint, raw.ZLMXgetnumbin, raw.ZLMXgetnumsos, raw.ZLMXgetnummipstarts,
                   raw.ZLMXgetsolnpoolnumsolns, raw.ZLMXgetnumindconstrs, raw.ZLMXgetsubstat):
            self.assertIsInstance(fn(e, h), INTS, fn.__name__)
        if not PY3:
            self.assertIs(type(raw.ZLMXgetnodecnt(e, h)), long)  # noqa: F821
            self.assertIs(type(raw.ZLMXgetnumint(e, h)), int)
        self.assertEqual(raw.ZLMXgetnumint(e, h), 3)
        # Entries the library does not have yet answer their status; none raises.
        for fn, args in ((raw.ZLMXdistmipopt, (e, h)), (raw.ZLMXcopyvmconfig, (e, None)),
                         (raw.ZLMXmipopt, (e, self.env.create_problem("lp").handle))):
            self.assertNotEqual(fn(*args), 0)
        # Deleting a machine list that was never set is no error.
        self.assertEqual(raw.ZLMXdelvmconfig(e), 0)
        flag = zelmo.intPtr()
        flag.assign(7)
        st = raw.ZLMEhasvmconfig(e, flag)
        self.assertTrue((st, flag.value()) in ((0, 0), (raw.ZLMERR_UNSUPPORTED_OPERATION, 7)), (st, flag.value()))
        self.assertEqual(raw.ZLMEhasvmconfig(e, None), raw.ZLMERR_NULL_POINTER)


class OutputLists(KnapsackCase):
    """The two-call protocols; a failed call, a short or a negative space leave
    no stale data."""

    def setUp(self):
        KnapsackCase.setUp(self)
        e, h = self.env.handle, self.lp.handle
        self.assertEqual(raw.ZLMXaddsos(e, h, 2, 5, "12", [0, 2], [0, 1, 0, 1, 2], [1.0, 2.0, 1.0, 2.0, 3.0],
                                        ["first"]), 0)
        self.assertEqual(raw.ZLMXaddindconstr(e, h, 0, 1, 2, 1.5, "G", [1, 2], [4.0, -2.0], "ind"), 0)
        self.assertEqual(raw.ZLMXaddmipstarts(e, h, 2, 3, [0, 2], [0, 1, 2], [1.0, 0.0, 1.0], [0, 1],
                                              ["start"]), 0)
        self.assertEqual(raw.ZLMXaddsolnpoolrngfilter(e, h, 0, 4, 1, [0], [1.0], "range"), 0)

    def two_calls(self, fn, first, second):
        """The size query, then the call with the size it reported."""
        e, h = self.env.handle, self.lp.handle
        q = list(first)
        self.assertIn(fn(e, h, q), (0, raw.ZLMERR_NEGATIVE_SURPLUS))
        got = list(q)
        q = second(q)
        self.assertEqual(fn(e, h, q), 0)
        return got, q

    def test_two_call_protocols(self):
        e, h = self.env.handle, self.lp.handle
        sizes, data = self.two_calls(raw.ZLMXgetsos, [0, 0, 1], lambda q: [q[-1], 0, 1])
        self.assertEqual(sizes, ["12", 5])
        self.assertEqual(data, [[0, 2], [0, 1, 0, 1, 2], [1.0, 2.0, 1.0, 2.0, 3.0]])
        sizes, data = self.two_calls(raw.ZLMXgetindconstr, [0, 0], lambda q: [q[-1], 0])
        self.assertEqual(sizes, [0, 1, 1.5, "G", 2])
        self.assertEqual(data, [[1, 2], [4.0, -2.0]])
        for fn, names in ((raw.ZLMXgetsosname, ["first", None]), (raw.ZLMXgetmipstartname, ["start", None])):
            sizes, data = self.two_calls(fn, [0, 0, 1], lambda q: [q[0], 0, 1])
            self.assertIsInstance(sizes[0], INTS)
            self.assertEqual(len(data), 2)
            self.assertEqual(data[0], names[0])
            self.assertTrue(data[1])  # the padded name is the default one
        for fn, name in ((raw.ZLMXgetindconstrname, "ind"), (raw.ZLMXgetsolnpoolfiltername, "range")):
            q = []
            self.assertEqual(fn(e, h, q, 0), raw.ZLMERR_NEGATIVE_SURPLUS)
            self.assertIsInstance(q[0], INTS)
            self.assertEqual(fn(e, h, q, 0), 0)
            self.assertEqual(q, [name])
        q = [0, 2]
        self.assertEqual(raw.ZLMXgetctype(e, h, q), 0)
        self.assertEqual(q, ["III"])
        q = [0, -1]
        self.assertEqual(raw.ZLMXgetctype(e, h, q), 0)
        self.assertEqual(q, [""])
        # More space than needed gives what the call wrote, nothing beyond.
        q = [50, 1, 1]
        self.assertEqual(raw.ZLMXgetsos(e, h, q), 0)
        self.assertEqual(q, [[0], [0, 1, 2], [1.0, 2.0, 3.0]])

    def test_failed_calls_leave_no_stale_data(self):
        e, h = self.env.handle, self.lp.handle
        cases = [(raw.ZLMXgetsos, [[2, 0, 1]], raw.ZLMERR_NEGATIVE_SURPLUS),
                 (raw.ZLMXgetsos, [[0, 0, 2]], raw.ZLMERR_INDEX_RANGE),
                 (raw.ZLMXgetindconstr, [[1, 0]], raw.ZLMERR_NEGATIVE_SURPLUS),
                 (raw.ZLMXgetindconstr, [[0, 3]], raw.ZLMERR_INDEX_RANGE),
                 (raw.ZLMXgetsosname, [[2, 0, 1]], raw.ZLMERR_NEGATIVE_SURPLUS),
                 (raw.ZLMXgetmipstartname, [[0, 0, 5]], raw.ZLMERR_INDEX_RANGE),
                 (raw.ZLMXgetindconstrname, [[2], 0], raw.ZLMERR_NEGATIVE_SURPLUS),
                 (raw.ZLMXgetindconstrname, [[10], 4], raw.ZLMERR_INDEX_RANGE),
                 (raw.ZLMXgetindconstrname, [[0], 4], raw.ZLMERR_INDEX_RANGE),
                 (raw.ZLMXgetsolnpoolsolnname, [[10], 0], None),
                 (raw.ZLMXgetctype, [[0, 7]], raw.ZLMERR_INDEX_RANGE)]
        for fn, args, status in cases:
            q = args[0]
            st = fn(e, h, *args)
            if status is None:
                self.assertNotEqual(st, 0)
            else:
                self.assertEqual(st, status, "%s%r" % (fn.__name__, args))
            self.assertEqual(q, [], "%s%r" % (fn.__name__, args))
        for fn, q in ((raw.ZLMXgetsos, [-1, 0, 0]), (raw.ZLMXgetindconstr, [-3, 0]),
                      (raw.ZLMXgetsosname, [-5, 0, 0])):
            keep = list(q)
            self.assertRaises(TypeError, fn, e, h, q)
            self.assertEqual(q, keep)


class ShortLists(KnapsackCase):
    """Arrays shorter than their counts are refused before the call; name
    lists shorter than theirs are padded with default names."""

    def test_adders_refuse_short_arrays(self):
        e, h = self.env.handle, self.lp.handle
        ok_start = [2, 3, [0, 2], [0, 1, 2], [1.0, 0.0, 1.0], [0, 1]]
        ok_sos = [2, 5, "12", [0, 2], [0, 1, 0, 1, 2], [1.0, 2.0, 1.0, 2.0, 3.0]]
        # (wrapper, good arguments after the problem, C position of the
        # short one, the short one, its length, the length the call needs)
        cases = [(raw.ZLMXaddmipstarts, ok_start + [None], 5, [0], 1, 2),
                 (raw.ZLMXaddmipstarts, ok_start + [None], 5, zelmo.intArray(1), 1, 2),
                 (raw.ZLMXaddmipstarts, ok_start + [None], 6, [0, 1], 2, 3),
                 (raw.ZLMXaddmipstarts, ok_start + [None], 7, (1.0,), 1, 3),
                 (raw.ZLMXaddmipstarts, ok_start + [None], 8, [0], 1, 2),
                 (raw.ZLMXchgmipstarts, [2, [0, 1], 2, [0, 1], [0, 1], [1.0, 1.0], [0, 0]], 4, [4], 1, 2),
                 (raw.ZLMXchgmipstarts, [2, [0, 1], 2, [0, 1], [0, 1], [1.0, 1.0], [0, 0]], 6, [0], 1, 2),
                 (raw.ZLMXchgmipstarts, [1, [0], 2, [0], [0, 1], [1.0, 1.0], [0]], 7, [1], 1, 2),
                 (raw.ZLMXchgmipstarts, [1, [0], 2, [0], [0, 1], [1.0, 1.0], [0]], 8, [1.0], 1, 2),
                 (raw.ZLMXchgmipstarts, [2, [0, 1], 2, [0, 1], [0, 1], [1.0, 1.0], [0, 0]], 9, [0], 1, 2),
                 (raw.ZLMXaddsos, ok_sos + [None], 5, "1", 1, 2),
                 (raw.ZLMXaddsos, ok_sos + [None], 5, "", 0, 2),
                 (raw.ZLMXaddsos, ok_sos + [None], 6, [0], 1, 2),
                 (raw.ZLMXaddsos, ok_sos + [None], 7, [0, 1, 0, 1], 4, 5),
                 (raw.ZLMXaddsos, ok_sos + [None], 8, zelmo.doubleArray(3), 3, 5),
                 (raw.ZLMXaddsolnpooldivfilter, [0, 1, 2, [0, 1], [1.0, 1.0], [0.0, 1.0], None], 8, [0.0], 1, 2),
                 (raw.ZLMXaddindconstr, [0, 0, 2, 1.0, "L", [1, 2], [1.0, 1.0], None], 8, [1], 1, 2),
                 (raw.ZLMXcopyorder, [3, [0, 1, 2], [1, 1, 1], [0, 0, 0]], 5, [1], 1, 3),
                 (raw.ZLMXchgctype, [2, [0, 1], "II"], 5, "I", 1, 2)]
        for fn, args, argno, short, have, need in cases:
            args = list(args)
            args[argno - 3] = short
            raises(self, fn, [e, h] + args, ValueError,
                   "in method '%s', argument %d holds %d elements but the call needs %d"
                   % (fn.__name__, argno, have, need))
        self.assertEqual(raw.ZLMXgetnummipstarts(e, h), 0)
        self.assertEqual(raw.ZLMXgetnumsos(e, h), 0)
        # Output arrays the call would write past are refused too.
        n = zelmo.intPtr()
        for fn, args, text in (
                (raw.ZLMXgetmipstarts, [n, zelmo.intArray(2), zelmo.intArray(1), zelmo.doubleArray(5),
                                        zelmo.intArray(2), 5, None, 0, 1],
                 "in method 'ZLMXgetmipstarts', argument 5 holds 1 elements but the call needs 5"),
                (raw.ZLMXgetorder, [n, zelmo.intArray(3), zelmo.intArray(1), zelmo.intArray(3), 3, None],
                 "in method 'ZLMXgetorder', argument 5 holds 1 elements but the call needs 3"),
                (raw.ZLMXgetsolnpoolrngfilter, [None, None, n, zelmo.intArray(4), zelmo.doubleArray(3), 4, None, 0],
                 "in method 'ZLMXgetsolnpoolrngfilter', argument 7 holds 3 elements but the call needs 4"),
                (raw.ZLMXgetsosinfeas, [[0.0, 0.0], zelmo.doubleArray(1), 0, 0],
                 "in method 'ZLMXgetsosinfeas', argument 3 holds 2 elements but the call needs 3")):
            raises(self, fn, [e, h] + args, ValueError, text)

    def test_short_name_lists_are_padded(self):
        e, h = self.env.handle, self.lp.handle
        self.assertEqual(raw.ZLMXaddmipstarts(e, h, 3, 3, [0, 1, 2], [0, 1, 2], [1.0, 0.0, 1.0], None, ["a"]), 0)
        self.assertEqual(raw.ZLMXaddsos(e, h, 2, 4, "11", [0, 2], [0, 1, 1, 2], [1.0, 2.0, 1.0, 2.0], []), 0)
        self.assertEqual(raw.ZLMXaddsos(e, h, 2, 4, "22", [0, 2], [0, 1, 1, 2], [1.0, 2.0, 1.0, 2.0], [None, "t"]),
                         0)
        for fn, count, first in ((raw.ZLMXgetmipstartname, 3, "a"), (raw.ZLMXgetsosname, 4, None)):
            q = [0, 0, count - 1]
            fn(e, h, q)
            q = [q[0], 0, count - 1]
            self.assertEqual(fn(e, h, q), 0)
            self.assertEqual(len(q), count)
            self.assertEqual(len(set(q)), count)
            if first:
                self.assertEqual(q[0], first)
        self.assertEqual(q[3], "t")


class SmallModels(KnapsackCase):
    """Models whose optima are known, solved and checked against their rows."""

    def test_knapsack_matches_enumeration(self):
        env = self.env
        lp, rows, rhs = knapsack(env)
        best = max(5 * x + 4 * y + 3 * z for x, y, z in itertools.product(range(11), repeat=3)
                   if all(sum(a * v for a, v in zip(r[1], (x, y, z))) <= b for r, b in zip(rows, rhs)))
        self.assertEqual(raw.ZLMXmipopt(env.handle, lp.handle), 0)
        self.assertEqual(raw.ZLMXgetstat(env.handle, lp.handle), raw.ZLMMIP_OPTIMAL)
        self.assertAlmostEqual(objval(env, lp), best, places=6)
        self.assertIsNone(solution_fault(env, lp))
        d = zelmo.doublePtr()
        self.assertEqual(raw.ZLMXgetbestobjval(env.handle, lp.handle, d), 0)
        self.assertGreaterEqual(d.value(), best - 1e-6)
        self.assertEqual(raw.ZLMXgetmiprelgap(env.handle, lp.handle, d), 0)
        self.assertLessEqual(d.value(), 1e-4)

    def test_sets_and_indicators_change_the_optimum(self):
        e = self.env.handle
        # max x + 2y + 3z, x + y + z <= 2, all in [0, 1]: 5 alone, 3 with an
        # SOS1 over the three, 5 again with an SOS2.
        for sostype, want in ((None, 5.0), ("1", 3.0), ("2", 5.0)):
            lp = self.env.create_problem("sos")
            h = lp.handle
            raw.ZLMXnewcols(e, h, 3, [1.0, 2.0, 3.0], [0.0] * 3, [1.0] * 3, "CCC", None)
            raw.ZLMXchgobjsen(e, h, -1)
            add_rows(self.env, lp, [[[0, 1, 2], [1.0, 1.0, 1.0]]], "L", [2.0])
            if sostype:
                self.assertEqual(raw.ZLMXaddsos(e, h, 1, 3, sostype, [0], [0, 1, 2], [1.0, 2.0, 3.0], None), 0)
            self.assertEqual(raw.ZLMXmipopt(e, h), 0)
            self.assertAlmostEqual(objval(self.env, lp), want, places=6)
            if sostype:
                inf = zelmo.doubleArray(1)
                self.assertEqual(raw.ZLMXgetsosinfeas(e, h, None, inf, 0, 0), 0)
                self.assertLessEqual(inf[0], 1e-6)
            lp.free()
        # max x - c z with x <= 2 unless z = 1 (x in [0, 10], z binary).
        for cost, want, z in ((3.0, 7.0, 1.0), (9.0, 2.0, 0.0)):
            lp = self.env.create_problem("ind")
            h = lp.handle
            raw.ZLMXnewcols(e, h, 2, [1.0, -cost], [0.0, 0.0], [10.0, 1.0], "CB", None)
            raw.ZLMXchgobjsen(e, h, -1)
            self.assertEqual(raw.ZLMXaddindconstr(e, h, 1, 1, 1, 2.0, "L", [0], [1.0], None), 0)
            self.assertEqual(raw.ZLMXmipopt(e, h), 0)
            self.assertAlmostEqual(objval(self.env, lp), want, places=6)
            self.assertAlmostEqual(lp.x()[1], z, places=6)
            slack = zelmo.doubleArray(1)
            self.assertEqual(raw.ZLMXgetindconstrslack(e, h, slack, 0, 0), 0)
            self.assertGreaterEqual(slack[0], -1e-6)
            lp.free()

    def test_starts_orders_and_filters_round_trip_through_files(self):
        e = self.env.handle
        lp = self.lp
        h = lp.handle
        self.assertEqual(raw.ZLMXaddmipstarts(e, h, 1, 2, [0], [0, 2], [2.0, 1.0], [raw.ZLM_MIPSTART_AUTO],
                                              ["seed"]), 0)
        self.assertEqual(raw.ZLMXcopyorder(e, h, 2, [2, 0], [5, 3], [1, -1]), 0)
        self.assertEqual(raw.ZLMXaddsolnpoolrngfilter(e, h, 0, 4, 1, [1], [1.0], "keep"), 0)
        index = zelmo.intPtr()
        self.assertEqual(raw.ZLMXgetmipstartindex(e, h, "seed", index), 0)
        self.assertEqual(index.value(), 0)
        self.assertEqual(raw.ZLMXchgmipstarts(e, h, 1, [0], 2, [0], [0, 2], [1.0, 1.0], None), 0)
        saved = self.read_back(lp)
        self.assertEqual(saved, ([0], [0, 2], [1.0, 1.0], [[2, 0], [5, 3], [1, -1]], 1))
        folder = tempfile.mkdtemp()
        files = [os.path.join(folder, n) for n in ("s.mst", "o.ord", "f.flt")]
        self.assertEqual(raw.ZLMXwritemipstarts(e, h, files[0], 0, 0), 0)
        self.assertEqual(raw.ZLMXordwrite(e, h, files[1]), 0)
        self.assertEqual(raw.ZLMXfltwrite(e, h, files[2]), 0)
        other = knapsack(self.env)[0]
        for fn, path in zip((raw.ZLMXreadcopymipstarts, raw.ZLMXreadcopyorder, raw.ZLMXreadcopysolnpoolfilters),
                            files):
            self.assertEqual(fn(e, other.handle, path), 0, fn.__name__)
            os.remove(path)
        os.rmdir(folder)
        self.assertEqual(self.read_back(other), saved)
        self.assertNotEqual(raw.ZLMXreadcopyorder(e, other.handle, files[1]), 0)  # gone: a status, no exception
        self.assertEqual(raw.ZLMXmipopt(e, h), 0)
        self.assertAlmostEqual(objval(self.env, lp), 13.0, places=6)
        self.assertIsNone(solution_fault(self.env, lp))
        self.assertEqual(raw.ZLMXdelmipstarts(e, h, 0, 0), 0)
        self.assertEqual(raw.ZLMXdelsolnpoolfilters(e, h, 0, 0), 0)
        self.assertEqual(raw.ZLMXgetsolnpoolnumfilters(e, h), 0)

    def read_back(self, lp):
        e, h = self.env.handle, lp.handle
        nz, beg, ind, val, eff = zelmo.intPtr(), zelmo.intArray(1), zelmo.intArray(4), zelmo.doubleArray(4), \
            zelmo.intArray(1)
        self.assertEqual(raw.ZLMXgetmipstarts(e, h, nz, beg, ind, val, eff, 4, zelmo.intPtr(), 0, 0), 0)
        k = nz.value()
        cnt = zelmo.intPtr()
        order = [zelmo.intArray(3) for _ in range(3)]
        self.assertEqual(raw.ZLMXgetorder(e, h, cnt, order[0], order[1], order[2], 3, zelmo.intPtr()), 0)
        return (beg.tolist(), ind.tolist()[:k], val.tolist()[:k], [a.tolist()[:cnt.value()] for a in order],
                raw.ZLMXgetsolnpoolnumfilters(e, h))

    def test_populate_and_pool_answer_as_from_c(self):
        e = self.env.handle
        lp = self.lp
        st = raw.ZLMXpopulate(e, lp.handle)
        n = raw.ZLMXgetsolnpoolnumsolns(e, lp.handle)
        self.assertIsInstance(n, INTS)
        self.assertEqual(st, 0)
        self.assertGreaterEqual(n, 1)
        d = zelmo.doublePtr()
        for k in range(n):
            self.assertEqual(raw.ZLMXgetsolnpoolobjval(e, lp.handle, k, d), 0)
            self.assertLessEqual(d.value(), 13.0 + 1e-6)
        # The pool a solve fills reads as through the C library; populate's
        # pool stays with its problem, so the solve runs on a fresh one.
        lp, _, _ = knapsack(self.env)
        self.assertEqual(raw.ZLMXmipopt(e, lp.handle), 0)
        pool = pool_objectives(self.env, lp)
        self.assertGreaterEqual(len(pool), 1)
        self.assertAlmostEqual(max(pool), 13.0, places=6)
        if c_library():
            folder = tempfile.mkdtemp()
            path = os.path.join(folder, "knap.lp")
            try:
                self.assertEqual(raw.ZLMXwriteprob(e, lp.handle, path, None), 0)
                self.assertEqual(c_solve(path)[3], pool)
            finally:
                os.remove(path)
                os.rmdir(folder)


def pool_objectives(env, lp):
    """The objective of every solution in the problem's pool, in pool order."""
    out = []
    for k in range(raw.ZLMXgetsolnpoolnumsolns(env.handle, lp.handle)):
        d = zelmo.doublePtr()
        if raw.ZLMXgetsolnpoolobjval(env.handle, lp.handle, k, d) == 0:
            out.append(d.value())
    return out


def c_library():
    if not BUILD or not os.path.exists(os.path.join(BUILD, "libzelmo.so")):
        return None
    lib = ctypes.CDLL(os.path.join(BUILD, "libzelmo.so"))
    lib.ZLMopenZELMO.restype = ctypes.c_void_p
    lib.ZLMcreateprob.restype = ctypes.c_void_p
    lib.ZLMcreateprob.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.c_char_p]
    lib.ZLMSgetnodecnt.restype = ctypes.c_longlong
    lib.ZLMSgetnodecnt.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    return lib


def c_solve(path=None, what="mipopt"):
    """(status, objective, nodes, pool objectives) of one solve of the file
    through the C library itself, with the parameters the Python runs use."""
    lib = c_library()
    st = ctypes.c_int(0)
    env = ctypes.c_void_p(lib.ZLMopenZELMO(ctypes.byref(st)))
    lp = ctypes.c_void_p(lib.ZLMcreateprob(env, ctypes.byref(st), b"c"))
    lib.ZLMsetdblparam(env, raw.ZLM_PARAM_EPGAP, ctypes.c_double(0.0))
    if path:
        lib.ZLMreadcopyprob(env, lp, path.encode(), None)
    else:
        lib.ZLMnewcols(env, lp, 1, None, None, None, b"I", None)
    rc = getattr(lib, "ZLM" + what)(env, lp)
    obj = ctypes.c_double(0.0)
    lib.ZLMgetobjval(env, lp, ctypes.byref(obj))
    nodes = lib.ZLMSgetnodecnt(env, lp)
    pool = []
    for k in range(lib.ZLMgetsolnpoolnumsolns(env, lp)):
        v = ctypes.c_double(0.0)
        if lib.ZLMgetsolnpoolobjval(env, lp, k, ctypes.byref(v)) == 0:
            pool.append(v.value)
    lib.ZLMfreeprob(env, ctypes.byref(lp))
    lib.ZLMcloseZELMO(ctypes.byref(env))
    return rc, obj.value, nodes, pool


def c_status(what):
    return c_solve(None, what)[0] if c_library() else None


def miplib_optima(names):
    table = os.path.join(MIPLIB, "models.tsv")
    out = []
    if not os.path.exists(table):
        return out
    with open(table) as f:
        next(f)
        for line in f:
            cols = line.split()
            if len(cols) >= 6 and cols[0] in names:
                out.append((cols[0], float(cols[5])))
    return out


class Miplib(unittest.TestCase):
    QUICK = ("p0033", "flugpl", "enigma", "stein27", "rgn", "egout", "p0201")

    @unittest.skipUnless(miplib_optima(QUICK), "MIPLIB 3 models absent")
    def test_quick_models_reach_their_optima_as_through_c(self):
        for name, optimum in miplib_optima(self.QUICK):
            path = os.path.join(MIPLIB, name + ".mps.gz")
            with zelmo.Env() as env:
                env.set_param(zelmo.ZLM_PARAM_SCRIND, 0)
                raw.ZLMXsetdblparam(env.handle, raw.ZLM_PARAM_EPGAP, 0.0)
                lp = env.read(path)
                self.assertEqual(raw.ZLMXmipopt(env.handle, lp.handle), 0, name)
                self.assertIn(raw.ZLMXgetstat(env.handle, lp.handle), (raw.ZLMMIP_OPTIMAL, raw.ZLMMIP_OPTIMAL_TOL))
                obj = objval(env, lp)
                self.assertLessEqual(abs(obj - optimum), 1e-6 * max(1.0, abs(optimum)) + 0.01, name)
                self.assertIsNone(solution_fault(env, lp), name)
                nodes = raw.ZLMXgetnodecnt(env.handle, lp.handle)
                if c_library():
                    self.assertEqual(c_solve(path), (0, obj, nodes, pool_objectives(env, lp)), name)


class Threads(unittest.TestCase):
    @unittest.skipUnless(miplib_optima(("stein27",)), "MIPLIB 3 models absent")
    def test_other_threads_run_during_a_solve(self):
        stamps, done = [], []

        def tick():
            while not done:
                stamps.append(time.time())
                time.sleep(0.002)

        with zelmo.Env() as env:
            env.set_param(zelmo.ZLM_PARAM_SCRIND, 0)
            # One thread: the solve must last long enough to tell a held
            # lock from a short solve, and at two or more threads stein27
            # closes in under 0.05 s on a fast machine.
            env.set_param(zelmo.ZLM_PARAM_THREADS, 1)
            lp = env.read(os.path.join(MIPLIB, "stein27.mps.gz"))
            worker = threading.Thread(target=tick)
            worker.start()
            time.sleep(0.01)
            start = time.time()
            self.assertEqual(raw.ZLMXmipopt(env.handle, lp.handle), 0)
            end = time.time()
            done.append(1)
            worker.join()
        inside = [s for s in stamps if start + 0.01 < s < end - 0.01]
        # A held lock would leave the thread still for the whole solve.
        self.assertGreater(end - start, 0.05)
        self.assertGreater(len(inside), 5)

    @unittest.skipUnless(hasattr(sys, "getrefcount"), "no reference counts")
    def test_reference_counts_stay_level_over_many_calls(self):
        with zelmo.Env() as env:
            env.set_param(zelmo.ZLM_PARAM_SCRIND, 0)
            lp = knapsack(env)[0]
            e, h = env.handle, lp.handle
            # A name of its own: a one-letter literal is shared across the
            # interpreter, and any other thread may hold it for a moment.
            names, ind, wt, sostypes = ["".join(["s", "0"])], [0, 1], [1.0, 2.0], "1"
            watched = (names, ind, wt, sostypes, names[0], e, h)
            gc.collect()
            before = [sys.getrefcount(o) for o in watched]
            objects = len(gc.get_objects())
            for i in range(10000):
                k = i % 5
                if k == 0:
                    raw.ZLMXaddsos(e, h, 1, 2, sostypes, [0], ind, wt, names)
                    raw.ZLMXdelsos(e, h, 0, 0)
                elif k == 1:
                    q = [0, 0, 0]
                    raw.ZLMXgetsos(e, h, q)
                    raw.ZLMXgetmipstartname(e, h, [0, 0, 0])
                elif k == 2:
                    raw.ZLMXaddmipstarts(e, h, 1, 2, [0], ind, wt, None, names)
                    raw.ZLMXdelmipstarts(e, h, 0, 0)
                elif k == 3:
                    raw.ZLMXgetnodecnt(e, h)
                    raw.ZLMXgetindconstrname(e, h, [], 0)
                else:
                    try:
                        raw.ZLMXaddsos(e, h, 2, 2, sostypes, [0], ind, wt, names)
                    except ValueError:
                        pass
            gc.collect()
            self.assertEqual([sys.getrefcount(o) for o in watched], before)
            self.assertLess(len(gc.get_objects()) - objects, 100)


if __name__ == "__main__":
    unittest.main()
