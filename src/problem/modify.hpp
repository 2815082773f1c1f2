// Modification workers of the problem data model: adding, deleting and
// copying rows, columns and whole problems; changing the objective, bounds,
// right-hand sides, ranges, senses, coefficients and names; cloning. Every
// worker checks its arguments (data checks only while the data-check
// parameter is on), sends its change code once before the first stored
// entry is written, changes entries that still wait in the pending-change
// cache there, and keeps a presolved copy that follows the problem in step
// or drops it with a warning.
//
// Row and column indices are always range-checked (pending entries
// counted): an index outside the problem is reported as 1203 (rows) or 1201
// (columns), printed and returned negated, whatever the data-check setting,
// so that no worker writes outside its arrays.
#pragma once

#include <cmath>
#include <cstdint>

#include "problem/problem.hpp"

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct lp_basis;
struct lp_data;
struct detclock;

// Change codes the modification workers send (see chg_notify).
inline constexpr std::int32_t kChgStorageNz = 1;
inline constexpr std::int32_t kChgStorageCols = 2;
inline constexpr std::int32_t kChgColBounds = 4;
inline constexpr std::int32_t kChgRhs = 8;
inline constexpr std::int32_t kChgObjSense = 12;
inline constexpr std::int32_t kChgObjOffset = 13;
inline constexpr std::int32_t kChgRowRangeDeleted = 20;
inline constexpr std::int32_t kChgRowSetDeleted = 23;
inline constexpr std::int32_t kChgColRangeDeleted = 32;
inline constexpr std::int32_t kChgColSetDeleted = 33;
inline constexpr std::int32_t kChgSenses = 34;
inline constexpr std::int32_t kChgScaling = 52;
inline constexpr std::int32_t kChgRangeValues = 59;

// Internal code: a caller's array pointer is not the problem's array.
inline constexpr int kErrStaleArray = 9020;

// ---------------------------------------------------------------- storage

// Grows the problem's arrays to the given capacities (never shrinks). The
// pointers name the caller's own copies of the problem's arrays; each must
// be given where that part grows (1004) and hold the problem's array (9020);
// every successful reallocation is stored in the problem and through the
// caller's pointer at once, the capacities change only when all succeeded.
int lp_resize(zlmenv* env, zlmlp* lp, double** obj, double** rhs, char** sense,
              std::int64_t** matbeg, std::int32_t** matcnt, std::int32_t** matind,
              double** matval, double** lb, double** ub, double** rngval, char*** colname,
              char** colnamestore, char*** rowname, char** rownamestore, char** ctype,
              std::int32_t colcap, std::int32_t rowcap, std::int64_t nzcap,
              std::int64_t colnamesz, std::int64_t rownamesz, std::int64_t qnzcap);
// The same with the problem's own arrays as the caller's copies.
int lp_resize_own(zlmenv* env, zlmlp* lp, std::int64_t colcap, std::int64_t rowcap,
                  std::int64_t nzcap, std::int64_t colnamesz, std::int64_t rownamesz);
// Grows the arrays of a basis record; a NULL record gives 0.
int lp_basis_resize(zlmenv* env, lp_basis* basis, std::int32_t old_cols, std::int32_t old_rows,
                    std::int32_t new_cols, std::int32_t new_rows);
// Gives a copy that will only be read and have its bounds changed the
// matrix room and name stores its contents take, without the margin a
// copy gets; later growth grows them again. Column and row capacities stay.
int lp_fit_storage(zlmenv* env, zlmlp* lp);
// Room for a whole copy: totals after the copy (each at least 1); short
// capacities become the need plus a fixed margin.
int lp_reserve_exact(zlmenv* env, zlmlp* lp, std::int64_t cols, std::int64_t rows,
                     std::int64_t nz, std::int64_t colname_bytes, std::int64_t rowname_bytes);
