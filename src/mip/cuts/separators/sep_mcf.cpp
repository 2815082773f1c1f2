// Multi-commodity flow cuts: for node sets S of a detected network, the
// nearly tight capacity rows of the arcs into S plus the tight flow rows
// of the commodities whose demand crosses into S, scaled so that each
// commodity's flow enters with the capacity row's weight, go to the shared
// MIR derivation. The sets are single nodes and unions of the clusters of
// a coarse partition. Cuts collect in a pool of the call; the best of them
// move into the thread's new-cut pool.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/cuts/covers/cover.hpp"
#include "mip/cuts/generators/cutgen.hpp"
#include "mip/cuts/generators/cutgen_internal.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/cuts/separators/mcf.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/nodes/node_process.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr int kHiddenMcfGenerators = 2135;
constexpr int kMaxClusters = 5;

struct union_find {
    std::vector<std::int32_t> up;
    explicit union_find(std::int32_t n) : up(n) { std::iota(up.begin(), up.end(), 0); }
    std::int32_t find(std::int32_t v) {
        while (up[v] != v) v = up[v] = up[up[v]];
        return v;
    }
    // The root with the larger index hangs under the smaller.
    bool join(std::int32_t a, std::int32_t b) {
        a = find(a);
        b = find(b);
        if (a == b) return false;
        if (a < b) up[b] = a;
        else up[a] = b;
        return true;
    }
};

}  // namespace

void mcf_partition_nodes(const mcf_network* net, const double* slack, const double* dual, const double* rhs,
                         int max_clusters, mcf_partition* out, std::uint64_t* work) {
    const std::int32_t a = net->nodes, b = net->arcs, C = net->commodities;
    struct arc_item {
        std::int32_t lo, hi, arc;
        double weight;
    };
    std::vector<arc_item> items;
    for (std::int32_t e = 0; e < b; ++e) {
        const std::int32_t r = net->arc_row[e];
        double w = 1e20;
        if (r >= 0) {
            const double s = std::max(0.0, slack[r]);
            const double p = std::fabs(net->arc_scale[e]) / std::max(net->arc_max[e], 1e-10);
            w = s * p - std::fabs(dual[r]) / std::max(p, 1e-10);
        }
        const std::int32_t t = net->arc_tail[e], h = net->arc_head[e];
        items.push_back({std::min(t, h), std::max(t, h), e, w});
    }
    *work += 8u * static_cast<std::uint64_t>(b);
    // Arcs between the same two ends count once, with the smaller weight.
    std::stable_sort(items.begin(), items.end(),
                     [](const arc_item& x, const arc_item& y) { return x.lo != y.lo ? x.lo < y.lo : x.hi < y.hi; });
    std::vector<arc_item> merged;
    for (const arc_item& it : items) {
        if (!merged.empty() && merged.back().lo == it.lo && merged.back().hi == it.hi)
            merged.back().weight = std::min(merged.back().weight, it.weight);
        else merged.push_back(it);
    }
    double hi = 1.0, lo = -1.0;
    for (const arc_item& it : merged)
        if (it.weight < 1e20) {
            hi = std::max(hi, it.weight);
            lo = std::min(lo, it.weight);
        }
    // Arcs at a node with supply or demand are joined last when they are
    // tight, those elsewhere first when they are slack.
    std::vector<std::uint8_t> supply(a, 0);
    for (std::int32_t v = 0; v < a; ++v)
        for (std::int32_t k = 0; k < C; ++k) {
            const std::int32_t r = net->node_row[static_cast<std::size_t>(v) * C + k];
            if (r >= 0 && std::fabs(rhs[r]) > 1e-10) supply[v] = 1;
        }
    for (arc_item& it : merged) {
        const bool at_supply = (it.lo >= 0 && supply[it.lo]) || (it.hi >= 0 && supply[it.hi]);
        if (at_supply) {
            if (it.weight <= 0) it.weight += 4 * lo;
        } else if (it.weight >= 0 && it.weight < 1e20) {
            it.weight += 4 * hi;
        }
    }
    *work += (2u * static_cast<std::uint64_t>(C) + 4u) * static_cast<std::uint64_t>(b);
    // Heaviest first; equal weights in arc order.
    std::stable_sort(merged.begin(), merged.end(),
                     [](const arc_item& x, const arc_item& y) { return x.weight > y.weight; });
    union_find uf(a);
    std::int32_t clusters = a;
    for (const arc_item& it : merged) {
        if (clusters <= max_clusters) break;
        if (it.lo < 0) continue;
        if (uf.join(it.lo, it.hi)) --clusters;
    }
    for (std::int32_t v = 1; v < a && clusters > max_clusters; ++v)
        if (uf.join(0, v)) --clusters;
    out->clusters = clusters;
    out->cluster_of.assign(a, -1);
    std::vector<std::int32_t> number(a, -1);
    std::int32_t next = 0;
    for (std::int32_t v = 0; v < a; ++v) {
        const std::int32_t r = uf.find(v);
        if (number[r] < 0) number[r] = next++;
        out->cluster_of[v] = number[r];
    }
    out->start.assign(clusters + 1, 0);
    for (std::int32_t v = 0; v < a; ++v) ++out->start[out->cluster_of[v] + 1];
    for (std::int32_t c = 0; c < clusters; ++c) out->start[c + 1] += out->start[c];
    out->order.assign(a, 0);
    std::vector<std::int32_t> at(out->start.begin(), out->start.end() - 1);
    for (std::int32_t v = 0; v < a; ++v) out->order[at[out->cluster_of[v]]++] = v;
}

