#!/usr/bin/env python3
"""Generates the Python module's wrappers from the entry-point tables.

Every exported function that has a small-width form gets one wrapper, named
ZLMX plus the entry's base name (ZLME plus the base name for the extended
functions), which converts its Python arguments by their C types, calls the
small-width function with the interpreter lock released and converts the
result. Entries whose arguments cannot be expressed from Python (files,
function pointers, raw output buffers) are left to the hand-written wrappers
or not exposed. The module's named constants come from the same generated
tables as the C header.

Usage: gen_wrappers.py --src <source root> --gen <generated dir> --out <file.c>
"""
import argparse
import ast
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# Entries with a hand-written wrapper in py_handtuned.c.
# Entry points that run an optimization: Ctrl-C during one stops it through
# the library's termination check and raises KeyboardInterrupt when it returns.
OPTIMIZERS = {"NETprimopt", "baropt", "bendersopt", "distmipopt", "dualopt", "feasopt", "feasoptext",
              "hybbaropt", "hybnetopt", "lpopt", "mipopt", "populate", "presolve", "primopt", "qpopt",
              "refineconflict", "refineconflictext", "refinemipstartconflict", "refinemipstartconflictext",
              "robustopt", "siftopt", "strongbranch", "tuneparam", "tuneparamprobset"}

HAND = {"geterrorstring", "getstatstring", "getstrparam", "infostrparam", "getprobname",
        "getobjname", "getcolname", "getrowname", "getcols", "getrows", "getsense",
        "addfuncdest", "delfuncdest", "setlpcallbackfunc", "setnetcallbackfunc",
        "settuningcallbackfunc", "setinfocallbackfunc", "setmipcallbackfunc", "getctype",
        "setbranchcallbackfunc", "setbranchnosolncallbackfunc", "setlazyconstraintcallbackfunc",
        "setusercutcallbackfunc", "setnodecallbackfunc", "setheuristiccallbackfunc",
        "setincumbentcallbackfunc", "setsolvecallbackfunc", "getsos", "getindconstr", "getqconstr",
        "getqconstrdslack", "getpwl"}
# Entries a running callback calls: their first Python argument is the
# callback record (`_cbstruct`), which stands for the environment, the
# callback data and the where-from code; only the record of a running call is
# accepted. The information query keeps the three arguments of its own.
CB_OWN_SHAPE = {"getcallbackinfo"}
# Callback entries whose trailing arguments travel in one list, with the
# hand-written helper (py_mip_callbacks.c) that unpacks it.
CB_LISTS = {"getcallbacknodeinfo": "zpy_cb_node_info", "getcallbackseqinfo": "zpy_cb_node_info",
            "callbacksetuserhandle": "zpy_cb_set_user_handle",
            "callbacksetnodeuserhandle": "zpy_cb_set_node_user_handle"}
# The file type of these may be left out, as None.
OPTIONAL_LAST = {"readcopyprob", "writeprob"}
# Entries outside the callback actions whose int or char argument is a
# letter taken as the first character of a str (the empty str giving NUL):
# the parameter's name.
INT_SENSE = {"addindconstr": "sense", "gethist": "key", "addqconstr": "sense"}
# One letter per row or column: a str, the empty str passing NULL.
LETTERS = {"sense", "ctype", "xctype", "lu", "lutype", "rngtype"}

PTR_KINDS = {
    "ZLMCENVptr": ("zpy_t_zlmenv", "ZLMCENVptr"), "ZLMENVptr": ("zpy_t_zlmenv", "ZLMENVptr"),
    "ZLMLPptr": ("zpy_t_zlmlp", "ZLMLPptr"), "ZLMCLPptr": ("zpy_t_zlmlp", "ZLMCLPptr"),
    "ZLMNETptr": ("zpy_t_zlmnet", "ZLMNETptr"), "ZLMCNETptr": ("zpy_t_zlmnet", "ZLMCNETptr"),
    "ZLMCHANNELptr": ("zpy_t_zlmchannel", "ZLMCHANNELptr"),
}
INT_T = {"int", "ZLMDIM", "ZLMINT"}
LL_T = {"ZLMCNT", "ZLMLONG", "ZLMSIZE"}
OUT_PTR = {"int": "zpy_t_int", "ZLMDIM": "zpy_t_int", "double": "zpy_t_double",
           "ZLMCNT": "zpy_t_long_long", "ZLMLONG": "zpy_t_long_long",
           "ZLMSIZE": "zpy_t_long_long"}
VOIDPTR_T = {"void *", "void **"}
# Pointer cells: only a cell of the matching class (or the pointer proxy its
# cast gives) is taken, so the library never writes a pointer into the wrong
# kind of memory.
CELL_T = {"ZLMLPptr *": ("zpy_t_ZLMLPptrPtr", "zpy_t_p_zlmlp"),
          "ZLMCLPptr *": ("zpy_t_ZLMLPptrPtr", "zpy_t_p_zlmlp"),
          "ZLMENVptr *": ("zpy_t_ZLMENVptrPtr", "zpy_t_p_zlmenv"),
          "ZLMCHANNELptr *": ("zpy_t_ZLMCHANNELptrPtr", "zpy_t_p_zlmchannel")}
