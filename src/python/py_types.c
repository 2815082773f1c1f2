/* The module's type table and its place in the registry that the binding
 * modules of one interpreter share. The registry is a ring of module records
 * reached through a capsule; on the first initialisation each record of this
 * module is merged with a record of the same mangled name that another module
 * registered before, so a proxy made by one module is accepted by the others. */
#include "py_binding.h"

#include <stdlib.h>
#include <string.h>

#define REGISTRY_MODULE "swig_runtime_data4"
#define REGISTRY_CAPSULE "swig_runtime_data4.type_pointer_capsule"

/* ---- the records --------------------------------------------------------------- */

/* Plain pointer types the wrappers never take but the header names. */
static zpy_type t_ZLMCNT = {"_p_ZLMCNT", "ZLMCNT *", NOACC, NULL, 0};
static zpy_type t_ZLMDIM = {"_p_ZLMDIM", "ZLMDIM *", NOACC, NULL, 0};
static zpy_type t_ZLMINFOTYPE = {"_p_ZLMINFOTYPE", "enum ZLMINFOTYPE *|ZLMINFOTYPE *", NOACC, NULL, 0};
static zpy_type t_ZLMSIZE = {"_p_ZLMSIZE", "ZLMSIZE *", NOACC, NULL, 0};
static zpy_type t_PyObject = {"_p_PyObject", "PyObject *", NOACC, NULL, 0};
static zpy_type t_p_char = {"_p_p_char", "char **", NOACC, NULL, 0};
static zpy_type t_p_void = {"_p_p_void", "void **", NOACC, NULL, 0};

/* A function-pointer or width-test record whose value is an int gets two
 * companions, the cell and the array of it, which it accepts. */
#define WITH_COMPANIONS(var, mangled, text)                            \
    static zpy_type var = {mangled, text, NOACC, NULL, 0};             \
    static zpy_type var##_Ptr = {mangled "Ptr", NULL, NOACC, NULL, 0}; \
    static zpy_type var##_Array = {mangled "Array", NULL, NOACC, NULL, 0};
#define PLAIN(var, mangled, text) static zpy_type var = {mangled, text, NOACC, NULL, 0};
#define COMPANIONS_OF(var, mangled)                                    \
    static zpy_type var##_Ptr = {mangled "Ptr", NULL, NOACC, NULL, 0}; \
    static zpy_type var##_Array = {mangled "Array", NULL, NOACC, NULL, 0};

/* The callback, handler and name-function signatures of the C interface. */
#define ENVC "ZLMCENVptr"
WITH_COMPANIONS(f_callback, "_p_f_p_q_const__struct_zlmenv_p_void_int_p_void__int",
                "int (*)(" ENVC ",void *,int,void *)|ZLMX_CALLBACK *")
WITH_COMPANIONS(f_prof, "_p_f_p_q_const__struct_zlmenv_int_p_void__int",
                "int (*)(" ENVC ",int,void *)|ZLMX_CALLBACK_PROF *")
WITH_COMPANIONS(f_incumbent, "_p_f_p_q_const__struct_zlmenv_p_void_int_p_void_double_p_double_p_int_p_int__int",
                "int (*)(" ENVC ",void *,int,void *,double,double *,int *,int *)|ZLMX_CALLBACK_INCUMBENT *")
WITH_COMPANIONS(f_branch,
                "_p_f_p_q_const__struct_zlmenv_p_void_int_p_void_int_int_int_int_p_q_const__int_p_q_const__int_p_q_"
                "const__char_p_q_const__double_p_q_const__double_p_int__int",
                "int (*)(" ENVC ",void *,int,void *,int,ZLMDIM,int,ZLMDIM,ZLMDIM const *,ZLMDIM const *,char const "
                "*,double const *,double const *,int *)|ZLMX_CALLBACK_BRANCH *")
WITH_COMPANIONS(f_node, "_p_f_p_q_const__struct_zlmenv_p_void_int_p_void_p_long_long_p_int__int",
                "int (*)(" ENVC ",void *,int,void *,ZLMCNT *,int *)|ZLMX_CALLBACK_NODE *")
WITH_COMPANIONS(f_heuristic, "_p_f_p_q_const__struct_zlmenv_p_void_int_p_void_p_double_p_double_p_int_p_int__int",
                "int (*)(" ENVC ",void *,int,void *,double *,double *,int *,int *)|ZLMX_CALLBACK_HEURISTIC *")
