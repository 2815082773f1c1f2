// Multi-commodity flow networks and cuts: detection on generated network
// design rows, the limits by setting, the cluster unions of a partition,
// and whole searches on generated network design models, where the search
// must reach the optimum of a run without the family and every cut must
// hold at that optimum while no incumbent is as good.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "env/child_env.hpp"
#include "lpopt/lp_drivers.hpp"
#include "mip/cuts/generators/cutgen.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/cuts/separators/mcf.hpp"
#include "mip/mip.hpp"
#include "mip/mip_copies.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/search.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// A fixed-charge network design model: flows x[a][k] >= 0 of K commodities
// on directed arcs, one binary design column y[a] per arc opening capacity
// cap[a]; node rows out - in = supply, capacity rows sum_k x[a][k] <=
// cap[a] y[a].
struct design {
    int nodes = 0, commodities = 0;
    bool undirected = false;
    std::vector<std::pair<int, int>> arcs;
    std::vector<int> from, to;
    std::vector<double> demand, cap, fixed;
    // Arcs left without a capacity row: their flows are free.
    std::vector<int> uncapped;
    // Nodes whose rows are left out, as when presolve removes them.
    std::vector<int> dropped;

    int flow(int a, int k) const { return a * commodities + k; }
    int design_col(int a) const { return static_cast<int>(arcs.size()) * commodities + a; }
    int columns() const { return static_cast<int>(arcs.size()) * (commodities + 1); }
    double supply(int v, int k) const { return v == from[k] ? demand[k] : v == to[k] ? -demand[k] : 0.0; }

    // Rows as (indices, values, sense, rhs): node rows first, then capacity rows.
    struct row {
        std::vector<int> ind;
        std::vector<double> val;
        char sense;
        double rhs;
    };
    std::vector<row> rows() const {
        std::vector<row> out;
        for (int v = 0; v < nodes; ++v)
            for (int k = 0; k < commodities; ++k) {
                if (std::find(dropped.begin(), dropped.end(), v) != dropped.end()) continue;
                row r{{}, {}, 'E', supply(v, k)};
                for (std::size_t a = 0; a < arcs.size(); ++a) {
                    if (arcs[a].first == v) r.ind.push_back(flow(static_cast<int>(a), k)), r.val.push_back(1.0);
                    if (arcs[a].second == v) r.ind.push_back(flow(static_cast<int>(a), k)), r.val.push_back(-1.0);
                }
                out.push_back(r);
            }
        // Undirected: one capacity row per ring edge for both its arcs.
        const std::size_t step = undirected ? 2 : 1;
        for (std::size_t a = 0; a < arcs.size(); a += step) {
            if (std::find(uncapped.begin(), uncapped.end(), static_cast<int>(a)) != uncapped.end()) continue;
            row r{{}, {}, 'L', 0.0};
            for (std::size_t b = a; b < a + step; ++b)
                for (int k = 0; k < commodities; ++k)
                    r.ind.push_back(flow(static_cast<int>(b), k)), r.val.push_back(1.0);
            r.ind.push_back(design_col(static_cast<int>(a)));
            r.val.push_back(-cap[a]);
            out.push_back(r);
        }
        return out;
    }

    void build(ZLMENVptr env, ZLMLPptr lp) const {
        const int n = columns();
        std::vector<double> obj(n, 1.0), lb(n, 0.0), ub(n, 1e20);
        std::string types(n, 'C');
        for (std::size_t a = 0; a < arcs.size(); ++a) {
            const int y = design_col(static_cast<int>(a));
            obj[y] = fixed[a];
            ub[y] = 1.0;
            types[y] = 'B';
        }
        ASSERT_EQ(ZLMnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), types.c_str(), nullptr), 0);
        for (const row& r : rows()) {
            const int beg = 0;
            ASSERT_EQ(ZLMaddrows(env, lp, 0, 1, static_cast<int>(r.ind.size()), &r.rhs, &r.sense, &beg, r.ind.data(),
                                 r.val.data(), nullptr, nullptr),
                      0);
        }
    }

    bool feasible(const std::vector<double>& x) const {
        for (const row& r : rows()) {
            double s = 0;
            for (std::size_t e = 0; e < r.ind.size(); ++e) s += r.val[e] * x[r.ind[e]];
            const double tol = 1e-6 * (1 + std::fabs(r.rhs));
            if (r.sense == 'E' ? std::fabs(s - r.rhs) > tol : s > r.rhs + tol) return false;
        }
        for (std::size_t a = 0; a < arcs.size(); ++a) {
            const double y = x[design_col(static_cast<int>(a))];
            if (std::fabs(y - std::round(y)) > 1e-5) return false;
        }
        return true;
    }
};

