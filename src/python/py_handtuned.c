/* Wrappers whose arguments need more than the generic road: text-output
 * lists, the two-call protocol of sized outputs, range outputs, message
 * destinations and the callback setters, which hand a Python object to the
 * library as a handle. */
#include "py_binding.h"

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

int zpy_sized_end(PyObject* l, long long space, char* buf, long long surplus, PyObject* result) {
    int rc = 0;
    if (result != NULL) {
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

typedef int (*letters_fn)(ZLMCENVptr, ZLMCLPptr, char*, int, int);

static PyObject* range_letters(PyObject* args, const char* fmt, const char* fname, letters_fn f) {
    PyObject *a, *b, *l;
    void *env, *lp;
    long long v[2];
    if (!PyArg_ParseTuple(args, fmt, &a, &b, &l)) return NULL;
    ARG(zpy_conv_ptr(a, &zpy_t_zlmenv, &env), fname, 1, "ZLMCENVptr");
    ARG(zpy_conv_ptr(b, &zpy_t_zlmlp, &lp), fname, 2, "ZLMCLPptr");
    if (range_items(l, 2, "[begin, end]", v, 0) < 0) return NULL;
    long long n = v[1] - v[0] + 1;
    if (n < 0) return zpy_type_error("unable to allocate memory");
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
    if (res != NULL && list_set_one(l, ZPyText_FromStringAndSize(buf, (Py_ssize_t)strnlen(buf, (size_t)n))) < 0)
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

PyObject* zpy_range_names(PyObject* args, const char* fmt, const char* fname, zpy_names_fn f) {
    PyObject *a, *b, *l;
    void *env, *lp;
    long long v[3];
    if (!PyArg_ParseTuple(args, fmt, &a, &b, &l)) return NULL;
    ARG(zpy_conv_ptr(a, &zpy_t_zlmenv, &env), fname, 1, "ZLMCENVptr");
    ARG(zpy_conv_ptr(b, &zpy_t_zlmlp, &lp), fname, 2, "ZLMCLPptr");
    if (range_items(l, 3, "[storespace, begin, end]", v, 1) < 0) return NULL;
    long long space = v[0], n = v[2] - v[1] + 1;
    if (space < 0 || (space > 0 && n < 0)) return zpy_type_error("unable to allocate memory");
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
            PyObject* it = PyLong_FromLongLong(-surplus);
            if (it == NULL || PyList_Append(l, it) < 0) Py_CLEAR(res);
            Py_XDECREF(it);
        } else {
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

typedef int (*setcb_fn)(ZLMENVptr, ZLMX_CALLBACK*, void*);

static PyObject* setcb(PyObject* args, const char* fmt, const char* fname, setcb_fn f, ZLMX_CALLBACK* tramp) {
    PyObject *a, *o;
    void* env;
    if (!PyArg_ParseTuple(args, fmt, &a, &o)) return NULL;
    ARG(zpy_conv_ptr(a, &zpy_t_zlmenv, &env), fname, 1, "ZLMENVptr");
    int st;
    Py_BEGIN_ALLOW_THREADS st = f((ZLMENVptr)env, o == Py_None ? NULL : tramp, o == Py_None ? NULL : (void*)o);
    Py_END_ALLOW_THREADS
    return ZPyInt_FromLong(st);
}

static PyObject* h_setlpcb(PyObject* s, PyObject* a) {
    return setcb(a, "OO:ZLMXsetlpcallbackfunc", "ZLMXsetlpcallbackfunc", ZLMSsetlpcallbackfunc,
                 lpcallbackfuncwrap);
}
static PyObject* h_setnetcb(PyObject* s, PyObject* a) {
    return setcb(a, "OO:ZLMXsetnetcallbackfunc", "ZLMXsetnetcallbackfunc", ZLMSsetnetcallbackfunc,
                 netcallbackfuncwrap);
}
static PyObject* h_settuningcb(PyObject* s, PyObject* a) {
    return setcb(a, "OO:ZLMXsettuningcallbackfunc", "ZLMXsettuningcallbackfunc",
                 ZLMSsettuningcallbackfunc, tuningcallbackfuncwrap);
}
static PyObject* h_setinfocb(PyObject* s, PyObject* a) {
    return setcb(a, "OO:ZLMXsetinfocallbackfunc", "ZLMXsetinfocallbackfunc", ZLMSsetinfocallbackfunc,
                 infocallbackfuncwrap);
}
static PyObject* h_setmipcb(PyObject* s, PyObject* a) {
    return setcb(a, "OO:ZLMXsetmipcallbackfunc", "ZLMXsetmipcallbackfunc", ZLMSsetmipcallbackfunc,
                 mipcallbackfuncwrap);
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
