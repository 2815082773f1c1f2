// The network simplex's workspace: flat copies of the arcs (in pricing-block
// order) and of the tree, loaded from the records when a solve has its
// start tree and stored back when the records must answer again. The
// records keep the child lists; inside the solve the preorder links alone
// say where each subtree lies, and the child lists are rebuilt from them.
#include <algorithm>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "network/net_simplex.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

// Rounds a byte count up to a whole number of doubles, so every array in
// the one block starts aligned.
std::uint64_t words(std::uint64_t bytes) { return (bytes + 7) / 8; }

}  // namespace

int net_work_alloc(zlmenv* env, net_work* w, const zlmnet* net) {
    *w = net_work{};
    const std::uint64_t m = static_cast<std::uint64_t>(net->narcs);
    const std::uint64_t n = static_cast<std::uint64_t>(net->nnodes);
    std::int32_t block_size = 0;
    net_block_layout(net->narcs, &block_size, &w->nblocks);
    w->narcs = net->narcs;
    w->nnodes = net->nnodes;
    w->per_block = net->narcs / w->nblocks;
    w->longer = net->narcs % w->nblocks;
    const std::uint64_t total = words(m * sizeof(net_warc)) + words(m * sizeof(net_wbound)) +
                                words(n * sizeof(net_wnode)) + n + words(n * sizeof(net_wlink)) + words(m * sizeof(std::int32_t)) +
                                words(7 * n * sizeof(std::int32_t)) + words(n * sizeof(net_wnode)) + words(m);
    auto* block = mem_env_alloc_array<double>(env, static_cast<std::int64_t>(total));
    if (block == nullptr) return ZLMERR_NO_MEMORY;
    double* at = block;
    auto carve = [&at](std::uint64_t bytes) {
        void* p = at;
        at += words(bytes);
        return p;
    };
    w->block = block;
    w->arcs = static_cast<net_warc*>(carve(m * sizeof(net_warc)));
    w->bounds = static_cast<net_wbound*>(carve(m * sizeof(net_wbound)));
    w->nodes = static_cast<net_wnode*>(carve(n * sizeof(net_wnode)));
    w->pi = static_cast<double*>(carve(n * sizeof(double)));
    w->up = static_cast<net_wlink*>(carve(n * sizeof(net_wlink)));
    w->arc_of = static_cast<std::int32_t*>(carve(m * sizeof(std::int32_t)));
    w->art = static_cast<std::int32_t*>(carve(7 * n * sizeof(std::int32_t)));
    w->thread = w->art + n;
    w->rthread = w->thread + n;
    w->last = w->rthread + n;
    w->node_of = w->last + n;
    w->scratch = w->node_of + n;
    w->path = w->scratch + n;
    w->spare = carve(n * sizeof(net_wnode));
    w->status = static_cast<std::int8_t*>(carve(m));
    return 0;
}

void net_work_free(zlmenv* env, net_work* w) {
    auto* block = static_cast<double*>(w->block);
    mem_free_env(env, &block);
    *w = net_work{};
}

void net_work_load(net_work* w, const zlmnet* net) {
    for (std::int32_t j = 0; j < w->narcs; ++j) {
        const net_arc& a = net->arcs[j];
        const std::int32_t p = net_work_pos(w, j);
        w->arc_of[p] = j;
        w->arcs[p] = {a.cost, net_node_index(net, a.tail), net_node_index(net, a.head)};
        w->bounds[p] = {a.lb, a.ub};
        w->status[p] = static_cast<std::int8_t>(a.status);
    }
    for (std::int32_t i = 0; i < w->nnodes; ++i) {
        const net_node& v = net->nodes[i];
        const bool tail = v.pred >= 0 && net->arcs[v.pred].tail == &v;
        w->nodes[i] = {v.flow,
                       v.pred >= 0 ? net_wbound{net->arcs[v.pred].lb, net->arcs[v.pred].ub} : net_wbound{0.0, 0.0},
                       v.pred >= 0 ? net_work_pos(w, v.pred) : v.pred,
                       static_cast<std::int16_t>(v.infeas),
                       static_cast<std::int16_t>(tail ? 1 : 0)};
        w->up[i] = {v.parent != nullptr ? net_node_index(net, v.parent) : -1, v.size};
        w->pi[i] = v.pi;
        w->art[i] = v.status;
        w->node_of[i] = i;
    }
    w->root = net->root;
}

