// Domain splits: a node that must be divided although no column is
// fractional (its relaxation gave no usable point) is split on the domain
// of a non-continuous column whose bounds still differ.
#include <cmath>

#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/branch/branch.hpp"
#include "mip/branch/node_division.hpp"
#include "mip/mip.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

std::int64_t bc_next_seqnum(search_controls* controls);

namespace {

constexpr int kHiddenNodeMode = 2113;
constexpr double kFixedWidth = 1e-10;
// Split values beyond this cannot be rounded into the integer range.
constexpr double kIntRange = 2.1e9;

}  // namespace

double branch_unscale(const zlmlp* lp, std::int32_t j, double v) {
    if (!lp_is_scaled(lp) || lp->data->colscale == nullptr || std::fabs(v) >= kInfBound) return v;
    return v / lp->data->colscale[j];
}

int branch_domain_split(zlmenv* env, const zlmlp* lp, search_controls* controls, const char* ctypes,
                        int prefer_basic, branch_child** children, std::int32_t* capacity, std::int32_t* count) {
    *count = 0;
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols;
    const double t = controls->s.int_tol_cur;
    const double* x = controls->node_x;
    std::int32_t col = -1;
    double split = 0.0;
    std::uint64_t work = 0;

    // A basic column strictly inside its domain: the one farthest from an
    // integer divides the relaxation's own point.
    if (prefer_basic != 0 && lp_has_basis(lp) && x != nullptr) {
        const std::int32_t* cstat = lp->basis->cstat;
        double best = 0.0;
        for (std::int32_t j = 0; j < n; ++j) {
            ++work;
            if (ctypes[j] == 'C' || d->ub[j] - d->lb[j] <= kFixedWidth || cstat[j] != kBasic) continue;
            const double lb = branch_unscale(lp, j, d->lb[j]), ub = branch_unscale(lp, j, d->ub[j]);
            if (!(x[j] > lb + t && x[j] < ub - t)) continue;
            double r = x[j] - std::floor(x[j] + t);
            if (r > 0.5) r -= 0.5;
            if (r > best) {
                best = r;
                col = j;
            }
        }
        if (col >= 0) split = x[col];
    }
    if (col < 0) {
        double narrowest = 1e75;
        for (std::int32_t j = 0; j < n; ++j) {
            ++work;
            if (ctypes[j] == 'C' || d->ub[j] - d->lb[j] <= kFixedWidth) continue;
            const double w = branch_unscale(lp, j, d->ub[j]) - branch_unscale(lp, j, d->lb[j]);
            if (w < narrowest) {
                narrowest = w;
                col = j;
            }
        }
        if (col < 0) {
            clk_charge_env(env, work);
            return 0;
        }
        const double lb = branch_unscale(lp, col, d->lb[col]), ub = branch_unscale(lp, col, d->ub[col]);
        if (prefer_basic != 0 && param_int(env, kHiddenNodeMode) == 1 && x != nullptr) {
            // Just inside the nearest integer, so that the point's own
            // rounding lands in one child.
            const double h = std::floor(x[col] + 0.5);
            if (h < lb + 0.5) split = lb + 0.3;
            else if (h > ub - 0.5) split = ub - 0.3;
            else split = h + 0.3;
        } else {
            split = std::floor(t + lb + 0.5 * (ub - lb)) + 0.5;
        }
    }
    clk_charge_env(env, work);
    const double lb = branch_unscale(lp, col, d->lb[col]), ub = branch_unscale(lp, col, d->ub[col]);
    if (std::fabs(split) >= kIntRange) {
        if (lb > -kIntRange) split = lb + 0.5;
        else if (ub < kIntRange) split = ub - 0.5;
        else split = 0.0;
    }
    if (*capacity < 2)
        if (int rc = branch_child_grow(env, children, capacity, 2); rc != 0) return rc;
    const std::int64_t down_seq = bc_next_seqnum(controls);
    const std::int64_t up_seq = bc_next_seqnum(controls);
    // With a finite upper bound the up child comes first; an unbounded one
    // would send a dive upwards without end.
    const bool up_first = ub < kInfBound;
    branch_child* up = &(*children)[up_first ? 0 : 1];
    branch_child* down = &(*children)[up_first ? 1 : 0];
    branch_child_set(env, up, 'U', col, -1, up_seq, split, controls->node_objective, 0.0);
    branch_child_set(env, down, 'D', col, -1, down_seq, split, controls->node_objective, 0.0);
    *count = 2;
    return 0;
}

}  // namespace zelmo
