// The network simplex's workspace: flat copies of the arcs (in pricing-block
// order) and of the tree, loaded from the records when a solve has its
// start tree and stored back when the records must answer again. The
// records keep the child lists; inside the solve the preorder links alone
// say where each subtree lies, and the child lists are rebuilt from them.
#include "env/env.hpp"
#include "env/errors.hpp"
#include "network/net_simplex.hpp"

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
                                words(n * sizeof(net_wnode)) + n + words(m * sizeof(std::int32_t)) +
                                words(4 * n * sizeof(std::int32_t)) + words(m);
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
    w->arc_of = static_cast<std::int32_t*>(carve(m * sizeof(std::int32_t)));
    w->art = static_cast<std::int32_t*>(carve(4 * n * sizeof(std::int32_t)));
    w->thread = w->art + n;
    w->rthread = w->thread + n;
    w->last = w->rthread + n;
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
                       v.parent != nullptr ? net_node_index(net, v.parent) : -1,
                       v.size,
                       v.pred >= 0 ? net_work_pos(w, v.pred) : v.pred,
                       static_cast<std::int16_t>(v.infeas),
                       static_cast<std::int16_t>(tail ? 1 : 0)};
        w->pi[i] = v.pi;
        w->art[i] = v.status;
    }
}

void net_work_store(const net_work* w, zlmnet* net) {
    for (std::int32_t p = 0; p < w->narcs; ++p) net->arcs[w->arc_of[p]].status = w->status[p];
    net_node* nodes = net->nodes;
    // The pivots may shift the root's side of the tree; the records keep
    // the root at potential 0.
    const double base = net->root >= 0 && net->root < w->nnodes ? w->pi[net->root] : 0.0;
    for (std::int32_t i = 0; i < w->nnodes; ++i) {
        const net_wnode& s = w->nodes[i];
        net_node& v = nodes[i];
        v.pi = w->pi[i] - base;
        v.flow = s.flow;
        v.parent = s.parent >= 0 ? nodes + s.parent : nullptr;
        v.child = v.next = v.prev = nullptr;
        v.size = s.size;
        v.pred = s.pred >= 0 ? w->arc_of[s.pred] : s.pred;
        v.infeas = s.infeas;
        v.status = w->art[i];
    }
    if (w->nnodes == 0 || net->root < 0) return;
    // Reverse preorder, each node put first among its parent's children:
    // the later siblings go in first, so the lists end in preorder.
    for (std::int32_t i = w->rthread[net->root]; i != net->root; i = w->rthread[i]) {
        net_node& v = nodes[i];
        net_node* p = v.parent;
        v.next = p->child;
        if (p->child != nullptr) p->child->prev = &v;
        p->child = &v;
    }
}

void net_work_scale_costs(net_work* w, double factor) {
    for (std::int32_t p = 0; p < w->narcs; ++p) w->arcs[p].cost *= factor;
}

}  // namespace zelmo
