/* Cell and array classes: C memory that Python code allocates and passes
 * where a wrapper expects a pointer to an int, a 64-bit integer, a double or
 * a problem, environment or channel pointer. Unlike a bare C array, each
 * block remembers its element count, so element access and the wrappers
 * refuse indices and counts beyond it. */
#include "py_binding.h"

#include <stdlib.h>
#include <string.h>

/* One descriptor per exposed class. The generic bodies below take a pointer to one and get from it
   the type records, the element kind and the element width, so a single body serves every class.
   The CELL and ARRAY macros bind each Python entry point to its descriptor by name. */
typedef struct {
    const char* name;
    /* Record that proxies of this class carry; self_of and f_delete compare against it. It is
       unrelated to the proxy's own flag, which says who frees the block. */
    zpy_type* own;
    zpy_type* elem; /* the record its cast gives */
    char kind;      /* 'i' int, 'l' 64-bit, 'd' double, 'p' pointer */
    /* Bytes per element. It must equal the size of the C type that get_elem and set_elem access
       for this kind, since both scale the index by it. */
    size_t width;
} cls;

/* Cells: one element each, read and written through _value and _assign. */
static cls k_intPtr = {"intPtr", &zpy_t_intPtr, &zpy_t_int, 'i', sizeof(int)};
static cls k_zlmlongPtr = {"zlmlongPtr", &zpy_t_zlmlongPtr, &zpy_t_long_long, 'l', 8};
static cls k_doublePtr = {"doublePtr", &zpy_t_doublePtr, &zpy_t_double, 'd', 8};
/* For the pointer cells, elem describes a pointer to the stored pointer, while the stored pointer
   itself has the record that value_type gives. */
static cls k_ZLMLPptrPtr = {"ZLMLPptrPtr", &zpy_t_ZLMLPptrPtr, &zpy_t_p_zlmlp, 'p', sizeof(void*)};
static cls k_ZLMENVptrPtr = {"ZLMENVptrPtr", &zpy_t_ZLMENVptrPtr, &zpy_t_p_zlmenv, 'p', sizeof(void*)};
static cls k_ZLMCHANNELptrPtr = {"ZLMCHANNELptrPtr", &zpy_t_ZLMCHANNELptrPtr, &zpy_t_p_zlmchannel, 'p',
                                 sizeof(void*)};
/* Arrays share elem with the cell of the same number type, so the cast of an intPtr is also
   accepted by intArray_frompointer. */
static cls k_intArray = {"intArray", &zpy_t_intArray, &zpy_t_int, 'i', sizeof(int)};
static cls k_doubleArray = {"doubleArray", &zpy_t_doubleArray, &zpy_t_double, 'd', 8};
static cls k_longArray = {"longArray", &zpy_t_longArray, &zpy_t_long_long, 'l', 8};

/* The record a pointer cell's value has. */
static zpy_type* value_type(const cls* k) {
    /* Compares descriptor addresses, not names. The channel record is the fallback, so a further
       class of kind 'p' needs its own test here. */
    if (k == &k_ZLMLPptrPtr) return &zpy_t_zlmlp;
    if (k == &k_ZLMENVptrPtr) return &zpy_t_zlmenv;
    return &zpy_t_zlmchannel;
}

/* Allocates n zeroed elements and returns a proxy that owns them and records n as its length. For
   example, longArray with n = 5 gets 40 bytes and len 5. */
static PyObject* make_block(const cls* k, Py_ssize_t n) {
    /* Blocks start zeroed: a pointer cell read before the library wrote it
     * gives None rather than a stray address. */
    void* p = calloc((size_t)(n > 0 ? n : 1), k->width);
    /* A request for zero elements still allocates one, so NULL here means that the allocation
       failed, not that the array is empty. The caller then gets None, with no exception set. */
    if (p == NULL) Py_RETURN_NONE;
    PyObject* o = zpy_new_proxy(p, k->own, 1, n);
    /* Without a proxy nothing else refers to the block, so it has to be released here. */
    if (o == NULL) free(p);
    return o;
}

/* Element access and deletion take only blocks of this module's own
 * proxies: their length is known, while a proxy of another binding module
 * passes only where a plain pointer is wanted. */
