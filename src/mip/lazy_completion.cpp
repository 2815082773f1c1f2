// Completion of integer-feasible points with lazy constraints: rows every
// accepted solution must satisfy that the relaxations leave out until a
// candidate violates them. A round looks for violated rows in the lazy
// pool and asks the lazy-constraint callback; the loop adds what a round
// found to the node relaxation, solves it again and repeats until the
// point passes or is no longer integer feasible.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/benders/benders.hpp"
#include "mip/cut_sets.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/lazy_completion.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_records.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "mip/search/progress.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "simplex/advanced/adv_basis.hpp"

namespace zelmo {

namespace {

constexpr int kParamEpRhs = 1016;
constexpr int kParamReduce = 1057;
// Hidden: how new rows travel (-1 put back afterwards, 1 and 2 through
// the search's pools; 0 chooses).
constexpr int kParamLazyMode = 2197;
// Rows one round takes from the lazy pool: enough to cut off a point,
// few enough that one round cannot swamp the relaxation.
constexpr int kLazyRowsPerRound = 500;
// A lazy row counts as violated beyond the feasibility tolerance plus this.
constexpr double kViolationMargin = 1e-10;
constexpr int kOriginUnset = -1;
constexpr int kParamMipDisplay = 2012;
// An unbounded ray is scaled up to a point far out along it, where any
// lazy row that bounds the ray is violated.
constexpr double kRayScale = 1e20;
constexpr double kRayTolerance = 1e-10;
// A root row whose slack exceeds this is not binding and may wait in the
// lazy pool until a point violates it.
constexpr double kSlackRowTolerance = 1e-5;

std::int64_t lp_nonzeros(const zlmlp* lp) {
    std::int64_t nz = 0;
    for (std::int32_t j = 0; j < lp->data->ncols; ++j) nz += lp->data->matcnt[j];
    return nz;
}

double epsilon_rhs(zlmenv* env) { return param_dbl(env, kParamEpRhs); }

int lazy_mode(zlmenv* env, const zlmlp* problem, const search_controls* c) {
    int m = param_int(env, kParamLazyMode);
    if (m == 0) m = bend_is_internal_problem(problem) == 0 && c->cb.lazy == nullptr ? 2 : 1;
    return m;
}

// What the relaxation says of its solution: integral or not.
int classify_again(zlmenv* env, mip_solve_state* state, zlmlp* node_lp, mip_ext* ext, callback_context* ctx,
                   const char* ctype, int* node_class) {
    const double cutoff = state != nullptr && state->incumbents != nullptr
                              ? inc_get_effective_cutoff(state->incumbents)
                              : kIncNone;
    const lp_data* d = node_lp->data;
    return node_classify_relaxation(env, state, node_lp, ext, ctx, ctype, cutoff, d->sos, d->indicators,
                                    node_class);
}

int read_point(zlmenv* env, zlmlp* node_lp, search_controls* c) {
    return lp_get_x(env, node_lp, c->x_work, 0, node_lp->data->ncols - 1);
}

bool primal_feasible(const zlmlp* lp) { return lp->solution != nullptr && lp->solution->pfeas != 0; }

}  // namespace

int lazy_pool_satisfied(zlmenv* env, cut_pool* pool, const double* x) {
    return pool == nullptr ? 1 : cpool_all_satisfied(env, pool, x, epsilon_rhs(env));
}

int lazy_private_route(zlmenv* env, mip_solve_state* state, int flag) {
    const cut_pool_set* set = state->cut_set_shared;
    if (set == nullptr || set->shared_pool != nullptr) return 0;
    const int reduce = param_int(env, kParamReduce);
    const bool no_dual = reduce == 0 || reduce == 1;
    return flag != 0 || no_dual || (state->lazy_pool != nullptr && cpool_live_count(state->lazy_pool) > 0) ? 1 : 0;
}

int mip_solutions_need_check(zlmenv* env, const zlmlp* a, const zlmlp* b) {
    // A reduced problem holds no lazy rows of its own: its caller's bind it.
    auto lazy = [](const zlmlp* p) {
        return p != nullptr && (mip_num_lazy(p) > 0 || (p->user_origin != nullptr && p->user_origin != p &&
                                                        lp_is_valid(p->user_origin) && mip_num_lazy(p->user_origin) > 0));
    };
    if (lazy(a) || lazy(b)) return 1;
    if (bend_is_internal_problem(a) != 0 || (b != nullptr && bend_is_internal_problem(b) != 0)) return 1;
    cb_any_fn fn = nullptr;
    void* handle = nullptr;
    lim_get_mip_control_callback(env, kCbLazyConstraint, &fn, &handle);
    if (fn != nullptr) return 1;
    lim_get_mip_control_callback(env, kCbIncumbent, &fn, &handle);
    if (fn != nullptr) return 1;
    return a->qconstrs != nullptr ? 1 : 0;
}

int lazy_separate_round(zlmenv* env, mip_solve_state* state, zlmlp* node_lp, search_controls* c,
                        callback_context* ctx, const double* x, cut_pool* dest, int mode, lazy_round* out) {
    *out = lazy_round{};
    out->passed = 1;
    if (mode != 2 && dest != nullptr && cpool_live_count(dest) > 0 && lazy_pool_satisfied(env, dest, x) == 0) {
        out->passed = 0;
        return 0;
    }
    const int hits_before = dest != nullptr ? cpool_dup_hits(dest) : 0;
    cut_pool* lazy = state->lazy_pool;
    if (lazy != nullptr && cpool_live_count(lazy) > 0) {
        std::int64_t nnz = 0;
        int found = 0;
        const int rc = cpool_separate(env, lazy, x, kLazyRowsPerRound, INT64_MAX, dest,
                                      epsilon_rhs(env) + kViolationMargin, &out->lazy_added, &nnz, &found);
        if (rc != 0) return rc;
        out->lazy_violated = found;
    }
    // On a Benders master the subproblems judge the candidate: the cuts
    // violated at it join the round's rows.
    if (c->benders != nullptr && (out->lazy_added == 0 && out->lazy_violated == 0)) {
        int cuts = 0, violated = 0;
        const int rc = sep_benders(env, node_lp, state, c->benders, 1, 1, 2100000000,
                                   9223372036800000000LL, x, dest, 0, &cuts, nullptr, nullptr, &violated);
        if (rc != 0) return rc;
        out->lazy_added += cuts;
        out->benders_refused = c->benders->refused_cuts;
        if (violated != 0) out->lazy_violated = 1;
    }
    if (c->cb.lazy != nullptr && ctx != nullptr) {
        if (x != c->x_work && c->x_work != nullptr) {
            std::memcpy(c->x_work, x, sizeof(double) * static_cast<std::size_t>(node_lp->data->ncols));
            clk_charge(clk_current(env), 2 * static_cast<std::uint64_t>(node_lp->data->ncols));
        }
        const bool mipstart = ctx->cached_index == ZLM_CALLBACK_MIP_INCUMBENT_MIPSTART;
        if (!mipstart)
            ctx->cached_index = c->checking_heuristic != 0 ? ZLM_CALLBACK_MIP_INCUMBENT_HEURSOLN
                                                           : ZLM_CALLBACK_MIP_INCUMBENT_NODESOLN;
        const int cb_hits = c->callback_pool != nullptr ? cpool_dup_hits(c->callback_pool) : 0;
        std::int64_t added = 0, local = 0, nnz = 0;
        int abort_loop = 0;
        const int rc = cb_call_cut(env, ZLM_CALLBACK_MIP_CUT_FEAS, ctx, &added, &local, &nnz, &abort_loop);
        if (!mipstart) ctx->cached_index = kOriginUnset;
        if (rc != 0) return rc;
        out->callback_rows = static_cast<int>(added);
        if (c->callback_pool != nullptr) {
            out->callback_pool_rows = cpool_live_count(c->callback_pool);
            out->duplicate_hits += cpool_dup_hits(c->callback_pool) - cb_hits;
        }
    }
    if (dest != nullptr) out->duplicate_hits += cpool_dup_hits(dest) - hits_before;
    if (out->lazy_added > 0 || out->lazy_violated != 0 || out->callback_rows > 0 || out->callback_pool_rows > 0 ||
        out->duplicate_hits > 0)
        out->passed = 0;
    return 0;
}

namespace {

// The loop's saved basis, put back when the rows it added go again.
struct saved_basis {
    zlmenv* env;
    std::int32_t* cstat = nullptr;
    std::int32_t* rstat = nullptr;
    ~saved_basis() {
        mem_free_env(env, &cstat);
        mem_free_env(env, &rstat);
    }
};

// Loads the rows a round left in the thread's pool (from position first
// on) and in the callback's pool into the node relaxation.
int load_round_rows(zlmenv* env, mip_solve_state* state, zlmlp* node_lp, search_controls* c, int thread, int first) {
    cut_pool_set* set = state->cut_set_shared;
    if (set != nullptr) {
        if (int rc = cpool_load_range(env, node_lp, set, thread, first); rc != 0) return rc;
    }
    if (c->callback_pool != nullptr && cpool_live_count(c->callback_pool) > 0) {
        if (int rc = cutpool_load_rows(env, node_lp, c->callback_pool, nullptr, 0); rc != 0) return rc;
        cpool_clear(env, c->callback_pool);
    }
    return 0;
}

// The rows of the thread's pool violated at x that a candidate's Benders
// cuts may have met as duplicates: the Benders cuts, and every row of
// another family that holds at every point of the search. A Benders cut
// parallel to a row the pool holds already is refused as a duplicate
// whatever its family (an MIR row made from an earlier Benders cut, its
// right-hand side rounded tighter, stood for one here), and when that row
// is not in this relaxation only it can cut the point off. Node-local rows
// stay out: they need not hold at this node.
int benders_duplicates(zlmenv* env, cut_pool* from, const double* x, double threshold, cut_pool* into) {
    if (from == nullptr) return 0;
    detclock* ticks = clk_current(env);
    int status = 0, taken = 0;
    cpool_lock_read(env, from);
    cpool_lock_write(env, into);
    for (int p = 0; p < from->count && taken < kLazyRowsPerRound; ++p) {
        const cut_record* c = from->items[p];
        if (c == nullptr || c->status < 0 || (c->kind != kBendCutKind && cut_is_global(c) == 0)) continue;
        if (!(cut_violation(c, x, ticks) > threshold)) continue;
        int dup = 0, pos = -1;
        if ((status = cpool_insert(env, into, c, &dup, &pos)) != 0) break;
        if (dup == 0 && pos >= 0) ++taken;
    }
    clk_charge(ticks, static_cast<std::uint64_t>(from->count));
    cpool_unlock(into);
    cpool_unlock(from);
    return status;
}

// Violated rows the thread's pool already held are not loaded by the
// round (the pool refused them as duplicates), yet this relaxation may
// not carry them: a node loaded after they were found starts without
// them. They reach it through a pool of the loop's own. On a Benders
// master these are the subproblems' cuts and the rows they duplicated:
// without them the check would take a point some block cannot complete
// (or completes worse than its relaxation says) for one no row can cut
// off, and the node, with every point of its subtree, would be lost.
int load_violated_duplicates(zlmenv* env, mip_solve_state* state, zlmlp* node_lp, cut_pool* thread_pool,
                             bool benders, const double* x) {
    if (state->lazy_pool == nullptr && !(benders && thread_pool != nullptr)) return 0;
    cut_pool* own = nullptr;
    if (int rc = cpool_create(env, kLazyRowsPerRound, 0, kCutDupExact, 0, nullptr, &own); rc != 0) return rc;
    const double threshold = epsilon_rhs(env) + kViolationMargin;
    int rc = 0;
    if (state->lazy_pool != nullptr)
        rc = cpool_separate(env, state->lazy_pool, x, kLazyRowsPerRound, INT64_MAX, own, threshold, nullptr, nullptr,
                            nullptr);
    if (rc == 0 && benders) rc = benders_duplicates(env, thread_pool, x, threshold, own);
    if (rc == 0 && cpool_live_count(own) > 0) rc = cutpool_load_rows(env, node_lp, own, nullptr, 0);
    cpool_free(env, &own);
    return rc;
}

}  // namespace

int node_drop_rows_resolve(zlmenv* env, mip_solve_state* state, zlmlp* node_lp, mip_ext* ext, callback_context* ctx,
                           const char* ctype, double* objective, int mark, const std::int32_t* cstat,
                           const std::int32_t* rstat) {
    const std::int32_t rows = node_lp->data->nrows;
    if (mark < rows) {
        if (int rc = lp_del_rows(env, node_lp, mark, rows - 1); rc != 0) return rc;
    }
    if (cstat != nullptr && rstat != nullptr) {
        if (int rc = lp_copy_base(env, node_lp, cstat, rstat); rc != 0) return rc;
    }
    return node_solve_relaxation(env, state, node_lp, ext, ctx, ctype, 0, nullptr, nullptr, nullptr, objective,
                                 nullptr);
}

int lazy_move_slack_rows(zlmenv* env, mip_solve_state* state, zlmlp* reference, zlmlp* node_lp, mip_ext* ext,
                         callback_context* ctx) {
    if (state->lazy_pool == nullptr || node_lp->solution == nullptr || lp_has_basis(node_lp) == 0) return 0;
    const std::int32_t m = state->rv_nrows;
    const auto* begin = static_cast<const std::int64_t*>(state->row_begin.current);
    const auto* end = static_cast<const std::int64_t*>(state->row_end.current);
    const auto* col = static_cast<const std::int32_t*>(state->row_col.current);
    const auto* val = static_cast<const double*>(state->row_val.current);
    if (m <= 0 || begin == nullptr || end == nullptr || m > node_lp->data->nrows) return 0;
    const std::int32_t n = node_lp->data->ncols;
    std::int64_t longest = 1;
    for (std::int32_t i = 0; i < m; ++i) longest = std::max<std::int64_t>(longest, end[i] - begin[i]);
    env_array<std::int32_t> marks(env, m), cstat(env, n), rstat(env, node_lp->data->nrows), ind(env, longest);
    env_array<double> slack(env, m), coef(env, longest);
    if (marks.p == nullptr || cstat.p == nullptr || rstat.p == nullptr || ind.p == nullptr || slack.p == nullptr ||
        coef.p == nullptr)
        return ZLMERR_NO_MEMORY;
    std::fill(marks.p, marks.p + m, 0);
    int status = lp_get_slack(env, node_lp, slack.p, 0, m - 1);
    std::int64_t moved = 0, entries = 0;
    const lp_data* ref = reference->data;
    for (std::int32_t i = 0; status == 0 && i < m; ++i) {
        // A ranged row cannot be stated as one pool row: it stays.
        if (!(std::fabs(slack[i]) > kSlackRowTolerance) || ref->sense[i] == 'R') continue;
        const auto len = static_cast<int>(end[i] - begin[i]);
        std::memcpy(ind.p, col + begin[i], sizeof(std::int32_t) * static_cast<std::size_t>(len));
        std::memcpy(coef.p, val + begin[i], sizeof(double) * static_cast<std::size_t>(len));
        int dup = 0, pos = -1, rejected = 0;
        status = cpool_add_cut_to_pool(env, state->lazy_pool, kCutLazy, 1, len, ref->sense[i], ref->rhs[i], 1e75,
                                       ind.p, coef.p, &dup, &pos, &rejected);
        marks[i] = 1;
        entries += len;
        ++moved;
    }
    const std::int64_t nnz_before = lp_nonzeros(node_lp);
    if (status == 0 && moved > 0) status = lp_get_base(env, node_lp, cstat.p, rstat.p);
    // The moved rows stay as empty rows 0 <= 0 so that no row number
    // changes.
    for (std::int32_t i = 0; status == 0 && i < m; ++i) {
        if (marks[i] == 0) continue;
        for (std::int64_t k = begin[i]; status == 0 && k < end[i]; ++k) status = lp_chg_coef(env, node_lp, i, col[k], 0.0);
        const char sense = 'L';
        const double zero = 0.0;
        if (status == 0) status = lp_chg_sense(env, node_lp, 1, &i, &sense);
        if (status == 0) status = lp_chg_rhs(env, node_lp, 1, &i, &zero);
    }
    if (status == 0 && moved > 0) status = lp_copy_base(env, node_lp, cstat.p, rstat.p);
    const std::int64_t nnz_after = lp_nonzeros(node_lp);
    clk_charge(clk_current(env), 2 * static_cast<std::uint64_t>(m) + 3 * static_cast<std::uint64_t>(entries));
    if (status != 0 || moved == 0) return status;
    if (param_int(env, kParamMipDisplay) > 0) {
        chan_print(env, env->channel[kChanResults], "Lazy constraints: %lld of %lld ", static_cast<long long>(moved),
                   static_cast<long long>(m));
        chan_print(env, env->channel[kChanResults], "(NZ in A from %lld to %lld)\n",
                   static_cast<long long>(nnz_before), static_cast<long long>(nnz_after));
    }
    return node_solve_relaxation(env, state, node_lp, ext, ctx, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                                 nullptr);
}

int node_lazy_loop(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                   callback_context* ctx, const char* ctype, double* objective, int restore, int thread) {
    search_controls* c = ext->controls;
    c->benders_complete = 0;
    c->benders_refused = 0;
    c->lazy_unmet = 0;
    const bool internal = bend_is_internal_problem(problem) != 0;
    const bool lazy_rows = state->lazy_pool != nullptr && cpool_live_count(state->lazy_pool) > 0;
    if (!lazy_rows && c->cb.lazy == nullptr && !internal) return 0;
    const int mode = lazy_mode(env, problem, c);
    if (int rc = read_point(env, node_lp, c); rc != 0) return rc;

    // With mode -1 the rows found here leave the relaxation again at the
    // end: the basis before them is kept to come back to.
    const bool put_back = restore != 0 && mode == -1;
    const std::int32_t first_row = node_lp->data->nrows;
    saved_basis basis{env};
    if (put_back && lp_has_basis(node_lp) != 0) {
        basis.cstat = mem_env_alloc_array<std::int32_t>(env, node_lp->data->ncols > 0 ? node_lp->data->ncols : 1);
        basis.rstat = mem_env_alloc_array<std::int32_t>(env, first_row > 0 ? first_row : 1);
        if (basis.cstat == nullptr || basis.rstat == nullptr) return ZLMERR_NO_MEMORY;
        if (int rc = lp_get_base(env, node_lp, basis.cstat, basis.rstat); rc != 0) return rc;
    }

    // The callback adds its rows to the pool of the thread its context
    // names, and the rounds load them from the loop's pool: both must be
    // that thread's. A heuristic of a parallel tree's worker checks its
    // candidate here with the thread number its schedule was given (0),
    // and its callback's row went to the worker's pool while the loop
    // looked for it in thread 0's; the loop, finding no row, took the
    // point the callback had refused for a solution.
    if (ctx != nullptr && ctx->state == state) thread = ctx->thread;
    cut_pool* dest = state->cut_set_shared != nullptr ? cpool_thread_pool(state->cut_set_shared, thread) : nullptr;
    std::int64_t found_rows = 0;
    bool duplicates_loaded = false;
    int status = 0;
    for (;;) {
        const int first = dest != nullptr ? dest->count : 0;
        lazy_round r;
        if ((status = lazy_separate_round(env, state, node_lp, c, ctx, c->x_work, dest, 2, &r)) != 0) break;
        found_rows += r.lazy_added + r.callback_rows + r.callback_pool_rows;
        if (r.passed != 0 || (r.lazy_added == 0 && r.lazy_violated == 0 && r.callback_rows == 0 &&
                              r.callback_pool_rows == 0 && r.duplicate_hits == 0)) {
            break;
        }
        const std::int32_t rows_before = node_lp->data->nrows;
        // One load of duplicates between two rounds that found new rows:
        // a row the relaxation cannot satisfy beyond the tolerance must
        // not keep the loop going.
        if (r.lazy_added > 0 || r.callback_rows > 0) duplicates_loaded = false;
        if ((status = load_round_rows(env, state, node_lp, c, thread, first)) != 0) break;
        if (node_lp->data->nrows == rows_before && r.lazy_violated != 0 && !duplicates_loaded) {
            duplicates_loaded = true;
            if ((status = load_violated_duplicates(env, state, node_lp, dest, c->benders != nullptr, c->x_work)) !=
                0)
                break;
        }
        if (node_lp->data->nrows == rows_before) {
            // Only duplicates of rows the relaxation already holds: it
            // cannot move, so the point stands refused only by tolerance.
            // Unless a violated Benders cut could not be made a row: then
            // the point stands refused by a cut the relaxation lacks, and
            // the node check must not settle the node by it.
            if (internal) c->benders_complete = 1;
            if (internal && r.benders_refused > 0) c->benders_refused = 1;
            // The callback judges the point in the caller's columns, where
            // it may differ from the relaxation's (an indicator's binary
            // set to switch off an implication the point breaks): its row
            // can hold here and still be violated by the point the caller
            // would get.
            if (r.duplicate_hits > 0 && c->cb.lazy != nullptr) c->lazy_unmet = 1;
            break;
        }
        if ((status = node_solve_relaxation(env, state, node_lp, ext, ctx, ctype, 0, nullptr, nullptr, nullptr,
                                            objective, nullptr)) != 0)
            break;
        if (!primal_feasible(node_lp)) break;
        int node_class = kLazyClassOther;
        if ((status = classify_again(env, state, node_lp, ext, ctx, ctype, &node_class)) != 0) break;
        if (node_class != kLazyClassIntegral) break;
        if ((status = read_point(env, node_lp, c)) != 0) break;
    }
    if (put_back) {
        const int rc = node_drop_rows_resolve(env, state, node_lp, ext, ctx, ctype, objective, first_row, basis.cstat,
                                              basis.rstat);
        if (status == 0) status = rc;
        if (status == 0 && found_rows > 0 && c->benders_complete == 0) status = kLazyRowsTakenOut;
    }
    return status;
}

int root_lazy_unbounded_loop(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                             callback_context* ctx, const char* ctype, double* objective) {
    search_controls* c = ext->controls;
    cut_pool* lazy = state->lazy_pool;
    const bool lazy_rows = lazy != nullptr && cpool_live_count(lazy) > 0;
    if ((!lazy_rows && c->cb.lazy == nullptr) || c->x_work == nullptr) return 0;
    cut_pool* dest = state->cut_set_shared != nullptr ? cpool_thread_pool(state->cut_set_shared, 0) : nullptr;
    const std::int32_t first_row = node_lp->data->nrows;
    const lp_data* d = node_lp->data;
    const bool special = (d->sos != nullptr && d->sos->count > 0) || d->indicators != nullptr;
    int status = 0;
    for (;;) {
        const int method = node_lp->solution != nullptr ? node_lp->solution->method : 0;
        if (node_lp->status != ZLM_STAT_UNBOUNDED || (method != ZLM_ALG_PRIMAL && method != ZLM_ALG_DUAL)) break;
        if ((status = spx_get_ray(env, node_lp, c->x_work)) != 0) break;
        const std::int32_t n = node_lp->data->ncols;
        for (std::int32_t j = 0; j < n; ++j) c->x_work[j] *= kRayScale;
        const int first = dest != nullptr ? dest->count : 0;
        const int hits = dest != nullptr ? cpool_dup_hits(dest) : 0;
        int added = 0, violated = 0;
        if (lazy_rows) {
            status = cpool_separate(env, lazy, c->x_work, INT32_MAX, INT64_MAX, dest, kRayTolerance, &added, nullptr,
                                    &violated);
            // Sets and indicators can bound a ray no single row sees: then
            // every lazy row goes in.
            if (status == 0 && violated == 0 && special)
                status = cpool_separate(env, lazy, c->x_work, INT32_MAX, INT64_MAX, dest, -kIncNone, &added, nullptr,
                                        nullptr);
            if (status != 0) break;
        }
        std::int64_t callback_rows = 0;
        if (c->cb.lazy != nullptr && ctx != nullptr) {
            std::int64_t local = 0, nnz = 0;
            int abort_loop = 0;
            if ((status = cb_call_cut(env, ZLM_CALLBACK_MIP_CUT_UNBD, ctx, &callback_rows, &local, &nnz,
                                      &abort_loop)) != 0)
                break;
        }
        const bool moved = dest != nullptr && cpool_dup_hits(dest) != hits;
        const bool pool_rows = c->callback_pool != nullptr && cpool_live_count(c->callback_pool) > 0;
        if (added == 0 && callback_rows == 0 && !pool_rows && !moved) break;
        const std::int32_t rows_before = node_lp->data->nrows;
        if ((status = load_round_rows(env, state, node_lp, c, 0, first)) != 0) break;
        if (node_lp->data->nrows == rows_before) break;
        status = node_solve_relaxation(env, state, node_lp, ext, ctx, ctype, ZLM_ALG_PRIMAL, nullptr, nullptr,
                                       nullptr, objective, nullptr);
        if (status != 0 && node_lp->status != ZLM_STAT_UNBOUNDED) break;
        status = 0;
    }
    if (node_lp->data->nrows == first_row) return status;
    const int rc = node_drop_rows_resolve(env, state, node_lp, ext, ctx, ctype, objective, first_row, nullptr, nullptr);
    if (status == 0) status = rc;
    return status == 0 ? kLazyRowsTakenOut : status;
}

}  // namespace zelmo
