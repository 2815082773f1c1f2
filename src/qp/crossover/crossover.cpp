// QP crossover over the starting basis: every superbasic of the point (a
// nonbasic primal member off its bound, a nonbasic dual member away from
// zero) is pushed onto its bound or onto zero. The basis stays as built,
// so each push costs no factor work; the basic values were computed with
// every nonbasic member already in place, and whatever infeasibility the
// pushes leave is the QP simplex's to remove. The LP callback and the
// limits are consulted every hundred pushes.
#include <cmath>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "qp/crossover/qp_crossover.hpp"
#include "qp/qp.hpp"
#include "qp/simplex/qp_simplex.hpp"
#include "qp/simplex/qpspx_view.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr std::int32_t kCallbackEvery = 100;
// A primal member this close to where its status puts it is not moved.
constexpr double kOnBound = 1e-10;

bool callback_stops(zlmenv* env, zlmlp* qp) { return lim_call_lp_callback(env, qp, ZLM_CALLBACK_PRIMAL_CROSSOVER); }

double status_value(std::int32_t st, double lo, double hi) {
    return st == kAtLower ? lo : st == kAtUpper ? hi : 0.0;
}

void print_side(zlmenv* env, const char* side, std::int64_t pushed, std::int64_t exchanged) {
    if (pushed == 0 && exchanged == 0)
        chan_print(env, env->channel[kChanResults], "  %s:  Fixed no variables.\n", side);
    else
        chan_print(env, env->channel[kChanResults], "  %s:  Pushed %lld, exchanged %lld.\n", side,
                   static_cast<long long>(pushed), static_cast<long long>(exchanged));
}

// Nonbasic statuses that the bounds cannot hold are mended: a free member
// is 3, one without a lower bound is never at it, one without an upper
// bound never at that.
void clean_statuses(const qp_view& v) {
    const double* lb = v.lp->data->lb;
    const double* ub = v.lp->data->ub;
    for (std::int32_t k = 0; k < v.npairs; ++k) {
        std::int32_t& st = v.status[k];
        if (st == kBasic) continue;
        const bool lo_inf = lb[k] <= -kInfBound, up_inf = ub[k] >= kInfBound;
        if (lo_inf && up_inf) st = kFreeSuper;
        else if (lo_inf && st == kAtLower) st = kAtUpper;
        else if (st == kAtUpper && up_inf) st = kAtLower;
        else if (st == kFreeSuper) st = !lo_inf ? kAtLower : kAtUpper;
    }
}

}  // namespace

int qp_crossover(zlmenv* env, zlmlp* qp, zlmlp* kkt, const qp_interior_point* point, int* stop) {
    *stop = 0;
    const qp_view v(kkt);
    const bool display = param_int(env, kQpParamSimDisplay) != 0;
    const double eprhs = param_dbl(env, kQpParamEpRhs);
    env_array<double> val(env, v.cols);
    env_array<std::int32_t> list(env, v.cols);
    if (val.p == nullptr || list.p == nullptr) return ZLMERR_NO_MEMORY;
    qp_xo_kkt_point(qp, kkt, point, val.p);
    const double* lb = kkt->data->lb;
    const double* ub = kkt->data->ub;
    // The superbasic list, the dual members after the primal ones; it is
    // worked from its end.
    std::int32_t count = 0;
    for (std::int32_t k = 0; k < v.npairs; ++k) {
        if (v.status[k] == kBasic) continue;
        const bool free = lb[k] <= -kInfBound && ub[k] >= kInfBound;
        const double target = status_value(v.status[k], lb[k], ub[k]);
        if (std::fabs(val[k] - target) > kOnBound && !(free && val[k] == 0.0)) list[count++] = k;
    }
    for (std::int32_t c = v.dcf; c < v.cols; ++c)
        if (v.status[c] != kBasic && std::fabs(val[c]) > eprhs) list[count++] = c;
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(v.cols));
    if (display) {
        chan_print(env, env->channel[kChanResults], "\nQP crossover.\n");
        if (count == 1)
            chan_print(env, env->channel[kChanResults], "  Primal and Dual:  Fixing 1 variable.\n");
        else if (count > 1)
            chan_print(env, env->channel[kChanResults], "  Primal and Dual:  Fixing %lld variables.\n",
                       static_cast<long long>(count));
        chan_flush(env->channel[kChanResults]);
    }
    lp_solution* sol = kkt->solution;
    int result = 0;
    for (std::int32_t done = 0; done < count; ++done) {
        if (done % kCallbackEvery == 0) {
            if (callback_stops(env, qp)) {
                kkt->status = ZLM_STAT_ABORT_USER;
                *stop = 1;
                break;
            }
            if (const int term = lim_check_termination(env); term != 0) {
                *stop = 1;
                if (err_is_error_code(term)) result = term;
                else kkt->status = term;
                break;
            }
        }
        const std::int32_t c = list[count - 1 - done];
        ++sol->counters[c < v.dcf ? kCntCrossPPush : kCntCrossDPush];
    }
    if (display) {
        print_side(env, "Primal", sol->counters[kCntCrossPPush], sol->counters[kCntCrossPExch]);
        print_side(env, "Dual  ", sol->counters[kCntCrossDPush], sol->counters[kCntCrossDExch]);
        chan_flush(env->channel[kChanResults]);
    }
    if (result != 0) return result;
    qp_state_copy_working_data(kkt, clk_current(env));
    clean_statuses(v);
    if (*stop == 0) kkt->status = 0;
    return qp_basic_values(env, kkt);
}

}  // namespace zelmo
