/* Wrappers whose arguments need more than the generic road: text-output
 * lists, the two-call protocol of sized outputs, range outputs, message
 * destinations and the callback setters, which hand a Python object to the
 * library as a handle. */
#include "py_binding.h"

#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#define ARG(conv, fname, n, tt)                                        \
    do {                                                               \
        int rc_ = (conv);                                              \
        if (rc_ != 0) return zpy_arg_error(rc_, fname, n, tt);         \
    } while (0)

/* Replaces the items of a list by one object (consumed). */
static int list_set_one(PyObject* list, PyObject* item) {
    if (item == NULL) return -1;
    int rc = PyList_SetSlice(list, 0, PyList_GET_SIZE(list), NULL);
    if (rc == 0) rc = PyList_Append(list, item);
    Py_DECREF(item);
    return rc;
}

static int check_list(PyObject* o) {
    if (!PyList_Check(o)) {
        PyErr_SetString(PyExc_TypeError, "not a list");
        return -1;
    }
    return 0;
}

/* ---- text-output lists -------------------------------------------------------- */

static PyObject* h_geterrorstring(PyObject* self, PyObject* args) {
    PyObject *a, *b, *l;
    void* env;
    int code;
    if (!PyArg_ParseTuple(args, "OOO:ZLMXgeterrorstring", &a, &b, &l)) return NULL;
    ARG(zpy_conv_ptr(a, &zpy_t_zlmenv, &env), "ZLMXgeterrorstring", 1, "ZLMCENVptr");
    ARG(zpy_conv_int(b, &code), "ZLMXgeterrorstring", 2, "int");
    if (check_list(l) < 0) return NULL;
    PyList_SetSlice(l, 0, PyList_GET_SIZE(l), NULL);
    char* buf = (char*)calloc(ZLMMESSAGEBUFSIZE, 1);
    if (buf == NULL) return zpy_type_error("unable to allocate memory");
    const char* r;
    Py_BEGIN_ALLOW_THREADS r = ZLMSgeterrorstring((ZLMCENVptr)env, code, buf);
    Py_END_ALLOW_THREADS
    buf[ZLMMESSAGEBUFSIZE - 1] = 0;
    PyObject* res = zpy_text_result(r ? buf : NULL);
    if (res != NULL && list_set_one(l, ZPyText_FromString(buf)) < 0) Py_CLEAR(res);
    free(buf);
    return res;
}

static PyObject* h_getstatstring(PyObject* self, PyObject* args) {
    PyObject *a, *b, *l;
    void* env;
    int code;
    if (!PyArg_ParseTuple(args, "OOO:ZLMXgetstatstring", &a, &b, &l)) return NULL;
    ARG(zpy_conv_ptr(a, &zpy_t_zlmenv, &env), "ZLMXgetstatstring", 1, "ZLMCENVptr");
    ARG(zpy_conv_int(b, &code), "ZLMXgetstatstring", 2, "int");
    if (check_list(l) < 0) return NULL;
    PyList_SetSlice(l, 0, PyList_GET_SIZE(l), NULL);
    char* buf = (char*)calloc(ZLMMESSAGEBUFSIZE, 1);
    if (buf == NULL) return zpy_type_error("unable to allocate memory");
    const char* r;
    Py_BEGIN_ALLOW_THREADS r = ZLMSgetstatstring((ZLMCENVptr)env, code, buf);
    Py_END_ALLOW_THREADS
    buf[ZLMMESSAGEBUFSIZE - 1] = 0;
    PyObject* res = zpy_text_result(r ? buf : NULL);
    if (res != NULL && list_set_one(l, ZPyText_FromString(buf)) < 0) Py_CLEAR(res);
    free(buf);
    return res;
}

typedef int (*strparam_fn)(ZLMCENVptr, int, char*);

static PyObject* strparam(PyObject* args, const char* fmt, const char* fname, strparam_fn f) {
    PyObject *a, *b, *l;
    void* env;
    int which;
    if (!PyArg_ParseTuple(args, fmt, &a, &b, &l)) return NULL;
    ARG(zpy_conv_ptr(a, &zpy_t_zlmenv, &env), fname, 1, "ZLMCENVptr");
    ARG(zpy_conv_int(b, &which), fname, 2, "int");
    if (check_list(l) < 0) return NULL;
    PyList_SetSlice(l, 0, PyList_GET_SIZE(l), NULL);
    char* buf = (char*)calloc(ZLM_STR_PARAM_MAX, 1);
    if (buf == NULL) return zpy_type_error("unable to allocate memory");
    int st;
    Py_BEGIN_ALLOW_THREADS st = f((ZLMCENVptr)env, which, buf);
    Py_END_ALLOW_THREADS
    buf[ZLM_STR_PARAM_MAX - 1] = 0;
    PyObject* res = ZPyInt_FromLong(st);
    if (res != NULL && list_set_one(l, ZPyText_FromString(buf)) < 0) Py_CLEAR(res);
    free(buf);
    return res;
}

static PyObject* h_getstrparam(PyObject* s, PyObject* a) {
    return strparam(a, "OOO:ZLMXgetstrparam", "ZLMXgetstrparam", ZLMSgetstrparam);
}
static PyObject* h_infostrparam(PyObject* s, PyObject* a) {
    return strparam(a, "OOO:ZLMXinfostrparam", "ZLMXinfostrparam", ZLMSinfostrparam);
}