WITH_COMPANIONS(f_solve, "_p_f_p_q_const__struct_zlmenv_p_void_int_p_void_p_int__int",
                "int (*)(" ENVC ",void *,int,void *,int *)|ZLMX_CALLBACK_SOLVE *|ZLMX_CALLBACK_CUT *")
PLAIN(f_deletenode, "_p_f_p_q_const__struct_zlmenv_int_p_void_long_long_p_void__void",
      "void (*)(" ENVC ",int,void *,ZLMCNT,void *)|ZLMX_CALLBACK_DELETENODE *")
PLAIN(f_info, "_p_f_p_q_const__struct_zlmenv_p_void_int_p_void__void",
      "void (*)(" ENVC ",void *,int,void *)")
PLAIN(f_user, "_p_f_p_void__void", "void (*)(void *)")
WITH_COMPANIONS(f_names,
                "_p_f_p_q_const__struct_zlmenv_p_q_const__struct_zlmlp_p_p_char_p_char_long_long_p_long_long_int_"
                "int__int",
                "int (*)(" ENVC ",ZLMCLPptr,char **,char *,ZLMSIZE,ZLMSIZE *,int,int)")
PLAIN(f_message, "_p_f_p_void_p_q_const__char__void", "void (*)(void *,char const *)|ZLMX_CALLBACK_MSG *")

/* The header's width tests: an array type whose size turns negative, and so
 * fails to compile, when an integer type of the interface has the wrong width. */