// A ring in both directions plus chords, commodities between random pairs.
design make_design(std::mt19937& rng, int nodes, int commodities, int chords) {
    design d;
    d.nodes = nodes;
    d.commodities = commodities;
    for (int v = 0; v < nodes; ++v) {
        d.arcs.emplace_back(v, (v + 1) % nodes);
        d.arcs.emplace_back((v + 1) % nodes, v);
    }
    std::uniform_int_distribution<int> node(0, nodes - 1);
    while (chords > 0) {
        const int a = node(rng), b = node(rng);
        if (a == b || std::find(d.arcs.begin(), d.arcs.end(), std::make_pair(a, b)) != d.arcs.end()) continue;
        d.arcs.emplace_back(a, b);
        --chords;
    }
    std::uniform_int_distribution<int> amount(2, 9), fixed(10, 40), capacity(6, 14);
    for (int k = 0; k < commodities; ++k) {
        int a = node(rng), b = node(rng);
        while (b == a) b = node(rng);
        d.from.push_back(a);
        d.to.push_back(b);
        d.demand.push_back(amount(rng));
    }
    for (std::size_t a = 0; a < d.arcs.size(); ++a) {
        d.cap.push_back(capacity(rng));
        d.fixed.push_back(fixed(rng));
    }
    return d;
}

class McfDetection : public ::testing::Test {
  protected:
    void SetUp() override {
        int status = 0;
        handle_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        env_ = reinterpret_cast<zlmenv*>(handle_);
    }
    void TearDown() override {
        cutgen_ws_free(env_, &ws_);
        mcf_network_list_free(env_, &list_);
        ZLMcloseZELMO(&handle_);
    }
    // The design's rows as the model rows of an own-rows workspace.
    void load(const design& d) {
        const int n = d.columns();
        std::vector<char> types(n, 'C');
        std::vector<double> lb(n, 0.0), ub(n, 1e20), x(n, 0.0);
        for (std::size_t a = 0; a < d.arcs.size(); ++a) {
            types[d.design_col(static_cast<int>(a))] = 'B';
            ub[d.design_col(static_cast<int>(a))] = 1.0;
        }
        ASSERT_EQ(cutgen_ws_create_columns(env_, &ws_, n, types.data(), lb.data(), ub.data(), x.data(), nullptr), 0);
        const auto rows = d.rows();
        std::int64_t nnz = 0;
        for (const auto& r : rows) nnz += static_cast<std::int64_t>(r.ind.size()) + 1;
        ASSERT_EQ(cutgen_ws_reserve(env_, ws_, static_cast<std::int32_t>(rows.size()), nnz), 0);
        for (const auto& r : rows)
            cutgen_ws_append_row(ws_, static_cast<std::int32_t>(r.ind.size()), r.ind.data(), r.val.data(), r.sense, 0,
                                 r.rhs, nullptr);
        ws_->nmodel_rows = ws_->nrows;
    }
    ZLMENVptr handle_ = nullptr;
    zlmenv* env_ = nullptr;
    cutgen_workspace* ws_ = nullptr;
    mcf_network_list* list_ = nullptr;
};

