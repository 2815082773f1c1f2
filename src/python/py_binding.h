/* Shared declarations of the Python binding: the pointer proxy, the type
 * records, the argument conversions every wrapper uses, and the glue's entry
 * points that the generated wrappers and the module initialisation reach.
 *
 * One source builds for Python 3 and for Python 2.7; the few calls that
 * differ between the two go through the macros below. */
#ifndef ZELMO_PY_BINDING_H
#define ZELMO_PY_BINDING_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include "zelmo/zelmo.h"

#if PY_MAJOR_VERSION >= 3
#define ZPY3 1
#define ZPyInt_Check(o) PyLong_Check(o)
#define ZPyInt_FromLong(v) PyLong_FromLong(v)
#define ZPyText_Check(o) PyUnicode_Check(o)
#define ZPyText_FromString(s) PyUnicode_DecodeUTF8((s), (Py_ssize_t)strlen(s), "surrogateescape")
#define ZPyText_FromStringAndSize(s, n) PyUnicode_DecodeUTF8((s), (n), "surrogateescape")
#else
#define ZPY3 0
#define ZPyInt_Check(o) (PyInt_Check(o) || PyLong_Check(o))
#define ZPyInt_FromLong(v) PyInt_FromLong(v)
#define ZPyText_Check(o) PyString_Check(o)
#define ZPyText_FromString(s) PyString_FromString(s)
#define ZPyText_FromStringAndSize(s, n) PyString_FromStringAndSize((s), (n))
typedef long Py_hash_t;
#endif

/* Conversion codes: 0 success, negative failure; the code picks the
 * exception type when a wrapper raises. */
enum {
    ZPY_OK = 0,
    ZPY_ERR_NOMATCH = -1,
    ZPY_ERR_TYPE = -5,
    ZPY_ERR_OVERFLOW = -7,
    ZPY_ERR_VALUE = -9
};

/* One record per C pointer type that the binding converts, laid out as the
 * registry that binding modules of one interpreter share expects: `cast`
 * lists the records whose proxies are taken for this one (an intArray where
 * an int * is wanted), each with a converter; `clientdata` is the Python
 * class a registration gave. */
struct zpy_type;
typedef struct zpy_cast {
    struct zpy_type* type;
    void* (*converter)(void*, int*);
    struct zpy_cast* next;
    struct zpy_cast* prev;
} zpy_cast;

typedef struct zpy_type {
    const char* name;
    const char* str;
    void* dcast;
    zpy_cast* cast;
    PyObject* clientdata;
    int owndata;
} zpy_type;
#define NOACC NULL, NULL

/* One binding module in the registry's ring. */
typedef struct zpy_module {
    zpy_type** types;
    size_t size;
    struct zpy_module* next;
    zpy_type** type_initial;
    zpy_cast** cast_initial;
    void* clientdata;
} zpy_module;

#define ZPY_NTYPES 176
/* Puts the module's type table into the interpreter-wide registry, merging
 * records of equal mangled names with those of modules registered before. */
int zpy_register_types(void);
/* The record that stands for `t` in the merged table (t itself when t is not
 * one of this module's records). */
zpy_type* zpy_resolved(zpy_type* t);
/* Whether a proxy of record `have` is of record `want`'s type. */
int zpy_same_type(zpy_type* have, zpy_type* want);

/* The pointer proxy. `len` is the number of elements of the block behind a
 * cell or array made by this module (-1 when unknown), so element access can
 * check its index. */
typedef struct {
    PyObject_HEAD
    void* ptr;
    zpy_type* ty;
    int own;
    Py_ssize_t len;
} zpy_proxy;

extern PyTypeObject zpy_proxy_type;

/* The type records. */
extern zpy_type zpy_t_zlmenv, zpy_t_zlmlp, zpy_t_zlmnet, zpy_t_zlmchannel, zpy_t_char,
    zpy_t_void, zpy_t_int, zpy_t_double, zpy_t_long_long, zpy_t_cb_struct,
    zpy_t_intPtr, zpy_t_zlmlongPtr, zpy_t_doublePtr, zpy_t_ZLMLPptrPtr, zpy_t_ZLMENVptrPtr,
    zpy_t_ZLMCHANNELptrPtr, zpy_t_intArray, zpy_t_doubleArray, zpy_t_longArray,
    zpy_t_p_zlmlp, zpy_t_p_zlmenv, zpy_t_p_zlmchannel;