/* ---- sized text outputs: the two-call protocol ------------------------------------ */

typedef int (*name_fn)(ZLMCENVptr, ZLMCLPptr, char*, ZLMSIZE, ZLMSIZE*);

static PyObject* sized_text(PyObject* args, const char* fmt, const char* fname, name_fn f) {
    PyObject *a, *b, *l;
    void *env, *lp;
    if (!PyArg_ParseTuple(args, fmt, &a, &b, &l)) return NULL;
    ARG(zpy_conv_ptr(a, &zpy_t_zlmenv, &env), fname, 1, "ZLMCENVptr");
    ARG(zpy_conv_ptr(b, &zpy_t_zlmlp, &lp), fname, 2, "ZLMCLPptr");
    if (check_list(l) < 0) return NULL;
    long long space = 0;
    if (PyList_GET_SIZE(l) > 0 && ZPyInt_Check(PyList_GET_ITEM(l, 0))) {
        if (zpy_conv_ll(PyList_GET_ITEM(l, 0), &space) != 0) space = 0;
        if (space < 0) space = 0;
    }
    PyList_SetSlice(l, 0, PyList_GET_SIZE(l), NULL);
    char* buf = NULL;
    if (space > 0) {
        buf = (char*)calloc((size_t)space, 1);
        if (buf == NULL) return zpy_type_error("unable to allocate memory");
    }
    ZLMSIZE surplus = 0;
    int st;
    Py_BEGIN_ALLOW_THREADS st = f((ZLMCENVptr)env, (ZLMCLPptr)lp, buf, space, &surplus);
    Py_END_ALLOW_THREADS
    PyObject* res = ZPyInt_FromLong(st);
    PyObject* item;
    if (space == 0) {
        item = PyLong_FromLongLong(-surplus);
    } else {
        /* The buffer is only trusted up to its own end: a too-small space
         * leaves it without a terminator. */
        item = ZPyText_FromStringAndSize(buf, (Py_ssize_t)strnlen(buf, (size_t)space));
    }
    if (res != NULL && list_set_one(l, item) < 0) Py_CLEAR(res);
    free(buf);
    return res;
}

static PyObject* h_getprobname(PyObject* s, PyObject* a) {
    return sized_text(a, "OOO:ZLMXgetprobname", "ZLMXgetprobname", ZLMSgetprobname);
}
static PyObject* h_getobjname(PyObject* s, PyObject* a) {
    return sized_text(a, "OOO:ZLMXgetobjname", "ZLMXgetobjname", ZLMSgetobjname);
}

int zpy_sized_begin(PyObject* l, long long* space, char** buf) {
    if (check_list(l) < 0) return -1;
    *space = 0;
    *buf = NULL;
    if (PyList_GET_SIZE(l) > 0 && ZPyInt_Check(PyList_GET_ITEM(l, 0))) {
        if (zpy_conv_ll(PyList_GET_ITEM(l, 0), space) != 0) *space = 0;
        if (*space < 0) *space = 0;
    }
    PyList_SetSlice(l, 0, PyList_GET_SIZE(l), NULL);
    if (*space > 0) {
        *buf = (char*)calloc((size_t)*space, 1);
        if (*buf == NULL) {
            zpy_type_error("unable to allocate memory");
            return -1;
        }
    }
    return 0;
}

int zpy_sized_end(PyObject* l, long long space, char* buf, long long surplus, int status, PyObject* result) {
    int rc = 0;
    /* After a failure the buffer and the surplus hold nothing the call vouched
     * for; only the size query's negative surplus is an answer. */
    int answered = status == 0 || (space == 0 && status == ZLMERR_NEGATIVE_SURPLUS);
    if (result != NULL && answered) {
        PyObject* item = space == 0 ? PyLong_FromLongLong(-surplus)
                                    : ZPyText_FromStringAndSize(buf, (Py_ssize_t)strnlen(buf, (size_t)space));
        rc = list_set_one(l, item);
    }
    free(buf);
    return rc;
}

/* ---- range outputs ---------------------------------------------------------- */

/* Reads the items of a range list of the given length; storespace (item 0 of
 * the name getters) is 64-bit. */
static int range_items(PyObject* l, int n, const char* form, long long* v, int first_ll) {
    if (check_list(l) < 0) return -1;
    if (PyList_GET_SIZE(l) != n) {
        PyErr_Format(PyExc_TypeError, "input list must be %s", form);
        return -1;
    }
    for (int i = 0; i < n; ++i) {
        PyObject* it = PyList_GET_ITEM(l, i);
        int x, rc;
        if (i == 0 && first_ll) {
            rc = zpy_conv_ll(it, &v[i]);
            if (rc == 0 && v[i] == -1) rc = -1;
        } else {
            rc = zpy_conv_int(it, &x);
            v[i] = x;
        }
        if (rc != 0) {
            PyErr_SetString(PyExc_TypeError, "input list must contain only integers");
            return -1;
        }
    }
    return 0;
}

/* The number of indices begin..end; an end more than one below begin is an
 * empty range, which the library then judges. */
static long long range_length(long long begin, long long end) { return end >= begin ? end - begin + 1 : 0; }

typedef int (*letters_fn)(ZLMCENVptr, ZLMCLPptr, char*, int, int);

