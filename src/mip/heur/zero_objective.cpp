// Any feasible point first: the problem with its objective dropped is
// solved by a short MIP in a child environment, where every feasible
// point is optimal. For problems whose objective touches only part of the
// columns, the share variant solves with zero objective only the rows free
// of objective columns, fixes the columns without objective there, and
// optimises the objective columns over the rest in a second short MIP.
#include <algorithm>
#include <cmath>

#include "analysis/analysis.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "lpopt/mip_drivers.hpp"
#include "mip/heur/heur.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/heur/nbhd.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_results.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/node_log.hpp"
#include "mip/search/search.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Runs one or two node-limited MIPs in a child environment and turns a point they find into an
// offer for the caller's problem. Both entry points at the end forward to heur_zero_objective,
// which clones the problem, clears the objective and solves the clone through solve_values. The
// share path then uses that point only to fix columns and solves again with the real objective.
// Whatever point results is submitted directly or completed over the node LP. Two variables steer
// the flow: status carries errors, while go and have tell whether there is still something to do.
constexpr double kNone = 1e75;
constexpr std::int64_t kShortNodes = 100;
constexpr int kHiddenThreads = 2014;
constexpr int kHiddenPresolvePasses = 1071;
constexpr int kHiddenMipPresolve = 1138;
constexpr int kHiddenRootTaskLevel = 2149;
constexpr int kHiddenNoRootTask = 2132;

// Only the data check setting is read from the caller's env; everything else goes to the child, so
// the caller's parameters stay untouched.
void configure(zlmenv* env, zlmenv* child, int pump, int code35) {
    heur_submip_no_polish(child);
    param_set_int(child, ZLM_PARAM_SCRIND, 0);
    param_set_int(child, ZLM_PARAM_MIPDISPLAY, 0);
    param_set_int(child, kHiddenThreads, 1);
    // Any nonzero level becomes 1 in the child, so 2 is passed on as 1; a zero leaves the child's
    // own setting alone.
    if (param_int(env, ZLM_PARAM_DATACHECK) != 0) param_set_int(child, ZLM_PARAM_DATACHECK, 1);
    param_set_long(child, ZLM_PARAM_NODELIM, kShortNodes);
    param_set_int(child, ZLM_PARAM_FPHEUR, pump);
    param_set_int(child, ZLM_PARAM_STARTALG, 1);
    if (code35 != 0) {
        param_set_long(child, ZLM_PARAM_CUTPASS, -1);
        param_set_int(child, kHiddenPresolvePasses, 0);
        param_set_int(child, kHiddenMipPresolve, 0);
        param_set_int(child, kHiddenRootTaskLevel, -1);
        param_set_int(child, kHiddenNoRootTask, -1);
    }
    heur_submip_params(child);
    heur_submip_pool_off(child);
}

// Solves sub in child and reads its values into x; false when it ends
// without an optimal (here: any feasible) point.
bool solve_values(zlmenv* child, zlmlp* sub, double* x, int* status) {
    // The return value and status say different things: false with status 0 means that no optimal
    // point was reached, which ends the attempt without an error for the caller.
    const int rc = lpopt_drive_mip(child, sub, nullptr);
    *status = heur_submip_failure(rc);
    if (rc != 0) return false;
    if (sub->status != ZLMMIP_OPTIMAL && sub->status != ZLMMIP_OPTIMAL_TOL) return false;
    const std::int32_t n = sub->data->ncols;
    double ignored = 0;
    // An empty problem counts as solved without a read, since the column range would otherwise run
    // from 0 to -1.
    return n == 0 || inc_get_solution(child, sub, &ignored, x, nullptr, 0, -1, 0, n - 1) == 0;
}

}  // namespace

