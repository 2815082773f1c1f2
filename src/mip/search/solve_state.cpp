// The life of a problem's MIP solve state: allocation with the settings of
// the cut families, creation with the objective bound the column bounds
// imply, the guarded shared parts, and destruction in the order that frees
// borrowers' references before their owners' content.
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/core_presolve.hpp"
#include "mip/branch/branch.hpp"
#include "mip/branch/cutoff_table.hpp"
#include "mip/branch/node_division.hpp"
#include "mip/cuts/bound_rows/bound_row_store.hpp"
#include "mip/cuts/covers/cover.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/cuts/separators/mcf.hpp"
#include "mip/cuts/covers/row_pairs.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/heur/nbhd.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_records.hpp"
#include "mip/mip_results.hpp"
#include "mip/pool/pool.hpp"
#include "mip/pool/node_log.hpp"
#include "mip/pool/progress.hpp"
#include "mip/presolve/propagation/cone_record.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/presolve/propagation/propagate.hpp"
#include "mip/probing/clique_table.hpp"
#include "mip/search/tree/node_record.hpp"
#include "mip/search/tree/node_tree.hpp"
#include "mip/search/search.hpp"
#include "mip/search/search_ticks.hpp"
#include "mip/search/sos_maxima.hpp"
#include "mip/search/tree_run.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "runtime/locks.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

// A negative value switches the simulated failure off. A value k makes bc_state_alloc fail at the
// mutex of part k: with 2, parts 0 and 1 get their mutexes and the third attempt fails.
int bc_test_mutex_failure_after = -1;

namespace {

// Marks a missing lower bound and is also what bc_objective_bound returns when none exists. It
// differs from `kInf`, the size from which a column bound counts as infinite.
constexpr double kNoBound = -1e75;
constexpr double kInf = 1e20;
constexpr int kErrMutex = 1234;

constexpr int kCliques = 2003, kCovers = 2005, kFlowCovers = 2040, kImplBd = 2041, kProbe = 2042;
constexpr int kGubCovers = 2044, kFracCuts = 2049, kFlowPaths = 2051, kMirCuts = 2052, kDisjCuts = 2053;
constexpr int kMipEmphasis = 2058, kMiqcpStrat = 2110, kZeroHalf = 2111, kMcfCuts = 2134, kLandP = 2152;
constexpr int kLocalImplBd = 2181, kBqpCuts = 2195, kRltCuts = 2196;

// The value of x in [lb, ub] nearest to 0.
double nearest_to_zero(double lb, double ub) {
    // Gives the point where a square is smallest: [2, 5] yields 2, [-3, -1] yields -1 and [-1, 4]
    // yields 0.
    if (lb > 0) return lb;
    if (ub < 0) return ub;
    return 0;
}

// A product of two bounds, infinite bounds saturating at 1e20 by the signs
// of the factors; a zero factor gives 0.
double bound_product(double a, double b) {
    // Must come before the infinity test: 0 times 1e20 would otherwise reach the sign comparison
    // and come out as -1e20.
    if (a == 0 || b == 0) return 0;
    // Equal signs give 1e20, opposite signs -1e20: -2 with -1e20 gives 1e20, and -2 with 1e20
    // gives -1e20.
    if (std::fabs(a) >= kInf || std::fabs(b) >= kInf) return (a > 0) == (b > 0) ? kInf : -kInf;
    return a * b;
}

// The quadratic terms' least value over the box, added to bound; false
// when it has none.
bool add_quadratic_bound(const lp_data* d, const q_matrix* q, double sense, double* bound, std::uint64_t* work) {
    // `sense` turns a maximisation into a minimisation, so the loop looks for least values
    // throughout. When it returns false, `bound` may already hold part of the sum and must be
    // discarded, as bc_objective_bound does.
    for (std::int32_t t = 0; t < q->nnz_cols; ++t) {
        const std::int32_t k = q->col_list[t];
        const double lk = d->lb[k], uk = d->ub[k];
        if (q->diagonal) {
            *work += 3;
            const double v = sense * q->diag[k];
            if (v > 0) {
                // A positive coefficient is cheapest nearest to zero: v = 4 on [2, 5] adds 0.5 * 4
                // * 2 * 2 = 8.
                const double x = nearest_to_zero(lk, uk);
                *bound += 0.5 * v * x * x;
            } else if (v < 0) {
                // A negative coefficient falls without limit as x grows in either direction, so
                // one infinite side is enough to rule out a bound.
                if (lk <= -kInf || uk >= kInf) return false;
                // The least value lies at the end farthest from zero: v = -4 on [-3, 2] takes m =
                // 3 and adds -18.
                const double m = std::fmax(std::fabs(lk), std::fabs(uk));
                *bound += 0.5 * v * m * m;
            }
            continue;
        }
        *work += 5;
        const std::int64_t end = q->beg[k] + q->cnt[k];
        for (std::int64_t p = q->beg[k]; p < end; ++p) {
            *work += 4;
            const double v = sense * q->val[p];
            if (v == 0) continue;
            const std::int32_t j = q->ind[p];
            // A product over a box takes its extremes at the corners. Each entry is bounded on its
            // own, so the sum may lie below the true minimum but never above it, apart from
            // rounding. A square stored here is treated as two independent factors: on [-1, 4]
            // with v > 0 the pick is -4, though x * x cannot go below 0.
            const double c[4] = {bound_product(lk, d->lb[j]), bound_product(lk, d->ub[j]),
                                 bound_product(uk, d->lb[j]), bound_product(uk, d->ub[j])};
            double pick = c[0];
            for (double x : c) pick = v > 0 ? std::fmin(pick, x) : std::fmax(pick, x);
            // Only the harmful infinity ends the search: a smallest product of -1e20 with v > 0,
            // or a largest one of 1e20 with v < 0. Either would drive the term to minus infinity.
            if ((v > 0 && pick <= -kInf) || (v < 0 && pick >= kInf)) return false;
            *bound += 0.5 * v * pick;
        }
    }
    return true;
}

}  // namespace

