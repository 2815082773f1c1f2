// The network simplex on the families a network code meets (random,
// transportation, assignment, capacitated transshipment, grid), each rule:
// the answer is checked without trusting the solver's own reduced costs
// (they are recomputed from the potentials), against the dual simplex on
// the same problem as an LP, and for the same work on a second run.
#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "network/net_simplex.hpp"
#include "runtime/detclock.hpp"
#include "network_fixture.hpp"

namespace zelmo::nettest {
namespace {

constexpr double kInf = 1e20;

struct family_net {
    int nodes = 0;
    std::vector<double> supply;
    std::vector<int> tail, head;
    std::vector<double> lb, ub, obj;
    void arc(int t, int h, double cost, double cap, double flow) {
        tail.push_back(t);
        head.push_back(h);
        lb.push_back(0.0);
        ub.push_back(cap);
        obj.push_back(cost);
        supply[t] += flow;
        supply[h] -= flow;
    }
};

enum class family { random, transport, assignment, transship, grid };

// Small versions of bench/gen_network's families, feasible by construction:
// the supplies come from a flow that the bounds admit.
family_net generate(family kind, int arcs, unsigned seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    family_net g;
    auto nodes = [&](int n) {
        g.nodes = n;
        g.supply.assign(static_cast<std::size_t>(n), 0.0);
    };
    switch (kind) {
        case family::random: {
            nodes(arcs / 5);
            for (int i = 0; i < g.nodes; ++i)
                for (int k = 0; k < 5; ++k) {
                    int j = pick(g.nodes);
                    if (j == i) j = (j + 1) % g.nodes;
                    const double cap = 5.0 + pick(40);
                    g.arc(i, j, 1.0 + pick(50), cap, pick(10) < 3 ? pick(static_cast<int>(cap) + 1) : 0.0);
                }
            break;
        }
        case family::transport: {
            const int sources = arcs / 8;
            nodes(2 * sources);
            for (int i = 0; i < sources; ++i)
                for (int k = 0; k < 8; ++k) g.arc(i, sources + pick(sources), 1.0 + pick(100), kInf, pick(2) * pick(20));
            break;
        }
        case family::assignment: {
            const int n = arcs / 10;
            nodes(2 * n);
            std::vector<int> job(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i) job[i] = i;
            std::shuffle(job.begin(), job.end(), rng);
            for (int i = 0; i < n; ++i) {
                const int matched = pick(10);
                for (int k = 0; k < 10; ++k)
                    g.arc(i, n + (k == matched ? job[i] : pick(n)), 1.0 + pick(1000), 1.0, k == matched ? 1.0 : 0.0);
            }
            break;
        }
        case family::transship: {
            nodes(arcs / 8);
            const int ends = g.nodes / 20, first_inner = 2 * ends, inner = g.nodes - first_inner;
            for (int s = 0; s < ends; ++s) {
                const double f = 10.0 + pick(90);
                int at = s;
                for (int k = 0, len = 2 + pick(6); k < len; ++k) {
                    const int next = first_inner + pick(inner);
                    if (next == at) continue;
                    g.arc(at, next, 1.0 + pick(100), f + pick(50), f);
                    at = next;
                }
                g.arc(at, ends + pick(ends), 1.0 + pick(100), f + pick(50), f);
            }
            while (static_cast<int>(g.tail.size()) < arcs) {
                const int i = pick(g.nodes);
                int j = pick(g.nodes);
                if (j == i) j = (j + 1) % g.nodes;
                g.arc(i, j, 1.0 + pick(100), pick(10) < 7 ? 10.0 + pick(91) : kInf, 0.0);
            }
            break;
        }
        case family::grid: {
            const int side = std::max(2, static_cast<int>(std::sqrt(arcs / 4.0)));
            nodes(side * side);
            // Walks left to right carry the flow; every arc keeps room for
            // what the walks put on it.
            std::vector<double> flow(static_cast<std::size_t>(4 * side * side), 0.0);
            for (int w = 0; w < 2 * side; ++w) {
                const double f = 1.0 + pick(20);
                int r = pick(side), c = 0;
                while (c + 1 < side) {
                    int d = pick(3) == 0 ? 2 + pick(2) : 0;
                    if ((d == 2 && r + 1 == side) || (d == 3 && r == 0)) d = 0;
                    flow[4 * (r * side + c) + d] += f;
                    if (d == 0) ++c;
                    else r += d == 2 ? 1 : -1;
                }
            }
            for (int r = 0; r < side; ++r)
                for (int c = 0; c < side; ++c) {
                    const int v = r * side + c;
                    const int to[4] = {c + 1 < side ? v + 1 : -1, c > 0 ? v - 1 : -1, r + 1 < side ? v + side : -1,
                                       r > 0 ? v - side : -1};
                    for (int d = 0; d < 4; ++d) {
                        if (to[d] < 0) continue;
                        const double f = flow[4 * v + d];
                        g.arc(v, to[d], 1.0 + pick(50), std::max(f, 10.0 + pick(51)), f);
                    }
                }
            break;
        }
    }
    return g;
}

class NetFamilies : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        ZLMsetintparam(env_, ZLM_PARAM_NETDISPLAY, 0);
    }
    void load(const family_net& g) {
        ASSERT_EQ(ZLMNETcopynet(env_, net_, ZLM_MIN, g.nodes, g.supply.data(), nullptr,
                                static_cast<int>(g.tail.size()), g.tail.data(), g.head.data(), g.lb.data(),
                                g.ub.data(), g.obj.data(), nullptr),
                  0);
    }
};