# Entries that take a matrix-address list in place of begin, index, value.
MATRIX = {"addrows": "rmatbeg", "addcols": "cmatbeg"}
# Arrays whose length is the problem's column (C) or row (R) count.
DIMS = {
    "getbase": {"cstat": "C", "rstat": "R"}, "copybase": {"cstat": "C", "rstat": "R"},
    "copystart": {"cstat": "C", "rstat": "R", "cprim": "C", "rprim": "R", "cdual": "C", "rdual": "R"},
    "binvcol": {"x": "R"}, "binvrow": {"y": "R"}, "binvacol": {"x": "R"}, "binvarow": {"z": "C"},
    "ftran": {"x": "R"}, "btran": {"y": "R"}, "getbhead": {"head": "R", "x": "R"},
    "getbasednorms": {"cstat": "C", "rstat": "R", "dnorm": "R"}, "getgrad": {"head": "R", "y": "R"},
    "getray": {"z": "C"}, "dualfarkas": {"y": "R"}, "slackfromx": {"x": "C", "slack": "R"},
    "djfrompi": {"pi": "R", "dj": "C"}, "qpdjfrompi": {"pi": "R", "x": "C", "dj": "C"},
    "feasopt": {"rhs": "R", "rng": "R", "lb": "C", "ub": "C", "qrhs": "Q"}, "copyctype": {"xctype": "C"},
    "crushx": {"x": "C"}, "uncrushx": {"x": "C"}, "crushpi": {"pi": "R"}, "uncrushpi": {"pi": "R"},
    "getpnorms": {"cnorm": "C", "rnorm": "R"}, "getdnorms": {"norm": "R", "head": "R"},
    "getsosinfeas": {"x": "C"}, "getindconstrinfeas": {"x": "C"},
    "indconstrslackfromx": {"x": "C", "indslack": "I"}, "delsetmipstarts": {"delstat": "M"},
    "delsetsos": {"delset": "S"}, "delsetsolnpoolfilters": {"delstat": "F"},
    "delsetsolnpoolsolns": {"delstat": "P"},
}
# The queries that give the problem's sizes named in DIMS, read before the call.
DIM_QUERIES = {"C": "ZLMSgetnumcols", "R": "ZLMSgetnumrows", "I": "ZLMSgetnumindconstrs", "Q": "ZLMSgetnumqconstrs",
               "M": "ZLMSgetnummipstarts", "S": "ZLMSgetnumsos", "F": "ZLMSgetsolnpoolnumfilters",
               "P": "ZLMSgetsolnpoolnumsolns"}
# Arrays whose length is another argument of the call (or "range", end - begin
# + 1), where the names alone do not tell: the MIP adders and the queries whose
# output arrays are sized by their space argument.
COUNTS = {
    "addmipstarts": {"beg": "mcnt", "effortlevel": "mcnt", "mipstartname": "mcnt",
                     "varindices": "nzcnt", "values": "nzcnt"},
    "chgmipstarts": {"mipstartindices": "mcnt", "beg": "mcnt", "effortlevel": "mcnt",
                     "varindices": "nzcnt", "values": "nzcnt"},
    "addsos": {"sostype": "numsos", "sosbeg": "numsos", "sosname": "numsos",
               "sosind": "numsosnz", "soswt": "numsosnz"},
    "addsolnpooldivfilter": {"ind": "nzcnt", "weight": "nzcnt", "refval": "nzcnt"},
    "addsolnpoolrngfilter": {"ind": "nzcnt", "val": "nzcnt"},
    "addindconstr": {"linind": "nzcnt", "linval": "nzcnt"},
    "branchcallbackbranchgeneral": {"varind": "varcnt", "varlu": "varcnt", "varbd": "varcnt"},
    "cutcallbackadd": {"cutind": "nzcnt", "cutval": "nzcnt"},
    "getcallbackbranchconstraints": {"rmatind": "rmatsz", "rmatval": "rmatsz", "rhs": "rows", "sense": "rows",
                                     "rmatbeg": "rows"},
    "cutcallbackaddlocal": {"cutind": "nzcnt", "cutval": "nzcnt"},
    "getmipstarts": {"beg": "range", "effortlevel": "range", "varindices": "startspace",
                     "values": "startspace"},
    "getorder": {"indices": "ordspace", "priority": "ordspace", "direction": "ordspace"},
    "getsolnpooldivfilter": {"ind": "space", "val": "space", "refval": "space"},
    "getsolnpoolrngfilter": {"ind": "space", "val": "space"},
    "ordread": {"indices": "numcols", "priority": "numcols", "direction": "numcols"},
}
COUNTS["copysos"] = COUNTS["addsos"]
# Name lists of these entries shorter than their count are padded with NULL
# (default names) up to it rather than refused.
PADDED_NAMES = {"addmipstarts", "addsos", "copysos"}
# Extended entries whose wrapper calls the 32-bit form (the statistics,
# histogram and quality entries have no other).
EXT_32 = {"hasvmconfig", "getnumgconstrs", "getprobstats", "gethist", "getqualitymetrics"}
# Entries whose every output cell is written: None there is refused with the
# argument's message rather than passed as NULL.
REQUIRED_OUT = {"getprobstats", "gethist", "getqualitymetrics", "getnumcores"}


