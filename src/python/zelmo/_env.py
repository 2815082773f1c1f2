"""Environments, problems, message destinations and callbacks from Python.

The wrappers of the extension return the library's status; this layer turns
a nonzero status into :class:`ZelmoError` carrying the code and the
library's message, and re-raises an exception that a Python callback raised
during a call once that call has returned.
"""
import re
import sys

import py27_zelmo1270 as _raw

from ._classes import intPtr, zlmlongPtr, doublePtr, ZLMENVptrPtr, ZLMLPptrPtr, \
    ZLMCHANNELptrPtr, doubleArray, intArray


class ZelmoError(Exception):
    """A failed library call: ``code`` is the error code, ``message`` the
    library's text for it."""

    def __init__(self, code, message=None):
        self.code = code
        self.message = message if message is not None else _error_text(None, code)
        Exception.__init__(self, self.message)

    def __reduce__(self):
        return (ZelmoError, (self.code, self.message))


def _error_text(env, code):
    buf = []
    text = _raw.ZLMXgeterrorstring(env, code, buf)
    if text is None:
        return "ZELMO Error %5d: unknown error code." % code
    return text.rstrip("\n")


class _StatusChecker(object):
    """Receives `_pyenv` from the glue when a callback raises."""
    _pyenv = None


_checker = _StatusChecker()
_raw.set_status_checker(_checker)


def _take_callback_exception(owner):
    exc = owner.__dict__.pop("_callback_exception", None)
    if _checker._pyenv is owner:
        _checker._pyenv = None
    return exc


def _reraise(exc):
    etype, value = exc
    if value is None:
        value = etype()
    elif not isinstance(value, BaseException):
        value = etype(value)
    raise value


# What a C argument type asks of the Python value, in a user's words.
_EXPECTED = [("char const *const *", "a list of str"), ("char const *", "a str"), ("char *", "a str"),
             ("double const *", "a list of numbers"), ("double *", "a list of numbers"),
             ("int const *", "a list of ints"), ("int *", "a list of ints"), ("double", "a number"),
             ("int", "an int"), ("char", "a one-letter str")]
_RAW_ARGUMENT = re.compile(r"in method '\w+', argument \d+ (?:of type '([^']*)'|holds (\d+) elements but the "
                           r"call needs (\d+))")


def _public_caller():
    """The name of the first method of this package up the stack that a
    user calls (not one of the helpers starting with '_')."""
    f = sys._getframe(1)
    while f is not None and f.f_code.co_name.startswith("_"):
        f = f.f_back
    return f.f_code.co_name if f is not None else "call"


def _reraise_plain(exc, method):
    """Raises exc again with a message that names the package's method
    and what it expected, not the wrapper and the C argument number."""
    m = _RAW_ARGUMENT.match(str(exc))
    if m is None:
        raise exc
    if m.group(1) is not None:
        ctype = m.group(1)
        what = next((text for key, text in _EXPECTED if ctype.startswith(key)), "a value of another kind")
        text = "%s: an argument is not %s" % (method, what)
    else:
        text = "%s: a list holds %s entries where %s are needed" % (method, m.group(2), m.group(3))
    plain = type(exc)(text)
    plain.__cause__ = None
    plain.__suppress_context__ = True
    raise plain


class MessageDestination(object):
    """Relays the messages of a channel to a file-like object (its `write`)
    or to a callable taking the message. Setting `_terminate` to 1 from the
    writer asks the running optimization to stop."""

    def __init__(self, target):
        if hasattr(target, "write"):
            self._write = target.write
            self._flush = getattr(target, "flush", None)
        elif callable(target):
            self._write = target
            self._flush = None
        else:
            raise TypeError("a message destination needs a callable or an object with write()")
        self._terminate = 0

    def _write_wrap(self, msg):
        self._write(msg)
        if self._flush is not None:
            self._flush()


class _InfoError(Exception):
    pass


