// Learned bound-literal rows carried from a searched problem into the
// newer reduced problem its presolve made. A literal on a kept column is
// renamed; a literal on a column presolve fixed is decided by the bound it
// was fixed at: a true one satisfies the row, which is then dropped, and a
// false one leaves it. A row left with one literal is a bound of the newer
// problem, and a row left with none proves that nothing better than the
// cutoff remains.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "mip/cuts/bound_rows/bound_row_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/search.hpp"
#include "presolve/postsolve/post_queries.hpp"
#include "presolve/presolve.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// The literal's truth with its column fixed at v.
bool literal_holds_at(char sense, double value, double v) { return brow_literal_state(sense, value, v, v) == 1; }

// The rows that keep two or more literals, gathered before anything of
// the newer problem changes.
struct carried_rows {
    env_array<std::int64_t> begin;
    env_array<std::int32_t> cols;
    env_array<double> vals;
    env_array<char> senses;
    carried_rows(zlmenv* env, std::int32_t rows, std::int64_t entries)
        : begin(env, rows + 1), cols(env, entries), vals(env, entries), senses(env, entries) {}
    bool ok() const { return begin.p != nullptr && cols.p != nullptr && vals.p != nullptr && senses.p != nullptr; }
};

// The newer problem's learned store, made when absent.
int newer_store(zlmenv* env, zlmlp* newer, std::int32_t rows, std::int64_t entries, bound_row_store** out) {
    if (newer->mip == nullptr)
        if (int rc = mip_ext_create(env, newer); rc != 0) return rc;
    if (newer->mip->solve_state == nullptr)
        if (int rc = bc_state_create(env, newer, 0, 1, nullptr); rc != 0) return rc;
    mip_solve_state* ns = newer->mip->solve_state;
    if (ns->learned_rows == nullptr)
        if (int rc = brow_store_create_sized(env, &ns->learned_rows, newer->data->ncols, std::max(rows, 50),
                                             std::max<std::int64_t>(entries, 500));
            rc != 0)
            return rc;
    *out = ns->learned_rows;
    return 0;
}