static zpy_proxy* self_of(const cls* k, PyObject* o, const char* fname) {
    zpy_proxy* p = zpy_get_proxy(o);
    /* The exact type test comes before p->ty is read, because a proxy of another type need not
       have this struct's layout. */
    if (p == NULL || Py_TYPE(p) != &zpy_proxy_type || !zpy_same_type(p->ty, k->own)) {
        char tt[64];
        snprintf(tt, sizeof tt, "%s *", k->name);
        zpy_arg_error(ZPY_ERR_TYPE, fname, 1, tt);
        return NULL;
    }
    /* f_delete leaves ptr NULL, so use after deletion ends here with ValueError instead of a NULL
       access. */
    if (p->ptr == NULL) {
        PyErr_Format(PyExc_ValueError, "in method '%s', the %s was deleted", fname, k->name);
        return NULL;
    }
    return p;
}

/* Converts element i to a Python object. The index is not checked here: callers pass 0 for a cell
   or a value that index_of accepted. Element 3 of a doubleArray lies 3 * 8 = 24 bytes into the
   block. */
static PyObject* get_elem(const cls* k, zpy_proxy* p, Py_ssize_t i) {
    char* base = (char*)p->ptr + (size_t)i * k->width;
    switch (k->kind) {
        case 'i': return ZPyInt_FromLong(*(int*)base);
        case 'l': return PyLong_FromLongLong(*(long long*)base);
        case 'd': return PyFloat_FromDouble(*(double*)base);
        default: {
            void* v = *(void**)base;
            if (v == NULL) Py_RETURN_NONE;
            /* The proxy is made non-owning and with unknown length: the cell merely holds the
               address, so dropping the result must not free the object behind it. */
            return zpy_new_proxy(v, value_type(k), 0, -1);
        }
    }
}

/* Stores v in element i and returns None. Each case converts into a local first, so a refused
   value raises and leaves the element as it was. argno is the position of v in the Python call,
   used in the error text: 2 from f_assign, 3 from f_setitem. */
static PyObject* set_elem(const cls* k, zpy_proxy* p, Py_ssize_t i, PyObject* v, const char* fname,
                          int argno) {
    char* base = (char*)p->ptr + (size_t)i * k->width;
    int rc;
    switch (k->kind) {
        case 'i': {
            int x;
            if ((rc = zpy_conv_int(v, &x)) != 0) return zpy_arg_error(rc, fname, argno, "int");
            *(int*)base = x;
            break;
        }
        case 'l': {
            long long x;
            if ((rc = zpy_conv_ll(v, &x)) != 0) return zpy_arg_error(rc, fname, argno, "long long");
            *(long long*)base = x;
            break;
        }
        case 'd': {
            double x;
            if ((rc = zpy_conv_double(v, &x)) != 0) return zpy_arg_error(rc, fname, argno, "double");
            *(double*)base = x;
            break;
        }
        default: {
            void* x;
            if ((rc = zpy_conv_ptr(v, value_type(k), &x)) != 0)
                return zpy_arg_error(rc, fname, argno, value_type(k)->str);
            *(void**)base = x;
            break;
        }
    }
    Py_RETURN_NONE;
}

/* Turns the Python index into *out, or sets an error and returns -1. The argument number is fixed
   at 2 because the index comes second in both the get and the set call. */
static int index_of(zpy_proxy* p, PyObject* o, const char* fname, Py_ssize_t* out) {
    long long i;
    int rc = zpy_conv_ll(o, &i);
    if (rc != 0) {
        zpy_arg_error(rc, fname, 2, "size_t");
        return -1;
    }
    /* Negative indices are refused, so -1 does not mean the last element as it does for a list.
       With len 4, indices 0 to 3 pass and 4 raises IndexError. A len of -1 means the count is
       unknown, which leaves only the sign test. */
    if (i < 0 || (p->len >= 0 && i >= p->len)) {
        PyErr_Format(PyExc_IndexError, "in method '%s', index %lld out of range", fname, i);
        return -1;
    }
    *out = (Py_ssize_t)i;
    return 0;
}