// The capacity the growth rule gives for a need (geometric 1.2 with the
// additive minimums, or need plus the hidden growth parameter when set).
std::int64_t lp_grow_count(std::int64_t need, std::int64_t param);
std::int64_t lp_grow_nz(std::int64_t need, std::int64_t param);
std::int64_t lp_grow_name_bytes(std::int64_t need, std::int64_t param);

// Forgets the default-name counter when a given name of the form letter +
// digits carries a number beyond it, so that later default names never
// repeat a name given by the caller.
void names_note_given(std::int32_t* counter, int letter, const char* const* names,
                      std::int64_t count);

// ---------------------------------------------------------------- rows and columns

int lp_add_cols(zlmenv* env, zlmlp* lp, std::int32_t ccnt, std::int64_t nzcnt, const double* obj,
                const std::int64_t* cmatbeg, const std::int32_t* cmatind, const double* cmatval,
                const double* lb, const double* ub, const char* const* colname);
int lp_add_rows(zlmenv* env, zlmlp* lp, std::int32_t ccnt, std::int32_t rcnt, std::int64_t nzcnt,
                const double* rhs, const char* sense, const std::int64_t* rmatbeg,
                const std::int32_t* rmatind, const double* rmatval, const char* const* colname,
                const char* const* rowname);
int lp_new_rows(zlmenv* env, zlmlp* lp, std::int32_t count, const double* rhs, const char* sense,
                const double* rngval, const char* const* names);
int lp_new_cols(zlmenv* env, zlmlp* lp, std::int32_t count, const double* obj, const double* lb,
                const double* ub, const char* ctype, const char* const* names);
// 1 when the rows (and their nonzeros, given row-wise) can be written into
// the stored arrays as they are.
int lp_rows_fit(zlmlp* lp, std::int32_t count, std::int64_t nzcnt, const char* sense,
                const std::int64_t* rmatbeg, const std::int32_t* rmatind, detclock* counter);
void lp_new_col_statuses(zlmlp* lp, std::int32_t first, std::int32_t old_slk, std::int32_t count,
                         const double* lb, const double* ub, detclock* counter);

// Deletion: rows first..last, marked rows, columns first..last, marked
// columns (a mark 1 deletes; on return -1 for a deleted entry, the new
// index for a kept one).
int lp_del_rows(zlmenv* env, zlmlp* lp, std::int32_t first, std::int32_t last);
int lp_del_setrows(zlmenv* env, zlmlp* lp, std::int32_t* marks);
int lp_del_cols(zlmenv* env, zlmlp* lp, std::int32_t first, std::int32_t last);
int lp_del_setcols(zlmenv* env, zlmlp* lp, std::int32_t* marks);

// Index lists of other records after deletion of rows or columns
// first..last: mixed lists (columns as themselves, rows as -1 - row) with a
// parallel payload, and dense pointer arrays.
void idx_list_drop_rows(std::int32_t* entries, void** payloads, std::int32_t* count,
                        std::int32_t first, std::int32_t last, detclock* counter);
void idx_list_drop_cols(std::int32_t* entries, void** payloads, std::int32_t* count,
                        std::int32_t first, std::int32_t last, detclock* counter);
void ptr_array_drop_range(void** array, std::int32_t* count, std::int32_t first,
                          std::int32_t last, detclock* counter);
void ptr_array_drop_range_clipped(void** array, std::int32_t* count, std::int32_t first,
                                  std::int32_t last, detclock* counter);

// ---------------------------------------------------------------- whole problems

// The linear data of src (matrix, bounds, sides, names) copied into dst
// with no growth room: the copy is built once.
int lp_copy_linear_once(zlmenv* env, const zlmlp* src, zlmlp* dst);
int lp_copy_lp(zlmenv* env, zlmlp* lp, int ncols, int nrows, int objsense, const double* obj,
               const double* rhs, const char* sense, const std::int64_t* matbeg,
               const int* matcnt, const int* matind, const double* matval, const double* lb,
               const double* ub, const double* rngval, char** colname, char** rowname);
