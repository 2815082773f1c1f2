/* Module initialisation: the method table, the type registry, the variables object `cvar`, the
 * named constants and the interpreter's thread support. No library work
 * happens here; nothing is opened before a caller opens an environment. */
#include "py_binding.h"

#include <stdlib.h>
#include <string.h>

#define EXT_NAME "py27_zelmo1270"

/* ---- cvar: the module's linked C variables, read-only ---------------------- */

typedef struct {
    PyObject_HEAD
} varlink;

static PyObject* varlink_get(const char* name) {
    if (strcmp(name, "ext_name") == 0) return ZPyText_FromString(EXT_NAME);
    if (strcmp(name, "ZLM_NULL") == 0) Py_RETURN_NONE;
    PyErr_Format(PyExc_AttributeError, "Unknown C global variable '%s'", name);
    return NULL;
}

static const char* attr_name(PyObject* n) {
#if ZPY3
    return PyUnicode_Check(n) ? PyUnicode_AsUTF8(n) : NULL;
#else
    return PyString_Check(n) ? PyString_AsString(n) : NULL;
#endif
}

static PyObject* varlink_getattro(PyObject* self, PyObject* n) {
    const char* name = attr_name(n);
    if (name == NULL) return PyObject_GenericGetAttr(self, n);
    if (name[0] == '_' && name[1] == '_') return PyObject_GenericGetAttr(self, n);
    return varlink_get(name);
}

static int varlink_setattro(PyObject* self, PyObject* n, PyObject* v) {
    const char* name = attr_name(n);
    if (name != NULL && (strcmp(name, "ext_name") == 0 || strcmp(name, "ZLM_NULL") == 0)) {
        PyErr_Format(PyExc_AttributeError, "Variable %s is read-only.", name);
        return -1;
    }
    PyErr_Format(PyExc_AttributeError, "Unknown C global variable '%s'", name ? name : "?");
    return -1;
}

static PyObject* varlink_repr(PyObject* self) { return ZPyText_FromString("<Swig global variables>"); }
static PyObject* varlink_str(PyObject* self) { return ZPyText_FromString("(ext_name, ZLM_NULL)"); }

static PyTypeObject varlink_type = {PyVarObject_HEAD_INIT(NULL, 0) "swigvarlink"};

static PyObject* make_cvar(void) {
    varlink_type.tp_basicsize = sizeof(varlink);
    varlink_type.tp_getattro = varlink_getattro;
    varlink_type.tp_setattro = varlink_setattro;
    varlink_type.tp_repr = varlink_repr;
    varlink_type.tp_str = varlink_str;
    varlink_type.tp_flags = Py_TPFLAGS_DEFAULT;
    varlink_type.tp_doc = "Swig var link object";
    if (PyType_Ready(&varlink_type) < 0) return NULL;
    return (PyObject*)PyObject_New(varlink, &varlink_type);
}

/* ---- the method table: the parts joined once ------------------------------------- */

static PyObject* placeholder(PyObject* self, PyObject* arg) {
    PyErr_SetString(PyExc_SystemError, "SWIG_PyInstanceMethod_New is a placeholder");
    return NULL;
}

static PyMethodDef* all_methods(void) {
    static PyMethodDef* table = NULL;
    if (table != NULL) return table;
    PyMethodDef* parts[] = {zpy_record_methods, zpy_array_methods, zpy_glue_methods, zpy_context_methods, zpy_mipcb_methods, zpy_matrix_methods, zpy_handtuned_methods,
                            zpy_generated_methods};
    size_t n = 1;
    for (size_t p = 0; p < sizeof parts / sizeof parts[0]; ++p)
        for (PyMethodDef* m = parts[p]; m->ml_name; ++m) ++n;
    table = (PyMethodDef*)calloc(n + 1, sizeof(PyMethodDef));
    if (table == NULL) return NULL;
    size_t k = 0;
    table[k].ml_name = "SWIG_PyInstanceMethod_New";
    table[k].ml_meth = placeholder;
    table[k].ml_flags = METH_O;
    ++k;
    for (size_t p = 0; p < sizeof parts / sizeof parts[0]; ++p)
        for (PyMethodDef* m = parts[p]; m->ml_name; ++m) {
            table[k] = *m;
            /* A hand-written wrapper of an entry point gets the entry's
             * description, as the generated ones have it. */
            for (const zpy_doc* d = zpy_entry_docs; table[k].ml_doc == NULL && d->name != NULL; ++d)
                if (strcmp(d->name, m->ml_name) == 0) table[k].ml_doc = d->doc;
            ++k;
        }
    return table;
}

static int add_constants(PyObject* d) {
    for (const zpy_constant* c = zpy_constants; c->name != NULL; ++c) {
        PyObject* v;
        switch (c->kind) {
            case 'i': v = ZPyInt_FromLong((long)c->ival); break;
            case 'l': v = PyLong_FromLongLong(c->ival); break;
            case 'd': v = PyFloat_FromDouble(c->dval); break;
            default: v = ZPyText_FromString(c->sval); break;
        }
        if (v == NULL || PyDict_SetItemString(d, c->name, v) < 0) {
            Py_XDECREF(v);
            return -1;
        }
        Py_DECREF(v);
    }
    return 0;
}

static PyObject* init_module(void) {
    PyMethodDef* methods = all_methods();
    if (methods == NULL) return PyErr_NoMemory();
    if (zpy_proxy_init_type() < 0) return NULL;
#if ZPY3
    static struct PyModuleDef def = {PyModuleDef_HEAD_INIT, EXT_NAME, NULL, -1, NULL, NULL, NULL, NULL, NULL};
    def.m_methods = methods;
    PyObject* m = PyModule_Create(&def);
#else
    PyObject* m = Py_InitModule4(EXT_NAME, methods, NULL, NULL, PYTHON_API_VERSION);
#endif
    if (m == NULL) return NULL;
    PyObject* d = PyModule_GetDict(m);
    if (zpy_register_types() < 0) goto fail;
    PyObject* cvar = make_cvar();
    if (cvar == NULL || PyDict_SetItemString(d, "cvar", cvar) < 0) {
        Py_XDECREF(cvar);
        goto fail;
    }
    Py_DECREF(cvar);
    if (PyDict_SetItemString(d, "SwigPyObject", (PyObject*)&zpy_proxy_type) < 0) goto fail;
    if (add_constants(d) < 0) goto fail;
#if !ZPY3 || PY_VERSION_HEX < 0x03070000
    PyEval_InitThreads();
#endif
    return m;
fail:
#if ZPY3
    Py_DECREF(m);
#endif
    return NULL;
}

#if ZPY3
PyMODINIT_FUNC PyInit_py27_zelmo1270(void) { return init_module(); }
#else
__attribute__((visibility("default"))) PyMODINIT_FUNC initpy27_zelmo1270(void) { (void)init_module(); }
#endif
