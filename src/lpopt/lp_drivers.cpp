// The LP optimizer drivers: the method choice of the LP entry, the method
// table of drivers (thread team, advance step) and workers (limit frame),
// the LP driver that brackets a simplex run with its saved parameters, and
// the installation of the results in the problem's solution record, where
// the solution queries find them.
#include "lpopt/lp_drivers.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "analysis/analysis.hpp"
#include "barrier/barrier.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "io/problem_file.hpp"
#include "lpopt/concurrent.hpp"
#include "lpopt/infeasible_proof.hpp"
#include "lpopt/lp_symmetry.hpp"
#include "lpopt/zero_objective_start.hpp"
#include "mip/benders/benders.hpp"
#include "network/net_extract.hpp"
#include "network/network.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "qp/qp.hpp"
#include "qp/qp_factor.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/task_group.hpp"
#include "runtime/threads_count.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "simplex/dual/dual.hpp"
#include "simplex/primal/primal_driver.hpp"
#include "presolve/driver.hpp"
#include "presolve/presolve.hpp"
#include "presolve/postsolve/postsolve_replay.hpp"
#include "presolve/scaling.hpp"
#include "problem/modify.hpp"
#include "lpopt/mip_drivers.hpp"
#include "qp/simplex/qp_simplex.hpp"
#include "simplex/advanced/adv_basis.hpp"
#include "simplex/crossover/crossover.hpp"
#include "simplex/sifting/sift.hpp"

namespace zelmo {
namespace {

// A quadratic objective whose Q holds no nonzero is linear: its problem is
// an LP, which the LP simplex solves in a fraction of the QP simplex's
// iterations and without the degenerate complementary pivots that can
// stall the latter. While this view lives the problem shows itself as the
// LP of its kind (QP, fixed MIQP or node QP) without its empty Q, so every
// LP road takes it and reports as for an LP; the destructor puts both back.
class linear_qp_view {
public:
    linear_qp_view(zlmenv* env, zlmlp* lp) {
        if (env == nullptr || !lp_has_qobj_type(lp) || lp_is_mip(lp)) return;
        if (chg_flush(env, lp) != 0 || !q_is_empty(lp->q_obj)) return;
        lp_ = lp;
        type_ = lp->probtype;
        q_obj_ = lp->q_obj;
        lp->probtype = type_ == kProbQp ? kProbLp : type_ == kProbFixedMiqp ? kProbFixedMilp : kProbNodeLp;
        lp->q_obj = nullptr;
    }
    ~linear_qp_view() {
        if (lp_ == nullptr) return;
        lp_->probtype = type_;
        lp_->q_obj = q_obj_;
    }
    linear_qp_view(const linear_qp_view&) = delete;
    linear_qp_view& operator=(const linear_qp_view&) = delete;
    bool active() const { return lp_ != nullptr; }

private:
    static bool q_is_empty(const q_objective* qo) {
        if (qo == nullptr || qo->q == nullptr) return true;
        const q_matrix* q = qo->q;
        // Entries may be stored zeros: only a nonzero value makes Q count.
        for (std::int32_t j = 0; j < q->ncols; ++j)
            for (std::int64_t k = q->beg[j]; k < q->beg[j] + q->cnt[j]; ++k)
                if (q->val[k] != 0.0) return false;
        return true;
    }

