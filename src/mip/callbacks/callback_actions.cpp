// What a MIP control callback may do to the search: add cuts (for the whole
// search, or for the subtree of the current node), create the children of
// the node it is asked to branch (by bounds, by rows, or as a copy of a
// child the search proposes), read the rows of the proposed children, and
// attach user handles to nodes. Rows and bounds given in the unreduced space
// are carried into the presolved space the search works on.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/bound_change_list.hpp"
#include "mip/branch/branch.hpp"
#include "mip/callbacks/callback_queries.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/mip.hpp"
#include "mip/search/progress.hpp"
#include "mip/search/tree/node_record.hpp"
#include "presolve/postsolve/post_forms.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Room of a local-cut pool made on first use.
constexpr int kLocalPoolCuts = 1;
// Both figures are passed to cpool_create as the new pool's initial room for cuts and for their
// entries.
constexpr std::int64_t kLocalPoolNonzeros = 20;

// Null-tolerant lookup of the search controls: a null context or one without an extension gives
// null, so callers may ask before checking the context and then test one result.
search_controls* controls_of(const callback_context* ctx) {
    return ctx != nullptr && ctx->ext != nullptr ? ctx->ext->controls : nullptr;
}

// Where a row goes: the calling thread's pool of a cut-pool set, a pool of
// its own, or both; branching rows may also leave a bound change on an
// unreduced column presolve removed.
struct row_target {
    // A null set means the row goes only to pool. With both set, add_user_row adds to the set's
    // pool for this thread first and then to pool.
    cut_pool_set* set = nullptr;
    int thread = 0;
    cut_pool* pool = nullptr;
    // Address of the list pointer rather than the list, because note_removed_bound creates the
    // list on the first bound and stores it back through this. Null means bounds on removed
    // columns are not noted.
    bound_change_list** removed_bounds = nullptr;
};

// Appends one bound to the list, creating it on first use. Here j is an index in the unreduced
// space, since a removed column has no index in the presolved one.
int note_removed_bound(zlmenv* env, bound_change_list** list, int j, char kind, double v) {
    int st = 0;
    if (*list == nullptr) *list = node_bdlist_create(env, &st);
    if (st != 0) return st;
    return node_bdlist_add(env, *list, j, kind, 'C', v, nullptr);
}

// The bound a single-entry row a x (sense) rhs puts on a removed column.
int removed_row_bounds(zlmenv* env, bound_change_list** list, int j, char sense, double a, double rhs) {
    // The caller must rule out a zero coefficient, as add_user_row does, because this divides by
    // it.
    const double b = rhs / a;
    // An equation fixes the column, so it leaves two entries: 2x = 6 gives b = 3 and both a lower
    // and an upper bound of 3.
    if (sense == 'E') {
        if (int st = note_removed_bound(env, list, j, 'L', b); st != 0) return st;
        return note_removed_bound(env, list, j, 'U', b);
    }
    // Dividing by a negative coefficient turns the inequality round. For 2x <= 6 both tests are
    // true and x gets upper bound 3; for -2x <= 6 they differ and x gets lower bound -3.
    const bool upper = (sense == 'L') == (a > 0);
    return note_removed_bound(env, list, j, upper ? 'U' : 'L', b);
}