void net_work_store(const net_work* w, zlmnet* net) {
    for (std::int32_t p = 0; p < w->narcs; ++p) net->arcs[w->arc_of[p]].status = w->status[p];
    net_node* nodes = net->nodes;
    const std::int32_t* node_of = w->node_of;
    // The pivots may shift the root's side of the tree; the records keep
    // the root at potential 0.
    const std::int32_t root = w->root;
    const double base = root >= 0 && root < w->nnodes ? w->pi[root] : 0.0;
    for (std::int32_t wi = 0; wi < w->nnodes; ++wi) {
        const net_wnode& s = w->nodes[wi];
        net_node& v = nodes[node_of[wi]];
        v.pi = w->pi[wi] - base;
        v.flow = s.flow;
        const net_wlink& l = w->up[wi];
        v.parent = l.parent >= 0 ? nodes + node_of[l.parent] : nullptr;
        v.child = v.next = v.prev = nullptr;
        v.size = l.size;
        v.pred = s.pred >= 0 ? w->arc_of[s.pred] : ~node_of[~s.pred];
        v.infeas = s.infeas;
        v.status = w->art[wi];
    }
    if (w->nnodes == 0 || root < 0) return;
    // Reverse preorder, each node put first among its parent's children:
    // the later siblings go in first, so the lists end in preorder.
    for (std::int32_t wi = w->rthread[root]; wi != root; wi = w->rthread[wi]) {
        net_node& v = nodes[node_of[wi]];
        net_node* p = v.parent;
        v.next = p->child;
        if (p->child != nullptr) p->child->prev = &v;
        p->child = &v;
    }
}

namespace {

// Moves a[i] to a[to[i]] for every node i, through the spare array.
template <class T>
void permute(net_work* w, T* a) {
    T* moved = static_cast<T*>(w->spare);
    const std::int32_t* to = w->scratch;
    for (std::int32_t i = 0; i < w->nnodes; ++i) moved[to[i]] = a[i];
    std::copy(moved, moved + w->nnodes, a);
}

}  // namespace

void net_work_renumber(net_work* w, detclock* counter) {
    const std::int32_t n = w->nnodes;
    if (n == 0 || w->root < 0) return;
    std::int32_t* to = w->scratch;
    for (std::int32_t k = 0, i = w->root; k < n; ++k, i = w->thread[i]) to[i] = k;
    for (std::int32_t i = 0; i < n; ++i) {
        net_wnode& v = w->nodes[i];
        if (w->up[i].parent >= 0) w->up[i].parent = to[w->up[i].parent];
        if (v.pred < 0) v.pred = ~to[~v.pred];
    }
    permute(w, w->nodes);
    permute(w, w->up);
    permute(w, w->pi);
    permute(w, w->art);
    permute(w, w->node_of);
    // In preorder numbering the thread is the identity shift and a
    // subtree's last node lies size places on.
    for (std::int32_t k = 0; k < n; ++k) {
        w->thread[k] = k + 1 == n ? 0 : k + 1;
        w->rthread[k] = k == 0 ? n - 1 : k - 1;
        w->last[k] = k + w->up[k].size;
    }
    for (std::int32_t p = 0; p < w->narcs; ++p) {
        w->arcs[p].tail = to[w->arcs[p].tail];
        w->arcs[p].head = to[w->arcs[p].head];
    }
    w->root = 0;
    ++w->arc_epoch;
    clk_charge(counter, 6 * static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(w->narcs));
}

void net_work_scale_costs(net_work* w, double factor) {
    for (std::int32_t p = 0; p < w->narcs; ++p) w->arcs[p].cost *= factor;
    ++w->arc_epoch;
}

}  // namespace zelmo