int translate_clauses(zlmenv* env, zlmlp* red, zlmlp* newer, bound_row_store* source, const std::int32_t* status) {
    const lp_data* rd = red->data;
    const lp_data* nd = newer->data;
    const bool red_scaled = rd->colscale != nullptr && lp_is_scaled(red);
    const bool new_scaled = nd->colscale != nullptr && lp_is_scaled(newer);
    brow_store_read_lock(env, source);
    const std::int32_t rows = source->nrows;
    const std::int64_t entries = brow_store_entry_count(source);
    if (rows == 0) {
        brow_store_read_unlock(source);
        return 0;
    }
    carried_rows kept(env, rows, std::max<std::int64_t>(entries, 1));
    // Bounds of the newer problem in its own (unscaled) values.
    env_array<double> lb(env, std::max(nd->ncols, 1)), ub(env, std::max(nd->ncols, 1));
    env_array<std::int32_t> touched(env, std::max(nd->ncols, 1));
    env_array<char> marked(env, std::max(nd->ncols, 1));
    if (!kept.ok() || lb.p == nullptr || ub.p == nullptr || touched.p == nullptr || marked.p == nullptr) {
        brow_store_read_unlock(source);
        return ZLMERR_NO_MEMORY;
    }
    for (std::int32_t k = 0; k < nd->ncols; ++k) {
        const double s = new_scaled ? nd->colscale[k] : 1.0;
        lb[k] = nd->lb[k] > -1e20 ? nd->lb[k] / s : nd->lb[k];
        ub[k] = nd->ub[k] < 1e20 ? nd->ub[k] / s : nd->ub[k];
        marked[k] = 0;
    }
    std::int32_t ntouched = 0;
    std::int32_t nrows = 0;
    std::int64_t nz = 0;
    std::uint64_t work = static_cast<std::uint64_t>(rows) + static_cast<std::uint64_t>(nd->ncols);
    int result = 0;
    for (std::int32_t r = 0; r < rows && result == 0; ++r) {
        const std::int64_t start = nz;
        bool satisfied = false, skipped = false;
        for (std::int64_t p = source->row_begin[r]; p < source->row_end[r] && !satisfied && !skipped; ++p) {
            const std::int32_t j = source->columns[p];
            const char sense = source->senses[p];
            const double value = brow_store_value(source, p);
            const std::int32_t s = j >= 0 && j < rd->ncols ? status[j] : kColSubstituted;
            if (s >= 0 && s < nd->ncols) {
                kept.cols[nz] = s;
                kept.vals[nz] = value;
                kept.senses[nz++] = sense;
            } else if (s == kColAtLower || s == kColRemovedAtLower || s == kColAtUpper || s == kColRemovedAtUpper) {
                const bool lower = s == kColAtLower || s == kColRemovedAtLower;
                const double scale = red_scaled ? rd->colscale[j] : 1.0;
                const double at = (lower ? rd->lb[j] : rd->ub[j]) / scale;
                satisfied = literal_holds_at(sense, value, at);
            } else {
                // A column presolve substituted or aggregated: the literal
                // has no counterpart, and the row is left behind.
                skipped = true;
            }
        }
        work += static_cast<std::uint64_t>(source->row_end[r] - source->row_begin[r]);
        if (satisfied || skipped) {
            nz = start;
            continue;
        }
        const std::int64_t length = nz - start;
        if (length == 0) {
            result = ZLMERR_PRESLV_INF;
        } else if (length == 1) {
            // One literal left: it must hold, a bound of the newer problem.
            const std::int32_t k = kept.cols[start];
            const double v = kept.vals[start];
            const double old_lb = lb[k], old_ub = ub[k];
            switch (kept.senses[start]) {
                case '0': ub[k] = std::min(ub[k], 0.0); break;
                case '1': lb[k] = std::max(lb[k], 1.0); break;
                case 'L': ub[k] = std::min(ub[k], v); break;
                default: lb[k] = std::max(lb[k], v); break;
            }
            if (lb[k] > ub[k] + 1e-9) result = ZLMERR_PRESLV_INF;
            // Each column is listed once, however many rows tighten it: the
            // list holds at most one entry per column.
            if ((old_lb != lb[k] || old_ub != ub[k]) && marked[k] == 0) {
                marked[k] = 1;
                touched[ntouched++] = k;
            }
            nz = start;
        } else {
            kept.begin[nrows++] = start;
        }
    }
    brow_store_read_unlock(source);
    clk_charge_env(env, 2 * work);
    if (result != 0) return result;
    kept.begin[nrows] = nz;
    // The bounds first, while the newer problem holds nothing they could
    // invalidate.
    if (ntouched > 0) {
        env_array<std::int32_t> ind(env, 2 * ntouched);
        env_array<char> lu(env, 2 * ntouched);
        env_array<double> bd(env, 2 * ntouched);
        if (ind.p == nullptr || lu.p == nullptr || bd.p == nullptr) return ZLMERR_NO_MEMORY;
        for (std::int32_t t = 0; t < ntouched; ++t) {
            const std::int32_t k = touched[t];
            ind[2 * t] = k, lu[2 * t] = 'L', bd[2 * t] = lb[k];
            ind[2 * t + 1] = k, lu[2 * t + 1] = 'U', bd[2 * t + 1] = ub[k];
        }
        if (int rc = lp_chg_bds(env, newer, 2 * ntouched, ind.p, lu.p, bd.p); rc != 0) return rc;
    }
    if (nrows == 0) return 0;
    bound_row_store* dest = nullptr;
    if (int rc = newer_store(env, newer, nrows, nz, &dest); rc != 0) return rc;
    for (std::int32_t r = 0; r < nrows; ++r) {
        const std::int64_t b = kept.begin[r];
        if (int rc = brow_store_add_row(env, dest, static_cast<std::int32_t>(kept.begin[r + 1] - b),
                                        kept.cols.p + b, kept.vals.p + b, kept.senses.p + b, nullptr);
            rc != 0)
            return rc;
    }
    return 0;
}

}  // namespace

