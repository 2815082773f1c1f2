// The index map between a network and an LP problem: a whole network as
// an LP (rows for nodes, columns for arcs), bases carried in both
// directions, and the translation of node and arc indices into rows and
// columns.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "io/problem_file.hpp"
#include "network/net_extract.hpp"
#include "network/network.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/names.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// The map's two arrays for nodes + 1 and arcs + 1 entries, the old ones
// freed.
int map_arrays(zlmenv* env, net_extract_rec* map, std::int32_t rows, std::int32_t arcs) {
    // Arrays from an earlier use go first, so a map can be filled again. The size is computed in
    // 64 bits, where adding the extra entry cannot overflow the largest 32-bit count.
    mem_free_env(env, &map->row_map);
    mem_free_env(env, &map->aux_map);
    map->row_map = mem_env_alloc_array<std::int32_t>(env, static_cast<std::int64_t>(rows) + 1);
    map->aux_map = mem_env_alloc_array<std::int32_t>(env, static_cast<std::int64_t>(arcs) + 1);
    // Failure of either allocation releases both, so the map is not left with one array and not
    // the other.
    if (map->row_map == nullptr || map->aux_map == nullptr) {
        mem_free_env(env, &map->row_map);
        mem_free_env(env, &map->aux_map);
        return ZLMERR_NO_MEMORY;
    }
    return 0;
}

// The network's statuses: those of its solution, or the basis it was
// given.
int network_statuses(zlmenv* env, const zlmnet* net, std::int32_t* astat, std::int32_t* nstat) {
    if (net_has_solution(net)) return net_get_base(env, net, astat, nstat);
    if (net->solstat != kNetBasisOnly) return ZLMERR_NO_BASIS;
    // Without a solution the statuses come straight from the stored basis. A fixed arc has no code
    // of its own in an LP basis and becomes nonbasic at its lower bound; other arc statuses pass
    // through unchanged. Nodes are reduced to basic or at lower.
    for (std::int32_t j = 0; j < net->narcs; ++j) {
        const int s = net->arcs[j].status;
        astat[j] = s == kArcFixed ? ZLM_AT_LOWER : s;
    }
    for (std::int32_t i = 0; i < net->nnodes; ++i)
        nstat[i] = net->nodes[i].status == kArcBasic ? ZLM_BASIC : ZLM_AT_LOWER;
    return 0;
}

}  // namespace

int net_map_set_identity(zlmenv* env, net_extract_rec* map, std::int32_t nodes, std::int32_t arcs) {
    if (int rc = map_arrays(env, map, nodes, arcs); rc != 0) return rc;
    for (std::int32_t i = 0; i < nodes; ++i) map->row_map[i] = i;
    for (std::int32_t j = 0; j < arcs; ++j) map->aux_map[j] = j;
    // net_map_cols checks its indices against counts[2] and net_map_rows against counts[3], so
    // these must agree with the array lengths.
    map->counts[0] = arcs;
    map->counts[1] = nodes;
    map->counts[2] = arcs;
    map->counts[3] = nodes;
    return 0;
}

// Only makes the arrays: the entries and the counts are the caller's to set before the map is used
// for a translation.
int net_map_alloc(zlmenv* env, net_extract_rec* map, std::int32_t rows, std::int32_t arcs) {
    return map_arrays(env, map, rows, arcs);
}

