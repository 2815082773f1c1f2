// The search tree: creation and reconfiguration, buffering and flushing of
// new nodes with pruning, the take operations by rule and by bound, the
// memory charged to the tree and the spill test that sends nodes to node
// files.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/nodes/node_process.hpp"
#include "mip/search/tree/node_record.hpp"
#include "mip/search/tree/node_tree.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/heap.hpp"
#include "runtime/memory.hpp"
#include "runtime/tempdir.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr double kMegabyte = 1048576.0;
// Memory limits this large mean "none" and are kept as they stand.
constexpr double kNoLimitMb = 9.999999999999999e68;

double mb_to_bytes(double mb) { return mb >= kNoLimitMb ? mb : mb * kMegabyte; }
double bytes_to_mb(double b) { return b >= kNoLimitMb ? b : b / kMegabyte; }

double relaxation_cutoff(const mip_solve_state* ss) {
    if (ss->incumbents == nullptr) return kTreeNoBound;
    return inc_get_relaxation_cutoff(ss->incumbents);
}

void lower_least_bound(search_tree* t, double bound) {
    if (bound < t->least_bound) t->least_bound = bound;
}

// Before a node of size bytes enters the store: past the memory limit, with
// node files on and something worth filing, the worst nodes go to a file.
// A store of ten nodes or fewer within one batch's size is never spilled.
int spill_test(zlmenv* env, mip_solve_state* ss, double bytes) {
    search_tree* t = ss->tree;
    const std::int64_t n = nodeq_count(t->queue);
    if (t->workmem_bytes < t->mem_used + bytes && t->nodefile_mode > 0 && n >= 1 &&
        (n > kTreeBufferBlock || t->mem_used > static_cast<double>(t->spill_floor)))
        return nodefile_spill(env, ss, ss->reference_objective);
    return 0;
}

// Stores one node with its key; the caller's pointer is cleared on success.
int store_node(zlmenv* env, mip_solve_state* ss, mip_node** node, double key) {
    search_tree* t = ss->tree;
    const double size = static_cast<double>(node_mem_size(*node));
    lower_least_bound(t, (*node)->bound);
    if (int rc = spill_test(env, ss, size); rc != 0) return rc;
    if (int rc = nodeq_insert(env, t->queue, *node, &t->mem_used, key); rc != 0) return rc;
    t->mem_used += size;
    *node = nullptr;
    return 0;
}

// Removes a slot's node as a take does: the least open bound recomputed
// when the node may have held it, its memory given back.
mip_node* take_out(search_tree* t, std::int64_t slot) {
    mip_node* node = nodeq_remove(t->queue, slot, nullptr);
    if (node == nullptr) return nullptr;
    if (t->least_bound >= node->bound) {
        t->least_bound = kTreeNoBound;
        lower_least_bound(t, nodefile_least_bound(t));
        lower_least_bound(t, nodeq_best_bound(t->queue));
    }
    t->mem_used -= static_cast<double>(node_mem_size(node));
    return node;
}

enum class take_mode { kRule, kBound };

// The mode decision of the take operations.
take_mode decide_mode(zlmenv* env, mip_solve_state* ss) {
    const search_tree* t = ss->tree;
    if (t->rule == 2 && t->bbinterval > 0 && t->nodes_taken % t->bbinterval == 0) return take_mode::kBound;
    const int p2112 = param_int(env, 2112);
    const int p2113 = param_int(env, 2113);
    const int p2114 = param_int(env, 2114);
    const node_queue* q = t->queue;
    const std::int64_t a = nodeq_top_rule(q);
    if (a < 0) return take_mode::kBound;
    const double bound = q->slots[a].node->bound;
    // Enumerating for the pool under a gap: a rule node beyond the gap's
    // pruning bound can only feed the pool nothing, so the least bound goes
    // first and the gap closes on the nodes that still count.
    const incumbent_store* store = ss->incumbents;
    if (p2113 > 0 && store != nullptr && inc_has_incumbent(store) != 0 &&
        (inc_get_pool_gap(store) < kTreeNoBound || inc_get_pool_agap(store) < kTreeNoBound) &&
        bound > inc_prune_bound(store))
        return take_mode::kBound;
    // A node the search would still process keeps the rule's order;
    // otherwise the search is best served by the least bound.
    if ((p2113 != 0 || (p2112 != 0 && p2114 == 0)) && bc_node_worth(env, ss, bound).keep != 0)
        return take_mode::kRule;
    return take_mode::kBound;
}