bool mcf_mask_connected(const mcf_network* net, const mcf_partition* part, std::uint32_t mask, std::uint64_t* work) {
    union_find uf(part->clusters);
    for (std::int32_t e = 0; e < net->arcs; ++e) {
        const std::int32_t t = net->arc_tail[e], h = net->arc_head[e];
        if (t < 0 || h < 0) continue;
        const std::int32_t ct = part->cluster_of[t], ch = part->cluster_of[h];
        if (((mask >> ct) & 1u) == ((mask >> ch) & 1u)) uf.join(ct, ch);
    }
    *work += 4u * static_cast<std::uint64_t>(net->arcs);
    std::int32_t inside = -1, outside = -1;
    for (std::int32_t c = 0; c < part->clusters; ++c) {
        std::int32_t& root = ((mask >> c) & 1u) ? inside : outside;
        const std::int32_t r = uf.find(c);
        if (root < 0) root = r;
        else if (root != r) return false;
    }
    return inside >= 0 && outside >= 0;
}

std::vector<std::uint32_t> mcf_partition_masks(const mcf_network* net, const mcf_partition* part, std::uint64_t* work) {
    std::vector<std::uint32_t> out;
    if (part->clusters < 2) return out;
    const std::int32_t a = net->nodes;
    // The last cluster always stays outside.
    const std::uint32_t masks = (1u << (part->clusters - 1)) - 1;
    for (std::uint32_t mask = 1; mask <= masks; ++mask) {
        std::int32_t inside = 0;
        for (std::int32_t v = 0; v < a; ++v) inside += (mask >> part->cluster_of[v]) & 1u;
        // Single nodes and their complements are tried without the partition.
        if (inside <= 1 || inside >= a - 1) continue;
        if (mcf_mask_connected(net, part, mask, work)) out.push_back(mask);
    }
    return out;
}

