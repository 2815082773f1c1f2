// How solutions found by the search reach the incumbent store: an
// integer-feasible node relaxation, a complete solution from any other
// source, or an objective value alone. Each offer decides whether the
// candidate may be trusted and whether it is better, and leaves the
// storing (and the effects of a new incumbent) to the store's locked core.
// The checks, the incumbent callback and the pool offer run outside the
// store's lock; only the comparison and the store run under it, so two
// threads offering at once are serialised and the second compares against
// the first's result.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "analysis/analysis.hpp"
#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "gencons/gencons.hpp"
#include "gencons/pwl.hpp"
#include "mip/cut_sets.hpp"
#include "mip/incumbents/incumbent_offers.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/incumbents/sol_record.hpp"
#include "mip/mip.hpp"
#include "mip/mip_copies.hpp"
#include "mip/mip_records.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/pool.hpp"
#include "mip/pool/progress.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/search/progress.hpp"
#include "mip/search/search.hpp"
#include "mip/search/tree/node_record.hpp"
#include "presolve/postsolve/postsolve_replay.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "mip/quadratic/miqcp.hpp"
#include "mip/quadratic/qlin.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

constexpr int kParamNumericalEmphasis = 1083;
// Hidden: check every candidate on the original model.
constexpr int kParamCheckOriginal = 2087;
// A node candidate must improve by more than this fraction of
// (|objective| + 1) to count as better: rounding noise of the node LP must
// not churn the incumbent and re-key the whole tree.
constexpr double kNodeImprovement = 1e-10;

// The user's problem a presolved search problem came from, or NULL.
zlmlp* presolved_original(zlmlp* original, const zlmlp* lp) {
    if (original == nullptr || original == lp || original->presolve == nullptr) return nullptr;
    return original->presolve->reduced_lp != nullptr ? original : nullptr;
}

int check_on(zlmenv* env, zlmlp* model, const double* x, int* feasible) {
    const lp_data* d = model->data;
    return inc_check_solution(env, model, d->ctype, d->sos, d->indicators, d->gencons, x, feasible);
}

// The columns of the search problem lp (the user's reduced problem where
// lp is not given).
std::int32_t searched_cols(const zlmlp* user, const zlmlp* lp) {
    return (lp != nullptr ? lp : user->presolve->reduced_lp)->data->ncols;
}

// The point x (rn values) mapped back to the user's problem and checked
// there, as the caller would get it: where the plain uncrush misses and
// the integral point the search's point stands for holds, the latter. A
// presolved row's coefficient reduced from 500 to 1 left fixnet6's
// x - y <= 0 exact at a binary y = -3.4e-9, and x - 500 y <= 0 1.7e-6
// over in the plain uncrush: the point was refused, though the incumbent
// handed back would have been y = 0, which holds.
int check_uncrushed(zlmenv* env, zlmlp* user, const double* x, std::int32_t rn, int* feasible) {
    const std::int32_t n = user->data->ncols;
    double* mapped = mem_env_alloc_array<double>(env, n > 0 ? n : 1);
    if (mapped == nullptr) return ZLMERR_NO_MEMORY;
    std::memset(mapped, 0, sizeof(double) * static_cast<std::size_t>(n));
    int rc = mpre_uncrush_incumbent(env, user, x, rn, mapped, n);
    if (rc == 0) rc = check_on(env, user, mapped, feasible);
    mem_free_env(env, &mapped);
    if (rc != 0) return rc;
    if (*feasible == 0) {
        chan_print(env, env->channel[kChanResults], "Integer feasible solution rejected --- ");
        chan_print(env, env->channel[kChanResults], "infeasible on original model\n");
    }
    return 0;
}

// A point's value on the user's quadratic objective (minimisation sense),
// the point mapped back first. Presolve writes a product of a binary with
// a bounded column as a column held by two envelope rows, which meet the
// product only where the binary is exactly 0 or 1: at a binary inside the
// integrality tolerance the column may sit off its product, and the
// searched objective then claims more than the point is worth.
int user_quadratic_value(zlmenv* env, zlmlp* user, const double* x, double* value) {
    const std::int32_t n = user->data->ncols;
    double* mapped = mem_env_alloc_array<double>(env, n > 0 ? n : 1);
    if (mapped == nullptr) return ZLMERR_NO_MEMORY;
    std::memset(mapped, 0, sizeof(double) * static_cast<std::size_t>(n));
    const int rc = post_uncrush_x(env, user, mapped, x, n);
    if (rc == 0) *value = user->data->objsense * qual_objective_value(user, mapped, env->ticks->current);
    mem_free_env(env, &mapped);
    return rc;
}

}  // namespace

int inc_value_on_user_objective(zlmenv* env, zlmlp* original, zlmlp* lp, const double* x, double* objective) {
    if (lp == nullptr || x == nullptr) return 0;
    zlmlp* user = presolved_original(original != nullptr && original != lp ? original : lp->user_origin, lp);
    if (user == nullptr || user->presolve->reduced_lp != lp || lp_has_qobj(user) == 0) return 0;
    double at_user = *objective;
    const int rc = user_quadratic_value(env, user, x, &at_user);
    if (rc == ZLMERR_NO_MEMORY) return rc;
    // A point the postsolve cannot map keeps the searched value; the final
    // check on the user's model still judges it.
    if (rc == 0) *objective = std::max(*objective, at_user);
    return 0;
}

int inc_check_on_original(zlmenv* env, zlmlp* original, zlmlp* lp, const double* x, int* feasible) {
    *feasible = 1;
    const int emphasis = param_int(env, kParamNumericalEmphasis);
    if (param_int(env, kParamCheckOriginal) == 0 && emphasis == 0) return 0;
    if (zlmlp* user = presolved_original(original, lp); user != nullptr)
        return check_uncrushed(env, user, x, searched_cols(user, lp), feasible);
    if (emphasis != 0 && lp != nullptr && lp->self == lp) return check_on(env, lp, x, feasible);
    return 0;
}