struct choice {
    std::int64_t slot;   // -1: no stored candidate
    double value;        // the candidate's value
    double compare;      // what the files offer
    bool bound_mode;
};

choice choose(zlmenv* env, mip_solve_state* ss, bool depth) {
    const search_tree* t = ss->tree;
    const node_queue* q = t->queue;
    choice c{-1, kTreeNoBound, kTreeNoBound, false};
    if (nodeq_count(q) == 0) {
        c.compare = t->filed_best_key;
        return c;
    }
    if (decide_mode(env, ss) == take_mode::kRule) {
        if (depth) {
            c.slot = nodeq_top_depth(q);
            if (c.slot < 0) c.slot = nodeq_top_bound(q);
            if (c.slot < 0) c.slot = nodeq_top_rule(q);
            c.value = -kTreeNoBound;
        } else {
            c.slot = nodeq_top_rule(q);
            c.value = nodeq_best_key(q);
        }
        c.compare = t->filed_best_key;
        return c;
    }
    c.bound_mode = true;
    c.compare = nodefile_least_bound(t);
    if (t->batch_count > 0 && nodeq_best_bound(q) > t->least_bound) return c;
    c.slot = nodeq_top_bound(q);
    if (c.slot < 0) c.slot = nodeq_top_rule(q);
    c.value = nodeq_best_bound(q);
    return c;
}

}  // namespace

int tree_has_delete_callback(const zlmenv* env) {
    cb_any_fn fn = nullptr;
    void* handle = nullptr;
    lim_get_mip_control_callback(env, kCbDeleteNode, &fn, &handle);
    return fn != nullptr ? 1 : 0;
}

int tree_create(zlmenv* env, search_tree** out, std::int64_t slots, int rule, int varsel, int nodefile_mode,
                double workmem_mb, double trelim_mb, const char* dir) {
    auto* t = static_cast<search_tree*>(mem_env_calloc(env, 1, sizeof(search_tree)));
    *out = t;
    if (t == nullptr) return ZLMERR_NO_MEMORY;
    t->workmem_bytes = mb_to_bytes(workmem_mb);
    t->rule = rule;
    t->varsel = varsel;
    t->least_bound = kTreeNoBound;
    t->filed_best_key = kTreeNoBound;
    int status = 0;
    t->queue = nodeq_create(env, slots <= 0 ? kTreeDefaultSlots : slots, param_int(env, 2159) == 1, &t->mem_used,
                            &status);
    if (status != 0) return status;
    return nodefile_init(env, t, nodefile_mode, dir, trelim_mb);
}

int tree_clone(zlmenv* env, search_tree** out, search_tree* master) {
    const int rc = tree_create(env, out, kTreeDefaultSlots, master->rule, master->varsel, 0,
                               bytes_to_mb(master->workmem_bytes), bytes_to_mb(master->trelim_bytes),
                               master->nodefile_dir);
    if (rc == 0) (*out)->master = master;
    return rc;
}

int tree_reconfigure(zlmenv* env, mip_solve_state* ss, int rule, int varsel, int nodefile_mode, const char* dir,
                     double workmem_mb, double trelim_mb, std::int64_t bbinterval) {
    search_tree* t = ss->tree;
    t->workmem_bytes = mb_to_bytes(workmem_mb);
    t->trelim_bytes = mb_to_bytes(trelim_mb);
    t->nodefile_mode = t->master == nullptr ? nodefile_mode : 0;
    t->bbinterval = bbinterval;
    if (dir != nullptr && std::strcmp(dir, t->nodefile_dir) != 0) {
        zlmchannel* ch = env->channel[kChanWarning];
        chan_print(env, ch, "Warning:  Cannot change node file directory during solution.\n");
        chan_print(env, ch, "Using original directory\n");
    }
    t->varsel = varsel;
    if (rule == t->rule) return 0;
    const int rc = tree_set_rule(env, ss, rule);
    if (rc == 0) nodefile_rekey(ss);
    return rc;
}

