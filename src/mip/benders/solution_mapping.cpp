// Moving solutions between the working problem, the master and the
// incumbent store: a working point as a master point (each eta column set
// to its subproblem's scaled objective), projection onto bounds, and the
// check and offer of a completed solution.
#include <algorithm>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/benders/benders.hpp"
#include "mip/incumbents/incumbent_offers.hpp"
#include "mip/mip.hpp"
#include "mip/mip_copies.hpp"
#include "mip/search/search.hpp"
#include "presolve/postsolve/postsolve_replay.hpp"
#include "problem/problem.hpp"
#include "runtime/det_order.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {
namespace {

// Either of these two parameters being nonzero makes bend_check_candidate repeat its test on the
// unpresolved problem.
constexpr int kParamRecheckUnpresolved = 2087;
constexpr int kParamNumericalEmphasis = 1083;

}  // namespace

// Both outputs are optional, and a null x or model returns before either is written, so the
// caller's arrays then keep their old contents.
void bend_map_to_master(zlmenv* env, const bend_model* model, const double* x, double* master_x, double* objective) {
    if (x == nullptr || model == nullptr) return;
    const lp_data* w = model->working->data;
    const std::int32_t n = w->ncols;
    const benders_decomposition* d = model->decomposition;
    std::uint64_t work = 0;
    if (master_x != nullptr) {
        const std::int32_t mcols = model->master->data->ncols;
        // The eta entries are built up with += below, so they must start from zero.
        std::fill(master_x, master_x + mcols, 0.0);
        const double sense = model->master->data->objsense;
        for (std::int32_t j = 0; j < n; ++j) {
            const std::int32_t b = model->column_block[j];
            if (b == 0) {
                master_x[model->local_column[j]] = x[j];
            } else if (d != nullptr && b <= d->count) {
                // Block 0 is the master itself and subproblem blocks count from 1, hence the shift
                // by one.
                const bend_subproblem* sp = d->subproblems[b - 1];
                // Dividing by the scale matches bend_subproblem_cut, which compares point[eta] *
                // scale with the subproblem's value. With sense 1 and scale 4, two columns of cost
                // 3 and 5 at values 2 and 1 give eta (6 + 5) / 4 = 2.75. A block with a negative
                // eta has no such column, and its cost is left out of master_x.
                if (sp->eta >= 0) master_x[sp->eta] += w->obj[j] * sense * x[j] / sp->scale;
            }
        }
        work += static_cast<std::uint64_t>(mcols) + 4 * static_cast<std::uint64_t>(n);
    }
    if (objective != nullptr) {
        // The offset is inside the sum that the sense multiplies: offset 10, costs adding up to 5
        // and sense -1 give -15.
        double sum = w->objoffset;
        for (std::int32_t j = 0; j < n; ++j) sum += w->obj[j] * x[j];
        *objective = w->objsense * sum;
        work += 2 * static_cast<std::uint64_t>(n);
    }
    clk_charge_env(env, work);
}

void bend_clamp_to_bounds(int n, double* x, const double* lower, const double* upper, detclock* counter) {
    // The upper bound is applied first, so the lower one wins if the two cross: bounds 3 and 2
    // give 3.
    for (int i = 0; i < n; ++i) x[i] = std::max(lower[i], std::min(upper[i], x[i]));
    // A negative n would turn into a huge unsigned charge without the max.
    if (counter != nullptr) clk_charge(counter, 3 * static_cast<std::uint64_t>(std::max(n, 0)));
}

// An infeasible point is reported through feasible with status 0, so the verdict counts only when
// the returned status is 0.
int bend_check_candidate(zlmenv* env, zlmlp* lp, zlmlp* unpresolved, const double* x, int* feasible) {
    const lp_data* d = lp->data;
    int ok = 0;
    int status = inc_check_solution(env, lp, d->ctype, d->sos, d->indicators, d->gencons, x, &ok);
    const bool recheck = param_int(env, kParamRecheckUnpresolved) != 0 || param_int(env, kParamNumericalEmphasis) != 0;
    // The second test runs only for a point that passed the first one, and only where unpresolved
    // is another problem that holds a presolve to map back through.
    if (status == 0 && ok != 0 && recheck && unpresolved != nullptr && unpresolved != lp &&
        lp_has_presolve(unpresolved)) {
        const lp_data* u = unpresolved->data;
        env_array<double> full(env, u->ncols);
        if (full.p == nullptr) return ZLMERR_NO_MEMORY;
        // x lives in the columns of lp, so it is expanded to the unpresolved columns first. The
        // check after it overwrites ok, and the point must therefore pass both.
        status = post_uncrush_x(env, unpresolved, full.p, x, u->ncols);
        if (status == 0)
            status = inc_check_solution(env, unpresolved, u->ctype, u->sos, u->indicators, u->gencons, full.p, &ok);
    }
    if (feasible != nullptr) *feasible = ok;
    return status;
}

int bend_submit_incumbent(zlmenv* env, zlmlp* lp, const double* x, int origin, mip_solve_state* search, int thread,
                          double objective, int flags) {
    // Offers from the workers of a search enter the store in the team's
    // deterministic order; outside a team the lock is no lock.
    const bool locked = search != nullptr && env->thread_ctx != nullptr;
    if (locked) {
        // A failed entry returns at once because there is nothing to leave. After it, errors are
        // carried in status rather than returned, so that each path reaches the matching leave
        // call.
        if (int rc = thr_det_enter_own(env->thread_ctx); rc != 0) return rc;
    }
    int status = 0;
    // The MIP extension and its solve state are created on demand, in this order, since the state
    // hangs off the extension.
    if (lp->mip == nullptr) status = mip_ext_create(env, lp);
    if (status == 0 && lp->mip->solve_state == nullptr) status = bc_state_create(env, lp, 0, 0, nullptr);
    mip_solve_state* state = status == 0 ? lp->mip->solve_state : nullptr;
    if (status == 0 && (state == nullptr || state->incumbents == nullptr)) status = ZLMERR_NO_MEMORY;
    if (status == 0) {
        // The counts come from the caller's search, while the store belongs to lp's own solve
        // state. Without a search they are passed as zero.
        const int restarts = search != nullptr ? search->summary.restarts : 0;
        const std::int64_t nodes = search != nullptr ? search->progress.nodes : 0;
        const std::int64_t iterations = search != nullptr ? search->progress.node_iterations : 0;
        int accepted = 0;
        // The accepted flag is not handed on: a return of 0 says that the offer went through
        // without error, not that the solution was taken.
        status = inc_submit(state->incumbents, env, lp, lp, state->pool, thread, objective, restarts, nodes, nodes,
                            iterations, origin, x, (flags & kBendSubmitStale) != 0 ? 1 : 0, 0, nullptr, 0, nullptr,
                            nullptr, (flags & kBendSubmitNoCutoff) != 0 ? 1 : 0, (flags & kBendSubmitCheck) != 0 ? 1 : 0,
                            &accepted);
    }
    if (locked) thr_det_leave_own(env->thread_ctx);
    return status;
}

}  // namespace zelmo
