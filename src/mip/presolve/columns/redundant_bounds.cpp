// Bounds past which a general integer column only costs. Take x of
// nonnegative cost: every row that a lower x makes harder holds for any
// values of the rest once x reaches some threshold t_r, and the rows a lower
// x makes easier do not matter. A point with x above the largest threshold
// T then stays feasible with x moved down to ceil(T), at no higher cost, so
// the upper bound comes down to there; mirrored, a column of nonpositive
// cost has its lower bound raised. Network and capacity models often give
// their module counts a bound of 1000 when the capacity they serve is 47.
#include <cmath>

#include "env/env.hpp"
#include "mip/presolve/columns/column_passes.hpp"
#include "presolve/presolve.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

// Thresholds and activities beyond this are not trusted to a unit.
constexpr double kLargest = 1e9;

// The least integer value of x (in orientation sign: 1 as it is, -1
// negated), at least its lower bound, from which on every row that a
// decrease makes harder holds whatever the rest does; kPreInf when some
// such row never becomes redundant (an equality, a range, an unbounded
// rest) or the numbers are too large to trust.
double redundancy_threshold(const presolve_state* ps, std::int32_t j, double sign, std::uint64_t* units) {
    const double lo = sign > 0 ? ps->lb[j] : -ps->ub[j];
    double t = lo;
    for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j]; ++p) {
        const std::int32_t r = ps->row_ind[p];
        if (ps->row_len[r] <= 0) continue;
        *units += 3;
        const double a = sign * ps->mat_val[p];
        const char s = ps->sense[r];
        // A decrease hurts a <= side where a < 0 and a >= side where a > 0.
        if ((s == 'L' && a > 0) || (s == 'G' && a < 0)) continue;
        if (s != 'L' && s != 'G') return kPreInf;
        // The rest of the row at its worst for this side, without x's own
        // share at its (oriented) lower bound.
        const bool le = s == 'L';
        if ((le ? ps->act_max_inf[r] : ps->act_min_inf[r]) != 0) return kPreInf;
        const double rest = (le ? ps->act_max[r] : ps->act_min[r]) - a * lo;
        // a x + rest <= b with a < 0, or a x + rest >= b with a > 0: both
        // read x >= (b - rest) / a, rounded up to an integer; a value that
        // misses the row by a rounding error of its own size is taken.
        const double b = ps->rhs[r];
        const double v = (b - rest) / a;
        if (!(std::fabs(v) < kLargest) || !(std::fabs(rest) < kLargest)) return kPreInf;
        const double slack = 1e-9 * (1.0 + std::fabs(b) + std::fabs(rest)) / std::fabs(a);
        t = std::max(t, std::ceil(v - std::min(slack, 1e-6)));
    }
    return t;
}

}  // namespace

int mpre_redundancy_bounds(zlmenv* env, presolve_state* ps, std::int32_t* count) {
    *count = 0;
    if (ps->ctype == nullptr || ps->obj == nullptr) return 0;
    const auto candidate = [ps](std::int32_t j) {
        return ps->ctype[j] == 'I' && ps->col_len[j] > 0 && (ps->col_aux == nullptr || ps->col_aux[j] == 0) &&
               ps->ub[j] - ps->lb[j] > 1.0;
    };
    std::uint64_t units = static_cast<std::uint64_t>(ps->orig_cols);
    std::int32_t first = 0;
    while (first < ps->orig_cols && !candidate(first)) ++first;
    if (first == ps->orig_cols) {
        clk_charge(pre_counter(env), units);
        return 0;
    }
    // The thresholds read the rows' activity bounds as they stand now.
    pre_compute_activity_bounds(ps, pre_counter(env));
    int status = 0;
    for (std::int32_t j = first; j < ps->orig_cols && status == 0; ++j) {
        if (!candidate(j)) continue;
        const double c = ps->obj[j] * ps->obj_sense;
        for (const double sign : {1.0, -1.0}) {
            if (sign * c < 0.0) continue;
            const double lo = sign > 0 ? ps->lb[j] : -ps->ub[j];
            const double up = sign > 0 ? ps->ub[j] : -ps->lb[j];
            if (!(std::fabs(lo) < kLargest) || !(up - lo > 1.0)) continue;
            const double bound = redundancy_threshold(ps, j, sign, &units);
            if (!(bound < up - 0.5)) continue;
            std::int64_t changes = 0;
            status = sign > 0 ? pre_tighten_column_bounds(env, ps, j, -1, 0, &changes, ps->lb[j], bound)
                              : pre_tighten_column_bounds(env, ps, j, -1, 0, &changes, -bound, ps->ub[j]);
            if (status != 0 || changes == 0) continue;
            ps->bound_changes += changes;
            *count += static_cast<std::int32_t>(changes);
            pre_queue_col(ps, j);
        }
    }
    clk_charge(pre_counter(env), units);
    return status;
}

}  // namespace zelmo