int inc_check_heuristic_on_original(zlmenv* env, zlmlp* original, zlmlp* lp, const double* x, int* feasible) {
    *feasible = 1;
    if (zlmlp* user = presolved_original(original, lp); user != nullptr)
        return check_uncrushed(env, user, x, searched_cols(user, lp), feasible);
    return 0;
}

int inc_submit(incumbent_store* s, zlmenv* env, zlmlp* original, zlmlp* lp, solution_pool* pool, int k,
               double objective, int restart, std::int64_t node_count, std::int64_t node_number,
               std::int64_t iterations, int submit_flag, const double* x, int stale, int ccount, const int* cstat,
               int rcount, const int* rstat, const sol_record* sol, int no_cutoff_test, int check, int* accepted) {
    if (accepted != nullptr) *accepted = 0;
    // Whatever road the point came by (a heuristic, a start, a sub-MIP, a
    // callback, a carried solution), it is worth what the user's objective
    // says where that is less than its searched value claims.
    if (int rc = inc_value_on_user_objective(env, original, lp, x, &objective); rc != 0) return rc;
    if (no_cutoff_test == 0 && lp != nullptr && objective > inc_get_user_cutoff(s)) return 0;
    if (check != 0) {
        int feasible = 1;
        if (int rc = inc_check_on_original(env, original, lp, x, &feasible); rc != 0 || feasible == 0) return rc;
    }
    const inc_provenance from{restart, node_count, node_number, iterations, submit_flag};
    inc_offer_extras extras{objective, ccount, cstat, rcount, rstat, nullptr};
    if (sol != nullptr && (extras.solution = sol_record_copy(env, sol)) == nullptr) return ZLMERR_NO_MEMORY;
    int stored = 0;
    inc_store_offer(env, s, k, objective, &from, x, stale, &extras, &stored);
    if (extras.solution != nullptr) sol_record_free(env, &extras.solution);
    if (accepted != nullptr) *accepted = stored;
    // The pool sees every fresh candidate, better or not: it keeps more
    // than the best solution.
    if (pool != nullptr && stale == 0 && lp != nullptr) {
        int outcome = 0;
        return pool_offer(env, lp, pool, x, 1, &outcome, objective);
    }
    return 0;
}

int inc_offer_objective(incumbent_store* s, zlmenv* env, int k, int restart, std::int64_t node_count,
                        std::int64_t node_number, double objective, std::int64_t iterations, int submit_flag,
                        int* accepted) {
    const inc_provenance from{restart, node_count, node_number, iterations, submit_flag};
    return inc_store_if_better(env, s, k, objective, &from, nullptr, 0, accepted);
}

namespace {

// The node path's work: the candidate's values read from the node
// relaxation, and its basis statuses.
struct node_offer_work {
    zlmenv* env;
    double* x = nullptr;
    double* rounded = nullptr;
    int* cstat = nullptr;
    int* rstat = nullptr;
    ~node_offer_work() {
        mem_free_env(env, &x);
        mem_free_env(env, &rounded);
        mem_free_env(env, &cstat);
        mem_free_env(env, &rstat);
    }
};

// A candidate carried to the columns of the rewritten copy that holds
// piecewise-linear constraints as rows and segment columns, and settled
// there when a result misses its function. The copy's rows hold y = f(x)
// only through those columns, each to its own tolerance: a segment binary
// 1e-6 short of 1 (an integer column 3e-6 off beside it) left y 4e-5 off f
// in the copy's columns, the point the incumbent callback was shown and
// the caller's problem reads. Such a point is settled as the final check
// settles the answer: each result put on f of its argument, the columns
// the rewriting added filled in again from the caller's values, integer
// values within the tolerance rounded, and failing that the continuous
// part solved again with the discrete values fixed. verdict 0: the point
// holds as it is (or cannot be carried; the final check judges it);
// 1: the settled point in settled holds the copy; 2: no settled point
// holds, the candidate is no solution. The look is the offer's own and is
// not counted: a point that holds costs no ticks.
struct settled_candidate {
    zlmenv* env;
    zlmlp* space = nullptr;  // the copy whose columns settled holds
    double* settled = nullptr;
    int verdict = 0;
    ~settled_candidate() { mem_free_env(env, &settled); }
};

zlmlp* rewritten_space(zlmlp* original, zlmlp* problem) {
    zlmlp* u = presolved_original(original != nullptr ? original : problem->user_origin, problem);
    if (u == nullptr) u = problem;
    return u->reform_tail != nullptr && pwl_rewritten_any(u) ? u : nullptr;
}

int settle_candidate(zlmenv* env, zlmlp* original, zlmlp* problem, const double* x, settled_candidate* c) {
    zlmlp* u = rewritten_space(original, problem);
    if (u == nullptr) return 0;
    const clk_suspend_guard uncounted(env);
    const std::int32_t n = u->data->ncols;
    double* v = mem_env_alloc_array<double>(env, n > 0 ? n : 1);
    if (v == nullptr) return ZLMERR_NO_MEMORY;
    c->settled = v;
    if (u != problem) {
        std::fill(v, v + (n > 0 ? n : 1), 0.0);
        if (int rc = post_uncrush_x(env, u, v, x, n); rc != 0) return rc == ZLMERR_NO_MEMORY ? rc : 0;
    } else {
        std::copy(x, x + n, v);
    }
    const double tol = param_dbl(env, ZLM_PARAM_EPRHS);
    if (pwl_rewritten_on_functions(u, v, tol)) return 0;
    c->space = u;
    pwl_rewritten_settle(u, v, tol);
    if (int rc = gc_reform_complete(env, u, v); rc != 0) return rc == ZLMERR_NO_MEMORY ? rc : 0;
    int holds = 0;
    if (int rc = bc_settle_point(env, u, v, &holds); rc != 0) return rc;
    // The repair's point keeps the copy's rows; its results are held to
    // their functions on both sides all the same, as the caller reads them.
    c->verdict = holds != 0 && pwl_rewritten_on_functions(u, v, tol) ? 1 : 2;
    return 0;
}

// Whether some integer column of the searched problem (binary, integer
// or semi-integer) sits off its value at x, inside the tolerance that let
// the node count as integral, with its node bounds still apart: a division
// of the node can put it on its value.
bool off_integral_open(const zlmlp* problem, const zlmlp* node_lp, const double* x) {
    const char* t = problem->data->ctype;
    const lp_data* d = node_lp->data;
    if (t == nullptr || d->ncols != problem->data->ncols) return false;
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        if (t[j] != 'B' && t[j] != 'I' && t[j] != 'N') continue;
        if (std::fabs(x[j] - std::round(x[j])) > 1e-9 && d->ub[j] - d->lb[j] > 1e-10) return true;
    }
    return false;
}

