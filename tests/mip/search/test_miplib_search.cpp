// The whole search through the MIP optimizer: MIPLIB 3 models closed to
// their known optima with answers that pass an independent check, each
// solved twice with the same log, incumbent and ticks; tiny random MILPs
// against enumeration; and the search limits as one table. They need node
// processing and the offers of new incumbents, and skip until the library
// holds them.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "mip/mip_answer_check.hpp"
#include "mip/miplib_search.hpp"
#include "mip/search/tree_run.hpp"

namespace zelmo::miptest {
namespace {


TEST(MiplibSearch, QuickModelsCloseToTheirOptimaTheSameTwice) {
    const std::vector<miplib_model> models = miplib_models(miplib_quick_models());
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (const miplib_model& m : models) {
        SCOPED_TRACE(m.name);
        const std::string path = miplib_dir() + m.name + ".mps.gz";
        std::vector<double> checked_x;
        auto build = [&](ZLMENVptr env, ZLMLPptr lp) {
            ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
            ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
            ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 2);
            // The automatic thread count, as a user gets it.
            ZLMsetintparam(env, ZLM_PARAM_THREADS, 0);
        };
        // The answer is checked against the model as the API reports it.
        auto check = [&](ZLMENVptr env, ZLMLPptr lp) {
            ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
            const mip_answer a = mip_check_answer(env, lp, checked_x, m.optimum, m.digits);
            EXPECT_TRUE(a.ok) << a.fault;
            ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 0);
            ZLMsetlongparam(env, ZLM_PARAM_NODELIM, 0);
        };
        const search_run first = solve_search(build), second = solve_search(build);
        ASSERT_EQ(first.rc, 0);
        EXPECT_TRUE(first.stat == ZLMMIP_OPTIMAL || first.stat == ZLMMIP_OPTIMAL_TOL) << first.stat;
        EXPECT_NEAR(first.objective, m.optimum, 1e-6 * std::max(1.0, std::fabs(m.optimum)) + std::pow(10.0, -m.digits));
        EXPECT_LE(first.bound, first.objective + 1e-6 * std::max(1.0, std::fabs(first.objective)));
        EXPECT_GE(first.nodes, 0);
        checked_x = first.x;
        solve_search(check);
        // Determinism: the same log (times aside), incumbent and ticks.
        EXPECT_EQ(without_times(first.log), without_times(second.log));
        EXPECT_EQ(first.x, second.x);
        EXPECT_EQ(first.nodes, second.nodes);
        EXPECT_EQ(first.ticks, second.ticks);
    }
}

// 10teams' node relaxations are expensive for the dual simplex, so the
// node solve soon tries the primal simplex with the basis put aside first.
// The first time it did, the aside arrays failed to appear and the search
// ended as out of memory within a second; it now runs to the tick limit.
TEST(MiplibSearch, ExpensiveNodeSolvesRunOnToTheTickLimit) {
    if (miplib_models({"10teams"}).empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const std::string path = miplib_dir() + "10teams.mps.gz";
    const search_run r = solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
        ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
        ZLMsetdblparam(env, ZLM_PARAM_DETTILIM, 1500.0);
        // The root's Gomory rounds would spend the ticks before a node, and
        // the heuristics with the other cut families close it at the root.
        ZLMsetintparam(env, ZLM_PARAM_FRACCUTS, -1);
        ZLMsetlongparam(env, ZLM_PARAM_HEURFREQ, -1);
    });
    ASSERT_EQ(r.rc, 0);
    // A search that closes within the budget ends at the optimum instead.
    if (r.stat == ZLMMIP_OPTIMAL || r.stat == ZLMMIP_OPTIMAL_TOL)
        EXPECT_NEAR(r.objective, 924, 1e-6);
    else
        EXPECT_EQ(r.stat, r.has_incumbent ? ZLMMIP_DETTIME_LIM_FEAS : ZLMMIP_DETTIME_LIM_INFEAS);
    EXPECT_GT(r.nodes, 0);
}

