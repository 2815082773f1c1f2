// The LP callback during the primal simplex: called once an iteration with
// the primal context under the environment's lock, and a nonzero answer
// stops the run with the user-abort status after that iteration.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

struct counter {
    int calls = 0;
    int stop_at = 0;  // 0: never
    int other = 0;    // calls from another context
};

int count_calls(ZLMCENVptr, void*, int wherefrom, void* handle) {
    auto* c = static_cast<counter*>(handle);
    if (wherefrom != ZLM_CALLBACK_PRIMAL) {
        ++c->other;
        return 0;
    }
    ++c->calls;
    return c->stop_at > 0 && c->calls >= c->stop_at ? 1 : 0;
}

TEST(PrimalCallback, CalledEachIterationAndStopsTheRun) {
    const std::string path = std::string(ZELMO_TEST_DATA) + "/netlib/sc105.mps.gz";
    if (std::FILE* f = std::fopen(path.c_str(), "rb"); f != nullptr) std::fclose(f);
    else GTEST_SKIP() << "needs ../shared/data/netlib";
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_PREIND, 0), 0);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "sc105");
    ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);

    counter all;
    ASSERT_EQ(ZLMsetlpcallbackfunc(env, count_calls, &all), 0);
    ASSERT_EQ(ZLMprimopt(env, lp), 0);
    EXPECT_EQ(ZLMgetstat(env, lp), ZLM_STAT_OPTIMAL);
    double objval = 0.0;
    ASSERT_EQ(ZLMgetobjval(env, lp, &objval), 0);
    EXPECT_NEAR(objval, -52.20206121, 1e-6);
    const int iterations = ZLMgetitcnt(env, lp);
    ASSERT_GT(iterations, 10);
    // Every iteration but the last, after which the run ends on its own.
    EXPECT_GE(all.calls, iterations - 1);
    EXPECT_LE(all.calls, iterations);

    counter stop;
    stop.stop_at = 7;
    ASSERT_EQ(ZLMsetlpcallbackfunc(env, count_calls, &stop), 0);
    ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    ASSERT_EQ(ZLMprimopt(env, lp), 0);
    EXPECT_EQ(ZLMgetstat(env, lp), ZLM_STAT_ABORT_USER);
    EXPECT_EQ(stop.calls, 7);
    EXPECT_EQ(ZLMgetitcnt(env, lp), 7);

    ASSERT_EQ(ZLMsetlpcallbackfunc(env, nullptr, nullptr), 0);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

}  // namespace
}  // namespace zelmo::test
