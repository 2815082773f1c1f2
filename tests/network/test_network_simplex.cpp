// The network simplex: known outcomes of small networks, generated
// minimum-cost flow instances checked against the dual simplex on the same
// problem as an LP, the tree invariants after every pivot, warm starts,
// limits, the callback, the log and the pricing rules.
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "network/net_simplex.hpp"
#include "runtime/detclock.hpp"
#include "network_fixture.hpp"

namespace zelmo::nettest {
namespace {

class NetSimplex : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        net_set_tree_checks(1);
        ZLMsetintparam(env_, ZLM_PARAM_NETDISPLAY, 0);
    }
    void TearDown() override {
        EXPECT_EQ(net_tree_check_fault(), nullptr) << net_tree_check_fault();
        net_set_tree_checks(0);
        NetTest::TearDown();
    }
    void load(int objsen, const std::vector<double>& supply, const std::vector<int>& tail,
              const std::vector<int>& head, const std::vector<double>& lb, const std::vector<double>& ub,
              const std::vector<double>& obj) {
        // The ends are required even when there are no arcs.
        const int none = 0;
        ASSERT_EQ(ZLMNETcopynet(env_, net_, objsen, static_cast<int>(supply.size()), supply.data(), nullptr,
                                static_cast<int>(tail.size()), tail.empty() ? &none : tail.data(),
                                head.empty() ? &none : head.data(), lb.data(), ub.data(), obj.data(), nullptr),
                  0);
    }
    double objval() {
        double v = 0.0;
        EXPECT_EQ(ZLMNETgetobjval(env_, net_, &v), 0);
        return v;
    }
};

constexpr double kInf = 1e20;

// Flows within bounds, conservation at every node, and reduced costs with
// the signs optimality asks for.
void check_optimal(ZLMENVptr env, ZLMNETptr net, double tol) {
    const int n = ZLMNETgetnumnodes(env, net), m = ZLMNETgetnumarcs(env, net);
    std::vector<double> x(m), dj(m), lb(m), ub(m), supply(n), balance(n, 0.0), pi(n), slack(n);
    std::vector<int> tail(m), head(m), astat(m), nstat(n);
    int stat = 0;
    double obj = 0.0;
    ASSERT_EQ(ZLMNETsolution(env, net, &stat, &obj, x.data(), pi.data(), slack.data(), dj.data()), 0);
    ASSERT_EQ(stat, ZLM_STAT_OPTIMAL);
    ASSERT_EQ(ZLMNETgetarcnodes(env, net, tail.data(), head.data(), 0, m - 1), 0);
    ASSERT_EQ(ZLMNETgetlb(env, net, lb.data(), 0, m - 1), 0);
    ASSERT_EQ(ZLMNETgetub(env, net, ub.data(), 0, m - 1), 0);
    ASSERT_EQ(ZLMNETgetsupply(env, net, supply.data(), 0, n - 1), 0);
    ASSERT_EQ(ZLMNETgetbase(env, net, astat.data(), nstat.data()), 0);
    const int sense = ZLMNETgetobjsen(env, net);
    for (int j = 0; j < m; ++j) {
        EXPECT_GE(x[j], lb[j] - tol) << j;
        EXPECT_LE(x[j], ub[j] + tol) << j;
        balance[tail[j]] += x[j];
        balance[head[j]] -= x[j];
        // Minimising form: at the lower bound dj >= 0, at the upper <= 0,
        // strictly inside both (basic).
        const double d = dj[j];
        if (x[j] > lb[j] + tol) {
            EXPECT_LE(d, tol) << j;
        }
        if (x[j] < ub[j] - tol) {
            EXPECT_GE(d, -tol) << j;
        }
    }
    for (int i = 0; i < n; ++i) EXPECT_NEAR(balance[i], supply[i], tol) << i;
    for (int i = 0; i < n; ++i) EXPECT_NEAR(slack[i], 0.0, tol) << i;
    (void)sense;
}

