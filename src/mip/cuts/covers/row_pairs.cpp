// Pairs of rows whose non-binary parts are proportional over the same
// columns. The search for the partners of a row e walks the columns of its
// non-binary entries once: a counter per row records how many of them
// matched with one common ratio so far, and e is given up as soon as no
// row still matches all of them.
#include "mip/cuts/covers/row_pairs.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/cuts/covers/cover_internal.hpp"
#include "mip/cuts/generators/cut_tighten.hpp"
#include "mip/mip_solve_state.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Finds pairs of rows that can be added, one of them scaled, so that the non-binary columns cancel
// and a row over binaries is left. rowpair_build counts the non-binary entries per row, then scans
// each candidate row against the column-wise matrix and tries a matching partner through combine,
// storing the pair only if a usable row results. The list keeps just row indices and a multiplier,
// so rowpair_combine rebuilds the binary row later, against the global bounds of that moment.
// Multipliers refer to both rows in <= form, a convention the search and combine must share.
constexpr std::int32_t kOut = -2100000000;

// Rows read row-wise: entries beg[i] .. end[i] - 1.
struct rows_ref {
    const std::int64_t* beg;
    // Kept apart from beg so that one type serves both the state's view, with its own end array,
    // and a row copy, where beg + 1 gives the ends.
    const std::int64_t* end;
    const std::int32_t* ind;
    const double* val;
};

// Ranged rows hold two sides; neither is taken as the row's <= form.
bool usable_sense(char s) { return s == 'L' || s == 'G' || s == 'E'; }

// Everything sits in one block, so a single free releases it. A capacity of 0 still reserves one
// slot, though the stored capacity stays 0.
row_pair_list* list_alloc(zlmenv* env, std::int32_t capacity) {
    std::uint64_t total = 0;
    const std::uint64_t cap = static_cast<std::uint64_t>(std::max(capacity, 1));
    if (!mem_size_add(&total, 4, std::uint64_t{sizeof(row_pair_list)}, std::uint64_t{1},
                      std::uint64_t{sizeof(std::int32_t)}, cap, std::uint64_t{sizeof(std::int32_t)}, cap,
                      std::uint64_t{sizeof(double)}, cap))
        return nullptr;
    void* block = mem_env_alloc(env, total);
    if (block == nullptr) return nullptr;
    // The takes must follow the order and sizes summed above, or the arrays would overrun the
    // block.
    mem_carver c{static_cast<char*>(block)};
    auto* l = static_cast<row_pair_list*>(c.take(sizeof(row_pair_list), 1));
    l->count = 0;
    l->capacity = capacity;
    l->first = static_cast<std::int32_t*>(c.take(sizeof(std::int32_t), cap));
    l->second = static_cast<std::int32_t*>(c.take(sizeof(std::int32_t), cap));
    l->multiplier = static_cast<double*>(c.take(sizeof(double), cap));
    return l;
}

// Copies by position, so pairs already dropped (-1) are carried along and indices into the list
// stay the same.
row_pair_list* list_copy(zlmenv* env, const row_pair_list* from) {
    row_pair_list* l = list_alloc(env, from->count);
    if (l == nullptr) return nullptr;
    l->count = from->count;
    std::copy(from->first, from->first + from->count, l->first);
    std::copy(from->second, from->second + from->count, l->second);
    std::copy(from->multiplier, from->multiplier + from->count, l->multiplier);
    return l;
}

