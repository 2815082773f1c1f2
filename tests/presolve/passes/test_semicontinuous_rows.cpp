// Presolve on a small infeasible MIP with semi-continuous and semi-integer
// columns: 5 x1 + 4 x5 + 2 x7 >= 17 needs x1 = 1 and 2 x5 + x7 >= 6, which
// the second row, 2 x4 + 2 x5 + 4 x6 + x7 <= 1 at best, does not allow.
// The forcing row x1's fixing leaves fixes the semi-integer x7 at 1, its own
// lower bound, while its rewritten column runs from 0: taking that value
// for the unreduced bound moved the column's lower bound to 1 before the
// fixing took the bound out of the row activities, which then read 1 too
// low, and the second row was forced where it is infeasible (status 115 at
// the defaults, 101 with primal reductions only, for a point 1.0 off it).
#include <gtest/gtest.h>

#include "zelmo/zelmo.h"

namespace {

TEST(SemicontinuousPresolve, InfeasibleModelStaysInfeasibleThroughForcingRows) {
    for (const int reduce : {3, 1}) {
        SCOPED_TRACE(reduce);
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_NE(env, nullptr);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "semi");
        const double obj[] = {-4, -3, -5, 1, -1, 0, 4}, lb[] = {0, 0, 0, -2, 1, 1, 1}, ub[] = {1, 1, 1, 2, 3, 5, 2};
        ASSERT_EQ(ZLMnewcols(env, lp, 7, obj, lb, ub, "BBBCSSN", nullptr), 0);
        const double rhs[] = {-17, -5, -10};
        const char sense[] = {'L', 'L', 'G'};
        const int beg[] = {0, 3, 9}, ind[] = {0, 4, 6, 0, 1, 3, 4, 5, 6, 2, 3, 5, 6};
        const double val[] = {-5, -4, -2, -4, -2, 2, 2, 4, 1, 3, -3, -3, -2};
        ASSERT_EQ(ZLMaddrows(env, lp, 0, 3, 13, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
        ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_REDUCE, reduce), 0);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        EXPECT_EQ(ZLMgetstat(env, lp), ZLMMIP_INFEASIBLE);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}

}  // namespace
