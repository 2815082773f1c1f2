// The MIP status a finished optimization reports for the statuses that
// presolve and the search end with: each limit or failure comes in a pair,
// the first member when an incumbent exists and the second without one.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

int inc_problem_has_incumbent(const zlmlp* lp);

namespace {

constexpr double kInf = 1e20;

// Some column whose objective improves without limit towards an infinite
// bound that no row holds back. A row holds the column when its other
// columns' bounds leave the row's activity finite on the side the column
// would push it to: free integers x2 and x3 with costs of 2, each tied by a
// ranged row to [-2, 2], counted as rays, and a search whose incumbent was
// the optimum -25.5 was reported unbounded. Only a column no row holds can
// carry the search's doubt between infeasible and unbounded.
bool has_improving_ray(zlmenv* env, const zlmlp* lp) {
    const lp_data* d = lp->data;
    const double sense = d->objsense < 0 ? -1.0 : 1.0;
    const std::int32_t m = d->nrows;
    const std::int32_t n = std::max(d->ncols_rng, d->ncols);
    auto improves = [&](std::int32_t j) {
        if (j >= d->ncols) return 0;
        const double c = sense * d->obj[j];
        return c > 0 && d->lb[j] <= -kInf ? -1 : c < 0 && d->ub[j] >= kInf ? 1 : 0;
    };
    std::uint64_t work = 2 * static_cast<std::uint64_t>(d->ncols);
    bool any = false;
    for (std::int32_t j = 0; j < d->ncols && !any; ++j) any = improves(j) != 0;
    if (!any || m == 0) {
        clk_charge_env(env, work);
        return any;
    }
    // Per row, how many terms are infinite at the least and at the most
    // activity.
    std::int32_t* inf = mem_env_alloc_array<std::int32_t>(env, 2 * static_cast<std::int64_t>(m));
    if (inf == nullptr) {
        clk_charge_env(env, work);
        return true;  // no room to look: the doubt stays
    }
    std::fill(inf, inf + 2 * static_cast<std::int64_t>(m), 0);
    for (std::int32_t j = 0; j < n; ++j) {
        const double l = d->lb[j], u = d->ub[j];
        const std::int64_t end = d->matbeg[j] + d->matcnt[j];
        work += 2 * static_cast<std::uint64_t>(end - d->matbeg[j]) + 1;
        for (std::int64_t k = d->matbeg[j]; k < end; ++k) {
            const double a = d->matval[k];
            if (a == 0.0) continue;
            const double at_lo = a > 0.0 ? l : u, at_hi = a > 0.0 ? u : l;
            if (std::fabs(at_lo) >= kInf) ++inf[d->matind[k]];
            if (std::fabs(at_hi) >= kInf) ++inf[m + d->matind[k]];
        }
    }
    const bool ranged_by_columns = d->ncols_rng > d->ncols;
    bool found = false;
    for (std::int32_t j = 0; j < d->ncols && !found; ++j) {
        const int dir = improves(j);
        if (dir == 0) continue;
        bool held = false;
        const std::int64_t end = d->matbeg[j] + d->matcnt[j];
        work += 4 * static_cast<std::uint64_t>(end - d->matbeg[j]) + 1;
        for (std::int64_t k = d->matbeg[j]; k < end && !held; ++k) {
            const std::int32_t i = d->matind[k];
            const double a = d->matval[k];
            if (a == 0.0) continue;
            const char s = d->sense[i];
            const bool ranged = s == 'R' && !ranged_by_columns && d->rngval != nullptr;
            const bool has_lo = s != 'L' && (!ranged || std::fabs(d->rngval[i]) < kInf);
            const bool has_hi = s != 'G' && (!ranged || std::fabs(d->rngval[i]) < kInf);
            // The column moving in its improving direction pushes the row
            // up (dir * a > 0) or down; the row's other side must then be
            // finite without the column's own infinite term.
            const bool up = dir * a > 0;
            const double own = up ? (a > 0 ? d->lb[j] : d->ub[j]) : (a > 0 ? d->ub[j] : d->lb[j]);
            const std::int32_t others = inf[up ? i : m + i] - (std::fabs(own) >= kInf ? 1 : 0);
            held = others == 0 && (up ? has_hi : has_lo);
        }
        found = !held;
    }
    mem_free_env(env, &inf);
    clk_charge_env(env, work);
    return found;
}

}  // namespace

int pre_mip_final_status(zlmenv* env, zlmlp* lp, int status) {
    const bool incumbent = inc_problem_has_incumbent(lp);
    int mip = 0;
    switch (status) {
        case 106: mip = incumbent ? 105 : 106; break;
        case 108:
        case 1123: mip = incumbent ? 107 : 108; break;
        case 110: mip = incumbent ? 109 : 110; break;
        case 112: mip = incumbent ? 111 : 112; break;
        case 114:
        case 1106: mip = incumbent ? 113 : 114; break;
        case 117: mip = incumbent ? 116 : 117; break;
        case 132:
        case 1124: mip = incumbent ? 131 : 132; break;
        case 203:
        case 204: mip = incumbent ? 203 : 204; break;
        case 1117: mip = incumbent ? ZLMMIP_OPTIMAL : ZLMMIP_INFEASIBLE; break;
        case 1118: mip = ZLMMIP_UNBOUNDED; break;
        case 1101:
            if (has_improving_ray(env, lp)) mip = incumbent ? ZLMMIP_UNBOUNDED : ZLMMIP_INForUNBD;
            else mip = incumbent ? ZLMMIP_OPTIMAL : ZLMMIP_INFEASIBLE;
            break;
        default: return status;
    }
    lp->status = mip;
    return 0;
}

}  // namespace zelmo
