// The information a MIP callback may ask of the running search: progress
// items, the nodes of the tree, special ordered sets and indicator
// constraints, the node relaxation and its status. Nothing here changes
// the search; the answers come from the callback context, in the space the
// caller asked for (the searched problem, or the problem the caller
// optimized when ZLM_PARAM_MIPCBREDLP is 0).
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "gencons/indicators.hpp"
#include "mip/branch/sos_measures.hpp"
#include "mip/callbacks/callback_queries.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/pool/progress.hpp"
#include "mip/search/tree/node_record.hpp"
#include "mip/search/tree/node_tree.hpp"
#include "mip/search/progress.hpp"
#include "presolve/postsolve/post_queries.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/limits.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

// ---------------------------------------------------------------- shared pieces

bool cb_where_allowed(int set, int wherefrom) {
    // The MIP codes are treated as one contiguous range, so every set, kCbWhereAll included,
    // refuses a wherefrom outside these two ends before its own rule is looked at. A MIP code
    // added outside the range would be refused by all the sets until the ends move.
    if (wherefrom < ZLM_CALLBACK_MIP || wherefrom > ZLM_CALLBACK_MIP_INCUMBENT_MIPSTART) return false;
    switch (set) {
    case kCbWhereAll: return true;
    case kCbWhereNot112: return wherefrom != ZLM_CALLBACK_MIP_DELETENODE;
    // The set, indicator and node relaxation queries ask for this set, while the node item queries
    // use kCbWhereNot112 and so also work from the NODE callback, where the node list is the
    // subject.
    case kCbWhereNot103Or112: return wherefrom != ZLM_CALLBACK_MIP_DELETENODE && wherefrom != ZLM_CALLBACK_MIP_NODE;
    case kCbWhereCut:
        return wherefrom == ZLM_CALLBACK_MIP_CUT_LOOP || wherefrom == ZLM_CALLBACK_MIP_CUT_LAST ||
               wherefrom == ZLM_CALLBACK_MIP_CUT_FEAS || wherefrom == ZLM_CALLBACK_MIP_CUT_UNBD;
    case kCbWhereBranch: return wherefrom == ZLM_CALLBACK_MIP_BRANCH || wherefrom == ZLM_CALLBACK_MIP_BRANCH_NOSOLN;
    case kCbWhereNode: return wherefrom == ZLM_CALLBACK_MIP_NODE;
    default: return false;
    }
}

// Starts from the searched problem with no maps and moves to the user's problem only when
// unreduced answers are wanted and the two problems are different objects. After success, mapped
// tells the caller whether column and set indices must be translated. force_unreduced overrides
// the parameter. On an error space->lp still names the searched problem and ncols is still 0, so
// the space must not be used.
int cb_choose_space(zlmenv* env, const callback_context* ctx, cb_space* space, bool force_unreduced) {
    *space = cb_space{ctx->problem, false, nullptr, nullptr, 0};
    const bool unreduced = force_unreduced || param_int(env, kParamIdMipCallbackReducedLp) == 0;
    if (unreduced) {
        zlmlp* user = ctx->user_problem;
        if (user == nullptr) return ZLMERR_CALLBACK;
        // When both pointers are the same object the searched indices already are the caller's, so
        // the space stays unmapped and no presolve data is needed.
        if (user != ctx->problem) {
            if (!lp_has_presolve(user)) return ZLMERR_CALLBACK;
            if (int st = post_get_column_maps(env, user, &space->status, &space->r2o); st != 0) return st;
            space->lp = user;
            space->mapped = true;
        }
    }
    // Counted last because lp may have been switched above: the count belongs to the chosen space,
    // not necessarily to the searched problem.
    space->ncols = space->lp != nullptr && space->lp->data != nullptr ? space->lp->data->ncols : 0;
    return 0;
}

// Asks for the column maps ahead of the queries and drops the two pointers, so only the call
// itself and its status matter here. A failure then shows up at this point instead of inside a
// user's callback. Without a separate presolved problem, or without a callback that could ask, it
// does nothing and returns 0.
int cb_prepare_spaces(zlmenv* env, zlmlp* user, const zlmlp* problem) {
    if (user == nullptr || user == problem || !lp_has_presolve(user)) return 0;
    cb_any_fn f = nullptr;
    void* h = nullptr;
    // Only whether some callback is installed matters, so the lookups stop at the first one found:
    // the info callback, then the MIP callback, then the control callbacks by number. The handle h
    // is not used.
    lim_get_info_callback(env, &f, &h);
    if (f == nullptr) lim_get_mip_callback(env, &f, &h);
    for (int k = 0; f == nullptr && k < kCbMipControlCount; ++k) lim_get_mip_control_callback(env, k, &f, &h);
    if (f == nullptr) return 0;
    const std::int32_t* status = nullptr;
    const std::int32_t* r2o = nullptr;
    return post_get_column_maps(env, user, &status, &r2o);
}

namespace {

// Accepts a null context and a null ext, and gives null for both. Callers read that null as "no
// search controls": local_count turns it into 0 and node_context into ZLMERR_NOT_MIP.
search_controls* controls_of(const callback_context* ctx) {
    return ctx != nullptr && ctx->ext != nullptr ? ctx->ext->controls : nullptr;
}

// Unlike controls_of, this needs a non-null context. A null result means there is no tree or the
// tree has no queue, and callers count that as no queued nodes.
node_queue* queue_of(const callback_context* ctx) {
    const search_tree* t = ctx->state != nullptr ? ctx->state->tree : nullptr;
    return t != nullptr ? t->queue : nullptr;
}

int local_count(const callback_context* ctx) {
    const search_controls* c = controls_of(ctx);
    return c != nullptr ? c->cb_local_node_count : 0;
}

}  // namespace

