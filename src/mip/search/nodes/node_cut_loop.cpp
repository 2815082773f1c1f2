// The node cut loop: which cut families a node separates (families that
// rarely pay are tried at fewer nodes), the user-cut callback, separation
// family by family through the dispatcher, the trial that keeps new cuts
// only when they move the relaxation enough, loading the kept cuts, and the
// re-solve and classification of the node after each pass.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/cuts/covers/cover.hpp"
#include "mip/cuts/generators/cutgen.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/quadratic/miqcp.hpp"
#include "mip/mip_records.hpp"
#include "mip/search/nodes/node_hooks.hpp"
#include "mip/search/nodes/node_process.hpp"
#include "mip/search/tree/node_record.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "mip/search/progress.hpp"
#include "mip/search/search.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr double kNone = 1e75;
constexpr int kHidden2113 = 2113, kHidden2114 = 2114, kHidden2135 = 2135;
constexpr int kHidden2141 = 2141, kHidden2157 = 2157, kHidden2160 = 2160;
constexpr int kWhereCutLoop = 106, kWhereCutLast = 114;
constexpr int kProfCutBegin = 16, kProfCutEnd = 17;
constexpr int kFamilyCovers = 0, kFamilyMir = 5, kFamilyImplBd = 8, kFamilyZeroHalf = 9, kFamilyCoverLike = 11;
constexpr int kFamilyTighten = 12, kFamilyLocalImpl = 18, kFamilyBqp = 19, kFamilyRlt = 20;
constexpr int kFamilyGomory = 4, kFamilyPurgedPool = 22;
constexpr int kBitBqp = 0x80000, kBitRlt = 0x100000;
// The BQP separator's word once its last call added no cut.
constexpr std::int32_t kBqpStopped = 1;
constexpr int kBitLocalImpl = 0x40000, kBitImplBd = 0x100, kBitUserPool = 0x10000, kBitPurgedPool = 0x400000;
constexpr int kBitFilters = 0x20000, kBitFlowMir = 0x20, kBitFlowCovers = 0x4, kBitFlowPaths = 0x40;
// Benders cuts: every round of an internal Benders copy.
constexpr int kBitBenders = 0x200000;
constexpr int kQuadRows = 2100000000;
// A new-cut pool row violated by more than this at the node point means
// the cuts already found have not been applied yet: no new separation.
constexpr double kPendingViolation = 0.1 * 0.1;

// Always-selected families (setting of 2 or more) and their bits, read from
// the solve state's copies of the settings: the copies hold what the run
// resolved (an automatic setting made aggressive by the best-bound
// emphasis, a family the root found nothing for or kept to itself switched
// off), which the parameters do not.
struct family_setting {
    std::int32_t bc_cut_settings::*word;
    int bit;
};
constexpr family_setting kAggressive[] = {
    {&bc_cut_settings::covers, 0x1},          {&bc_cut_settings::gub_covers, 0x2},
    {&bc_cut_settings::flow_covers, 0x4},     {&bc_cut_settings::cliques, 0x8},
    {&bc_cut_settings::mir, 0x20},            {&bc_cut_settings::flow_paths, 0x40},
    {&bc_cut_settings::implied_bounds, 0x100}, {&bc_cut_settings::zero_half, 0x200},
    {&bc_cut_settings::mcf, 0x400},           {&bc_cut_settings::cover_family, 0x800},
    {&bc_cut_settings::tightening, 0x1000},   {&bc_cut_settings::local_implied, 0x40000},
};

cut_pool* thread_pool(const mip_solve_state* st, int thread) {
    return st->cut_set_shared != nullptr ? cpool_thread_pool(st->cut_set_shared, thread) : nullptr;
}

double incumbent_cutoff(zlmenv* env, mip_solve_state* st) {
    return st->incumbents != nullptr ? inc_get_cutoff(env, st->incumbents) : kNone;
}

