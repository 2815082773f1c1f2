/* The glue between the library and Python: list and array conversions, the
 * callback trampolines with their per-environment mutex and exception
 * capture, the callback record, the message relay, the interrupt key and the
 * terminator. */
#include "py_binding.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* ---- address arrays ---------------------------------------------------------
 * Arrays made by int_list_to_C_array and double_list_to_C_array are handed to
 * Python as bare address integers. They are recorded here so that a wrapper
 * given an integer can tell a live array of the right kind from any other
 * number; a stray integer is refused instead of being read as memory. The
 * table is touched only with the interpreter lock held. */
typedef struct {
    void* p;
    Py_ssize_t n;
    char kind;
} addr_rec;
static addr_rec* g_addrs = NULL;
static Py_ssize_t g_naddr = 0, g_capaddr = 0;

int zpy_addr_add(void* p, Py_ssize_t n, char kind) {
    if (g_naddr == g_capaddr) {
        Py_ssize_t cap = g_capaddr ? 2 * g_capaddr : 16;
        addr_rec* a = (addr_rec*)realloc(g_addrs, (size_t)cap * sizeof(addr_rec));
        if (a == NULL) return -1;
        g_addrs = a;
        g_capaddr = cap;
    }
    g_addrs[g_naddr].p = p;
    g_addrs[g_naddr].n = n;
    g_addrs[g_naddr].kind = kind;
    ++g_naddr;
    return 0;
}

static Py_ssize_t addr_find(void* p, char kind) {
    for (Py_ssize_t i = g_naddr - 1; i >= 0; --i)
        if (g_addrs[i].p == p && (kind == 0 || g_addrs[i].kind == kind)) return i;
    return -1;
}

int zpy_addr_release(void* p, char kind) {
    Py_ssize_t i = addr_find(p, kind);
    if (i < 0) return -1;
    g_addrs[i] = g_addrs[--g_naddr];
    free(p);
    return 0;
}

Py_ssize_t zpy_addr_lookup(void* p, char kind) {
    Py_ssize_t i = addr_find(p, kind);
    return i < 0 ? -1 : g_addrs[i].n;
}

Py_ssize_t zpy_obj_len(PyObject* o) {
    if (o == NULL || o == Py_None) return -1;
    /* Empty lists and strs pass NULL: the library then reads nothing. */
    if ((PyList_Check(o) || PyTuple_Check(o)) && PySequence_Size(o) == 0) return -1;
    if (ZPyText_Check(o) && PyObject_Length(o) == 0) return -1;
    if (PyList_Check(o)) return PyList_GET_SIZE(o);
    if (PyTuple_Check(o)) return PyTuple_GET_SIZE(o);
#if ZPY3
    if (PyUnicode_Check(o)) {
        Py_ssize_t n;
        if (PyUnicode_AsUTF8AndSize(o, &n) == NULL) {
            PyErr_Clear();
            return -1;
        }
        return n;
    }
    if (PyBytes_Check(o)) return PyBytes_GET_SIZE(o);
    if (PyByteArray_Check(o)) return PyByteArray_GET_SIZE(o);
#else
    if (PyByteArray_Check(o)) return PyByteArray_GET_SIZE(o);
    if (PyString_Check(o)) return PyString_GET_SIZE(o);
#endif
    if (ZPyInt_Check(o) && !PyBool_Check(o)) {
        void* p = PyLong_AsVoidPtr(o);
        if (p == NULL) {
            PyErr_Clear();
            return -1;
        }
        return zpy_addr_lookup(p, 0);
    }
    return zpy_proxy_len(zpy_get_proxy(o));
}

static int check_have(Py_ssize_t have, long long need, const char* fname, int argno) {
    if (have < 0 || need <= 0 || (long long)have >= need) return 0;
    PyErr_Format(PyExc_ValueError,
                 "in method '%s', argument %d holds %lld elements but the call needs %lld", fname,
                 argno, (long long)have, need);
    return -1;
}

int zpy_check_len(PyObject* o, long long need, const char* fname, int argno) {
    return check_have(zpy_obj_len(o), need, fname, argno);
}

int zpy_check_text_len(PyObject* o, long long need, const char* fname, int argno) {
    Py_ssize_t have = -1;
    if (ZPyText_Check(o) || PyBytes_Check(o)) {
        have = zpy_obj_len(o);
        if (have < 0 && !PyErr_Occurred()) have = 0; /* the empty str */
    }
    return have < 0 ? zpy_check_len(o, need, fname, argno) : check_have(have, need, fname, argno);
}

