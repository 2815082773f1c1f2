// Pivot rows over the problem's row-wise matrix of the nonbasic columns.
// The matrix holds the nonbasic columns in play and is kept in step with
// the run's pivots (the entering column removed, the leaving one added), so
// that a pivot row touches only nonbasic entries of the rows where rho is
// nonzero; the kernel chooses between its sparse and its dense route. A
// factorization may repair the basis behind the run's back, so the matrix
// is refilled from the statuses after each one.
#include "simplex/pricing/pivot_row.hpp"

#include <algorithm>
#include <cmath>

#include "problem/block_alloc.hpp"
#include "simplex/basis_solves.hpp"
#include "simplex/spx_kernels.hpp"

namespace zelmo {

namespace {

constexpr double kCancelled = spxk::kCancelledEntry;

void free_extras(mem_allocator* a, pivot_row_work* w) {
    mem_free_and_null(a, &w->extra_col);
    mem_free_and_null(a, &w->extra_val);
    w->extra_cap = 0;
}

bool stored_negated(const zlmlp* lp, std::int32_t j) {
    return j < lp->data->ncols_rng && lp->solution->vstat[j] == kAtUpper;
}

// Calls f on each column of the run the matrix does not hold, in
// increasing order: a flagged structural or range column that the full
// test of spx_rowmat_holds turns away, then every column past the slacks.
// Slacks are always held, and without flags so is every structural one,
// so those ranges are not walked column by column at all.
template <class F>
void for_each_extra(const zlmlp* lp, const pivot_row_work* w, F&& f) {
    const lp_data* d = lp->data;
    const std::int32_t n = w->n;
    const std::int32_t* flags = spxk::col_flags(lp);
    if (flags != nullptr) {
        const std::int32_t end = d->ncols_rng < n ? d->ncols_rng : n;
        for (std::int32_t j = 0; j < end; ++j)
            if (flags[j] == kColFixedOut && !spx_rowmat_holds(lp, j)) f(j);
    }
    for (std::int32_t j = d->ncols_slk; j < n; ++j) f(j);
}

// Bit 0: the matrix takes column j when filled; bit 1: j is basic.
unsigned char held_code(const zlmlp* lp, const std::int32_t* flags, std::int32_t j, bool basic) {
    const bool holds = flags == nullptr || j >= lp->data->ncols_rng || flags[j] != kColFixedOut || spx_rowmat_holds(lp, j);
    return static_cast<unsigned char>((holds ? 1 : 0) | (basic ? 2 : 0));
}

std::int32_t held_count(const zlmlp* lp, const pivot_row_work* w) {
    return w->n < lp->data->ncols_slk ? w->n : lp->data->ncols_slk;
}

// Whether the matrix as this run last left it is what a refill would give:
// the same fill, edited by nobody else, in the plain form, outside a MIP
// node whose link hands the fill the search's global bounds (they decide
// what the fill takes), the factor's
// precision unchanged, and every column in or out of it as its status and
// flag say now. The order of the entries within a row may differ from a
// fresh fill; the set and the signs are the same.
bool keeps_matrix(const zlmlp* lp, const pivot_row_work* w, std::uint64_t* ticks) {
    const rowwise_matrix* r = lp->rowwise;
    if (r == nullptr || !r->valid || r->sections != 0 || w->factor_stamp < 0 || w->held == nullptr) return false;
    if (r->fill_id != w->fill_id || r->edits != w->edits) return false;
    if (lp->node_link != nullptr && lp->node_link->link != nullptr) return false;
    if ((spx_factor_extended(lp) != 0) != (r->xacc != nullptr)) return false;
    const std::int32_t* flags = spxk::col_flags(lp);
    const std::int32_t* vstat = lp->solution->vstat;
    const unsigned char* held = w->held;
    const std::int32_t count = held_count(lp, w);
    *ticks += 2 * static_cast<std::uint64_t>(count);
    // held_code column by column, without a branch where it cannot but
    // say "held": past the range columns and wherever the flag is not
    // fixed-out (after every factorization this reads every column).
    const std::int32_t flagged = flags == nullptr ? 0 : std::min(count, lp->data->ncols_rng);
    bool same = true;
    for (std::int32_t j = 0; j < flagged; ++j) {
        const bool basic = vstat[j] == kBasic;
        const unsigned char code = flags[j] != kColFixedOut ? static_cast<unsigned char>(basic ? 3 : 1)
                                                            : held_code(lp, flags, j, basic);
        same &= held[j] == code;
    }
    for (std::int32_t j = flagged; j < count; ++j) same &= held[j] == (vstat[j] == kBasic ? 3 : 1);
    return same;
}

void record_held(const zlmlp* lp, pivot_row_work* w) {
    const std::int32_t* flags = spxk::col_flags(lp);
    const std::int32_t* vstat = lp->solution->vstat;
    const std::int32_t count = held_count(lp, w);
    for (std::int32_t j = 0; j < count; ++j) w->held[j] = held_code(lp, flags, j, vstat[j] == kBasic);
    w->fill_id = lp->rowwise->fill_id;
    w->edits = lp->rowwise->edits;
}

// Row-wise entries of the run's columns the matrix does not hold, counted,
// then placed (row starts shifted back after the placing pass). With
// skip_fixed there are none to place: a basic such column needs no entry,
// and once it leaves it is a nonbasic fixed column; the held codes tell
// which columns were left out. The charge stays that of the walk.
int fill_extras(zlmenv* env, zlmlp* lp, pivot_row_work* w, std::uint64_t* ticks) {
    const lp_data* d = lp->data;
    const std::int32_t m = d->nrows;
    std::int64_t* s = w->extra_start;
    for (std::int32_t i = 0; i <= m; ++i) s[i] = 0;
    std::int64_t count = 0;
    if (w->skip_fixed != 0) {
        *ticks += 2 * static_cast<std::uint64_t>(w->n) + 3 * static_cast<std::uint64_t>(m);
        return 0;
    }
    for_each_extra(lp, w, [&](std::int32_t j) {
        const spx_svec c = spxk::column(lp, j);
        for (std::int32_t k = 0; k < c.count; ++k) ++s[c.ind[k] + 1];
        count += c.count;
    });
    *ticks += 2 * static_cast<std::uint64_t>(w->n) + 3 * static_cast<std::uint64_t>(m) + 4 * static_cast<std::uint64_t>(count);
    if (count > w->extra_cap) {
        mem_allocator* a = spxk::alloc(env);
        free_extras(a, w);
        w->extra_col = blk_alloc<std::int32_t>(a, count);
        w->extra_val = blk_alloc<double>(a, count);
        if (w->extra_col == nullptr || w->extra_val == nullptr) {
            free_extras(a, w);
            return ZLMERR_NO_MEMORY;
        }
        w->extra_cap = count;
    }
    for (std::int32_t i = 0; i < m; ++i) s[i + 1] += s[i];
    if (count == 0) return 0;
    std::int32_t* extra_col = w->extra_col;
    double* extra_val = w->extra_val;
    for_each_extra(lp, w, [&](std::int32_t j) {
        const spx_svec c = spxk::column(lp, j);
        for (std::int32_t k = 0; k < c.count; ++k) {
            const std::int64_t p = s[c.ind[k]]++;
            extra_col[p] = j;
            extra_val[p] = c.val[k];
        }
    });
    for (std::int32_t i = m; i > 0; --i) s[i] = s[i - 1];
    s[0] = 0;
    return 0;
}

// The hybrid kernel's entries are -sigma_j (rho^T a_j), sigma_j = -1 for a
// column stored (plain form) or found (sections form) at its upper bound;
// exact cancellations and zeros leave the list. The form is chosen once,
// outside the pass over the row.
void unsign_row(const rowwise_matrix* r, const std::int32_t* vstat, const unsigned char* stored_upper,
                std::int32_t listed, std::int32_t* ind, double* val, std::int32_t* count) {
    if (r->sections != 0)
        *count = spxk::unsign_listed(listed, ind, val, [vstat](std::int32_t j) { return vstat[j] == kAtUpper; });
    else
        *count = spxk::unsign_listed(listed, ind, val, [stored_upper](std::int32_t j) { return stored_upper[j] != 0; });
}

}  // namespace

int spx_pivrow_open(zlmenv* env, zlmlp* lp, pivot_row_work* w, std::int32_t n) {
    spx_pivrow_close(env, nullptr, w);
    mem_allocator* a = spxk::alloc(env);
    w->n = n;
    w->m = lp->data->nrows;
    // The three per-run arrays come from one zeroed block: a run of a small
    // LP (a Benders block's visit, a node re-solve of a few pivots) pays
    // for its allocations as much as for its pivots. extra_start owns the
    // block and is carved first, on the block's own alignment.
    const auto cols = static_cast<std::uint64_t>(n > 0 ? n : 1);
    const auto starts = static_cast<std::uint64_t>(w->m) + 1;
    std::uint64_t total = 0;
    if (mem_size_add1(&total, sizeof(std::int64_t), starts) == 0 || mem_size_add1(&total, 1, cols) == 0 ||
        mem_size_add1(&total, 1, cols) == 0)
        return ZLMERR_NO_MEMORY;
    auto* block = static_cast<char*>(mem_calloc(a, 1, total));
    if (block == nullptr) {
        spx_pivrow_close(env, nullptr, w);
        return ZLMERR_NO_MEMORY;
    }
    mem_carver carve{block};
    w->extra_start = static_cast<std::int64_t*>(carve.take(sizeof(std::int64_t), starts));
    w->stored_upper = static_cast<unsigned char*>(carve.take(1, cols));
    w->held = static_cast<unsigned char*>(carve.take(1, cols));
    return 0;
}

void spx_pivrow_close(zlmenv* env, zlmlp* lp, pivot_row_work* w) {
    mem_allocator* a = spxk::alloc(env);
    // The statuses moved between bounds without the matrix negating its
    // columns: whoever reads it next refills it.
    if (lp != nullptr && w->factor_stamp >= 0) spx_rowmat_invalidate(lp);
    // stored_upper and held live in extra_start's block.
    mem_free_and_null(a, &w->extra_start);
    free_extras(a, w);
    *w = pivot_row_work{};
}

int spx_pivrow_sync(zlmenv* env, zlmlp* lp, pivot_row_work* w, std::int64_t basis_changes) {
    const spx_work* sw = lp->spx_work;
    const std::int64_t factors = sw != nullptr ? sw->factor_count : 0;
    const rowwise_matrix* r = lp->rowwise;
    if (r != nullptr && r->valid && w->factor_stamp == factors && (basis_changes < 0 || w->basis_stamp == basis_changes))
        return 0;
    std::uint64_t kept_ticks = 0;
    if (keeps_matrix(lp, w, &kept_ticks)) {
        clk_charge_env(env, kept_ticks);
        w->factor_stamp = factors;
        w->basis_stamp = basis_changes;
        return 0;
    }
    spx_rowmat_invalidate(lp);
    if (int rc = spx_rowmat_build(env, lp); rc != 0) return rc;
    // Read once: the byte stores below may alias anything, which would
    // have the loop reload the problem's records per column.
    const std::int32_t ncols_rng = lp->data->ncols_rng;
    const std::int32_t* vstat = lp->solution->vstat;
    unsigned char* stored_upper = w->stored_upper;
    for (std::int32_t j = 0; j < w->n; ++j) stored_upper[j] = j < ncols_rng && vstat[j] == kAtUpper ? 1 : 0;
    std::uint64_t ticks = 0;
    if (int rc = fill_extras(env, lp, w, &ticks); rc != 0) return rc;
    record_held(lp, w);
    clk_charge_env(env, ticks + kept_ticks + 2 * static_cast<std::uint64_t>(held_count(lp, w)));
    w->factor_stamp = factors;
    w->basis_stamp = basis_changes;
    return 0;
}

std::int64_t spx_pivrow_compute(zlmlp* lp, pivot_row_work* w, const spx_svec* rho, double* val,
                                std::int32_t* ind, std::int32_t* count, detclock* clock, bool* raw) {
    const rowwise_matrix* r = lp->rowwise;
    const std::int32_t* vstat = lp->solution->vstat;
    spx_hvec row{lp->data->ncols_slk, 0, 0, ind, val};
    std::int64_t work = 0;
    std::int32_t c = 0;
    std::int32_t listed = 0;
    // Without columns outside the matrix the pass over rho is skipped.
    const bool extras = w->extra_start[w->m] > 0;
    if (raw != nullptr) *raw = false;
    if (r->sections == 0 && !(r->xacc != nullptr && r->xacc_count >= row.dim)) {
        // The kernel signs and cleans the row as it finishes it, or leaves
        // that to the reader when nothing is added to the row after it.
        spx_price_row_alpha(&row, rho, r, vstat, w->stored_upper, &listed, &work, clock, extras ? nullptr : raw);
        c = row.count;
    } else {
        spx_price_row_hybrid(&row, rho, r, vstat, &work, clock);
        listed = row.count;
        unsign_row(r, vstat, w->stored_upper, listed, ind, val, &c);
    }
    std::uint64_t ticks = 2 * static_cast<std::uint64_t>(listed);
    const std::int32_t first_extra = c;
    const std::int32_t rho_rows = extras ? rho->count : 0;
    for (std::int32_t k = 0; k < rho_rows; ++k) {
        const std::int32_t i = rho->ind[k];
        const double y = rho->val[k];
        const std::int64_t b = w->extra_start[i], e = w->extra_start[i + 1];
        if (b == e || y == 0.0) continue;
        for (std::int64_t p = b; p < e; ++p) {
            const std::int32_t j = w->extra_col[p];
            if (vstat[j] == kBasic) continue;
            if (val[j] == 0.0) ind[c++] = j;
            val[j] += y * w->extra_val[p];
            if (val[j] == 0.0) val[j] = kCancelled;
        }
        work += e - b;
        ticks += 3 * static_cast<std::uint64_t>(e - b);
    }
    if (c > first_extra) {
        std::int32_t kept = first_extra;
        for (std::int32_t k = first_extra; k < c; ++k) {
            const std::int32_t j = ind[k];
            if (std::fabs(val[j]) == kCancelled) val[j] = 0.0;
            else ind[kept++] = j;
        }
        c = kept;
    }
    *count = c;
    spxk::charge(clock, ticks);
    return work;
}

void spx_pivrow_basis_change(zlmlp* lp, pivot_row_work* w, std::int32_t q, std::int32_t leaving,
                             std::int64_t basis_changes, detclock* clock) {
    w->basis_stamp = basis_changes;
    // A matrix the run never filled, or one a factorization since made
    // stale, is refilled before its next use.
    rowwise_matrix* r = lp->rowwise;
    const spx_work* sw = lp->spx_work;
    if (w->factor_stamp < 0 || w->factor_stamp != (sw != nullptr ? sw->factor_count : 0)) return;
    if (r == nullptr || !r->valid || r->sections != 0) return;
    const std::int32_t* flags = spxk::col_flags(lp);
    // The plain-form upkeep passes over flagged columns; one the matrix
    // holds all the same (kept by a MIP's global bounds) needs a refill.
    auto upkeep_skips = [&](std::int32_t j) {
        return j >= 0 && j < lp->data->ncols_rng && flags != nullptr && flags[j] == kColFixedOut && spx_rowmat_holds(lp, j);
    };
    if (upkeep_skips(q) || upkeep_skips(leaving)) {
        spx_rowmat_invalidate(lp);
        return;
    }
    // The edits are this run's own when the matrix is as the run last left
    // it; otherwise the stamps stay behind and the next sync refills.
    const bool own = r->fill_id == w->fill_id && r->edits == w->edits;
    if (q >= 0 && spx_rowmat_holds(lp, q)) spx_rowmat_remove_column(lp, q, clock);
    if (leaving >= 0 && spx_rowmat_holds(lp, leaving)) {
        spx_rowmat_add_column(lp, leaving, clock);
        w->stored_upper[leaving] = stored_negated(lp, leaving) ? 1 : 0;
    }
    if (!own || w->held == nullptr) return;
    w->edits = r->edits;
    const std::int32_t count = held_count(lp, w);
    if (q >= 0 && q < count) w->held[q] = held_code(lp, flags, q, true);
    if (leaving >= 0 && leaving < count) w->held[leaving] = held_code(lp, flags, leaving, false);
}

}  // namespace zelmo
