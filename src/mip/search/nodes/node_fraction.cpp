// Fractionality of a node relaxation's solution: which integer columns the
// search still has to branch on.
#include <algorithm>
#include <cmath>

#include "mip/search/relaxation/node_relax.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

// Below 2^-51 a tolerance is lost in the rounding of values near 1.
constexpr double kMinTol = 4.440892098500626e-16;

// The value of column j in the caller's units.
double user_value(const zlmlp* lp, std::int32_t j) {
    const lp_solution* s = lp->solution;
    const double v = s->x[j];
    // The solution record holds the scaled problem's values whichever
    // optimizer left them (the value getters unscale them the same way).
    if (!lp_is_scaled(lp)) return v;
    return v / lp->data->colscale[j];
}

double user_bound(const zlmlp* lp, std::int32_t j, bool upper) {
    const double b = upper ? lp->data->ub[j] : lp->data->lb[j];
    if (b <= -kInfBound || b >= kInfBound || !lp_is_scaled(lp)) return b;
    return b / lp->data->colscale[j];
}

}  // namespace

double node_fraction(char type, double v, double tol) {
    if (type != 'B' && type != 'I') return 0.0;
    const double t = std::max(tol, kMinTol);
    const double f = v - std::floor(v + t);
    if (f <= t) return 0.0;
    // Far from 0 an integer's value carries rounding of its own magnitude.
    if (type == 'I' && f <= (std::fabs(v) + 1.0) * kMinTol) return 0.0;
    return f;
}

bool node_candidates_by_position(const zlmlp* lp) {
    const lp_solution* s = lp->solution;
    if (s == nullptr || s->x == nullptr || !lp_has_simplex_solution(lp) || s->head == nullptr) return false;
    // A primal run leaves its head unnamed (-1): then every column is
    // looked at, as x[-1] is no column.
    for (std::int32_t i = 0; i < lp->data->nrows; ++i)
        if (s->head[i] < 0) return false;
    return true;
}

int node_fractional_summary(zlmenv* env, const zlmlp* lp, const char* ctype, int inside, std::int32_t* count,
                            double* sum, double tol, std::int32_t* positions, double* fractions) {
    std::int32_t k = 0;
    double total = 0.0;
    const lp_solution* s = lp->solution;
    const std::int32_t n = lp->data->ncols;
    auto look = [&](std::int32_t where, std::int32_t j) {
        const double v = user_value(lp, j);
        if (inside != 0 && (v < user_bound(lp, j, false) || v > user_bound(lp, j, true))) return;
        const double f = node_fraction(ctype[j], v, tol);
        if (f == 0.0) return;
        if (positions != nullptr) positions[k] = where;
        if (fractions != nullptr) fractions[k] = f;
        ++k;
        total += std::min(f, 1.0 - f);
    };
    std::uint64_t work = 0;
    if (s != nullptr && s->x != nullptr) {
        const std::int32_t m = lp->data->nrows;
        if (node_candidates_by_position(lp)) {
            // Nonbasic columns sit at integral bounds: only the basic
            // structural ones can be fractional.
            for (std::int32_t i = 0; i < m; ++i)
                if (s->head[i] < n) look(i, s->head[i]);
            work = 5 * static_cast<std::uint64_t>(m);
        } else {
            for (std::int32_t j = 0; j < n; ++j) look(j, j);
            work = 3 * static_cast<std::uint64_t>(n);
        }
    }
    clk_charge_env(env, work);
    if (count != nullptr) *count = k;
    if (sum != nullptr) *sum = total;
    return 0;
}

}  // namespace zelmo