static PyObject* g_int_list_to_C_array(PyObject* self, PyObject* args) {
    PyObject* s;
    if (!PyArg_ParseTuple(args, "O:int_list_to_C_array", &s)) return NULL;
    if (!PySequence_Check(s)) return zpy_type_error("argument must be a sequence");
    Py_ssize_t n = PySequence_Size(s);
    if (n < 0) return NULL;
    if (n == 0) return ZPyInt_FromLong(0);
    int* a = (int*)malloc((size_t)n * sizeof(int));
    if (a == NULL) return PyErr_NoMemory();
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* it = PySequence_GetItem(s, i);
        if (it == NULL) goto fail;
        if (!ZPyInt_Check(it)) {
            Py_DECREF(it);
            PyErr_SetString(PyExc_TypeError, "non-integral value in input sequence");
            goto fail;
        }
        long long v = PyLong_AsLongLong(it);
        Py_DECREF(it);
        if (v == -1 && PyErr_Occurred()) goto fail;
        if (v < -2147483647LL - 1 || v > 2147483647LL) {
            PyErr_SetString(PyExc_ValueError, "long value in input sequence");
            goto fail;
        }
        a[i] = (int)v;
    }
    if (zpy_addr_add(a, n, 'i') != 0) {
        PyErr_NoMemory();
        goto fail;
    }
    return PyLong_FromVoidPtr(a);
fail:
    free(a);
    return NULL;
}

static PyObject* g_double_list_to_C_array(PyObject* self, PyObject* args) {
    PyObject* s;
    if (!PyArg_ParseTuple(args, "O:double_list_to_C_array", &s)) return NULL;
    if (!PySequence_Check(s)) return zpy_type_error("argument must be a sequence");
    Py_ssize_t n = PySequence_Size(s);
    if (n < 0) return NULL;
    if (n == 0) return ZPyInt_FromLong(0);
    double* a = (double*)malloc((size_t)n * sizeof(double));
    if (a == NULL) return PyErr_NoMemory();
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* it = PySequence_GetItem(s, i);
        if (it == NULL) goto fail;
        if (PyFloat_Check(it)) {
            a[i] = PyFloat_AsDouble(it);
        } else if (ZPyInt_Check(it)) {
            long long v = PyLong_AsLongLong(it);
            if (v == -1 && PyErr_Occurred()) {
                Py_DECREF(it);
                goto fail;
            }
            a[i] = (double)v;
        } else {
            Py_DECREF(it);
            PyErr_SetString(PyExc_TypeError, "non-float value in input sequence");
            goto fail;
        }
        Py_DECREF(it);
    }
    if (zpy_addr_add(a, n, 'd') != 0) {
        PyErr_NoMemory();
        goto fail;
    }
    return PyLong_FromVoidPtr(a);
fail:
    free(a);
    return NULL;
}

static PyObject* free_addr(PyObject* args, const char* fmt, char kind) {
    PyObject* o;
    if (!PyArg_ParseTuple(args, fmt, &o)) return NULL;
    void* p = PyLong_AsVoidPtr(o);
    if (p == NULL) {
        if (PyErr_Occurred()) return NULL;
        Py_RETURN_NONE;
    }
    /* Freeing an address the glue did not make (or made and freed already)
     * would corrupt the heap: it is refused. */
    Py_ssize_t i = addr_find(p, kind);
    if (i < 0) {
        PyErr_SetString(PyExc_ValueError, "not an array made by the glue, or freed already");
        return NULL;
    }
    g_addrs[i] = g_addrs[--g_naddr];
    free(p);
    Py_RETURN_NONE;
}

static PyObject* g_free_int_C_array(PyObject* self, PyObject* args) {
    return free_addr(args, "O:free_int_C_array", 'i');
}
static PyObject* g_free_double_C_array(PyObject* self, PyObject* args) {
    return free_addr(args, "O:free_double_C_array", 'd');
}

static PyObject* array_to_list(PyObject* args, const char* fmt, const char* fname, char kind) {
    PyObject *a, *c;
    void* p;
    int n, rc;
    if (!PyArg_ParseTuple(args, fmt, &a, &c)) return NULL;
    zpy_tmp t = {{0}, 0};
    if (kind == 'i') rc = zpy_conv_in_ints(a, &t, (const int**)&p);
    else rc = zpy_conv_in_doubles(a, &t, (const double**)&p);
    if (rc != 0) {
        zpy_tmp_free(&t);
        return zpy_arg_error(rc, fname, 1, kind == 'i' ? "int const *" : "double const *");
    }
    if ((rc = zpy_conv_int(c, &n)) != 0) {
        zpy_tmp_free(&t);
        return zpy_arg_error(rc, fname, 2, "int");
    }
    if (n < 0 || (n > 0 && p == NULL) || zpy_check_len(a, n, fname, 1) != 0) {
        zpy_tmp_free(&t);
        if (!PyErr_Occurred()) PyErr_Format(PyExc_ValueError, "in method '%s', bad count", fname);
        return NULL;
    }
    PyObject* l = PyList_New(n);
    for (int i = 0; l != NULL && i < n; ++i) {
        PyObject* it = kind == 'i' ? PyLong_FromLong(((int*)p)[i]) : PyFloat_FromDouble(((double*)p)[i]);
        if (it == NULL) {
            Py_CLEAR(l);
            break;
        }
        PyList_SET_ITEM(l, i, it);
    }
    zpy_tmp_free(&t);
    return l;
}