// Builds the LP column by column, one column per arc with +1 in its tail's row and -1 in its
// head's row. The map becomes the identity, so node i is row i and arc j is column j.
int net_to_lp(zlmenv* env, net_extract_rec* map, const zlmnet* net, zlmlp* lp) {
    if (!env_is_valid(env)) return ZLMERR_NO_ENVIRONMENT;
    if (map == nullptr || !net_is_valid(net) || !lp_is_valid(lp)) return ZLMERR_NULL_POINTER;
    const std::int32_t n = net->nnodes, m = net->narcs;
    if (int rc = net_map_set_identity(env, map, n, m); rc != 0) return rc;
    env_array<double> rhs(env, n), obj(env, m), lb(env, m), ub(env, m), val(env, 2 * static_cast<std::int64_t>(m));
    env_array<char> sense(env, n);
    env_array<std::int64_t> beg(env, m);
    env_array<int> cnt(env, m), ind(env, 2 * static_cast<std::int64_t>(m));
    if (rhs.p == nullptr || obj.p == nullptr || lb.p == nullptr || ub.p == nullptr || val.p == nullptr ||
        sense.p == nullptr || beg.p == nullptr || cnt.p == nullptr || ind.p == nullptr)
        return ZLMERR_NO_MEMORY;
    // Each row is flow conservation as an equality, outflow minus inflow equal to the supply: a
    // node with supply 5 sends out 5 more than it receives, and one with supply -5 takes in 5
    // more.
    for (std::int32_t i = 0; i < n; ++i) {
        rhs[i] = net->nodes[i].supply;
        sense[i] = 'E';
    }
    std::int64_t nz = 0;
    for (std::int32_t j = 0; j < m; ++j) {
        const net_arc& a = net->arcs[j];
        // The sense goes to the LP separately, so it is multiplied out of the stored cost here:
        // with objsen -1, a stored cost of -4 becomes the coefficient 4 of a problem with sense
        // -1.
        obj[j] = a.cost * net->objsen;
        lb[j] = a.lb;
        ub[j] = a.ub;
        beg[j] = nz;
        const std::int32_t t = net_node_index(net, a.tail), h = net_node_index(net, a.head);
        // An arc from a node to itself would put +1 and -1 in the same row, which cancel, so its
        // column stays empty with a count of 0. Otherwise, for tail 3 and head 1, the entries are
        // row 1 with -1, then row 3 with +1.
        if (t != h) {
            // Entries in increasing row order.
            const bool tail_first = t < h;
            ind[nz] = tail_first ? t : h;
            val[nz++] = tail_first ? 1.0 : -1.0;
            ind[nz] = tail_first ? h : t;
            val[nz++] = tail_first ? -1.0 : 1.0;
        }
        cnt[j] = static_cast<int>(nz - beg[j]);
    }
    const bool named = net_has_names(net) != 0;
    int rc = lp_copy_lp(env, lp, m, n, net->objsen, obj.p, rhs.p, sense.p, beg.p, cnt.p, ind.p, val.p, lb.p, ub.p,
                        nullptr, named ? names_array(net->arc_names) : nullptr,
                        named ? names_array(net->node_names) : nullptr);
    // lp_set_probname is handed a separate allocation that is not freed here, so the network keeps
    // its own string. A network without a name gives the empty string.
    if (rc == 0) {
        char* name = nullptr;
        const char* from = net->name != nullptr ? net->name : "";
        const std::size_t len = std::strlen(from) + 1;
        name = static_cast<char*>(mem_env_alloc(env, len));
        if (name == nullptr) return ZLMERR_NO_MEMORY;
        std::memcpy(name, from, len);
        rc = lp_set_probname(env, lp, name);
    }
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(m) + static_cast<std::uint64_t>(n));
    return rc;
}