// Returns 0 both when a point is found and when the attempt is given up, so callers tell these
// apart by found. The function has a single exit, which keeps the nesting count, the saved node
// state and the child's problems balanced on failure too.
int heur_zero_objective(zlmenv* env, zlmlp* problem, mip_ext* ext, mip_solve_state* state, zlmlp* node_lp,
                        callback_context* cbctx, mip_node* node, int log_thread, int slot, int direct, int pump,
                        int code35, int share, int* found, double* objective) {
    int found_here = 0;
    double value = kNone;
    search_controls* c = ext->controls;
    const lp_data* d = problem->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    detclock* ticks = clk_current(env);
    std::uint64_t work = static_cast<std::uint64_t>(n);
    ++c->heur_nesting;
    env_array<double> x(env, n), lb(env, n), ub(env, n);
    env_array<std::int32_t> marks(env, m), colmap(env, n);
    int status = x.p == nullptr || lb.p == nullptr || ub.p == nullptr || marks.p == nullptr || colmap.p == nullptr
                     ? ZLMERR_NO_MEMORY
                     : 0;
    zlmenv* child = nullptr;
    zlmlp* clone = nullptr;
    zlmlp* sub = nullptr;
    heur_node_save save{};
    bool have = false;
    bool go = status == 0;
    std::int32_t objective_cols = 0;
    if (go && share != 0) {
        // The 1e-10 threshold decides what an objective column is. The row marking and the fixing
        // below use the same test, so a column is either kept free with its rows removed, or
        // solved and then fixed.
        for (std::int32_t j = 0; j < n; ++j) objective_cols += std::fabs(d->obj[j]) > 1e-10 ? 1 : 0;
        // Sharing runs only when a tenth to nine tenths of the columns carry objective: with 50
        // columns, 5 to 45 of them. The products are 64-bit so that large column counts do not
        // overflow.
        go = 10 * static_cast<std::int64_t>(objective_cols) >= n && 10 * static_cast<std::int64_t>(objective_cols) <= 9 * static_cast<std::int64_t>(n);
    }
    if (go) {
        status = bc_subenv_create(env, 0, &child);
        go = status == 0;
    }
    if (go) {
        configure(env, child, pump, code35);
        clone = lp_clone_full(child, problem, &status);
        go = status == 0 && clone != nullptr;
        if (go) status = lp_clear_obj(child, clone);
        go = go && status == 0;
    }
    if (go && share == 0) {
        have = solve_values(child, clone, x.p, &status);
    } else if (go) {
        // Rows touching an objective column leave the zero-objective solve.
        std::fill(marks.p, marks.p + m, 0);
        std::int32_t marked = 0;
        for (std::int32_t j = 0; j < n; ++j) {
            if (std::fabs(d->obj[j]) <= 1e-10) continue;
            for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
                // Counted before the mark is set, so a row met through several objective columns
                // counts once.
                if (marks[d->matind[p]] == 0) ++marked;
                marks[d->matind[p]] = 1;
            }
        }
        work += static_cast<std::uint64_t>(d->matbeg[n > 0 ? n - 1 : 0] + (n > 0 ? d->matcnt[n - 1] : 0));
        // At least half the rows must go, yet one must remain: with 7 rows, 4 to 6 marked rows
        // pass and 3 or 7 end the attempt with status 0.
        go = 2 * static_cast<std::int64_t>(marked) >= m && marked < m;
        if (go) status = lp_del_setrows(child, clone, marks.p);
        go = go && status == 0;
        if (go) go = solve_values(child, clone, x.p, &status);
        if (go) {
            const double* glb = state->global_lb != nullptr ? state->global_lb : d->lb;
            const double* gub = state->global_ub != nullptr ? state->global_ub : d->ub;
            for (std::int32_t j = 0; j < n; ++j) {
                lb[j] = glb[j], ub[j] = gub[j];
                if (std::fabs(d->obj[j]) > 1e-10) continue;
                // A value inside the global bounds makes both sides equal: bounds 0 and 10 with a
                // value of 3 give 3 and 3. Objective columns skipped above keep their full global
                // range.
                lb[j] = std::max(glb[j], x[j]);
                ub[j] = std::min(gub[j], x[j]);
            }
            // From here on only x is needed from the first solve; the same child environment is
            // used again for the second.
            lp_free(child, &clone);
            // Taken before the build, and undone by the restore at the end.
            if (node_lp != nullptr) status = heur_node_save_take(env, node_lp, &save);
            heur_submip_out out{colmap.p, nullptr, 0, 0};
            if (status == 0)
                status = heur_submip_build(env, child, problem, node_lp != nullptr ? node_lp : problem, &sub, d->sos, c->s.int_tol, d->indicators,
                                           d->ctype, d->obj, lb.p, ub.p, nullptr, nullptr, 0, 0, &out);
            go = status == 0 && out.infeasible == 0;
            // No infeasibility and no problem left to solve: the lower bounds themselves are the
            // point.
            if (go && sub == nullptr) {
                std::copy(lb.p, lb.p + n, x.p);
                have = true;
            } else if (go) {
                heur_submip_params(child);
                // Set after the shared parameters, so that this limit is the one in force for the
                // second solve.
                param_set_long(child, ZLM_PARAM_NODELIM, kShortNodes);
                env_array<double> xs(env, sub->data->ncols);
                double ignored = 0;
                // A node limit with an incumbent still gives a point.
                if (xs.p == nullptr) status = ZLMERR_NO_MEMORY;
                else if (solve_values(child, sub, xs.p, &status) ||
                         (status == 0 && inc_problem_has_incumbent(sub) &&
                          inc_get_solution(child, sub, &ignored, xs.p, nullptr, 0, -1, 0, sub->data->ncols - 1) == 0)) {
                    // Maps the smaller solution back: a colmap entry of 2 reads xs[2], a negative
                    // one marks a column absent from sub, which takes its bound.
                    for (std::int32_t j = 0; j < n; ++j) x[j] = colmap[j] >= 0 ? xs[colmap[j]] : lb[j];
                    have = true;
                }
            }
        }
    }
    if (status == 0 && have) {
        if (direct != 0) {
            lp_unscale(env, problem);
            status = heur_submit_point(env, state, problem, problem, c, slot, 1, 1, 0, x.p, &found_here, &value);
        } else {
            // The node LP is put back as it was, with or without a node.
            if (save.saved == 0 && node_lp != nullptr) status = heur_node_save_take(env, node_lp, &save);
            // Completing a point needs a node LP; a null one is an error here, but only once a
            // point has been found and direct is 0.
            if (node_lp == nullptr) status = ZLMERR_BAD_ARGUMENT;
            if (status == 0)
                status = heur_complete_fixed(env, state, problem, node_lp, ext, cbctx, x.p, 0, 0, nullptr, 0, nullptr,
                                             nullptr, nullptr, &found_here, nullptr, &value, log_thread < 0 ? 0 : log_thread);
        }
    }
    if (status == 0 && found_here != 0 && node != nullptr && log_thread >= 0 && state->nodelog != nullptr)
        status = mipprog_log_event(env, state->nodelog, state, c, node_lp, state->progress.nodes, value, 1,
                                   state->progress.node_iterations, 1);
    clk_charge(ticks, work);
    status = heur_nbhd_restore(env, problem, state, node_lp, ext, cbctx, &save, status);
    // Both problems were created in the child, so they are released before it is.
    if (sub != nullptr) lp_free(child, &sub);
    if (clone != nullptr) lp_free(child, &clone);
    bc_subenv_free(env, &child);
    // Written on failure as well: without a find the caller reads 0 and 1e75. Either pointer may
    // be null.
    if (found != nullptr) *found = found_here;
    if (objective != nullptr) *objective = value;
    --c->heur_nesting;
    return status;
}

// Passes pump 1 with code35 and share off. Here direct comes before slot, the reverse of
// heur_zero_objective; both are ints, so a swap would compile unnoticed.
int heur_zeroobj_worker(zlmenv* env, zlmlp* problem, mip_ext* ext, mip_solve_state* state, zlmlp* node_lp,
                        callback_context* cbctx, mip_node* node, int log_thread, int direct, int slot, int* found,
                        double* objective) {
    return heur_zero_objective(env, problem, ext, state, node_lp, cbctx, node, log_thread, slot, direct, 1, 0, 0,
                               found, objective);
}

// Passes pump 0 and code35 1, and is the entry point that lets its caller choose share.
int heur_zeroobj_code35(zlmenv* env, zlmlp* problem, mip_ext* ext, mip_solve_state* state, zlmlp* node_lp,
                        callback_context* cbctx, mip_node* node, int log_thread, int direct, int share, int slot,
                        int* found, double* objective) {
    return heur_zero_objective(env, problem, ext, state, node_lp, cbctx, node, log_thread, slot, direct, 0, 1, share,
                               found, objective);
}

}  // namespace zelmo