def load_gen_api(src):
    sys.path.insert(0, os.path.join(src, "tools"))
    import gen_api  # noqa: E402
    return gen_api


def load_glossary(src):
    """The argument glossary the reference pages use, so a wrapper's
    argument means what the C function's does."""
    sys.path.insert(0, os.path.join(src, "tools", "docs"))
    import arg_meanings  # noqa: E402
    return arg_meanings.Glossary(os.path.join(src, "tools", "docs", "argument_meanings.tsv"))


def norm_type(t):
    t = " ".join(t.replace("*", " * ").split())
    t = t.replace("* *", "**")
    # "double const *" and "const double *" are one type.
    m = re.match(r"^(\w+) const (\*.*)$", t)
    if m:
        t = f"const {m.group(1)} {m.group(2)}"
    return t


class Param:
    def __init__(self, text, gen_api, entry_name):
        self.text = text
        self.name = gen_api.param_name(text)
        t = text[: text.rfind(self.name)] + text[text.rfind(self.name) + len(self.name):]
        self.ctype = norm_type(t.strip())
        self.kind = None
        self.decl = None
        self.typetext = self.ctype.replace(" *", " *")
        self.classify(entry_name)

    def classify(self, entry):
        t = self.ctype
        base = t.replace("const ", "").replace("volatile ", "").strip()
        callback_action = entry.startswith(("branchcallback", "getcallback", "cutcallback"))
        # A sense letter the C side takes as an int: the first character of a str.
        if (t == "int" and callback_action and self.name == "sense") or \
                (t in ("int", "char") and INT_SENSE.get(entry) == self.name):
            self.kind, self.decl, self.typetext = "firstchar", "char", "char"
        elif callback_action and t == "void *" and self.name == "userhandle":
            # The Python object itself is the node's handle.
            self.kind, self.decl = "pyobj", "void*"
        elif callback_action and t == "char *":
            self.kind, self.rec, self.decl = "outptr", "zpy_t_char", "char*"
        elif t in PTR_KINDS:
            self.kind, self.decl = "ptr", PTR_KINDS[t][1]
            self.rec = PTR_KINDS[t][0]
        elif t in INT_T:
            self.kind, self.decl = "int", "int"
        elif t in LL_T:
            self.kind, self.decl = "ll", "long long"
        elif t == "double":
            self.kind, self.decl = "double", "double"
        elif t == "char":
            self.kind, self.decl = "char", "char"
        elif t == "const char *" and self.name == "grptype":
            self.kind, self.decl, self.typetext = "grptypes", "const char*", "char const *"
        elif t == "const char *":
            if self.name in LETTERS:
                self.kind = "letters"
            else:
                self.kind = "text"
            self.decl = "const char*"
            self.typetext = "char const *"
        elif t in ("char **", "const char * const *") and not entry.startswith(("get", "info")):
            self.kind, self.decl = "names", "char**"
        elif t.startswith("const ") and t.endswith(" *") and base[:-2].strip() in OUT_PTR:
            elem = base[:-2].strip()
            self.kind = {"zpy_t_int": "in_ints", "zpy_t_double": "in_doubles",
                         "zpy_t_long_long": "in_lls"}[OUT_PTR[elem]]
            self.decl = {"in_ints": "const int*", "in_doubles": "const double*",
                         "in_lls": "const long long*"}[self.kind]
            self.typetext = f"{elem} const *"
        elif base.endswith(" *") and base[:-2].strip() in OUT_PTR and "const" not in t:
            elem = base[:-2].strip()
            self.kind, self.rec = "outptr", OUT_PTR[elem]
            self.decl = {"zpy_t_int": "int*", "zpy_t_double": "double*",
                         "zpy_t_long_long": "long long*"}[self.rec]
            if "volatile" in t:
                self.decl = "volatile int*"
        elif t in VOIDPTR_T:
            self.kind, self.decl = "voidptr", "void*"
        elif t in CELL_T:
            self.kind, self.decl = "cell", "void*"
            self.rec = CELL_T[t]
        elif t == "const void *":
            self.kind, self.decl = "bytes", "const void*"
        # Anything else (FILE *, function pointers, records, raw output
        # buffers) has no Python form here.


