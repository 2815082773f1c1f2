// The cut-generation workspace and the aggregation row every row-based
// separator works on, with the rounding generators built on them.
//
// Workspace columns: structural columns 0 .. ncols-1, then the slack column
// ncols + i of each workspace row i. Every inequality row stores its slack as
// its last entry (+1 for 'L', -1 otherwise), so a row reads a x + s = rhs with
// s >= 0; an 'E' row has no slack entry. All cutgen rows are "at most" rows.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct detclock;
struct value_lattice;
struct cut_pool;
struct cut_pool_set;
struct zlmlp;
struct mip_solve_state;
struct search_controls;

struct cutgen_row;
struct cutgen_row_cache;

// Origin tag of a row that is a combination or was modified.
inline constexpr int kCutgenOriginMixed = 2100000000;

// Scratch groups (bits of cutgen_scratch_reserve's mask).
inline constexpr int kCutgenScratchCover = 1;
inline constexpr int kCutgenScratchGub = 2;
inline constexpr int kCutgenScratchFlowCover = 4;
inline constexpr int kCutgenScratchRounding = 8;
inline constexpr int kCutgenScratchPath = 16;

struct cutgen_workspace {
    value_lattice* lattice;  // borrowed
    std::int32_t own_rows;
    std::int32_t all_rows;
    std::int32_t ncols;
    std::int32_t nrows_built;
    std::int32_t nrows;
    std::int32_t rows_cap;
    std::int32_t nmodel_rows;
    std::int32_t dim;

    // Scratch area: allocated on demand, kept until released.
    std::int32_t twon_cap;
    std::int32_t path_cap;
    std::int32_t gub_cap;
    std::int32_t scratch_groups;
    std::int32_t gub_ready;
    std::int32_t path_ready;
    std::int32_t* iscr[12];
    double* dscr[9];
    char* cscr0;
    double* dzero;  // all zero between uses
    double* twon;
    std::int32_t* gub_a;
    std::int32_t* gub_b;
    std::int32_t* path_i[3];
    double* path_d[2];
    std::int32_t* changed_cols;

    // Row system (borrowed in shared mode, owned in own-rows mode).
    std::int64_t* row_beg;
    std::int64_t* row_end;
    std::int32_t* row_ind;
    double* row_val;
    double* rhs;
    char* sense;
    char* ctype;  // columns and slacks
    std::int32_t* priv_ind;
    double* priv_val;
    std::int64_t nnz_built;
    std::int64_t nnz;
    std::int64_t nnz_cap;
    std::int32_t* row_cut_status;

    // Bounds and points over columns and slacks.
    double* lb_glob;
    double* ub_glob;
    double* lb_loc;
    double* ub_loc;
    std::int32_t* vub_link;
    double* xlp;
    double* xinc;
    double* redcost;
    std::int32_t* bstat;
    cutgen_row* work_row_a;
    cutgen_row* work_row_b;
    // Borrowed, may be NULL: where the row build finds long rows already
    // ordered by an earlier build of the same thread.
    cutgen_row_cache* row_cache;
};

// ---- workspace (cutgen_workspace.cpp) ----

// An own-rows workspace over n given columns and no rows: types, global
// bounds, point and (optional) VUB partners are copied; rows come through
// cutgen_ws_reserve and cutgen_ws_append_row. The separators that work on
// rows they build themselves, the tests and the benches use it. 0 or 1001.
int cutgen_ws_create_columns(zlmenv* env, cutgen_workspace** out, std::int32_t n, const char* ctype,
                             const double* lb, const double* ub, const double* x, const std::int32_t* vub);
void cutgen_ws_free(zlmenv* env, cutgen_workspace** ws);
// Frees *ws unless it is the caller's workspace (borrowed), which the
// caller frees; *ws is NULL after either.
inline void cutgen_ws_release(zlmenv* env, cutgen_workspace** ws, const cutgen_workspace* borrowed) {
    if (*ws != borrowed) cutgen_ws_free(env, ws);
    *ws = nullptr;
}
// Releases *ws (as cutgen_ws_release does) when the scope ends.
struct cutgen_ws_guard {
    zlmenv* env;
    cutgen_workspace** ws;
    const cutgen_workspace* borrowed;
    ~cutgen_ws_guard() { cutgen_ws_release(env, ws, borrowed); }
};

// ---- row cache (cutgen_row_cache.cpp) ----