int tree_set_rule(zlmenv* env, mip_solve_state* ss, int rule) {
    search_tree* t = ss->tree;
    node_queue* q = t->queue;
    t->rule = rule;
    if (q->rule_heap != nullptr) {
        heap_clear_long(q->rule_heap);
    } else {
        int status = 0;
        q->rule_heap = heap_create_long(env, q->capacity, &status);
        if (status != 0) return ZLMERR_NO_MEMORY;
    }
    for (std::int64_t s = 0; s < q->high_water; ++s) {
        mip_node* node = q->slots[s].node;
        if (node == nullptr) continue;
        if (int rc = heap_insert_long(env, q->rule_heap, s, tree_node_key(env, ss, node)); rc != 0) return rc;
    }
    clk_charge_env(env, static_cast<std::uint64_t>(q->high_water));
    const double hb = static_cast<double>(heap_bytes_long(q->rule_heap) + heap_bytes_long(q->bound_heap) +
                                          heap_bytes_long(q->depth_heap));
    t->mem_used += hb - q->heap_bytes;
    q->heap_bytes = hb;
    return 0;
}

void tree_rekey_queue(zlmenv* env, mip_solve_state* ss) {
    if (ss == nullptr || ss->tree == nullptr) return;
    node_queue* q = ss->tree->queue;
    for (std::int64_t s = 0; s < q->high_water; ++s) {
        mip_node* node = q->slots[s].node;
        if (node != nullptr) heap_update_long(q->rule_heap, s, tree_node_key(env, ss, node));
    }
    clk_charge_env(env, static_cast<std::uint64_t>(q->high_water));
}

void tree_buffer_node(zlmenv* env, mip_solve_state* ss, std::int64_t thread, mip_node* node) {
    if (node == nullptr) return;
    node_queue* q = ss->tree->queue;
    const double key = tree_node_key(env, ss, node);
    // Without buffers (their set-up ran out of memory) the node goes
    // straight into the queue, or is dropped when that fails too.
    if (q->buffer_nodes == nullptr || thread >= q->threads) {
        if (store_node(env, ss, &node, key) != 0) node_free(env, &node);
        return;
    }
    if (q->buffer_mutex != nullptr) pthread_mutex_lock(q->buffer_mutex);
    const std::int64_t k = q->buffer_counts[thread]++;
    q->buffer_nodes[thread][k] = node;
    q->buffer_keys[thread][k] = key;
    if (q->buffer_mutex != nullptr) pthread_mutex_unlock(q->buffer_mutex);
}

int tree_flush_buffer(zlmenv* env, mip_solve_state* ss, std::int64_t thread) {
    return tree_flush_buffer_at(env, ss, thread, relaxation_cutoff(ss));
}

int tree_flush_buffer_at(zlmenv* env, mip_solve_state* ss, std::int64_t thread, double cutoff) {
    node_queue* q = ss->tree->queue;
    if (q->buffer_nodes == nullptr || thread >= q->threads) return 0;
    mip_node** nodes = q->buffer_nodes[thread];
    const std::int64_t n = q->buffer_counts[thread];
    // Newest first: the last child queued is the one a depth-first search
    // would dive into, and it gets the lowest free slot.
    for (std::int64_t k = n - 1; k >= 0; --k) {
        if (nodes[k] == nullptr) continue;
        if (cutoff > nodes[k]->bound) {
            int rc = store_node(env, ss, &nodes[k], q->buffer_keys[thread][k]);
            if (rc != 0) {
                node_free(env, &nodes[k]);
                return rc == ZLMERR_NO_MEMORY ? kNodeMemoryExhausted : rc;
            }
        } else {
            mipprog_node_removed(env, ss->stats, nodes[k], kRemovedAtBuffer);
            node_free(env, &nodes[k]);
        }
    }
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(n));
    q->buffer_counts[thread] = 0;
    return 0;
}

