// Cover cuts of binary knapsack rows: the knapsack rows themselves and their
// root marks, the lifted and the exactly lifted cover separators, the GUB
// cover separation over the clique table, the maximal packings of short
// rows with the covering LP over them, the three cover-family generators,
// the dispatch that runs all seven generators on a base row and keeps the
// best cut, and the separators the search calls.
//
// A binary knapsack row reads sum w_k y_k <= b over binary columns with
// w_k > 0, y_k = x_j or (complement flag 1) y_k = 1 - x_j. A cut comes
// back on the knapsack row's columns with the complemented terms mapped
// back, as sum coef_k x_(col k) <= rhs.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct detclock;
struct clique_table;
struct cut_pool;
struct cut_pool_set;
struct cutgen_workspace;
struct cutgen_row;
struct mip_solve_state;
struct mip_ext;
struct search_controls;

// ---- row flag words (one per model row of the solve state)
inline constexpr std::uint32_t kRowKnapsackLe = 0x1;
inline constexpr std::uint32_t kRowKnapsackGe = 0x2;
inline constexpr std::uint32_t kRowGubLe = 0x4;
inline constexpr std::uint32_t kRowGubGe = 0x8;
inline constexpr std::uint32_t kRowShortLe = 0x10;
inline constexpr std::uint32_t kRowShortGe = 0x20;

// Hidden parameters of the cover family.
inline constexpr int kParamCoverShortRows = 2083;  // short-row limit / cover LP item limit
inline constexpr int kParamCoverVariant = 2122;    // which cover separator, lifting or LP
inline constexpr int kParamLocalCovers = 2075;     // local cover switch (-1 off)
inline constexpr int kParamGubPairs = 2135;        // GUB covers in the pair pass (2 keeps them)

// ---- binary knapsack rows (knapsack_row.cpp)

// One direction of a row as a binary knapsack row, tightened by
// cut_tighten_row in the given mode. sw: per column the binary whose 0
// forces the column to 0, or -1 (may be NULL). acc: zero on entry, left
// zero, ncols entries. *out_n -1 when no 0/1 point can violate the row (or,
// with equal_test, a pure row of equal coefficients that tightening left
// unchanged). out_status (may be NULL) receives the tightening status.
void krow_build(zlmenv* env, const std::int32_t* sw, const char* types, const double* lb, const double* ub,
                std::int32_t ncols, double rhs, std::int32_t nterms, const std::int32_t* ind, const double* val,
                int negate, int equal_test, int mode, double* acc, std::int32_t* out_n, std::int32_t* out_ind,
                double* out_val, std::int32_t* out_comp, double* out_rhs, int* out_status);
// The same with the mode read from, and the status written back to, the
// row's flag word (mode 3 and no write for a row without a word).
// direction 'L' for the <= direction, anything else for >=.
void krow_build_for_row(zlmenv* env, mip_solve_state* state, const std::int32_t* sw, const char* types,
                        const double* lb, const double* ub, double rhs, std::int32_t ncols, std::int32_t row,
                        char direction, std::int32_t nterms, const std::int32_t* ind, const double* val, int negate,
                        int equal_test, double* acc, std::int32_t* out_n, std::int32_t* out_ind, double* out_val,
                        std::int32_t* out_comp, double* out_rhs);
// Marks at the root every row direction whose knapsack row has at least two
// terms (0x1, 0x2) and, up to hidden parameter 2083 terms, short (0x10,
// 0x20). 0 or 1001.
int krow_root_pass(zlmenv* env, const zlmlp* problem, mip_solve_state* state, std::int32_t* strengthened,
                   std::int32_t* short_count, std::int64_t* short_nonzeros);
// Marks the directions whose knapsack row holds two terms of one clique
// that fit together (0x4, 0x8). 0 or 1001.
int gub_mark_rows(zlmenv* env, const zlmlp* problem, mip_solve_state* state, std::int32_t* count);
// flag 1 when two terms of one clique fit together within b; minimum is
// per clique (all 1e75 on entry and on return), touched a list of room for
// every clique.
void gub_pair_fits(std::int32_t n, const std::int32_t* cols, const double* w, double* minimum,
                   std::int32_t* touched, const clique_table* table, double b, int* flag, detclock* ticks);