static PyObject* g_intArraytoList(PyObject* self, PyObject* args) {
    return array_to_list(args, "OO:intArraytoList", "intArraytoList", 'i');
}
static PyObject* g_doubleArraytoList(PyObject* self, PyObject* args) {
    return array_to_list(args, "OO:doubleArraytoList", "doubleArraytoList", 'd');
}

static PyObject* g_pack_env_lp_ptr(PyObject* self, PyObject* args) {
    PyObject *a, *b;
    void *env, *lp;
    int rc;
    if (!PyArg_ParseTuple(args, "OO:pack_env_lp_ptr", &a, &b)) return NULL;
    if ((rc = zpy_conv_ptr(a, &zpy_t_zlmenv, &env)) != 0)
        return zpy_arg_error(rc, "pack_env_lp_ptr", 1, "ZLMCENVptr");
    if ((rc = zpy_conv_ptr(b, &zpy_t_zlmlp, &lp)) != 0)
        return zpy_arg_error(rc, "pack_env_lp_ptr", 2, "ZLMCLPptr");
    return Py_BuildValue("[NN]", PyLong_FromVoidPtr(env), PyLong_FromVoidPtr(lp));
}

static PyObject* g_convert_to_zlmsize(PyObject* self, PyObject* args) {
    PyObject *o, *cell;
    void* place;
    if (!PyArg_ParseTuple(args, "OO:convert_to_zlmsize", &o, &cell)) return NULL;
    if (zpy_conv_ptr(cell, &zpy_t_long_long, &place) != 0 || place == NULL)
        return zpy_arg_error(ZPY_ERR_TYPE, "convert_to_zlmsize", 2, "ZLMSIZE *");
    long long v = PyLong_AsLongLong(o);
    *(long long*)place = v;
    if (v == -1 && PyErr_Occurred()) return NULL;
    return ZPyInt_FromLong(v != -1);
}

static PyObject* g_safe_GetAttr(PyObject* self, PyObject* args) {
    PyObject *o, *n;
    const char* name;
    if (!PyArg_ParseTuple(args, "OO:safe_GetAttr", &o, &n)) return NULL;
    if (zpy_conv_text(n, &name) != 0 || name == NULL)
        return zpy_arg_error(ZPY_ERR_TYPE, "safe_GetAttr", 2, "char *");
    if (!PyObject_HasAttrString(o, name)) Py_RETURN_NONE;
    return PyObject_GetAttrString(o, name);
}

/* ---- callbacks ----------------------------------------------------------- */

/* The records of the calls running now. A `_cbstruct` integer is taken back
 * only while its call runs; any other integer is refused rather than read. */
#define MAX_ACTIVE 256
static CB_STRUCT* g_active[MAX_ACTIVE];
static int g_nactive = 0;

int zpy_active_push(CB_STRUCT* s) {
    if (g_nactive >= MAX_ACTIVE) return -1;
    g_active[g_nactive++] = s;
    return 0;
}
void zpy_active_pop(CB_STRUCT* s) {
    for (int i = g_nactive - 1; i >= 0; --i)
        if (g_active[i] == s) {
            g_active[i] = g_active[--g_nactive];
            return;
        }
}

CB_STRUCT* zpy_cbstruct_of(PyObject* o) {
    void* p = NULL;
    if (ZPyInt_Check(o)) {
        p = PyLong_AsVoidPtr(o);
        if (p == NULL) PyErr_Clear();
    } else {
        zpy_proxy* pr = zpy_get_proxy(o);
        if (pr != NULL && zpy_same_type(pr->ty, &zpy_t_cb_struct)) return (CB_STRUCT*)pr->ptr;
    }
    for (int i = 0; p != NULL && i < g_nactive; ++i)
        if (g_active[i] == p) return (CB_STRUCT*)p;
    PyErr_SetString(PyExc_ValueError, "not the context of a running callback");
    return NULL;
}

static PyObject* g_status_checker = NULL; /* borrowed, as the Python layer keeps it */

/* Moves the pending Python error to the callable's environment object. */
void zpy_capture_exception(PyObject* callable) {
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    PyObject* pyenv = callable ? PyObject_GetAttrString(callable, "_env") : NULL;
    if (pyenv == NULL) {
        PyErr_Clear();
        pyenv = callable;
        Py_XINCREF(pyenv);
    }
    if (pyenv != NULL) {
        if (g_status_checker != NULL && PyObject_SetAttrString(g_status_checker, "_pyenv", pyenv) < 0)
            PyErr_Clear();
        PyObject* pair = Py_BuildValue("(OO)", type ? type : Py_None, value ? value : Py_None);
        if (pair == NULL || PyObject_SetAttrString(pyenv, "_callback_exception", pair) < 0)
            PyErr_Clear();
        Py_XDECREF(pair);
        Py_DECREF(pyenv);
    }
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(tb);
}

