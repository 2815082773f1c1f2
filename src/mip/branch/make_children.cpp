// Child records become nodes: children whose bound already reaches the
// cutoff are pruned (and teach the pseudo-costs what they would have
// cost), single-column local cuts on integer columns become bounds, a
// branch callback's pair of single bounds x <= u / x >= u + 1 becomes a
// plain variable branch, the parent's record is reused for the first kept
// child, which is applied to the node LP at once (the worker dives into
// it), and the others are packed for the node store.
#include <algorithm>
#include <cmath>
#include <vector>

#include "env/errors.hpp"
#include "zelmo/zelmo.h"
#include "gencons/indicators.hpp"
#include "mip/bound_change_list.hpp"
#include "mip/branch/branch.hpp"
#include "mip/branch/node_division.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/debug_solution.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/progress.hpp"
#include "mip/search/tree/node_pack.hpp"
#include "mip/search/tree/node_record.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// A child more than this above the node objective is infeasible.
constexpr double kInfeasibleGap = 1e37;
// Statistics kinds: the parent leaves the tree as branched; a record
// handed back after a failure.
constexpr int kRemovedBranched = 4;
constexpr int kRemovedHandedBack = 6;
// A branching bound within this of the node's bound does not change it.
constexpr double kSameBound = 1e-10;

char upper(char k) { return k >= 'a' && k <= 'z' ? static_cast<char>(k - 32) : k; }

int as_node_status(int rc) { return rc == ZLMERR_NO_MEMORY ? kNodeMemoryExhausted : rc; }

// The column type a bound change is recorded with: a binary whose bounds
// still differ is treated as an integer.
char change_type(const zlmlp* lp, const char* ctypes, std::int32_t j) {
    const char t = ctypes[j];
    if (t != 'B') return t;
    return lp->data->ub[j] - lp->data->lb[j] <= 1e-10 ? 'B' : 'I';
}

// The signed change of the branching column a pruned child stands for:
// the distance to the child's side plus the indicator measure, or the
// child's own amount.
double pruned_change(const branch_child& ch, const char* ctypes, double int_tol) {
    const bool binary = ctypes != nullptr && ctypes[ch.column] == 'B';
    return pc_child_move(upper(ch.kind), ch.value, binary, ch.ind_measure, ch.aux_value, int_tol);
}

// What a pruned column child teaches: an infeasible one, when no cutoff
// bounds the search, is a made-up rise that counts without moving the
// global mean; otherwise the rise up to its bound.
void learn_pruned(zlmenv* env, pseudocost_table* pc, search_controls* c, const char* ctypes, const branch_child& ch,
                  bool infeasible, double bound, double cutoff, double node_obj) {
    const char k = upper(ch.kind);
    if (pc == nullptr || ch.column < 0 || ch.column >= pc->ncols || (k != 'D' && k != 'U')) return;
    const double move = pruned_change(ch, ctypes, c != nullptr ? c->s.int_tol : 0.0);
    if (infeasible && cutoff >= 1e75) {
        const double mean = move < 0 ? pc->global_down_mean : pc->global_up_mean;
        pc_update(env, pc, c, ch.column, 0, 0, 20.0 * (0.1 + mean * std::fabs(move)), move, 1, 1);
        return;
    }
    const double reached = infeasible ? cutoff : bound;
    pc_update(env, pc, c, ch.column, 0, 0, std::max(0.0, reached - node_obj), move, 0, 0);
}

// Fixed part of the parent copied, without its extension, packed words and
// identity.
mip_node* copy_head(zlmenv* env, const mip_node* parent) {
    mip_node* n = node_create(env);
    if (n == nullptr) return nullptr;
    *n = *parent;
    n->ext = nullptr;
    n->packed = nullptr;
    n->sequence = -1;
    n->storage = 'F';
    return n;
}

// The child's own changes into list: a 'B' change on a general integer
// becomes an 'L' and a 'U' change.
int add_child_bounds(zlmenv* env, const zlmlp* lp, const char* ctypes, const bound_change_list* from,
                     bound_change_list* list) {
    for (std::int32_t k = 0; k < node_bdlist_count(from); ++k) {
        const std::int32_t j = from->column[k];
        const char t = change_type(lp, ctypes, j);
        const double v = from->value[k];
        int rc = 0;
        if (from->kind[k] == 'B' && ctypes[j] == 'I') {
            rc = node_bdlist_add(env, list, j, 'L', t, v, nullptr);
            if (rc == 0) rc = node_bdlist_add(env, list, j, 'U', t, v, nullptr);
        } else {
            rc = node_bdlist_add(env, list, j, from->kind[k], t, v, nullptr);
        }
        if (rc != 0) return rc;
    }
    return 0;
}

