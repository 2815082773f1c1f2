/* Record classes of the I/O device, deserializer and serializer: blocks of
 * function pointers that Python code can allocate, fill from pointer
 * proxies of the matching function types, read back and free. No function
 * of the module calls through them. */
#include "py_binding.h"

#include <stdlib.h>
#include <string.h>

zpy_type zpy_rt_iodevice = {"_p_zlmiodevice", "struct zlmiodevice *|zlmiodevice *|ZLMIODEVICE *", NOACC, NULL};
zpy_type zpy_rt_deser = {"_p_zlmdeserializer", "struct zlmdeserializer *|zlmdeserializer *", NOACC, NULL};
zpy_type zpy_rt_ser = {"_p_zlmserializer", "struct zlmserializer *|zlmserializer *", NOACC, NULL};

/* The member function types: mangled name and display text. */
#define FT(var, mangled, text) zpy_type var = {mangled, text, NOACC, NULL};
FT(zpy_rf_dev, "_p_f_p_struct_zlmiodevice__int", "int (*)(struct zlmiodevice *)")
FT(zpy_rf_putc, "_p_f_int_p_struct_zlmiodevice__int", "int (*)(int,struct zlmiodevice *)")
FT(zpy_rf_puts, "_p_f_p_q_const__char_p_struct_zlmiodevice__int", "int (*)(char const *,struct zlmiodevice *)")
FT(zpy_rf_read, "_p_f_p_void_size_t_p_struct_zlmiodevice__size_t", "size_t (*)(void *,size_t,struct zlmiodevice *)")
FT(zpy_rf_write, "_p_f_p_q_const__void_size_t_p_struct_zlmiodevice__size_t",
   "size_t (*)(void const *,size_t,struct zlmiodevice *)")