// One row from a callback, in the call's space, into the target.
int add_user_row(zlmenv* env, const callback_context* ctx, int nz, int sense, const int* ind, const double* val,
                 double rhs, int kind, const row_target& to) {
    // Senses are accepted in either case here; ranges and other letters are refused before
    // anything is allocated or stored.
    const char s = static_cast<char>(std::toupper(sense));
    if (s != 'E' && s != 'G' && s != 'L') return err_print(env, ZLMERR_BAD_SENSE, 1LL);
    cb_space space{};
    if (int st = cb_choose_space(env, ctx, &space); st != 0) return st;
    // Indices are checked against the column count of the call's space before they are used to
    // index space.status or passed to the crush.
    for (int k = 0; k < nz; ++k)
        if (ind[k] < 0 || ind[k] >= space.ncols) return err_print(env, ZLMERR_COL_INDEX_RANGE, static_cast<long long>(ind[k]));
    // Crushing can replace a removed column by several others, so the result may hold more entries
    // than the nz given. The buffers therefore have room for a full row of the problem as well.
    const int room = std::max(nz, ctx->problem != nullptr ? ctx->problem->data->ncols : 0);
    env_array<int> rind(env, room);
    env_array<double> rval(env, room);
    if (rind.p == nullptr || rval.p == nullptr) return ZLMERR_NO_MEMORY;
    int n = nz;
    if (space.mapped) {
        // A single-entry row on a removed column is really a bound on it. It is noted in unreduced
        // terms here, before crushing takes the column out of the row; the crushed row is still
        // added below. The nonzero test protects the division in removed_row_bounds.
        if (to.removed_bounds != nullptr && nz == 1 && val[0] != 0.0 && space.status[ind[0]] < 0)
            if (int st = removed_row_bounds(env, to.removed_bounds, ind[0], s, val[0], rhs); st != 0) return st;
        double offset = 0.0;
        if (int st = post_crush_form(env, space.lp, nz, ind, val, &n, &offset, rind.p, rval.p, 1); st != 0) return st;
        // The constant that the removed columns contribute moves to the right-hand side: with an
        // offset of 6, a row with right-hand side 10 is stored with 4.
        rhs -= offset;
    } else if (nz > 0) {
        std::memcpy(rind.p, ind, sizeof(int) * static_cast<std::size_t>(nz));
        std::memcpy(rval.p, val, sizeof(double) * static_cast<std::size_t>(nz));
    }
    char stored = s;
    // The pools receive only 'L' and 'E' rows from here. A 'G' row is negated as a whole: x - 2y
    // >= 3 becomes -x + 2y <= -3. This follows the crush so that the offset has already been taken
    // from the right-hand side.
    if (s == 'G') {
        for (int k = 0; k < n; ++k) rval.p[k] = -rval.p[k];
        rhs = -rhs;
        stored = 'L';
    }
    // The adders normalise in place: each target gets its own copy.
    env_array<int> cind(env, n);
    env_array<double> cval(env, n);
    if (cind.p == nullptr || cval.p == nullptr) return ZLMERR_NO_MEMORY;
    // Refills the scratch copy from rind and rval on each call, so a second target does not see
    // what the first adder did to the entries.
    auto add_to = [&](cut_pool* pool) {
        if (n > 0) {
            std::memcpy(cind.p, rind.p, sizeof(int) * static_cast<std::size_t>(n));
            std::memcpy(cval.p, rval.p, sizeof(double) * static_cast<std::size_t>(n));
        }
        return cpool_add_cut_to_pool(env, pool, kind, 0, n, stored, rhs, kCutNoRatioLimit, cind.p, cval.p, nullptr,
                                     nullptr, nullptr);
    };
    // A failure here returns at once, and the row is then not offered to the separate pool.
    if (to.set != nullptr)
        if (int st = add_to(cpool_thread_pool(to.set, to.thread)); st != 0) return st;
    if (to.pool != nullptr) return add_to(to.pool);
    return 0;
}

// Shared entry check of the two cut calls. It stores the context through ctx even when it fails,
// so callers must look at the status before using it.
int cut_context(void* cbdata, int wherefrom, int nzcnt, callback_context** ctx) {
    *ctx = static_cast<callback_context*>(cbdata);
    if (nzcnt < 0 || !cb_where_allowed(kCbWhereCut, wherefrom)) return ZLMERR_BAD_ARGUMENT;
    const callback_context* c = *ctx;
    if (c == nullptr || c->ext == nullptr || c->state == nullptr || c->node_lp == nullptr) return ZLMERR_NOT_MIP;
    return 0;
}

}  // namespace

// ---------------------------------------------------------------- cuts

int cba_cut_add(zlmenv* env, void* cbdata, int wherefrom, int nzcnt, double rhs, int sense, const int* cutind,
                const double* cutval, int purgeable) {
    callback_context* ctx = nullptr;
    if (int st = cut_context(cbdata, wherefrom, nzcnt, &ctx); st != 0) return st;
    if (cutind == nullptr || cutval == nullptr) return ZLMERR_NULL_POINTER;
    int kind = 0;
    // The caller's purge choice becomes the kind stored with the cut; a value outside the three
    // known ones is refused rather than treated as a default.
    switch (purgeable) {
    case ZLM_USECUT_FORCE: kind = kCutUser; break;
    case ZLM_USECUT_PURGE: kind = kCutUserPurged1; break;
    case ZLM_USECUT_FILTER: kind = kCutUserPurged2; break;
    default: return ZLMERR_BAD_ARGUMENT;
    }
    // A lazy constraint must hold: it cannot be filtered away.
    const bool lazy = wherefrom == ZLM_CALLBACK_MIP_CUT_FEAS || wherefrom == ZLM_CALLBACK_MIP_CUT_UNBD;
    if (lazy && purgeable == ZLM_USECUT_FILTER) return ZLMERR_BAD_ARGUMENT;
    row_target to;
    // With a shared set the row goes to the calling thread's own pool within it, picked by
    // ctx->thread in add_user_row.
    to.set = ctx->state->cut_set_shared;
    to.thread = ctx->thread;
    if (to.set == nullptr) {
        // A search without a cut-pool set collects the callback's rows in
        // the controls' own pool, which the lazy rounds load.
        search_controls* c = controls_of(ctx);
        if (c == nullptr) return ZLMERR_NOT_MIP;
        // The pool is made on the first cut and kept in the controls, so later calls add to the
        // same one.
        if (c->callback_pool == nullptr)
            if (int st = cpool_create(env, kLocalPoolCuts, kLocalPoolNonzeros, kCutDupExact, 0, nullptr,
                                      &c->callback_pool);
                st != 0)
                return st;
        to.pool = c->callback_pool;
    }
    return add_user_row(env, ctx, nzcnt, sense, cutind, cutval, rhs, kind, to);
}

