/* The MIP control trampolines: branching, lazy constraints, user cuts, node
 * selection, heuristics, incumbents, node solves and node deletion. Each
 * hands the library's data to the callable in attributes and writes the
 * callable's decisions, read back from attributes, into the library's
 * output arguments. */
#include "py_binding.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct {
    const char* name;
    PyObject* value; /* owned until set */
} dattr;

/* One attribute read back as a C long / long long / double; a failed
 * conversion leaves its error pending (the status then becomes 1006). */
static long get_long(PyObject* c, const char* name) {
    PyObject* v = PyObject_GetAttrString(c, name);
    if (v == NULL) return -1;
    long r = PyLong_AsLong(v);
    Py_DECREF(v);
    return r;
}
static long long get_ll(PyObject* c, const char* name) {
    PyObject* v = PyObject_GetAttrString(c, name);
    if (v == NULL) return -1;
    long long r = PyLong_AsLongLong(v);
    Py_DECREF(v);
    return r;
}
static double get_double(PyObject* c, const char* name) {
    PyObject* v = PyObject_GetAttrString(c, name);
    if (v == NULL) return -1.0;
    double r = PyFloat_AsDouble(v);
    Py_DECREF(v);
    return r;
}

static void del_attr(PyObject* c, const char* name) {
    PyObject *t, *v, *tb;
    PyErr_Fetch(&t, &v, &tb);
    if (PyObject_HasAttrString(c, name) && PyObject_DelAttrString(c, name) < 0) PyErr_Clear();
    PyErr_Restore(t, v, tb);
}

typedef struct {
    int* useraction;
    int* flag;        /* check-feasibility or is-feasible */
    const char* flag_name;
    ZLMCNT* nodeindex;
    double* objval;   /* heuristic only */
    double* x;
    long long n;
} outs;

/* Reads the outputs back in the order the callables expect; the first
 * failure stops the reading, its error pending. */
static void read_outputs(PyObject* c, outs* o) {
    if (o->useraction && !PyErr_Occurred()) *o->useraction = (int)get_long(c, "_useraction");
    if (o->flag && !PyErr_Occurred()) *o->flag = (int)get_long(c, o->flag_name);
    if (o->x && !PyErr_Occurred()) {
        PyObject* l = PyObject_GetAttrString(c, "_x");
        PyObject* seq = l ? PySequence_Fast(l, "_x must be a list of numbers") : NULL;
        Py_XDECREF(l);
        if (seq != NULL) {
            /* Never read past what the callable left, nor write past n. */
            Py_ssize_t k = PySequence_Fast_GET_SIZE(seq);
            if (k < o->n) PyErr_SetString(PyExc_ValueError, "_x holds fewer values than the problem has columns");
            for (long long i = 0; i < o->n && i < k && !PyErr_Occurred(); ++i)
                o->x[i] = PyFloat_AsDouble(PySequence_Fast_GET_ITEM(seq, i));
            Py_DECREF(seq);
        }
    }
    if (o->objval && !PyErr_Occurred()) *o->objval = get_double(c, "_objective_value");
    if (o->nodeindex && !PyErr_Occurred()) {
        long long v = get_ll(c, "_node_number");
        *o->nodeindex = v;
        if (v == -1 && !PyErr_Occurred()) PyErr_SetString(PyExc_ValueError, "_node_number is -1");
    }
}

/* The frame of every MIP control trampoline. `d` holds the data attributes
 * in their order; `no_callable` is the status without a callable. */
