/* What a Python callable can do while its callback runs: look up names,
 * read counts, clocks and progress items, re-optimize or change the node's
 * LP, and map vectors to the presolved problem. Each function takes the
 * `_cbstruct` integer of the running call; most also take the packed pair
 * of the environment and the problem. */
#include "py_binding.h"

#include <stdlib.h>
#include <string.h>

/* The problem named by item 1 of a packed pair (or a problem proxy). */
static int pair_problem(PyObject* pair, ZLMCLPptr* lp) {
    PyObject* item = pair;
    if (PyList_Check(pair) && PyList_GET_SIZE(pair) == 2) item = PyList_GET_ITEM(pair, 1);
    void* p = NULL;
    if (ZPyInt_Check(item)) {
        p = PyLong_AsVoidPtr(item);
        if (p == NULL && PyErr_Occurred()) return -1;
    } else if (zpy_conv_ptr(item, &zpy_t_zlmlp, &p) != 0) {
        PyErr_SetString(PyExc_TypeError, "expected the packed pair of pack_env_lp_ptr");
        return -1;
    }
    *lp = (ZLMCLPptr)p;
    return 0;
}

static PyObject* status_list1(int st, PyObject* v) {
    if (v == NULL) return NULL;
    return Py_BuildValue("[iN]", st, v);
}

/* A list of floats copied into a new array of at least `min` entries (the
 * rest 0.0); NULL with an error set on failure. */
static double* floats_of(PyObject* l, Py_ssize_t min, Py_ssize_t* n_out) {
    PyObject* seq = PySequence_Fast(l, "expected a list of numbers");
    if (seq == NULL) return NULL;
    Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
    Py_ssize_t sz = n > min ? n : min;
    double* a = (double*)calloc((size_t)(sz > 0 ? sz : 1), sizeof(double));
    if (a == NULL) {
        Py_DECREF(seq);
        PyErr_NoMemory();
        return NULL;
    }
    for (Py_ssize_t i = 0; i < n; ++i) {
        a[i] = PyFloat_AsDouble(PySequence_Fast_GET_ITEM(seq, i));
        if (a[i] == -1.0 && PyErr_Occurred()) {
            Py_DECREF(seq);
            free(a);
            return NULL;
        }
    }
    Py_DECREF(seq);
    *n_out = n;
    return a;
}

static PyObject* floats_list(const double* a, long long n) {
    PyObject* l = PyList_New(n);
    for (long long i = 0; l != NULL && i < n; ++i) {
        PyObject* f = PyFloat_FromDouble(a[i]);
        if (f == NULL) {
            Py_CLEAR(l);
            break;
        }
        PyList_SET_ITEM(l, i, f);
    }
    return l;
}

/* ---- name look-ups and counts ------------------------------------------- */

typedef int (*index_fn)(ZLMCENVptr, ZLMCLPptr, const char*, int*);

static PyObject* cb_index(PyObject* args, const char* fmt, index_fn f) {
    PyObject *ctx, *pair, *name;
    ZLMCLPptr lp;
    if (!PyArg_ParseTuple(args, fmt, &ctx, &pair, &name)) return NULL;
    CB_STRUCT* s = zpy_cbstruct_of(ctx);
    if (s == NULL || pair_problem(pair, &lp) < 0) return NULL;
    const char* text;
    if (zpy_conv_text(name, &text) != 0 || text == NULL) return zpy_type_error("expected a name");
    int index = 0, st = f(s->env, lp, text, &index);
    return Py_BuildValue("[ii]", st, st == 0 ? index : 0);
}

static PyObject* c_getcolindex(PyObject* x, PyObject* a) { return cb_index(a, "OOO:cb_getcolindex", ZLMLgetcolindex); }
static PyObject* c_getrowindex(PyObject* x, PyObject* a) { return cb_index(a, "OOO:cb_getrowindex", ZLMLgetrowindex); }
static PyObject* c_getqconstrindex(PyObject* x, PyObject* a) {
    return cb_index(a, "OOO:cb_getqconstrindex", ZLMLgetqconstrindex);
}
static PyObject* c_getsosindex(PyObject* x, PyObject* a) { return cb_index(a, "OOO:cb_getsosindex", ZLMLgetsosindex); }

