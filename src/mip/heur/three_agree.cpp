// Code 31: what the three best known solutions have in common is kept.
// Every integer column on which the incumbent and two earlier incumbents
// agree is fixed, the rest solved as a sub-MIP. An attempt needs a change
// of the incumbent since the last one, so it runs at most once per state
// of the store.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/heur/nbhd.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

int heur_three_agree(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                     callback_context* cbctx, mip_node* node, int* found, double* objective, const heur_worker* worker) {
    *found = 0;
    *objective = 1e75;
    search_controls* c = ext->controls;
    incumbent_store* store = state->incumbents;
    const std::int64_t u = inc_get_update_count(store);
    const int h = inc_get_history_used(store);
    if (h + (inc_has_values(store) ? 1 : 0) <= 2 || u == c->agree_updates) return 0;
    c->agree_updates = u;
    if (!inc_has_values(store)) return 0;
    const lp_data* d = problem->data;
    const std::int32_t n = d->ncols;
    ++c->heur_nesting;
    env_array<double> a(env, n), b(env, n), e(env, n), lb(env, n), ub(env, n);
    int status = a.p == nullptr || b.p == nullptr || e.p == nullptr || lb.p == nullptr || ub.p == nullptr
                     ? ZLMERR_NO_MEMORY
                     : 0;
    double* rows[3] = {a.p, b.p, e.p};
    int filled = 0;
    if (status == 0) {
        if (inc_copy_x(env, store, rows[0]) == 0) filled = 1;
        for (int k = 0; k < h && filled < 3; ++k) {
            double z = 1e75;
            if (inc_get_history_entry(env, store, k, rows[filled], &z) == 0 && z < 1e75) ++filled;
        }
    }
    heur_node_save save{};
    if (status == 0 && filled == 3) {
        const double* glb = state->global_lb != nullptr ? state->global_lb : d->lb;
        const double* gub = state->global_ub != nullptr ? state->global_ub : d->ub;
        for (std::int32_t j = 0; j < n; ++j) {
            lb[j] = glb[j], ub[j] = gub[j];
            if (d->ctype == nullptr || d->ctype[j] == 'C') continue;
            const double v = std::floor(a[j] + 0.5);
            if (std::fabs(b[j] - v) <= 0.5 && std::fabs(e[j] - v) <= 0.5) lb[j] = ub[j] = v;
        }
        clk_charge(clk_current(env), 4 * static_cast<std::uint64_t>(n));
        status = heur_node_save_take(env, node_lp, &save);
        if (status == 0) {
            int sub_status = -1;
            status = heur_submip_solve(env, state, problem, node_lp, ext, cbctx, node, kNbhdAgree, kNbhdNoLimit, lb.p,
                                       ub.p, nullptr, found, objective, nullptr, &sub_status, worker, nullptr);
            // The attempt's own find does not call for another attempt.
            if (status == 0) c->agree_updates = inc_get_update_count(store);
        }
    }
    status = heur_nbhd_restore(env, problem, state, node_lp, ext, cbctx, &save, status);
    --c->heur_nesting;
    return status;
}

}  // namespace zelmo
