// The MIP status a finished optimization reports for the statuses that
// presolve and the search end with: each limit or failure comes in a pair,
// the first member when an incumbent exists and the second without one.
#include "env/env.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

int inc_problem_has_incumbent(const zlmlp* lp);

namespace {

constexpr double kInf = 1e20;

// Some column whose objective improves without limit towards an infinite bound.
bool has_improving_ray(const zlmenv* env, const zlmlp* lp) {
    const lp_data* d = lp->data;
    const double sense = d->objsense < 0 ? -1.0 : 1.0;
    std::int32_t j = 0;
    bool found = false;
    for (; j < d->ncols && !found; ++j) {
        const double c = sense * d->obj[j];
        found = (c > 0 && d->lb[j] <= -kInf) || (c < 0 && d->ub[j] >= kInf);
    }
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(j));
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
