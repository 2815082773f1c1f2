/* The pointer proxy, the type records and the argument conversions that
 * every wrapper of the module shares. */
#include "py_binding.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

zpy_type zpy_t_zlmenv = {"_p_zlmenv", "ZLMCENVptr|struct zlmenv *|ZLMENVptr", NOACC, NULL};
zpy_type zpy_t_zlmlp = {"_p_zlmlp", "ZLMCLPptr|ZLMLPptr|struct zlmlp *", NOACC, NULL};
zpy_type zpy_t_zlmnet = {"_p_zlmnet", "ZLMNETptr|ZLMCNETptr|struct zlmnet *", NOACC, NULL};
zpy_type zpy_t_zlmchannel = {"_p_zlmchannel", "struct zlmchannel *|ZLMCHANNELptr", NOACC, NULL};
zpy_type zpy_t_char = {"_p_char", "char *", NOACC, NULL};
zpy_type zpy_t_void = {"_p_void", "void *", NOACC, NULL};
zpy_type zpy_t_cb_struct = {"_p_cb_struct", "CB_STRUCT *|struct cb_struct *|cb_struct *", NOACC, NULL};
zpy_type zpy_t_intPtr = {"_p_intPtr", "intPtr *", NOACC, NULL};
zpy_type zpy_t_zlmlongPtr = {"_p_zlmlongPtr", "zlmlongPtr *", NOACC, NULL};
zpy_type zpy_t_doublePtr = {"_p_doublePtr", "doublePtr *", NOACC, NULL};
zpy_type zpy_t_ZLMLPptrPtr = {"_p_ZLMLPptrPtr", "ZLMLPptrPtr *", NOACC, NULL};
zpy_type zpy_t_ZLMENVptrPtr = {"_p_ZLMENVptrPtr", "ZLMENVptrPtr *", NOACC, NULL};
zpy_type zpy_t_ZLMCHANNELptrPtr = {"_p_ZLMCHANNELptrPtr", "ZLMCHANNELptrPtr *", NOACC, NULL};
zpy_type zpy_t_intArray = {"_p_intArray", "intArray *", NOACC, NULL};
zpy_type zpy_t_doubleArray = {"_p_doubleArray", "doubleArray *", NOACC, NULL};
zpy_type zpy_t_longArray = {"_p_longArray", "longArray *", NOACC, NULL};
zpy_type zpy_t_int = {"_p_int", "int *", NOACC, NULL};
zpy_type zpy_t_double = {"_p_double", "double *", NOACC, NULL};
zpy_type zpy_t_long_long = {"_p_long_long", "ZLMLONG *|long long *", NOACC, NULL};
zpy_type zpy_t_p_zlmlp = {"_p_p_zlmlp", "ZLMLPptr *|ZLMCLPptr *|struct zlmlp **", NOACC, NULL};
zpy_type zpy_t_p_zlmenv = {"_p_p_zlmenv", "struct zlmenv **|ZLMENVptr *", NOACC, NULL};
zpy_type zpy_t_p_zlmchannel = {"_p_p_zlmchannel", "ZLMCHANNELptr *|struct zlmchannel **", NOACC, NULL};

/* ---- the proxy object ---------------------------------------------------- */

static void proxy_dealloc(PyObject* self) {
    zpy_proxy* p = (zpy_proxy*)self;
    /* Only blocks this module allocated are ever owned: a proxy of a problem
     * or environment never owns it, so dropping one never frees library data. */
    if (p->own && p->ptr != NULL) free(p->ptr);
    p->ptr = NULL;
    Py_TYPE(self)->tp_free(self);
}

static const char* last_alternative(const char* s) {
    const char* bar = strrchr(s, '|');
    return bar ? bar + 1 : s;
}

static PyObject* proxy_repr(PyObject* self) {
    zpy_proxy* p = (zpy_proxy*)self;
    char buf[256];
    const char* text = p->ty->str ? p->ty->str : p->ty->name;
    snprintf(buf, sizeof buf, "<Swig Object of type '%s' at %p>", last_alternative(text), p->ptr);
    return ZPyText_FromString(buf);
}

