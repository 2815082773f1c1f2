// The tuning driver: the limits and the base settings of a tuning run, the
// choice of catalogue by the kinds of problems in the set, and the
// environment's parameters and callbacks put back on every path.
#include "env/channel.hpp"
#include "env/child_env.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/clock.hpp"
#include "runtime/limits.hpp"
#include "tuning/tuning.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// Runs one tuning call on an environment and leaves its parameters as they were found. It pushes a
// limits frame, takes a parameter snapshot and a copy of the callbacks, then derives the limits
// and base settings while the caller's parameters are still in place. After that it resets the
// parameters, applies the fixed ones and hands a tune_context to the MIP, LP or QP catalogue
// according to the set's flags. Failures after the snapshot run down to the common tail, which
// undoes these steps, so new code in between should set st and not return.
constexpr int kParamAdvance = 1001;
constexpr int kParamTiLim = 1039;
constexpr int kParamDetTiLim = 1127;
constexpr int kParamTuningMeasure = 1110;
constexpr int kParamTuningTiLim = 1112;
constexpr int kParamTuningDisplay = 1113;
constexpr int kParamTuningDetTiLim = 1139;
constexpr int kParamTuningGoal = 1119;
constexpr int kParamPoolCapacity = 2103;
constexpr int kParamPresolveMessages = 1043;
constexpr int kDisplayParams[] = {1019, 3010, 2012, 5005, 1076};
// Display 3 leaves the optimizers' own logs on.
constexpr int kDisplayKeepsLogs = 3;
constexpr double kInfinite = 1e75;
// A limit below this counts as given by the caller. It lies under kInfinite, which fixed_dbl
// returns for an absent id, so an absent limit never passes the test.
constexpr double kLimitSet = 1e74;
// A deterministic run without a per-run tick limit gets this one.
constexpr double kDefaultRunTicks = 1e7;

// A double the fixed settings hold, or kInfinite.
double fixed_dbl(const param_set* fixed, int id) {
    if (fixed == nullptr) return kInfinite;
    const param_set_list& l = fixed->lists[kSetDouble];
    const auto* values = static_cast<const double*>(l.values);
    double v = kInfinite;
    // ids and values run in parallel. The scan does not stop at a match, so the last entry of a
    // repeated id counts.
    for (int i = 0; i < l.count; ++i)
        if (l.ids[i] == id) v = values[i];
    return v;
}

// The optimizer callbacks a tuning run silences, put back when it ends: the
// caller's callbacks are theirs beyond the tuning call.
struct callbacks_held {
    cb_registry saved{};
    bool held = false;
    explicit callbacks_held(zlmenv* env) {
        if (env->callbacks != nullptr) {
            saved = *env->callbacks;
            held = true;
        }
    }
    // Writes back the function pointers alone and leaves the registry's other fields as the run
    // left them. Does nothing if there was no registry at the start or there is none now.
    void put_back(zlmenv* env) const {
        cb_registry* r = env->callbacks;
        if (!held || r == nullptr) return;
        r->lp_fn = saved.lp_fn;
        r->prof_fn = saved.prof_fn;
        r->analysis.fn = saved.analysis.fn;
        r->net_fn = saved.net_fn;
        r->mip.fn = saved.mip.fn;
        for (int k = 0; k < kCbMipControlCount; ++k) r->mip_control[k].fn = saved.mip_control[k].fn;
    }
};

int build_base(zlmenv* env, int display, param_set** out) {
    int st = 0;
    param_set* base = param_set_create(env, 12, 1, &st);
    if (base == nullptr) return st;
    st = param_set_put_int(env, base, kParamAdvance, 0);
    if (st == 0) st = param_set_put_int(env, base, kParamTuningDisplay, display);
    if (st == 0) st = param_set_put_int(env, base, kParamPoolCapacity, 0);
    // At display 3 the current values of the environment are copied into the base, so this has to
    // run before the parameters are reset. At any other display the logs are set to 0.
    for (int id : kDisplayParams)
        if (st == 0) st = param_set_put_int(env, base, id, display == kDisplayKeepsLogs ? param_int(env, id) : 0);
    if (st == 0 && display != kDisplayKeepsLogs) st = param_set_put_int(env, base, kParamPresolveMessages, 0);
    if (st != 0) {
        param_set_free(env, &base);
        return st;
    }
    *out = base;
    return 0;
}

}  // namespace