class CallbackContext(object):
    """What a callback may ask while it runs."""

    def __init__(self, cbstruct, env):
        self._cbstruct = cbstruct
        self.env = env

    @property
    def wherefrom(self):
        return _raw.get_wherefrom(self._cbstruct)

    def get_info(self, which):
        """One progress item (a ZLM_CALLBACK_INFO_* code): a float, an int or
        a 64-bit count by the item. Raises ZelmoError when the library has
        no such item here."""
        try:
            return _raw.fast_getcallbackinfo(self._cbstruct, which, _InfoError)
        except _InfoError as e:
            text, status = e.args[0]
            raise ZelmoError(status, text)

    def num_cols(self, lp):
        return _raw.cb_getnumcols(self._cbstruct, _raw.pack_env_lp_ptr(self.env.handle, lp.handle))

    def num_rows(self, lp):
        return _raw.cb_getnumrows(self._cbstruct, _raw.pack_env_lp_ptr(self.env.handle, lp.handle))

    def time(self):
        return _raw.cb_gettime(self._cbstruct)[1]

    def dettime(self):
        return _raw.cb_getdettime(self._cbstruct)[1]


class _Caller(object):
    """The callable the glue runs: it receives `_cbstruct` and `_status` as
    attributes, and its `_env` names the environment that keeps a raised
    exception for the caller."""

    def __init__(self, env, fn):
        self._env = env
        self._fn = fn

    def __call__(self):
        result = self._fn(CallbackContext(self._cbstruct, self._env))
        self._status = int(result) if result else 0


class _Holder(object):
    """The handle registered for the LP callback."""

    def __init__(self, lock):
        self._lock = lock


_CHANNELS = ("results", "warning", "error", "log")


