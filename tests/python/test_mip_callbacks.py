"""MIP control callbacks written in Python steering real solves: the query
and action wrappers take the running call's record, user cuts and lazy
constraints reach the search, a branch of the caller's own keeps the
optimum, and the objects handed to the library as node handles come back
with their reference counts balanced."""
import ctypes
import gc
import itertools
import sys
import unittest

import zelmo
from both_mip import add_rows, c_library, objval, solution_fault

raw = zelmo.raw
# Two knapsack rows over eight binaries: the relaxation is fractional, so
# the search branches.
COSTS = [10.0, 13.0, 7.0, 8.0, 9.0, 11.0, 6.0, 12.0]
ROWS = [([5.0, 7.0, 4.0, 5.0, 6.0, 6.0, 3.0, 7.0], 20.0), ([3.0, 1.0, 4.0, 2.0, 5.0, 3.0, 2.0, 6.0], 12.0)]
N = len(COSTS)


def make(env):
    lp = env.create_problem("binknap")
    e, h = env.handle, lp.handle
    assert raw.ZLMXnewcols(e, h, N, COSTS, [0.0] * N, [1.0] * N, "B" * N, ["x%d" % j for j in range(N)]) == 0
    assert raw.ZLMXchgobjsen(e, h, -1) == 0
    rows = [[list(range(N)), coef] for coef, _ in ROWS]
    assert add_rows(env, lp, rows, "LL", [rhs for _, rhs in ROWS]) == 0
    return lp


def best(extra=None):
    """The optimum by enumeration, with an extra row if given."""
    top = None
    for x in itertools.product(range(2), repeat=N):
        rows = ROWS + ([extra] if extra else [])
        if all(sum(a * v for a, v in zip(coef, x)) <= rhs + 1e-9 for coef, rhs in rows):
            val = sum(c * v for c, v in zip(COSTS, x))
            top = val if top is None else max(top, val)
    return top


def held(objs):
    """The reference counts of objs, to compare with fresh objects'."""
    return [sys.getrefcount(o) for o in objs]


class Token(object):
    """A node handle the test can recognise."""


class Holder(object):
    def __init__(self, lock):
        self._lock = lock


class Callable(object):
    def __init__(self, body):
        self.body = body
        self.calls = 0

    def __call__(self):
        self.calls += 1
        self.body(self, self._cbstruct)