static PyObject* range_letters(PyObject* args, const char* fmt, const char* fname, letters_fn f) {
    PyObject *a, *b, *l;
    void *env, *lp;
    long long v[2];
    if (!PyArg_ParseTuple(args, fmt, &a, &b, &l)) return NULL;
    ARG(zpy_conv_ptr(a, &zpy_t_zlmenv, &env), fname, 1, "ZLMCENVptr");
    ARG(zpy_conv_ptr(b, &zpy_t_zlmlp, &lp), fname, 2, "ZLMCLPptr");
    if (range_items(l, 2, "[begin, end]", v, 0) < 0) return NULL;
    long long n = range_length(v[0], v[1]);
    PyList_SetSlice(l, 0, PyList_GET_SIZE(l), NULL);
    char* buf = (char*)malloc((size_t)n + 1);
    if (buf == NULL) return zpy_type_error("unable to allocate memory");
    memset(buf, '?', (size_t)n);
    buf[n] = 0;
    int st;
    Py_BEGIN_ALLOW_THREADS st = f((ZLMCENVptr)env, (ZLMCLPptr)lp, buf, (int)v[0], (int)v[1]);
    Py_END_ALLOW_THREADS
    buf[n] = 0;
    PyObject* res = ZPyInt_FromLong(st);
    /* A failed call vouches for none of the letters. */
    if (res != NULL && st == 0 &&
        list_set_one(l, ZPyText_FromStringAndSize(buf, (Py_ssize_t)strnlen(buf, (size_t)n))) < 0)
        Py_CLEAR(res);
    free(buf);
    return res;
}

static PyObject* h_getsense(PyObject* s, PyObject* a) {
    return range_letters(a, "OOO:ZLMXgetsense", "ZLMXgetsense", ZLMSgetsense);
}
static PyObject* h_getctype(PyObject* s, PyObject* a) {
    return range_letters(a, "OOO:ZLMXgetctype", "ZLMXgetctype", ZLMSgetctype);
}

typedef int (*mat_fn)(ZLMCENVptr, ZLMCLPptr, int*, int*, int*, double*, int, int*, int, int);

static PyObject* range_matrix(PyObject* args, const char* fmt, const char* fname, mat_fn f) {
    PyObject *a, *b, *l;
    void *env, *lp;
    long long v[3];
    if (!PyArg_ParseTuple(args, fmt, &a, &b, &l)) return NULL;
    ARG(zpy_conv_ptr(a, &zpy_t_zlmenv, &env), fname, 1, "ZLMCENVptr");
    ARG(zpy_conv_ptr(b, &zpy_t_zlmlp, &lp), fname, 2, "ZLMCLPptr");
    if (range_items(l, 3, "[matspace, begin, end]", v, 0) < 0) return NULL;
    long long space = v[0], n = v[2] - v[1] + 1;
    if (space < 0 || (space > 0 && n < 0)) return zpy_type_error("unable to allocate memory");
    PyList_SetSlice(l, 0, PyList_GET_SIZE(l), NULL);
    int *beg = NULL, *ind = NULL;
    double* val = NULL;
    if (space > 0) {
        beg = (int*)calloc((size_t)(n > 0 ? n : 1), sizeof(int));
        ind = (int*)calloc((size_t)space, sizeof(int));
        val = (double*)calloc((size_t)space, sizeof(double));
        if (beg == NULL || ind == NULL || val == NULL) {
            free(beg);
            free(ind);
            free(val);
            return zpy_type_error("unable to allocate memory");
        }
    }
    int nz = 0, surplus = 0, st;
    Py_BEGIN_ALLOW_THREADS st = f((ZLMCENVptr)env, (ZLMCLPptr)lp, &nz, beg, ind, val, (int)space, &surplus,
                                  (int)v[1], (int)v[2]);
    Py_END_ALLOW_THREADS
    PyObject* res = ZPyInt_FromLong(st);
    if (res != NULL) {
        if (space == 0) {
            if (PyList_Append(l, PyLong_FromLong(-surplus)) < 0) Py_CLEAR(res);
        } else {
            /* Only the nonzeros the call delivered are read back. */
            long long got = st == 0 ? nz : 0;
            if (got > space) got = space;
            PyObject* lb = PyList_New(n > 0 ? n : 0);
            PyObject* li = PyList_New(got);
            PyObject* lv = PyList_New(got);
            if (lb && li && lv) {
                for (long long i = 0; i < n; ++i) PyList_SET_ITEM(lb, i, ZPyInt_FromLong(st == 0 ? beg[i] : 0));
                for (long long i = 0; i < got; ++i) {
                    PyList_SET_ITEM(li, i, ZPyInt_FromLong(ind[i]));
                    PyList_SET_ITEM(lv, i, PyFloat_FromDouble(val[i]));
                }
                PyList_Append(l, lb);
                PyList_Append(l, li);
                PyList_Append(l, lv);
            } else {
                Py_CLEAR(res);
            }
            Py_XDECREF(lb);
            Py_XDECREF(li);
            Py_XDECREF(lv);
        }
    }
    free(beg);
    free(ind);
    free(val);
    return res;
}

static PyObject* h_getcols(PyObject* s, PyObject* a) {
    return range_matrix(a, "OOO:ZLMXgetcols", "ZLMXgetcols", ZLMSgetcols);
}
static PyObject* h_getrows(PyObject* s, PyObject* a) {
    return range_matrix(a, "OOO:ZLMXgetrows", "ZLMXgetrows", ZLMSgetrows);
}

