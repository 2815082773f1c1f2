// Building, reducing and reading a network: added nodes and arcs, whole
// copies, deletions, and the data queries.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "env/argcheck.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "network/network.hpp"
#include "problem/names.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr int kParamNodeGrowth = 1046;
constexpr int kParamArcGrowth = 1047;

// Appends count nodes: supplies (0 without an array) and names as the
// all-or-nothing rule asks. The data check of the supplies is the caller's.
int append_nodes(zlmenv* env, zlmnet* net, std::int32_t count, const double* supply,
                 const char* const* names) {
    if (count > INT_MAX - net->nnodes) return ZLMERR_NO_MEMORY;
    if (net->nnodes + count > net->node_capacity)
        if (int rc = net_reserve(env, net, static_cast<std::int64_t>(net->node_capacity) + count,
                                 net->arc_capacity);
            rc != 0)
            return rc;
    mem_allocator* a = env_allocator(env);
    if (names != nullptr) {
        if (int rc = net_default_names(env, net); rc != 0) return rc;
        if (int rc = names_add(a, net->node_names, count, names); rc != 0) return rc;
    } else if (net_has_names(net)) {
        if (int rc = names_add(a, net->node_names, count, nullptr); rc != 0) return rc;
    }
    for (std::int32_t k = 0; k < count; ++k)
        net_node_init(net, &net->nodes[net->nnodes + k], supply != nullptr ? supply[k] : 0.0);
    net->nnodes += count;
    net_drop_solution(net);
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(count));
    return 0;
}

}  // namespace

int net_check_node_refs(zlmenv* env, std::int32_t count, const std::int32_t* tail,
                        const std::int32_t* head) {
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t t = tail[k], h = head[k];
        if (t < 0 || h < 0 || t == INT_MAX || h == INT_MAX)
            return err_print(env, ZLMERR_NODE_INDEX_RANGE, static_cast<long long>(k));
    }
    return 0;
}

int net_add_nodes(zlmenv* env, zlmnet* net, std::int32_t count, const double* supply,
                  const char* const* names) {
    if (!env_is_valid(env)) return ZLMERR_NO_ENVIRONMENT;
    if (!net_is_valid(net)) return ZLMERR_NO_PROBLEM;
    if (count < 0) return ZLMERR_BAD_ARGUMENT;
    if (param_int(env, ZLM_PARAM_DATACHECK) != 0)
        if (int rc = api_check_finite(env, count, supply); rc != 0) return rc;
    if (count == 0) return 0;
    return append_nodes(env, net, count, supply, names);
}

int net_add_arcs(zlmenv* env, zlmnet* net, std::int32_t count, const std::int32_t* tail,
                 const std::int32_t* head, const double* lb, const double* ub, const double* obj,
                 const char* const* names) {
    if (!env_is_valid(env)) return ZLMERR_NO_ENVIRONMENT;
    if (!net_is_valid(net)) return ZLMERR_NO_PROBLEM;
    if (count == 0) return 0;
    if (count < 0) return ZLMERR_BAD_ARGUMENT;
    if (tail == nullptr || head == nullptr) return ZLMERR_NULL_POINTER;
    if (param_int(env, ZLM_PARAM_DATACHECK) != 0) {
        if (int rc = api_check_nan(env, count, lb); rc != 0) return rc;
        if (int rc = api_check_nan(env, count, ub); rc != 0) return rc;
        if (int rc = api_check_finite(env, count, obj); rc != 0) return rc;
    }
    if (int rc = net_check_node_refs(env, count, tail, head); rc != 0) return rc;
    std::int32_t largest = 0;
    for (std::int32_t k = 0; k < count; ++k) largest = std::max({largest, tail[k], head[k]});
    clk_charge_env(env, static_cast<std::uint64_t>(count));
    if (count > INT_MAX - net->narcs) return ZLMERR_NO_MEMORY;
    mem_allocator* a = env_allocator(env);
    const std::int32_t old_nodes = net->nnodes;
    const std::int32_t old_arc_names = names_count(net->arc_names);
    const std::int32_t old_node_names = names_count(net->node_names);
    int rc = 0;
    if (largest >= net->nnodes) rc = append_nodes(env, net, largest + 1 - net->nnodes, nullptr, nullptr);
    if (rc == 0 && net->narcs + count > net->arc_capacity)
        rc = net_reserve(env, net, net->node_capacity,
                         static_cast<std::int64_t>(net->arc_capacity) + count);
    if (rc == 0) {
        if (names != nullptr) {
            rc = net_default_names(env, net);
            if (rc == 0) rc = names_add(a, net->arc_names, count, names);
        } else if (net_has_names(net)) {
            rc = names_add(a, net->arc_names, count, nullptr);
        }
    }
    if (rc != 0) {
        // Nothing of a failed call stays: the added nodes and every name
        // appended go again, so names and entries keep matching.
        net->nnodes = old_nodes;
        if (old_arc_names == 0 && old_node_names == 0) {
            net_clear_names(net);
        } else {
            names_truncate(net->arc_names, old_arc_names);
            names_truncate(net->node_names, old_node_names);
        }
        return rc;
    }
    for (std::int32_t k = 0; k < count; ++k)
        net_arc_init(net, &net->arcs[net->narcs + k], tail[k], head[k], lb != nullptr ? lb[k] : 0.0,
                     ub != nullptr ? ub[k] : kNetInfBound,
                     (obj != nullptr ? obj[k] : 0.0) * net->objsen);
    net->narcs += count;
    net_drop_solution(net);
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(count));
    return 0;
}

