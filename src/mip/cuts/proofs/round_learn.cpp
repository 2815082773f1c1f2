// The rounding heuristic that learns from its failures (heuristic code 9):
// the node LP's point is rounded, every integer column fixed at its rounded
// value and the LP solved again. When that LP is infeasible or cut off, its
// proof row becomes a cut that goes into the pools and into the node LP at
// once; the node is restored and the next, stronger relaxation rounded, up
// to 100 times. A feasible rounding, a failed proof or an unchanged LP end
// the heuristic.
#include <cmath>

#include "env/env.hpp"
#include "mip/cuts/proofs/proof_cuts.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr double kNone = 1e75;
constexpr int kMaxRounds = 100;

}  // namespace

int heur_round_learn(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                     callback_context* cbctx, mip_node* node, int* found, double* objective, int thread) {
    (void)node;
    *found = 0;
    *objective = kNone;
    search_controls* c = ext->controls;
    const lp_data* d = problem->data;
    const std::int32_t n = d->ncols;
    if (n <= 0 || node_lp->data->ncols != n) return 0;
    ++c->heur_nesting;
    const double cutoff =
        state != nullptr && state->incumbents != nullptr ? inc_get_cutoff(env, state->incumbents) : kNone;
    env_array<double> x(env, n), values(env, n);
    env_array<std::int32_t> cols(env, n);
    env_array<char> kinds(env, n);
    int status = x.p == nullptr || values.p == nullptr || cols.p == nullptr || kinds.p == nullptr ? ZLMERR_NO_MEMORY : 0;
    heur_node_save save{};
    std::uint64_t work = 0;
    for (int round = 0; status == 0 && round < kMaxRounds; ++round) {
        double z = kNone;
        status = node_solve_relaxation(env, state, node_lp, ext, cbctx, d->ctype, 0, nullptr, nullptr, nullptr, &z, x.p);
        if (status == kNodeItLimit) status = 0;
        if (status != 0 || !lp_solution_primal_feasible(node_lp)) break;
        if (save.saved == 0 && (status = heur_node_save_take(env, node_lp, &save)) != 0) break;
        if (cutoff > z) {
            // An integral relaxation point is a solution as it stands.
            std::int32_t infeasible = 0;
            status = heur_lp_infeasibility(env, problem, node_lp, c->s.int_tol, &infeasible);
            if (status == 0 && infeasible == 0)
                status = heur_offer_lp_solution(env, state, problem, node_lp, ext, cbctx, 0, 0, &z, found, nullptr,
                                                objective, thread, 1);
            if (status != 0) break;
        }
        std::int32_t k = 0;
        for (std::int32_t j = 0; j < n; ++j) {
            if (d->ctype == nullptr || d->ctype[j] == 'C') continue;
            cols[k] = j;
            kinds[k] = 'B';
            values[k++] = std::floor(x[j] + 0.5);
        }
        work += 2 * static_cast<std::uint64_t>(n);
        if ((status = node_lp_tighten_bounds(env, node_lp, k, cols.p, kinds.p, values.p)) != 0) break;
        status = node_solve_relaxation(env, state, node_lp, ext, cbctx, d->ctype, 0, nullptr, nullptr, nullptr, &z,
                                       nullptr);
        if (status == kNodeItLimit) status = 0;
        if (status != 0) break;
        if (node_lp->status != ZLM_STAT_INFEASIBLE && node_lp->status != ZLM_STAT_ABORT_OBJ_LIM) break;
        // The rounding's proof is the lesson: a cut in the pools and in
        // this LP, against the rounded point.
        const std::int32_t rows = node_lp->data->nrows;
        status = sep_cover_mir_node(env, problem, node_lp, x.p, c, state, state->cut_set_shared, thread, 1);
        if (status != 0 || node_lp->data->nrows == rows) break;
        status = heur_node_lp_prepare(env, problem, state, node_lp, ext, cbctx, d->ctype, d->sos, d->indicators,
                                      &save, 0);
    }
    clk_charge_env(env, work);
    if (save.saved != 0)
        status = heur_node_lp_prepare(env, problem, state, node_lp, ext, cbctx, d->ctype, d->sos, d->indicators, &save,
                                      status);
    heur_node_save_free(env, &save);
    --c->heur_nesting;
    return status;
}

}  // namespace zelmo