static PyObject* proxy_int(PyObject* self) {
    return PyLong_FromVoidPtr(((zpy_proxy*)self)->ptr);
}

static PyObject* proxy_richcompare(PyObject* a, PyObject* b, int op) {
    if (!PyObject_TypeCheck(b, &zpy_proxy_type) || (op != Py_EQ && op != Py_NE)) {
        Py_INCREF(Py_NotImplemented);
        return Py_NotImplemented;
    }
    int eq = ((zpy_proxy*)a)->ptr == ((zpy_proxy*)b)->ptr;
    PyObject* r = (op == Py_EQ) == eq ? Py_True : Py_False;
    Py_INCREF(r);
    return r;
}

static Py_hash_t proxy_hash(PyObject* self) {
    Py_hash_t h = (Py_hash_t)(uintptr_t)((zpy_proxy*)self)->ptr;
    return h == -1 ? -2 : h;
}

static PyObject* proxy_own(PyObject* self, PyObject* args) {
    zpy_proxy* p = (zpy_proxy*)self;
    PyObject* val = NULL;
    if (!PyArg_ParseTuple(args, "|O:own", &val)) return NULL;
    PyObject* old = PyBool_FromLong(p->own);
    if (val != NULL) {
        int t = PyObject_IsTrue(val);
        if (t < 0) {
            Py_DECREF(old);
            return NULL;
        }
        p->own = t;
    }
    return old;
}

static PyObject* proxy_acquire(PyObject* self, PyObject* unused) {
    ((zpy_proxy*)self)->own = 1;
    Py_RETURN_NONE;
}

static PyObject* proxy_disown(PyObject* self, PyObject* unused) {
    ((zpy_proxy*)self)->own = 0;
    Py_RETURN_NONE;
}

static PyMethodDef proxy_methods[] = {
    {"own", proxy_own, METH_VARARGS, NULL},
    {"acquire", proxy_acquire, METH_NOARGS, NULL},
    {"disown", proxy_disown, METH_NOARGS, NULL},
    {NULL, NULL, 0, NULL}};

static PyNumberMethods proxy_number;

PyTypeObject zpy_proxy_type = {PyVarObject_HEAD_INIT(NULL, 0) "SwigPyObject"};

static int proxy_type_ready(void) {
    static int ready = 0;
    if (ready) return 0;
    proxy_number.nb_int = proxy_int;
#if !ZPY3
    proxy_number.nb_long = proxy_int;
#endif
    proxy_number.nb_index = proxy_int;
    zpy_proxy_type.tp_basicsize = sizeof(zpy_proxy);
    zpy_proxy_type.tp_dealloc = proxy_dealloc;
    zpy_proxy_type.tp_repr = proxy_repr;
    zpy_proxy_type.tp_as_number = &proxy_number;
    zpy_proxy_type.tp_hash = proxy_hash;
    zpy_proxy_type.tp_richcompare = proxy_richcompare;
    zpy_proxy_type.tp_flags = Py_TPFLAGS_DEFAULT;
    zpy_proxy_type.tp_doc = "Swig object carries a C/C++ instance pointer";
    zpy_proxy_type.tp_methods = proxy_methods;
    if (PyType_Ready(&zpy_proxy_type) < 0) return -1;
    ready = 1;
    return 0;
}

PyObject* zpy_new_proxy(void* ptr, zpy_type* ty, int own, Py_ssize_t len) {
    if (proxy_type_ready() < 0) return NULL;
    zpy_proxy* p = PyObject_New(zpy_proxy, &zpy_proxy_type);
    if (p == NULL) return NULL;
    p->ptr = ptr;
    p->ty = zpy_resolved(ty);
    p->own = own;
    p->len = len;
    return (PyObject*)p;
}

/* A proxy of this module, or of another module of the same layout that
 * shares the registry (its proxy type has the same name and size). */
