// The branch and branch-nosolution callbacks: they see the children the
// search proposes for a node (their bounds in the caller's space) and may
// replace them by children of their own, which are reconciled with the
// node's bounds before they take the proposed children's place.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "mip/bound_change_list.hpp"
#include "mip/branch/branch.hpp"
#include "mip/callbacks/callback_protocol.hpp"
#include "mip/callbacks/callback_queries.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/mip.hpp"
#include "presolve/postsolve/post_queries.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Two values closer than this are one; a row coefficient below it no
// coefficient.
constexpr double kSame = 1e-10;
// Room per cut of the pool a copied child gets.
constexpr std::int64_t kCopyNonzerosPerCut = 20;

// A null context, extension or controls all give null. cb_call_branch still runs the callback
// then, but has nowhere to find created children and leaves the proposed ones in place.
search_controls* controls_of(const callback_context* ctx) {
    return ctx != nullptr && ctx->ext != nullptr ? ctx->ext->controls : nullptr;
}

// The context's own types win over the problem's. With neither array each column counts as
// continuous, so rows_to_bounds would convert nothing and column_bound would split at the value
// itself.
char column_type(const callback_context* ctx, int j) {
    const char* t = ctx->column_types != nullptr ? ctx->column_types : ctx->problem->data->ctype;
    return t != nullptr ? t[j] : 'C';
}

// The bound a column child of the search puts on its branching column.
void column_bound(const branch_child* p, char type, char* kind, double* v) {
    *kind = p->kind == 'D' ? 'U' : 'L';
    // A continuous column is split at the value itself, so both children contain that point. A
    // binary one ignores the value: down means at most 0, up at least 1.
    if (type == 'C') {
        *v = p->value;
    } else if (type == 'B') {
        *v = p->kind == 'D' ? 0.0 : 1.0;
    } else {
        // For 2.4 the down child gets 'U' 2 and the up child 'L' 3. The tolerance keeps a value
        // just under an integer from being rounded down a whole unit: 2.99999999995 gives 3 and 4,
        // not 2 and 3.
        const double f = std::floor(p->value + kSame);
        *v = p->kind == 'D' ? f : f + 1.0;
    }
}

// Children that fail this test carry no bound in their column and value fields; what they change
// stands only in their bounds list.
bool column_child(const branch_child* p) { return (p->kind == 'D' || p->kind == 'U') && p->column >= 0; }

// The callback's view of the proposed children: bounds per child in one
// list, with the children's begins and estimates.
struct branch_view {
    // Stays '0' when no children are proposed.
    char type = '0';
    int sos = -1;
    // One start per child and no closing entry: the last child's bounds run to the total that is
    // passed to the callback separately.
    std::vector<ZLMDIM> begins;
    std::vector<ZLMDIM> index;
    std::vector<char> kind;
    std::vector<double> bound;
    std::vector<double> estimate;
};

// Fills the view from the proposed children. With n above 0 but no child array, it still gives
// each child a begin and the shared estimate, with no bounds.
int make_view(zlmenv* env, const callback_context* ctx, const branch_child* children, int n, double estimate,
              branch_view* view) {
    cb_space space{};
    if (int st = cb_choose_space(env, ctx, &space); st != 0) return st;
    if (n > 0 && children != nullptr) {
        const branch_child& first = children[0];
        // The first child alone decides the type reported for the whole branching.
        if ((first.kind == 'L' || first.kind == 'R') && first.set_index >= 0) {
            view->sos = first.set_index;
            const sos_data* sos = ctx->sos;
            view->type = sos != nullptr && first.set_index < sos->count && sos->type[first.set_index] == '1' ? '1'
                                                                                                              : '2';
            // The set number must be one of the caller's own problem. A set that maps to none
            // there ends the call with an error, because the callback could not identify it.
            if (space.mapped) {
                std::int32_t orig = -1;
                post_sos_original_index(ctx->user_problem, &orig, view->sos, clk_current(env));
                if (orig < 0) return ZLMERR_CALLBACK;
                view->sos = orig;
            }
        } else {
            view->type = first.kind == 'A' ? ZLM_TYPE_ANY : ZLM_TYPE_VAR;
        }
    }
    auto add = [&](int j, char k, double v) {
        // Only the index is translated; kind and value pass through unchanged. Without a map the
        // column is reported as -1.
        if (space.mapped) j = space.r2o != nullptr ? space.r2o[j] : -1;
        view->index.push_back(j);
        view->kind.push_back(k);
        view->bound.push_back(v);
    };
    for (int k = 0; k < n; ++k) {
        // Taken before the child's bounds are added. Children with one and two bounds give begins
        // 0 and 1 and a total of 3; a child without bounds shares its begin with the next one.
        view->begins.push_back(static_cast<ZLMDIM>(view->index.size()));
        view->estimate.push_back(estimate);
        if (children == nullptr) continue;
        const branch_child* p = &children[k];
        // The branching bound is held in the child's own fields, not in its list, so it has to be
        // added separately; it comes first.
        if (column_child(p)) {
            char kind = 'U';
            double v = 0;
            column_bound(p, column_type(ctx, p->column), &kind, &v);
            add(p->column, kind, v);
        }
        for (std::int32_t e = 0; e < node_bdlist_count(p->bounds); ++e)
            add(p->bounds->column[e], p->bounds->kind[e], p->bounds->value[e]);
    }
    return 0;
}

