// A barrier point handed back without a basis on a badly scaled LP
// (entries from 5e-10 to 1e3, scaling and presolve off): the reduced
// problem left a row dual off by units, and the postsolve gave a column
// without an upper bound a reduced cost of 1995 of the wrong sign, all
// under an optimal status. An optimal answer must carry duals of the right
// signs, read from the model and the duals alone; otherwise the status is
// the weaker one.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/lp_test_util.hpp"
#include "lpopt/lp_model_check.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

constexpr const char* kBadlyScaledMax = R"(Maximize
 obj: 2.4000000000000003e-7 x1 - 4 x2 - 2.00000032 x3 + x4 + 1995 x5
      + 17.00012 x6 + 1.6e-9 x8 - 23 x9
Subject To
 c1:  x2 >= -2
 c2:  5 x9 >= -2
 c3:  5e-10 x2 + 7.000000000000001e-10 x5 >= -1.0000000024
 c4:  <= 0
 c5:  - 6.000000000000001e-8 x1 + 8e-8 x3 >= 6.4e-7
 c6:  - 0.02 x7 >= -2.14
 c7:  1000 x5 + 8 x6 + 8e-10 x8  = -1983.9999999992
 c8:  - 6e-10 x6  = -1.2e-9
 c9:  0.00004 x6 <= 0.00008
 c10: 4 x6 - x10  = 8
 c11: - 2 x6 - x11  = -1
Bounds
      x1 >= -4
      x2 = -2
      x3 >= 5
-1 <= x4 <= 2
      x5 >= -2
      x6 = 2
 5 <= x7 <= 7
      x8 >= -2
 0 <= x9 <= 6
      x10 = 0
-6 <= x11 <= 0
End)";

class BarrierDuals : public lptest::env_lp_test, public ::testing::WithParamInterface<int> {};

TEST_P(BarrierDuals, OptimalPointWithoutBasisHasDualsOfTheRightSign) {
    const std::string path = "/tmp/zelmo_barrier_duals_" + std::to_string(getpid()) + ".lp";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(kBadlyScaledMax, f);
    std::fclose(f);
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), 0);
    std::remove(path.c_str());
    ZLMsetintparam(env_, ZLM_PARAM_SCAIND, -1);
    ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0);
    if (GetParam() == 0) {
        ASSERT_EQ(ZLMbaropt(env_, lp_), 0);
    } else {
        ZLMsetintparam(env_, ZLM_PARAM_LPMETHOD, 4);
        ZLMsetintparam(env_, ZLM_PARAM_BARCROSSALG, -1);
        ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
    }
    const int status = ZLMgetstat(env_, lp_);
    ASSERT_TRUE(status == ZLM_STAT_OPTIMAL || status == ZLM_STAT_OPTIMAL_INFEAS) << status;
    if (status != ZLM_STAT_OPTIMAL) return;
    const lptest::lp_model_data data(env_, lp_);
    std::vector<double> c(data.n), lb(data.n), ub(data.n), x(data.n), pi(data.m);
    ASSERT_EQ(ZLMgetobj(env_, lp_, c.data(), 0, data.n - 1), 0);
    ASSERT_EQ(ZLMgetlb(env_, lp_, lb.data(), 0, data.n - 1), 0);
    ASSERT_EQ(ZLMgetub(env_, lp_, ub.data(), 0, data.n - 1), 0);
    ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, data.n - 1), 0);
    ASSERT_EQ(ZLMgetpi(env_, lp_, pi.data(), 0, data.m - 1), 0);
    EXPECT_LE(data.row_violation(x), 1e-6);
    EXPECT_LE(data.bound_violation(x), 1e-6);
    for (int j = 0; j < data.n; ++j) {
        double d = c[j], size = 1.0 + std::fabs(c[j]);
        for (int k = data.beg[j]; k < data.beg[j + 1]; ++k) {
            d -= data.val[k] * pi[data.ind[k]];
            size += std::fabs(data.val[k] * pi[data.ind[k]]);
        }
        d = -d;  // a maximisation: minimising form
        if (lb[j] <= -ZLM_INFBOUND) {
            EXPECT_LE(d, 1e-5 * size) << "column " << j;
        }
        if (ub[j] >= ZLM_INFBOUND) {
            EXPECT_GE(d, -1e-5 * size) << "column " << j;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AloneAndLpMethod, BarrierDuals, ::testing::Values(0, 1));

}  // namespace
}  // namespace zelmo::test