zlmlp* lp_clone(zlmenv* env, zlmlp* src, int* status);
zlmlp* lp_clone_data(zlmenv* env, zlmlp* src, int* status);
zlmlp* lp_clone_full(zlmenv* env, zlmlp* src, int* status);
void lp_unscale(zlmenv* env, zlmlp* lp);

// ---------------------------------------------------------------- objective

int lp_chg_obj(zlmenv* env, zlmlp* lp, std::int32_t cnt, const std::int32_t* indices,
               const double* values);
int lp_set_objoffset(zlmenv* env, zlmlp* lp, double offset);
int lp_chg_objsen(zlmenv* env, zlmlp* lp, std::int32_t sense);
int lp_chg_objoffset(zlmenv* env, zlmlp* lp, double offset);
int lp_clear_obj(zlmenv* env, zlmlp* lp);
// Changes given for the unreduced problem, carried into a presolved problem
// kept in step (or applied unchanged after the warning).
int pre_add_rows(zlmenv* env, zlmlp* lp, std::int32_t rcnt, std::int64_t nzcnt, const double* rhs,
                 const char* sense, const std::int64_t* rmatbeg, const std::int32_t* rmatind,
                 const double* rmatval, const char* const* rowname);
int pre_chg_obj(zlmenv* env, zlmlp* lp, std::int32_t cnt, const std::int32_t* indices,
                const double* values);

// ---------------------------------------------------------------- bounds, rows, coefficients

int lp_chg_bds(zlmenv* env, zlmlp* lp, std::int64_t cnt, const std::int32_t* indices,
               const char* lu, const double* bd);
// lp_chg_bds for the entries that move a stored bound: the arrays are
// compacted in place to those, and a call that moves none changes nothing
// (no notification, the solution and its status stay). For callers that
// rewrite the same bounds on every visit (the Benders blocks).
int lp_chg_bds_moved(zlmenv* env, zlmlp* lp, std::int64_t cnt, std::int32_t* indices, char* lu, double* bd);
// Whether writing bound v (lower, or upper when upper) on column j would
// leave the stored bound as it is: the clamping, zeroing and scaling of
// lp_chg_bds, compared exactly; a value lp_chg_bds refuses counts as a
// change, so that it still warns. scale: the column scaling of a scaled
// problem, else null. Inline: callers test every bound of a block at every
// visit.
inline constexpr double kBoundZero = 1e-10;
inline bool lp_bound_kept(const lp_data* d, const double* scale, std::int32_t j, bool upper, double v) {
    if ((!upper && v >= kInfBound) || (upper && v <= -kInfBound) || std::isnan(v)) return false;
    double w = v <= -kInfBound ? -kInfBound : v >= kInfBound ? kInfBound : std::fabs(v) < kBoundZero ? 0.0 : v;
    if (scale != nullptr && w > -kInfBound && w < kInfBound) w *= scale[j];
    return (upper ? d->ub[j] : d->lb[j]) == w;
}
int lp_tighten_bds(zlmenv* env, zlmlp* lp, std::int32_t cnt, const std::int32_t* indices,
                   const char* lu, const double* bd);
// Writes bounds in user units straight into the data (no notification, no
// clamping); either array may be NULL.
void lp_write_col_bounds(zlmlp* lp, std::int32_t n, const double* lower, const double* upper,
                         detclock* counter);
int lp_chg_rhs(zlmenv* env, zlmlp* lp, std::int32_t cnt, const std::int32_t* indices,
               const double* values);
int lp_chg_rngval(zlmenv* env, zlmlp* lp, std::int32_t cnt, const std::int32_t* indices,
                  const double* values);
int lp_chg_sense(zlmenv* env, zlmlp* lp, std::int32_t cnt, const std::int32_t* indices,
                 const char* sense);