// A small pure-integer problem: min c x, rows a x <= b, 0 <= x <= 3.
struct tiny_milp {
    int n = 0, m = 0;
    std::vector<double> c, a, b;
    void build(ZLMENVptr env, ZLMLPptr lp) const {
        std::vector<double> lb(n, 0.0), ub(n, 3.0);
        const std::string types(static_cast<std::size_t>(n), 'I');
        ZLMnewcols(env, lp, n, c.data(), lb.data(), ub.data(), types.c_str(), nullptr);
        for (int i = 0; i < m; ++i) {
            std::vector<int> ind(n);
            for (int j = 0; j < n; ++j) ind[j] = j;
            const int beg = 0;
            const char sense = 'L';
            ZLMaddrows(env, lp, 0, 1, n, &b[i], &sense, &beg, ind.data(), &a[i * n], nullptr, nullptr);
        }
    }
    // Whether x is an integer point in the box that satisfies every row.
    bool satisfied_by(const std::vector<double>& x) const {
        for (int j = 0; j < n; ++j)
            if (std::fabs(x[j] - std::round(x[j])) > 1e-6 || x[j] < -1e-6 || x[j] > 3 + 1e-6) return false;
        for (int i = 0; i < m; ++i) {
            double s = 0;
            for (int j = 0; j < n; ++j) s += a[i * n + j] * x[j];
            if (s > b[i] + 1e-6) return false;
        }
        return true;
    }
    // The optimum by enumeration of every point (NAN when infeasible).
    double brute_force() const {
        double best = NAN;
        std::vector<int> x(n, 0);
        for (;;) {
            bool ok = true;
            for (int i = 0; i < m && ok; ++i) {
                double s = 0;
                for (int j = 0; j < n; ++j) s += a[i * n + j] * x[j];
                ok = s <= b[i] + 1e-9;
            }
            if (ok) {
                double v = 0;
                for (int j = 0; j < n; ++j) v += c[j] * x[j];
                if (std::isnan(best) || v < best) best = v;
            }
            int j = 0;
            while (j < n && ++x[j] > 3) x[j++] = 0;
            if (j == n) return best;
        }
    }
};

TEST(MiplibSearch, TinyRandomMilpsAgainstEnumeration) {
    std::mt19937 rng(20261218);
    std::uniform_int_distribution<int> coef(-5, 5), cost(-6, 6), size(2, 7), rhs(-4, 12);
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE(trial);
        tiny_milp p;
        p.n = size(rng);
        p.m = size(rng) - 1;
        for (int j = 0; j < p.n; ++j) p.c.push_back(cost(rng));
        for (int k = 0; k < p.n * p.m; ++k) p.a.push_back(coef(rng));
        for (int i = 0; i < p.m; ++i) p.b.push_back(rhs(rng));
        const double best = p.brute_force();
        const search_run r = solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
            p.build(env, lp);
            ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
        });
        ASSERT_EQ(r.rc, 0);
        if (std::isnan(best)) {
            EXPECT_EQ(r.stat, ZLMMIP_INFEASIBLE);
        } else {
            // Closed with no gap, or within the absolute gap tolerance.
            EXPECT_TRUE(r.stat == ZLMMIP_OPTIMAL || r.stat == ZLMMIP_OPTIMAL_TOL) << r.stat;
            EXPECT_NEAR(r.objective, best, 1e-6);
            ASSERT_EQ(static_cast<int>(r.x.size()), p.n);
            EXPECT_TRUE(p.satisfied_by(r.x));
            // The pool holds the incumbent, and only feasible points.
            ASSERT_FALSE(r.pool_x.empty());
            double pool_best = 1e75;
            for (std::size_t k = 0; k < r.pool_x.size(); ++k) {
                EXPECT_TRUE(p.satisfied_by(r.pool_x[k])) << "pool solution " << k;
                double v = 0;
                for (int j = 0; j < p.n; ++j) v += p.c[j] * r.pool_x[k][j];
                EXPECT_NEAR(v, r.pool_objective[k], 1e-9);
                pool_best = std::min(pool_best, v);
            }
            EXPECT_NEAR(pool_best, best, 1e-6);
        }
    }
}

