// Local branching (heuristic code 29): the problem's rows, with the global
// bounds, become a MIP in a child environment (taken from the problem, not
// the node LP, whose scaling the sub-problem builder would undo), and one extra row lets at
// most k binaries leave their incumbent values. The sub-MIP is solved
// with a node limit and the incumbent's cutoff; every solution that beats
// the cutoff is completed and offered at once, and the sub-MIP goes on
// with the new cutoff and the nodes left. A round that improves re-centres
// the neighbourhood on the new incumbent with k reset; one that runs out
// of nodes without a solution halves k, down to 5; twenty rounds at most.
#include <cmath>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "lpopt/mip_drivers.hpp"
#include "mip/heur/heur.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/heur/submip_heur.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_results.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/node_log.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "mip/search/search.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr double kNone = 1e75;
constexpr int kHiddenNeighbourhood = 2069;
constexpr int kHiddenStatusAlways = 2115;
constexpr int kMaxRounds = 20;
constexpr int kSmallestHalved = 5;
// The iteration-limit stop of a search without a solution.
constexpr int kMipItLimitInfeasible = 204;

}  // namespace

int heur_local_branching(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                         callback_context* cbctx, mip_node* node, int* found, double* objective, int thread,
                         int batch, std::int64_t iter_offset, local_branching_report* report) {
    search_controls* c = ext->controls;
    heur_nesting_hold hold(c);
    *found = 0;
    *objective = kNone;
    local_branching_report local{};
    local_branching_report& R = report != nullptr ? *report : local;
    R = local_branching_report{};
    const lp_data* d = problem->data;
    const std::int32_t n = d->ncols;
    detclock* ticks = clk_current(env);
    std::int32_t nbin = 0;
    for (std::int32_t j = 0; j < n; ++j) nbin += d->ctype != nullptr && d->ctype[j] == 'B';
    clk_charge(ticks, static_cast<std::uint64_t>(n));
    incumbent_store* store = state != nullptr ? state->incumbents : nullptr;
    // Without binaries there is no neighbourhood, without incumbent values
    // no centre: neither is a failure of the search.
    if (nbin == 0 || store == nullptr || inc_has_x(store) == 0) return 0;
    const double* glb = state->global_lb != nullptr ? state->global_lb : d->lb;
    const double* gub = state->global_ub != nullptr ? state->global_ub : d->ub;
    heur_node_save save{};
    env_array<double> xinc(env, n), x(env, n), val(env, n);
    env_array<std::int32_t> colmap(env, n), ind(env, n);
    int status = xinc.p == nullptr || x.p == nullptr || val.p == nullptr || colmap.p == nullptr || ind.p == nullptr
                     ? ZLMERR_NO_MEMORY
                     : 0;
    bool go = false;
    if (status == 0) status = heur_node_start(env, state, problem, node_lp, ext, cbctx, &save, &go);
    zlmenv* child = nullptr;
    zlmlp* sub = nullptr;
    if (go) status = heur_submip_child(env, c, 1, &child);
    heur_submip_out out{colmap.p, nullptr, 0, 0};
    if (go && status == 0)
        status = heur_submip_build(env, child, problem, problem, &sub, d->sos, c->s.int_tol, d->indicators, d->ctype,
                                   d->obj, glb, gub, nullptr, nullptr, 0, kSubmipBuildAlways, &out);
    const bool built = go && status == 0 && sub != nullptr && out.infeasible == 0;
    const std::int32_t base_rows = built ? sub->data->nrows : 0;
    const std::int64_t node_limit = c->s.submip_node_limit;
    const double sense = static_cast<double>(d->objsense);
    int k = param_int(env, kHiddenNeighbourhood);
    for (int r = 0; built && status == 0 && r < kMaxRounds; ++r) {
        R.rounds = r + 1;
        R.last_k = k;
        if (sub->data->nrows > base_rows && (status = lp_del_rows(child, sub, base_rows, sub->data->nrows - 1)) != 0)
            break;
        if (inc_copy_x_or_history(env, store, xinc.p) != 0) break;
        // The row counts the binaries that move: +x for those at 0, -x
        // (one unit taken off the side) for those at 1.
        std::int32_t cnt = 0;
        double rhs = k;
        for (std::int32_t j = 0; j < n; ++j) {
            if (d->ctype[j] != 'B' || colmap[j] < 0 || gub[j] - glb[j] <= 1e-10) continue;
            ind[cnt] = colmap[j];
            if (xinc[j] < c->s.int_tol) {
                val[cnt++] = 1.0;
            } else {
                val[cnt++] = -1.0;
                rhs -= 1.0;
            }
        }
        clk_charge(ticks, 3 * static_cast<std::uint64_t>(n) + 1);
        if (cnt == 0) break;
        const std::int64_t beg = 0;
        const char lsense = 'L';
        if ((status = lp_add_rows(child, sub, 0, 1, cnt, &rhs, &lsense, &beg, ind.p, val.p, nullptr, nullptr)) != 0)
            break;
        param_set_long(child, ZLM_PARAM_NODELIM, node_limit);
        heur_submip_params(child);
        bool marked = false;
        int last = ZLMMIP_SOL_LIM;
        std::int64_t used = 0;
        for (bool first = true; status == 0 && last == ZLMMIP_SOL_LIM; first = false) {
            if (!first) {
                if (node_limit - used <= 0) break;
                param_set_long(child, ZLM_PARAM_NODELIM, node_limit - used);
            }
            const double cutoff = inc_get_cutoff(env, store);
            heur_submip_cutoff(child, d->objsense, cutoff);
            ++R.solves;
            const int rc = lpopt_drive_mip(child, sub, nullptr);
            if (rc != 0) {
                if (rc == ZLMERR_NO_MEMORY) status = rc;
                last = 0;
                break;
            }
            last = sub->status;
            used += mip_get_node_cnt(child, sub);
            // A sub-MIP stopped by its node limit may still hold a solution
            // below the cutoff: it is taken like any other.
            if ((last != ZLMMIP_OPTIMAL && last != ZLMMIP_OPTIMAL_TOL && last != ZLMMIP_SOL_LIM &&
                 last != ZLMMIP_NODE_LIM_FEAS) ||
                !inc_problem_has_incumbent(sub))
                continue;
            double value = kNone;
            bool have = false;
            if ((status = heur_submip_values(env, child, sub, n, colmap.p, glb, x.p, &value, &have)) != 0 || !have)
                break;
            // A solution that is not handed on, or not taken, would come
            // back from the next solve at the same cutoff.
            if (!(value * sense <= cutoff - 1e-10)) break;
            int accepted = 0, update = 0;
            double got = kNone;
            status = heur_complete_fixed(env, state, problem, node_lp, ext, cbctx, x.p, 0, 0, nullptr, 0, nullptr,
                                         nullptr, nullptr, &accepted, &update, &got, thread);
            if (status != 0) break;
            if (accepted != 0) {
                marked = true;
                *objective = got;
                if (state->nodelog != nullptr) {
                    status = mipprog_log_event(env, state->nodelog, state, c, node_lp, c->node_counter + batch - 1,
                                               got, batch, state->progress.node_iterations + iter_offset, 1);
                    if (status != 0) break;
                }
            }
            if (accepted != 0 || param_int(env, kHiddenStatusAlways) != 0)
                status = heur_search_status(env, problem, state, c->s.solution_limit);
            if (accepted == 0) break;
        }
        R.last_status = last;
        R.k_of[r] = k;
        R.status_of[r] = last;
        R.improved[r] = marked ? 1 : 0;
        // Out of nodes: the limit stopped the sub-MIP before it found
        // anything new. Its incumbent at the limit may be one handed on
        // earlier at the same cutoff, which is no improvement either.
        const bool out_of_nodes = last == ZLMMIP_NODE_LIM_INFEAS || last == kMipItLimitInfeasible ||
                                  (last == ZLMMIP_NODE_LIM_FEAS && !marked);
        R.out_of_nodes[r] = out_of_nodes ? 1 : 0;
        if (marked) *found = 1;
        if (status != 0) break;
        if (out_of_nodes && k > kSmallestHalved) k /= 2;
        else if (marked) k = param_int(env, kHiddenNeighbourhood);
        else break;
    }
    (void)node;
    status = heur_submip_finish(env, &child, &sub, problem, state, node_lp, ext, cbctx, &save, status);
    if (*found == 0) *objective = kNone;
    return status;
}

}  // namespace zelmo