class Env(object):
    """An environment: parameters, message channels, callbacks, and the
    problems created in it. Use it as a context manager or call close()."""

    def __init__(self):
        st = intPtr()
        e = _raw.ZLMXopenZELMO(st)
        if e is None:
            raise ZelmoError(st.value())
        self._e = e
        self._lock = _raw.init_callback_lock()
        self._holder = _Holder(self._lock)
        self._dests = []
        self._problems = []
        cells = [ZLMCHANNELptrPtr() for _ in _CHANNELS]
        self._check(_raw.ZLMXgetchannels(e, *cells))
        self.channels = dict(zip(_CHANNELS, [c.value() for c in cells]))
        # The error channel's last line names what failed (the file, the
        # index); it makes the exception's message.
        self._errors = MessageDestination(lambda msg: None)
        self._errors._error_string = None
        self._check(_raw.ZLMXaddfuncdest(e, self.channels["error"], self._errors))
        self._dests.append((self.channels["error"], self._errors))
        _raw.setpyterminate(e)

    # -- life cycle
    def close(self):
        if self._e is None:
            return
        e, self._e = self._e, None
        for lp in self._problems:
            lp._lp = None
        self._problems = []
        _raw.ZLMXsetlpcallbackfunc(e, None)
        for ch, dest in self._dests:
            _raw.ZLMXdelfuncdest(e, ch, dest)
        self._dests = []
        cell = ZLMENVptrPtr()
        cell.assign(e)
        status = _raw.ZLMXcloseZELMO(cell)
        _raw.finit_callback_lock(self._lock)
        self._lock = None
        if status:
            raise ZelmoError(status)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __del__(self):
        try:
            self.close()
        except Exception:
            pass

    @property
    def handle(self):
        if self._e is None:
            raise ValueError("the environment is closed")
        return self._e

    def _check(self, status):
        exc = _take_callback_exception(self)
        for _, dest in self._dests:
            if exc is None:
                exc = dest.__dict__.pop("_callback_exception", None)
        if exc is not None:
            _raw.unset_py_terminator()
            _reraise(exc)
        if status:
            last = self._errors._error_string
            self._errors._error_string = None
            if last and ("%5d:" % abs(status)) in last:
                raise ZelmoError(status, last.rstrip("\n"))
            raise ZelmoError(status, _error_text(self._e, status))
        return status

    # -- version
    def version(self):
        return _raw.ZLMXversion(self.handle)

    # -- parameters
    def param_number(self, which):
        """The number of a parameter given by number or by either of its
        names ("ZLM_PARAM_TILIM" or "ZLMPARAM_TimeLimit")."""
        if isinstance(which, str):
            n = intPtr()
            self._check(_raw.ZLMXgetparamnum(self.handle, which, n))
            return n.value()
        if isinstance(which, bool) or not isinstance(which, int):
            raise TypeError("a parameter is given by its number or its name, not %r" % (which,))
        return which

    def param_type(self, which):
        which = self.param_number(which)
        t = intPtr()
        self._check(_raw.ZLMXgetparamtype(self.handle, which, t))
        return t.value()

    def set_param(self, which, value):
        """Sets a parameter given by number or by either of its names."""
        which = self.param_number(which)
        t = self.param_type(which)
        if t == _raw.ZLM_PARAMTYPE_INT:
            if isinstance(value, float):
                raise TypeError("parameter %d takes an int" % which)
            self._check(_raw.ZLMXsetintparam(self.handle, which, value))
        elif t == _raw.ZLM_PARAMTYPE_LONG:
            if isinstance(value, float):
                raise TypeError("parameter %d takes an int" % which)
            self._check(_raw.ZLMXsetlongparam(self.handle, which, value))
        elif t == _raw.ZLM_PARAMTYPE_DOUBLE:
            self._check(_raw.ZLMXsetdblparam(self.handle, which, value))
        elif t == _raw.ZLM_PARAMTYPE_STRING:
            if not isinstance(value, str):
                raise TypeError("parameter %d takes a str" % which)
            self._check(_raw.ZLMXsetstrparam(self.handle, which, value))
        else:
            raise ZelmoError(_raw.ZLMERR_BAD_PARAM_NUM)

    def get_param(self, which):
        which = self.param_number(which)
        t = self.param_type(which)
        if t == _raw.ZLM_PARAMTYPE_INT:
            c = intPtr()
            self._check(_raw.ZLMXgetintparam(self.handle, which, c))
            return c.value()
        if t == _raw.ZLM_PARAMTYPE_LONG:
            c = zlmlongPtr()
            self._check(_raw.ZLMXgetlongparam(self.handle, which, c))
            return c.value()
        if t == _raw.ZLM_PARAMTYPE_DOUBLE:
            c = doublePtr()
            self._check(_raw.ZLMXgetdblparam(self.handle, which, c))
            return c.value()
        out = []
        self._check(_raw.ZLMXgetstrparam(self.handle, which, out))
        return out[0]

    # -- messages
    def add_message_destination(self, channel, target):
        """Sends the messages of a channel ("results", "warning", "error",
        "log" or a channel handle) to `target`: a file-like object, a
        callable, or a MessageDestination. Returns the destination."""
        ch = self.channels[channel] if isinstance(channel, str) else channel
        dest = target if isinstance(target, MessageDestination) else MessageDestination(target)
        self._check(_raw.ZLMXaddfuncdest(self.handle, ch, dest))
        self._dests.append((ch, dest))
        return dest

    def remove_message_destination(self, channel, dest):
        ch = self.channels[channel] if isinstance(channel, str) else channel
        for i, (c, d) in enumerate(self._dests):
            if c == ch and d is dest:
                del self._dests[i]
                self._check(_raw.ZLMXdelfuncdest(self.handle, ch, dest))
                return
        raise ValueError("no such message destination")

    # -- callbacks and termination
    def set_lp_callback(self, fn):
        """Calls fn(context) during continuous optimization; a true return
        value stops the optimization. None removes the callback."""
        h = self._holder
        caller = None if fn is None else _Caller(self, fn)
        for attr in ("_continuous_callback", "_crossover_callback", "_presolve_callback",
                     "_network_callback"):
            setattr(h, attr, caller)
        self._check(_raw.ZLMXsetlpcallbackfunc(self.handle, None if fn is None else h))

    def terminate(self):
        """Asks every running optimization of the process to stop."""
        _raw.set_py_terminator()

    # -- problems
    def create_problem(self, name="problem"):
        return Problem(self, name)

    def read(self, filename, filetype=None):
        lp = Problem(self, filename)
        lp.read(filename, filetype)
        return lp