// The bound the branching of a 'D'/'U' child sets; false for other kinds.
bool branching_bound(const zlmlp* lp, const char* ctypes, const ind_table* ind, const branch_child& ch, char* kind,
                     double* value) {
    const char k = upper(ch.kind);
    if ((k != 'D' && k != 'U') || ch.column < 0) return false;
    const std::int32_t j = ch.column;
    *kind = k == 'U' ? 'L' : 'U';
    const bool indicator = ind != nullptr && ind->ind_begin != nullptr && ind->ind_begin[j + 1] > ind->ind_begin[j];
    if (ctypes[j] == 'C') *value = ch.value;
    else if (ctypes[j] == 'B' || indicator) *value = k == 'U' ? 1.0 : 0.0;
    else *value = k == 'U' ? std::floor(ch.value + 1e-10) + 1.0 : std::floor(ch.value + 1e-10);
    (void)lp;
    return true;
}

// The first child's local cuts become rows of the node LP, for the
// child's subtree only: loading any other node takes them out again.
int add_cut_rows(zlmenv* env, zlmlp* lp, search_controls* c, cut_pool* pool) {
    if (pool == nullptr || cpool_live_count(pool) == 0) return 0;
    std::int32_t added = 0;
    return node_add_local_pool_rows(env, c, lp, pool, &added);
}

// A column child whose branching bound the node already has, and which
// carries nothing else, is the node itself once more. A child on an
// indicator's binary never is: the bound it records makes the child's
// loading apply the indicator's implications, which is how a violated
// indicator whose binary the node already fixed is enforced.
bool same_as_parent(const zlmlp* node_lp, const char* ctypes, const ind_table* ind, const branch_child& ch) {
    char kind = 0;
    double v = 0.0;
    if (!branching_bound(node_lp, ctypes, ind, ch, &kind, &v)) return false;
    if (ind != nullptr && ind->ind_begin != nullptr && ind->ind_begin[ch.column + 1] > ind->ind_begin[ch.column])
        return false;
    if (node_bdlist_count(ch.bounds) > 0 || node_bdlist_count(ch.extra_bounds) > 0) return false;
    if (ch.cuts != nullptr && cpool_live_count(ch.cuts) > 0) return false;
    const std::int32_t j = ch.column;
    if (j >= node_lp->data->ncols) return false;
    if (kind == 'L') return v <= branch_unscale(node_lp, j, node_lp->data->lb[j]) + kSameBound;
    return v >= branch_unscale(node_lp, j, node_lp->data->ub[j]) - kSameBound;
}

}  // namespace

int branch_catch_same_as_parent(zlmenv* env, const zlmlp* node_lp, search_controls* controls, const char* ctypes,
                                const ind_table* ind, double cutoff, branch_child** children,
                                std::int32_t* capacity, std::int32_t* count, int* replaced) {
    *replaced = 0;
    // A sibling beyond the cutoff means the rule's trial settled that side
    // and fixed the column at the node after its solve: the other child is
    // the node again under the new bound, which moves its point (a trial
    // that cut off the up side of a binary at 0.58 left the node at ub 0,
    // and the search ended with 3019 on a piecewise-linear model). The
    // node's reduced costs fix columns the same way, under the cutoff of
    // the moment: a binary they fixed through a clique while it was basic
    // at a fraction leaves the point off the node, and with a cutoff
    // another thread had just found, the side it excluded is beyond it.
    // The child kept is the node under its new bound, solved afresh.
    for (std::int32_t k = 0; k < *count; ++k) {
        const double e = (*children)[k].estimate;
        if (e >= controls->node_objective + kInfeasibleGap || e >= cutoff) return 0;
    }
    bool same = false;
    for (std::int32_t k = 0; k < *count && !same; ++k) same = same_as_parent(node_lp, ctypes, ind, (*children)[k]);
    if (!same) return 0;
    // The point lies outside the node's own bound on the branching column,
    // so that column cannot divide the node: the child equal to the node
    // would be processed into the same point again without end, and
    // dropping it would lose the node's whole region, since its sibling is
    // empty. A split of another column's domain shrinks both children.
    for (std::int32_t k = 0; k < *count; ++k) {
        branch_child& ch = (*children)[k];
        cb_call_deletenode(env, ch.seqnum, ch.user_handle);
        ch.user_handle = nullptr;
    }
    *replaced = 1;
    if (int rc = branch_domain_split(env, node_lp, controls, ctypes, 0, children, capacity, count); rc != 0) {
        *count = 0;
        return rc;
    }
    // Every non-continuous column is fixed, yet the point is off a fixed
    // bound: the relaxation's answer is not to be trusted, and nothing is
    // left to divide.
    return *count == 0 ? ZLMERR_SUBPROB_SOLVE : 0;
}

