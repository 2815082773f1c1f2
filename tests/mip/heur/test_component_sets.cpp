// Blocks of a problem that only special ordered sets join, solved by the
// root's block heuristic: a block's sub-MIP holds its own sets whole (a
// type-2 member fixed at 0 stays between its neighbours, so they never
// become adjacent) and no member of another block's sets. Found by the
// random-MIP property test, where the search proved a worse point optimal
// and, with heuristics off, called a feasible problem infeasible.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

// min x0 - 3 x1 + 2 x2 - 5 x3 + 0 x4 - 3 x5
//     2 x0 - 5 x1 + 4 x2 >= -8, x0 in [-1, 2] integer,
//     SOS1 {x1, x2}, SOS2 {x3, x4, x5} with x4 fixed at 0.
// Optimum -15.2 at x0 = 2, x1 = 2.4, x3 = 2: x3 and x5 are not adjacent
// in their set, so x5 = 3 on top would be infeasible.
struct case_setup {
    const char* name;
    int preind, heurfreq, threads;
};

TEST(ComponentSets, BlocksJoinedBySetsKeepTheirSetsWhole) {
    const std::vector<case_setup> cases = {
        {"defaults", 1, 0, 1}, {"no heuristics", 1, -1, 1}, {"no presolve", 0, 0, 1}, {"four threads", 1, 0, 4}};
    for (const case_setup& c : cases) {
        SCOPED_TRACE(c.name);
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "sets");
        const double obj[] = {1, -3, 2, -5, 0, -3}, lb[] = {-1, 0, 0, 0, 0, 0}, ub[] = {2, 4, 2, 2, 0, 3};
        ASSERT_EQ(ZLMnewcols(env, lp, 6, obj, lb, ub, "ICCCCC", nullptr), 0);
        const double rhs = -8, val[] = {2, -5, 4};
        const int beg = 0, ind[] = {0, 1, 2};
        const char sense = 'G';
        ASSERT_EQ(ZLMaddrows(env, lp, 0, 1, 3, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
        const char types[] = {'1', '2'};
        const int sbeg[] = {0, 2}, members[] = {1, 2, 3, 4, 5};
        const double weights[] = {1, 2, 1, 2, 3};
        ASSERT_EQ(ZLMaddsos(env, lp, 2, 5, types, sbeg, members, weights, nullptr), 0);
        ZLMsetintparam(env, ZLM_PARAM_PREIND, c.preind);
        ZLMsetlongparam(env, ZLM_PARAM_HEURFREQ, c.heurfreq);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, c.threads);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        EXPECT_EQ(ZLMgetstat(env, lp), ZLMMIP_OPTIMAL);
        double objective = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &objective), 0);
        EXPECT_NEAR(objective, -15.2, 1e-6);
        std::vector<double> x(6);
        ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, 5), 0);
        EXPECT_FALSE(std::fabs(x[1]) > 1e-6 && std::fabs(x[2]) > 1e-6) << "SOS1 violated";
        EXPECT_FALSE(std::fabs(x[3]) > 1e-6 && std::fabs(x[5]) > 1e-6) << "SOS2 violated";
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}

}  // namespace
