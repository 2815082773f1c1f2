// Lazy constraints around presolve. Presolve never sees the lazy rows, so a
// reduction valid only for the rows it sees (a dual one, a nonlinear one)
// must stay off while lazy rows or a lazy-constraint callback exist; and a
// point presolve produced by itself, with every column fixed, has never been
// checked against the lazy rows, so the return of the MIP solution checks it
// first.
#include <cmath>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "analysis/analysis.hpp"
#include "mip/cut_sets.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_records.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/search.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "presolve/driver.hpp"
#include "presolve/postsolve/postsolve_replay.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

int bend_is_internal_problem(const zlmlp* lp);

// A registered function is what counts; the handle is not looked at.
bool mpre_lazy_callback_set(const zlmenv* env) {
    cb_any_fn fn = nullptr;
    void* handle = nullptr;
    lim_get_mip_control_callback(env, kCbLazyConstraint, &fn, &handle);
    return fn != nullptr;
}

// Changes the environment's parameters in place, so a caller who needs the old values must keep
// them. An internal problem, as bend_is_internal_problem reports it, gets the same settings even
// with no lazy rows or callback, but without messages.
void mpre_lazy_settings(zlmenv* env, zlmlp* lp, int reduce, int prelinear) {
    const bool present = mpre_lazy_callback_set(env) || mip_num_lazy(lp) > 0;
    if (!present && bend_is_internal_problem(lp) == 0) return;
    bool dual_off = false;
    // Takes the dual part, 2, out of the setting: 3 becomes 1 and 2 becomes 0. The values 0 and 1
    // have no dual part and stay.
    if (reduce == 2 || reduce == 3) {
        (void)param_set_int(env, ZLM_PARAM_REDUCE, reduce == 2 ? 0 : 1);
        dual_off = true;
    }
    (void)param_set_int(env, ZLM_PARAM_PRELINEAR, 0);
    // The log speaks only of what changed: nothing is printed if the dual part was already off and
    // prelinear already 0.
    if (!present || (!dual_off && prelinear == 0)) return;
    zlmchannel* log = env->channel[kChanLog];
    chan_print(env, log, "Lazy constraint(s) or lazy constraint callback is present.\n");
    if (dual_off) chan_print(env, log, "    Disabling dual reductions (ZLM_PARAM_REDUCE) in presolve.\n");
    if (prelinear != 0) chan_print(env, log, "    Disabling non-linear reductions (ZLM_PARAM_PRELINEAR) in presolve.\n");
}

// True only when the callback is the sole source of lazy constraints; a stored lazy row makes it
// false.
bool mpre_lazy_callback_only(const zlmenv* env, const zlmlp* lp) {
    return mpre_lazy_callback_set(env) && mip_num_lazy(lp) == 0;
}

// Stops at the first violated row, puts its index in *violated and returns ZLMERR_PRESLV_INF. If
// all rows hold, or there are none, *violated is -1 and the result 0.
int mpre_check_lazy_rows(zlmenv* env, zlmlp* lp, const double* x, double tol, int print, std::int32_t* violated) {
    *violated = -1;
    const mip_rows* set = lp->data->lazycons;
    if (set == nullptr) return 0;
    detclock* ticks = pre_counter(env);
    for (std::int32_t i = 0; i < set->count; ++i) {
        const char s = cutset_row_sense(set, i);
        // The value is signed and measured against 0: positive is over the right-hand side,
        // negative under it. With tol 1e-6, a value of 0.5 breaks an 'L' or 'E' row but not a 'G'
        // row.
        const double d = cutset_row_violation(set, x, i, ticks);
        const bool over = (s == 'E' || s == 'L') && d > tol;
        const bool under = (s == 'E' || s == 'G') && d < -tol;
        if (!over && !under) continue;
        *violated = i;
        if (print)
            chan_print(env, env->channel[kChanResults], "Infeasibile due to lazy constraint %lld: %g %c= 0.\n",
                       static_cast<long long>(i), d, s == 'L' ? '<' : s == 'G' ? '>' : s == 'E' ? ' ' : '?');
        return ZLMERR_PRESLV_INF;
    }
    return 0;
}

}  // namespace zelmo

// ---------------------------------------------------------------- the return of the MIP solution

