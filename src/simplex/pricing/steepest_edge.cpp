// Primal steepest-edge pricing: the weights gamma_j = 1 + ||B^-1 a_j||^2 of
// the nonbasic columns (or their projection on a reference framework in the
// quick-start form), computed from a slack basis in closed form, row-wise,
// column-wise or from stored norms, updated after each pivot, and the
// entering choice on the quotients d_j |d_j| / gamma_j.
#include <algorithm>
#include <cmath>

#include "env/channel.hpp"
#include "env/params.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem_params.hpp"
#include "runtime/limits.hpp"
#include "simplex/basis_solves.hpp"
#include "simplex/spx_kernels.hpp"

namespace zelmo {

namespace {

// Keeps the weights and quotients in one record at lp->pspx->steep and carries them through a
// primal simplex run. pnorms_create builds the record, pnorms_init fills the weights,
// pnorms_update adjusts them at a pivot, pnorms_update_quotients passes the changed columns on to
// the candidate list, and pnorms_select picks from that list. The stale flag ties these together:
// while it is set, single quotient updates are skipped and the next selection recomputes them all.
// A second hand-off, quoted and quoted_list, tells the quotient update which columns the weight
// update has already dealt with.
constexpr int kParamSimDisplay = 1019;
// Applied at the end of pnorms_init only; the updates after a pivot may carry a weight past it.
constexpr double kWeightCap = 1e8;
constexpr double kFreeTakeAtOnce = 1e-5;

// Silent without an environment or when the display parameter is 0, so callers need no test of
// their own.
void say(zlmenv* env, const char* text) {
    if (env == nullptr || param_int(env, kParamSimDisplay) == 0) return;
    chan_print(env, env->channel[kChanResults], "%s", text);
    chan_flush(env->channel[kChanResults]);
}

void say_computed(zlmenv* env, long long count) {
    if (count <= 0 || env == nullptr || param_int(env, kParamSimDisplay) == 0) return;
    chan_print(env, env->channel[kChanResults], "Computed %lld new norms.\n", count);
}

// Column j takes no part in the pricing: basic, or flagged off (flags as
// spxk::col_flags gives them, null when none is).
inline bool excluded(const std::int32_t* st, const std::int32_t* flags, std::int32_t j) {
    return st[j] == kBasic || (flags != nullptr && flags[j] != 0);
}

bool excluded_col(const zlmlp* lp, std::int32_t j) { return excluded(lp->solution->vstat, spxk::col_flags(lp), j); }

// Squares d but keeps its sign, so an attractive column stays negative: d = -3 with g = 2 gives
// -4.5. A value already as large as the no-entry mark passes through unsquared.
double quotient(double d, double g) { return std::fabs(d) >= kSpxNoEntry ? d : d * std::fabs(d) / g; }

// The quotient of a column whose reduced cost or weight changed.
inline double changed_quotient(double d, double g, bool out) {
    return out ? kSpxNoEntry : std::fabs(d) >= kSpxHuge ? d : d * std::fabs(d) / g;
}

// Every quotient is rewritten here, so candidates gathered from the old ones are dropped, and no
// part of a row list counts as already quoted.
void all_quotients(pnorm_set* r, const zlmlp* lp, detclock* clock) {
    const std::int32_t total = lp->data->ncols_slk;
    const double* dj = lp->solution->dj;
    const std::int32_t* st = lp->solution->vstat;
    const std::int32_t* flags = spxk::col_flags(lp);
    const double* w = r->weights;
    double* quo = r->quotients;
    for (std::int32_t j = 0; j < total; ++j) quo[j] = excluded(st, flags, j) ? kSpxNoEntry : quotient(dj[j], w[j]);
    spx_candlist_reset(&r->cand);
    r->quoted = 0;
    spxk::charge(clock, 3 * static_cast<std::uint64_t>(total));
}

// Accepts range columns as well as slacks, since it only asks that no structural column is in the
// head. The closed form in pnorms_init depends on it.
bool slack_basis(const zlmlp* lp) {
    const lp_solution* s = lp->solution;
    for (std::int32_t k = 0; k < lp->data->nrows; ++k)
        if (s->head[k] < lp->data->ncols) return false;
    return true;
}

// gamma_j of one column by a column solve (framework form when present).
int column_weight(pnorm_set* r, zlmlp* lp, std::int32_t j, double* out, detclock* clock) {
    if (int rc = spx_solve_ftran_column(lp, j, &r->column, clock); rc != 0) return rc;
    if (r->frame_col == nullptr) {
        *out = spxk::hv_sumsq(&r->column, clock) + 1.0;
    } else {
        // The framework form starts from the column's own membership, 0 or 1, and adds the squares
        // of only those entries whose basis position holds a framework column.
        double g = r->frame_col[j];
        const spx_hvec* c = &r->column;
        for (std::int32_t k = 0; k < c->count; ++k)
            if (r->frame_pos[c->ind[k]] != 0) g += c->val[c->ind[k]] * c->val[c->ind[k]];
        *out = g;
    }
    // The work column has to go back cleared: pnorms_update borrows the same arrays for its packed
    // solve.
    spxk::hv_clear(&r->column, clock);
    return 0;
}

// Column-wise weights of columns [first, last): 1 for basic or fixed-out
// columns, a solve for the others; a stop leaves the rest as they are.
long long columnwise(zlmenv* env, pnorm_set* r, zlmlp* lp, std::int32_t first, std::int32_t last, int* stop) {
    detclock* clock = clk_current(env);
    long long computed = 0;
    for (std::int32_t j = first; j < last; ++j) {
        spxk::charge(clock, 4);
        if (excluded_col(lp, j) && lp->solution->vstat[j] == kBasic) {
            r->weights[j] = 1.0;
            continue;
        }
        const std::int32_t* flags = spxk::col_flags(lp);
        if (flags != nullptr && flags[j] == kColFixedOut) {
            r->weights[j] = 1.0;
            continue;
        }
        // A failed solve ends the pass just as a stop does. The count covers the columns solved up
        // to then.
        if (column_weight(r, lp, j, &r->weights[j], clock) != 0) break;
        ++computed;
        // Tested after each solve, so a stop loses no finished weight.
        if (stop != nullptr && lim_check_termination(env) != 0) {
            *stop = 1;
            break;
        }
    }
    return computed;
}

// tau^T a_j over the entries of column j in their stored order, one
// column or two at once: each sum adds its terms in its own order, so a
// pair gives the bits of two single sums.
struct column_dots {
    const std::int64_t* beg;
    const std::int64_t* end;
    const std::int32_t* ind;
    const double* val;
    const double* tau;