static int run(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle, const char* attr, int no_callable,
               dattr* d, int nd, outs* o, int (*prepare)(ZLMCENVptr, void*, int, dattr*, outs*)) {
    if (handle == NULL) return no_callable;
    PyGILState_STATE g = PyGILState_Ensure();
    PyObject* holder = (PyObject*)handle;
    pthread_mutex_t* m = (pthread_mutex_t*)zpy_holder_lock(holder);
    PyObject* c = zpy_get_callable(holder, attr);
    int status = 0, nset = 0, pushed = 0;
    if (m != NULL) {
        Py_BEGIN_ALLOW_THREADS pthread_mutex_lock(m);
        Py_END_ALLOW_THREADS
    }
    CB_STRUCT rec = {env, cbdata, wherefrom};
    if (c == NULL) {
        status = no_callable;
        goto done;
    }
    if (prepare != NULL && prepare(env, cbdata, wherefrom, d, o) != 0) {
        status = ZLMERR_CALLBACK;
        goto done;
    }
    {
        PyObject* addr = PyLong_FromVoidPtr(&rec);
        int ok = addr != NULL && PyObject_SetAttrString(c, "_cbstruct", addr) == 0;
        Py_XDECREF(addr);
        for (int i = 0; ok && i < nd; ++i) {
            ok = d[i].value != NULL && PyObject_SetAttrString(c, d[i].name, d[i].value) == 0;
            nset = i + 1;
        }
        PyObject* zero = ok ? ZPyInt_FromLong(0) : NULL;
        ok = ok && zero != NULL && PyObject_SetAttrString(c, "_status", zero) == 0;
        Py_XDECREF(zero);
        if (!ok) {
            status = ZLMERR_CALLBACK;
            goto clean;
        }
    }
    pushed = zpy_active_push(&rec) == 0;
    {
        PyObject* r = PyObject_CallObject(c, NULL);
        int raised = r == NULL;
        Py_XDECREF(r);
        PyObject *t = NULL, *v = NULL, *tb = NULL;
        if (raised) PyErr_Fetch(&t, &v, &tb);
        long st = get_long(c, "_status");
        if (PyErr_Occurred()) raised = 1;
        del_attr(c, "_status");
        read_outputs(c, o);
        if (PyErr_Occurred()) raised = 1;
        if (t != NULL) {
            PyErr_Clear();
            PyErr_Restore(t, v, tb);
        }
        status = raised ? ZLMERR_CALLBACK : (int)st;
    }
clean:
    if (pushed) zpy_active_pop(&rec);
    for (int i = 0; i < nset; ++i) del_attr(c, d[i].name);
    del_attr(c, "_status");
    del_attr(c, "_cbstruct");
done:
    for (int i = 0; i < nd; ++i) Py_CLEAR(d[i].value);
    if (PyErr_Occurred()) {
        zpy_capture_exception(c);
        status = ZLMERR_CALLBACK;
    }
    Py_XDECREF(c);
    PyGILState_Release(g);
    if (m != NULL) pthread_mutex_unlock(m);
    return status;
}

static PyObject* ints_list(const int* a, long long n) {
    PyObject* l = PyList_New(n > 0 ? n : 0);
    for (long long i = 0; l != NULL && i < n; ++i) PyList_SET_ITEM(l, i, PyLong_FromLong(a ? a[i] : 0));
    return l;
}
static PyObject* doubles_list(const double* a, long long n) {
    PyObject* l = PyList_New(n > 0 ? n : 0);
    for (long long i = 0; l != NULL && i < n; ++i) PyList_SET_ITEM(l, i, PyFloat_FromDouble(a ? a[i] : 0.0));
    return l;
}

int branchcallbackfuncwrap(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle, int brtype, ZLMDIM sos,
                           int nodecnt, ZLMDIM bdcnt, const ZLMDIM* nodebeg, const ZLMDIM* indices,
                           const char* lu, const double* bd, const double* nodeest, int* useraction_p) {
    if (useraction_p) *useraction_p = 0;
    if (handle == NULL) return 0;
    PyGILState_STATE g = PyGILState_Ensure();
    char type = (char)brtype;
    dattr d[] = {{"_branch_type", ZPyText_FromStringAndSize(&type, 1)},
                 {"_sos", ZPyInt_FromLong(sos)},
                 {"_node_count", ZPyInt_FromLong(nodecnt)},
                 {"_bound_count", ZPyInt_FromLong(bdcnt)},
                 {"_node_begin", ints_list(nodebeg, nodecnt)},
                 {"_index", ints_list(indices, bdcnt)},
                 {"_lu", ZPyText_FromStringAndSize(lu ? lu : "", lu && bdcnt > 0 ? bdcnt : 0)},
                 {"_bounds", doubles_list(bd, bdcnt)},
                 {"_node_estimate", doubles_list(nodeest, nodecnt)},
                 {"_useraction", ZPyInt_FromLong(0)}};
    PyGILState_Release(g);
    outs o = {useraction_p, NULL, NULL, NULL, NULL, NULL, 0};
    return run(env, cbdata, wherefrom, handle, "_branch_callback", 0, d, 10, &o, NULL);
}

