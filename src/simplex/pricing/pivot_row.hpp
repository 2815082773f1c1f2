// Pivot rows of a simplex run over the problem's row-wise matrix of the
// nonbasic columns: the matrix is refilled after each factorization (and
// after basis changes the run did not make itself) and kept in step with
// the run's own pivots between; the columns it does not hold (fixed
// columns taken out of the simplex, unit columns) are kept row-wise beside
// it, so that every nonbasic column of the run gets its entry.
#pragma once

#include <cstdint>

#include "simplex/spx_vectors.hpp"

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct detclock;

struct pivot_row_work {
    std::int32_t n = 0;                  // columns of the run
    // Per column: stored negated in the plain form. The statuses may move
    // between bounds without the matrix being told (bound flips, phase
    // changes); the row is unsigned with the sign it was stored with.
    unsigned char* stored_upper = nullptr;
    // Row-wise entries of the run's columns the matrix does not hold.
    std::int64_t* extra_start = nullptr;  // m + 1
    std::int32_t* extra_col = nullptr;
    double* extra_val = nullptr;
    std::int64_t extra_cap = 0;
    std::int32_t m = 0;
    // The factorization and the basis-change count the matrix was filled
    // or last kept at (-1: never).
    std::int64_t factor_stamp = -1;
    std::int64_t basis_stamp = -1;
    // Per column as the matrix was last filled or kept by this run: bit 0
    // the matrix takes the column when filled, bit 1 the column is basic
    // (and so out of the matrix). With the matrix's fill id and edit count
    // they tell whether a refill after a factorization would give the same
    // matrix, when the factorization left the basis as it was. Entries
    // past the slacks stay zero.
    unsigned char* held = nullptr;
    std::uint64_t fill_id = 0;
    std::uint64_t edits = 0;
    // Set by a run that holds every column outside the matrix fixed (the
    // dual: equality rows' logicals fixed at zero, fixed columns taken
    // out). Such a column never enters and no choice reads its entry of
    // the pivot row, so the extras leave it out; once nonbasic its reduced
    // cost goes stale and is computed afresh where it is read.
    std::int32_t skip_fixed = 0;
};

// Whether the problem's row-wise matrix takes column j when it is filled
// (a column in play, not left out as fixed).
bool spx_rowmat_holds(const zlmlp* lp, std::int32_t j);

// Arrays for n columns over the problem's rows; 0 or 1001.
int spx_pivrow_open(zlmenv* env, zlmlp* lp, pivot_row_work* w, std::int32_t n);
// Frees the arrays; the problem's matrix is left to be refilled by its
// next user, since the run's statuses may have moved under it.
void spx_pivrow_close(zlmenv* env, zlmlp* lp, pivot_row_work* w);
// Refills the matrix when it is missing, invalid, older than the last
// factorization, or (basis_changes >= 0) when the basis changed since the
// run last kept it; a matrix that only this run edited since it was filled
// and whose columns still match the statuses is kept as it is instead.
// 0, 1001 or 1009.
int spx_pivrow_sync(zlmenv* env, zlmlp* lp, pivot_row_work* w, std::int64_t basis_changes);
// alpha_j = rho^T a_j, unsigned, for every nonbasic column of the run,
// into val (zero on entry) with the columns listed in ind; a sum that
// cancels exactly stays listed with a tiny value. Returns the matrix
// entries touched; the kernels charge their ticks. With raw, a row the
// kernel leaves unfinished (see spx_price_row_alpha) is handed back as it
// is, with *raw set, for its reader to finish over w->stored_upper.
std::int64_t spx_pivrow_compute(zlmlp* lp, pivot_row_work* w, const spx_svec* rho, double* val,
                                std::int32_t* ind, std::int32_t* count, detclock* clock,
                                bool* raw = nullptr);
// Whether the pivot rows leave column j out (nonbasic, its reduced cost is
// not kept up to date by the run): under skip_fixed, a column the last
// fill did not take, whose held entry has bit 0 clear (the entries past
// the slacks are never written and so stay clear).
inline bool spx_pivrow_skipped(const pivot_row_work* w, std::int32_t j) {
    if (w->skip_fixed == 0 || w->factor_stamp < 0 || j < 0 || j >= w->n) return false;
    return (w->held[j] & 1) == 0;
}
// The run's pivot: q entered the basis, leaving left it with its status
// set; basis_changes is the run's count after it (-1 when unused).
void spx_pivrow_basis_change(zlmlp* lp, pivot_row_work* w, std::int32_t q, std::int32_t leaving,
                             std::int64_t basis_changes, detclock* clock);

}  // namespace zelmo