TEST_F(NetSimplex, SmallNetworksEndAsExpected) {
    struct net_case {
        const char* what;
        int objsen;
        std::vector<double> supply;
        std::vector<int> tail, head;
        std::vector<double> lb, ub, obj;
        std::vector<int> stats;  // any of these
        double objective;        // checked for optimal cases
    };
    const net_case cases[] = {
        // Two sources, three sinks: the cheap lanes fill first.
        {"transportation", 1, {20, 30, -10, -25, -15}, {0, 0, 0, 1, 1, 1}, {2, 3, 4, 2, 3, 4},
         {0, 0, 0, 0, 0, 0}, {kInf, kInf, kInf, kInf, kInf, kInf}, {4, 6, 9, 5, 3, 7},
         {ZLM_STAT_OPTIMAL}, 10 * 4 + 25 * 3 + 10 * 9 + 5 * 7},
        {"unbalanced supplies", 1, {0.5, 0}, {0}, {1}, {0}, {10}, {1}, {ZLM_STAT_INFEASIBLE}, 0},
        {"capacity too small", 1, {5, -5}, {0}, {1}, {0}, {3}, {1}, {ZLM_STAT_INFEASIBLE}, 0},
        {"negative free cycle", 1, {0, 0}, {0, 1}, {1, 0}, {-kInf, 0}, {kInf, kInf}, {-2, 1},
         {ZLM_STAT_UNBOUNDED, ZLM_STAT_INForUNBD}, 0},
        {"self loop at its upper bound", 1, {0}, {0}, {0}, {0}, {4}, {-1}, {ZLM_STAT_OPTIMAL}, -4},
        {"maximisation", -1, {10, -10}, {0, 0}, {1, 1}, {0, 0}, {6, 6}, {3, 1}, {ZLM_STAT_OPTIMAL}, 6 * 3 + 4},
        {"empty network", 1, {}, {}, {}, {}, {}, {}, {ZLM_STAT_OPTIMAL}, 0},
    };
    for (const net_case& c : cases) {
        load(c.objsen, c.supply, c.tail, c.head, c.lb, c.ub, c.obj);
        ASSERT_EQ(ZLMNETprimopt(env_, net_), 0) << c.what;
        const int stat = ZLMNETgetstat(env_, net_);
        EXPECT_NE(std::find(c.stats.begin(), c.stats.end(), stat), c.stats.end()) << c.what << " " << stat;
        if (stat == ZLM_STAT_OPTIMAL) {
            EXPECT_NEAR(objval(), c.objective, 1e-9) << c.what;
            if (!c.tail.empty()) check_optimal(env_, net_, 1e-9);
        }
    }
    // A solved network returns at once.
    load(1, {1, -1}, {0}, {1}, {0}, {5}, {2});
    ASSERT_EQ(ZLMNETprimopt(env_, net_), 0);
    EXPECT_GT(ZLMNETgetitcnt(env_, net_), 0);
    ASSERT_EQ(ZLMNETprimopt(env_, net_), 0);
    EXPECT_EQ(ZLMNETgetitcnt(env_, net_), 0);
    EXPECT_EQ(ZLMNETgetstat(env_, net_), ZLM_STAT_OPTIMAL);
}

TEST_F(NetSimplex, ContradictoryBoundsWarnUnlessQuiet) {
    load(1, {0, 0}, {0}, {1}, {5}, {3}, {1});
    clear_logs();
    ASSERT_EQ(ZLMNETprimopt(env_, net_), 0);
    EXPECT_EQ(ZLMNETgetstat(env_, net_), ZLM_STAT_INFEASIBLE);
    EXPECT_NE(warnings_.find("Warning:  Bounds on 'a1' contradictory.\n"), std::string::npos) << warnings_;
    int pfeas = -1, dfeas = -1;
    ASSERT_EQ(ZLMNETsolninfo(env_, net_, &pfeas, &dfeas), 0);
    EXPECT_EQ(pfeas, 0);
    EXPECT_EQ(dfeas, 0);
    load(1, {0, 0}, {0}, {1}, {5}, {3}, {1});
    net_set_quiet(inner());
    clear_logs();
    ASSERT_EQ(ZLMNETprimopt(env_, net_), 0);
    EXPECT_EQ(warnings_, "");
}