// Fixes the numbering that cb_node_at must follow: local nodes first, then queued ones, then those
// on file. With 2 local, 5 queued and 3 filed nodes the total is 10; indices 0 to 1 are local, 2
// to 6 queued and 7 to 9 on file.
std::int64_t cb_node_list_total(const callback_context* ctx) {
    std::int64_t n = local_count(ctx);
    if (const node_queue* q = queue_of(ctx); q != nullptr) n += q->count;
    if (ctx->state != nullptr && ctx->state->tree != nullptr) n += tree_filed_count(ctx->state->tree);
    return n;
}

int cb_node_at(const callback_context* ctx, std::int64_t i, mip_node** node, std::int64_t* slot) {
    *node = nullptr;
    // The slot stays -1 unless the node is found in the queue, so a caller can tell a queued node
    // from a local one. Passing a null slot is allowed.
    if (slot != nullptr) *slot = -1;
    const int local = local_count(ctx);
    if (i < 0) return ZLMERR_INDEX_RANGE;
    if (i < local) {
        *node = controls_of(ctx)->cb_local_nodes[i];
        // An empty local entry gives ZLMERR_BAD_ARGUMENT and not a range error; cbq_seq_info
        // relies on that code to step over the entry and go on.
        return *node != nullptr ? 0 : ZLMERR_BAD_ARGUMENT;
    }
    const node_queue* q = queue_of(ctx);
    const std::int64_t queued = q != nullptr ? q->count : 0;
    if (i < local + queued) {
        // The k-th occupied slot of the queue array.
        std::int64_t k = i - local;
        // The slot array may have holes, so the position is found by counting occupied slots. With
        // 2 local nodes and slots {a, empty, b, c}, index 3 gives k = 1: a lowers k to 0, the hole
        // is skipped, and b is returned with slot 2.
        for (std::int64_t s = 0; s < q->capacity; ++s) {
            if (q->slots[s].node == nullptr) continue;
            if (k-- == 0) {
                *node = q->slots[s].node;
                if (slot != nullptr) *slot = s;
                return 0;
            }
        }
        return ZLMERR_INDEX_RANGE;
    }
    // Nodes on file are part of the total, so their indices are valid, but there is no node record
    // in memory to hand out. They get their own error code so that the caller can tell them from
    // an index past the end.
    if (i < cb_node_list_total(ctx)) return q == nullptr ? ZLMERR_INDEX_RANGE : ZLMERR_NODE_ON_DISK;
    return ZLMERR_INDEX_RANGE;
}

// ---------------------------------------------------------------- progress items

namespace {

int put_int(void* result, std::int64_t v) {
    *static_cast<int*>(result) = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int>(v);
    // The clamped value is stored even when the call fails: 3000000000 stores 2147483647 and
    // returns ZLMERR_OVERFLOW. The LONG variants of the items go through put_long and avoid the
    // clamp.
    return v > INT32_MAX || v < INT32_MIN ? ZLMERR_OVERFLOW : 0;
}
int put_long(void* result, std::int64_t v) {
    *static_cast<ZLMCNT*>(result) = static_cast<ZLMCNT>(v);
    return 0;
}
int put_dbl(void* result, double v) {
    *static_cast<double*>(result) = v;
    return 0;
}

constexpr double kNoBound = 1e75;

// The search's best bound in minimisation form: the larger of the best
// bound kept over the threads and the root bound, and never above the
// incumbent. A keeper that no thread has published to yet holds no bound
// (1e75 stands for none there): taken as one, it put the bound above the
// optimum at the first call of a parallel search, with the root's children
// still open. A relaxation above the incumbent proves only that nothing
// better is left (its cuts may use the cutoff), so the incumbent is the
// bound then, as the search reports at its end: a root whose cuts lifted
// it to -52.92 over an incumbent at the optimum, -53.25, was shown to the
// callback as a bound above the optimum.
double best_remaining(const mip_solve_state* s, const incumbent_store* inc) {
    // With best_bound 10, root_bound 8, a kept bound of 11 and an incumbent of 10.5, the value
    // goes 10, then 11, then 10.5. The incumbent has to be applied last, or a later maximum could
    // lift the bound above it again. The result is in minimisation form, so callers multiply it by
    // the sense.
    double b = std::max(s->best_bound, s->root_bound);
    if (s->bounds != nullptr) {
        const double kept = mipprog_best_bound(s->bounds);
        if (kept < kNoBound) b = std::max(b, kept);
    }
    if (inc != nullptr && inc_has_incumbent(inc) != 0) b = std::min(b, inc_get_objective(inc));
    return b;
}

// Relies on the kappa codes being contiguous from STABLE to ATTENTION. kappa_answer gives the
// attention figure in its default branch, so a new code placed inside this range needs a case of
// its own there.
bool kappa_item(int which) {
    return which >= ZLM_CALLBACK_INFO_KAPPA_STABLE && which <= ZLM_CALLBACK_INFO_KAPPA_ATTENTION;
}

// The search's condition statistics, as the problem's quality query gives
// them: 1269 while no basis was counted.
int kappa_answer(zlmenv* env, const callback_context* ctx, int which, double* out) {
    double v[6] = {0, 0, 0, 0, 0, 0};  // max, stable, suspicious, unstable, ill-posed, attention
    if (ctx->problem == nullptr || ctx->state == nullptr || ctx->state->kappa == nullptr) return ZLMERR_NO_KAPPASTATS;
    // A problem that is not a MIP is reported as having no statistics, so the caller sees the same
    // code as when none were collected. Other errors pass through unchanged.
    if (int st = mipprog_kappa_quality(env, ctx->problem, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]); st != 0)
        return st == ZLMERR_NOT_MIP ? ZLMERR_NO_KAPPASTATS : st;
    switch (which) {
    case ZLM_CALLBACK_INFO_KAPPA_STABLE: *out = v[1]; break;
    case ZLM_CALLBACK_INFO_KAPPA_SUSPICIOUS: *out = v[2]; break;
    case ZLM_CALLBACK_INFO_KAPPA_UNSTABLE: *out = v[3]; break;
    case ZLM_CALLBACK_INFO_KAPPA_ILLPOSED: *out = v[4]; break;
    case ZLM_CALLBACK_INFO_KAPPA_MAX: *out = v[0]; break;
    default: *out = v[5]; break;
    }
    return 0;
}

}  // namespace