/* ---- grouped constraint queries ------------------------------------------------- */
/* Each takes a list of its sizes and index, and the library's two-call
 * protocol: with the space 0 the list comes back as the needed sizes, with
 * space as the constraint's data (empty when the call failed). */

static PyObject* ints_list(const int* a, long long n) {
    PyObject* l = PyList_New(n > 0 ? n : 0);
    for (long long i = 0; l != NULL && i < n; ++i) PyList_SET_ITEM(l, i, ZPyInt_FromLong(a[i]));
    return l;
}

static PyObject* doubles_list(const double* a, long long n) {
    PyObject* l = PyList_New(n > 0 ? n : 0);
    for (long long i = 0; l != NULL && i < n; ++i) PyList_SET_ITEM(l, i, PyFloat_FromDouble(a[i]));
    return l;
}

/* Replaces the list's items by the built values: "i" int, "d" double, "c" a
 * one-letter text, "s" text of given length, "I"/"D" arrays with a count. */
static int list_fill(PyObject* l, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    PyObject* items = Py_VaBuildValue(fmt, ap);
    va_end(ap);
    if (items == NULL) return -1;
    PyObject* seq = PyTuple_Check(items) ? items : PyTuple_Pack(1, items);
    if (seq != items) Py_DECREF(items);
    if (seq == NULL) return -1;
    int rc = PyList_SetSlice(l, 0, PyList_GET_SIZE(l), seq);
    Py_DECREF(seq);
    return rc;
}

static void* zalloc(long long n, size_t w) { return calloc((size_t)(n > 0 ? n : 1), w); }

/* [sosspace, begin, end]. Space 0 asks for the sizes: the list receives the
 * sets' types and the member space needed. With space it receives the
 * begins, the member indices and the weights, as far as the call wrote them.
 * A failed call leaves the list empty. */
static PyObject* h_getsos(PyObject* s, PyObject* args) {
    const char* fname = "ZLMXgetsos";
    PyObject *a, *b, *l;
    void *env, *lp;
    long long v[3];
    if (!PyArg_ParseTuple(args, "OOO:ZLMXgetsos", &a, &b, &l)) return NULL;
    ARG(zpy_conv_ptr(a, &zpy_t_zlmenv, &env), fname, 1, "ZLMCENVptr");
    ARG(zpy_conv_ptr(b, &zpy_t_zlmlp, &lp), fname, 2, "ZLMCLPptr");
    if (range_items(l, 3, "[sosspace, begin, end]", v, 0) < 0) return NULL;
    long long space = v[0], n = range_length(v[1], v[2]);
    if (space < 0) return zpy_type_error("unable to allocate memory");
    PyList_SetSlice(l, 0, PyList_GET_SIZE(l), NULL);
    /* Positions the call does not write read as '?'. */
    char* type = (char*)zalloc(n + 1, 1);
    int* beg = (int*)zalloc(n, sizeof(int));
    int* ind = (int*)zalloc(space, sizeof(int));
    double* wt = (double*)zalloc(space, sizeof(double));
    PyObject* res = NULL;
    if (type && beg && ind && wt) {
        memset(type, '?', (size_t)n);
        int nz = 0, surplus = 0, st;
        Py_BEGIN_ALLOW_THREADS st = ZLMSgetsos((ZLMCENVptr)env, (ZLMCLPptr)lp, &nz, type, beg, space ? ind : NULL,
                                               space ? wt : NULL, (int)space, &surplus, (int)v[1], (int)v[2]);
        Py_END_ALLOW_THREADS
        int rc = 0;
        if (space == 0 && (st == 0 || st == ZLMERR_NEGATIVE_SURPLUS)) {
            rc = list_fill(l, "(s#i)", type, (Py_ssize_t)n, -surplus);
        } else if (space > 0 && st == 0) {
            long long got = nz < 0 ? 0 : nz < space ? nz : space;
            rc = list_fill(l, "(NNN)", ints_list(beg, n), ints_list(ind, got), doubles_list(wt, got));
        }
        res = rc < 0 ? NULL : ZPyInt_FromLong(st);
    } else {
        zpy_type_error("unable to allocate memory");
    }
    free(type);
    free(beg);
    free(ind);
    free(wt);
    return res;
}

/* [space, which]. Space 0 asks for the sizes: the list receives the
 * indicator variable, the complemented flag, the right-hand side, the sense
 * and the linear space needed. With space it receives the linear indices and
 * values, as far as the call wrote them. A failed call leaves it empty. */