typedef int (*count_fn)(ZLMCENVptr, ZLMCLPptr);

static PyObject* cb_count(PyObject* args, const char* fmt, count_fn f) {
    PyObject *ctx, *pair;
    ZLMCLPptr lp;
    if (!PyArg_ParseTuple(args, fmt, &ctx, &pair)) return NULL;
    CB_STRUCT* s = zpy_cbstruct_of(ctx);
    if (s == NULL || pair_problem(pair, &lp) < 0) return NULL;
    return ZPyInt_FromLong(f(s->env, lp));
}

static PyObject* c_getnumcols(PyObject* x, PyObject* a) { return cb_count(a, "OO:cb_getnumcols", ZLMLgetnumcols); }
static PyObject* c_getnumrows(PyObject* x, PyObject* a) { return cb_count(a, "OO:cb_getnumrows", ZLMLgetnumrows); }
static PyObject* c_getnumqconstrs(PyObject* x, PyObject* a) {
    return cb_count(a, "OO:cb_getnumqconstrs", ZLMLgetnumqconstrs);
}
static PyObject* c_getnumsos(PyObject* x, PyObject* a) { return cb_count(a, "OO:cb_getnumsos", ZLMLgetnumsos); }

/* ---- clocks ------------------------------------------------------------- */

static PyObject* cb_clock(PyObject* args, const char* fmt, int det) {
    PyObject* ctx;
    if (!PyArg_ParseTuple(args, fmt, &ctx)) return NULL;
    CB_STRUCT* s = zpy_cbstruct_of(ctx);
    if (s == NULL) return NULL;
    double v = 0.0;
    int st = det ? ZLMLgetdettime(s->env, &v) : ZLMLgettime(s->env, &v);
    return Py_BuildValue("[id]", st, st == 0 ? v : 0.0);
}
static PyObject* c_gettime(PyObject* x, PyObject* a) { return cb_clock(a, "O:cb_gettime", 0); }
static PyObject* c_getdettime(PyObject* x, PyObject* a) { return cb_clock(a, "O:cb_getdettime", 1); }

/* ---- the node's LP ------------------------------------------------------------ */

static int node_lp(CB_STRUCT* s, ZLMLPptr* lp) {
    *lp = NULL;
    return ZLMLgetcallbacknodelp(s->env, s->cbdata, s->wherefrom, lp);
}

static PyObject* c_getstat(PyObject* x, PyObject* args) {
    PyObject* ctx;
    if (!PyArg_ParseTuple(args, "O:cb_getstat", &ctx)) return NULL;
    CB_STRUCT* s = zpy_cbstruct_of(ctx);
    if (s == NULL) return NULL;
    ZLMLPptr lp;
    int st = node_lp(s, &lp);
    if (st != 0) return Py_BuildValue("[ii]", st, 0);
    return Py_BuildValue("[ii]", 0, ZLMLgetstat(s->env, lp));
}

static PyObject* c_solninfo(PyObject* x, PyObject* args) {
    PyObject* ctx;
    if (!PyArg_ParseTuple(args, "O:cb_solninfo", &ctx)) return NULL;
    CB_STRUCT* s = zpy_cbstruct_of(ctx);
    if (s == NULL) return NULL;
    ZLMLPptr lp;
    int pf = 0, df = 0, st = node_lp(s, &lp);
    if (st == 0) st = ZLMLsolninfo(s->env, lp, NULL, NULL, &pf, &df);
    if (st != 0) return Py_BuildValue("[iii]", st, 0, 0);
    return Py_BuildValue("[iii]", 0, pf, df);
}

