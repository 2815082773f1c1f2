// Bounds of integer columns rounded to integers.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/mip_records.hpp"

namespace zelmo {

// Tightens each finite, nonzero bound of the non-continuous columns in place, lower bounds up and
// upper bounds down, and warns at most once per call.
void mip_round_type_bounds(zlmenv* env, double* lb, double* ub, const char* ctype,
                           std::int32_t n) {
    if (ctype == nullptr) return;
    const double t = std::max(1e-9, param_dbl(env, 2010));
    bool moved = false;
    for (std::int32_t j = 0; j < n; ++j) {
        if (ctype[j] == 'C' || ctype[j] == 'S') continue;
        if (lb[j] > -1e20 && lb[j] != 0.0) {
            // Subtracting t first keeps noise from costing a whole unit: with t = 1e-5, 2.000001
            // becomes 2 without a warning, while 2.3 becomes 3 and sets moved.
            const double r = std::ceil(lb[j] - t);
            moved = moved || std::fabs(r - lb[j]) > t;
            lb[j] = r;
        }
        if (ub[j] < 1e20 && ub[j] != 0.0) {
            const double r = std::floor(ub[j] + t);
            moved = moved || std::fabs(r - ub[j]) > t;
            ub[j] = r;
        }
    }
    // A negative n would wrap to a huge unsigned charge without the clamp.
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(std::max(n, 0)));
    if (moved && env != nullptr)
        chan_print(env, env->channel[kChanWarning],
                   "Warning:  Non-integral bounds for integer variables rounded.\n");
}

}  // namespace zelmo