int net_copy_net(zlmenv* env, zlmnet* net, std::int32_t objsen, std::int32_t nnodes,
                 const double* supply, const char* const* node_names, std::int32_t narcs,
                 const std::int32_t* tail, const std::int32_t* head, const double* lb,
                 const double* ub, const double* obj, const char* const* arc_names) {
    net_clear(env, net);
    // A whole copy grows by a fixed step of 100 where the growth steps ask
    // for the proportional rule: room for what comes, not a fifth more.
    const int node_step = param_int(env, kParamNodeGrowth);
    const int arc_step = param_int(env, kParamArcGrowth);
    if (node_step < 0) param_set_int(env, kParamNodeGrowth, 100);
    if (arc_step < 0) param_set_int(env, kParamArcGrowth, 100);
    int rc = net_chg_objsen(env, net, objsen);
    if (rc == 0) rc = net_add_nodes(env, net, nnodes, supply, node_names);
    if (rc == 0 && narcs != 0)
        rc = net_add_arcs(env, net, narcs, tail, head, lb, ub, obj, arc_names);
    param_set_int(env, kParamNodeGrowth, node_step);
    param_set_int(env, kParamArcGrowth, arc_step);
    net->solstat = kNetNoBasis;
    return rc;
}

int net_del_set(zlmenv* env, zlmnet* net, std::int32_t* node_marks, std::int32_t* arc_marks) {
    mem_allocator* a = env_allocator(env);
    std::int32_t* own = nullptr;
    if (arc_marks == nullptr) {
        own = static_cast<std::int32_t*>(
            mem_calloc(a, static_cast<std::uint64_t>(std::max(net->narcs, 1)), sizeof(std::int32_t)));
        if (own == nullptr) return ZLMERR_NO_MEMORY;
        arc_marks = own;
    }
    bool keep = net_has_solution(net) != 0;
    std::int32_t kept = 0;
    if (node_marks != nullptr) {
        for (std::int32_t i = 0; i < net->nnodes; ++i) {
            if (node_marks[i] == 1) {
                node_marks[i] = -1;
                keep = keep && net->nodes[i].status == kArcBasic && i != net->root;
            } else {
                if (kept != i) net->nodes[kept] = net->nodes[i];
                node_marks[i] = kept++;
            }
        }
        // Arcs touching a deleted node go too; the others follow their
        // nodes to the new places.
        for (std::int32_t j = 0; j < net->narcs; ++j) {
            net_arc& arc = net->arcs[j];
            const std::int32_t t = node_marks[net_node_index(net, arc.tail)];
            const std::int32_t h = node_marks[net_node_index(net, arc.head)];
            if (t < 0 || h < 0) {
                arc_marks[j] = 1;
            } else {
                arc.tail = net->nodes + t;
                arc.head = net->nodes + h;
            }
        }
        if (names_count(net->node_names) > 0) {
            // The name table deletes entries with a negative word.
            names_delete_set(a, net->node_names, node_marks);
        }
        net->nnodes = kept;
        if (net->root >= 0) net->root = node_marks[net->root];
    }
    kept = 0;
    for (std::int32_t j = 0; j < net->narcs; ++j) {
        if (arc_marks[j] == 1) {
            arc_marks[j] = -1;
            keep = keep && net->arcs[j].status != kArcBasic;
        } else {
            if (kept != j) net->arcs[kept] = net->arcs[j];
            arc_marks[j] = kept++;
        }
    }
    if (names_count(net->arc_names) > 0) names_delete_set(a, net->arc_names, arc_marks);
    const std::int32_t old_arcs = net->narcs;
    net->narcs = kept;
    net->solstat = keep ? kNetBasisOnly : kNetNoBasis;
    if (net->solstat == kNetNoBasis) net->root = -1;
    clk_charge_env(env, 2 * (static_cast<std::uint64_t>(old_arcs) + net->nnodes));
    mem_free(a, own);
    return 0;
}

