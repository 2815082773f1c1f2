// Applying a probing worker's queued column links to the shared forest. A
// worker records its relations in a forest of its own, at most one pending
// relation per column, and hands them over in one call while it holds the
// workers' shared lock.
#include <algorithm>
#include <cmath>

#include "mip/core_presolve.hpp"
#include "mip/pool/progress.hpp"
#include "mip/probing/probing.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

// A side whose coefficient is this small either fixes a root or states a
// plain consistency condition; neither is a link.
constexpr double kDegenerate = 1e-10;

}  // namespace

void impl_merge_link_queue(zlmenv* env, var_link_forest* forest, var_link_forest* queue) {
    if (queue == nullptr) return;
    // Entries past the covered columns are not initialised; no relation can live there.
    const std::int32_t end = std::min(queue->cap, queue->ncols);
    if (forest != nullptr && forest->ncols < end) impl_link_forest_grow(env, forest, end);
    std::uint64_t work = 0;
    std::int32_t handled = 0;
    std::int32_t j = 0;
    for (; j < end && handled < queue->nlinks; ++j) {
        const std::int32_t e = queue->parent[j];
        if (e < 0) continue;
        ++handled;
        queue->parent[j] = -1;
        if (forest == nullptr || j >= forest->ncols || e >= forest->ncols) continue;
        // x_j = m x_t + s and x_j = f x_r + g, so m x_t = f x_r + (g - s).
        link_affine left = impl_link_find_root(forest, j, 1.0, 0.0, &work);
        link_affine right = impl_link_find_root(forest, e, queue->scale[j], queue->offset[j], &work);
        if (left.root == right.root) {
            left.mult -= right.mult;
            right.mult = 0.0;
        }
        const double g = right.constant - left.constant;
        if (std::fabs(left.mult) > kDegenerate && std::fabs(right.mult) > kDegenerate) {
            forest->parent[left.root] = right.root;
            forest->scale[left.root] = right.mult / left.mult;
            forest->offset[left.root] = g / left.mult;
            ++forest->nlinks;
        }
    }
    queue->nlinks = 0;
    clk_charge_env(env, work + static_cast<std::uint64_t>(j) + 2 * static_cast<std::uint64_t>(handled));
}

}  // namespace zelmo