static PyObject* cb_opt(PyObject* args, const char* fmt, char which) {
    PyObject* ctx;
    if (!PyArg_ParseTuple(args, fmt, &ctx)) return NULL;
    CB_STRUCT* s = zpy_cbstruct_of(ctx);
    if (s == NULL) return NULL;
    int st;
    Py_BEGIN_ALLOW_THREADS ZLMLPptr lp;
    st = node_lp(s, &lp);
    if (st == 0) {
        switch (which) {
            case 'p': st = ZLMLprimopt(s->env, lp); break;
            case 'd': st = ZLMLdualopt(s->env, lp); break;
            case 'b': st = ZLMLhybbaropt(s->env, lp, ZLM_ALG_AUTOMATIC); break;
            default: st = ZLMLhybnetopt(s->env, lp, ZLM_ALG_DUAL); break;
        }
    }
    Py_END_ALLOW_THREADS
    return ZPyInt_FromLong(st);
}
static PyObject* c_primopt(PyObject* x, PyObject* a) { return cb_opt(a, "O:cb_primopt", 'p'); }
static PyObject* c_dualopt(PyObject* x, PyObject* a) { return cb_opt(a, "O:cb_dualopt", 'd'); }
static PyObject* c_hybbaropt(PyObject* x, PyObject* a) { return cb_opt(a, "O:cb_hybbaropt", 'b'); }
static PyObject* c_hybnetopt(PyObject* x, PyObject* a) { return cb_opt(a, "O:cb_hybnetopt", 'n'); }

static PyObject* c_copystart(PyObject* x, PyObject* args) {
    PyObject *ctx, *xl, *pil;
    if (!PyArg_ParseTuple(args, "OOO:cb_copystart", &ctx, &xl, &pil)) return NULL;
    CB_STRUCT* s = zpy_cbstruct_of(ctx);
    if (s == NULL) return NULL;
    ZLMLPptr lp;
    int st = node_lp(s, &lp);
    if (st != 0) return ZPyInt_FromLong(st);
    Py_ssize_t k = 0, kp = 0;
    /* Shorter lists are padded with zeros to the node LP's size, so the
     * library never reads past them. */
    double* xv = floats_of(xl, ZLMLgetnumcols(s->env, lp), &k);
    if (xv == NULL) return NULL;
    double* pv = floats_of(pil, ZLMLgetnumrows(s->env, lp), &kp);
    if (pv == NULL) {
        free(xv);
        return NULL;
    }
    st = ZLMLcopystart(s->env, lp, NULL, NULL, k > 0 ? xv : NULL, NULL, NULL, kp > 0 ? pv : NULL);
    free(xv);
    free(pv);
    return ZPyInt_FromLong(st);
}

static PyObject* c_chgbds(PyObject* x, PyObject* args) {
    PyObject *ctx, *il, *lu, *bl;
    if (!PyArg_ParseTuple(args, "OOOO:cb_chgbds", &ctx, &il, &lu, &bl)) return NULL;
    CB_STRUCT* s = zpy_cbstruct_of(ctx);
    if (s == NULL) return NULL;
    ZLMLPptr lp;
    int st = node_lp(s, &lp);
    if (st != 0) return ZPyInt_FromLong(st);
    Py_ssize_t n = PySequence_Size(il);
    if (n < 0) return NULL;
    if (n == 0) return ZPyInt_FromLong(0);
    const char* letters;
    if (zpy_conv_text(lu, &letters) != 0 || letters == NULL || (Py_ssize_t)strlen(letters) != n ||
        PySequence_Size(bl) != n) {
        PyErr_Clear();
        return zpy_type_error("cb_chgbds needs indices, bound kinds and bounds of one length");
    }
    zpy_tmp t = {{0}, 0};
    const int* ind;
    const double* bd;
    PyObject* il2 = PySequence_List(il);
    PyObject* bl2 = il2 ? PySequence_List(bl) : NULL;
    if (bl2 == NULL || zpy_conv_in_ints(il2, &t, &ind) != 0 || zpy_conv_in_doubles(bl2, &t, &bd) != 0) {
        Py_XDECREF(il2);
        Py_XDECREF(bl2);
        zpy_tmp_free(&t);
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "cb_chgbds needs int indices and float bounds");
        return NULL;
    }
    st = ZLMLchgbds(s->env, lp, (int)n, ind, letters, bd);
    Py_DECREF(il2);
    Py_DECREF(bl2);
    zpy_tmp_free(&t);
    return ZPyInt_FromLong(st);
}

