// The search of a problem with general constraints (indicators, min, max,
// abs, piecewise-linear and the rest): the search itself knows rows,
// columns, integrality, sets and the compact table of one-column indicator
// implications, so it runs on a private copy where every general
// constraint has been rewritten into those, and its answer is carried back
// to the caller's problem on the caller's own columns: status, bound,
// incumbent and the solution pool. The copy's search runs under the
// caller's pool settings and, within populate, is a populate of the copy,
// so that populate on such a problem ends as on the same problem written
// with rows.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "analysis/analysis.hpp"
#include "gencons/gencons.hpp"
#include "mip/data/mipstart.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_copies.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/pool.hpp"
#include "mip/pool/populate.hpp"
#include "mip/pool/progress.hpp"
#include "mip/search/search.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// The populate limit from which populate always runs its second phase.
constexpr int kUnlimitedPopulate = 2100000000;

// The rewriting of every general constraint of p into rows, columns, sets
// and the compact table of indicator implications, which the search
// enforces itself: presolve turns into rows only the implications whose
// big-M coefficient is safe. The implied bounds the rewriting derives keep
// those coefficients small; on a private copy they are sound whether or
// not the search presolves, so they are derived either way.
int rewrite(zlmenv* env, zlmlp* p) {
    const int preind = param_int(env, ZLM_PARAM_PREIND);
    (void)param_set_int(env, ZLM_PARAM_PREIND, 1);
    const int rc = gc_linearise(env, p, nullptr, 0, 0, 0);
    (void)param_set_int(env, ZLM_PARAM_PREIND, preind);
    return rc;
}

// The best proven bound the copy's search left, in the minimisation sense.
double proven_bound(const mip_solve_state* s) {
    double b = std::max(s->best_bound, s->summary.best_bound);
    if (s->bounds != nullptr) b = std::max(b, mipprog_best_bound(s->bounds));
    // The tree's figures leave out the nodes the search dropped unsettled.
    return std::min(b, s->unsettled_bound);
}

// Status, counters, bound and incumbent of the searched copy, moved to the
// caller's problem. The incumbent's added columns first give the result
// columns their values (the restore steps of the rewriting, newest first),
// then only the caller's columns are kept: the rows and columns the
// rewriting added never reach the caller.
int take_answer(zlmenv* env, zlmlp* lp, zlmlp* copy) {
    lp->status = copy->status;
    const mip_solve_state* from = copy->mip != nullptr ? copy->mip->solve_state : nullptr;
    mip_solve_state* to = lp->mip != nullptr ? lp->mip->solve_state : nullptr;
    if (from == nullptr || to == nullptr) return 0;
    to->progress.nodes = from->progress.nodes;
    to->progress.node_iterations = from->progress.node_iterations;
    to->summary.best_bound = std::max(to->summary.best_bound, proven_bound(from));
    if (!inc_has_incumbent(from->incumbents) || !inc_has_x(from->incumbents)) return 0;
    const std::int32_t n = copy->data->ncols > 0 ? copy->data->ncols : 1;
    env_array<double> x(env, std::max(n, lp->data->ncols));
    if (x.p == nullptr) return ZLMERR_NO_MEMORY;
    std::fill(x.p, x.p + std::max(n, lp->data->ncols), 0.0);
    if (int rc = inc_copy_x(env, from->incumbents, x.p); rc != 0) return rc;
    if (int rc = gc_reform_restore(env, copy, x.p); rc != 0) return rc;
    const inc_provenance provenance{0, from->progress.nodes, inc_get_node_found(from->incumbents),
                                    from->progress.node_iterations, 0};
    int accepted = 0;
    return inc_store_if_better(env, to->incumbents, 0, inc_get_objective(from->incumbents), &provenance, x.p, 0,
                               &accepted);
}

