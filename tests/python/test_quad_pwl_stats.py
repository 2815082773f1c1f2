"""The wrappers of the piecewise-linear, annotation, quadratic-constraint and
statistics entries through the real module: their output-list layouts with
the two-call protocol, the argument numbers of their failure texts, the
status of the entries not yet connected in the library, and the statistics
and quality figures against the C entries called directly."""
import ctypes
import os
import unittest

import py27_zelmo1270 as raw
import zelmo
from zelmo_testing import DATA, model_path


class Fixture(unittest.TestCase):
    def setUp(self):
        self.env = zelmo.Env()
        self.addCleanup(self.env.close)
        self.e, self.lp = self.env.handle, self.env.create_problem("periphery").handle
        self.assertEqual(raw.ZLMXnewcols(self.e, self.lp, 4, None, None, None, "", None), 0)

    def raises(self, fn, args, text, exc=TypeError):
        with self.assertRaises(exc) as cm:
            fn(*args)
        self.assertEqual(str(cm.exception), text)


class PiecewiseLinearAndAnnotations(Fixture):
    """One problem holding both: a four-point piecewise-linear constraint
    y = f(x) over columns 0 and 1, and one annotation of each family."""

    def setUp(self):
        Fixture.setUp(self)
        e, lp = self.e, self.lp
        self.breaks = ([0.0, 1.0, 2.0, 4.0], [0.0, 1.0, 3.0, 3.5])
        self.assertEqual(raw.ZLMXaddpwl(e, lp, 0, 1, -0.5, 2.0, 4, self.breaks[0], self.breaks[1], "f"), 0)
        self.assertEqual(raw.ZLMXnewlongannotation(e, lp, "block", 2 ** 40), 0)
        self.assertEqual(raw.ZLMXnewdblannotation(e, lp, "weight", 3), 0)

    def test_pwl_output_list(self):
        e, lp = self.e, self.lp
        cases = [([0, 0], [0, 1, -0.5, 2.0, 4], raw.ZLMERR_NEGATIVE_SURPLUS),
                 ([0, 4], [self.breaks[0], self.breaks[1]], 0),
                 # More room than breakpoints: the entries the call left are zero.
                 ([0, 6], [self.breaks[0] + [0.0, 0.0], self.breaks[1] + [0.0, 0.0]], 0),
                 # No room at all: no buffer, empty lists.
                 ([0, -1], [[], []], None),
                 # Too little room: the status says so, the list keeps its shape
                 # with what the call wrote, here nothing.
                 ([0, 2], [[0.0, 0.0], [0.0, 0.0]], raw.ZLMERR_NEGATIVE_SURPLUS)]
        for given, want, status in cases:
            with self.subTest(given=given):
                out = list(given)
                st = raw.ZLMXgetpwl(e, lp, out)
                if status is not None:
                    self.assertEqual(st, status)
                self.assertEqual(out, want)
        self.assertEqual([type(x) for x in self._sizes()], [int, int, float, float, int])
        self.assertNotEqual(raw.ZLMXgetpwl(e, lp, [1, 4]), 0)
        for bad, text in (([0], "input list must be [pwlindex, breakspace]"),
                          ([0, 1, 2], "input list must be [pwlindex, breakspace]"),
                          (["a", 0], "input list must contain only integers"),
                          ([0, 2.5], "input list must contain only integers"),
                          ((0, 4), "not a list")):
            with self.subTest(bad=bad):
                keep = list(bad)
                self.raises(raw.ZLMXgetpwl, (e, lp, bad), text)
                self.assertEqual(list(bad), keep, "the list is untouched")

    def _sizes(self):
        out = [0, 0]
        raw.ZLMXgetpwl(self.e, self.lp, out)
        return out

    def test_pwl_counts_names_and_deletion(self):
        e, lp = self.e, self.lp
        self.assertEqual(raw.ZLMXaddpwl(e, lp, 2, 3, 0.0, 0.0, 2, [0.0, 1.0], [1.0, 0.0], None), 0)
        self.assertEqual(raw.ZLMXgetnumpwl(e, lp), 2)
        name = [0]
        self.assertEqual(raw.ZLMXgetpwlname(e, lp, name, 1), raw.ZLMERR_NEGATIVE_SURPLUS)
        self.assertEqual(type(name[0]), int)
        name = [name[0]]
        self.assertEqual(raw.ZLMXgetpwlname(e, lp, name, 1), 0)
        # None passes NULL: a default name of the kind's letter.
        self.assertEqual(len(name), 1)
        self.assertTrue(name[0].startswith("p") and name[0][1:].isdigit(), name)
        index = zelmo.intPtr()
        self.assertEqual(raw.ZLMXgetpwlindex(e, lp, "f", index), 0)
        self.assertEqual(index.value(), 0)
        # The list comes first and is emptied; the index after it is C
        # parameter 6.
        name = [16]
        self.raises(raw.ZLMXgetpwlname, (e, lp, name, "0"), "in method 'ZLMXgetpwlname', argument 6 of type 'int'")
        self.assertEqual(name, [])
        self.raises(raw.ZLMXaddpwl, (e, lp, 0, 1, 0.0, 0.0, 2, [0.0, 1.0], [0.0, 1.0], 7),
                    "in method 'ZLMXaddpwl', argument 10 of type 'char const *'")
        self.assertEqual(raw.ZLMXdelpwl(e, lp, 0, 0), 0)
        self.assertEqual(raw.ZLMXgetnumpwl(e, lp), 1)
        out = [0, 0]
        raw.ZLMXgetpwl(e, lp, out)
        self.assertEqual(out, [2, 3, 0.0, 0.0, 2])

    def test_annotations_of_both_families(self):
        e, lp = self.e, self.lp
        self.assertEqual(raw.ZLMXgetnumlongannotations(e, lp), 1, "a count, not a status")
        self.assertEqual(raw.ZLMXgetnumdblannotations(e, lp), 1)
        lv, dv = zelmo.zlmlongPtr(), zelmo.doublePtr()
        self.assertEqual(raw.ZLMXgetlongannotationdefval(e, lp, 0, lv), 0)
        self.assertEqual(lv.value(), 2 ** 40, "a default above 32 bits passes unchanged")
        self.assertEqual(raw.ZLMXgetdblannotationdefval(e, lp, 0, dv), 0)
        self.assertEqual(dv.value(), 3.0)
        self.assertIs(type(dv.value()), float)
        cols = raw.ZLM_ANNOTATIONOBJ_COL
        self.assertEqual((raw.ZLM_ANNOTATIONOBJ_OBJ, cols, raw.ZLM_ANNOTATIONOBJ_QC, raw.ZLM_ANNOTATIONOBJ_LAST),
                         (0, 1, 5, 6))
        self.assertEqual(raw.ZLMXsetlongannotations(e, lp, 0, cols, 2, [1, 3], [2 ** 33, -5]), 0)
        self.assertEqual(raw.ZLMXsetdblannotations(e, lp, 0, cols, 1, [2], [0.25]), 0)
        longs, dbls = zelmo.longArray(4), zelmo.doubleArray(4)
        self.assertEqual(raw.ZLMXgetlongannotations(e, lp, 0, cols, longs, 0, 3), 0)
        self.assertEqual([longs[i] for i in range(4)], [2 ** 40, 2 ** 33, 2 ** 40, -5])
        self.assertEqual(raw.ZLMXgetdblannotations(e, lp, 0, cols, dbls, 0, 3), 0)
        self.assertEqual([dbls[i] for i in range(4)], [3.0, 3.0, 0.25, 3.0])
        index = zelmo.intPtr()
        self.assertEqual(raw.ZLMXgetdblannotationindex(e, lp, "weight", index), 0)
        self.assertEqual(index.value(), 0)
        # The annotation index comes before the name list and is converted
        # first: a bad one leaves the list alone.
        for fn, name in ((raw.ZLMXgetlongannotationname, "block"), (raw.ZLMXgetdblannotationname, "weight")):
            with self.subTest(fn=fn.__name__):
                out = [0]
                self.assertEqual(fn(e, lp, 0, out), raw.ZLMERR_NEGATIVE_SURPLUS)
                out = [out[0]]
                self.assertEqual(fn(e, lp, 0, out), 0)
                self.assertEqual(out, [name])
                out = [8]
                self.raises(fn, (e, lp, "0", out), "in method '%s', argument 3 of type 'int'" % fn.__name__)
                self.assertEqual(out, [8])
        for fn, args, text in (
                (raw.ZLMXnewlongannotation, (e, lp, "b", 1.5),
                 "in method 'ZLMXnewlongannotation', argument 4 of type 'ZLMLONG'"),
                (raw.ZLMXnewdblannotation, (e, lp, "b", "x"),
                 "in method 'ZLMXnewdblannotation', argument 4 of type 'double'"),
                (raw.ZLMXsetlongannotations, (e, lp, 0, cols, 1, [0], [0.5]),
                 "in method 'ZLMXsetlongannotations', argument 7 of type 'ZLMLONG const *'"),
                (raw.ZLMXgetlongannotations, (e, lp, 0, cols, dbls, 0, 3),
                 "in method 'ZLMXgetlongannotations', argument 5 of type 'ZLMLONG *'"),
                (raw.ZLMXwriteannotations, (e, lp, 5),
                 "in method 'ZLMXwriteannotations', argument 3 of type 'char const *'")):
            with self.subTest(text=text):
                self.raises(fn, args, text)
        self.assertEqual(raw.ZLMXdellongannotation(e, lp, 0), 0)
        self.assertEqual(raw.ZLMXgetnumlongannotations(e, lp), 0)
        self.assertNotEqual(raw.ZLMXdeldblannotation(e, lp, 1), 0, "a status, not an exception")


