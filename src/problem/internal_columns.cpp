// Internal columns beside the caller's: one range column per ranged row
// (with real storage: a single entry -1 in its row) and one implicit slack
// column per 'L' or 'G' row (kept as the slack list only). The same pass
// keeps the column ends and clamps the bounds to plus or minus 1e20.
#include "env/env.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"
#include "simplex/simplex.hpp"

namespace zelmo {

namespace {

// Covers the half-open range first..last-1 and needs colend allocated already. Each bound is
// limited on its own side only: a lower bound of -1e30 becomes -1e20, while a large positive lower
// bound stays as it is.
void end_and_clamp(lp_data* d, std::int32_t first, std::int32_t last) {
    for (std::int32_t j = first; j < last; ++j) {
        if (d->lb[j] < -kInfBound) d->lb[j] = -kInfBound;
        if (d->ub[j] > kInfBound) d->ub[j] = kInfBound;
        d->colend[j] = d->matbeg[j] + d->matcnt[j];
    }
}

}  // namespace

int lp_add_range_columns(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    lp_data* d = lp->data;
    const bool fresh_ends = d->colend == nullptr;
    if (fresh_ends && (d->colend = blk_alloc<std::int64_t>(env_allocator(env), d->colcap)) == nullptr)
        return ZLMERR_NO_MEMORY;
    // The columns are written behind the caller's columns first; the counts
    // change only once everything succeeded, so a failure leaves the range
    // columns to be built again.
    std::int32_t k = d->ncols;
    if (d->rngval != nullptr) {
        // The new entries go straight behind the last caller column, which relies on columns being
        // stored in order. If that column begins at 10 and holds 4 entries, the first range entry
        // lands at 14.
        std::int64_t p = d->ncols > 0 ? d->matbeg[d->ncols - 1] + d->matcnt[d->ncols - 1] : 0;
        const bool scaled = lp_is_scaled(lp);
        for (std::int32_t i = 0; i < d->nrows; ++i) {
            if (d->sense[i] != 'R') continue;
            // Nothing is grown here, so both limits are tested before each write: k indexes the
            // column arrays and p the matrix arrays.
            if (k >= d->colcap || p >= d->nzcap) {
                clk_charge_env(env, 8 * static_cast<std::uint64_t>(d->nrows));
                return kErrRangeColumnsDontFit;
            }
            d->matbeg[k] = p;
            d->matcnt[k] = 1;
            d->matind[p] = i;
            d->matval[p] = -1.0;
            d->obj[k] = 0.0;
            if (scaled && d->colscale_store != nullptr && d->rowscale_store != nullptr)
                d->colscale_store[k] = 1.0 / d->rowscale_store[i];
            double r = d->rngval[i];
            if (scaled) {
                // An infinite range must skip the scaling: 1e20 times a factor of 0.5 would give
                // 5e19, which no longer counts as infinite.
                if (r >= kInfBound) r = kInfBound;
                else if (r <= -kInfBound) r = -kInfBound;
                else r *= d->colscale[k];
            }
            // With its -1 entry the column lets the row activity move away from the right-hand
            // side. A range of 5 gives bounds 0..5, a range of -3 gives -3..0, and a zero range
            // fixes the column at 0.
            d->lb[k] = r > 0 ? 0.0 : r;
            d->ub[k] = r > 0 ? r : 0.0;
            if (d->ctype != nullptr) d->ctype[k] = 'C';
            ++k;
            ++p;
        }
        clk_charge_env(env, 8 * static_cast<std::uint64_t>(d->nrows));
    }
    if (k > d->ncols && lp->q_obj != nullptr) {
        if (int rc = qp_cover_range_columns(lp, k, clk_current(env)); rc != 0) return rc;
        clk_charge_env(env, 2 * static_cast<std::uint64_t>(k - d->ncols));
    }
    // A colend allocated in this call has no entries yet, so the pass then takes in the caller's
    // columns too.
    const std::int32_t first = fresh_ends ? 0 : d->ncols;
    d->ncols_rng = k;
    d->ncols_dropped = 0;
    end_and_clamp(d, first, k);
    clk_charge_env(env, 5 * static_cast<std::uint64_t>(k - first));
    return 0;
}

int lp_set_column_ends(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    lp_data* d = lp->data;
    if (d->colend == nullptr) {
        if (d->colcap < 0) return ZLMERR_NO_MEMORY;
        d->colend = blk_alloc<std::int64_t>(env_allocator(env), d->colcap);
        if (d->colend == nullptr) return ZLMERR_NO_MEMORY;
    }
    end_and_clamp(d, 0, d->ncols_rng);
    clk_charge_env(env, 5 * static_cast<std::uint64_t>(d->ncols_rng));
    return 0;
}

// Run this after the range columns are counted, because ncols_slk is built on ncols_rng. Senses L,
// R, G, E give rows 0 and 2 with signs 1 and -1; with ncols_rng at 6, ncols_slk becomes 8.
int lp_build_slack_list(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    lp_data* d = lp->data;
    // The two arrays are used in parallel, so they are replaced together. Their rowcap size leaves
    // room for a slack on every row.
    if (d->slack_rows == nullptr || d->slack_sign == nullptr) {
        mem_allocator* a = env_allocator(env);
        mem_free_and_null(a, &d->slack_rows);
        mem_free_and_null(a, &d->slack_sign);
        d->slack_rows = blk_alloc<std::int32_t>(a, d->rowcap);
        d->slack_sign = blk_alloc<double>(a, d->rowcap);
        if (d->slack_rows == nullptr || d->slack_sign == nullptr) {
            // Neither array is kept alone, so a later call starts the allocation afresh.
            mem_free_and_null(a, &d->slack_rows);
            mem_free_and_null(a, &d->slack_sign);
            return ZLMERR_NO_MEMORY;
        }
    }
    std::int32_t n = 0;
    for (std::int32_t i = 0; i < d->nrows; ++i) {
        if (d->sense[i] == 'L') {
            d->slack_rows[n] = i;
            d->slack_sign[n++] = 1.0;
        } else if (d->sense[i] == 'G') {
            d->slack_rows[n] = i;
            d->slack_sign[n++] = -1.0;
        }
    }
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(d->nrows));
    d->ncols_slk = d->ncols_rng + n;
    spx_drop_unit_columns(lp);
    d->slacks_valid = 1;
    return 0;
}

void lp_reset_internal_columns(zlmlp* lp, std::int32_t s) {
    lp_data* d = lp->data;
    d->slacks_valid = 0;
    // This must read ncols_rng before it is set back below. With ncols 5, ncols_rng 7 and s 3, the
    // dropped count grows by 5.
    d->ncols_dropped += d->ncols_rng - d->ncols + s;
    d->ncols_slk -= s;
    d->ncols_cur = d->ncols_slk;
    d->ncols_rng = d->ncols;
}

// Only the flag changes; the arrays and counts stay, and lp_build_slack_list refills the same
// arrays and sets the flag again.
void lp_clear_slack_flag(zlmlp* lp) { lp->data->slacks_valid = 0; }

}  // namespace zelmo
