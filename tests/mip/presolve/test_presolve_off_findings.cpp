// With presolve off a MIQCP still passes the MIP presolve in the mode that
// carries its quadratic constraints, and the column checks there judge by
// ZLM_PARAM_REDUCE: an empty column that improves without limit is a
// finding of unboundedness (or infeasibility), not of infeasibility. The
// outcome was once mapped as if no dual check had run, and max x1 + x6
// over x1^2 + x2^2 <= 5, x1 integer, x6 >= 0 in no row, ended "infeasible"
// (103) where presolve on said 119.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

struct finding_case {
    const char* name;
    int preind;
    double x6_ub;
    int reduce;
};

class PresolveOffFindings : public ::testing::TestWithParam<finding_case> {};

bool is_unbounded_claim(int s) { return s == ZLMMIP_UNBOUNDED || s == ZLMMIP_INForUNBD; }

TEST_P(PresolveOffFindings, AnImprovingEmptyColumnIsNoProofOfInfeasibility) {
    const finding_case& c = GetParam();
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_PREIND, c.preind), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_REDUCE, c.reduce), 0);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "ray");
    const double obj[] = {1, 1, 0}, lb[] = {0, 0, -ZLM_INFBOUND}, ub[] = {2, c.x6_ub, ZLM_INFBOUND};
    const char ctype[] = {'I', 'C', 'C'};
    ASSERT_EQ(ZLMnewcols(env, lp, 3, obj, lb, ub, ctype, nullptr), 0);
    ASSERT_EQ(ZLMchgobjsen(env, lp, ZLM_MAX), 0);
    const int q[] = {0, 2};
    const double v[] = {1, 1};
    ASSERT_EQ(ZLMaddqconstr(env, lp, 0, 2, 5.0, 'L', nullptr, nullptr, q, q, v, nullptr), 0);
    ASSERT_EQ(ZLMmipopt(env, lp), 0);
    const int stat = ZLMgetstat(env, lp);
    if (c.x6_ub >= ZLM_INFBOUND) {
        EXPECT_TRUE(is_unbounded_claim(stat)) << stat;
    } else {
        // x1 = 2 (4 <= 5), x6 at its bound: the objective is 2 + ub.
        EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
        double z = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
        EXPECT_NEAR(z, 2 + c.x6_ub, 1e-6);
    }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

INSTANTIATE_TEST_SUITE_P(Cases, PresolveOffFindings,
                         ::testing::Values(finding_case{"off_ray", 0, ZLM_INFBOUND, 3},
                                           finding_case{"off_ray_dual_only", 0, ZLM_INFBOUND, 2},
                                           finding_case{"on_ray", 1, ZLM_INFBOUND, 3},
                                           finding_case{"off_bounded", 0, 3.0, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