/* ---- the problem's own vectors ----------------------------------------------- */

typedef int (*fromx_fn)(ZLMCENVptr, ZLMCLPptr, const double*, double*);

static PyObject* cb_fromx(PyObject* args, const char* fmt, fromx_fn f, count_fn outcount) {
    PyObject *ctx, *pair, *xl;
    ZLMCLPptr lp;
    if (!PyArg_ParseTuple(args, fmt, &ctx, &pair, &xl)) return NULL;
    CB_STRUCT* s = zpy_cbstruct_of(ctx);
    if (s == NULL || pair_problem(pair, &lp) < 0) return NULL;
    int ncols = ZLMLgetnumcols(s->env, lp), m = outcount(s->env, lp);
    Py_ssize_t k;
    double* xv = floats_of(xl, ncols, &k);
    if (xv == NULL) return NULL;
    if (k != ncols) {
        free(xv);
        PyErr_Format(PyExc_ValueError, "x holds %zd values for %d columns", k, ncols);
        return NULL;
    }
    double* out = (double*)calloc((size_t)(m > 0 ? m : 1), sizeof(double));
    if (out == NULL) {
        free(xv);
        return PyErr_NoMemory();
    }
    int st = f(s->env, lp, xv, out);
    PyObject* r = st == 0 ? status_list1(0, floats_list(out, m)) : PyErr_NoMemory();
    free(xv);
    free(out);
    return r;
}

static PyObject* c_slackfromx(PyObject* x, PyObject* a) {
    return cb_fromx(a, "OOO:cb_slackfromx", ZLMLslackfromx, ZLMLgetnumrows);
}
static PyObject* c_qconstrslackfromx(PyObject* x, PyObject* a) {
    return cb_fromx(a, "OOO:cb_qconstrslackfromx", ZLMLqconstrslackfromx, ZLMLgetnumqconstrs);
}

static PyObject* c_crushx(PyObject* x, PyObject* args) {
    PyObject *ctx, *pair, *xl;
    ZLMCLPptr lp, red = NULL;
    if (!PyArg_ParseTuple(args, "OOO:cb_crushx", &ctx, &pair, &xl)) return NULL;
    CB_STRUCT* s = zpy_cbstruct_of(ctx);
    if (s == NULL || pair_problem(pair, &lp) < 0) return NULL;
    if (ZLMLgetredlp(s->env, lp, &red) != 0) return PyErr_NoMemory();
    if (red == NULL) Py_RETURN_NONE;
    int ncols = ZLMLgetnumcols(s->env, lp), m = ZLMLgetnumcols(s->env, red);
    Py_ssize_t k;
    double* xv = floats_of(xl, ncols, &k);
    if (xv == NULL) return NULL;
    if (k != ncols) {
        free(xv);
        PyErr_Format(PyExc_ValueError, "x holds %zd values for %d columns", k, ncols);
        return NULL;
    }
    double* out = (double*)calloc((size_t)(m > 0 ? m : 1), sizeof(double));
    if (out == NULL) {
        free(xv);
        return PyErr_NoMemory();
    }
    int st = ZLMLcrushx(s->env, lp, xv, out);
    PyObject* r = st == 0 ? status_list1(0, floats_list(out, m)) : Py_BuildValue("[iO]", st, Py_None);
    free(xv);
    free(out);
    return r;
}

static PyObject* c_crushpi(PyObject* x, PyObject* args) {
    PyObject *ctx, *pair, *pil;
    ZLMCLPptr lp, red = NULL;
    if (!PyArg_ParseTuple(args, "OOO:cb_crushpi", &ctx, &pair, &pil)) return NULL;
    CB_STRUCT* s = zpy_cbstruct_of(ctx);
    if (s == NULL || pair_problem(pair, &lp) < 0) return NULL;
    int st = ZLMLgetredlp(s->env, lp, &red);
    if (st == 0 && red == NULL) Py_RETURN_NONE;
    return ZPyInt_FromLong(st);
}