// Carries a basis from the network to the LP in three steps: arc statuses go through aux_map,
// columns the network does not cover get a nonbasic status, and node statuses go through row_map.
// The result is either returned in the output arrays or installed in the problem.
int net_net_to_lp(zlmenv* env, const net_extract_rec* map, const zlmnet* net, const std::int32_t* astat_in,
                  const std::int32_t* nstat_in, zlmlp* lp, std::int32_t* cstat_out, std::int32_t* rstat_out) {
    if (map == nullptr || !net_is_valid(net) || !lp_is_valid(lp)) return ZLMERR_NULL_POINTER;
    if (!net_has_solution(net) && net->solstat != kNetBasisOnly && (astat_in == nullptr || nstat_in == nullptr))
        return ZLMERR_NO_BASIS;
    const std::int32_t ncols = lp->data->ncols, nrows = lp->data->nrows;
    env_array<std::int32_t> astat(env, net->narcs), nstat(env, net->nnodes), cstat(env, ncols), rstat(env, nrows);
    if (astat.p == nullptr || nstat.p == nullptr || cstat.p == nullptr || rstat.p == nullptr) return ZLMERR_NO_MEMORY;
    // If either input array is missing, both are read from the network, but an array the caller
    // did give still takes precedence below. The root adjustment touches only the statuses read
    // here.
    if (astat_in == nullptr || nstat_in == nullptr) {
        if (int rc = network_statuses(env, net, astat.p, nstat.p); rc != 0) return rc;
        // The dummy node has no row: when its artificial arc is not the
        // basic one, the root's row would be one basic row too many (the
        // dummy's balance is implied by the others), so it stays nonbasic.
        for (std::int32_t k = 0; k < net->nnodes; ++k)
            if (map->row_map[k] == kNetDummyRow && nstat[k] != ZLM_BASIC && net->root >= 0 && net->root != k &&
                net->root < net->nnodes)
                nstat[net->root] = ZLM_AT_LOWER;
    }
    const std::int32_t* as = astat_in != nullptr ? astat_in : astat.p;
    const std::int32_t* ns = nstat_in != nullptr ? nstat_in : nstat.p;
    // The -1 marks columns no arc has claimed; the loop over the bounds below relies on it to find
    // them.
    std::fill(cstat.p, cstat.p + ncols, -1);
    std::fill(rstat.p, rstat.p + nrows, ZLM_AT_LOWER);
    for (std::int32_t j = 0; j < net->narcs; ++j) {
        // A code of 0 or more is a column. A negative code c stands for row -c - 1, so -1 is row 0
        // and -4 is row 3: that arc plays the part of the row's slack, and only whether it is
        // basic is kept. Codes beyond the problem's size are skipped.
        const std::int32_t code = map->aux_map[j];
        if (code >= 0 && code < ncols) cstat[code] = as[j];
        else if (code < 0 && -code - 1 < nrows) rstat[-code - 1] = as[j] == ZLM_BASIC ? ZLM_BASIC : ZLM_AT_LOWER;
    }
    const lp_data* d = lp->data;
    for (std::int32_t c = 0; c < ncols; ++c) {
        if (cstat[c] >= 0) continue;
        // Columns outside the network rest at a finite bound where they have one. With two finite
        // bounds the cost decides: for bounds 0 and 10, cost -2 and sense 1, the product is -2 and
        // the column goes to its upper bound; a zero cost goes to the lower.
        const bool lo_inf = d->lb[c] <= -kNetInfBound, up_inf = d->ub[c] >= kNetInfBound;
        if (lo_inf && up_inf) cstat[c] = ZLM_FREE_SUPER;
        else if (lo_inf) cstat[c] = ZLM_AT_UPPER;
        else if (up_inf || d->obj[c] * d->objsense >= 0.0) cstat[c] = ZLM_AT_LOWER;
        else cstat[c] = ZLM_AT_UPPER;
    }
    env_array<char> is_node(env, nrows);
    if (is_node.p == nullptr) return ZLMERR_NO_MEMORY;
    std::fill(is_node.p, is_node.p + nrows, 0);
    for (std::int32_t k = 0; k < net->nnodes; ++k) {
        const std::int32_t r = map->row_map[k];
        if (r < 0 || r >= nrows) continue;
        is_node[r] = 1;
        // A node at its lower bound writes nothing, because the arc loop may already have made
        // this row basic through a negative code, and that must survive.
        if (ns[k] != ZLM_AT_LOWER) rstat[r] = ns[k];
    }
    // Rows that belong to no node get their own slack as the basic variable, replacing whatever
    // the arc loop put there. Without this they would add no basic variable and the basis would be
    // short.
    for (std::int32_t r = 0; r < nrows; ++r)
        if (!is_node[r]) rstat[r] = ZLM_BASIC;
    clk_charge_env(env, 2 * (static_cast<std::uint64_t>(ncols) + nrows + net->narcs + net->nnodes));
    // A request for either output array leaves the problem's own basis untouched; only the arrays
    // asked for are filled.
    if (cstat_out != nullptr || rstat_out != nullptr) {
        if (cstat_out != nullptr) std::copy(cstat.p, cstat.p + ncols, cstat_out);
        if (rstat_out != nullptr) std::copy(rstat.p, rstat.p + nrows, rstat_out);
        return 0;
    }
    return lp_copy_base(env, lp, cstat.p, rstat.p);
}

// Translates node indices to rows in place. It stops at the first index out of range, with the
// entries before it already translated, so the array is not usable as node indices after an error.
int net_map_rows(zlmenv* env, const net_extract_rec* map, std::int32_t count, std::int32_t* indices) {
    (void)env;
    if (map == nullptr) return ZLMERR_NULL_POINTER;
    for (std::int32_t k = 0; k < count; ++k) {
        if (indices[k] < 0 || indices[k] >= map->counts[3]) return ZLMERR_INDEX_RANGE;
        indices[k] = map->row_map[indices[k]];
    }
    return 0;
}

// The in-place translation for arcs. A result may be negative, meaning that the arc stands for row
// -result - 1 and not for a column.
int net_map_cols(zlmenv* env, const net_extract_rec* map, std::int32_t count, std::int32_t* indices) {
    (void)env;
    if (map == nullptr || indices == nullptr) return ZLMERR_NULL_POINTER;
    for (std::int32_t k = 0; k < count; ++k) {
        if (indices[k] < 0 || indices[k] >= map->counts[2]) return ZLMERR_INDEX_RANGE;
        indices[k] = map->aux_map[indices[k]];
    }
    return 0;
}

// Replaces the problem's data by the network's LP form; the network's basis
// (of its solution, or the one it was given) comes along.
int lp_copy_net_to_lp(zlmenv* env, zlmlp* lp, zlmnet* net) {
    // Pending changes are flushed before the data they refer to is replaced.
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    int rc = 0;
    net_extract_rec* map = net_extract_rec_create(env, &rc);
    if (map == nullptr) return rc != 0 ? rc : ZLMERR_NO_MEMORY;
    rc = net_to_lp(env, map, net, lp);
    // A network with neither a solution nor a given basis is skipped, since net_net_to_lp would
    // return ZLMERR_NO_BASIS and fail a copy that is otherwise complete.
    if (rc == 0 && (net_has_solution(net) || net->solstat == kNetBasisOnly))
        rc = net_net_to_lp(env, map, net, nullptr, nullptr, lp, nullptr, nullptr);
    net_extract_rec_free(env, &map);
    return rc;
}

}  // namespace zelmo