namespace {

// One call's context. The per-side arrays live here, sized once per call
// or network, so that trying a side allocates nothing.
struct mcf_context {
    zlmenv* env;
    mip_solve_state* state;
    cutgen_workspace* ws;
    cut_pool* pool;  // the call's own pool
    std::vector<double> dual;
    std::vector<double> mult;  // per model row
    std::vector<std::int32_t> touched;
    cutgen_row* row = nullptr;
    int bits = 8;
    std::int32_t arc_limit = 0;
    double eprhs = 1e-6;
    std::uint64_t work_limit = 0;
    int target = 0;
    int found = 0;
    std::int64_t found_nnz = 0;
    std::uint64_t work = 0;
    // Per commodity: net demand of the side and of the whole network, and
    // the capacity weight.
    std::vector<double> demand, total, cap;
    // The capacity rows of the side, and its taking arcs in arc order.
    std::vector<std::int32_t> caps, taking;
    // A side is a node set T or its complement: T's nodes in increasing
    // order and a mark per node.
    std::vector<std::int32_t> members;
    std::vector<std::uint8_t> in;
    // Per node the arcs with an end there (an arc with both ends at one
    // node once), and the arcs with a missing end.
    std::vector<std::int32_t> adj_beg, adj, loose;
};

double slack_of(const mcf_context* c, std::int32_t r) { return c->ws->xlp[c->ws->ncols + r]; }

void set_mult(mcf_context* c, std::int32_t r, double v) {
    if (c->mult[r] == 0.0 && v != 0.0) c->touched.push_back(r);
    c->mult[r] = v;
}

void clear_mults(mcf_context* c) {
    for (std::int32_t r : c->touched) c->mult[r] = 0.0;
    c->touched.clear();
}

// The working row: every row with a multiplier.
void rows_to_row(mcf_context* c) {
    detclock* ticks = clk_current(c->env);
    cutgen_row_clear(c->row, ticks);
    for (std::int32_t r : c->touched)
        if (std::fabs(c->mult[r]) > 1e-10) cutgen_row_add_ws_row(c->row, c->ws, r, ticks, c->mult[r]);
    c->work += c->touched.size();
}

double frac(double v) { return v - std::floor(v); }

// The MIR function's value on one coefficient, for the test of a capacity
// row's part in the cut.
double mir_g(double a, bool continuous, double f) {
    if (continuous) return a < 0 ? a / (1.0 - f) : 0.0;
    const double fl = std::floor(a);
    return fl + std::max(0.0, a - fl - f) / (1.0 - f);
}

int derive(mcf_context* c, double* delta) {
    const cutgen_workspace* ws = c->ws;
    int type = -1;
    double score = 0.0;
    const int before = c->found;
    *delta = 0.0;
    int st = cutgen_run_types_add(c->env, c->state, c->ws, c->pool, c->row, 0, 0.5, kCutgenDefaults, ws->xlp, ws->xinc,
                                  ws->lb_glob, ws->ub_glob, ws->redcost, ws->bstat, nullptr, c->bits, kCutMcf, &type,
                                  delta, &score, &c->found, &c->found_nnz);
    if (st == 0 && c->found > before) *delta = -1.0;  // done: a cut was added
    return st;
}

// The signed right-hand sides of node v's flow rows, added per commodity.
void add_node_demand(const cutgen_workspace* ws, const mcf_network* net, std::int32_t v, double* d) {
    const std::int32_t C = net->commodities;
    for (std::int32_t k = 0; k < C; ++k) {
        const std::size_t at = static_cast<std::size_t>(v) * C + k;
        const std::int32_t r = net->node_row[at];
        if (r < 0) continue;
        d[k] += net->node_scale[at] * (net->node_reversed[at] ? -1.0 : 1.0) * ws->rhs[r];
    }
}

// The arcs at each node and those with a missing end, and the demand of
// the whole network, for one network.
void index_arcs(mcf_context* c, const mcf_network* net) {
    const std::int32_t a = net->nodes;
    c->adj_beg.assign(static_cast<std::size_t>(a) + 1, 0);
    c->loose.clear();
    for (std::int32_t e = 0; e < net->arcs; ++e) {
        const std::int32_t t = net->arc_tail[e], h = net->arc_head[e];
        if (t >= 0) ++c->adj_beg[t + 1];
        if (h >= 0 && h != t) ++c->adj_beg[h + 1];
        if ((t < 0) != (h < 0)) c->loose.push_back(e);
    }
    for (std::int32_t v = 0; v < a; ++v) c->adj_beg[v + 1] += c->adj_beg[v];
    c->adj.resize(static_cast<std::size_t>(c->adj_beg[a]));
    std::vector<std::int32_t>& at = c->taking;  // free until the sides are tried
    at.assign(c->adj_beg.begin(), c->adj_beg.end() - 1);
    for (std::int32_t e = 0; e < net->arcs; ++e) {
        const std::int32_t t = net->arc_tail[e], h = net->arc_head[e];
        if (t >= 0) c->adj[at[t]++] = e;
        if (h >= 0 && h != t) c->adj[at[h]++] = e;
    }
    at.clear();
    c->demand.assign(net->commodities, 0.0);
    c->cap.assign(net->commodities, 0.0);
    c->in.assign(a, 0);
    c->total.assign(net->commodities, 0.0);
    for (std::int32_t v = 0; v < a; ++v) add_node_demand(c->ws, net, v, c->total.data());
    c->work += 4u * static_cast<std::uint64_t>(net->arcs) + static_cast<std::uint64_t>(a) * net->commodities;
}

// One side of a network, the marked node set (comp 0) or its complement
// (comp 1): the cut-set row and its derivation. The demand and the
// crossing arcs cost the members' rows and arcs, not the whole network's;
// the flow rows cost the nodes whose rows may take part.
int separate_side(mcf_context* c, const mcf_network* net, int comp) {
    const cutgen_workspace* ws = c->ws;
    const std::int32_t a = net->nodes, C = net->commodities, n = ws->ncols;
    const auto in_side = [&](std::int32_t v) { return v >= 0 && (c->in[v] != 0) != (comp != 0); };
    // A complement's demand is the network's total less the members'.
    double* demand = c->demand.data();
    std::fill(c->demand.begin(), c->demand.end(), 0.0);
    for (std::int32_t v : c->members) add_node_demand(ws, net, v, demand);
    if (comp != 0)
        for (std::int32_t k = 0; k < C; ++k) demand[k] = c->total[k] - demand[k];
    c->work += static_cast<std::uint64_t>(ws->nmodel_rows) + 4u * C + 8u * static_cast<std::uint64_t>(C) * a +
               5u * static_cast<std::uint64_t>(net->arcs);
    bool any = false;
    for (std::int32_t k = 0; k < C; ++k)
        any = any || (net->mode == 1 ? demand[k] < -1e-10 : std::fabs(demand[k]) > 1e-10);
    if (!any) return 0;
    // The crossing arcs: those at a member whose other end is present and
    // outside the members (the same for the set and its complement), and
    // those with a missing end whose present end lies in the side.
    std::int32_t crossing = 0;
    c->taking.clear();
    const auto cross = [&](std::int32_t e) {
        ++crossing;
        const std::int32_t t = net->arc_tail[e], h = net->arc_head[e];
        if (net->mode != 1 || (!in_side(t) && in_side(h))) c->taking.push_back(e);
    };
    for (std::int32_t v : c->members)
        for (std::int32_t q = c->adj_beg[v]; q < c->adj_beg[v + 1]; ++q) {
            const std::int32_t e = c->adj[q];
            const std::int32_t t = net->arc_tail[e], h = net->arc_head[e];
            const std::int32_t other = t == v ? h : t;
            if (other >= 0 ? c->in[other] == 0 : comp == 0) cross(e);
        }
    if (comp != 0)
        for (std::int32_t e : c->loose) {
            const std::int32_t w = net->arc_tail[e] >= 0 ? net->arc_tail[e] : net->arc_head[e];
            if (c->in[w] == 0) cross(e);
        }
    if (crossing > c->arc_limit) return 0;
    // In arc order, as the capacity weights of a commodity shared by two
    // rows are the last row's.
    std::sort(c->taking.begin(), c->taking.end());
    double* cap = c->cap.data();
    std::fill(c->cap.begin(), c->cap.end(), 0.0);
    c->caps.clear();
    for (std::int32_t e : c->taking) {
        const std::int32_t t = net->arc_tail[e], h = net->arc_head[e];
        const std::int32_t r = net->arc_row[e];
        if (r < 0) continue;
        const double s = slack_of(c, r);
        const bool tight = t < 0 || h < 0 ? s <= c->eprhs : s / std::max(net->arc_max[e], 1e-10) <= 0.1;
        if (!tight) continue;
        set_mult(c, r, net->arc_scale[e]);
        c->caps.push_back(r);
        for (std::int64_t q = ws->row_beg[r]; q < ws->row_end[r]; ++q) {
            const std::int32_t j = ws->row_ind[q];
            if (j < n && net->col_commodity[j] >= 0)
                cap[net->col_commodity[j]] = std::fabs(ws->row_val[q] * net->arc_scale[e]);
        }
        c->work += 5u * static_cast<std::uint64_t>(ws->row_end[r] - ws->row_beg[r]);
    }
    bool took = false;
    const auto flow_row = [&](std::int32_t v, std::int32_t k) {
        const std::size_t at = static_cast<std::size_t>(v) * C + k;
        const std::int32_t r = net->node_row[at];
        if (r < 0 || slack_of(c, r) >= c->eprhs) return;
        set_mult(c, r, cap[k] * net->node_scale[at] * (net->node_reversed[at] ? -1.0 : 1.0));
    };
    for (std::int32_t k = 0; k < C; ++k) {
        if (cap[k] == 0.0) continue;
        if (net->mode == 1 ? !(demand[k] < -1e-10) : !(std::fabs(demand[k]) >= 1e-10)) continue;
        took = true;
        // The nodes used: the side's, or (undirected, a supply side) the
        // others; either the members or everything but them.
        const bool use_side = net->mode == 1 || demand[k] < 0;
        if (use_side == (comp == 0)) {
            for (std::int32_t v : c->members) flow_row(v, k);
        } else {
            for (std::int32_t v = 0; v < a; ++v)
                if (c->in[v] == 0) flow_row(v, k);
        }
    }
    int status = 0;
    if (took) {
        rows_to_row(c);
        double delta = 0.0;
        status = derive(c, &delta);
        if (status == 0 && delta == 0.0) {
            // The divisor the MIR search would have tried: the largest
            // integer coefficient that leaves a useful fraction.
            const double rhs = cutgen_row_rhs(c->row);
            for (std::int32_t q = 0; q < cutgen_row_nnz(c->row); ++q) {
                const std::int32_t j = c->row->ind[q];
                const double v = std::fabs(c->row->val[q]);
                if (ws->ctype[j] == 'C' || v <= 0) continue;
                const double f = frac(rhs / v);
                if (f >= 0.05 && f <= 0.999) delta = std::max(delta, v);
            }
            c->work += 3u * static_cast<std::uint64_t>(cutgen_row_nnz(c->row));
        }
        const double f = delta > 0 ? frac(cutgen_row_rhs(c->row) / delta) : 0.0;
        if (status == 0 && delta > 0 && f >= 0.05 && f <= 0.999) {
            // A capacity row that the rounding would only weaken leaves.
            bool removed = false;
            for (std::int32_t r : c->caps) {
                const double mu = c->mult[r];
                if (mu == 0.0) continue;
                double h = ws->rhs[r] * mu / delta;
                for (std::int64_t q = ws->row_beg[r]; q < ws->row_end[r]; ++q) {
                    const std::int32_t j = ws->row_ind[q];
                    const double v = ws->row_val[q] * mu / delta;
                    const bool cont = ws->ctype[j] == 'C';
                    if (j < n && net->col_commodity[j] >= 0) h += mir_g(-v, cont, f) * ws->xlp[j];
                    else h -= mir_g(v, cont, f) * ws->xlp[j];
                }
                c->work += 5u * static_cast<std::uint64_t>(ws->row_end[r] - ws->row_beg[r]);
                if (h > 1e-10) {
                    cutgen_row_add_ws_row(c->row, ws, r, clk_current(c->env), -mu);
                    c->mult[r] = 0.0;
                    removed = true;
                }
            }
            if (removed) status = derive(c, &delta);
        }
    }
    clear_mults(c);
    return status;
}

bool out_of_work(const mcf_context* c) {
    return clk_count(clk_current(c->env)) + c->work > c->work_limit || c->found >= c->target;
}

// Tries the sides of one network, over single nodes (part NULL) or over
// the cluster unions of a partition; the network's arcs are indexed.
int separate_network(mcf_context* c, const mcf_network* net, const mcf_partition* part) {
    const std::int32_t a = net->nodes;
    const int variants = net->mode == 1 ? 2 : 1;
    const auto try_members = [&]() {
        for (std::int32_t v : c->members) c->in[v] = 1;
        int st = 0;
        for (int variant = 0; variant < variants && st == 0; ++variant) {
            if (int t = lim_check_termination(c->env); t != 0) {
                st = lim_limit_status_for_mip(t);
                break;
            }
            if (out_of_work(c)) {
                st = -1;
                break;
            }
            st = separate_side(c, net, variant);
        }
        for (std::int32_t v : c->members) c->in[v] = 0;
        return st;
    };
    if (part == nullptr) {
        const std::int32_t missing = net->tail_count[a] + net->head_count[a];
        for (std::int32_t v = 0; v < a; ++v) {
            for (int variant = 0; variant < variants; ++variant) {
                if (int t = lim_check_termination(c->env); t != 0) return lim_limit_status_for_mip(t);
                if (out_of_work(c)) return 0;
                const std::int32_t arcs = net->tail_count[v] + net->head_count[v] + (variant == 1 ? missing : 0);
                if (arcs > c->arc_limit) continue;
                c->members.assign(1, v);
                c->in[v] = 1;
                const int st = separate_side(c, net, variant);
                c->in[v] = 0;
                if (st != 0) return st;
            }
        }
        return 0;
    }
    for (const std::uint32_t mask : mcf_partition_masks(net, part, &c->work)) {
        c->members.clear();
        for (std::int32_t v = 0; v < a; ++v)
            if ((mask >> part->cluster_of[v]) & 1u) c->members.push_back(v);
        const int st = try_members();
        if (st == -1) return 0;
        if (st != 0) return st;
    }
    return 0;
}

}  // namespace

