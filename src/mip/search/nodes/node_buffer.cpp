// The worker's node buffer and the queuing rule that decides, after a
// branching, whether the worker dives on into a child or a buffered
// sibling, or sends its buffered nodes to the shared node store and takes
// the next node from there.
#include <cmath>

#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/pool/progress.hpp"
#include "mip/search/nodes/node_process.hpp"
#include "mip/search/tree/node_pack.hpp"
#include "mip/search/tree/node_record.hpp"
#include "mip/search/tree/node_tree.hpp"
#include "problem/problem.hpp"

namespace zelmo {

namespace {

constexpr int kMipEmphasis = 2058;
constexpr int kHidden2113 = 2113;
// Stands for "no value" in objectives and estimates alike, so comparisons with it need no separate
// flag.
constexpr double kNone = 1e75;
// Moving the current node to the store is a bound change of an open node,
// not a new or a finished one: the statistics see it under this kind.
constexpr int kMovedNode = 5;

// Packs a node that still relies on the live node problem, from the bound
// changes the controls hold for the current dive.
int encode_live(zlmenv* env, zlmlp* node_lp, mip_ext* ext, const char* ctype, mip_node* node) {
    // A return of 0 can also mean that nothing was packed: an empty slot, a node whose storage is
    // already 'T', or a missing descriptor all count as success.
    if (node == nullptr || node->storage == 'T' || ext == nullptr || ext->node_desc == nullptr) return 0;
    const search_controls* c = ext->controls;
    // The node's implication and local rows stay valid for it wherever it
    // is taken up.
    node_changes in{c != nullptr ? c->bounds_first : nullptr, nullptr, c != nullptr ? c->lp_implrows : nullptr,
                    c != nullptr ? c->bounds_second : nullptr, c != nullptr ? c->lp_local_list : nullptr};
    return node_encode(env, node_lp, ext->node_desc, ctype, node, &in, 0);
}

// An empty slot estimates at 1e75, so it loses to any ordinary node and callers may pass NULL.
double node_estimate(const mip_node* node, int varsel, double z0, double S) {
    if (node == nullptr) return kNone;
    const double oh = node->order_hint;
    if (varsel == 2) return node->parent_objective + node->estimate_increase + 1e-4 * oh;
    // The objective rise since the root is spread over the drop of the hint from S, then charged
    // for what is left of the hint. With z0 = 100, S = 10, a hint of 4 and a parent objective of
    // 106, s is 6 / 6 = 1 and the estimate 106 + 4 * 1.0101 = 110.0404. A hint at or above S takes
    // the whole rise instead, which avoids a zero or negative divisor.
    const double s = oh < S ? (node->parent_objective - z0) / (S - oh) : node->parent_objective - z0;
    return node->parent_objective + oh * (s + 1e-4 * (std::fabs(z0) + 1));
}

}  // namespace

int node_buffer_encode_live(zlmenv* env, zlmlp* node_lp, mip_ext* ext, const char* ctype, mip_node* node) {
    return encode_live(env, node_lp, ext, ctype, node);
}

// ---------------------------------------------------------------- slots

void node_buffer_summary(node_slot_summary* out, const mip_node* node) {
    if (node == nullptr) {
        *out = {-1, 0, 0, 0};
        return;
    }
    *out = {node->order_hint, node->infeasibility > 0 ? node->infeasibility : 0, node->bound,
            node->parent_objective + node->estimate_increase};
}

void node_buffer_summarise_all(const node_buffer* buffer, node_slot_summary* out) {
    for (int k = 0; k < kNodeBufferSlots; ++k) node_buffer_summary(&out[k], buffer->slots[k]);
}

// The slot is not range-checked, so it must be 0 to 5. A replaced node is only forgotten, not
// released; a caller that still needs it must take it out first.
void node_buffer_put(node_buffer* buffer, int slot, mip_node* node) {
    if (buffer->slots[slot] != nullptr) --buffer->count;
    buffer->slots[slot] = node;
    if (node != nullptr) ++buffer->count;
}

mip_node* node_buffer_take_slot(node_buffer* buffer, int slot) {
    mip_node* node = buffer->slots[slot];
    node_buffer_put(buffer, slot, nullptr);
    return node;
}

mip_node* node_buffer_take_current(node_buffer* buffer) { return node_buffer_take_slot(buffer, buffer->current); }

// Pointers still in the slots are dropped without being released, and dive_capped keeps its value.
void node_buffer_reset(node_buffer* buffer, mip_node* node) {
    for (mip_node*& s : buffer->slots) s = nullptr;
    buffer->slots[0] = node;
    buffer->current = 0;
    buffer->count = node != nullptr ? 1 : 0;
}

// ---------------------------------------------------------------- queuing rule

int node_queue_children(zlmenv* env, mip_solve_state* state, zlmlp* node_lp, mip_ext* ext, const char* ctype,
                        int dive_allowed, int continue_first, int estimate_mode, std::int64_t thread,
                        node_buffer* buffer, node_slot_summary* summaries) {
    // ext and its controls must exist, whereas the tree, the bound keeper and the incumbent store
    // may be NULL and have fallbacks below.
    search_controls* ctl = ext->controls;
    const search_tree* tree = state->tree;
    const double b = ctl->s.backtrack;
    const double z = ctl->node_objective;
    const int rule = tree != nullptr ? tree->rule : 1;
    const double S = state->root_fractional > 0 ? state->root_fractional : 0;
    const double z0 = state->root_objective;

    // 1. The gap figures from the best bound and the incumbent.
    const double h = state->bounds != nullptr ? mipprog_best_bound(state->bounds) : state->best_bound;
    double e = kNone, c = kNone;
    incumbent_store* store = state->incumbents;
    bool has_record = false;
    if (store != nullptr) {
        // One read lock covers all the readings, so the objective, the cutoff and the record flag
        // belong to the same state of the store. While the submit flag is set, both e and c stay
        // at 1e75.
        inc_read_lock(env, store);
        if (inc_get_submit_flag(store) == 0) {
            e = inc_get_objective_or_inf(store);
            c = inc_get_effective_cutoff(store);
        }
        has_record = inc_has_incumbent(store) != 0;
        inc_unlock(store);
    }
    const double G = e - h;
    const double M = has_record ? e - h : c - h;
    // A mark the fraction b of the way from the best bound into the gap: h = 100, M = 10 and b =
    // 0.5 give 105, and step 6 then dives into the first child while z is below 105.
    const double T = h + b * M;

    // 2. A node still in the current slot was not branched: it goes to the
    // store at its new bound.
    if (buffer->slots[buffer->current] != nullptr) {
        mip_node* node = node_buffer_take_current(buffer);
        // The removal has to come before the bound is overwritten, so that the statistics see the
        // node leave at its old bound and return at the new one.
        mipprog_node_removed(env, state->stats, node, kMovedNode);
        node->bound = z;
        mipprog_node_added(env, state->stats, node, kMovedNode);
        if (int rc = encode_live(env, node_lp, ext, ctype, node); rc != 0) {
            // On failure the node goes back into its slot, so the buffer still holds it and the
            // count is right again.
            node_buffer_put(buffer, buffer->current, node);
            return rc;
        }
        tree_buffer_node(env, state, thread, node);
    }

    // 3. Compaction; the candidates.
    mip_node** sl = buffer->slots;
    // After this, an empty slot 1 or 4 means that its group has no children left, so testing the
    // first child is enough.
    if (sl[1] == nullptr && sl[2] != nullptr) sl[1] = sl[2], sl[2] = nullptr;
    if (sl[4] == nullptr && sl[5] != nullptr) sl[4] = sl[5], sl[5] = nullptr;
    // Relies on current being 0 or 3, the values this function leaves behind: Q is then the same
    // node as K or I.
    const int k_slot = 1, l_slot = 3, i_slot = 4, q_slot = buffer->current + 1;
    mip_node* K = sl[k_slot];
    mip_node* L = sl[l_slot];
    mip_node* I = sl[i_slot];
    mip_node* Q = sl[q_slot];

    // 4. The backtrack mark.
    const std::int64_t n = ctl->dive_nodes;
    const bool P = rule == 1 && param_int(env, kMipEmphasis) == 0 && ctl->nodes_processed > 200 * n;
    bool f = false;
    if (b > 0) {
        // Very early calls are marked, and under rule 1 also those 20 or more after the last time
        // the buffer was emptied into the store.
        if (n < 2 || (rule == 1 && n - ctl->dive_nodes_mark >= 20))
            f = true;
        else if (!P) {
            // For S = 4.5 this is 22, so calls 22, 44 and so on are marked; the test for a
            // positive value guards the modulo when S is below 0.2.
            const std::int64_t five_s = static_cast<std::int64_t>(5 * S);
            f = (S > 0 && five_s > 0 && n % five_s == 0) || (std::fabs(c) > 1e74 && n % 2 == 0) ||
                (b >= 0.99 && n % 5 == 0);
        }
    }

    // 5. Estimates.
    bool estimates = false;
    double g = 0;
    if (estimate_mode != 0) {
        if (ctl->s.dive_type == 2) {
            g = -1, estimates = true;
        } else if (ctl->s.dive_type != 1 && ctl->s.branch_dir == 0) {
            if (f)
                g = 1e-4, estimates = true;
            else if (n % 10 == 0)
                g = 1, estimates = true;
        }
    }
    // The margin by which K's estimate must exceed L's before L is taken. With M = 20 and S = 10
    // it is about 10 for g = 1, but about -10 for g = -1, where L wins even if its estimate is up
    // to 10 worse.
    const double v = (M > 1e72 ? 0 : 10 * M / (10 + S) * g) - 1e-10;
    const int varsel = ctl->s.var_select;
    auto est = [&](const mip_node* node) { return node_estimate(node, varsel, z0, S); };

    // 6. The node to continue with.
    int s = -1;
    bool swap = false;
    if (dive_allowed != 0 && b > 0) {
        if (continue_first != 0 || rule == 0) {
            s = Q != nullptr ? q_slot : -1;
        } else if (buffer->current == 0) {
            // K may be NULL here; its estimate of 1e75 then lets L win.
            if (L != nullptr && estimates && est(K) - est(L) >= v) s = l_slot;
        } else if (I != nullptr && K != nullptr) {
            s = est(K) <= est(I) + 1e-10 ? k_slot : i_slot;
        }
        if (s < 0 && Q != nullptr) {
            // Entry 0 is used as the caller filled it; nothing here refreshes the summaries after
            // the slots change.
            const bool deeper = summaries[0].order_hint > ctl->infeas_count ||
                                summaries[0].infeasibility > ctl->infeas_sum;
            if (std::fabs(c) > 1e74 || (M > 0.1 * (std::fabs(h) + 1) && deeper) || T > z || f) s = q_slot;
        }
    }
    if (s < 0) {
        // These fallbacks also run when dive_allowed is 0, as they return to a buffered sibling
        // instead of entering a new child.
        if (buffer->current == 3 && I == nullptr) {
            s = K != nullptr ? k_slot : -1;
        } else if (buffer->current == 0 && L != nullptr && b > 0) {
            const double lb = L->bound;
            if (rule == 0 || f || 0.2 * G + h > lb || (L->order_hint < 4 && G > 0.15 * (std::fabs(h) + 1)) ||
                T > lb)
                s = l_slot, swap = true;
        }
    }
    if (s >= 0 && !f && P) s = -1;
    // With 50 columns, a dive length of 501 is the first to end the dive.
    if (s >= 0 && ctl->dive_length > 10 * static_cast<std::int64_t>(node_lp->data->ncols)) {
        s = -1;
        buffer->dive_capped = 1;
    }
    if (s >= 0 && store != nullptr) {
        // The test uses the objective of the node just processed, not the bound of the chosen one.
        const double limit = param_int(env, kHidden2113) == 0 ? inc_get_incumbent_cutoff(store) : inc_prune_bound(store);
        if (z > limit) s = -1;
    }

    // 7. The first child leaves the live node problem's dive unless chosen.
    if (Q != nullptr && s != q_slot)
        if (int rc = encode_live(env, node_lp, ext, ctype, Q); rc != 0) return rc;

    // 8, 9. Rearrange the slots.
    int rc = 0;
    // After a first failure the remaining sends do nothing, and that status is what the function
    // returns.
    auto send = [&](int k) {
        if (sl[k] == nullptr || rc != 0) return;
        if ((rc = encode_live(env, node_lp, ext, ctype, sl[k])) != 0) return;
        tree_buffer_node(env, state, thread, sl[k]);
        sl[k] = nullptr;
    };
    if (s < 0) {
        for (int k = 0; k < kNodeBufferSlots; ++k) send(k);
        buffer->current = 0;
        ctl->dive_length = 0;
        // n is the value before the increment below, so the next call sees a distance of 1.
        ctl->dive_nodes_mark = n;
    } else {
        if (s == k_slot) {
            // Slot 3 must be emptied before the sibling from slot 2 moves there. K then has slots
            // 1 and 2 free for its children, and its sibling is the L of the next call.
            for (int k = 3; k < 6; ++k) send(k);
            sl[0] = sl[1], sl[1] = nullptr;
            sl[3] = sl[2], sl[2] = nullptr;
            buffer->current = 0;
        } else if (s == i_slot) {
            for (int k = 0; k < 3; ++k) send(k);
            sl[0] = sl[4], sl[4] = nullptr;
            sl[3] = sl[5], sl[5] = nullptr;
            buffer->current = 0;
        } else if (!swap) {
            // Nothing moves: the children in slots 1 and 2 wait as siblings while the node in slot
            // 3 branches into 4 and 5.
            buffer->current = 3;
        } else {
            send(1);
            send(2);
            sl[0] = sl[3];
            sl[1] = sl[2] = sl[3] = nullptr;
            buffer->current = 0;
        }
        if (f) ctl->backtrack_mark = 1;
        ++ctl->dive_length;
    }
    // The moves above write the slots directly, bypassing node_buffer_put, so the count is taken
    // afresh.
    int count = 0;
    for (mip_node* p : buffer->slots) count += p != nullptr;
    buffer->count = count;
    ++ctl->dive_nodes;
    return rc;
}

}  // namespace zelmo
