/* Sparse matrices from Python: a sequence of rows (or columns), each its
 * indices and values, becomes the begin, index and value arrays the
 * library's add functions take, with names resolved through the problem. */
#include "py_binding.h"

#include <stdlib.h>
#include <string.h>

/* Hands back a new reference to the index part of one vector, or NULL with a Python exception set.
   Callers drop that reference themselves. */
static PyObject* index_seq(PyObject* el, int* err) {
    *err = 0;
    /* A str also passes the sequence check, so text is ruled out first; otherwise "ab" would be
       taken as an index part "a" and a value part "b". */
    if (PySequence_Check(el) && !ZPyText_Check(el)) {
        Py_ssize_t n = PySequence_Size(el);
        if (n < 0) {
            *err = 1;
            return NULL;
        }
        if (n < 2) {
            PyErr_SetString(PyExc_IndexError, "sequence elements of coefficient matrix must have length 2");
            *err = 1;
            return NULL;
        }
        return PySequence_GetItem(el, 0);
    }
    /* Both attributes are tested here although only ind is fetched, so an object without val is
       refused before value_seq asks for it. */
    if (PyObject_HasAttrString(el, "ind") && PyObject_HasAttrString(el, "val"))
        return PyObject_GetAttrString(el, "ind");
    PyErr_SetString(PyExc_TypeError,
                    "elements of coefficient matrix must be sequences or instances of zelmo.SparsePair");
    *err = 1;
    return NULL;
}

/* Repeats the sequence test of index_seq so that both halves come from the same form of el. It
   does no length check of its own and relies on index_seq having accepted el first. */
static PyObject* value_seq(PyObject* el) {
    if (PySequence_Check(el) && !ZPyText_Check(el)) return PySequence_GetItem(el, 1);
    return PyObject_GetAttrString(el, "val");
}

/* The tuple becomes the exception's arguments, so Python code can get at the offending object
   itself as args[1]. If building the tuple fails, the error from that failure stays set. */
static void bad_item(PyObject* item) {
    PyObject* args = Py_BuildValue("(sO)", " invalid matrix input type -- ", item);
    if (args != NULL) PyErr_SetObject(PyExc_ValueError, args);
    Py_XDECREF(args);
}

/* Resolves one name to its index: kind 0 looks among the columns, any other kind among the rows.
   Returns 0 with *out filled, or -1 with an exception set. */
static int name_index(PyObject* item, PyObject* conv, PyObject* convarg, ZLMCENVptr env, ZLMCLPptr lp,
                      int kind, int* out) {
    PyObject* name = conv != Py_None ? PyObject_CallFunctionObjArgs(conv, item, convarg, NULL) : item;
    if (name == NULL) return -1;
    /* Without a converter, name is the caller's borrowed item; the extra reference lets every
       later path end in the same Py_DECREF. */
    if (conv == Py_None) Py_INCREF(name);
    const char* text;
    if (zpy_conv_text(name, &text) != 0 || text == NULL) {
        Py_DECREF(name);
        bad_item(item);
        return -1;
    }
    int st = kind == 0 ? ZLMLgetcolindex(env, lp, text, out) : ZLMLgetrowindex(env, lp, text, out);
    if (st != 0) PyErr_Format(PyExc_ValueError, " %d: Invalid name -- '%s'\n", st, text);
    /* Released only after the lookup and the error message, since text may point into the name
       object. */
    Py_DECREF(name);
    return st != 0 ? -1 : 0;
}

/* Works in two passes: the first adds up lengths and fills beg, the second fills ind and val. For
   [[[0, 2], [1.0, 3.0]], [[1], [5.0]]] it builds beg {0, 2}, ind {0, 2, 1}, val {1.0, 3.0, 5.0}
   and returns the three addresses followed by the count 3. */
