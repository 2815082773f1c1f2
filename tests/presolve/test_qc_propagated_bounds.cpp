// A MIQCP whose quadratic constraint fixes a column through propagation at
// presolve set-up: the cone plan substitutes the column out of its copy of
// the constraint at the propagated value, so the presolved problem must
// hold the column at that value too. It once kept the column's own range
// with nothing left to tie it: min x1 + x2 over -2 x1 + x2^2/4 <= -1/2,
// x1 binary, came back "optimal" at x1 = 0, where the constraint reads
// x2^2/4 <= -1/2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

struct qc_case {
    const char* name;
    double obj1;      // cost of x1; x2 costs 1
    char type;        // x1 in [0, 1], binary or general integer
    int reduce;       // ZLM_PARAM_REDUCE
};

class QcPropagatedBounds : public ::testing::TestWithParam<qc_case> {};

TEST_P(QcPropagatedBounds, TheSubstitutedColumnKeepsItsPropagatedValue) {
    const qc_case& c = GetParam();
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_REDUCE, c.reduce), 0);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "qc");
    ASSERT_NE(lp, nullptr);
    const double obj[] = {c.obj1, 1.0}, lb[] = {0.0, -1.0}, ub[] = {1.0, 2.0};
    const char ctype[] = {c.type, 'C'};
    ASSERT_EQ(ZLMnewcols(env, lp, 2, obj, lb, ub, ctype, nullptr), 0);
    const int lind[] = {0}, qrow[] = {1}, qcol[] = {1};
    const double lval[] = {-2.0}, qval[] = {0.25};
    ASSERT_EQ(ZLMaddqconstr(env, lp, 1, 1, -0.5, 'L', lind, lval, qrow, qcol, qval, nullptr), 0);
    ASSERT_EQ(ZLMmipopt(env, lp), 0);
    const int stat = ZLMgetstat(env, lp);
    EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
    std::vector<double> x(2);
    ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, 1), 0);
    // Checked on the model: x1 >= 1/4 + x2^2/8, so x1 = 1 and x2 = -1.
    EXPECT_LE(-2.0 * x[0] + 0.25 * x[1] * x[1], -0.5 + 1e-6);
    EXPECT_NEAR(x[0], 1.0, 1e-9);
    EXPECT_NEAR(x[1], -1.0, 1e-6);
    double z = 0;
    ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
    EXPECT_NEAR(z, c.obj1 - 1.0, 1e-6);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

INSTANTIATE_TEST_SUITE_P(Cases, QcPropagatedBounds,
                         ::testing::Values(qc_case{"binary", 1.0, 'B', 3}, qc_case{"binary_primal_only", 1.0, 'B', 1},
                                           qc_case{"binary_free_cost", 0.0, 'B', 3},
                                           qc_case{"integer", 1.0, 'I', 3}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