TEST_F(NetSimplex, LimitsAndCallbackStopTheSolve) {
    auto chain = [&] {
        // A path with one expensive shortcut.
        std::vector<int> tail, head;
        std::vector<double> lb, ub, obj, supply(40, 0.0);
        supply[0] = 7;
        supply[39] = -7;
        for (int i = 0; i + 1 < 40; ++i) {
            tail.push_back(i);
            head.push_back(i + 1);
            lb.push_back(0);
            ub.push_back(100);
            obj.push_back(1);
        }
        load(1, supply, tail, head, lb, ub, obj);
    };
    chain();
    ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_NETITLIM, 0), 0);
    ASSERT_EQ(ZLMNETprimopt(env_, net_), 0);
    EXPECT_EQ(ZLMNETgetstat(env_, net_), ZLM_STAT_ABORT_IT_LIM);
    EXPECT_TRUE(inner()->solstat == 3 || inner()->solstat == 7);
    EXPECT_EQ(ZLMNETgetitcnt(env_, net_), 0);
    // The next solve goes on from the stopped tree.
    ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_NETITLIM, 9223372036800000000LL), 0);
    ASSERT_EQ(ZLMNETprimopt(env_, net_), 0);
    EXPECT_EQ(ZLMNETgetstat(env_, net_), ZLM_STAT_OPTIMAL);
    EXPECT_NEAR(objval(), 7 * 39, 1e-9);

    struct calls {
        int count = 0;
    } seen;
    auto stop_now = [](ZLMCENVptr, void*, int wherefrom, void* handle) -> int {
        ++static_cast<calls*>(handle)->count;
        return wherefrom == ZLM_CALLBACK_NETWORK ? 1 : 0;
    };
    ASSERT_EQ(ZLMsetnetcallbackfunc(env_, stop_now, &seen), 0);
    chain();
    ASSERT_EQ(ZLMNETprimopt(env_, net_), 0);
    EXPECT_EQ(ZLMNETgetstat(env_, net_), ZLM_STAT_ABORT_USER);
    EXPECT_GE(seen.count, 1);
    ASSERT_EQ(ZLMsetnetcallbackfunc(env_, nullptr, nullptr), 0);

    // A callback that lets the solve run reads its progress: the iteration
    // count at every log interval (10 iterations here), the feasibility
    // flag, and the running objective of feasible flows, which can only be
    // at or above the optimum.
    struct progress {
        std::vector<long long> its;
        std::vector<int> feas;
        std::vector<double> obj, infeas;
        int bad_code = 0, bad_data = 0, narrow = -1;
    } got;
    auto watch = [](ZLMCENVptr env, void* cbdata, int wherefrom, void* handle) -> int {
        auto* g = static_cast<progress*>(handle);
        long long it = -1;
        int feas = -1, it32 = -1;
        double obj = 0.0, inf = -1.0;
        EXPECT_EQ(ZLMgetcallbackinfo(env, cbdata, wherefrom, ZLM_CALLBACK_INFO_ITCOUNT_LONG, &it), 0);
        EXPECT_EQ(ZLMgetcallbackinfo(env, cbdata, wherefrom, ZLM_CALLBACK_INFO_ITCOUNT, &it32), 0);
        EXPECT_EQ(ZLMgetcallbackinfo(env, cbdata, wherefrom, ZLM_CALLBACK_INFO_PRIMAL_FEAS, &feas), 0);
        EXPECT_EQ(ZLMgetcallbackinfo(env, cbdata, wherefrom, ZLM_CALLBACK_INFO_PRIMAL_OBJ, &obj), 0);
        EXPECT_EQ(ZLMgetcallbackinfo(env, cbdata, wherefrom, ZLM_CALLBACK_INFO_PRIMAL_INFMEAS, &inf), 0);
        g->narrow = it32 == it ? 1 : 0;
        g->bad_code = ZLMgetcallbackinfo(env, cbdata, wherefrom, ZLM_CALLBACK_INFO_DUAL_OBJ, &obj);
        int other = 0;
        g->bad_data = ZLMgetcallbackinfo(env, &other, wherefrom, ZLM_CALLBACK_INFO_PRIMAL_FEAS, &feas);
        g->its.push_back(it);
        g->feas.push_back(feas);
        g->obj.push_back(obj);
        g->infeas.push_back(inf);
        return 0;
    };
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 0), 0);
    ASSERT_EQ(ZLMsetnetcallbackfunc(env_, watch, &got), 0);
    ASSERT_EQ(ZLMNETprimopt(env_, net_), 0);
    ASSERT_EQ(ZLMsetnetcallbackfunc(env_, nullptr, nullptr), 0);
    EXPECT_EQ(ZLMNETgetstat(env_, net_), ZLM_STAT_OPTIMAL);
    ASSERT_GE(got.its.size(), 2u);
    EXPECT_EQ(got.narrow, 1);
    EXPECT_EQ(got.bad_code, ZLMERR_BAD_ARGUMENT);
    EXPECT_EQ(got.bad_data, ZLMERR_CALLBACK);
    for (std::size_t k = 0; k < got.its.size(); ++k) {
        EXPECT_EQ(got.its[k], 10 * static_cast<long long>(k + 1));
        if (got.feas[k] == 1) {
            EXPECT_EQ(got.infeas[k], 0.0);
            EXPECT_GE(got.obj[k], 7 * 39 - 1e-9);
        } else {
            EXPECT_GT(got.infeas[k], 0.0);
        }
    }
    EXPECT_EQ(got.feas.front(), 0);  // still in phase 1 after 10 pivots
    EXPECT_LE(got.its.back(), ZLMNETgetitcnt(env_, net_));
    // ZLM_PARAM_ADVIND 0 starts afresh from the all-artificial basis.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 0), 0);
    ASSERT_EQ(ZLMNETprimopt(env_, net_), 0);
    EXPECT_EQ(ZLMNETgetstat(env_, net_), ZLM_STAT_OPTIMAL);
    EXPECT_NEAR(objval(), 7 * 39, 1e-9);
}