// Every limit stops the search with its status: the "feasible" member of
// each pair when an incumbent exists (here from a MIP start), the other
// without one.
TEST(MiplibSearch, LimitsStopTheSearch) {
    const std::vector<miplib_model> models = miplib_models({"stein27"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const std::string path = miplib_dir() + "stein27.mps.gz";
    // All ones is feasible for stein27's covering rows.
    auto start = [](ZLMENVptr env, ZLMLPptr lp) {
        const int n = ZLMgetnumcols(env, lp);
        std::vector<int> ind(n);
        std::vector<double> val(n, 1.0);
        for (int j = 0; j < n; ++j) ind[j] = j;
        const int beg = 0, effort = ZLM_MIPSTART_CHECKFEAS;
        ZLMaddmipstarts(env, lp, 1, n, &beg, ind.data(), val.data(), &effort, nullptr);
    };
    struct limit_case {
        const char* name;
        std::function<void(ZLMENVptr)> set;
        int without, with;
    } cases[] = {
        {"node limit 1", [](ZLMENVptr e) { ZLMsetlongparam(e, ZLM_PARAM_NODELIM, 1); }, ZLMMIP_NODE_LIM_INFEAS,
         ZLMMIP_NODE_LIM_FEAS},
        {"node limit 0", [](ZLMENVptr e) { ZLMsetlongparam(e, ZLM_PARAM_NODELIM, 0); }, ZLMMIP_NODE_LIM_INFEAS,
         ZLMMIP_NODE_LIM_FEAS},
        {"time limit", [](ZLMENVptr e) { ZLMsetdblparam(e, ZLM_PARAM_TILIM, 0.0); }, ZLMMIP_TIME_LIM_INFEAS,
         ZLMMIP_TIME_LIM_FEAS},
        {"tick limit", [](ZLMENVptr e) { ZLMsetdblparam(e, ZLM_PARAM_DETTILIM, 1.0); }, ZLMMIP_DETTIME_LIM_INFEAS,
         ZLMMIP_DETTIME_LIM_FEAS},
        {"solution limit", [](ZLMENVptr e) { ZLMsetlongparam(e, ZLM_PARAM_INTSOLLIM, 1); }, ZLMMIP_SOL_LIM,
         ZLMMIP_SOL_LIM},
        // The informational callback asks to stop at its first report.
        {"abort",
         [](ZLMENVptr e) {
             ZLMsetinfocallbackfunc(
                 e, [](ZLMCENVptr, void*, int wherefrom, void*) { return wherefrom == ZLM_CALLBACK_MIP ? 1 : 0; },
                 nullptr);
         },
         ZLMMIP_ABORT_INFEAS, ZLMMIP_ABORT_FEAS},
    };
    for (const limit_case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool incumbent : {false, true}) {
            const search_run r = solve_search(
                [&](ZLMENVptr env, ZLMLPptr lp) {
                    ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
                    if (incumbent) start(env, lp);
                },
                [&](ZLMENVptr env, ZLMLPptr) { c.set(env); });
            ASSERT_EQ(r.rc, 0);
            // The search may find an incumbent of its own before it stops.
            if (incumbent) {
                EXPECT_TRUE(r.has_incumbent);
            }
            EXPECT_EQ(r.stat, r.has_incumbent ? c.with : c.without) << (incumbent ? "with" : "without");
        }
    }
}

// Under a solution limit of 1 each call that goes on with the search finds
// one more solution: the count starts afresh at each call's set-up and at
// a resumed root. Counted on from the earlier call, the limit stopped every
// later call at once (at its MIP starts, rebuilt from the earlier
// solutions, or at its root) with the incumbent it already had.
TEST(MiplibSearch, EachResumedCallUnderASolutionLimitFindsOneMoreSolution) {
    const std::vector<miplib_model> models = miplib_models({"stein27"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const std::string path = miplib_dir() + "stein27.mps.gz";
    std::vector<int> stats;
    std::vector<double> objectives;
    auto record = [&](ZLMENVptr env, ZLMLPptr lp) {
        stats.push_back(ZLMgetstat(env, lp));
        double objective = 1e75;
        ZLMgetobjval(env, lp, &objective);
        objectives.push_back(objective);
    };
    const search_run r = solve_search(
        [&](ZLMENVptr env, ZLMLPptr lp) { ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0); },
        [](ZLMENVptr env, ZLMLPptr) { ZLMsetlongparam(env, ZLM_PARAM_INTSOLLIM, 1); },
        [&](ZLMENVptr env, ZLMLPptr lp) {
            record(env, lp);
            for (int call = 0; call < 100 && stats.back() == ZLMMIP_SOL_LIM; ++call) {
                ASSERT_EQ(ZLMmipopt(env, lp), 0);
                record(env, lp);
            }
        });
    ASSERT_EQ(r.rc, 0);
    ASSERT_GE(stats.size(), 2u);
    for (std::size_t k = 0; k + 1 < stats.size(); ++k) {
        SCOPED_TRACE("call " + std::to_string(k + 1));
        EXPECT_EQ(stats[k], ZLMMIP_SOL_LIM);
        // A call stopped by the limit found a better point; the last may
        // only prove the one it has.
        if (stats[k + 1] == ZLMMIP_SOL_LIM) {
            EXPECT_LT(objectives[k + 1], objectives[k] - 0.5);
        } else {
            EXPECT_LE(objectives[k + 1], objectives[k]);
        }
    }
    EXPECT_TRUE(stats.back() == ZLMMIP_OPTIMAL || stats.back() == ZLMMIP_OPTIMAL_TOL) << stats.back();
    EXPECT_NEAR(objectives.back(), models[0].optimum, 1e-6);
}

// A tick limit holds at the root at any thread count: the search stops
// within the work of one step past it. With threads the root cut loop runs
// on a team whose counters start again near zero; the limit frames stayed
// on the starter's counts, so the loop saw its limit as far off as the
// ticks spent before it (at four threads and a limit of 150, 10teams
// stopped 101 ticks late, qnet1 33; gesa3 44 late for 60). On one thread
// the root's heuristics ran one after another past the limit and the
// Gomory round's penalty rows (a dual ratio test per fractional column in
// one call) ran on past it too (misc07 9 late for 60).
TEST(MiplibSearch, TickLimitsHoldAtTheRootAtOneAndFourThreads) {
    const std::vector<miplib_model> models = miplib_models({"gesa3", "10teams", "misc07", "qnet1"});
    if (models.size() < 4) GTEST_SKIP() << "needs ../shared/data/miplib3";
    // One step of the root: an LP's pivots between two checks, one
    // heuristic's or separator's candidate.
    constexpr double kStepTicks = 5.0;
    for (const miplib_model& m : models) {
        const std::string path = miplib_dir() + m.name + ".mps.gz";
        for (int threads : {1, 4}) {
            for (double limit : {60.0, 150.0}) {
                SCOPED_TRACE(m.name + " at " + std::to_string(threads) + " threads, limit " + std::to_string(limit));
                const search_run r = solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
                    ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
                    ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
                    ZLMsetdblparam(env, ZLM_PARAM_DETTILIM, limit);
                });
                ASSERT_EQ(r.rc, 0);
                EXPECT_TRUE(r.stat == ZLMMIP_DETTIME_LIM_FEAS || r.stat == ZLMMIP_DETTIME_LIM_INFEAS) << r.stat;
                EXPECT_GE(r.ticks, limit);
                EXPECT_LE(r.ticks, limit + kStepTicks);
            }
        }
    }
}

