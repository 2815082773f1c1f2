// A node of stein45 whose root relaxation kept the dual simplex cycling:
// every leaving row was one unit below its bound and the long step passed a
// binary with a unit row entry, which used up the slope exactly, then
// entered the next breakpoint for no rise of the objective; six such
// pivots came round again and again, under every cost perturbation. The
// node came to a worker of a distributed run, whose job then never paused.
// Solved as a MIP at one thread, under a tick limit that the cycling spent
// at the root, the node must end optimal at its own optimum (31, above the
// model's 30) with an answer the model accepts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "mip/mip_answer_check.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

std::string stein45_path() { return std::string(ZELMO_TEST_DATA) + "/miplib3/stein45.mps.gz"; }

TEST(DualBoundTies, Stein45NodeRootEndsAndTheNodeIsSolved) {
    if (access(stein45_path().c_str(), R_OK) != 0) GTEST_SKIP() << "needs ../shared/data/miplib3";
    // The node: 17 of the 45 columns fixed.
    const int fixed_at_0[] = {0, 40, 44};
    const int fixed_at_1[] = {2, 11, 15, 16, 20, 25, 26, 28, 29, 31, 32, 34, 36, 43};
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ASSERT_EQ(st, 0);
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetdblparam(env, ZLM_PARAM_DETTILIM, 2000.0);
    ZLMLPptr lp = ZLMcreateprob(env, &st, "stein45_node");
    ASSERT_EQ(ZLMreadcopyprob(env, lp, stein45_path().c_str(), nullptr), 0);
    std::vector<int> ind;
    std::vector<char> lu;
    std::vector<double> val;
    for (int j : fixed_at_0) ind.push_back(j), lu.push_back('B'), val.push_back(0.0);
    for (int j : fixed_at_1) ind.push_back(j), lu.push_back('B'), val.push_back(1.0);
    ASSERT_EQ(ZLMchgbds(env, lp, static_cast<int>(ind.size()), ind.data(), lu.data(), val.data()), 0);
    ASSERT_EQ(ZLMmipopt(env, lp), 0);
    EXPECT_EQ(ZLMgetstat(env, lp), ZLMMIP_OPTIMAL);
    const int n = ZLMgetnumcols(env, lp);
    std::vector<double> x(n);
    ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, n - 1), 0);
    const miptest::mip_answer a = miptest::mip_check_answer(env, lp, x, 31.0);
    EXPECT_TRUE(a.ok) << a.fault;
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

}  // namespace
}  // namespace zelmo::test