// Also with the chords left without capacity rows: flows that every
// commodity has between the same two nodes still make an arc.
TEST_F(McfDetection, FindsTheNetworkOfADesignModel) {
    for (const bool free_chords : {false, true}) {
        SCOPED_TRACE(free_chords ? "chords without capacity rows" : "every arc capped");
        std::mt19937 rng(11);
        design d = make_design(rng, 6, 4, 3);
        if (free_chords)
            for (int a = 2 * d.nodes; a < static_cast<int>(d.arcs.size()); ++a) d.uncapped.push_back(a);
        cutgen_ws_free(env_, &ws_);
        mcf_network_list_free(env_, &list_);
        load(d);
        // No LP solution: every dual counts as 0.
        ASSERT_EQ(mcf_detect_networks(env_, ws_, nullptr, 0, &list_), 0);
        ASSERT_EQ(list_->items.size(), 1u);
        const mcf_network* net = list_->items[0];
        EXPECT_EQ(net->nodes, d.nodes);
        EXPECT_EQ(net->arcs, static_cast<int>(d.arcs.size()));
        EXPECT_EQ(net->commodities, d.commodities);
        EXPECT_EQ(net->mode, 1);
        // Every arc found both its ends; the capped ones their capacity row.
        int without = 0;
        for (int a = 0; a < net->arcs; ++a) {
            EXPECT_GE(net->arc_tail[a], 0);
            EXPECT_GE(net->arc_head[a], 0);
            EXPECT_NE(net->arc_tail[a], net->arc_head[a]);
            if (net->arc_row[a] >= 0) {
                EXPECT_GE(net->arc_row[a], d.nodes * d.commodities);
            } else {
                ++without;
                EXPECT_EQ(net->arc_scale[a], 1.0);
            }
        }
        EXPECT_EQ(without, static_cast<int>(d.uncapped.size()));
        // Every node holds one flow row of each commodity, and every flow
        // column is the network's.
        for (std::size_t q = 0; q < net->node_row.size(); ++q) EXPECT_GE(net->node_row[q], 0) << q;
        for (int a = 0; a < static_cast<int>(d.arcs.size()); ++a)
            for (int k = 0; k < d.commodities; ++k) EXPECT_GE(net->col_commodity[d.flow(a, k)], 0);
    }
}

// A node whose rows are gone (presolve removed them) leaves its arcs with
// one end missing; such an end has no vote against it, so the network still
// passes the default setting's mismatch limits, with those ends missing.
TEST_F(McfDetection, ArcsToARemovedNodeKeepTheNetworkAtTheDefault) {
    struct shape {
        int nodes, commodities, chords;
    };
    // Flow rows hold at most a tenth of the columns: few chords per node.
    for (const shape& c : {shape{16, 1, 2}, shape{12, 3, 4}}) {
        SCOPED_TRACE(c.commodities);
        std::mt19937 rng(17);
        design d = make_design(rng, c.nodes, c.commodities, c.chords);
        int gone = -1;
        for (int v = 0; v < d.nodes && gone < 0; ++v) {
            bool transit = true;
            for (int k = 0; k < d.commodities; ++k) transit = transit && d.supply(v, k) == 0.0;
            if (transit) gone = v;
        }
        ASSERT_GE(gone, 0);
        d.dropped.push_back(gone);
        int touching = 0;
        for (const auto& arc : d.arcs) touching += arc.first == gone || arc.second == gone;
        cutgen_ws_free(env_, &ws_);
        mcf_network_list_free(env_, &list_);
        load(d);
        ASSERT_EQ(mcf_detect_networks(env_, ws_, nullptr, 0, &list_), 0);
        ASSERT_EQ(list_->items.size(), 1u);
        const mcf_network* net = list_->items[0];
        EXPECT_EQ(net->mode, 1);
        EXPECT_EQ(net->nodes, d.nodes - 1);
        EXPECT_EQ(net->arcs, static_cast<int>(d.arcs.size()));
        EXPECT_LE(net->mismatch, 0.02);
        int one_end = 0;
        for (int a = 0; a < net->arcs; ++a) {
            EXPECT_TRUE(net->arc_tail[a] >= 0 || net->arc_head[a] >= 0) << a;
            one_end += net->arc_tail[a] < 0 || net->arc_head[a] < 0;
        }
        EXPECT_EQ(one_end, touching);
        EXPECT_EQ(net->tail_count[net->nodes] + net->head_count[net->nodes], touching);
    }
}