// The root steps of the cover family in their order: flag words reset,
// knapsack and short marks, the packings of short rows, the GUB marks (GUB
// covers switched off when none is marked).
int cover_root_setup(zlmenv* env, zlmlp* problem, mip_solve_state* state);

// ---- lifted covers (cover_lifted.cpp)

// 0 (a cut when *out_count > 0), 1004 NULL workspace, 1001 scratch, 1 at
// the lifting table's limits.
int kcover_lifted(zlmenv* env, cutgen_workspace* ws, std::int32_t n, const std::int32_t* cols, const double* w,
                  const std::int32_t* comp, double b, const double* x, const double* key, std::int32_t* out_count,
                  double* out_rhs, std::int32_t* out_cols, double* out_coef);
// The term partition with its own threshold eps: fractional, zero and one
// lists (zero terms from the front of zero_one, one terms from its end).
void kcover_partition(std::int32_t n, const std::int32_t* cols, const double* w, const std::int32_t* comp,
                      const double* x, std::int32_t k, double b, double eps, std::int32_t* nfrac,
                      std::int32_t* nzero, std::int32_t* none, std::int32_t* frac, std::int32_t* zero_one,
                      double* residual, double* tolerance, detclock* ticks);
// The lifting table grows by the rule of the cover separators: 0, or 1
// when it may not grow that far or no memory is left.
int kcover_table_reserve(zlmenv* env, cutgen_workspace* ws, std::int64_t entries);

// ---- exact lifting and the cover LP (cover_exact.cpp, cover_lp.cpp)

int kcover_exact(zlmenv* env, cutgen_workspace* ws, std::int32_t n, const std::int32_t* cols, const double* w,
                 const std::int32_t* comp, double b, double threshold, const double* x, const double* key,
                 std::int32_t* out_count, double* out_rhs, std::int32_t* out_cols, double* out_coef,
                 std::int32_t item_limit, int* stop_flag);
// Maximal packings of items 0..m as bit masks in search order: 0, 1 full
// array (content kept), 2 when m <= 0, 3 when w[m] >= 1e75.
int kpack_enumerate(std::int32_t m, const double* w, std::int64_t capacity, std::uint32_t* masks,
                    std::int64_t* count, detclock* ticks, double b);
int kpack_enumerate_from(std::int64_t* count, std::int64_t capacity, std::uint32_t mask, std::uint32_t* masks,
                         std::int32_t m, std::int32_t d, double r, double s, const double* w, detclock* ticks);
// The room the cover LP gives the packings of n items.
inline std::int64_t kpack_capacity(std::int32_t n) { return std::int64_t{1} << ((n + 1) / 2 + 4); }
// The most violated valid inequality pi y <= rhs of n items from the
// covering LP over their maximal packings: 0 (found 0 or 1), refusals -1 to
// -6, 1001 or the LP's errors.
int kcover_lp(zlmenv* env, std::int32_t n, const double* w, const double* y, double* pi, double* rhs, double b,
              double threshold, int* found);

// ---- GUB covers (cover_gub.cpp)

// The GUB cover separation of a knapsack row (2 to 500 terms) with the
// clique table; the cut on the columns in out_cols/out_coef (room for n),
// *out_count 0 without a cut. The workspace's GUB arrays are back at rest
// on return. 0 or the scratch reservation's status.
int kcover_gub(zlmenv* env, cutgen_workspace* ws, const clique_table* table, std::int32_t n,
               const std::int32_t* cols, const double* w, const std::int32_t* comp, double b, const double* x,
               double threshold, std::int32_t* out_count, double* out_rhs, std::int32_t* out_cols,
               double* out_coef, double* out_viol);

// ---- cover-family generators (cutgen_cover.cpp)