// Tries the sources in a fixed order: the items held in the context and solve state, then the
// condition statistics, then the cut counts. The type behind result depends on the item (int,
// ZLMCNT, double or a pointer), so the caller must pass storage that fits the code it asks for.
int lim_get_callback_info_mip(zlmenv* env, void* cbdata, int wherefrom, int which, void* result) {
    auto* ctx = static_cast<callback_context*>(cbdata);
    if (ctx == nullptr || ctx->state == nullptr || ctx->env == nullptr) return ZLMERR_CALLBACK;
    if (ctx->node_lp == nullptr && ctx->problem == nullptr) return ZLMERR_CALLBACK;
    (void)wherefrom;
    const mip_solve_state* s = ctx->state;
    const zlmlp* sense_lp = ctx->node_lp != nullptr ? ctx->node_lp : ctx->problem;
    // Incumbent and bound are kept in minimisation form, and this factor turns them into the
    // caller's direction: a stored -53 reads as 53 when maximising. The node relaxation is asked
    // first, and the searched problem only when there is none.
    const double sense = sense_lp->data != nullptr && sense_lp->data->objsense < 0 ? -1.0 : 1.0;
    const incumbent_store* inc = s->incumbents;
    const bool has_inc = inc != nullptr && inc_has_incumbent(inc) != 0;
    switch (which) {
    case ZLM_CALLBACK_INFO_USER_PROBLEM: {
        zlmlp* p = ctx->problem != nullptr && ctx->problem->user_origin != nullptr ? ctx->problem->user_origin
                                                                                   : ctx->problem;
        *static_cast<void**>(result) = p;
        return 0;
    }
    case ZLM_CALLBACK_INFO_ENDTIME:
    case ZLM_CALLBACK_INFO_ENDDETTIME:
    case ZLM_CALLBACK_INFO_STARTTIME:
    case ZLM_CALLBACK_INFO_STARTDETTIME: cb_time_answer(env, which, static_cast<double*>(result)); return 0;
    case ZLM_CALLBACK_INFO_BEST_INTEGER:
        // Without an incumbent the answer is the worst value for the direction: 1e75 when
        // minimising, -1e75 when maximising.
        return put_dbl(result, has_inc ? sense * inc_get_objective(inc) : sense < 0 ? -1e75 : 1e75);
    case ZLM_CALLBACK_INFO_BEST_REMAINING: return put_dbl(result, sense * best_remaining(s, inc));
    case ZLM_CALLBACK_INFO_NODE_COUNT: return put_int(result, s->progress.nodes + s->node_base);
    case ZLM_CALLBACK_INFO_NODE_COUNT_LONG: return put_long(result, s->progress.nodes + s->node_base);
    case ZLM_CALLBACK_INFO_NODES_LEFT: return put_int(result, tree_nodes_left(s, s->progress.open_nodes));
    case ZLM_CALLBACK_INFO_NODES_LEFT_LONG: return put_long(result, tree_nodes_left(s, s->progress.open_nodes));
    case ZLM_CALLBACK_INFO_MIP_ITERATIONS:
        return put_int(result, s->progress.node_iterations + s->iteration_base);
    case ZLM_CALLBACK_INFO_MIP_ITERATIONS_LONG:
        return put_long(result, s->progress.node_iterations + s->iteration_base);
    case ZLM_CALLBACK_INFO_CUTOFF:
        // Without an incumbent store the cutoff is the same "none" value with the sense applied,
        // so a maximisation reads -1e75.
        return put_dbl(result, inc != nullptr ? sense * inc_get_incumbent_cutoff(inc) : sense * 1e75);
    case ZLM_CALLBACK_INFO_MIP_FEAS: return put_int(result, has_inc ? 1 : 0);
    case ZLM_CALLBACK_INFO_PROBE_PHASE: return put_int(result, ctx->probe_phase);
    case ZLM_CALLBACK_INFO_PROBE_PROGRESS: return put_dbl(result, ctx->probe_progress);
    case ZLM_CALLBACK_INFO_FRACCUT_PROGRESS: return put_dbl(result, ctx->fraccut_progress);
    case ZLM_CALLBACK_INFO_DISJCUT_PROGRESS: return put_dbl(result, ctx->disjcut_progress);
    case ZLM_CALLBACK_INFO_FLOWMIR_PROGRESS: return put_dbl(result, ctx->flowmir_progress);
    case ZLM_CALLBACK_INFO_MY_THREAD_NUM: return put_int(result, ctx->thread);
    case ZLM_CALLBACK_INFO_USER_THREADS:
        // A missing ext or a thread count that is not positive is reported as one thread.
        return put_int(result, ctx->ext != nullptr && ctx->ext->thread_count > 0 ? ctx->ext->thread_count : 1);
    case ZLM_CALLBACK_INFO_MIP_REL_GAP:
        // Both values are brought to the caller's direction before the call, and the sense goes
        // with them. Converting only one of them would compare numbers of opposite sign in a
        // maximisation.
        return put_dbl(result, has_inc ? bc_rel_gap(static_cast<int>(sense), inc_get_objective(inc) * sense,
                                                    best_remaining(s, inc) * sense)
                                       : 1e75);
    default: break;
    }
    // These codes are caught before the cut counts, because their answer is a double while the
    // counters below store an int.
    if (kappa_item(which)) return kappa_answer(env, ctx, which, static_cast<double*>(result));
    // Refused before the cut pools are asked, so the answer for these codes does not depend on
    // whether a cut-pool set exists.
    if (which == 137 || which == 138 || which == 139) return ZLMERR_BAD_ARGUMENT;
    // This is the three-argument overload that reads a cut-pool set, not a recursive call.
    if (s->cut_set_shared != nullptr) return lim_get_callback_info_mip(s->cut_set_shared, which, result);
    // Without a cut-pool set the solve state's own counters answer.
    int probe = 0;
    // The overload with a null set serves only as a test of whether the code is a known one; the
    // value it writes into probe is dropped.
    if (lim_get_callback_info_mip(nullptr, which, &probe) != 0) return ZLMERR_BAD_ARGUMENT;
    // Each entry adds up to three cut kinds, with -1 for an unused place. A COVER_COUNT request
    // with 4 plain covers and 3 enumerated ones answers 7, and the user cut count includes both
    // purged kinds.
    static const struct {
        int which;
        int kinds[3];
    } kCounts[] = {
        {ZLM_CALLBACK_INFO_CLIQUE_COUNT, {kCutClique, -1, -1}},
        {ZLM_CALLBACK_INFO_COVER_COUNT, {kCutCover, kCutEnumCover, -1}},
        {ZLM_CALLBACK_INFO_FLOWCOVER_COUNT, {kCutFlowCover, -1, -1}},
        {ZLM_CALLBACK_INFO_GUBCOVER_COUNT, {kCutGubCover, -1, -1}},
        {ZLM_CALLBACK_INFO_IMPLBD_COUNT, {kCutImpliedBound, -1, -1}},
        {ZLM_CALLBACK_INFO_FRACCUT_COUNT, {kCutFractional, -1, -1}},
        {ZLM_CALLBACK_INFO_DISJCUT_COUNT, {kCutDisjunctive, -1, -1}},
        {ZLM_CALLBACK_INFO_FLOWPATH_COUNT, {kCutFlowPath, -1, -1}},
        {ZLM_CALLBACK_INFO_MIRCUT_COUNT, {kCutMir, -1, -1}},
        {ZLM_CALLBACK_INFO_ZEROHALFCUT_COUNT, {kCutZeroHalf, -1, -1}},
        {ZLM_CALLBACK_INFO_MCFCUT_COUNT, {kCutMcf, -1, -1}},
        {ZLM_CALLBACK_INFO_LANDPCUT_COUNT, {kCutLiftProject, -1, -1}},
        {ZLM_CALLBACK_INFO_USERCUT_COUNT, {kCutUser, kCutUserPurged1, kCutUserPurged2}},
        {ZLM_CALLBACK_INFO_TABLECUT_COUNT, {kCutLazy, -1, -1}},
        {ZLM_CALLBACK_INFO_SOLNPOOLCUT_COUNT, {kCutSolnPool, -1, -1}},
    };
    for (const auto& c : kCounts) {
        if (c.which != which) continue;
        std::int64_t n = 0;
        for (int k : c.kinds)
            if (k >= 0) n += s->cut_counts_a[k];
        return put_int(result, n);
    }
    // Reached by a code that the overload accepts but the table does not list.
    return ZLMERR_BAD_ARGUMENT;
}