static PyObject* c_getobj(PyObject* x, PyObject* args) {
    PyObject *ctx, *pair, *bo, *eo;
    ZLMCLPptr lp;
    int b, e, rc;
    if (!PyArg_ParseTuple(args, "OOOO:cb_getobj", &ctx, &pair, &bo, &eo)) return NULL;
    CB_STRUCT* s = zpy_cbstruct_of(ctx);
    if (s == NULL || pair_problem(pair, &lp) < 0) return NULL;
    if ((rc = zpy_conv_int(bo, &b)) != 0) return zpy_arg_error(rc, "cb_getobj", 3, "int");
    if ((rc = zpy_conv_int(eo, &e)) != 0) return zpy_arg_error(rc, "cb_getobj", 4, "int");
    if (e < b) return Py_BuildValue("[iN]", 0, PyList_New(0));
    long long n = (long long)e - b + 1;
    double* out = (double*)calloc((size_t)n, sizeof(double));
    if (out == NULL) return PyErr_NoMemory();
    int st = ZLMLgetobj(s->env, lp, out, b, e);
    PyObject* r = st == 0 ? status_list1(0, floats_list(out, n)) : PyErr_NoMemory();
    free(out);
    return r;
}

static PyObject* c_getprestat_c(PyObject* x, PyObject* args) {
    PyObject *ctx, *pair;
    ZLMCLPptr lp;
    if (!PyArg_ParseTuple(args, "OO:cb_getprestat_c", &ctx, &pair)) return NULL;
    CB_STRUCT* s = zpy_cbstruct_of(ctx);
    if (s == NULL || pair_problem(pair, &lp) < 0) return NULL;
    int n = ZLMLgetnumcols(s->env, lp), pre = 0;
    int* cs = (int*)calloc((size_t)(n > 0 ? n : 1), sizeof(int));
    if (cs == NULL) return PyErr_NoMemory();
    int st = ZLMLgetprestat(s->env, lp, &pre, cs, NULL, NULL, NULL);
    PyObject* r;
    if (st != 0) {
        r = PyErr_NoMemory();
    } else if (pre == 0) {
        Py_INCREF(Py_None);
        r = Py_None;
    } else {
        PyObject* l = PyList_New(n);
        for (int i = 0; l != NULL && i < n; ++i) PyList_SET_ITEM(l, i, ZPyInt_FromLong(cs[i]));
        r = l ? Py_BuildValue("[iN]", 0, l) : NULL;
    }
    free(cs);
    return r;
}

/* ---- callback information and texts ------------------------------------------ */

/* The value kind of a progress item: 'd' double, 'i' int, 'l' 64-bit. */
static char info_kind(int code) {
    switch (code) {
        case 1: case 2: case 3: case 4: case 18: case 19: case 27: case 28: case 29: case 101: case 102:
        case 106: case 114: case 116: case 118: case 121: case 125: case 127: case 128: case 129:
        case 130: case 131: case 132:
            return 'd';
        case 5: case 6: case 12: case 13: case 14: case 107: case 108: case 109: case 110: case 111:
        case 112: case 113: case 115: case 117: case 119: case 120: case 122: case 123: case 124:
        case 126: case 133: case 134: case 135: case 136:
            return 'i';
        case 20: case 21: case 22: case 23: case 24: case 25: case 26: case 140: case 141: case 142:
            return 'l';
        default:
            return 0;
    }
}