int lp_chg_coef(zlmenv* env, zlmlp* lp, std::int32_t row, std::int32_t col, double value);
int lp_chg_coeflist(zlmenv* env, zlmlp* lp, std::int64_t cnt, const std::int32_t* rows,
                    const std::int32_t* cols, const double* values);

// ---------------------------------------------------------------- names

int lp_chg_name(zlmenv* env, zlmlp* lp, char key, std::int32_t index, const char* name);
int lp_del_names(zlmenv* env, zlmlp* lp);
int lp_drop_row_names(zlmenv* env, zlmlp* lp);
int lp_drop_col_names(zlmenv* env, zlmlp* lp);
int lp_chg_probname(zlmenv* env, zlmlp* lp, const char* name);
int lp_copy_objname(zlmenv* env, zlmlp* lp, const char* name);
int lp_chg_colnames(zlmenv* env, zlmlp* lp, std::int32_t n, const std::int32_t* indices,
                    const char* const* names);
int lp_chg_rownames(zlmenv* env, zlmlp* lp, std::int32_t n, const std::int32_t* indices,
                    const char* const* names);
int lp_rename_stored_cols(zlmenv* env, zlmlp* lp, std::int32_t n, const std::int32_t* indices,
                          const char* const* names);
int lp_rename_stored_rows(zlmenv* env, zlmlp* lp, std::int32_t n, const std::int32_t* indices,
                          const char* const* names);

// ---------------------------------------------------------------- network extraction record

struct net_extract_rec {
    std::int32_t counts[4];
    std::int32_t* row_map;
    std::int32_t* aux_map;
    std::int32_t pure_network;
    std::int32_t extract_mode;
    std::int32_t spare;
};
net_extract_rec* net_extract_rec_create(zlmenv* env, int* status);
void net_extract_rec_free(zlmenv* env, net_extract_rec** rec);

// ---------------------------------------------------------------- shared by the workers

// The keep-in-step protocol of a presolved copy: whether it follows the
// problem (mode not 0); the mode 2 of a mirrored change; the warning and
// the release of a copy that cannot follow; the end of the protocol (mode
// back to 1, the copy freed after a failure); a failed mirror (mode 0).
bool pre_mirror_follows(const zlmlp* lp);
void pre_mirror_begin(zlmlp* lp);
void pre_mirror_drop(zlmenv* env, zlmlp* lp, const char* warning);
void pre_mirror_end(zlmenv* env, zlmlp* lp, int status);
void pre_mirror_fail(zlmlp* lp);

// Drops the scaling when no column is left or no column holds an entry.
void lp_unscale_if_empty(zlmenv* env, zlmlp* lp);
// Recomputes the problem type from the content.
void lp_retype(zlmlp* lp);
// 1 while the data-check parameter is on.
int mod_datacheck(const zlmenv* env);
// Range check of a list of row ('r') or column ('c') indices against n,
// made whatever the data-check setting (the workers write where the
// indices point); with data checking on a repeated index gives 1222.
int mod_check_index_list(zlmenv* env, char kind, std::int64_t n, std::int64_t count,
                         const std::int32_t* indices);
// Shape of a sparse block given by begins and indices, checked on every
// call: begins ascending (1226, printed) and inside 0..nz (1200), every
// index in 0..n-1 (1203 or 1201 by kind, printed, with the position).
int mod_check_sparse_shape(zlmenv* env, char kind, std::int64_t n, std::int64_t nvec,
                           std::int64_t nz, const std::int64_t* begins,
                           const std::int32_t* indices);
// Column deletion without the release of user cuts and lazy constraints:
// the roll-back of a failed addition, whose new columns no cut can use.
int lp_del_cols_keep_cuts(zlmenv* env, zlmlp* lp, std::int32_t first, std::int32_t last);
// Prints a text on the warning channel.
void mod_warn(zlmenv* env, const char* text);
// A column's objective coefficient and bounds in user units, pending
// columns (in the cache) included.
double mod_obj_user(const zlmlp* lp, std::int32_t j);

}  // namespace zelmo
