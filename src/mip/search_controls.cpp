// The search controls of one MIP run: the MIP parameters copied into one
// record, automatic settings and the MIP emphasis resolved into concrete
// values, the caller's control callbacks, and the work arrays the search
// needs at every node, allocated once per run.
#include <algorithm>
#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/benders/benders.hpp"
#include "mip/bound_change_list.hpp"
#include "mip/cut_sets.hpp"
#include "mip/branch/branch.hpp"
#include "mip/cuts/bound_rows/bound_row_store.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/cuts/generators/cutgen.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/mip.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "mip/search/nodes/node_workspace.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/detclock.hpp"
#include "runtime/threads_count.hpp"
#include "runtime/arena.hpp"


namespace zelmo {

// Builds, refreshes and frees the search_controls record that hangs off a problem's MIP extension.
// Creation flushes pending problem changes, drops the previous record, attaches a zeroed one,
// resolves the parameters into its settings, copies the callbacks and then allocates work arrays
// sized by the problem's counts and by the resolved settings. One return code runs through the
// whole build, so after a failure the remaining allocations are skipped and the partly built
// record goes through the normal free routine. The set of shared bound rows follows the solve
// state's current long-row store and is fitted by a function that creation also calls.
int ind_count(zlmenv* env, zlmlp* lp);
int qcp_get_num_qconstrs(zlmenv* env, zlmlp* lp);
// The MIQCP relaxation mode of a solve state (odd: nodes solved as QCPs).
int bc_miqcp_relax_mode(const mip_solve_state* state);

namespace {

// Parameter identifiers read here.
constexpr int kBrDir = 2001, kBtTol = 2002, kEpInt = 2010, kMipDisplay = 2012, kMipInterval = 2013;
constexpr int kIntSolLim = 2015, kNodeFileInd = 2016, kNodeLim = 2017, kNodeSel = 2018, kMipOrdInd = 2020;
constexpr int kSubAlg = 2026, kVarSel = 2028, kHeurFreq = 2031, kRelaxPreInd = 2034, kStrongItLim = 2046;
constexpr int kMipEmphasis = 2058, kDiveType = 2060, kRinsHeur = 2061, kSubMipNodeLim = 2062;
constexpr int kRepairTries = 2067, kHidden2070 = 2070, kHidden2089 = 2089, kHidden2090 = 2090;
constexpr int kMipSearch = 2109, kHidden2117 = 2117, kHidden2133 = 2133, kMipKappaStats = 2137;
constexpr int kPPriInd = 1029, kDPriInd = 1009, kMemoryEmphasis = 1082, kNumericalEmphasis = 1083;

constexpr int kAlgAuto = 0, kAlgDualSimplex = 2, kAlgBarrierIpm = 4;
constexpr int kVarSelMaxInfeas = 1, kVarSelPseudo = 2, kVarSelStrong = 3, kVarSelPseudoReduced = 4;
constexpr int kNodeSelBestBound = 1, kNodeSelBestEst = 2;
// The default of the backtracking tolerance: the emphasis adjusts only
// that exact value, never a caller's own setting.
constexpr double kBtTolDefault = 0.9999;

// Strong branching counts here too. The answer decides both which selections QCP nodes refuse and
// whether the pseudo-cost arrays are allocated.
bool pseudo_kind(int v) { return v == kVarSelPseudo || v == kVarSelStrong || v == kVarSelPseudoReduced; }

// Does nothing once *rc is set, so a row of calls needs no checks in between and the first error
// survives. A count of zero or less still asks for one element, so a NULL result can only mean
// that memory ran out.
template <class T>
void take(zlmenv* env, T** p, std::int64_t n, int* rc) {
    if (*rc != 0) return;
    *p = blk_alloc<T>(env_allocator(env), n > 0 ? n : 1);
    if (*p == nullptr) *rc = ZLMERR_NO_MEMORY;
}

// The order matters: parameters are copied first, then automatic values are resolved, then the MIP
// emphasis adjusts the results, and the memory emphasis comes after that. Later steps read some
// parameters again, because the resolved field no longer shows whether the caller had left it
// automatic.
void resolve_settings(zlmenv* env, zlmlp* lp, bool qcp_relax, search_settings* s) {
    const int subalg = param_int(env, kSubAlg);
    s->dynamic_search = param_int(env, kMipSearch) == 2;
    s->branch_dir = param_int(env, kBrDir);
    s->dive_type = param_int(env, kDiveType);
    s->search_aux = 0;
    s->heur_freq = param_long(env, kHeurFreq);
    s->display_level = param_int(env, kMipDisplay);
    // Display level 5 overrides the caller's interval with 1.
    s->display_interval = s->display_level == 5 ? 1 : param_long(env, kMipInterval);
    s->node_file = param_int(env, kNodeFileInd);
    s->p2133 = param_long(env, kHidden2133);
    s->node_limit = param_long(env, kNodeLim);
    s->use_order = param_int(env, kMipOrdInd);
    s->solution_limit = param_long(env, kIntSolLim);
    // Remembers that the algorithm was not the caller's choice; node_alg itself holds a resolved
    // value from here on.
    s->node_alg_auto = subalg == 0;
    if (subalg != 0)
        s->node_alg = subalg;
    else if (lp->qconstrs != nullptr) {
        // With quadratic constraints the barrier is fixed only when nodes are solved as QCPs, and
        // the automatic flag is then cleared. Otherwise node_alg stays 0 and the flag stays set.
        s->node_alg = qcp_relax ? kAlgBarrierIpm : kAlgAuto;
        if (qcp_relax) s->node_alg_auto = 0;
    } else {
        s->node_alg = kAlgDualSimplex;
    }
    s->relax_presolve = param_int(env, kRelaxPreInd);
    // Automatic means on when more than a tenth of the columns are binary or integer: of 100
    // columns, 11 integral ones give 110 > 100 and switch it on, while 10 give 100 and leave it
    // off. The 64-bit sum keeps the multiplication from overflowing.
    if (s->relax_presolve == -1) {
        const std::int64_t integral = static_cast<std::int64_t>(mip_num_bin(env, lp)) + mip_num_int(env, lp);
        s->relax_presolve = 10 * integral > lp->data->ncols ? 1 : 0;
    }
    s->node_select = param_int(env, kNodeSel);
    s->var_select = param_int(env, kVarSel);
    s->kappa_level = param_int(env, kMipKappaStats);
    s->strong_it_limit = param_long(env, kStrongItLim);
    s->p2117 = param_long(env, kHidden2117);
    s->repair_tries = param_long(env, kRepairTries);
    const std::int64_t rins = param_long(env, kRinsHeur);
    // 0 becomes -1 and -2 becomes 100; other values pass unchanged. The raw value stays in rins,
    // because emphasis 4 must still recognise the 0.
    s->rins_freq = rins == 0 ? -1 : rins == -2 ? 100 : rins;
    s->p2089 = param_long(env, kHidden2089);
    s->p2090 = param_long(env, kHidden2090);
    s->submip_node_limit = param_long(env, kSubMipNodeLim);
    // The _cur fields start equal to the configured value, which stays beside them unchanged;
    // int_tol_cur below does the same.
    s->submip_node_limit_cur = s->submip_node_limit;
    s->primal_pricing_auto = param_int(env, kPPriInd) == 0;
    s->dual_pricing_auto = param_int(env, kDPriInd) == 0;
    s->p2070 = param_int(env, kHidden2070);
    s->int_tol = param_dbl(env, kEpInt);
    s->int_tol_cur = s->int_tol;
    // Needs an integrality tolerance strictly below the feasibility tolerance and a problem
    // without lazy constraints; equal tolerances give 0.
    s->exact_rounding = s->int_tol < param_dbl(env, ZLM_PARAM_EPRHS) && mip_num_lazy(lp) == 0 ? 1 : 0;
    s->backtrack = param_dbl(env, kBtTol);

    // Variable selection: nodes solved as QCPs have no pseudo-costs.
    if (lp->qconstrs != nullptr && qcp_relax) {
        // A pseudo-cost rule the caller asked for is replaced with a warning, while the automatic
        // 0 in the branch below changes silently. Both end as maximum infeasibility, so no
        // pseudo-cost arrays are allocated later.
        if (pseudo_kind(s->var_select)) {
            chan_print(env, env->channel[kChanWarning],
                       "Warning: Variable selection %d not available for solving MIQCP\n"
                       "   problems using QCP relaxation.\n",
                       s->var_select);
            s->var_select = kVarSelMaxInfeas;
        } else if (s->var_select == 0) {
            s->var_select = kVarSelMaxInfeas;
        }
    } else if (s->var_select == 0) {
        s->var_select = kVarSelPseudo;
    }

    // Emphasis values other than 1 to 4 leave the settings as resolved so far.
    switch (param_int(env, kMipEmphasis)) {
        case 1:
            // The parameter is read again because var_select no longer tells an automatic 2 from a
            // requested one. A 0 that became 2 turns into 4, a caller's own 2 stays, and the 1
            // chosen for QCP nodes is not touched.
            if (param_int(env, kVarSel) == 0 && s->var_select == kVarSelPseudo) s->var_select = kVarSelPseudoReduced;
            if (s->node_select == kNodeSelBestBound) s->node_select = kNodeSelBestEst;
            if (s->backtrack == kBtTolDefault) s->backtrack = 1.0;
            break;
        case 2:
            if (s->backtrack == kBtTolDefault) s->backtrack = 0.01;
            // Only a limit of 0 is replaced, here and under emphasis 3; a nonzero limit from the
            // caller is kept.
            if (s->strong_it_limit == 0) s->strong_it_limit = 100;
            break;
        case 3:
            if (s->backtrack == kBtTolDefault) s->backtrack = 0.0;
            if (s->strong_it_limit == 0) s->strong_it_limit = 100000;
            break;
        case 4:
            // A heuristic frequency of -1 keeps both this and the p2089 adjustment below from
            // applying. Otherwise the -1 that rins_freq got from a parameter of 0 becomes 100.
            if (rins == 0 && s->heur_freq != -1) s->rins_freq = 100;
            if (param_int(env, kDiveType) == 0) s->dive_type = 3;
            if (param_long(env, kHidden2089) == 0 && s->heur_freq != -1) s->p2089 = 20000;
            if (param_long(env, kRepairTries) == 0) s->repair_tries = 10;
            break;
        default:
            break;
    }
    // Runs after the MIP emphasis. An explicit relaxation presolve setting survives and only the
    // automatic choice is forced to 0, whereas a node file setting of 1 becomes 3 in either case.
    if (param_int(env, kMemoryEmphasis) != 0) {
        if (param_int(env, kRelaxPreInd) == -1) s->relax_presolve = 0;
        if (s->node_file == 1) s->node_file = 3;
    }
    // After this step the level is never 0: an automatic level becomes 1 under numerical emphasis
    // and -1 without it.
    if (s->kappa_level == 0) s->kappa_level = param_int(env, kNumericalEmphasis) != 0 ? 1 : -1;
}

void copy_callbacks(zlmenv* env, search_callbacks* cb) {
    cb_any_fn fn = nullptr;
    void* handle = nullptr;
    // Each query writes into the same two locals. Only the function pointer is kept; the handle is
    // not stored in the record.
    auto get = [&](int which) {
        lim_get_mip_control_callback(env, which, &fn, &handle);
        return fn;
    };
    cb->branch = get(kCbBranch);
    cb->branch_nosoln = get(kCbBranchNoSolution);
    cb->lazy = get(kCbLazyConstraint);
    cb->usercut = get(kCbUserCut);
    cb->node = get(kCbNode);
    cb->heuristic = get(kCbHeuristic);
    cb->incumbent = get(kCbIncumbent);
    cb->solve = get(kCbSolve);
}

}  // namespace

// Puts the adaptive values of every heuristic code back to their start; creation uses it to
// initialise them.
void mip_controls_reset_fractions(search_controls* c) {
    for (int k = 0; k < kHeurCodes; ++k) {
        c->heur_fraction[k] = 0.8;
        c->heur_fraction_step[k] = 0.15;
        c->heur_free_scale[k] = 1.0;
        c->heur_last_easy[k] = 0;
    }
}

// Also takes a record whose creation stopped halfway: it was allocated zeroed, so members not
// reached yet are still NULL. A NULL controls or *controls is accepted, which lets creation call
// this without checking for an earlier record.
void mip_controls_free(zlmenv* env, search_controls** controls) {
    if (controls == nullptr || *controls == nullptr) return;
    search_controls* c = *controls;
    mem_allocator* a = env_allocator(env);
    mem_free_and_null(a, &c->x_work);
    mem_free_and_null(a, &c->pc_up);
    mem_free_and_null(a, &c->pc_down);
    mem_free_and_null(a, &c->pc_count_up);
    mem_free_and_null(a, &c->pc_count_down);
    mem_free_and_null(a, &c->int_work);
    for (auto& p : c->int_work8) mem_free_and_null(a, &p);
    mem_free_and_null(a, &c->trial_stamp);
    mem_free_and_null(a, &c->trial_mark);
    mem_free_and_null(a, &c->trial_down_cost);
    mem_free_and_null(a, &c->trial_up_cost);
    mem_free_and_null(a, &c->ind_posmap);
    for (auto& p : c->row_work) mem_free_and_null(a, &p);
    for (auto& p : c->col2_work) mem_free_and_null(a, &p);
    mem_free_and_null(a, &c->rowcol_marks);
    mem_free_and_null(a, &c->col_marks);
    mem_free_and_null(a, &c->saved_cstat);
    mem_free_and_null(a, &c->saved_rstat);
    mem_free_and_null(a, &c->saved_duals);
    // The callback's created children first: their array has its own room.
    branch_children_free(env, &c->branch_children, std::max(c->cb_created_capacity, 1));
    branch_controls_free(env, c);
    mem_free_and_null(a, &c->root_x);
    // These buffers go back to scratch with the column length they were sized by, so this has to
    // happen before scratch itself is freed below.
    for (auto& p : c->work8) wbuf_put_dbl(c->scratch, &p, c->col_len);
    for (auto& p : c->work8) mem_free_and_null(a, &p);
    wbuf_free(env, &c->scratch);
    node_bdlist_free(env, &c->bounds_first);
    node_bdlist_free(env, &c->bounds_second);
    node_bdlist_free(env, &c->ind_bounds);
    node_lp_content_free(env, c);
    node_ws_free(env, &c->workspace);
    cpool_free(env, &c->local_cut_pool);
    mem_free_and_null(a, &c->bqp_interior);
    cutgen_row_cache_free(env, &c->cutgen_rows);
    cpool_free(env, &c->callback_pool);
    cut_free_bound_row_set(env, &c->bound_rows);
    cut_free_bound_row_set(env, &c->bound_rows_shared);
    bend_controls_detach(env, c);
    // Last, because the calls above still read c. It also clears the owner's pointer, so a second
    // call returns at once.
    mem_free_and_null(a, controls);
}

// Call it again when the state's current store changes. A NULL state counts as having no store.
int mip_controls_sync_bound_rows(zlmenv* env, mip_solve_state* state, search_controls* c) {
    const auto* store =
        state != nullptr ? static_cast<const bound_row_store*>(state->long_row_store.current) : nullptr;
    // Without a store the shared set is dropped, so no rows of an earlier store stay behind, and
    // this counts as success.
    if (store == nullptr) {
        cut_free_bound_row_set(env, &c->bound_rows_shared);
        return 0;
    }
    // The set is created on first need with the store's column count; later calls keep it and only
    // fit it to the store.
    if (c->bound_rows_shared == nullptr) {
        if (int rc = brow_set_create(env, &c->bound_rows_shared, store->ncols, 0, 1); rc != 0) return rc;
    }
    return brow_set_fit_store(env, c->bound_rows_shared, store);
}

// The validity test comes first because lp->mip may be read only from a valid problem.
int mip_controls_create(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp) || lp->mip == nullptr) return ZLMERR_NULL_POINTER;
    return mip_controls_create_in(env, lp, lp->mip);
}