// The caller's pool settings and solutions on the copy, whose search fills
// the copy's pool as the caller's search would fill the caller's: the
// filters (the copy's columns begin with the caller's), the caller's
// solutions completed over the added columns, and the counts the populate
// limit reads. Duplicates are told apart on the caller's columns alone: the
// added columns are taken for continuous ones, so that two points of the
// copy that are one point of the caller's count once, against the limit
// as in the caller's pool.
int carry_pool(zlmenv* env, zlmlp* lp, zlmlp* copy) {
    if (pool_capacity_param(env) <= 0) return 0;
    const pool_filter_set* from = pool_get_filter_set(lp, nullptr);
    const solution_pool* caller = pool_get_of_problem(lp, nullptr);
    const std::int32_t n = lp->data->ncols, nc = copy->data->ncols;
    if (from == nullptr || caller == nullptr || caller->ncols != n || nc < n) return 0;
    pool_filter_set* fs = nullptr;
    if (int rc = pool_filterset_get_or_create(&fs, env, copy); rc != 0) return rc;
    solution_pool* pool = nullptr;
    if (int rc = pool_prepare(&pool, env, copy, kPoolProblem); rc != 0) return rc;
    if (fs == nullptr || pool == nullptr || pool->ncols != nc) return ZLMERR_NO_MEMORY;
    for (std::int32_t i = 0; i < from->count; ++i) {
        const pool_filter* f = from->filters[i];
        const int rc = f->kind == kFilterDiversity
                           ? pool_add_divfilter(env, copy, f->lower, f->upper, f->n, f->ind, f->weights, f->values,
                                                nullptr)
                           : pool_add_rngfilter(env, copy, f->lower, f->upper, f->n, f->ind, f->values, nullptr);
        if (rc != 0) return rc;
    }
    std::int32_t discrete = 0;
    for (std::int32_t j = 0; j < nc; ++j) {
        pool->ctype[j] = j < n ? caller->ctype[j] : 'C';
        if (pool->ctype[j] != 'C') ++discrete;
    }
    pool->ndiscrete = discrete;
    env_array<double> x(env, std::max(nc, 1));
    if (x.p == nullptr) return ZLMERR_NO_MEMORY;
    for (int i = 0; i < caller->count; ++i) {
        std::copy(caller->solns[i], caller->solns[i] + n, x.p);
        std::fill(x.p + n, x.p + nc, 0.0);
        if (int rc = gc_reform_complete(env, copy, x.p); rc != 0) return rc;
        int outcome = 0;
        if (int rc = solnpool_add(env, copy, pool, x.p, 0, 0, caller->solns[i][n], &outcome); rc != 0) return rc;
    }
    pool->replaced = caller->replaced;
    pool->rejected = caller->rejected;
    pool->earlier = caller->earlier;
    return 0;
}

// Whether the pool holds a solution with x's values on every discrete
// column (its duplicate test's discrete part, the objective left aside).
bool assignment_held(const solution_pool* pool, const double* x) {
    for (int k = 0; k < pool->count; ++k) {
        const double* s = pool->solns[k];
        bool same = true;
        for (std::int32_t j = 0; j < pool->ncols && same; ++j) {
            const char t = pool->ctype[j];
            if (t == 'C') continue;
            const double tol = std::max(pool->epint, 1e-10);
            same = t == 'Z' ? (std::fabs(x[j]) > tol) == (std::fabs(s[j]) > tol)
                            : std::fabs(x[j] - s[j]) <= 2.0 * std::max((std::fabs(x[j]) + 1.0) * 1e-10, pool->epint);
        }
        if (same) return true;
    }
    return false;
}