TEST_F(NetSimplex, LogLinesFollowTheArcCount) {
    ZLMsetintparam(env_, ZLM_PARAM_NETDISPLAY, 1);
    std::vector<int> tail, head;
    std::vector<double> lb, ub, obj, supply(100, 0.0);
    std::mt19937 rng(5);
    for (int j = 0; j < 99; ++j) {
        tail.push_back(static_cast<int>(rng() % 100));
        head.push_back(static_cast<int>(rng() % 100));
        lb.push_back(0);
        ub.push_back(10);
        obj.push_back(static_cast<double>(rng() % 7) - 3.0);
    }
    load(1, supply, tail, head, lb, ub, obj);
    clear_logs();
    ASSERT_EQ(ZLMNETprimopt(env_, net_), 0);
    EXPECT_EQ(results_.rfind("Iteration log . . .\n", 0), 0u) << results_;
    EXPECT_NE(results_.find("Iteration:     0   "), std::string::npos) << results_;
    const long long its = ZLMNETgetitcnt(env_, net_);
    if (its >= 10) {
        EXPECT_NE(results_.find("Iteration:    10   "), std::string::npos) << results_;
    }
    EXPECT_EQ(results_.find("Iteration:     5   "), std::string::npos);
}

// ---------------------------------------------------------------- generated instances

struct mcf_instance {
    int nodes;
    std::vector<double> supply;
    std::vector<int> tail, head;
    std::vector<double> lb, ub, obj;
};