// Builds the record in the given extension x, which need not be the problem's own. Failing the
// checks or the flush leaves an existing record in place; any later failure leaves x->controls
// NULL.
int mip_controls_create_in(zlmenv* env, zlmlp* lp, mip_ext* x) {
    detclock* counter = env != nullptr ? clk_current(env) : clk_dummy_counter();
    if (!lp_is_valid(lp) || x == nullptr) return ZLMERR_NULL_POINTER;
    // The work arrays are sized by the stored counts: nothing may wait.
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    // Read after the flush, since the flush may change the counts that size everything below.
    const lp_data* d = lp->data;
    const std::int32_t nrows = d->nrows;
    const std::int32_t ncols = d->ncols;
    mip_controls_free(env, &x->controls);
    auto* c = static_cast<search_controls*>(mem_calloc(env_allocator(env), 1, sizeof(search_controls)));
    if (c == nullptr) return ZLMERR_NO_MEMORY;
    // Attached before it is complete, so the error path at the end can release it through
    // x->controls.
    x->controls = c;
    c->bqp_word = -1;

    // Only the lowest bit of the mode counts, so modes 1 and 3 both give QCP nodes. The mode is
    // asked for only when there are quadratic constraints.
    const bool qcp_relax =
        lp->qconstrs != nullptr && (bc_miqcp_relax_mode(x->solve_state) & 1);
    resolve_settings(env, lp, qcp_relax, &c->s);
    copy_callbacks(env, &c->cb);
    // The user-cut callback runs in the cut loop until something (a
    // sub-solve, a relaxation mode) switches it off.
    c->cut_callback_on = 1;
    clk_timer_start(env, &c->run_timer);
    c->node_objective = -1e37;
    c->ncols = ncols;
    c->last_key = -1;
    for (auto& k : c->keys) k = -1;
    c->best_seen = -1e75;
    c->saved_dual_objective = -1e75;
    c->infeas_count = -1;
    c->next_seqnum = 1;
    c->seqnum_step = 1;
    mip_controls_reset_fractions(c);
    c->heur_random = {};
    // The current state and the remembered start are both the environment's seed, so equal seeds
    // begin the same random sequence.
    c->heur_random.state = c->heur_random.start = static_cast<std::uint64_t>(env->random_seed);
    c->heur_random.value = 0.5;
    // Taken from the resolved settings, so it has to follow resolve_settings.
    c->node_heur_skip = c->s.p2070;

    const sos_data* sos = d->sos;
    const std::int32_t nsos = sos != nullptr ? sos->count : 0;
    // The larger of column capacity and column count: capacity 120 with 100 columns gives 120.
    // Freeing hands the work8 buffers back with this same length.
    c->col_len = d->colcap > ncols ? d->colcap : ncols;
    int rc = wbuf_create(env, &c->scratch, nrows, c->col_len, nsos);
    c->search_threads = thr_threads_for_task(env, kThreadsMip, &c->parallel_mode);
    if (rc == 0) c->bounds_first = node_bdlist_create(env, &rc);
    if (rc == 0) c->bounds_second = node_bdlist_create(env, &rc);
    // int_space becomes the largest of the integer count, the SOS count and 1: no integers and 3
    // sets give 3, and a problem with neither still gets 1.
    std::int32_t space = d->nint;
    if (nsos > space) space = nsos;
    c->int_space = space > 0 ? space : 1;
    const std::int32_t nind = d->indicators != nullptr ? ind_count(env, lp) : 0;
    // The indicator list, with room for two entries per indicator, and the position map exist only
    // when the problem has indicators; otherwise both stay NULL.
    if (rc == 0 && nind > 0) {
        c->ind_bounds = node_bdlist_create(env, &rc);
        if (rc == 0) rc = node_bdlist_reserve(env, c->ind_bounds, 2 * nind);
        take(env, &c->ind_posmap, ncols, &rc);
        if (rc == 0) std::memset(c->ind_posmap, 0, sizeof(std::int32_t) * static_cast<std::size_t>(ncols));
    }
    if (rc == 0) rc = node_bdlist_reserve(env, c->bounds_first, c->int_space);

    const std::int32_t nqc = lp->qconstrs != nullptr ? qcp_get_num_qconstrs(env, lp) : 0;
    // With 10 rows, one SOS, two indicators and no quadratic constraints this is 20 + 2 + 1 + 4 +
    // 0 = 27 entries for each row_work array.
    c->row_space = 2 * nrows + 2 + nsos + 2 * nind + nqc;
    c->col2_space = 2 * ncols;
    take(env, &c->x_work, ncols, &rc);
    take(env, &c->int_work, c->int_space, &rc);
    for (auto& p : c->int_work8) take(env, &p, c->int_space, &rc);
    take(env, &c->trial_stamp, ncols, &rc);
    take(env, &c->trial_mark, ncols, &rc);
    take(env, &c->trial_down_cost, ncols, &rc);
    take(env, &c->trial_up_cost, ncols, &rc);
    take(env, &c->rowcol_marks, static_cast<std::int64_t>(nrows) + ncols, &rc);
    take(env, &c->col_marks, ncols, &rc);
    for (auto& p : c->row_work) take(env, &p, c->row_space, &rc);
    for (auto& p : c->col2_work) take(env, &p, c->col2_space, &rc);
    // One check covers every allocation above, since rc keeps the first failure. The arrays get
    // their starting values here, trial_stamp with -1 rather than 0.
    if (rc == 0) {
        for (std::int32_t j = 0; j < ncols; ++j) {
            c->trial_stamp[j] = -1;
            c->trial_mark[j] = 0;
            c->trial_down_cost[j] = 0.0;
            c->trial_up_cost[j] = 0.0;
            c->col_marks[j] = 0;
        }
        std::memset(c->rowcol_marks, 0, sizeof(std::int32_t) * (static_cast<std::size_t>(nrows) + ncols));
    }
    // Tests the resolved selection, so an automatic 0 that became pseudo-cost selection gets its
    // arrays too. The costs have room per column, the counts only int_space entries.
    if (rc == 0 && pseudo_kind(c->s.var_select)) {
        c->pc_space = d->colcap > ncols ? d->colcap : ncols;
        take(env, &c->pc_up, c->pc_space, &rc);
        take(env, &c->pc_down, c->pc_space, &rc);
        take(env, &c->pc_count_up, c->int_space, &rc);
        take(env, &c->pc_count_down, c->int_space, &rc);
    }
    if (rc == 0) rc = branch_controls_init(env, lp, c, nind);
    if (rc == 0) rc = node_ws_create(env, &c->workspace, ncols, nrows, node_ws_row_entries(nrows, nsos, nind, nqc));
    if (rc == 0) rc = brow_set_create(env, &c->bound_rows, ncols, 1, 0);
    // Looks at the solve state of x, so a record rebuilt in the middle of a run picks up the
    // long-row store already there.
    if (rc == 0) rc = mip_controls_sync_bound_rows(env, x->solve_state, c);
    if (rc == 0) rc = bend_controls_attach(env, lp, c, nullptr);
    // Charged whether or not the build succeeded, but not on the early returns above.
    clk_charge(counter, 4 * static_cast<std::uint64_t>(ncols));
    // Releases whatever was built and leaves x->controls NULL, so the caller has nothing to clean
    // up.
    if (rc != 0) mip_controls_free(env, &x->controls);
    return rc;
}

}  // namespace zelmo