// Whether a point searched at `searched` and worth `value` (both in the
// minimisation sense) leaves room beyond the gap between its searched
// value and the least of the user's cutoff, the incumbent and its value:
// room where points the node holds may beat them.
bool short_beyond_gap(zlmenv* env, incumbent_store* store, double searched, double value) {
    if (!(value > searched)) return false;
    const double top = std::min({inc_get_user_cutoff(store), inc_get_objective(store), value});
    const double gap = std::max({param_dbl(env, ZLM_PARAM_EPAGAP), param_dbl(env, ZLM_PARAM_EPGAP) * std::fabs(value),
                                 (std::fabs(value) + 1.0) * kNodeImprovement});
    return top - searched > gap;
}

// A fixed node's point whose integer columns sit off their fixed values
// inside the integrality tolerance is worth what its assignment is worth:
// on MIQP draw 1950/290 (aggressive cuts, gaps of 1e-9) a binary 1.25e-8
// off its fixed 0 made the user's objective value the point 6.3e-9 above
// the node's searched value, and the node, whose tight re-solve is
// infeasible at 1e-9 where its rows hold at the model's tolerance, was
// kept unsettled and the search ended without a claim. The point with
// those columns put on their fixed values is offered in its place when it
// holds every check of the searched problem and of the caller's model and
// is worth no more than the node's searched value allows; otherwise the
// node wants more work as before. *taken: whether the rounded point
// replaced the candidate (then in work->rounded, worth *objective). The
// look is not counted: it only replaces a point the offer would refuse.
int offer_fixed_integers_rounded(zlmenv* env, incumbent_store* store, zlmlp* original, zlmlp* problem,
                                 const zlmlp* node_lp, const double* x, double searched, node_offer_work* work,
                                 double* objective, bool* taken) {
    *taken = false;
    const lp_data* p = problem->data;
    const lp_data* d = node_lp->data;
    const char* t = p->ctype;
    if (t == nullptr || d->ncols != p->ncols) return 0;
    const std::int32_t n = p->ncols;
    const double tol = param_dbl(env, ZLM_PARAM_EPINT);
    bool moved = false;
    for (std::int32_t j = 0; j < n; ++j) {
        if (t[j] != 'B' && t[j] != 'I' && t[j] != 'N') continue;
        const double r = std::round(x[j]);
        if (r == x[j]) continue;
        // Only a column the node fixes is put on its value: an open one is
        // the division's to settle.
        if (!(std::fabs(x[j] - r) <= tol) || d->ub[j] - d->lb[j] > 1e-10 || !(std::fabs(d->lb[j] - r) <= tol))
            return 0;
        moved = true;
    }
    if (!moved) return 0;
    const clk_suspend_guard uncounted(env);
    if (work->rounded == nullptr && (work->rounded = mem_env_alloc_array<double>(env, n > 0 ? n : 1)) == nullptr)
        return ZLMERR_NO_MEMORY;
    double* xr = work->rounded;
    for (std::int32_t j = 0; j < n; ++j) {
        const bool integer = t[j] == 'B' || t[j] == 'I' || t[j] == 'N';
        xr[j] = integer ? std::round(x[j]) : x[j];
    }
    int holds = 0;
    if (int rc = inc_check_solution(env, problem, p->ctype, p->sos, p->indicators, p->gencons, xr, &holds);
        rc != 0 || holds == 0)
        return rc;
    if (!inc_qconstrs_hold(problem, xr, param_dbl(env, ZLM_PARAM_EPRHS))) return 0;
    if (int rc = inc_check_heuristic_on_original(env, original, problem, xr, &holds); rc != 0 || holds == 0)
        return rc;
    double value = p->objsense * qual_objective_value(problem, xr, env->ticks->current);
    if (int rc = inc_value_on_user_objective(env, original, problem, xr, &value); rc != 0) return rc;
    if (short_beyond_gap(env, store, searched, value)) return 0;
    *objective = value;
    *taken = true;
    return 0;
}

// Whether x holds the problem's rows in its own units, each to the
// tolerance times (1 + its side), as the final check holds the point the
// caller reads.
int rows_hold_unscaled(zlmenv* env, zlmlp* problem, const double* x, bool* holds) {
    int rc = 0;
    *holds = inc_rows_hold_at_sides(env, problem, x, param_dbl(env, ZLM_PARAM_EPRHS), &rc);
    return rc;
}