// Random arcs with capacities (some uncapacitated, some with a positive
// lower bound), transshipment nodes, supplies from a random flow within the
// bounds: feasible by construction. With unbounded_below, one arc in ten
// has no lower bound instead and every arc an upper one, so that no cycle
// can be pushed without end: bounded, with costs far above phase 1's unit
// penalties.
mcf_instance generate(int arcs, unsigned seed, bool unbounded_below = false) {
    std::mt19937 rng(seed);
    mcf_instance g;
    g.nodes = std::max(2, arcs / 5);
    g.supply.assign(g.nodes, 0.0);
    for (int j = 0; j < arcs; ++j) {
        int t = static_cast<int>(rng() % g.nodes);
        int h = static_cast<int>(rng() % g.nodes);
        if (h == t) h = (h + 1) % g.nodes;
        const double cap = 5.0 + static_cast<double>(rng() % 40);
        double low = rng() % 10 == 0 ? static_cast<double>(rng() % 3) : 0.0;
        const bool open = !unbounded_below && rng() % 10 == 0;
        double flow = rng() % 3 == 0 ? low + static_cast<double>(rng() % static_cast<unsigned>(cap - low + 1)) : low;
        if (unbounded_below && rng() % 10 == 0) {
            // Pointing up the node order, so pushed back they cannot close
            // a cycle among themselves.
            if (t > h) std::swap(t, h);
            low = -kInf;
            flow = cap - static_cast<double>(rng() % 60);
        }
        g.tail.push_back(t);
        g.head.push_back(h);
        g.lb.push_back(low);
        g.ub.push_back(open ? kInf : cap);
        g.obj.push_back(1.0 + static_cast<double>(rng() % (unbounded_below ? 1000 : 50)));
        g.supply[t] += flow;
        g.supply[h] -= flow;
    }
    return g;
}

// The same problem as an LP (a row per node, a column per arc with -1 at
// its tail and +1 at its head, right-hand side minus the supply), solved by
// the dual simplex.
double lp_optimum(ZLMENVptr env, const mcf_instance& g) {
    int st = 0;
    ZLMLPptr lp = ZLMcreateprob(env, &st, "mcf");
    const int m = static_cast<int>(g.tail.size());
    std::vector<int> beg(m), cnt(m, 2), ind(2 * m);
    std::vector<double> val(2 * m), rhs(g.nodes);
    for (int j = 0; j < m; ++j) {
        beg[j] = 2 * j;
        ind[2 * j] = g.tail[j];
        val[2 * j] = -1.0;
        ind[2 * j + 1] = g.head[j];
        val[2 * j + 1] = 1.0;
    }
    for (int i = 0; i < g.nodes; ++i) rhs[i] = -g.supply[i];
    std::string sense(static_cast<std::size_t>(g.nodes), 'E');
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

TEST_F(NetSimplex, GeneratedInstancesMatchTheDualSimplex) {
    for (int arcs : {100, 1000, 10000}) {
        for (unsigned seed : {1u, 2u}) {
            const mcf_instance g = generate(arcs, seed);
            const double want = lp_optimum(env_, g);
            for (int rule : {0, 1, 2, 3}) {
                ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_NETPPRIIND, rule), 0);
                load(1, g.supply, g.tail, g.head, g.lb, g.ub, g.obj);
                ASSERT_EQ(ZLMNETprimopt(env_, net_), 0);
                ASSERT_EQ(ZLMNETgetstat(env_, net_), ZLM_STAT_OPTIMAL) << arcs << " " << seed << " " << rule;
                EXPECT_NEAR(objval(), want, 1e-9 * std::max(1.0, std::fabs(want))) << arcs << " " << rule;
                check_optimal(env_, net_, 1e-6);
                if (HasFailure()) return;
            }
            // Only the smaller ones under the tree check: it visits the
            // whole tree after every pivot.
            if (arcs >= 1000) net_set_tree_checks(0);
        }
    }
}

// Arcs without a lower bound and costs far above the unit penalties: an
// unbounded ray of phase 1's composite objective is no proof of anything
// until the costs are scaled down.
TEST_F(NetSimplex, ArcsWithoutLowerBoundsReachTheOptimum) {
    for (int arcs : {100, 1000}) {
        for (unsigned seed : {1u, 2u, 3u, 4u}) {
            const mcf_instance g = generate(arcs, seed, true);
            const double want = lp_optimum(env_, g);
            load(1, g.supply, g.tail, g.head, g.lb, g.ub, g.obj);
            ASSERT_EQ(ZLMNETprimopt(env_, net_), 0);
            ASSERT_EQ(ZLMNETgetstat(env_, net_), ZLM_STAT_OPTIMAL) << arcs << " " << seed;
            EXPECT_NEAR(objval(), want, 1e-9 * std::max(1.0, std::fabs(want))) << arcs << " " << seed;
            check_optimal(env_, net_, 1e-6);
        }
    }
}