FT(zpy_rg_byte, "_p_f_p_struct_zlmdeserializer_p_ZLMBYTE__int", "int (*)(struct zlmdeserializer *,ZLMBYTE *)|int (*)(ZLMDESERIALIZERptr,ZLMBYTE *)")
FT(zpy_rg_short, "_p_f_p_struct_zlmdeserializer_p_ZLMSHORT__int", "int (*)(struct zlmdeserializer *,ZLMSHORT *)|int (*)(ZLMDESERIALIZERptr,ZLMSHORT *)")
FT(zpy_rg_int, "_p_f_p_struct_zlmdeserializer_p_ZLMINT__int", "int (*)(struct zlmdeserializer *,ZLMINT *)|int (*)(ZLMDESERIALIZERptr,ZLMINT *)")
FT(zpy_rg_long, "_p_f_p_struct_zlmdeserializer_p_long_long__int", "int (*)(struct zlmdeserializer *,long long *)|int (*)(ZLMDESERIALIZERptr,ZLMLONG *)")
FT(zpy_rg_float, "_p_f_p_struct_zlmdeserializer_p_float__int", "int (*)(struct zlmdeserializer *,float *)|int (*)(ZLMDESERIALIZERptr,float *)")
FT(zpy_rg_double, "_p_f_p_struct_zlmdeserializer_p_double__int", "int (*)(struct zlmdeserializer *,double *)|int (*)(ZLMDESERIALIZERptr,double *)")
FT(zpy_rg_bytes, "_p_f_p_struct_zlmdeserializer_long_long_p_ZLMBYTE__int", "int (*)(ZLMDESERIALIZERptr,ZLMLONG,ZLMBYTE *)|int (*)(struct zlmdeserializer *,long long,ZLMBYTE *)")
FT(zpy_rg_shorts, "_p_f_p_struct_zlmdeserializer_long_long_p_ZLMSHORT__int", "int (*)(ZLMDESERIALIZERptr,ZLMLONG,ZLMSHORT *)|int (*)(struct zlmdeserializer *,long long,ZLMSHORT *)")
FT(zpy_rg_ints, "_p_f_p_struct_zlmdeserializer_long_long_p_ZLMINT__int", "int (*)(ZLMDESERIALIZERptr,ZLMLONG,ZLMINT *)|int (*)(struct zlmdeserializer *,long long,ZLMINT *)")
FT(zpy_rg_longs, "_p_f_p_struct_zlmdeserializer_long_long_p_long_long__int", "int (*)(ZLMDESERIALIZERptr,ZLMLONG,ZLMLONG *)|int (*)(struct zlmdeserializer *,long long,long long *)")
FT(zpy_rg_floats, "_p_f_p_struct_zlmdeserializer_long_long_p_float__int", "int (*)(struct zlmdeserializer *,long long,float *)|int (*)(ZLMDESERIALIZERptr,ZLMLONG,float *)")
FT(zpy_rg_doubles, "_p_f_p_struct_zlmdeserializer_long_long_p_double__int", "int (*)(struct zlmdeserializer *,long long,double *)|int (*)(ZLMDESERIALIZERptr,ZLMLONG,double *)")
FT(zpy_ra_byte, "_p_f_p_struct_zlmserializer_ZLMBYTE__int", "int (*)(struct zlmserializer *,ZLMBYTE)|int (*)(ZLMSERIALIZERptr,ZLMBYTE)")
FT(zpy_ra_short, "_p_f_p_struct_zlmserializer_ZLMSHORT__int", "int (*)(struct zlmserializer *,ZLMSHORT)|int (*)(ZLMSERIALIZERptr,ZLMSHORT)")
FT(zpy_ra_int, "_p_f_p_struct_zlmserializer_ZLMINT__int", "int (*)(struct zlmserializer *,ZLMINT)|int (*)(ZLMSERIALIZERptr,ZLMINT)")
FT(zpy_ra_long, "_p_f_p_struct_zlmserializer_long_long__int", "int (*)(ZLMSERIALIZERptr,ZLMLONG)|int (*)(struct zlmserializer *,long long)")
FT(zpy_ra_float, "_p_f_p_struct_zlmserializer_float__int", "int (*)(struct zlmserializer *,float)|int (*)(ZLMSERIALIZERptr,float)")
FT(zpy_ra_double, "_p_f_p_struct_zlmserializer_double__int", "int (*)(struct zlmserializer *,double)|int (*)(ZLMSERIALIZERptr,double)")
FT(zpy_ra_bytes, "_p_f_p_struct_zlmserializer_long_long_p_q_const__ZLMBYTE__int", "int (*)(ZLMSERIALIZERptr,ZLMLONG,ZLMBYTE const *)|int (*)(struct zlmserializer *,long long,ZLMBYTE const *)")
FT(zpy_ra_shorts, "_p_f_p_struct_zlmserializer_long_long_p_q_const__ZLMSHORT__int", "int (*)(ZLMSERIALIZERptr,ZLMLONG,ZLMSHORT const *)|int (*)(struct zlmserializer *,long long,ZLMSHORT const *)")
FT(zpy_ra_ints, "_p_f_p_struct_zlmserializer_long_long_p_q_const__ZLMINT__int", "int (*)(ZLMSERIALIZERptr,ZLMLONG,ZLMINT const *)|int (*)(struct zlmserializer *,long long,ZLMINT const *)")
FT(zpy_ra_longs, "_p_f_p_struct_zlmserializer_long_long_p_q_const__long_long__int", "int (*)(struct zlmserializer *,long long,long long const *)|int (*)(ZLMSERIALIZERptr,ZLMLONG,ZLMLONG const *)")
FT(zpy_ra_floats, "_p_f_p_struct_zlmserializer_long_long_p_q_const__float__int", "int (*)(ZLMSERIALIZERptr,ZLMLONG,float const *)|int (*)(struct zlmserializer *,long long,float const *)")
FT(zpy_ra_doubles, "_p_f_p_struct_zlmserializer_long_long_p_q_const__double__int", "int (*)(struct zlmserializer *,long long,double const *)|int (*)(ZLMSERIALIZERptr,ZLMLONG,double const *)")

typedef struct {
    const char* name;
    zpy_type* own;
    int members;
    const char* argtext; /* the record as the messages name it */
} record;

static record r_dev = {"zlmiodevice", &zpy_rt_iodevice, 9, "struct zlmiodevice *"};
static record r_deser = {"zlmdeserializer", &zpy_rt_deser, 12, "struct zlmdeserializer *"};
static record r_ser = {"zlmserializer", &zpy_rt_ser, 12, "struct zlmserializer *"};

/* The set message names the member's type as the prototype spells it: the
 * display alternative written with the record's pointer typedef. */
static const char* set_text(zpy_type* ft, char* buf, size_t n) {
    const char* bar = strchr(ft->str, '|');
    if (bar == NULL) return ft->str;
    if (strstr(bar + 1, "SERIALIZERptr") != NULL) return bar + 1;
    size_t k = (size_t)(bar - ft->str);
    if (k >= n) k = n - 1;
    memcpy(buf, ft->str, k);
    buf[k] = 0;
    return buf;
}

static void** block_of(const record* r, PyObject* o, const char* fname) {
    zpy_proxy* p = zpy_get_proxy(o);
    if (p == NULL || !zpy_same_type(p->ty, r->own)) {
        zpy_arg_error(ZPY_ERR_TYPE, fname, 1, r->argtext);
        return NULL;
    }
    if (p->ptr == NULL) {
        PyErr_Format(PyExc_ValueError, "in method '%s', the record was deleted", fname);
        return NULL;
    }
    return (void**)p->ptr;
}

