// Fix-and-propagate (heuristic code 33): the integer columns of the node
// are fixed one at a time in working copies of the node bounds, smallest
// domain first (then smallest |c|), each at its upper bound or, when
// propagation proves that infeasible, at its lower bound. A complete
// fixing is applied to the node LP; an integral LP solution below the
// cutoff is offered through the completion.
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/cuts/proofs/proof_cuts.hpp"
#include "mip/heur/fixing.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/heur/row_heur.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/progress.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr double kNone = 1e75;
// Widths are compared absolutely: a domain wider than this is a candidate, and one at or below it
// counts as fixed.
constexpr double kFixed = 1e-10;

}  // namespace

// Returns a position in cand, not a column index, or -1 when count is zero. One scan keeps the
// best so far, and the strict comparisons leave the earliest entry in place on a full tie. With
// ranges 1, 1, 3 and costs 5, -2, 0 the result is position 1: the second entry ties on range and
// wins on |c|, while the third loses on range before its cost is looked at.
std::int32_t heur_fix_choose(const std::int32_t* cand, std::int32_t count, const double* lb, const double* ub,
                             const double* c) {
    std::int32_t best = -1;
    double range = 0, cost = 0;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t j = cand[k];
        const double r = ub[j] - lb[j], a = std::fabs(c[j]);
        if (best < 0 || r < range || (r == range && a < cost)) best = k, range = r, cost = a;
    }
    return best;
}

