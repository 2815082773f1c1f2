// Solves with an existing basis factor: FTRAN and BTRAN in their dense,
// sparse, packed, unit, paired and counted forms, the eta-file kernels they
// share, the structural reach count, the condition estimate and the small
// factor queries.
//
// Every solve is one template over the value type V (double or long double)
// and the position type P (int64 or int32), instantiated for the four copies
// in the .cpp files. Caller vectors are always double: extended copies widen
// what they read and round what they write. The solves trust the factor
// (`factored` set, vectors of dimension m); the dispatchers at the bottom
// refuse a record without a valid factor with 1258.
#pragma once

#include <cmath>
#include <cstdint>

#include "lu/lu_factor.hpp"
#include "runtime/detclock.hpp"
#include "simplex/spx_vectors.hpp"

namespace zelmo {

struct zlmenv;
struct zlmlp;

// ---- small shared helpers of the solve kernels -------------------------

namespace lu_solve_detail {

// "Nonzero" in the stage tests: different from 0, or not a number.
template <class T>
inline bool nonzero(T x) {
    return !(x == T(0));
}

// k/m work ratio formed in single precision, m taken as 1 below 1.
inline float ratio(std::int64_t q, std::int64_t m) {
    return static_cast<float>(q) / static_cast<float>(m < 1 ? 1 : m);
}

// ⌊f × E_L × q / m⌋ with the product in single precision.
inline std::uint64_t est_l(double f, double e_l, std::int64_t q, std::int64_t m) {
    const float v = static_cast<float>(f * e_l) * ratio(q, m);
    return v > 0.0f ? static_cast<std::uint64_t>(v) : 0;
}

// ⌊f × E_U × q / m⌋ with the product in double precision.
inline std::uint64_t est_u(double f, double e_u, std::int64_t q, std::int64_t m) {
    const double v = e_u * f * static_cast<double>(ratio(q, m));
    return v > 0.0 && v < 1.8e19 ? static_cast<std::uint64_t>(v) : 0;
}

inline void charge(detclock* clk, std::int64_t units) {
    if (clk != nullptr && units > 0) clk_charge(clk, static_cast<std::uint64_t>(units));
}

// Empties a result vector: the listed values (or all of them when the list
// is long or the vector is in dense form) become 0, count 0.
inline void hvec_clear(spx_hvec* v, detclock* clk) {
    const std::int32_t c = v->count;
    if (c == 0) return;
    const std::int32_t n = v->dim;
    if (c > 0 && c < n / 3.0) {
        for (std::int32_t i = 0; i < c; ++i) v->val[v->ind[i]] = 0.0;
        charge(clk, 2 * static_cast<std::int64_t>(c));
    } else {
        for (std::int32_t i = 0; i < n; ++i) v->val[i] = 0.0;
        charge(clk, n);
    }
    v->count = 0;
}

// Which unit table a shared FTRAN stage charges by: the kernels' own, that of
// the spike-only load, or that of the counted entering-column solve.
enum class Units { kKernel, kLoad, kCounted };

// Hand-over test of the ascending U-position heaps of BTRAN (the U stage,
// the unit row and the paired row): the pending set is weighed against the
// positions still ahead of it (m − smallest), in every copy. Weighing it
// against the smallest position itself would send a single pending entry
// near the front into a sweep of almost all of U, and would make the
// 32-bit copies take other routes, and so other ticks, than the 64-bit ones.
inline bool btran_u_handover(std::int64_t pending, std::int64_t factor, std::int32_t smallest,
                             std::int32_t m) {
    return pending * factor >= static_cast<std::int64_t>(m) - smallest;
}

}  // namespace lu_solve_detail

// Entries stored in the eta file.
template <class V, class P>
inline std::int64_t eta_entries(const EtaFile<V, P>& e) {
    return e.count > 0 ? static_cast<std::int64_t>(e.start[e.count]) : 0;
}

// Estimated U entries for the tick formulas: all factor entries less L and
// the eta file.
template <class V, class P>
inline double lu_u_nnz(const LuFactor<V, P>& f) {
    const double m = f.rows;
    if (m < 1) return 0.0;
    return f.nnz_now - static_cast<double>(f.l_nnz) - static_cast<double>(eta_entries(f.eta));
}

// What the whole dense FTRAN charges for each stage: L, the eta file (with
// etas), U. The single kernel and the joint one share them, so a joint
// solve's clocks cannot drift from the single solves'.
template <class V, class P>
inline std::int64_t dense_ftran_l_units(const LuFactor<V, P>& f) {
    const std::int32_t m = f.rows;
    return 4 * static_cast<std::int64_t>(m) +
           lu_solve_detail::est_l(3, static_cast<double>(f.l_nnz), m - f.tri1_count, m) + 1;
}
template <class V, class P>
inline std::int64_t dense_eta_units(const EtaFile<V, P>& e) {
    return 3 * eta_entries(e) + 4 * static_cast<std::int64_t>(e.count);
}
template <class V, class P>
inline std::int64_t dense_ftran_u_units(const LuFactor<V, P>& f) {
    const std::int32_t m = f.rows;
    const std::int32_t us = f.u_skip;
    return 4 * static_cast<std::int64_t>(m - us) + 3 * static_cast<std::int64_t>(us) +
           lu_solve_detail::est_u(3, lu_u_nnz(f), m - us, m) + 1;
}

// ---- eta-file kernels ----------------------------------------------------

template <class V, class P>
void eta_ftran_dense(const EtaFile<V, P>& e, V* v, detclock* clk);
// The same pass, listing (and marking) each pivot position that turns
// nonzero while unmarked, in the order the sparse forms list it.
template <class V, class P>
void eta_ftran_dense_listed(const EtaFile<V, P>& e, V* v, std::int32_t* marks, std::int32_t* list,
                            std::int32_t* nz, detclock* clk);
// The sparse forms keep their own statistics in the file (which road pays).
template <class V, class P>
void eta_ftran_sparse(EtaFile<V, P>& e, V* v, std::int32_t* marks, std::int32_t* list,
                      std::int32_t* nz, detclock* clk);
template <class V, class P>
std::int64_t eta_ftran_sparse_counted(EtaFile<V, P>& e, V* v, std::int32_t* marks,
                                      std::int32_t* list, std::int32_t* nz, detclock* clk);
// The pair forms add entries plus one per eta applied to *work when given.
template <class V, class P>
void eta_ftran_pair_dense(const EtaFile<V, P>& e, V* v1, V* v2, detclock* clk,
                          std::int64_t* work = nullptr);
template <class V, class P>
void eta_ftran_pair_marked(const EtaFile<V, P>& e, V* v1, V* v2, std::int32_t* marks,
                           std::int32_t* list, std::int32_t* nz, detclock* clk,
                           std::int64_t* work = nullptr);
template <class V, class P>
void eta_ftran_pair_sparse(const EtaFile<V, P>& e, V* v1, V* v2, std::int32_t* marks,
                           std::int32_t* list, std::int32_t* nz, detclock* clk,
                           std::int64_t* work = nullptr);
template <class V, class P>
void eta_btran_dense(const EtaFile<V, P>& e, V* v, detclock* clk);
template <class V, class P>
std::int64_t eta_btran_dense_count(const EtaFile<V, P>& e, V* v, detclock* clk);
template <class V, class P>
void eta_btran_sparse(EtaFile<V, P>& e, V* v, std::int32_t* marks, std::int32_t* list,
                      std::int32_t* nz, detclock* clk);
template <class V, class P>
std::int64_t eta_btran_sparse_count(EtaFile<V, P>& e, V* v, std::int32_t* marks,
                                    std::int32_t* list, std::int32_t* nz, detclock* clk);

// ---- FTRAN ---------------------------------------------------------------

// x := B⁻¹·a by basis column (a by row, copied into x first when distinct).
template <class V, class P>
void lu_ftran(LuFactor<V, P>& f, double* x, const double* a, detclock* clk);
// The charge of that copy of an m-long right-hand side into the result: a
// caller that builds the right-hand side in the result's array itself
// charges it too, so both roads run on the same ticks.
inline std::int64_t lu_ftran_copy_units(std::int32_t m) { return 2 * static_cast<std::int64_t>(m); }
// The same whole dense FTRAN, the kernel the condition estimate also uses.
template <class V, class P>
void lu_ftran_dense_kernel(LuFactor<V, P>& f, double* out, const double* in, detclock* clk);
// out := B⁻¹·rhs for a packed right-hand side (rows listed once), bit for
// bit and charged as lu_ftran on that right-hand side laid out in a
// separate array, copy included. Positions ahead of the first one the list
// reaches in the L stage cost nothing, and the leading L positions without
// an L column take their values from the list, not from a dense read.
// With spike_col >= 0 the factor also keeps rhs's spike, tagged as that
// column, exactly as lu_load_column loads it (and, as there, charged on no
// clock of the caller's).
template <class V, class P>
void lu_ftran_dense_packed(LuFactor<V, P>& f, const spx_svec* rhs, double* out, detclock* clk,
                           std::int32_t spike_col = -1);
// out[l] := B⁻¹·in[l] for each lane l < count (at most kLuDenseLanes) in
// one pass over the factor, each bit for bit as lu_ftran gives it and each
// clk[l] charged as lu_ftran would charge that solve. Every input is read
// before any output is written, so an input may share its array with any
// output. Returns the factor entries applied to a lane beyond the first at
// their position: the loads the joint pass saved.
template <class V, class P>
std::int64_t lu_ftran_dense_lanes(LuFactor<V, P>& f, std::int32_t count, double* const* out,
                                  const double* const* in, detclock* const* clk);
// result := B⁻¹·column in list form; `spike` left empty.
template <class V, class P>
void lu_ftran_sparse(LuFactor<V, P>& f, spx_hvec* result, const spx_svec* column, detclock* clk);
// As lu_ftran_sparse, but a spike an earlier solve kept stays as it is, so
// that solves between the entering column's and the update do not undo it;
// the unit row's array serves as scratch, and the unit row is dropped.
template <class V, class P>
void lu_ftran_sparse_aside(LuFactor<V, P>& f, spx_hvec* result, const spx_svec* column, detclock* clk);
// As lu_ftran_sparse, keeping the column's spike, tagged as basis-matrix
// column spike_col (-1: a vector of no column, which no update takes);
// returns the result count. Every solve that keeps a spike tags it, so
// that a tag can never name another column's spike.
template <class V, class P>
std::int32_t lu_ftran_packed(LuFactor<V, P>& f, spx_hvec* result, const spx_svec* column,
                             std::int32_t spike_col, detclock* clk);
// As lu_ftran_packed, reporting the entries touched in *work.
template <class V, class P>
void lu_ftran_counted(LuFactor<V, P>& f, spx_hvec* result, const spx_svec* column,
                      std::int64_t* work, std::int32_t spike_col, detclock* clk);
// `spike` := the column after the L stage and the eta file, tagged as
// column spike_col.
template <class V, class P>
void lu_load_column(LuFactor<V, P>& f, const spx_svec* column, std::int32_t spike_col, detclock* clk);

// Kernels of the sparse FTRAN (exposed for the paired solves and tests).
// `work`, when not null, receives the entries used (L and eta stages).
template <class V, class P>
void lu_ftran_lower_sparse(LuFactor<V, P>& f, const spx_svec* rhs, V* y, V* w,
                           std::int32_t* wmarks, std::int32_t* rmarks, std::int32_t* list,
                           std::int32_t* count, lu_ibuf* heap, detclock* clk,
                           std::int64_t* work = nullptr,
                           lu_solve_detail::Units units = lu_solve_detail::Units::kKernel);
template <class V, class P>
void lu_ftran_upper_hyper(LuFactor<V, P>& f, spx_hvec* result, std::int32_t* top,
                          std::int32_t* count, V* w, std::int32_t* wmarks, lu_ibuf* heap,
                          detclock* clk, std::int64_t* work = nullptr,
                          lu_solve_detail::Units units = lu_solve_detail::Units::kKernel);
template <class V, class P>
void lu_ftran_upper_sweep(LuFactor<V, P>& f, spx_hvec* result, std::int32_t start,
                          std::int32_t* count, V* w, detclock* clk, std::int64_t* work = nullptr,
                          lu_solve_detail::Units units = lu_solve_detail::Units::kKernel);

// ---- paired FTRAN (result1 = companion, by basis column; result2 = main) --
// The main vector's spike is kept and tagged as column spike_col.

template <class V, class P>
void lu_ftran_pair(LuFactor<V, P>& f, spx_hvec* result2, const spx_svec* rhs2, double* result1,
                   const spx_svec* rhs1, std::int32_t spike_col, detclock* clk);
template <class V, class P>
void lu_ftran_pair_dense(LuFactor<V, P>& f, double* result1, const double* rhs1,
                         spx_hvec* result2, const spx_svec* rhs2, std::int32_t spike_col, detclock* clk);
template <class V, class P>
void lu_ftran_pair_packed(LuFactor<V, P>& f, double* result1, double* rhs1, spx_hvec* result2,
                          const spx_svec* rhs2, std::int32_t spike_col, detclock* clk);
template <class V, class P>
void lu_ftran_pair_counted(LuFactor<V, P>& f, spx_hvec* result2, const spx_svec* rhs2,
                           double* result1, const spx_svec* rhs1, std::int64_t* work_both,
                           std::int64_t* work_first, std::int32_t spike_col, detclock* clk);

// ---- BTRAN ---------------------------------------------------------------

// y := c·B⁻¹ by row (c by basis column, copied into y first when distinct).
template <class V, class P>
void lu_btran(LuFactor<V, P>& f, double* y, const double* c, detclock* clk);
// result := input·B⁻¹ packed by row; result may be the input record.
template <class V, class P>
void lu_btran_sparse(LuFactor<V, P>& f, spx_svec* result, const spx_svec* input, detclock* clk);
// result := eᵢ·B⁻¹.
template <class V, class P>
void lu_btran_unit_sparse(LuFactor<V, P>& f, spx_svec* result, std::int32_t i, detclock* clk);
// result := eᵢ·B⁻¹ through the cached unit row.
template <class V, class P>
void lu_btran_row(LuFactor<V, P>& f, spx_svec* result, std::int32_t i, detclock* clk);
// `unit_row` := eᵢ·U⁻¹ by L position (cached per column).
template <class V, class P>
void lu_btran_unit(LuFactor<V, P>& f, std::int32_t i, detclock* clk);
// y += the basis-inverse row of the last pivot (times t after updates).
template <class V, class P>
void lu_btran_add_last_row(LuFactor<V, P>& f, double* y, std::int32_t r, detclock* clk,
                           double t);

// Kernels of the sparse BTRAN.
template <class V, class P>
void lu_btran_upper(LuFactor<V, P>& f, std::int32_t n, const std::int32_t* ind, const double* val,
                    V* w, std::int32_t* wlist, V* z, std::int32_t* zmarks, std::int32_t* count,
                    lu_ibuf* heap, detclock* clk);
template <class V, class P>
void lu_btran_upper_unit(LuFactor<V, P>& f, std::int32_t j, detclock* clk,
                         std::int64_t* work = nullptr);
template <class V, class P>
void lu_btran_lower(LuFactor<V, P>& f, spx_svec* result, V* w, std::int32_t n,
                    std::int32_t* list, V* rowwork, std::int32_t* marks, lu_ibuf* heap,
                    detclock* clk);
template <class V, class P>
void lu_btran_lower_accumulate(LuFactor<V, P>& f, double* target, V* w, std::int32_t n,
                               std::int32_t* list, V* rowwork, std::int32_t* marks,
                               lu_ibuf* heap, detclock* clk);
template <class V, class P>
void lu_btran_lower_counted(LuFactor<V, P>& f, spx_svec* result, V* w, std::int32_t n,
                            std::int32_t* list, V* rowwork, std::int32_t* marks, lu_ibuf* heap,
                            std::int64_t* work, detclock* clk);

// ---- paired BTRAN and counted rows ----------------------------------------

template <class V, class P>
void lu_btran_pair_row(LuFactor<V, P>& f, spx_svec* result1, std::int32_t r, double* result2,
                       const spx_hvec* second, detclock* clk);
template <class V, class P>
void lu_btran_pair_row_counted(LuFactor<V, P>& f, spx_svec* result1, std::int32_t r,
                               double* result2, const spx_hvec* second, std::int64_t* work_row,
                               std::int64_t* work_second, detclock* clk);
template <class V, class P>
void lu_btran_row_counted(LuFactor<V, P>& f, spx_svec* result, std::int32_t i,
                          std::int64_t* work, detclock* clk);
// w by basis column := reach counts of source (by row) through L and U,
// capped at m; source may be w.
template <class V, class P>
void lu_ftran_reach_count(LuFactor<V, P>& f, double* w, const double* source, detclock* clk);

// ---- factor queries --------------------------------------------------------

std::int32_t lu_max_size(const LuFactorBase* f);
std::int32_t lu_nontriangular_count(const LuFactorBase* f);
// After a factorization that repaired a singular basis: the positions where
// the repair put a slack or unit column that the head before it (old_head)
// did not hold. Such a column basic in place of a dependent one fixes its
// row's dual at zero. seen is a zeroed scratch of seen_size bytes over the
// columns, left zeroed. Marks each such position in marks with mark and
// returns how many were marked.
std::int32_t lu_repaired_positions(const zlmlp* lp, const std::int32_t* old_head, unsigned char* seen,
                                   std::int32_t seen_size, std::int32_t* marks, std::int32_t mark);
std::int64_t lu_basis_nnz_factored(const LuFactorBase* f);
std::int64_t lu_factor_nnz_factored(const LuFactorBase* f);
// The factor's order arrays: the L position of each row and the column at
// each U position.
void lu_get_permutations(const LuFactorBase* f, const std::int32_t** lpos_row, const std::int32_t** upos_col);
template <class V, class P>
void lu_scatter_inv_pivots(const LuFactor<V, P>& f, double* out, detclock* clk);
void lu_scatter_inv_pivots(LuFactorBase* f, double* out, detclock* clk);

// ---- condition estimate ----------------------------------------------------

// The basis as the estimate sees it: for each basis position the basic
// variable; a variable below ncols is a column of the matrix, any other the
// slack of row slack_row[v − ncols] (identity row when slack_row is null).
struct lu_basis_view {
    std::int32_t ncols;
    const std::int64_t* matbeg;
    const std::int32_t* matcnt;
    const std::int32_t* matind;
    const double* matval;
    const std::int32_t* head;
    const std::int32_t* slack_row;
};

// Estimate of ‖B‖∞·‖B⁻¹‖∞ on a record holding a factor; 0, or 1001.
template <class V, class P>
int lu_condition_estimate_core(zlmenv* env, LuFactor<V, P>& f, const lu_basis_view& basis,
                               double* out, double cap, detclock* clk);
// Problem-level entry: flushes, tests for a factor (1258) and dispatches.
int lu_condition_estimate(zlmenv* env, zlmlp* lp, double* out, double cap);
int lu_condition_estimate_d32(zlmenv* env, zlmlp* lp, double* out, double cap);
int lu_condition_estimate_x64(zlmenv* env, zlmlp* lp, double* out, double cap);
int lu_condition_estimate_x32(zlmenv* env, zlmlp* lp, double* out, double cap);

// ---- checked entry on a record of any copy ---------------------------------

// 1258 unless the record holds a valid factor (the held flag counts only
// for the condition estimate and quality reports): a stale factor would
// solve with the old basis and nothing downstream could tell.
inline int lu_solve_check(const LuFactorBase* f) {
    return (f == nullptr || f->factored == 0) ? 1258 : 0;
}

// The solves on a record of any copy: dispatched by its flags, refused with
// 1258 without a valid factor (nothing is then written).
#define ZELMO_LU_ANY(NAME, PARAMS, ARGS)                                   \
    inline int NAME PARAMS {                                               \
        if (int st = lu_solve_check(f); st != 0) return st;                \
        with_factor(*f, [&](auto& r) { NAME ARGS; });                      \
        return 0;                                                          \
    }
ZELMO_LU_ANY(lu_ftran, (LuFactorBase * f, double* x, const double* a, detclock* clk), (r, x, a, clk))
ZELMO_LU_ANY(lu_ftran_sparse, (LuFactorBase * f, spx_hvec* res, const spx_svec* col, detclock* clk),
             (r, res, col, clk))
ZELMO_LU_ANY(lu_ftran_packed,
             (LuFactorBase * f, spx_hvec* res, const spx_svec* col, std::int32_t sc, detclock* clk),
             (r, res, col, sc, clk))
ZELMO_LU_ANY(lu_ftran_counted,
             (LuFactorBase * f, spx_hvec* res, const spx_svec* col, std::int64_t* work, std::int32_t sc,
              detclock* clk),
             (r, res, col, work, sc, clk))
ZELMO_LU_ANY(lu_load_column, (LuFactorBase * f, const spx_svec* col, std::int32_t sc, detclock* clk),
             (r, col, sc, clk))
ZELMO_LU_ANY(lu_ftran_pair,
             (LuFactorBase * f, spx_hvec* r2, const spx_svec* b2, double* r1, const spx_svec* b1,
              std::int32_t sc, detclock* clk),
             (r, r2, b2, r1, b1, sc, clk))
ZELMO_LU_ANY(lu_ftran_pair_dense,
             (LuFactorBase * f, double* r1, const double* b1, spx_hvec* r2, const spx_svec* b2,
              std::int32_t sc, detclock* clk),
             (r, r1, b1, r2, b2, sc, clk))
ZELMO_LU_ANY(lu_ftran_pair_packed,
             (LuFactorBase * f, double* r1, double* b1, spx_hvec* r2, const spx_svec* b2,
              std::int32_t sc, detclock* clk),
             (r, r1, b1, r2, b2, sc, clk))
ZELMO_LU_ANY(lu_ftran_pair_counted,
             (LuFactorBase * f, spx_hvec* r2, const spx_svec* b2, double* r1, const spx_svec* b1,
              std::int64_t* wb, std::int64_t* wf, std::int32_t sc, detclock* clk),
             (r, r2, b2, r1, b1, wb, wf, sc, clk))
ZELMO_LU_ANY(lu_btran, (LuFactorBase * f, double* y, const double* c, detclock* clk), (r, y, c, clk))
ZELMO_LU_ANY(lu_btran_sparse, (LuFactorBase * f, spx_svec* res, const spx_svec* in, detclock* clk),
             (r, res, in, clk))
ZELMO_LU_ANY(lu_btran_unit_sparse, (LuFactorBase * f, spx_svec* res, std::int32_t i, detclock* clk),
             (r, res, i, clk))
ZELMO_LU_ANY(lu_btran_row, (LuFactorBase * f, spx_svec* res, std::int32_t i, detclock* clk),
             (r, res, i, clk))
ZELMO_LU_ANY(lu_btran_unit, (LuFactorBase * f, std::int32_t i, detclock* clk), (r, i, clk))
ZELMO_LU_ANY(lu_btran_add_last_row,
             (LuFactorBase * f, double* y, std::int32_t row, detclock* clk, double t),
             (r, y, row, clk, t))
ZELMO_LU_ANY(lu_btran_pair_row,
             (LuFactorBase * f, spx_svec* r1, std::int32_t row, double* r2, const spx_hvec* sec,
              detclock* clk),
             (r, r1, row, r2, sec, clk))
ZELMO_LU_ANY(lu_btran_pair_row_counted,
             (LuFactorBase * f, spx_svec* r1, std::int32_t row, double* r2, const spx_hvec* sec,
              std::int64_t* wr, std::int64_t* ws, detclock* clk),
             (r, r1, row, r2, sec, wr, ws, clk))
ZELMO_LU_ANY(lu_btran_row_counted,
             (LuFactorBase * f, spx_svec* res, std::int32_t i, std::int64_t* work, detclock* clk),
             (r, res, i, work, clk))
ZELMO_LU_ANY(lu_ftran_reach_count, (LuFactorBase * f, double* w, const double* src, detclock* clk),
             (r, w, src, clk))
#undef ZELMO_LU_ANY

// Per-copy names that other areas call: the canonical solve on the record
// of copy B (_d32), C (_x64) or D (_x32).
#define ZELMO_LU_SOLVE_COPY(SFX, T)                                                                \
    inline void lu_ftran_##SFX(T* f, double* x, const double* a, detclock* c) {                   \
        lu_ftran(*f, x, a, c);                                                                     \
    }                                                                                              \
    inline void lu_ftran_sparse_##SFX(T* f, spx_hvec* r, const spx_svec* a, detclock* c) {        \
        lu_ftran_sparse(*f, r, a, c);                                                              \
    }                                                                                              \
    inline std::int32_t lu_ftran_packed_##SFX(T* f, spx_hvec* r, const spx_svec* a, std::int32_t sc, \
                                              detclock* c) {                                       \
        return lu_ftran_packed(*f, r, a, sc, c);                                                   \
    }                                                                                              \
    inline void lu_ftran_counted_##SFX(T* f, spx_hvec* r, const spx_svec* a, std::int64_t* w,     \
                                       std::int32_t sc, detclock* c) {                             \
        lu_ftran_counted(*f, r, a, w, sc, c);                                                      \
    }                                                                                              \
    inline void lu_load_column_##SFX(T* f, const spx_svec* a, std::int32_t sc, detclock* c) {     \
        lu_load_column(*f, a, sc, c);                                                              \
    }                                                                                              \
    inline void lu_ftran_pair_##SFX(T* f, spx_hvec* r2, const spx_svec* b2, double* r1,           \
                                    const spx_svec* b1, std::int32_t sc, detclock* c) {            \
        lu_ftran_pair(*f, r2, b2, r1, b1, sc, c);                                                  \
    }                                                                                              \
    inline void lu_ftran_pair_dense_##SFX(T* f, double* r1, const double* b1, spx_hvec* r2,       \
                                          const spx_svec* b2, std::int32_t sc, detclock* c) {      \
        lu_ftran_pair_dense(*f, r1, b1, r2, b2, sc, c);                                            \
    }                                                                                              \
    inline void lu_ftran_pair_packed_##SFX(T* f, double* r1, double* b1, spx_hvec* r2,            \
                                           const spx_svec* b2, std::int32_t sc, detclock* c) {     \
        lu_ftran_pair_packed(*f, r1, b1, r2, b2, sc, c);                                           \
    }                                                                                              \
    inline void lu_ftran_pair_counted_##SFX(T* f, spx_hvec* r2, const spx_svec* b2, double* r1,   \
                                            const spx_svec* b1, std::int64_t* wb,                  \
                                            std::int64_t* wf, std::int32_t sc, detclock* c) {      \
        lu_ftran_pair_counted(*f, r2, b2, r1, b1, wb, wf, sc, c);                                  \
    }                                                                                              \
    inline void lu_btran_##SFX(T* f, double* y, const double* a, detclock* c) {                   \
        lu_btran(*f, y, a, c);                                                                     \
    }                                                                                              \
    inline void lu_btran_sparse_##SFX(T* f, spx_svec* r, const spx_svec* a, detclock* c) {        \
        lu_btran_sparse(*f, r, a, c);                                                              \
    }                                                                                              \
    inline void lu_btran_unit_sparse_##SFX(T* f, spx_svec* r, std::int32_t i, detclock* c) {      \
        lu_btran_unit_sparse(*f, r, i, c);                                                         \
    }                                                                                              \
    inline void lu_btran_row_##SFX(T* f, spx_svec* r, std::int32_t i, detclock* c) {              \
        lu_btran_row(*f, r, i, c);                                                                 \
    }                                                                                              \
    inline void lu_btran_unit_##SFX(T* f, std::int32_t i, detclock* c) { lu_btran_unit(*f, i, c); } \
    inline void lu_btran_add_last_row_##SFX(T* f, double* y, std::int32_t r, detclock* c,          \
                                            double t) {                                            \
        lu_btran_add_last_row(*f, y, r, c, t);                                                     \
    }                                                                                              \
    inline void lu_btran_pair_row_##SFX(T* f, spx_svec* r1, std::int32_t r, double* r2,           \
                                        const spx_hvec* s, detclock* c) {                          \
        lu_btran_pair_row(*f, r1, r, r2, s, c);                                                    \
    }                                                                                              \
    inline void lu_btran_pair_row_counted_##SFX(T* f, spx_svec* r1, std::int32_t r, double* r2,   \
                                                const spx_hvec* s, std::int64_t* wr,               \
                                                std::int64_t* ws, detclock* c) {                   \
        lu_btran_pair_row_counted(*f, r1, r, r2, s, wr, ws, c);                                    \
    }                                                                                              \
    inline void lu_btran_row_counted_##SFX(T* f, spx_svec* r, std::int32_t i, std::int64_t* w,    \
                                           detclock* c) {                                          \
        lu_btran_row_counted(*f, r, i, w, c);                                                      \
    }                                                                                              \
    inline void lu_ftran_reach_count_##SFX(T* f, double* w, const double* s, detclock* c) {       \
        lu_ftran_reach_count(*f, w, s, c);                                                         \
    }                                                                                              \
    inline std::int32_t lu_max_size_##SFX(const T* f) { return lu_max_size(f); }                  \
    inline std::int32_t lu_nontriangular_count_##SFX(const T* f) {                                \
        return lu_nontriangular_count(f);                                                          \
    }                                                                                              \
    inline std::int64_t lu_basis_nnz_factored_##SFX(const T* f) { return f->basis_nnz_factored; } \
    inline std::int64_t lu_factor_nnz_factored_##SFX(const T* f) { return f->factor_nnz_factored; } \
    inline void lu_get_permutations_##SFX(const T* f, const std::int32_t** a,                      \
                                          const std::int32_t** b) {                                \
        lu_get_permutations(f, a, b);                                                              \
    }                                                                                              \
    inline void lu_scatter_inv_pivots_##SFX(const T* f, double* out, detclock* c) {                \
        lu_scatter_inv_pivots(*f, out, c);                                                         \
    }
ZELMO_LU_SOLVE_COPY(d32, LuFactorB)
ZELMO_LU_SOLVE_COPY(x64, LuFactorC)
ZELMO_LU_SOLVE_COPY(x32, LuFactorD)
#undef ZELMO_LU_SOLVE_COPY

}  // namespace zelmo