// Adds a cut that holds only below the current node. It goes to the controls' local pool with kind
// kCutLocal, except at the root, where the call is handed on to cba_cut_add as a forced cut.
int cba_cut_add_local(zlmenv* env, void* cbdata, int wherefrom, int nzcnt, double rhs, int sense, const int* cutind,
                      const double* cutval) {
    callback_context* ctx = nullptr;
    if (int st = cut_context(cbdata, wherefrom, nzcnt, &ctx); st != 0) return st;
    search_controls* c = controls_of(ctx);
    if (c == nullptr) return ZLMERR_NOT_MIP;
    if (cutind == nullptr || cutval == nullptr) return ZLMERR_NULL_POINTER;
    // At the root the current node's subtree is the whole search.
    if (c->node_counter < 1) return cba_cut_add(env, cbdata, wherefrom, nzcnt, rhs, sense, cutind, cutval,
                                                ZLM_USECUT_FORCE);
    // Like the callback pool, this one is created once and then reused through the controls.
    if (c->local_cut_pool == nullptr)
        if (int st = cpool_create(env, kLocalPoolCuts, kLocalPoolNonzeros, kCutDupNone, 0, nullptr,
                                  &c->local_cut_pool);
            st != 0)
            return st;
    row_target to;
    to.pool = c->local_cut_pool;
    return add_user_row(env, ctx, nzcnt, sense, cutind, cutval, rhs, kCutLocal, to);
}

// ---------------------------------------------------------------- children