class QuadraticConstraints(Fixture):
    """The constraint entries reach the store; the optimizers that would give
    a QCP a solution are still to come. The quadratic objective's data
    entries reach the library."""

    def test_statuses_until_connected(self):
        e, lp = self.e, self.lp
        # A sense the store does not take is refused; an 'L' row is kept.
        st = raw.ZLMXaddqconstr(e, lp, 1, 1, 2.0, "", [0], [1.0], [1], [1], [1.0], None)
        self.assertEqual(st, raw.ZLMERR_BAD_ARGUMENT)
        self.assertEqual(raw.ZLMXgetnumqconstrs(e, lp), 0)
        self.assertEqual(raw.ZLMXaddqconstr(e, lp, 1, 1, 2.0, "L", [0], [1.0], [1], [1], [1.0], "ring"), 0)
        self.assertEqual(raw.ZLMXgetnumqconstrs(e, lp), 1)
        self.assertEqual(raw.ZLMXgetnumqpnz(e, lp), 0)
        # A quadratic constraint makes the problem a QCP, which the QP
        # optimizer refuses.
        self.assertEqual(raw.ZLMXqpopt(e, lp), raw.ZLMERR_NOT_FOR_QCP)
        self.assertEqual(raw.ZLMXcopyqpsep(e, lp, [1.0, 2.0, 3.0, 4.0]), 0)
        self.assertEqual(raw.ZLMXchgqpcoef(e, lp, 0, 0, 1.5), 0)
        self.assertEqual(raw.ZLMXgetnumqpnz(e, lp), 4)

    def test_slacks_and_names(self):
        e, lp = self.e, self.lp
        # x0 + x1^2 <= 2 at x = (1, 2, 0, 0): slack 2 - 5 = -3.
        self.assertEqual(raw.ZLMXaddqconstr(e, lp, 1, 1, 2.0, "L", [0], [1.0], [1], [1], [1.0], "ring"), 0)
        slack = zelmo.doubleArray(1)
        self.assertEqual(raw.ZLMXqconstrslackfromx(e, lp, [1.0, 2.0, 0.0, 0.0], slack), 0)
        self.assertEqual(slack[0], -3.0)
        index = zelmo.intPtr()
        self.assertEqual(raw.ZLMXgetqconstrindex(e, lp, "ring", index), 0)
        self.assertEqual(index.value(), 0)
        # No optimizer has given the problem a solution.
        self.assertEqual(raw.ZLMXgetqconstrslack(e, lp, slack, 0, 0), raw.ZLMERR_NO_SOLN)
        self.assertEqual(raw.ZLMXgetxqxax(e, lp, slack, 0, 0), raw.ZLMERR_NO_SOLN)

    def test_quadratic_objective_reaches_data(self):
        e, lp = self.e, self.lp
        # Q = [[2, 1], [1, 2]] over columns 0 and 1, columns 2 and 3 empty.
        self.assertEqual(raw.ZLMXcopyquad(e, lp, [0, 2, 4, 4], [2, 2, 0, 0], [0, 1, 0, 1], [2.0, 1.0, 1.0, 2.0]), 0)
        self.assertEqual(raw.ZLMXgetnumquad(e, lp), 2)
        nz, surplus = zelmo.intPtr(), zelmo.intPtr()
        beg = zelmo.intArray(4)
        # The count first, then the fill.
        self.assertEqual(raw.ZLMXgetquad(e, lp, nz, beg, None, None, 0, surplus, 0, 3), raw.ZLMERR_NEGATIVE_SURPLUS)
        self.assertEqual(surplus.value(), -4)
        ind, val = zelmo.intArray(4), zelmo.doubleArray(4)
        self.assertEqual(raw.ZLMXgetquad(e, lp, nz, beg, ind, val, 4, surplus, 0, 3), 0)
        self.assertEqual((nz.value(), beg.tolist(), ind.tolist(), val.tolist()),
                         (4, [0, 2, 4, 4], [0, 1, 0, 1], [2.0, 1.0, 1.0, 2.0]))
        self.assertEqual(raw.ZLMXchgqpcoef(e, lp, 2, 3, 0.5), 0)
        self.assertEqual(raw.ZLMXgetnumqpnz(e, lp), 6)
        coef = zelmo.doublePtr()
        self.assertEqual(raw.ZLMXgetqpcoef(e, lp, 3, 2, coef), 0)
        self.assertEqual(coef.value(), 0.5)

    def test_feasibility_relaxation_with_quadratic_preferences(self):
        e, lp = self.e, self.lp
        self.assertEqual(raw.ZLMXnewrows(e, lp, 2, [1.0, 2.0], "LL", None, None), 0)
        # Nothing to relax: the problem is feasible as it stands.
        self.assertEqual(raw.ZLMEfeasopt(e, lp, [1.0, 1.0], None, [1.0] * 4, None, None), 0)
        self.assertEqual(raw.ZLMXgetstat(e, lp), raw.ZLM_STAT_FEASIBLE)
        # x0 <= 1 against x0 >= 3: the row moves by 2, the same status and
        # values as the C call gives.
        self.assertEqual(raw.ZLMXchgcoef(e, lp, 0, 0, 1.0), 0)
        self.assertEqual(raw.ZLMXchgbds(e, lp, 1, [0], "L", [3.0]), 0)
        for relax in (lambda: raw.ZLMEfeasopt(e, lp, [1.0, 0.0], None, None, None, None),
                      lambda: raw.ZLMXfeasopt(e, lp, [1.0, 0.0], None, None, None)):
            self.assertEqual(relax(), 0)
            self.assertEqual(raw.ZLMXgetstat(e, lp), raw.ZLM_STAT_FEASIBLE_RELAXED_SUM)
            obj, x = zelmo.doublePtr(), zelmo.doubleArray(4)
            self.assertEqual(raw.ZLMXgetobjval(e, lp, obj), 0)
            self.assertAlmostEqual(obj.value(), 2.0, places=9)
            self.assertEqual(raw.ZLMXgetx(e, lp, x, 0, 3), 0)
            self.assertAlmostEqual(x.tolist()[0], 3.0, places=9)
            self.assertEqual(raw.ZLMXgetnumrows(e, lp), 2)
        self.raises(raw.ZLMEfeasopt, (e, lp, None, None, None, None, ["x"]),
                    "in method 'ZLMEfeasopt', argument 7 of type 'double const *'")
        self.raises(raw.ZLMEfeasopt, (e, lp, [1.0], None, None, None, None),
                    "in method 'ZLMEfeasopt', argument 3 holds 1 elements but the call needs 2", ValueError)

    def test_dual_slack_list(self):
        e, lp = self.e, self.lp
        out = [0, 0]
        st = raw.ZLMXgetqconstrdslack(e, lp, out)
        self.assertNotEqual(st, 0)
        self.assertEqual(len(out), 1)
        self.assertIs(type(out[0]), int)
        for space in (3, -2):
            with self.subTest(space=space):
                out = [space, 0]
                raw.ZLMXgetqconstrdslack(e, lp, out)
                # As long as the reported count: nothing was reported.
                self.assertEqual(out, [[], []])
        for bad, text in ((["a", 0], "input list must contain only integers"),
                          ([1], "input list must be [space, idx]"),
                          ({}, "not a list")):
            with self.subTest(bad=bad):
                self.raises(raw.ZLMXgetqconstrdslack, (e, lp, bad), text)

    def test_constraint_list_refusals_and_negative_spaces(self):
        e, lp = self.e, self.lp
        for bad, text in (([0, 0], "input list must be [linspace, quadspace, which]"),
                          ([0, "x", 0], "input list must contain only integers"),
                          ("abc", "not a list")):
            with self.subTest(bad=bad):
                keep = list(bad)
                self.raises(raw.ZLMXgetqconstr, (e, lp, bad), text)
                self.assertEqual(list(bad), keep)
        out = [-1, 2, 0]
        raw.ZLMXgetqconstr(e, lp, out)
        self.assertEqual([len(x) for x in out], [0, 0, 2, 2, 2])

    def test_argument_numbers(self):
        e, lp = self.e, self.lp
        cases = [
            (raw.ZLMXaddqconstr, (e, lp, 1, 1, 2.0, "L", [0], [1.0], [1], [1], [1.0], 3),
             "in method 'ZLMXaddqconstr', argument 12 of type 'char const *'"),
            (raw.ZLMXaddqconstr, (e, lp, 1, 1, 2.0, 5, [0], [1.0], [1], [1], [1.0], None), "not a string"),
            (raw.ZLMXgetquad, (e, lp, zelmo.intPtr(), None, None, None, 0, zelmo.intPtr(), 0, "1"),
             "in method 'ZLMXgetquad', argument 10 of type 'int'"),
            (raw.ZLMXgetqconstrname, (e, lp, [8], 1.5), "in method 'ZLMXgetqconstrname', argument 6 of type 'int'"),
            (raw.ZLMXgetqconstrinfeas, (e, lp, [0.0] * 4, zelmo.doubleArray(1), 0, None),
             "in method 'ZLMXgetqconstrinfeas', argument 6 of type 'int'"),
            (raw.ZLMXcopyquad, (e, lp, [0], [1], [0], ["x"]),
             "in method 'ZLMXcopyquad', argument 6 of type 'double const *'"),
        ]
        for fn, args, text in cases:
            with self.subTest(text=text):
                self.raises(fn, args, text)