/* ---- generic bodies ------------------------------------------------------- */

static PyObject* f_new_cell(const cls* k, PyObject* args, const char* fmt) {
    /* The format has nothing before its colon, so any argument is an error; the text after the
       colon is the function name Python reports. */
    if (!PyArg_ParseTuple(args, fmt)) return NULL;
    return make_block(k, 1);
}

/* Reads the count as a signed 64-bit number so that a negative one can be recognised before it is
   used as a size. */
static PyObject* f_new_array(const cls* k, PyObject* args, const char* fmt, const char* fname) {
    PyObject* a;
    long long n;
    int rc;
    if (!PyArg_ParseTuple(args, fmt, &a)) return NULL;
    if ((rc = zpy_conv_ll(a, &n)) != 0) return zpy_arg_error(rc, fname, 1, "size_t");
    /* Reported as an overflow because the parameter is presented as size_t. Zero is accepted and
       gives an array in which every index is out of range. */
    if (n < 0) return zpy_arg_error(ZPY_ERR_OVERFLOW, fname, 1, "size_t");
    return make_block(k, (Py_ssize_t)n);
}

static PyObject* f_delete(const cls* k, PyObject* args, const char* fmt, const char* fname) {
    PyObject* a;
    if (!PyArg_ParseTuple(args, fmt, &a)) return NULL;
    zpy_proxy* p = zpy_get_proxy(a);
    /* Repeats the type test of self_of rather than calling it, because self_of raises for a
       deleted block. Here a second delete passes quietly and returns None. */
    if (p == NULL || Py_TYPE(p) != &zpy_proxy_type || !zpy_same_type(p->ty, k->own)) {
        char tt[64];
        snprintf(tt, sizeof tt, "%s *", k->name);
        return zpy_arg_error(ZPY_ERR_TYPE, fname, 1, tt);
    }
    /* Only the owner frees; the proxy forgets the block either way so it is
     * never used or freed again. */
    if (p->own && p->ptr != NULL) free(p->ptr);
    /* Clearing ptr is what self_of detects later. It also happens for a non-owning proxy, whose
       memory is left alone. */
    p->ptr = NULL;
    p->own = 0;
    p->len = 0;
    Py_RETURN_NONE;
}

/* Writes the single element of a cell. Index 0 needs no index_of call, since new cells are made
   with one element. */
static PyObject* f_assign(const cls* k, PyObject* args, const char* fmt, const char* fname) {
    PyObject *a, *v;
    if (!PyArg_ParseTuple(args, fmt, &a, &v)) return NULL;
    zpy_proxy* p = self_of(k, a, fname);
    return p ? set_elem(k, p, 0, v, fname, 2) : NULL;
}

static PyObject* f_value(const cls* k, PyObject* args, const char* fmt, const char* fname) {
    PyObject* a;
    if (!PyArg_ParseTuple(args, fmt, &a)) return NULL;
    zpy_proxy* p = self_of(k, a, fname);
    return p ? get_elem(k, p, 0) : NULL;
}

static PyObject* f_getitem(const cls* k, PyObject* args, const char* fmt, const char* fname) {
    PyObject *a, *i;
    Py_ssize_t ix;
    if (!PyArg_ParseTuple(args, fmt, &a, &i)) return NULL;
    zpy_proxy* p = self_of(k, a, fname);
    /* The order matters: index_of reads p->len, so p must be tested first. Whichever step fails
       has already set the exception. */
    if (p == NULL || index_of(p, i, fname, &ix) != 0) return NULL;
    return get_elem(k, p, ix);
}

static PyObject* f_setitem(const cls* k, PyObject* args, const char* fmt, const char* fname) {
    PyObject *a, *i, *v;
    Py_ssize_t ix;
    if (!PyArg_ParseTuple(args, fmt, &a, &i, &v)) return NULL;
    zpy_proxy* p = self_of(k, a, fname);
    if (p == NULL || index_of(p, i, fname, &ix) != 0) return NULL;
    return set_elem(k, p, ix, v, fname, 3);
}

/* Gives a second proxy on the same memory under the element type. It does not own the block, so it
   is usable only while the original block exists. The length travels along: casting an intArray of
   10 gives an int proxy that still reports 10 elements. */
