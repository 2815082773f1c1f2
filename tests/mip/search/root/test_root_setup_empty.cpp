// A MIP without columns is searched like any other: its root LP decides
// between the empty point and a row that fails at zero. The root kept no
// room for a point of no columns and ended the search as out of memory
// (error 1001, status 110) where the model is infeasible.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

struct tcase {
    double rhs;  // of the one row, 0 >= rhs
    int status;
};

TEST(RootSetupEmpty, AMipWithoutColumnsEndsOnItsRow) {
    const std::vector<tcase> cases = {{1.0, ZLMMIP_INFEASIBLE}, {-1.0, ZLMMIP_OPTIMAL}};
    for (const tcase& c : cases) {
        for (int presolve : {0, 1}) {
            for (int threads : {1, 3}) {
                SCOPED_TRACE("rhs " + std::to_string(c.rhs) + " presolve " + std::to_string(presolve) + " threads " +
                             std::to_string(threads));
                int st = 0;
                ZLMENVptr env = ZLMopenZELMO(&st);
                ASSERT_EQ(st, 0);
                ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
                ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
                ZLMsetintparam(env, ZLM_PARAM_PREIND, presolve);
                ZLMLPptr lp = ZLMcreateprob(env, &st, "no_columns");
                const char sense = 'G';
                const int beg = 0;
                ASSERT_EQ(ZLMaddrows(env, lp, 0, 1, 0, &c.rhs, &sense, &beg, nullptr, nullptr, nullptr, nullptr), 0);
                ASSERT_EQ(ZLMchgprobtype(env, lp, ZLMPROB_MILP), 0);
                EXPECT_EQ(ZLMmipopt(env, lp), 0);
                EXPECT_EQ(ZLMgetstat(env, lp), c.status);
                if (c.status == ZLMMIP_OPTIMAL) {
                    double obj = NAN;
                    ASSERT_EQ(ZLMgetobjval(env, lp, &obj), 0);
                    EXPECT_EQ(obj, 0.0);
                }
                ZLMfreeprob(env, &lp);
                ZLMcloseZELMO(&env);
            }
        }
    }
}

}  // namespace