class Statistics(Fixture):
    CELLS = [zelmo.intPtr] * 33 + [zelmo.doublePtr] * 30 + [zelmo.intPtr] * 19

    def cells(self):
        return [cls() for cls in self.CELLS]

    def test_problem_statistics_cells(self):
        e, lp = self.e, self.lp
        self.assertEqual(len(self.CELLS), 82)
        cells = self.cells()
        self.assertEqual(raw.ZLMEgetprobstats(e, lp, *cells), 0)
        # Four columns in [0, inf], no rows: rows, columns, the [0, inf] class;
        # the matrix range has no entry.
        self.assertEqual([cells[k].value() for k in (0, 1, 4, 9)], [0, 4, 0, 4])
        self.assertEqual((cells[33].value(), cells[34].value()), (1e20, -1e20))
        with self.assertRaises(TypeError):
            raw.ZLMEgetprobstats(e, lp, *self.cells()[:-1])  # 83 arguments: the parser refuses
        # A cell of the wrong kind or None (every cell is written) names its
        # C parameter.
        for pos, bad, kind in ((0, zelmo.doublePtr(), "int *"), (33, zelmo.intPtr(), "double *"),
                               (81, None, "int *"), (40, None, "double *"), (5, "x", "int *")):
            with self.subTest(pos=pos):
                cells = self.cells()
                cells[pos] = bad
                self.raises(raw.ZLMEgetprobstats, [e, lp] + cells,
                            "in method 'ZLMEgetprobstats', argument %d of type '%s'" % (pos + 3, kind))

    def test_histogram_quality_cores_and_counts(self):
        e, lp = self.e, self.lp
        hist = zelmo.intArray(5)
        # No rows: one entry, the four empty columns.
        self.assertEqual(raw.ZLMEgethist(e, lp, "c", hist), 0)
        self.assertEqual(hist[0], 4)
        self.assertEqual(raw.ZLMEgethist(e, lp, "q", hist), 1)
        # Never optimized: no solution, both arrays zeroed.
        dval, ival = zelmo.doubleArray(26), zelmo.intArray(10)
        dval[0], ival[0] = 5.0, 5
        self.assertEqual(raw.ZLMEgetqualitymetrics(e, lp, -1, dval, ival), raw.ZLMERR_NO_SOLN)
        self.assertEqual((dval[0], ival[0]), (0.0, 0))
        cores = zelmo.intPtr()
        self.assertEqual(raw.ZLMXgetnumcores(e, cores), 0)
        self.assertGreaterEqual(cores.value(), 1)
        self.assertEqual(raw.ZLMEgetnumgconstrs(e, lp, raw.ZLM_CON_PWL), 0)
        self.assertEqual(raw.ZLMXaddpwl(e, lp, 0, 1, 0.0, 0.0, 2, [0.0, 1.0], [0.0, 1.0], None), 0)
        self.assertEqual(raw.ZLMEgetnumgconstrs(e, lp, raw.ZLM_CON_PWL), 1, "the count, not a status")
        cases = [
            (raw.ZLMEgethist, (e, lp, 99, hist), "not a string"),
            (raw.ZLMEgethist, (e, lp, "c", None), "in method 'ZLMEgethist', argument 4 of type 'int *'"),
            (raw.ZLMEgetqualitymetrics, (e, lp, -1, zelmo.doubleArray(26), None),
             "in method 'ZLMEgetqualitymetrics', argument 5 of type 'int *'"),
            (raw.ZLMEgetqualitymetrics, (e, lp, -1, None, zelmo.intArray(10)),
             "in method 'ZLMEgetqualitymetrics', argument 4 of type 'double *'"),
            (raw.ZLMXgetnumcores, (e, None), "in method 'ZLMXgetnumcores', argument 2 of type 'int *'"),
            (raw.ZLMEgetnumgconstrs, (e, lp, "9"), "in method 'ZLMEgetnumgconstrs', argument 3 of type 'int'"),
        ]
        for fn, args, text in cases:
            with self.subTest(text=text):
                self.raises(fn, args, text)


