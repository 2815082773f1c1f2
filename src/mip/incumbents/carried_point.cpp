// A point of the caller's problem carried into the presolved problem of a
// MIP with quadratic rows. Presolve rewrites such rows into cones over
// columns and heads of its own (and the MIP's reduced problem may lift
// long cones into linear rows over further columns); the crush gives
// none of them a value. They are filled in here from the presolved
// problem itself, so that the search can hold the carried point and not
// its objective value alone.
#include <cmath>
#include <cstdint>

#include "env/env.hpp"
#include "mip/incumbents/incumbent_offers.hpp"
#include "mip/quadratic/qconstr_lift.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

bool inc_complete_crushed_point(zlmenv* env, const zlmlp* reduced, double value, double* y) {
    const lp_data* d = reduced->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    std::int32_t open = 0;
    for (std::int32_t j = 0; j < n; ++j) open += std::isnan(y[j]) ? 1 : 0;
    if (open == 0) return true;
    // Each row's open count and its right-hand side less its known terms.
    env_array<std::int32_t> count(env, m > 0 ? m : 1);
    env_array<double> rest(env, m > 0 ? m : 1);
    env_array<std::int32_t> queue(env, m > 0 ? m : 1);
    if (count.p == nullptr || rest.p == nullptr || queue.p == nullptr) return false;
    for (std::int32_t i = 0; i < m; ++i) {
        count.p[i] = 0;
        rest.p[i] = d->rhs[i];
    }
    std::uint64_t work = static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(m);
    for (std::int32_t j = 0; j < n; ++j) {
        const bool unknown = std::isnan(y[j]);
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
            if (d->matval[p] == 0.0) continue;
            if (unknown) ++count.p[d->matind[p]];
            else rest.p[d->matind[p]] -= d->matval[p] * y[j];
        }
        work += static_cast<std::uint64_t>(d->matcnt[j]);
    }
    // An equation with one open column settles it; each row enters the
    // queue once, when its count falls to one.
    std::int32_t head = 0, tail = 0;
    for (std::int32_t i = 0; i < m; ++i)
        if (d->sense[i] == 'E' && count.p[i] == 1) queue.p[tail++] = i;
    auto fix = [&](std::int32_t j, double v) {
        y[j] = v;
        --open;
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
            const std::int32_t i = d->matind[p];
            if (d->matval[p] == 0.0) continue;
            rest.p[i] -= d->matval[p] * v;
            if (--count.p[i] == 1 && d->sense[i] == 'E' && tail < m) queue.p[tail++] = i;
        }
        work += static_cast<std::uint64_t>(d->matcnt[j]) + 1;
    };
    // The open column of a settled row, looked for among the open columns:
    // this runs once per carried point, and the open columns are few.
    auto solve_row = [&](std::int32_t i) {
        for (std::int32_t j = 0; j < n; ++j) {
            if (!std::isnan(y[j])) continue;
            work += static_cast<std::uint64_t>(d->matcnt[j]) + 1;
            for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p)
                if (d->matind[p] == i && d->matval[p] != 0.0) return fix(j, rest.p[i] / d->matval[p]);
        }
    };
    bool epigraph_used = false;
    for (;;) {
        while (head < tail && open > 0) {
            const std::int32_t i = queue.p[head++];
            if (count.p[i] == 1) solve_row(i);
        }
        if (open == 0 || epigraph_used || lp_has_qobj_type(reduced) != 0) break;
        // The objective's epigraph, the one open column with a cost, takes
        // the value that makes the objective what the point is worth.
        std::int32_t t = -1, costed = 0;
        double known = d->objoffset;
        for (std::int32_t j = 0; j < n; ++j) {
            if (d->obj[j] == 0.0) continue;
            if (std::isnan(y[j])) {
                t = j;
                ++costed;
            } else {
                known += d->obj[j] * y[j];
            }
        }
        work += static_cast<std::uint64_t>(n);
        if (costed != 1) break;
        epigraph_used = true;
        const double target = d->objsense < 0 ? -value : value;
        fix(t, (target - known) / d->obj[t]);
    }
    // The lifting columns of long cones, from the members and heads now
    // known: a square, or a square over its head.
    if (open > 0 && miqp_lift_present(reduced)) {
        miqp_lift_fill_point(reduced, y);
        open = 0;
        for (std::int32_t j = 0; j < n; ++j) open += std::isnan(y[j]) ? 1 : 0;
        work += static_cast<std::uint64_t>(n);
    }
    clk_charge_env(env, work);
    return open == 0;
}

}  // namespace zelmo
