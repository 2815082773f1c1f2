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


def _raise_named(exc, what):
    """Raises exc again with what failed (a parameter, a file) after the
    library's message, unless the message names it already."""
    if what.split(" ", 1)[1].strip("'\"") in exc.message:
        raise exc
    named = ZelmoError(exc.code, "%s (%s)" % (exc.message, what))
    named.__cause__ = None
    named.__suppress_context__ = True
    raise named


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
        """Where the callback is called from, a ZLM_CALLBACK_* code."""
        return _raw.get_wherefrom(self._cbstruct)

    def get_info(self, which):
        """One progress item (a ZLM_CALLBACK_INFO_* code): a float, an int or
        a 64-bit count by the item. Raises ZelmoError when the library has
        no such item here."""
        try:
            return _raw.fast_getcallbackinfo(self._cbstruct, which, _InfoError)
        except _InfoError as e:
            # The glue raises the class with the pair (text, status) as its
            # arguments.
            text, status = e.args if len(e.args) == 2 else e.args[0]
            raise ZelmoError(status, text.rstrip("\n") if text else None)

    def num_cols(self, lp):
        """The number of columns of lp as the callback's optimization sees it."""
        return _raw.cb_getnumcols(self._cbstruct, _raw.pack_env_lp_ptr(self.env.handle, lp.handle))

    def num_rows(self, lp):
        """The number of rows of lp as the callback's optimization sees it."""
        return _raw.cb_getnumrows(self._cbstruct, _raw.pack_env_lp_ptr(self.env.handle, lp.handle))

    def time(self):
        """The wall-clock time in seconds, as the library measures it."""
        return _raw.cb_gettime(self._cbstruct)[1]

    def dettime(self):
        """The deterministic time in ticks."""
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


_SHORT_FORMS = None


def _short_forms():
    """The short forms of the parameters' new-style names: every run of
    last words of a name, each giving the lowest-numbered parameter whose
    name ends in it (the solver program's rule)."""
    global _SHORT_FORMS
    if _SHORT_FORMS is None:
        forms = {}
        for name in dir(_raw):
            if not name.startswith("ZLMPARAM_"):
                continue
            num = getattr(_raw, name)
            if not isinstance(num, int):
                continue
            words = name[len("ZLMPARAM_"):].split("_")
            for k in range(1, len(words)):
                key = "_".join(words[k:])
                if key not in forms or num < forms[key]:
                    forms[key] = num
        _SHORT_FORMS = forms
    return _SHORT_FORMS