TEST_F(NetSimplex, SameWorkOnEveryRun) {
    net_set_tree_checks(0);
    const mcf_instance g = generate(3000, 7);
    std::int64_t its[2];
    std::uint64_t ticks[2];
    for (int run = 0; run < 2; ++run) {
        load(1, g.supply, g.tail, g.head, g.lb, g.ub, g.obj);
        const std::uint64_t t0 = clk_count(clk_current(reinterpret_cast<zlmenv*>(env_)));
        ASSERT_EQ(ZLMNETprimopt(env_, net_), 0);
        ticks[run] = clk_count(clk_current(reinterpret_cast<zlmenv*>(env_))) - t0;
        its[run] = ZLMNETgetitcnt(env_, net_);
    }
    EXPECT_EQ(its[0], its[1]);
    EXPECT_EQ(ticks[0], ticks[1]);
}

TEST_F(NetSimplex, ACostChangeStartsFromTheOldBasis) {
    const mcf_instance g = generate(2000, 11);
    load(1, g.supply, g.tail, g.head, g.lb, g.ub, g.obj);
    ASSERT_EQ(ZLMNETprimopt(env_, net_), 0);
    const int cold = ZLMNETgetitcnt(env_, net_);
    const int j[1] = {3};
    const double c[1] = {g.obj[3] + 7.0};
    ASSERT_EQ(ZLMNETchgobj(env_, net_, 1, j, c), 0);
    EXPECT_EQ(inner()->solstat, 1);
    ASSERT_EQ(ZLMNETprimopt(env_, net_), 0);
    EXPECT_EQ(ZLMNETgetstat(env_, net_), ZLM_STAT_OPTIMAL);
    EXPECT_LT(ZLMNETgetitcnt(env_, net_), cold);
    check_optimal(env_, net_, 1e-6);
    // A basis with one basic arc too many falls back to the all-artificial
    // start and still solves.
    std::vector<int> astat(g.tail.size()), nstat(static_cast<std::size_t>(g.nodes));
    ASSERT_EQ(ZLMNETgetbase(env_, net_, astat.data(), nstat.data()), 0);
    for (int& s : astat)
        if (s != ZLM_BASIC) {
            s = ZLM_BASIC;
            break;
        }
    ASSERT_EQ(ZLMNETcopybase(env_, net_, astat.data(), nstat.data()), 0);
    ASSERT_EQ(ZLMNETprimopt(env_, net_), 0);
    EXPECT_EQ(ZLMNETgetstat(env_, net_), ZLM_STAT_OPTIMAL);
}

// ---------------------------------------------------------------- pricing

