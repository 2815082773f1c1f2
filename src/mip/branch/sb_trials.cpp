// The strong-branching core: for each candidate side, a dual simplex run
// of a limited number of iterations from the node's own optimal basis with
// the child's bounds. Column candidates come first (in list order, or in
// marked mode by the filter that skips candidates whose score cannot come
// near the best), set splits after them.
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "gencons/indicators.hpp"
#include "lpopt/lp_drivers.hpp"
#include "mip/bound_change_list.hpp"
#include "mip/branch/branch.hpp"
#include "mip/branch/sos_measures.hpp"
#include "mip/branch/sb_stop_rules.hpp"
#include "mip/branch/strong_branch.hpp"
#include "mip/mip.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "simplex/dual/dual.hpp"
#include "simplex/simplex.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// The dual simplex's trust in updated values: at 0 every stop and final
// status is decided on a fresh factorization; the trials (3) take the
// values their updated copy of the node factor gives.
constexpr int kParamDualTrust = 1017;
constexpr int kTrialTrust = 3;

// The parameters a call changes, saved at entry and put back at the exit.
struct saved_params {
    int advance;
    double obj_lower;
    double obj_upper;
    int trust;
};

// One call's working state.
struct core {
    zlmenv* env;
    zlmlp* lp;
    const sb_request* req;
    sb_workspace ws;
    dspx_settings set;
    double sense;
    double z;
    double cutoff;
    saved_params params;
    bool marked;
    double* node_x;   // columns, the caller's units (marked mode, sets)
    double* trial_x;  // columns, the caller's units (marks, sets)
    double* lo_iv;    // marked mode: down side settled by points at or below
    double* hi_iv;    // marked mode: up side settled by points at or above
    double best;      // marked mode: best score among settled candidates
    double look_best;
    std::int64_t look_pos;
    std::int64_t iterations;
    bool stop;
};

double true_value(const zlmlp* lp, std::int32_t j, double v) {
    if (!lp_is_scaled(lp) || v <= -kInfBound || v >= kInfBound) return v;
    return v / lp->data->colscale[j];
}

double scaled_value(const zlmlp* lp, std::int32_t j, double v) {
    if (!lp_is_scaled(lp) || v <= -kInfBound || v >= kInfBound) return v;
    return v * lp->data->colscale[j];
}

void set_limits(core& c, double lower, double upper) {
    param_set_dbl(c.env, ZLM_PARAM_OBJLLIM, lower);
    param_set_dbl(c.env, ZLM_PARAM_OBJULIM, upper);
}

void put_limits_back(core& c) { set_limits(c, c.params.obj_lower, c.params.obj_upper); }

// Column values of the problem's current simplex solution in the caller's
// units.
int current_point(core& c, double* x) {
    if (int rc = dspx_get_solution(c.lp, x, nullptr, nullptr, nullptr); rc != 0) return rc;
    const lp_data* d = c.lp->data;
    if (lp_is_scaled(c.lp))
        for (std::int32_t j = 0; j < d->ncols; ++j) x[j] /= d->colscale[j];
    clk_charge_env(c.env, 2 * static_cast<std::uint64_t>(d->ncols));
    return 0;
}

// Fractional integer columns of the trial's point. The dual run leaves its
// basic values by position (xbasic) and no column values array: that one
// only the drivers fill, once a solve is over, and reading it here counted
// every optimal trial integral. Nonbasic columns sit on bounds, which are
// integral for integer columns at a node and in a trial alike.
std::int32_t trial_fractional_count(core& c) {
    const lp_solution* s = c.lp->solution;
    const char* ctype = c.req->ctype;
    if (s == nullptr || s->head == nullptr || s->xbasic == nullptr || ctype == nullptr) return 0;
    const lp_data* d = c.lp->data;
    const std::int32_t n = d->ncols;
    std::int32_t count = 0;
    for (std::int32_t p = 0; p < d->nrows; ++p) {
        const std::int32_t j = s->head[p];
        if (j < 0 || j >= n || (ctype[j] != 'B' && ctype[j] != 'I')) continue;
        if (node_fraction(ctype[j], true_value(c.lp, j, s->xbasic[p]), c.req->int_tol) != 0.0) ++count;
    }
    clk_charge_env(c.env, 3 * static_cast<std::uint64_t>(d->nrows));
    return count;
}