static int cut_like(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle, int* useraction_p,
                    const char* attr) {
    if (handle == NULL) return ZLMERR_CALLBACK;
    PyGILState_STATE g = PyGILState_Ensure();
    dattr d[] = {{"_useraction", ZPyInt_FromLong(0)}};
    PyGILState_Release(g);
    outs o = {useraction_p, NULL, NULL, NULL, NULL, NULL, 0};
    return run(env, cbdata, wherefrom, handle, attr, ZLMERR_CALLBACK, d, 1, &o, NULL);
}

int lazyconcallbackfuncwrap(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle, int* useraction_p) {
    return cut_like(env, cbdata, wherefrom, handle, useraction_p, "_lazycon_callback");
}
int usercutcallbackfuncwrap(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle, int* useraction_p) {
    return cut_like(env, cbdata, wherefrom, handle, useraction_p, "_usercut_callback");
}
int solvecallbackfuncwrap(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle, int* useraction_p) {
    return cut_like(env, cbdata, wherefrom, handle, useraction_p, "_solve_callback");
}

int nodecallbackfuncwrap(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle, ZLMCNT* nodeindex_p,
                         int* useraction_p) {
    if (handle == NULL) return ZLMERR_CALLBACK;
    PyGILState_STATE g = PyGILState_Ensure();
    dattr d[] = {{"_node_number", ZPyInt_FromLong(0)}, {"_useraction", ZPyInt_FromLong(0)}};
    PyGILState_Release(g);
    outs o = {useraction_p, NULL, NULL, nodeindex_p, NULL, NULL, 0};
    return run(env, cbdata, wherefrom, handle, "_node_callback", ZLMERR_CALLBACK, d, 2, &o, NULL);
}

/* The heuristic and incumbent callables see the user problem's columns. */
static int solution_prepare(ZLMCENVptr env, void* cbdata, int wherefrom, dattr* d, outs* o) {
    ZLMCLPptr user = NULL;
    if (ZLMLgetcallbackinfo(env, cbdata, wherefrom, ZLM_CALLBACK_INFO_USER_PROBLEM, &user) != 0 || user == NULL)
        return -1;
    o->n = ZLMLgetnumcols(env, user);
    d[1].value = doubles_list(o->x, o->n);
    return d[1].value == NULL ? -1 : 0;
}

int heuristiccallbackfuncwrap(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle, double* objval_p,
                              double* x, int* checkfeas_p, int* useraction_p) {
    if (handle == NULL) return ZLMERR_CALLBACK;
    PyGILState_STATE g = PyGILState_Ensure();
    dattr d[] = {{"_objective_value", PyFloat_FromDouble(objval_p ? *objval_p : 0.0)},
                 {"_x", NULL},
                 {"_check_feasibility", ZPyInt_FromLong(0)},
                 {"_useraction", ZPyInt_FromLong(0)}};
    PyGILState_Release(g);
    outs o = {useraction_p, checkfeas_p, "_check_feasibility", NULL, objval_p, x, 0};
    return run(env, cbdata, wherefrom, handle, "_heuristic_callback", ZLMERR_CALLBACK, d, 4, &o,
               solution_prepare);
}

int incumbentcallbackfuncwrap(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle, double objval,
                              double* x, int* isfeas_p, int* useraction_p) {
    if (handle == NULL) return ZLMERR_CALLBACK;
    PyGILState_STATE g = PyGILState_Ensure();
    dattr d[] = {{"_objective_value", PyFloat_FromDouble(objval)},
                 {"_x", NULL},
                 {"_is_feasible", ZPyInt_FromLong(1)},
                 {"_useraction", ZPyInt_FromLong(useraction_p ? *useraction_p : 0)}};
    PyGILState_Release(g);
    outs o = {useraction_p, isfeas_p, "_is_feasible", NULL, NULL, x, 0};
    return run(env, cbdata, wherefrom, handle, "_incumbent_callback", ZLMERR_CALLBACK, d, 4, &o,
               solution_prepare);
}