RESULTS = {
    "int": ("int r", "ZPyInt_FromLong(r)"),
    "ZLMCNT": ("long long r", "PyLong_FromLongLong(r)"),
    "ZLMLONG": ("long long r", "PyLong_FromLongLong(r)"),
    "ZLMSIZE": ("long long r", "PyLong_FromLongLong(r)"),
    "double": ("double r", "PyFloat_FromDouble(r)"),
    "ZLMLPptr": ("ZLMLPptr r", "r ? zpy_new_proxy((void*)r, &zpy_t_zlmlp, 0, -1) : (Py_INCREF(Py_None), Py_None)"),
    "ZLMENVptr": ("ZLMENVptr r", "r ? zpy_new_proxy((void*)r, &zpy_t_zlmenv, 0, -1) : (Py_INCREF(Py_None), Py_None)"),
    "ZLMNETptr": ("ZLMNETptr r", "r ? zpy_new_proxy((void*)r, &zpy_t_zlmnet, 0, -1) : (Py_INCREF(Py_None), Py_None)"),
    "ZLMCHANNELptr": ("ZLMCHANNELptr r", "r ? zpy_new_proxy((void*)r, &zpy_t_zlmchannel, 0, -1) : (Py_INCREF(Py_None), Py_None)"),
    "const char *": ("const char* r", "zpy_text_result(r)"),
    "char *": ("const char* r", "zpy_text_result(r)"),
    "void": (None, "(Py_INCREF(Py_None), Py_None)"),
}

ARRAY_KINDS = {"in_ints", "in_doubles", "in_lls", "outptr", "names", "letters", "bytes", "grptypes"}


def length_rules(params, entry):
    """(param index, C expression of the elements the call touches) for the
    arrays whose length follows from a count of the same call or from the
    problem's size."""
    names = {p.name: i for i, p in enumerate(params)}
    dims = DIMS.get(entry, {})
    counts = COUNTS.get(entry, {})
    rules = []
    for i, p in enumerate(params):
        counted_text = p.kind == "text" and p.name in counts
        if (p.kind not in ARRAY_KINDS and not counted_text) or p.name.endswith("_p"):
            continue
        need = None
        if p.name in counts and counts[p.name] == "rows":
            need = "(long long)zrows"
        elif p.name in counts and counts[p.name] == "range":
            need = "(long long)c%d - (long long)c%d + 1" % (names["end"], names["begin"])
        elif p.name in counts:
            need = "(long long)c%d" % names[counts[p.name]]
        elif p.name in dims:
            need = "z" + dims[p.name]
        elif p.kind == "bytes" and "length" in names:
            need = "(long long)c%d" % names["length"]
        elif "numcols" in names and p.name in ("obj", "lb", "ub", "matbeg", "matcnt", "colname"):
            need = "(long long)c%d" % names["numcols"]
        elif "numrows" in names and p.name in ("rhs", "sense", "rngval", "rowname"):
            need = "(long long)c%d" % names["numrows"]
        elif p.name in ("grppref", "grpbeg") and "grpcnt" in names:
            need = "(long long)c%d" % names["grpcnt"]
        elif p.name == "grpind" and "concnt" in names:
            need = "(long long)c%d" % names["concnt"]
        elif p.name == "rlist" and "rlen" in names:
            need = "(long long)c%d" % names["rlen"]
        elif p.name == "clist" and "clen" in names:
            need = "(long long)c%d" % names["clen"]
        elif "begin" in names and "end" in names and params[names["begin"]].kind == "int":
            need = "(long long)c%d - (long long)c%d + 1" % (names["end"], names["begin"])
        elif "cnt" in names and params[names["cnt"]].kind in ("int", "ll"):
            need = "(long long)c%d" % names["cnt"]
        elif p.name in ("rmatind", "rmatval", "cmatind", "cmatval") and "nzcnt" in names:
            need = "(long long)c%d" % names["nzcnt"]
        elif "rcnt" in names and p.name in ("rhs", "sense", "rmatbeg", "rowname", "rngval"):
            need = "(long long)c%d" % names["rcnt"]
        elif "ccnt" in names and p.name in ("obj", "lb", "ub", "ctype", "xctype", "colname", "cmatbeg"):
            need = "(long long)c%d" % names["ccnt"]
        if need is not None:
            rules.append((i, need))
    return rules


def is_callback_record(params, entry):
    return (len(params) >= 3 and params[1].name == "cbdata" and params[2].name == "wherefrom"
            and entry not in CB_OWN_SHAPE)


