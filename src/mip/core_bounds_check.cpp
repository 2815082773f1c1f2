// The bounds of a MIP against integrality, before presolve starts on it: a
// fixed integer column away from every whole number, crossing bounds, or a
// binary whose bounds admit neither 0 nor 1 make the problem infeasible
// from the outset.
#include <cmath>

#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/core_presolve.hpp"
#include "problem/problem.hpp"
#include "runtime/text.hpp"

namespace zelmo {

int mip_check_bounds(zlmenv* env, zlmlp* lp, double int_tol) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols;
    std::int32_t bad = -1;
    std::int32_t j = 0;
    for (; j < n && bad < 0; ++j) {
        const double l = d->lb[j];
        const double u = d->ub[j];
        if (l > u + 1e-10) {
            bad = j;
            break;
        }
        const char t = d->ctype != nullptr ? d->ctype[j] : 'C';
        if (t != 'B' && t != 'I') continue;
        if (u - l <= 1e-10 && std::fabs(l - std::floor(l + 0.5)) > int_tol) bad = j;
        // A binary's type holds it to 0 or 1 whatever its bounds say: bounds
        // reaching past [0, 1] (an upper bound of 5 or 1e20) still leave it
        // both values, and only bounds that shut out both are infeasible
        // (the set-up clamps binaries to [-0.5, 1.5] before this check, so
        // a rule on bounds leaving [0, 1] called every such model infeasible).
        else if (t == 'B' && (l > 1 + int_tol || u < -int_tol)) bad = j;
    }
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(j));
    if (bad < 0) return 0;
    if (param_int(env, 2012) != 0) {
        char buf[kNameScratchSize];
        chan_print(env, env->channel[kChanWarning], "Warning:  Bound infeasibility column '%s'.\n",
                   str_col_name(d->colname, n, bad, buf));
    }
    return kMipBoundInfeasible;
}

}  // namespace zelmo
