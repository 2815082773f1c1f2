// Around the presolve driver: the progress report polled by every loop
// (log line, the caller's presolve callback, the limits), the maps between
// solution statuses, limit codes and presolve outcomes, the tick count of a
// finished presolve, and the bound move the MIP presolve uses.
#include "env/env.hpp"
#include "env/params.hpp"
#include "presolve/driver.hpp"
#include "problem/problem.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

constexpr int kParamMessages = 1043;
constexpr int kParamReduce = 1057;
// The progress line's interval, in seconds.
constexpr double kProgressInterval = 5.0;

// The presolve counters for the callback information items of a presolve
// callback: the problem handed to the callback is the one presolved.
int presolve_info(zlmenv*, void* cbdata, int, int which, void* result) {
    const auto* lp = static_cast<const zlmlp*>(cbdata);
    const presolve_state* ps = lp != nullptr ? lp->presolve : nullptr;
    std::int64_t v = 0;
    switch (which) {
        case ZLM_CALLBACK_INFO_PRESOLVE_ROWSGONE: v = ps != nullptr ? ps->rows_removed : 0; break;
        case ZLM_CALLBACK_INFO_PRESOLVE_COLSGONE: v = ps != nullptr ? ps->cols_removed : 0; break;
        case ZLM_CALLBACK_INFO_PRESOLVE_AGGSUBST:
        case ZLM_CALLBACK_INFO_PRESOLVE_AGGSUBST_LONG: v = ps != nullptr ? ps->substitutions : 0; break;
        case ZLM_CALLBACK_INFO_PRESOLVE_COEFFS:
        case ZLM_CALLBACK_INFO_PRESOLVE_COEFFS_LONG: v = ps != nullptr ? ps->coefs_changed : 0; break;
        default: return ZLMERR_BAD_ARGUMENT;
    }
    // The two LONG items are written as long long and all others as int, so the caller's variable
    // must have the width that belongs to the item asked for.
    if (which == ZLM_CALLBACK_INFO_PRESOLVE_AGGSUBST_LONG || which == ZLM_CALLBACK_INFO_PRESOLVE_COEFFS_LONG)
        *static_cast<long long*>(result) = v;
    else
        *static_cast<int*>(result) = static_cast<int>(v);
    return 0;
}

// The constructor of the single constant object registers presolve_info during static
// initialization, so no presolve code has to call for it.
struct register_presolve_info {
    register_presolve_info() { cb_register_info_provider(ZLM_CALLBACK_PRESOLVE, presolve_info); }
} const g_register_presolve_info;

// 1 when some column improves the objective without limit.
bool has_unbounded_column(const zlmlp* lp, detclock* counter) {
    const lp_data* d = lp->data;
    const double s = d->objsense < 0 ? -1.0 : 1.0;
    std::int32_t j = 0;
    bool found = false;
    // The sense factor turns a maximization into a minimization, so a positive cost improves
    // downwards and needs an infinite lower bound. Only bounds are looked at: a column that some
    // row holds back still counts. After the loop j is the number of columns looked at, which is
    // what gets charged.
    for (; j < d->ncols && !found; ++j) {
        const double t = d->obj[j] * s;
        found = (t > 0 && d->lb[j] <= -kPreInf) || (t < 0 && d->ub[j] >= kPreInf);
    }
    clk_charge(counter != nullptr ? counter : clk_dummy_counter(), 2 * static_cast<std::uint64_t>(j));
    return found;
}

}  // namespace