namespace {

int delete_range(zlmenv* env, zlmnet* net, bool nodes, std::int32_t first, std::int32_t last) {
    if (last < first) return 0;
    const std::int32_t n = nodes ? net->nnodes : net->narcs;
    env_array<std::int32_t> marks(env, n);
    if (marks.p == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t k = 0; k < n; ++k) marks[k] = k >= first && k <= last ? 1 : 0;
    return nodes ? net_del_set(env, net, marks.p, nullptr) : net_del_set(env, net, nullptr, marks.p);
}

}  // namespace

int net_del_nodes(zlmenv* env, zlmnet* net, std::int32_t first, std::int32_t last) {
    return delete_range(env, net, true, first, last);
}

int net_del_arcs(zlmenv* env, zlmnet* net, std::int32_t first, std::int32_t last) {
    return delete_range(env, net, false, first, last);
}

// ---------------------------------------------------------------- queries

int net_get_nodeindex(zlmenv* env, const zlmnet* net, const char* name, std::int32_t* index) {
    (void)env;
    *index = name != nullptr ? names_find(net->node_names, name) : -1;
    return 0;
}

int net_get_arcindex(zlmenv* env, const zlmnet* net, const char* name, std::int32_t* index) {
    (void)env;
    *index = name != nullptr ? names_find(net->arc_names, name) : -1;
    return 0;
}

int net_get_names(zlmenv* env, const zlmnet* net, bool nodes, char** pointers, char* store,
                  std::int64_t size, std::int64_t* surplus, std::int32_t first,
                  std::int32_t last) {
    (void)env;
    if (surplus != nullptr) *surplus = 0;
    if (!net_has_names(net)) return ZLMERR_NO_NAMES;
    if (last < first) return 0;
    return names_copy_range(nodes ? net->node_names : net->arc_names, pointers, store, size, surplus,
                            first, last);
}

void net_get_arcnodes(zlmenv* env, const zlmnet* net, std::int32_t* tail, std::int32_t* head,
                      std::int32_t first, std::int32_t last) {
    for (std::int32_t j = first; j <= last; ++j) {
        if (tail != nullptr) tail[j - first] = net_node_index(net, net->arcs[j].tail);
        if (head != nullptr) head[j - first] = net_node_index(net, net->arcs[j].head);
    }
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(std::max(last - first + 1, 0)));
}