// The binary row u (row e) + v (row r) of the pair, tightened; n = 0 when
// no 0/1 point can violate it. ind/val: room for both rows' entries.
void combine(zlmenv* env, const lp_data* d, const rows_ref& rows, const double* lb, const double* ub,
             std::int32_t e, std::int32_t r, double* dense, double m, std::int32_t* n_out, double* rhs_out,
             std::int32_t* ind, double* val) {
    // Both rows are brought to <= form: a 'G' row enters with its sign flipped, and m multiplies
    // the flipped row. Take e: 2y + x1 <= 2 and r: y - x2 >= 0 with m = 2. Then se = 1 and w = -2,
    // scaled below to u = 0.5 and v = -1, which gives 0.5 x1 + x2 <= 1 with y gone.
    const double se = d->sense[e] == 'G' ? -1.0 : 1.0;
    const double w = d->sense[r] == 'G' ? -m : m;
    double u = se, v = w;
    // Dividing by |w| keeps both factors at magnitude 1 or less; as the divisor is positive, the
    // direction of the inequality holds.
    if (std::fabs(w) > 1.0000000001) {
        u = se / std::fabs(w);
        v = w / std::fabs(w);
    }
    // dense arrives with arbitrary contents. Clearing r's columns before writing e's makes a zero
    // in the second pass mean that e has no entry there.
    for (std::int64_t p = rows.beg[r]; p < rows.end[r]; ++p) dense[rows.ind[p]] = 0.0;
    std::int32_t noted = 0;
    for (std::int64_t p = rows.beg[e]; p < rows.end[e]; ++p) {
        const std::int32_t j = rows.ind[p];
        ind[noted++] = j;
        dense[j] = u * rows.val[p];
    }
    for (std::int64_t p = rows.beg[r]; p < rows.end[r]; ++p) {
        const std::int32_t j = rows.ind[p];
        // Only columns not already noted from e are appended; this test must come before the
        // addition, which may itself cancel to zero.
        if (dense[j] == 0.0) ind[noted++] = j;
        dense[j] += v * rows.val[p];
    }
    std::int32_t n = 0;
    for (std::int32_t q = 0; q < noted; ++q) {
        const std::int32_t j = ind[q];
        // Non-binary columns are left out whatever their remainder, so m has to be the cancelling
        // ratio. Compaction in place works because n never passes q.
        if (d->ctype[j] != 'B' || std::fabs(dense[j]) <= 1e-10) continue;
        ind[n] = j;
        val[n++] = dense[j];
    }
    double rhs = u * d->rhs[e] + v * d->rhs[r];
    cut_tighten_row(env, d->ctype, lb, ub, 3, &n, &rhs, ind, val, nullptr, nullptr);
    // Largest activity over the global bounds; a row that cannot exceed its rhs by more than the
    // tolerance is reported as empty.
    double maxact = 0.0;
    for (std::int32_t k = 0; k < n; ++k) maxact += val[k] * (val[k] > 0 ? ub[ind[k]] : lb[ind[k]]);
    if (rhs + param_dbl(env, ZLM_PARAM_EPRHS) > maxact) n = 0;
    *n_out = n;
    *rhs_out = rhs;
    clk_charge_env(env, static_cast<std::uint64_t>(3 * noted + (rows.end[e] - rows.beg[e]) +
                                                   2 * (rows.end[r] - rows.beg[r])));
}

}  // namespace

void rowpair_combine(zlmenv* env, const zlmlp* problem, const mip_solve_state* state, std::int32_t e,
                     std::int32_t r, double* dense, double multiplier, std::int32_t* n, double* rhs,
                     std::int32_t* ind, double* val) {
    *n = 0;
    *rhs = 1e75;
    const lp_data* d = problem->data;
    // Dropped pairs carry -1 and leave here with n = 0 and rhs 1e75.
    if (e < 0 || r < 0 || e >= d->nrows || r >= d->nrows) return;
    // The state's row view when it is the problem's; otherwise a row copy
    // made for this call.
    if (state->rv_nrows == d->nrows && state->rv_ncols == d->ncols && state->row_begin.current != nullptr) {
        const rows_ref rows{static_cast<const std::int64_t*>(state->row_begin.current),
                            static_cast<const std::int64_t*>(state->row_end.current),
                            static_cast<const std::int32_t*>(state->row_col.current),
                            static_cast<const double*>(state->row_val.current)};
        combine(env, d, rows, state->global_lb, state->global_ub, e, r, dense, multiplier, n, rhs, ind, val);
        return;
    }
    cover_row_copy copy;
    // A failed copy ends the same way as a dropped pair, with n = 0 and rhs 1e75.
    if (copy.build(env, d) != 0) return;
    const rows_ref rows{copy.beg, copy.beg + 1, copy.ind, copy.val};
    combine(env, d, rows, state->global_lb, state->global_ub, e, r, dense, multiplier, n, rhs, ind, val);
}