def _short_param_number(name):
    """The parameter a short form names, from the module's named constants
    (so that a form tried in several spellings prints no error), or None."""
    for full in ("ZLM_PARAM_" + name.upper(), "ZLMPARAM_" + name):
        num = getattr(_raw, full, None)
        if isinstance(num, int):
            return num
    return _short_forms().get(name)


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
        """Frees the environment and every problem created in it; the problems' handles become
        unusable. Called by the context manager and at garbage collection."""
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
        """The environment's C handle, for the wrappers of zelmo.raw. Raises ValueError once the
        environment is closed."""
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
        """The library's version text."""
        return _raw.ZLMXversion(self.handle)

    # -- parameters
    def param_number(self, which):
        """The number of a parameter given by its number, by either of its
        names ("ZLM_PARAM_TILIM" or "ZLMPARAM_TimeLimit"), or by a short
        form as the solver program takes it: an old-style name without its
        prefix in any case ("TILIM", "epgap"), or the last words of a
        new-style name ("TimeLimit", "MIPGap"; where several names end in
        them, the lowest-numbered parameter). Raises ZelmoError naming the
        parameter when none has that name."""
        if isinstance(which, str):
            num = None if which.startswith(("ZLM_PARAM_", "ZLMPARAM_")) else _short_param_number(which)
            if num is not None:
                return num
            n = intPtr()
            status = _raw.ZLMXgetparamnum(self.handle, which, n)
            if status == 0:
                return n.value()
            self._errors._error_string = None
            raise ZelmoError(status, "%s (parameter %r)" % (_error_text(self._e, status), which))
        if isinstance(which, bool) or not isinstance(which, int):
            raise TypeError("a parameter is given by its number or its name, not %r" % (which,))
        return which

    def param_type(self, which):
        """The type of a parameter (a ZLM_PARAMTYPE_* code) given by number
        or name."""
        which = self.param_number(which)
        t = intPtr()
        self._check(_raw.ZLMXgetparamtype(self.handle, which, t))
        return t.value()

    def set_param(self, which, value):
        """Sets a parameter given by number or name (see param_number).
        Raises ZelmoError naming the parameter when the value is refused."""
        num = self.param_number(which)
        t = self.param_type(num)
        try:
            if t == _raw.ZLM_PARAMTYPE_INT:
                if isinstance(value, float):
                    raise TypeError("parameter %r takes an int" % (which,))
                self._check(_raw.ZLMXsetintparam(self.handle, num, value))
            elif t == _raw.ZLM_PARAMTYPE_LONG:
                if isinstance(value, float):
                    raise TypeError("parameter %r takes an int" % (which,))
                self._check(_raw.ZLMXsetlongparam(self.handle, num, value))
            elif t == _raw.ZLM_PARAMTYPE_DOUBLE:
                self._check(_raw.ZLMXsetdblparam(self.handle, num, value))
            elif t == _raw.ZLM_PARAMTYPE_STRING:
                if not isinstance(value, str):
                    raise TypeError("parameter %r takes a str" % (which,))
                self._check(_raw.ZLMXsetstrparam(self.handle, num, value))
            else:
                raise ZelmoError(_raw.ZLMERR_BAD_PARAM_NUM)
        except ZelmoError as exc:
            _raise_named(exc, "parameter %r" % (which,))

    def get_param(self, which):
        """The value of a parameter given by number or name."""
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
        """Removes a destination that add_message_destination added to a channel."""
        ch = self.channels[channel] if isinstance(channel, str) else channel
        for i, (c, d) in enumerate(self._dests):
            if c == ch and d is dest:
                del self._dests[i]
                self._check(_raw.ZLMXdelfuncdest(self.handle, ch, dest))
                return
        raise ValueError("no such message destination")

    # -- distributed runs
    def copy_vmconfig(self, text):
        """Sets the machine list of distributed runs from its XML text, or
        "mpi" for the ranks of an MPI run (this process being rank 0)."""
        self._check(_raw.ZLMXcopyvmconfig(self.handle, text))

    def read_vmconfig(self, filename):
        """Sets the machine list of distributed runs from an XML file."""
        status = _raw.ZLMXreadcopyvmconfig(self.handle, filename)
        try:
            self._check(status)
        except ZelmoError as exc:
            _raise_named(exc, "file %r" % (filename,))

    def clear_vmconfig(self):
        """Removes the machine list; optimizations run locally again."""
        self._check(_raw.ZLMXdelvmconfig(self.handle))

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
        """A new empty Problem in this environment, named name."""
        return Problem(self, name)

    def read(self, filename, filetype=None):
        """A new Problem holding the model file filename (MPS, LP or SAV, plain or compressed; see
        Problem.read)."""
        lp = Problem(self, filename)
        lp.read(filename, filetype)
        return lp


class Conflict(object):
    """A refined conflict: status (ZLM_STAT_CONFLICT_MINIMAL for a
    conflict, ZLM_STAT_CONFLICT_FEASIBLE when the problem is feasible),
    rows and cols, each a list of (index, ZLM_CONFLICT_* status) pairs;
    a column's status says which of its bounds is in the conflict."""

    def __init__(self, status, rows, cols):
        self.status = status
        self.rows = rows
        self.cols = cols

    def __repr__(self):
        return "Conflict(status=%r, rows=%r, cols=%r)" % (self.status, self.rows, self.cols)