// A node's integral point is the point its integer columns' values stand
// for: a relaxation solved in scaled units may meet a big-M row only
// through a binary inside the integrality tolerance (a fixnet6 sub-MIP's
// root gave y = 0.9999995 beside x = 5.999999, and x - 6 y <= 0 missed by
// 2e-6 where 1e-6 is allowed, though the re-solve without trusting the
// simplex's updated values left it there), and the store took a point the
// search's own final check then had to repair. Where the point misses the
// rows, its integer columns inside the integrality tolerance are put on
// their values; that point, if it holds the rows and every other test of
// the problem (bounds, sets, implications, quadratic rows), is the
// candidate (in work->rounded; *x points there). *holds: whether the
// candidate, as it stands after the look, holds the rows. The look is not
// counted: a point that holds costs no ticks.
int node_point_on_its_integers(zlmenv* env, zlmlp* problem, node_offer_work* work, const double** x, bool* holds) {
    const clk_suspend_guard uncounted(env);
    if (int rc = rows_hold_unscaled(env, problem, *x, holds); rc != 0 || *holds) return rc;
    const lp_data* p = problem->data;
    const char* t = p->ctype;
    if (t == nullptr) return 0;
    const std::int32_t n = p->ncols;
    if (work->rounded == nullptr && (work->rounded = mem_env_alloc_array<double>(env, n > 0 ? n : 1)) == nullptr)
        return ZLMERR_NO_MEMORY;
    double* xr = work->rounded;
    const double e = param_dbl(env, ZLM_PARAM_EPINT);
    bool moved = false;
    for (std::int32_t j = 0; j < n; ++j) {
        const double v = (*x)[j];
        const bool integer = t[j] == 'B' || t[j] == 'I' || t[j] == 'N';
        xr[j] = integer && std::fabs(v - std::round(v)) <= e ? std::round(v) : v;
        moved = moved || xr[j] != v;
    }
    if (!moved) return 0;
    if (int rc = rows_hold_unscaled(env, problem, xr, holds); rc != 0 || !*holds) return rc;
    int feasible = 0;
    if (int rc = inc_check_reported(env, problem, nullptr, xr, &feasible); rc != 0) return rc;
    *holds = feasible != 0 && inc_qconstrs_hold(problem, xr, param_dbl(env, ZLM_PARAM_EPRHS));
    if (*holds) *x = xr;
    return 0;
}

int callback_wherefrom(const callback_context* ctx, int heuristic) {
    if (heuristic == 0) return ZLM_CALLBACK_MIP_INCUMBENT_NODESOLN;
    return ctx->cached_index == ZLM_CALLBACK_MIP_INCUMBENT_MIPSTART ? ZLM_CALLBACK_MIP_INCUMBENT_MIPSTART
                                                                     : ZLM_CALLBACK_MIP_INCUMBENT_HEURSOLN;
}

}  // namespace

int inc_point_short_of_its_value(zlmenv* env, incumbent_store* store, callback_context* ctx, zlmlp* lp,
                                 const double* x, double searched, bool* short_of) {
    *short_of = false;
    if (store == nullptr || lp == nullptr || x == nullptr) return 0;
    zlmlp* original = ctx != nullptr && ctx->user_problem != ctx->problem ? ctx->user_problem : nullptr;
    double value = searched;
    if (int rc = inc_value_on_user_objective(env, original, lp, x, &value); rc != 0) return rc;
    *short_of = short_beyond_gap(env, store, searched, value);
    return 0;
}