static PyObject* do_set(const record* r, int idx, zpy_type* ft, PyObject* args, const char* fmt, const char* fname) {
    PyObject *o, *v;
    if (!PyArg_ParseTuple(args, fmt, &o, &v)) return NULL;
    void** b = block_of(r, o, fname);
    if (b == NULL) return NULL;
    void* f = NULL;
    if (v != Py_None) {
        zpy_proxy* p = zpy_get_proxy(v);
        if (p == NULL || !zpy_same_type(p->ty, ft)) {
            char buf[160];
            return zpy_arg_error(ZPY_ERR_TYPE, fname, 2, set_text(ft, buf, sizeof buf));
        }
        f = p->ptr;
    }
    b[idx] = f;
    Py_RETURN_NONE;
}

static PyObject* do_get(const record* r, int idx, zpy_type* ft, PyObject* args, const char* fmt, const char* fname) {
    PyObject* o;
    if (!PyArg_ParseTuple(args, fmt, &o)) return NULL;
    void** b = block_of(r, o, fname);
    if (b == NULL) return NULL;
    if (b[idx] == NULL) Py_RETURN_NONE;
    return zpy_new_proxy(b[idx], ft, 0, -1);
}

static PyObject* do_new(const record* r, PyObject* args, const char* fmt) {
    if (!PyArg_ParseTuple(args, fmt)) return NULL;
    void* b = calloc((size_t)r->members, sizeof(void*));
    if (b == NULL) Py_RETURN_NONE;
    PyObject* p = zpy_new_proxy(b, r->own, 1, 1);
    if (p == NULL) free(b);
    return p;
}

static PyObject* do_delete(const record* r, PyObject* args, const char* fmt, const char* fname) {
    PyObject* o;
    if (!PyArg_ParseTuple(args, fmt, &o)) return NULL;
    zpy_proxy* p = zpy_get_proxy(o);
    /* Only blocks this module allocated are freed here. */
    if (p == NULL || Py_TYPE(p) != &zpy_proxy_type || !zpy_same_type(p->ty, r->own))
        return zpy_arg_error(ZPY_ERR_TYPE, fname, 1, r->argtext);
    if (p->own && p->ptr != NULL) free(p->ptr);
    p->ptr = NULL;
    p->own = 0;
    Py_RETURN_NONE;
}

static PyObject* do_register(const record* r, PyObject* args) {
    PyObject* c;
    if (!PyArg_ParseTuple(args, "O:swigregister", &c)) return NULL;
    Py_XDECREF(zpy_resolved(r->own)->clientdata);
    Py_INCREF(c);
    zpy_resolved(r->own)->clientdata = c;
    Py_RETURN_NONE;
}

#define MEMBER(R, REC, M, I, FT)                                                                 \
    static PyObject* R##_##M##_set(PyObject* s, PyObject* a) {                                   \
        return do_set(&REC, I, &FT, a, "OO:" #R "_" #M "_set", #R "_" #M "_set");                 \
    }                                                                                            \
    static PyObject* R##_##M##_get(PyObject* s, PyObject* a) {                                   \
        return do_get(&REC, I, &FT, a, "O:" #R "_" #M "_get", #R "_" #M "_get");                  \
    }
#define RECORD(R, REC)                                                                           \
    static PyObject* new_##R(PyObject* s, PyObject* a) { return do_new(&REC, a, ":new_" #R); }    \
    static PyObject* delete_##R(PyObject* s, PyObject* a) {                                      \
        return do_delete(&REC, a, "O:delete_" #R, "delete_" #R);                                  \
    }                                                                                            \
    static PyObject* R##_swigregister(PyObject* s, PyObject* a) { return do_register(&REC, a); }