TEST_F(McfDetection, SharedCapacityRowsMakeAnUndirectedNetwork) {
    std::mt19937 rng(13);
    design d = make_design(rng, 6, 4, 0);
    d.undirected = true;
    load(d);
    ASSERT_EQ(mcf_detect_networks(env_, ws_, nullptr, 0, &list_), 0);
    ASSERT_EQ(list_->items.size(), 1u);
    const mcf_network* net = list_->items[0];
    EXPECT_EQ(net->mode, 2);
    EXPECT_EQ(net->nodes, d.nodes);
    EXPECT_EQ(net->arcs, d.nodes);  // one per ring edge
    EXPECT_EQ(net->commodities, d.commodities);
    for (int a = 0; a < net->arcs; ++a) {
        EXPECT_GE(net->arc_tail[a], 0);
        EXPECT_GE(net->arc_head[a], 0);
    }
}

TEST_F(McfDetection, NothingWithoutTheStructure) {
    struct shape {
        const char* name;
        int nodes, commodities, chords;
    };
    // Three nodes give commodities of three rows, which are dissolved.
    const shape shapes[] = {{"three nodes", 3, 4, 0}};
    for (const shape& s : shapes) {
        SCOPED_TRACE(s.name);
        std::mt19937 rng(5);
        load(make_design(rng, s.nodes, s.commodities, s.chords));
        ASSERT_EQ(mcf_detect_networks(env_, ws_, nullptr, 0, &list_), 0);
        ASSERT_NE(list_, nullptr);
        EXPECT_TRUE(list_->items.empty());
    }
    // Rows without equal absolute coefficients: no flow rows at all.
    cutgen_ws_free(env_, &ws_);
    mcf_network_list_free(env_, &list_);
    std::vector<char> types(40, 'I');
    std::vector<double> lb(40, 0.0), ub(40, 5.0), x(40, 0.0);
    ASSERT_EQ(cutgen_ws_create_columns(env_, &ws_, 40, types.data(), lb.data(), ub.data(), x.data(), nullptr), 0);
    ASSERT_EQ(cutgen_ws_reserve(env_, ws_, 20, 200), 0);
    for (int i = 0; i < 20; ++i) {
        const int ind[3] = {i, i + 1, i + 2};
        const double val[3] = {1.0, 2.0, 3.0};
        cutgen_ws_append_row(ws_, 3, ind, val, 'L', 0, 7.0, nullptr);
    }
    ws_->nmodel_rows = ws_->nrows;
    ASSERT_EQ(mcf_detect_networks(env_, ws_, nullptr, 0, &list_), 0);
    EXPECT_TRUE(list_->items.empty());
}

TEST(McfLimits, BySetting) {
    struct limit_case {
        int setting;
        double component, network;
    };
    const limit_case cases[] = {{-1, 0.02, 0.2}, {0, 0.02, 0.2}, {1, 0.04, 0.4}, {2, 0.2, 2.0}};
    for (const limit_case& c : cases) {
        double comp = 0, net = 0;
        mcf_limits(c.setting, &comp, &net);
        EXPECT_DOUBLE_EQ(comp, c.component) << c.setting;
        EXPECT_DOUBLE_EQ(net, c.network) << c.setting;
    }
}