int inc_update_from_node(mip_solve_state* state, incumbent_store* store, zlmlp* problem, search_controls* controls,
                         solution_pool* pool, int thread, double objective, int restart, std::int64_t node_count,
                         std::int64_t node_number, std::int64_t iterations, callback_context* ctx,
                         double* out_objective, std::int32_t* recheck, int submit_flag, int heuristic, zlmenv* env,
                         zlmlp* node_lp, mip_node* node, std::int32_t* accepted, std::int32_t* detail,
                         std::int32_t* outcome) {
    *accepted = 0;
    if (out_objective != nullptr) *out_objective = kIncNone;
    if (recheck != nullptr) *recheck = 0;
    auto set_outcome = [&](std::int32_t code) {
        if (outcome != nullptr) *outcome = code;
        return 0;
    };
    if (controls != nullptr && controls->skip_next_candidate != 0) {
        controls->skip_next_candidate = 0;
        return set_outcome(kOfferRejected);
    }
    node_offer_work w{env};
    // The candidate: the node relaxation's solution, else the values the
    // caller left in the controls.
    const std::int32_t n = problem != nullptr ? problem->data->ncols : node_lp->data->ncols;
    const double* x = controls != nullptr ? controls->x_work : nullptr;
    if (node_lp != nullptr && node_lp->solution != nullptr) {
        if ((w.x = mem_env_alloc_array<double>(env, n > 0 ? n : 1)) == nullptr) return ZLMERR_NO_MEMORY;
        if (int rc = lp_get_x(env, node_lp, w.x, 0, n - 1); rc != 0) return rc;
        x = w.x;
    }
    if (x == nullptr) return set_outcome(kOfferRejected);
    // The lazy-constraint callback refused the point the caller would get
    // and its row, one the relaxation holds already, could not move it:
    // the caller's point is not the relaxation's (a reformulated
    // constraint restores its columns its own way). It is no solution: a
    // heuristic's is refused, a node's is divided as one without a usable
    // point. Taken, it ended a search optimal at 3.25 where the optimum
    // is 4.
    if (controls != nullptr && controls->lazy_unmet != 0) {
        controls->lazy_unmet = 0;
        if (heuristic != 0) return set_outcome(kOfferRejected);
        controls->infeas_count = 1;
        return set_outcome(kOfferMoreWork);
    }

    // A Benders master's candidate is settled by the Benders layer alone:
    // without it no master candidate can be trusted.
    if (problem != nullptr && bend_is_internal_problem(problem) != 0) return set_outcome(kOfferRejected);
    // A heuristic's relaxation is solved as the search's are, trusting the
    // simplex's updated values, and its rows may hold in scaled units only:
    // on dsbmip a big-M row under a row factor of 16384 missed by 2.3e-4 in
    // the problem's own. Such a point is no solution, and its value would
    // cut off nodes that hold better ones: it is refused. (A node's point
    // that fails is solved again untrusted before it is offered.) The look
    // is not counted: a point that holds costs no ticks. Linearised
    // products are held to envelopes the rows do not show, and are judged
    // by their own tests; quadratic constraints are no rows of the problem
    // and have their own test below, but its linear rows are rows like any
    // other (a heuristic's point on a random MIQCP missed a row with an
    // entry of 2e6 by 1.4 in the problem's own units, and the search ended
    // "optimal with unscaled infeasibilities" 10 below the optimum).
    const bool linear = problem != nullptr && problem->miqp_side == nullptr &&
                        (node_lp == nullptr || node_lp->indefqp == nullptr);
    zlmlp* original = ctx != nullptr && ctx->user_problem != ctx->problem ? ctx->user_problem : nullptr;
    if (linear && heuristic != 0) {
        const clk_suspend_guard uncounted(env);
        int holds = 0;
        if (int rc = inc_check_reported(env, problem, nullptr, x, &holds); rc != 0) return rc;
        if (holds == 0 || !inc_qconstrs_hold(problem, x, param_dbl(env, ZLM_PARAM_EPRHS)))
            return set_outcome(kOfferRejected);
        // Presolve carries the point back through its removed columns and
        // rows, where a residual the search problem's tolerance allows can
        // grow past the user's: fixnet6's sub-MIP points, completed by the
        // fixed LP, came back 1e-6 below the optimum in value and short of
        // a flow row, and a run at gap 0 then held its bound to a value no
        // solution has. The point stands only when it holds on the model
        // the caller reads.
        if (int rc = inc_check_heuristic_on_original(env, original, problem, x, &holds); rc != 0) return rc;
        if (holds == 0) return set_outcome(kOfferRejected);
    }

    int feasible = 1;
    if (int rc = inc_check_on_original(env, original, problem, x, &feasible); rc != 0) return rc;
    if (feasible == 0) return set_outcome(kOfferRejected);
    // A relaxation solved in scaled units can hold the rows through an
    // indicator's column to its tolerance there and break the implication
    // by millions in the caller's units; general constraints are no rows of
    // it at all. Such a point is no solution, and its node is not settled
    // by it: a node's point asks for the node to be divided as one without
    // a usable point, a heuristic's is refused.
    if (problem != nullptr) {
        if (int rc = inc_check_indicator_rows(env, problem, x, &feasible); rc != 0) return rc;
        if (feasible == 0) {
            if (heuristic != 0) return set_outcome(kOfferRejected);
            if (controls != nullptr) controls->infeas_count = 1;
            return set_outcome(kOfferMoreWork);
        }
    }

    // A candidate of a rewritten copy whose piecewise-linear result misses
    // its function once carried to the copy's columns is settled there;
    // the callback sees the settled point. One that no settling makes a
    // point of the problem is none: a node's is divided as one without a
    // usable point, a heuristic's is refused.
    //
    // The division must be able to put such a column on its value: a node
    // whose integer columns are all on their values, or fixed, has nothing
    // left to divide, and dividing it ended searches with sets beside a
    // piecewise-linear constraint in error short of the optimum. Its point
    // is what the node's rows give (a result 2.1e-6 off f where 2e-6 is
    // allowed, and no repair for a quadratic objective): it goes on to the
    // store as the node's point, for the final check to judge. The callback
    // is shown it as it stands: a callback may refuse any incumbent (a rule
    // of its own the model does not hold), and a point kept from it would
    // become the incumbent past that refusal.
    settled_candidate settled{env};
    if (problem != nullptr) {
        if (int rc = settle_candidate(env, original, problem, x, &settled); rc != 0) return rc;
        if (settled.verdict == 2) {
            if (heuristic != 0) return set_outcome(kOfferRejected);
            if (node_lp != nullptr && off_integral_open(problem, node_lp, x)) {
                if (controls != nullptr) controls->infeas_count = 1;
                return set_outcome(kOfferMoreWork);
            }
        }
    }

    // A node's point is judged as the integral point it stands for; one
    // that misses the rows even so is no solution, and its node is divided
    // (or, its integers fixed, solved again at the tight tolerance) as one
    // without a usable point. A problem stored scaled is read in its own
    // units by the tests above that need them.
    if (linear && heuristic == 0 && settled.verdict == 0 && lp_is_scaled(problem) == 0) {
        bool holds = true;
        if (int rc = node_point_on_its_integers(env, problem, &w, &x, &holds); rc != 0) return rc;
        if (!holds) {
            if (controls != nullptr) controls->infeas_count = 1;
            return set_outcome(kOfferMoreWork);
        }
    }

    // In node mode every integral node wants more work (below), and its
    // point is offered all the same: a child of a split around its
    // parent's point may still hold a point of its own. Taking such a child
    // for one that holds the parent's point, and offering nothing from it,
    // lost points for good where the parent had not offered that point
    // either (its relaxation gave another vertex than its parent's).

    // Over linear relaxations of a MIQCP a point may leave the cones.
    if (miqcp_recheck_candidate(env, node_lp, x) == 0) return set_outcome(kOfferRejected);
    // A linearised nonconvex QP's point holds its product columns only
    // within the node's envelopes: they are set to their products, and
    // the continuous part may be polished, before the point is judged.
    if (node_lp != nullptr && node_lp->indefqp != nullptr && problem != nullptr) {
        if (x != w.x) {
            if (w.x == nullptr && (w.x = mem_env_alloc_array<double>(env, n > 0 ? n : 1)) == nullptr)
                return ZLMERR_NO_MEMORY;
            std::memcpy(w.x, x, sizeof(double) * static_cast<std::size_t>(n));
            x = w.x;
        }
        qlin_polish_result polished{};
        double value = 0.0;
        if (int rc = qlin_polish_incumbent(env, controls != nullptr ? &controls->polish : nullptr, controls, problem,
                                           node_lp, w.x, &value, &polished);
            rc != 0)
            return rc;
        // With its products set, the point is one of the problem itself and
        // its rows say all: it is held to them at the feasibility
        // tolerance, as the polish holds its own. A heuristic's point left
        // 2.6e-6 over a row gained 1.5e-6 in value on the true optimum and
        // ended the search as its global optimum; a node's point, whose
        // relaxation met the rows with products only inside its envelopes,
        // is no better once the products are set. The node's point is held
        // as the final check holds the reported one, to the tolerance times
        // (1 + its sides), since its relaxation met the rows in scaled
        // units (on random draws its misses of 1.6e-6 at a side of 1.5 were
        // sound points). A node whose point fails is divided further, as
        // one without a usable point; a heuristic's is refused. The look is
        // not counted.
        {
            const clk_suspend_guard uncounted(env);
            const lp_data* d = problem->data;
            int holds = 0;
            if (heuristic != 0) {
                if (int rc = inc_check_solution(env, problem, d->ctype, d->sos, d->indicators, d->gencons, x, &holds);
                    rc != 0)
                    return rc;
            } else {
                int rc = 0;
                holds = inc_rows_hold_at_sides(env, problem, x, param_dbl(env, ZLM_PARAM_EPRHS), &rc) ? 1 : 0;
                if (rc != 0) return rc;
                // A node settled at its point, too narrow to divide where
                // its products miss, offers a point its relaxation never
                // held: the repair and the polish moved it. Within the
                // searched rows' tolerance it may still miss the caller's
                // rows once carried back (2.6e-6 over a user row, 1.5e-6
                // better than the optimum, and the final check then failed
                // the search). It is held to the caller's rows; failing
                // them, the node is divided on its narrow factors after
                // all rather than closed on a point that is no solution.
                if (holds != 0 && controls != nullptr && controls->products_hold == 2) {
                    if (int crc = inc_check_heuristic_on_original(env, original, problem, x, &holds); crc != 0)
                        return crc;
                    if (holds == 0) controls->products_hold = 3;
                }
            }
            if (holds == 0) {
                if (heuristic != 0) return set_outcome(kOfferRejected);
                if (controls != nullptr) {
                    controls->infeas_count = 1;
                    if (controls->products_hold == 2) controls->products_hold = 3;
                }
                return set_outcome(kOfferMoreWork);
            }
        }
    }

    double searched = objective;
    if (problem != nullptr) {
        objective = problem->data->objsense * qual_objective_value(problem, x, env->ticks->current);
        searched = objective;
        // A quadratic objective is valued as the user gave it wherever that
        // is worth more than the searched one says: a root point with its
        // binaries 1.7e-6 short of 1 looked 1.6e-5 better through its
        // product columns than it was, replaced the optimum found before
        // it, and the search ended optimal 1.2e-5 above the optimum with
        // its bound there.
        if (int rc = inc_value_on_user_objective(env, original, problem, x, &objective); rc != 0) return rc;
        // Raised so, the point is worth less than the node's bound says,
        // and closing the node on it took with it the points between that
        // bound and the user's value (or the cutoff, or the incumbent,
        // whichever is lower), those with the binaries exactly on their
        // values among them. On MIQP draw 10428/2/268 at gaps of 1e-9,
        // heuristics off, a cutoff between the optimum 5.0995291 and such
        // a point's value made the search call the model infeasible, and
        // on two threads a point stored at 5.0995336 (searched 5.0995282)
        // was reported optimal with its bound there. Where those points
        // may beat the gap, the node wants more work instead: one whose
        // binary is still open inside the tolerance is divided there, its
        // children holding the binary on its value, where the product
        // columns are the products; one whose integers are fixed (its
        // point meets the envelope rows only within the feasibility
        // tolerance) is solved again at the tight tolerance and its point
        // offered once more; what then still cannot be settled leaves the
        // tree unsettled, its bound kept for the end. A relaxation that
        // keeps the quadratic rows is solved by the cone barrier, whose
        // point holds the lifted objective only to its convergence
        // tolerance: on MIQCP draw 10428/3/215 a fixed node's point,
        // searched at 4.0839822 (maximised), was worth 4.0839810 where the
        // assignment's optimum is 4.0839811, and the node closed on it
        // ended the search optimal 9.4e-8 short of the optimum with its
        // bound there, and infeasible under a cutoff in between. Such a
        // node is solved again at the tight convergence tolerance. The
        // settle of a leaf of the outer approximation is judged the same
        // way where it is made; an outer approximation's own LP point on
        // the cones has no such second solve and closes its node as
        // before.
        const bool settles = node_lp != nullptr && (lp_has_qconstr_type(problem) == 0 ||
                                                    (lp_has_qconstr_type(node_lp) != 0 && !lp_has_nodeqcp(node_lp)));
        if (heuristic == 0 && settles && short_beyond_gap(env, store, searched, objective)) {
            bool taken = false;
            if (int rc = offer_fixed_integers_rounded(env, store, original, problem, node_lp, x, searched, &w,
                                                      &objective, &taken);
                rc != 0)
                return rc;
            if (!taken) {
                if (controls != nullptr) controls->infeas_count = 1;
                return set_outcome(kOfferMoreWork);
            }
            x = w.rounded;
        }
        if (objective > inc_get_user_cutoff(store)) {
            if (detail != nullptr) *detail = kOfferDetailAboveCutoff;
            return set_outcome(kOfferRejected);
        }
    }

    if (ctx != nullptr && controls != nullptr && controls->cb.incumbent != nullptr) {
        ctx->further[0] = ctx->further[1] = 0;
        int take = 1;
        double user_objective = problem != nullptr ? problem->data->objsense * objective : objective;
        if (settled.verdict == 1) {
            const clk_suspend_guard uncounted(env);
            user_objective = qual_objective_value(settled.space, settled.settled, env->ticks->current);
        }
        const double* shown = settled.verdict == 1 ? settled.settled : nullptr;
        if (int rc = cb_call_incumbent(env, ctx, callback_wherefrom(ctx, heuristic), const_cast<double*>(x), &take,
                                       user_objective, shown, settled.space);
            rc != 0)
            return rc;
        if (take == 0) {
            if (detail != nullptr) *detail = kOfferDetailCallbackRejected;
            return set_outcome(kOfferRejected);
        }
    }

    const double threshold = objective + (std::fabs(objective) + 1.0) * kNodeImprovement;
    const bool threads = store->thread_record_count > 1;
    const double target = threads && thread >= 0 && thread < store->thread_record_count
                              ? inc_get_record_objective(store, thread)
                              : inc_get_objective(store);
    const bool better = inc_get_objective(store) > threshold && threshold < target;

    if (pool != nullptr && problem != nullptr) {
        int added = 0;
        if (int rc = pool_offer(env, problem, pool, x, 1, &added, objective); rc != 0) return rc;
        if (detail != nullptr) *detail = added;
    }
    // In node mode the search enumerates: an integral node wants more work
    // whether or not its point improved on the incumbent, or the subtree
    // below a point the pool already holds would never be searched.
    if (!better) {
        if (store->node_mode == 1) set_outcome(kOfferMoreWork);
        return 0;
    }

    inc_offer_extras extras{threshold, 0, nullptr, 0, nullptr, nullptr};
    if (node_lp != nullptr && lp_has_basis(node_lp) != 0) {
        const std::int32_t nc = node_lp->data->ncols, nr = node_lp->data->nrows;
        w.cstat = mem_env_alloc_array<int>(env, nc > 0 ? nc : 1);
        w.rstat = mem_env_alloc_array<int>(env, nr > 0 ? nr : 1);
        if (w.cstat != nullptr && w.rstat != nullptr && lp_get_base(env, node_lp, w.cstat, w.rstat) == 0) {
            extras.ccount = nc;
            extras.cstat = w.cstat;
            extras.rcount = nr;
            extras.rstat = w.rstat;
        }
        sol_record_create(env, node_lp, 0, &extras.solution);
    }
    const inc_provenance from{restart, node_count, node_number, iterations, submit_flag};
    int stored = 0;
    inc_store_offer(env, store, thread, objective, &from, x, 0, &extras, &stored);
    if (extras.solution != nullptr) sol_record_free(env, &extras.solution);
    *accepted = stored;
    if (stored != 0 && state != nullptr && state->stats != nullptr)
        mipprog_incumbent_found(env, state->stats, iterations, objective);
    if (stored != 0 && out_objective != nullptr) *out_objective = objective;
    if (store->node_mode == 1) set_outcome(kOfferMoreWork);
    return 0;
}