// The optimum of the LP form by the dual simplex.
double lp_optimum(ZLMENVptr env, const family_net& g) {
    int st = 0;
    ZLMLPptr lp = ZLMcreateprob(env, &st, "family");
    const int m = static_cast<int>(g.tail.size());
    std::vector<int> beg(m), cnt(m, 2), ind(2 * m);
    std::vector<double> val(2 * m), rhs(static_cast<std::size_t>(g.nodes));
    for (int j = 0; j < m; ++j) {
        beg[j] = 2 * j;
        ind[2 * j] = g.tail[j];
        val[2 * j] = -1.0;
        ind[2 * j + 1] = g.head[j];
        val[2 * j + 1] = 1.0;
    }
    for (int i = 0; i < g.nodes; ++i) rhs[i] = -g.supply[i];
    const std::string sense(static_cast<std::size_t>(g.nodes), 'E');
    EXPECT_EQ(ZLMcopylp(env, lp, m, g.nodes, ZLM_MIN, g.obj.data(), rhs.data(), sense.data(), beg.data(),
                        cnt.data(), ind.data(), val.data(), g.lb.data(), g.ub.data(), nullptr),
              0);
    ZLMsetintparam(env, ZLM_PARAM_LPMETHOD, ZLM_ALG_DUAL);
    EXPECT_EQ(ZLMlpopt(env, lp), 0);
    EXPECT_EQ(ZLMgetstat(env, lp), ZLM_STAT_OPTIMAL);
    double v = 0.0;
    EXPECT_EQ(ZLMgetobjval(env, lp, &v), 0);
    ZLMfreeprob(env, &lp);
    return v;
}

// Optimality proved from the flows and potentials alone, against the data
// the test generated: flows within bounds and conserved, the objective the
// flows' cost, and every arc's reduced cost c - pi(tail) + pi(head) of the
// sign its flow asks for (nonnegative off the upper bound, nonpositive off
// the lower). Returns the objective of the flows.
double check_proof(ZLMENVptr env, ZLMNETptr net, const family_net& g) {
    const int m = static_cast<int>(g.tail.size()), n = g.nodes;
    std::vector<double> x(static_cast<std::size_t>(m)), pi(static_cast<std::size_t>(n)),
        balance(static_cast<std::size_t>(n), 0.0);
    int stat = 0;
    double obj = 0.0;
    EXPECT_EQ(ZLMNETsolution(env, net, &stat, &obj, x.data(), pi.data(), nullptr, nullptr), 0);
    EXPECT_EQ(stat, ZLM_STAT_OPTIMAL);
    constexpr double kFeas = 1e-6, kOpt = 1e-6;
    double cost = 0.0, scale = 1.0;
    int bad_bound = 0, bad_sign = 0;
    for (int j = 0; j < m; ++j) {
        if (x[j] < g.lb[j] - kFeas || x[j] > g.ub[j] + kFeas) ++bad_bound;
        balance[g.tail[j]] += x[j];
        balance[g.head[j]] -= x[j];
        cost += g.obj[j] * x[j];
        scale += std::fabs(g.obj[j] * x[j]);
        const double d = g.obj[j] - pi[g.tail[j]] + pi[g.head[j]];
        if ((x[j] < g.ub[j] - kFeas && d < -kOpt) || (x[j] > g.lb[j] + kFeas && d > kOpt)) ++bad_sign;
    }
    int unbalanced = 0;
    for (int i = 0; i < n; ++i)
        if (std::fabs(balance[i] - g.supply[i]) > kFeas) ++unbalanced;
    EXPECT_EQ(bad_bound, 0);
    EXPECT_EQ(unbalanced, 0);
    EXPECT_EQ(bad_sign, 0);
    EXPECT_NEAR(obj, cost, 1e-9 * scale);
    return cost;
}