class Solves(unittest.TestCase):
    def setUp(self):
        self.env = zelmo.Env()
        self.e = self.env.handle
        self.lock = raw.init_callback_lock()
        self.holder = Holder(self.lock)
        self.lp = make(self.env)
        # The search runs on the model as given, so the callbacks' indices
        # are the caller's.
        self.assertEqual(raw.ZLMXsetintparam(self.e, raw.ZLM_PARAM_PREIND, 0), 0)
        # Cover, Gomory, aggregated-row, zero-half and lift-and-project cuts would
        # close the knapsack at the root, before the node and branch callbacks
        # have a tree to see.
        for param in ("COVERS", "GUBCOVERS", "FRACCUTS", "FLOWCOVERS", "MIRCUTS", "ZEROHALFCUTS", "LANDPCUTS"):
            self.assertEqual(raw.ZLMXsetintparam(self.e, getattr(raw, "ZLM_PARAM_" + param), -1), 0)
        # Nor may the node heuristics find the optimum at the root: the
        # branch callback would then see a single branching.
        self.assertEqual(raw.ZLMXsetintparam(self.e, raw.ZLM_PARAM_HEURFREQ, -1), 0)
        self.assertEqual(raw.setpydel(self.e), 0)

    def tearDown(self):
        for name in ("usercut", "lazyconstraint", "branch", "node"):
            getattr(raw, "ZLMXset%scallbackfunc" % name)(self.e, None)
        raw.delpydel(self.e)
        self.env.close()
        raw.finit_callback_lock(self.lock)

    def register(self, kind, attr, body):
        c = Callable(body)
        setattr(self.holder, attr, c)
        self.assertEqual(getattr(raw, "ZLMXset%scallbackfunc" % kind)(self.e, self.holder), 0)
        return c

    def solve(self, optimum):
        st = raw.ZLMXmipopt(self.e, self.lp.handle)
        for c in vars(self.holder).values():
            # A failed assertion inside a callback is kept on the callable.
            self.assertIsNone(getattr(c, "_callback_exception", None))
        self.assertEqual(st, 0)
        self.assertAlmostEqual(objval(self.env, self.lp), optimum, places=6)
        self.assertIsNone(solution_fault(self.env, self.lp))

    def node_x(self, rec):
        x = zelmo.doubleArray(N)
        self.assertEqual(raw.ZLMXgetcallbacknodex(rec, x, 0, N - 1), 0)
        return [x[j] for j in range(N)]

    def test_user_cut_and_lazy_constraint(self):
        added = []

        def cut(c, rec):
            # The first row again, stated as >=: valid, so the optimum stays.
            coef, rhs = ROWS[0]
            st = raw.ZLMXcutcallbackadd(rec, N, -rhs, "G", list(range(N)), [-a for a in coef], raw.ZLM_USECUT_PURGE)
            added.append(st)
            c._useraction = raw.ZLM_CALLBACK_DEFAULT

        def lazy(c, rec):
            # x + y <= 1 is not in the model: enforced only here.
            x = self.node_x(rec)
            if x[0] + x[1] > 1 + 1e-6:
                st = raw.ZLMXcutcallbackadd(rec, 2, 1.0, "L", [0, 1], [1.0, 1.0], raw.ZLM_USECUT_FORCE)
                added.append(st)

        user = self.register("usercut", "_usercut_callback", cut)
        lazycon = self.register("lazyconstraint", "_lazycon_callback", lazy)
        self.solve(best(([1.0, 1.0] + [0.0] * (N - 2), 1.0)))
        x = self.lp.x()
        self.assertLessEqual(x[0] + x[1], 1 + 1e-6)
        self.assertGreater(user.calls, 0)
        self.assertGreater(lazycon.calls, 0)
        self.assertTrue(added)
        self.assertEqual(set(added), {0})

    def test_own_branching_with_node_handles(self):
        tokens, branched, swapped, rows = [], [], [], []

        def branch(c, rec):
            # The proposed children bound one column each and carry no rows;
            # past the last child the query is refused.
            for k in range(c._node_count + 1):
                cells = [zelmo.intPtr() for _ in range(3)]
                st = raw.ZLMXgetcallbackbranchconstraints(rec, k, cells[0], cells[1], None, None, None, None, None,
                                                          0, cells[2])
                rows.append((k < c._node_count, st, [cell.value() for cell in cells]))
            x = self.node_x(rec)
            frac = [j for j in range(N) if abs(x[j] - round(x[j])) > 1e-6]
            if not frac:
                return
            # A refused branch keeps no reference on its handle.
            refused = Token()
            tokens.append(refused)
            self.assertNotEqual(raw.ZLMXbranchcallbackbranchbds(rec, 1, [N + 5], "U", [0.0], 0.0, refused,
                                                                zelmo.zlmlongPtr()), 0)
            # The last fractional column, whatever the search would pick.
            j = frac[-1]
            for lu, bd in (("U", int(x[j])), ("L", int(x[j]) + 1)):
                t = Token()
                seq = zelmo.zlmlongPtr()
                self.assertEqual(raw.ZLMXbranchcallbackbranchbds(rec, 1, [j], lu, [float(bd)], 0.0, t, seq), 0)
                self.assertGreaterEqual(seq.value(), 0)
                tokens.append(t)
                branched.append(t)
            c._useraction = raw.ZLM_CALLBACK_SET

        def node(c, rec):
            # Read the handle of the node about to be solved, then swap it.
            stored, olds, fresh = [], [], Token()
            tokens.append(fresh)
            self.assertEqual(raw.ZLMXgetcallbacknodeinfo(rec, [0, raw.ZLM_CALLBACK_INFO_NODE_USERHANDLE, stored]),
                             0)
            self.assertEqual(raw.ZLMXcallbacksetnodeuserhandle(rec, [0, fresh, olds]), 0)
            again = []
            self.assertEqual(raw.ZLMXgetcallbacknodeinfo(rec, [0, raw.ZLM_CALLBACK_INFO_NODE_USERHANDLE, again]), 0)
            swapped.append((stored[0], olds[0], again[0], fresh))
            # Nor does a refused swap: its old-handle list receives None.
            refused, none = Token(), []
            tokens.append(refused)
            self.assertNotEqual(raw.ZLMXcallbacksetnodeuserhandle(rec, [10 ** 9, refused, none]), 0)
            self.assertEqual(none, [None])
            c._node_number = 0

        br = self.register("branch", "_branch_callback", branch)
        nd = self.register("node", "_node_callback", node)
        self.solve(best())
        self.assertEqual(set(str(r) for r in rows),
                         {str((True, 0, [0, 0, 0])), str((False, raw.ZLMERR_BAD_ARGUMENT, [0, 0, 0]))})
        self.assertGreater(br.calls, 1)
        self.assertGreater(nd.calls, 1)
        # The very objects: read back, given back, and stored anew.
        self.assertTrue(all(s[0] is s[1] and s[2] is s[3] for s in swapped))
        self.assertTrue(all(any(s[1] is t for t in branched) for s in swapped))
        # Every node is gone: the library holds no reference any more.
        del swapped[:], branched[:]
        gc.collect()
        self.assertEqual(held(tokens), held([Token() for _ in tokens]))

    def test_rejected_incumbent_heuristic_and_solve_callbacks(self):
        offered = []

        def incumbent(c, rec):
            offered.append((c._objective_value, list(c._x)))
            # The first solution found is refused; the search goes on.
            c._is_feasible = 0 if len(offered) == 1 else 1

        def watch(c, rec):
            c._useraction = raw.ZLM_CALLBACK_DEFAULT

        inc = self.register("incumbent", "_incumbent_callback", incumbent)
        heur = self.register("heuristic", "_heuristic_callback", watch)
        solve = self.register("solve", "_solve_callback", watch)
        try:
            self.solve(best())
        finally:
            for name in ("incumbent", "heuristic", "solve"):
                getattr(raw, "ZLMXset%scallbackfunc" % name)(self.e, None)
        self.assertGreater(inc.calls, 1)
        self.assertGreater(heur.calls, 0)
        self.assertGreater(solve.calls, 0)
        self.assertTrue(all(len(x) == N for _, x in offered))
        # Each offer's value is its objective.
        for value, x in offered:
            self.assertAlmostEqual(value, sum(a * v for a, v in zip(COSTS, x)), places=6)

    def test_plain_callbacks_registered_without_references(self):
        info = Callable(lambda c, rec: None)
        mip = Callable(lambda c, rec: None)
        self.holder._MIP_callback = mip
        before = held([self.holder, info, mip])
        try:
            self.assertEqual(raw.ZLMXsetmipcallbackfunc(self.e, self.holder), 0)
            self.assertEqual(raw.ZLMXsetinfocallbackfunc(self.e, info), 0)
            self.assertEqual(held([self.holder, info, mip]), before)
            self.solve(best())
        finally:
            raw.ZLMXsetmipcallbackfunc(self.e, None)
            raw.ZLMXsetinfocallbackfunc(self.e, None)
        self.assertGreater(mip.calls, 0)
        self.assertGreater(info.calls, 0)
        # Many calls later, still nothing held.
        self.assertEqual(held([self.holder, info, mip]), before)

    @unittest.skipUnless(c_library(), "the C library is not at hand")
    def test_registration_hands_the_object_itself(self):
        lib = c_library()
        env = ctypes.c_void_p(int(self.e))
        for kind in ("node", "branch", "usercut", "mip", "info", "lp", "net"):
            getter = getattr(lib, "ZLMSget%scallbackfunc" % kind)
            fn, handle = ctypes.c_void_p(), ctypes.c_void_p()
            for obj, installed in ((self.holder, True), (None, False)):
                self.assertEqual(getattr(raw, "ZLMXset%scallbackfunc" % kind)(self.e, obj), 0)
                self.assertEqual(getter(env, ctypes.byref(fn), ctypes.byref(handle)), 0)
                self.assertEqual(handle.value, id(obj), kind)
                self.assertEqual(fn.value is not None, installed, kind)

    def test_record_outlives_nothing(self):
        kept = []

        def cut(c, rec):
            kept.append(rec)
            # A refused call through a live record reaches the library.
            self.assertEqual(raw.ZLMXcutcallbackadd(rec, 1, 0.0, "L", [0], [1.0], 7), raw.ZLMERR_BAD_ARGUMENT)

        self.register("usercut", "_usercut_callback", cut)
        self.solve(best())
        self.assertTrue(kept)
        cell = zelmo.doublePtr()
        cell.assign(-3.0)
        with self.assertRaises(ValueError):
            raw.ZLMXgetcallbacknodeobjval(kept[0], cell)
        self.assertEqual(cell.value(), -3.0)


    def test_every_callback_wrapper_refuses_a_stale_record(self):
        kept, inside = [], []

        def cut(c, rec):
            if not kept:
                kept.append(rec)
                # Inside the call any other integer is refused too.
                for other in (rec + 8, id(self), 0):
                    try:
                        raw.ZLMXgetcallbacknodeobjval(other, zelmo.doublePtr())
                    except ValueError as err:
                        inside.append(str(err))

        self.register("usercut", "_usercut_callback", cut)
        self.solve(best())
        self.assertEqual(inside, ["not the context of a running callback"] * 3)
        names = [n for n in dir(raw) if n.startswith(("ZLMXgetcallback", "ZLMXcutcallback", "ZLMXbranchcallback",
                                                      "ZLMXcallbackset")) and n != "ZLMXgetcallbackinfo"]
        self.assertGreaterEqual(len(names), 27)
        refused = {}
        for name in names:
            fn = getattr(raw, name)
            # The record is taken first, as soon as the count of arguments
            # suits the function; None elsewhere would be refused later.
            for n in range(20):
                try:
                    fn(kept[0], *[None] * n)
                except ValueError as err:
                    refused[name] = str(err)
                    break
                except TypeError as err:
                    if "argument" not in str(err) or "given" not in str(err):
                        refused[name] = "read past the record: %s" % err
                        break
        self.assertEqual(refused, dict((n, "not the context of a running callback") for n in names))

    def test_reference_counts_stay_level_over_many_handle_swaps(self):
        a, b = Token(), Token()
        gc.collect()
        before = held([a, b])
        seen = []

        def node(c, rec):
            if seen:
                return
            olds, first = [], []
            self.assertEqual(raw.ZLMXgetcallbacknodeinfo(rec, [0, raw.ZLM_CALLBACK_INFO_NODE_USERHANDLE, first]), 0)
            for k in range(10000):
                new = a if k % 2 == 0 else b
                self.assertEqual(raw.ZLMXcallbacksetnodeuserhandle(rec, [0, new, olds]), 0)
                self.assertEqual(raw.ZLMXcallbacksetuserhandle(rec, [new, olds]), 0)
                got = []
                self.assertEqual(raw.ZLMXgetcallbacknodeinfo(rec, [0, raw.ZLM_CALLBACK_INFO_NODE_USERHANDLE, got]),
                                 0)
                self.assertIs(got[0], new)
                del olds[:]
            # The node's first handle back, as the search gave it.
            self.assertEqual(raw.ZLMXcallbacksetnodeuserhandle(rec, [0, first[0], olds]), 0)
            seen.append(olds[0])
            c._node_number = 0

        self.register("node", "_node_callback", node)
        self.solve(best())
        self.assertIs(seen[0], b)
        del seen[:]
        gc.collect()
        self.assertEqual(held([a, b]), before)