PyObject* zpy_new_proxy(void* ptr, zpy_type* ty, int own, Py_ssize_t len);
/* The proxy an object stands for: itself, or its attribute `this`. NULL
 * (no error set) when it has none. Borrowed. */
zpy_proxy* zpy_get_proxy(PyObject* o);
/* The element count behind a proxy: -1 when unknown, which includes every
 * proxy another binding module made (its layout gives no length). */
Py_ssize_t zpy_proxy_len(const zpy_proxy* p);

/* Argument conversions of the wrapper road. */
int zpy_conv_ptr(PyObject* o, zpy_type* want, void** out);
int zpy_conv_voidptr(PyObject* o, void** out);
int zpy_conv_int(PyObject* o, int* out);
int zpy_conv_ll(PyObject* o, long long* out);
int zpy_conv_double(PyObject* o, double* out);
int zpy_conv_text(PyObject* o, const char** out);
int zpy_conv_char(PyObject* o, char* out);
/* Character argument of the callback cuts: the first character of a str,
 * the NUL of the empty one. */
int zpy_conv_first_char(PyObject* o, char* out);
/* A pointer cell of the given class (or a proxy of the pointer type its cast
 * gives), or None. */
int zpy_conv_cell(PyObject* o, zpy_type* cell, zpy_type* elem, void** out);
/* Raw input bytes: bytes, bytearray or None. */
int zpy_conv_bytes(PyObject* o, const void** out);
/* Replaces the CHBmat list at position pos of an argument tuple by its
 * begin, index and value addresses. New tuple, or NULL with an error. */
PyObject* zpy_splice_matrix(PyObject* args, Py_ssize_t pos, const char* fname);

/* Scratch memory of one wrapper call, freed on every path. */
#define ZPY_MAX_TMP 16
typedef struct {
    void* p[ZPY_MAX_TMP];
    int n;
} zpy_tmp;
void zpy_tmp_free(zpy_tmp* t);
void* zpy_tmp_alloc(zpy_tmp* t, size_t bytes);

/* An input array: a proxy of the wanted element type, an address made by
 * int_list_to_C_array/double_list_to_C_array, a Python list or tuple (copied
 * for the call), or None. */
int zpy_conv_in_ints(PyObject* o, zpy_tmp* t, const int** out);
int zpy_conv_in_doubles(PyObject* o, zpy_tmp* t, const double** out);
int zpy_conv_in_lls(PyObject* o, zpy_tmp* t, const long long** out);
/* Group-type list: one type per group member, `count` of them, as a list
 * of ints (their low 8 bits) or a str; count <= 0 passes NULL. */
int zpy_conv_grouptypes(PyObject* o, long long count, zpy_tmp* t, const char** out);
/* Name-list argument: a list of str or None; empty passes NULL. */
int zpy_conv_names(PyObject* o, zpy_tmp* t, char*** out);
/* The same, with at least `count` entries: a shorter list is padded with
 * NULL names up to it. */
int zpy_conv_names_padded(PyObject* o, long long count, zpy_tmp* t, char*** out);
/* Character-array argument: a str; empty passes NULL. */
int zpy_conv_letters(PyObject* o, const char** out);

/* Raises the road's exception for a failed conversion and returns NULL. */
PyObject* zpy_arg_error(int code, const char* fname, int argno, const char* typetext);
PyObject* zpy_type_error(const char* text);

/* Sized text-output list: [] or [space] in; after the call the needed size
 * (space 0) or the text. begin allocates the buffer, end fills the list and
 * frees it; end returns -1 with an error set when the list cannot be filled.
 * A failed call leaves the list empty, except the size query's own answer. */
int zpy_sized_begin(PyObject* list, long long* space, char** buf);
int zpy_sized_end(PyObject* list, long long space, char* buf, long long surplus, int status, PyObject* result);
/* Names of a range through a [storespace, begin, end] list. */
typedef int (*zpy_names_fn)(ZLMCENVptr, ZLMCLPptr, char**, char*, ZLMSIZE, ZLMSIZE*, int, int);
PyObject* zpy_range_names(PyObject* args, const char* fmt, const char* fname, zpy_names_fn f);

/* Results. */
PyObject* zpy_text_result(const char* s);

/* Registered address arrays of the glue (int_list_to_C_array ...): the
 * address integers are checked against this registry so a stray integer is
 * refused instead of being read as memory. Returns the element count or -1. */