BUILD = os.environ.get("ZELMO_BINARY_DIR")
MIPLIB = os.path.join(DATA, "miplib3", "p0033.mps.gz")


def c_library():
    path = os.path.join(BUILD, "libzelmo.so") if BUILD else ""
    if not os.path.exists(path):
        return None
    lib = ctypes.CDLL(path)
    lib.ZLMopenZELMO.restype = ctypes.c_void_p
    lib.ZLMcreateprob.restype = ctypes.c_void_p
    lib.ZLMcreateprob.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.c_char_p]
    return lib


class FiguresAgainstTheCEntries(unittest.TestCase):
    """The wrappers give the C entries' figures: one problem read and
    optimized twice, once through the module and once through the library
    itself."""

    def python_side(self, path, optimize):
        env = zelmo.Env()
        self.addCleanup(env.close)
        env.set_param(zelmo.ZLM_PARAM_SCRIND, 0)
        env.set_param(zelmo.ZLM_PARAM_THREADS, 1)
        lp = env.read(path)
        e, h = env.handle, lp.handle
        cells = [cls() for cls in Statistics.CELLS]
        self.assertEqual(raw.ZLMEgetprobstats(e, h, *cells), 0)
        rows, cols = cells[0].value(), cells[1].value()
        hist_c, hist_r = zelmo.intArray(rows + 1), zelmo.intArray(cols + 1)
        self.assertEqual(raw.ZLMEgethist(e, h, "c", hist_c), 0)
        self.assertEqual(raw.ZLMEgethist(e, h, "r", hist_r), 0)
        getattr(lp, optimize)()
        dval, ival = zelmo.doubleArray(26), zelmo.intArray(10)
        self.assertEqual(raw.ZLMEgetqualitymetrics(e, h, -1, dval, ival), 0)
        return ([c.value() for c in cells], [hist_c[k] for k in range(rows + 1)],
                [hist_r[k] for k in range(cols + 1)], [dval[k] for k in range(26)], [ival[k] for k in range(10)])

    def c_side(self, lib, path, optimize):
        st = ctypes.c_int(0)
        env = ctypes.c_void_p(lib.ZLMopenZELMO(ctypes.byref(st)))
        lp = ctypes.c_void_p(lib.ZLMcreateprob(env, ctypes.byref(st), b"c"))
        try:
            lib.ZLMsetintparam(env, raw.ZLM_PARAM_SCRIND, 0)
            lib.ZLMsetintparam(env, raw.ZLM_PARAM_THREADS, 1)
            self.assertEqual(lib.ZLMreadcopyprob(env, lp, path.encode(), None), 0)
            cells = [ctypes.c_int() for _ in range(33)] + [ctypes.c_double() for _ in range(30)] + \
                    [ctypes.c_int() for _ in range(19)]
            self.assertEqual(lib.ZLMEgetprobstats(env, lp, *[ctypes.byref(c) for c in cells]), 0)
            rows, cols = cells[0].value, cells[1].value
            hist_c, hist_r = (ctypes.c_int * (rows + 1))(), (ctypes.c_int * (cols + 1))()
            self.assertEqual(lib.ZLMEgethist(env, lp, ord("c"), hist_c), 0)
            self.assertEqual(lib.ZLMEgethist(env, lp, ord("r"), hist_r), 0)
            self.assertEqual(getattr(lib, "ZLM" + optimize)(env, lp), 0)
            dval, ival = (ctypes.c_double * 26)(), (ctypes.c_int * 10)()
            self.assertEqual(lib.ZLMEgetqualitymetrics(env, lp, -1, dval, ival), 0)
            return ([c.value for c in cells], list(hist_c), list(hist_r), list(dval), list(ival))
        finally:
            lib.ZLMfreeprob(env, ctypes.byref(lp))
            lib.ZLMcloseZELMO(ctypes.byref(env))

    def compare(self, path, optimize):
        lib = c_library()
        if lib is None or path is None or not os.path.exists(path):
            self.skipTest("library or model absent")
        py, c = self.python_side(path, optimize), self.c_side(lib, path, optimize)
        for part, a, b in zip(("statistics", "columns", "rows", "dval", "ival"), py, c):
            with self.subTest(part=part):
                self.assertEqual(a, b)
        return py

    def test_netlib_model(self):
        stats, _, _, dval, ival = self.compare(model_path("afiro"), "dualopt")
        self.assertEqual(stats[:2], [27, 32])
        self.assertEqual(ival[0], 1)
        self.assertGreater(dval[8], 0.0)

    def test_miplib_model_after_mipopt(self):
        stats, _, _, dval, ival = self.compare(MIPLIB, "mipopt")
        self.assertEqual(stats[14], 33)  # binaries
        self.assertEqual((ival[0], ival[4]), (4, 1))
        self.assertAlmostEqual(dval[1], 3089.0, places=6)


if __name__ == "__main__":
    unittest.main()
