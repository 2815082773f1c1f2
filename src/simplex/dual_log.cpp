// Progress lines of the dual simplex on the results channel. Printing is
// done under the dummy tick counter so that a log never changes
// deterministic time.
#include "env/channel.hpp"
#include "env/env.hpp"
#include "problem/problem.hpp"
#include "simplex/dual.hpp"

namespace zelmo {

void dspx_log_iteration(dspx_run* run) {
    zlmenv* env = run->env;
    zlmchannel* ch = env->channel[kChanResults];
    const long long k = run->iterations;
    if (k <= 1) chan_print(env, ch, "\nIteration log . . .\n");
    if (run->phase == 2) {
        chan_print(env, ch, "Iteration: %5lld   Dual objective     = %20.6f\n", k, run->objective);
    } else {
        double v = run->objective;
        if (v < 0) v = dspx_sum_dual_infeas(run);
        chan_print(env, ch, "Iteration: %5lld   Dual infeasibility = %20.6f\n", k, v);
    }
}

void dspx_log_detail(dspx_run* run) {
    zlmenv* env = run->env;
    zlmchannel* ch = env->channel[kChanResults];
    const long long k = run->iterations;
    if (k < 2) chan_print(env, ch, "\nIteration      Dual Objective            In Variable           Out Variable\n");
    const double v = run->objective;
    char obj[64];
    if (v < 1e11 && v > -1e11) std::snprintf(obj, sizeof obj, "%20.6f", v);
    else std::snprintf(obj, sizeof obj, "%20.6e", v);
    chan_print(env, ch, "%6lld%s%s %22d %22d\n", k, run->phase == 2 ? "   " : "  I", obj, run->enter, run->leave);
}

}  // namespace zelmo