// A search thread's memory of the long rows its last workspace build
// ordered, matched again entry for entry. A build through the cache gives
// exactly the rows and ticks of a build without it. 0 or 1001.
int cutgen_row_cache_create(zlmenv* env, cutgen_row_cache** out);
void cutgen_row_cache_free(zlmenv* env, cutgen_row_cache** cache);
// Rows found in the cache so far.
std::int64_t cutgen_row_cache_hits(const cutgen_row_cache* cache);
// One build: begin (with the column types and the size of the build),
// then each row ordered as mpre_order_entries orders it, then end, which
// makes the rows of this build the ones the next build looks up. Without
// memory to file rows the build goes on uncached.
void cutgen_row_cache_begin(zlmenv* env, cutgen_row_cache* cache, std::int32_t ncols, const char* ctype,
                            std::int32_t rows, std::int64_t nnz);
void cutgen_row_cache_order(cutgen_row_cache* cache, std::int32_t count, std::int32_t* ind, double* val,
                            const char* ctype, detclock* ticks);
void cutgen_row_cache_end(zlmenv* env, cutgen_row_cache* cache);

// ---- set-up from a node LP (cutgen_setup.cpp) ----

// A workspace for the node LP: header only, filled by cutgen_setup. With
// own_rows 0 and a solve state whose row view matches the (unscaled) model,
// the model rows are borrowed from it (shared mode); otherwise every row of
// the node LP is copied (own-rows mode, model rows first). 0 or 1001.
int cutgen_ws_create(zlmenv* env, cutgen_workspace** out, const zlmlp* problem, const zlmlp* node_lp,
                     const mip_solve_state* state, int own_rows, int all_rows);
// Rows when missing, global bounds at every call (columns copied under the
// solve state's read lock, model slacks merged with the state's under its
// write lock; each lock tried first, a wait added to the lock-wait total),
// switches, points, reduced costs and basis when missing. 0, 1001 or 1004;
// after 1001 the workspace is only to be freed.
int cutgen_setup(zlmenv* env, cutgen_workspace* ws, const zlmlp* problem, const zlmlp* node_lp,
                 mip_solve_state* state);
int cutgen_build_rows(zlmenv* env, cutgen_workspace* ws, const zlmlp* problem, const zlmlp* node_lp);
// row_cut_status of the rows after the model rows: the status of the
// shared cut a row is (same entries, sense and rhs, matched in list order),
// 2100000000 for every other row and for the node's local rows. 0 or 1001.
int cutgen_cut_row_statuses(zlmenv* env, cutgen_workspace* ws, const zlmlp* problem, const mip_solve_state* state);
// The same with the slack types of the model rows taken from model_types
// (columns then model slacks, the solve state's type array) when given.
int cutgen_build_rows_typed(zlmenv* env, cutgen_workspace* ws, const zlmlp* problem, const zlmlp* node_lp,
                            const char* model_types);
int cutgen_refresh_bounds(zlmenv* env, cutgen_workspace* ws, const zlmlp* node_lp, mip_solve_state* state);
// Per column the binary whose value 0 forces it to 0: the implication
// table's switches, or else the two-term rows x - u y <= 0.
int cutgen_build_vub_links(zlmenv* env, cutgen_workspace* ws, const mip_solve_state* state);
int cutgen_build_points(zlmenv* env, cutgen_workspace* ws, const zlmlp* node_lp, mip_solve_state* state);
// Reduced costs of columns and slacks (values below 1e-6 stored as 0; the
// slack of row i has -pi(i), +pi(i) for a 'G' row) and the basis of the
// node LP; each stays NULL when the node LP has none or the read fails.
int cutgen_build_redcosts(zlmenv* env, cutgen_workspace* ws, const zlmlp* node_lp);
int cutgen_build_basis(zlmenv* env, cutgen_workspace* ws, const zlmlp* node_lp);
// lb_loc / ub_loc: the node LP's bounds, integer columns rounded inward,
// held inside the global bounds; slack bounds from them. 0, 1001, 1004 or
// the node-bound fetch's status (both arrays freed then).
int cutgen_local_bounds(zlmenv* env, cutgen_workspace* ws, mip_solve_state* state, zlmlp* node_lp,
                        search_controls* controls);
// Private copies of the row entries (priv_ind / priv_val) that a separator
// may rewrite; nothing when they exist. 0, 1001 or 1004.
int cutgen_private_matrix(zlmenv* env, cutgen_workspace* ws);
// 1004 for a NULL workspace, else 0 or 1001.
int cutgen_scratch_reserve(zlmenv* env, cutgen_workspace* ws, std::int32_t gub_capacity,
                           std::int32_t path_capacity, int groups);
void cutgen_scratch_release(zlmenv* env, cutgen_workspace* ws);
// Writes the slack part of lb and ub from the column part: lower 0, upper
// the largest slack value the column bounds allow (1e20 when a needed
// bound is infinite, rounded down for an integer slack; 'E' rows 0).
void cutgen_slack_bounds(cutgen_workspace* ws, double* lb, double* ub);