/* Runs one callable through the attribute handshake; consumes *place. */
static int processbasiccallback(PyObject** place, void* cbdata, int wherefrom, ZLMCENVptr env) {
    PyObject* c = *place;
    int status = 0;
    if (c == NULL) return 0;
    CB_STRUCT rec = {env, cbdata, wherefrom};
    PyObject* addr = PyLong_FromVoidPtr(&rec);
    if (addr == NULL || PyObject_SetAttrString(c, "_cbstruct", addr) < 0) {
        Py_XDECREF(addr);
        status = ZLMERR_CALLBACK;
        goto out;
    }
    Py_DECREF(addr);
    PyObject* zero = ZPyInt_FromLong(0);
    if (zero == NULL || PyObject_SetAttrString(c, "_status", zero) < 0) {
        Py_XDECREF(zero);
        if (PyObject_DelAttrString(c, "_cbstruct") < 0) PyErr_Clear();
        status = ZLMERR_CALLBACK;
        goto out;
    }
    Py_DECREF(zero);
    int pushed = zpy_active_push(&rec) == 0;
    PyObject* r = PyObject_CallObject(c, NULL);
    if (pushed) zpy_active_pop(&rec);
    if (r == NULL) {
        status = ZLMERR_CALLBACK;
        /* Keep the callable's error; the attribute clean-up below must not
         * replace it. */
        PyObject *t, *v, *tb;
        PyErr_Fetch(&t, &v, &tb);
        if (PyObject_DelAttrString(c, "_status") < 0) PyErr_Clear();
        if (PyObject_DelAttrString(c, "_cbstruct") < 0) PyErr_Clear();
        PyErr_Restore(t, v, tb);
    } else {
        Py_DECREF(r);
        PyObject* st = PyObject_GetAttrString(c, "_status");
        if (st != NULL) {
            long long v = PyLong_AsLongLong(st);
            Py_DECREF(st);
            status = (v == -1 && PyErr_Occurred()) ? ZLMERR_CALLBACK : (int)v;
            if (PyObject_DelAttrString(c, "_status") < 0) PyErr_Clear();
        } else {
            status = ZLMERR_CALLBACK;
        }
        PyObject *t, *v, *tb;
        PyErr_Fetch(&t, &v, &tb);
        if (PyObject_DelAttrString(c, "_cbstruct") < 0) PyErr_Clear();
        PyErr_Restore(t, v, tb);
    }
out:
    if (PyErr_Occurred()) {
        zpy_capture_exception(c);
        status = ZLMERR_CALLBACK;
    }
    Py_DECREF(c);
    *place = NULL;
    return status;
}

PyObject* zpy_get_callable(PyObject* holder, const char* attr) {
    if (attr == NULL || !PyObject_HasAttrString(holder, attr)) return NULL;
    PyObject* c = PyObject_GetAttrString(holder, attr);
    if (c == Py_None) Py_CLEAR(c);
    if (c == NULL) PyErr_Clear();
    return c;
}

void* zpy_holder_lock(PyObject* holder) {
    PyObject* l = PyObject_GetAttrString(holder, "_lock");
    if (l == NULL) {
        PyErr_Clear();
        return NULL;
    }
    void* p = PyLong_AsVoidPtr(l);
    Py_DECREF(l);
    if (p == NULL) PyErr_Clear();
    return p;
}

static const char* lp_attr(int w) {
    switch (w) {
        case 1: case 2: case 9: return "_simplex_callback";
        case 3: return "_network_callback";
        case 4: case 5: return "_crossover_callback";
        case 6: case 8: return "_barrier_callback";
        case 7: return "_presolve_callback";
        default: return NULL;
    }
}

static const char* mip_attr(int w) {
    switch (w) {
        case 101: return "_MIP_callback";
        case 107: return "_probing_callback";
        case 108: return "_fractional_cut_callback";
        case 109: return "_disjunctive_cut_callback";
        case 110: return "_flow_MIR_cut_callback";
        default: return NULL;
    }
}

/* The common frame of the trampolines that take the holder's mutex: the
 * interpreter lock is never held while waiting for the mutex. */
static int run_locked(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle, char which) {
    if (handle == NULL) return 0;
    PyGILState_STATE g = PyGILState_Ensure();
    PyObject* holder = (PyObject*)handle;
    pthread_mutex_t* m = (pthread_mutex_t*)zpy_holder_lock(holder);
    PyObject* c = NULL;
    if (which == 'n') c = zpy_get_callable(holder, "_network_callback");
    else if (which == 't') c = zpy_get_callable(holder, "_tuning_callback");
    int status = 0;
    if (m != NULL) {
        Py_BEGIN_ALLOW_THREADS pthread_mutex_lock(m);
        Py_END_ALLOW_THREADS
    }
    if (which == 'l' || which == 'm') {
        const char* attr = which == 'l' ? lp_attr(wherefrom) : mip_attr(wherefrom);
        if (attr == NULL) {
            status = ZLMERR_CALLBACK;
            goto done;
        }
        c = zpy_get_callable(holder, attr);
    }
    status = processbasiccallback(&c, cbdata, wherefrom, env);
    if (which == 'l' && status == 0 &&
        (wherefrom == 1 || wherefrom == 2 || wherefrom == 9 || wherefrom == 6 || wherefrom == 8)) {
        c = zpy_get_callable(holder, "_continuous_callback");
        status = processbasiccallback(&c, cbdata, wherefrom, env);
    }
done:
    Py_XDECREF(c);
    PyGILState_Release(g);
    if (m != NULL) pthread_mutex_unlock(m);
    return status;
}

