// Annotations: named long or double values a problem carries for its
// objective, columns, rows, special ordered sets, indicator constraints and
// quadratic constraints, and the annotation XML file that holds them.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct io_stream;

inline constexpr int kAnnoLong = 1;    // ZLM_ANNOTATIONDATA_LONG
inline constexpr int kAnnoDouble = 2;  // ZLM_ANNOTATIONDATA_DOUBLE

// Object types, in the order of every annotation's value lists.
inline constexpr int kAnnoObjective = 0;
inline constexpr int kAnnoColumns = 1;
inline constexpr int kAnnoRows = 2;
inline constexpr int kAnnoSos = 3;
inline constexpr int kAnnoIndicators = 4;
inline constexpr int kAnnoQconstrs = 5;
inline constexpr int kAnnoObjectTypes = 6;  // ZLM_ANNOTATIONOBJ_LAST

// One value: a 64-bit integer or a double, by the annotation's kind.
union anno_value {
    std::int64_t l;
    double d;
};

// The values of one object type: objects 0..count-1 have a stored value,
// every later object the annotation's default. count never exceeds the
// number of objects of the type.
struct anno_value_list {
    std::int32_t capacity;
    std::int32_t count;
    anno_value* values;
};

// One annotation; the name text lives in the same block, behind the record.
struct anno_record {
    char* name;
    std::int32_t kind;
    anno_value defval;
    anno_value_list lists[kAnnoObjectTypes];
};

// The annotations of one kind, in creation order; an index is a position.
struct anno_vector {
    std::int32_t capacity;
    std::int32_t count;
    anno_record** items;
};

// ---------------------------------------------------------------- lists

// A list capacity of at least need, doubled from old (1 from 0) and clamped
// to need where doubling would pass 2^31 - 1; -1 when need itself does.
std::int64_t anno_grow_capacity(std::int64_t old, std::int64_t need);

int anno_vector_create(zlmenv* env, anno_vector** out);
void anno_vector_free(zlmenv* env, anno_vector** vec);
// Frees annotations first..last and closes the gap.
void anno_vector_free_range(zlmenv* env, anno_vector* vec, std::int32_t first, std::int32_t last);
std::int32_t anno_vector_count(const anno_vector* vec);
int anno_kind_of(const anno_vector* vec, std::int32_t idx);
// Highest index whose name equals name byte for byte, -1 when none.
std::int32_t anno_find(const anno_vector* vec, const char* name);
// 1222 for a repeated name while the data check is on; 1001.
int anno_add(zlmenv* env, anno_vector* vec, const char* name, int kind, anno_value defval);
int anno_copy_name(const anno_vector* vec, std::int32_t idx, char* buf, std::int64_t len,
                   std::int64_t* surplus);

// ---------------------------------------------------------------- per problem

int anno_new_long(zlmenv* env, zlmlp* lp, const char* name, std::int64_t defval);
int anno_new_dbl(zlmenv* env, zlmlp* lp, const char* name, double defval);
int anno_del_long(zlmenv* env, zlmlp* lp, std::int32_t idx);
int anno_del_dbl(zlmenv* env, zlmlp* lp, std::int32_t idx);
int anno_find_long(zlmenv* env, zlmlp* lp, const char* name, int* index);
int anno_find_dbl(zlmenv* env, zlmlp* lp, const char* name, int* index);
int anno_get_name_long(zlmenv* env, zlmlp* lp, std::int32_t idx, char* buf, std::int64_t len,
                       std::int64_t* surplus);
int anno_get_name_dbl(zlmenv* env, zlmlp* lp, std::int32_t idx, char* buf, std::int64_t len,
                      std::int64_t* surplus);
// The stored UTF-8 name of an annotation (the index is the caller's check).
const char* anno_name_long(const zlmlp* lp, std::int32_t idx);
const char* anno_name_dbl(const zlmlp* lp, std::int32_t idx);
int anno_get_defval_long(zlmenv* env, zlmlp* lp, std::int32_t idx, std::int64_t* out);
int anno_get_defval_dbl(zlmenv* env, zlmlp* lp, std::int32_t idx, double* out);
std::int32_t anno_num_long(zlmenv* env, const zlmlp* lp);
std::int32_t anno_num_dbl(zlmenv* env, const zlmlp* lp);
// Every index is checked against the number of objects first (1200,
// nothing changed); 1001 leaves the list as it was.
int anno_set_long_values(zlmenv* env, zlmlp* lp, std::int32_t idx, int objtype, std::int32_t cnt,
                         const int* indices, const std::int64_t* values);
int anno_set_dbl_values(zlmenv* env, zlmlp* lp, std::int32_t idx, int objtype, std::int32_t cnt,
                        const int* indices, const double* values);
// Values of objects begin..end; the range message names the 32-bit entry.
int anno_get_long_values(zlmenv* env, zlmlp* lp, std::int32_t idx, int objtype,
                         std::int64_t* values, std::int32_t begin, std::int32_t end);
int anno_get_dbl_values(zlmenv* env, zlmlp* lp, std::int32_t idx, int objtype, double* values,
                        std::int32_t begin, std::int32_t end);

// ---------------------------------------------------------------- objects

// Number of objects of a type (1 for the objective; 0 for the kinds whose
// owner holds none).
std::int32_t anno_object_count(zlmenv* env, zlmlp* lp, int objtype);
int anno_object_has_names(const zlmlp* lp, int objtype);

// A lookup context: the sorted column and row name indexes a reader builds
// on first use and frees when its work ends.
struct anno_lookup {
    std::int32_t* col_perm;
    std::int32_t col_n;
    std::int32_t* row_perm;
    std::int32_t row_n;
};
// 0 and the index; 1210 when absent; 1219 without names; 1001.
int anno_object_find(anno_lookup* ctx, zlmenv* env, zlmlp* lp, int objtype, const char* name,
                     int* index);
void anno_lookup_free(zlmenv* env, anno_lookup* ctx);

// ---------------------------------------------------------------- keeping in step

// Deletion walkers over every annotation of a list; a NULL list is ignored.
void anno_values_delete_range(anno_vector* vec, int objtype, std::int32_t first, std::int32_t last);
// marks[k]: the new index of object k, negative when deleted.
void anno_values_delete_marked(anno_vector* vec, int objtype, const std::int32_t* marks);
// Both lists of a problem copied into another that has none.
int anno_copy_all(zlmenv* env, const zlmlp* src, zlmlp* dst);
// Column and row values reordered: new column k was column p[k], new row i
// was row q[i]. All or nothing.
int anno_permute(zlmenv* env, zlmlp* lp, const std::int32_t* p, std::int32_t ncols,
                 const std::int32_t* q, std::int32_t nrows);

// ---------------------------------------------------------------- files

int anno_write_xml(zlmenv* env, zlmlp* lp, const char* filename);
int anno_write_benders_xml(zlmenv* env, zlmlp* lp, const char* filename);
int anno_readcopy_file(zlmenv* env, zlmlp* lp, const char* filename);
int anno_readcopy_memory(zlmenv* env, zlmlp* lp, const char* unused, const void* data,
                         std::int64_t length);
// Reads one document into the problem, adding to its annotations; what the
// read added is removed again when it fails.
int anno_read_xml_stream(zlmenv* env, zlmlp* lp, io_stream* s);
// Writes every annotation to an open stream.
int anno_write_xml_stream(zlmenv* env, zlmlp* lp, io_stream* s);

}  // namespace zelmo
