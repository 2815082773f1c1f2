// The node exchange of a worker on its own clone, holding the turn: the
// best nodes of the worker's tree and of the master's are merged, and the
// worker is dealt every T-th of them, so that each worker in turn starts its
// batch from a spread of the whole search's best nodes instead of the best
// run of them; what it is not dealt waits in the master tree for the others.
#include <algorithm>
#include <cstdint>

#include "env/env.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/pool/progress.hpp"
#include "mip/search/nodes/node_buffer.hpp"
#include "mip/search/progress.hpp"
#include "mip/search/tree/node_record.hpp"
#include "mip/search/tree/node_tree.hpp"
#include "mip/search/tree_run.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr double kNoValue = 1e75;
constexpr int kRemovedAtEnd = 6;

// A node whose subtree cannot improve the incumbent by more than the gap
// asks for no worker: it waits in the master tree, which prunes it.
struct prune_test {
    zlmenv* env;
    const incumbent_store* store;
    double cutoff;
    bool has;

    prune_test(zlmenv* e, incumbent_store* s)
        : env(e), store(s), cutoff(s != nullptr ? inc_get_cutoff(e, s) : kNoValue),
          has(s != nullptr && inc_has_incumbent(s) != 0) {}
    bool fails(const mip_node* node) const {
        if (node->bound >= cutoff || node->bound >= kNoValue) return true;
        return has && inc_gap_open(env, store, node->bound) == 0;
    }
};

// A node into the tree of `to` with the given key; a node the tree cannot
// take is counted out of `to` and freed, and the error is kept.
int place(zlmenv* env, mip_solve_state* to, mip_node** node, double key, int rc) {
    const int put = tree_insert_node(env, to, node, key);
    if (*node == nullptr) return rc;
    if (to->stats != nullptr) mipprog_node_removed(env, to->stats, *node, kRemovedAtEnd);
    node_free(env, node);
    return rc != 0 ? rc : (put != 0 ? put : ZLMERR_NO_MEMORY);
}

int place(zlmenv* env, mip_solve_state* to, mip_node** node, int rc) {
    return place(env, to, node, tree_node_key(env, to, *node), rc);
}

// The next node of a tree with its key against the master's order.
struct head {
    mip_node* node = nullptr;
    double key = 0;
};

int refill(zlmenv* env, mip_solve_state* from, mip_solve_state* m, head* h) {
    h->node = nullptr;
    const int rc = tree_take_node(env, from, &h->node);
    if (h->node != nullptr) h->key = tree_node_key(env, m, h->node);
    return rc;
}

bool grow(zlmenv* env, deal_array* a, std::int64_t need) {
    if (a->capacity >= need) return true;
    mem_free_env(env, &a->nodes);
    a->capacity = 0;
    a->nodes = mem_env_alloc_array<mip_node*>(env, need);
    if (a->nodes == nullptr) return false;
    a->capacity = need;
    return true;
}

}  // namespace

void bc_deal_array_free(zlmenv* env, deal_array* a) {
    mem_free_env(env, &a->nodes);
    a->capacity = 0;
}

std::int64_t bc_deal_offset(std::int64_t empty, std::int64_t threads, std::int64_t dealt, bool holds_node) {
    // The threads without nodes come for the first ones; a worker that
    // holds none itself and would be dealt past the end takes the last one
    // within its reach, else every worker could end idle beside open nodes.
    if (holds_node || dealt <= 0) return empty;
    return std::min(empty, std::min(threads, dealt) - 1);
}

int bc_exchange_deal(zlmenv* wenv, mip_solve_state* m, mip_solve_state* w, node_buffer* b, const node_deal& d,
                     deal_array* array) {
    if (m->tree == nullptr || w->tree == nullptr || m->tree == w->tree) return 0;
    const std::int64_t threads = std::max<std::int64_t>(d.threads, 1);
    const std::int64_t quota = std::max<std::int64_t>(d.quota, 1);
    int rc = tree_flush_buffer(wenv, w, d.thread);
    if (rc != 0) return bc_status_map_nomem(rc);
    const std::int64_t own = tree_open_node_count(w->tree) + b->count;
    const std::int64_t open = tree_open_node_count(m->tree) + own - 1;
    if (!grow(wenv, array, quota * threads + 2)) return ZLMERR_NO_MEMORY;
    std::uint64_t units = 2 * kNodeBufferSlots;
    // Few nodes for the workers at work: the buffered siblings of the
    // current node join the merge. A node that is not packed still relies
    // on the node problem's present change lists and stays.
    if (b->count >= 2 && threads - d.idle >= open) {
        for (int k = 0; k < kNodeBufferSlots; ++k) {
            mip_node* node = b->slots[k];
            if (k == b->current || node == nullptr || node->storage != 'T') continue;
            b->slots[k] = nullptr;
            --b->count;
            rc = place(wenv, w, &node, tree_node_key(wenv, m, node), rc);
        }
    }
    head a, bm;
    if (rc == 0) rc = refill(wenv, w, m, &a);
    if (rc == 0) rc = refill(wenv, m, m, &bm);
    const prune_test master_test(wenv, m->incumbents);
    for (head* h : {&a, &bm}) {
        if (h->node != nullptr && master_test.fails(h->node)) rc = place(wenv, m, &h->node, h->key, rc);
    }
    units += 4;
    std::int64_t dealt = 0;
    while (rc == 0 && dealt < quota * threads && (a.node != nullptr || bm.node != nullptr)) {
        const bool master_first = bm.node != nullptr && (a.node == nullptr || bm.key < a.key);
        head* h = master_first ? &bm : &a;
        array->nodes[dealt++] = h->node;
        rc = refill(wenv, master_first ? m : w, m, h);
    }
    units += 2 * static_cast<std::uint64_t>(dealt);
    for (head* h : {&a, &bm})
        if (h->node != nullptr) array->nodes[dealt++] = h->node;
    const int drained = bc_tree_drain(wenv, m, w, d.thread);
    if (rc == 0) rc = drained;
    const std::int64_t empty = d.others_empty + (own == 0 ? 1 : 0);
    const std::int64_t offset = bc_deal_offset(empty, threads, dealt, b->count > 0);
    const prune_test worker_test(wenv, w->incumbents);
    for (std::int64_t p = 0; p < dealt; ++p) {
        mip_node* node = array->nodes[p];
        array->nodes[p] = nullptr;
        if (p % threads == offset && !worker_test.fails(node))
            rc = place(wenv, w, &node, rc);
        else
            rc = place(wenv, m, &node, rc);
    }
    units += static_cast<std::uint64_t>(dealt) + static_cast<std::uint64_t>(threads);
    // A worker dealt nothing while the master still holds nodes (its share
    // closed by the incumbent, or beyond the merged best in an order other
    // than the bound's) takes the master's next one: idle, it could be the
    // last worker at work, and the search would end beside open nodes.
    if (rc == 0 && b->count == 0 && tree_open_node_count(w->tree) == 0 && tree_open_node_count(m->tree) > 0) {
        mip_node* node = nullptr;
        rc = tree_take_node(wenv, m, &node);
        if (node != nullptr) rc = place(wenv, w, &node, rc);
        units += 2;
    }
    clk_charge_env(wenv, units);
    return bc_status_map_nomem(rc);
}

}  // namespace zelmo