namespace {

// The MIP contexts answer through this provider from the start.
struct register_mip_info {
    // Runs during static initialisation, whose order between source files is not fixed by the
    // language. The provider registry must therefore be usable before the dynamic initialisers of
    // its own file have run.
    register_mip_info() { cb_register_info_provider(kCbProviderMip, &lim_get_callback_info_mip); }
} g_register_mip_info;

// ---------------------------------------------------------------- node items

// The type letter of node n; -1 for an SOS branch without its set, which
// stores nothing.
int node_type_char(const callback_context* ctx, const mip_node* n) {
    switch (n->direction) {
    case 'A': return ZLM_TYPE_ANY;
    case 'D':
    case 'U': return ZLM_TYPE_VAR;
    case 'L':
    case 'R': {
        const sos_data* sos = ctx->sos;
        // For the directions L and R, second_column holds the number of a set and not a column;
        // node_item reads it the same way for NODE_SOS.
        const int k = n->second_column;
        if (k < 0) return -1;
        // A set type other than '1' is reported as '2'. If the set data are missing or the number
        // is past their end, the line below answers SOS2 as well.
        if (sos != nullptr && k < sos->count) return sos->type[k] == '1' ? '1' : '2';
        return ZLM_TYPE_SOS2;
    }
    default: return ZLM_TYPE_USER;
    }
}

// Item `which` read from node n (found in the list of a callback at
// wherefrom).
int node_item(zlmenv* env, const callback_context* ctx, int wherefrom, const mip_node* n, int which, void* result) {
    const double sense = ctx->problem != nullptr && ctx->problem->data->objsense < 0 ? -1.0 : 1.0;
    // In the NODE callback the infeasibility figures come from the node record, as the caller may
    // ask about different nodes of the list. In the other callbacks they come from the context.
    const bool node_cb = wherefrom == ZLM_CALLBACK_MIP_NODE;
    switch (which) {
    case ZLM_CALLBACK_INFO_NODE_SIINF:
        return put_dbl(result, node_cb ? std::max(0.0, n->infeasibility) : ctx->node_siinf);
    case ZLM_CALLBACK_INFO_NODE_NIINF: return put_int(result, node_cb ? n->order_hint : ctx->node_niinf);
    // The increase is added in minimisation form, before the sense is applied. A stored bound of
    // -40 with an increase of 2.5 gives -37.5, which reads as 37.5 when maximising. Applying the
    // sense to the bound alone would move the estimate the wrong way.
    case ZLM_CALLBACK_INFO_NODE_ESTIMATE: return put_dbl(result, sense * (n->bound + n->estimate_increase));
    case ZLM_CALLBACK_INFO_NODE_DEPTH: return put_int(result, n->depth);
    case ZLM_CALLBACK_INFO_NODE_DEPTH_LONG: return put_long(result, n->depth);
    case ZLM_CALLBACK_INFO_NODE_OBJVAL: return put_dbl(result, sense * n->bound);
    case ZLM_CALLBACK_INFO_NODE_TYPE:
        // When there is no type, result keeps what it held and the call still returns 0, so a
        // caller that must notice this has to set the character beforehand.
        if (const int t = node_type_char(ctx, n); t >= 0) *static_cast<char*>(result) = static_cast<char>(t);
        return 0;
    case ZLM_CALLBACK_INFO_NODE_VAR: {
        // Only the D and U directions branch on a variable; other nodes answer -1. The space is
        // chosen only when there is a column to translate, so a node without one is answered even
        // if the unreduced space is unavailable.
        int j = n->direction == 'D' || n->direction == 'U' ? n->branch_column : -1;
        if (j >= 0) {
            cb_space space{};
            if (int st = cb_choose_space(env, ctx, &space); st != 0) return st;
            if (space.mapped) j = space.r2o != nullptr ? space.r2o[j] : -1;
        }
        return put_int(result, j);
    }
    case ZLM_CALLBACK_INFO_NODE_SOS: {
        int k = n->direction == 'L' || n->direction == 'R' ? n->second_column : -1;
        if (k >= 0) {
            cb_space space{};
            if (int st = cb_choose_space(env, ctx, &space); st != 0) return st;
            if (space.mapped) {
                // Starts at -1 so that a lookup that fills in nothing ends in ZLMERR_CALLBACK,
                // instead of passing a presolved set number off as an original one.
                std::int32_t orig = -1;
                post_sos_original_index(ctx->user_problem, &orig, k, clk_dummy_counter());
                if (orig < 0) return ZLMERR_CALLBACK;
                k = orig;
            }
        }
        return put_int(result, k);
    }
    case ZLM_CALLBACK_INFO_NODE_SEQNUM: return put_int(result, n->sequence);
    case ZLM_CALLBACK_INFO_NODE_SEQNUM_LONG: return put_long(result, n->sequence);
    case ZLM_CALLBACK_INFO_NODE_USERHANDLE:
        *static_cast<void**>(result) = n->ext != nullptr ? n->ext->user_handle : nullptr;
        return 0;
    default: return ZLMERR_BAD_ARGUMENT;
    }
}

int lazy_source_item(const callback_context* ctx, int wherefrom, void* result) {
    // The value comes from the context and not from a node, and it is given only in the two
    // callbacks for a feasible or an unbounded relaxation.
    if (wherefrom != ZLM_CALLBACK_MIP_CUT_FEAS && wherefrom != ZLM_CALLBACK_MIP_CUT_UNBD) return ZLMERR_BAD_ARGUMENT;
    return put_int(result, ctx->cached_index);
}

int node_context(void* cbdata, int wherefrom, int set, callback_context** ctx) {
    *ctx = static_cast<callback_context*>(cbdata);
    // The place is checked before the context, so a wrong wherefrom gives ZLMERR_BAD_ARGUMENT even
    // when cbdata is null. The controls are required as well, because the local nodes at the front
    // of the list are read from them.
    if (!cb_where_allowed(set, wherefrom)) return ZLMERR_BAD_ARGUMENT;
    if (*ctx == nullptr || (*ctx)->state == nullptr || controls_of(*ctx) == nullptr) return ZLMERR_NOT_MIP;
    return 0;
}

}  // namespace