// Uses -a x = a (1 - x) - a: x1 - 2 x2 <= 0 becomes x1 + 2 (1 - x2) <= 2, with comp = 0, 1. A zero
// coefficient is flagged as well.
void krow_complement(zlmenv* env, std::int32_t n, double* rhs, double* val, std::int32_t* comp) {
    for (std::int32_t k = 0; k < n; ++k) {
        if (val[k] > 0) {
            comp[k] = 0;
        } else {
            comp[k] = 1;
            val[k] = -val[k];
            *rhs += val[k];
        }
    }
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(std::max(n, 0)));
}

// Pairs are marked rather than removed, so count and the positions of the others do not change.
void rowpair_drop_row(zlmenv* env, row_pair_list* list, std::int32_t row) {
    if (list == nullptr) return;
    for (std::int32_t i = 0; i < list->count; ++i) {
        if (list->first[i] == row || list->second[i] == row) {
            list->first[i] = -1;
            list->second[i] = -1;
        }
    }
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(list->count));
}

int rowpair_clone(zlmenv* env, row_pair_list** out, const row_pair_list* list) {
    *out = nullptr;
    // No list is a valid state, not an error: the clone is then null too.
    if (list == nullptr) return 0;
    *out = list_copy(env, list);
    return *out != nullptr ? 0 : ZLMERR_NO_MEMORY;
}

void rowpair_free(zlmenv* env, row_pair_list** list) {
    if (list == nullptr || *list == nullptr) return;
    mem_free_env(env, list);
}