TEST(NetPricing, BlockLayoutsAndTies) {
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    zlmenv* e = reinterpret_cast<zlmenv*>(env);
    ZLMNETptr net = ZLMNETcreateprob(env, &st, "p");
    zlmnet* n = reinterpret_cast<zlmnet*>(net);
    for (int arcs : {10, 1000}) {
        std::vector<int> t(arcs, 0), h(arcs, 1);
        ASSERT_EQ(ZLMNETcopynet(env, net, 1, 2, nullptr, nullptr, arcs, t.data(), h.data(), nullptr, nullptr,
                                nullptr, nullptr),
                  0);
        // The pricers read the solve's workspace, where arc j sits at its
        // block-order position.
        net_work w{};
        ASSERT_EQ(net_work_alloc(e, &w, n), 0);
        net_work_load(&w, n);
        auto status = [&](int j) -> std::int8_t& { return w.status[net_work_pos(&w, j)]; };
        auto cost = [&](int j) -> double& { return w.arcs[net_work_pos(&w, j)].cost; };
        auto select = [&](net_pricer* p, double* v) {
            const std::int32_t pos = p->select(p, &w, v, clk_current(e));
            return pos < 0 ? pos : w.arc_of[pos];
        };
        for (int j = 0; j < arcs; ++j) EXPECT_EQ(w.arc_of[net_work_pos(&w, j)], j);
        net_pricer* p = net_pricer_partial(e, &st);
        ASSERT_EQ(p->init(e, p, n, 1e-6), 0);
        EXPECT_EQ(p->block_size, arcs == 10 ? 15 : 25);
        EXPECT_EQ(p->nblocks, arcs == 10 ? 1 : 40);
        // Nothing qualifies: every block once, back where it started.
        for (int j = 0; j < arcs; ++j) status(j) = kArcAtLower;
        double v = 0.0;
        EXPECT_EQ(select(p, &v), -1);
        EXPECT_EQ(p->next_block, 0);
        if (arcs == 1000) {
            // Block 3 holds 3, 43, 83, ...: a candidate at 83 is found by a
            // scan that starts at block 3.
            EXPECT_EQ(net_work_pos(&w, 83), net_work_pos(&w, 3) + 2);
            cost(83) = -1.0;
            p->next_block = 3;
            EXPECT_EQ(select(p, &v), 83);
            EXPECT_EQ(p->next_block, 4);
            cost(83) = 0.0;
        } else {
            // Near ties keep the lower index; a free arc prices both ways.
            cost(4) = -1.0 + 1e-12;
            cost(2) = -1.0;
            cost(6) = -1.0 - 1e-12;
            EXPECT_EQ(select(p, &v), 2);
            for (int j = 0; j < arcs; ++j) cost(j) = 0.0;
            status(7) = kArcFree;
            cost(7) = 2.0;
            EXPECT_EQ(select(p, &v), 7);
            EXPECT_DOUBLE_EQ(v, -2.0);
        }
        net_pricer_free(e, &p);
        for (auto make : {net_pricer_multi, net_pricer_sorted}) {
            net_pricer* q = make(e, &st);
            ASSERT_EQ(q->init(e, q, n, 1e-6), 0);
            for (int j = 0; j < arcs; ++j) {
                status(j) = kArcAtLower;
                cost(j) = -static_cast<double>(j % 17);
            }
            // The best of the first block that holds a candidate.
            double best = 0.0;
            const std::int32_t got = select(q, &best);
            ASSERT_GE(got, 0);
            EXPECT_LT(best, -1e-6);
            net_pricer_free(e, &q);
        }
        net_work_free(e, &w);
    }
    ZLMNETfreeprob(env, &net);
    ZLMcloseZELMO(&env);
}