// Works directly on node_lp, so its state is saved before the dive and handed back at the end. The
// return value is a status; running into an infeasible dive is not an error and just leaves *found
// at 0.
int heur_fix_propagate(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                       callback_context* cbctx, mip_node* node, int* found, double* objective, int thread) {
    (void)node;
    using namespace heur_fixing;
    search_controls* c = ext->controls;
    *found = 0;
    *objective = kNone;
    // Paired with the decrement at the end. Nothing in between returns from the function; failures
    // travel through status, and an early return would leave the count raised and skip the
    // cleanup.
    ++c->heur_nesting;
    const lp_data* d = problem->data;
    const std::int32_t n = d->ncols;
    detclock* ticks = clk_current(env);
    prop_state s{};
    prop_store store{};
    int status = prop_build(env, problem, &s, &store);
    env_array<double> nlb(env, n), nub(env, n), values(env, n);
    env_array<std::int32_t> cand(env, n), cols(env, n);
    env_array<char> kinds(env, n);
    if (status == 0 && (nlb.p == nullptr || nub.p == nullptr || values.p == nullptr || cand.p == nullptr ||
                        cols.p == nullptr || kinds.p == nullptr))
        status = ZLMERR_NO_MEMORY;
    double o = kNone;
    if (status == 0)
        status = node_solve_relaxation(env, state, node_lp, ext, cbctx, d->ctype, 0, nullptr, nullptr, nullptr, &o,
                                       nullptr);
    // Hitting the iteration limit is not a failure here; the primal feasibility test decides
    // whether the point is usable.
    if (status == kNodeItLimit) status = 0;
    heur_node_save save{};
    if (status == 0 && n > 0 && lp_solution_primal_feasible(node_lp)) status = heur_node_save_take(env, node_lp, &save);
    // save.saved gates the dive as well as the restoration at the end, so node_lp is tightened
    // only when there is a saved state to go back to.
    if (status == 0 && save.saved != 0) {
        s.epint = c->s.int_tol;
        status = heur_prop_setup(env, node_lp, &s, nullptr, c->s.int_tol, 1);
    }
    const double cutoff =
        state != nullptr && state->incumbents != nullptr ? inc_get_cutoff(env, state->incumbents) : kNone;
    std::uint64_t work = 4 * static_cast<std::uint64_t>(n);
    if (status == 0 && save.saved != 0) {
        // Untouched copies of the node bounds, used later to tell which fixings are new to the LP.
        std::memcpy(nlb.p, save.lb, sizeof(double) * static_cast<std::size_t>(n));
        std::memcpy(nub.p, save.ub, sizeof(double) * static_cast<std::size_t>(n));
        const double* cost = node_lp->data->obj;
        std::int32_t count = 0;
        for (std::int32_t j = 0; j < n; ++j)
            if (d->ctype != nullptr && d->ctype[j] != 'C' && std::fabs(s.ub[j] - s.lb[j]) > kFixed) cand[count++] = j;
        const std::int32_t initial = count;
        std::int32_t fixed = 0, fixings = 0;
        bool failed = false;
        std::int32_t best = heur_fix_choose(cand.p, count, s.lb, s.ub, cost);
        // Fixes column j at its upper ('U') or lower bound and propagates;
        // true when the box stays feasible and below the cutoff.
        auto fix = [&](std::int32_t j, char side) {
            // An infinite bound is rejected before anything is changed. A column without a finite
            // upper bound thus goes straight to its lower bound, and a free column fails on both
            // sides.
            if (side == 'U') {
                if (!(s.ub[j] < kPropBoundLimit)) return false;
                heur_prop_set(&s, j, 'L', s.ub[j]);
            } else {
                if (!(s.lb[j] > -kPropBoundLimit)) return false;
                heur_prop_set(&s, j, 'U', s.lb[j]);
            }
            double objmin = 0;
            return heur_prop_run(env, &s, cutoff, &objmin) == kPropFeasible;
        };
        while (best >= 0) {
            ++fixings;
            work += 3 + static_cast<std::uint64_t>(count);
            // Work is charged and the limits checked at every tenth fixing. Resetting work keeps
            // the final charge from counting it twice, and a nonzero status skips the LP phase but
            // still reaches the cleanup.
            if (fixings % 10 == 0) {
                clk_charge(ticks, work);
                work = 0;
                if ((status = lim_limit_status_for_mip(lim_check_termination(env))) != 0) break;
            }
            const std::int32_t j = cand[best];
            // The change count restarts for each column, so it measures this attempt alone.
            s.ch_count = 0;
            if (!fix(j, 'U')) {
                work += 3 * static_cast<std::uint64_t>(s.ch_count);
                heur_prop_undo(&s);
                // Earlier columns are not revisited: if both sides fail, the whole dive is given
                // up.
                if (!fix(j, 'D')) {
                    failed = true;
                    break;
                }
            }
            heur_prop_commit(&s);
            std::int32_t kept = 0;
            // Propagation may have fixed other columns too, so the entire list is compacted in
            // place. kept never passes k, so no unread entry is overwritten. If cand is {2, 5, 7}
            // and 5 and 7 are now fixed, {2} remains and fixed grows by 2.
            for (std::int32_t k = 0; k < count; ++k) {
                const std::int32_t q = cand[k];
                work += 3;
                if (std::fabs(s.ub[q] - s.lb[q]) <= kFixed) ++fixed, ++work;
                else cand[kept++] = q;
            }
            count = kept;
            if (fixed >= initial || count == 0) break;
            best = heur_fix_choose(cand.p, count, s.lb, s.ub, cost);
        }
        // Also true when there were no candidates to begin with; the LP is then solved again with
        // whatever fixings setup produced.
        if (status == 0 && !failed && count == 0) {
            std::int32_t k = 0;
            for (std::int32_t j = 0; j < n; ++j) {
                if (d->ctype == nullptr || d->ctype[j] == 'C' || s.lb[j] != s.ub[j]) continue;
                // Columns the node already fixes at this value need no bound change.
                if (nlb[j] == nub[j] && nlb[j] == s.lb[j]) continue;
                cols[k] = j;
                kinds[k] = 'B';
                values[k++] = s.lb[j];
            }
            work += 2 * static_cast<std::uint64_t>(n);
            status = node_lp_tighten_bounds(env, node_lp, k, cols.p, kinds.p, values.p);
            if (status == 0)
                status = node_solve_relaxation(env, state, node_lp, ext, cbctx, d->ctype, 0, nullptr, nullptr, nullptr,
                                               &o, c->x_work);
            if (status == kNodeItLimit) status = 0;
            // The fixings the LP refutes give a proof row: a cut against them
            // and global bounds.
            if (status == 0 && state->cuts.cover_mir != -1 && bc_lp_infeasible(node_lp) != 0)
                status = sep_cover_mir_node(env, problem, node_lp, nullptr, c, state, state->cut_set_shared, thread, 0);
            // With no incumbent store the cutoff is 1e75, so practically any objective passes.
            if (status == 0 && lp_solution_primal_feasible(node_lp) && o < cutoff) {
                std::int32_t infeasible = 0;
                status = heur_lp_infeasibility(env, problem, node_lp, c->s.int_tol, &infeasible);
                if (status == 0 && infeasible == 0)
                    status = heur_offer_lp_solution(env, state, problem, node_lp, ext, cbctx, 0, 0, &o, found, nullptr,
                                                    objective, thread, 1);
            }
        }
    }
    clk_charge(ticks, work);
    // Runs after errors as well, taking the current status and returning the one to report.
    if (save.saved != 0)
        status = heur_node_lp_prepare(env, problem, state, node_lp, ext, cbctx, d->ctype, d->sos, d->indicators, &save,
                                      status);
    heur_node_save_free(env, &save);
    prop_store_free(env, &store);
    --c->heur_nesting;
    return status;
}

}  // namespace zelmo