int net_get_nodearcs(zlmenv* env, const zlmnet* net, std::int32_t* count, std::int32_t* begin,
                     std::int32_t* arcs, std::int32_t space, std::int32_t* surplus,
                     std::int32_t first, std::int32_t last) {
    if (surplus != nullptr) *surplus = 0;
    if (last < first) return 0;
    if (space != 0 && (count == nullptr || begin == nullptr || arcs == nullptr))
        return ZLMERR_NULL_POINTER;
    if (space == 0 && surplus == nullptr) return ZLMERR_NULL_POINTER;
    auto in_range = [&](const net_node* p) {
        const std::int32_t i = net_node_index(net, p);
        return i >= first && i <= last;
    };
    std::int64_t ends = 0;
    for (std::int32_t j = 0; j < net->narcs; ++j)
        ends += (in_range(net->arcs[j].tail) ? 1 : 0) + (in_range(net->arcs[j].head) ? 1 : 0);
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(net->narcs));
    if (space == 0) {
        *surplus = static_cast<std::int32_t>(-ends);
        return ends > 0 ? ZLMERR_NEGATIVE_SURPLUS : 0;
    }
    *count = static_cast<std::int32_t>(ends);
    if (surplus != nullptr) *surplus = static_cast<std::int32_t>(space - ends);
    if (ends > space) return ZLMERR_NEGATIVE_SURPLUS;
    // Counting per node, prefix sums, and a backward pass over the arcs that
    // fills each list from its end: lists come out in ascending arc index,
    // a self loop twice.
    const std::int32_t n = last - first + 1;
    env_array<std::int64_t> fill(env, n + 1);
    if (fill.p == nullptr) return ZLMERR_NO_MEMORY;
    std::fill(fill.p, fill.p + n + 1, 0);
    for (std::int32_t j = 0; j < net->narcs; ++j) {
        if (in_range(net->arcs[j].tail)) ++fill[net_node_index(net, net->arcs[j].tail) - first + 1];
        if (in_range(net->arcs[j].head)) ++fill[net_node_index(net, net->arcs[j].head) - first + 1];
    }
    for (std::int32_t i = 0; i < n; ++i) {
        fill[i + 1] += fill[i];
        begin[i] = static_cast<std::int32_t>(fill[i]);
    }
    for (std::int32_t i = 0; i < n; ++i) fill[i] = fill[i + 1];
    for (std::int32_t j = net->narcs - 1; j >= 0; --j) {
        if (in_range(net->arcs[j].tail)) arcs[--fill[net_node_index(net, net->arcs[j].tail) - first]] = j;
        if (in_range(net->arcs[j].head)) arcs[--fill[net_node_index(net, net->arcs[j].head) - first]] = j;
    }
    clk_charge_env(env, 2 * (static_cast<std::uint64_t>(net->narcs) + n));
    return 0;
}

void net_get_values(zlmenv* env, const zlmnet* net, char which, double* out, std::int32_t first,
                    std::int32_t last) {
    if (out == nullptr || last < first) return;
    for (std::int32_t k = first; k <= last; ++k) {
        double v = 0.0;
        switch (which) {
            case 'l': v = net->arcs[k].lb; break;
            case 'u': v = net->arcs[k].ub; break;
            case 'o': v = net->arcs[k].cost * net->objsen; break;
            default: v = net->nodes[k].supply; break;
        }
        out[k - first] = v;
    }
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(last - first + 1));
}

int net_get_probname(const zlmnet* net, char* buf, std::int64_t size, std::int64_t* surplus) {
    const char* name = net->name != nullptr ? net->name : "";
    const std::int64_t need = static_cast<std::int64_t>(std::strlen(name)) + 1;
    if (buf == nullptr || size <= 0) {
        *surplus = -need;
        return 0;
    }
    *surplus = size - need;
    buf[0] = '\0';
    if (*surplus >= 0) std::memcpy(buf, name, static_cast<std::size_t>(need));
    return 0;
}

int net_arc_status(const zlmnet* net, std::int64_t j) {
    if (net->solstat == kNetNoBasis || j < 0 || j >= net->narcs) return -1;
    const int s = net->arcs[j].status;
    return s == kArcFixed ? kArcAtLower : s;
}

int net_node_status(const zlmnet* net, std::int64_t i) {
    if (net->solstat == kNetNoBasis || i < 0 || i >= net->nnodes) return -1;
    if (i == net->root) return kArcBasic;
    const int s = net->nodes[i].status;
    return s == kArcFixed ? kArcAtLower : s;
}

namespace {

const char* entry_name(const name_set* table, std::int64_t i, std::int64_t count, char letter,
                       bool named, char* scratch) {
    if (i < 0 || i >= count) return nullptr;
    if (named) return names_get(table, i);
    std::snprintf(scratch, 24, "%c%lld", letter, static_cast<long long>(i + 1));
    return scratch;
}

}  // namespace

const char* net_arc_name(const zlmnet* net, std::int64_t j, char* scratch) {
    return entry_name(net->arc_names, j, net->narcs, 'a', net_has_names(net) != 0, scratch);
}

const char* net_node_name(const zlmnet* net, std::int64_t i, char* scratch) {
    return entry_name(net->node_names, i, net->nnodes, 'n', net_has_names(net) != 0, scratch);
}

}  // namespace zelmo