// The two list rules on one block of ten arcs (potentials 0, so each
// reduced cost is the arc's cost), request by request: which arcs qualify
// by status and sign (basic, fixed and wrong-signed arcs never; a free arc
// either way), the list kept in order while its arcs still qualify, every
// qualifying arc of the scanned block appended again, the sorted rule's
// trim to the block size, the choice (first of equal values) and the ticks.
TEST(NetPricing, ListRulesKeepTheirCandidates) {
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    zlmenv* e = reinterpret_cast<zlmenv*>(env);
    ZLMNETptr net = ZLMNETcreateprob(env, &st, "lists");
    zlmnet* n = reinterpret_cast<zlmnet*>(net);
    constexpr int kArcs = 10;
    std::vector<int> t(kArcs, 0), h(kArcs, 1);
    ASSERT_EQ(ZLMNETcopynet(env, net, 1, 2, nullptr, nullptr, kArcs, t.data(), h.data(), nullptr, nullptr, nullptr,
                            nullptr),
              0);
    net_work w{};
    ASSERT_EQ(net_work_alloc(e, &w, n), 0);
    net_work_load(&w, n);
    // One block: positions are arc indices.
    const std::int8_t status[kArcs] = {kArcAtLower, kArcBasic, kArcAtUpper, kArcFixed, kArcFree,
                                       kArcFree,    kArcAtLower, kArcAtUpper, kArcAtLower, kArcAtLower};
    const double cost[kArcs] = {-3.0, -5.0, 4.0, -9.0, 2.0, -1.0, 1.0, -2.0, -5e-7, -7.0};
    // The pricing values of the candidates (the others never qualify).
    const double value[kArcs] = {-3.0, 0.0, -4.0, 0.0, -2.0, -1.0, 0.0, 0.0, 0.0, -7.0};
    for (int j = 0; j < kArcs; ++j) {
        w.status[j] = status[j];
        w.arcs[j].cost = cost[j];
    }
    struct request {
        int chosen;
        double value;
        std::vector<int> list;  // after the request, in order
        std::uint64_t ticks[2];  // multiple partial, sorted
    };
    // 1: the block's candidates 0, 2, 4, 5, 9. Then 9 enters and 0 turns
    // unattractive; 2: the list keeps 2, 4, 5 and the block adds them again.
    const std::vector<request> first = {
        {9, -7.0, {0, 2, 4, 5, 9}, {20, 20}},
        {2, -4.0, {2, 4, 5, 2, 4, 5}, {30, 33}},
    };
    for (int rule = 0; rule < 2; ++rule) {
        net_pricer* p = rule == 0 ? net_pricer_multi(e, &st) : net_pricer_sorted(e, &st);
        ASSERT_EQ(p->init(e, p, n, 1e-6), 0);
        ASSERT_EQ(p->nblocks, 1);
        w.status[0] = kArcAtLower;
        w.status[9] = kArcAtLower;
        w.arcs[0].cost = -3.0;
        auto listed = [&]() {
            std::vector<int> got;
            for (int c = 0; c < p->count; ++c) got.push_back(rule == 0 ? p->list[c] : p->entries[c].arc);
            return got;
        };
        for (std::size_t k = 0; k < first.size(); ++k) {
            const request& r = first[k];
            double v = 0.0;
            const std::uint64_t t0 = clk_count(clk_current(e));
            EXPECT_EQ(p->select(p, &w, &v, clk_current(e)), r.chosen) << rule << " " << k;
            EXPECT_EQ(clk_count(clk_current(e)) - t0, r.ticks[rule]) << rule << " " << k;
            EXPECT_DOUBLE_EQ(v, r.value) << rule << " " << k;
            EXPECT_EQ(listed(), r.list) << rule << " " << k;
            if (rule == 1) {
                for (int c = 0; c < p->count; ++c)
                    EXPECT_DOUBLE_EQ(p->entries[c].value, value[p->entries[c].arc]) << k << " " << c;
            }
            w.status[9] = kArcBasic;
            // A cost changed inside a solve is announced through the epoch
            // (as phase 1's scaling does), so the sorted list reads it anew.
            w.arcs[0].cost = 1.0;
            ++w.arc_epoch;
        }
        // Each further request adds 2, 4 and 5 once more. The multiple
        // partial list just grows (its capacity is 30); the sorted one is
        // trimmed to the block size (15) once it holds more, keeping the
        // most negative values: every -4 and -2, then -1s to fill.
        for (int k = 0; k < 5; ++k) {
            double v = 0.0;
            EXPECT_EQ(p->select(p, &w, &v, clk_current(e)), 2);
        }
        if (rule == 0) {
            EXPECT_EQ(p->count, 21);
        } else {
            EXPECT_EQ(p->count, 18);
            std::vector<double> kept;
            for (int c = 0; c < 15; ++c) kept.push_back(p->entries[c].value);
            std::sort(kept.begin(), kept.end());
            std::vector<double> want(6, -4.0);
            want.insert(want.end(), 6, -2.0);
            want.insert(want.end(), 3, -1.0);
            EXPECT_EQ(kept, want);
        }
        net_pricer_free(e, &p);
    }
    net_work_free(e, &w);
    ZLMNETfreeprob(env, &net);
    ZLMcloseZELMO(&env);
}

}  // namespace
}  // namespace zelmo::nettest