// The trial of new cuts and the node with its kept cuts run the node
// method: cut rows leave the basis dual feasible, and the automatic choice
// would factor it once more only to find it primal infeasible and hand it
// to the dual simplex. The node put back after a trial starts from its
// optimal basis, which the automatic choice would first factor only to
// find it primal feasible and hand to the primal simplex: it goes to the
// primal simplex directly, so that the basis and the norms the next solves
// start from are those the automatic choice left. A node method that is no
// simplex (barrier, sifting, network, concurrent) keeps the automatic
// choice throughout, whose basis the trials' bookkeeping reads.
int resolve_classify(zlmenv* env, mip_solve_state* st, const cut_loop_args* a, double* objective, int* node_class,
                     bool put_back = false) {
    const int node_method = node_relaxation_simplex_method(a->ext->controls);
    const int method = put_back && node_method != 0 ? ZLM_ALG_PRIMAL : node_method;
    int rc = node_solve_relaxation(env, st, a->node_lp, a->ext, a->ctx, a->ctype, method, a->fault, a->iterations,
                                   nullptr, objective, nullptr);
    if (rc != 0 && rc != kNodeItLimit) return rc;
    return node_classify_relaxation(env, st, a->node_lp, a->ext, a->ctx, a->ctype, incumbent_cutoff(env, st), a->sos,
                                    a->ind, node_class);
}

bool is_root(const cut_loop_args* a) { return a->node != nullptr && a->node->depth == 0; }

int build_mask(zlmenv* env, mip_solve_state* st, const cut_loop_args* a, search_controls* ctl, int* gated) {
    int mask = 0;
    *gated = 0;
    cut_pool* pool = thread_pool(st, a->thread);
    const double* x = a->node_lp->solution != nullptr ? a->node_lp->solution->x : nullptr;
    if (param_long(env, ZLM_PARAM_CUTPASS) == -1 || st->cut_set_shared == nullptr || a->separation_allowed == 0 ||
        (x != nullptr && cpool_all_satisfied(env, pool, x, kPendingViolation) == 0)) {
        // With separation off here, the setting that wants local implied
        // bounds at every node still writes them when some implication
        // tightens the node's bounds at its point.
        if (st->cuts.local_implied < 3 || param_long(env, ZLM_PARAM_CUTPASS) < 0 ||
            st->cut_set_shared == nullptr || ctl->cut_callback_on == 0)
            return 0;
        std::int32_t candidates = 0;
        if (node_localimpl_count(env, a->problem, st, ctl, a->node_lp, &candidates) != 0 || candidates == 0) return 0;
        return kBitLocalImpl;
    }
    const double r = mipstats_node_cut_ratio(env, st->stats);
    const int v = param_int(env, kHidden2157);
    const bool gating = v >= 0 && r > 0;
    const bool extended = gating && v >= 2 && r > 0.2;
    const bool full = extended && v >= 3;
    const bc_cut_settings& k = st->cuts;
    for (const family_setting& f : kAggressive)
        if (k.*f.word >= 2) mask |= f.bit;
    // BQP and RLT cuts separate the product columns of a linearised
    // quadratic objective; the root raises the automatic BQP word for a
    // binary quadratic program without rows of its own.
    const bool qside = miqp_has_qside(a->problem) != 0;
    if (qside && k.bqp_cuts >= 2) mask |= kBitBqp;
    if (qside && k.rlt_cuts >= 2) mask |= kBitRlt;
    const std::int64_t* tries = st->family_tries;
    // Below their aggressive settings only these families reach a node, and
    // only under the gate at their automatic settings: flow paths and GUB
    // covers below 2, and covers and tightening at 1, are no node families.
    if (gating) {
        if (k.covers == 0) bc_family_gate(ctl, tries, kFamilyCovers, &mask, gated);
        if (k.implied_bounds == 0) bc_family_gate(ctl, tries, kFamilyImplBd, &mask, gated);
        if (qside && k.bqp_cuts == 0) bc_family_gate(ctl, tries, kFamilyBqp, &mask, gated);
        if (qside && k.rlt_cuts == 0) bc_family_gate(ctl, tries, kFamilyRlt, &mask, gated);
        if (k.tightening == 0) bc_family_gate(ctl, tries, kFamilyTighten, &mask, gated);
    }
    // A family switched off (-1) is never separated, whatever the gate.
    if (extended && k.mir >= 0 && k.mir < 2) bc_family_gate(ctl, tries, kFamilyMir, &mask, gated);
    if (full && k.zero_half == 0) bc_family_gate(ctl, tries, kFamilyZeroHalf, &mask, gated);
    // Aggressive flow covers are separated with the MIR cuts.
    if ((mask & kBitFlowCovers) != 0) mask |= kBitFlowMir;
    // Local implied bounds on their automatic setting: under the gate, and
    // only when some implication tightens the node's bounds at its point.
    if (gating && k.local_implied == 1 && a->node_lp->basis != nullptr)
        bc_family_gate(ctl, tries, kFamilyLocalImpl, &mask, gated);
    if ((mask & kBitLocalImpl) != 0 && k.local_implied == 1) {
        std::int32_t candidates = 0;
        if (node_localimpl_count(env, a->problem, st, ctl, a->node_lp, &candidates) != 0 || candidates == 0)
            mask &= ~kBitLocalImpl;
    }
    // Flow paths read every row of the node relaxation as a possible flow
    // row; the node's implication rows hold in its subtree only, and a path
    // through one would go to the pool as a global cut.
    if (node_aux_count(ctl->lp_implrows) > 0 || ctl->lp_local_count > 0) mask &= ~kBitFlowPaths;
    const bool batch = param_int(env, kHidden2135) >= 2;
    const bool purged_live = cpool_live_count(st->purged_cuts) > 0;
    const bool user_live = cpool_live_count(st->user_cut_pool) > 0;
    if (!batch) {
        if (mask != 0 && purged_live) mask |= kBitPurgedPool, *gated |= kBitPurgedPool;
        if (user_live) {
            if (param_int(env, kHidden2160) != 1)
                mask |= kBitUserPool;
            else if (mask != 0)
                mask |= kBitUserPool, *gated |= kBitUserPool;
        }
    } else {
        if (gating && purged_live) bc_family_gate(ctl, tries, kFamilyPurgedPool, &mask, gated);
        if (user_live) {
            if (param_int(env, kHidden2160) != 1)
                mask |= kBitUserPool;
            else if (gating)
                bc_family_gate(ctl, tries, 16, &mask, gated);
        }
    }
    if (param_int(env, kHidden2113) != 0 && a->problem->pool_filters != nullptr) mask |= kBitFilters, *gated |= kBitFilters;
    if (bend_is_internal_problem(a->problem) != 0) mask |= kBitBenders;
    return mask;
}

