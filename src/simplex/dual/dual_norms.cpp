// The dual pricing records held by the dual simplex state: full pricing on
// infeasibilities, and the dual weights ||e_k^T B^-1||^2 (plus 1 and the
// squared pivot-row norm for full steepest edge) with their initial
// computation and their recovery from stored norms. Initial weights avoid
// solves wherever the basis allows: unit weights for slack bases, 1/v^2
// for rows only one basic column touches, stored norms; only the rest cost
// a transposed solve each.
#include "env/channel.hpp"
#include "env/params.hpp"
#include "problem/problem_params.hpp"
#include "problem/queries.hpp"
#include "runtime/limits.hpp"
#include "simplex/basis_solves.hpp"
#include "simplex/spx_kernels.hpp"

namespace zelmo {

namespace {

constexpr int kParamSimDisplay = 1019;
constexpr std::int32_t kDpriAuto = 0;
constexpr std::int32_t kDpriFull = 1;
constexpr std::int32_t kDpriSteep = 2;
constexpr std::int32_t kDpriFullSteep = 3;
constexpr std::int32_t kDpriSteepQStart = 4;
constexpr std::int32_t kDpriDevex = 5;

void say(zlmenv* env, const char* text) {
    if (env == nullptr || param_int(env, kParamSimDisplay) == 0) return;
    chan_print(env, env->channel[kChanResults], "%s", text);
    chan_flush(env->channel[kChanResults]);
}

void unlink_index(dual_simplex_state* s, const std::int32_t* index) {
    if (s->pricing_index == index) {
        s->pricing_index = nullptr;
        s->pricing_index_len = 0;
    }
}

// ||e_k^T B^-1||^2 (plus 1 and ||rho^T A_N||^2 with full), 1e-13 for 0;
// rho holds room for one entry per row.
int solved_weight(zlmlp* lp, std::int32_t k, bool full, spx_svec* rho, double* out, detclock* clock) {
    dual_simplex_state* s = lp->dspx;
    if (int rc = spx_solve_btran_unit(lp, k, rho, clock); rc != 0) return rc;
    double w = 0.0;
    for (std::int32_t t = 0; t < rho->count; ++t) w += rho->val[t] * rho->val[t];
    spxk::charge(clock, static_cast<std::uint64_t>(rho->count));
    if (full && lp->rowwise != nullptr && s->row_work.val != nullptr) {
        spx_price_row_hybrid(&s->row_work, rho, lp->rowwise, lp->solution->vstat, nullptr, clock);
        w += 1.0 + spxk::hv_sumsq(&s->row_work, clock);
        spxk::hv_clear(&s->row_work, clock);
    }
    *out = w == 0.0 ? 1e-13 : w;
    return 0;
}

// The row of the basis inverse the weights are solved from, one entry per
// row, for the duration of one initialisation.
struct rho_scratch {
    zlmenv* env;
    spx_svec v{};
    rho_scratch(zlmenv* e, std::int32_t m) : env(e) {
        v.ind = mem_env_alloc_array<std::int32_t>(e, m > 0 ? m : 1);
        v.val = mem_env_alloc_array<double>(e, m > 0 ? m : 1);
    }
    ~rho_scratch() { spx_svec_free(env, &v); }
    bool ok() const { return v.ind != nullptr && v.val != nullptr; }
    rho_scratch(const rho_scratch&) = delete;
    rho_scratch& operator=(const rho_scratch&) = delete;
};

// The weights of positions from k on that are still below floor, without
// the room to solve for them: unit weights, the reference framework's own
// start.
void unit_weights_below(double* w, std::int32_t m, double floor, std::int32_t k) {
    for (; k < m; ++k)
        if (w[k] < floor) w[k] = 1.0;
}

double row_sumsq(const rowwise_matrix* r, std::int32_t i) {
    double s = 0.0;
    if (r == nullptr) return s;
    for (std::int64_t p = r->row_start[i]; p < r->row_end[i]; ++p) s += r->value[p] * r->value[p];
    return s;
}

bool slack_basis(const zlmlp* lp) {
    for (std::int32_t k = 0; k < lp->data->nrows; ++k)
        if (lp->solution->head[k] < lp->data->ncols) return false;
    return true;
}

// Per row: how many basic columns touch it, and the position and entry of
// the last one. False when the scratch cannot be had.
struct row_touch {
    std::int32_t* count = nullptr;
    std::int32_t* pos = nullptr;
    double* coef = nullptr;
};

bool touch_rows(zlmenv* env, zlmlp* lp, row_touch* t) {
    const std::int32_t m = lp->data->nrows;
    t->count = mem_env_alloc_array<std::int32_t>(env, m);
    t->pos = mem_env_alloc_array<std::int32_t>(env, m);
    t->coef = mem_env_alloc_array<double>(env, m);
    if (t->count == nullptr || t->pos == nullptr || t->coef == nullptr) return false;
    for (std::int32_t i = 0; i < m; ++i) t->count[i] = 0;
    std::uint64_t ticks = 0;
    for (std::int32_t k = 0; k < m; ++k) {
        const std::int32_t j = lp->solution->head[k];
        spx_svec col;
        spx_get_column(lp, j, &col);
        const bool slack = j >= lp->data->ncols_rng;
        for (std::int32_t e = 0; e < col.count; ++e) {
            const std::int32_t i = col.ind[e];
            ++t->count[i];
            t->pos[i] = k;
            t->coef[i] = slack ? 1.0 : col.val[e];
        }
        ticks += 5 * static_cast<std::uint64_t>(col.count);
    }
    clk_charge_env(env, ticks);
    return true;
}

void release(zlmenv* env, row_touch* t) {
    mem_free_env(env, &t->count);
    mem_free_env(env, &t->pos);
    mem_free_env(env, &t->coef);
}

// Weights still below floor are solved for; a stop ends the loop.
void solve_remaining(zlmenv* env, zlmlp* lp, double* w, double floor, bool full, int* stop) {
    const std::int32_t m = lp->data->nrows;
    detclock* clock = clk_current(env);
    rho_scratch rho(env, m);
    if (!rho.ok()) {
        unit_weights_below(w, m, floor, 0);
        return;
    }
    for (std::int32_t k = 0; k < m; ++k) {
        if (w[k] >= floor) continue;
        if (solved_weight(lp, k, full, &rho.v, &w[k], clock) != 0) break;
        if (stop != nullptr && lim_check_termination(env) != 0) {
            *stop = 1;
            break;
        }
    }
}

}  // namespace

int dspx_full_pricing_create(zlmenv* env, zlmlp* lp) {
    dual_simplex_state* s = lp->dspx;
    dnorms_free(env, lp);
    const std::int32_t m = lp->data->nrows;
    if (s->full == nullptr) {
        spxk::block_carver c;
        const std::uint64_t o_rec = c.add<dual_pricing_full>(1);
        const std::uint64_t o_val = c.add<double>(m);
        const std::uint64_t o_idx = c.add<std::int32_t>(static_cast<std::int64_t>(m) + 1);
        const std::uint64_t o_cand = c.add<char>(spx_candlist_size(m));
        void* block = c.ok ? mem_alloc(spxk::alloc(env), c.total) : nullptr;
        if (block == nullptr) {
            spx_rowmat_free(env, lp);
            return ZLMERR_NO_MEMORY;
        }
        auto* r = spxk::at<dual_pricing_full>(block, o_rec);
        *r = dual_pricing_full{};
        r->block = block;
        r->values = spxk::at<double>(block, o_val);
        r->index = spxk::at<std::int32_t>(block, o_idx);
        spx_candlist_init(&r->cand, spxk::at<char>(block, o_cand), m, &s->estimate);
        s->full = r;
    }
    dual_pricing_full* r = s->full;
    if (param_int(env, kParamAdvance) == 0) spx_candlist_restart(&r->cand);
    s->pricing_index = r->index;
    s->pricing_index_len = m;
    r->first = 1;
    r->word = 0;
    r->int_a = r->int_b = -1;
    return 0;
}

void dspx_full_pricing_free(zlmenv* env, zlmlp* lp) {
    dual_simplex_state* s = lp != nullptr ? lp->dspx : nullptr;
    if (s == nullptr || s->full == nullptr) return;
    unlink_index(s, s->full->index);
    void* block = s->full->block != nullptr ? s->full->block : s->full;
    mem_free_and_null(spxk::alloc(env), &block);
    s->full = nullptr;
}

void dnorms_free(zlmenv* env, zlmlp* lp) {
    dual_simplex_state* s = lp != nullptr ? lp->dspx : nullptr;
    if (s == nullptr || s->norms == nullptr) return;
    unlink_index(s, s->norms->index);
    void* block = s->norms->block != nullptr ? s->norms->block : s->norms;
    mem_free_and_null(spxk::alloc(env), &block);
    s->norms = nullptr;
}

namespace {

int create_norms(zlmenv* env, zlmlp* lp, bool free_rowmat) {
    dual_simplex_state* s = lp->dspx;
    dspx_full_pricing_free(env, lp);
    const std::int32_t m = lp->data->nrows;
    if (s->norms == nullptr) {
        spxk::block_carver c;
        const std::uint64_t o_rec = c.add<dnorm_set>(1);
        const std::uint64_t o_val = c.add<double>(m);
        const std::uint64_t o_idx = c.add<std::int32_t>(static_cast<std::int64_t>(m) + 1);
        const std::uint64_t o_w = c.add<double>(m);
        const std::uint64_t o_work = c.add<double>(m);
        const std::uint64_t o_cand = c.add<char>(spx_candlist_size(m));
        void* block = c.ok ? mem_alloc(spxk::alloc(env), c.total) : nullptr;
        if (block == nullptr) {
            if (free_rowmat) spx_rowmat_free(env, lp);
            return ZLMERR_NO_MEMORY;
        }
        auto* r = spxk::at<dnorm_set>(block, o_rec);
        *r = dnorm_set{};
        r->block = block;
        r->values = spxk::at<double>(block, o_val);
        r->index = spxk::at<std::int32_t>(block, o_idx);
        r->weights = spxk::at<double>(block, o_w);
        r->work = spxk::at<double>(block, o_work);
        for (std::int32_t i = 0; i < m; ++i) r->work[i] = 0.0;
        if (m > 0) r->weights[0] = -1.0;
        r->second = 1;
        spx_candlist_init(&r->cand, spxk::at<char>(block, o_cand), m, &s->estimate);
        clk_charge_env(env, static_cast<std::uint64_t>(m) + 3);
        s->norms = r;
    }
    dnorm_set* r = s->norms;
    if (param_int(env, kParamAdvance) == 0) spx_candlist_restart(&r->cand);
    s->pricing_index = r->index;
    s->pricing_index_len = m;
    r->pricing_type = s->pricing_type;
    r->fresh = 1;
    r->word = 0;
    r->int_a = r->int_b = -1;
    r->devex = 0;
    if (s->pricing_type == kDpriDevex) {
        r->devex = 1;
    } else if (s->pricing_type == kDpriAuto) {
        lp_pm1_class(lp);
        r->devex = lp->data->pm1_class == 1 ? 1 : 0;
    }
    return 0;
}

}  // namespace

int dnorms_create(zlmenv* env, zlmlp* lp) { return create_norms(env, lp, true); }
int dnorms_create_keep_rowmat(zlmenv* env, zlmlp* lp) { return create_norms(env, lp, false); }

void dnorms_init_full(zlmenv* env, zlmlp* lp, double* w, int* stop) {
    say(env, "Initializing dual full norms . . .\n");
    const std::int32_t m = lp->data->nrows;
    dual_simplex_state* s = lp->dspx;
    row_touch t;
    if (touch_rows(env, lp, &t)) {
        for (std::int32_t k = 0; k < m; ++k) w[k] = 0.0;
        for (std::int32_t i = 0; i < m; ++i) {
            if (t.count[i] != 1) continue;
            const double v = t.coef[i];
            w[t.pos[i]] = (1.0 + row_sumsq(lp->rowwise, i)) / (v * v) + 1.0;
        }
        solve_remaining(env, lp, w, 1.0, true, stop);
    } else {
        for (std::int32_t k = 0; k < m; ++k) w[k] = 0.0;
        solve_remaining(env, lp, w, 1.0, true, stop);
    }
    release(env, &t);
    spxk::hv_make_dense(&s->row_work);
    spxk::hv_clear(&s->row_work, clk_current(env));
}

void dnorms_init(zlmenv* env, zlmlp* lp, int* stop, int use_stored) {
    dual_simplex_state* s = lp->dspx;
    if (s == nullptr || s->norms == nullptr || s->norms->valid) return;
    dnorm_set* r = s->norms;
    double* w = r->weights;
    const lp_data* d = lp->data;
    const std::int32_t m = d->nrows;
    const std::int32_t type = s->pricing_type;
    const bool full = type == kDpriFullSteep;
    detclock* clock = clk_current(env);
    if (use_stored && lp_has_dnorms(lp)) {
        if (lp->solution->counters[0] == 0) say(env, "Reinitializing dual norms . . .\n");
        const lp_basis* b = lp->basis;
        // Stored norms are scattered by head (columns, then rows) and read
        // back by the basic column of each position; a head that no longer
        // matches leaves its position at 0, to be solved for.
        const std::int64_t slots = static_cast<std::int64_t>(d->ncols) + m;
        auto* scratch = mem_env_alloc_array<double>(env, slots);
        if (scratch != nullptr) {
            for (std::int64_t q = 0; q < slots; ++q) scratch[q] = 0.0;
            for (std::int32_t k = 0; k < b->ndnorm; ++k) {
                const std::int32_t h = b->dnorm_head[k];
                const std::int64_t at = h >= 0 ? h : static_cast<std::int64_t>(d->ncols) + (-h - 1);
                if (at >= 0 && at < slots) scratch[at] = b->dnorm[k];
            }
            for (std::int32_t k = 0; k < m; ++k) {
                const std::int32_t j = lp->solution->head[k];
                const std::int64_t at = j < d->ncols ? j : static_cast<std::int64_t>(d->ncols) + spx_column_row(lp, j);
                w[k] = scratch[at];
                scratch[at] = 0.0;
            }
            mem_free_env(env, &scratch);
        } else {
            for (std::int32_t k = 0; k < m; ++k) w[k] = 0.0;
        }
        clk_charge_env(env, 3 * static_cast<std::uint64_t>(b->ndnorm) + 4 * static_cast<std::uint64_t>(m));
        long long computed = 0;
        rho_scratch rho(env, m);
        if (!rho.ok()) unit_weights_below(w, m, 1e-10, 0);
        for (std::int32_t k = 0; k < m && rho.ok(); ++k) {
            if (w[k] >= 1e-10) continue;
            if (solved_weight(lp, k, full, &rho.v, &w[k], clock) != 0) break;
            ++computed;
        }
        if (computed > 0 && env != nullptr && param_int(env, kParamSimDisplay) != 0)
            chan_print(env, env->channel[kChanResults], "Computed %lld new norms.\n", computed);
        r->valid = 1;
        return;
    }
    const bool steep_type = type == kDpriAuto || type == kDpriSteep || type == kDpriDevex;
    if (type == kDpriSteepQStart || ((type == kDpriAuto || type == kDpriDevex) && s->unit_start)) {
        for (std::int32_t k = 0; k < m; ++k) w[k] = 1.0;
        spxk::charge(clock, static_cast<std::uint64_t>(m));
    } else if (full && slack_basis(lp)) {
        for (std::int32_t k = 0; k < m; ++k) w[k] = 2.0 + row_sumsq(lp->rowwise, spx_column_row(lp, lp->solution->head[k]));
    } else if (full) {
        dnorms_init_full(env, lp, w, stop);
    } else if (steep_type && slack_basis(lp)) {
        for (std::int32_t k = 0; k < m; ++k) w[k] = 1.0;
    } else if (steep_type) {
        if (!s->quiet_norms) say(env, "Initializing dual steep norms . . .\n");
        for (std::int32_t k = 0; k < m; ++k) w[k] = -1.0;
        row_touch t;
        if (touch_rows(env, lp, &t)) {
            for (std::int32_t i = 0; i < m; ++i)
                if (t.count[i] == 1) w[t.pos[i]] = 1.0 / (t.coef[i] * t.coef[i]);
        }
        release(env, &t);
        solve_remaining(env, lp, w, 0.0, false, stop);
    }
    if (stop == nullptr || *stop == 0) r->valid = 1;
}

int spx_killdnorms(zlmenv* env, zlmlp* lp) {
    if (!lp_is_single_problem(lp)) return ZLMERR_NOT_ONE_PROBLEM;
    if (lp->dspx != nullptr && lp->dspx->norms != nullptr) lp->dspx->norms->valid = 0;
    // The stored norms go, the dual state's stay for the next run: owed
    // ones are settled first so that both sides are as they would be.
    if (int rc = dspx_settle_owed_norms(env, lp); rc != 0) return rc;
    if (lp_has_dnorms(lp)) {
        mem_allocator* a = spxk::alloc(env);
        mem_free_and_null(a, &lp->basis->dnorm);
        mem_free_and_null(a, &lp->basis->dnorm_head);
        lp->basis->ndnorm = 0;
    }
    return 0;
}

}  // namespace zelmo
