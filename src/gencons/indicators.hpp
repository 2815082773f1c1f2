// Indicator constraints: the record of the store, the kind's operations,
// the workers behind the exported indicator functions, and the compact
// table of one-column implications that presolved problems carry.
#pragma once

#include <cstdint>

#include "gencons/gencons.hpp"

namespace zelmo {

struct name_set;

// Indicator types (a bit set for the search: bit 0 an active indicator
// forces the row, bit 1 a holding row forces the indicator).
inline constexpr int kIndIf = 1;
inline constexpr int kIndOnlyIf = 2;
inline constexpr int kIndIff = 3;

struct ind_record {
    gc_col_list ind_cols;  // 0 or 1 indicator column; ind_flag 1
    gc_lin_row row;        // the linear part; ind_flag 0
    std::int32_t aux;
    std::uint8_t flags;    // bit 1 complemented, bits 2-5 the type
};

inline int ind_type_of(const ind_record* r) { return (r->flags >> 2) & 15; }
inline int ind_complemented(const ind_record* r) { return (r->flags >> 1) & 1; }

extern const gc_kind_ops kIndKindOps;

// ---------------------------------------------------------------- store workers

int ind_add(zlmenv* env, zlmlp* lp, int indvar, int complemented, int nzcnt, double rhs, char sense,
            const int* linind, const double* linval, int indtype, const char* name);
int ind_add_silent(zlmenv* env, zlmlp* lp, int indvar, int complemented, int nzcnt, char sense, double rhs,
                   const int* linind, const double* linval, int indtype, const char* name);
// Reads indicator position without range check; type may be NULL.
int ind_get(zlmenv* env, zlmlp* lp, int* indvar, int* complemented, int* nzcnt, char* sense, double* rhs,
            int* type, int* linind, double* linval, int space, int* surplus, int position);
int ind_get_by_index(zlmenv* env, zlmlp* lp, int* indvar, int* complemented, int* nzcnt, double* rhs,
                     char* sense, int* linind, double* linval, int space, int* surplus, int which);
int indconstr_get(zlmenv* env, zlmlp* lp, int* indvar, int* complemented, int* nzcnt, double* rhs, char* sense,
                  int* linind, double* linval, int space, int* surplus, int* type, int which);
int ind_count(zlmenv* env, zlmlp* lp);
int ind_has_names(const zlmlp* lp);
const char* ind_name(zlmenv* env, zlmlp* lp, int i);
int ind_index_by_name(zlmenv* env, zlmlp* lp, const char* name, int* index);
int ind_get_one_name(zlmenv* env, zlmlp* lp, char* buf, std::int64_t bufspace, std::int64_t* surplus, int which);
int ind_get_name(zlmenv* env, zlmlp* lp, char** names, char* store, std::int64_t space, std::int64_t* surplus,
                 int begin, int end);
int ind_slack(zlmenv* env, zlmlp* lp, const double* x, double* slack, int begin, int end);
int ind_slack_from_x(zlmenv* env, zlmlp* lp, const double* x, double* slack);
int ind_infeasibility(zlmenv* env, zlmlp* lp, const double* x, double* infeas, int begin, int end);
int ind_delete_range(zlmenv* env, zlmlp* lp, int begin, int end);
int ind_check_at(zlmenv* env, const void* record, const double* x, const gc_holder* holder);

// Services for other areas.
int ind_indicator_column(const gc_store* store, int i);
int ind_sense(const gc_store* store, int i);
double ind_slack_at(zlmenv* env, zlmlp* lp, int i, const double* x);
int ind_append_terms(zlmenv* env, zlmlp* lp, int i, int n, const std::int32_t* indices, const double* values);
int ind_statistics(zlmenv* env, zlmlp* lp, double* min_coef, int* min_coef_index, double* max_coef,
                   int* max_coef_index, double* min_rhs, int* min_rhs_index, double* max_rhs, int* max_rhs_index);
// Rows of a fixed problem from the indicators at a point.
int ind_add_fixed_rows(zlmenv* env, const gc_store* store, zlmlp* target, const double* x);
// Whether every indicator of lp's own records (none once the problem is
// rewritten) that x puts in force holds its row within f times its size:
// its right-hand side or largest term (a one-column row as the bound it is).
bool ind_records_hold(zlmenv* env, zlmlp* lp, const double* x, double f);

// ---------------------------------------------------------------- compact table

struct ind_table {
    std::int32_t count;
    std::int32_t capacity;
    char* sense;
    double* rhs;
    std::int32_t* ind_col;
    std::int32_t* target;
    std::int32_t* src_row;
    std::int32_t* state;  // 1 active at 1, -1 active at 0, 4 always active, 5 removed
    name_set* names;
    std::int32_t wide_limit;
    std::int32_t* disabled;
    std::int32_t* ind_begin;  // n + 2
    std::int32_t* ind_list;
    std::int32_t* tgt_begin;  // n + 2
    std::int32_t* tgt_list;
    double* scale;
};

// Entry k of the table is in force at the point x: always, or with its
// indicator column at the value that makes it active.
inline bool ind_table_in_force(const ind_table* t, std::int32_t k, const double* x) {
    const std::int32_t s = t->state[k];
    return s == 4 || (s == 1 && x[t->ind_col[k]] > 0.5) || (s == -1 && x[t->ind_col[k]] < 0.5);
}

int ind_table_new(zlmenv* env, std::int32_t capacity, ind_table** out);
int ind_table_append(zlmenv* env, ind_table* t, std::int32_t ind_col, std::int32_t target, int active_at_zero,
                     char sense, double rhs, std::int32_t src_row, const char* name);
int ind_table_copy(zlmenv* env, ind_table** dst, const ind_table* src, std::int32_t min_capacity, std::int32_t ncols);
void ind_table_free(zlmenv* env, ind_table** table);
int ind_table_index_by_ind(zlmenv* env, ind_table* t, std::int32_t ncols, int allocate);
int ind_table_index_by_target(zlmenv* env, ind_table* t, std::int32_t ncols, int allocate);
int ind_table_matrix(zlmenv* env, const ind_table* t, std::int32_t ncols, std::int64_t** beg, std::int32_t** cnt,
                     std::int32_t** ind, double** val);
void ind_table_mark_locks(const ind_table* t, std::int32_t* col_flags, detclock* counter);

}  // namespace zelmo