class Shape:
    """How an entry's C parameters reach Python: the classified parameters,
    the indices of those a Python caller passes (in order), and the
    special forms (a callback record first, a range-names list, a callback
    list) that replace the plain one-argument-per-parameter road."""

    def __init__(self, e, gen_api, width):
        self.special = None
        self.params = []
        self.pyix = []
        self.cbrec = False
        params_txt = gen_api.split_params(gen_api.width_types(e.params, width))
        if "..." in params_txt:
            self.special = "none"
            return
        if e.name in CB_LISTS:
            self.special = "cblist"
            return
        params = [Param(p, gen_api, e.name) for p in params_txt]
        self.params = params
        self.cbrec = is_callback_record(params, e.name)
        if self.cbrec:
            params[0].kind = params[1].kind = params[2].kind = "record"
            for p in params:
                p.typetext = p.typetext.replace("ZLMCNT", "ZLMLONG")
        ctypes = [p.ctype for p in params]
        if ctypes[2:] == ["char **", "char *", "ZLMSIZE", "ZLMSIZE *", "int", "int"] and \
                [p.kind for p in params[:2]] == ["ptr", "ptr"] and params[1].rec == "zpy_t_zlmlp":
            self.special = "rangenames"
            return
        # A text buffer with its space and surplus is one sized text-output list.
        for i in range(len(params) - 2):
            if ctypes[i:i + 3] == ["char *", "ZLMSIZE", "ZLMSIZE *"]:
                params[i].kind, params[i].decl = "sized", "char*"
                params[i + 1].kind, params[i + 1].decl = "sizedspace", "long long"
                params[i + 2].kind, params[i + 2].decl = "sizedsurplus", "ZLMSIZE"
        if any(p.kind is None for p in params):
            self.special = "none"
            return
        self.pyix = [i for i, p in enumerate(params) if p.kind not in ("sizedspace", "sizedsurplus")]
        if self.cbrec:
            self.pyix = [0] + self.pyix[3:]