static int zpy_is_proxy(PyObject* o) {
    PyTypeObject* t = Py_TYPE(o);
    if (PyObject_TypeCheck(o, &zpy_proxy_type)) return 1;
    return t->tp_basicsize == (Py_ssize_t)sizeof(zpy_proxy) && strcmp(t->tp_name, "SwigPyObject") == 0 &&
           t->tp_dealloc != NULL;
}

int zpy_proxy_init_type(void) { return proxy_type_ready(); }

Py_ssize_t zpy_proxy_len(const zpy_proxy* p) {
    return p != NULL && Py_TYPE(p) == &zpy_proxy_type ? p->len : -1;
}

zpy_proxy* zpy_get_proxy(PyObject* o) {
    if (o == NULL) return NULL;
    if (zpy_is_proxy(o)) return (zpy_proxy*)o;
    PyObject* t = PyObject_GetAttrString(o, "this");
    if (t == NULL) {
        PyErr_Clear();
        return NULL;
    }
    /* The pointer is handed out borrowed: only a proxy the object itself
     * keeps alive (an attribute, not one made afresh on each look-up) stays
     * valid for the call that holds the object. */
    zpy_proxy* p = zpy_is_proxy(t) && Py_REFCNT(t) > 1 ? (zpy_proxy*)t : NULL;
    Py_DECREF(t);
    return p;
}

/* ---- conversions ----------------------------------------------------------- */

static int type_accepts(zpy_type* want, zpy_type* have) {
    want = zpy_resolved(want);
    if (want == have) return 1;
    for (zpy_cast* c = want->cast; c != NULL; c = c->next)
        if (c->type == have || strcmp(c->type->name, have->name) == 0) return 1;
    return 0;
}

int zpy_conv_ptr(PyObject* o, zpy_type* want, void** out) {
    if (o == Py_None) {
        *out = NULL;
        return ZPY_OK;
    }
    zpy_proxy* p = zpy_get_proxy(o);
    if (p == NULL || !type_accepts(want, p->ty)) return ZPY_ERR_NOMATCH;
    *out = p->ptr;
    return ZPY_OK;
}

int zpy_conv_voidptr(PyObject* o, void** out) {
    if (o == Py_None) {
        *out = NULL;
        return ZPY_OK;
    }
    zpy_proxy* p = zpy_get_proxy(o);
    if (p == NULL) return ZPY_ERR_NOMATCH;
    *out = p->ptr;
    return ZPY_OK;
}

int zpy_conv_int(PyObject* o, int* out) {
#if !ZPY3
    if (PyInt_Check(o)) {
        long v = PyInt_AsLong(o);
        if (v < -2147483647L - 1 || v > 2147483647L) return ZPY_ERR_OVERFLOW;
        *out = (int)v;
        return ZPY_OK;
    }
#endif
    if (!PyLong_Check(o)) return ZPY_ERR_TYPE;
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
    if (overflow != 0 || (v == -1 && PyErr_Occurred())) {
        PyErr_Clear();
        return ZPY_ERR_TYPE;
    }
    if (v < -2147483647LL - 1 || v > 2147483647LL) return ZPY_ERR_OVERFLOW;
    *out = (int)v;
    return ZPY_OK;
}

int zpy_conv_ll(PyObject* o, long long* out) {
#if !ZPY3
    if (PyInt_Check(o)) {
        *out = PyInt_AsLong(o);
        return ZPY_OK;
    }
#endif
    if (!PyLong_Check(o)) return ZPY_ERR_TYPE;
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
    if (overflow != 0 || (v == -1 && PyErr_Occurred())) {
        PyErr_Clear();
        return ZPY_ERR_TYPE;
    }
    *out = v;
    return ZPY_OK;
}

int zpy_conv_double(PyObject* o, double* out) {
    if (PyFloat_Check(o)) {
        *out = PyFloat_AsDouble(o);
        return ZPY_OK;
    }
#if !ZPY3
    if (PyInt_Check(o)) {
        *out = (double)PyInt_AsLong(o);
        return ZPY_OK;
    }
#endif
    if (!PyLong_Check(o)) return ZPY_ERR_TYPE;
    double v = PyLong_AsDouble(o);
    if (v == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        return ZPY_ERR_TYPE;
    }
    *out = v;
    return ZPY_OK;
}