// Rows of a created child that only bound one discrete column at an
// integer become bound changes of the child.
int rows_to_bounds(zlmenv* env, const callback_context* ctx, branch_child* child) {
    cut_pool* pool = child->cuts;
    if (pool == nullptr || cpool_live_count(pool) == 0) return 0;
    for (int k = 0; k < pool->count; ++k) {
        const cut_record* r = pool->items[k];
        // Deleted rows, rows with more than one entry and rows whose coefficient counts as zero
        // stay as they are; the last test also protects the division below.
        if (r == nullptr || r->status < 0 || r->nnz != 1 || std::fabs(r->val[0]) < kSame) continue;
        const int j = r->ind[0];
        if (column_type(ctx, j) == 'C') continue;
        // 2x <= 6 gives 3 and becomes 'U' 3; -2x <= -6 also gives 3 but becomes 'L' 3. 2x <= 5
        // gives 2.5, which is no integer, so it remains a row.
        const double b = r->rhs / r->val[0];
        const double f = std::floor(b + kSame);
        if (std::fabs(b - f) > kSame) continue;
        // The rows are stored as 'L' or 'E'; a negative coefficient turns
        // an upper bound into a lower one.
        const char s = r->sense == 'E' ? 'E' : (r->val[0] > 0) ? 'L' : 'G';
        // An equality passes both this test and the next one, and so fixes the column with an
        // upper and a lower bound.
        if (s != 'G')
            if (int st = node_bdlist_add(env, child->bounds, j, 'U', 'I', f, nullptr); st != 0) return st;
        if (s != 'L')
            if (int st = node_bdlist_add(env, child->bounds, j, 'L', 'I', f, nullptr); st != 0) return st;
        // The row goes only once its bounds are in the list. A child left without live rows can
        // then still be recognised by same_children as one of the proposed.
        cpool_delete(env, pool, k);
    }
    return 0;
}

// Entries sorted by column, kind and value, for the comparison of a
// created child with a proposed one.
struct entry {
    int column;
    char kind;
    double value;
    bool operator<(const entry& o) const {
        if (column != o.column) return column < o.column;
        if (kind != o.kind) return kind < o.kind;
        return value < o.value;
    }
};

std::vector<entry> entries_of(const callback_context* ctx, const branch_child* p, bool proposed) {
    std::vector<entry> out;
    // A created child has all its bounds in its list, while a proposed one may keep its branching
    // bound in its fields. Adding that here puts both in the same form.
    if (proposed && column_child(p)) {
        entry e{p->column, 'U', 0};
        column_bound(p, column_type(ctx, p->column), &e.kind, &e.value);
        out.push_back(e);
    }
    for (std::int32_t k = 0; k < node_bdlist_count(p->bounds); ++k)
        out.push_back(entry{p->bounds->column[k], p->bounds->kind[k], p->bounds->value[k]});
    // Sorting makes the comparison independent of the order in which the callback added its
    // bounds.
    std::sort(out.begin(), out.end());
    return out;
}