void deletenodecallbackfuncwrap(ZLMCENVptr env, int wherefrom, void* cbhandle, ZLMCNT seqnum, void* handle) {
    if (handle == NULL) return;
    PyGILState_STATE g = PyGILState_Ensure();
    Py_DECREF((PyObject*)handle);
    PyGILState_Release(g);
}

/* ---- module functions ------------------------------------------------------ */

#define ENVARG(o, fname, n, out)                                             \
    do {                                                                     \
        int rc_ = zpy_conv_ptr(o, &zpy_t_zlmenv, (void**)&(out));            \
        if (rc_ != 0) return zpy_arg_error(rc_, fname, n, "ZLMCENVptr");     \
    } while (0)

static PyObject* m_setpydel(PyObject* self, PyObject* args) {
    PyObject* o;
    void* env;
    if (!PyArg_ParseTuple(args, "O:setpydel", &o)) return NULL;
    ENVARG(o, "setpydel", 1, env);
    return ZPyInt_FromLong(ZLMLsetdeletenodecallbackfunc((ZLMENVptr)env, deletenodecallbackfuncwrap, NULL));
}

static PyObject* m_delpydel(PyObject* self, PyObject* args) {
    PyObject* o;
    void* env;
    if (!PyArg_ParseTuple(args, "O:delpydel", &o)) return NULL;
    ENVARG(o, "delpydel", 1, env);
    return ZPyInt_FromLong(ZLMLsetdeletenodecallbackfunc((ZLMENVptr)env, NULL, NULL));
}

/* The converting wrappers of the cut-like trampolines (and the node,
 * heuristic and incumbent ones), so Python code can drive them. */
static PyObject* m_cutlike(PyObject* args, const char* fmt, const char* fname,
                           int (*f)(ZLMCENVptr, void*, int, void*, int*)) {
    PyObject *a, *b, *c, *d, *e;
    void *env, *cbdata, *ua;
    int w, rc;
    if (!PyArg_ParseTuple(args, fmt, &a, &b, &c, &d, &e)) return NULL;
    ENVARG(a, fname, 1, env);
    if ((rc = zpy_conv_voidptr(b, &cbdata)) != 0) return zpy_arg_error(rc, fname, 2, "void *");
    if ((rc = zpy_conv_int(c, &w)) != 0) return zpy_arg_error(rc, fname, 3, "int");
    if ((rc = zpy_conv_ptr(e, &zpy_t_int, &ua)) != 0) return zpy_arg_error(rc, fname, 5, "int *");
    Py_INCREF(d);
    Py_BEGIN_ALLOW_THREADS rc = f((ZLMCENVptr)env, cbdata, w, d == Py_None ? NULL : (void*)d, (int*)ua);
    Py_END_ALLOW_THREADS
    Py_DECREF(d);
    return ZPyInt_FromLong(rc);
}
static PyObject* m_lazycon(PyObject* s, PyObject* a) {
    return m_cutlike(a, "OOOOO:lazyconcallbackfuncwrap", "lazyconcallbackfuncwrap", lazyconcallbackfuncwrap);
}
static PyObject* m_usercut(PyObject* s, PyObject* a) {
    return m_cutlike(a, "OOOOO:usercutcallbackfuncwrap", "usercutcallbackfuncwrap", usercutcallbackfuncwrap);
}
static PyObject* m_solve(PyObject* s, PyObject* a) {
    return m_cutlike(a, "OOOOO:solvecallbackfuncwrap", "solvecallbackfuncwrap", solvecallbackfuncwrap);
}