/* The characters of a str for the length of the call, without a copy. */
static const char* text_chars(PyObject* o, Py_ssize_t* len) {
#if ZPY3
    if (PyUnicode_Check(o)) return PyUnicode_AsUTF8AndSize(o, len);
    if (PyBytes_Check(o)) {
        *len = PyBytes_GET_SIZE(o);
        return PyBytes_AS_STRING(o);
    }
#else
    if (PyString_Check(o)) {
        *len = PyString_GET_SIZE(o);
        return PyString_AS_STRING(o);
    }
#endif
    return NULL;
}

int zpy_conv_text(PyObject* o, const char** out) {
    Py_ssize_t n;
    if (o == Py_None) {
        *out = NULL;
        return ZPY_OK;
    }
    const char* s = text_chars(o, &n);
    if (s != NULL) {
        *out = s;
        return ZPY_OK;
    }
    if (PyErr_Occurred()) PyErr_Clear();
    void* p;
    if (zpy_conv_ptr(o, &zpy_t_char, &p) == ZPY_OK) {
        *out = (const char*)p;
        return ZPY_OK;
    }
    return ZPY_ERR_TYPE;
}

int zpy_conv_char(PyObject* o, char* out) {
    Py_ssize_t n;
    const char* s = text_chars(o, &n);
    if (s == NULL) {
        if (PyErr_Occurred()) PyErr_Clear();
        return ZPY_ERR_TYPE;
    }
    if (n != 1) return ZPY_ERR_VALUE;
    *out = s[0];
    return ZPY_OK;
}

/* The characters of a str, or NULL with TypeError "not a string". */
static const char* string_chars(PyObject* o, Py_ssize_t* n) {
    const char* s = text_chars(o, n);
    if (s == NULL) {
        if (PyErr_Occurred()) PyErr_Clear();
        PyErr_SetString(PyExc_TypeError, "not a string");
    }
    return s;
}

int zpy_conv_first_char(PyObject* o, char* out) {
    Py_ssize_t n;
    const char* s = string_chars(o, &n);
    if (s == NULL) return ZPY_ERR_TYPE;
    *out = s[0]; /* the terminating NUL of the empty str */
    return ZPY_OK;
}

int zpy_conv_letters(PyObject* o, const char** out) {
    Py_ssize_t n;
    const char* s = string_chars(o, &n);
    if (s == NULL) return ZPY_ERR_TYPE;
    *out = n == 0 ? NULL : s;
    return ZPY_OK;
}

void zpy_tmp_free(zpy_tmp* t) {
    for (int i = 0; i < t->n; ++i) free(t->p[i]);
    t->n = 0;
}

void* zpy_tmp_alloc(zpy_tmp* t, size_t bytes) {
    if (t->n >= ZPY_MAX_TMP) return NULL;
    void* p = malloc(bytes ? bytes : 1);
    if (p != NULL) t->p[t->n++] = p;
    return p;
}

static int conv_names(PyObject* o, long long count, zpy_tmp* t, char*** out);

int zpy_conv_names(PyObject* o, zpy_tmp* t, char*** out) { return conv_names(o, 0, t, out); }

int zpy_conv_names_padded(PyObject* o, long long count, zpy_tmp* t, char*** out) {
    return conv_names(o, count, t, out);
}

/* The array holds at least `count` entries (beyond the list's own, NULL for
 * default names), so the library never reads past the list. */