static PyObject* h_getindconstr(PyObject* s, PyObject* args) {
    const char* fname = "ZLMXgetindconstr";
    PyObject *a, *b, *l;
    void *env, *lp;
    long long v[2];
    if (!PyArg_ParseTuple(args, "OOO:ZLMXgetindconstr", &a, &b, &l)) return NULL;
    ARG(zpy_conv_ptr(a, &zpy_t_zlmenv, &env), fname, 1, "ZLMCENVptr");
    ARG(zpy_conv_ptr(b, &zpy_t_zlmlp, &lp), fname, 2, "ZLMCLPptr");
    if (range_items(l, 2, "[space, which]", v, 0) < 0) return NULL;
    long long space = v[0];
    if (space < 0) return zpy_type_error("unable to allocate memory");
    PyList_SetSlice(l, 0, PyList_GET_SIZE(l), NULL);
    int* ind = (int*)zalloc(space, sizeof(int));
    double* val = (double*)zalloc(space, sizeof(double));
    PyObject* res = NULL;
    if (ind && val) {
        int indvar = 0, compl = 0, nz = 0, surplus = 0, st;
        double rhs = 0;
        char sense = '?';
        Py_BEGIN_ALLOW_THREADS st = ZLMSgetindconstr((ZLMCENVptr)env, (ZLMCLPptr)lp, &indvar, &compl, &nz, &rhs,
                                                     &sense, space ? ind : NULL, space ? val : NULL, (int)space,
                                                     &surplus, (int)v[1]);
        Py_END_ALLOW_THREADS
        int rc = 0;
        if (space == 0 && (st == 0 || st == ZLMERR_NEGATIVE_SURPLUS)) {
            rc = list_fill(l, "(iids#i)", indvar, compl, rhs, &sense, (Py_ssize_t)1, -surplus);
        } else if (space > 0 && st == 0) {
            long long got = nz < 0 ? 0 : nz < space ? nz : space;
            rc = list_fill(l, "(NN)", ints_list(ind, got), doubles_list(val, got));
        }
        res = rc < 0 ? NULL : ZPyInt_FromLong(st);
    } else {
        zpy_type_error("unable to allocate memory");
    }
    free(ind);
    free(val);
    return res;
}

/* The output lists below keep their spaces exactly: a list stands for as
 * many entries as the caller gave room for, those the call did not write
 * are zero (the buffers start cleared), and a negative space passes no
 * buffer and gives empty lists. The cells and buffers are read back after a
 * failed call too, as the call left them. */

/* Buffers of n entries of width w, cleared; NULL for a space below 1. */
static int space_buffers(long long n, void** bufs, const size_t* widths, int count) {
    for (int k = 0; k < count; ++k) bufs[k] = NULL;
    if (n < 1) return 0;
    for (int k = 0; k < count; ++k) {
        bufs[k] = calloc((size_t)n, widths[k]);
        if (bufs[k] == NULL) {
            for (int j = 0; j < k; ++j) {
                free(bufs[j]);
                bufs[j] = NULL;
            }
            zpy_type_error("unable to allocate memory");
            return -1;
        }
    }
    return 0;
}

static void free_buffers(void** bufs, int count) {
    for (int k = 0; k < count; ++k) free(bufs[k]);
}

static long long room(long long space) { return space > 0 ? space : 0; }

/* The two handles and the output list of n integer items, which is then
 * emptied; -1 with the exception set. */
static int sized_list_args(PyObject* args, const char* fmt, const char* fname, const char* form, int n, void** env,
                           void** lp, PyObject** l, long long* v) {
    PyObject *a, *b;
    if (!PyArg_ParseTuple(args, fmt, &a, &b, l)) return -1;
    int rc = zpy_conv_ptr(a, &zpy_t_zlmenv, env);
    if (rc != 0) return zpy_arg_error(rc, fname, 1, "ZLMCENVptr"), -1;
    rc = zpy_conv_ptr(b, &zpy_t_zlmlp, lp);
    if (rc != 0) return zpy_arg_error(rc, fname, 2, "ZLMCLPptr"), -1;
    if (range_items(*l, n, form, v, 0) < 0) return -1;
    PyList_SetSlice(*l, 0, PyList_GET_SIZE(*l), NULL);
    return 0;
}

/* [linspace, quadspace, which]. Both spaces 0: the list receives the
 * right-hand side, the sense and the two spaces needed. Otherwise the five
 * arrays: linear indices and values, quadratic rows, columns and values. */
static PyObject* h_getqconstr(PyObject* s, PyObject* args) {
    PyObject* l;
    void *env, *lp;
    long long v[3];
    if (sized_list_args(args, "OOO:ZLMXgetqconstr", "ZLMXgetqconstr", "[linspace, quadspace, which]", 3, &env, &lp,
                        &l, v) < 0)
        return NULL;
    const long long lsp = v[0], qsp = v[1];
    void* lin[2];
    void* quad[3];
    const size_t lw[2] = {sizeof(int), sizeof(double)}, qw[3] = {sizeof(int), sizeof(int), sizeof(double)};
    if (space_buffers(lsp, lin, lw, 2) < 0) return NULL;
    if (space_buffers(qsp, quad, qw, 3) < 0) {
        free_buffers(lin, 2);
        return NULL;
    }
    int lnz = 0, qnz = 0, lsur = 0, qsur = 0, st;
    double rhs = 0;
    char sense[2] = {'?', 0};
    Py_BEGIN_ALLOW_THREADS st = ZLMSgetqconstr((ZLMCENVptr)env, (ZLMCLPptr)lp, &lnz, &qnz, &rhs, sense, (int*)lin[0],
                                               (double*)lin[1], (int)lsp, &lsur, (int*)quad[0], (int*)quad[1],
                                               (double*)quad[2], (int)qsp, &qsur, (int)v[2]);
    Py_END_ALLOW_THREADS
    int rc;
    if (lsp == 0 && qsp == 0) {
        /* A sense the call did not set stays "?". */
        if (sense[0] == 0) sense[0] = '?';
        rc = list_fill(l, "(ds#ii)", rhs, sense, (Py_ssize_t)1, -lsur, -qsur);
    } else {
        const long long ln = room(lsp), qn = room(qsp);
        rc = list_fill(l, "(NNNNN)", ints_list((int*)lin[0], ln), doubles_list((double*)lin[1], ln),
                       ints_list((int*)quad[0], qn), ints_list((int*)quad[1], qn), doubles_list((double*)quad[2], qn));
    }
    free_buffers(lin, 2);
    free_buffers(quad, 3);
    return rc < 0 ? NULL : ZPyInt_FromLong(st);
}