// The copy's pool, which the copy's search left holding the caller's
// solutions with its own, becomes the caller's: each point through the
// restore steps of the rewriting onto the caller's columns, then tested on
// the caller's problem, general constraints included; one that fails is
// left out and counted as rejected. Its objective is the caller's at the
// restored point. The test is not counted on the deterministic clock.
int take_pool(zlmenv* env, zlmlp* lp, zlmlp* copy) {
    const solution_pool* from = pool_get_of_problem(copy, nullptr);
    solution_pool* to = pool_get_of_problem(lp, nullptr);
    const std::int32_t n = lp->data->ncols, nc = copy->data->ncols;
    if (from == nullptr || to == nullptr || from->ncols != nc || to->ncols != n || nc < n) return 0;
    pool_clear(env, to, pool_get_filter_set(lp, nullptr));
    env_array<double> x(env, std::max(nc, 1));
    if (x.p == nullptr) return ZLMERR_NO_MEMORY;
    env_array<unsigned char> failed(env, std::max(from->count, 1));
    if (failed.p == nullptr) return ZLMERR_NO_MEMORY;
    std::fill(failed.p, failed.p + std::max(from->count, 1), static_cast<unsigned char>(0));
    std::int32_t dropped = 0;
    double dropped_best = 1e75;
    const double sense = lp->data->objsense;
    for (int i = 0; i < from->count; ++i) {
        std::copy(from->solns[i], from->solns[i] + nc, x.p);
        if (int rc = gc_reform_restore(env, copy, x.p); rc != 0) return rc;
        int feasible = 0;
        double objective = 0.0;
        {
            const clk_suspend_guard uncounted(env);
            if (int rc = inc_check_reported(env, lp, lp->data->gencons, x.p, &feasible); rc != 0) return rc;
            objective = qual_objective_from_x(env, lp, x.p, nullptr);
        }
        // A point the copy held only to its own tolerances (a result a few
        // 1e-6 off its piecewise-linear function, where the copy met it
        // through several rows) is settled as the final check settles the
        // incumbent, and kept when it then holds.
        if (feasible == 0) {
            if (int rc = bc_settle_point(env, lp, x.p, &feasible); rc != 0) return rc;
            if (feasible != 0) {
                const clk_suspend_guard uncounted(env);
                objective = qual_objective_from_x(env, lp, x.p, nullptr);
            }
        }
        if (feasible == 0) {
            ++dropped;
            failed[i] = 1;
            continue;
        }
        int outcome = 0;
        if (int rc = solnpool_add(env, lp, to, x.p, 0, 0, objective, &outcome); rc != 0) return rc;
    }
    // What a dropped point costs populate's claims: a point whose discrete
    // values the pool holds in a point that passed loses no assignment,
    // and its value, a tolerance's gain over the kept one (a result 3.5e-6
    // off f beside the same assignment on f), proves nothing better; only
    // the others are lost.
    std::int32_t lost = 0;
    for (int i = 0; i < from->count && dropped > 0; ++i) {
        if (failed[i] == 0) continue;
        std::copy(from->solns[i], from->solns[i] + nc, x.p);
        if (int rc = gc_reform_restore(env, copy, x.p); rc != 0) return rc;
        if (assignment_held(to, x.p)) continue;
        ++lost;
        const clk_suspend_guard uncounted(env);
        dropped_best = std::min(dropped_best, sense * qual_objective_from_x(env, lp, x.p, nullptr));
    }
    to->replaced = from->replaced;
    to->rejected = from->rejected + dropped;
    to->earlier = from->earlier;
    to->restore_lost = lost;
    to->restore_lost_best = dropped_best;
    return 0;
}

// Populate on the copy, both phases in one: populate's second phase goes on
// with the tree of its first, and the copy, made afresh for each search of
// the caller's problem, has no tree to go on with. Run by the caller's
// phases one by one, the copy's second phase began without a state and
// was taken for a new optimization (its cheap points, or the starts
// rebuilt from the first phase's solutions, met a bound that the column
// bounds alone may give, closed the gap before any search and ended with
// one solution). The copy's populate counts its limit past the solutions
// its pool holds, the caller's: the caller's populate has counted them
// into the limit already.
int populate_copy(zlmenv* env, zlmlp* lp, zlmlp* copy) {
    const int limit = param_int(env, ZLM_PARAM_POPULATELIM);
    const solution_pool* caller = pool_get_of_problem(lp, nullptr);
    const int held = caller != nullptr ? pool_count(caller) : 0;
    if (limit < kUnlimitedPopulate) (void)param_set_int(env, ZLM_PARAM_POPULATELIM, std::max(limit - held, 0));
    const int rc = populate_run(env, copy);
    (void)param_set_int(env, ZLM_PARAM_POPULATELIM, limit);
    return rc;
}

