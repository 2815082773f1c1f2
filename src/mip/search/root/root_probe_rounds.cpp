// Probing from the root cut loop: each round probes the binaries and
// binary row slacks the relaxation holds fractional, with the relaxation's
// reduced costs cutting probes off against the incumbent and leaving
// thresholds for later cutoffs, then the orbits of the fractional columns;
// while that changes the global bounds, the relaxation is reloaded and
// solved again, so the next probes see its new point.
#include "mip/search/root/root_probe_rounds.hpp"

#include <cstdint>

#include "env/env.hpp"
#include "env/params.hpp"
#include "env/errors.hpp"
#include "mip/branch/cutoff_table.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/probing/implication_passes.hpp"
#include "mip/probing/probe_engine.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "mip/search/search.hpp"
#include "problem/problem.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr int kHiddenOrbitProbing = 2156;
constexpr int kMaxProbeRounds = 20;
// Rounds stop once they have spent this many tick-counter units beyond
// twice what the search had spent when the cut loop began.
constexpr std::uint64_t kRoundSlack = 1000000000ULL;

}  // namespace

void bc_root_probe_init(zlmenv* env, root_probe_rounds* r) {
    clk_timer_init(&r->timer);
    r->loop_start = clk_count(clk_current(env));
}

int bc_root_probe_rounds(zlmenv* env, zlmlp* lp, mip_solve_state* s, mip_ext* ext, callback_context* ctx,
                         root_probe_rounds* r, std::int64_t loop_round, int* changed) {
    *changed = 0;
    search_controls* c = ext->controls;
    zlmlp* relax = lp->copy2;
    const int level = probing_level(env);
    const int orbits = param_int(env, kHiddenOrbitProbing);
    const bool probing = level >= 0 || orbits >= 1;
    if ((!probing && loop_round < 1) || relax == nullptr || c->root_x == nullptr || s->global_lb == nullptr ||
        relax->data->ncols != lp->data->ncols)
        return 0;
    // Reduced costs prove something only for the bounds they were solved
    // with: the relaxation is solved over the global bounds first.
    auto solve = [&]() {
        if (int rc = node_set_lp_bounds(env, relax, lp->data->nrows, s->global_lb, s->global_ub, nullptr); rc != 0)
            return rc;
        return bc_root_resolve(env, s, lp, ext, ctx);
    };
    // The global bounds narrow between the rounds' solves (reduced-cost
    // fixing under a new incumbent fixes columns at the bound they sit at).
    // An optimum over a wider box that lies within them is their optimum
    // too, and its reduced costs hold over them: loaded, the fixed columns
    // leave the simplex's columns and the solve pays a factorization and
    // fresh norms to return the same vertex. The next round loads them
    // with its cuts.
    if (!node_lp_optimum_within(env, relax, lp->data->nrows, s->global_lb, s->global_ub, c->root_x))
        if (int rc = solve(); rc != 0) return rc;
    if (!lp_solution_primal_feasible(relax)) return 0;
    if (loop_round >= 1)
        if (int rc = branch_objective_bound_row(env, lp, relax, s); rc != 0 && rc != ZLMERR_NO_MEMORY) return rc;
    if (!probing) return 0;
    const std::uint64_t budget = clk_count(clk_current(env)) + 2 * r->loop_start + kRoundSlack;
    for (int round = 0; round < kMaxProbeRounds; ++round) {
        std::int64_t probed = 0, orbit_changes = 0;
        if (level >= 0) {
            if (int rc = probing_start(env, lp, s, c->workspace, c->root_x, 0, 1, 1, &r->timer, &probed, nullptr);
                rc != 0)
                return rc;
            if (auto* table = static_cast<implication_table*>(s->parts[kPartImplTable].current); table != nullptr)
                impl_compact(env, table);
        }
        if (orbits >= 0)
            if (int rc = symmetry_probing(env, lp, s, c->workspace, c->root_x, 1, &r->timer, &orbit_changes); rc != 0)
                return rc;
        if (probed + orbit_changes == 0) break;
        *changed = 1;
        // The relaxation over the tightened global bounds.
        if (int rc = solve(); rc != 0) return rc;
        if (!lp_solution_primal_feasible(relax) || clk_count(clk_current(env)) >= budget) break;
    }
    return 0;
}

}  // namespace zelmo