static PyObject* m_node(PyObject* self, PyObject* args) {
    PyObject *a, *b, *c, *d, *e, *f;
    void *env, *cbdata, *ni, *ua;
    int w, rc;
    if (!PyArg_ParseTuple(args, "OOOOOO:nodecallbackfuncwrap", &a, &b, &c, &d, &e, &f)) return NULL;
    ENVARG(a, "nodecallbackfuncwrap", 1, env);
    if ((rc = zpy_conv_voidptr(b, &cbdata)) != 0) return zpy_arg_error(rc, "nodecallbackfuncwrap", 2, "void *");
    if ((rc = zpy_conv_int(c, &w)) != 0) return zpy_arg_error(rc, "nodecallbackfuncwrap", 3, "int");
    if ((rc = zpy_conv_ptr(e, &zpy_t_long_long, &ni)) != 0)
        return zpy_arg_error(rc, "nodecallbackfuncwrap", 5, "ZLMCNT *");
    if ((rc = zpy_conv_ptr(f, &zpy_t_int, &ua)) != 0) return zpy_arg_error(rc, "nodecallbackfuncwrap", 6, "int *");
    Py_INCREF(d);
    Py_BEGIN_ALLOW_THREADS rc = nodecallbackfuncwrap((ZLMCENVptr)env, cbdata, w, d == Py_None ? NULL : (void*)d,
                                                     (ZLMCNT*)ni, (int*)ua);
    Py_END_ALLOW_THREADS
    Py_DECREF(d);
    return ZPyInt_FromLong(rc);
}

static PyObject* m_branch(PyObject* self, PyObject* args) {
    PyObject* o[14];
    void *env, *cbdata, *ua;
    int w, brtype, nodecnt, rc;
    long long sos, bdcnt;
    if (!PyArg_ParseTuple(args, "OOOOOOOOOOOOOO:branchcallbackfuncwrap", &o[0], &o[1], &o[2], &o[3], &o[4], &o[5],
                          &o[6], &o[7], &o[8], &o[9], &o[10], &o[11], &o[12], &o[13]))
        return NULL;
    const char* fn = "branchcallbackfuncwrap";
    zpy_tmp t = {{0}, 0};
    const int *nodebeg, *ind;
    const double *bd, *est;
    const char* lu;
    ENVARG(o[0], fn, 1, env);
    if ((rc = zpy_conv_voidptr(o[1], &cbdata)) != 0) return zpy_arg_error(rc, fn, 2, "void *");
    if ((rc = zpy_conv_int(o[2], &w)) != 0) return zpy_arg_error(rc, fn, 3, "int");
    if ((rc = zpy_conv_int(o[4], &brtype)) != 0) return zpy_arg_error(rc, fn, 5, "int");
    if ((rc = zpy_conv_ll(o[5], &sos)) != 0) return zpy_arg_error(rc, fn, 6, "ZLMDIM");
    if ((rc = zpy_conv_int(o[6], &nodecnt)) != 0) return zpy_arg_error(rc, fn, 7, "int");
    if ((rc = zpy_conv_ll(o[7], &bdcnt)) != 0) return zpy_arg_error(rc, fn, 8, "ZLMDIM");
    if ((rc = zpy_conv_in_ints(o[8], &t, &nodebeg)) != 0 || (rc = zpy_conv_in_ints(o[9], &t, &ind)) != 0 ||
        (rc = zpy_conv_text(o[10], &lu)) != 0 || (rc = zpy_conv_in_doubles(o[11], &t, &bd)) != 0 ||
        (rc = zpy_conv_in_doubles(o[12], &t, &est)) != 0 || (rc = zpy_conv_ptr(o[13], &zpy_t_int, &ua)) != 0) {
        zpy_tmp_free(&t);
        return zpy_arg_error(rc, fn, 9, "ZLMDIM const *");
    }
    if (zpy_check_len(o[8], nodecnt, fn, 9) || zpy_check_len(o[9], bdcnt, fn, 10) ||
        zpy_check_len(o[10], bdcnt, fn, 11) || zpy_check_len(o[11], bdcnt, fn, 12) ||
        zpy_check_len(o[12], nodecnt, fn, 13) || (nodecnt > 0 && (!nodebeg || !est)) ||
        (bdcnt > 0 && (!ind || !lu || !bd))) {
        zpy_tmp_free(&t);
        if (!PyErr_Occurred()) PyErr_Format(PyExc_ValueError, "in method '%s', missing arrays for the counts", fn);
        return NULL;
    }
    Py_INCREF(o[3]);
    Py_BEGIN_ALLOW_THREADS rc = branchcallbackfuncwrap((ZLMCENVptr)env, cbdata, w, o[3] == Py_None ? NULL : o[3],
                                                       brtype, (ZLMDIM)sos, nodecnt, (ZLMDIM)bdcnt, nodebeg, ind, lu,
                                                       bd, est, (int*)ua);
    Py_END_ALLOW_THREADS
    Py_DECREF(o[3]);
    zpy_tmp_free(&t);
    return ZPyInt_FromLong(rc);
}