int sep_mcf(zlmenv* env, zlmlp* problem, zlmlp* node_lp, mip_solve_state* state, cutgen_workspace* workspace,
            int cut_limit, std::int64_t nonzero_budget, cut_pool_set* set, int thread, int* cuts,
            std::int64_t* nonzeros) {
    *cuts = 0;
    *nonzeros = 0;
    if (cut_limit < 1 || nonzero_budget < 1 || state == nullptr || set == nullptr || problem == nullptr ||
        problem->data == nullptr || node_lp == nullptr || node_lp->data == nullptr)
        return 0;
    const std::int32_t n = problem->data->ncols, m = problem->data->nrows;
    if (n > 200000 || m == 0 || n / (m + 1e-10) > 1000) return 0;
    bc_state_lock(env, state, 0);
    auto* list = static_cast<mcf_network_list*>(state->mcf_networks.current);
    bc_state_unlock(state);
    if (list != nullptr && list->items.empty()) return 0;
    cut_pool* thread_pool = cpool_thread_pool(set, thread);
    if (thread_pool == nullptr) return 0;
    cutgen_workspace* ws = workspace;
    if (ws == nullptr)
        if (int st = cutgen_ws_create(env, &ws, problem, node_lp, state, 1, 0); st != 0) return st;
    const cutgen_ws_guard release{env, &ws, workspace};
    if (int st = cutgen_setup(env, ws, problem, node_lp, state); st != 0) return st;
    if (ws->ncols != n) return 0;
    if (list == nullptr) {
        mcf_network_list* found = nullptr;
        if (int st = mcf_detect_networks(env, ws, node_lp, state->cuts.mcf, &found); st != 0) return st;
        // The first thread to install its list wins; a later one frees its own.
        bc_state_lock(env, state, 1);
        if (state->mcf_networks.current == nullptr) bc_slot_set_with(env, &state->mcf_networks, found, mcf_network_list_free_content);
        else mcf_network_list_free(env, &found);
        list = static_cast<mcf_network_list*>(state->mcf_networks.current);
        bc_state_unlock(state);
    }
    if (list == nullptr || list->items.empty()) return 0;

    mcf_context c{};
    c.env = env;
    c.state = state;
    c.ws = ws;
    if (int st = cpool_create(env, 1000, 10000, -2, 0, nullptr, &c.pool); st != 0) return st;
    struct pool_release {
        zlmenv* env;
        mcf_context* c;
        ~pool_release() {
            cpool_free(env, &c->pool);
            cutgen_row_free(env, &c->row);
        }
    } pool_guard{env, &c};
    if (int st = cutgen_row_create(env, &c.row, ws); st != 0) return st;
    const std::int32_t m0 = ws->nmodel_rows;
    int status = 0;
    try {
        c.mult.assign(m0, 0.0);
        c.dual.assign(m0, 0.0);
        if (m0 > 0 && lp_get_pi(env, node_lp, c.dual.data(), 0, m0 - 1) != 0) std::fill(c.dual.begin(), c.dual.end(), 0.0);
        const int setting = state->cuts.mcf;
        c.bits = param_int(env, kHiddenMcfGenerators) == 2 || setting == 1 || setting == 2 ? 107 : 8;
        c.arc_limit = static_cast<std::int32_t>(std::floor(0.1 * n + 100));
        c.eprhs = param_dbl(env, ZLM_PARAM_EPRHS);
        c.work_limit = clk_count(clk_current(env)) + 100000000ull +
                       static_cast<std::uint64_t>(0.1 * static_cast<double>(std::max<std::int64_t>(state->node_relax_ticks, 0)));
        c.target = static_cast<int>(std::min<std::int64_t>(2LL * cut_limit, 2100000000LL));
        // The rows' slacks follow the columns in the workspace's point.
        const double* slack = ws->xlp + ws->ncols;
        for (const mcf_network* net : list->items) {
            if (status != 0 || out_of_work(&c)) break;
            c.work += 1;
            // One index serves both the single nodes and the partition.
            index_arcs(&c, net);
            if ((status = separate_network(&c, net, nullptr)) != 0) break;
            if (net->nodes > 3) {
                mcf_partition part;
                mcf_partition_nodes(net, slack, c.dual.data(), ws->rhs, kMaxClusters, &part, &c.work);
                status = separate_network(&c, net, &part);
            }
        }
    } catch (const std::bad_alloc&) {
        status = 1001;
    }
    clk_charge(clk_current(env), c.work);
    if (status != 0 || c.found == 0) return status;
    cut_select_args args{};
    args.x = ws->xlp;
    args.lb = ws->lb_glob;
    args.ub = ws->ub_glob;
    args.rho = 0.001;
    args.sigma = 0.001;
    args.tau = -1e75;
    args.pi = 0.1;
    args.d = ws->redcost;
    args.ncols = n;
    args.max_cuts = cut_limit;
    args.first_pass = cut_limit;
    args.max_nnz = nonzero_budget;
    args.max_movable = 2100000000;
    args.sign_mode = 1;
    if (int st = cpool_select_cuts(env, c.pool, &args); st != 0) return st;
    return cpool_add_pool(env, set, thread, c.pool, cuts, nonzeros);
}

}  // namespace zelmo