int branch_cuts_to_bounds(zlmenv* env, branch_child* child, const char* ctypes, std::int32_t* iwork, double* dwork,
                          std::int32_t* remaining) {
    (void)iwork;
    (void)dwork;
    *remaining = 0;
    cut_pool* pool = child->cuts;
    if (pool == nullptr || cpool_live_count(pool) == 0) return 0;
    int rc = 0;
    // The cuts that became bounds go after the scan, in one locked call:
    // deleting or compacting inside the scan's lock would take it twice.
    env_array<int> gone(env, pool->count);
    if (gone.p == nullptr) return ZLMERR_NO_MEMORY;
    int ngone = 0;
    cpool_lock_write(env, pool);
    for (std::int32_t p = 0; p < pool->count && rc == 0; ++p) {
        const cut_record* cut = pool->items[p];
        if (cut == nullptr || cut->status < 0 || cut->nnz != 1) continue;
        const std::int32_t j = cut->ind[0];
        const double a = cut->val[0];
        if (ctypes[j] == 'C' || std::fabs(a) < 1e-10) continue;
        char sense = cut->sense;
        if (a < 0) sense = sense == 'L' ? 'G' : sense == 'G' ? 'L' : sense;
        const double r = cut->rhs / a;
        const double v = std::floor(r + 1e-10);
        // A fractional ratio would cut off more than a bound can say.
        if (r - v > 1e-10) continue;
        if (child->bounds == nullptr) child->bounds = node_bdlist_create(env, &rc);
        if (rc != 0) break;
        if (sense == 'L' || sense == 'E') rc = node_bdlist_add(env, child->bounds, j, 'U', 'I', v, nullptr);
        if (rc == 0 && (sense == 'G' || sense == 'E')) rc = node_bdlist_add(env, child->bounds, j, 'L', 'I', v, nullptr);
        if (rc == 0) gone[ngone++] = p;
    }
    cpool_unlock(pool);
    if (ngone > 0)
        if (int drc = cpool_delete_list(env, pool, ngone, gone.p); drc != 0 && rc == 0) rc = drc;
    *remaining = cpool_live_count(pool);
    return rc;
}