int lpcallbackfuncwrap(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle) {
    return run_locked(env, cbdata, wherefrom, handle, 'l');
}
int netcallbackfuncwrap(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle) {
    return run_locked(env, cbdata, wherefrom, handle, 'n');
}
int tuningcallbackfuncwrap(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle) {
    return run_locked(env, cbdata, wherefrom, handle, 't');
}
int mipcallbackfuncwrap(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle) {
    return run_locked(env, cbdata, wherefrom, handle, 'm');
}

int infocallbackfuncwrap(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle) {
    if (wherefrom != ZLM_CALLBACK_MIP || handle == NULL) return 0;
    PyGILState_STATE g = PyGILState_Ensure();
    PyObject* c = (PyObject*)handle;
    Py_INCREF(c);
    int status = processbasiccallback(&c, cbdata, wherefrom, env);
    PyGILState_Release(g);
    return status;
}

/* The converting wrappers of the trampolines: Python code can run a holder
 * through the same road the library takes. */
static PyObject* call_trampoline(PyObject* args, const char* fmt, const char* fname, ZLMX_CALLBACK* f) {
    PyObject *a, *b, *c, *d;
    void *env, *cbdata, *handle;
    int w, rc;
    if (!PyArg_ParseTuple(args, fmt, &a, &b, &c, &d)) return NULL;
    if ((rc = zpy_conv_ptr(a, &zpy_t_zlmenv, &env)) != 0) return zpy_arg_error(rc, fname, 1, "ZLMCENVptr");
    if ((rc = zpy_conv_voidptr(b, &cbdata)) != 0) return zpy_arg_error(rc, fname, 2, "void *");
    if ((rc = zpy_conv_int(c, &w)) != 0) return zpy_arg_error(rc, fname, 3, "int");
    /* The handle is the holder object itself. */
    handle = d == Py_None ? NULL : (void*)d;
    Py_INCREF(d);
    Py_BEGIN_ALLOW_THREADS rc = f((ZLMCENVptr)env, cbdata, w, handle);
    Py_END_ALLOW_THREADS
    Py_DECREF(d);
    return ZPyInt_FromLong(rc);
}

static PyObject* g_lpcb(PyObject* s, PyObject* a) {
    return call_trampoline(a, "OOOO:lpcallbackfuncwrap", "lpcallbackfuncwrap", lpcallbackfuncwrap);
}
static PyObject* g_netcb(PyObject* s, PyObject* a) {
    return call_trampoline(a, "OOOO:netcallbackfuncwrap", "netcallbackfuncwrap", netcallbackfuncwrap);
}
static PyObject* g_tunecb(PyObject* s, PyObject* a) {
    return call_trampoline(a, "OOOO:tuningcallbackfuncwrap", "tuningcallbackfuncwrap",
                           tuningcallbackfuncwrap);
}
static PyObject* g_infocb(PyObject* s, PyObject* a) {
    return call_trampoline(a, "OOOO:infocallbackfuncwrap", "infocallbackfuncwrap", infocallbackfuncwrap);
}
static PyObject* g_mipcb(PyObject* s, PyObject* a) {
    return call_trampoline(a, "OOOO:mipcallbackfuncwrap", "mipcallbackfuncwrap", mipcallbackfuncwrap);
}

static PyObject* g_set_status_checker(PyObject* self, PyObject* args) {
    PyObject* o;
    if (!PyArg_ParseTuple(args, "O:set_status_checker", &o)) return NULL;
    g_status_checker = o;
    Py_RETURN_NONE;
}

static PyObject* g_init_callback_lock(PyObject* self, PyObject* args) {
    if (!PyArg_ParseTuple(args, ":init_callback_lock")) return NULL;
    pthread_mutex_t* m = (pthread_mutex_t*)malloc(sizeof *m);
    if (m == NULL) return PyErr_NoMemory();
    int rc = pthread_mutex_init(m, NULL);
    if (rc != 0) {
        errno = rc;
        free(m);
        PyErr_Format(PyExc_OSError, "[Errno %d] callbackmutexInit(): %s", rc, strerror(rc));
        return NULL;
    }
    PyObject* r = PyLong_FromVoidPtr(m);
    if (r == NULL) {
        pthread_mutex_destroy(m);
        free(m);
        return PyErr_NoMemory();
    }
    return r;
}

static PyObject* g_finit_callback_lock(PyObject* self, PyObject* args) {
    PyObject* o;
    if (!PyArg_ParseTuple(args, "O:finit_callback_lock", &o)) return NULL;
    void* p = PyLong_AsVoidPtr(o);
    if (p == NULL) {
        if (PyErr_Occurred()) return NULL;
        Py_RETURN_NONE;
    }
    pthread_mutex_destroy((pthread_mutex_t*)p);
    free(p);
    Py_RETURN_NONE;
}