/* ---- the setters ------------------------------------------------------------- */

#define SETTER(N, API, TRAMP)                                                                   \
    static PyObject* m_##N(PyObject* s, PyObject* a) {                                          \
        return zpy_set_callback(a, "OO:ZLMX" #N, "ZLMX" #N, (zpy_setter_fn)API, (void*)TRAMP);  \
    }
SETTER(setbranchcallbackfunc, ZLMSsetbranchcallbackfunc, branchcallbackfuncwrap)
SETTER(setbranchnosolncallbackfunc, ZLMSsetbranchnosolncallbackfunc, branchcallbackfuncwrap)
SETTER(setlazyconstraintcallbackfunc, ZLMSsetlazyconstraintcallbackfunc, lazyconcallbackfuncwrap)
SETTER(setusercutcallbackfunc, ZLMSsetusercutcallbackfunc, usercutcallbackfuncwrap)
SETTER(setnodecallbackfunc, ZLMSsetnodecallbackfunc, nodecallbackfuncwrap)
SETTER(setheuristiccallbackfunc, ZLMSsetheuristiccallbackfunc, heuristiccallbackfuncwrap)
SETTER(setincumbentcallbackfunc, ZLMSsetincumbentcallbackfunc, incumbentcallbackfuncwrap)
SETTER(setsolvecallbackfunc, ZLMSsetsolvecallbackfunc, solvecallbackfuncwrap)

/* ---- callback wrappers with list arguments ------------------------------ */

/* The record and the list of a list-taking callback wrapper, the list
 * holding at least `items` items. */
static CB_STRUCT* record_and_list(PyObject* args, const char* fname, Py_ssize_t items, PyObject** list) {
    PyObject* a;
    char fmt[96];
    snprintf(fmt, sizeof fmt, "OO:%s", fname);
    if (!PyArg_ParseTuple(args, fmt, &a, list)) return NULL;
    CB_STRUCT* rec = zpy_cbstruct_of(a);
    if (rec == NULL) return NULL;
    if (!PyList_Check(*list)) {
        zpy_type_error("not a list");
        return NULL;
    }
    if (PyList_GET_SIZE(*list) < items) {
        PyErr_Format(PyExc_ValueError, "%s: the list needs %d items", fname, (int)items);
        return NULL;
    }
    return rec;
}

/* Appends what the library handed back: the object, or None for NULL. */
static int append_handle(PyObject* list, void* handle) {
    return PyList_Append(list, handle != NULL ? (PyObject*)handle : Py_None);
}

PyObject* zpy_cb_node_info(PyObject* args, const char* fname, zpy_cb_info_fn f) {
    PyObject* l;
    CB_STRUCT* rec = record_and_list(args, fname, 3, &l);
    if (rec == NULL) return NULL;
    long long index = 0;
    int code = 0, rc;
    if ((rc = zpy_conv_ll(PyList_GET_ITEM(l, 0), &index)) != 0) return zpy_arg_error(rc, fname, 4, "ZLMLONG");
    if ((rc = zpy_conv_int(PyList_GET_ITEM(l, 1), &code)) != 0) return zpy_arg_error(rc, fname, 5, "int");
    PyObject* out = PyList_GET_ITEM(l, 2);
    void* cell = NULL;
    void* result = &cell;
    if (code == ZLM_CALLBACK_INFO_NODE_USERHANDLE) {
        if (!PyList_Check(out)) return zpy_type_error("not a list");
    } else if (zpy_conv_voidptr(out, &result) != 0) {
        PyErr_Format(PyExc_TypeError, "in method '%s', argument result_p of type 'void *'", fname);
        return NULL;
    }
    Py_INCREF(out); /* the list may change while the lock is released */
    int st;
    Py_BEGIN_ALLOW_THREADS st = f(rec->env, rec->cbdata, rec->wherefrom, index, code, result);
    Py_END_ALLOW_THREADS
    /* The node keeps its reference; the list takes one of its own. */
    rc = code == ZLM_CALLBACK_INFO_NODE_USERHANDLE ? append_handle(out, cell) : 0;
    Py_DECREF(out);
    return rc < 0 ? NULL : ZPyInt_FromLong(st);
}

