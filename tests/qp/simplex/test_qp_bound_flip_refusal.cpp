// A candidate the primal QP simplex refuses after its ratio test ended the
// step on the candidate's own other bound (a bound flip, no leaving row)
// shows no ray. With no other candidate the pivot once called the QP
// unbounded: min -2.25 x1 - 2.625 x2 + 2.375 x3 + 2.875 x6 + x'Qx/2 with x2
// boxed and in no row came back with status 2 from the optimum itself.
// The same draw with x2 unbounded above is unbounded.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

struct flip_qp {
    // Columns x1, x2, x3, x6; rows c1 'E', c2 'G', c3 'E'.
    std::vector<double> obj{-2.25, -2.625, 2.375, 2.875};
    std::vector<double> lb{-1.125, -0.125, -1, 0.25}, ub{2.625, 3.875, 2.5, 2.75};
    std::vector<double> rhs{5.638449406312768, -0.420246186790431, -6.4259997391307184};
    std::vector<char> sense{'E', 'G', 'E'};
    std::vector<int> beg{0, 1, 1, 3}, cnt{1, 0, 2, 3}, ind{2, 0, 1, 0, 1, 2};
    std::vector<double> val{-2.625, 2.25, -2.875, 0.5, 2.75, -2.5};
    // Q on x1 and x6 (both triangles).
    std::vector<int> qbeg{0, 2, 2, 2}, qcnt{2, 0, 0, 2}, qind{0, 3, 0, 3};
    std::vector<double> qval{1.5625, -1.71875, -1.71875, 1.890625};
};

constexpr double kOptimum = 1.41568484;

class QpBoundFlipRefusal : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        int status = 0;
        env_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_QPMETHOD, GetParam()), 0);
    }
    void TearDown() override { ZLMcloseZELMO(&env_); }
    int solve(const flip_qp& q, double* z, std::vector<double>* x) {
        int status = 0;
        ZLMLPptr lp = ZLMcreateprob(env_, &status, "flip");
        EXPECT_EQ(ZLMcopylp(env_, lp, 4, 3, ZLM_MIN, q.obj.data(), q.rhs.data(), q.sense.data(), q.beg.data(),
                            q.cnt.data(), q.ind.data(), q.val.data(), q.lb.data(), q.ub.data(), nullptr),
                  0);
        EXPECT_EQ(ZLMcopyquad(env_, lp, q.qbeg.data(), q.qcnt.data(), q.qind.data(), q.qval.data()), 0);
        EXPECT_EQ(ZLMqpopt(env_, lp), 0);
        const int stat = ZLMgetstat(env_, lp);
        x->assign(4, 0.0);
        if (stat == ZLM_STAT_OPTIMAL) {
            EXPECT_EQ(ZLMgetobjval(env_, lp, z), 0);
            EXPECT_EQ(ZLMgetx(env_, lp, x->data(), 0, 3), 0);
        }
        ZLMfreeprob(env_, &lp);
        return stat;
    }
    ZLMENVptr env_ = nullptr;
};

TEST_P(QpBoundFlipRefusal, TheBoxedColumnEndsOptimalAtItsBound) {
    const flip_qp q;
    double z = 0;
    std::vector<double> x;
    ASSERT_EQ(solve(q, &z, &x), ZLM_STAT_OPTIMAL);
    EXPECT_NEAR(z, kOptimum, 1e-7);
    EXPECT_NEAR(x[1], 3.875, 1e-9);
    // The point holds the rows.
    EXPECT_NEAR(2.25 * x[2] + 0.5 * x[3], q.rhs[0], 1e-8);
    EXPECT_GE(-2.875 * x[2] + 2.75 * x[3], q.rhs[1] - 1e-8);
    EXPECT_NEAR(-2.625 * x[0] - 2.5 * x[3], q.rhs[2], 1e-8);
}

TEST_P(QpBoundFlipRefusal, WithoutTheUpperBoundTheColumnIsARay) {
    flip_qp q;
    q.ub[1] = ZLM_INFBOUND;
    double z = 0;
    std::vector<double> x;
    const int stat = solve(q, &z, &x);
    EXPECT_TRUE(stat == ZLM_STAT_UNBOUNDED || stat == ZLM_STAT_INForUNBD) << stat;
}

INSTANTIATE_TEST_SUITE_P(Methods, QpBoundFlipRefusal, ::testing::Values(1, 2));

}  // namespace