int cbq_node_info(zlmenv* env, void* cbdata, int wherefrom, std::int64_t index, int which, void* result) {
    callback_context* ctx = nullptr;
    if (int st = node_context(cbdata, wherefrom, kCbWhereNot112, &ctx); st != 0) return st;
    if (result == nullptr) return ZLMERR_NULL_POINTER;
    // Outside the NODE callback a query may name only index 0. cbq_seq_info passes its position
    // through here, so this rule limits it too.
    if (index != 0 && wherefrom != ZLM_CALLBACK_MIP_NODE) return ZLMERR_BAD_ARGUMENT;
    const std::int64_t total = cb_node_list_total(ctx);
    if (index >= 0 && index < total) {
        // A node on file answers nothing, whatever the item.
        mip_node* n = nullptr;
        if (int st = cb_node_at(ctx, index, &n, nullptr); st != 0) return st;
        if (which == ZLM_CALLBACK_INFO_LAZY_SOURCE) return lazy_source_item(ctx, wherefrom, result);
        // Node numbers are not answered for a node in the list; cbq_seq_info gives them itself
        // before it calls this function. The range test refuses the codes strictly between
        // USERHANDLE and SEQNUM_LONG.
        if (which == ZLM_CALLBACK_INFO_NODE_NODENUM || which == ZLM_CALLBACK_INFO_NODE_NODENUM_LONG ||
            (which > ZLM_CALLBACK_INFO_NODE_USERHANDLE && which < ZLM_CALLBACK_INFO_NODE_SEQNUM_LONG))
            return ZLMERR_BAD_ARGUMENT;
        return node_item(env, ctx, wherefrom, n, which, result);
    }
    // Beyond the list only the index itself can be answered.
    if (which == ZLM_CALLBACK_INFO_NODE_NODENUM) return put_int(result, index);
    if (which == ZLM_CALLBACK_INFO_NODE_NODENUM_LONG) return put_long(result, index);
    if (index != 0) return ZLMERR_INDEX_RANGE;
    // Index 0 can get here only when the list is empty. Depth and sequence number then read 0, the
    // lazy source still comes from the context, and the remaining items are out of range.
    switch (which) {
    case ZLM_CALLBACK_INFO_NODE_DEPTH:
    case ZLM_CALLBACK_INFO_NODE_SEQNUM: return put_int(result, 0);
    case ZLM_CALLBACK_INFO_NODE_SEQNUM_LONG:
    case ZLM_CALLBACK_INFO_NODE_DEPTH_LONG: return put_long(result, 0);
    case ZLM_CALLBACK_INFO_LAZY_SOURCE: return lazy_source_item(ctx, wherefrom, result);
    default: return ZLMERR_INDEX_RANGE;
    }
}