def wrapper(pyname, cname, e, gen_api, width="S"):
    shape = Shape(e, gen_api, width)
    if shape.special == "none":
        return None
    if shape.special == "cblist":
        return (f"static PyObject* w_{pyname}(PyObject* self, PyObject* args) {{\n"
                f'    (void)self;\n    return {CB_LISTS[e.name]}(args, "{pyname}", {cname});\n}}')
    if shape.special == "rangenames":
        # Names of a range through one [storespace, begin, end] list.
        return (f"static PyObject* w_{pyname}(PyObject* self, PyObject* args) {{\n"
                f'    return zpy_range_names(args, "OOO:{pyname}", "{pyname}", {cname});\n}}')
    params, pyix, cbrec = shape.params, shape.pyix, shape.cbrec
    ret = " ".join(gen_api.width_types(e.ret, width).split())
    ret = norm_type(ret)
    if ret not in RESULTS:
        return None
    rdecl, rconv = RESULTS[ret]
    sized = next((i for i, p in enumerate(params) if p.kind == "sized"), None)
    n = len(params)
    npy = len(pyix)
    optional = e.name in OPTIONAL_LAST and n > 0 and params[-1].kind == "text"
    fmt = "O" * (npy - 1 if optional else npy) + ("|O" if optional else "") + ":" + pyname
    out = [f"static PyObject* w_{pyname}(PyObject* self, PyObject* args) {{"]
    if n:
        out.append("    PyObject " + ", ".join(f"*a{i} = Py_None" for i in pyix) + ";")
    out.append("    zpy_tmp t = {{0}, 0};")
    out.append("    int rc = 0;")
    out.append("    (void)rc; (void)self;")
    refs = ", ".join(f"&a{i}" for i in pyix)
    out.append(f'    if (!PyArg_ParseTuple(args, "{fmt}"{", " + refs if npy else ""})) return NULL;')
    for i, p in enumerate(params):
        if p.kind != "record":
            out.append(f"    {p.decl} c{i};")
    if cbrec:
        # The record first: any integer but a running call's record is
        # refused before anything is read through it.
        out.append("    CB_STRUCT* rec = zpy_cbstruct_of(a0);")
        out.append("    if (rec == NULL) return NULL;")
        out.append("    ZLMCENVptr c0 = rec->env;")
        out.append("    void* c1 = rec->cbdata;")
        out.append("    int c2 = rec->wherefrom;")
    # Once the output list is taken (and emptied), a later failure frees its
    # buffer and leaves the list empty.
    undo = ""
    for i, p in enumerate(params):
        tt = p.typetext
        if p.kind == "sized":
            out.append(f"    if (zpy_sized_begin(a{i}, &c{i + 1}, &c{i}) != 0) {{ zpy_tmp_free(&t); return NULL; }}")
            out.append(f"    c{i + 2} = 0;")
            undo = f"free(c{i}); "
            continue
        if p.kind in ("sizedspace", "sizedsurplus", "record"):
            continue
        if p.kind == "pyobj":
            out.append(f"    c{i} = (void*)a{i};")
            continue
        if p.kind == "ptr":
            conv = f"zpy_conv_ptr(a{i}, &{p.rec}, (void**)&c{i})"
        elif p.kind == "outptr":
            conv = f"zpy_conv_ptr(a{i}, &{p.rec}, (void**)&c{i})"
        elif p.kind == "voidptr":
            conv = f"zpy_conv_voidptr(a{i}, &c{i})"
        elif p.kind == "cell":
            conv = f"zpy_conv_cell(a{i}, &{p.rec[0]}, &{p.rec[1]}, &c{i})"
        elif p.kind == "bytes":
            conv = f"zpy_conv_bytes(a{i}, &c{i})"
        elif p.kind == "grptypes":
            cnt = [q.name for q in params].index("concnt")
            conv = f"zpy_conv_grouptypes(a{i}, (long long)c{cnt}, &t, &c{i})"
        elif p.kind == "int":
            conv = f"zpy_conv_int(a{i}, &c{i})"
        elif p.kind == "ll":
            conv = f"zpy_conv_ll(a{i}, &c{i})"
        elif p.kind == "double":
            conv = f"zpy_conv_double(a{i}, &c{i})"
        elif p.kind == "char":
            conv = f"zpy_conv_char(a{i}, &c{i})"
        elif p.kind == "firstchar":
            conv = f"zpy_conv_first_char(a{i}, &c{i})"
        elif p.kind == "text":
            conv = f"zpy_conv_text(a{i}, &c{i})"
        elif p.kind == "letters":
            conv = f"zpy_conv_letters(a{i}, &c{i})"
        elif p.kind == "names" and e.name in PADDED_NAMES and p.name in COUNTS[e.name]:
            cnt = [q.name for q in params].index(COUNTS[e.name][p.name])
            conv = f"zpy_conv_names_padded(a{i}, (long long)c{cnt}, &t, &c{i})"
        elif p.kind == "names":
            conv = f"zpy_conv_names(a{i}, &t, &c{i})"
        else:  # in_ints, in_doubles, in_lls
            conv = f"zpy_conv_{p.kind}(a{i}, &t, &c{i})"
        if p.kind in ("voidptr", "cell"):
            fail = 'zpy_type_error("failed to convert as void pointer!")'
        else:
            # Failures number the C parameter, so the numbers after an output
            # list count every parameter the list stands for.
            fail = f'zpy_arg_error(rc, "{pyname}", {i + 1}, "{tt}")'
        if p.kind == "outptr" and e.name in REQUIRED_OUT:
            out.append(f"    if (a{i} == Py_None) {{ {undo}zpy_tmp_free(&t); "
                       f'return zpy_arg_error(ZPY_ERR_TYPE, "{pyname}", {i + 1}, "{tt}"); }}')
        out.append(f"    if ((rc = {conv}) != 0) {{ {undo}zpy_tmp_free(&t); return {fail}; }}")
    rules = length_rules(params, e.name)
    used = sorted({n[1] for _, n in rules if n in ("z" + d for d in DIM_QUERIES)})
    lp_ix = next((i for i, p in enumerate(params) if p.kind == "ptr" and p.rec == "zpy_t_zlmlp"), None)
    if used and lp_ix is not None:
        # The problem's sizes, read before the call, bound the arrays; a size
        # is asked only when an array it bounds is given.
        ok = f"c0 != NULL && c{lp_ix} != NULL"
        for d in used:
            given = " || ".join(f"a{i} != Py_None" for i, need in rules if need == "z" + d)
            out.append(f"    long long z{d} = {ok} && ({given}) ? {DIM_QUERIES[d]}((ZLMCENVptr)c0, (ZLMCLPptr)c{lp_ix}) : 0;")
    elif used:
        rules = [r for r in rules if r[1] not in ("z" + d for d in DIM_QUERIES)]
    if any(need == "(long long)zrows" for _, need in rules):
        # The rows of the proposed child size the row arrays: a size query
        # first, whose failure is the call's.
        out.append("    int zrows = 0;")
        out.append("    {")
        out.append("        int nz_ = 0, surplus_ = 0;")
        out.append(f"        int st_ = {cname}(c0, c1, c2, c3, &zrows, &nz_, NULL, NULL, NULL, NULL, NULL, 0, &surplus_);")
        out.append("        if (st_ != 0 && st_ != ZLMERR_NEGATIVE_SURPLUS) { zpy_tmp_free(&t); return ZPyInt_FromLong(st_); }")
        out.append("    }")
    for i, need in rules:
        if params[i].kind == "names" and e.name in PADDED_NAMES:
            continue
        # A str passed in place is read as far as the count, so even the
        # empty one must hold that many characters.
        check = "zpy_check_text_len" if params[i].kind == "text" else "zpy_check_len"
        out.append(f'    if ({check}(a{i}, {need}, "{pyname}", {i + 1}) != 0) '
                   f"{{ {undo}zpy_tmp_free(&t); return NULL; }}")

    def arg(i, p):
        if p.kind == "sizedsurplus":
            return f"&c{i}"
        return f"({pdecl_cast(p)})c{i}"
    call = f"{cname}({', '.join(arg(i, p) for i, p in enumerate(params))})"
    handle = next((i for i, p in enumerate(params) if p.kind == "pyobj"), None)
    if handle is not None:
        # The node the call makes owns one reference to its handle object; a
        # call that fails makes no node, and the reference comes back.
        out.append(f"    Py_INCREF(a{handle});")
        out.append(f"    {rdecl};")
        out.append(f"    Py_BEGIN_ALLOW_THREADS r = {call}; Py_END_ALLOW_THREADS")
        out.append(f"    if (r != 0) Py_DECREF(a{handle});")
    elif rdecl and e.name in OPTIMIZERS and params and params[0].typetext.strip().startswith("ZLM") \
            and "ENVptr" in params[0].typetext:
        out.append(f"    {rdecl};")
        out.append("    zpy_interrupt_begin((ZLMCENVptr)c0);")
        out.append(f"    Py_BEGIN_ALLOW_THREADS r = {call}; Py_END_ALLOW_THREADS")
        out.append("    if (zpy_interrupt_end()) { zpy_tmp_free(&t); return NULL; }")
    elif rdecl:
        out.append(f"    {rdecl};")
        out.append(f"    Py_BEGIN_ALLOW_THREADS r = {call}; Py_END_ALLOW_THREADS")
    else:
        out.append(f"    Py_BEGIN_ALLOW_THREADS {call}; Py_END_ALLOW_THREADS")
    out.append("    zpy_tmp_free(&t);")
    if sized is not None:
        out.append(f"    PyObject* res = {rconv};")
        out.append(f"    if (zpy_sized_end(a{sized}, c{sized + 1}, c{sized}, c{sized + 2}, r, res) < 0) Py_CLEAR(res);")
        out.append("    return res;")
    else:
        out.append(f"    return {rconv};")
    out.append("}")
    if e.name in MATRIX:
        pos = [p.name for p in params].index(MATRIX[e.name])
        out[0] = out[0].replace(f"w_{pyname}(", f"w_{pyname}_flat(")
        out.append(f"static PyObject* w_{pyname}(PyObject* self, PyObject* args) {{")
        out.append(f"    /* A CHBmat list at position {pos + 1} stands for begin, index and value. */")
        out.append(f"    if (PyTuple_Check(args) && PyTuple_GET_SIZE(args) == {n - 2}) {{")
        out.append(f'        PyObject* full = zpy_splice_matrix(args, {pos}, "{pyname}");')
        out.append("        if (full == NULL) return NULL;")
        out.append(f"        PyObject* r = w_{pyname}_flat(self, full);")
        out.append("        Py_DECREF(full);")
        out.append("        return r;")
        out.append("    }")
        out.append(f"    return w_{pyname}_flat(self, args);")
        out.append("}")
    return "\n".join(out)