// The cuts whose trial rows ended basic hold no weight at the node: they
// leave the pool. Row m0 + k holds the k-th cut from position first on.
// When the trial loaded every live cut of the thread's pool, the node purge
// takes the rows and the pool's cuts together. Cuts that never bound at the
// node they were found for are not kept for later: a purged-cut pool fed
// at every node grows with the tree, and separating it would cost every
// node more.
int drop_basic_cut_rows(zlmenv* env, mip_solve_state* st, const cut_loop_args* a, cut_pool* pool, std::int32_t m0,
                        int first) {
    zlmlp* nlp = a->node_lp;
    const std::int32_t m = nlp->data->nrows, n = nlp->data->ncols;
    const int loaded = m - m0;
    if (loaded <= 0 || loaded != cpool_live_count(pool) - first) return 0;
    if (first == 0)
        return cpool_purge_node_rows(env, st, a->problem, nlp, a->ext->controls, m0, 0, 1, a->thread);
    env_array<int> cstat(env, n), rstat(env, m), positions(env, loaded);
    if (cstat.p == nullptr || rstat.p == nullptr || positions.p == nullptr) return ZLMERR_NO_MEMORY;
    if (lp_get_base(env, nlp, cstat.p, rstat.p) != 0) return 0;
    int count = 0;
    for (int k = 0; k < loaded; ++k)
        if (rstat[m0 + k] == ZLM_BASIC) positions[count++] = first + k;
    return count > 0 ? cpool_delete_list(env, pool, count, positions.p) : 0;
}