// Row growth of an own-rows workspace. After a failed reservation (1001)
// the workspace is only to be freed.
int cutgen_ws_reserve(zlmenv* env, cutgen_workspace* ws, std::int32_t rows, std::int64_t nonzeros);
void cutgen_ws_append_row(cutgen_workspace* ws, std::int32_t count, const std::int32_t* ind,
                          const double* val, char sense, std::int32_t row_status, double rhs,
                          detclock* ticks);
void cutgen_ws_drop_added_rows(zlmenv* env, cutgen_workspace* ws);
void cutgen_ws_raise_lb(cutgen_workspace* ws, double* lb_copy, std::int32_t j, double value);
void cutgen_ws_lower_ub(cutgen_workspace* ws, double* ub_copy, std::int32_t j, double value);

// ---- rows (cutgen_row.cpp, cutgen_row_ops.cpp) ----

int cutgen_row_create(zlmenv* env, cutgen_row** out, const cutgen_workspace* ws);
void cutgen_row_free(zlmenv* env, cutgen_row** row);
void cutgen_row_clear(cutgen_row* row, detclock* ticks);
void cutgen_row_copy(cutgen_row* dst, const cutgen_row* src, detclock* ticks);
std::int32_t* cutgen_row_position_map(cutgen_row* row, detclock* ticks);
std::int32_t* cutgen_row_indices(cutgen_row* row);
double* cutgen_row_values(cutgen_row* row);
std::int32_t cutgen_row_nnz(const cutgen_row* row);
double cutgen_row_rhs(const cutgen_row* row);
int cutgen_row_status(const cutgen_row* row);
double cutgen_row_coef(cutgen_row* row, std::int32_t j, detclock* ticks);
// The workspace row the tag names (sense 'L' as stored, 'G' negated), or -1
// with 'N'.
std::int32_t cutgen_row_origin(const cutgen_row* row, std::int32_t* r, char* sense);
int cutgen_row_raw_origin(const cutgen_row* row);
int cutgen_row_raise_status(cutgen_row* row, int value);
double cutgen_row_set_rhs(cutgen_row* row, double value);
double cutgen_row_add_rhs(cutgen_row* row, double value);
void cutgen_row_add_coef(cutgen_row* row, std::int32_t j, detclock* ticks, double value);
void cutgen_row_set_coef(cutgen_row* row, std::int32_t j, detclock* ticks, double value);
void cutgen_row_scale(cutgen_row* row, detclock* ticks, double factor);
void cutgen_row_sort(cutgen_row* row, detclock* ticks);
// Removes the entry in slot k (the last entry moves into it); map kept.
void cutgen_row_remove_at(cutgen_row* row, std::int32_t k);

double cutgen_row_max_abs(const cutgen_row* row, detclock* ticks);
void cutgen_row_abs_range(const cutgen_row* row, double* min, double* max, detclock* ticks);
double cutgen_row_activity(const cutgen_row* row, const double* point, detclock* ticks);
double cutgen_row_violation(const cutgen_row* row, const double* point, detclock* ticks);
double cutgen_row_efficacy(const cutgen_row* row, const double* point, const double* ref, const double* lb,
                           const double* ub, const double* redcost, double sigma, double* out_v,
                           double* out_k, double* out_m, detclock* ticks);
// Reads the row as an equation defining column c with every other column at
// the bound choice names; flag 1 when the value left for c is fractional by
// more than eps. *floor_value receives floor of that value.
int cutgen_row_unit_test(const cutgen_row* row, std::int32_t c, const double* lb, const double* ub,
                         const int* choice, detclock* ticks, double big, double eps, double* floor_value);

double cutgen_row_add_ws_row(cutgen_row* row, const cutgen_workspace* ws, std::int32_t r, detclock* ticks,
                             double t);
double cutgen_row_add_ws_row_bounded(cutgen_row* row, const cutgen_workspace* ws, std::int32_t r,
                                     detclock* ticks, double t, int* failed);
double cutgen_row_add_ws_row_rounded(cutgen_row* row, const cutgen_workspace* ws, std::int32_t r,
                                     detclock* ticks, double t);
void cutgen_row_substitute_slacks(cutgen_row* row, const cutgen_workspace* ws, detclock* ticks);
void cutgen_row_substitute_neg_slacks(cutgen_row* row, const cutgen_workspace* ws, detclock* ticks);
void cutgen_row_eliminate_columns(zlmenv* env, cutgen_row* row, const cutgen_workspace* ws, int limit,
                                  const std::int32_t* row_of_col, const double* coef_of_col, double min_mult,
                                  double max_mult, int* changed, detclock* ticks);

double cutgen_row_drop_small(cutgen_row* row, const cutgen_workspace* ws, int* all_removed, detclock* ticks,
                             double threshold);
