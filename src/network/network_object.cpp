// The network problem object: creation, freeing, emptying, validity,
// capacity growth and record initialisation.
#include <algorithm>
#include <climits>
#include <cstring>

#include "env/attached.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "network/network.hpp"
#include "problem/names.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Hidden parameters: growth room of the node and arc arrays (the row and
// column growth steps of problems).
constexpr int kParamNodeGrowth = 1046;
constexpr int kParamArcGrowth = 1047;

// Capacity for a request: unchanged while it suffices, else the request
// plus the growth step, or with a negative step the larger of 1.2 times
// and 100 more than the request, capped at the int range.
std::int64_t grown_capacity(std::int64_t current, std::int64_t request, int step) {
    if (current >= request) return current;
    // With a step of 50 a request of 200 becomes 250. With a negative step the fixed 100 wins
    // below a request of 500 and the factor above it: 200 gives max(240, 300) = 300, while 1000
    // gives max(1200, 1100) = 1200.
    std::int64_t cap = step >= 0 ? request + step
                                 : std::max(static_cast<std::int64_t>(request * 1.2), request + 100);
    // Capacities are stored as 32-bit integers. A request above INT_MAX comes back smaller than
    // what was asked, which net_reserve takes as the sign to refuse it.
    return std::min<std::int64_t>(cap, INT_MAX);
}

// Frees what the record owns but not the record, so it serves both a half-built network in
// net_create and a finished one in net_free. The record starts out zeroed, so parts not yet made
// are still zero here.
void release_parts(zlmenv* env, zlmnet* net) {
    mem_allocator* a = env_allocator(env);
    names_free(a, &net->arc_names);
    names_free(a, &net->node_names);
    mem_free_and_null(a, &net->arcs);
    mem_free_and_null(a, &net->nodes);
    mem_free_and_null(a, &net->name);
}

}  // namespace