// A tick limit holds in the tree as well. Flow cover and MIR separation
// at a node tests the limit before each start row, but charged its set-up
// and its passes only once it was done: arki001's separation at a node
// near 7,900 ticks saw none of its own work and ran on to 8,219 for a
// limit of 8,000.
TEST(MiplibSearch, TickLimitsHoldInTheTreeThroughNodeSeparation) {
    const std::string path = std::string(ZELMO_TEST_DATA) + "/mip-regressions/arki001.mps.gz";
    if (!std::ifstream(path)) GTEST_SKIP() << "needs ../shared/data/mip-regressions";
    constexpr double kLimit = 8000.0, kStepTicks = 5.0;
    const search_run r = solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
        ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
        ZLMsetdblparam(env, ZLM_PARAM_DETTILIM, kLimit);
    });
    ASSERT_EQ(r.rc, 0);
    EXPECT_TRUE(r.stat == ZLMMIP_DETTIME_LIM_FEAS || r.stat == ZLMMIP_DETTIME_LIM_INFEAS) << r.stat;
    EXPECT_GT(r.nodes, 0) << "the limit lands in the tree";
    EXPECT_GE(r.ticks, kLimit);
    EXPECT_LE(r.ticks, kLimit + kStepTicks);
}

// A tree that outgrows the soft memory limit (hidden 2158, in MB, below
// the hard limit) says so once and goes on depth first, which still
// closes lseu at its optimum with an answer that holds.
TEST(MiplibSearch, TheSoftTreeMemoryLimitSwitchesToDepthFirst) {
    const std::vector<miplib_model> models = miplib_models({"lseu"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const miplib_model& m = models.front();
    const std::string path = miplib_dir() + m.name + ".mps.gz";
    const search_run r = solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
        ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
        ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 2);
        ZLMsetdblparam(env, 2158, 0.001);
    });
    ASSERT_EQ(r.rc, 0);
    const std::string notice = "\nReached tree memory soft limit of 0.00 MB.\nSwitching to depth first search.\n\n";
    const std::size_t at = r.log.find(notice);
    EXPECT_NE(at, std::string::npos) << r.log;
    EXPECT_EQ(r.log.find(notice, at + 1), std::string::npos) << "said once";
    EXPECT_TRUE(r.stat == ZLMMIP_OPTIMAL || r.stat == ZLMMIP_OPTIMAL_TOL) << r.stat;
    solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
        ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
        const mip_answer a = mip_check_answer(env, lp, r.x, m.optimum, m.digits);
        EXPECT_TRUE(a.ok) << a.fault;
        ZLMsetlongparam(env, ZLM_PARAM_NODELIM, 0);
    });
}

}  // namespace
}  // namespace zelmo::miptest