#define WIDTH_TEST(var, name, mangled, expr, n) \
    WITH_COMPANIONS(var, mangled, "int (*)[" expr "]|" name "_TEST" #n " *")
WIDTH_TEST(w_byte2, "ZLMBYTE", "_p_a_1_1__int__sizeof_ZLMBYTE___int", "1+1-(int) sizeof(ZLMBYTE)", 2)
WIDTH_TEST(w_short1, "ZLMSHORT", "_p_a__int__sizeof_ZLMSHORT__2_1__int", "(int) sizeof(ZLMSHORT)-2+1", 1)
WIDTH_TEST(w_short2, "ZLMSHORT", "_p_a_1_2__int__sizeof_ZLMSHORT___int", "1+2-(int) sizeof(ZLMSHORT)", 2)
WIDTH_TEST(w_int1, "ZLMINT", "_p_a__int__sizeof_ZLMINT__4_1__int", "(int) sizeof(ZLMINT)-4+1", 1)
WIDTH_TEST(w_int2, "ZLMINT", "_p_a_1_4__int__sizeof_ZLMINT___int", "1+4-(int) sizeof(ZLMINT)", 2)
WIDTH_TEST(w_long1, "ZLMLONG", "_p_a__int__sizeof_ZLMLONG__8_1__int", "(int) sizeof(ZLMLONG)-8+1", 1)
WIDTH_TEST(w_long2, "ZLMLONG", "_p_a_1_8__int__sizeof_ZLMLONG___int", "1+8-(int) sizeof(ZLMLONG)", 2)
WIDTH_TEST(w_ulong1, "ZLMULONG", "_p_a__int__sizeof_ZLMULONG__8_1__int", "(int) sizeof(ZLMULONG)-8+1", 1)
WIDTH_TEST(w_ulong2, "ZLMULONG", "_p_a_1_8__int__sizeof_ZLMULONG___int", "1+8-(int) sizeof(ZLMULONG)", 2)
WIDTH_TEST(w_size1, "ZLMSIZE", "_p_a__int__sizeof_ZLMSIZE___int__sizeof_size_t__1__int",
           "(int) sizeof(ZLMSIZE)-(int) sizeof(size_t)+1", 1)
WIDTH_TEST(w_size2, "ZLMSIZE", "_p_a_1__int__sizeof_size_t___int__sizeof_ZLMSIZE___int",
           "1+(int) sizeof(size_t)-(int) sizeof(ZLMSIZE)", 2)

/* The record-member function types (their records live with the record
 * classes); the ones returning int get companions here. */
extern zpy_type zpy_rt_iodevice, zpy_rt_deser, zpy_rt_ser, zpy_rf_dev, zpy_rf_putc, zpy_rf_puts,
    zpy_rf_read, zpy_rf_write, zpy_rg_byte, zpy_rg_short, zpy_rg_int, zpy_rg_long, zpy_rg_float,
    zpy_rg_double, zpy_rg_bytes, zpy_rg_shorts, zpy_rg_ints, zpy_rg_longs, zpy_rg_floats, zpy_rg_doubles,
    zpy_ra_byte, zpy_ra_short, zpy_ra_int, zpy_ra_long, zpy_ra_float, zpy_ra_double, zpy_ra_bytes,
    zpy_ra_shorts, zpy_ra_ints, zpy_ra_longs, zpy_ra_floats, zpy_ra_doubles;
#define MEMBER_COMPANIONS(X) \
    X(zpy_rf_dev) X(zpy_rf_putc) X(zpy_rf_puts) X(zpy_rg_byte) X(zpy_rg_short) X(zpy_rg_int) X(zpy_rg_long) \
    X(zpy_rg_float) X(zpy_rg_double) X(zpy_rg_bytes) X(zpy_rg_shorts) X(zpy_rg_ints) X(zpy_rg_longs)        \
    X(zpy_rg_floats) X(zpy_rg_doubles) X(zpy_ra_byte) X(zpy_ra_short) X(zpy_ra_int) X(zpy_ra_long)          \
    X(zpy_ra_float) X(zpy_ra_double) X(zpy_ra_bytes) X(zpy_ra_shorts) X(zpy_ra_ints) X(zpy_ra_longs)        \
    X(zpy_ra_floats) X(zpy_ra_doubles)
/* Their names are only known at run time: the companions get theirs then. */
#define DECL_RUNTIME_COMPANIONS(var)                         \
    static char var##_ptrname[160], var##_arrname[160];     \
    static zpy_type var##_Ptr = {var##_ptrname, NULL, NOACC, NULL, 0}; \
    static zpy_type var##_Array = {var##_arrname, NULL, NOACC, NULL, 0};
MEMBER_COMPANIONS(DECL_RUNTIME_COMPANIONS)

/* Every record with its companions, in no particular order; the table is
 * sorted by mangled name on first use. */
#define WITH3(v) &v, &v##_Ptr, &v##_Array
static zpy_type* const all_records[] = {
    /* plain pointer types */
    &zpy_t_ZLMCHANNELptrPtr, &t_ZLMCNT, &t_ZLMDIM, &zpy_t_ZLMENVptrPtr, &t_ZLMINFOTYPE, &zpy_t_ZLMLPptrPtr,
    &t_ZLMSIZE, &t_PyObject, &zpy_t_cb_struct, &zpy_t_char, &zpy_t_zlmchannel, &zpy_rt_deser, &zpy_t_zlmenv,
    &zpy_rt_iodevice, &zpy_t_zlmlongPtr, &zpy_t_zlmlp, &zpy_t_zlmnet, &zpy_rt_ser, &zpy_t_double,
    &zpy_t_doubleArray, &zpy_t_doublePtr, &zpy_t_int, &zpy_t_intArray, &zpy_t_intPtr, &zpy_t_longArray,
    &zpy_t_long_long, &t_p_char, &zpy_t_p_zlmchannel, &zpy_t_p_zlmenv, &zpy_t_p_zlmlp, &t_p_void, &zpy_t_void,
    /* function pointers */
    WITH3(f_callback), WITH3(f_prof), WITH3(f_incumbent), WITH3(f_branch), WITH3(f_node), WITH3(f_heuristic),
    WITH3(f_solve), &f_deletenode, &f_info, &f_user, WITH3(f_names), &f_message,
    WITH3(zpy_rf_dev), WITH3(zpy_rf_putc), WITH3(zpy_rf_puts), &zpy_rf_read, &zpy_rf_write,
    WITH3(zpy_rg_byte), WITH3(zpy_rg_short), WITH3(zpy_rg_int), WITH3(zpy_rg_long), WITH3(zpy_rg_float),
    WITH3(zpy_rg_double), WITH3(zpy_rg_bytes), WITH3(zpy_rg_shorts), WITH3(zpy_rg_ints), WITH3(zpy_rg_longs),
    WITH3(zpy_rg_floats), WITH3(zpy_rg_doubles), WITH3(zpy_ra_byte), WITH3(zpy_ra_short), WITH3(zpy_ra_int),
    WITH3(zpy_ra_long), WITH3(zpy_ra_float), WITH3(zpy_ra_double), WITH3(zpy_ra_bytes), WITH3(zpy_ra_shorts),
    WITH3(zpy_ra_ints), WITH3(zpy_ra_longs), WITH3(zpy_ra_floats), WITH3(zpy_ra_doubles),
    /* width tests */
    WITH3(w_byte2), WITH3(w_short1), WITH3(w_short2), WITH3(w_int1), WITH3(w_int2), WITH3(w_long1),
    WITH3(w_long2), WITH3(w_ulong1), WITH3(w_ulong2), WITH3(w_size1), WITH3(w_size2)};

_Static_assert(sizeof all_records / sizeof all_records[0] == ZPY_NTYPES, "type table size");

/* The accepted sources beside the record itself. */
typedef struct {
    zpy_type* target;
    zpy_type* sources[2];
} accept_pair;
#define PAIR(v) {&v, {&v##_Ptr, &v##_Array}},
static const accept_pair accepted[] = {
    {&zpy_t_int, {&zpy_t_intPtr, &zpy_t_intArray}},
    {&zpy_t_double, {&zpy_t_doublePtr, &zpy_t_doubleArray}},
    {&zpy_t_long_long, {&zpy_t_zlmlongPtr, &zpy_t_longArray}},
    PAIR(f_callback) PAIR(f_prof) PAIR(f_incumbent) PAIR(f_branch) PAIR(f_node) PAIR(f_heuristic) PAIR(f_solve)
    PAIR(f_names) MEMBER_COMPANIONS(PAIR)
    PAIR(w_byte2) PAIR(w_short1) PAIR(w_short2) PAIR(w_int1) PAIR(w_int2) PAIR(w_long1) PAIR(w_long2)
    PAIR(w_ulong1) PAIR(w_ulong2) PAIR(w_size1) PAIR(w_size2)};
#define NACCEPT (sizeof accepted / sizeof accepted[0])

static void* same_address(void* p, int* newmemory) {
    (void)newmemory;
    return p;
}

/* ---- the module record ---------------------------------------------------------- */

static zpy_type* initial[ZPY_NTYPES];  /* this module's records, sorted by name */
static zpy_type* table[ZPY_NTYPES];    /* the records in use after the merge */
/* One accepted-source list per record: itself, up to two sources, an end. */
static zpy_cast cast_store[ZPY_NTYPES][4];
static zpy_cast* cast_initial[ZPY_NTYPES];
static zpy_module module_record = {table, ZPY_NTYPES, NULL, initial, cast_initial, NULL};

static int by_name(const void* a, const void* b) {
    return strcmp((*(zpy_type* const*)a)->name, (*(zpy_type* const*)b)->name);
}

static int index_of(const char* name) {
    int lo = 0, hi = ZPY_NTYPES - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = strcmp(name, initial[mid]->name);
        if (c == 0) return mid;
        if (c < 0) hi = mid - 1;
        else lo = mid + 1;
    }
    return -1;
}

