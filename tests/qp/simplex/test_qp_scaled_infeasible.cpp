// An infeasibility the QP simplex finds in the scaled problem is tried again
// without scaling before it is reported. A column fixed at 2e-6 under
// entries of 2e6 gave the dual simplex a ray in the scaled units that the
// user's rows do not have: the QP below was called infeasible, and a MIQP
// search on it pruned the nodes holding its optimum (a feasible random draw
// called infeasible, smaller ones given a worse point as optimal).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

// min 2 x2 + 3/2 x1^2
//   -3 x1 - 2 x2 - 2e6 x3 <= -19
//    3 x1 - 2 x2 + 2e6 x3 >=   3
//   0 <= x1 <= 3, 3 <= x2 <= 4, x3 = 2e-6 (its entries add 4)
// The first row binds: 3 x1 + 2 x2 >= 15. Continuous optimum x1 = 7/3,
// x2 = 4 (objective 97/6); with x1 integer x1 = 3, x2 = 3 (objective 19.5).
ZLMLPptr load(ZLMENVptr env, const char* ctype) {
    int status = 0;
    ZLMLPptr lp = ZLMcreateprob(env, &status, "scaled");
    const double obj[] = {0, 2, 0}, rhs[] = {-19, 3}, lb[] = {0, 3, 2e-6}, ub[] = {3, 4, 2e-6};
    const char sense[] = {'L', 'G'};
    const int beg[] = {0, 2, 4}, cnt[] = {2, 2, 2}, ind[] = {0, 1, 0, 1, 0, 1};
    const double val[] = {-3, 3, -2, -2, -2e6, 2e6};
    EXPECT_EQ(ZLMcopylp(env, lp, 3, 2, ZLM_MIN, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
    const int qbeg[] = {0, 1, 1}, qcnt[] = {1, 0, 0}, qind[] = {0};
    const double qval[] = {3};
    EXPECT_EQ(ZLMcopyquad(env, lp, qbeg, qcnt, qind, qval), 0);
    if (ctype != nullptr) {
        EXPECT_EQ(ZLMcopyctype(env, lp, ctype), 0);
    }
    return lp;
}

// The point against the rows as the user wrote them.
void expect_feasible(ZLMENVptr env, ZLMLPptr lp) {
    std::vector<double> x(3);
    ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, 2), 0);
    EXPECT_LE(-3 * x[0] - 2 * x[1] - 2e6 * x[2], -19 + 1e-6);
    EXPECT_GE(3 * x[0] - 2 * x[1] + 2e6 * x[2], 3 - 1e-6);
    EXPECT_GE(x[0], -1e-9);
    EXPECT_LE(x[0], 3 + 1e-9);
    EXPECT_GE(x[1], 3 - 1e-9);
    EXPECT_LE(x[1], 4 + 1e-9);
}

class QpScaledInfeasible : public ::testing::Test {
protected:
    void SetUp() override {
        int status = 0;
        env_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
    }
    void TearDown() override { ZLMcloseZELMO(&env_); }
    ZLMENVptr env_ = nullptr;
};

TEST_F(QpScaledInfeasible, DualSimplexFindsTheOptimum) {
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_QPMETHOD, ZLM_ALG_DUAL), 0);
    ZLMLPptr lp = load(env_, nullptr);
    ASSERT_EQ(ZLMqpopt(env_, lp), 0);
    ASSERT_EQ(ZLMgetstat(env_, lp), ZLM_STAT_OPTIMAL);
    double objective = 0;
    ASSERT_EQ(ZLMgetobjval(env_, lp, &objective), 0);
    EXPECT_NEAR(objective, 97.0 / 6.0, 1e-6);
    expect_feasible(env_, lp);
    ZLMfreeprob(env_, &lp);
}

// The MIQP's root relaxation is the QP above, solved by the dual simplex.
TEST_F(QpScaledInfeasible, MiqpRootKeepsTheOptimum) {
    struct mip_case {
        const char* name;
        const char* ctype;
        bool extra_binary;
        double optimum;
    };
    const mip_case cases[] = {{"x1 integer", "ICC", false, 19.5},
                              {"x1 continuous, one binary aside", nullptr, true, 97.0 / 6.0}};
    for (const mip_case& c : cases) {
        SCOPED_TRACE(c.name);
        ZLMLPptr lp = load(env_, c.ctype);
        if (c.extra_binary) {
            // An unrelated binary makes it a MIQP: x1 + b <= 4.
            const double lb = 0, ub = 1;
            ASSERT_EQ(ZLMnewcols(env_, lp, 1, nullptr, &lb, &ub, "B", nullptr), 0);
            const double rhs = 4, val[] = {1, 1};
            const int beg = 0, ind[] = {0, 3};
            const char sense = 'L';
            ASSERT_EQ(ZLMaddrows(env_, lp, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
        }
        ASSERT_EQ(ZLMmipopt(env_, lp), 0);
        ASSERT_EQ(ZLMgetstat(env_, lp), ZLMMIP_OPTIMAL);
        double objective = 0;
        ASSERT_EQ(ZLMgetobjval(env_, lp, &objective), 0);
        EXPECT_NEAR(objective, c.optimum, 1e-6);
        expect_feasible(env_, lp);
        ZLMfreeprob(env_, &lp);
    }
}

}  // namespace