static int conv_names(PyObject* o, long long count, zpy_tmp* t, char*** out) {
    if (o == Py_None) {
        *out = NULL;
        return ZPY_OK;
    }
    if (!PyList_Check(o)) {
        PyErr_SetString(PyExc_TypeError, "not a list");
        return ZPY_ERR_TYPE;
    }
    Py_ssize_t n = PyList_GET_SIZE(o);
    if (n == 0) {
        *out = NULL;
        return ZPY_OK;
    }
    long long slots = count > (long long)n ? count : (long long)n;
    char** a = (size_t)slots < ((size_t)-1) / sizeof(char*) - 1
                   ? (char**)zpy_tmp_alloc(t, (size_t)(slots + 1) * sizeof(char*))
                   : NULL;
    if (a == NULL) {
        PyErr_SetString(PyExc_TypeError, "unable to allocate memory");
        return ZPY_ERR_TYPE;
    }
    memset(a, 0, (size_t)(slots + 1) * sizeof(char*));
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* it = PyList_GET_ITEM(o, i);
        Py_ssize_t len;
        if (it == Py_None) {
            a[i] = NULL;
            continue;
        }
        const char* s = text_chars(it, &len);
        if (s == NULL) {
            if (PyErr_Occurred()) PyErr_Clear();
            PyErr_SetString(PyExc_TypeError, "list must contain strings (or None)");
            return ZPY_ERR_TYPE;
        }
        a[i] = (char*)s;
    }
    a[n] = NULL;
    *out = a;
    return ZPY_OK;
}

/* A list or tuple copied into a scratch array of the element kind. */
static int seq_to_array(PyObject* o, zpy_tmp* t, char kind, void** out) {
    PyObject* seq = PySequence_Fast(o, "not a sequence");
    if (seq == NULL) {
        PyErr_Clear();
        return ZPY_ERR_TYPE;
    }
    Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
    if (n == 0) {
        /* An empty list stands for no array, as None does. */
        Py_DECREF(seq);
        *out = NULL;
        return ZPY_OK;
    }
    size_t width = kind == 'i' ? sizeof(int) : 8;
    void* a = zpy_tmp_alloc(t, (size_t)n * width);
    int rc = a == NULL ? ZPY_ERR_TYPE : ZPY_OK;
    for (Py_ssize_t i = 0; rc == ZPY_OK && i < n; ++i) {
        PyObject* it = PySequence_Fast_GET_ITEM(seq, i);
        if (kind == 'i') rc = zpy_conv_int(it, (int*)a + i);
        else if (kind == 'd') rc = zpy_conv_double(it, (double*)a + i);
        else rc = zpy_conv_ll(it, (long long*)a + i);
    }
    Py_DECREF(seq);
    *out = a;
    return rc;
}

static int conv_in_array(PyObject* o, zpy_tmp* t, zpy_type* want, char kind, void** out) {
    if (zpy_conv_ptr(o, want, out) == ZPY_OK) return ZPY_OK;
    if (PyList_Check(o) || PyTuple_Check(o)) return seq_to_array(o, t, kind, out);
    if (ZPyInt_Check(o) && !PyBool_Check(o)) {
        /* An address integer of the glue: only arrays the glue made and has
         * not freed are taken, so a stray integer never reaches memory. */
        void* p = PyLong_AsVoidPtr(o);
        if (p == NULL && PyErr_Occurred()) {
            PyErr_Clear();
            return ZPY_ERR_TYPE;
        }
        if (p == NULL || zpy_addr_lookup(p, kind) >= 0) {
            *out = p;
            return ZPY_OK;
        }
    }
    return ZPY_ERR_TYPE;
}

int zpy_conv_in_ints(PyObject* o, zpy_tmp* t, const int** out) {
    return conv_in_array(o, t, &zpy_t_int, 'i', (void**)out);
}
int zpy_conv_in_doubles(PyObject* o, zpy_tmp* t, const double** out) {
    return conv_in_array(o, t, &zpy_t_double, 'd', (void**)out);
}
int zpy_conv_in_lls(PyObject* o, zpy_tmp* t, const long long** out) {
    return conv_in_array(o, t, &zpy_t_long_long, 'l', (void**)out);
}