// Reports in a fixed order: log line, callback, limits. A nonzero return tells the calling loop to
// stop, and a callback that asks to stop wins over a limit reached at the same moment. Without a
// presolve state it returns 0 before any of this, so limits are not checked either.
int pre_report_progress(zlmenv* env, zlmlp* lp, clk_timer* timer) {
    if (lp == nullptr || lp->presolve == nullptr) return 0;
    presolve_state* ps = lp->presolve;
    // With messages off the timer is not even asked, so the interval test runs only when a line
    // could be printed.
    if (param_int(env, kParamMessages) != 0 && clk_timer_interval_due(env, timer, kProgressInterval)) {
        zlmchannel* ch = env->channel[kChanResults];
        if (ps->substitutions != 0) {
            chan_print(env, ch, "Aggregator has done %lld substitutions...\n", static_cast<long long>(ps->substitutions));
        } else {
            chan_print(env, ch, "Presolve has eliminated %lld rows and %lld columns...\n",
                       static_cast<long long>(ps->rows_removed), static_cast<long long>(ps->cols_removed));
            if (ps->is_mip && ps->bound_changes > 0)
                chan_print(env, ch, "Presolve has improved bounds %lld times...\n",
                           static_cast<long long>(ps->bound_changes));
        }
    }
    cb_lp_fn fn = nullptr;
    void* handle = nullptr;
    lim_get_lp_callback(env, &fn, &handle);
    if (fn != nullptr) {
        // The callback runs with the environment lock held, and the lock is released before the
        // answer is examined so that the early return cannot leave it taken.
        env_lock_guard guard{};
        thr_env_lock_enter(&guard, env);
        const int answer = fn(reinterpret_cast<ZLMCENVptr>(env), lp, ZLM_CALLBACK_PRESOLVE, handle);
        thr_env_lock_leave(&guard);
        if (answer != 0) return ZLMERR_PRESLV_ABORT;
    }
    switch (const int rc = lim_check_termination(env)) {
        case 0: return 0;
        case ZLM_STAT_ABORT_TIME_LIM: return ZLMERR_PRESLV_TIME_LIM;
        case ZLM_STAT_ABORT_DETTIME_LIM: return ZLMERR_PRESLV_DETTIME_LIM;
        case ZLM_STAT_ABORT_USER: return ZLMERR_PRESLV_ABORT;
        default: return rc;
    }
}

// Turns a solution status into the matching presolve error code. Codes it does not know, including
// those pre_limit_to_error passes on, come back unchanged.
int pre_status_to_error(int code) {
    switch (code) {
        case ZLM_STAT_UNBOUNDED: return ZLMERR_PRESLV_UNBD;
        case ZLM_STAT_INFEASIBLE: return ZLMERR_PRESLV_INF;
        case ZLM_STAT_INForUNBD: return ZLMERR_PRESLV_INForUNBD;
        default: return pre_limit_to_error(code);
    }
}

int pre_limit_to_error(int code) {
    switch (code) {
        case ZLM_STAT_ABORT_TIME_LIM: return ZLMERR_PRESLV_TIME_LIM;
        case ZLM_STAT_ABORT_USER: return ZLMERR_PRESLV_ABORT;
        case ZLM_STAT_ABORT_DETTIME_LIM: return ZLMERR_PRESLV_DETTIME_LIM;
        default: return code;
    }
}

// The way back from pre_status_to_error: a recognized outcome is stored as lp's status and 0 is
// returned. Any other code, or an invalid lp, returns the code with the status untouched, so a
// nonzero result is still an error to handle.
int pre_status_from_outcome(zlmenv* env, zlmlp* lp, int code) {
    if (!lp_is_valid(lp)) return code;
    int status;
    switch (code) {
        case ZLMERR_PRESLV_INForUNBD:
            // A nonconvex quadratic target says nothing about the columns.
            if (lp_has_qobj(lp) && param_int(env, 1131) >= 2) status = ZLM_STAT_INForUNBD;
            else status = has_unbounded_column(lp, pre_counter(env)) ? ZLM_STAT_INForUNBD : ZLM_STAT_INFEASIBLE;
            break;
        case ZLMERR_PRESLV_ABORT: status = ZLM_STAT_ABORT_USER; break;
        case ZLMERR_PRESLV_INF: status = ZLM_STAT_INFEASIBLE; break;
        case ZLMERR_PRESLV_UNBD: status = ZLM_STAT_UNBOUNDED; break;
        case ZLMERR_PRESLV_TIME_LIM: status = ZLM_STAT_ABORT_TIME_LIM; break;
        case ZLMERR_PRESLV_DETTIME_LIM: status = ZLM_STAT_ABORT_DETTIME_LIM; break;
        default: return code;
    }
    lp->status = status;
    // A status set by presolve comes without a solution vector, so one left from an earlier solve
    // is marked as absent.
    if (lp->solution != nullptr) lp->solution->exists = 0;
    return 0;
}