namespace zelmo {

// The incumbent offer of the search.
int inc_submit(incumbent_store* s, zlmenv* env, zlmlp* original, zlmlp* lp, solution_pool* pool, int k,
               double objective, int restart, std::int64_t node_count, std::int64_t node_number,
               std::int64_t iterations, int submit_flag, const double* x, int stale, int ccount, const int* cstat,
               int rcount, const int* rstat, const sol_record* sol, int no_cutoff_test, int check, int* accepted);

// Carries the reduced problem's solution to lp and offers it to lp's incumbent store. There are
// two sources: the search's incumbent, or, with no reduced columns, the point postsolve builds
// alone. Only the second is checked against the lazy rows here. With no usable incumbent, lp still
// gets its MIP state and the result is 0.
int mpre_restore_mip_solution(zlmenv* env, zlmlp* lp) {
    presolve_state* ps = lp != nullptr ? lp->presolve : nullptr;
    if (ps == nullptr) return ZLMERR_PRESLV_NO_PROB;
    // A reduced problem without columns holds no search: its point is the
    // one presolve made by itself.
    zlmlp* red = ps->reduced_lp != nullptr && ps->reduced_lp->data->ncols > 0 ? ps->reduced_lp : nullptr;
    const std::int32_t n = ps->orig_cols;
    // Only silences the error message on an allocation failure; the return code is the same.
    const bool derived = ps->node_kind != 0;
    detclock* ticks = pre_counter(env);
    env_array<double> x(env, n);
    if (x.p == nullptr) {
        if (!derived) err_print(env, ZLMERR_PRESLV_SOLN_MIP);
        return ZLMERR_NO_MEMORY;
    }
    bool values = false;
    if (red == nullptr) {
        // Gives the uncrush a non-null pointer when a reduced problem exists but is empty, as
        // opposed to nullptr when there is none.
        double none = 0.0;  // the values of an empty reduced problem
        if (int rc = post_uncrush_x(env, lp, x.p, ps->reduced_lp != nullptr ? &none : nullptr, n); rc != 0) return rc;
        values = true;
    } else if (inc_problem_has_incumbent(red)) {
        const incumbent_store* s = red->mip->solve_state->incumbents;
        // A store whose values are missing or stale gives no point, and values stays false.
        if (inc_has_x(s) && !inc_values_stale(s)) {
            // At least 1, since red is null for a reduced problem without columns, so rn - 1 is a
            // valid last index.
            const std::int32_t rn = red->data->ncols;
            env_array<double> xr(env, rn);
            if (xr.p == nullptr) {
                if (!derived) err_print(env, ZLMERR_PRESLV_SOLN_MIP);
                return ZLMERR_NO_MEMORY;
            }
            double ignored = 0.0;
            if (int rc = inc_get_solution(env, red, &ignored, xr.p, nullptr, 0, -1, 0, rn - 1); rc != 0) return rc;
            if (int rc = mpre_uncrush_incumbent(env, lp, xr.p, rn, x.p, n); rc != 0) return rc;
            values = true;
        }
    }
    // Evaluated in lp's own objective at the uncrushed point and multiplied by the sense, so that
    // smaller is better, as the cutoff test below takes it.
    const double objective = values ? qual_objective_value(lp, x.p, ticks) * ps->obj_sense : 0.0;
    // The MIP extension must exist before the solve state, and both before the incumbent store is
    // used below.
    if (lp->mip == nullptr)
        if (int rc = mip_ext_create(env, lp); rc != 0) return rc;
    if (lp->mip->solve_state == nullptr)
        if (int rc = bc_state_create(env, lp, 0, 1, nullptr); rc != 0) return rc;
    mip_solve_state* state = lp->mip->solve_state;
    if (red == nullptr) {
        // A point presolve made by itself: the lazy rows have not seen it.
        std::int32_t row = -1;
        const int print = pre_messages_on(env, ps) ? 1 : 0;
        // An incumbent lp already holds changes what a failed check means: the new point is
        // dropped quietly and 0 returned, as a solution remains. Without one, the failure is
        // reported as ZLMERR_PRESLV_INF.
        const bool incumbent = inc_problem_has_incumbent(lp) != 0;
        if (int rc = mpre_check_lazy_rows(env, lp, x.p, ps->feas_tol, incumbent ? 0 : print, &row); rc != 0)
            return incumbent ? 0 : rc;
        // With no incumbent to fall back on, a point that does not beat the cutoff counts as no
        // solution. Equality fails too: objective 10 against cutoff 10 is turned down.
        if (!incumbent && objective >= inc_get_incumbent_cutoff(state->incumbents)) return ZLMERR_PRESLV_INF;
    }
    if (values) {
        int accepted = 0;
        // Offered with no basis, and with no_cutoff_test 1 and check 0, so the tests above must
        // come first. Slot -1 is promoted only if the store accepted the point.
        if (int rc = inc_submit(state->incumbents, env, lp, lp, state->pool, -1, objective, 0, 0, 0, 0, 0, x.p, 0, 0,
                                nullptr, 0, nullptr, nullptr, 1, 0, &accepted);
            rc != 0)
            return rc;
        if (accepted) inc_promote_slot(env, state->incumbents, -1);
    }
    return 0;
}

int mip_uncrush_solution(zlmenv* env, zlmlp* lp) { return mpre_restore_mip_solution(env, lp); }

}  // namespace zelmo