PyObject* zpy_arg_error(int code, const char* fname, int argno, const char* typetext) {
    if (PyErr_Occurred()) return NULL; /* a hand-tuned conversion raised its own text */
    if (code == ZPY_ERR_NOMATCH) code = ZPY_ERR_TYPE;
    PyObject* exc;
    switch (code) {
        case -12: exc = PyExc_MemoryError; break;
        case -11: exc = PyExc_AttributeError; break;
        case -10: exc = PyExc_SystemError; break;
        case -9: exc = PyExc_ValueError; break;
        case -8: exc = PyExc_SyntaxError; break;
        case -7: exc = PyExc_OverflowError; break;
        case -6: exc = PyExc_ZeroDivisionError; break;
        case -5: exc = PyExc_TypeError; break;
        case -4: exc = PyExc_IndexError; break;
        case -2: exc = PyExc_IOError; break;
        default: exc = PyExc_RuntimeError; break;
    }
    PyErr_Format(exc, "in method '%s', argument %d of type '%s'", fname, argno, typetext);
    return NULL;
}

PyObject* zpy_type_error(const char* text) {
    PyErr_SetString(PyExc_TypeError, text);
    return NULL;
}

PyObject* zpy_text_result(const char* s) {
    if (s == NULL) Py_RETURN_NONE;
    size_t n = strlen(s);
    if (n >= 2147483648u) return zpy_new_proxy((void*)s, &zpy_t_char, 0, -1);
    return ZPyText_FromStringAndSize(s, (Py_ssize_t)n);
}

int zpy_conv_cell(PyObject* o, zpy_type* cell, zpy_type* elem, void** out) {
    if (o == Py_None) {
        *out = NULL;
        return ZPY_OK;
    }
    zpy_proxy* p = zpy_get_proxy(o);
    if (p == NULL || (!zpy_same_type(p->ty, cell) && !zpy_same_type(p->ty, elem)) || p->ptr == NULL)
        return ZPY_ERR_NOMATCH;
    *out = p->ptr;
    return ZPY_OK;
}

int zpy_conv_bytes(PyObject* o, const void** out) {
    if (o == Py_None) {
        *out = NULL;
        return ZPY_OK;
    }
    if (PyBytes_Check(o)) {
        *out = PyBytes_AS_STRING(o);
        return ZPY_OK;
    }
    if (PyByteArray_Check(o)) {
        *out = PyByteArray_AS_STRING(o);
        return ZPY_OK;
    }
    return ZPY_ERR_TYPE;
}

int zpy_conv_grouptypes(PyObject* o, long long count, zpy_tmp* t, const char** out) {
    Py_ssize_t n;
    const char* s = text_chars(o, &n);
    if (s != NULL) {
        if (count > 0 && n < count) {
            PyErr_SetString(PyExc_ValueError, "fewer group types than group members");
            return ZPY_ERR_VALUE;
        }
        *out = count > 0 ? s : NULL;
        return ZPY_OK;
    }
    if (PyErr_Occurred()) PyErr_Clear();
    if (!PyList_Check(o)) {
        PyErr_SetString(PyExc_TypeError, "not a list");
        return ZPY_ERR_TYPE;
    }
    if (count <= 0) {
        *out = NULL;
        return ZPY_OK;
    }
    /* The list must cover every member the library will read. */
    if (PyList_GET_SIZE(o) < count) {
        PyErr_SetString(PyExc_ValueError, "fewer group types than group members");
        return ZPY_ERR_VALUE;
    }
    char* a = (char*)zpy_tmp_alloc(t, (size_t)count);
    if (a == NULL) {
        PyErr_SetString(PyExc_TypeError, "unable to allocate memory");
        return ZPY_ERR_TYPE;
    }
    for (long long i = 0; i < count; ++i) {
        long long v;
        if (zpy_conv_ll(PyList_GET_ITEM(o, i), &v) != 0) {
            PyErr_SetString(PyExc_TypeError, "group types must be integers");
            return ZPY_ERR_TYPE;
        }
        a[i] = (char)(v & 0xff);
    }
    *out = a;
    return ZPY_OK;
}