int tree_insert_node(zlmenv* env, mip_solve_state* ss, mip_node** node, double key) {
    return store_node(env, ss, node, key);
}

int tree_next_node(zlmenv* env, mip_solve_state* ss, int value_only, int depth, int remove, std::int64_t* slot,
                   double* value, mip_node** out) {
    search_tree* t = ss->tree;
    if (out != nullptr) *out = nullptr;
    if (slot != nullptr) *slot = -1;
    choice c = choose(env, ss, depth != 0);
    if (value_only) {
        if (value != nullptr) *value = std::min(c.value, c.compare);
        return 0;
    }
    if (c.slot < 0 || c.value > c.compare) {
        if (t->batch_count == 0 && c.slot < 0) {
            if (value != nullptr) *value = kTreeNoBound;
            return 0;
        }
        if (t->batch_count > 0) {
            if (int rc = nodefile_read(env, ss, c.bound_mode ? 1 : 0); rc != 0) return rc;
        }
        c.slot = nodeq_top_bound(t->queue);
        c.value = nodeq_best_bound(t->queue);
        if (c.slot < 0) {
            if (value != nullptr) *value = kTreeNoBound;
            return 0;
        }
    }
    if (slot != nullptr) *slot = c.slot;
    if (value != nullptr) *value = c.value;
    mip_node* node = nullptr;
    if (remove) {
        ++t->nodes_taken;
        node = take_out(t, c.slot);
    } else {
        node = t->queue->slots[c.slot].node;
    }
    if (out != nullptr) *out = node;
    return 0;
}

int tree_take_node(zlmenv* env, mip_solve_state* ss, mip_node** out) {
    return tree_next_node(env, ss, 0, 0, 1, nullptr, nullptr, out);
}

int tree_take_node_depth(zlmenv* env, mip_solve_state* ss, mip_node** out) {
    return tree_next_node(env, ss, 0, 1, 1, nullptr, nullptr, out);
}

int tree_take_node_shallow(zlmenv* env, mip_solve_state* ss, mip_node** out) {
    search_tree* t = ss->tree;
    node_queue* q = t->queue;
    *out = nullptr;
    // A capped dive on a zero or flat objective leaves every open node at
    // the same bound, and both heaps then hand the dive's own child back:
    // the rule heap because the dive's nodes have the fewest fractional
    // columns, the bound heap because its removal lifts the newest entry
    // to the top. On free integers a dive can run along a ray for ever, so
    // the cap would never end it and the older nodes would never be
    // taken. Among the nodes at the least bound the shallowest goes first:
    // it lies furthest from the dive. The scan is paid once per capped
    // dive, which is at least ten nodes per column apart.
    if (t->batch_count > 0 || t->rule == 0 || t->rule == 4 || nodeq_count(q) == 0) return tree_take_node(env, ss, out);
    const heap_index_long* h = q->bound_heap;
    std::int64_t best = nodeq_top_bound(q);
    if (best < 0) return tree_take_node(env, ss, out);
    const double least = h->keys[best];
    const double reach = least + 1e-10 * (std::fabs(least) + 1.0);
    for (std::int64_t i = 0; i < h->size; ++i) {
        const std::int64_t s = h->heap[i];
        if (h->keys[s] <= reach && q->slots[s].node->depth < q->slots[best].node->depth) best = s;
    }
    clk_charge_env(env, static_cast<std::uint64_t>(h->size));
    ++t->nodes_taken;
    *out = take_out(t, best);
    return 0;
}

double tree_peek_value(zlmenv* env, mip_solve_state* ss, double* value) {
    double v = ss->tree->filed_best_key;
    if (nodeq_count(ss->tree->queue) > 0) tree_next_node(env, ss, 1, 0, 0, nullptr, &v, nullptr);
    if (value != nullptr) *value = v;
    return v;
}