def pdecl_cast(p):
    # The C prototype's own type, so const and the width types line up.
    t = p.ctype
    if p.kind in ("int",):
        return "int"
    if p.kind == "ll":
        return t
    return t


def constants(gen_dir):
    rows = []
    seen = set()
    for fn in ("zelmo_constants.py", "zelmo_params.py"):
        path = os.path.join(gen_dir, fn)
        if not os.path.exists(path):
            continue
        with open(path, encoding="utf-8") as f:
            for line in f:
                line = line.strip()
                if not line or line.startswith("#") or "=" not in line:
                    continue
                name, val = [x.strip() for x in line.split("=", 1)]
                v = ast.literal_eval(val)
                if isinstance(v, str):
                    s = v.encode("unicode_escape").decode("ascii").replace('"', '\\"')
                    rows.append(f'    {{"{name}", \'s\', 0, 0.0, "{s}"}},')
                elif isinstance(v, float):
                    rows.append(f'    {{"{name}", \'d\', 0, {v!r}, NULL}},')
                elif -2**31 <= v < 2**31 and name != "ZLM_BIGLONG":
                    rows.append(f'    {{"{name}", \'i\', {v}, 0.0, NULL}},')
                else:
                    rows.append(f'    {{"{name}", \'l\', {v}LL, 0.0, NULL}},')
                seen.add(name)
    # Names the headers define beyond the Python tables (the new-style
    # parameter names) are plain integers.
    for fn in ("zelmo_constants.h", "zelmo_params.h"):
        path = os.path.join(gen_dir, "zelmo", fn)
        if not os.path.exists(path):
            continue
        with open(path, encoding="utf-8") as f:
            for line in f:
                m = re.match(r"#define (ZLM\w+) \(?(-?\d+)\)?\s*(/\*.*)?$", line.strip())
                if m and m.group(1) not in seen:
                    seen.add(m.group(1))
                    rows.append(f'    {{"{m.group(1)}", \'i\', {m.group(2)}, 0.0, NULL}},')
    return rows


# What a Python caller passes for each kind of C parameter.
PASS = {
    "ptr": "handle", "int": "int", "ll": "int", "double": "float", "char": "str of one letter or int",
    "firstchar": "str, its first letter", "text": "str", "letters": "str, one letter per entry",
    "grptypes": "str or list of ints, one ZLM_CON_* kind per member", "names": "list of str",
    "in_ints": "list of int or intArray", "in_doubles": "list of float or doubleArray",
    "in_lls": "list of int or longArray", "voidptr": "object or None",
    "cell": "pointer cell (ZLMLPptrPtr, ZLMENVptrPtr, ZLMCHANNELptrPtr)", "bytes": "bytes",
    "sized": "list the call fills with the text (its length is the space)", "record": "callback record",
    "pyobj": "object kept as the node's handle",
}