// The MIP form of pre_status_from_outcome, with the incumbent choosing between paired statuses:
// code 108 becomes 107 with an incumbent and stays 108 without. An infeasible outcome with an
// incumbent gives 101, since nothing better remains to be found. The solution object is not
// touched.
int pre_mip_status_from_outcome(zlmlp* lp, int code, int has_incumbent, detclock* counter) {
    if (!lp_is_valid(lp) || code == 0) return code;
    const bool inc = has_incumbent != 0;
    int status;
    switch (code) {
        case 106: status = inc ? 105 : 106; break;
        case 108:
        case ZLMERR_PRESLV_TIME_LIM: status = inc ? 107 : 108; break;
        case 110: status = inc ? 109 : 110; break;
        case 112: status = inc ? 111 : 112; break;
        case 114:
        case ZLMERR_PRESLV_ABORT: status = inc ? 113 : 114; break;
        case 117: status = inc ? 116 : 117; break;
        case 132:
        case ZLMERR_PRESLV_DETTIME_LIM: status = inc ? 131 : 132; break;
        case 204: status = inc ? 203 : 204; break;
        case ZLMERR_PRESLV_INF: status = inc ? 101 : 103; break;
        case ZLMERR_PRESLV_UNBD: status = 118; break;
        case ZLMERR_PRESLV_INForUNBD:
            // The doubt between infeasible and unbounded stays only if some column's bounds allow
            // unlimited improvement; otherwise the outcome is treated like plain infeasibility.
            if (has_unbounded_column(lp, counter)) status = inc ? 118 : 119;
            else status = inc ? 101 : 103;
            break;
        default:
            // Codes of magnitude 1000 or more are errors and go back to the caller; smaller ones
            // already are statuses and are stored as they stand.
            if (code >= 1000 || code <= -1000) return code;
            status = code;
            break;
    }
    lp->status = status;
    return 0;
}

int pre_dual_reductions_allowed(const zlmenv* env) {
    const int r = param_int(env, kParamReduce);
    return r == 2 || r == 3 ? 1 : 0;
}

// Here lp is a reduced model, and the timer belongs to the presolve state of the model it came
// from. If presolve ran in two stages, lp hangs below an intermediate reduced model, and that
// model's timer is used. A model reached in neither way gives 0.
std::uint64_t pre_presolve_ticks(zlmenv* env, const zlmlp* lp) {
    if (lp == nullptr) return 0;
    const zlmlp* owner = lp->origin;
    if (owner == nullptr || owner == lp || owner->presolve == nullptr) return 0;
    const presolve_state* ps = owner->presolve;
    if (ps->reduced_lp != lp) {
        const zlmlp* red = ps->reduced_lp;
        if (red == nullptr || red->presolve == nullptr || red->presolve->reduced_lp != lp) return 0;
        ps = red->presolve;
    }
    return clk_count_from_ticks(clk_timer_ticks(env, &ps->timer));
}

int pre_run_presolve_qp(zlmenv* env, zlmlp* lp, int qp_method) {
    if (qp_method == 1 || qp_method == 3) return pre_run_presolve(env, lp, kAlgPrimal);
    if (qp_method == 2) return pre_run_presolve(env, lp, kAlgDual);
    return pre_run_qp_presolve(env, lp);
}

// Replaces one bound of column j and keeps the activities of its rows in step without rescanning
// them. The new bound x must be finite, because it is added straight into the finite activity
// sums. Any value of which other than 'U' means the lower bound.
void pre_set_column_bound(presolve_state* ps, std::int32_t j, char which, detclock* counter, double x) {
    const bool upper = which == 'U';
    const double old = upper ? ps->ub[j] : ps->lb[j];
    const bool was_inf = upper ? old >= kPreInf : old <= -kPreInf;
    std::uint64_t scanned = 0;
    for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j]; ++p, ++scanned) {
        const std::int32_t r = ps->row_ind[p];
        if (ps->row_len[r] <= 0) continue;
        const double a = ps->mat_val[p];
        // An upper bound feeds the maximum through a positive coefficient,
        // a lower bound through a negative one.
        const bool feeds_max = upper ? a > 0 : a < 0;
        double& fin = feeds_max ? ps->act_max[r] : ps->act_min[r];
        std::int32_t& inf = feeds_max ? ps->act_max_inf[r] : ps->act_min_inf[r];
        if (was_inf) {
            // The old bound was counted as an infinite term, not summed, so the count drops and
            // the full a * x enters. Moving a lower bound from minus infinity to 3 with a = -1
            // takes one off act_max_inf and adds -3 to act_max.
            --inf;
            fin += a * x;
        } else {
            // Both bounds are finite, so only the difference enters: an upper bound going from 10
            // to 7 with a = 2 changes act_max by 2 * (7 - 10) = -6.
            fin += a * (x - old);
        }
    }
    if (upper) ps->ub[j] = x;
    else ps->lb[j] = x;
    // The neighbors are queued once the bound and the activities agree again.
    pre_queue_neighbors(ps, j, 1, 0, counter);
    ++ps->bound_changes;
    clk_charge(counter, 4 * scanned);
}

}  // namespace zelmo