mip_node* tree_take_slot(search_tree* tree, std::int64_t slot, detclock* counter) {
    if (counter != nullptr) clk_charge(counter, 1);
    return take_out(tree, slot);
}

int tree_move_node(zlmenv* env, mip_solve_state* dst, mip_solve_state* src) {
    std::int64_t slot = -1;
    mip_node* node = nullptr;
    if (int rc = tree_next_node(env, src, 0, 0, 0, &slot, nullptr, &node); rc != 0) return rc;
    if (node == nullptr) return 0;
    mip_node* moving = node;
    if (int rc = store_node(env, dst, &moving, tree_node_key(env, dst, node)); rc != 0) return rc;
    take_out(src->tree, slot);
    return 0;
}

std::int64_t tree_prune_cutoff(zlmenv* env, search_tree* tree, mip_solve_state* ss, double cutoff) {
    if (tree == nullptr) return 0;
    std::int64_t removed = nodeq_prune(env, tree, ss, cutoff);
    // With a delete-node callback the filed nodes wait until they are read
    // back, so that the callback sees every one of them.
    if (!tree_has_delete_callback(env)) {
        const std::int64_t filed = nodefile_prune(env, tree, cutoff);
        mipprog_nodes_removed(env, ss->stats, filed);
        removed += filed;
    }
    tree_update_least_bound(tree, nullptr);
    return removed;
}

void tree_update_least_bound(search_tree* tree, detclock* counter) {
    tree->least_bound = std::min(nodefile_least_bound(tree), nodeq_best_bound(tree->queue));
    if (counter != nullptr) clk_charge(counter, 1);
}

int tree_is_empty(const search_tree* tree) {
    return tree == nullptr || nodeq_count(tree->queue) + tree->filed_nodes == 0 ? 1 : 0;
}

std::int64_t tree_open_node_count(search_tree* tree) {
    if (tree == nullptr || tree->queue == nullptr) return 0;
    node_queue* q = tree->queue;
    std::int64_t buffered = 0;
    if (q->buffer_mutex != nullptr) pthread_mutex_lock(q->buffer_mutex);
    for (std::int64_t t = 0; t < q->threads; ++t) buffered += q->buffer_counts[t];
    if (q->buffer_mutex != nullptr) pthread_mutex_unlock(q->buffer_mutex);
    return buffered + nodeq_count(q) + tree->filed_nodes;
}

std::int64_t tree_store_count(const search_tree* tree) { return tree != nullptr ? nodeq_count(tree->queue) : 0; }
std::int64_t tree_filed_count(const search_tree* tree) { return tree != nullptr ? tree->filed_nodes : 0; }
double tree_memory_used(const search_tree* tree) { return tree != nullptr ? tree->mem_used : 0.0; }
double tree_nodefile_bytes(const search_tree* tree) { return tree != nullptr ? tree->nodefile_bytes : 0.0; }
double tree_nodefile_bytes_packed(const search_tree* tree) {
    return tree != nullptr ? tree->nodefile_bytes_packed : 0.0;
}

void tree_set_workers(search_tree* tree, std::int64_t aux_word, std::int64_t workers) {
    tree->aux_word = aux_word;
    tree->workers = workers;
    tree->counters[0] = 0;
    tree->counters[1] = 0;
}

void tree_free(zlmenv* env, mip_solve_state* ss) {
    if (ss == nullptr || ss->tree == nullptr) return;
    search_tree* t = ss->tree;
    if (tree_has_delete_callback(env)) {
        while (t->batch_count > 0) {
            const std::int64_t before = t->batch_count;
            nodefile_read(env, ss, 0);
            nodeq_prune(env, t, ss, -kTreeNoBound);
            clk_charge_env(env, 1);
            if (t->batch_count >= before) break;
        }
    }
    nodefile_prune(env, t, -kTreeNoBound);
    mip_tree_free(env, &t->queue, ss);
    if (t->temp_dir[0] != '\0') sys_rmdir(t->temp_dir);
    mem_free_env(env, &t->batches);
    mem_free_env(env, &ss->tree);
}

}  // namespace zelmo