static PyObject* c_fast_getcallbackinfo(PyObject* x, PyObject* args) {
    PyObject *ctx, *wi, *exc;
    int which, rc;
    if (!PyArg_ParseTuple(args, "OOO:fast_getcallbackinfo", &ctx, &wi, &exc)) return NULL;
    CB_STRUCT* s = zpy_cbstruct_of(ctx);
    if (s == NULL) return NULL;
    if ((rc = zpy_conv_int(wi, &which)) != 0) return zpy_arg_error(rc, "fast_getcallbackinfo", 2, "int");
    char kind = info_kind(which);
    if (kind == 0) return PyErr_NoMemory();
    union {
        int i;
        long long l;
        double d;
    } u;
    memset(&u, 0, sizeof u);
    int st;
    Py_BEGIN_ALLOW_THREADS st = ZLMLgetcallbackinfo(s->env, s->cbdata, s->wherefrom, which, &u);
    Py_END_ALLOW_THREADS
    if (st == 0) {
        if (kind == 'd') return PyFloat_FromDouble(u.d);
        if (kind == 'l') return PyLong_FromLongLong(u.l);
        return ZPyInt_FromLong(u.i);
    }
    if (PyErr_Occurred()) return NULL;
    char buf[ZLMMESSAGEBUFSIZE];
    buf[0] = 0;
    const char* text = ZLMLgeterrorstring(s->env, st, buf);
    buf[ZLMMESSAGEBUFSIZE - 1] = 0;
    PyObject* val = text ? Py_BuildValue("(si)", buf, st) : Py_BuildValue("(Oi)", Py_None, st);
    if (val == NULL) return NULL;
    PyErr_SetObject(PyExceptionClass_Check(exc) ? exc : PyExc_RuntimeError, val);
    Py_DECREF(val);
    return NULL;
}

static PyObject* c_get_wherefrom(PyObject* x, PyObject* args) {
    PyObject* ctx;
    if (!PyArg_ParseTuple(args, "O:get_wherefrom", &ctx)) return NULL;
    CB_STRUCT* s = zpy_cbstruct_of(ctx);
    return s ? ZPyInt_FromLong(s->wherefrom) : NULL;
}

static PyObject* c_geterrorstring(PyObject* x, PyObject* args) {
    PyObject *ctx, *c;
    int code, rc;
    if (!PyArg_ParseTuple(args, "OO:cb_geterrorstring", &ctx, &c)) return NULL;
    CB_STRUCT* s = zpy_cbstruct_of(ctx);
    if (s == NULL) return NULL;
    if ((rc = zpy_conv_int(c, &code)) != 0) return zpy_arg_error(rc, "cb_geterrorstring", 2, "int");
    char buf[ZLMMESSAGEBUFSIZE];
    buf[0] = 0;
    const char* r = ZLMLgeterrorstring(s->env, code, buf);
    buf[ZLMMESSAGEBUFSIZE - 1] = 0;
    return ZPyText_FromString(r ? buf : "Unknown error code in Python callback");
}

#define C(name, fn) {name, fn, METH_VARARGS, NULL}
PyMethodDef zpy_context_methods[] = {
    C("fast_getcallbackinfo", c_fast_getcallbackinfo),
    C("cb_geterrorstring", c_geterrorstring),
    C("cb_getcolindex", c_getcolindex),
    C("cb_getrowindex", c_getrowindex),
    C("cb_getqconstrindex", c_getqconstrindex),
    C("cb_getsosindex", c_getsosindex),
    C("cb_getnumcols", c_getnumcols),
    C("cb_getnumrows", c_getnumrows),
    C("cb_getnumqconstrs", c_getnumqconstrs),
    C("cb_getnumsos", c_getnumsos),
    C("cb_gettime", c_gettime),
    C("cb_getdettime", c_getdettime),
    C("cb_getstat", c_getstat),
    C("cb_solninfo", c_solninfo),
    C("cb_primopt", c_primopt),
    C("cb_dualopt", c_dualopt),
    C("cb_hybbaropt", c_hybbaropt),
    C("cb_hybnetopt", c_hybnetopt),
    C("cb_copystart", c_copystart),
    C("cb_chgbds", c_chgbds),
    C("cb_slackfromx", c_slackfromx),
    C("cb_qconstrslackfromx", c_qconstrslackfromx),
    C("cb_crushx", c_crushx),
    C("cb_crushpi", c_crushpi),
    C("cb_getobj", c_getobj),
    C("cb_getprestat_c", c_getprestat_c),
    C("get_wherefrom", c_get_wherefrom),
    {NULL, NULL, 0, NULL}};
