"""Zelmo from Python.

The extension module ``py27_zelmo1270`` holds one wrapper per C entry point
(``ZLMX`` plus the base name), the named constants, the cell and array
classes and the callback glue. This package is the thin layer above it: the
classes the glue expects (cells and arrays, callback holders, message
destinations, the status checker) and a small object interface --
:class:`Env` and :class:`Problem` -- that raises :class:`ZelmoError` for a
failed call instead of handing back a status.

    import zelmo
    with zelmo.Env() as env:
        lp = env.read("afiro.mps.gz")
        lp.lpopt()
        print(lp.status_string(), lp.objval())
"""
import sys as _sys

import py27_zelmo1270 as _raw

from ._classes import (intPtr, zlmlongPtr, doublePtr, ZLMLPptrPtr, ZLMENVptrPtr,
                       ZLMCHANNELptrPtr, intArray, doubleArray, longArray, cb_struct)
from ._env import (ZelmoError, Env, Problem, Conflict, MessageDestination, CallbackContext)


class SparsePair(object):
    """One sparse row or column: its indices (ints or names) and values,
    accepted wherever the glue takes a coefficient matrix."""

    def __init__(self, ind=(), val=()):
        if len(ind) != len(val):
            raise ValueError("ind and val differ in length")
        self.ind = list(ind)
        self.val = list(val)

    def __repr__(self):
        return "SparsePair(ind=%r, val=%r)" % (self.ind, self.val)

raw = _raw

# The named constants, at package level.
for _name in dir(_raw):
    if _name.startswith("ZLM") and not callable(getattr(_raw, _name)):
        globals()[_name] = getattr(_raw, _name)
del _name

__all__ = ["ZelmoError", "Env", "Problem", "Conflict", "SparsePair", "MessageDestination", "CallbackContext", "raw",
           "intPtr", "zlmlongPtr", "doublePtr", "ZLMLPptrPtr", "ZLMENVptrPtr",
           "ZLMCHANNELptrPtr", "intArray", "doubleArray", "longArray", "cb_struct"]