namespace {

// The stored form of a child's bound on a column of type t: integer
// columns rounded inward; a binary bound that leaves no value becomes the
// 'B' entry 0.5, which fits neither 0 nor 1.
void round_child_bound(char t, char* kind, double* v) {
    // Other column types keep their bound unchanged, and so does an entry that is already of kind
    // 'B'.
    if (t != 'B' && t != 'I') return;
    if (*kind == 'L') {
        *v = std::ceil(*v);
        // For a binary column a lower bound of 0.3 rounds to 1 and stays an ordinary bound, while
        // 1.2 rounds to 2, beyond the column's range, and becomes the 'B' entry.
        if (t == 'B' && *v > 1) *kind = 'B', *v = 0.5;
    } else if (*kind == 'U') {
        *v = std::floor(*v);
        // The mirror case: an upper bound of 0.7 rounds to 0 and is kept, while -0.5 rounds to -1
        // and becomes the 'B' entry.
        if (t == 'B' && *v < 0) *kind = 'B', *v = 0.5;
    }
}

// Puts the caller's bounds on the child. Columns that survive presolve go into child->bounds under
// their presolved index; removed ones become rows in child->cuts and notes in child->extra_bounds.
// The child must come from a successful take_child_slot, which makes the list and the pool used
// here.
int add_branch_bounds(zlmenv* env, const callback_context* ctx, int cnt, const int* indices, const char* lu,
                      const double* bd, branch_child* child) {
    cb_space space{};
    if (int st = cb_choose_space(env, ctx, &space); st != 0) return st;
    // Both checks run over the whole input before the first entry is appended, so bad input leaves
    // the child's list as it was.
    for (int k = 0; k < cnt; ++k)
        if (indices[k] < 0 || indices[k] >= space.ncols) return ZLMERR_INDEX_RANGE;
    // Unlike the row senses, these letters must be upper case.
    for (int k = 0; k < cnt; ++k)
        if (lu[k] != 'L' && lu[k] != 'U' && lu[k] != 'B') return ZLMERR_BAD_BOUND_SENSE;
    bound_change_list* list = child->bounds;
    // The loop below writes to the arrays directly, so the room has to be made first. The count is
    // an upper limit, as bounds on removed columns take no place in the list.
    if (int st = node_bdlist_reserve(env, list, list->count + cnt); st != 0) return st;
    // The types must be indexed in the same space as indices[k]. In a mapped call j is still an
    // unreduced index at this point, so the types come from the unreduced problem.
    const char* types = space.mapped ? space.lp->data->ctype
                                     : ctx->column_types != nullptr ? ctx->column_types : ctx->problem->data->ctype;
    row_target to;
    to.pool = child->cuts;
    to.removed_bounds = &child->extra_bounds;
    for (int k = 0; k < cnt; ++k) {
        int j = indices[k];
        char kind = lu[k];
        double v = bd[k];
        // Without type information the column is treated as continuous and its bound is not
        // rounded.
        round_child_bound(types != nullptr ? types[j] : 'C', &kind, &v);
        if (space.mapped) {
            // A nonnegative status is the column's index in the presolved problem; a negative one
            // marks a column that presolve removed.
            const std::int32_t r = space.status[j];
            if (r < 0) {
                // A column presolve removed is bounded by a row on it.
                const double one = kind == 'L' ? -1.0 : 1.0;
                // A lower bound is written as an 'L' row by negating it: x >= 3 becomes -x <= -3.
                // An upper bound is x <= v, and a 'B' entry becomes the equation x = v. From the
                // single entry add_user_row also derives the bound for extra_bounds.
                const double rhs = kind == 'L' ? -v : v;
                if (int st = add_user_row(env, ctx, 1, kind == 'B' ? 'E' : 'L', &j, &one, rhs, kCutLocal, to);
                    st != 0)
                    return st;
                continue;
            }
            j = r;
        }
        // From here j is an index in the space the search works on, with the unreduced index
        // already replaced in a mapped call.
        list->column[list->count] = j;
        list->kind[list->count] = kind;
        list->value[list->count] = v;
        ++list->count;
    }
    return 0;
}

// The slot of the next child the callback creates, its records made.
int take_child_slot(zlmenv* env, search_controls* c, std::int32_t rcnt, std::int64_t nzcnt, branch_child** out) {
    const std::int32_t slot = c->cb_child_count;
    std::int64_t seqnum = -1;
    // A slot within the current capacity may still carry a sequence number, such as one left by
    // drop_child_slot. It is read before the record is reset so that it can be used again; a new
    // number is drawn only when there is none.
    if (slot < c->cb_created_capacity && c->branch_children != nullptr)
        seqnum = branch_child_seqnum(branch_child_at(c->branch_children, slot));
    // Growth comes before the count is raised, so a failure here leaves no slot taken and the
    // caller's child pointer null.
    if (slot >= c->cb_created_capacity || c->branch_children == nullptr)
        if (int st = branch_child_grow(env, &c->branch_children, &c->cb_created_capacity, slot + 1); st != 0)
            return st;
    if (seqnum < 0) seqnum = bc_next_seqnum(c);
    // The count is raised and the child handed out before the remaining allocations. If one of
    // those fails, the caller holds a non-null child and drop_child_slot can undo the step.
    ++c->cb_child_count;
    branch_child* child = branch_child_at(c->branch_children, slot);
    *out = child;
    branch_child_set(env, child, 'X', -1, -1, seqnum, 0.0, c->node_objective, 0.0);
    // A slot used at an earlier node may still hold bounds on removed
    // columns.
    node_bdlist_clear(child->extra_bounds);
    int st = 0;
    // The bound list and the cut pool stay with the slot, so they are created only when the slot
    // has none yet.
    if (child->bounds == nullptr) child->bounds = node_bdlist_create(env, &st);
    if (st != 0) return st;
    if (child->cuts == nullptr)
        st = cpool_create(env, std::max(rcnt, 1), std::max<std::int64_t>(nzcnt, 1), kCutDupNone, 0, nullptr,
                          &child->cuts);
    return st;
}

// Undoes take_child_slot after a failed branch call: the slot is emptied
// and given back with its sequence number, so no half-made child reaches
// the search and the caller's next try gets the same number.
void drop_child_slot(zlmenv* env, search_controls* c, branch_child* child) {
    // A null child means take_child_slot failed before raising the count, so there is nothing to
    // give back.
    if (child == nullptr) return;
    // The record's own sequence number is passed back in, which is how take_child_slot finds it on
    // the next try.
    branch_child_set(env, child, 'X', -1, -1, branch_child_seqnum(child), 0.0, c->node_objective, 0.0);
    node_bdlist_clear(child->extra_bounds);
    child->user_estimate = 0.0;
    // Slots are handed out by count, so only the slot taken last may be given back this way.
    --c->cb_child_count;
}

}  // namespace