// Writes the local implied bounds the separators gathered into the node
// relaxation as implication rows (rows valid in the node's subtree): new
// entries are added, present ones whose bound got clearly tighter are
// replaced, the rest stay. *added counts the rows added.
// The rows marked for removal lose their hold first: their right-hand
// sides move far out and the node is solved again, so that they leave the
// basis with basic slacks and deleting them keeps the basis a good start.
int relax_marked_rows(zlmenv* env, mip_solve_state* st, const cut_loop_args* a, const std::int32_t* marks,
                      std::int32_t rows) {
    zlmlp* nlp = a->node_lp;
    env_array<std::int32_t> index(env, rows);
    env_array<double> rhs(env, rows);
    if (index.p == nullptr || rhs.p == nullptr) return ZLMERR_NO_MEMORY;
    const double shift = std::max(100 * param_dbl(env, ZLM_PARAM_EPRHS), 1e4);
    std::int32_t k = 0;
    for (std::int32_t i = 0; i < rows; ++i) {
        if (marks[i] != 1) continue;
        double b = 0;
        if (int rc = lp_get_rhs(env, nlp, &b, i, i); rc != 0) return rc;
        index.p[k] = i;
        rhs.p[k++] = nlp->data->sense[i] == 'G' ? b - shift : b + shift;
    }
    if (k == 0) return 0;
    if (int rc = lp_chg_rhs(env, nlp, k, index.p, rhs.p); rc != 0) return rc;
    double objective = 0;
    const int rc = node_solve_relaxation(env, st, nlp, a->ext, a->ctx, a->ctype, 0, a->fault, a->iterations, nullptr,
                                         &objective, nullptr);
    return rc == kNodeItLimit ? 0 : rc;
}

int install_implrows(zlmenv* env, mip_solve_state* st, const cut_loop_args* a, search_controls* ctl,
                     int node_class, std::int32_t* added) {
    *added = 0;
    impl_candidate_list* want = ctl->impl_candidates;
    const std::int32_t nw = node_implrows_count(want);
    if (nw == 0) return 0;
    zlmlp* nlp = a->node_lp;
    const std::int32_t rows = nlp->data->nrows;
    env_array<std::int32_t> add(env, nw), marks(env, rows + nw);
    if (add.p == nullptr || marks.p == nullptr) return ZLMERR_NO_MEMORY;
    std::fill(marks.p, marks.p + std::max(rows + nw, 1), 0);
    std::int32_t nadd = 0, ndel = 0;
    int rc = node_implrows_sync(env, st, ctl, want, &nadd, add.p, &ndel, marks.p, nullptr, 1);
    // New rows first (appended past the marked ones, unmarked); the
    // replaced rows go once they no longer hold the solution.
    if (rc == 0 && nadd > 0) rc = node_implrows_add(env, a->problem, st, nlp, ctl, want, nadd, add.p);
    if (rc == 0 && (ndel > 0 || nadd > 0)) rc = chg_flush(env, nlp);
    const bool relax = node_class == kClassInteger || node_class == kClassBranch ||
                       (node_class == kClassCutoff && param_int(env, kHidden2114) != 0);
    if (rc == 0 && ndel > 0 && relax && nlp->basis != nullptr && lp_solution_primal_feasible(nlp))
        rc = relax_marked_rows(env, st, a, marks.p, rows);
    if (rc == 0 && ndel > 0) rc = node_lp_delete_rows(env, nlp, ctl, marks.p, clk_current(env));
    if (rc == 0 && ndel > 0) rc = chg_flush(env, nlp);
    node_implrows_clear(want);
    if (rc == 0) {
        *added = nadd;
        cpool_set_count_kind(st->cut_set_shared, kCutLocalImplied, nadd);
    }
    return rc;
}

}  // namespace

// A family is tried at every node until it has failed 10 times, then at
// every second node, and so on. Several workers number their nodes in steps
// of their count (worker k: k, k + T, k + 2T, ...), so the gate counts the
// worker's own nodes, the counter over the step: the counter itself would
// alias with the period, and a worker whose number shares a factor with it
// would separate at every node while the others never would.
void bc_family_gate(const search_controls* controls, const std::int64_t* tries, int family, int* mask, int* gated) {
    const std::int64_t every = tries[family] / 10 + 1;
    const std::int64_t step = controls->seqnum_step > 0 ? controls->seqnum_step : 1;
    if ((controls->node_counter / step) % every != 0) return;
    *mask |= 1 << family;
    *gated |= 1 << family;
}