int cutgen_cover(zlmenv* env, mip_solve_state* state, cutgen_workspace* ws, const cutgen_row* base,
                 const double* x, const double* redcost, double t, cutgen_row* out, double* score);
int cutgen_local_cover(zlmenv* env, mip_solve_state* state, cutgen_workspace* ws, const cutgen_row* base,
                       const double* x, const double* redcost, double t, cutgen_row* out, double* score);
int cutgen_gub_cover(zlmenv* env, mip_solve_state* state, cutgen_workspace* ws, const cutgen_row* base,
                     const double* x, cutgen_row* out, double t, double* score);

// ---- dispatch (cutgen_dispatch.cpp)

// Threshold markers of the callers.
inline constexpr double kCutgenDefaults = 1e100;
inline constexpr double kCutgenRelaxed = 1e101;
// The kind by generator type; kind 31 asks for it.
inline constexpr int kCutgenKindByType = 31;
int cutgen_type_kind(int type);

int cut_postprocess(zlmenv* env, mip_solve_state* state, cutgen_workspace* ws, const cutgen_row* base,
                    const double* x, const double* redcost, double a, double b, const std::int32_t* bstat,
                    const int* choice, int type, cutgen_row* out, double* delta, double* score);
int cutgen_run_types(zlmenv* env, mip_solve_state* state, cutgen_workspace* ws, cutgen_row* base, int passes,
                     const double* x, double a, double b, const double* incumbent, const double* lb,
                     const double* ub, const double* redcost, const std::int32_t* bstat, const int* choice,
                     int mask, cutgen_row** best, int* type, double* delta, double* score);
int cutgen_run_types_into(zlmenv* env, mip_solve_state* state, cutgen_workspace* ws, cutgen_row* base,
                          int passes, const double* x, double a, double b, const double* incumbent,
                          const double* lb, const double* ub, const double* redcost, const std::int32_t* bstat,
                          const int* choice, int mask, cutgen_row* dest, int* type, double* delta, double* score);
int cutgen_run_types_add(zlmenv* env, mip_solve_state* state, cutgen_workspace* ws, cut_pool* pool,
                         cutgen_row* base, int passes, double a, double b, const double* x,
                         const double* incumbent, const double* lb, const double* ub, const double* redcost,
                         const std::int32_t* bstat, const int* choice, int mask, int kind, int* type,
                         double* delta, double* score, int* count, std::int64_t* nonzeros);
int cutgen_run_one_add(zlmenv* env, mip_solve_state* state, cutgen_workspace* ws, cut_pool* pool,
                       const cutgen_row* base, const double* x, double a, double b, const double* redcost,
                       const std::int32_t* bstat, const int* choice, int type, int kind, double* delta,
                       double* score, int* count, std::int64_t* nonzeros);
int cutgen_row_add_tightened(zlmenv* env, cutgen_workspace* ws, cut_pool* pool, cutgen_row* row, int kind,
                             int* count, std::int64_t* nonzeros);
// Variants that add every cut as found (the first per pass, or all).
int cutgen_run_first_add(zlmenv* env, mip_solve_state* state, cutgen_workspace* ws, cut_pool* pool,
                         cutgen_row* base, int passes, double a, double b, const double* x,
                         const double* redcost, const std::int32_t* bstat, const int* choice, int mask, int kind,
                         int* first_type, double* delta, double* largest, int* count, std::int64_t* nonzeros);
int cutgen_run_all_add(zlmenv* env, mip_solve_state* state, cutgen_workspace* ws, cut_pool* pool,
                       cutgen_row* base, int passes, double a, double b, const double* x, const double* redcost,
                       const std::int32_t* bstat, const int* choice, int mask, int kind, int* type_mask,
                       double* delta, double* largest, int* count, std::int64_t* nonzeros);

// ---- separators (sep_knapsack_gub.cpp, cover_enum.cpp)

// Switches of the knapsack and GUB cover separator (separation mask bits).
inline constexpr int kSepBitCovers = 0x1;
inline constexpr int kSepBitGub = 0x2;
inline constexpr int kSepBitLocalCovers = 0x800;