namespace {

// Crushed points that the searched model alone cannot vouch for: rows
// outside the matrix (lazy constraints, a decomposition's master), a
// callback that must see every candidate, or products the searched model
// holds to envelopes in place of its terms. Quadratic rows are read by
// their own test (crushed_point_holds).
bool crushed_check_skipped(zlmenv* env, const zlmlp* unreduced, const zlmlp* lp) {
    if (mip_num_lazy(unreduced) > 0 || mip_num_lazy(lp) > 0) return true;
    if (bend_is_internal_problem(unreduced) != 0 || bend_is_internal_problem(lp) != 0) return true;
    if (const cb_registry* r = env->callbacks; r != nullptr)
        if (r->mip_control[kCbLazyConstraint].fn != nullptr || r->mip_control[kCbIncumbent].fn != nullptr) return true;
    return lp_has_qconstr_type(lp) != 0 && lp->miqp_side != nullptr;
}

// The crushed point y on the searched problem: its columns, rows and
// general constraints, and its quadratic rows, which are no rows of the
// matrix.
int crushed_point_holds(zlmenv* env, zlmlp* lp, const double* y, int* feasible) {
    if (int rc = check_on(env, lp, y, feasible); rc != 0 || *feasible == 0) return rc;
    if (!inc_qconstrs_hold(lp, y, param_dbl(env, ZLM_PARAM_EPRHS))) *feasible = 0;
    return 0;
}

// Whether x, a point of the user's problem offered with the value v, holds
// there (its columns, rows, general constraints and quadratic rows) and is
// worth no more than v, so that v may bound the searched problem. The test
// is the offer's own and is not counted on the deterministic clock: a point
// that holds bounds the search as it did before.
bool outside_point_holds(zlmenv* env, zlmlp* unreduced, const double* x, double v) {
    if (x == nullptr) return false;
    const clk_suspend_guard uncounted(env);
    int feasible = 0;
    if (crushed_point_holds(env, unreduced, x, &feasible) != 0 || feasible == 0) return false;
    const double sense = unreduced->data->objsense < 0 ? -1.0 : 1.0;
    const double w = qual_objective_value(unreduced, x, clk_current(env)) * sense;
    return !(w > v + 1e-8 * std::max({std::fabs(w), 1.0, std::fabs(v)}));
}

}  // namespace