int bc_try_new_cuts(zlmenv* env, mip_solve_state* st, const cut_loop_args* a, const cut_trial_args* t,
                    int* node_class, int* resolved) {
    *resolved = 0;
    int J = param_int(env, kHidden2141);
    if (J == 0) J = 1;
    if (J == -1) return 0;
    zlmlp* nlp = a->node_lp;
    cut_pool* pool = thread_pool(st, a->thread);
    const int live = cpool_live_count(pool);
    if (nlp->basis == nullptr || live <= t->first_new) return 0;
    const std::int32_t n = nlp->data->ncols, m0 = nlp->data->nrows;
    auto* cstat = static_cast<int*>(mem_env_alloc(env, sizeof(int) * (static_cast<std::size_t>(n) + 1)));
    auto* rstat = static_cast<int*>(mem_env_alloc(env, sizeof(int) * (static_cast<std::size_t>(m0) + 1)));
    if (cstat == nullptr || rstat == nullptr) {
        mem_free_env(env, &cstat);
        mem_free_env(env, &rstat);
        return ZLMERR_NO_MEMORY;
    }
    int status = lp_get_base(env, nlp, cstat, rstat);
    // The pricing norms go aside with the statuses, so that the relaxation
    // after the trial starts from the norms it had; a basis whose norms
    // cannot be had is put back without them.
    double* dnorm = nullptr;
    double* cnorm = nullptr;
    double* rnorm = nullptr;
    int pnorm_len = 0;
    if (status == 0 && lp_has_dnorms(nlp)) {
        dnorm = mem_env_alloc_array<double>(env, static_cast<std::int64_t>(m0) + 1);
        if (dnorm == nullptr) status = ZLMERR_NO_MEMORY;
        else if (lp_get_basednorms(env, nlp, cstat, rstat, dnorm) != 0) mem_free_env(env, &dnorm);
    }
    if (status == 0 && lp_has_pnorms(nlp)) {
        cnorm = mem_env_alloc_array<double>(env, static_cast<std::int64_t>(n) + m0 + 1);
        rnorm = mem_env_alloc_array<double>(env, static_cast<std::int64_t>(m0) + 1);
        if (cnorm == nullptr || rnorm == nullptr) status = ZLMERR_NO_MEMORY;
        else if (lp_get_pnorms(env, nlp, cnorm, rnorm, &pnorm_len) != 0) pnorm_len = -1;
    }
    search_controls* ctl = a->ext->controls;
    const double before = ctl->node_objective;
    const std::int32_t infeas_before = ctl->infeas_count;
    bool added = false;
    if (status == 0) {
        status = cpool_load_range(env, nlp, st->cut_set_shared, a->thread, t->from_start ? 0 : t->first_new);
        added = nlp->data->nrows > m0;
    }
    if (status == 0) status = resolve_classify(env, st, a, &ctl->node_objective, node_class);
    if (status == 0) {
        if (*node_class == kClassInfeasible || (*node_class == kClassCutoff && param_int(env, kHidden2114) == 0)) {
            *resolved = 1;
            status = cpool_truncate(env, pool, t->first_new);
        } else if (*node_class != kClassCutoff) {
            bool keep = true;
            if (nlp->solution == nullptr || nlp->solution->pfeas == 0) {
                keep = false;
            } else if (J > 1) {
                const double after = ctl->node_objective;
                double g = 0.0005 * (std::fabs(before) + 1 + std::fabs(after));
                bool skip_infeas = false;
                const double dm = pc_global_down_mean(st->pc_table);
                const double um = pc_global_up_mean(st->pc_table);
                if (param_int(env, kHidden2141) >= 3) {
                    g = std::max(g, 10 * std::min(dm, um));
                    skip_infeas = true;
                } else if ((t->family == kFamilyMir || t->family == kFamilyZeroHalf) &&
                           (t->gated & (1 << t->family)) != 0) {
                    g = std::max(g, t->family == kFamilyMir ? std::min(dm, um) : std::max(dm, um));
                    skip_infeas = true;
                }
                keep = after - before > g || *node_class == kClassInteger ||
                       (!skip_infeas && infeas_before - ctl->infeas_count >= 10);
            }
            if (!keep)
                status = cpool_truncate(env, pool, t->first_new);
            else if (t->keep_purge == 0)
                status = drop_basic_cut_rows(env, st, a, pool, m0, t->from_start ? 0 : t->first_new);
        }
    }
    if (added) {
        // The purge may have taken every trial row already.
        const int rc = nlp->data->nrows > m0 ? lp_del_rows(env, nlp, m0, nlp->data->nrows - 1) : 0;
        if (status == 0) status = rc;
        if (dnorm != nullptr)
            (void)lp_copy_basednorms(env, nlp, cstat, rstat, dnorm);
        else
            (void)lp_copy_base(env, nlp, cstat, rstat);
        if (cnorm != nullptr && pnorm_len >= 0) (void)lp_copy_pnorms(env, nlp, cnorm, rnorm, pnorm_len);
        int cls = kClassNone;
        const int rs = resolve_classify(env, st, a, &ctl->node_objective, &cls, true);
        if (status == 0) status = rs;
        if (*resolved == 0) *node_class = cls;
    }
    mem_free_env(env, &cstat);
    mem_free_env(env, &rstat);
    mem_free_env(env, &dnorm);
    mem_free_env(env, &cnorm);
    mem_free_env(env, &rnorm);
    return status;
}