// The mark of an optimal trial: its fractional integer columns, or its
// violated sets when none is fractional.
int optimal_mark(core& c, std::int32_t* mark) {
    std::int32_t count = trial_fractional_count(c);
    double sum = 0.0;
    if (count == 0 && c.req->sets != nullptr && c.trial_x != nullptr) {
        if (int rc = current_point(c, c.trial_x); rc != 0) return rc;
        branch_sos_infeas(c.env, c.lp, c.req->sets, c.trial_x, 0, &count, &sum, c.req->int_tol);
    }
    *mark = count;
    return 0;
}

// The outcome of one side.
struct side_result {
    double value;
    std::int32_t mark;
    bool optimal;
};

// One trial solve on the bounds the workspace has applied: the run, the
// crossed-limit repeat when the run ended without a dual feasible basis,
// and the side's value. 0 or a stop/error status.
int solve_side(core& c, bool want_mark, side_result* out) {
    zlmenv* env = c.env;
    zlmlp* lp = c.lp;
    out->mark = kSbMarkNoOptimum;
    out->optimal = false;
    clk_charge_env(env, 6);
    if (c.req->unlimited_objective != 0) set_limits(c, -kNoLimit, kNoLimit);
    dspx_result res{};
    c.set.reuse_factor = 1;
    int rc = dspx_optimize(env, lp, &c.set, &res);
    lp->status = rc == 0 ? res.stat : 0;
    c.iterations += res.iterations;
    put_limits_back(c);
    sb_check_stop_noflag(&rc, env, lp);
    if (rc != 0) return rc;
    bool repeated = false;
    if (!res.dual_feasible) {
        // The limits crossed: the run goes on to a final status whatever
        // the objective.
        set_limits(c, kNoLimit, -kNoLimit);
        c.set.reuse_factor = 0;
        dspx_result again{};
        rc = dspx_optimize(env, lp, &c.set, &again);
        lp->status = rc == 0 ? again.stat : 0;
        c.iterations += again.iterations;
        put_limits_back(c);
        sb_check_stop_noflag(&rc, env, lp);
        if (rc != 0) return rc;
        res = again;
        repeated = true;
    }
    switch (res.stat) {
        case kDspxInfeasible: out->value = c.sense * kSbInfeasible; break;
        case kDspxObjLim: out->value = repeated ? res.objective : c.cutoff; break;
        case kDspxOptimal:
            out->value = res.objective;
            out->optimal = true;
            if (want_mark) rc = optimal_mark(c, &out->mark);
            break;
        default: out->value = res.objective; break;
    }
    if (!res.dual_feasible) out->value = c.z;
    return rc;
}

// Implication pass of marked mode: an optimal trial point settles or bounds
// the sides of later candidates whose interval it lies in.
int implication_pass(core& c, std::int32_t from, const side_result& r) {
    const sb_request* q = c.req;
    if (int rc = current_point(c, c.trial_x); rc != 0) return rc;
    const bool free_move = c.lp->status == kDspxOptimal && (r.value - c.z) * c.sense <= param_dbl(c.env, ZLM_PARAM_EPOPT);
    for (std::int32_t i = from; i < q->ncols; ++i) {
        const double xj = c.trial_x[q->cols[i]];
        if (q->down_mark[i] == kSbMarkNone && xj <= c.lo_iv[i]) {
            if (r.value * c.sense < q->down[i] * c.sense) q->down[i] = r.value;
            if (free_move) {
                q->down[i] = c.z;
                q->down_mark[i] = r.mark;
            }
        }
        if (q->up_mark[i] == kSbMarkNone && xj >= c.hi_iv[i]) {
            if (r.value * c.sense < q->up[i] * c.sense) q->up[i] = r.value;
            if (free_move) {
                q->up[i] = c.z;
                q->up_mark[i] = r.mark;
            }
        }
        if (q->down_mark[i] >= 0 && q->up_mark[i] >= 0 && q->down[i] * c.sense < kSbInfeasible &&
            q->up[i] * c.sense < kSbInfeasible)
            c.best = std::max(c.best, branch_product_score((q->down[i] - c.z) * c.sense, (q->up[i] - c.z) * c.sense));
    }
    clk_charge_env(c.env, 3 * static_cast<std::uint64_t>(q->ncols - from));
    return 0;
}