void bc_state_load_cut_settings(zlmenv* env, mip_solve_state* state) {
    bc_cut_settings& c = state->cuts;
    c.covers = param_int(env, kCovers);
    c.bqp_cuts = param_int(env, kBqpCuts);
    c.rlt_cuts = param_int(env, kRltCuts);
    c.cliques = param_int(env, kCliques);
    c.flow_covers = param_int(env, kFlowCovers);
    c.flow_paths = param_int(env, kFlowPaths);
    c.implied_bounds = param_int(env, kImplBd);
    c.local_implied = param_int(env, kLocalImplBd);
    c.gub_covers = param_int(env, kGubCovers);
    c.gomory = param_int(env, kFracCuts);
    c.disjunctive = param_int(env, kDisjCuts);
    c.mir = param_int(env, kMirCuts);
    c.cover_family = param_int(env, kParamLocalCovers);
    c.tightening = param_int(env, kTightening);
    c.obj_disjunction = param_int(env, kObjDisjunction);
    c.zero_half = param_int(env, kZeroHalf);
    c.mcf = param_int(env, kMcfCuts);
    c.lift_project = param_int(env, kLandP);
    c.probing = param_int(env, kProbe);
    // One of the two settings must be nonnegative and different from 1. Covers -1 with mir 2 gives
    // `cover_mir` 0; covers 1 with mir -1 gives -1. It is computed from the values as read, before
    // the emphasis can change them.
    const bool in_use = (c.covers >= 0 && c.covers != 1) || (c.mir >= 0 && c.mir != 1);
    c.cover_mir = in_use ? 0 : -1;
    c.local_implied_factor = c.local_implied == 3 ? 0.01 : c.local_implied == 2 ? 0.05 : 1.0;
    // Emphasis 3 replaces only zeros, so an explicit setting, negative ones included, survives.
    // Families missing from the list below, such as probing and the disjunctive cuts, keep their
    // value here.
    if (param_int(env, kMipEmphasis) != 3) return;
    for (std::int32_t* w : {&c.cliques, &c.covers, &c.implied_bounds, &c.flow_covers, &c.cover_family, &c.mir,
                            &c.flow_paths, &c.gub_covers, &c.tightening, &c.obj_disjunction, &c.zero_half, &c.mcf,
                            &c.lift_project, &c.gomory})
        if (*w == 0) *w = 2;
    // Has to follow the loop, which may just have turned zeros into 2. With covers and mir both 0,
    // `cover_mir` is first 0 and ends as 1; with covers -1 and mir 0 it stays 0.
    if (c.covers == 2 && c.mir == 2) c.cover_mir = 1;
}