int tune_driver(zlmenv* env, tune_problem_set* set, const param_set* fixed, param_set** best, int* tune_status) {
    *best = nullptr;
    *tune_status = 0;
    int st = lim_push_frame(env);
    if (st != 0) return st;
    param_snapshot* snapshot = nullptr;
    st = param_snapshot_create(env, &snapshot);
    if (st != 0) {
        lim_pop_frame(env);
        return st;
    }
    callbacks_held callbacks(env);
    param_set* base = nullptr;

    // A time or tick limit among the fixed settings becomes the limit of each tuning run. A fixed
    // time limit of 60, for example, sets the tuning time limit to 60, which makes the run
    // non-deterministic with run_limit 60.
    if (const double t = fixed_dbl(fixed, kParamTiLim); t < kLimitSet) st = param_set_dbl(env, kParamTuningTiLim, t);
    if (const double t = fixed_dbl(fixed, kParamDetTiLim); st == 0 && t < kLimitSet)
        st = param_set_dbl(env, kParamTuningDetTiLim, t);
    // Deterministic means that no tuning time limit is set, so runs are measured against ticks.
    // This is read after the fixed limits were carried over, as they can change the answer.
    const int deterministic = param_dbl(env, kParamTuningTiLim) >= kInfinite ? 1 : 0;
    if (st == 0 && deterministic && param_dbl(env, kParamTuningDetTiLim) >= kInfinite)
        st = param_set_dbl(env, kParamTuningDetTiLim, kDefaultRunTicks);
    // Has to follow the construction of callbacks, which would otherwise save the cleared
    // pointers.
    if (st == 0 && env_clear_callbacks(env) != 0)
        chan_print(env, env->channel[kChanWarning], "Warning: callbacks are ignored during tuning.\n");

    clk_timer timer{};
    tune_context ctx{};
    // The context is filled before the reset below, since the overall limits, measure, goal and
    // display come from the caller's parameters.
    if (st == 0) {
        ctx.time_limit = param_dbl(env, kParamTiLim);
        ctx.tick_limit = param_dbl(env, kParamDetTiLim);
        ctx.measure = param_int(env, kParamTuningMeasure);
        ctx.goal = param_int(env, kParamTuningGoal);
        ctx.display = param_int(env, kParamTuningDisplay);
        ctx.deterministic = deterministic;
        ctx.run_limit = param_dbl(env, deterministic ? kParamTuningDetTiLim : kParamTuningTiLim);
        ctx.fixed = fixed;
        ctx.timer = &timer;
        st = build_base(env, ctx.display, &base);
        ctx.base = base;
    }
    if (st == 0) st = param_reset_for_tuning(env);
    if (st == 0) st = param_set_apply(env, fixed);
    if (st == 0) {
        clk_timer_init(&timer);
        clk_timer_start(env, &timer);
        if (set->all_mip) {
            st = tune_mip_tests(env, set, ctx, best, tune_status);
        } else if (set->any_nonlp == 0 || (set->all_qp == 1 && set->all_qcp == 0)) {
            // The goal is checked for the LP and QP catalogues only; the MIP branch passes it on
            // in ctx.
            if (ctx.goal != 0 && ctx.goal != 1) {
                chan_print(env, env->channel[kChanError], "Illegal tuning goal");
                st = -1;
            } else {
                st = set->any_nonlp == 0 ? tune_lp_tests(env, set, ctx, best, tune_status)
                                         : tune_qp_tests(env, set, ctx, best, tune_status);
            }
        } else if (set->all_qcp == 1) {
            // A set of quadratically constrained problems succeeds without a test being run, and
            // best stays null.
            st = 0;
        } else {
            st = ZLMERR_TUNE_MIXED;
        }
    }

    // Reached with success and failure alike. The restore also undoes the tuning limits set above
    // and the fixed settings applied for the run.
    param_snapshot_restore(env, snapshot);
    param_snapshot_free(env, &snapshot);
    callbacks.put_back(env);
    param_set_free(env, &base);
    // A best set is handed over only with status 0; the caller then owns it.
    if (st != 0) param_set_free(env, best);
    lim_pop_frame(env);
    return st;
}

}  // namespace zelmo