// Marked mode: the next candidate from i on with a pending side that
// passes the filter; candidates passed over are not visited again.
std::int32_t next_marked(core& c, std::int32_t i) {
    const sb_request* q = c.req;
    const double t = branch_tie_threshold(c.best);
    for (; i < q->ncols; ++i) {
        const bool dn = q->down_mark[i] == kSbMarkNone, un = q->up_mark[i] == kSbMarkNone;
        if (!dn && !un) continue;
        if (q->prefer != nullptr && q->prefer[i] == 'B' && dn != un) return i;
        if (q->down[i] * c.sense >= kSbInfeasible || q->up[i] * c.sense >= kSbInfeasible) return i;
        if (branch_product_score((q->down[i] - c.z) * c.sense, (q->up[i] - c.z) * c.sense) >= t) return i;
    }
    return i;
}

// Which side of candidate i to try next: 0 down, 1 up.
int choose_side(const core& c, std::int32_t i, int plain_side) {
    const sb_request* q = c.req;
    if (!c.marked) return plain_side;
    const bool dn = q->down_mark[i] == kSbMarkNone, un = q->up_mark[i] == kSbMarkNone;
    if (dn != un) return dn ? 0 : 1;
    if (q->prefer != nullptr && q->prefer[i] == 'D') return 0;
    if (q->prefer != nullptr && q->prefer[i] == 'U') return 1;
    return q->up[i] * c.sense > q->down[i] * c.sense ? 1 : 0;
}

// One side of column candidate i. *done says the candidate has both sides.
int column_side(core& c, std::int32_t i, int side, bool* both_known) {
    const sb_request* q = c.req;
    zlmlp* lp = c.lp;
    lp_data* d = lp->data;
    const std::int32_t j = q->cols[i];
    *both_known = false;
    if (j < 0 || j >= d->ncols) {
        const long long bad = j;
        err_print(c.env, ZLMERR_COL_INDEX_RANGE, bad);
        return -ZLMERR_COL_INDEX_RANGE;
    }
    const bool implied = sb_has_implications(q->indicators, j, d->ncols);
    const double lb = true_value(lp, j, d->lb[j]), ub = true_value(lp, j, d->ub[j]);
    if (c.ws.basis_pos[j] < 0 && !(implied && ub - lb >= 1e-10)) {
        q->down[i] = q->up[i] = -c.sense * kSbNonbasic;
        if (q->down_mark != nullptr) q->down_mark[i] = q->up_mark[i] = kSbMarkNoOptimum;
        *both_known = true;
        return -1;  // no trial: not evaluated against the cutoff
    }
    const double x = q->values != nullptr     ? q->values[i]
                     : c.ws.basis_pos[j] >= 0 ? true_value(lp, j, c.ws.node_solution->xbasic[c.ws.basis_pos[j]])
                                              : lb;
    double new_lb = lb, new_ub = ub;
    if (side == 0) new_ub = implied ? std::max(lb, 0.0) : std::max(lb, std::floor(x));
    else new_lb = implied ? std::min(ub, 1.0) : std::min(ub, std::floor(x) + 1.0);
    bool crossed = false;
    int rc = 0;
    if (q->indicators != nullptr && c.ws.changes != nullptr) {
        crossed = sb_probe_implied_changes(&c.ws, q->indicators, j, side == 1, &rc) != 0;
        if (rc != 0) return rc;
    }
    side_result r{c.sense * kSbInfeasible, kSbMarkNoOptimum, false};
    if (!crossed) {
        if ((rc = sb_restore_node_basis(&c.ws)) != 0) return rc;
        sb_apply_trial_bounds(&c.ws, j, scaled_value(lp, j, new_lb), scaled_value(lp, j, new_ub), 1);
        rc = solve_side(c, q->down_mark != nullptr, &r);
        sb_undo_trial_bounds(&c.ws);
        if (rc != 0) return rc;
    } else if (c.ws.changes != nullptr) {
        node_bdlist_clear(c.ws.changes);
    }
    (side == 0 ? q->down : q->up)[i] = r.value;
    if (q->down_mark != nullptr) (side == 0 ? q->down_mark : q->up_mark)[i] = r.mark;
    if (c.marked && r.optimal)
        if ((rc = implication_pass(c, i, r)) != 0) return rc;
    *both_known = c.marked ? q->down_mark[i] != kSbMarkNone && q->up_mark[i] != kSbMarkNone : side == 1;
    return 0;
}