// Compares slot by slot, so the same children in another order count as different. Values must
// match exactly; only the estimates have a tolerance.
bool same_children(const callback_context* ctx, const search_controls* c, const branch_child* proposed, int n) {
    if (c->cb_child_count != n) return false;
    for (int k = 0; k < n; ++k) {
        const branch_child* mine = branch_child_at(c->branch_children, k);
        if (cpool_live_count(mine->cuts) > 0) return false;
        // The node's estimate is the one the callback was shown for each child. Another value must
        // be carried over, which only the full replacement does.
        if (std::fabs(mine->user_estimate - c->node_estimate) > kSame) return false;
        const std::vector<entry> a = entries_of(ctx, mine, false);
        const std::vector<entry> b = entries_of(ctx, &proposed[k], true);
        if (a.size() != b.size()) return false;
        for (std::size_t e = 0; e < a.size(); ++e)
            if (a[e].column != b[e].column || a[e].kind != b[e].kind || a[e].value != b[e].value) return false;
    }
    return true;
}

// The node's own fixing of a binary column from the pending changes: 'L'
// fixed at 1, 'U' fixed at 0, 0 none.
char node_mark(const search_controls* c, int j) {
    char mark = 0;
    const bound_change_list* list = c->bounds_first;
    for (std::int32_t k = 0; list != nullptr && k < list->count; ++k) {
        if (list->column[k] != j) continue;
        const char kind = list->kind[k];
        // A later entry for the column overrides an earlier one. A 'B' entry is turned into the
        // side it fixes; 'L' and 'U' are taken without looking at their value.
        mark = kind == 'B' ? (list->value[k] <= 0 ? 'U' : 'L') : kind;
    }
    return mark;
}

// A created child's bounds against the node's: entries the node already
// implies are dropped, contradicting ones make the child infeasible.
int reconcile(zlmenv* env, const callback_context* ctx, const search_controls* c, branch_child* child) {
    // Rewrites the child's list in place, judging each entry against the node relaxation's bounds
    // or, for a binary column, against the pending changes.
    bound_change_list* list = child->bounds;
    if (list == nullptr) return 0;
    zlmlp* lp = ctx->node_lp;
    std::vector<int> contradictory;
    // Once a column is contradictory the child is lost, so its later entries are kept unexamined
    // and cannot undo the verdict.
    auto marked = [&](int j) { return std::find(contradictory.begin(), contradictory.end(), j) != contradictory.end(); };
    std::int32_t kept = 0;
    for (std::int32_t k = 0; k < list->count; ++k) {
        const int j = list->column[k];
        char kind = list->kind[k];
        double v = list->value[k];
        bool keep = true;
        if (!marked(j)) {
            if (column_type(ctx, j) != 'B') {
                double lo = 0, up = 0;
                if (int st = lp_get_lb(env, lp, &lo, j, j); st != 0) return st;
                if (int st = lp_get_ub(env, lp, &up, j, j); st != 0) return st;
                // The column still has room. With node bounds 2 and 5, 'U' 6 and 'L' 1 say nothing
                // new and are dropped, while 'U' 4 is kept.
                if (up - lo > kSame) {
                    if ((kind == 'U' && v > up) || (kind == 'L' && v < lo) || (kind == 'B' && (v < lo || v > up)))
                        keep = false;
                } else if (std::fabs(v - up) <= kSame) {
                    keep = false;
                } else {
                    // An upper bound one below the fixed value crosses the node's lower bound: a
                    // column fixed at 3 gets 'U' 2, which no point can satisfy.
                    kind = 'U';
                    v = up - 1.0;
                    contradictory.push_back(j);
                }
            } else {
                const char mark = node_mark(c, j);
                if (kind == 'U') {
                    // No binary value lies below 0; -1 states the contradiction plainly, as 2 does
                    // for a lower bound above 1.
                    if (v < 0) {
                        v = -1.0;
                        contradictory.push_back(j);
                    } else if (v < 1 && mark != 'U') {
                        // An upper bound below 1, such as 0.5, leaves only 0. If the node has
                        // fixed the column at 1, the two together are infeasible.
                        v = 0.0;
                        if (mark == 'L') contradictory.push_back(j);
                    } else {
                        keep = false;
                    }
                } else if (kind == 'L') {
                    if (v > 1) {
                        v = 2.0;
                        contradictory.push_back(j);
                    } else if (v > 0 && mark != 'L') {
                        if (mark == 'U') {
                            v = 1.0;
                            contradictory.push_back(j);
                        }
                    } else {
                        keep = false;
                    }
                } else if (kind == 'B' && (v == 1.0 || v == 0.0)) {
                    // A fixing becomes the one bound that matters for a binary: 1 turns into 'L' 1
                    // and 0 into 'U' 0. It is dropped if the node already has that fixing.
                    const char fixes = v == 1.0 ? 'L' : 'U';
                    kind = fixes;
                    if (mark == fixes) keep = false;
                    else if (mark != 0) contradictory.push_back(j);
                } else {
                    keep = false;
                }
            }
        }
        if (!keep) continue;
        // The write position never passes the read position, so compacting overwrites no entry
        // still to be read.
        list->column[kept] = j;
        list->kind[kept] = kind;
        list->value[kept] = v;
        ++kept;
    }
    list->count = kept;
    return 0;
}