int rowpair_build(zlmenv* env, const zlmlp* problem, mip_solve_state* state) {
    // The old list goes first, as its row numbers need not fit the problem now being searched.
    rowpair_free(env, &state->row_pairs);
    const lp_data* d = problem->data;
    const std::int32_t m = d->nrows, ncols = d->ncols;
    std::int32_t nbin = 0;
    if (d->ctype == nullptr) return 0;
    for (std::int32_t j = 0; j < ncols; ++j) nbin += d->ctype[j] == 'B';
    // A pair needs two rows, a non-binary part to cancel and binaries to remain.
    if (m < 2 || nbin == 0 || nbin == ncols || state->global_lb == nullptr) return 0;
    const std::uint64_t budget = 100 * static_cast<std::uint64_t>(ncols) + 100000;
    // c holds the non-binary entries per row. For the current e, k counts the matches of each row,
    // q holds its ratio and met lists the rows whose k must be reset.
    env_array<std::int32_t> c(env, m), k(env, m), met(env, m), ind(env, 2 * std::int64_t{ncols});
    env_array<double> q(env, m), val(env, 2 * std::int64_t{ncols}), dense(env, ncols);
    cover_row_copy rows;
    if (c.p == nullptr || k.p == nullptr || met.p == nullptr || ind.p == nullptr || q.p == nullptr ||
        val.p == nullptr || dense.p == nullptr || rows.build(env, d) != 0)
        return ZLMERR_NO_MEMORY;
    const rows_ref view{rows.beg, rows.beg + 1, rows.ind, rows.val};
    std::fill(c.p, c.p + m, 0);
    std::fill(k.p, k.p + m, 0);
    std::fill(dense.p, dense.p + ncols, 0.0);
    for (std::int32_t j = 0; j < ncols; ++j)
        if (d->ctype[j] != 'B')
            for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) ++c[d->matind[p]];
    // Keeps 2 * m, the capacity, within 32 bits.
    if (static_cast<std::int64_t>(2) * m > 2000000000) return ZLMERR_NO_MEMORY;
    row_pair_list* list = list_alloc(env, 2 * m);
    if (list == nullptr) return ZLMERR_NO_MEMORY;
    // Installed before the search, so pairs found up to a termination request remain available.
    state->row_pairs = list;
    const char* sense = d->sense;
    std::uint64_t work = static_cast<std::uint64_t>(ncols + 3 * m);
    int status = 0;
    bool stop = false;
    for (std::int32_t e = 0; e < m && !stop; ++e) {
        if (e % 100 == 0) {
            if (int rc = lim_check_termination(env); rc != 0) {
                status = lim_limit_status_for_mip(rc);
                // Leaving the loop instead of returning still charges the clock and removes an
                // empty list.
                break;
            }
        }
        const std::int64_t len = rows.beg[e + 1] - rows.beg[e];
        // A row without binaries is skipped as e but can still be found as the partner r of a
        // mixed row.
        if (!usable_sense(sense[e]) || c[e] == 0 || c[e] >= len) continue;
        std::int32_t matched = 0, nmet = 0;
        for (std::int64_t pe = rows.beg[e]; pe < rows.beg[e + 1] && !stop; ++pe) {
            const std::int32_t j = rows.ind[pe];
            if (d->ctype[j] == 'B') continue;
            const double a = sense[e] == 'G' ? -rows.val[pe] : rows.val[pe];
            ++matched;
            std::int32_t alive = 0;
            for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j] && !stop; ++p) {
                const std::int32_t r = d->matind[p];
                const double b = sense[r] == 'G' ? -d->matval[p] : d->matval[p];
                // First meeting of r for this e. If this is not e's first non-binary column, k[r]
                // starts behind matched and can never catch up, so r cannot become a partner.
                if (k[r] == 0) {
                    met[nmet++] = r;
                    const double mu = -a / b;
                    // A negative multiplier would turn an inequality around, so only an equality
                    // may take one.
                    if (!usable_sense(sense[r]) || (mu < 0 && sense[r] != 'E') ||
                        std::fabs(a) + std::fabs(b) > 1e6) {
                        // The negative mark is nonzero, so r is not noted twice, and it can never
                        // equal matched or c[e].
                        k[r] = kOut;
                        q[r] = -1e75;
                    } else {
                        k[r] = 1;
                        q[r] = mu;
                    }
                } else if (k[r] > 0 && std::fabs(q[r] * b + a) < 1e-10) {
                    ++k[r];
                }
                if (k[r] == matched) ++alive;
                // k[r] == c[e] says r matched all of e's non-binaries; equal counts then say r has
                // no others that would survive the sum.
                if (k[r] != c[e] || c[e] != c[r] || r == e) continue;
                const std::int64_t rlen = rows.beg[r + 1] - rows.beg[r];
                bool take;
                // Decides which side reports a pair that both could find. A partner without
                // binaries is never scanned as e, so it is taken here. Equality pairs and
                // inequality pairs are taken once, from the lower index; a mixed pair is taken
                // from the inequality, where the equality's multiplier may have either sign.
                if (c[r] == rlen) take = true;
                else if (sense[e] == 'E') take = sense[r] == 'E' && r > e;
                else take = sense[r] == 'E' || r > e;
                if (!take) continue;
                std::int32_t n = 0;
                double rhs = 0.0;
                combine(env, d, view, state->global_lb, state->global_ub, e, r, dense.p, q[r], &n, &rhs, ind.p,
                        val.p);
                work += static_cast<std::uint64_t>(len + rlen);
                if (n == 0) continue;
                list->first[list->count] = e;
                list->second[list->count] = r;
                list->multiplier[list->count] = q[r];
                // A full list ends all three loops, yet the reset of k below still runs.
                if (++list->count == list->capacity) stop = true;
            }
            work += static_cast<std::uint64_t>(d->matcnt[j]);
            if (work > budget) stop = true;
            if (alive == 0) break;
        }
        // Resets only the rows touched, so the cost per e follows its columns and not m.
        for (std::int32_t t = 0; t < nmet; ++t) k[met[t]] = 0;
        work += static_cast<std::uint64_t>(nmet);
    }
    clk_charge_env(env, work);
    if (list->count == 0) {
        rowpair_free(env, &state->row_pairs);
    } else if (list->count < list->capacity && status == 0) {
        // Trims the list to its real length. If the copy fails, the larger list stays installed.
        row_pair_list* exact = list_copy(env, list);
        if (exact == nullptr) return ZLMERR_NO_MEMORY;
        exact->capacity = exact->count;
        rowpair_free(env, &state->row_pairs);
        state->row_pairs = exact;
    }
    return status;
}

}  // namespace zelmo