#define SET_COMPANION_NAMES(var)                                                \
    snprintf(var##_ptrname, sizeof var##_ptrname, "%sPtr", var.name);           \
    snprintf(var##_arrname, sizeof var##_arrname, "%sArray", var.name);

static void build_table(void) {
    static int built = 0;
    if (built) return;
    built = 1;
    MEMBER_COMPANIONS(SET_COMPANION_NAMES)
    memcpy(initial, all_records, sizeof initial);
    qsort(initial, ZPY_NTYPES, sizeof initial[0], by_name);
    for (int i = 0; i < ZPY_NTYPES; ++i) {
        zpy_cast* c = cast_store[i];
        c[0].type = initial[i];
        c[0].converter = same_address;
        int n = 1;
        for (size_t k = 0; k < NACCEPT; ++k)
            if (accepted[k].target == initial[i])
                for (int s = 0; s < 2; ++s) {
                    c[n].type = accepted[k].sources[s];
                    c[n].converter = same_address;
                    ++n;
                }
        cast_initial[i] = c;
        table[i] = initial[i];
    }
}

zpy_type* zpy_resolved(zpy_type* t) {
    if (t == NULL || initial[0] == NULL) return t;
    int i = index_of(t->name);
    return i >= 0 && initial[i] == t ? table[i] : t;
}

int zpy_same_type(zpy_type* have, zpy_type* want) {
    if (have == want) return 1;
    return have != NULL && want != NULL && have == zpy_resolved(want);
}

/* ---- the registry ---------------------------------------------------------------- */

/* A record of that name among the other modules of the ring. */
static zpy_type* find_elsewhere(zpy_module* head, const char* name) {
    zpy_module* m = head;
    do {
        if (m != &module_record)
            for (size_t i = 0; i < m->size; ++i)
                if (m->types[i] != NULL && strcmp(m->types[i]->name, name) == 0) return m->types[i];
        m = m->next;
    } while (m != NULL && m != head);
    return NULL;
}

static void release_clientdata(PyObject* capsule) {
    zpy_module* m = (zpy_module*)PyCapsule_GetPointer(capsule, REGISTRY_CAPSULE);
    if (m == NULL) {
        PyErr_Clear();
        return;
    }
    for (size_t i = 0; i < m->size; ++i) {
        zpy_type* t = m->types[i];
        if (t != NULL && t->clientdata != NULL) {
            PyObject* c = t->clientdata;
            t->clientdata = NULL;
            Py_DECREF(c);
        }
    }
}

/* The registry's first module, or NULL when this interpreter has none yet;
 * the capsule pointer is kept for the process. */
static zpy_module* registry_head(void) {
    static zpy_module* head = NULL;
    if (head != NULL) return head;
    head = (zpy_module*)PyCapsule_Import(REGISTRY_CAPSULE, 0);
    if (head == NULL) PyErr_Clear();
    return head;
}

static void create_registry(void) {
    PyObject* capsule = PyCapsule_New(&module_record, REGISTRY_CAPSULE, release_clientdata);
    if (capsule == NULL) {
        PyErr_Clear();
        return;
    }
    /* Borrowed and kept in sys.modules, so a later import finds it. */
    PyObject* reg = PyImport_AddModule(REGISTRY_MODULE);
    if (reg == NULL || PyModule_AddObject(reg, "type_pointer_capsule", capsule) < 0) {
        /* The types are then private to this module. */
        PyErr_Clear();
        Py_DECREF(capsule);
    }
}

static void merge_types(zpy_module* head) {
    for (int i = 0; i < ZPY_NTYPES; ++i) {
        zpy_type* mine = initial[i];
        zpy_type* other = head != &module_record ? find_elsewhere(head, mine->name) : NULL;
        if (other != NULL) {
            if (mine->clientdata != NULL && other->clientdata == NULL) {
                Py_INCREF(mine->clientdata);
                other->clientdata = mine->clientdata;
            }
            table[i] = other;
        }
    }
    /* The accepted sources, resolved by name the same way; a source the
     * record in use already lists is not listed twice. */
    for (int i = 0; i < ZPY_NTYPES; ++i) {
        zpy_type* use = table[i];
        zpy_cast* c = cast_initial[i];
        for (int k = 0; c[k].type != NULL; ++k) {
            int j = index_of(c[k].type->name);
            c[k].type = j >= 0 ? table[j] : c[k].type;
            int listed = 0;
            for (zpy_cast* e = use->cast; e != NULL; e = e->next)
                if (e->type == c[k].type || strcmp(e->type->name, c[k].type->name) == 0) listed = 1;
            if (listed) continue;
            c[k].prev = NULL;
            c[k].next = use->cast;
            if (use->cast != NULL) use->cast->prev = &c[k];
            use->cast = &c[k];
        }
    }
}

int zpy_register_types(void) {
    static int merged = 0;
    build_table();
    zpy_module* head = registry_head();
    if (head == NULL) {
        module_record.next = &module_record;
        create_registry();
        head = &module_record;
    } else {
        int present = 0;
        zpy_module* m = head;
        do {
            if (m == &module_record) present = 1;
            m = m->next;
        } while (!present && m != NULL && m != head);
        if (!present) {
            module_record.next = head->next;
            head->next = &module_record;
        }
    }
    /* A second interpreter only joins its registry; the records were merged
     * by the first. */
    if (!merged) {
        merged = 1;
        merge_types(head);
    }
    return 0;
}