static PyObject* m_Pylolmat_to_CHBmat(PyObject* self, PyObject* args) {
    PyObject *mat, *pair, *kindo, *conv, *convarg;
    if (!PyArg_ParseTuple(args, "OOOOO:Pylolmat_to_CHBmat", &mat, &pair, &kindo, &conv, &convarg)) return NULL;
    int kind, rc;
    if ((rc = zpy_conv_int(kindo, &kind)) != 0) return zpy_arg_error(rc, "Pylolmat_to_CHBmat", 3, "int");
    /* Used only for name lookups; a pair that is not a two-element list leaves both NULL. */
    void *env = NULL, *lp = NULL;
    /* The pair made by pack_env_lp_ptr (or the two proxies themselves). */
    if (PyList_Check(pair) && PyList_GET_SIZE(pair) == 2) {
        PyObject *a = PyList_GET_ITEM(pair, 0), *b = PyList_GET_ITEM(pair, 1);
        if (ZPyInt_Check(a)) env = PyLong_AsVoidPtr(a);
        else if (zpy_conv_ptr(a, &zpy_t_zlmenv, &env) != 0) env = NULL;
        if (ZPyInt_Check(b)) lp = PyLong_AsVoidPtr(b);
        else if (zpy_conv_ptr(b, &zpy_t_zlmlp, &lp) != 0) lp = NULL;
        if (PyErr_Occurred()) return NULL;
    }
    if (!PySequence_Check(mat) || ZPyText_Check(mat)) return zpy_type_error("coefficient matrix must be a sequence");
    Py_ssize_t n = PySequence_Size(mat);
    if (n < 0) return NULL;
    /* An empty matrix still gets one byte, so a NULL result can only mean that memory ran out. */
    int* beg = (int*)malloc(n > 0 ? (size_t)n * sizeof(int) : 1);
    int* ind = NULL;
    double* val = NULL;
    if (beg == NULL) return PyErr_NoMemory();
    /* Wider than the int offsets, so a sum past their range can be seen and refused rather than
       wrapping. */
    long long c = 0;
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* el = PySequence_GetItem(mat, i);
        if (el == NULL) goto fail;
        int err;
        PyObject* is = index_seq(el, &err);
        Py_DECREF(el);
        if (is == NULL) goto fail;
        Py_ssize_t k = PySequence_Size(is);
        Py_DECREF(is);
        if (k < 0) goto fail;
        /* Checked before c is narrowed into beg[i]; the test after the loop covers what the last
           vector adds. */
        if (c > 2147483647LL) {
            PyErr_SetString(PyExc_OverflowError, "coefficient matrix has too many nonzeros");
            goto fail;
        }
        beg[i] = (int)c;
        c += k;
    }
    if (c > 2147483647LL) {
        PyErr_SetString(PyExc_OverflowError, "coefficient matrix has too many nonzeros");
        goto fail;
    }
    ind = (int*)malloc(c > 0 ? (size_t)c * sizeof(int) : 1);
    val = (double*)malloc(c > 0 ? (size_t)c * sizeof(double) : 1);
    if (ind == NULL || val == NULL) {
        PyErr_NoMemory();
        goto fail;
    }
    /* Elements are fetched afresh, and fetching them or calling conv can run Python code, so no
       length from the first pass is taken on trust. */
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* el = PySequence_GetItem(mat, i);
        if (el == NULL) goto fail;
        int err;
        PyObject* is = index_seq(el, &err);
        PyObject* vs = is ? value_seq(el) : NULL;
        Py_DECREF(el);
        if (is == NULL || vs == NULL) {
            Py_XDECREF(is);
            goto fail;
        }
        Py_ssize_t k = PySequence_Size(is), kv = PySequence_Size(vs);
        int ok = k >= 0 && kv >= 0;
        /* The list may have changed since the counting pass: never write
         * past the arrays sized by it. */
        long long end = i + 1 < n ? beg[i + 1] : c;
        if (ok && beg[i] + k != end) {
            PyErr_SetString(PyExc_ValueError, "coefficient matrix changed while it was read");
            ok = 0;
        }
        if (ok && kv < k) {
            PyErr_SetString(PyExc_IndexError,
                            "sequence elements of coefficient matrix must contain sequences of equal length");
            ok = 0;
        }
        for (Py_ssize_t j = 0; ok && j < k; ++j) {
            PyObject* it = PySequence_GetItem(is, j);
            if (it == NULL) {
                ok = 0;
                break;
            }
            int* place = ind + beg[i] + j;
            if (ZPyInt_Check(it)) {
                long long v = PyLong_AsLongLong(it);
                /* -1 is also a legitimate integer, so only a pending exception marks a failed
                   conversion. 3000000000 converts here but fails the range test below; cut to 32
                   bits it would become -1294967296. */
                if (v == -1 && PyErr_Occurred()) ok = 0;
                else if (v < -2147483647LL - 1 || v > 2147483647LL) {
                    /* Cutting to 32 bits would silently name another column. */
                    bad_item(it);
                    ok = 0;
                } else {
                    *place = (int)v;
                }
            } else if (ZPyText_Check(it) || PyBytes_Check(it)) {
                if (name_index(it, conv, convarg, (ZLMCENVptr)env, (ZLMCLPptr)lp, kind, place) != 0) ok = 0;
            } else {
                bad_item(it);
                ok = 0;
            }
            Py_DECREF(it);
        }
        /* Runs only if every index was stored; kv was checked against k above, so j stays within
           the values seen then. */
        for (Py_ssize_t j = 0; ok && j < k; ++j) {
            PyObject* it = PySequence_GetItem(vs, j);
            if (it == NULL) {
                ok = 0;
                break;
            }
            double* place = val + beg[i] + j;
            if (PyFloat_Check(it)) {
                *place = PyFloat_AsDouble(it);
            } else if (ZPyInt_Check(it)) {
                long long v = PyLong_AsLongLong(it);
                if (v == -1 && PyErr_Occurred()) ok = 0;
                else *place = (double)v;
            } else {
                bad_item(it);
                ok = 0;
            }
            Py_DECREF(it);
        }
        Py_DECREF(is);
        Py_DECREF(vs);
        if (!ok) goto fail;
    }
    /* From here ownership moves to the address table one array at a time. A registered array must
       go through zpy_addr_release, an unregistered one through free, which is why the later
       failures return directly instead of jumping to fail. */
    if (zpy_addr_add(beg, n, 'i') != 0) {
        PyErr_NoMemory();
        goto fail;
    }
    if (zpy_addr_add(ind, (Py_ssize_t)c, 'i') != 0) {
        zpy_addr_release(beg, 'i');
        free(ind);
        free(val);
        return PyErr_NoMemory();
    }
    if (zpy_addr_add(val, (Py_ssize_t)c, 'd') != 0) {
        zpy_addr_release(beg, 'i');
        zpy_addr_release(ind, 'i');
        free(val);
        return PyErr_NoMemory();
    }
    return Py_BuildValue("[NNNL]", PyLong_FromVoidPtr(beg), PyLong_FromVoidPtr(ind), PyLong_FromVoidPtr(val), c);
