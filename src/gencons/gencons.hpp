// The general constraints of a problem: one store per problem, one list of
// records per kind, the column references inside the records, and the
// linear records and utilities every kind builds on.
#pragma once

#include <cstdint>

#include "gencons/gc_kinds.hpp"

namespace zelmo {

struct name_set;
struct detclock;
struct zlmenv;
struct zlmlp;
struct presolve_state;
struct lpw_line;
struct zlmchannel;

// ---------------------------------------------------------------- column-reference nodes

// The head every node that names columns starts with.
struct gc_col_list {
    gc_col_list* next;      // next node of the same holder list
    std::int32_t* indices;  // column indices
    std::int32_t capacity;  // room in indices (0: no array)
    std::int32_t count;
    std::uint8_t ind_flag;  // 1: the columns are indicator columns
};

// Sum of coefficient times column; values share the block of indices.
struct gc_lin_expr {
    gc_col_list head;
    double* values;
    double constant;
};

// A linear constraint.
struct gc_lin_row {
    gc_lin_expr expr;
    double rhs;
    char sense;  // 'L', 'G' or 'E'
};

// ---------------------------------------------------------------- store

struct gc_holder {
    void* record;            // first field: the holder is the owning pointer
    gc_col_list* cols_list;  // single-column references
    gc_col_list* exprs_list; // heads of gc_lin_expr nodes
    gc_col_list* rows_list;  // heads of gc_lin_row nodes
};

struct gc_kind_list {
    std::int32_t count;
    std::int32_t capacity;
    gc_holder** holders;
    std::int32_t start_count;
    std::int32_t done_count;
    name_set* names;  // NULL until a name is first given
};

struct gc_store {
    std::int32_t linearised;
    std::int32_t reduce_setting;
    std::int32_t base_cols;
    std::int32_t base_rows;
    std::int32_t base_qconstrs;
    std::int32_t base_sos;
    std::int64_t total;
    std::int32_t nlists;
    gc_kind_list* lists;
    // pending renumbering: entry i is the current index of the column the
    // nodes still call i (-1: gone); col_map_len <= 0 when none is pending
    std::int32_t* col_map;
    std::int32_t col_map_cap;
    std::int32_t col_map_len;
    // per-column reference counts, one block for both arrays
    std::int32_t refs_len;
    std::int64_t* col_refs;
    std::int64_t* ind_refs;
};

// ---------------------------------------------------------------- store operations

int gc_store_get(zlmenv* env, zlmlp* lp);
int gc_add(zlmenv* env, zlmlp* lp, void* record, int kind, const char* name);
int gc_file_record(zlmenv* env, zlmlp* lp, gc_holder* holder, int kind, const char* name);
void gc_store_free(zlmenv* env, gc_store** store);
int gc_store_clone(zlmenv* env, zlmlp* dst, gc_store* src);
int gc_count_of_kind(zlmenv* env, const zlmlp* lp, const gc_store* store, int kind);
int gc_count_of_kind_api(zlmenv* env, zlmlp* lp, int kind);
std::int64_t gc_store_counter(zlmenv* env, const zlmlp* lp);
std::int64_t gc_count_violated(zlmenv* env, zlmlp* lp, const double* x);
int gc_presolve_register(zlmenv* env, zlmlp* lp, void* context);
void gc_names_free_all(zlmenv* env, zlmlp* lp);
// The names of every general constraint and indicator (the half of
// deleting a problem's names that is theirs); 1009 for no problem.
int gc_del_names(zlmenv* env, zlmlp* lp);
// Letter of the default names of a kind's table made by filing a named record.
int gc_default_letter(int kind);

// ---------------------------------------------------------------- column references

int gc_col_refs_add(zlmenv* env, gc_store* store, const gc_col_list* node, int flag);
void gc_col_refs_remove(gc_store* store, const gc_col_list* node);
std::int64_t gc_col_ref_count(const zlmlp* lp, int column);
void gc_mark_columns(zlmenv* env, const gc_store* store, const zlmlp* lp, char* types);
void gc_apply_col_map(gc_store* store, detclock* counter);
void gc_cols_deleted(zlmenv* env, zlmlp* lp, int first, int last);
int gc_cols_renumbered(zlmenv* env, zlmlp* lp, const std::int32_t* map, std::int32_t n);
void gc_flush_col_map(zlmenv* env, zlmlp* lp);
int gc_col_map_identity(zlmenv* env, gc_store* store, std::int32_t n);
// The problem's store with any pending renumbering applied (NULL without).
gc_store* gc_store_synced(zlmenv* env, zlmlp* lp);

// ---------------------------------------------------------------- access, naming, deletion

int gc_get_data(zlmenv* env, zlmlp* lp, int kind, int j, void** out);
int gc_get_holder(zlmenv* env, zlmlp* lp, int kind, int j, gc_holder** out);
name_set* gc_kind_names(const gc_store* store, int kind);
char** gc_kind_name_array(const gc_store* store, int kind);
const char* gc_get_name(zlmenv* env, zlmlp* lp, int kind, int j);
int gc_set_name(zlmenv* env, zlmlp* lp, int kind, int j, const char* name);
int gc_index_by_name(zlmenv* env, zlmlp* lp, int kind, const char* name, int* index);
int gc_get_copies(zlmenv* env, zlmlp* lp, int kind, int j1, int j2, void** out);
int gc_delete(zlmenv* env, zlmlp* lp, int kind, int j1, int j2);
int gc_delete_api(zlmenv* env, zlmlp* lp, int kind, int j1, int j2);
int gc_delete_set(zlmenv* env, zlmlp* lp, int kind, int* flags);
void gc_delete_range(zlmenv* env, zlmlp* lp, int kind, int j1, int j2);

// ---------------------------------------------------------------- linear utilities

int gc_col_list_init(zlmenv* env, gc_col_list* list, int n);
int gc_col_list_set(zlmenv* env, gc_col_list* list, int n, const std::int32_t* indices);
void gc_col_list_free(zlmenv* env, gc_col_list* list);
int gc_lin_expr_init(zlmenv* env, gc_lin_expr* expr, int n);
void gc_lin_expr_free(zlmenv* env, gc_lin_expr* expr);
int gc_lin_expr_set(zlmenv* env, gc_lin_expr* expr, int n, const std::int32_t* indices, const double* values);
int gc_lin_expr_copy(zlmenv* env, gc_lin_expr* dst, const gc_lin_expr* src);
double gc_lin_activity(const gc_lin_expr* expr, const double* x, detclock* counter);
double gc_lin_mean_abs(const gc_lin_expr* expr, detclock* counter);
void gc_lin_act_bounds(const gc_lin_expr* expr, const double* lb, const double* ub, const char* ctype,
                       double* out_min, double* out_max, detclock* counter);
void gc_lin_expr_drop_small(gc_lin_expr* expr, detclock* counter, double threshold);
int gc_lin_row_init(zlmenv* env, gc_lin_row* row, int n);
void gc_lin_row_free(zlmenv* env, gc_lin_row* row);
int gc_lin_row_set(zlmenv* env, gc_lin_row* row, int n, const std::int32_t* indices, const double* values,
                   char sense, double rhs);
int gc_lin_row_copy(zlmenv* env, gc_lin_row* dst, const gc_lin_row* src);
int gc_lin_row_append(zlmenv* env, gc_lin_row* row, int n, const std::int32_t* indices, const double* values);
void gc_lin_row_drop_small(gc_lin_row* row, detclock* counter, double threshold);
void gc_cleanup(gc_store* store, detclock* counter, double threshold);
// The step every value of an expression over integer columns moves by (0
// when a coefficient above 1e-10 lies on a continuous column or is not
// integral); 0 or an error code.
int gc_lin_integral_step(zlmenv* env, const gc_lin_expr* expr, const char* ctype, double* out);
int gc_add_rows(zlmenv* env, zlmlp* lp, int count, std::int64_t nnz, const double* rhs, const char* sense,
                const std::int64_t* begin, const std::int32_t* index, const double* value, char** names);
int gc_add_cols(zlmenv* env, zlmlp* lp, int count, const double* obj, const double* lb, const double* ub,
                const char* types, char** names);

// ---------------------------------------------------------------- LP text

// The interface of the LP writers: the write slot of a kind gets the
// writer's line (an lpw_line) as its line argument and the column names
// (NULL: default names x1, x2, ...).
void gc_col_list_write_names(const gc_col_list* list, lpw_line* line, char** colnames);
int gc_lin_expr_write(const gc_lin_expr* expr, lpw_line* line, char** colnames);
// Expression, sense and right-hand side, then the end of the line.
int gc_lin_row_write(const gc_lin_row* row, lpw_line* line, char** colnames);
// One line per indicator constraint first..last whose name matches pattern
// (NULL: all), under " name:" labels; the messages for none.
int gc_list_indicators(zlmenv* env, zlmlp* lp, zlmchannel* out, int first, int last, const char* pattern);
// The "Pwl" section of the same form: " name: y = x preslope (x, y) ... postslope".
int gc_list_pwl(zlmenv* env, zlmlp* lp, zlmchannel* out, int first, int last, const char* pattern);

// ---------------------------------------------------------------- linearisation

// A special ordered set handed to gc_add as kind 5: it goes to the sets of
// the problem, not to the store.
struct gc_sos_desc {
    const std::int32_t* indices;
    const double* weights;
    std::int32_t count;
    char type;  // '1' or '2'
};

// One round of bound propagation over the rows, written into the problem's
// bounds; *row_marks gets one int per row (1: the row can never be
// violated), owned by the caller. 0 or 1001.
int gc_tighten_bounds(zlmenv* env, zlmlp* lp, std::int32_t** row_marks);
// Marks the indicator columns in presolve's column flag words so that no
// reduction removes or merges them; 0 or 1001.
int gc_protect_ind_columns(zlmenv* env, const gc_store* store, presolve_state* ps);

inline constexpr std::int32_t kLpWorkingCopy = 1;
inline constexpr std::int32_t kLpLinearised = 4;
// The copy a file writer writes: it stands for the model itself, so its
// linear forms must admit exactly the model's points, whatever a solve of
// it would have put right afterwards.
inline constexpr std::int32_t kLpWriterCopy = 8;

// Operations of one reformulation node: extend a point to the columns the
// linearisation added, restore the result columns, free the data.
struct gc_reform_node;
int gc_linearise(zlmenv* env, zlmlp* lp, double** point, int flags, std::uint64_t opt0, std::uint64_t opt1);
zlmlp* gc_presolve_copy(zlmenv* env, zlmlp* lp, int* status);
// The copy presolve set-up reformulates: the problem itself when it is
// already marked a working copy, else a full clone so marked (NULL with
// the clone's status on failure).
zlmlp* gc_take_working_copy(zlmenv* env, zlmlp* lp, int* status);
// Every general constraint and semi-continuous column of the problem into
// rows, columns and indicators, as presolve set-up asks with its second
// and third pass-skip words; completion nodes go on the reformulation list.
int gc_linearize_all(zlmenv* env, zlmlp* lp, double** point, int flags, std::uint64_t skip1, std::uint64_t skip2);
int gc_writer_copy(zlmenv* env, zlmlp* lp, zlmlp** out);
void gc_writer_copy_free(zlmenv* env, zlmlp* lp, zlmlp** copy);
int gc_reform_attach(zlmenv* env, zlmlp* lp, const struct gc_reform_ops* ops, void* data);
int gc_reform_complete(zlmenv* env, zlmlp* lp, double* x);
int gc_reform_restore(zlmenv* env, zlmlp* lp, double* x);
void gc_reform_drop(zlmenv* env, zlmlp* lp);

}  // namespace zelmo