/* Hands the list's new handle to the library with a reference of its own
 * and moves the handle the library gives up into the old-handle list,
 * taking the library's reference with it. A failed call keeps nothing, so
 * its reference comes back. The node form has the node index first. */
static PyObject* swap_handle(PyObject* args, const char* fname, zpy_cb_handle_fn plain,
                             zpy_cb_node_handle_fn node) {
    PyObject* l;
    const Py_ssize_t first = node != NULL ? 1 : 0;
    CB_STRUCT* rec = record_and_list(args, fname, first + 2, &l);
    if (rec == NULL) return NULL;
    long long index = 0;
    int rc;
    if (node != NULL && (rc = zpy_conv_ll(PyList_GET_ITEM(l, 0), &index)) != 0)
        return zpy_arg_error(rc, fname, 4, "ZLMLONG");
    PyObject *fresh = PyList_GET_ITEM(l, first), *olds = PyList_GET_ITEM(l, first + 1);
    if (!PyList_Check(olds)) return zpy_type_error("not a list");
    Py_INCREF(fresh);
    Py_INCREF(olds);
    void* old = NULL;
    int st;
    Py_BEGIN_ALLOW_THREADS
    st = node != NULL ? node(rec->env, rec->cbdata, rec->wherefrom, index, fresh, &old)
                      : plain(rec->env, rec->cbdata, rec->wherefrom, fresh, &old);
    Py_END_ALLOW_THREADS
    if (st != 0) Py_DECREF(fresh);
    rc = append_handle(olds, old);
    if (old != NULL) Py_DECREF((PyObject*)old);
    Py_DECREF(olds);
    return rc < 0 ? NULL : ZPyInt_FromLong(st);
}

PyObject* zpy_cb_set_user_handle(PyObject* args, const char* fname, zpy_cb_handle_fn f) {
    return swap_handle(args, fname, f, NULL);
}

PyObject* zpy_cb_set_node_user_handle(PyObject* args, const char* fname, zpy_cb_node_handle_fn f) {
    return swap_handle(args, fname, NULL, f);
}

#define M(name, fn) {name, fn, METH_VARARGS, NULL}
PyMethodDef zpy_mipcb_methods[] = {
    M("branchcallbackfuncwrap", m_branch),
    M("lazyconcallbackfuncwrap", m_lazycon),
    M("usercutcallbackfuncwrap", m_usercut),
    M("nodecallbackfuncwrap", m_node),
    M("solvecallbackfuncwrap", m_solve),
    M("setpydel", m_setpydel),
    M("delpydel", m_delpydel),
    M("ZLMXsetbranchcallbackfunc", m_setbranchcallbackfunc),
    M("ZLMXsetbranchnosolncallbackfunc", m_setbranchnosolncallbackfunc),
    M("ZLMXsetlazyconstraintcallbackfunc", m_setlazyconstraintcallbackfunc),
    M("ZLMXsetusercutcallbackfunc", m_setusercutcallbackfunc),
    M("ZLMXsetnodecallbackfunc", m_setnodecallbackfunc),
    M("ZLMXsetheuristiccallbackfunc", m_setheuristiccallbackfunc),
    M("ZLMXsetincumbentcallbackfunc", m_setincumbentcallbackfunc),
    M("ZLMXsetsolvecallbackfunc", m_setsolvecallbackfunc),
    {NULL, NULL, 0, NULL}};