// Creates one child of the current node from bounds, rows or both. It checks its arguments, takes
// a slot, fills it through add_branch_bounds and add_user_row, and on a failure while filling
// gives the slot back. The child's sequence number is returned through seqnum.
int cba_branch_general(zlmenv* env, void* cbdata, int wherefrom, int varcnt, const int* varind, const char* varlu,
                       const double* varbd, int rcnt, std::int64_t nzcnt, const double* rhs, const char* sense,
                       const std::int64_t* rmatbeg, const int* rmatind, const double* rmatval, double nodeest,
                       void* userhandle, std::int64_t* seqnum) {
    (void)wherefrom;
    // Set before the first check, so a caller that gets an error sees -1 and not an old number.
    if (seqnum != nullptr) *seqnum = -1;
    if (varcnt < 0 || rcnt < 0 || nzcnt < 0) return ZLMERR_BAD_ARGUMENT;
    auto* ctx = static_cast<callback_context*>(cbdata);
    search_controls* c = controls_of(ctx);
    if (ctx == nullptr || ctx->ext == nullptr || ctx->state == nullptr || ctx->node_lp == nullptr || c == nullptr)
        return ZLMERR_NOT_MIP;
    if ((varcnt > 0 && (varind == nullptr || varlu == nullptr || varbd == nullptr)) ||
        (rcnt > 0 && (rhs == nullptr || sense == nullptr || rmatbeg == nullptr || rmatind == nullptr ||
                      rmatval == nullptr)))
        return ZLMERR_NULL_POINTER;
    // Row i takes entries begin[i] .. begin[i + 1] - 1 of the nzcnt given:
    // begins out of order or past the entries would read beyond them.
    for (int i = 0; i < rcnt; ++i)
        if (rmatbeg[i] < 0 || rmatbeg[i] > nzcnt || (i > 0 && rmatbeg[i] < rmatbeg[i - 1]))
            return ZLMERR_BAD_ARGUMENT;
    // A node takes at most two children from the callback: calls pass with a count of 0 or 1 and
    // are refused at 2.
    if (c->cb_child_count > 1) return ZLMERR_CALLBACK;
    branch_child* child = nullptr;
    int st = take_child_slot(env, c, std::max(rcnt, 0), nzcnt, &child);
    if (st == 0) {
        // The caller's estimate guides nothing but itself: the child's bound
        // stays the node's objective, as a caller's guess is no bound.
        branch_child_set_user_estimate(child, nodeest);
        branch_child_set_handle(child, userhandle);
        if (varcnt > 0) st = add_branch_bounds(env, ctx, varcnt, varind, varlu, varbd, child);
    }
    // The rows go to the child's own pool, so they apply to this child and not to the whole
    // search.
    row_target to;
    to.pool = child != nullptr ? child->cuts : nullptr;
    to.removed_bounds = child != nullptr ? &child->extra_bounds : nullptr;
    for (int i = 0; i < rcnt && st == 0; ++i) {
        const std::int64_t first = rmatbeg[i];
        // The last row has no following begin and ends at nzcnt. With begins 0 and 3 and nzcnt 5,
        // row 0 takes entries 0 to 2 and row 1 takes entries 3 and 4.
        const std::int64_t last = i + 1 < rcnt ? rmatbeg[i + 1] : nzcnt;
        st = add_user_row(env, ctx, static_cast<int>(last - first), sense[i], rmatind + first, rmatval + first,
                          rhs[i], kCutLocal, to);
        if (st == ZLMERR_PRESLV_CRUSHFORM)
            chan_print(env, env->channel[kChanError], "Failed to crush general branching constraint.\n");
    }
    // One exit for failures in the slot, the bounds or the rows; the loop above stops at the first
    // bad row, and child may still be null.
    if (st != 0) {
        drop_child_slot(env, c, child);
        return st;
    }
    if (seqnum != nullptr) *seqnum = branch_child_seqnum(child);
    return 0;
}

namespace {

int copy_proposed(zlmenv* env, void* cbdata, callback_context* ctx, search_controls* c, int num, void* userhandle,
                  std::int64_t* seqnum);

// The bound a column child of the search puts on its column.
void proposed_column_bound(const branch_child* p, char type, char* kind, double* v) {
    // A down child gets an upper bound and an up child a lower one. With value 2.3 an integer
    // column gets 2 or 3, a continuous column gets 2.3 on both sides, and a binary column gets 0
    // or 1 whatever the value.
    const double x = p->value;
    *kind = p->kind == 'D' ? 'U' : 'L';
    if (type == 'C') {
        *v = x;
    } else if (type == 'B') {
        *v = p->kind == 'D' ? 0.0 : 1.0;
    } else {
        // The small tolerance keeps a value just under an integer from falling to the one below:
        // 2.99999999999 counts as 3, giving an upper bound of 3 or a lower bound of 4.
        const double f = std::floor(x + 1e-10);
        *v = p->kind == 'D' ? f : f + 1.0;
    }
}

}  // namespace