static PyObject* f_cast(const cls* k, PyObject* args, const char* fmt, const char* fname) {
    PyObject* a;
    if (!PyArg_ParseTuple(args, fmt, &a)) return NULL;
    zpy_proxy* p = self_of(k, a, fname);
    return p ? zpy_new_proxy(p->ptr, k->elem, 0, p->len) : NULL;
}

/* The reverse of f_cast: views memory of the element type as this class, again without owning it.
   The result is None for a NULL pointer, a bare proxy when no Python class is registered, and
   otherwise an instance of that class. */
static PyObject* f_frompointer(const cls* k, PyObject* args, const char* fmt, const char* fname) {
    PyObject* a;
    void* ptr;
    int rc;
    if (!PyArg_ParseTuple(args, fmt, &a)) return NULL;
    if ((rc = zpy_conv_ptr(a, k->elem, &ptr)) != 0)
        return zpy_arg_error(rc, fname, 1, k->elem->str);
    if (ptr == NULL) Py_RETURN_NONE;
    zpy_proxy* src = zpy_get_proxy(a);
    /* Carries over the count of the source proxy, so a view made from a cast array keeps its
       bounds; an unknown count stays -1. */
    Py_ssize_t len = zpy_proxy_len(src);
    PyObject* o = zpy_new_proxy(ptr, k->own, 0, len);
    if (o == NULL || zpy_resolved(k->own)->clientdata == NULL) return o;
    /* A registered class wraps the proxy the way its constructor would. */
    PyObject* cls_obj = zpy_resolved(k->own)->clientdata;
    /* Calls __new__ without __init__, so the constructor does not run and allocate a block of its
       own. __new__ is a static method, hence the class is passed explicitly. */
    PyObject* inst = PyObject_CallMethod(cls_obj, "__new__", "O", cls_obj);
    if (inst == NULL) {
        Py_DECREF(o);
        return NULL;
    }
    /* Setting the attribute takes its own reference to the proxy, so the local one is dropped on
       success as well as on failure. */
    if (PyObject_SetAttrString(inst, "this", o) < 0) {
        Py_DECREF(inst);
        Py_DECREF(o);
        return NULL;
    }
    Py_DECREF(o);
    return inst;
}

/* Remembers the Python class that f_frompointer instantiates. Both go through zpy_resolved, so
   they use the same merged record even when another module registered the type first. */
static PyObject* f_register(const cls* k, PyObject* args) {
    PyObject* c;
    if (!PyArg_ParseTuple(args, "O:swigregister", &c)) return NULL;
    Py_XDECREF(zpy_resolved(k->own)->clientdata);
    /* The parsed argument is only borrowed from the tuple, so the record needs its own reference
       to keep the class alive. */
    Py_INCREF(c);
    zpy_resolved(k->own)->clientdata = c;
    Py_RETURN_NONE;
}

/* Generates the seven entry points of a cell class. CELL(intPtr) defines new_intPtr,
   delete_intPtr, intPtr_assign and so on, each passing &k_intPtr and its own name for error
   messages. A descriptor k_N must therefore exist for each N. */
#define CELL(N)                                                                                   \
    static PyObject* new_##N(PyObject* s, PyObject* a) { return f_new_cell(&k_##N, a, ":new_" #N); } \
    static PyObject* delete_##N(PyObject* s, PyObject* a) {                                       \
        return f_delete(&k_##N, a, "O:delete_" #N, "delete_" #N);                               \
    }                                                                                             \
    static PyObject* N##_assign(PyObject* s, PyObject* a) {                                       \
        return f_assign(&k_##N, a, "OO:" #N "_assign", #N "_assign");                           \
    }                                                                                             \
    static PyObject* N##_value(PyObject* s, PyObject* a) {                                        \
        return f_value(&k_##N, a, "O:" #N "_value", #N "_value");                               \
    }                                                                                             \
    static PyObject* N##_cast(PyObject* s, PyObject* a) {                                         \
        return f_cast(&k_##N, a, "O:" #N "_cast", #N "_cast");                                  \
    }                                                                                             \
    static PyObject* N##_frompointer(PyObject* s, PyObject* a) {                                  \
        return f_frompointer(&k_##N, a, "O:" #N "_frompointer", #N "_frompointer");             \
    }                                                                                             \
    static PyObject* N##_swigregister(PyObject* s, PyObject* a) { return f_register(&k_##N, a); }

