// The primal simplex state kept at the problem while the primal simplex
// works: phase, pricing mode and its record, working tolerances, the copies
// of bounds and right-hand side that perturbation may change, the ratio-test
// workspace, the per-column estimates and the work statistics of the
// automatic pricing choice. Created or reset at the start of every primal
// run; the pricing records never survive a reset.
#include "problem/block_alloc.hpp"
#include "simplex/pricing/ratio_test.hpp"
#include "simplex/spx_kernels.hpp"

namespace zelmo {

namespace {

constexpr int kParamItLim = 1020;
constexpr int kParamObjLLim = 1025;
constexpr int kParamObjULim = 1026;
constexpr int kParamPPriInd = 1029;
constexpr int kParamSingLim = 1037;
constexpr int kParamSingTol = 1038;
constexpr int kParamTiLim = 1039;
constexpr int kParamEpOptimality = 1014;
constexpr int kParamEpFeasibility = 1016;
// Hidden: 0 switches the per-column estimates off.
constexpr int kParamEstimates = 1054;

// Runs while lp->pspx is still set, because the devex and steepest-edge records hang from that
// state.
void free_pricing_records(zlmenv* env, zlmlp* lp) {
    pricing_sections_free(env, lp);
    pricing_full_free(env, lp);
    pricing_devex_free(env, lp);
    pnorms_free(env, lp);
}

// The row count gives an allowance of 0 to 4, and a positive singlim keeps it below itself. With m
// = 500 the allowance is 2; singlim = 2 lowers it to 1, while singlim = 0 or 5 leaves it at 2.
std::int32_t singular_repairs_allowed(std::int32_t m, std::int32_t singlim) {
    const std::int32_t k = m < 10 ? 0 : m < 100 ? 1 : m < 1000 ? 2 : m < 10000 ? 3 : 4;
    return singlim != 0 && k >= singlim ? singlim - 1 : k;
}

// The bounds are exclusive, so 99 rows give 5 and 100 rows give 10; from 100000 rows on the result
// stays at 35.
std::int32_t batch_for_rows(std::int32_t m) {
    return m < 100 ? 5 : m < 500 ? 10 : m < 1000 ? 15 : m < 5000 ? 20 : m < 10000 ? 25 : m < 100000 ? 30 : 35;
}

}  // namespace

// A first call allocates the state and its arrays; a later call resets the fields in place and
// keeps the arrays, so m and n must not have grown in between without a pspx_free_state.
int pspx_init_state(zlmenv* env, zlmlp* lp) {
    const lp_data* d = lp->data;
    const std::int32_t m = d->nrows;
    const std::int32_t total = d->ncols_slk;
    const std::int32_t n = d->ncols;
    mem_allocator* a = spxk::alloc(env);
    detclock* clock = clk_current(env);
    // A null env leaves the estimates on.
    const int disabled = env != nullptr && param_int(env, kParamEstimates) == 0 ? 1 : 0;
    primal_simplex_state* s = lp->pspx;
    const bool fresh = s == nullptr;
    if (!fresh) {
        spx_rowest_init(&s->estimate, nullptr, total, m, n, disabled, clock);
    } else {
        const std::int64_t est = spx_rowest_size(total);
        spxk::block_carver c;
        // The state is carved ahead of the estimates in one block, so freeing s in pspx_free_state
        // releases both.
        const std::uint64_t o_head = c.add<primal_simplex_state>(1);
        const std::uint64_t o_est = c.add<char>(est < 0 ? -1 : est);
        void* block = c.ok ? mem_alloc(a, c.total) : nullptr;
        if (block == nullptr) return ZLMERR_NO_MEMORY;
        s = spxk::at<primal_simplex_state>(block, o_head);
        *s = primal_simplex_state{};
        // Attached before the remaining allocations so that pspx_free_state can find a partly
        // built state.
        lp->pspx = s;
        spx_rowest_init(&s->estimate, spxk::at<char>(block, o_est), total, m, n, disabled, clock);
    }
    s->phase = 0;
    s->cleanup = 0;
    s->pricing_mode = 0;
    s->rejected = 0;
    s->counter = 0;
    s->recompute = kSpxRecompute;
    s->perturb = spx_perturbation{};
    // These tolerances stay zero until pspx_load_settings fills them, while the 1e-7 below is not
    // touched by it.
    s->feas_tol = s->feas_tol2 = s->feas_tol_p1 = s->opt_tol = 0.0;
    s->opt_tol_p1 = 1e-7;
    s->residual_adjusted = 0;
    s->monitor = spx_progress_monitor{};
    s->pricing_param = env != nullptr ? param_int(env, kParamPPriInd) : 0;
    s->excluded = 0;
    s->prow_samples = s->ftran_samples = s->rsolve_samples = 0;
    s->prow_work = s->prow_nnz = s->ftran_work = s->rsolve_work_a = s->rsolve_work_b = 0.0;
    if (!fresh) {
        free_pricing_records(env, lp);
        return 0;
    }
    s->lower = blk_alloc<double>(a, n);
    s->upper = blk_alloc<double>(a, n);
    s->rhs = blk_alloc<double>(a, m);
    const int wrc = spxk::sv_alloc(env, &s->work, m);
    s->ratio = spx_ratio_work_create(env, m, nullptr);
    // One test covers all five allocations, since the cleanup accepts members that are still null
    // from the value initialisation.
    if (s->lower == nullptr || s->upper == nullptr || s->rhs == nullptr || wrc != 0 || s->ratio == nullptr) {
        pspx_free_state(env, lp);
        return ZLMERR_NO_MEMORY;
    }
    return 0;
}

// Must follow pspx_init_state, which clears the tolerances and pricing mode set here; lp->spx_work
// must exist too.
void pspx_load_settings(zlmenv* env, zlmlp* lp, std::int32_t pricing_mode) {
    spx_work* w = lp->spx_work;
    primal_simplex_state* s = lp->pspx;
    const lp_data* d = lp->data;
    const std::int32_t m = d->nrows;
    w->itlim = param_long(env, kParamItLim);
    s->opt_tol = param_dbl(env, kParamEpOptimality);
    const double eprhs = param_dbl(env, kParamEpFeasibility);
    s->feas_tol = eprhs;
    // A positive tol_b can only tighten the tolerance: with eprhs = 1e-6, a tol_b of 1e-9 gives
    // 1e-9, and 0 or 1e-4 gives 1e-6. feas_tol keeps the parameter's own value.
    const double working = d->tol_b > 0.0 && d->tol_b < eprhs ? d->tol_b : eprhs;
    s->feas_tol2 = working;
    s->feas_tol_p1 = working;
    w->batch_size = batch_for_rows(m);
    w->time_limit = param_dbl(env, kParamTiLim);
    w->sing_tol = param_dbl(env, kParamSingTol);
    w->singlim = param_int(env, kParamSingLim);
    w->sing_allowed = singular_repairs_allowed(m, w->singlim);
    // A negative objsense takes the upper limit with its sign turned, so 500 becomes -500 and fits
    // a minimised objective.
    w->obj_limit = d->objsense >= 0 ? param_dbl(env, kParamObjLLim) : -param_dbl(env, kParamObjULim);
    s->pricing_mode = pricing_mode;
}

void pspx_free_state(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp) || lp->pspx == nullptr) return;
    mem_allocator* a = spxk::alloc(env);
    free_pricing_records(env, lp);
    primal_simplex_state* s = lp->pspx;
    mem_free_and_null(a, &s->lower);
    mem_free_and_null(a, &s->upper);
    mem_free_and_null(a, &s->rhs);
    spx_svec_free(env, &s->work);
    spx_ratio_work_free(env, &s->ratio);
    mem_free(a, s);
    // The null makes a repeated free do nothing and the next pspx_init_state allocate afresh.
    lp->pspx = nullptr;
}

}  // namespace zelmo