    zlmlp* lp_ = nullptr;
    std::int32_t type_ = 0;
    q_objective* q_obj_ = nullptr;
};

constexpr int kParamAdvance = 1001;
constexpr int kParamDualPricing = 1009;
constexpr int kParamPerInd = 1027;
constexpr int kParamPresolveMessages = 1043;
constexpr int kParamMemoryEmphasis = 1082;
constexpr int kParamLuKernel = 1137;
constexpr int kParamSimDisplay = 1019;
constexpr int kParamItLim = 1020;
constexpr int kParamBasisFileEvery = 1004;
constexpr int kParamLoadRestart = 1041;
constexpr int kParamPrimalPricing = 1029;
constexpr int kParamLpMethod = 1062;
constexpr int kParamScaInd = 1034;
constexpr int kParamEpRhs = 1016;
constexpr int kParamEpOpt = 1014;

// What one run leaves, in the caller's sense and units.
struct lp_outcome {
    int status;
    double objective;
    std::int64_t iterations;
    std::int64_t phase1;
    const std::int32_t* cstat;  // primal: the final column statuses
};

// Installs x (ncols) and pi (nrows) of a finished run: slacks and reduced
// costs follow from them; the record keeps slacks with the internal sign of
// greater-than rows and range-row slacks on the range columns, duals and
// reduced costs with the sign the getters take off again.
int install(zlmenv* env, zlmlp* lp, std::int32_t method, const lp_outcome& o, const double* x,
            const double* pi) {
    lp_solution* s = lp->solution;
    const lp_data* d = lp->data;
    const std::int32_t m = d->nrows;
    const std::int32_t n = d->ncols;
    const std::int32_t nx = d->ncols_rng > n ? d->ncols_rng : n;
    double* v = mem_env_alloc_array<double>(env, static_cast<std::int64_t>(nx) + m + 1);
    if (v == nullptr) return ZLMERR_NO_MEMORY;
    s->values = v;
    s->x = v;
    s->slack = v + nx;
    std::memcpy(s->x, x, sizeof(double) * static_cast<std::size_t>(n));

    // Finite data whose optimum overflows: the values are the best the run
    // had, and no optimum the caller can use.
    int status = o.status;
    if ((status == ZLM_STAT_OPTIMAL || status == ZLM_STAT_OPTIMAL_INFEAS) && !std::isfinite(o.objective))
        status = ZLM_STAT_NUM_BEST;
    s->method = method;
    s->exists = 1;
    s->current = 1;
    s->pfeas = status == ZLM_STAT_OPTIMAL || status == ZLM_STAT_UNBOUNDED ? 1 : 0;
    s->dfeas = status == ZLM_STAT_OPTIMAL || status == ZLM_STAT_INFEASIBLE ? 1 : 0;
    s->sol_values[0] = o.objective;
    s->sol_value_count = 1;
    s->counters[kCntSimplex] = o.iterations;
    s->counters[kCntPhase1] = o.phase1;
    lp->status = status;

    // The primal run hands its column statuses over; its head names
    // internal columns that do not outlive the run.
    if (method == kAlgPrimal && o.cstat != nullptr) {
        for (std::int32_t j = 0; j < n; ++j) s->vstat[j] = o.cstat[j];
        for (std::int32_t r = 0; r < m; ++r) s->head[r] = -1;
    }
    const double h = lp_simplex_solution_own_infeasible(lp) ? 1.0 : static_cast<double>(d->objsense);
    for (std::int32_t i = 0; i < m; ++i) s->pi[i] = h * pi[i];
    // Row activities and reduced costs in one pass over the columns: each
    // slack still takes its terms column by column, as a pass of its own
    // would, and the matrix is read once.
    double* slack = s->slack;
    for (std::int32_t i = 0; i < m; ++i) slack[i] = d->rhs[i];
    for (std::int32_t j = 0; j < n; ++j) {
        const double xj = x[j];
        double dj = d->obj[j];
        const std::int64_t end = d->colend[j];
        if (xj == 0.0) {
            for (std::int64_t k = d->matbeg[j]; k < end; ++k) dj -= d->matval[k] * pi[d->matind[k]];
        } else {
            for (std::int64_t k = d->matbeg[j]; k < end; ++k) {
                const std::int32_t i = d->matind[k];
                const double a = d->matval[k];
                slack[i] -= a * xj;
                dj -= a * pi[i];
            }
        }
        s->dj[j] = (s->vstat[j] == kAtUpper ? -h : h) * dj;
    }
    // Range rows report row activity minus right-hand side.
    for (std::int32_t p = n; p < d->ncols_rng; ++p) {
        const std::int32_t row = d->matind[d->matbeg[p]];
        s->x[p] = -slack[row];
    }
    for (std::int32_t i = 0; i < m; ++i)
        if (d->sense[i] == 'R' && d->ncols_rng <= n) slack[i] = -slack[i];
    for (std::int32_t i = 0; i < m; ++i)
        if (d->sense[i] == 'G') slack[i] = -slack[i];
    std::uint64_t nz = 0;
    for (std::int32_t j = 0; j < n; ++j) nz += static_cast<std::uint64_t>(d->colend[j] - d->matbeg[j]);
    clk_charge_env(env, 4 * nz + 3 * static_cast<std::uint64_t>(n) + 3 * static_cast<std::uint64_t>(m));
    return 0;
}

// The primal simplex from the stored basis (when the advance setting
// allows one, or always for the cleanup after a dual run, whose final basis
// the problem then holds) or the slack basis; its final basis becomes the
// problem's stored basis, for warm starts and basis queries. prior: the
// iterations already spent on this solve; opt_tol as for pspx_solve.
int solve_primal(zlmenv* env, zlmlp* lp, bool from_stored = false, std::int64_t prior = 0, double opt_tol = 0.0) {
    const lp_data* d = lp->data;
    const std::int64_t n = d->ncols, m = d->nrows;
    double* x = mem_env_alloc_array<double>(env, 2 * (n + m) + 1);
    std::int32_t* stat = mem_env_alloc_array<std::int32_t>(env, n + m + 1);
    if (x == nullptr || stat == nullptr) {
        mem_free_env(env, &x);
        mem_free_env(env, &stat);
        return ZLMERR_NO_MEMORY;
    }
    double* pi = x + n;
    std::int32_t ncnorm = -1;
    std::memset(x, 0, sizeof(double) * static_cast<std::size_t>(n + m));
    // A run that stops before its start (bounds that contradict each other)
    // writes no statuses: the record then holds those of the slack basis.
    for (std::int64_t k = 0; k < n + m; ++k) stat[k] = k < n ? kAtLower : kBasic;
    primal_basis basis{nullptr, nullptr, stat, stat + n};
    if ((from_stored || param_int(env, kParamAdvance) != 0) && lp_has_basis(lp)) {
        basis.start_cstat = lp->basis->cstat;
        basis.start_rstat = lp->basis->rstat;
        // Steepest-edge weights stored with that basis; the run checks them.
        if (lp_has_pnorms(lp)) {
            basis.start_cnorm = lp->basis->pnorm;
            basis.start_rnorm = lp->basis->pnorm_row;
            basis.start_ncnorm = lp->basis->npnorm;
        }
    }
    basis.cnorm = pi + m;
    basis.rnorm = basis.cnorm + n;
    basis.ncnorm = &ncnorm;
    // A run from the basis an earlier run of this call reached (the reduced
    // problem's, the dual's, a nested start's) goes on with that run's log.
    basis.logged_before = prior;
    // The caller's start values: the columns inside their bounds start
    // superbasic there.
    if (!from_stored && param_int(env, kParamAdvance) != 0 && lp_has_basis_values(lp))
        basis.start_x = lp->basis->xstart;
    // An optimum of a node relaxation goes on to the dual simplex, which
    // takes its final basis over: the run's fresh final factor stays for
    // it, with the whole basis it is of in the record, instead of being
    // factored again.
    primal_kept_factor kept{};
    if (lp->probtype == kProbNodeLp && m > 0) basis.keep = &kept;
    primal_outcome po{};
    std::int32_t pricing = param_int(env, kParamPrimalPricing);
    int rc = pspx_solve(env, lp, pricing, &po, x, pi, &basis, opt_tol);
    if (rc == 0) rc = lp_solution_prepare(env, lp, kAlgPrimal);
    if (rc == 0) {
        lp_outcome o{po.status, po.objective, prior + po.iterations, po.phase1_iterations, stat};
        rc = install(env, lp, kAlgPrimal, o, x, pi);
    }
    pspx_leave_kept_factor(env, lp, &kept, rc == 0);
    // A basis that cannot be kept costs the next warm start, not this result.
    if (rc == 0 && po.factorizations > 0 &&
        lp_copy_basis_values(env, lp, stat, stat + n, nullptr, nullptr, nullptr, nullptr, 2) == 0 && ncnorm >= 0)
        (void)lp_copy_pnorms(env, lp, basis.cnorm, basis.rnorm, ncnorm);
    mem_free_env(env, &x);
    mem_free_env(env, &stat);
    return rc;
}

}  // namespace

constexpr double kPolishTol = 1e-9;

namespace {

// Ratios of the dual's ratio test from here on stand for "no candidate".
constexpr double kDualStepLimit = 1e37;

// Whether a cost comes near enough to that limit for a reduced cost over a
// pivot candidate of a millionth to reach it. Read only after a proof of
// infeasibility, so ordinary runs never pay for it.
bool costs_beyond_dual_steps(const zlmlp* lp) {
    const lp_data* d = lp->data;
    for (std::int32_t j = 0; j < d->ncols; ++j)
        if (std::fabs(d->obj[j]) >= kDualStepLimit * 1e-6) return true;
    return false;
}

}  // namespace

// The dual's parameters go through as they are: it refuses a pricing mode
// it does not know and keeps its own logs.
int lpopt_run_dual(zlmenv* env, zlmlp* lp, const dspx_settings* set) {
    dspx_result res{};
    int rc = dspx_optimize(env, lp, set, &res);
    if (rc != 0) return rc;
    // Optimal for the perturbed costs only, or stopped at the objective
    // limit on a basis the true costs make dual infeasible, or a feasible
    // point found after phase 1 gave up on dual feasibility (no ray behind
    // it): the primal simplex finishes from that basis, which the run left
    // in the problem, with an optimum or a ratio test that proves the
    // problem unbounded.
    const bool unfinished = (res.stat == kDspxOptimal && (res.primal_feasible == 0 || res.dual_feasible == 0)) ||
                            (res.stat == kDspxObjLim && res.dual_feasible == 0);
    if (unfinished || res.stat == kDspxUnbounded) return solve_primal(env, lp, true, res.iterations);
    // The dual's ratio test takes a step beyond kDualStepLimit for no step at
    // all, and costs of that size make steps that long: its proof of
    // infeasibility may prove nothing then, and the primal judges from the
    // dual's final basis.
    if (res.stat == kDspxInfeasible && costs_beyond_dual_steps(lp)) return solve_primal(env, lp, true, res.iterations);
    // Reduced costs of the wrong sign within the dual's tolerance still move
    // the objective by their size times the column's range: a few primal
    // pivots at a tight tolerance take them out.
    if (res.stat == kDspxOptimal && res.dual_infeas_max > kPolishTol)
        return solve_primal(env, lp, true, res.iterations, kPolishTol);
    const lp_data* d = lp->data;
    double* x = mem_env_alloc_array<double>(env, static_cast<std::int64_t>(d->ncols) + d->nrows + 1);
    if (x == nullptr) return ZLMERR_NO_MEMORY;
    double* pi = x + d->ncols;
    rc = dspx_get_solution(lp, x, nullptr, pi, nullptr);
    if (rc == 0) {
        lp_outcome o{res.stat, res.objective, res.iterations, 0, nullptr};
        rc = install(env, lp, kAlgDual, o, x, pi);
    }
    // The run knows what its final basis is, at a limit too.
    if (rc == 0) {
        lp->solution->pfeas = res.primal_feasible;
        lp->solution->dfeas = res.dual_feasible;
    }
    mem_free_env(env, &x);
    return rc;
}

namespace {

// Whether the costs of a large problem take few distinct values: then the
// dual ratio test meets ties from its first iteration, and the degenerate
// pivots they bring lead the run, long before the objective stalls for a
// window, into rows whose pivot rows and solves are dense (on network
// models the rows of whole subtrees). A perturbation from the start breaks
// the ties. Few is at most one value in a hundred among at least
// kFewCostsColumns columns with a nonzero cost, on at least as many rows;
// smaller problems leave it to the stall watch.
constexpr std::int32_t kFewCostsColumns = 5000;

bool few_cost_values(zlmenv* env, const zlmlp* lp) {
    const lp_data* d = lp->data;
    if (d->nrows < kFewCostsColumns || d->ncols < kFewCostsColumns) return false;
    std::int64_t k = 0;
    for (std::int32_t j = 0; j < d->ncols; ++j) k += d->obj[j] != 0.0 ? 1 : 0;
    detclock* clock = clk_current(env);
    clk_charge(clock, static_cast<std::uint64_t>(d->ncols));
    if (k < kFewCostsColumns) return false;
    double* v = mem_env_alloc_array<double>(env, k);
    if (v == nullptr) return false;
    std::int64_t at = 0;
    for (std::int32_t j = 0; j < d->ncols; ++j)
        if (d->obj[j] != 0.0) v[at++] = std::fabs(d->obj[j]);
    sort_dbl_asc(k, v, clock);
    std::int64_t distinct = 1;
    for (std::int64_t i = 1; i < k; ++i) distinct += v[i] != v[i - 1] ? 1 : 0;
    clk_charge(clock, 2 * static_cast<std::uint64_t>(k));
    mem_free_env(env, &v);
    return 100 * distinct <= k;
}

int solve_dual(zlmenv* env, zlmlp* lp, clk_timer* timer, bool finishing = false) {
    dspx_settings set;
    set.pricing = param_int(env, kParamDualPricing);
    set.display = param_int(env, kParamSimDisplay);
    set.itlim = param_long(env, kParamItLim);
    set.timer = timer;
    // Perturbation from the start when asked for, or on a run from no basis
    // when the costs take few values; else once the objective stalls. A run
    // from a basis (a node, a finishing run after presolve) keeps the stall
    // watch: its few pivots would pay for a perturbation's removal.
    const bool cold = param_int(env, kParamAdvance) == 0 || !lp_has_basis(lp);
    set.perturb = param_int(env, kParamPerInd) != 0 || (cold && few_cost_values(env, lp)) ? 1 : 2;
    set.basis_file_every = param_long(env, kParamBasisFileEvery);
    set.primal_handover = 1;
    // The finishing run on a basis mapped back from presolve is usually
    // optimal as it stands: its start norms are solved for only if it
    // prices a row, or when they are read afterwards. A node relaxation's
    // norms go on to its children, strong branching and the cut loop, which
    // read them at once: there they are solved for at the start as always.
    set.defer_start_norms = finishing && lp->probtype == kProbLp ? 1 : 0;
    // A node relaxation is re-solved from the basis its node stored, most
    // often the final basis of the solve just before it: the factor of
    // that solve serves the new one.
    set.reuse_stored_factor = lp->probtype == kProbNodeLp ? 1 : 0;
    return lpopt_run_dual(env, lp, &set);
}

// With data checking off a sense letter or a basis status is stored as
// given; no optimizer may act on one it does not know.
int check_senses_and_statuses(const zlmlp* lp) {
    const lp_data* d = lp->data;
    for (std::int32_t i = 0; i < d->nrows; ++i) {
        const char c = d->sense[i];
        if (c != 'L' && c != 'G' && c != 'E' && c != 'R') return ZLMERR_BAD_SENSE;
    }
    if (!lp_has_basis(lp)) return 0;
    auto bad = [](std::int32_t st) { return st < kAtLower || st > kFreeSuper; };
    for (std::int32_t j = 0; j < d->ncols; ++j)
        if (bad(lp->basis->cstat[j])) return ZLMERR_BAD_STATUS;
    for (std::int32_t i = 0; i < d->nrows; ++i)
        if (bad(lp->basis->rstat[i])) return ZLMERR_BAD_STATUS;
    return 0;
}

// ---------------------------------------------------------------- method table

// The MIP driver's slot; its worker sits 7 slots later like every method's.
constexpr int kMipDriverSlot = 6;

int optimize_lp(zlmenv* env, zlmlp* lp, int mode, clk_timer* timer, bool mapped);

// The worker frame: a limit frame around the algorithm, popped on every
// path (a failed push raised the enclosing frame's re-entry count, which
// the pop lowers again). mapped as for optimize_lp.
int in_frame(zlmenv* env, zlmlp* lp, clk_timer* timer, int mode, bool mapped = false) {
    int rc = lim_push_frame(env);
    if (rc == 0) rc = optimize_lp(env, lp, mode, timer, mapped);
    lim_pop_frame(env);
    return rc;
}

struct lp_call {
    deferred_call head;
    clk_timer* timer;
    lpopt_fn worker;
};

int call_worker(zlmenv* env, deferred_call* call) {
    auto* c = reinterpret_cast<lp_call*>(call);
    return c->worker(env, static_cast<zlmlp*>(c->head.problem), c->timer);
}

// The driver shape: the advance step, then the worker on a team (the
// environment idle) or directly on this thread (a nested call).
int drive(zlmenv* env, zlmlp* lp, clk_timer* timer, lpopt_fn worker, int threads) {
    lp_start_advanced(env, lp);
    if (!env_is_idle(env)) return worker(env, lp, timer);
    lp_call c{{lp, 1}, timer, worker};
    return thr_run_on_team(env, &c.head, call_worker, threads, thr_parallel_mode(env));
}

// ---------------------------------------------------------------- network

struct net_call {
    deferred_call head;
    clk_timer* timer;
};

int net_worker(zlmenv* env, deferred_call* call) {
    auto* c = reinterpret_cast<net_call*>(call);
    lim_call_prof_callback(env, 2);
    int rc = lim_push_frame(env);
    if (rc == 0) rc = net_primopt(env, static_cast<zlmnet*>(c->head.problem), c->timer);
    lim_pop_frame(env);
    lim_call_prof_callback(env, 3);
    return rc;
}

// With the hidden restart switch on, the simplex starts from the basis a
// previous run left in the problem's ".xxx" file; a file that cannot be
// loaded leaves the solve to start as it would have.
void load_restart(zlmenv* env, zlmlp* lp, int method) {
    if (param_int(env, kParamLoadRestart) != 1) return;
    if (basfile_load_restart(env, lp, method) == 0) param_set_int(env, kParamAdvance, 1);
}

int team_size(const zlmenv* env, const zlmlp* lp) { return lp_has_qobj_type(lp) ? thr_max_threads(env) : 1; }

struct hybrid_call {
    deferred_call head;
    clk_timer* timer;
    int method;
};

int hybrid_worker(zlmenv* env, deferred_call* call) {
    auto* c = reinterpret_cast<hybrid_call*>(call);
    return lpopt_solve_network(env, static_cast<zlmlp*>(c->head.problem), c->timer, c->method);
}

// The network method of the LP method table finishes with the dual simplex.
int drive_network_dual(zlmenv* env, zlmlp* lp, clk_timer* timer) { return lpopt_drive_network(env, lp, timer, 'd'); }
int solve_network_dual(zlmenv* env, zlmlp* lp, clk_timer* timer) { return lpopt_solve_network(env, lp, timer, 'd'); }

}  // namespace

namespace {

// The primal simplex's "infeasible" is the end of its first phase, a sum
// of infeasibilities it could not lower, with no certificate: on a badly
// scaled model the phase can stall at a sum of 2e-6 beside a point that
// meets every row. A linear program's claim (unless its bounds cross) goes
// on with the dual simplex from the basis the phase ended on, whose
// answer is then an optimum or an infeasibility held to its certificate.
// So does a primal run that ended at its best basis with no verdict (a
// cycle between the phases that no perturbation broke).
int primal_infeasible_to_dual(zlmenv* env, zlmlp* lp, clk_timer* timer) {
    if (lp->status != ZLM_STAT_INFEASIBLE && lp->status != ZLM_STAT_NUM_BEST) return 0;
    if (lp->solution == nullptr || !lp->solution->exists) return 0;
    if (lp_is_mip(lp) || lp_has_qobj_type(lp) || lp_has_qconstr_type(lp) || !lp_has_basis(lp)) return 0;
    if (lp_solution_is_dual_simplex(lp)) return 0;
    const lp_data* d = lp->data;
    for (std::int32_t j = 0; j < d->ncols; ++j)
        if (d->lb[j] > d->ub[j]) return 0;
    const std::int64_t before = lp->solution->counters[kCntSimplex];
    const int saved_advance = param_int(env, kParamAdvance);
    param_set_int(env, kParamAdvance, 1);
    const int rc = drive(env, lp, timer, lpopt_solve_dual, team_size(env, lp));
    param_set_int(env, kParamAdvance, saved_advance);
    if (rc == 0 && lp->solution != nullptr) lp->solution->counters[kCntSimplex] += before;
    return rc;
}
}  // namespace

namespace {
int primal_road(zlmenv* env, zlmlp* lp, clk_timer* timer);
int dual_road(zlmenv* env, zlmlp* lp, clk_timer* timer);

// An infeasible claim held to its certificate; one that no certificate
// stands behind is answered afresh by the dual road, then the primal road.
int confirm_infeasible_or_answer_afresh(zlmenv* env, zlmlp* lp, clk_timer* timer) {
    bool uncertified = false;
    int rc = lpopt_confirm_infeasible(env, lp, nullptr, nullptr, &uncertified);
    if (rc == 0 && uncertified && lp->status == ZLM_STAT_INFEASIBLE && lp->solution != nullptr)
        rc = lpopt_answer_uncertified(env, lp, timer, dual_road, primal_road);
    return rc;
}

// An optimum held to duals that price its point in the caller's units, as
// the simplex roads hold theirs; one they do not is answered afresh by the
// dual simplex's whole road, which holds its own answer so (its bare run
// from no basis gives the same point again). On a badly scaled draw
// (lp_random_roads 440590, maximised, unscaled) the network road's finish
// and the race both left x11 at its lower bound under a reduced cost of
// 3.1e-4 toward its upper one, optimal 6 above the model's optimum.
int hold_duals_or_answer_afresh(zlmenv* env, zlmlp* lp, clk_timer* timer) {
    if (lp->status != ZLM_STAT_OPTIMAL) return 0;
    lpopt_hold_simplex_duals(env, lp);
    if (lp->status != ZLM_STAT_NUM_BEST || lp->solution == nullptr) return 0;
    return lpopt_run_afresh(env, lp, timer, lpopt_drive_dual);
}
}  // namespace

int lpopt_primal_infeasible_to_dual(zlmenv* env, zlmlp* lp, clk_timer* timer) {
    return primal_infeasible_to_dual(env, lp, timer);
}

int lpopt_solve_network(zlmenv* env, zlmlp* lp, clk_timer* timer, int method) {
    int rc = lim_push_frame(env);
    const linear_qp_view linear(env, lp);
    // A QP runs the primal QP simplex from a basis the network optimizer
    // computes for its linear part.
    if (rc == 0 && lp_has_qobj_type(lp)) {
        if (method != 1 && method != 'P' && method != 'p')
            chan_print(env, env->channel[kChanWarning], "The method should be primal simplex for QP in ZLMhybnetopt.\n");
        rc = qp_optimize(env, lp, timer, ZLM_ALG_PRIMAL, 1);
        lim_pop_frame(env);
        return rc;
    }
    if (rc == 0) rc = net_hybnetopt(env, lp, timer, method);
    // The finishing simplex confirmed an unbounded under the network
    // road's own factor settings; the caller's ray query runs under the
    // caller's, and the claim stands only with a ray that query finds.
    if (rc == 0) rc = spx_confirm_unbounded(env, lp);
    lim_pop_frame(env);
    return rc;
}

int lpopt_drive_network(zlmenv* env, zlmlp* lp, clk_timer* timer, int method) {
    lp_start_advanced(env, lp);
    if (!env_is_idle(env)) return lpopt_solve_network(env, lp, timer, method);
    hybrid_call c{{lp, 1}, timer, method};
    int rc = thr_run_on_team(env, &c.head, hybrid_worker, team_size(env, lp), thr_parallel_mode(env));
    if (rc == 0) rc = primal_infeasible_to_dual(env, lp, timer);
    if (rc == 0) rc = lpopt_hold_simplex_ray(env, lp, timer);
    // With no network to extract the road is its finishing simplex, whose
    // infeasible without a certificate is answered afresh as the race's
    // is: on a draw built unbounded (lp_random_roads 473910, unscaled) the
    // primal finish ended its first phase and answered infeasible.
    if (rc == 0) rc = confirm_infeasible_or_answer_afresh(env, lp, timer);
    return rc == 0 ? hold_duals_or_answer_afresh(env, lp, timer) : rc;
}

int lpopt_solve_primal(zlmenv* env, zlmlp* lp, clk_timer* timer) { return in_frame(env, lp, timer, ZLM_ALG_PRIMAL); }
int lpopt_solve_dual(zlmenv* env, zlmlp* lp, clk_timer* timer) { return in_frame(env, lp, timer, ZLM_ALG_DUAL); }
int lpopt_drive_netprimopt(zlmenv* env, zlmnet* net, clk_timer* timer) {
    net_call c{{net, 0}, timer};
    if (!env_is_idle(env)) return net_worker(env, &c.head);
    return thr_run_on_team(env, &c.head, net_worker, 1, thr_parallel_mode(env));
}

namespace {

int primal_road(zlmenv* env, zlmlp* lp, clk_timer* timer) {
    const int rc = drive(env, lp, timer, lpopt_solve_primal, team_size(env, lp));
    return rc == 0 ? primal_infeasible_to_dual(env, lp, timer) : rc;
}
int dual_road(zlmenv* env, zlmlp* lp, clk_timer* timer) {
    return drive(env, lp, timer, lpopt_solve_dual, team_size(env, lp));
}

// A scaled run can end on a row it calls infeasible whose certificate does
// not hold on the caller's model: entries of 1e6 beside 1e-7 leave a free
// column's entry in that row at 5e-14 of the row's largest once scaled,
// beneath every pivot tolerance, while on the caller's model the entry is
// 5e-8 and the column can move without limit, so the combination proves
// nothing. The same road then solves the problem afresh without scaling,
// where such an entry is no smaller than its neighbours. Unscaled, the
// dual can still stop at a row whose best entry is a slack's 1.7e-8 of
// the wrong sign (the certificate, cut to its signs, then leaves the free
// column's 3e-8 open): a run still without a verdict goes to the other
// simplex road, unscaled too, whose first phase reaches a basis the dual
// proves from, and then to the first road under the other scaling. Each
// answer is held as the first run's: a certificate that proves the claim,
// or an optimum held to the caller's rows. The call counts every run's
// iterations; *uncertified says whether the last answer is an infeasible
// claim no certificate stands behind.
int unscaled_road(zlmenv* env, zlmlp* lp, clk_timer* timer, int (*road)(zlmenv*, zlmlp*, clk_timer*),
                  int (*other)(zlmenv*, zlmlp*, clk_timer*), bool* uncertified) {
    const int saved_scaling = param_int(env, kParamScaInd);
    const std::int64_t before = lp->solution->counters[kCntSimplex];
    // An unscaled run's refused claim has no scaling to take off: the
    // other simplex road answers it afresh, held as the first run was.
    if (saved_scaling == kScaleNone || !lp_is_scaled(lp)) {
        const param_keeper keep_advance(env, kParamAdvance);
        param_set_int(env, kParamAdvance, 0);
        int rc = other(env, lp, timer);
        *uncertified = false;
        if (rc == 0) rc = lpopt_confirm_infeasible(env, lp, nullptr, nullptr, uncertified);
        if (rc == 0 && lp->solution != nullptr) lp->solution->counters[kCntSimplex] += before;
        return rc;
    }
    const param_keeper keep_scaling(env, kParamScaInd), keep_advance(env, kParamAdvance);
    param_set_int(env, kParamAdvance, 0);
    param_set_int(env, kParamScaInd, kScaleNone);
    int rc = road(env, lp, timer);
    *uncertified = false;
    if (rc == 0) rc = lpopt_confirm_infeasible(env, lp, nullptr, nullptr, uncertified);
    // The tries after the first: the other road unscaled, then the same
    // road under the other scaling (geometric after equilibration), whose
    // factors lift the tiny entries of a row whose others reach 1e6.
    const int other_scaling = saved_scaling == kScaleGeometric ? kScaleEquilibrate : kScaleGeometric;
    for (int attempt = 0; attempt < 2 && rc == 0 && lp->status == ZLM_STAT_NUM_BEST && lp->solution != nullptr;
         ++attempt) {
        const std::int64_t earlier = lp->solution->counters[kCntSimplex];
        if (attempt == 1) param_set_int(env, kParamScaInd, other_scaling);
        rc = (attempt == 0 ? other : road)(env, lp, timer);
        if (rc == 0 && lp->solution != nullptr) lp->solution->counters[kCntSimplex] += earlier;
        *uncertified = false;
        if (rc == 0) rc = lpopt_confirm_infeasible(env, lp, nullptr, nullptr, uncertified);
    }
    if (rc == 0 && lp->solution != nullptr) lp->solution->counters[kCntSimplex] += before;
    return rc;
}

bool simplex_unbounded(const zlmlp* lp) {
    return lp->status == ZLM_STAT_UNBOUNDED && lp->solution != nullptr &&
           (lp->solution->method == kAlgPrimal || lp->solution->method == kAlgDual);
}

// An unbounded claim stands on a ray that holds each row of the caller's
// model to the row's own terms. Unscaled, a row whose entries are near
// 1e-10 holds its columns below 1e10 while a unit step along a direction
// breaks it by no more than 1e-10, which the runs' tolerances and the ray
// query's unit-step test both pass over: a bounded model whose optimum lies
// that far out was answered unbounded by both simplex roads, on rays that
// broke such rows by the whole of their terms. The model is answered
// afresh, first at tolerances of 1e-9 under the same scaling (where such a
// row binds the runs' steps) by the same road and then by the other, then
// by the same road under each other scaling, whose row factors give such a
// row the weight of any other. Only an optimum (held to the caller's rows
// as any run's) or an unbounded claim with such a ray ends the tries: an
// infeasible answer is none here, since the first run stood on a point
// within the tolerance (a draw whose one miss is 6e-10 on a row of 1e-10
// entries was called infeasible by the scaled and the tight dual, while
// the tight primal held its point and found a ray meeting every row). A
// claim still without such a ray falls to the run's best point, a weaker
// claim. The call counts every run's iterations.
constexpr double kTightTolerance = 1e-9;

int held_ray_road(zlmenv* env, zlmlp* lp, clk_timer* timer, int (*road)(zlmenv*, zlmlp*, clk_timer*),
                  int (*other)(zlmenv*, zlmlp*, clk_timer*)) {
    // A linear program's claim only: a quadratic one's ray is its own
    // optimizer's.
    if (lp_is_mip(lp) || lp_has_qobj_type(lp) || lp_has_qconstr_type(lp)) return 0;
    if (!simplex_unbounded(lp) || spx_ray_holds_row_by_row(env, lp)) return 0;
    const int saved_scaling = param_int(env, kParamScaInd);
    const double saved_eprhs = param_dbl(env, kParamEpRhs), saved_epopt = param_dbl(env, kParamEpOpt);
    struct ray_try {
        int (*road)(zlmenv*, zlmlp*, clk_timer*);
        int scaling;
        bool tight;
    };
    const ray_try tries[4] = {
        {road, saved_scaling, true},
        {other, saved_scaling, true},
        {road, saved_scaling == kScaleEquilibrate ? kScaleGeometric : kScaleEquilibrate, false},
        {road, saved_scaling == kScaleNone ? kScaleGeometric : kScaleNone, false},
    };
    const param_keeper keep_scaling(env, kParamScaInd), keep_advance(env, kParamAdvance);
    param_set_int(env, kParamAdvance, 0);
    int rc = 0;
    bool held = false;
    for (const ray_try& t : tries) {
        const std::int64_t earlier = lp->solution != nullptr ? lp->solution->counters[kCntSimplex] : 0;
        param_set_int(env, kParamScaInd, t.scaling);
        param_set_dbl(env, kParamEpRhs, t.tight ? std::min(saved_eprhs, kTightTolerance) : saved_eprhs);
        param_set_dbl(env, kParamEpOpt, t.tight ? std::min(saved_epopt, kTightTolerance) : saved_epopt);
        rc = t.road(env, lp, timer);
        param_set_dbl(env, kParamEpRhs, saved_eprhs);
        param_set_dbl(env, kParamEpOpt, saved_epopt);
        // A try whose bases turned singular decides nothing: the next one,
        // on other settings, may.
        if (rc == ZLMERR_SINGULAR && &t != &tries[3]) {
            rc = 0;
            continue;
        }
        if (rc != 0 || lp->solution == nullptr) break;
        lp->solution->counters[kCntSimplex] += earlier;
        // An optimum counts only as the caller reads it: a bounded model
        // whose ray was refused can have its optimum so far out along the
        // direction that a row's activity passes the infinite bound (a G
        // row at 1.05e20 from columns near 5e18), which is no finite point.
        if (lp->status == ZLM_STAT_OPTIMAL) lpopt_check_returned_point(env, lp);
        // An optimum overturns the first run's direction of gain only on
        // duals that bound its objective on the caller's model: a scaled
        // try ended optimal 5.2e8 out along an exact ray (x28, x29, x30 up
        // together, each row met), on a near-singular basis whose row duals
        // of 2.6e16 left the basic x30, free to rise, a reduced cost of
        // -4.9 toward that side, rounding within the size of its terms.
        held = (lp->status == ZLM_STAT_OPTIMAL && lpopt_duals_bound_objective(env, lp)) ||
               (simplex_unbounded(lp) && spx_ray_holds_row_by_row(env, lp));
        if (held || lim_limit_reached(env) != 0) break;
    }
    // A try its limits stopped keeps the stop's status.
    const int st = lp->status;
    const bool stopped = st == ZLM_STAT_ABORT_IT_LIM || st == ZLM_STAT_ABORT_TIME_LIM || st == ZLM_STAT_ABORT_OBJ_LIM ||
                         st == ZLM_STAT_ABORT_USER || st == ZLM_STAT_ABORT_PRIM_OBJ_LIM ||
                         st == ZLM_STAT_ABORT_DUAL_OBJ_LIM || st == ZLM_STAT_ABORT_DETTIME_LIM;
    if (rc == 0 && !held && !stopped && lp->solution != nullptr) {
        lp->status = ZLM_STAT_NUM_BEST;
        lp->solution->dfeas = 0;
    }
    return rc;
}

// The caller's own solves (not the searches' internal ones, whose node
// relaxations keep their rules) hold an infeasible answer to its proof. A
// run from the caller's basis whose claim is not held up is answered by a
// run of the same road without it (the advance setting 0 for that run),
// whose own claim is held to its proof as any cold run's; the call counts
// both runs' iterations.
int confirmed_road(zlmenv* env, zlmlp* lp, clk_timer* timer, int (*road)(zlmenv*, zlmlp*, clk_timer*)) {
    const bool warm = param_int(env, kParamAdvance) != 0 && lp_has_basis(lp);
    int rc = road(env, lp, timer);
    bool resolve = false, refused = false, uncertified = false, ray_refused = false;
    if (rc == 0) rc = lpopt_confirm_infeasible(env, lp, warm ? &resolve : nullptr, &refused, &uncertified);
    // From the caller's start an unbounded claim is held to a ray that
    // meets each row to its own terms' share, and one whose ray the model
    // refused (left as the run's best point) is answered afresh too.
    if (rc == 0 && warm && lp->solution != nullptr) {
        if (lp->status == ZLM_STAT_NUM_BEST) resolve = true;
        if (simplex_unbounded(lp) && !spx_ray_holds_row_by_row(env, lp)) resolve = ray_refused = true;
    }
    if (rc == 0 && resolve) {
        rc = lpopt_run_afresh(env, lp, timer, road);
        uncertified = false;
        if (rc == 0) rc = lpopt_confirm_infeasible(env, lp, nullptr, &refused, &uncertified);
        // The fresh run's optimum after a refused ray is read as the caller
        // reads it, as the tries below hold theirs.
        if (rc == 0 && ray_refused && lp->status == ZLM_STAT_OPTIMAL) lpopt_check_returned_point(env, lp);
    }
    int (*other)(zlmenv*, zlmlp*, clk_timer*) = road == dual_road ? primal_road : dual_road;
    if (rc == 0 && refused) rc = unscaled_road(env, lp, timer, road, other, &uncertified);
    if (rc == 0 && uncertified && lp->status == ZLM_STAT_INFEASIBLE) rc = lpopt_answer_uncertified(env, lp, timer, other);
    if (rc == 0) rc = held_ray_road(env, lp, timer, road, other);
    if (rc == 0) lpopt_hold_simplex_duals(env, lp);
    return rc;
}

int confirmed_primal(zlmenv* env, zlmlp* lp, clk_timer* timer) { return confirmed_road(env, lp, timer, primal_road); }
int confirmed_dual(zlmenv* env, zlmlp* lp, clk_timer* timer) { return confirmed_road(env, lp, timer, dual_road); }

int scaled_primal(zlmenv* env, zlmlp* lp, clk_timer* timer) {
    return lpopt_road_under_other_scaling(env, lp, timer, confirmed_primal);
}
int scaled_dual(zlmenv* env, zlmlp* lp, clk_timer* timer) {
    return lpopt_road_under_other_scaling(env, lp, timer, confirmed_dual);
}

// A simplex road from the caller's start; its optimum is held to the rows
// at their own scale (lpopt_hold_warm_rows) against the whole road afresh.
int warm_held_road(zlmenv* env, zlmlp* lp, clk_timer* timer, lpopt_road_fn road) {
    const bool warm = param_int(env, kParamAdvance) != 0 && lp_has_basis(lp);
    const int rc = road(env, lp, timer);
    if (rc == 0 && warm) lpopt_hold_warm_rows(env, lp, timer, road);
    return rc;
}

}  // namespace

int lpopt_hold_simplex_ray(zlmenv* env, zlmlp* lp, clk_timer* timer) {
    if (lp_is_mip(lp) || lp_has_qobj_type(lp) || lp_has_qconstr_type(lp)) return 0;
    if (!simplex_unbounded(lp) || spx_ray_holds_row_by_row(env, lp)) return 0;
    const std::int64_t earlier = lp->solution->counters[kCntSimplex];
    const param_keeper keep_advance(env, kParamAdvance);
    param_set_int(env, kParamAdvance, 0);
    const int rc = confirmed_road(env, lp, timer, lp->solution->method == kAlgDual ? dual_road : primal_road);
    if (rc == 0 && lp->solution != nullptr) lp->solution->counters[kCntSimplex] += earlier;
    return rc;
}

int lpopt_drive_primal(zlmenv* env, zlmlp* lp, clk_timer* timer) {
    load_restart(env, lp, ZLM_ALG_PRIMAL);
    return warm_held_road(env, lp, timer, scaled_primal);
}
int lpopt_drive_dual(zlmenv* env, zlmlp* lp, clk_timer* timer) {
    load_restart(env, lp, ZLM_ALG_DUAL);
    return warm_held_road(env, lp, timer, scaled_dual);
}

// ---------------------------------------------------------------- barrier

namespace {

struct barrier_call {
    deferred_call head;
    clk_timer* timer;
    int crossover;
};

int barrier_worker(zlmenv* env, deferred_call* call) {
    auto* c = reinterpret_cast<barrier_call*>(call);
    return lpopt_solve_barrier(env, static_cast<zlmlp*>(c->head.problem), c->timer, c->crossover);
}

// The barrier's "infeasible" comes from residual products on the form it
// solved (presolved, scaled, its own rows dropped): on rows whose entries
// spread over 1e-12 .. 1e4 they point at a ray that the caller's model
// does not have (a model with an optimum, another with a ray of its own,
// both answered infeasible). Solving the dual, the same verdict on the
// dual's rows came back as "infeasible or unbounded" for models with an
// optimum. A claim whose multipliers prove nothing on the caller's model,
// a crossover's claim no certificate stands behind (its primal simplex
// ending its first phase) and one whose certificate fails are answered
// afresh by the dual simplex, which holds its own claim to its
// certificate; the barrier's iterations are kept.
int barrier_claim_to_simplex(zlmenv* env, zlmlp* lp, clk_timer* timer) {
    const std::int64_t bar_its = lp->solution->counters[kCntBarrier];
    int rc = 0;
    {
        const param_keeper keep_advance(env, kParamAdvance);
        param_set_int(env, kParamAdvance, 0);
        rc = confirmed_road(env, lp, timer, dual_road);
    }
    if (rc == 0 && lp->solution != nullptr) lp->solution->counters[kCntBarrier] += bar_its;
    return rc;
}

// The barrier's factor runs its parts on the team: it gets every thread
// the environment allows.
int drive_barrier_once(zlmenv* env, zlmlp* lp, clk_timer* timer, int crossover) {
    lp_start_advanced(env, lp);
    if (!env_is_idle(env)) return lpopt_solve_barrier(env, lp, timer, crossover);
    barrier_call c{{lp, 1}, timer, crossover};
    int rc = thr_run_on_team(env, &c.head, barrier_worker, thr_max_threads(env), thr_parallel_mode(env));
    // The crossover's dual simplex can end on a row it calls infeasible
    // as any dual run can: the caller's solve holds that to its proof. A
    // point left without a basis has its duals held to the model, and the
    // crossover's unbounded claim to a ray as the simplex roads' are.
    // A crossover's primal simplex that ended on its best basis without a
    // verdict (its optimality tolerance widened to the error of its duals,
    // the claim refused at the caller's) goes on with the dual simplex from
    // that basis, as the primal road does.
    if (rc == 0 && lp_solution_is_simplex(lp) && lp->status == ZLM_STAT_NUM_BEST)
        rc = primal_infeasible_to_dual(env, lp, timer);
    if (rc == 0) lpopt_check_barrier_duals(env, lp);
    bool unproven = false, refused = false, uncertified = false;
    if (rc == 0) rc = lpopt_barrier_infeasible_unproven(env, lp, &unproven);
    // The barrier's own claim is judged above; a crossover's by its
    // certificate.
    const bool crossed = rc == 0 && lp_solution_is_simplex(lp);
    if (rc == 0) rc = lpopt_confirm_infeasible(env, lp, nullptr, &refused, crossed ? &uncertified : nullptr);
    // A claim answered afresh comes back from the dual simplex's confirmed
    // road, whose unbounded claims are already held to a ray; the
    // crossover's own unbounded claim is held to one here.
    if (rc == 0 && (refused || unproven || (uncertified && lp->status == ZLM_STAT_INFEASIBLE)))
        return barrier_claim_to_simplex(env, lp, timer);
    if (rc == 0) rc = held_ray_road(env, lp, timer, dual_road, primal_road);
    // A crossover still without a verdict after its finishing runs and the
    // ray's tries started from the crossover's basis or at tolerances
    // other than the caller's: the dual road answers afresh at the
    // caller's, as it answers a refused claim (lp_random_roads 200164,
    // unscaled: the barrier stopped on its best point, the dual crossover's
    // primal and the dual from its basis claimed a ray the rows refuse, and
    // the optimum the cold simplex roads find was answered with the best
    // point).
    if (rc == 0 && crossed && lp->status == ZLM_STAT_NUM_BEST && lp->solution != nullptr)
        return barrier_claim_to_simplex(env, lp, timer);
    return rc;
}

int drive_barrier(zlmenv* env, zlmlp* lp, clk_timer* timer, int crossover) {
    return lpopt_barrier_under_other_scaling(env, lp, timer, crossover, drive_barrier_once);
}

}  // namespace

int lpopt_solve_barrier(zlmenv* env, zlmlp* lp, clk_timer* timer, int crossover) {
    int rc = lim_push_frame(env);
    if (rc == 0) rc = bar_optimize(env, lp, timer, crossover);
    lim_pop_frame(env);
    return rc;
}

namespace {

// The simplex roads of an LP check their own basic solutions; a QP's
// answer is checked on every road.
void check_returned_qp(zlmenv* env, zlmlp* lp) {
    if (lp_is_valid(lp) && lp_has_qobj_type(lp)) lpopt_check_returned_point(env, lp);
}

}  // namespace

int lpopt_drive_hybbar(zlmenv* env, zlmlp* lp, clk_timer* timer, int crossover) {
    const int rc = drive_barrier(env, lp, timer, crossover);
    if (rc == 0) check_returned_qp(env, lp);
    return rc;
}
int lpopt_drive_baropt(zlmenv* env, zlmlp* lp, clk_timer* timer) {
    const int rc = drive_barrier(env, lp, timer, -1);
    if (rc == 0) check_returned_qp(env, lp);
    return rc;
}
int lpopt_solve_baropt(zlmenv* env, zlmlp* lp, clk_timer* timer) { return lpopt_solve_barrier(env, lp, timer, -1); }
int lpopt_solve_hybbar(zlmenv* env, zlmlp* lp, clk_timer* timer) { return lpopt_solve_barrier(env, lp, timer, 0); }

namespace {

struct certificate_call {
    deferred_call head;
    double* x;
};

int certificate_worker(zlmenv* env, deferred_call* call) {
    auto* c = reinterpret_cast<certificate_call*>(call);
    int rc = lim_push_frame(env);
    if (rc == 0) rc = qp_indef_certificate(env, static_cast<zlmlp*>(c->head.problem), c->x);
    lim_pop_frame(env);
    return rc;
}

}  // namespace

int lpopt_drive_qpindefcertificate(zlmenv* env, zlmlp* lp, double* x) {
    certificate_call c{{lp, 0}, x};
    if (!env_is_idle(env)) return certificate_worker(env, &c.head);
    return thr_run_on_team(env, &c.head, certificate_worker, thr_max_threads(env), thr_parallel_mode(env));
}

namespace {
// The barrier method of the LP method choice crosses over as the
// barrier's own crossover setting says.
int drive_hybbar_default(zlmenv* env, zlmlp* lp, clk_timer* timer) { return drive_barrier(env, lp, timer, 0); }
// The race's winner may be a dual run, whose infeasible is held to its
// proof as on the dual road. Its unbounded is held to a ray once more with
// the race over: the finishing run confirmed it with the race's presolve
// still in place, and a ray query after the call, on the problem as the
// caller holds it, can find none (an unbounded LP answered unbounded whose
// ray query returned 1254); the answer is then the run's best point.
// Before that a simplex winner's unbounded whose ray breaks a row of the
// caller's model is answered afresh as on the simplex roads, which then
// find the ray the race lost (a draw built unbounded, with rows of 1e-12
// entries, that the primal and dual roads answer unbounded with a ray and
// the race left at its best point).
// A winner's infeasible that no certificate stands behind is
// answered afresh by the dual road and then the primal road: the race's
// primal cleanup, started where the dual had stopped, ended its first
// phase at a sum of 1e-4 on a draw built unbounded; the dual road afresh
// ends the same way, the primal road finds the ray.
int drive_concurrent_confirmed(zlmenv* env, zlmlp* lp, clk_timer* timer) {
    int rc = lpopt_drive_concurrent(env, lp, timer);
    if (rc == 0) rc = confirm_infeasible_or_answer_afresh(env, lp, timer);
    if (rc == 0) rc = lpopt_hold_simplex_ray(env, lp, timer);
    if (rc == 0) rc = spx_confirm_unbounded(env, lp);
    if (rc == 0) rc = hold_duals_or_answer_afresh(env, lp, timer);
    return rc;
}
}  // namespace

// Drivers in slots 0..6, their workers 7 slots later; the MIP pair closes
// each half (a QP solved to a global optimum goes there).
const lpopt_fn lpopt_method_table[14] = {
    lpopt_drive_primal, lpopt_drive_dual,       drive_network_dual, drive_hybbar_default, drive_concurrent_confirmed,
    lpopt_drive_sift,   lpopt_drive_mip,        lpopt_solve_primal, lpopt_solve_dual,     solve_network_dual,
    lpopt_solve_hybbar, lpopt_solve_concurrent, sift_optimize,      lpopt_solve_mip,
};

int lpopt_method_slot(int method) {
    switch (method) {
        case ZLM_ALG_PRIMAL: return 0;
        case ZLM_ALG_DUAL: return 1;
        case ZLM_ALG_NET: return 2;
        case ZLM_ALG_BARRIER: return 3;
        case ZLM_ALG_SIFTING: return 5;
        case ZLM_ALG_CONCURRENT: return 4;
        default: return -1;
    }
}

namespace {

// True when every structural column has at most two entries, each of
// magnitude 1: a pure network matrix (transportation, min-cost flow). The
// dual simplex solves these many times faster than the primal, whose
// pricing takes them into several times the dual's iterations, and the
// dual's deterministic ticks run several times ahead of its time there,
// so a race would hold the dual's win back until the primal's weighted
// work caught up. Stops at the first other column, so it costs little on
// any other problem.
bool network_columns(zlmenv* env, const lp_data* d) {
    std::uint64_t read = 0;
    bool network = true;
    for (std::int32_t j = 0; j < d->ncols && network; ++j) {
        const std::int64_t begin = d->matbeg[j];
        const std::int64_t end = d->colend != nullptr ? d->colend[j] : begin + d->matcnt[j];
        network = end - begin <= 2;
        for (std::int64_t p = begin; p < end && network; ++p) network = std::fabs(d->matval[p]) == 1.0;
        read += static_cast<std::uint64_t>(end - begin) + 1;
    }
    clk_charge_env(env, 2 * read);
    return network;
}

}  // namespace

bool lpopt_stored_basis_primal_feasible(zlmenv* env, zlmlp* lp) {
    if (lim_limit_reached(env) != 0) return false;
    int feasible = 0;
    const int rc = pspx_basis_feasible(env, lp, lp->basis->cstat, lp->basis->rstat, &feasible);
    return rc == 0 && feasible != 0;
}

int lpopt_choose_method(zlmenv* env, zlmlp* lp, int allow_concurrent, int* method) {
    *method = 0;
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    const int set = param_int(env, kParamLpMethod);
    if (set != 0 && (set != ZLM_ALG_CONCURRENT || allow_concurrent != 0)) {
        *method = set;
        return 0;
    }
    const lp_data* d = lp->data;
    const bool node = lp->node_link != nullptr;
    // Concurrent for large problems with threads to spare.
    if (allow_concurrent != 0 && param_int(env, kParamMemoryEmphasis) == 0 &&
        thr_threads_for_task(env, kThreadsLp, nullptr) >= 2) {
        std::int32_t working = d->ncols;
        for (std::int32_t i = 0; i < d->nrows; ++i) working += d->sense[i] == 'R';
        const std::int32_t size = d->nrows > working ? d->nrows : working;
        if (size >= (node ? 1000 : 3000) && !network_columns(env, d)) {
            *method = ZLM_ALG_CONCURRENT;
            return 0;
        }
    }
    // A stored basis that is primal feasible goes to the primal simplex;
    // any other stored basis (or a failed test) to the dual.
    if (param_int(env, kParamAdvance) != 0 && lp_has_basis(lp) && !lp_has_qobj_type(lp)) {
        // The test works on the scaled problem, as the run will: a factor
        // the test makes then stays valid for the dual run of a node
        // relaxation, which starts from the same stored basis (scaling it
        // afterwards would drop that factor).
        if (node || lp->probtype == kProbNodeLp) scale_problem(env, lp, param_int(env, kParamScaInd));
        *method = lpopt_stored_basis_primal_feasible(env, lp) ? ZLM_ALG_PRIMAL : ZLM_ALG_DUAL;
        return 0;
    }
    // Huge node relaxations whose columns are all fixed or free of cost.
    if (node && d->nrows >= 200000 && d->ncols >= 200000) {
        for (std::int32_t j = 0; j < d->ncols; ++j) {
            if (d->lb[j] + 1e-10 < d->ub[j] && std::fabs(d->obj[j]) > 1e-10) {
                *method = ZLM_ALG_DUAL;
                return 0;
            }
        }
        clk_charge_env(env, 3 * static_cast<std::uint64_t>(d->ncols));
        *method = ZLM_ALG_PRIMAL;
        return 0;
    }
    *method = ZLM_ALG_DUAL;
    return 0;
}

int lpopt_solve_lp(zlmenv* env, zlmlp* lp, clk_timer* timer) {
    int method = 0;
    if (int rc = lpopt_choose_method(env, lp, 1, &method); rc != 0) return rc;
    const int slot = lpopt_method_slot(method);
    return slot < 0 ? 0 : lpopt_method_table[slot + 7](env, lp, timer);
}

namespace {

constexpr int kParamQpMethod = 1063;
constexpr int kParamOptimalityTarget = 1131;

// What the QP optimizer accepts: a problem whose quadratic part is its
// objective alone, without integer columns.
int check_qp(zlmenv* env, zlmlp* lp) {
    if (env == nullptr) return ZLMERR_NO_ENVIRONMENT;
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (lp_has_qconstr_type(lp)) return ZLMERR_NOT_FOR_QCP;
    if (!lp_has_qobj_type(lp)) return ZLMERR_NOT_QP;
    if (lp_is_mip(lp)) return ZLMERR_NOT_FOR_MIP;
    return 0;
}

// The global target takes a QP and any MIP to the MIP optimizer. A
// continuous problem it cannot serve there (quadratic constraints, no
// quadratic objective) gets the QP optimizer's own refusal, which names
// the cause, in place of the MIP optimizer's "not a MIP".
bool global_target_road(zlmenv* env, const zlmlp* lp) {
    if (env == nullptr || param_int(env, kParamOptimalityTarget) != 3) return false;
    if (!lp_is_valid(lp)) return true;
    return lp_is_mip(lp) || (lp_has_qobj_type(lp) && !lp_has_qconstr_type(lp));
}

}  // namespace

int lpopt_drive_qp(zlmenv* env, zlmlp* lp, clk_timer* timer) {
    if (global_target_road(env, lp)) return lpopt_method_table[kMipDriverSlot](env, lp, timer);
    if (int rc = check_qp(env, lp); rc != 0) return rc;
    // Without a nonzero in Q the problem is an LP: the default and the
    // barrier setting take the dual simplex, the other methods their LP form.
    const linear_qp_view linear(env, lp);
    int rc = 0;
    switch (param_int(env, kParamQpMethod)) {
        case 0:
        case ZLM_ALG_BARRIER: rc = linear.active() ? lpopt_drive_dual(env, lp, timer) : drive_barrier(env, lp, timer, 0); break;
        case ZLM_ALG_PRIMAL: rc = lpopt_drive_primal(env, lp, timer); break;
        case ZLM_ALG_DUAL: rc = lpopt_drive_dual(env, lp, timer); break;
        case ZLM_ALG_NET: rc = lpopt_drive_network(env, lp, timer, 'p'); break;
        case ZLM_ALG_SIFTING: rc = lpopt_method_table[lpopt_method_slot(ZLM_ALG_SIFTING)](env, lp, timer); break;
        case ZLM_ALG_CONCURRENT: rc = lpopt_method_table[lpopt_method_slot(ZLM_ALG_CONCURRENT)](env, lp, timer); break;
        default: return 0;
    }
    if (rc == 0) check_returned_qp(env, lp);
    return rc;
}

int lpopt_solve_qp(zlmenv* env, zlmlp* lp, clk_timer* timer) {
    if (global_target_road(env, lp)) return lpopt_method_table[kMipDriverSlot + 7](env, lp, timer);
    if (int rc = check_qp(env, lp); rc != 0) return rc;
    const linear_qp_view linear(env, lp);
    switch (param_int(env, kParamQpMethod)) {
        case 0:
        case ZLM_ALG_BARRIER: return linear.active() ? lpopt_solve_dual(env, lp, timer) : lpopt_solve_barrier(env, lp, timer, 0);
        case ZLM_ALG_PRIMAL: return lpopt_solve_primal(env, lp, timer);
        case ZLM_ALG_DUAL: return lpopt_solve_dual(env, lp, timer);
        case ZLM_ALG_NET: return lpopt_solve_network(env, lp, timer, 'p');
        case ZLM_ALG_SIFTING: return lpopt_method_table[lpopt_method_slot(ZLM_ALG_SIFTING) + 7](env, lp, timer);
        case ZLM_ALG_CONCURRENT: return lpopt_method_table[lpopt_method_slot(ZLM_ALG_CONCURRENT) + 7](env, lp, timer);
        default: return 0;
    }
}

int lpopt_drive_lp(zlmenv* env, zlmlp* lp, clk_timer* timer) {
    if (int status = 0; lpopt_benders_road(env, lp, timer, &status)) return status;
    int method = 0;
    if (int rc = lpopt_choose_method(env, lp, 1, &method); rc != 0) return rc;
    const int slot = lpopt_method_slot(method);
    return slot < 0 ? 0 : lpopt_method_table[slot](env, lp, timer);
}

// ---------------------------------------------------------------- LP driver

namespace {

constexpr int kParamPreInd = 1030;
constexpr int kParamPreDual = 1044;
constexpr int kParamReduce = 1057;
constexpr int kParamZeroStart = 1097;

// The start a run of the given mode would use: a basis, or the start values
// of its side.
bool holds_start(const zlmlp* lp, int mode) {
    if (lp_has_basis(lp)) return true;
    return mode == ZLM_ALG_PRIMAL ? lp_has_basis_values(lp) != 0 : lp_has_basis_duals(lp) != 0;
}

// Presolve may run unless a start of the problem's own must be used as it is.
bool presolve_permitted(const zlmenv* env, const zlmlp* lp, int mode) {
    const int advance = param_int(env, kParamAdvance);
    if (advance == 2 && param_int(env, kParamPreDual) == 1) return false;
    if (advance == 1 && holds_start(lp, mode)) return false;
    return true;
}

int run_mode(zlmenv* env, zlmlp* lp, int mode, clk_timer* timer, bool from_stored = false, std::int64_t prior = 0);

// A run met by its tick limit or deadline before its simplex starts (a
// node LP whose search reached its limit while the method was chosen, or
// while the run before it handed over) stops there rather than factor and
// solve first: a simplex tests its limits only after its start, and a
// start on a stored basis that is already optimal ends the run before any
// test. The status names the limit, and the run claims no values: it
// computed none.
bool stops_before_start(zlmenv* env, zlmlp* lp) {
    const int st = lim_limit_reached(env);
    if (st == 0) return false;
    lp->status = st;
    if (lp_solution* s = lp->solution; s != nullptr) {
        s->exists = 0;
        s->pfeas = 0;
        s->dfeas = 0;
    }
    return true;
}

int nested_primal(zlmenv* env, zlmlp* lp, clk_timer* timer) { return run_mode(env, lp, ZLM_ALG_PRIMAL, timer); }

int run_mode(zlmenv* env, zlmlp* lp, int mode, clk_timer* timer, bool from_stored, std::int64_t prior) {
    // A run without a basis (an advance setting of 0 has dropped it) may
    // start from the solution of the problem's symmetry-aggregated LP,
    // expanded back with a basis. A failed aggregation leaves the run as it
    // would have been.
    const int saved_advance = param_int(env, kParamAdvance);
    if (!from_stored && !lp_has_basis(lp)) {
        if (lpopt_solve_symmetry_aggregated(env, lp, mode, timer) != 0) lp_drop_basis(env, lp);
        if (lp_has_basis(lp)) {
            from_stored = true;
            param_set_int(env, kParamAdvance, 1);
        }
    }
    // Without a start of its own the primal simplex may start from the
    // feasible basis of the problem without its objective.
    if (mode == ZLM_ALG_PRIMAL && !from_stored && !holds_start(lp, mode) && param_int(env, kParamPreInd) != 0 &&
        param_int(env, kParamReduce) == 3 && param_int(env, kParamZeroStart) >= 0) {
        int aborted = 0, done = 0;
        std::int64_t nested = 0;
        lp_unscale(env, lp);
        const int rc = dspx_zero_objective_start(env, lp, timer, nested_primal, &aborted, &nested, &done);
        if (rc != 0) {
            param_set_int(env, kParamAdvance, saved_advance);
            return rc;
        }
        prior += nested;
        if (done != 0 && lp_has_basis(lp)) {
            from_stored = true;
            param_set_int(env, kParamAdvance, 1);
        }
    }
    if (stops_before_start(env, lp)) {
        param_set_int(env, kParamAdvance, saved_advance);
        return 0;
    }
    scale_problem(env, lp, param_int(env, kParamScaInd));
    // The iteration limit holds for the whole call: the run has what the
    // earlier runs (a reduced problem's, a nested start's) left of it.
    const std::int64_t itlim = param_long(env, kParamItLim);
    if (prior > 0) param_set_long(env, kParamItLim, itlim > prior ? itlim - prior : 0);
    if (mode == ZLM_ALG_PRIMAL) {
        // A run from a basis it was given that walks into bases its repairs
        // cannot keep regular decides nothing, as the dual's: the primal
        // solves the problem afresh from the slack basis (a work LP of
        // sifting, started from the columns the loop kept, ended so).
        const bool started = (from_stored || param_int(env, kParamAdvance) != 0) && lp_has_basis(lp);
        int rc = solve_primal(env, lp, from_stored, prior);
        if (rc == ZLMERR_SINGULAR && started) {
            param_set_int(env, kParamAdvance, 0);
            rc = solve_primal(env, lp, false, prior);
        }
        param_set_long(env, kParamItLim, itlim);
        param_set_int(env, kParamAdvance, saved_advance);
        return rc;
    }
    int rc = solve_dual(env, lp, timer, from_stored);
    if (rc == ZLMERR_SINGULAR) {
        // The dual walked into bases that its repairs could not keep
        // regular, up to the singularity limit: that decides nothing about
        // the problem (etamacro under an objective cut at standard pricing
        // came back to one pivot of 6.6e-9 every thirty iterations). The
        // primal simplex solves it afresh from the slack basis.
        if (param_int(env, kParamSimDisplay) != 0)
            chan_print(env, env->channel[kChanResults], "Singular bases: solving with the primal simplex.\n");
        param_set_int(env, kParamAdvance, 0);
        rc = solve_primal(env, lp, false, prior);
    }
    param_set_long(env, kParamItLim, itlim);
    param_set_int(env, kParamAdvance, saved_advance);
    if (rc == 0 && prior > 0 && lp->solution != nullptr) lp->solution->counters[kCntSimplex] += prior;
    return rc;
}

// The presolve road: presolve, the run on the reduced problem, the mapping
// back. On return the problem holds a mapped-back basis (*uncrushed) for
// the finishing run, or no presolve state and the run starts afresh;
// *prior holds the iterations the reduced run spent. A nonzero result is an
// outcome of presolve or an error.
int presolved_run(zlmenv* env, zlmlp* lp, int mode, clk_timer* timer, bool* uncrushed, std::int64_t* prior) {
    *uncrushed = false;
    *prior = 0;
    lp_unscale(env, lp);
    const int saved_predual = param_int(env, kParamPreDual);
    if (param_int(env, kParamAdvance) == 2 && holds_start(lp, mode)) param_set_int(env, kParamPreDual, -1);
    int rc = pre_run_presolve(env, lp, mode);
    param_set_int(env, kParamPreDual, saved_predual);
    if (rc == ZLMERR_NO_MEMORY) {
        chan_print(env, env->channel[kChanWarning], "Insufficient memory for presolve.\n");
        pre_free_state(env, lp);
        return 0;
    }
    if (rc != 0) return rc;
    presolve_state* ps = lp->presolve;
    if (ps == nullptr) return 0;
    bool mapped = ps->reduced_lp == nullptr;
    if (zlmlp* red = ps->reduced_lp; red != nullptr) {
        // The dual of the reduced problem goes to the other simplex.
        const int m = ps->dual_mode == 1 ? (mode == ZLM_ALG_PRIMAL ? ZLM_ALG_DUAL : ZLM_ALG_PRIMAL) : mode;
        rc = run_mode(env, red, m, timer);
        // Out of memory on the reduced problem: the run on the problem
        // itself does the work.
        if (rc == ZLMERR_NO_MEMORY) rc = 0;
        if (rc != 0) return rc;
        if (red->solution != nullptr) *prior = red->solution->counters[kCntSimplex];
        mapped = lpopt_reduced_run_maps_back(red);
    }
    if (mapped && post_uncrush_solution(env, lp, kUncrushBasis) == 0) *uncrushed = true;
    if (!*uncrushed) pre_free_state(env, lp);
    return 0;
}

// Dual crossover ends, from a good start, on a basis that is primal
// feasible but, after its primal phase, not dual feasible: the dual simplex
// would have to regain dual feasibility first, while the primal simplex
// only has to finish. Such a basis goes to the primal simplex. Primal
// crossover's dual phase ends on a basis that is dual feasible but may
// keep a few basic values outside their bounds (the start's own
// inaccuracy): the primal simplex's first phase would walk off the optimal
// face to repair them (dfl001's 4-thread barrier point, violations up to
// 1.4e-4: 5,409 iterations), the dual simplex repairs them in a few. Such
// a basis goes to the dual; one whose violations stay within ten times the
// tolerance stays with the primal, which settles them in a step or two for
// less than the dual's start costs (pilot: 1.1e-6, 726 ticks against 820).
int finishing_mode(zlmenv* env, zlmlp* lp, int mode, const xover_counts& xc) {
    if (xc.ran == 0 || xc.stop_status != 0 || !lp_has_basis(lp)) return mode;
    if (mode == ZLM_ALG_PRIMAL) {
        const bool off = xc.judged != 0 && xc.primal_worst > 10.0 * param_dbl(env, kParamEpRhs);
        return off && xc.dual_worst <= param_dbl(env, kParamEpOpt) ? ZLM_ALG_DUAL : mode;
    }
    if (mode != ZLM_ALG_DUAL) return mode;
    return lpopt_stored_basis_primal_feasible(env, lp) ? ZLM_ALG_PRIMAL : mode;
}

}  // namespace

bool lpopt_reduced_run_maps_back(const zlmlp* red) {
    const int s = red->status;
    if (s == ZLM_STAT_OPTIMAL) return true;
    const bool stopped = s == ZLM_STAT_ABORT_IT_LIM || s == ZLM_STAT_ABORT_TIME_LIM || s == ZLM_STAT_ABORT_USER ||
                         s == ZLM_STAT_ABORT_DETTIME_LIM;
    return stopped && lp_has_basis(red);
}

namespace {

// mapped: the caller has already put the basis of its own presolved run on
// the problem (the concurrent optimizer's winner), so the run is the
// finishing run of that presolve, as it would be here after our own.
int optimize_lp(zlmenv* env, zlmlp* lp, int mode, clk_timer* timer, bool mapped) {
    if (env == nullptr) return ZLMERR_NO_ENVIRONMENT;
    // A problem with a quadratic objective takes the simplex road of a QP,
    // unless its Q is empty and it is an LP.
    const linear_qp_view linear(env, lp);
    if (lp_has_qobj_type(lp) && (mode == ZLM_ALG_PRIMAL || mode == ZLM_ALG_DUAL))
        return qp_optimize(env, lp, timer, mode, 0);
    // The parameters a run may change for itself go back on exit.
    const int saved_advance = param_int(env, kParamAdvance);
    const int saved_perind = param_int(env, kParamPerInd);
    const int saved_messages = param_int(env, kParamPresolveMessages);
    const int saved_kernel = param_int(env, kParamLuKernel);
    const int saved_pricing = param_int(env, kParamPrimalPricing);
    int rc = 0;
    if (!lp_is_valid(lp)) rc = ZLMERR_NO_PROBLEM;
    // Norms the last dual run left owed are solved for while its solution
    // stands: this call clears it before any run starts.
    if (rc == 0) rc = dspx_settle_owed_norms(env, lp);
    if (rc == 0) rc = chg_flush(env, lp);
    if (rc == 0 && lp_is_mip(lp)) rc = ZLMERR_NOT_FOR_MIP;
    if (rc == 0 && lp_has_qobj_type(lp)) rc = ZLMERR_NOT_FOR_QP;
    if (rc == 0 && lp_has_qconstr_type(lp)) rc = ZLMERR_NOT_FOR_QCP;
    if (rc == 0) {
        rc = check_senses_and_statuses(lp);
        clk_charge_env(env, 2 * (static_cast<std::uint64_t>(lp->data->nrows) + static_cast<std::uint64_t>(lp->data->ncols)));
    }
    if (rc == 0 && saved_advance == 0) lp_drop_basis_and_presolve(env, lp);
    // A presolve kept from an earlier call may describe a problem changed
    // since: every call presolves afresh.
    if (rc == 0) pre_free_state(env, lp);
    if (rc == 0 && stops_before_start(env, lp)) return 0;
    // A start without a basis becomes a basis first: crossover on the
    // problem itself, whose basis then keeps presolve out.
    xover_counts xc{};
    if (rc == 0) rc = xover_before_simplex(env, lp, mode, &xc);
    // A crossover the caller's callback stopped ends the call as an abort:
    // the simplex only installs the basis reached and makes no iteration.
    const bool xover_aborted = rc == 0 && xc.stop_status == ZLM_STAT_ABORT_USER;
    const std::int64_t saved_itlim = param_long(env, kParamItLim);
    if (xover_aborted) param_set_long(env, kParamItLim, 0);
    // Only a mapped-back basis stands in for our own presolve: a mapped call
    // without one starts afresh, presolve included.
    bool uncrushed = mapped && rc == 0 && lp_has_basis(lp);
    const bool use_presolve = rc == 0 && !uncrushed && !xover_aborted && presolve_permitted(env, lp, mode) &&
                              param_int(env, kParamPreInd) != 0;
    if (rc == 0 && param_int(env, kParamSimDisplay) == 0) param_set_int(env, kParamPresolveMessages, 0);
    std::int64_t prior = 0;
    if (rc == 0) {
        lp->status = 0;
        if (lp->solution != nullptr) lp->solution->exists = 0;
    }
    if (use_presolve) rc = presolved_run(env, lp, mode, timer, &uncrushed, &prior);
    // The finishing run on the problem itself: from the mapped-back basis
    // when there is one, else from the problem's own start.
    if (rc == 0) {
        if (uncrushed) {
            if (mode == ZLM_ALG_PRIMAL && saved_pricing == 0) param_set_int(env, kParamPrimalPricing, 1);
            param_set_int(env, kParamAdvance, 1);
            param_set_int(env, kParamPerInd, 0);
        }
        rc = run_mode(env, lp, finishing_mode(env, lp, mode, xc), timer, uncrushed, prior);
        if (rc == 0) rc = spx_confirm_unbounded(env, lp);
        if (rc == 0) rc = spx_confirm_optimal_rays(env, lp);
        if (rc == 0) xover_store_counts(lp, &xc);
        if (rc == 0 && xover_aborted) lp->status = ZLM_STAT_ABORT_USER;
        if (rc != 0) {
            lp->status = 0;
            if (lp->solution != nullptr) lp->solution->exists = 0;
        }
    }
    pre_free_state(env, lp);
    if (xover_aborted) param_set_long(env, kParamItLim, saved_itlim);
    // Most runs change none of them: a value still in place is not stored
    // again (a store looks its parameter up and checks its range).
    for (const auto& [id, saved] : {std::pair{kParamAdvance, saved_advance}, std::pair{kParamPerInd, saved_perind},
                                    std::pair{kParamPresolveMessages, saved_messages},
                                    std::pair{kParamLuKernel, saved_kernel},
                                    std::pair{kParamPrimalPricing, saved_pricing}})
        if (param_int(env, id) != saved) param_set_int(env, id, saved);
    if (rc != 0) rc = pre_status_from_outcome(env, lp, rc);
    return rc;
}

}  // namespace

int lpopt_optimize_lp(zlmenv* env, zlmlp* lp, int mode, clk_timer* timer) {
    if (mode == ZLM_ALG_BENDERS) {
        if (env == nullptr) return ZLMERR_NO_ENVIRONMENT;
        if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
        lp->status = 0;
        return lpopt_benders_lp(env, lp, timer);
    }
    return optimize_lp(env, lp, mode, timer, false);
}

int lpopt_finish_mapped(zlmenv* env, zlmlp* lp, int mode, clk_timer* timer) {
    return in_frame(env, lp, timer, mode, true);
}

}  // namespace zelmo