/* [space, idx]. Space 0: the list receives the space needed. Otherwise the
 * column indices and the dual slack values, as many as the call reported
 * (never more than the space). */
static PyObject* h_getqconstrdslack(PyObject* s, PyObject* args) {
    PyObject* l;
    void *env, *lp;
    long long v[2];
    if (sized_list_args(args, "OOO:ZLMXgetqconstrdslack", "ZLMXgetqconstrdslack", "[space, idx]", 2, &env, &lp, &l,
                        v) < 0)
        return NULL;
    const long long space = v[0];
    void* bufs[2];
    const size_t w[2] = {sizeof(int), sizeof(double)};
    if (space_buffers(space, bufs, w, 2) < 0) return NULL;
    int nz = -1, surplus = 0, st;
    Py_BEGIN_ALLOW_THREADS st = ZLMSgetqconstrdslack((ZLMCENVptr)env, (ZLMCLPptr)lp, (int)v[1], &nz, (int*)bufs[0],
                                                     (double*)bufs[1], (int)space, &surplus);
    Py_END_ALLOW_THREADS
    int rc;
    if (space == 0) {
        rc = list_fill(l, "(i)", -surplus);
    } else {
        long long got = nz < 0 ? 0 : nz;
        if (got > room(space)) got = room(space);
        rc = list_fill(l, "(NN)", ints_list((int*)bufs[0], got), doubles_list((double*)bufs[1], got));
    }
    free_buffers(bufs, 2);
    return rc < 0 ? NULL : ZPyInt_FromLong(st);
}

/* [pwlindex, breakspace]. Space 0: the list receives the dependent and
 * independent columns, the two outer slopes and the breakpoint count needed.
 * Otherwise the breakpoints' x and y values. */
static PyObject* h_getpwl(PyObject* s, PyObject* args) {
    PyObject* l;
    void *env, *lp;
    long long v[2];
    if (sized_list_args(args, "OOO:ZLMXgetpwl", "ZLMXgetpwl", "[pwlindex, breakspace]", 2, &env, &lp, &l, v) < 0)
        return NULL;
    const long long space = v[1];
    void* bufs[2];
    const size_t w[2] = {sizeof(double), sizeof(double)};
    if (space_buffers(space, bufs, w, 2) < 0) return NULL;
    int vary = 0, varx = 0, nbreaks = 0, surplus = 0, st;
    double pre = 0, post = 0;
    Py_BEGIN_ALLOW_THREADS st = ZLMSgetpwl((ZLMCENVptr)env, (ZLMCLPptr)lp, (int)v[0], &vary, &varx, &pre, &post,
                                           &nbreaks, (double*)bufs[0], (double*)bufs[1], (int)space, &surplus);
    Py_END_ALLOW_THREADS
    int rc;
    if (space == 0)
        rc = list_fill(l, "(iiddi)", vary, varx, pre, post, -surplus);
    else
        rc = list_fill(l, "(NN)", doubles_list((double*)bufs[0], room(space)),
                       doubles_list((double*)bufs[1], room(space)));
    free_buffers(bufs, 2);
    return rc < 0 ? NULL : ZPyInt_FromLong(st);
}

/* Within a branch callback: the rows of one planned child. The first call
 * learns the number of rows, which sizes the row arrays of the second. */