// Creates a child equal to the one the search proposes at index num. It only checks and prepares;
// copy_proposed reads the proposal and passes it to cba_branch_general.
int cba_branch_as_proposed(zlmenv* env, void* cbdata, int wherefrom, int num, void* userhandle, std::int64_t* seqnum) {
    if (seqnum != nullptr) *seqnum = -1;
    if (num < 0) return ZLMERR_BAD_ARGUMENT;
    auto* ctx = static_cast<callback_context*>(cbdata);
    search_controls* c = controls_of(ctx);
    if (ctx == nullptr || ctx->ext == nullptr || ctx->state == nullptr || ctx->node_lp == nullptr || c == nullptr)
        return ZLMERR_NOT_MIP;
    // The same limit as in cba_branch_general, tested early so that a refused call never touches
    // the parameter or the clock.
    if (c->cb_child_count > 1) return ZLMERR_CALLBACK;
    if (num < 0 || num >= c->proposed_child_count || c->proposed_children == nullptr) return ZLMERR_INDEX_RANGE;
    // The proposed child speaks of the presolved columns, whatever the
    // caller's space; its work is not charged to the search.
    const int saved_space = param_int(env, kParamIdMipCallbackReducedLp);
    // Between here and the restore below there must be no return: leaving early would keep the
    // caller in the presolved space and the clock suspended.
    param_set_int(env, kParamIdMipCallbackReducedLp, 1);
    clk_suspend(env);
    const int st = copy_proposed(env, cbdata, ctx, c, num, userhandle, seqnum);
    clk_resume(env);
    param_set_int(env, kParamIdMipCallbackReducedLp, saved_space);
    (void)wherefrom;
    return st;
}

namespace {

// Collects the proposal's bounds and rows into plain arrays and creates the child through the
// public branch call. It relies on its caller having switched to the presolved space, so that
// indices are passed through without mapping.
int copy_proposed(zlmenv* env, void* cbdata, callback_context* ctx, search_controls* c, int num, void* userhandle,
                  std::int64_t* seqnum) {
    const branch_child* p = branch_child_at(c->proposed_children, num);
    const std::int32_t listed = node_bdlist_count(p->bounds);
    // A proposal may branch on a column, carry a list of bounds, or both. The column's bound takes
    // the first place in the arrays and the listed ones follow.
    const bool column = (p->kind == 'D' || p->kind == 'U') && p->column >= 0;
    const int nb = listed + (column ? 1 : 0);
    env_array<int> bind(env, nb);
    env_array<char> blu(env, nb);
    env_array<double> bval(env, nb);
    if (bind.p == nullptr || blu.p == nullptr || bval.p == nullptr) return ZLMERR_NO_MEMORY;
    int k = 0;
    if (column) {
        // With no type information the column counts as continuous, so its value is used
        // unrounded.
        const char type = ctx->column_types != nullptr ? ctx->column_types[p->column] : 'C';
        bind.p[0] = p->column;
        proposed_column_bound(p, type, &blu.p[0], &bval.p[0]);
        k = 1;
    }
    for (std::int32_t i = 0; i < listed; ++i, ++k) {
        bind.p[k] = p->bounds->column[i];
        blu.p[k] = p->bounds->kind[i];
        bval.p[k] = p->bounds->value[i];
    }
    int rows = 0;
    std::int64_t nz = 0, surplus = 0;
    // A sizing call with no space: it reports the number of rows, and a negative surplus gives the
    // number of entries. That error is expected here, and other errors end the copy.
    int st = cba_get_branch_constraints(env, cbdata, ZLM_CALLBACK_MIP_BRANCH, num, &rows, &nz, nullptr, nullptr,
                                        nullptr, nullptr, nullptr, 0, &surplus);
    if (st != 0 && st != ZLMERR_NEGATIVE_SURPLUS) return st;
    // With 7 entries and space 0 the surplus is -7, so 7 places are needed.
    const std::int64_t need = -surplus;
    env_array<double> rhs(env, rows);
    env_array<char> sense(env, rows);
    env_array<std::int64_t> beg(env, rows);
    env_array<int> ind(env, need);
    env_array<double> val(env, need);
    if (rhs.p == nullptr || sense.p == nullptr || beg.p == nullptr || ind.p == nullptr || val.p == nullptr)
        return ZLMERR_NO_MEMORY;
    if (rows > 0) {
        // The second call fills the arrays at the size just found. It also sets nz to the true
        // entry count, which cba_branch_general needs as the end of the last row.
        st = cba_get_branch_constraints(env, cbdata, ZLM_CALLBACK_MIP_BRANCH, num, &rows, &nz, rhs.p, sense.p, beg.p,
                                        ind.p, val.p, need, &surplus);
        if (st != 0) return st;
    }
    return cba_branch_general(env, cbdata, ZLM_CALLBACK_MIP_BRANCH, nb, bind.p, blu.p, bval.p, rows, nz, rhs.p,
                              sense.p, beg.p, ind.p, val.p, c->node_estimate, userhandle, seqnum);
}

}  // namespace