/* ---- the callback record class ---------------------------------------------- */

static PyObject* g_new_cb_struct(PyObject* self, PyObject* args) {
    if (!PyArg_ParseTuple(args, ":new_cb_struct")) return NULL;
    CB_STRUCT* s = (CB_STRUCT*)calloc(1, sizeof *s);
    if (s == NULL) Py_RETURN_NONE;
    return zpy_new_proxy(s, &zpy_t_cb_struct, 1, 1);
}

static CB_STRUCT* rec_arg(PyObject* o, const char* fname) {
    void* p;
    int rc = zpy_conv_ptr(o, &zpy_t_cb_struct, &p);
    if (rc != 0) {
        zpy_arg_error(rc, fname, 1, "struct cb_struct *");
        return NULL;
    }
    if (p == NULL) PyErr_Format(PyExc_ValueError, "in method '%s', no callback record", fname);
    return (CB_STRUCT*)p;
}

static PyObject* g_delete_cb_struct(PyObject* self, PyObject* args) {
    PyObject* o;
    if (!PyArg_ParseTuple(args, "O:delete_cb_struct", &o)) return NULL;
    zpy_proxy* p = zpy_get_proxy(o);
    if (p == NULL || !zpy_same_type(p->ty, &zpy_t_cb_struct))
        return zpy_arg_error(ZPY_ERR_TYPE, "delete_cb_struct", 1, "struct cb_struct *");
    if (p->own && p->ptr) free(p->ptr);
    p->ptr = NULL;
    p->own = 0;
    Py_RETURN_NONE;
}

static PyObject* g_cb_struct_env_set(PyObject* self, PyObject* args) {
    PyObject *o, *v;
    void* e;
    int rc;
    if (!PyArg_ParseTuple(args, "OO:cb_struct_env_set", &o, &v)) return NULL;
    CB_STRUCT* s = rec_arg(o, "cb_struct_env_set");
    if (s == NULL) return NULL;
    if ((rc = zpy_conv_ptr(v, &zpy_t_zlmenv, &e)) != 0)
        return zpy_arg_error(rc, "cb_struct_env_set", 2, "ZLMCENVptr");
    s->env = (ZLMCENVptr)e;
    Py_RETURN_NONE;
}
static PyObject* g_cb_struct_env_get(PyObject* self, PyObject* args) {
    PyObject* o;
    if (!PyArg_ParseTuple(args, "O:cb_struct_env_get", &o)) return NULL;
    CB_STRUCT* s = rec_arg(o, "cb_struct_env_get");
    if (s == NULL) return NULL;
    if (s->env == NULL) Py_RETURN_NONE;
    return zpy_new_proxy((void*)s->env, &zpy_t_zlmenv, 0, -1);
}
static PyObject* g_cb_struct_cbdata_set(PyObject* self, PyObject* args) {
    PyObject *o, *v;
    void* d;
    if (!PyArg_ParseTuple(args, "OO:cb_struct_cbdata_set", &o, &v)) return NULL;
    CB_STRUCT* s = rec_arg(o, "cb_struct_cbdata_set");
    if (s == NULL) return NULL;
    if (zpy_conv_voidptr(v, &d) != 0) return zpy_arg_error(ZPY_ERR_TYPE, "cb_struct_cbdata_set", 2, "void *");
    s->cbdata = d;
    Py_RETURN_NONE;
}
static PyObject* g_cb_struct_cbdata_get(PyObject* self, PyObject* args) {
    PyObject* o;
    if (!PyArg_ParseTuple(args, "O:cb_struct_cbdata_get", &o)) return NULL;
    CB_STRUCT* s = rec_arg(o, "cb_struct_cbdata_get");
    if (s == NULL) return NULL;
    if (s->cbdata == NULL) Py_RETURN_NONE;
    return zpy_new_proxy(s->cbdata, &zpy_t_void, 0, -1);
}
static PyObject* g_cb_struct_wherefrom_set(PyObject* self, PyObject* args) {
    PyObject *o, *v;
    int w, rc;
    if (!PyArg_ParseTuple(args, "OO:cb_struct_wherefrom_set", &o, &v)) return NULL;
    CB_STRUCT* s = rec_arg(o, "cb_struct_wherefrom_set");
    if (s == NULL) return NULL;
    if ((rc = zpy_conv_int(v, &w)) != 0) return zpy_arg_error(rc, "cb_struct_wherefrom_set", 2, "int");
    s->wherefrom = w;
    Py_RETURN_NONE;
}
static PyObject* g_cb_struct_wherefrom_get(PyObject* self, PyObject* args) {
    PyObject* o;
    if (!PyArg_ParseTuple(args, "O:cb_struct_wherefrom_get", &o)) return NULL;
    CB_STRUCT* s = rec_arg(o, "cb_struct_wherefrom_get");
    return s ? ZPyInt_FromLong(s->wherefrom) : NULL;
}
static PyObject* g_cb_struct_swigregister(PyObject* self, PyObject* args) {
    PyObject* c;
    if (!PyArg_ParseTuple(args, "O:swigregister", &c)) return NULL;
    Py_XDECREF(zpy_resolved(&zpy_t_cb_struct)->clientdata);
    Py_INCREF(c);
    zpy_resolved(&zpy_t_cb_struct)->clientdata = c;
    Py_RETURN_NONE;
}