// A network of four nodes keeps one node per cluster; of the seven masks
// over the first three clusters only those with two nodes inside are
// used, and only when both sides are connected through their own arcs.
TEST(McfPartition, FourNodesUseTheTwoNodeMasks) {
    struct graph_case {
        const char* name;
        std::vector<std::pair<int, int>> edges;
        std::vector<std::uint32_t> masks;
    };
    const graph_case cases[] = {
        {"complete", {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}, {3, 5, 6}},
        {"ring", {{0, 1}, {1, 2}, {2, 3}, {3, 0}}, {3, 6}},  // {0, 2} is not connected
    };
    for (const graph_case& c : cases) {
        SCOPED_TRACE(c.name);
        mcf_network net;
        net.nodes = 4;
        net.commodities = 1;
        for (const auto& e : c.edges) {
            net.arc_tail.push_back(e.first);
            net.arc_head.push_back(e.second);
            net.arc_row.push_back(static_cast<int>(net.arc_row.size()));
            net.arc_scale.push_back(1.0);
            net.arc_max.push_back(1.0);
        }
        net.arcs = static_cast<int>(c.edges.size());
        net.node_row = {-1, -1, -1, -1};
        net.node_scale.assign(4, 0.0);
        net.node_reversed.assign(4, 0);
        const std::vector<double> slack(net.arcs, 0.0), dual(net.arcs, 0.0), rhs(net.arcs, 0.0);
        mcf_partition part;
        std::uint64_t work = 0;
        mcf_partition_nodes(&net, slack.data(), dual.data(), rhs.data(), 5, &part, &work);
        ASSERT_EQ(part.clusters, 4);
        for (int v = 0; v < 4; ++v) EXPECT_EQ(part.cluster_of[v], v);
        EXPECT_EQ(mcf_partition_masks(&net, &part, &work), c.masks);
    }
}

// Whole searches with the family at 0 and 2 against a run without it.
TEST(McfSearch, DesignModelsReachTheOptimum) {
    std::mt19937 rng(2024);
    long long mcf_cuts = 0, checked = 0;
    for (int trial = 0; trial < 9; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        // Trials 6 and 7 share each ring edge's capacity between its arcs;
        // the last leaves its chords without capacity rows.
        const int odd = trial % 2 != 0 || trial == 8 ? 1 : 0;
        design d = make_design(rng, 5 + odd, 3 + odd, trial < 6 || trial == 8 ? 2 : 0);
        d.undirected = trial == 6 || trial == 7;
        if (trial == 8)
            for (int a = 2 * d.nodes; a < static_cast<int>(d.arcs.size()); ++a) d.uncapped.push_back(a);
        if (d.undirected)
            for (double& c : d.cap) c *= 3;  // room for every demand on the ring
        const int n = d.columns();
        double reference = 0;
        std::vector<double> best(n);
        for (int setting : {-1, 0, 2}) {
            SCOPED_TRACE("setting " + std::to_string(setting));
            int status = 0;
            ZLMENVptr env = ZLMopenZELMO(&status);
            ASSERT_EQ(status, 0);
            ZLMLPptr lp = ZLMcreateprob(env, &status, "design");
            d.build(env, lp);
            ZLMsetintparam(env, ZLM_PARAM_MCFCUTS, setting);
            ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
            ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
            ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
            double value = best.empty() ? 0.0 : reference;
            cut_validity_probe probe{best.data(), n, 1e-6, nullptr, nullptr, 0, 0, 1, &value};
            if (setting >= 0) cpool_set_validity_probe(&probe);
            const int rc = ZLMmipopt(env, lp);
            cpool_set_validity_probe(nullptr);
            ASSERT_EQ(rc, 0);
            ASSERT_EQ(ZLMgetstat(env, lp), ZLMMIP_OPTIMAL);
            double obj = 0;
            ASSERT_EQ(ZLMgetobjval(env, lp, &obj), 0);
            std::vector<double> x(n);
            ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, n - 1), 0);
            EXPECT_TRUE(d.feasible(x));
            if (setting < 0) {
                reference = obj;
                best = x;
            } else {
                EXPECT_NEAR(obj, reference, 1e-6 * (1 + std::fabs(reference)));
                EXPECT_EQ(probe.violations, 0) << probe.checked << " cuts checked";
                checked += probe.checked;
                int count = 0;
                ASSERT_EQ(ZLMgetnumcuts(env, lp, ZLM_CUT_MCF, &count), 0);
                mcf_cuts += count;
            }
            ZLMfreeprob(env, &lp);
            ZLMcloseZELMO(&env);
        }
    }
    EXPECT_GT(mcf_cuts, 0);
    EXPECT_GT(checked, 0);
}