int inc_offer_crushed(zlmenv* env, zlmlp* unreduced, zlmlp* lp, int k, const inc_provenance* from, double v,
                      const double* x, int* accepted) {
    if (accepted != nullptr) *accepted = 0;
    if (lp == nullptr || lp->mip == nullptr || lp->mip->solve_state == nullptr) return 0;
    incumbent_store* s = lp->mip->solve_state->incumbents;
    if (s == nullptr) return 0;
    // The value alone still bounds the search: what is not better than a
    // solution the user's problem holds need not be searched. Only a point
    // that does hold there may bound it: a pool's solution that the final
    // check dropped (it met its rows only within the search's tolerance),
    // offered again to the search that runs at the tightest tolerance, cut
    // off with its value every node worth less, and that search closed on
    // a worse point it called optimal (-120.6 where -135.2 held at 1e-9).
    // Held so, the value is the searched store's incumbent without a point:
    // a restart's reduced problem, presolved under the cutoff, may hold no
    // copy of the user's incumbent, and its search reported no incumbent
    // and no gap while it had one (the answer stays the user's point).
    auto record_objective = [&]() {
        if (!(v < inc_get_objective(s))) return 0;
        if (!outside_point_holds(env, unreduced, x, v)) return 0;
        inc_tighten_cutoff(env, s, v);
        const std::int64_t updates = inc_get_update_count(s);
        const int rc = inc_offer_objective(s, env, k, from->restart, from->node_count, from->node_number, v,
                                           from->iteration_count, from->submit_flag, nullptr);
        inc_set_update_count(s, updates);
        return rc;
    };
    // A problem with quadratic rows is crushed through its column records
    // alone, and the point is trusted only when it holds the searched
    // problem's quadratic rows too: carried as a value, the user's start
    // (or a restart's incumbent) cut off the nodes around it, and a search
    // that found nothing better ended with no point of its own.
    const bool quadratic = lp_has_qconstr_type(unreduced) != 0;
    const std::int32_t n = std::max(lp->data->ncols_rng, lp->data->ncols);
    double* y = mem_env_alloc_array<double>(env, n > 0 ? n : 1);
    if (y == nullptr) {
        record_objective();
        return ZLMERR_NO_MEMORY;
    }
    int rc = quadratic ? post_crush_x_quadratic_rows(env, unreduced, x, y) : post_crush_x(env, unreduced, x, y);
    // Where the crush cannot carry a problem with quadratic rows, or the
    // columns of their rewriting cannot be filled in, the value still
    // bounds the search.
    if (quadratic && rc == 0 && !inc_complete_crushed_point(env, lp, v, y)) rc = 9015;
    if (quadratic && rc != 0 && rc != ZLMERR_NO_MEMORY) {
        mem_free_env(env, &y);
        return record_objective();
    }
    // A reduced problem whose product columns stand for nonconvex terms has
    // no crush (9015): the value still bounds the search.
    if (rc == 9015) {
        mem_free_env(env, &y);
        return record_objective();
    }
    bool trusted = false;
    double w = v;
    if (rc == 0 && !crushed_check_skipped(env, unreduced, lp)) {
        int feasible = 0;
        rc = crushed_point_holds(env, lp, y, &feasible);
        if (rc == 0 && feasible != 0) {
            w = qual_objective_value(lp, y, clk_current(env)) * (lp->data->objsense < 0 ? -1.0 : 1.0);
            trusted = !(v + 1e-8 * std::max({std::fabs(w), 1.0, std::fabs(v)}) < w);
        }
    }
    if (rc == 0 && trusted) {
        // The store counts the solutions the search found; a carried one
        // is not among them.
        const std::int64_t updates = inc_get_update_count(s);
        int taken = 0;
        rc = inc_submit(s, env, unreduced, lp, lp->mip->solve_state->pool, k, w, from->restart, from->node_count, from->node_number,
                        from->iteration_count, from->submit_flag, y, 0, 0, nullptr, 0, nullptr, nullptr, 0, 0, &taken);
        inc_set_update_count(s, updates);
        if (accepted != nullptr) *accepted = taken;
        // A checked point the store did not take is still a solution of
        // the searched problem: its history keeps it for the heuristics
        // that combine solutions, as if the search had found it earlier.
        if (rc == 0 && taken == 0) inc_remember_candidate(env, s, y, k, w);
    }
    mem_free_env(env, &y);
    if (rc == 0 && !trusted) record_objective();
    return rc;
}