int cbq_seq_info(zlmenv* env, void* cbdata, int wherefrom, std::int64_t seqnum, int which, void* result) {
    callback_context* ctx = nullptr;
    if (int st = node_context(cbdata, wherefrom, kCbWhereNot112, &ctx); st != 0) return st;
    if (result == nullptr) return ZLMERR_NULL_POINTER;
    const std::int64_t total = cb_node_list_total(ctx);
    // Same rule as for index 0 of an empty list, with the node number added. Other items fall
    // through to the loop, which has nothing to visit, and end as ZLMERR_INDEX_RANGE.
    if (seqnum == 0 && total == 0) {
        switch (which) {
        case ZLM_CALLBACK_INFO_NODE_DEPTH:
        case ZLM_CALLBACK_INFO_NODE_SEQNUM:
        case ZLM_CALLBACK_INFO_NODE_NODENUM: return put_int(result, 0);
        case ZLM_CALLBACK_INFO_NODE_SEQNUM_LONG:
        case ZLM_CALLBACK_INFO_NODE_NODENUM_LONG:
        case ZLM_CALLBACK_INFO_NODE_DEPTH_LONG: return put_long(result, 0);
        default: break;
        }
    }
    for (std::int64_t i = 0; i < total; ++i) {
        mip_node* n = nullptr;
        // Nodes on file come last in the numbering, so when ZLMERR_NODE_ON_DISK stops the search,
        // all nodes in memory have been compared already. The error says that the number may
        // belong to a node on file, which a range error would hide.
        if (int st = cb_node_at(ctx, i, &n, nullptr); st != 0) {
            if (st == ZLMERR_BAD_ARGUMENT) continue;  // an empty local slot holds no number
            return st;
        }
        if (n->sequence != seqnum) continue;
        switch (which) {
        case ZLM_CALLBACK_INFO_NODE_SEQNUM_LONG: return put_long(result, seqnum);
        case ZLM_CALLBACK_INFO_NODE_SEQNUM: return put_int(result, seqnum);
        case ZLM_CALLBACK_INFO_NODE_NODENUM_LONG: return put_long(result, i);
        case ZLM_CALLBACK_INFO_NODE_NODENUM: return put_int(result, i);
        // The position found becomes an index for cbq_node_info, whose rules then apply. A node
        // found at position 3 outside the NODE callback answers its node number above, but asking
        // its depth gives ZLMERR_BAD_ARGUMENT.
        default: return cbq_node_info(env, cbdata, wherefrom, i, which, result);
        }
    }
    return ZLMERR_INDEX_RANGE;
}

// ---------------------------------------------------------------- sets and indicators