double cutgen_row_drop_small_range(cutgen_row* row, const cutgen_workspace* ws, int* changed,
                                   detclock* ticks, double tolerance);
void cutgen_row_make_infeasible(cutgen_row* row, const cutgen_workspace* ws, detclock* ticks);
void cutgen_row_from_lattice(cutgen_row* row, const value_lattice* lattice, detclock* ticks);

int cutgen_row_tighten(zlmenv* env, cutgen_row* row, const cutgen_workspace* ws, int mode);
int cutgen_row_propagate_bounds(zlmenv* env, cutgen_row* row, cutgen_workspace* ws, double* lb_copy,
                                double* ub_copy, std::int32_t* count, std::int32_t* columns);
int cutgen_row_add_to_pool(zlmenv* env, cutgen_row* row, cut_pool* pool, int kind, int* dup, int* position);
int cutgen_row_add_to_set(zlmenv* env, cutgen_row* row, cut_pool_set* set, int thread, int kind, int* dup,
                          double limit, int* position, int* rejected);

// ---- generators (cutgen_cmir.cpp, cutgen_gomory.cpp, cutgen_flowcover.cpp) ----
// Each reads the base row (unchanged), writes a cut into out (which must be
// empty on entry; left empty when there is no cut) with status base status
// + 1, and reports its score (0 without a cut). 0, or 1001 when scratch
// space cannot be reserved.

int cutgen_cmir(zlmenv* env, cutgen_workspace* ws, const cutgen_row* base, const double* x, cutgen_row* out,
                double* delta, double a, double h, double v, double* score, detclock* ticks);
int cutgen_gmi_lattice(zlmenv* env, cutgen_workspace* ws, const cutgen_row* base, const double* x,
                       const std::int32_t* bstat, const int* choice, double h, double v, cutgen_row* out,
                       double* score, detclock* ticks);
int cutgen_strong_cg(zlmenv* env, cutgen_workspace* ws, const cutgen_row* base, const double* x,
                     cutgen_row* out, double* score, double a, double h, double v, detclock* ticks);
int cutgen_flowcover(zlmenv* env, cutgen_workspace* ws, const cutgen_row* base, const double* x,
                     cutgen_row* out, double* score, double v, detclock* ticks);

// Adds (column, coefficient, flag) to the slot list; map[column] < -1
// encodes the column's slot as -(slot) - 2.
void cutgen_slot_add(std::int32_t* map, std::int32_t* slot_col, double* slot_coef, std::int32_t* slot_flag,
                     std::int32_t* count, std::int32_t column, double coef, std::int32_t flag);
double cutgen_flowcover_lift(const double* m, const double* z, std::int32_t k, detclock* ticks, double u,
                             double n, double lambda);
int cutgen_partner_open(const double* lb, std::int32_t partner, double tolerance);

// ---- flow path cuts (flow_path.cpp) ----

// The column-wise matrix of the node LP, to find the rows of a column.
struct flowpath_matrix {
    const std::int64_t* matbeg;
    const std::int32_t* matcnt;
    const std::int32_t* matind;
    const double* matval;
};
// Grows one path of flow-balance rows from row start (at most max_rows,
// at least min_rows) and builds its cut into ind/val (2 ncols entries);
// with orient -1 the equality rows are read negated and no other row is a
// node row;
// *nterms 0 means no cut. sw: per column its switch binary or -1 (the
// switches' own entries are borrowed as markers and restored). 0, 1004 for
// a NULL workspace, or the scratch reservation's status.
int flowpath_find(zlmenv* env, cutgen_workspace* ws, std::int32_t start, double orient, const flowpath_matrix* cols,
                  std::int32_t* sw, double threshold, int max_rows, int min_rows, std::int32_t* nterms,
                  double* rhs, std::int32_t* ind, double* val, detclock* ticks);
// Flow path cuts of the node LP into the thread's new-cut pool of set;
// with workspace NULL a workspace is made and freed for the call. cuts and
// nonzeros receive what was added. 0, 1001 or a pool error.
// Tightening cuts (kind 12) from the model rows at the node point. 0, 1001
// or a pool error.
int sep_tighten(zlmenv* env, const zlmlp* problem, const zlmlp* node_lp, mip_solve_state* state,
                cutgen_workspace* workspace, int max_cuts, std::int64_t max_nnz, cut_pool_set* set, int thread,
                int* cuts, std::int64_t* nonzeros);
int sep_flowpath(zlmenv* env, const zlmlp* problem, const zlmlp* node_lp, mip_solve_state* state,
                 cutgen_workspace* workspace, int max_cuts, std::int64_t max_nnz, cut_pool_set* set, int thread,
                 int* cuts, std::int64_t* nonzeros);

}  // namespace zelmo