class Problem(object):
    """A problem object of an environment."""

    def __init__(self, env, name="problem"):
        st = intPtr()
        lp = _raw.ZLMXcreateprob(env.handle, st, name)
        if lp is None:
            env._check(st.value() or _raw.ZLMERR_NO_PROBLEM)
        self.env = env
        self._lp = lp
        env._problems.append(self)

    @property
    def handle(self):
        if self._lp is None:
            raise ValueError("the problem was freed or its environment closed")
        return self._lp

    def _call(self, fn, *args):
        try:
            status = fn(self.env.handle, self.handle, *args)
        except (TypeError, ValueError, OverflowError) as exc:
            _reraise_plain(exc, _public_caller())
        return self.env._check(status)

    def free(self):
        if self._lp is None:
            return
        cell = ZLMLPptrPtr()
        cell.assign(self._lp)
        self._lp = None
        if self in self.env._problems:
            self.env._problems.remove(self)
        self.env._check(_raw.ZLMXfreeprob(self.env.handle, cell))

    # -- files
    def read(self, filename, filetype=None):
        self._call(_raw.ZLMXreadcopyprob, filename, filetype)

    def write(self, filename, filetype=None):
        self._call(_raw.ZLMXwriteprob, filename, filetype)

    # -- building
    def add_cols(self, obj, lb=None, ub=None, names=None, types=None):
        """Adds columns; types, when given, is a str of column-type letters
        ('C', 'B', 'I', 'S', 'N'), one per column."""
        n = len(obj)
        for what, seq in (("lb", lb), ("ub", ub), ("names", names), ("types", types)):
            if seq is not None and len(seq) != n:
                raise ValueError("%s holds %d entries, obj %d" % (what, len(seq), n))
        self._call(_raw.ZLMXnewcols, n, list(obj), lb and list(lb), ub and list(ub), types or "",
                   list(names) if names else [])

    def set_col_types(self, types, indices=None):
        """Sets the types of all columns (types: one letter per column) or,
        with indices, of the listed columns."""
        if indices is None:
            self._call(_raw.ZLMXcopyctype, types)
        else:
            if len(indices) != len(types):
                raise ValueError("indices and types differ in length")
            self._call(_raw.ZLMXchgctype, len(indices), list(indices), types)

    def col_types(self):
        """The column-type letters as a str ('C' for every column of an LP)."""
        n = self.num_cols
        if n == 0 or not self.is_mip:
            return "C" * n
        q = [0, n - 1]
        self._call(_raw.ZLMXgetctype, q)
        return q[0]

    def add_rows(self, rows, senses, rhs, names=None):
        """rows: a list of (indices, values) pairs, one per row; senses: a str
        of 'L', 'E', 'G' letters; rhs: right-hand sides."""
        m = len(rows)
        if len(senses) != m or len(rhs) != m or (names is not None and len(names) != m):
            raise ValueError("rows, senses, rhs and names must have one entry per row")
        beg, ind, val = [], [], []
        for idx, vals in rows:
            if len(idx) != len(vals):
                raise ValueError("a row's indices and values differ in length")
            beg.append(len(ind))
            ind.extend(idx)
            val.extend(vals)
        self._call(_raw.ZLMXaddrows, 0, m, len(ind), list(rhs), senses, beg, ind, val, [],
                   list(names) if names else [])

    def set_objsense(self, sense):
        self._call(_raw.ZLMXchgobjsen, sense)

    # -- optimization
    def _optimize(self, fn):
        _raw.unset_py_terminator()
        _raw.sigint_swap()
        try:
            status = fn(self.env.handle, self.handle)
        finally:
            _raw.sigint_restore()
        self.env._check(status)

    def lpopt(self):
        self._optimize(_raw.ZLMXlpopt)

    def primopt(self):
        self._optimize(_raw.ZLMXprimopt)

    def dualopt(self):
        self._optimize(_raw.ZLMXdualopt)

    def mipopt(self):
        """Solves the problem as a MIP with branch and cut."""
        self._optimize(_raw.ZLMXmipopt)

    def populate(self):
        """Fills the solution pool with further solutions."""
        self._optimize(_raw.ZLMXpopulate)

    def solve(self):
        """mipopt for a problem with integer columns or sets, else lpopt."""
        self._optimize(_raw.ZLMXmipopt if self.is_mip else _raw.ZLMXlpopt)

    optimize = lpopt

    # -- queries
    @property
    def num_rows(self):
        return _raw.ZLMXgetnumrows(self.env.handle, self.handle)

    @property
    def num_cols(self):
        return _raw.ZLMXgetnumcols(self.env.handle, self.handle)

    @property
    def num_nz(self):
        return _raw.ZLMXgetnumnz(self.env.handle, self.handle)

    @property
    def is_mip(self):
        """True when the problem has integer columns or special ordered sets."""
        t = _raw.ZLMXgetprobtype(self.env.handle, self.handle)
        return t in (_raw.ZLMPROB_MILP, _raw.ZLMPROB_MIQP, _raw.ZLMPROB_MIQCP)

    def status(self):
        return _raw.ZLMXgetstat(self.env.handle, self.handle)

    def _double(self, fn, *args):
        d = doublePtr()
        self._call(fn, *(args + (d,)))
        return d.value()

    def best_objval(self):
        """The best bound of the last MIP optimization."""
        return self._double(_raw.ZLMXgetbestobjval)

    def mip_gap(self):
        """The relative gap between incumbent and best bound."""
        return self._double(_raw.ZLMXgetmiprelgap)

    def node_count(self):
        """Nodes processed by the last MIP optimization."""
        return _raw.ZLMXgetnodecnt(self.env.handle, self.handle)

    def mip_iterations(self):
        """Simplex iterations of the last MIP optimization."""
        return _raw.ZLMXgetmipitcnt(self.env.handle, self.handle)

    def pool_size(self):
        """Solutions in the solution pool."""
        return _raw.ZLMXgetsolnpoolnumsolns(self.env.handle, self.handle)

    def pool_objval(self, soln):
        """Objective value of pool solution soln (-1: the incumbent)."""
        return self._double(_raw.ZLMXgetsolnpoolobjval, soln)

    def pool_x(self, soln):
        """Column values of pool solution soln (-1: the incumbent)."""
        n = self.num_cols
        if n == 0:
            return []
        a = doubleArray(n)
        self._call(_raw.ZLMXgetsolnpoolx, soln, a, 0, n - 1)
        return _raw.doubleArraytoList(a, n)

    def status_string(self, stat=None):
        out = []
        text = _raw.ZLMXgetstatstring(self.env.handle, self.status() if stat is None else stat, out)
        return text

    def objval(self):
        d = doublePtr()
        self._call(_raw.ZLMXgetobjval, d)
        return d.value()

    def _vector(self, fn, n):
        if n == 0:
            return []
        a = doubleArray(n)
        self._call(fn, a, 0, n - 1)
        return _raw.doubleArraytoList(a, n)

    def x(self):
        return self._vector(_raw.ZLMXgetx, self.num_cols)

    def dj(self):
        return self._vector(_raw.ZLMXgetdj, self.num_cols)

    def pi(self):
        return self._vector(_raw.ZLMXgetpi, self.num_rows)

    def slack(self):
        return self._vector(_raw.ZLMXgetslack, self.num_rows)

    def lb(self):
        return self._vector(_raw.ZLMXgetlb, self.num_cols)

    def ub(self):
        return self._vector(_raw.ZLMXgetub, self.num_cols)

    def obj(self):
        return self._vector(_raw.ZLMXgetobj, self.num_cols)

    def rhs(self):
        return self._vector(_raw.ZLMXgetrhs, self.num_rows)

    def senses(self):
        n = self.num_rows
        out = [0, n - 1]
        self._call(_raw.ZLMXgetsense, out)
        return out[0]

    def rows(self, begin=0, end=None):
        """The rows begin..end as (indices, values) pairs."""
        if end is None:
            end = self.num_rows - 1
        if end < begin:
            return []
        q = [0, begin, end]
        st = _raw.ZLMXgetrows(self.env.handle, self.handle, q)
        if st not in (0, _raw.ZLMERR_NEGATIVE_SURPLUS):
            self.env._check(st)
        q = [q[0], begin, end]
        self._call(_raw.ZLMXgetrows, q)
        beg, ind, val = q
        beg = beg + [len(ind)]
        return [(ind[beg[i]:beg[i + 1]], val[beg[i]:beg[i + 1]]) for i in range(end - begin + 1)]

    def _names(self, fn, n):
        if n == 0:
            return []
        q = [0, 0, n - 1]
        st = fn(self.env.handle, self.handle, q)
        if st != _raw.ZLMERR_NEGATIVE_SURPLUS:
            self.env._check(st)
            return [None] * n if st == 0 else []
        q = [q[0], 0, n - 1]
        self._call(fn, q)
        return q

    def col_names(self):
        return self._names(_raw.ZLMXgetcolname, self.num_cols)

    def row_names(self):
        return self._names(_raw.ZLMXgetrowname, self.num_rows)

    def name(self):
        q = []
        st = _raw.ZLMXgetprobname(self.env.handle, self.handle, q)
        if st != _raw.ZLMERR_NEGATIVE_SURPLUS:
            self.env._check(st)
        self._call(_raw.ZLMXgetprobname, q)
        return q[0]