int set_side(core& c, std::int32_t k, int side) {
    const sb_request* q = c.req;
    zlmlp* lp = c.lp;
    lp_data* d = lp->data;
    const std::int32_t set = q->set_list[k];
    if (q->sets == nullptr || set < 0 || set >= q->sets->count) return ZLMERR_BAD_ARGUMENT;
    node_bdlist_clear(c.ws.changes);
    int rc = branch_sos_child_fixings(c.env, lp, q->sets, set, q->split[k], side == 0 ? 'L' : 'R', c.ws.changes);
    if (rc != 0) return rc;
    const bool crossed = sb_probe_bound_changes(d->lb, d->ub, lp_is_scaled(lp) ? d->colscale : nullptr, c.ws.changes,
                                                c.ws.saved_lb, c.ws.saved_ub, clk_current(c.env)) != 0;
    side_result r{c.sense * kSbInfeasible, kSbMarkNoOptimum, false};
    if (!crossed) {
        if ((rc = sb_restore_node_basis(&c.ws)) != 0) return rc;
        sb_apply_trial_bounds(&c.ws, -1, 0.0, 0.0, 1);
        rc = solve_side(c, q->left_mark != nullptr, &r);
        sb_undo_trial_bounds(&c.ws);
        if (rc != 0) return rc;
    } else {
        node_bdlist_clear(c.ws.changes);
    }
    (side == 0 ? q->left : q->right)[k] = r.value;
    if (q->left_mark != nullptr) (side == 0 ? q->left_mark : q->right_mark)[k] = r.mark;
    return 0;
}

int run_trials(core& c) {
    const sb_request* q = c.req;
    std::int32_t i = 0;
    int plain_side = 0;
    while (!c.stop) {
        if (c.marked) i = next_marked(c, i);
        if (i >= q->ncols) break;
        const int side = choose_side(c, i, plain_side);
        bool both = false;
        const int rc = column_side(c, i, side, &both);
        if (rc > 0 || rc < -1) return rc;
        if (both) {
            if (rc == 0) sb_evaluate_stop(c, i, q->down[i], q->up[i]);
            ++i;
            plain_side = 0;
        } else if (!c.marked) {
            plain_side = 1;
        }
    }
    for (std::int32_t k = 0; k < q->nsets && !c.stop; ++k) {
        for (int side = 0; side < 2; ++side)
            if (int rc = set_side(c, k, side); rc != 0) return rc;
        sb_evaluate_stop(c, static_cast<std::int64_t>(q->ncols) + k, q->left[k], q->right[k]);
    }
    return 0;
}

// The preliminary dual solve: normally no iteration on an optimal basis.
// A solve finished by the primal simplex leaves no dual head behind: once
// more from the basis it stored.
int preliminary_solve(core& c) {
    dspx_settings pre = c.set;
    pre.itlim = param_long(c.env, ZLM_PARAM_ITLIM);
    pre.reuse_factor = 0;
    pre.primal_handover = 1;
    std::int64_t before = 0;
    int rc = 0;
    for (int pass = 0; pass < 2 && rc == 0; ++pass) {
        rc = lpopt_run_dual(c.env, c.lp, &pre);
        if (rc == 0 && c.lp->solution != nullptr) before += c.lp->solution->counters[kCntSimplex];
        if (rc != 0 || (c.lp->solution != nullptr && c.lp->solution->method == kAlgDual)) break;
    }
    c.iterations += before;
    sb_check_stop_noflag(&rc, c.env, c.lp);
    return rc;
}