int brow_translate_linear(zlmenv* env, const bound_row_store* source, bound_row_store* dest,
                          const std::int32_t* status, const zlmlp* red, std::int32_t new_ncols) {
    const lp_data* rd = red->data;
    const bool red_scaled = rd->colscale != nullptr && lp_is_scaled(red);
    const std::int32_t rows = source->lin_rows;
    const std::int64_t entries = rows > 0 ? source->lin_begin[rows] : 0;
    env_array<std::int32_t> cols(env, std::max<std::int64_t>(entries, 1));
    env_array<double> coefs(env, std::max<std::int64_t>(entries, 1)), errors(env, std::max<std::int64_t>(entries, 1));
    if (cols.p == nullptr || coefs.p == nullptr || errors.p == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t r = 0; r < rows; ++r) {
        // Both problems' bounds are in the user's units, so a kept column's
        // coefficient stays; a fixed column's term moves to the right-hand
        // side with its rounding allowance.
        double rhs = source->lin_rhs[r];
        std::int32_t k = 0;
        bool skipped = false;
        for (std::int64_t p = source->lin_begin[r]; p < source->lin_begin[r + 1] && !skipped; ++p) {
            const std::int32_t j = source->lin_cols[p];
            const std::int32_t s = j >= 0 && j < rd->ncols ? status[j] : kColSubstituted;
            if (s >= 0 && s < new_ncols) {
                cols[k] = s;
                coefs[k] = source->lin_coefs[p];
                errors[k++] = source->lin_errors[p];
            } else if (s == kColAtLower || s == kColRemovedAtLower || s == kColAtUpper || s == kColRemovedAtUpper) {
                const bool lower = s == kColAtLower || s == kColRemovedAtLower;
                const double scale = red_scaled ? rd->colscale[j] : 1.0;
                const double at = (lower ? rd->lb[j] : rd->ub[j]) / scale;
                if (!(std::fabs(at) < 1e20)) {
                    skipped = true;
                    continue;
                }
                rhs -= source->lin_coefs[p] * at + source->lin_errors[p] * std::fabs(at);
            } else {
                // A column presolve substituted or aggregated: the term has
                // no counterpart, and the row is left behind.
                skipped = true;
            }
        }
        // A row with no column left proves nothing the cutoff does not: it
        // is left behind rather than read as a proof.
        if (skipped || k == 0) continue;
        brow_proof proof{k, cols.p, coefs.p, errors.p, rhs};
        if (int rc = brow_store_add_linear(env, dest, &proof); rc != 0) return rc;
    }
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(entries) + static_cast<std::uint64_t>(rows));
    return 0;
}

int brow_store_translate(zlmenv* env, zlmlp* red, zlmlp* newer, bound_row_store* source) {
    mip_solve_state* rs = red != nullptr && red->mip != nullptr ? red->mip->solve_state : nullptr;
    if (source == nullptr && rs != nullptr) source = rs->learned_rows;
    if (source == nullptr || newer == nullptr || red->presolve == nullptr) return 0;
    const std::int32_t* status = nullptr;
    if (int rc = post_get_column_maps(env, red, &status, nullptr); rc != 0) return rc;
    if (int rc = translate_clauses(env, red, newer, source, status); rc != 0) return rc;
    if (source->lin_rows == 0) return 0;
    bound_row_store* dest = nullptr;
    if (int rc = newer_store(env, newer, 0, 0, &dest); rc != 0) return rc;
    // A store made for the newer problem before (by an earlier carry)
    // already has rows of its own columns; rows of another column count
    // would be misread.
    if (dest->ncols != newer->data->ncols) return 0;
    std::int64_t nonzeros = 0;
    for (std::int32_t j = 0; j < newer->data->ncols; ++j) nonzeros += newer->data->matcnt[j];
    brow_store_size_linear(dest, nonzeros, newer->data->ncols);
    return brow_translate_linear(env, source, dest, status, red, newer->data->ncols);
}

}  // namespace zelmo