// Pairs of model rows aggregated with a multiplier on the second (an
// entry with a negative row is skipped).
struct cover_pairs {
    std::int32_t count;
    const std::int32_t* first;
    const std::int32_t* second;
    const double* multiplier;
};
// pairs may be NULL. 0, 1001, a pool error or the MIP status of a limit.
int sep_knapsack_gub(zlmenv* env, const zlmlp* problem, const zlmlp* node_lp, mip_solve_state* state,
                     mip_ext* ext, cutgen_workspace* workspace, int max_cuts, std::int64_t max_nnz,
                     cut_pool_set* set, int thread, int gub, int covers, int local, const cover_pairs* pairs,
                     int* cuts, std::int64_t* nonzeros);

// The packings of the short rows: groups of 2 to 32 literals (j, or -j - 1
// for 1 - x_j) with the masks of their maximal packings.
struct cover_enum_set {
    std::int32_t groups;
    std::int32_t group_capacity;
    std::int64_t literal_capacity;
    std::int64_t packing_capacity;
    std::int64_t* literal_begin;
    std::int32_t* literals;
    std::int64_t* packing_begin;
    std::uint32_t* packings;
};
int cover_enum_build(zlmenv* env, const zlmlp* problem, mip_solve_state* state, std::int32_t group_capacity,
                     std::int64_t literal_capacity);
void cover_enum_free(zlmenv* env, cover_enum_set** set);
const cover_enum_set* cover_enum_of(const mip_solve_state* state);
// Implication covers (kind 0) of the mixed rows (row class 15) from the
// implication table. 0, 1001 or a pool error.
int sep_impl_cover(zlmenv* env, const zlmlp* problem, const zlmlp* node_lp, mip_solve_state* state,
                   int max_cuts, std::int64_t max_nnz, cut_pool_set* set, int thread, int* cuts,
                   std::int64_t* nonzeros);
int sep_cover_lp(zlmenv* env, const zlmlp* node_lp, mip_solve_state* state, int max_cuts, std::int64_t max_nnz, cut_pool_set* set, int thread, int* cuts, std::int64_t* nonzeros);

// ---- covers from conflicts (conflict_cover.cpp)

// Covers (kind 0) from conflicts among the fractional binaries of the
// workspace's point: a Farkas-multiplier MIP in a child environment finds
// fixings the model rows and the global bounds refute, each conflict's LP
// gives row multipliers, and the rows summed with them go to the
// cover-family derivation, into the thread's new-cut pool of set. With
// workspace NULL one is made for the call; controls may be NULL. Only
// 1001 is returned; every other failure ends the separator with 0 and the
// cuts it added so far. The counts are always written.
int sep_lp_coverfam(zlmenv* env, const zlmlp* problem, const zlmlp* node_lp, mip_solve_state* state,
                    const search_controls* controls, cutgen_workspace* workspace, int max_cuts,
                    std::int64_t max_nnz, cut_pool_set* set, int thread, int* cuts, std::int64_t* nonzeros);
// The model rows (those not forced by the point's fixings, with a slack
// of at most threshold) and their open columns that the conflict model
// would hold, over a workspace set up for the point. 0 or 1001.
int coverfam_count_support(zlmenv* env, const cutgen_workspace* ws, double threshold, std::int32_t* rows,
                           std::int32_t* cols);
// The conflict model in child (columns: row multipliers, the objective
// row's, lower and upper bound multipliers, fixing multipliers at 0 and
// at 1, fixing binaries at 0 and at 1, each block one per row or column).
// Columns the set-up fixes at 0 are left out of the child problem: col_of
// (room for every block column) receives each block column's column in
// *out, or -1. *out stays NULL when no column may be fixed. 0, 1001 or the
// status of a failed problem change.
int coverfam_build_model(zlmenv* env, zlmenv* child, const cutgen_workspace* ws, double threshold, zlmlp** out,
                         std::int32_t* col_of);

}  // namespace zelmo