/* The array counterpart: the constructor takes a count, and indexed access replaces assign and
   value. The three underscores come from joining the class name and __getitem__ with one more
   underscore. */
#define ARRAY(N)                                                                                  \
    static PyObject* new_##N(PyObject* s, PyObject* a) {                                          \
        return f_new_array(&k_##N, a, "O:new_" #N, "new_" #N);                                  \
    }                                                                                             \
    static PyObject* delete_##N(PyObject* s, PyObject* a) {                                       \
        return f_delete(&k_##N, a, "O:delete_" #N, "delete_" #N);                               \
    }                                                                                             \
    static PyObject* N##___getitem__(PyObject* s, PyObject* a) {                                  \
        return f_getitem(&k_##N, a, "OO:" #N "___getitem__", #N "___getitem__");                \
    }                                                                                             \
    static PyObject* N##___setitem__(PyObject* s, PyObject* a) {                                  \
        return f_setitem(&k_##N, a, "OOO:" #N "___setitem__", #N "___setitem__");               \
    }                                                                                             \
    static PyObject* N##_cast(PyObject* s, PyObject* a) {                                         \
        return f_cast(&k_##N, a, "O:" #N "_cast", #N "_cast");                                  \
    }                                                                                             \
    static PyObject* N##_frompointer(PyObject* s, PyObject* a) {                                  \
        return f_frompointer(&k_##N, a, "O:" #N "_frompointer", #N "_frompointer");             \
    }                                                                                             \
    static PyObject* N##_swigregister(PyObject* s, PyObject* a) { return f_register(&k_##N, a); }

/* These expansions must come before the method table, whose rows refer to the functions by name. A
   new class needs a descriptor, a line here and a row in the table. */
CELL(intPtr)
CELL(zlmlongPtr)
CELL(doublePtr)
CELL(ZLMLPptrPtr)
CELL(ZLMENVptrPtr)
CELL(ZLMCHANNELptrPtr)
ARRAY(intArray)
ARRAY(doubleArray)
ARRAY(longArray)

#define CELL_ROWS(N)                                                                \
    {"new_" #N, new_##N, METH_VARARGS, NULL}, {"delete_" #N, delete_##N, METH_VARARGS, NULL}, \
        {#N "_assign", N##_assign, METH_VARARGS, NULL},                             \
        {#N "_value", N##_value, METH_VARARGS, NULL},                               \
        {#N "_cast", N##_cast, METH_VARARGS, NULL},                                 \
        {#N "_frompointer", N##_frompointer, METH_VARARGS, NULL},                   \
        {#N "_swigregister", N##_swigregister, METH_VARARGS, NULL}
#define ARRAY_ROWS(N)                                                               \
    {"new_" #N, new_##N, METH_VARARGS, NULL}, {"delete_" #N, delete_##N, METH_VARARGS, NULL}, \
        {#N "___getitem__", N##___getitem__, METH_VARARGS, NULL},                   \
        {#N "___setitem__", N##___setitem__, METH_VARARGS, NULL},                   \
        {#N "_cast", N##_cast, METH_VARARGS, NULL},                                 \
        {#N "_frompointer", N##_frompointer, METH_VARARGS, NULL},                   \
        {#N "_swigregister", N##_swigregister, METH_VARARGS, NULL}

PyMethodDef zpy_array_methods[] = {
    CELL_ROWS(intPtr),      CELL_ROWS(zlmlongPtr),   CELL_ROWS(doublePtr),
    CELL_ROWS(ZLMLPptrPtr), CELL_ROWS(ZLMENVptrPtr), CELL_ROWS(ZLMCHANNELptrPtr),
    ARRAY_ROWS(intArray),   ARRAY_ROWS(doubleArray), ARRAY_ROWS(longArray),
    {NULL, NULL, 0, NULL}};