int branch_make_children(zlmenv* env, zlmlp* node_lp, mip_ext* ext, mip_solve_state* state, const char* ctypes,
                         const ind_table* ind, double cutoff, double parent_bound, branch_child* children,
                         std::int32_t* count, mip_node* parent, mip_node** out_nodes, std::int32_t* out_count,
                         int processing_state, int thread) {
    (void)thread;
    *out_count = 0;
    search_controls* c = ext->controls;
    mip_search_stats* stats = state != nullptr ? state->stats : nullptr;
    if (stats != nullptr) mipprog_node_removed(env, stats, parent, kRemovedBranched);
    const std::int32_t n = *count;
    env_array<std::int32_t> kept(env, n);
    if (kept.p == nullptr) return ZLMERR_NO_MEMORY;

    // Local cuts that are bounds.
    for (std::int32_t k = 0; k < n; ++k) {
        std::int32_t left = 0;
        if (int rc = branch_cuts_to_bounds(env, &children[k], ctypes, nullptr, nullptr, &left); rc != 0)
            return as_node_status(rc);
    }
    // A callback's two single-bound children x <= u and x >= u + 1 on one
    // integer column are the variable branch at u + 0.5.
    if (n == 2 && children[0].column < 0 && children[1].column < 0 && node_bdlist_count(children[0].bounds) == 1 &&
        node_bdlist_count(children[1].bounds) == 1) {
        const bound_change_list* a = children[0].bounds;
        const bound_change_list* b = children[1].bounds;
        const std::int32_t j = a->column[0];
        if (b->column[0] == j && ctypes[j] != 'C') {
            const int lo = a->kind[0] == 'L' ? 0 : b->kind[0] == 'L' ? 1 : -1;
            const bound_change_list* l = lo == 0 ? a : b;
            const bound_change_list* u = lo == 0 ? b : a;
            if (lo >= 0 && u->kind[0] == 'U' && l->value[0] == u->value[0] + 1.0) {
                for (int k = 0; k < 2; ++k) {
                    children[k].column = j;
                    children[k].kind = k == lo ? 'u' : 'd';
                    children[k].value = u->value[0] + 0.5;
                }
                node_bdlist_clear(children[0].bounds);
                node_bdlist_clear(children[1].bounds);
            }
        }
    }

    const double node_obj = c->node_objective;
    parent->created_at = c->node_counter;
    parent->parent_objective = node_obj;
    parent->order_hint = c->infeas_count;
    parent->depth += 1;
    parent->infeasibility = processing_state == 3 && c->infeas_sum <= 0 ? -1.0 : c->infeas_sum;

    pseudocost_table* pc = state != nullptr ? state->pc_table : nullptr;
    std::int32_t made = 0;
    int rc = 0;
    // A child's trial value bounds it only where the trial's end is a
    // proof. The QP simplex trials on a quadratic objective end on a
    // complementary basis whose value the duals are not checked against:
    // one claimed -43.3 for a child that held a point at -50.1, the child
    // left the tree at the first incumbent below -43.3 and the search
    // proved -48.4 optimal. There the trial ranks the candidates and the
    // child keeps its parent's bound until its own relaxation is solved.
    // Nor is a trial's infeasible end a proof there: the trials run on the
    // scaled KKT problem, and an end the QP simplex tries again unscaled
    // when it solves a node stands in a trial as it came (a column of
    // range 2e-6 under entries of 1e6 and 2e6 gave a scaled ray for the
    // side x3 <= -2 of a node whose child held the optimum -22; the child
    // was dropped here and -21.5 proved optimal).
    const bool trials_prove = !lp_has_qobj_type(node_lp);
    for (std::int32_t k = 0; k < n && rc == 0; ++k) {
        const branch_child& ch = children[k];
        const double bound = std::max({parent_bound - 1e-6, node_obj, trials_prove ? ch.estimate : node_obj});
        const bool infeasible = trials_prove && ch.estimate - node_obj > kInfeasibleGap;
        --*count;
        dbgsol_child_bound(env, &ch, infeasible ? kInfeasibleGap : bound, cutoff, bound >= cutoff || infeasible);
        if (bound >= cutoff || infeasible) {
            learn_pruned(env, pc, c, ctypes, ch, infeasible, bound, cutoff, node_obj);
            cb_call_deletenode(env, ch.seqnum, ch.user_handle);
            continue;
        }
        mip_node* rec = made == 0 ? parent : copy_head(env, parent);
        if (rec == nullptr) {
            rc = kNodeMemoryExhausted;
            break;
        }
        rec->bound = bound;
        out_nodes[made] = rec;
        kept[made++] = k;
        *out_count = made;
        if (stats != nullptr) mipprog_node_added(env, stats, rec, 0);
    }
    if (rc == 0 && made == 0) return 0;
    if (rc == 0) {
        // The parent's identity ends here; its record lives on as the first
        // child.
        cb_call_deletenode(env, parent->sequence, parent->ext != nullptr ? parent->ext->user_handle : nullptr);
        parent->sequence = -1;
        if (parent->ext != nullptr) parent->ext->user_handle = nullptr;
    }

    // Completed from the last child to the first, so that the first works
    // on the node's own lists only after the others have copied them.
    for (std::int32_t m = made - 1; m >= 0 && rc == 0; --m) {
        const branch_child& ch = children[kept[m]];
        mip_node* rec = out_nodes[m];
        rec->branch_value = ch.value;
        rec->direction = ch.kind;
        rec->branch_column = ch.column;
        rec->second_column = ch.set_index;
        rec->sequence = ch.seqnum;
        rec->estimate_increase = ch.est_increment;
        // What the child's own learning widens its change by, and the
        // amount that replaces its change.
        rec->aux_value = ch.ind_measure;
        rec->child_value = ch.aux_value;
        if (ch.user_handle != nullptr) {
            if (rec->ext == nullptr) rc = node_ext_create(env, &rec->ext);
            if (rc != 0) break;
            rec->ext->user_handle = ch.user_handle;
        }
        if (m > 0) {
            bound_change_list* changes = node_bdlist_create_copy(env, node_bdlist_count(c->bounds_first),
                                                                 c->bounds_first ? c->bounds_first->column : nullptr,
                                                                 c->bounds_first ? c->bounds_first->kind : nullptr,
                                                                 c->bounds_first ? c->bounds_first->value : nullptr,
                                                                 &rc);
            bound_change_list* extra = nullptr;
            if (rc == 0) {
                extra = node_bdlist_create_copy(env, node_bdlist_count(c->bounds_second),
                                                c->bounds_second ? c->bounds_second->column : nullptr,
                                                c->bounds_second ? c->bounds_second->kind : nullptr,
                                                c->bounds_second ? c->bounds_second->value : nullptr, &rc);
            }
            if (rc == 0) rc = add_child_bounds(env, node_lp, ctypes, ch.bounds, changes);
            for (std::int32_t e = 0; rc == 0 && e < node_bdlist_count(ch.extra_bounds); ++e)
                rc = node_bdlist_add(env, extra, ch.extra_bounds->column[e], ch.extra_bounds->kind[e], 'I',
                                     ch.extra_bounds->value[e], nullptr);
            // The node's local rows and the child's own split rows hold
            // in the child's subtree: a stored child takes them along, as
            // the dive child keeps them in the node LP.
            node_row_list* local_rows = nullptr;
            if (rc == 0) rc = node_child_local_rows(env, c, ch.cuts, &local_rows);
            if (rc == 0 && ext->node_desc != nullptr) {
                // So do the node's implication rows.
                node_changes in{changes, nullptr, c->lp_implrows, extra, local_rows};
                rc = node_encode(env, node_lp, ext->node_desc, ctypes, rec, &in, 0);
            }
            node_rows_free(env, &local_rows);
            node_bdlist_free(env, &changes);
            node_bdlist_free(env, &extra);
            continue;
        }
        // The first child: the node's own lists, then the node LP.
        if (c->bounds_first == nullptr) c->bounds_first = node_bdlist_create(env, &rc);
        if (rc == 0) rc = add_child_bounds(env, node_lp, ctypes, ch.bounds, c->bounds_first);
        if (c->bounds_second == nullptr && rc == 0 && node_bdlist_count(ch.extra_bounds) > 0)
            c->bounds_second = node_bdlist_create(env, &rc);
        for (std::int32_t e = 0; rc == 0 && e < node_bdlist_count(ch.extra_bounds); ++e)
            rc = node_bdlist_add(env, c->bounds_second, ch.extra_bounds->column[e], ch.extra_bounds->kind[e], 'I',
                                 ch.extra_bounds->value[e], nullptr);
        char kind = 0;
        double v = 0.0;
        const bool branched = rc == 0 && branching_bound(node_lp, ctypes, ind, ch, &kind, &v);
        if (branched) rc = node_bdlist_add(env, c->bounds_first, ch.column, kind, change_type(node_lp, ctypes, ch.column),
                                           v, nullptr);
        if (branched && rc == 0) rc = node_lp_tighten_bounds(env, node_lp, 1, &ch.column, &kind, &v);
        if (rc == 0 && node_bdlist_count(ch.bounds) > 0)
            rc = node_lp_tighten_bounds(env, node_lp, ch.bounds->count, ch.bounds->column, ch.bounds->kind,
                                        ch.bounds->value);
        if (rc == 0) rc = add_cut_rows(env, node_lp, c, ch.cuts);
    }
    if (rc == 0) return 0;

    // Out of memory or a failed list or row operation: the records made
    // after the parent's go back (each raising the delete-node callback).
    for (std::int32_t m = 1; m < made; ++m) {
        if (stats != nullptr) mipprog_node_removed(env, stats, out_nodes[m], kRemovedHandedBack);
        node_free(env, &out_nodes[m]);
    }
    *out_count = made > 0 ? 1 : 0;
    return as_node_status(rc);
}

}  // namespace zelmo
