// The loose heads of a node sub-problem: the cone barrier reads a free
// column outside every cone as the body of a cone of its own, |x_k| <= t,
// whose head t has no row, no cost and no upper bound. Nothing holds such
// a head down, and the barrier lets it drift: heads of 5e6 over members
// of 0.4 left the rows of a settle missed by 1.5e-5, the point was
// refused, and the node with every integer fixed was closed with the
// optimum in it. A head capped at a little above what its members need
// keeps the solve's point where the barrier measures it well.
#include <cmath>

#include "mip/quadratic/miqcp.hpp"
#include "problem/problem.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

// A head this many times what its members need (plus one) has drifted.
constexpr double kDriftFactor = 10.0;
constexpr double kInf = 1e20;

}  // namespace

bool miqp_loose_head_caps(zlmenv* env, const zlmlp* sub, const double* x, const double* hi,
                          std::vector<std::pair<std::int32_t, double>>* caps) {
    caps->clear();
    const qconstr_set* set = sub->qconstrs;
    // Caps are in the caller's units; a scaled problem's terms are not.
    if (set == nullptr || lp_is_scaled(sub) != 0) return false;
    const lp_data* d = sub->data;
    std::uint64_t work = 0;
    bool drifted = false;
    for (std::int32_t q = 0; q < set->count; ++q) {
        const qconstr* c = set->items[q];
        if (c == nullptr || c->lin_count != 0 || c->rhs != 0.0 || c->sense != 'L') continue;
        work += static_cast<std::uint64_t>(c->quad_count);
        // A cone in the barrier's form: squares only, one of them negative.
        std::int32_t head = -1;
        double head_coef = 0.0, body = 0.0;
        bool cone = true;
        for (std::int64_t t = 0; t < c->quad_count && cone; ++t) {
            const std::int32_t i = c->quad_row[t], j = c->quad_col[t];
            const double v = c->quad_val[t];
            if (i != j) cone = false;
            else if (v < 0.0 && head < 0) head = i, head_coef = -v;
            else if (v < 0.0) cone = false;
            else body += v * x[i] * x[i];
        }
        if (!cone || head < 0 || head >= d->ncols) continue;
        if (d->matcnt[head] != 0 || d->obj[head] != 0.0 || hi[head] < kInf) continue;
        const double need = std::sqrt(body / head_coef);
        if (x[head] > kDriftFactor * (need + 1.0)) drifted = true;
        // Any point whose members need no more than twice what these need
        // stays inside the capped cone, this one among them.
        caps->emplace_back(head, 2.0 * need + 1.0);
    }
    clk_charge(clk_current(env), work);
    if (!drifted) caps->clear();
    return drifted;
}

}  // namespace zelmo