// ---------------------------------------------------------------- rows of proposed children

namespace {

// Checks the place, the context and the index of a proposed child. The child pointer is set only
// on success.
int proposed_context(void* cbdata, int wherefrom, int which, callback_context** ctx, const branch_child** child) {
    *ctx = static_cast<callback_context*>(cbdata);
    if (!cb_where_allowed(kCbWhereBranch, wherefrom)) return ZLMERR_BAD_ARGUMENT;
    const callback_context* x = *ctx;
    if (x == nullptr || x->env == nullptr || x->node_lp == nullptr || x->state == nullptr) return ZLMERR_NOT_MIP;
    const search_controls* c = controls_of(x);
    if (c == nullptr || which < 0 || which >= c->proposed_child_count || c->proposed_children == nullptr)
        return ZLMERR_BAD_ARGUMENT;
    *child = branch_child_at(c->proposed_children, which);
    return 0;
}

// A pool's item array can hold empty places and records with a negative status; these are passed
// over when rows are read out.
bool live(const cut_record* r) { return r != nullptr && r->status >= 0; }

}  // namespace

// Returns the number of rows of a proposed child, or -1 on failure, with the reason in status when
// the caller supplies it.
int cb_branch_constraint_count(zlmenv* env, void* cbdata, int wherefrom, int which, int* status) {
    (void)env;
    callback_context* ctx = nullptr;
    const branch_child* child = nullptr;
    const int st = proposed_context(cbdata, wherefrom, which, &ctx, &child);
    if (status != nullptr) *status = st;
    return st != 0 ? -1 : cpool_live_count(child->cuts);
}

// Reads a proposed child's rows in the call's space. Counts are reported even when the space is
// too short, so a caller can ask with rmatspace 0, take the negative surplus as the size needed,
// and call again.
int cba_get_branch_constraints(zlmenv* env, void* cbdata, int wherefrom, int which, int* cuts, std::int64_t* nzcnt,
                               double* rhs, char* sense, std::int64_t* rmatbeg, int* rmatind, double* rmatval,
                               std::int64_t rmatspace, std::int64_t* surplus) {
    callback_context* ctx = nullptr;
    const branch_child* child = nullptr;
    if (!cb_where_allowed(kCbWhereBranch, wherefrom)) return ZLMERR_BAD_ARGUMENT;
    auto* x = static_cast<callback_context*>(cbdata);
    if (x == nullptr || x->env == nullptr || x->node_lp == nullptr || x->state == nullptr) return ZLMERR_NOT_MIP;
    // The entry arrays may be null only when no space is offered, which is what the sizing call
    // relies on.
    if (rmatspace > 0 && (rmatbeg == nullptr || rmatind == nullptr || rmatval == nullptr)) return ZLMERR_NULL_POINTER;
    if (int st = proposed_context(cbdata, wherefrom, which, &ctx, &child); st != 0) return st;
    if (cuts == nullptr || nzcnt == nullptr || surplus == nullptr) return ZLMERR_NULL_POINTER;
    cut_pool* pool = child->cuts;
    *cuts = cpool_live_count(pool);
    *nzcnt = 0;
    *surplus = 0;
    if (*cuts == 0) return 0;
    cb_space space{};
    if (int st = cb_choose_space(env, ctx, &space); st != 0) return st;
    // Uncrushing can bring removed columns back into a row, so the buffers must hold a full row of
    // the wider space and not just r->nnz entries.
    const int width = std::max(space.ncols, ctx->problem != nullptr ? ctx->problem->data->ncols : 0);
    env_array<int> uind(env, space.mapped ? width : 0);
    env_array<double> uval(env, space.mapped ? width : 0);
    if (uind.p == nullptr || uval.p == nullptr) return ZLMERR_NO_MEMORY;
    std::int64_t pos = 0;
    int row = 0;
    // The pool stays read-locked while its records are read. Errors in the loop therefore break
    // out instead of returning, so that the unlock below is reached.
    cpool_lock_read(env, pool);
    int st = 0;
    for (int k = 0; k < pool->count && st == 0; ++k) {
        const cut_record* r = pool->items[k];
        if (!live(r)) continue;
        const int* ind = r->ind;
        const double* val = r->val;
        int n = r->nnz;
        double b = r->rhs;
        if (space.mapped) {
            double offset = 0.0;
            // On input n is the length of the stored row, and on return that of the uncrushed one,
            // which replaces it below.
            st = post_uncrush_form(env, space.lp, n, ind, val, &n, &offset, uind.p, uval.p);
            if (st != 0) break;
            ind = uind.p;
            val = uval.p;
            // The reverse of the step in add_user_row, where the offset is subtracted from the
            // right-hand side.
            b += offset;
        }
        // Row data is written for each live row even after the entry space has run out, so rmatbeg
        // can hold starts beyond rmatspace.
        if (rmatbeg != nullptr) rmatbeg[row] = pos;
        if (sense != nullptr) sense[row] = r->sense;
        if (rhs != nullptr) rhs[row] = b;
        for (int e = 0; e < n; ++e, ++pos) {
            // Entries that do not fit are skipped but still counted. With space 5 and rows of 3
            // and 4 entries, pos ends at 7, nzcnt is 5 and the surplus is -2.
            if (pos >= rmatspace) continue;
            rmatind[pos] = ind[e];
            rmatval[pos] = val[e];
        }
        ++row;
    }
    cpool_unlock(pool);
    if (st != 0) return st;
    *nzcnt = std::min(pos, std::max<std::int64_t>(rmatspace, 0));
    *surplus = rmatspace - pos;
    return *surplus < 0 ? ZLMERR_NEGATIVE_SURPLUS : 0;
}