int bc_node_cut_loop(zlmenv* env, mip_solve_state* st, const cut_loop_args* a, double* objective, int* outcome) {
    lim_call_prof_callback(env, kProfCutBegin);
    search_controls* ctl = a->ext->controls;
    zlmlp* nlp = a->node_lp;
    node_implrows_clear(ctl->impl_candidates);
    int status = 0;
    int node_class = *outcome;
    int gated = 0;
    int mask = build_mask(env, st, a, ctl, &gated);
    const bool quadratic = nlp->qconstrs != nullptr;
    const std::int64_t row_limit = quadratic ? kQuadRows : st->cut_row_limit;
    const bool batch = param_int(env, kHidden2135) >= 2;
    const int fm = st->cuts.flow_covers, mir = st->cuts.mir;
    const int flowmir_mode = fm == 2 && mir == 2 ? 3 : fm == 2 ? 1 : 2;
    cut_pool* pool = thread_pool(st, a->thread);
    bool stop = false;
    bool last_call_done = false;
    // BQP passes after the first run while the last one found rows and the
    // loop has spent no more than the state's allowance.
    const std::uint64_t loop_start = clk_count(clk_current(env));
    const bool bqp_again = st->cuts.bqp_cuts > 2 && miqp_has_qside(a->problem) != 0;

    for (int pass = 0; status == 0 && !stop; ++pass) {
        int cuts_left = static_cast<int>(std::max<std::int64_t>(0, st->cut_row_limit2 - nlp->data->nrows));
        std::int64_t nz_left = st->cut_nz_limit - lp_nonzero_count(nlp);
        std::int64_t user_cuts = 0, local_cuts = 0;
        const bool callback = ctl->cb.usercut != nullptr && st->cut_set_shared != nullptr &&
                              ctl->cut_callback_on != 0;
        if (callback) {
            std::int64_t nz = 0;
            int abort_loop = 0;
            status = cb_call_cut(env, last_call_done ? kWhereCutLast : kWhereCutLoop, a->ctx, &user_cuts, &local_cuts,
                                 &nz, &abort_loop);
            if (status != 0) break;
            cuts_left -= static_cast<int>(user_cuts + local_cuts);
            nz_left -= nz;
            if (abort_loop != 0) mask = 0, stop = true;
        }
        if (nlp->data->nrows >= row_limit) mask = 0;

        int grown = 0;
        std::int32_t impl_added = 0;
        std::int64_t bqp_rows = 0;
        if (user_cuts + local_cuts == 0 && mask != 0) {
            const int h = cpool_live_count(pool);
            const int start = batch ? kFamilyCovers
                                    : ((mask & kBitLocalImpl) != 0 && (mask & kBitImplBd) == 0 ? kFamilyLocalImpl
                                                                                                 : kFamilyImplBd);
            bool trial_kept = false;
            // Global implied bounds take the local ones along.
            const bool local_with_global = (mask & kBitLocalImpl) != 0 && (mask & kBitImplBd) != 0;
            // Family by family, the separators that read the node LP's rows,
            // point, reduced costs and basis read them from one workspace
            // built for the pass, not one built anew for each family. A
            // trial solves the node again, so the next family builds afresh.
            cutgen_workspace* pass_ws = nullptr;
            const cutgen_ws_guard pass_guard{env, &pass_ws, nullptr};
            for (int k = -1; k < kCutKinds && status == 0; ++k) {
                const int family = k < 0 ? start : k;
                if (k >= 0 && k == start) continue;
                if ((mask & (1 << family)) == 0) continue;
                if (family == kFamilyLocalImpl && local_with_global) continue;
                // Gomory cuts come from the root tableau whatever the earlier
                // families kept; they load with the pass, without a trial, as
                // the root's aggregated-row cuts do.
                const bool late = family == kFamilyCoverLike || family == kFamilyLocalImpl || family == kFamilyBqp ||
                                  family == kFamilyRlt || family == kFamilyGomory ||
                                  (family == kFamilyMir && is_root(a));
                if (!batch && trial_kept && !late) continue;
                int family_mask = 1 << family;
                if (family == kFamilyImplBd && local_with_global) {
                    family_mask |= kBitLocalImpl;
                    if (pass == 0) ++st->family_tries[kFamilyLocalImpl];
                }
                if (pass == 0) ++st->family_tries[family];
                const int first_new = cpool_live_count(pool);
                separate_round_args ra{nullptr, a->thread, a->separator_arg, is_root(a) ? 1 : 0, quadratic ? 1 : 0,
                                       param_int(env, ZLM_PARAM_EACHCUTLIM), param_int(env, ZLM_PARAM_AGGCUTLIM),
                                       flowmir_mode, family_mask, batch ? nullptr : &pass_ws};
                const int budget_before = cuts_left;
                status = bc_separate_round(env, a->problem, st, nlp, a->ext, a->ctx, &ra, &cuts_left,
                                           &nz_left);
                if (status != 0) break;
                if (family == kFamilyBqp) bqp_rows += budget_before - cuts_left;
                if ((family_mask & kBitLocalImpl) != 0 && pass == 0 && node_implrows_count(ctl->impl_candidates) > 0)
                    st->family_tries[kFamilyLocalImpl] = 0, ++st->family_successes[kFamilyLocalImpl];
                if (family == kFamilyLocalImpl || late) continue;
                if (cpool_live_count(pool) > first_new) {
                    // In batch mode the final trial over the pass's cuts
                    // decides which of them hold: a family's own trial
                    // keeps its cuts whose rows ended basic for it.
                    cut_trial_args t{first_new, 0, family, gated, batch ? 1 : 0, 0};
                    int resolved = 0, cls = node_class;
                    cutgen_ws_free(env, &pass_ws);
                    status = bc_try_new_cuts(env, st, a, &t, &cls, &resolved);
                    if (status != 0) break;
                    // The trial's rows go again and the relaxation is solved
                    // once more; it may end at another optimum, one with an
                    // integral point: the node is then integer, and its point
                    // an incumbent candidate, not a node to divide with no
                    // fractional column.
                    if (cls == kClassBranchNoSolution || cls == kClassInteger) {
                        node_class = cls;
                        stop = true;
                        break;
                    }
                    if (resolved != 0) {
                        (void)cpool_truncate(env, pool, h);
                        node_class = cls;
                        *objective = ctl->node_objective;
                        lim_call_prof_callback(env, kProfCutEnd);
                        *outcome = node_class;
                        return 0;
                    }
                    if (cpool_live_count(pool) > first_new) {
                        trial_kept = true;
                        if (pass == 0) st->family_tries[family] = 0, ++st->family_successes[family];
                    }
                }
            }
            // Batch mode tries everything the pass found at once.
            if (status == 0 && !stop && batch && cpool_live_count(pool) > h) {
                const int j = param_int(env, kHidden2141);
                (void)param_set_int(env, kHidden2141, 1);
                cut_trial_args t{0, 1, -1, gated, 0, 1};
                int resolved = 0, cls = node_class;
                status = bc_try_new_cuts(env, st, a, &t, &cls, &resolved);
                (void)param_set_int(env, kHidden2141, j);
                if (status == 0 && resolved != 0) {
                    node_class = cls;
                    *objective = ctl->node_objective;
                    *outcome = node_class;
                    lim_call_prof_callback(env, kProfCutEnd);
                    return 0;
                }
            }
            grown = cpool_live_count(pool) - h;
            // The local implied bounds found become the node's implication
            // rows; without memory for them the node goes on without.
            if (status == 0 && !stop) {
                status = install_implrows(env, st, a, ctl, node_class, &impl_added);
                if (status == ZLMERR_NO_MEMORY || status == kNodeMemoryExhausted) status = 0;
            }
        }
        // A MIQCP over linear relaxations: the root's passes also cut the
        // LP point off the cones.
        if (status == 0 && !stop && is_root(a) && lp_has_nodeqcp(nlp)) {
            int cone_added = 0;
            status = miqcp_cutloop_pass(env, st, a, &cone_added);
            grown += cone_added;
        }
        if (status != 0 || stop) break;

        // Local cuts (local covers, a cut callback's local rows) hold below
        // this node only: they become rows of this node's LP, never of the
        // pools. At the root the search keeps none.
        std::int32_t own_added = 0;
        if (cpool_live_count(ctl->local_cut_pool) > 0) {
            if (is_root(a)) cpool_clear(env, ctl->local_cut_pool);
            else status = node_add_local_rows(env, ctl, nlp, &own_added);
            if (status != 0) break;
        }

        if (grown > 0 || user_cuts + local_cuts > 0 || impl_added > 0 || own_added > 0) {
            if (grown > 0) {
                const int before = nlp->data->nrows;
                status = cpool_exchange(env, st->cut_set_shared, a->thread, &ctl->cut_exchange_seen, nullptr);
                if (status == 0) status = cpool_load_and_reset(env, nlp, st->cut_set_shared, a->thread);
                if (status == 0) cpool_set_count_kind(st->cut_set_shared, 30, nlp->data->nrows - before);
            }
            if (status != 0) break;
            if (a->node != nullptr) a->node->direction = 'N';
            const std::int64_t before_it = a->iterations != nullptr ? *a->iterations : 0;
            status = resolve_classify(env, st, a, &ctl->node_objective, &node_class);
            if (status != 0) break;
            const bool used = a->iterations != nullptr && *a->iterations > before_it;
            if (node_class != kClassBranch || !used) break;
            // Another pass of local implied bounds alone on their most
            // aggressive setting, while they keep coming; of BQP cuts on
            // theirs, while they keep coming, the separator has not marked
            // its last call as fruitless, and the loop is within the
            // allowance.
            mask = st->cuts.local_implied >= 3 && impl_added > 0 ? kBitLocalImpl : 0;
            if (bqp_again && bqp_rows > 0 && ctl->bqp_word != kBqpStopped &&
                clk_count(clk_current(env)) - loop_start <= static_cast<std::uint64_t>(std::max<std::int64_t>(
                                                                 st->bqp_tick_allowance, 0)))
                mask |= kBitBqp;
            continue;
        }
        // Nothing came of this pass: the user-cut callback hears once more
        // that the loop ends, and what it adds is handled as a pass.
        if (!callback || last_call_done) break;
        last_call_done = true;
        mask = 0;
    }
    node_implrows_clear(ctl->impl_candidates);
    *objective = ctl->node_objective;
    *outcome = node_class;
    lim_call_prof_callback(env, kProfCutEnd);
    return status;
}

}  // namespace zelmo
