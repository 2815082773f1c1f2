// An incumbent of a presolved search carried back to the problem it was
// reduced from.
//
// The search accepts a point whose integer columns sit within the
// integrality tolerance of their values, and presolve's substitutions carry
// such an error back unchanged. What is not kept is the row's scale: an
// aggregation that eliminates x0 = 1 - x1 - ... - xk from a set-partitioning
// row moves x0's coefficient into the right-hand side of every other row x0
// was in. On harp2 a row 29015500 x0 - 24123400 x5 + ... >= 0 becomes one
// with the right-hand side -29015500, whose tolerance the reduced point
// meets by a margin of twenty units; the same point in the problem's own
// units has x0 = x5 = -1.3e-12, a residual of 6.3e-6 on a row whose side is
// 0 and whose terms are near 0, and misses it. The integral point the search
// stands for holds that row exactly: when the plain uncrush misses the
// problem's rows, the uncrush of the reduced point with its integer columns
// rounded is taken instead, if it holds them. Continuous columns keep the
// values the reduced point gives them, so what postsolve gives for them is
// unchanged, and a point that holds is left as it was.
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/mip_copies.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "presolve/postsolve/postsolve_replay.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {
namespace {

constexpr int kParamEpInt = 2010;

// The test of the problem's own units, as the final check makes it; not
// counted, so that a point that holds leaves the ticks as they were.
int holds(zlmenv* env, zlmlp* lp, const double* x, bool* ok) {
    const clk_suspend_guard uncounted(env);
    int feasible = 0;
    const int rc = inc_check_reported(env, lp, nullptr, x, &feasible);
    *ok = feasible != 0;
    return rc;
}

}  // namespace

int mpre_uncrush_incumbent(zlmenv* env, zlmlp* lp, const double* xr, std::int32_t rn, double* x, std::int32_t n) {
    if (int rc = post_uncrush_x(env, lp, x, xr, n); rc != 0) return rc;
    const zlmlp* red = lp->presolve != nullptr ? lp->presolve->reduced_lp : nullptr;
    if (red == nullptr || red->data->ctype == nullptr || n != lp->data->ncols) return 0;
    bool ok = false;
    if (int rc = holds(env, lp, x, &ok); rc != 0 || ok) return rc;
    const lp_data* rd = red->data;
    const double e = param_dbl(env, kParamEpInt);
    env_array<double> yr(env, rn > 0 ? rn : 1);
    env_array<double> y(env, n > 0 ? n : 1);
    if (yr.p == nullptr || y.p == nullptr) return ZLMERR_NO_MEMORY;
    bool moved = false;
    for (std::int32_t j = 0; j < rn; ++j) {
        double v = xr[j];
        const char t = j < rd->ncols ? rd->ctype[j] : 'C';
        // A semi-integer column off at 0 rounds to 0 as well.
        if ((t == 'B' || t == 'I' || t == 'N') && std::fabs(v - std::round(v)) <= e) v = std::round(v) + 0.0;
        moved = moved || v != xr[j];
        yr[j] = v;
    }
    if (!moved) return 0;
    if (int rc = post_uncrush_x(env, lp, y.p, yr.p, n); rc != 0) return rc;
    if (int rc = holds(env, lp, y.p, &ok); rc != 0 || !ok) return rc;
    std::memcpy(x, y.p, sizeof(double) * static_cast<std::size_t>(n));
    return 0;
}

}  // namespace zelmo