// The dual pricing of the trials: steepest edge on the norms the node
// carries, devex without them.
int trial_pricing(zlmenv* env, const zlmlp* lp) {
    const dual_simplex_state* ds = lp->dspx;
    const bool norms = ds != nullptr && ds->weights != nullptr && ds->nweights == lp->data->nrows;
    const int p = param_int(env, ZLM_PARAM_DPRIIND);
    if (!norms) return 5;
    return p == 2 || p == 3 || p == 4 ? p : 4;
}

int prepare(core& c) {
    zlmenv* env = c.env;
    zlmlp* lp = c.lp;
    const sb_request* q = c.req;
    param_set_int(env, ZLM_PARAM_ADVIND, 1);
    param_set_int(env, kParamDualTrust, 0);
    int rc = preliminary_solve(c);
    if (rc != 0) return rc;
    int stat = 0, pfeas = 0, dfeas = 0;
    if ((rc = lp_get_solution(env, lp, &stat, &c.z, nullptr, nullptr, nullptr, nullptr)) != 0) return ZLMERR_NEED_OPT_SOLN;
    (void)lp_solninfo(env, lp, nullptr, nullptr, &pfeas, &dfeas);
    if (stat != ZLM_STAT_OPTIMAL && stat != ZLM_STAT_OPTIMAL_INFEAS) return ZLMERR_NEED_OPT_SOLN;
    // Trials restart from the dual simplex's head; a solution without one
    // (finished by another method) cannot be borrowed.
    if (lp->solution == nullptr || lp->solution->method != kAlgDual) return ZLMERR_NEED_OPT_SOLN;
    if (lp_solution_has_primal_superbasics(lp) || lp_solution_has_dual_superbasics(lp)) return ZLMERR_NO_BASIC_SOLN;
    for (std::int32_t k = 0; k < q->nsets; ++k) {
        q->left[k] = q->right[k] = c.z;
        if (q->left_mark != nullptr) q->left_mark[k] = q->right_mark[k] = kSbMarkNone;
    }
    for (std::int32_t i = 0; i < q->ncols; ++i) q->down[i] = q->up[i] = c.z;
    const std::int32_t n = lp->data->ncols;
    if (c.marked || q->sets != nullptr) {
        c.trial_x = mem_env_alloc_array<double>(env, 2 * static_cast<std::int64_t>(n) + 1);
        if (c.trial_x == nullptr) return ZLMERR_NO_MEMORY;
        c.node_x = c.trial_x + n;
    }
    if (c.marked) {
        c.lo_iv = mem_env_alloc_array<double>(env, 2 * static_cast<std::int64_t>(q->ncols));
        if (c.lo_iv == nullptr) return ZLMERR_NO_MEMORY;
        c.hi_iv = c.lo_iv + q->ncols;
        if ((rc = current_point(c, c.node_x)) != 0) return rc;
        // Set members and indicator columns have no interval: their trial
        // bounds are not the rounding of the point.
        std::memset(c.trial_x, 0, sizeof(double) * static_cast<std::size_t>(n));
        if (q->sets != nullptr)
            for (std::int64_t p = 0; p < q->sets->begin[q->sets->count]; ++p) c.trial_x[q->sets->index[p]] = 1.0;
        const double eps = param_dbl(env, ZLM_PARAM_EPRHS);
        for (std::int32_t i = 0; i < q->ncols; ++i) {
            const std::int32_t j = q->cols[i];
            q->down[i] = q->up[i] = c.sense * kSbInfeasible;
            const bool open = j < 0 || j >= n || c.trial_x[j] != 0.0 || sb_has_implications(q->indicators, j, n);
            c.lo_iv[i] = open ? -kInfBound : std::floor(c.node_x[j]) + eps;
            c.hi_iv[i] = open ? kInfBound : std::floor(c.node_x[j]) + 1.0 - eps;
        }
        clk_charge_env(env, 4 * static_cast<std::uint64_t>(q->ncols) + static_cast<std::uint64_t>(n));
    }
    c.cutoff = sb_trial_cutoff(c.z, c.sense, c.params.obj_lower, c.params.obj_upper);
    return 0;
}

}  // namespace