/* ---- message relay, interrupt key and terminator ------------------------------ */

static volatile int py_terminator = 0;
static volatile sig_atomic_t sigint_found = 0;
static void (*py_sigsave)(int) = NULL;

void messagewrap(void* handle, const char* msg) {
    if (handle == NULL) return;
    PyGILState_STATE g = PyGILState_Ensure();
    PyObject* s = (PyObject*)handle;
    PyObject* text = ZPyText_FromString(msg ? msg : "");
    if (text == NULL) PyErr_Clear();
    if (text != NULL && PyObject_HasAttrString(s, "_error_string")) {
        if (PyObject_SetAttrString(s, "_error_string", text) < 0) PyErr_Clear();
    }
    if (text != NULL) {
        PyObject* r = PyObject_CallMethod(s, "_write_wrap", "O", text);
        if (r == NULL) {
            /* The library takes no error from a destination: the exception
             * is kept on the destination for the Python layer to raise once
             * the library call returns, and the running optimization is
             * asked to stop rather than go on with a broken log. */
            PyObject *type, *value, *tb;
            PyErr_Fetch(&type, &value, &tb);
            PyObject* pair = Py_BuildValue("(OO)", type ? type : Py_None, value ? value : Py_None);
            if (pair == NULL || PyObject_SetAttrString(s, "_callback_exception", pair) < 0) PyErr_Clear();
            Py_XDECREF(pair);
            Py_XDECREF(type);
            Py_XDECREF(value);
            Py_XDECREF(tb);
            py_terminator = 1;
        }
        Py_XDECREF(r);
    }
    Py_XDECREF(text);
    long term = 0;
    PyObject* t = PyObject_GetAttrString(s, "_terminate");
    if (t != NULL) {
        term = PyLong_AsLong(t);
        Py_DECREF(t);
    }
    if (PyErr_Occurred()) PyErr_Clear();
    PyGILState_Release(g);
    if (term == 1) py_terminator = 1;
}

static void py_sigint_handler(int sig) {
    if (sig == SIGINT) sigint_found = 1;
}

/* Optimizer calls running with the glue's SIGINT handler (see below). */
static int interrupt_depth = 0;

static int pyterminatefunc(ZLMCENVptr env, void* handle) {
    if (py_terminator == 1 || sigint_found == 1) {
        /* The key press is reported once, where no one else reports it: an
         * optimizer call of the wrappers raises KeyboardInterrupt when it
         * returns, and a line here would reach stderr even when the caller
         * catches the exception. */
        if (sigint_found && py_terminator != 1 && interrupt_depth == 0) fputs("KeyboardInterrupt\n", stderr);
        py_terminator = 1;
        return ZLM_STAT_ABORT_USER;
    }
    return 0;
}

/* The handler the outermost optimizer call replaced. It and the depth are
 * changed only with the interpreter lock held, so calls from several Python
 * threads keep them consistent. */
static int interrupt_have_saved = 0;
static void (*interrupt_saved)(int) = NULL;

void zpy_interrupt_begin(ZLMCENVptr env) {
    /* The terminate function is what the library polls; registering it
     * again is harmless, and a caller's own terminate flag stays. */
    if (env != NULL) ZLMEsetterminatefunc((ZLMENVptr)env, pyterminatefunc, NULL);
    if (interrupt_depth++ == 0) {
        sigint_found = 0;
        void (*prev)(int) = signal(SIGINT, py_sigint_handler);
        interrupt_have_saved = prev != SIG_ERR;
        interrupt_saved = prev;
    }
}

int zpy_interrupt_end(void) {
    if (--interrupt_depth == 0 && interrupt_have_saved) {
        signal(SIGINT, interrupt_saved);
        interrupt_have_saved = 0;
    }
    if (!sigint_found) return 0;
    if (interrupt_depth == 0) {
        /* Handled here: the next optimization must not stop at once. */
        sigint_found = 0;
        py_terminator = 0;
    }
    PyErr_SetNone(PyExc_KeyboardInterrupt);
    return 1;
}

static PyObject* g_messagewrap(PyObject* self, PyObject* args) {
    PyObject *o, *m;
    const char* text;
    if (!PyArg_ParseTuple(args, "OO:messagewrap", &o, &m)) return NULL;
    if (zpy_conv_text(m, &text) != 0) return zpy_arg_error(ZPY_ERR_TYPE, "messagewrap", 2, "char const *");
    /* messagewrap takes the interpreter lock itself. */
    Py_INCREF(o);
    Py_BEGIN_ALLOW_THREADS messagewrap(o == Py_None ? NULL : (void*)o, text);
    Py_END_ALLOW_THREADS
    Py_DECREF(o);
    Py_RETURN_NONE;
}