// Created child k takes proposed slot k.
int copy_child(zlmenv* env, const search_controls* c, const branch_child* from, branch_child* to) {
    // Kind 'X' and column -1 make column_child false for the slot, so the child's bounds list
    // alone describes its branching.
    branch_child_set(env, to, 'X', -1, -1, from->seqnum, 0.0, c->node_objective, 0.0);
    to->estimate = from->estimate;
    to->user_estimate = from->user_estimate;
    to->user_handle = from->user_handle;
    int st = 0;
    if (to->bounds == nullptr) to->bounds = node_bdlist_create(env, &st);
    if (st == 0) st = node_bdlist_copy(env, to->bounds, from->bounds);
    if (st == 0 && node_bdlist_count(from->extra_bounds) > 0) {
        if (to->extra_bounds == nullptr) to->extra_bounds = node_bdlist_create(env, &st);
        if (st == 0) st = node_bdlist_copy(env, to->extra_bounds, from->extra_bounds);
    } else if (st == 0 && to->extra_bounds != nullptr) {
        // The slot is reused, and extra bounds of the child that stood there before must not pass
        // to the new one.
        node_bdlist_clear(to->extra_bounds);
    }
    if (st != 0) return st;
    // The old rows go even when the new child has none; in that case no new pool is made.
    cpool_free(env, &to->cuts);
    const int rows = cpool_live_count(from->cuts);
    if (rows == 0) return 0;
    if (int rc = cpool_create(env, rows, kCopyNonzerosPerCut * rows, kCutDupNone, 0, nullptr, &to->cuts); rc != 0)
        return rc;
    return cpool_copy_live(env, to->cuts, from->cuts);
}

}  // namespace