// Two threads calling the separator at once on one solve state that holds
// no network list yet: each may detect, the first to install wins and a
// later one frees its own list (no leak or race under the sanitizers); one
// list stays, and both threads separate on it.
TEST(McfSeparator, TwoThreadsRacingToInstallLeaveOneList) {
    std::mt19937 rng(77);
    const design d = make_design(rng, 6, 4, 2);
    int status = 0;
    ZLMENVptr handle = ZLMopenZELMO(&status);
    ZLMLPptr lp = ZLMcreateprob(handle, &status, "design");
    d.build(handle, lp);
    auto* env = reinterpret_cast<zlmenv*>(handle);
    auto* p = reinterpret_cast<zlmlp*>(lp);
    ASSERT_EQ(chg_flush(env, p), 0);
    ASSERT_EQ(mip_ext_create(env, p), 0);
    ASSERT_EQ(bc_state_create(env, p, 0, 0, nullptr), 0);
    ASSERT_EQ(mip_controls_create(env, p), 0);
    mip_solve_state* state = p->mip->solve_state;
    bc_state_load_cut_settings(env, state);
    ASSERT_EQ(bc_state_setup_root(env, p, state), 0);
    ASSERT_EQ(cpool_set_resize(env, state->cut_set_shared, 2), 0);
    ASSERT_EQ(mip_node_lp_create(env, p), 0);
    ASSERT_EQ(lpopt_solve_dual(env, p->copy2, nullptr), 0);
    ASSERT_EQ(state->mcf_networks.current, nullptr);
    // Child environments are made and freed on the parent's thread, as the
    // search does; each thread separates in its own.
    int st[2] = {-1, -1}, cuts[2] = {0, 0};
    zlmenv* child[2] = {nullptr, nullptr};
    for (zlmenv*& c : child) {
        int rc = 0;
        c = env_clone_with_params(env, 0, 0, &rc);
        ASSERT_NE(c, nullptr);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            std::int64_t nz = 0;
            st[t] = sep_mcf(child[t], p, p->copy2, state, nullptr, 50, 100000, state->cut_set_shared, t, &cuts[t], &nz);
        });
    for (std::thread& t : threads) t.join();
    for (zlmenv*& c : child) env_free_child(env, &c);
    EXPECT_EQ(st[0], 0);
    EXPECT_EQ(st[1], 0);
    const auto* list = static_cast<const mcf_network_list*>(state->mcf_networks.current);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->items.size(), 1u);
    // Both threads separated on the same network, so both found as many cuts.
    EXPECT_GT(cuts[0], 0);
    EXPECT_EQ(cuts[0], cuts[1]);
    ZLMfreeprob(handle, &lp);
    ZLMcloseZELMO(&handle);
}

// Two runs repeat the cut count and the ticks; at -1 the family adds none.
TEST(McfSearch, RunsRepeatAndMinusOneAddsNone) {
    std::mt19937 rng(77);
    const design d = make_design(rng, 6, 4, 2);
    struct run {
        int cuts = -1;
        double ticks = -1;
    };
    const auto solve = [&](int setting) {
        run r;
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "design");
        d.build(env, lp);
        ZLMsetintparam(env, ZLM_PARAM_MCFCUTS, setting);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
        EXPECT_EQ(ZLMmipopt(env, lp), 0);
        EXPECT_EQ(ZLMgetstat(env, lp), ZLMMIP_OPTIMAL);
        ZLMgetnumcuts(env, lp, ZLM_CUT_MCF, &r.cuts);
        ZLMgetdettime(env, &r.ticks);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
        return r;
    };
    const run a = solve(2), b = solve(2), off = solve(-1);
    EXPECT_GT(a.cuts, 0);
    EXPECT_EQ(a.cuts, b.cuts);
    EXPECT_EQ(a.ticks, b.ticks);
    EXPECT_EQ(off.cuts, 0);
}

}  // namespace
}  // namespace zelmo