Py_ssize_t zpy_addr_lookup(void* p, char kind);
int zpy_addr_add(void* p, Py_ssize_t n, char kind);
/* Frees a registered array; -1 when the address is not one. */
int zpy_addr_release(void* p, char kind);

/* The number of elements an argument object holds (list, tuple, str, cell,
 * array, address array), -1 when unknown. */
Py_ssize_t zpy_obj_len(PyObject* o);
/* Refuses an array shorter than the `need` elements the call will touch:
 * ValueError, and -1. */
int zpy_check_len(PyObject* o, long long need, const char* fname, int argno);
/* The same for a text passed in place: a str or bytes must hold `need`
 * characters, the empty one included. */
int zpy_check_text_len(PyObject* o, long long need, const char* fname, int argno);
int zpy_proxy_init_type(void);

/* The context of one callback call, handed to Python as `_cbstruct`. */
typedef struct cb_struct {
    ZLMCENVptr env;
    void* cbdata;
    int wherefrom;
} CB_STRUCT;
/* The running call's record for a `_cbstruct` integer (or a cb_struct
 * object); NULL with ValueError for anything else. */
CB_STRUCT* zpy_cbstruct_of(PyObject* o);
/* The wrapper of a callback setter: (environment, handle object); the
 * trampoline is registered unless the object is None. */
typedef int (*zpy_setter_fn)(ZLMENVptr, void*, void*);
PyObject* zpy_set_callback(PyObject* args, const char* fmt, const char* fname, zpy_setter_fn f, void* tramp);
/* The callback wrappers whose trailing arguments travel in one list:
 * [index, item code, result] of the node and sequence information,
 * [new handle, old-handle list] and [node index, new handle, old-handle
 * list] of the user handles. */
typedef int (*zpy_cb_info_fn)(ZLMCENVptr, void*, int, ZLMCNT, int, void*);
typedef int (*zpy_cb_handle_fn)(ZLMCENVptr, void*, int, void*, void**);
typedef int (*zpy_cb_node_handle_fn)(ZLMCENVptr, void*, int, ZLMCNT, void*, void**);
PyObject* zpy_cb_node_info(PyObject* args, const char* fname, zpy_cb_info_fn f);
PyObject* zpy_cb_set_user_handle(PyObject* args, const char* fname, zpy_cb_handle_fn f);
PyObject* zpy_cb_set_node_user_handle(PyObject* args, const char* fname, zpy_cb_node_handle_fn f);
/* Shared steps of the trampolines (the interpreter lock held). */
int zpy_active_push(CB_STRUCT* s);
void zpy_active_pop(CB_STRUCT* s);
void zpy_capture_exception(PyObject* callable);
PyObject* zpy_get_callable(PyObject* holder, const char* attr);
void* zpy_holder_lock(PyObject* holder); /* the pthread mutex of `_lock`, or NULL */

/* Glue functions the wrappers reach. */
int lpcallbackfuncwrap(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle);
int netcallbackfuncwrap(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle);
int tuningcallbackfuncwrap(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle);
int mipcallbackfuncwrap(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle);
int infocallbackfuncwrap(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle);
void messagewrap(void* handle, const char* msg);

/* Method tables of the parts of the module, each ending in a zero entry. */
/* Around an optimizer call (interpreter lock held): begin makes Ctrl-C stop
 * the run through the environment's termination check; end puts the
 * previous SIGINT handler back and, when the key was pressed, sets
 * KeyboardInterrupt and answers 1. Calls nest. */
void zpy_interrupt_begin(ZLMCENVptr env);
int zpy_interrupt_end(void);
extern PyMethodDef zpy_generated_methods[];
/* Docstrings of the hand-written wrappers, from the entry tables. */
typedef struct {
    const char* name;
    const char* doc;
} zpy_doc;
extern const zpy_doc zpy_entry_docs[];
extern PyMethodDef zpy_handtuned_methods[];
extern PyMethodDef zpy_glue_methods[];
extern PyMethodDef zpy_array_methods[];
extern PyMethodDef zpy_matrix_methods[];
extern PyMethodDef zpy_context_methods[];
extern PyMethodDef zpy_mipcb_methods[];
extern PyMethodDef zpy_record_methods[];

/* Named constants, generated from the same tables as the C header. */
typedef struct {
    const char* name;
    char kind; /* 'i' int, 'l' 64-bit, 'd' double, 's' text */
    long long ival;
    double dval;
    const char* sval;
} zpy_constant;
extern const zpy_constant zpy_constants[];

#endif