// On entry *count is the number of proposed children, on success the number that stands. Both stay
// untouched when no callback is set or the proposed children are kept.
int cb_call_branch(zlmenv* env, callback_context* ctx, branch_child** children, int capacity, int* count) {
    zlmlp* lp = ctx != nullptr ? ctx->node_lp : nullptr;
    search_controls* c = controls_of(ctx);
    // Without a node relaxation the plain branch callback is the one called.
    int pfeas = 1;
    if (lp != nullptr) {
        int type = 0;
        if (int st = lp_solninfo(env, lp, nullptr, &type, &pfeas, nullptr); st != 0) return st;
    }
    void* handle = nullptr;
    const int which = pfeas != 0 ? kCbBranch : kCbBranchNoSolution;
    auto* fn = reinterpret_cast<ZLMX_CALLBACK_BRANCH*>(cb_control_fn(env, ctx, which, &handle));
    if (fn == nullptr) return 0;
    const int wherefrom = pfeas != 0 ? ZLM_CALLBACK_MIP_BRANCH : ZLM_CALLBACK_MIP_BRANCH_NOSOLN;
    const int n = count != nullptr ? *count : 0;
    branch_child* proposed = children != nullptr ? *children : nullptr;
    // A node whose relaxation is cut off by the objective or infeasible
    // gets no children and no call.
    if (lp != nullptr && (lp_status_obj_limit(lp) || lp->status == ZLM_STAT_INFEASIBLE)) {
        if (count != nullptr) *count = 0;
        return 0;
    }
    if (c != nullptr) {
        // Reset before the call, so that children made at an earlier node are not taken for this
        // one's.
        c->cb_child_count = 0;
        const int room = std::max(capacity, 2);
        if (int st = branch_child_grow(env, &c->branch_children, &c->cb_created_capacity, room); st != 0) return st;
        // Created children keep the proposed ones' numbers; the others get
        // new ones.
        for (int k = 0; k < c->cb_created_capacity; ++k) {
            branch_child* slot = branch_child_at(c->branch_children, k);
            slot->user_handle = nullptr;
            // With two proposed children and four slots, slots 0 and 1 take over their numbers and
            // slots 2 and 3 draw new ones.
            branch_child_set_seqnum(slot, k < n && proposed != nullptr ? proposed[k].seqnum : bc_next_seqnum(c));
        }
        // The proposed children are visible through the controls only while the callback runs; the
        // pointer is withdrawn on failure as well as after the call.
        c->proposed_children = proposed;
        c->proposed_child_count = proposed != nullptr ? n : 0;
    }
    branch_view view;
    if (int st = make_view(env, ctx, proposed, n, c != nullptr ? c->node_estimate : 0.0, &view); st != 0) {
        if (c != nullptr) c->proposed_children = nullptr, c->proposed_child_count = 0;
        return st;
    }
    // Stands when the callback writes no action.
    int action = ZLM_CALLBACK_DEFAULT;
    const ZLMDIM bounds = static_cast<ZLMDIM>(view.index.size());
    int rc = cb_run_protocol(env, ctx, true, [&](ZLMCENVptr e) {
        return fn(e, ctx, wherefrom, handle, view.type, view.sos, n, bounds, view.begins.data(), view.index.data(),
                  view.kind.data(), view.bound.data(), view.estimate.data(), &action);
    });
    if (c != nullptr) c->proposed_children = nullptr, c->proposed_child_count = 0;
    if (rc != 0) return rc;
    if (action == ZLM_CALLBACK_FAIL) return cb_abort_status(ctx);
    if (action != ZLM_CALLBACK_DEFAULT && action != ZLM_CALLBACK_SET) return ZLMERR_CALLBACK;
    if (c == nullptr || lp == nullptr) return 0;
    // Has to come before the comparison and reconcile, both of which look at bounds and not at
    // what a row implies.
    for (int k = 0; k < c->cb_child_count; ++k)
        if (int st = rows_to_bounds(env, ctx, branch_child_at(c->branch_children, k)); st != 0) return st;
    // Children the callback made replace the proposed ones whatever it
    // answers: dropping them would lose the handles it gave them.
    if (action == ZLM_CALLBACK_DEFAULT && c->cb_child_count == 0) return 0;
    if (proposed != nullptr && same_children(ctx, c, proposed, n)) {
        // The callback re-created the search's children: only its handles
        // count.
        for (int k = 0; k < n; ++k) proposed[k].user_handle = branch_child_at(c->branch_children, k)->user_handle;
        return 0;
    }
    // May be 0: a callback that answers ZLM_CALLBACK_SET without making children leaves the node
    // with none.
    const int made = c->cb_child_count;
    // Done only after the comparison, since the proposed children are not reconciled and dropped
    // entries would make equal children look different.
    for (int k = 0; k < made; ++k)
        if (int st = reconcile(env, ctx, c, branch_child_at(c->branch_children, k)); st != 0) return st;
    if (made > 0 && children != nullptr) {
        // Growing may move the array, so the slots are reached through *children from here on and
        // no longer through proposed.
        if (int st = branch_child_grow(env, children, &c->cb_child_capacity, made); st != 0) return st;
        for (int k = 0; k < made && rc == 0; ++k)
            rc = copy_child(env, c, branch_child_at(c->branch_children, k), branch_child_at(*children, k));
        if (rc != 0) return rc;
    }
    // Set only after all copies have succeeded; a failure on the way returns with the count as it
    // came in.
    if (count != nullptr) *count = made;
    return 0;
}

}  // namespace zelmo