def py_args(e, gen_api, width, glossary):
    """(Python argument name, C type, meaning, what to pass) for the
    wrapper's arguments, or None where the wrapper's arguments are not one
    per C parameter."""
    shape = Shape(e, gen_api, width)
    if shape.special is not None:
        return None
    out = []
    for i in shape.pyix:
        p = shape.params[i]
        meaning = glossary.meaning(e.name, p.name)
        if shape.cbrec and i == 0:
            out.append(("cbstruct", "callback record",
                        "the record the library passed to the callback, standing for env, cbdata "
                        "and wherefrom", PASS["record"]))
        elif p.kind == "outptr":
            out.append((p.name, p.ctype, meaning, OUT_PASS.get(p.rec, "a cell the call writes, or None")))
        else:
            out.append((p.name, p.ctype, meaning, PASS.get(p.kind, "value")))
    return out


# Output arguments: the cell for one value, the array for several.
OUT_PASS = {"zpy_t_int": "intPtr or intArray the call writes, or None",
            "zpy_t_double": "doublePtr or doubleArray the call writes, or None",
            "zpy_t_long_long": "zlmlongPtr or longArray the call writes, or None",
            "zpy_t_char": "list the call fills with the text"}


def docstring(e, cname, args=None, pyname=None):
    """The wrapper's docstring: its signature (which inspect.signature
    reads), the entry table's description, each argument with its C type,
    its meaning and what a Python caller passes, and the C function it
    calls."""
    summary = e.summary.strip() or "No description."
    if args is None or pyname is None:
        return "%s\n\nCalls %s; returns its result." % (summary, cname)
    names = [a[0] for a in args]
    if e.name in OPTIONAL_LAST and names:
        names[-1] += "=None"
    lines = ["%s(%s)" % (pyname, ", ".join(names)), "--", "", summary, ""]
    if args:
        lines.append("Arguments:")
        for name, ctype, meaning, how in args:
            if meaning:
                lines.append("  %s (%s): %s; %s" % (name, ctype, meaning, how))
            else:
                lines.append("  %s (%s): %s" % (name, ctype, how))
        lines.append("")
    lines.append("Calls %s; returns its result (for a status, 0 or an error code)." % cname)
    return "\n".join(lines)


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--src", required=True)
    ap.add_argument("--gen", required=True)
    ap.add_argument("--out", required=True)
    a = ap.parse_args()
    gen_api = load_gen_api(a.src)
    entries = gen_api.gen_entries(a.src)
    glossary = load_glossary(a.src)
    bodies, table, skipped, docs = [], [], [], []
    seen = set()
    for e in sorted(entries, key=lambda e: e.name.lower()):
        for w, cname in e.exported():
            if e.name in EXT_32:
                # These call the 32-bit extended entry, as their name says.
                if w != "32":
                    continue
                pyname = cname
            elif e.name == "NETextract":
                # The one wrapper that keeps the name of the 32-bit network
                # entry point it calls.
                if w != "32":
                    continue
                pyname = cname
            elif w != "S":
                continue
            elif e.feature == "ext" or cname.startswith("ZLMSE"):
                pyname = "ZLME" + e.name
            else:
                pyname = "ZLMX" + e.name
            if pyname in seen:
                continue
            if e.name in HAND:
                # Written by hand in py_handtuned.c; the module gives it this
                # docstring when it builds its method table.
                seen.add(pyname)
                docs.append(f'    {{"{pyname}", {c_string(docstring(e, cname))}}},')
                continue
            width = "32" if e.name in EXT_32 else "S"
            body = wrapper(pyname, cname, e, gen_api, width)
            if body is None:
                skipped.append(pyname)
                continue
            seen.add(pyname)
            bodies.append(body)
            doc = docstring(e, cname, py_args(e, gen_api, width, glossary), pyname)
            table.append(f'    {{"{pyname}", w_{pyname}, METH_VARARGS, {c_string(doc)}}},')
    lines = ["/* Generated by src/python/gen_wrappers.py from the entry-point tables: do not edit. */",
             '#include "py_binding.h"', ""]
    lines += bodies
    lines.append("")
    lines.append("PyMethodDef zpy_generated_methods[] = {")
    lines += table
    lines.append("    {NULL, NULL, 0, NULL}};")
    lines.append("")
    lines.append("const zpy_doc zpy_entry_docs[] = {")
    lines += docs
    lines.append("    {NULL, NULL}};")
    lines.append("")
    lines.append("const zpy_constant zpy_constants[] = {")
    lines += constants(a.gen)
    lines.append("    {NULL, 0, 0, 0.0, NULL}};")
    lines.append("")
    lines.append("/* Entries without a Python form: " + ", ".join(skipped) + " */")
    text = "\n".join(lines) + "\n"
    if os.path.exists(a.out):
        with open(a.out, encoding="utf-8") as f:
            if f.read() == text:
                return
    os.makedirs(os.path.dirname(a.out), exist_ok=True)
    with open(a.out, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