int cbq_sos_info(zlmenv* env, void* cbdata, int wherefrom, int sosindex, int member, int which, void* result) {
    auto* ctx = static_cast<callback_context*>(cbdata);
    if (!cb_where_allowed(kCbWhereNot103Or112, wherefrom)) return ZLMERR_BAD_ARGUMENT;
    if (ctx == nullptr || controls_of(ctx) == nullptr) return ZLMERR_NOT_MIP;
    if (result == nullptr) return ZLMERR_NULL_POINTER;
    cb_space space{};
    if (int st = cb_choose_space(env, ctx, &space); st != 0) return st;
    // In a mapped space the sets are those of the user's problem, so sosindex and the member
    // columns are already in the caller's numbering and need no translation. Otherwise the sets of
    // the search are used.
    const sos_data* sos = space.mapped ? space.lp->data->sos : ctx->sos;
    const int count = sos != nullptr ? sos->count : 0;
    // Answered before the index check, so the count can be asked with any sosindex, also when
    // there are no sets.
    if (which == ZLM_CALLBACK_INFO_SOS_NUM) return put_int(result, count);
    if (which != ZLM_CALLBACK_INFO_SOS_TYPE && which != ZLM_CALLBACK_INFO_SOS_SIZE &&
        which != ZLM_CALLBACK_INFO_SOS_IS_FEASIBLE && which != ZLM_CALLBACK_INFO_SOS_MEMBER_INDEX &&
        which != ZLM_CALLBACK_INFO_SOS_MEMBER_REFVAL)
        return ZLMERR_BAD_ARGUMENT;
    if (sosindex < 0 || sosindex >= count) return ZLMERR_INDEX_RANGE;
    // The begin array needs one entry more than there are sets. With begin[3] = 7 and begin[4] =
    // 10, set 3 has 3 members at positions 7 to 9, and member 2 is at position 9.
    const std::int64_t first = sos->begin[sosindex];
    const std::int64_t size = sos->begin[sosindex + 1] - first;
    switch (which) {
    case ZLM_CALLBACK_INFO_SOS_TYPE: *static_cast<char*>(result) = sos->type[sosindex]; return 0;
    case ZLM_CALLBACK_INFO_SOS_SIZE: return put_int(result, size);
    case ZLM_CALLBACK_INFO_SOS_MEMBER_INDEX:
    case ZLM_CALLBACK_INFO_SOS_MEMBER_REFVAL:
        if (member < 0 || member >= size) return ZLMERR_INDEX_RANGE;
        if (which == ZLM_CALLBACK_INFO_SOS_MEMBER_INDEX) return put_int(result, sos->index[first + member]);
        return put_dbl(result, sos->weight[first + member]);
    default: break;
    }
    // Feasibility is judged on the presolved set at the node's values.
    int k = sosindex;
    if (space.mapped) {
        std::int32_t reduced = -1;
        post_sos_reduced_index(ctx->user_problem, sosindex, &reduced);
        // A set with no presolved counterpart cannot be measured at the node's point and is
        // reported as satisfied.
        if (reduced < 0) return put_int(result, 1);
        k = reduced;
    }
    search_controls* c = controls_of(ctx);
    // x_work is a buffer of the search controls, and the point of the node relaxation overwrites
    // it here. It must have room for all columns of node_lp.
    if (ctx->node_lp == nullptr || ctx->node_lp->solution == nullptr || c->x_work == nullptr) return ZLMERR_NO_SOLN;
    if (int st = lp_get_x(env, ctx->node_lp, c->x_work, 0, ctx->node_lp->data->ncols - 1); st != 0) return st;
    double measure = 0.0;
    // Works on ctx->sos and not on sos, because k is a presolved index and x_work holds presolved
    // columns. The set counts as satisfied only if nothing is flagged and the measure is not
    // positive.
    const int bad = branch_sos_set_infeas(env, ctx->problem, ctx->sos, k, c->x_work, 0, &measure, c->s.int_tol);
    return put_int(result, bad != 0 || measure > 0.0 ? 0 : 1);
}

int cbq_indicator_info(zlmenv* env, void* cbdata, int wherefrom, int iindex, int which, void* result) {
    auto* ctx = static_cast<callback_context*>(cbdata);
    if (!cb_where_allowed(kCbWhereNot103Or112, wherefrom)) return ZLMERR_BAD_ARGUMENT;
    search_controls* c = controls_of(ctx);
    if (ctx == nullptr || c == nullptr) return ZLMERR_NOT_MIP;
    if (result == nullptr) return ZLMERR_NULL_POINTER;
    cb_space space{};
    if (int st = cb_choose_space(env, ctx, &space); st != 0) return st;
    // Unlike the sets, the indicators are always taken from the searched problem. The count and
    // iindex therefore follow its numbering even in a mapped space, and only the column numbers
    // are translated on the way out.
    const ind_table* t = ctx->problem != nullptr ? ctx->problem->data->indicators : nullptr;
    const int count = t != nullptr ? t->count : 0;
    if (which == ZLM_CALLBACK_INFO_IC_NUM) return put_int(result, count);
    // Takes the indicator codes to be contiguous from IC_NUM to IC_IS_FEASIBLE. Codes in the range
    // without a case below would be answered as feasibility.
    if (which < ZLM_CALLBACK_INFO_IC_NUM || which > ZLM_CALLBACK_INFO_IC_IS_FEASIBLE) return ZLMERR_BAD_ARGUMENT;
    if (iindex < 0 || iindex >= count) return ZLMERR_INDEX_RANGE;
    // The unreduced column of a presolved one (-1 for none).
    auto to_space = [&](std::int32_t j) -> std::int32_t {
        if (!space.mapped) return j;
        const zlmlp* p = ctx->problem;
        // If r2o[4] is 9, presolved column 4 is reported as 9. A column without an original one,
        // or an index outside the searched problem, gives -1.
        return space.r2o != nullptr && j >= 0 && j < p->data->ncols && space.r2o[j] >= 0 ? space.r2o[j] : -1;
    };
    const int state = t->state[iindex];
    switch (which) {
    case ZLM_CALLBACK_INFO_IC_IMPLYING_VAR: return put_int(result, to_space(t->ind_col[iindex]));
    case ZLM_CALLBACK_INFO_IC_IMPLIED_VAR: return put_int(result, to_space(t->target[iindex]));
    case ZLM_CALLBACK_INFO_IC_SENSE: *static_cast<char*>(result) = t->sense[iindex]; return 0;
    case ZLM_CALLBACK_INFO_IC_COMPL: return put_int(result, state == -1 ? 1 : 0);
    case ZLM_CALLBACK_INFO_IC_RHS: return put_dbl(result, t->rhs[iindex]);
    default: break;
    }
    // Removed entries hold whatever the point is; an entry active at 1 (or
    // 0) binds only when its indicator sits exactly there.
    if (state == 5) return put_int(result, 1);
    if (ctx->node_lp == nullptr || ctx->node_lp->solution == nullptr || c->x_work == nullptr) return ZLMERR_NO_SOLN;
    if (int st = lp_get_x(env, ctx->node_lp, c->x_work, 0, ctx->node_lp->data->ncols - 1); st != 0) return st;
    const double* x = c->x_work;
    // The columns are used untranslated here, since x is the point of the node relaxation; passing
    // them through to_space would read the wrong entries.
    const double v = x[t->ind_col[iindex]];
    // State 4 binds at any point. For states 1 and -1 the comparison is exact, so an indicator at
    // 0.9999999 does not activate its constraint and the entry is reported as satisfied.
    const bool active = state == 4 || (state == 1 && v == 1.0) || (state == -1 && v == 0.0);
    if (!active) return put_int(result, 1);
    const double tol = param_dbl(env, ZLM_PARAM_EPRHS);
    const double y = x[t->target[iindex]];
    const char s = t->sense[iindex];
    bool ok = true;
    // An 'E' row goes through both tests and so has to lie within tol on either side. With sense
    // L, rhs 10 and tol 1e-6, a value of 10.0000005 passes and 10.00001 does not.
    if ((s == 'L' || s == 'E') && y > t->rhs[iindex] + tol) ok = false;
    if ((s == 'G' || s == 'E') && y < t->rhs[iindex] - tol) ok = false;
    return put_int(result, ok ? 1 : 0);
}

