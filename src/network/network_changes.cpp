// Changes of a built network: bounds, costs, sense, supplies, arc ends,
// names and the problem name; and the default names made when names are
// first needed.
//
// The entry points have checked counts, arrays and indices; a change of the
// data turns a solution into a basis (state 1) so that the next solve
// starts from the statuses it left.
#include <algorithm>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "network/network.hpp"
#include "problem/names.hpp"
#include "runtime/text.hpp"

namespace zelmo {

int net_chg_bds(zlmenv* env, zlmnet* net, std::int32_t count, const std::int32_t* indices,
                const char* letters, const double* values) {
    for (std::int32_t k = 0; k < count; ++k) {
        net_arc& arc = net->arcs[indices[k]];
        const double v = values[k];
        switch (letters[k]) {
            case 'L': arc.lb = std::max(v, -kNetInfBound); break;
            case 'U': arc.ub = std::min(v, kNetInfBound); break;
            case 'B':
                arc.lb = std::max(v, -kNetInfBound);
                arc.ub = std::min(v, kNetInfBound);
                break;
            default: break;
        }
    }
    if (count > 0) net_drop_solution(net);
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(std::max(count, 0)));
    return 0;
}

int net_chg_obj(zlmenv* env, zlmnet* net, std::int32_t count, const std::int32_t* indices,
                const double* values) {
    if (count < 0) return 0;
    if (count > 0 && indices == nullptr) return ZLMERR_NULL_POINTER;
    if (values == nullptr) return 0;
    for (std::int32_t k = 0; k < count; ++k) net->arcs[indices[k]].cost = values[k] * net->objsen;
    // An infeasible network stays infeasible whatever its costs.
    if (net->solstat != kNetInfeasible) net_drop_solution(net);
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(count));
    return 0;
}

int net_chg_objsen(zlmenv* env, zlmnet* net, std::int32_t sense) {
    if (sense != 1 && sense != -1) return ZLMERR_BAD_ARGUMENT;
    if (sense == net->objsen) return 0;
    for (std::int32_t j = 0; j < net->narcs; ++j) net->arcs[j].cost = -net->arcs[j].cost;
    net->objsen = sense;
    if (net->solstat != kNetInfeasible) net_drop_solution(net);
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(net->narcs));
    return 0;
}

int net_chg_supply(zlmenv* env, zlmnet* net, std::int32_t count, const std::int32_t* indices,
                   const double* values) {
    int rc = 0;
    std::int32_t k = 0;
    for (; k < count; ++k) {
        if (indices[k] < 0 || indices[k] >= net->nnodes) {
            rc = ZLMERR_INDEX_RANGE;
            break;
        }
        net->nodes[indices[k]].supply = values[k];
    }
    // Entries before a bad index stay changed; the solution then belongs
    // to other data and must go as after a complete change.
    if (k > 0) net_drop_solution(net);
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(k));
    return rc;
}

int net_chg_arcnodes(zlmenv* env, zlmnet* net, std::int32_t count, const std::int32_t* indices,
                     const std::int32_t* tail, const std::int32_t* head) {
    for (std::int32_t k = 0; k < count; ++k) {
        net_arc& arc = net->arcs[indices[k]];
        if (tail != nullptr) arc.tail = net->nodes + tail[k];
        if (head != nullptr) arc.head = net->nodes + head[k];
    }
    if (count > 0) net_drop_solution(net);
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(std::max(count, 0)));
    return 0;
}

int net_default_names(zlmenv* env, zlmnet* net) {
    if (net_has_names(net) || (net->narcs == 0 && net->nnodes == 0)) return 0;
    mem_allocator* a = env_allocator(env);
    chan_print(env, env->channel[kChanWarning], "Default arc  names a1, a2 ... being created.\n");
    if (int rc = names_add(a, net->arc_names, net->narcs, nullptr); rc != 0) return rc;
    chan_print(env, env->channel[kChanWarning], "Default node names n1, n2 ... being created.\n");
    if (int rc = names_add(a, net->node_names, net->nnodes, nullptr); rc != 0) {
        // All or nothing: the arcs' names go again.
        names_clear(net->arc_names);
        return rc;
    }
    return 0;
}

void net_clear_names(zlmnet* net) {
    names_clear(net->arc_names);
    names_clear(net->node_names);
}

int net_chg_names(zlmenv* env, zlmnet* net, bool nodes, std::int32_t count,
                  const std::int32_t* indices, const char* const* names) {
    if (int rc = net_default_names(env, net); rc != 0) return rc;
    if (count <= 0) return 0;
    return names_change(env_allocator(env), nodes ? net->node_names : net->arc_names, count,
                        indices, names);
}

int net_set_name(zlmenv* env, zlmnet* net, const char* name) {
    if (!env_is_valid(env)) return ZLMERR_NO_ENVIRONMENT;
    if (!net_is_valid(net)) return ZLMERR_NO_PROBLEM;
    mem_allocator* a = env_allocator(env);
    char* copy = nullptr;
    if (name != nullptr) {
        const std::size_t n = std::strlen(name) + 1;
        copy = static_cast<char*>(mem_alloc(a, n));
        if (copy == nullptr) return ZLMERR_NO_MEMORY;
        std::memcpy(copy, name, n);
    }
    mem_free_and_null(a, &net->name);
    net->name = copy;
    return 0;
}

}  // namespace zelmo
