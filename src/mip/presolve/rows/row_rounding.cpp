// Integral rounding of an all-integer inequality row: the row times a
// multiplier, its fractional coefficients (on binaries only) rounded up or
// down and its right-hand side rounded down. Rounding up adds at most the
// gain to the left-hand side of a feasible point, rounding down removes at
// most the loss; with gain + frac(rhs) < 1 and loss <= frac(rhs) the
// integral left-hand side meets the rounded right-hand side exactly when
// the original one meets the original right-hand side.
#include <cmath>

#include "mip/presolve/rows/row_passes.hpp"
#include "presolve/presolve.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

// Coefficients and right-hand sides beyond this would lose their integral
// part in the rounding.
constexpr double kRoundLimit = 2.1e9;

inline double frac(double v) { return v - std::floor(v + 1e-10); }

}  // namespace

double mpre_round_row_integral(presolve_state* ps, std::int32_t r, int* changed, detclock* ticks, double x) {
    const int s = ps->sense[r] == 'G' ? -1 : 1;
    const double c = ps->int_tol, rhs = ps->rhs[r];
    const double f = frac(x * rhs * s);
    const std::int64_t b = ps->row_beg[r], e = ps->row_end[r];
    clk_charge(ticks, 3 * static_cast<std::uint64_t>(e - b) + 2);
    double loss = 0, gain = 0;
    for (std::int64_t p = b; p < e; ++p) {
        const std::int32_t j = ps->rw_col_ind[p];
        if (ps->col_len[j] <= 0) continue;
        const double t = ps->rw_val[p] * x * s;
        if (std::fabs(t) > kRoundLimit) return 0;
        const double u = frac(t);
        if (std::fabs(u) <= 1e-10) continue;
        // Only a column within [0, 1] may carry a rounded fractional
        // coefficient: a general integer would multiply the rounding error.
        if ((ps->ctype[j] != 'B' && ps->ctype[j] != 'b') || ps->lb[j] < 0 || ps->ub[j] > 1) return 0;
        if (1 + f - u > 1 - 100 * c) loss += u;
        else gain += 1 - u;
    }
    const double total = loss + gain;
    if (!(std::fabs(rhs) < kRoundLimit && total > 100 * c && gain + f < 1 - 100 * c && gain + f > total - 1e-10))
        return 0;
    for (std::int64_t p = b; p < e; ++p) {
        const std::int32_t j = ps->rw_col_ind[p];
        if (ps->col_len[j] <= 0) continue;
        const double a = ps->rw_val[p], dv = a * x * s, d = frac(dv);
        double nv = 1 + f - d > 1 - 100 * c ? (dv - d) * s : (dv - d + 1) * s;
        if (!(std::fabs(nv - a) > 1e-10)) continue;
        if (std::fabs(nv) < 1e-13) nv = 0;
        mpre_set_coef(ps, r, j, ticks, a, nv);
        ps->rw_val[p] = nv;
    }
    const double rounded = std::floor(x * rhs * s + 1e-10);
    ps->rhs[r] = s * rounded;
    mpre_compact_row(ps, r, ticks);
    *changed = 1;
    return rounded;
}

}  // namespace zelmo