// The caller's MIP starts, which the search of the rewritten copy processes
// as its own: the copy's columns begin with the caller's, so a start keeps
// its entries; a start that gives every caller column a value is completed
// over the columns the rewriting added, as the rewriting completes a point,
// so that its check sees a whole point of the copy. Names, effort levels
// and the check-only mode go with them.
int carry_starts(zlmenv* env, zlmlp* lp, zlmlp* copy) {
    const mipstart_set* set = mst_of(lp);
    if (set == nullptr || set->count == 0 || copy->mip == nullptr) return 0;
    const std::int32_t n = lp->data->ncols, nc = copy->data->ncols;
    env_array<double> x(env, std::max(nc, 1));
    env_array<int> ind(env, std::max(nc, 1)), seen(env, std::max(n, 1));
    if (x.p == nullptr || ind.p == nullptr || seen.p == nullptr) return ZLMERR_NO_MEMORY;
    std::uint64_t work = 0;
    for (int i = 0; i < set->count; ++i) {
        const std::int32_t count = set->entry_count[i];
        const std::int32_t* cols = set->col_index[i];
        const double* vals = set->col_value[i];
        std::fill(seen.p, seen.p + n, 0);
        std::int32_t distinct = 0;
        for (std::int32_t k = 0; k < count; ++k) {
            const std::int32_t j = cols[k];
            if (j < 0 || j >= n || std::fabs(vals[k]) >= 1e19 || seen.p[j] != 0) continue;
            seen.p[j] = 1;
            x.p[j] = vals[k];
            ++distinct;
        }
        work += static_cast<std::uint64_t>(count) + static_cast<std::uint64_t>(n);
        std::int32_t len = 0;
        const double* values = vals;
        const int* index = cols;
        if (distinct == n && nc > n) {
            std::fill(x.p + n, x.p + nc, 0.0);
            if (int rc = gc_reform_complete(env, copy, x.p); rc != 0) return rc;
            for (std::int32_t j = 0; j < nc; ++j) ind.p[j] = j;
            len = nc;
            values = x.p;
            index = ind.p;
        } else {
            len = count;
        }
        const std::int64_t beg = 0;
        const char* name = set->names != nullptr ? mst_display_name(env, lp, i) : nullptr;
        char* names[1] = {const_cast<char*>(name)};
        if (int rc = mst_add(env, copy, 1, len, &beg, index, values, nullptr, name != nullptr ? names : nullptr);
            rc != 0)
            return rc;
        mipstart_set* to = mst_of(copy);
        mst_set_effort(to, to->count - 1, set->effort_level[i]);
    }
    if (mipstart_set* to = mst_of(copy); to != nullptr) to->check_only = set->check_only;
    clk_charge_env(env, work);
    return 0;
}

}  // namespace

bool bc_needs_linearised_search(const zlmlp* lp) {
    if ((lp->copy_mark & kLpLinearised) != 0) return false;
    const gc_store* g = lp->data->gencons;
    if (g == nullptr || g->linearised != 0) return false;
    for (std::int32_t k = 0; k < g->nlists; ++k)
        if (g->lists[k].count > 0) return true;
    return false;
}

int bc_search_linearised(zlmenv* env, zlmlp* lp) {
    int rc = 0;
    zlmlp* copy = gc_presolve_copy(env, lp, &rc);
    if (copy == nullptr) return rc != 0 ? rc : ZLMERR_NO_MEMORY;
    rc = rewrite(env, copy);
    // A working copy is rewritten in place and searched by the caller.
    if (copy == lp) return rc;
    if (rc == 0) rc = carry_starts(env, lp, copy);
    if (rc == 0) rc = carry_pool(env, lp, copy);
    const int phase = pool_populate_phase(lp);
    const bool carried = rc == 0;
    if (rc == 0) rc = phase == 1 || phase == 2 ? populate_copy(env, lp, copy) : bc_mip_setup(env, copy);
    if (rc == 0) rc = take_answer(env, lp, copy);
    if (rc == 0) rc = take_pool(env, lp, copy);
    // A search of the copy that failed may still hold a point: a MIP start
    // it checked, or one it found before the failure. The caller keeps it,
    // under the status of a failed search with a solution; the failure is
    // still the answer. Without room to carry it the failure stands alone.
    if (carried && (rc >= 1000 || rc <= -1000) && rc != ZLMERR_NO_MEMORY && rc != -ZLMERR_NO_MEMORY) {
        const int taken = take_answer(env, lp, copy);
        if (taken == 0) (void)take_pool(env, lp, copy);
        lp->status = taken == 0 && inc_problem_has_incumbent(lp) ? ZLMMIP_FAIL_FEAS : ZLMMIP_FAIL_INFEAS;
    }
    lp_free(env, &copy);
    return rc;
}

}  // namespace zelmo