// Returns null on failure, with the reason in *status. A null status is allowed; the code then
// goes to a local and is lost.
zlmnet* net_create(zlmenv* env, int* status, const char* name) {
    int local = 0;
    int& st = status != nullptr ? *status : local;
    st = 0;
    mem_allocator* a = env_allocator(env);
    auto* net = static_cast<zlmnet*>(mem_calloc(a, 1, sizeof(zlmnet)));
    if (net == nullptr) {
        st = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    // Until self is set below, net_is_live turns this entry down, because it wants both the list
    // entry and the self pointer. Nothing else is owned yet, so a failure here only has the record
    // to free.
    if (int rc = env_attach(env, kAttachNetwork, net); rc != 0) {
        mem_free(a, net);
        st = rc;
        return nullptr;
    }
    // Must come before net_clear, which returns without doing anything while self does not point
    // at the record.
    net->self = net;
    // The root is stored, not the environment passed in, which may be a child: net_load_handle
    // compares this field with the root of its own caller.
    net->env = env_root(env);
    net->arc_capacity = 1;
    net->node_capacity = 1;
    net->display = param_int(env, ZLM_PARAM_NETDISPLAY);
    net->epopt = param_dbl(env, ZLM_PARAM_NETEPOPT);
    net->eprhs = param_dbl(env, ZLM_PARAM_NETEPRHS);
    net->cost_scale = 1.0;
    clk_timer_init(&net->timer);
    net->nodes = static_cast<net_node*>(mem_calloc(a, 1, sizeof(net_node)));
    net->arcs = static_cast<net_arc*>(mem_calloc(a, 1, sizeof(net_arc)));
    int rc = net->nodes == nullptr || net->arcs == nullptr ? ZLMERR_NO_MEMORY : 0;
    if (rc == 0) net->arc_names = names_create(a, 1, 16, 'a', 1, &rc);
    if (rc == 0) net->node_names = names_create(a, 1, 16, 'n', 1, &rc);
    if (rc == 0) {
        net_clear(env, net);
        rc = net_set_name(env, net, name);
    }
    // Every failure after the attach ends here. The list entry has to go before the record is
    // freed, or the environment would keep an address with no network behind it.
    if (rc != 0) {
        release_parts(env, net);
        net->self = nullptr;
        env_detach(env, kAttachNetwork, net);
        mem_free(a, net);
        st = rc;
        return nullptr;
    }
    return net;
}

// Does nothing for a null argument or an already cleared pointer. The caller's pointer is cleared
// before the self test, so it is null afterwards even when the record is not a valid network and
// is left alone.
void net_free(zlmenv* env, zlmnet** net) {
    if (net == nullptr || *net == nullptr) return;
    zlmnet* old = *net;
    *net = nullptr;
    if (old->self != old) return;
    // The entry sits on the list of the environment that made the network,
    // the root or one of its children: the root's tree is searched, so that
    // no entry outlives the record whichever environment frees it.
    zlmenv* root = old->env != nullptr ? old->env : env;
    release_parts(env, old);
    old->self = nullptr;
    mem_free(env_allocator(env), old);
    if (env_tree_detach(root, kAttachNetwork, old) == 0) env_tree_detach(env, kAttachNetwork, old);
}

// Drops the nodes, arcs and names by resetting counts. The arrays, their capacities and the
// problem name stay, so a refill up to the old size needs no reallocation.
void net_clear(zlmenv* env, zlmnet* net) {
    (void)env;
    if (!net_is_valid(net)) return;
    net->nnodes = 0;
    net->narcs = 0;
    net->objsen = 1;
    net->solstat = kNetNoBasis;
    net->quiet = 0;
    net->root = -1;
    net->ninfeas = 0;
    net_clear_names(net);
}

// Reads through the pointer, so it suits only memory known to hold a network record. For an
// address of unknown origin use net_is_live.
int net_is_valid(const zlmnet* net) { return net != nullptr && net->self == net ? 1 : 0; }

int net_is_live(const zlmenv* env, const void* net) {
    if (net == nullptr || env == nullptr) return 0;
    const zlmenv* root = env_root(const_cast<zlmenv*>(env));
    // The list search has to pass before net_is_valid may look behind the address.
    if (!env_tree_holds(root, kAttachNetwork, net)) return 0;
    return net_is_valid(static_cast<const zlmnet*>(net));
}

// The requests are total counts, not additions, and nnodes and narcs do not change. If the arcs
// cannot grow after the nodes did, the error leaves a consistent network that merely has more node
// room.
int net_reserve(zlmenv* env, zlmnet* net, std::int64_t node_request, std::int64_t arc_request) {
    if (!env_is_valid(env)) return ZLMERR_NO_ENVIRONMENT;
    if (!net_is_valid(net)) return ZLMERR_NO_PROBLEM;
    mem_allocator* a = env_allocator(env);
    const std::int64_t node_cap =
        grown_capacity(net->node_capacity, node_request, param_int(env, kParamNodeGrowth));
    const std::int64_t arc_cap =
        grown_capacity(net->arc_capacity, arc_request, param_int(env, kParamArcGrowth));
    if (node_cap < node_request || arc_cap < arc_request) return ZLMERR_NO_MEMORY;
    if (node_cap != net->node_capacity) {
        net_node* old = net->nodes;
        auto* moved = static_cast<net_node*>(
            mem_realloc(a, old, static_cast<std::uint64_t>(node_cap) * sizeof(net_node)));
        if (moved == nullptr) return ZLMERR_NO_MEMORY;
        net->nodes = moved;
        net->node_capacity = static_cast<std::int32_t>(node_cap);
        if (moved != old) {
            // Endpoints and tree links are pointers into the array: rebase
            // them by index (computed against the old address as integers,
            // the old block being gone).
            auto rebase = [&](net_node* p) -> net_node* {
                if (p == nullptr) return nullptr;
                auto off = reinterpret_cast<std::uintptr_t>(p) - reinterpret_cast<std::uintptr_t>(old);
                // A pointer to old[3] lies 3 * sizeof(net_node) bytes into the old block and
                // becomes moved + 3.
                return moved + off / sizeof(net_node);
            };
            // Only arcs already counted in narcs are rebased. An arc filled in but not yet counted
            // would keep pointers into the old block, so node room must be reserved before
            // net_arc_init is called.
            for (std::int32_t j = 0; j < net->narcs; ++j) {
                net->arcs[j].head = rebase(net->arcs[j].head);
                net->arcs[j].tail = rebase(net->arcs[j].tail);
            }
            std::uint64_t units = static_cast<std::uint64_t>(net->narcs);
            // In these two states the tree links are not carried over to the new block, so nothing
            // may follow them there.
            if (net->solstat != kNetNoBasis && net->solstat != kNetBasisOnly) {
                for (std::int32_t i = 0; i < net->nnodes; ++i) {
                    net_node& n = moved[i];
                    n.parent = rebase(n.parent);
                    n.child = rebase(n.child);
                    n.next = rebase(n.next);
                    n.prev = rebase(n.prev);
                }
                units += 2 * static_cast<std::uint64_t>(net->nnodes);
            }
            clk_charge_env(env, units);
        }
    }
    // Nodes name their arc by index (pred), so a moved arc array needs no rebasing.
    if (arc_cap != net->arc_capacity) {
        auto* moved = static_cast<net_arc*>(
            mem_realloc(a, net->arcs, static_cast<std::uint64_t>(arc_cap) * sizeof(net_arc)));
        if (moved == nullptr) return ZLMERR_NO_MEMORY;
        net->arcs = moved;
        net->arc_capacity = static_cast<std::int32_t>(arc_cap);
    }
    return 0;
}

void net_node_init(zlmnet* net, net_node* node, double supply) {
    (void)net;
    std::memset(node, 0, sizeof *node);
    node->supply = supply;
    node->status = kArcBasic;
}

// Takes node indices and stores addresses, so both nodes must lie within the current node array.
void net_arc_init(zlmnet* net, net_arc* arc, std::int32_t tail, std::int32_t head, double lb,
                  double ub, double cost) {
    arc->tail = net->nodes + tail;
    arc->head = net->nodes + head;
    // Bounds beyond kNetInfBound are pulled in to it, which leaves one value for infinity on each
    // side.
    arc->lb = std::max(lb, -kNetInfBound);
    arc->ub = std::min(ub, kNetInfBound);
    arc->cost = cost;
    arc->status = kArcAtLower;
}

int net_has_solution(const zlmnet* net) { return net->solstat >= 2 && net->solstat <= 15 ? 1 : 0; }

int net_has_names(const zlmnet* net) {
    if (!net_is_valid(net)) return 0;
    return names_count(net->arc_names) > 0 || names_count(net->node_names) > 0 ? 1 : 0;
}

const char* net_name(const zlmnet* net) { return net != nullptr ? net->name : nullptr; }

// Gives -1.0 for an invalid environment or network, a value no elapsed time can have.
double net_elapsed_seconds(zlmenv* env, const zlmnet* net) {
    if (!env_is_valid(env) || !net_is_valid(net)) return -1.0;
    return clk_timer_seconds(env, &net->timer);
}

// Lasts until net_clear, which sets the flag back to 0.
void net_set_quiet(zlmnet* net) {
    if (net != nullptr) net->quiet = 1;
}

}  // namespace zelmo