MEMBER(zlmiodevice, r_dev, zlmiodev_eof, 0, zpy_rf_dev)
MEMBER(zlmiodevice, r_dev, zlmiodev_error, 1, zpy_rf_dev)
MEMBER(zlmiodevice, r_dev, zlmiodev_rewind, 2, zpy_rf_dev)
MEMBER(zlmiodevice, r_dev, zlmiodev_flush, 3, zpy_rf_dev)
MEMBER(zlmiodevice, r_dev, zlmiodev_close, 4, zpy_rf_dev)
MEMBER(zlmiodevice, r_dev, zlmiodev_putc, 5, zpy_rf_putc)
MEMBER(zlmiodevice, r_dev, zlmiodev_puts, 6, zpy_rf_puts)
MEMBER(zlmiodevice, r_dev, zlmiodev_read, 7, zpy_rf_read)
MEMBER(zlmiodevice, r_dev, zlmiodev_write, 8, zpy_rf_write)
RECORD(zlmiodevice, r_dev)
MEMBER(zlmdeserializer, r_deser, getbyte, 0, zpy_rg_byte)
MEMBER(zlmdeserializer, r_deser, getshort, 1, zpy_rg_short)
MEMBER(zlmdeserializer, r_deser, getint, 2, zpy_rg_int)
MEMBER(zlmdeserializer, r_deser, getlong, 3, zpy_rg_long)
MEMBER(zlmdeserializer, r_deser, getfloat, 4, zpy_rg_float)
MEMBER(zlmdeserializer, r_deser, getdouble, 5, zpy_rg_double)
MEMBER(zlmdeserializer, r_deser, getbytes, 6, zpy_rg_bytes)
MEMBER(zlmdeserializer, r_deser, getshorts, 7, zpy_rg_shorts)
MEMBER(zlmdeserializer, r_deser, getints, 8, zpy_rg_ints)
MEMBER(zlmdeserializer, r_deser, getlongs, 9, zpy_rg_longs)
MEMBER(zlmdeserializer, r_deser, getfloats, 10, zpy_rg_floats)
MEMBER(zlmdeserializer, r_deser, getdoubles, 11, zpy_rg_doubles)
RECORD(zlmdeserializer, r_deser)
MEMBER(zlmserializer, r_ser, addbyte, 0, zpy_ra_byte)
MEMBER(zlmserializer, r_ser, addshort, 1, zpy_ra_short)
MEMBER(zlmserializer, r_ser, addint, 2, zpy_ra_int)
MEMBER(zlmserializer, r_ser, addlong, 3, zpy_ra_long)
MEMBER(zlmserializer, r_ser, addfloat, 4, zpy_ra_float)
MEMBER(zlmserializer, r_ser, adddouble, 5, zpy_ra_double)
MEMBER(zlmserializer, r_ser, addbytes, 6, zpy_ra_bytes)
MEMBER(zlmserializer, r_ser, addshorts, 7, zpy_ra_shorts)
MEMBER(zlmserializer, r_ser, addints, 8, zpy_ra_ints)
MEMBER(zlmserializer, r_ser, addlongs, 9, zpy_ra_longs)
MEMBER(zlmserializer, r_ser, addfloats, 10, zpy_ra_floats)
MEMBER(zlmserializer, r_ser, adddoubles, 11, zpy_ra_doubles)
RECORD(zlmserializer, r_ser)

#define ROWS(R, M) {#R "_" #M "_set", R##_##M##_set, METH_VARARGS, NULL}, {#R "_" #M "_get", R##_##M##_get, METH_VARARGS, NULL}
#define RROWS(R)                                                                          \
    {"new_" #R, new_##R, METH_VARARGS, NULL}, {"delete_" #R, delete_##R, METH_VARARGS, NULL}, \
        {#R "_swigregister", R##_swigregister, METH_VARARGS, NULL}

PyMethodDef zpy_record_methods[] = {
    ROWS(zlmiodevice, zlmiodev_eof), ROWS(zlmiodevice, zlmiodev_error), ROWS(zlmiodevice, zlmiodev_rewind),
    ROWS(zlmiodevice, zlmiodev_flush), ROWS(zlmiodevice, zlmiodev_close), ROWS(zlmiodevice, zlmiodev_putc),
    ROWS(zlmiodevice, zlmiodev_puts), ROWS(zlmiodevice, zlmiodev_read), ROWS(zlmiodevice, zlmiodev_write),
    RROWS(zlmiodevice),
    ROWS(zlmdeserializer, getbyte), ROWS(zlmdeserializer, getshort), ROWS(zlmdeserializer, getint),
    ROWS(zlmdeserializer, getlong), ROWS(zlmdeserializer, getfloat), ROWS(zlmdeserializer, getdouble),
    ROWS(zlmdeserializer, getbytes), ROWS(zlmdeserializer, getshorts), ROWS(zlmdeserializer, getints),
    ROWS(zlmdeserializer, getlongs), ROWS(zlmdeserializer, getfloats), ROWS(zlmdeserializer, getdoubles),
    RROWS(zlmdeserializer),
    ROWS(zlmserializer, addbyte), ROWS(zlmserializer, addshort), ROWS(zlmserializer, addint),
    ROWS(zlmserializer, addlong), ROWS(zlmserializer, addfloat), ROWS(zlmserializer, adddouble),
    ROWS(zlmserializer, addbytes), ROWS(zlmserializer, addshorts), ROWS(zlmserializer, addints),
    ROWS(zlmserializer, addlongs), ROWS(zlmserializer, addfloats), ROWS(zlmserializer, adddoubles),
    RROWS(zlmserializer),
    {NULL, NULL, 0, NULL}};
