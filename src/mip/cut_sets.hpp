// User cuts and lazy constraints: two lists of extra rows a problem carries
// beside its constraint matrix. User cuts may tighten relaxations (every
// integer-feasible solution satisfies them); lazy constraints bind every
// solution but stay out of the relaxations until a candidate violates them.
// Both lists share one record, kept row-wise and sized exactly.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct name_set;
struct detclock;
struct mem_allocator;
struct cut_pool;

// One list of rows. A list exists from its first add on; a record left with
// count 0 by a failed first add reads like no list. names is NULL until an
// add passes names, and then holds exactly count names.
struct mip_rows {
    std::int32_t count;
    double* rhs;
    char* sense;           // 'L', 'G', 'E'; 'R' only when added without the data check
    std::int64_t* begin;   // count + 1 entries; begin[count] = stored nonzeros
    std::int32_t* index;
    double* value;
    name_set* names;       // default-name letter 'u' (user cuts) or 'l' (lazy)
};
using cut_row_set = mip_rows;

inline constexpr int kCutLetterUser = 'u';
inline constexpr int kCutLetterLazy = 'l';

// ---------------------------------------------------------------- set operations

int cutset_create(mem_allocator* a, mip_rows** out);
void cutset_free(mem_allocator* a, mip_rows** set);
// The common add of both lists: slot is the list's pointer in the problem's
// data, created on first use.
int cutset_add_rows(zlmenv* env, zlmlp* lp, mip_rows** slot, int rcnt, std::int64_t nzcnt, const double* rhs,
                    const char* sense, const std::int64_t* rmatbeg, const int* rmatind, const double* rmatval,
                    char** rowname, int letter);
char cutset_row_sense(const mip_rows* set, int row);
double cutset_row_violation(const mip_rows* set, const double* x, int row, detclock* counter);
void cutset_coef_range(const mip_rows* set, double* minval, int* minrow, int* mincol, double* maxval, int* maxrow,
                       int* maxcol, detclock* counter);
void cutset_rhs_range(const mip_rows* set, double* minval, int* minrow, double* maxval, int* maxrow,
                      detclock* counter);
void cutset_drop_small(mip_rows* set, detclock* counter, double threshold);
// A copy of the whole list, names included; *out NULL for a NULL or empty one.
int cutset_copy(zlmenv* env, const mip_rows* src, mip_rows** out);

// ---------------------------------------------------------------- the problem's lists

int mip_add_usercuts(zlmenv* env, zlmlp* lp, int count, std::int64_t nnz, const double* rhs, const char* sense,
                     const std::int64_t* beg, const int* ind, const double* val, char** names);
int mip_add_lazy(zlmenv* env, zlmlp* lp, int count, std::int64_t nnz, const double* rhs, const char* sense,
                 const std::int64_t* beg, const int* ind, const double* val, char** names);
int mip_get_usercuts(zlmenv* env, zlmlp* lp, int* count, std::int64_t* nnz, const double** rhs, const char** sense,
                     const std::int64_t** beg, const int** ind, const double** val);
int mip_get_lazy(zlmenv* env, zlmlp* lp, int* count, std::int64_t* nnz, const double** rhs, const char** sense,
                 const std::int64_t** beg, const int** ind, const double** val);
int mip_get_usercut_names(zlmenv* env, zlmlp* lp, char** names, char* store, std::int64_t space,
                          std::int64_t* surplus, int begin, int end);
int mip_get_lazy_names(zlmenv* env, zlmlp* lp, char** names, char* store, std::int64_t space,
                       std::int64_t* surplus, int begin, int end);
int mip_get_usercut_name(zlmenv* env, zlmlp* lp, char* buf, std::int64_t size, std::int64_t* surplus, int which);
int mip_get_lazy_name(zlmenv* env, zlmlp* lp, char* buf, std::int64_t size, std::int64_t* surplus, int which);
int mip_getnum_usercuts(zlmenv* env, zlmlp* lp);
int mip_getnum_lazy(zlmenv* env, zlmlp* lp);
int mip_num_usercuts(const zlmlp* lp);
int mip_num_lazy(const zlmlp* lp);
int mip_usercuts_have_names(const zlmlp* lp);
int mip_lazy_has_names(const zlmlp* lp);
void mip_free_usercuts(zlmenv* env, zlmlp* lp);
// Announces the rows' removal (change code 20) first, also without a list.
void mip_free_lazy(zlmenv* env, zlmlp* lp);
void mip_free_lazycons(zlmenv* env, zlmlp* lp);
void mip_free_lazy_silent(zlmenv* env, zlmlp* lp);
void mip_rows_cleanup(mip_rows* rows, detclock* counter, double eps);
// Both lists of src added to dst as wholes, with their names.
int mip_clone_cuts(zlmenv* env, const zlmlp* src, zlmlp* dst);

// ---------------------------------------------------------------- mapping into the search

// The rows of a list as cuts of kind `kind` in pool, crushed into the
// presolved columns when source has a presolve; ranged rows are skipped,
// empty rows that every point satisfies too. *failed counts the rows the
// presolve could not carry (they are left out).
int cutset_crush_into_pool(zlmenv* env, zlmlp* source, cut_pool* pool, int kind, const mip_rows* set, int* failed);
// Renews the user-cut pool (and with with_lazy the lazy-constraint pool) of
// target's solve state and fills it from source's lists; 1121 when a lazy
// constraint could not be crushed, after every row was tried.
int usercuts_crush(zlmenv* env, zlmlp* source, zlmlp* target, int with_lazy);

}  // namespace zelmo