fail:
    /* Reached only while none of the arrays is registered; those not yet allocated are NULL, which
       free ignores. */
    free(beg);
    free(ind);
    free(val);
    return NULL;
}

static PyObject* m_free_CHBmat(PyObject* self, PyObject* args) {
    PyObject* l;
    if (!PyArg_ParseTuple(args, "O:free_CHBmat", &l)) return NULL;
    if (!PyList_Check(l) || PyList_GET_SIZE(l) < 3) return zpy_type_error("not a CHBmat list");
    /* Must match the type codes given to zpy_addr_add, in the list order beg, ind, val. */
    static const char kinds[3] = {'i', 'i', 'd'};
    for (int i = 0; i < 3; ++i) {
        void* p = PyLong_AsVoidPtr(PyList_GET_ITEM(l, i));
        /* Covers a slot zeroed by an earlier call as well as one that is not an integer, whose
           exception is dropped. Freeing the same list twice therefore skips the slots already
           released. */
        if (p == NULL) {
            PyErr_Clear();
            continue;
        }
        /* Only arrays the glue made and still holds are freed. */
        if (zpy_addr_release(p, kinds[i]) == 0) {
            PyObject* zero = ZPyInt_FromLong(0);
            /* Overwrites the stale address so the list no longer refers to freed memory;
               PyList_SetItem takes over the reference to zero. */
            PyList_SetItem(l, i, zero);
        }
    }
    Py_RETURN_NONE;
}

/* Expands the matrix list at pos into its three addresses and returns a new tuple. With pos 1, (a,
   m, b) becomes (a, beg, ind, val, b): one item gives way to three, hence n + 2. The count in the
   list's fourth place is not passed on. */
PyObject* zpy_splice_matrix(PyObject* args, Py_ssize_t pos, const char* fname) {
    Py_ssize_t n = PyTuple_GET_SIZE(args);
    PyObject* m = PyTuple_GET_ITEM(args, pos);
    if (!PyList_Check(m) || PyList_GET_SIZE(m) < 3) {
        PyErr_Format(PyExc_TypeError, "in method '%s', argument %d of type 'CHBmat'", fname, (int)pos + 1);
        return NULL;
    }
    PyObject* full = PyTuple_New(n + 2);
    if (full == NULL) return NULL;
    for (Py_ssize_t i = 0, k = 0; i < n; ++i) {
        if (i == pos) {
            for (int j = 0; j < 3; ++j) {
                PyObject* it = PyList_GET_ITEM(m, j);
                /* The list lends its item while PyTuple_SET_ITEM takes a reference over, so one
                   must be added first. */
                Py_INCREF(it);
                PyTuple_SET_ITEM(full, k++, it);
            }
        } else {
            PyObject* it = PyTuple_GET_ITEM(args, i);
            Py_INCREF(it);
            PyTuple_SET_ITEM(full, k++, it);
        }
    }
    return full;
}

PyMethodDef zpy_matrix_methods[] = {
    {"Pylolmat_to_CHBmat", m_Pylolmat_to_CHBmat, METH_VARARGS, NULL},
    {"free_CHBmat", m_free_CHBmat, METH_VARARGS, NULL},
    {NULL, NULL, 0, NULL}};