static PyObject* g_py_sigint_handler(PyObject* self, PyObject* args) {
    PyObject* o;
    int sig, rc;
    if (!PyArg_ParseTuple(args, "O:py_sigint_handler", &o)) return NULL;
    if ((rc = zpy_conv_int(o, &sig)) != 0) return zpy_arg_error(rc, "py_sigint_handler", 1, "int");
    py_sigint_handler(sig);
    Py_RETURN_NONE;
}

static PyObject* g_sigint_swap(PyObject* self, PyObject* args) {
    if (!PyArg_ParseTuple(args, ":sigint_swap")) return NULL;
    void (*prev)(int) = signal(SIGINT, py_sigint_handler);
    if (prev != py_sigint_handler) py_sigsave = prev;
    py_terminator = 0;
    sigint_found = 0;
    Py_RETURN_NONE;
}

/* Puts back the SIGINT handler that was in place before sigint_swap. */
static PyObject* g_sigint_restore(PyObject* self, PyObject* args) {
    if (!PyArg_ParseTuple(args, ":sigint_restore")) return NULL;
    if (py_sigsave != NULL) signal(SIGINT, py_sigsave);
    py_sigsave = NULL;
    Py_RETURN_NONE;
}

static PyObject* g_setpyterminate(PyObject* self, PyObject* args) {
    PyObject* o;
    void* env;
    int rc;
    if (!PyArg_ParseTuple(args, "O:setpyterminate", &o)) return NULL;
    if ((rc = zpy_conv_ptr(o, &zpy_t_zlmenv, &env)) != 0) return zpy_arg_error(rc, "setpyterminate", 1, "ZLMENVptr");
    if (env == NULL) Py_RETURN_NONE;
    py_terminator = 0;
    Py_BEGIN_ALLOW_THREADS ZLMLsetterminate((ZLMENVptr)env, &py_terminator);
    ZLMEsetterminatefunc((ZLMENVptr)env, pyterminatefunc, NULL);
    Py_END_ALLOW_THREADS
    Py_RETURN_NONE;
}

static PyObject* g_unset_py_terminator(PyObject* self, PyObject* args) {
    if (!PyArg_ParseTuple(args, ":unset_py_terminator")) return NULL;
    py_terminator = 0;
    sigint_found = 0;
    Py_RETURN_NONE;
}

static PyObject* g_set_py_terminator(PyObject* self, PyObject* args) {
    if (!PyArg_ParseTuple(args, ":set_py_terminator")) return NULL;
    py_terminator = 1;
    Py_RETURN_NONE;
}

static PyObject* g_pyterminatefunc(PyObject* self, PyObject* args) {
    if (!PyArg_ParseTuple(args, ":pyterminatefunc")) return NULL;
    return ZPyInt_FromLong(pyterminatefunc(NULL, NULL));
}

#define G(name, fn) {name, fn, METH_VARARGS, NULL}
PyMethodDef zpy_glue_methods[] = {
    G("lpcallbackfuncwrap", g_lpcb),
    G("netcallbackfuncwrap", g_netcb),
    G("tuningcallbackfuncwrap", g_tunecb),
    G("infocallbackfuncwrap", g_infocb),
    G("mipcallbackfuncwrap", g_mipcb),
    G("messagewrap", g_messagewrap),
    G("setpyterminate", g_setpyterminate),
    G("unset_py_terminator", g_unset_py_terminator),
    G("set_py_terminator", g_set_py_terminator),
    G("pyterminatefunc", g_pyterminatefunc),
    G("sigint_swap", g_sigint_swap),
    G("sigint_restore", g_sigint_restore),
    G("set_status_checker", g_set_status_checker),
    G("py_sigint_handler", g_py_sigint_handler),
    G("intArraytoList", g_intArraytoList),
    G("doubleArraytoList", g_doubleArraytoList),
    G("safe_GetAttr", g_safe_GetAttr),
    G("init_callback_lock", g_init_callback_lock),
    G("finit_callback_lock", g_finit_callback_lock),
    G("cb_struct_env_set", g_cb_struct_env_set),
    G("cb_struct_env_get", g_cb_struct_env_get),
    G("cb_struct_cbdata_set", g_cb_struct_cbdata_set),
    G("cb_struct_cbdata_get", g_cb_struct_cbdata_get),
    G("cb_struct_wherefrom_set", g_cb_struct_wherefrom_set),
    G("cb_struct_wherefrom_get", g_cb_struct_wherefrom_get),
    G("new_cb_struct", g_new_cb_struct),
    G("delete_cb_struct", g_delete_cb_struct),
    G("cb_struct_swigregister", g_cb_struct_swigregister),
    G("convert_to_zlmsize", g_convert_to_zlmsize),
    G("pack_env_lp_ptr", g_pack_env_lp_ptr),
    G("int_list_to_C_array", g_int_list_to_C_array),
    G("double_list_to_C_array", g_double_list_to_C_array),
    G("free_int_C_array", g_free_int_C_array),
    G("free_double_C_array", g_free_double_C_array),
    {NULL, NULL, 0, NULL}};