TEST_F(NetFamilies, EveryRuleReachesTheProvedOptimumOfEachFamily) {
    const struct {
        family kind;
        const char* name;
    } families[] = {{family::random, "random"},
                    {family::transport, "transport"},
                    {family::assignment, "assignment"},
                    {family::transship, "transship"},
                    {family::grid, "grid"}};
    for (const auto& f : families) {
        for (unsigned seed : {1u, 2u}) {
            const family_net g = generate(f.kind, 4000, seed);
            const double want = lp_optimum(env_, g);
            for (int rule : {0, 1, 2, 3}) {
                SCOPED_TRACE(std::string(f.name) + " seed " + std::to_string(seed) + " rule " + std::to_string(rule));
                ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_NETPPRIIND, rule), 0);
                load(g);
                ASSERT_EQ(ZLMNETprimopt(env_, net_), 0);
                const double got = check_proof(env_, net_, g);
                EXPECT_NEAR(got, want, 1e-9 * std::max(1.0, std::fabs(want)));
                if (HasFailure()) return;
            }
        }
    }
}

// A tree of 40,000 nodes whose pivots move large subtrees is renumbered
// before an eighth of its node count of pivots has passed, dozens of times
// in one solve: the flows and potentials it ends with still prove the
// optimum against the data.
TEST_F(NetFamilies, ALargeTreeRenumberedOftenEndsProvedOptimal) {
    const family_net g = generate(family::random, 200000, 3);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_NETPPRIIND, 0), 0);
    load(g);
    ASSERT_EQ(ZLMNETprimopt(env_, net_), 0);
    EXPECT_GT(ZLMNETgetitcnt(env_, net_), 20 * 4096);
    check_proof(env_, net_, g);
}

// The same family solved twice gives the same pivots, ticks and answer;
// the pivot observer counts every iteration, each phase apart.
TEST_F(NetFamilies, RepeatsItsWorkAndCountsItsPivots) {
    const family_net g = generate(family::transship, 6000, 5);
    std::int64_t its[2] = {0, 0};
    std::uint64_t ticks[2] = {0, 0};
    double obj[2] = {0.0, 0.0};
    net_pivot_figures figures[2] = {};
    for (int run = 0; run < 2; ++run) {
        load(g);
        zlmenv* e = reinterpret_cast<zlmenv*>(env_);
        const std::uint64_t t0 = clk_count(clk_current(e));
        net_set_pivot_figures(&figures[run]);
        ASSERT_EQ(ZLMNETprimopt(env_, net_), 0);
        net_set_pivot_figures(nullptr);
        ticks[run] = clk_count(clk_current(e)) - t0;
        its[run] = ZLMNETgetitcnt(env_, net_);
        EXPECT_EQ(ZLMNETgetobjval(env_, net_, &obj[run]), 0);
    }
    EXPECT_EQ(its[0], its[1]);
    EXPECT_EQ(ticks[0], ticks[1]);
    EXPECT_EQ(obj[0], obj[1]);
    const net_pivot_figures& f = figures[0];
    EXPECT_EQ(f.pivots[0] + f.pivots[1], its[0]);
    EXPECT_EQ(f.pivots[0], ZLMNETgetphase1cnt(env_, net_));
    EXPECT_LE(f.degenerate[0] + f.degenerate[1], its[0]);
    EXPECT_GT(f.cycle_nodes[1], 0);
    EXPECT_EQ(figures[1].pivots[1], f.pivots[1]);
    EXPECT_EQ(figures[1].subtree_nodes[1], f.subtree_nodes[1]);
}

}  // namespace
}  // namespace zelmo::nettest