    double one(std::int32_t j) const {
        double t = 0.0;
        for (std::int64_t p = beg[j]; p < end[j]; ++p) t += tau[ind[p]] * val[p];
        return t;
    }

    void pair(std::int32_t j1, std::int32_t j2, double* t1, double* t2) const {
        *t1 = 0.0;
        *t2 = 0.0;
        spxk::col_pair_sums<false>(beg, end, ind, val, tau, j1, j2, t1, t2);
    }
};

}  // namespace

// Builds the reference framework from the current nonbasic columns. One allocation holds both
// arrays, the column flags first and the position flags behind them, so freeing frame_col releases
// frame_pos too and the latter must be nulled by hand.
int pnorms_alloc_framework(zlmenv* env, zlmlp* lp) {
    pnorm_set* r = lp->pspx->steep;
    mem_allocator* a = spxk::alloc(env);
    mem_free_and_null(a, &r->frame_col);
    r->frame_pos = nullptr;
    const std::int64_t total = lp->data->ncols_slk;
    const std::int64_t m = lp->data->nrows;
    if (total + m >= (std::int64_t{1} << 32)) return ZLMERR_NO_MEMORY;
    r->frame_col = blk_alloc<std::int32_t>(a, total + m);
    if (r->frame_col == nullptr) return ZLMERR_NO_MEMORY;
    r->frame_pos = r->frame_col + total;
    for (std::int64_t j = 0; j < total; ++j) r->frame_col[j] = lp->solution->vstat[j] == kBasic ? 0 : 1;
    // All basic columns are outside a new framework, so no basis position counts yet.
    // update_weights sets a position's flag when a column enters there.
    for (std::int64_t i = 0; i < m; ++i) r->frame_pos[i] = 0;
    clk_charge_env(env, static_cast<std::uint64_t>(total + m / 2));
    return 0;
}

void pnorms_free(zlmenv* env, zlmlp* lp) {
    primal_simplex_state* s = lp->pspx;
    if (s == nullptr || s->steep == nullptr) return;
    mem_allocator* a = spxk::alloc(env);
    // pnorms_create lends the record's candidates out as the batch buffer. That borrowed pointer
    // has to go before the record does.
    if (s->batch_buffer == s->steep->h.candidates) {
        s->batch_buffer = nullptr;
        s->batch = 0;
    }
    mem_free_and_null(a, &s->steep->frame_col);
    // The record lies inside the block it points to. The pointer is copied to a local first,
    // because nulling the field after the free would write into released memory.
    void* block = s->steep->block;
    mem_free_and_null(a, &block);
    s->steep = nullptr;
}

// Makes steepest edge the active pricing: the records of the other pricing rules go first, then
// the record is allocated, or reused when one exists, and reset. Weights start at 1 as
// placeholders until pnorms_init runs. If the framework or the row-wise matrix cannot be built,
// both the matrix and the record are freed, so steep is null again after a failure.
int pnorms_create(zlmenv* env, zlmlp* lp) {
    primal_simplex_state* s = lp->pspx;
    pricing_sections_free(env, lp);
    pricing_full_free(env, lp);
    pricing_devex_free(env, lp);
    const std::int32_t total = lp->data->ncols_slk;
    const std::int32_t m = lp->data->nrows;
    // The work column and tau are sized for the larger of the column and row counts.
    const std::int32_t wide = total > m ? total : m;
    detclock* clock = clk_current(env);
    if (s->steep == nullptr) {
        spxk::block_carver c;
        // The carver first collects the offsets of all arrays, then a single allocation serves
        // them. The record itself is the first piece, which lets pnorms_free release everything
        // but the framework in one call.
        const std::uint64_t o_rec = c.add<pnorm_set>(1);
        const std::uint64_t o_free = c.add<std::int32_t>(static_cast<std::int64_t>(total) + 1);
        const std::uint64_t o_cost = c.add<double>(total);
        const std::uint64_t o_w = c.add<double>(total);
        const std::uint64_t o_q = c.add<double>(total);
        const std::uint64_t o_ri = c.add<std::int32_t>(m);
        const std::uint64_t o_rv = c.add<double>(m);
        const std::uint64_t o_pi = c.add<std::int32_t>(total);
        const std::uint64_t o_pv = c.add<double>(total);
        const std::uint64_t o_ci = c.add<std::int32_t>(total);
        const std::uint64_t o_ki = c.add<std::int32_t>(wide);
        const std::uint64_t o_kv = c.add<double>(wide);
        const std::uint64_t o_tau = c.add<double>(wide);
        const std::uint64_t o_cand = c.add<char>(spx_candlist_size(total));
        void* block = c.ok ? mem_alloc(spxk::alloc(env), c.total) : nullptr;
        if (block == nullptr) {
            spx_rowmat_free(env, lp);
            return ZLMERR_NO_MEMORY;
        }
        pnorm_set* r = spxk::at<pnorm_set>(block, o_rec);
        *r = pnorm_set{};
        r->block = block;
        r->h.free_list = spxk::at<std::int32_t>(block, o_free);
        r->h.cost = spxk::at<double>(block, o_cost);
        r->weights = spxk::at<double>(block, o_w);
        r->quotients = spxk::at<double>(block, o_q);
        r->rho.ind = spxk::at<std::int32_t>(block, o_ri);
        r->rho.val = spxk::at<double>(block, o_rv);
        // A negative count marks a vector as dense: its values are then found by scanning the
        // array, not through the index list.
        r->prow = spx_hvec{total, 0, -1, spxk::at<std::int32_t>(block, o_pi), spxk::at<double>(block, o_pv)};
        r->col_ints = spxk::at<std::int32_t>(block, o_ci);
        r->column = spx_hvec{wide, 0, -1, spxk::at<std::int32_t>(block, o_ki), spxk::at<double>(block, o_kv)};
        spxk::hv_clear(&r->column, clock);
        r->tau = spxk::at<double>(block, o_tau);
        // tau has to be zero between updates. pnorms_update writes only the entries its solve
        // returns and clears just those again.
        for (std::int32_t i = 0; i < wide; ++i) r->tau[i] = 0.0;
        spx_candlist_init(&r->cand, spxk::at<char>(block, o_cand), total, &s->estimate);
        s->steep = r;
    }
    pnorm_set* r = s->steep;
    if (param_int(env, kParamAdvance) == 0) spx_candlist_restart(&r->cand);
    s->batch_buffer = r->h.candidates;
    s->batch = lp->spx_work != nullptr ? lp->spx_work->batch_size : 0;
    r->h.word = 0;
    r->h.mark = -1;
    r->rho.count = 0;
    r->stale = 1;
    r->quoted = 0;
    r->h.free_count = 0;
    for (std::int32_t j = 0; j < total; ++j) {
        // Columns with the free superbasic status are listed apart, since pnorms_select looks at
        // them before the candidate list. The list is filled here and only shrinks during
        // selection.
        if (lp->solution->vstat[j] == kFreeSuper) r->h.free_list[r->h.free_count++] = j;
        r->weights[j] = 1.0;
        r->col_ints[j] = 0;
    }
    spxk::hv_make_dense(&r->prow);
    spxk::hv_clear(&r->prow, clock);
    // A framework from an earlier run refers to that run's basis, so it is dropped here, and a new
    // one is made only in pricing mode 3.
    mem_free_and_null(spxk::alloc(env), &r->frame_col);
    r->frame_pos = nullptr;
    int rc = s->pricing_mode == 3 ? pnorms_alloc_framework(env, lp) : 0;
    if (rc == 0) rc = spx_rowmat_build(env, lp);
    if (rc != 0) {
        spx_rowmat_free(env, lp);
        pnorms_free(env, lp);
    }
    return rc;
}

// Builds the weights by rows of B^-1 instead of by columns: each basis position k adds the square
// of its pivot row entry to every column, so after all m positions weights[j] is 1 plus the sum of
// squares of B^-1 a_j. That costs at most one solve per row however many columns there are.
int pnorms_init_rowwise(zlmenv* env, zlmlp* lp, double* weights, int* stop) {
    say(env, "Initializing primal norms rowwise . . .\n");
    const lp_data* d = lp->data;
    const std::int32_t m = d->nrows;
    const std::int32_t total = d->ncols_slk;
    const lp_solution* s = lp->solution;
    pnorm_set* r = lp->pspx->steep;
    const rowwise_matrix* rw = lp->rowwise;
    detclock* clock = clk_current(env);
    auto* count = mem_env_alloc_array<std::int32_t>(env, m);
    auto* single = mem_env_alloc_array<std::int32_t>(env, m);
    auto* scale = mem_env_alloc_array<double>(env, m);
    // A missing row-wise matrix is reported like a failed allocation, and either one sends
    // pnorms_init on to the column-wise pass.
    if (count == nullptr || single == nullptr || scale == nullptr || rw == nullptr) {
        mem_free_env(env, &count);
        mem_free_env(env, &single);
        mem_free_env(env, &scale);
        return ZLMERR_NO_MEMORY;
    }
    for (std::int32_t i = 0; i < m; ++i) {
        count[i] = 0;
        single[i] = -1;
    }
    for (std::int32_t k = 0; k < m; ++k) {
        spx_svec col;
        spx_get_column(lp, s->head[k], &col);
        // Counts how many basic columns touch each row; the next loop looks for rows with a count
        // of one.
        for (std::int32_t t = 0; t < col.count; ++t) ++count[col.ind[t]];
    }
    // A position whose basic column owns a row no other basic column
    // touches has that row of B^-1 as a unit vector over 1/a.
    for (std::int32_t k = 0; k < m; ++k) {
        spx_svec col;
        spx_get_column(lp, s->head[k], &col);
        for (std::int32_t t = 0; t < col.count; ++t) {
            if (count[col.ind[t]] != 1) continue;
            single[k] = col.ind[t];
            // Stored squared because only squares are added. With a = 2 the scale is 0.25, and a
            // row entry of 4 adds 0.25 * 16 = 4, which is (4 / 2)^2.
            scale[k] = 1.0 / (col.val[t] * col.val[t]);
            break;
        }
    }
    for (std::int32_t j = 0; j < total; ++j) weights[j] = 1.0;
    int rc = 0;
    for (std::int32_t k = 0; k < m && rc == 0; ++k) {
        if (single[k] >= 0) {
            const std::int32_t i = single[k];
            // The pivot row is the matrix row divided by a, so this position needs neither a solve
            // nor a row product.
            for (std::int64_t p = rw->row_start[i]; p < rw->row_end[i]; ++p)
                weights[rw->col_index[p]] += scale[k] * rw->value[p] * rw->value[p];
            continue;
        }
        if ((rc = spx_solve_btran_unit(lp, k, &r->rho, clock)) != 0) break;
        spx_rowprod_sparse(rw->row_start, rw->row_end, rw->col_index, rw->value, &r->rho, r->prow.val, nullptr, total,
                           clock);
        for (std::int32_t j = 0; j < total; ++j)
            if (r->prow.val[j] != 0.0) weights[j] += r->prow.val[j] * r->prow.val[j];
        // A stop leaves rc at 0, so the sums gathered so far stay as weights and the caller does
        // not start again column-wise.
        if (stop != nullptr && lim_check_termination(env) != 0) {
            *stop = 1;
            break;
        }
    }
    r->rho.count = 0;
    // The row products went straight into the value array without an index list, so the vector is
    // made dense before it is cleared.
    spxk::hv_make_dense(&r->prow);
    spxk::hv_clear(&r->prow, clock);
    mem_free_env(env, &count);
    mem_free_env(env, &single);
    mem_free_env(env, &scale);
    // Only a lack of memory is passed back. pnorms_init then turns to the column-wise pass, which
    // sets weights afresh instead of adding to the partial sums.
    return rc == ZLMERR_NO_MEMORY ? rc : 0;
}

// Chooses the cheapest source that applies, in this order: a reset of the framework, stored norms,
// the closed form of a slack basis, and then solves by row or by column. Without a pricing record
// it does nothing.
void pnorms_init(zlmenv* env, zlmlp* lp, int* stop, int use_stored) {
    primal_simplex_state* s = lp->pspx;
    if (s == nullptr || s->steep == nullptr) return;
    pnorm_set* r = s->steep;
    const lp_data* d = lp->data;
    const std::int32_t total = d->ncols_slk;
    const std::int32_t m = d->nrows;
    const std::int32_t* st = lp->solution->vstat;
    const std::int32_t* flags = spxk::col_flags(lp);
    detclock* clock = clk_current(env);
    // With the framework set to the current nonbasic columns, the projected weights are exactly 1
    // for nonbasic and 0 for basic columns, so no solve is needed.
    if (s->pricing_mode == 3 && r->frame_col != nullptr) {
        for (std::int32_t j = 0; j < total; ++j) {
            const bool basic = st[j] == kBasic;
            r->weights[j] = basic ? 0.0 : 1.0;
            r->frame_col[j] = basic ? 0 : 1;
        }
        for (std::int32_t i = 0; i < m; ++i) r->frame_pos[i] = 0;
        spxk::charge(clock, 3 * static_cast<std::uint64_t>(total));
    } else if (use_stored && lp_has_pnorms(lp)) {
        say(env, "Reinitializing primal norms . . .\n");
        const lp_basis* b = lp->basis;
        // The stored norms may cover fewer structural columns than the problem has now. Those past
        // the count get a column solve below.
        const std::int32_t count = b->npnorm < d->ncols ? b->npnorm : d->ncols;
        for (std::int32_t j = 0; j < count; ++j) r->weights[j] = b->pnorm[j];
        // Norms of logical columns are stored by row, so each is looked up through the row its
        // column belongs to.
        for (std::int32_t j = d->ncols; j < total; ++j) r->weights[j] = b->pnorm_row[spx_column_row(lp, j)];
        spxk::charge(clock, static_cast<std::uint64_t>(total));
        const long long computed = columnwise(env, r, lp, count, d->ncols, stop);
        say_computed(env, computed);
    } else if (slack_basis(lp)) {
        for (std::int32_t j = 0; j < d->ncols_rng; ++j) {
            if (st[j] == kBasic || (flags != nullptr && flags[j] == kColFixedOut)) {
                r->weights[j] = 1.0;
                continue;
            }
            double g = 1.0;
            // With only logical columns in the basis, B^-1 a_j has the same norm as a_j. A column
            // with entries 3 and -4 gets 1 + 9 + 16 = 26.
            for (std::int64_t p = d->matbeg[j]; p < d->colend[j]; ++p) g += d->matval[p] * d->matval[p];
            r->weights[j] = g;
        }
        // A nonbasic slack has a single entry of size one, hence 1 + 1 = 2.
        for (std::int32_t j = d->ncols_rng; j < total; ++j) r->weights[j] = st[j] == kBasic ? 1.0 : 2.0;
        spxk::charge(clock, 2 * static_cast<std::uint64_t>(total));
    } else {
        // Row-wise takes up to m solves, column-wise about one per nonbasic column, that is total
        // - m, so rows win once total exceeds 2m. With m = 100 and total = 250 that is 100 solves
        // against 150.
        const bool rowwise = total > 2 * m && pnorms_init_rowwise(env, lp, r->weights, stop) == 0;
        if (!rowwise) {
            say(env, "Initializing primal norms . . .\n");
            columnwise(env, r, lp, 0, total, stop);
        }
    }
    for (std::int32_t j = 0; j < total; ++j)
        if (r->weights[j] > kWeightCap) r->weights[j] = kWeightCap;
    pnorms_mark_stale(r);
}

namespace {

// The weight update of every column the pivot row reaches. Taking the
// row in (Take), each column also gets its quotient from its new weight
// when the quotients are kept up to date, and its entry of the row goes
// back to zero once read: the caller's next word on the changed columns
// starts with the row's list, so that pass over them is not made twice.
template <bool Take>
void update_weights(pnorm_set* rec, zlmlp* lp, std::int32_t r, std::int32_t leaving, std::int32_t q, spx_hvec* alpha,
                    const spx_hvec* prow, const double* tau, detclock* clock) {
    const lp_data* d = lp->data;
    const std::int32_t total = d->ncols_slk;
    const std::int32_t* st = lp->solution->vstat;
    std::uint64_t ticks = 0;
    double gq;
    if (rec->frame_col != nullptr) {
        // The count is put back after the sum, so a vector that came in as dense leaves as dense.
        // The order of its index list may have changed.
        const std::int32_t keep = alpha->count;
        if (alpha->count < 0) spxk::hv_rebuild_index(alpha, clock);
        // Framework positions first; gamma_q counts only those.
        std::int32_t front = 0;
        std::int32_t back = alpha->count - 1;
        for (;;) {
            while (front < alpha->count && rec->frame_pos[alpha->ind[front]] != 0) ++front;
            while (back > 0 && rec->frame_pos[alpha->ind[back]] == 0) --back;
            if (front >= back) break;
            std::swap(alpha->ind[front++], alpha->ind[back--]);
        }
        const std::int32_t all = alpha->count;
        // Position r passes to the entering column's membership only after the partition above,
        // because gamma_q still has to count r by the leaving column's membership.
        rec->frame_pos[r] = q < total ? rec->frame_col[q] : 0;
        gq = q < total ? rec->frame_col[q] : 0.0;
        for (std::int32_t k = 0; k < front; ++k) gq += alpha->val[alpha->ind[k]] * alpha->val[alpha->ind[k]];
        ticks += 2 * static_cast<std::uint64_t>(front);
        alpha->count = keep < 0 ? all : keep;
    } else {
        gq = spxk::hv_sumsq(alpha, clock) + 1.0;
    }
    double e = alpha->val[r];
    // Keeps the divisions below finite for a tiny pivot, and keeps its sign.
    if (std::fabs(e) < 1e-10) e = e < 0.0 ? -1e-10 : 1e-10;
    // This is also the leaving column's new weight. For alpha_q = (2, 1) with pivot 2, gq = 1 + 4
    // + 1 = 6 and c = 6 / 4 = 1.5.
    const double c = gq / (e * e);
    const double two_e = 2.0 / e;
    double* weights = rec->weights;
    const std::int32_t* frame = rec->frame_col;
    const double* row = prow->val;
    const std::int32_t nrng = d->ncols_rng;
    // Quotients only where the tell will not recompute them all anyway
    // (its list is the row's and at most two more columns).
    const bool quote = Take && !rec->stale && prow->count >= 0 &&
                       2 * static_cast<std::int64_t>(total) >= 3 * (static_cast<std::int64_t>(prow->count) + 2);
    const double* dj = lp->solution->dj;
    const std::int32_t* flags = spxk::col_flags(lp);
    double* quo = rec->quotients;
    double* taken = prow->val;
    const column_dots dots{d->matbeg, d->colend, d->matind, d->matval, tau};
    // t is the entry of tau^T a_j the update takes, negated for a column
    // at its upper bound as the row is.
    auto finish = [&](std::int32_t j, double t) {
        const double ap = row[j];
        t = spxk::negate_if(t, st[j] == kAtUpper);
        // Expands the squared norm of alpha_j - (ap / e) alpha_q, with t standing for the product
        // of alpha_j and alpha_q. Take gq = 6, e = 2, an old weight of 5, ap = 2 and t = 4: 5 +
        // (1.5 * 2 - 1 * 4) * 2 = 3.
        double g = weights[j] + (c * ap - two_e * t) * ap;
        if (frame != nullptr) {
            if (g < 1e-4 || g < frame[j]) g = std::fmax(1e-4, ap * ap + frame[j]);
        } else if (g < 1.0) {
            // A true weight is at least 1, so a smaller result is cancellation error. It is
            // replaced by a positive estimate from the row entry alone: ap = 0.5 gives 1.25.
            g = ap * ap + 1.0;
        }
        weights[j] = g;
        if constexpr (Take) {
            if (quote) quo[j] = changed_quotient(dj[j], g, excluded(st, flags, j));
            taken[j] = 0.0;
        }
    };
    // Structural columns go in pairs: their two sums are independent
    // chains of loads and adds, so one runs while the other waits. The
    // charge per column is the product's (3 per entry and 5, or 6 for a
    // slack) and 5 for the weight.
    std::int32_t held = -1;
    auto visit = [&](std::int32_t j) {
        if (j >= nrng) {
            const std::int32_t k = j - nrng;
            // A slack has one entry, so its product is a single term and it need not wait for a
            // partner.
            finish(j, -d->slack_sign[k] * tau[d->slack_rows[k]]);
            ticks += 11;
            return;
        }
        ticks += 3 * static_cast<std::uint64_t>(d->colend[j] - d->matbeg[j]) + 10;
        if (held < 0) {
            held = j;
            return;
        }
        double s1, s2;
        dots.pair(held, j, &s1, &s2);
        finish(held, -s1);
        finish(j, -s2);
        held = -1;
    };
    if (prow->count >= 0) {
        for (std::int32_t k = 0; k < prow->count; ++k) visit(prow->ind[k]);
    } else {
        for (std::int32_t j = 0; j < prow->dim; ++j)
            if (row[j] != 0.0) visit(j);
    }
    // An odd number of structural and range columns leaves one without a partner.
    if (held >= 0) finish(held, -dots.one(held));
    // Written after the loop so that it replaces whatever the row pass may have left there. A
    // leaving column outside the priced range has no weight to set.
    if (leaving >= 0 && leaving < total) rec->weights[leaving] = std::fmax(1e-4, c);
    if constexpr (Take) {
        // Valid for one call of pnorms_update_quotients, and only if that call gets this same
        // index array with the row's columns still at its front.
        rec->quoted = quote ? prow->count : 0;
        rec->quoted_list = prow->ind;
    }
    spxk::charge(clock, ticks);
}

}  // namespace

// The variant that leaves the pivot row's entries in place. It sets no quotients, so the later
// quotient update has to cover every changed column.
void pnorms_apply_update(pnorm_set* rec, zlmlp* lp, std::int32_t r, std::int32_t leaving, std::int32_t q,
                         spx_hvec* alpha, const spx_hvec* prow, const double* tau, detclock* clock) {
    rec->quoted = 0;
    update_weights<false>(rec, lp, r, leaving, q, alpha, prow, tau, clock);
}

// Call it before the factor takes in the pivot: tau, and rho when it is solved here, must come
// from the same basis as alpha. A missing rho or pivot row is computed in the record's own vectors
// and handed back through the pointer arguments. A pivot row the caller supplies from its own
// storage comes back with its entries zeroed.
int pnorms_update(pnorm_set* rec, zlmlp* lp, std::int32_t r, std::int32_t leaving, std::int32_t q, spx_hvec* alpha,
                  spx_svec** rho, spx_hvec** prow, detclock* clock) {
    // A skip left armed by an update whose tell never came (a run that
    // ended between the two) must not reach the next list.
    rec->quoted = 0;
    const std::int32_t m = lp->data->nrows;
    const spx_hvec* row = prow != nullptr ? *prow : nullptr;
    // tau := B^-T alpha_q over the rows, by a sparse solve packed in the
    // column vector's arrays (cleared between uses) and spread into tau,
    // which is zero between updates.
    spx_svec tv{0, rec->column.ind, rec->column.val};
    const std::int32_t len = alpha->count >= 0 ? alpha->count : m;
    {
        // Locals throughout: the stores into the packed arrays could
        // otherwise alias the counts and make every step reload them.
        std::int32_t* ind = tv.ind;
        double* val = tv.val;
        const double* av = alpha->val;
        std::int32_t n = 0;
        auto take = [&](std::int32_t p) {
            const double v = av[p];
            if (v == 0.0) return;
            ind[n] = p;
            val[n++] = v;
        };
        if (alpha->count >= 0) {
            const std::int32_t* ai = alpha->ind;
            for (std::int32_t k = 0; k < len; ++k) take(ai[k]);
        } else {
            for (std::int32_t p = 0; p < len; ++p) take(p);
        }
        tv.count = n;
    }
    spxk::charge(clock, 2 * static_cast<std::uint64_t>(len));
    // Has to run on every way out once the arrays are packed, or the next update would start with
    // leftovers in tau or the work column.
    auto clear_packed = [&] {
        for (std::int32_t k = 0; k < tv.count; ++k) {
            rec->tau[tv.ind[k]] = 0.0;
            tv.val[k] = 0.0;
        }
        rec->column.count = 0;
    };
    if (int rc = spx_solve_btran_sparse(lp, &tv, clock); rc != 0) {
        clear_packed();
        return rc;
    }
    for (std::int32_t k = 0; k < tv.count; ++k) rec->tau[tv.ind[k]] = tv.val[k];
    if (row == nullptr) {
        const spx_svec* rv = rho != nullptr ? *rho : nullptr;
        if (rv == nullptr) {
            if (int rc = spx_solve_btran_unit(lp, r, &rec->rho, clock); rc != 0) {
                clear_packed();
                return rc;
            }
            rv = &rec->rho;
            if (rho != nullptr) *rho = &rec->rho;
        }
        spx_price_row_hybrid(&rec->prow, rv, lp->rowwise, lp->solution->vstat, nullptr, clock);
        row = &rec->prow;
        if (prow != nullptr) *prow = &rec->prow;
    }
    // The record's own row keeps its entries; a row from elsewhere is consumed by the taking
    // variant, which sets quotients in the same pass.
    if (row == &rec->prow) pnorms_apply_update(rec, lp, r, leaving, q, alpha, row, rec->tau, clock);
    else update_weights<true>(rec, lp, r, leaving, q, alpha, row, rec->tau, clock);
    clear_packed();
    spxk::charge(clock, static_cast<std::uint64_t>(tv.count));
    return 0;
}

// Returns in *out the entering column, or a negative index when there is none. The excluded array
// is consulted only for the free superbasic columns; the candidate list works from the quotients
// alone.
void pnorms_select(zlmenv* env, pnorm_set* rec, zlmlp* lp, const std::int32_t* excluded, std::int32_t* out, double x) {
    if (rec->stale) {
        all_quotients(rec, lp, clk_current(env));
        rec->stale = 0;
    }
    const std::int32_t* st = lp->solution->vstat;
    const double* dj = lp->solution->dj;
    std::int32_t best = -1;
    double bv = -1.0;
    std::int32_t k = 0;
    std::uint64_t ticks = 0;
    while (k < rec->h.free_count) {
        const std::int32_t j = rec->h.free_list[k];
        ticks += 3;
        if (st[j] != kFreeSuper) {
            // The last entry fills the gap and k stays put, so the moved entry is examined next.
            rec->h.free_list[k] = rec->h.free_list[--rec->h.free_count];
            continue;
        }
        if (excluded == nullptr || excluded[j] == 0) {
            const double a = std::fabs(dj[j]);
            // The first free column past this size wins in list order, even if a later one has a
            // larger reduced cost. Smaller ones only compete for best.
            if (a > kFreeTakeAtOnce) {
                clk_charge_env(env, ticks);
                *out = j;
                return;
            }
            if (a > bv) {
                bv = a;
                best = j;
            }
        }
        ++k;
    }
    clk_charge_env(env, ticks);
    // A small free column is used only if its reduced cost exceeds x in size and the list offers
    // nothing below -x. With x = 1e-6, a free column at 5e-6 loses to a candidate at -0.5 but
    // beats one at -5e-7.
    const std::int32_t j = spx_candlist_select(env, &rec->cand, rec->quotients);
    *out = (j < 0 || dj[j] >= -x) && best >= 0 && std::fabs(dj[best]) > x ? best : j;
}

// For changes that touch all weights or reduced costs at once. It also cancels a pending skip, as
// quotients set before the change no longer hold.
void pnorms_mark_stale(pnorm_set* rec) {
    rec->stale = 1;
    rec->quoted = 0;
}

void pnorms_update_quotients(zlmenv* env, pnorm_set* rec, zlmlp* lp, std::int32_t count, const std::int32_t* changed) {
    // The list may start with the columns of the last pivot row, whose
    // quotients the weight update set already.
    const std::int32_t quoted = changed == rec->quoted_list ? std::min(rec->quoted, count) : 0;
    rec->quoted = 0;
    // Nothing is lost by returning here, since the next selection recomputes every quotient.
    if (rec->stale) return;
    const std::int32_t total = lp->data->ncols_slk;
    // Past two thirds of the columns a full pass replaces the single updates. With total = 100, a
    // count of 66 is handled one by one and 67 recomputes all.
    if (2 * static_cast<std::int64_t>(total) < 3 * static_cast<std::int64_t>(count)) {
        all_quotients(rec, lp, clk_current(env));
        return;
    }
    const double* dj = lp->solution->dj;
    const std::int32_t* st = lp->solution->vstat;
    const std::int32_t* flags = spxk::col_flags(lp);
    const double* w = rec->weights;
    double* quo = rec->quotients;
    for (std::int32_t k = quoted; k < count; ++k) {
        const std::int32_t j = changed[k];
        if (j < 0 || j >= total) continue;
        quo[j] = changed_quotient(dj[j], w[j], excluded(st, flags, j));
    }
    clk_charge_env(env, 4 * static_cast<std::uint64_t>(count));
    // The candidate list gets the whole list, including the columns skipped above, because their
    // quotients changed as well.
    spx_candlist_update(env, &rec->cand, rec->quotients, count, changed);
}

// New reduced costs make all quotients outdated, so they are marked stale whatever the solve
// returns. The weights stay, as they depend on the basis and not on the costs.
int pnorms_reprice(pnorm_set* rec, double* dj, zlmlp* lp, double* y, detclock* clock) {
    const int rc = spx_btran_price_row(lp, y, dj, rec->h.cost, clock);
    pnorms_mark_stale(rec);
    return rc;
}

// Drops only the norms stored with the basis; the weights of a live pricing record are not
// touched. Having no stored norms is not an error.
int spx_killpnorms(zlmenv* env, zlmlp* lp) {
    if (!lp_is_single_problem(lp)) return ZLMERR_NOT_ONE_PROBLEM;
    if (lp_has_pnorms(lp)) {
        mem_allocator* a = spxk::alloc(env);
        mem_free_and_null(a, &lp->basis->pnorm);
        mem_free_and_null(a, &lp->basis->pnorm_row);
        lp->basis->npnorm = 0;
    }
    return 0;
}

}  // namespace zelmo