int inc_offer_outside(zlmenv* env, zlmlp* lp, zlmlp* searched, double v, const double* x, int* accepted) {
    *accepted = 0;
    const inc_provenance from{0, -1, -1, -1, 0};
    if (searched != lp) return inc_offer_crushed(env, lp, searched, -1, &from, v, x, accepted);
    if (lp->mip == nullptr || lp->mip->solve_state == nullptr) return 0;
    mip_solve_state* state = lp->mip->solve_state;
    incumbent_store* s = state->incumbents;
    if (s == nullptr) return 0;
    int feasible = 0;
    if (int rc = check_on(env, lp, x, &feasible); rc != 0 || feasible == 0) return rc;
    // The value the caller names is not trusted: the store orders its
    // solutions by what the point itself is worth.
    const double w = qual_objective_value(lp, x, clk_current(env)) * (lp->data->objsense < 0 ? -1.0 : 1.0);
    const std::int64_t updates = inc_get_update_count(s);
    const int rc = inc_submit(s, env, lp, lp, state->pool, -1, w, from.restart, from.node_count, from.node_number,
                              from.iteration_count, from.submit_flag, x, 0, 0, nullptr, 0, nullptr, nullptr, 0, 0,
                              accepted);
    inc_set_update_count(s, updates);
    return rc;
}

}  // namespace zelmo