class WrapperForms(unittest.TestCase):
    """Conversions refused inside a running callback, with their texts."""

    def test_argument_failures(self):
        env = zelmo.Env()
        e = env.handle
        lock = raw.init_callback_lock()
        holder = Holder(lock)
        lp = make(env)
        d = zelmo.doubleArray(N)
        cases = [
            (raw.ZLMXgetcallbacknodelb, (d, 0, "2"), TypeError,
             "in method 'ZLMXgetcallbacknodelb', argument 6 of type 'int'"),
            (raw.ZLMXgetcallbacknodex, ("x", 0, 2), TypeError,
             "in method 'ZLMXgetcallbacknodex', argument 4 of type 'double *'"),
            (raw.ZLMXgetcallbacknodeinfo, ((0, 210, []),), TypeError, "not a list"),
            (raw.ZLMXgetcallbackseqinfo, ([0, 1, "r"],), TypeError,
             "in method 'ZLMXgetcallbackseqinfo', argument result_p of type 'void *'"),
            (raw.ZLMXgetcallbacknodeinfo, ([0, 1, 2.5],), TypeError,
             "in method 'ZLMXgetcallbacknodeinfo', argument result_p of type 'void *'"),
            (raw.ZLMXgetcallbacksosinfo, (0, 0, 1, "r"), TypeError, "failed to convert as void pointer!"),
            (raw.ZLMXgetcallbackindicatorinfo, (0, 1, "r"), TypeError, "failed to convert as void pointer!"),
            (raw.ZLMXcutcallbackadd, (1, 0.0, "L", [0], [1.0], "f"), TypeError,
             "in method 'ZLMXcutcallbackadd', argument 9 of type 'int'"),
            (raw.ZLMXcutcallbackadd, (1, 0.0, 5, [0], [1.0], 0), TypeError, "not a string"),
            (raw.ZLMXcallbacksetuserhandle, ((None, []),), TypeError, "not a list"),
            (raw.ZLMXcallbacksetnodeuserhandle, ([0, None, ()],), TypeError, "not a list"),
            (raw.ZLMXbranchcallbackbranchasZELMO, (0, None, 5), TypeError,
             "in method 'ZLMXbranchcallbackbranchasZELMO', argument 6 of type 'ZLMLONG *'"),
            (raw.ZLMXbranchcallbackbranchgeneral,
             (1, [0], 7, [1.0], 0, 0, [], "", [], [], [], 0.0, None, zelmo.zlmlongPtr()), TypeError,
             "in method 'ZLMXbranchcallbackbranchgeneral', argument 6 of type 'char const *'"),
        ]
        got = []

        def cut(c, rec):
            if got:
                return
            for fn, args, exc, text in cases:
                try:
                    fn(rec, *args)
                except exc as err:
                    got.append(str(err))
                else:
                    got.append(None)

        cb = Callable(cut)
        holder._usercut_callback = cb
        handle = Token()
        before = sys.getrefcount(handle)
        try:
            self.assertEqual(raw.ZLMXsetusercutcallbackfunc(e, holder), 0)
            self.assertEqual(raw.ZLMXmipopt(e, lp.handle), 0)
        finally:
            raw.ZLMXsetusercutcallbackfunc(e, None)
            env.close()
            raw.finit_callback_lock(lock)
        self.assertEqual(got, [text for _, _, _, text in cases])
        self.assertEqual(sys.getrefcount(handle), before)


if __name__ == "__main__":
    unittest.main()