// ---------------------------------------------------------------- relaxations

int cbq_node_lp(zlmenv* env, void* cbdata, int wherefrom, zlmlp** lp) {
    (void)env;
    // Cleared before the checks, so a refused call leaves null and not an old pointer. cbq_lp, by
    // contrast, leaves *lp untouched when it fails.
    if (lp != nullptr) *lp = nullptr;
    auto* ctx = static_cast<callback_context*>(cbdata);
    if (!cb_where_allowed(kCbWhereNot103Or112, wherefrom)) return ZLMERR_BAD_ARGUMENT;
    if (ctx == nullptr || ctx->node_lp == nullptr) return ZLMERR_NOT_MIP;
    if (lp == nullptr) return ZLMERR_NULL_POINTER;
    *lp = ctx->node_lp;
    return 0;
}

int cbq_lp(zlmenv* env, void* cbdata, int wherefrom, zlmlp** lp) {
    auto* ctx = static_cast<callback_context*>(cbdata);
    if (!cb_where_allowed(kCbWhereAll, wherefrom)) return ZLMERR_BAD_ARGUMENT;
    if (ctx == nullptr || ctx->env == nullptr) return ZLMERR_NOT_MIP;
    if (lp == nullptr) return ZLMERR_NULL_POINTER;
    cb_space space{};
    // The caller gets the searched problem or the user's own, depending on the parameter. The
    // pointer is the live object and not a copy, so it must not be freed through this handle.
    if (int st = cb_choose_space(env, ctx, &space); st != 0) return st;
    *lp = space.lp;
    return 0;
}

int cbq_node_objval(zlmenv* env, void* cbdata, int wherefrom, double* objval) {
    auto* ctx = static_cast<callback_context*>(cbdata);
    if (!cb_where_allowed(kCbWhereNot112, wherefrom)) return ZLMERR_BAD_ARGUMENT;
    if (ctx == nullptr || ctx->env == nullptr || ctx->node_lp == nullptr) return ZLMERR_NOT_MIP;
    if (objval == nullptr) return ZLMERR_NULL_POINTER;
    // Checked first so that a relaxation without a solution gives ZLMERR_NO_SOLN. The objective is
    // then asked from the relaxation itself, with no sense factor applied here, unlike the node
    // items.
    if (ctx->node_lp->solution == nullptr) return ZLMERR_NO_SOLN;
    return lp_get_objval(env, ctx->node_lp, objval);
}

int cbq_node_stat(zlmenv* env, void* cbdata, int wherefrom, int* stat) {
    auto* ctx = static_cast<callback_context*>(cbdata);
    if (!cb_where_allowed(kCbWhereCut, wherefrom)) return ZLMERR_BAD_ARGUMENT;
    if (ctx == nullptr || ctx->env == nullptr || ctx->node_lp == nullptr) return ZLMERR_NOT_MIP;
    if (stat == nullptr) return ZLMERR_NULL_POINTER;
    int method = 0;
    const int st = lp_solninfo(env, ctx->node_lp, &method, nullptr, nullptr, nullptr);
    // There are only two possible answers: UNBOUNDED when a simplex method ended with that status,
    // and OPTIMAL in every other case.
    const bool simplex = method == ZLM_ALG_PRIMAL || method == ZLM_ALG_DUAL;
    *stat = simplex && ctx->node_lp->status == ZLM_STAT_UNBOUNDED ? ZLM_STAT_UNBOUNDED : ZLM_STAT_OPTIMAL;
    return st;
}

}  // namespace zelmo