// The cut settings are read afresh from the parameters, so changes made in `state->cuts` since the
// last load are overwritten.
void bc_state_store_pass(zlmenv* env, mip_solve_state* state, std::int64_t restart_node_limit, double gap_fraction) {
    state->summary.restart_node_limit = restart_node_limit;
    state->summary.gap_fraction = gap_fraction;
    state->summary.search_mode = param_int(env, ZLM_PARAM_MIPSEARCH);
    bc_state_load_cut_settings(env, state);
}

// The node limit goes to two places, the pass summary and the checkpoint, and both must receive
// the same value.
void bc_state_reload_settings(zlmenv* env, mip_solve_state* state) {
    const std::int64_t limit = param_long(env, kRestartNodeLimit);
    bc_state_store_pass(env, state, limit, 0.3);
    // The restart checkpoint the tree search reads.
    bc_state_set_node_limit(state, limit);
}

// Builds a state that no problem refers to yet. The allocation is zeroed, and bc_state_destroy
// depends on that: on a failure halfway, members not yet created are null and the lock flags are
// unset.
mip_solve_state* bc_state_alloc(zlmenv* env, zlmlp* lp, int* status) {
    *status = 0;
    auto* s = static_cast<mip_solve_state*>(mem_env_calloc(env, 1, sizeof(mip_solve_state)));
    if (s == nullptr) {
        *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    bc_state_load_cut_settings(env, s);
    // Probing is left out of the emphasis loop because its default of 0 becomes 3 here, not 2.
    if (s->cuts.probing == 0 && param_int(env, kMipEmphasis) == 3) s->cuts.probing = 3;
    s->start_ticks = static_cast<std::int64_t>(bc_search_count(env));
    s->pass_start_ticks = s->start_ticks;
    s->tree_start_bound = kNoBound;
    s->start_time = clk_wall_seconds();
    s->fault = {0, -1};
    s->estimate_per_infeas = 0.5;
    s->estimate_per_frac = 0.5;
    s->reference_objective = 1e75;
    s->root_fractional = -1;
    s->root_bound = kNoBound;
    s->root_values[0] = s->root_values[1] = kNoBound;
    s->summary.best_bound = kNoBound;
    s->next_node = 1;
    s->best_bound = kNoBound;
    s->obj_max_range = 1e20;
    s->problem_cols = lp->data->ncols;
    // Here -1 stands apart from a genuine count of 0.
    s->binaries = s->integers = s->equality_rows = -1;
    s->root_cols = s->root_rows = -1;
    s->root_nonzeros = -1;
    s->propagation_cutoff = kNoBound;
    // Becomes 0 only for a quadratic objective type whose `kkt` is present. The null tests come
    // first because the chain follows `q_obj`.
    s->obj_propagation = lp_has_qobj_type(lp) && lp->q_obj != nullptr && lp->q_obj->kkt != nullptr ? 0 : 1;
    s->miqcp_relax_mode = param_int(env, kMiqcpStrat);
    s->pool_filter_phase = -1;
    s->pending_objective = 1e75;
    s->injected_objective = 1e75;
    s->proven_lower_bound = kNoBound;
    s->root_objective = kNoBound;
    s->bound_at_restart = kNoBound;
    // The checkpoint's usual branch: the pump and clique requests and the
    // restarts by fixed columns, stalls and a missing incumbent; a
    // nonpositive switch selects the cut-ratio branch instead.
    s->mode_switch = 1;
    for (int i = 0; i < kSharedParts; ++i) {
        const bool fail = bc_test_mutex_failure_after >= 0 && i >= bc_test_mutex_failure_after;
        // `self` is set only after a successful init, and bc_state_destroy compares it with the
        // mutex address. A failure at part 2 thus destroys the mutexes of parts 0 and 1 and leaves
        // the others alone.
        if (fail || pthread_mutex_init(&s->parts[i].mutex, nullptr) != 0) {
            *status = kErrMutex;
            bc_state_destroy(env, &s);
            return nullptr;
        }
        s->parts[i].self = &s->parts[i].mutex;
    }
    if (pthread_rwlock_init(&s->lock, nullptr) != 0) {
        *status = kErrMutex;
        bc_state_destroy(env, &s);
        return nullptr;
    }
    // Tells bc_state_destroy that the lock exists; without it a failed init would be followed by
    // destroying a lock that was never set up.
    s->lock_ready = 1;
    s->bound_value = 1e75;
    s->unsettled_bound = 1e75;
    // The progress records live with the state: a bound keeper without a
    // bound yet and empty condition statistics.
    s->bounds = mipprog_bound_create(env, status);
    // Each creator runs only while the status is 0, so the first error is the one reported, and
    // the check below releases whatever was made.
    if (*status == 0) s->kappa = mipprog_kappa_create(env, status);
    if (*status == 0) *status = heur_stats_create(env, &s->heur);
    heur_rand_init(env, &s->heur_random);
    if (*status != 0) {
        bc_state_destroy(env, &s);
        return nullptr;
    }
    return s;
}

// Works in the minimising sense and returns its result there: maximising x on [0, 10] gives c = -1
// and a bound of -10. The offset changes sign in the same way. A caller wanting the user's sense
// must multiply by the sense again.
double bc_objective_bound(zlmenv* env, const zlmlp* lp) {
    const lp_data* d = lp->data;
    const double sense = d->objsense < 0 ? -1.0 : 1.0;
    double bound = sense * d->objoffset;
    std::uint64_t work = 0;
    bool exists = true;
    for (std::int32_t j = 0; j < d->ncols && exists; ++j) {
        work += 2;
        const double c = sense * d->obj[j];
        // Without a type array the columns count as continuous.
        const char t = d->ctype != nullptr ? d->ctype[j] : 'C';
        if (c > 0) {
            // Columns of type S or N may also be 0, so a nonnegative lower bound cannot be relied
            // on: with c = 3 and lb = 4 the column adds 0, where a continuous one adds 12. A zero
            // cost adds nothing, even with infinite bounds.
            if (d->lb[j] <= -kInf) exists = false;
            else if (!((t == 'S' || t == 'N') && d->lb[j] >= 0)) bound += c * d->lb[j];
        } else if (c < 0) {
            if (d->ub[j] >= kInf) exists = false;
            else bound += c * d->ub[j];
        }
    }
    const q_matrix* q = lp->q_obj != nullptr ? lp->q_obj->q : nullptr;
    // Skipped once the linear part has no bound, since finite quadratic terms could not restore
    // one. The work done so far is charged either way.
    if (exists && q != nullptr && q->nnz > 0) exists = add_quadratic_bound(d, q, sense, &bound, &work);
    clk_charge_env(env, work);
    return exists ? bound : kNoBound;
}

int bc_state_create(zlmenv* env, zlmlp* lp, int mode, int flags, mip_solve_state* parent) {
    (void)parent;  // the statistics that would link to it belong to the search progress
    if (!lp_is_valid(lp) || lp->mip == nullptr) return ZLMERR_NULL_POINTER;
    mip_solve_state*& slot = lp->mip->solve_state;
    // An existing state is kept only if both it and the request have mode 0 and the lowest flag
    // bit is set; every other combination rebuilds from scratch.
    if (slot != nullptr && mode == 0 && slot->mode == 0 && (flags & 1) != 0) return 0;
    if (slot != nullptr) {
        // The braces end the hold before the new state is built, so the registry is not held
        // during the longer work below.
        thr_state_registry_hold hold;
        bc_state_destroy(env, &slot);
    }
    int status = 0;
    mip_solve_state* s = bc_state_alloc(env, lp, &status);
    if (s == nullptr) return status;
    s->mode = mode;
    const double bound = bc_objective_bound(env, lp);
    if (bound > kNoBound) s->best_bound = bound;
    // Until it is stored in the slot, `s` belongs to this function alone, so a failure destroys it
    // without the registry hold.
    status = pool_prepare(&s->pool, env, lp, 0);
    s->pool_filter_phase = pool_populate_phase(lp);
    if (status == 0) status = inc_store_create(env, lp, &s->incumbents);
    if (status != 0) {
        bc_state_destroy(env, &s);
        return status;
    }
    // Published whole: a look from another thread sees it only now.
    thr_state_registry_hold hold;
    slot = s;
    return 0;
}

// Empties the state but leaves the record, its mutexes and its lock in place. Counts are zeroed
// along with their arrays so that they never describe freed memory.
void bc_state_release_parts(zlmenv* env, mip_solve_state* state) {
    mem_free_env(env, &state->global_lb);
    mem_free_env(env, &state->global_ub);
    state->global_count = 0;
    branch_cft_free(env, &state->cutoff_table);
    branch_objective_row_free(env, &state->obj_bound_row);
    mem_free_env(env, &state->row_cut_flags);
    state->row_cut_flags_count = 0;
    rowpair_free(env, &state->row_pairs);
    // This slot lies outside the parts array, so slot_free does not know it and the release
    // routine is passed by hand, as for the cone record.
    bc_slot_set_with(env, &state->mcf_networks, nullptr, mcf_network_list_free_content);
    clq_free(env, &state->root_cliques);
    mpre_rowview_release(env, state);
    // Going through bc_part_set picks the right release routine for each slot, and a slot added
    // below `kSharedParts` is covered without a change here.
    for (int k = 0; k < kSharedParts; ++k) bc_part_set(env, state, k, nullptr);
    bc_slot_set(env, &state->clique_rows, nullptr);
    bc_slot_set_with(env, &state->cone_record_slot, nullptr, mpre_cone_free_content);
    bc_slot_set(env, &state->col_branch_row, nullptr);
    bc_slot_set(env, &state->dominance, nullptr);
    mpre_drop_row_structures(env, state);
    brow_store_free(env, &state->learned_rows);
    impl_link_forest_free(env, &state->link_forest);
    // The pointer is only dropped; nothing is freed through it.
    state->stats = nullptr;
}

// Also takes the partly built states of bc_state_alloc and bc_state_create. It takes no registry
// hold itself: callers hold the registry when the state is reachable through a problem.
void bc_state_destroy(zlmenv* env, mip_solve_state** state) {
    if (state == nullptr || *state == nullptr) return;
    mip_solve_state* s = *state;
    tree_free(env, s);
    // The node a search left to continue from goes with the state.
    node_free(env, &s->pending_node);
    mip_drop_lent_nodes(env, s);
    // The shared slots are emptied before the loop below destroys the mutexes embedded in them.
    bc_state_release_parts(env, s);
    sos_maxima_free(env, &s->sos_maxima);
    pool_free(env, &s->pool);
    inc_store_free(env, &s->incumbents);
    cpool_free(env, &s->user_cut_pool);
    cpool_free(env, &s->lazy_pool);
    cpool_set_free(env, &s->cut_set_shared);
    cpool_set_free(env, &s->cut_set_second);
    cpool_free(env, &s->purged_cuts);
    pc_table_free(env, &s->pc_table);
    branch_setpc_free(env, &s->set_pc);
    for (shared_part& p : s->parts)
        if (p.self == &p.mutex) pthread_mutex_destroy(&p.mutex);
    mipprog_kappa_free(env, &s->kappa);
    for (shared_counters*& r : s->shared_counts) mipprog_counters_free(env, &r);
    heur_stats_free(env, &s->heur);
    heur_delayed_free(env, s);
    col_locks_free(env, &s->col_locks);
    mipprog_bound_free(env, &s->bounds);
    nodelog_release(env, &s->nodelog);
    if (s->lock_ready) pthread_rwlock_destroy(&s->lock);
    // Comes last because everything above reads the record, and it is given the caller's pointer,
    // not the local copy.
    mem_free_env(env, state);
}

// An invalid problem or one without MIP data counts as nothing to free and returns 0, so the
// result does not tell whether a state existed.
int bc_state_free(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp) || lp->mip == nullptr) return 0;
    thr_state_registry_hold hold;
    bc_state_destroy(env, &lp->mip->solve_state);
    return 0;
}

int mip_has_solve_state(const zlmlp* lp) {
    return lp_is_valid(lp) && lp->mip != nullptr && lp->mip->solve_state != nullptr ? 1 : 0;
}

// Reports the value stored when the state was allocated, not the current parameter; without a
// state it gives 0.
int bc_miqcp_relax_mode(const mip_solve_state* state) { return state != nullptr ? state->miqcp_relax_mode : 0; }

}  // namespace zelmo
