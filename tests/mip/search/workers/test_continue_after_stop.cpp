// A search stopped through the informational callback and optimized again
// carries on its own tree from the node it stopped at: stopped after every
// few nodes, it still ends at the optimum with about the nodes of one
// uninterrupted search. A continued node taken up without its dive's bound
// changes would be another node, and such a search grows without end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "mip/mip_answer_check.hpp"
#include "mip/search/tree_run.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

struct stopper {
    long long stop_at = 0;  // stop at the first report at or past this node count
};

int stop_cb(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle) {
    if (wherefrom != ZLM_CALLBACK_MIP) return 0;
    long long nodes = 0, left = 0;
    ZLMgetcallbackinfo(env, cbdata, wherefrom, ZLM_CALLBACK_INFO_NODE_COUNT_LONG, &nodes);
    ZLMgetcallbackinfo(env, cbdata, wherefrom, ZLM_CALLBACK_INFO_NODES_LEFT_LONG, &left);
    return nodes >= static_cast<stopper*>(handle)->stop_at && left > 0 ? 1 : 0;
}

struct outcome {
    int stat = 0;
    int nodes = -1;
    int calls = 0;
    double objective = 0.0;
    std::vector<double> x;
};

// Optimizes, stopped every `every` nodes (0: never), until the search ends.
outcome solve_in_steps(ZLMENVptr env, ZLMLPptr lp, int every) {
    outcome o;
    stopper s;
    if (every > 0) ZLMsetinfocallbackfunc(env, stop_cb, &s);
    for (;;) {
        s.stop_at = ZLMgetnodecnt(env, lp) + every;
        ++o.calls;
        if (ZLMmipopt(env, lp) != 0) break;
        o.stat = ZLMgetstat(env, lp);
        if ((o.stat != ZLMMIP_ABORT_FEAS && o.stat != ZLMMIP_ABORT_INFEAS) || o.calls > 5000) break;
    }
    ZLMsetinfocallbackfunc(env, nullptr, nullptr);
    o.nodes = ZLMgetnodecnt(env, lp);
    ZLMgetobjval(env, lp, &o.objective);
    o.x.assign(static_cast<std::size_t>(ZLMgetnumcols(env, lp)), 0.0);
    ZLMgetx(env, lp, o.x.data(), 0, ZLMgetnumcols(env, lp) - 1);
    return o;
}

TEST(ContinueAfterStop, StoppedSearchesCarryOnTheirOwnTree) {
    struct row {
        const char* name;
        double optimum;
        int every;
    };
    const row rows[] = {{"p0033", 3089.0, 1}, {"p0201", 7615.0, 5}};
    for (const row& m : rows) {
        SCOPED_TRACE(m.name);
        const std::string path = std::string(ZELMO_TEST_DATA) + "/miplib3/" + m.name + ".mps.gz";
        if (access(path.c_str(), R_OK) != 0) GTEST_SKIP() << "needs ../shared/data/miplib3";
        int st = 0;
        ZLMENVptr env = ZLMopenZELMO(&st);
        ASSERT_NE(env, nullptr);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
        ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 0);
        ZLMLPptr lp = ZLMcreateprob(env, &st, m.name);
        ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
        const outcome whole = solve_in_steps(env, lp, 0);
        ZLMfreeprob(env, &lp);
        lp = ZLMcreateprob(env, &st, m.name);
        ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
        const outcome steps = solve_in_steps(env, lp, m.every);
        EXPECT_EQ(whole.stat, ZLMMIP_OPTIMAL);
        EXPECT_EQ(steps.stat, ZLMMIP_OPTIMAL);
        EXPECT_GT(steps.calls, 2);
        EXPECT_NEAR(steps.objective, m.optimum, 1e-6 * m.optimum);
        const auto answer = miptest::mip_check_answer(env, lp, steps.x, m.optimum, 0);
        EXPECT_TRUE(answer.ok) << answer.fault;
        // Each continuation loses at most its dive's local choices.
        EXPECT_LE(steps.nodes, 2 * whole.nodes + 10) << whole.nodes;
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}

// A search stopped at its own node or tick limit and optimized again (the
// node limit raised by a few nodes, the tick limit a small budget per call)
// carries on its tree the same way.
TEST(ContinueAfterStop, LimitedSearchesCarryOnTheirOwnTree) {
    struct row {
        const char* name;
        double optimum;
        int step;      // nodes per call; 0: a tick budget per call
        double ticks;  // the tick budget per call
    };
    const row rows[] = {{"p0033", 3089.0, 1, 0.0},
                        {"p0201", 7615.0, 5, 0.0},
                        {"p0033", 3089.0, 0, 0.4},
                        {"p0201", 7615.0, 0, 40.0}};
    for (const row& m : rows) {
        SCOPED_TRACE(std::string(m.name) + (m.step > 0 ? " node limit" : " tick limit"));
        const std::string path = std::string(ZELMO_TEST_DATA) + "/miplib3/" + m.name + ".mps.gz";
        if (access(path.c_str(), R_OK) != 0) GTEST_SKIP() << "needs ../shared/data/miplib3";
        int st = 0;
        ZLMENVptr env = ZLMopenZELMO(&st);
        ASSERT_NE(env, nullptr);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
        ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 0);
        ZLMLPptr lp = ZLMcreateprob(env, &st, m.name);
        ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
        const outcome whole = solve_in_steps(env, lp, 0);
        ZLMfreeprob(env, &lp);
        lp = ZLMcreateprob(env, &st, m.name);
        ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
        int stat = 0;
        int calls = 0;
        for (;;) {
            ++calls;
            if (m.step > 0) {
                ZLMsetlongparam(env, ZLM_PARAM_NODELIM, ZLMgetnodecnt(env, lp) + m.step);
            } else {
                ZLMsetdblparam(env, ZLM_PARAM_DETTILIM, m.ticks);
            }
            if (ZLMmipopt(env, lp) != 0) break;
            stat = ZLMgetstat(env, lp);
            const bool limited = stat == ZLMMIP_NODE_LIM_FEAS || stat == ZLMMIP_NODE_LIM_INFEAS ||
                                 stat == ZLMMIP_DETTIME_LIM_FEAS || stat == ZLMMIP_DETTIME_LIM_INFEAS;
            if (!limited || calls > 5000) break;
        }
        EXPECT_EQ(whole.stat, ZLMMIP_OPTIMAL);
        EXPECT_EQ(stat, ZLMMIP_OPTIMAL);
        EXPECT_GT(calls, 2);
        double objective = 0.0;
        ZLMgetobjval(env, lp, &objective);
        EXPECT_NEAR(objective, m.optimum, 1e-6 * m.optimum);
        std::vector<double> x(static_cast<std::size_t>(ZLMgetnumcols(env, lp)), 0.0);
        ZLMgetx(env, lp, x.data(), 0, ZLMgetnumcols(env, lp) - 1);
        const auto answer = miptest::mip_check_answer(env, lp, x, m.optimum, 0);
        EXPECT_TRUE(answer.ok) << answer.fault;
        // Each call continues from its last dive and may lose that dive's
        // local choices: a couple of nodes per call (p0033 in 0.4-tick
        // slices: 6 nodes whole, 32 over 14 calls).
        EXPECT_LE(ZLMgetnodecnt(env, lp), 2 * whole.nodes + 2 * calls + 10)
            << whole.nodes << " in " << calls << " calls";
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}

}  // namespace
}  // namespace zelmo
