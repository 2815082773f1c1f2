// Multi-commodity flow networks found in the rows of a MIP, and the cut
// separator that works on them.
#pragma once

#include <cstdint>
#include <vector>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mip_solve_state;
struct cutgen_workspace;
struct cut_pool_set;

// One detected network: a nodes, b arcs, C commodities.
struct mcf_network {
    std::int32_t nodes = 0, arcs = 0, commodities = 0;
    std::int32_t mode = 1;  // 1 directed, 2 undirected
    double mismatch = 0.0;  // average arc mismatch
    // Per node and commodity (node * commodities + k): the flow row or -1,
    // its signed scale (1/|coefficient|, negative when the row is read
    // negated) and whether it was taken reversed.
    std::vector<std::int32_t> node_row;
    std::vector<double> node_scale;
    std::vector<std::int8_t> node_reversed;
    // Per node (one extra slot for arcs with a missing end): arcs with
    // their tail there and with their head there.
    std::vector<std::int32_t> tail_count, head_count;
    // Per arc: capacity row (-1 none), its scale (negative when read as >=),
    // the largest |coefficient| of that row, tail and head (-1 missing).
    std::vector<std::int32_t> arc_row;
    std::vector<double> arc_scale, arc_max;
    std::vector<std::int32_t> arc_tail, arc_head;
    // Per problem column: its commodity in this network or -1.
    std::vector<std::int32_t> col_commodity;
};

struct mcf_network_list {
    std::vector<mcf_network*> items;
};

void mcf_network_list_free(zlmenv* env, mcf_network_list** list);
// The content-free function of the solve state's slot.
void mcf_network_list_free_content(zlmenv* env, void* list);

// The limits of ZLM_PARAM_MCFCUTS: component and network mismatch.
void mcf_limits(int setting, double* component_limit, double* network_limit);

// Detects up to four networks in the model rows of the workspace (rows
// 0 .. nmodel_rows-1, structural entries), with the row duals of the node
// LP when it has them (none: every dual 0). *out is a new list, empty when
// nothing was found. 0, 1001 or the MIP status of a termination.
int mcf_detect_networks(zlmenv* env, const cutgen_workspace* ws, zlmlp* node_lp, int setting,
                        mcf_network_list** out);

// The partition of a network's nodes into at most max_clusters clusters.
struct mcf_partition {
    std::int32_t clusters = 0;
    std::vector<std::int32_t> cluster_of;  // per node
    std::vector<std::int32_t> order;       // nodes cluster by cluster
    std::vector<std::int32_t> start;       // clusters + 1 entries
};
// Heaviest arcs joined first: an arc weighs its capacity slack (scaled)
// minus its dual; arcs without a capacity row are joined first of all.
// slack, dual and rhs are per model row.
void mcf_partition_nodes(const mcf_network* net, const double* slack, const double* dual, const double* rhs,
                         int max_clusters, mcf_partition* out, std::uint64_t* work);
// Whether the masked clusters inside and those outside each form one
// connected piece through the arcs whose two ends lie on the same side.
bool mcf_mask_connected(const mcf_network* net, const mcf_partition* part, std::uint32_t mask, std::uint64_t* work);

// The cluster unions a partition offers as node sets: every mask of the
// clusters but the last that holds between two nodes and all but two, and
// whose inside and outside are each connected.
std::vector<std::uint32_t> mcf_partition_masks(const mcf_network* net, const mcf_partition* part, std::uint64_t* work);

// Multi-commodity flow cuts (kind 10) into the thread's new-cut pool of
// set. The networks are detected on the first call of a solve state and
// kept there (an empty list disables the family). 0, 1001, a derivation
// or pool error, or the MIP status of a termination; counts always written.
int sep_mcf(zlmenv* env, zlmlp* problem, zlmlp* node_lp, mip_solve_state* state, cutgen_workspace* workspace,
            int cut_limit, std::int64_t nonzero_budget, cut_pool_set* set, int thread, int* cuts,
            std::int64_t* nonzeros);

}  // namespace zelmo