static PyObject* h_getcallbackbranchconstraints(PyObject* s, PyObject* args) {
    const char* fname = "ZLMXgetcallbackbranchconstraints";
    PyObject *a, *b, *c, *l;
    void *env, *cbdata;
    int wherefrom;
    long long v[2];
    if (!PyArg_ParseTuple(args, "OOOO:ZLMXgetcallbackbranchconstraints", &a, &b, &c, &l)) return NULL;
    ARG(zpy_conv_ptr(a, &zpy_t_zlmenv, &env), fname, 1, "ZLMCENVptr");
    if (zpy_conv_voidptr(b, &cbdata) != 0) return zpy_type_error("failed to convert as void pointer!");
    ARG(zpy_conv_int(c, &wherefrom), fname, 3, "int");
    if (range_items(l, 2, "[rmatspace, which]", v, 0) < 0) return NULL;
    long long space = v[0];
    if (space < 0) return zpy_type_error("unable to allocate memory");
    int cuts = 0, nz = 0, surplus = 0, st;
    Py_BEGIN_ALLOW_THREADS st = ZLMSgetcallbackbranchconstraints((ZLMCENVptr)env, cbdata, wherefrom, (int)v[1], &cuts,
                                                                 &nz, NULL, NULL, NULL, NULL, NULL, 0, &surplus);
    Py_END_ALLOW_THREADS
    if (space == 0 || (st != 0 && st != ZLMERR_NEGATIVE_SURPLUS)) {
        int rc = space == 0 && (st == 0 || st == ZLMERR_NEGATIVE_SURPLUS) ? list_fill(l, "(ii)", cuts, -surplus)
                                                                          : list_fill(l, "()");
        return rc < 0 ? NULL : ZPyInt_FromLong(st);
    }
    if (cuts < 0) cuts = 0;
    double* rhs = (double*)zalloc(cuts, sizeof(double));
    char* sense = (char*)zalloc(cuts + 1, 1);
    int* beg = (int*)zalloc(cuts, sizeof(int));
    int* ind = (int*)zalloc(space, sizeof(int));
    double* val = (double*)zalloc(space, sizeof(double));
    PyObject* res = NULL;
    if (rhs && sense && beg && ind && val) {
        int got_cuts = 0;
        Py_BEGIN_ALLOW_THREADS st = ZLMSgetcallbackbranchconstraints((ZLMCENVptr)env, cbdata, wherefrom, (int)v[1],
                                                                     &got_cuts, &nz, rhs, sense, beg, ind, val,
                                                                     (int)space, &surplus);
        Py_END_ALLOW_THREADS
        int rc;
        /* The rows cannot have grown between the calls; a count beyond the
         * arrays is not read. */
        if (st != 0 || got_cuts > cuts) rc = list_fill(l, "()");
        else {
            long long got = nz < space ? nz : space;
            rc = list_fill(l, "(Ns#NNN)", doubles_list(rhs, got_cuts), sense, (Py_ssize_t)got_cuts,
                           ints_list(beg, got_cuts), ints_list(ind, got), doubles_list(val, got));
        }
        res = rc < 0 ? NULL : ZPyInt_FromLong(st);
    } else {
        zpy_type_error("unable to allocate memory");
    }
    free(rhs);
    free(sense);
    free(beg);
    free(ind);
    free(val);
    return res;
}

PyObject* zpy_range_names(PyObject* args, const char* fmt, const char* fname, zpy_names_fn f) {
    PyObject *a, *b, *l;
    void *env, *lp;
    long long v[3];
    if (!PyArg_ParseTuple(args, fmt, &a, &b, &l)) return NULL;
    ARG(zpy_conv_ptr(a, &zpy_t_zlmenv, &env), fname, 1, "ZLMCENVptr");
    ARG(zpy_conv_ptr(b, &zpy_t_zlmlp, &lp), fname, 2, "ZLMCLPptr");
    if (range_items(l, 3, "[storespace, begin, end]", v, 1) < 0) return NULL;
    long long space = v[0], n = range_length(v[1], v[2]);
    if (space < 0) return zpy_type_error("unable to allocate memory");
    PyList_SetSlice(l, 0, PyList_GET_SIZE(l), NULL);
    char** names = NULL;
    char* store = NULL;
    if (space > 0) {
        names = (char**)calloc((size_t)(n > 0 ? n : 1), sizeof(char*));
        store = (char*)calloc((size_t)space, 1);
        if (names == NULL || store == NULL) {
            free(names);
            free(store);
            return zpy_type_error("unable to allocate memory");
        }
    }
    ZLMSIZE surplus = 0;
    int st;
    Py_BEGIN_ALLOW_THREADS st = f((ZLMCENVptr)env, (ZLMCLPptr)lp, names, store, space, &surplus, (int)v[1],
                                  (int)v[2]);
    Py_END_ALLOW_THREADS
    PyObject* res = ZPyInt_FromLong(st);
    if (res != NULL) {
        if (space == 0) {
            if (st == 0 || st == ZLMERR_NEGATIVE_SURPLUS) {
                PyObject* it = PyLong_FromLongLong(-surplus);
                if (it == NULL || PyList_Append(l, it) < 0) Py_CLEAR(res);
                Py_XDECREF(it);
            }
        } else if (st == 0) {
            for (long long i = 0; i < n && res != NULL; ++i) {
                /* Only pointers into the store are followed, and never past it. */
                const char* p = names[i];
                PyObject* it;
                if (st == 0 && p != NULL && p >= store && p < store + space)
                    it = ZPyText_FromStringAndSize(p, (Py_ssize_t)strnlen(p, (size_t)(store + space - p)));
                else
                    it = ZPyText_FromString("");
                if (it == NULL || PyList_Append(l, it) < 0) Py_CLEAR(res);
                Py_XDECREF(it);
            }
        }
    }
    free(names);
    free(store);
    return res;
}

static PyObject* h_getcolname(PyObject* s, PyObject* a) {
    return zpy_range_names(a, "OOO:ZLMXgetcolname", "ZLMXgetcolname", ZLMSgetcolname);
}
static PyObject* h_getrowname(PyObject* s, PyObject* a) {
    return zpy_range_names(a, "OOO:ZLMXgetrowname", "ZLMXgetrowname", ZLMSgetrowname);
}

/* ---- message destinations --------------------------------------------------- */