// ---------------------------------------------------------------- user handles

namespace {

// Stores a new handle on the node and returns the former one. The node's extension is made on
// first use, in which case the former handle is null; if that fails, neither the node's handle nor
// old is set.
int swap_handle(zlmenv* env, mip_node* node, void* userhandle, void** old) {
    if (node->ext != nullptr) {
        if (old != nullptr) *old = node->ext->user_handle;
    } else {
        if (int st = node_ext_create(env, &node->ext); st != 0) return st;
        if (old != nullptr) *old = nullptr;
    }
    node->ext->user_handle = userhandle;
    return 0;
}

// Context check shared by the two handle calls. It does not require the search controls, so
// callers that use them must test them separately.
int handle_context(void* cbdata, callback_context** ctx) {
    *ctx = static_cast<callback_context*>(cbdata);
    const callback_context* x = *ctx;
    if (x == nullptr || x->env == nullptr || x->node_lp == nullptr || x->state == nullptr) return ZLMERR_NOT_MIP;
    return 0;
}

}  // namespace

// Attaches a handle to the current node: the thread's first local node if there is one, otherwise
// a node taken from the shared queue.
int cba_set_user_handle(zlmenv* env, void* cbdata, int wherefrom, void* userhandle, void** old) {
    if (!cb_where_allowed(kCbWhereNot112, wherefrom)) return ZLMERR_BAD_ARGUMENT;
    callback_context* ctx = nullptr;
    if (int st = handle_context(cbdata, &ctx); st != 0) return st;
    const search_controls* c = controls_of(ctx);
    mip_node* node = nullptr;
    if (c != nullptr && c->cb_local_node_count > 0) {
        node = c->cb_local_nodes[0];
    } else {
        // The first node of the shared queue stands for the current one.
        const std::int64_t local = c != nullptr ? c->cb_local_node_count : 0;
        if (int st = cb_node_at(ctx, local, &node, nullptr); st != 0 || node == nullptr) return ZLMERR_INDEX_RANGE;
    }
    if (node == nullptr) return ZLMERR_INDEX_RANGE;
    return swap_handle(env, node, userhandle, old);
}

// Attaches a handle to the node at the given index, as resolved by cb_node_at. A failed lookup
// returns that function's own status, whereas cba_set_user_handle reports an index error.
int cba_set_node_user_handle(zlmenv* env, void* cbdata, int wherefrom, std::int64_t nodeindex, void* userhandle,
                             void** old) {
    if (!cb_where_allowed(kCbWhereNode, wherefrom)) return ZLMERR_BAD_ARGUMENT;
    callback_context* ctx = nullptr;
    if (int st = handle_context(cbdata, &ctx); st != 0) return st;
    if (nodeindex < 0) return ZLMERR_BAD_ARGUMENT;
    mip_node* node = nullptr;
    if (int st = cb_node_at(ctx, nodeindex, &node, nullptr); st != 0) return st;
    return swap_handle(env, node, userhandle, old);
}

}  // namespace zelmo