int sb_check_stop(int* status, zlmenv* env, const zlmlp* lp, int* flag) {
    if (*status == 0) {
        if (lp != nullptr && lp->status == ZLM_STAT_ABORT_USER) {
            *status = ZLMERR_ABORT_STRONGBRANCH;
        } else {
            const int t = lim_check_termination(env);
            if (t == ZLM_STAT_ABORT_TIME_LIM) *status = ZLMERR_TILIM_STRONGBRANCH;
            else if (t == ZLM_STAT_ABORT_DETTIME_LIM) *status = ZLMERR_DETTILIM_STRONGBRANCH;
            else if (t == ZLM_STAT_ABORT_USER) *status = ZLMERR_ABORT_STRONGBRANCH;
            else *status = t;
        }
    }
    if (flag != nullptr && *status != 0) *flag = 1;
    return *status;
}

int sb_check_stop_noflag(int* status, zlmenv* env, const zlmlp* lp) { return sb_check_stop(status, env, lp, nullptr); }

int sb_trials(zlmenv* env, zlmlp* lp, const sb_request* req) {
    if (req->iterations != nullptr) *req->iterations = 0;
    if (req->down_mark != nullptr)
        for (std::int32_t i = 0; i < req->ncols; ++i) req->down_mark[i] = req->up_mark[i] = kSbMarkNone;
    if (lp->status != ZLM_STAT_OPTIMAL && lp->status != ZLM_STAT_OPTIMAL_INFEAS) return ZLMERR_NEED_OPT_SOLN;
    core c{};
    c.env = env;
    c.lp = lp;
    c.req = req;
    c.sense = lp->data->objsense < 0 ? -1.0 : 1.0;
    c.z = -kNoLimit;
    c.look_best = -kNoLimit;
    c.look_pos = -1;
    c.marked = req->down_mark != nullptr && req->ncols > 0;
    c.params = {param_int(env, ZLM_PARAM_ADVIND), param_dbl(env, ZLM_PARAM_OBJLLIM), param_dbl(env, ZLM_PARAM_OBJULIM),
                param_int(env, kParamDualTrust)};
    int rc = sb_ws_alloc(env, lp, sb_fixing_capacity(req), &c.ws);
    bool prepared = false;
    if (rc == 0) {
        c.set.pricing = trial_pricing(env, lp);
        c.set.display = 0;
        c.set.perturb = 2;
        c.set.itlim = req->itlim;
        const int reinv = param_int(env, ZLM_PARAM_REINV);
        c.set.refactor_interval = reinv > 0 ? reinv : 100;
        if (c.set.refactor_interval < req->itlim && req->itlim <= 200)
            c.set.refactor_interval = static_cast<std::int32_t>(req->itlim) + 1;
        c.set.advance = 1;
        c.set.crash = 0;
        c.set.symmetry = 0;
        // No pass on the unscaled problem: it would unscale the node LP
        // under the workspace's scaled bounds. Nor is one owed for a basic
        // column off its bounds in its own units: a side's value is the
        // objective of a dual feasible basis, which bounds its child
        // whatever the basic values are.
        c.set.unscaled_retry = 0;
        rc = prepare(c);
        prepared = rc == 0;
    }
    const std::int32_t node_status = lp->status;
    if (rc == 0) {
        param_set_int(env, kParamDualTrust, kTrialTrust);
        rc = sb_ws_open(&c.ws);
    }
    if (rc == 0) rc = run_trials(c);
    if (c.marked && prepared)
        for (std::int32_t i = 0; i < req->ncols; ++i) {
            if (req->down_mark[i] < 0) req->down[i] = c.z;
            if (req->up_mark[i] < 0) req->up[i] = c.z;
        }
    (void)sb_ws_close(&c.ws, rc == 0, node_status);
    param_set_int(env, ZLM_PARAM_ADVIND, c.params.advance);
    param_set_int(env, kParamDualTrust, c.params.trust);
    put_limits_back(c);
    mem_free_env(env, &c.trial_x);
    mem_free_env(env, &c.lo_iv);
    if (req->iterations != nullptr) *req->iterations = c.iterations;
    return rc;
}

}  // namespace zelmo