static PyObject* funcdest(PyObject* args, const char* fmt, const char* fname, int add) {
    PyObject *a, *b, *o;
    void *env, *ch;
    if (!PyArg_ParseTuple(args, fmt, &a, &b, &o)) return NULL;
    ARG(zpy_conv_ptr(a, &zpy_t_zlmenv, &env), fname, 1, "ZLMCENVptr");
    ARG(zpy_conv_ptr(b, &zpy_t_zlmchannel, &ch), fname, 2, "ZLMCHANNELptr");
    int st;
    /* The library keeps the object's address while the destination exists:
     * it holds one reference, taken on a successful add and given back on a
     * successful delete, never one the binding does not hold. */
    Py_INCREF(o);
    Py_BEGIN_ALLOW_THREADS st = add ? ZLMSaddfuncdest((ZLMCENVptr)env, (ZLMCHANNELptr)ch, o, messagewrap)
                                    : ZLMSdelfuncdest((ZLMCENVptr)env, (ZLMCHANNELptr)ch, o, messagewrap);
    Py_END_ALLOW_THREADS
    if (add && st != 0) Py_DECREF(o);
    if (!add) {
        Py_DECREF(o);
        if (st == 0) Py_DECREF(o);
    }
    return ZPyInt_FromLong(st);
}

static PyObject* h_addfuncdest(PyObject* s, PyObject* a) {
    return funcdest(a, "OOO:ZLMXaddfuncdest", "ZLMXaddfuncdest", 1);
}
static PyObject* h_delfuncdest(PyObject* s, PyObject* a) {
    return funcdest(a, "OOO:ZLMXdelfuncdest", "ZLMXdelfuncdest", 0);
}

/* ---- callback setters --------------------------------------------------------- */

/* Every callback setter: None uninstalls the trampoline; the handle is the
 * object's address either way (None's included), and no reference is taken,
 * as the Python layer keeps the object alive while it is registered. */
PyObject* zpy_set_callback(PyObject* args, const char* fmt, const char* fname, zpy_setter_fn f, void* tramp) {
    PyObject *a, *o;
    void* env;
    if (!PyArg_ParseTuple(args, fmt, &a, &o)) return NULL;
    ARG(zpy_conv_ptr(a, &zpy_t_zlmenv, &env), fname, 1, "ZLMENVptr");
    int st;
    Py_BEGIN_ALLOW_THREADS st = f((ZLMENVptr)env, o == Py_None ? NULL : tramp, (void*)o);
    Py_END_ALLOW_THREADS
    return ZPyInt_FromLong(st);
}

static PyObject* h_setlpcb(PyObject* s, PyObject* a) {
    return zpy_set_callback(a, "OO:ZLMXsetlpcallbackfunc", "ZLMXsetlpcallbackfunc",
                            (zpy_setter_fn)ZLMSsetlpcallbackfunc, (void*)lpcallbackfuncwrap);
}
static PyObject* h_setnetcb(PyObject* s, PyObject* a) {
    return zpy_set_callback(a, "OO:ZLMXsetnetcallbackfunc", "ZLMXsetnetcallbackfunc",
                            (zpy_setter_fn)ZLMSsetnetcallbackfunc, (void*)netcallbackfuncwrap);
}
static PyObject* h_settuningcb(PyObject* s, PyObject* a) {
    return zpy_set_callback(a, "OO:ZLMXsettuningcallbackfunc", "ZLMXsettuningcallbackfunc",
                            (zpy_setter_fn)ZLMSsettuningcallbackfunc, (void*)tuningcallbackfuncwrap);
}
static PyObject* h_setinfocb(PyObject* s, PyObject* a) {
    return zpy_set_callback(a, "OO:ZLMXsetinfocallbackfunc", "ZLMXsetinfocallbackfunc",
                            (zpy_setter_fn)ZLMSsetinfocallbackfunc, (void*)infocallbackfuncwrap);
}
static PyObject* h_setmipcb(PyObject* s, PyObject* a) {
    return zpy_set_callback(a, "OO:ZLMXsetmipcallbackfunc", "ZLMXsetmipcallbackfunc",
                            (zpy_setter_fn)ZLMSsetmipcallbackfunc, (void*)mipcallbackfuncwrap);
}

#define H(name, fn) {name, fn, METH_VARARGS, NULL}
PyMethodDef zpy_handtuned_methods[] = {
    H("ZLMXgeterrorstring", h_geterrorstring),
    H("ZLMXgetstatstring", h_getstatstring),
    H("ZLMXgetstrparam", h_getstrparam),
    H("ZLMXinfostrparam", h_infostrparam),
    H("ZLMXgetprobname", h_getprobname),
    H("ZLMXgetobjname", h_getobjname),
    H("ZLMXgetsense", h_getsense),
    H("ZLMXgetctype", h_getctype),
    H("ZLMXgetcols", h_getcols),
    H("ZLMXgetrows", h_getrows),
    H("ZLMXgetsos", h_getsos),
    H("ZLMXgetindconstr", h_getindconstr),
    H("ZLMXgetqconstr", h_getqconstr),
    H("ZLMXgetqconstrdslack", h_getqconstrdslack),
    H("ZLMXgetpwl", h_getpwl),
    H("ZLMXgetcallbackbranchconstraints", h_getcallbackbranchconstraints),
    H("ZLMXgetcolname", h_getcolname),
    H("ZLMXgetrowname", h_getrowname),
    H("ZLMXaddfuncdest", h_addfuncdest),
    H("ZLMXdelfuncdest", h_delfuncdest),
    H("ZLMXsetlpcallbackfunc", h_setlpcb),
    H("ZLMXsetnetcallbackfunc", h_setnetcb),
    H("ZLMXsettuningcallbackfunc", h_settuningcb),
    H("ZLMXsetinfocallbackfunc", h_setinfocb),
    H("ZLMXsetmipcallbackfunc", h_setmipcb),
    {NULL, NULL, 0, NULL}};