class Problem(object):
    """A problem object of an environment: build it (add_cols, add_rows,
    set_col_types) or read it (read), solve it (solve or one optimizer),
    and read the outcome (status, objval, x, pi, ...)."""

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
        """The problem's C handle, for the wrappers of zelmo.raw. Raises ValueError once the problem
        is freed."""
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
        """Frees the problem; its handle becomes unusable."""
        if self._lp is None:
            return
        cell = ZLMLPptrPtr()
        cell.assign(self._lp)
        self._lp = None
        if self in self.env._problems:
            self.env._problems.remove(self)
        self.env._check(_raw.ZLMXfreeprob(self.env.handle, cell))

    # -- files
    def _file_call(self, fn, filename, *args):
        try:
            self._call(fn, filename, *args)
        except ZelmoError as exc:
            _raise_named(exc, "file %r" % (filename,))

    def read(self, filename, filetype=None):
        """Reads a model file (MPS, LP or SAV, plain or compressed; the type
        from the name unless filetype says "MPS", "LP" or "SAV") into this
        problem, replacing what it held."""
        self._file_call(_raw.ZLMXreadcopyprob, filename, filetype)

    def write(self, filename, filetype=None):
        """Writes the problem as a model file, in the format filetype or the
        name's extension gives (.mps, .lp, .sav, with .gz or .bz2)."""
        self._file_call(_raw.ZLMXwriteprob, filename, filetype)

    def write_solution(self, filename):
        """Writes the current solution as a solution file (XML)."""
        self._file_call(_raw.ZLMXsolwrite, filename)

    def read_solution(self, filename):
        """Reads a solution or MIP-start file as the start of the next
        optimization."""
        self._file_call(_raw.ZLMXreadcopysol, filename)

    def write_mipstarts(self, filename):
        """Writes every MIP start of the problem as a MIP-start file."""
        n = _raw.ZLMXgetnummipstarts(self.env.handle, self.handle)
        self._file_call(_raw.ZLMXwritemipstarts, filename, 0, n - 1)

    def read_mipstarts(self, filename):
        """Adds the MIP starts of a MIP-start file to the problem."""
        self._file_call(_raw.ZLMXreadcopymipstarts, filename)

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
        """Sets the objective sense: ZLM_MIN (1) or ZLM_MAX (-1)."""
        self._call(_raw.ZLMXchgobjsen, sense)

    # -- optimization
    def _optimize(self, fn, *args):
        _raw.unset_py_terminator()
        _raw.sigint_swap()
        try:
            status = fn(self.env.handle, self.handle, *args)
        finally:
            _raw.sigint_restore()
        self.env._check(status)

    def lpopt(self):
        """Solves the problem as an LP (or the continuous relaxation of a
        MIP) with the method ZLM_PARAM_LPMETHOD chooses (automatic by
        default). Read the outcome with status(), objval(), x() and pi()."""
        self._optimize(_raw.ZLMXlpopt)

    def primopt(self):
        """Solves the LP (or convex QP) with the primal simplex."""
        self._optimize(_raw.ZLMXprimopt)

    def dualopt(self):
        """Solves the LP (or convex QP) with the dual simplex."""
        self._optimize(_raw.ZLMXdualopt)

    def baropt(self):
        """Solves an LP, a convex QP or a QCP (second-order cone problems
        among them) with the barrier, with crossover to a basis as the
        parameters say (ZLM_PARAM_BARCROSSALG)."""
        self._optimize(_raw.ZLMXbaropt)

    def hybbaropt(self, method=_raw.ZLM_ALG_DUAL if hasattr(_raw, "ZLM_ALG_DUAL") else 2):
        """The barrier followed by crossover to a basis, finished by the
        simplex method given (ZLM_ALG_PRIMAL or ZLM_ALG_DUAL, the default;
        ZLM_ALG_NONE skips the crossover)."""
        self._optimize(_raw.ZLMXhybbaropt, method)

    def siftopt(self):
        """Solves the LP by sifting: a sequence of small LPs over a working
        set of columns, for problems with many more columns than rows."""
        self._optimize(_raw.ZLMXsiftopt)

    def qpopt(self):
        """Solves a problem with a quadratic objective with the method
        ZLM_PARAM_QPMETHOD chooses (automatic by default)."""
        self._optimize(_raw.ZLMXqpopt)

    def netopt(self, method="d"):
        """Solves an LP through its embedded network: the network simplex on
        the network part, then the simplex named by method ('d' dual, the
        default, or 'p' primal) on the whole problem."""
        if isinstance(method, str):
            if len(method) != 1:
                raise ValueError("netopt: method is one letter, 'd' or 'p', not %r" % (method,))
            method = ord(method)
        self._optimize(_raw.ZLMXhybnetopt, method)

    def mipopt(self):
        """Solves the problem as a MIP with branch and cut. Read the outcome
        with status(), objval(), best_objval(), mip_gap() and x()."""
        self._optimize(_raw.ZLMXmipopt)

    def populate(self):
        """Fills the solution pool with further solutions (pool_size(),
        pool_objval(), pool_x())."""
        self._optimize(_raw.ZLMXpopulate)

    def distmipopt(self):
        """Solves the MIP with branch and cut spread over the workers of the
        environment's machine list (Env.copy_vmconfig or
        Env.read_vmconfig); read the results as after mipopt()."""
        self._optimize(_raw.ZLMXdistmipopt)

    def solve(self):
        """Solves the problem with the optimizer its type needs: mipopt for
        integer columns or special ordered sets, qpopt for a quadratic
        objective, baropt for quadratic constraints, netopt for an LP that
        is a network (every column an arc: at most two coefficients, +1 and
        -1), and lpopt for any other LP."""
        t = self.problem_type()
        if t in (_raw.ZLMPROB_MILP, _raw.ZLMPROB_MIQP, _raw.ZLMPROB_MIQCP):
            self.mipopt()
        elif t == _raw.ZLMPROB_QP:
            self.qpopt()
        elif t == _raw.ZLMPROB_QCP:
            self.baropt()
        elif self.is_network():
            self.netopt()
        else:
            self.lpopt()

    optimize = solve

    def is_network(self):
        """True when every column of the problem is an arc of a network in
        the rows: at most two nonzero coefficients, and two only as +1 and
        -1. Such an LP solve() gives to the network optimizer."""
        n = self.num_cols
        if n == 0 or self.num_nz > 2 * n or self.problem_type() != _raw.ZLMPROB_LP:
            return False
        rows = self.rows()
        count = [0] * n
        signs = [0] * n
        for ind, val in rows:
            for j, v in zip(ind, val):
                if v not in (1.0, -1.0):
                    return False
                count[j] += 1
                signs[j] += 1 if v > 0 else -1
        return all(c < 2 or sg == 0 for c, sg in zip(count, signs))

    # -- infeasible problems
    def refine_conflict(self):
        """Finds a minimal set of rows and bounds that is infeasible on its
        own (an irreducible infeasible subsystem) and returns it as a
        Conflict; write_conflict() writes it as an LP file."""
        nrows, ncols = intPtr(), intPtr()
        self._optimize(_raw.ZLMXrefineconflict, nrows, ncols)
        return self.conflict()

    def refine_conflict_groups(self, groups, preferences=None):
        """Refines a conflict over groups of constraints. groups: a list of
        lists of (kind, index) pairs, kind one of 'lower', 'upper' (a
        column's bound), 'row', 'sos', 'indicator', 'qconstr';
        preferences: one number per group (1.0 each by default; a larger
        one keeps a group out of the conflict longer, a negative one keeps
        it in). Returns the groups' conflict statuses (ZLM_CONFLICT_*)."""
        kinds = {"lower": _raw.ZLM_CON_LOWER_BOUND, "upper": _raw.ZLM_CON_UPPER_BOUND,
                 "row": _raw.ZLM_CON_LINEAR, "qconstr": _raw.ZLM_CON_QUADRATIC, "sos": _raw.ZLM_CON_SOS,
                 "indicator": _raw.ZLM_CON_INDICATOR}
        if preferences is None:
            preferences = [1.0] * len(groups)
        if len(preferences) != len(groups):
            raise ValueError("refine_conflict_groups: one preference per group")
        beg, ind, types = [], [], []
        for g in groups:
            beg.append(len(ind))
            for kind, index in g:
                if kind not in kinds:
                    raise ValueError("refine_conflict_groups: unknown kind %r (one of %s)"
                                     % (kind, ", ".join(sorted(kinds))))
                types.append(kinds[kind])
                ind.append(index)
        self._optimize(_raw.ZLMXrefineconflictext, len(groups), len(ind), list(preferences), beg, ind,
                       types)
        if not groups:
            return []
        stat = intArray(len(groups))
        self._call(_raw.ZLMXgetconflictext, stat, 0, len(groups) - 1)
        return [stat[i] for i in range(len(groups))]

    def conflict(self):
        """The conflict of the last refine_conflict(): a Conflict with its
        status (ZLM_STAT_CONFLICT_MINIMAL, or ZLM_STAT_CONFLICT_FEASIBLE
        when the problem is feasible) and its rows and column bounds as
        (index, ZLM_CONFLICT_* status) pairs."""
        m, n = self.num_rows, self.num_cols
        stat, nr, nc = intPtr(), intPtr(), intPtr()
        rowind, rowstat = intArray(max(m, 1)), intArray(max(m, 1))
        colind, colstat = intArray(max(n, 1)), intArray(max(n, 1))
        self._call(_raw.ZLMXgetconflict, stat, rowind, rowstat, nr, colind, colstat, nc)
        rows = [(rowind[i], rowstat[i]) for i in range(nr.value())]
        cols = [(colind[j], colstat[j]) for j in range(nc.value())]
        return Conflict(stat.value(), rows, cols)

    def write_conflict(self, filename):
        """Writes the conflict of the last refinement as an LP file."""
        self._file_call(_raw.ZLMXclpwrite, filename)

    def feasopt(self, rhs=None, rng=None, lb=None, ub=None):
        """The feasibility relaxation: the least change (as
        ZLM_PARAM_FEASOPTMODE measures it) of right-hand sides, ranges and
        bounds that makes the problem feasible. Each argument is None (that
        kind may not change) or one preference per row (rhs, rng) or column
        (lb, ub); a larger preference makes a change cheaper. The relaxed
        solution is read with status(), objval() and x()."""
        m, n = self.num_rows, self.num_cols
        for what, seq, size in (("rhs", rhs, m), ("rng", rng, m), ("lb", lb, n), ("ub", ub, n)):
            if seq is not None and len(seq) != size:
                raise ValueError("feasopt: %s holds %d preferences for %d entries" % (what, len(seq), size))
        self._optimize(_raw.ZLMXfeasopt, *[None if v is None else list(v) for v in (rhs, rng, lb, ub)])

    # -- queries
    @property
    def num_rows(self):
        """The number of rows (linear constraints)."""
        return _raw.ZLMXgetnumrows(self.env.handle, self.handle)

    @property
    def num_cols(self):
        """The number of columns."""
        return _raw.ZLMXgetnumcols(self.env.handle, self.handle)

    @property
    def num_nz(self):
        """The number of nonzero coefficients of the constraint matrix."""
        return _raw.ZLMXgetnumnz(self.env.handle, self.handle)

    def problem_type(self):
        """The problem type, a ZLMPROB_* code: LP, MILP, QP, MIQP, QCP or
        MIQCP."""
        return _raw.ZLMXgetprobtype(self.env.handle, self.handle)

    def iterations(self):
        """Simplex iterations of the last continuous optimization."""
        return _raw.ZLMXgetitcnt(self.env.handle, self.handle)

    def barrier_iterations(self):
        """Barrier iterations of the last barrier optimization."""
        return _raw.ZLMXgetbaritcnt(self.env.handle, self.handle)

    @property
    def is_mip(self):
        """True when the problem has integer columns or special ordered sets."""
        t = _raw.ZLMXgetprobtype(self.env.handle, self.handle)
        return t in (_raw.ZLMPROB_MILP, _raw.ZLMPROB_MIQP, _raw.ZLMPROB_MIQCP)

    def status(self):
        """The solution status of the last optimization, a ZLM_STAT_* or ZLMMIP_* code
        (status_string() gives its text)."""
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
        """The text of a solution status, by default the current one's."""
        out = []
        text = _raw.ZLMXgetstatstring(self.env.handle, self.status() if stat is None else stat, out)
        return text

    def objval(self):
        """The objective value of the current solution; raises ZelmoError (1217) when there is none."""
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
        """The column values of the current solution; raises ZelmoError (1217) when there is none."""
        return self._vector(_raw.ZLMXgetx, self.num_cols)

    def dj(self):
        """The reduced costs of the current solution, one per column."""
        return self._vector(_raw.ZLMXgetdj, self.num_cols)

    def pi(self):
        """The dual values of the current solution, one per row."""
        return self._vector(_raw.ZLMXgetpi, self.num_rows)

    def slack(self):
        """The slacks of the rows at the current solution (right-hand side minus row activity)."""
        return self._vector(_raw.ZLMXgetslack, self.num_rows)

    def lb(self):
        """The lower bounds of the columns."""
        return self._vector(_raw.ZLMXgetlb, self.num_cols)

    def ub(self):
        """The upper bounds of the columns."""
        return self._vector(_raw.ZLMXgetub, self.num_cols)

    def obj(self):
        """The objective coefficients of the columns."""
        return self._vector(_raw.ZLMXgetobj, self.num_cols)

    def rhs(self):
        """The right-hand sides of the rows."""
        return self._vector(_raw.ZLMXgetrhs, self.num_rows)

    def senses(self):
        """The row senses as a str, one letter per row: 'L', 'E', 'G' or 'R' (ranged)."""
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
        """The column names, a list of str (None for a column without a name)."""
        return self._names(_raw.ZLMXgetcolname, self.num_cols)

    def row_names(self):
        """The row names, a list of str (None for a row without a name)."""
        return self._names(_raw.ZLMXgetrowname, self.num_rows)

    def name(self):
        """The problem's name."""
        q = []
        st = _raw.ZLMXgetprobname(self.env.handle, self.handle, q)
        if st != _raw.ZLMERR_NEGATIVE_SURPLUS:
            self.env._check(st)
        self._call(_raw.ZLMXgetprobname, q)
        return q[0]
