// Symmetric continuous columns in MIP presolve: continuous columns that a
// symmetry fixing every other column permutes among themselves can be made
// equal without losing an optimal solution (averaging an optimum over the
// orbit keeps it feasible and optimal, and the integer columns do not
// move). The orbits become links x_h = x_g in the presolve's forest, which
// the presolve then substitutes with the links of its other reductions.
#include <cstdint>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "mip/core_presolve.hpp"
#include "mip/probing/probing.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "symmetry/sym_group.hpp"
#include "symmetry/symmetry.hpp"

namespace zelmo {

namespace {

// Every link merges two columns of the forest and may tighten bounds.
constexpr std::uint64_t kTicksPerLink = 5;

}  // namespace

int sym_orbit_links(zlmenv* env, zlmlp* lp, mip_solve_state* state, var_link_forest* forest, double* lb, double* ub,
                    std::uint64_t tick_limit, int* limit_flag) {
    if (limit_flag != nullptr) *limit_flag = 0;
    if (lp == nullptr || lp->data == nullptr || forest == nullptr || lb == nullptr || ub == nullptr) return 0;
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols;
    if (n < 2 || forest->ncols < n) return 0;
    int rc = 0;
    sym_orbit_part* orbits = sym_orbit_part_new(env, n, &rc);
    if (orbits == nullptr) return rc != 0 ? rc : ZLMERR_NO_MEMORY;
    // The graph in continuous mode gives every non-continuous column and
    // every member of a special ordered set a colour of its own, so only
    // free continuous columns move and only they are linked.
    rc = symmetry_detect(env, lp, state, orbits, nullptr, lb, ub, tick_limit, limit_flag, 0, 1);
    std::uint64_t links = 0;
    if (rc == 0 && orbits->merges > 0) {
        for (std::int32_t j = n - 1; j >= 0; --j) {
            if (orbits->start[j] == 0 || orbits->succ[j] < 0) continue;
            std::int32_t g = j;
            for (std::int32_t h = orbits->succ[j]; h != j && h >= 0; h = orbits->succ[h]) {
                impl_merge_link(env, forest, d->ctype, g, h, lb, 1.0, 0.0, ub, nullptr, nullptr);
                ++links;
                g = h;
            }
        }
    }
    sym_orbit_part_free(env, &orbits);
    clk_charge_env(env, kTicksPerLink * links);
    return lim_limit_status_for_mip(rc);
}

}  // namespace zelmo
