// Sifting on a badly scaled LP (entries from 1e-12 to 8e4, scaling off,
// presolve off). The loop's last work LP priced no column in, and the
// finishing primal simplex on the whole problem ended on its best basis
// without a verdict; the loop's optimum was taken for the answer all the
// same, duals marked feasible, although the whole problem's basis prices a
// column in: a column at its lower bound with a reduced cost of 0.016 of
// the sign that asks it up, exactly so at that basis. The claim of an
// optimum is checked here from the model and the reported duals alone.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lpopt/lp_model_check.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

// Random LP draw 201761 as the draws harness writes it.
constexpr const char* kUnsettledFinish = R"(Maximize
 obj: 420013.529999992 x1 + 25015 x2 - 14 x3 + 53598.76 x4 - 19998 x5
      + 2.4000000054 x6 - 1.000008 x7 - 16.4999999982 x8
      - 26.210150000000002 x9 - 119982 x10 + 6 x11 + 14 x12 - 0.09 x13
      - 47.999999986 x14 + 30024 x15 - 0.18 x16 + 42 x17 - 180007 x18 - 21 x19
      + 19.969999999996 x20 + 35.18 x21 + 3.81951999999 x22 + 2 x23 + 23965 x24
      - 180000.84 x25 + 39.27 x26 - 240004.06 x27 + 29.760000000016 x28
      - 37.9999976 x29 + 11992.14 x30 - 5 x31 - 0.01999999999999999 x32
      - 480005.99999997 x33 + 10.999999984 x34 + 73.999999997242 x35
      + 11999.9999999994 x36 - 35.97999964 x37 - 6.3 x38 - 11999.46 x39
      + 5.97 x40 + 0.12 x41 + 4.0600000000000005 x42 + 0 x43
Subject To
 c1:  7.000000000000001e-10 x4 + 1e-10 x7 - 2e-10 x19 + 5e-10 x40  = -5e-10
 c2:  - 9e-10 x6 - 3 x10 + 3 x12 - 4e-7 x29 - 8 x35 >= -5.9999999964
 c3:  60 x8 + 40 x9 - 50 x18 + 40 x20 + 70 x23 - 80 x26 - 10 x38 <= 630
 c4:  - 0.03 x13 - 0.06 x16 - 0.01 x20 - 0.06 x22 + 0.09 x26 - 0.02 x27
      - 0.03 x38 - 0.08 x40 <= 1.08
 c5:  - 0.9 x8 - 0.000030000000000000004 x9 - 4 x19 + 7 x26 <= -13.60003
 c6:  5e-9 x4 - 2e-12 x6 - 2 x11 + 2e-9 x12 - 0.008 x23 <= -2.0239999879919996
 c7:  x5 + 4 x11 + 7.000000000000001e-9 x14 - 3 x18 + 9 x19 + 8e-12 x28 + 6 x29
      + 7 x35 <= 9.999999972032
 c8:  8000 x4 - 6000 x5 + 8000 x24 - 4000 x39 <= -17280
 c9:  8e-9 x1 + 2000 x5 - 0.4 x6 + 1e-11 x22 + x24 - 9 x34 + 6 x40
      >= 1998.59999998411
 c10: - 6 x2 - 400 x4 - 8 x14 + 5000 x15 + 7 x17 - 8 x19 + 4 x20 - 0.00008 x22
      + 9 x28 - 9 x29 - 8000 x30 <= -31610.7008712
 c11: - 0.6000000000000001 x1 + x6 - 5 x8 - x23 <= -22.8
 c12: - 8 x2 + x3 - 7e-12 x35 - 2000 x36 - 6.000000000000001e-8 x37
      >= -12124.03999969702
 c13: 8000 x4 - 0.000002 x7 + x9 + 8 x12 + x19 - 1e-12 x20 + 7 x21 - 6 x33
      - 4e-9 x34 - 7.000000000000001e-10 x35 <= 111.29999788201611
 c14: 0.08 x2 - 0.03 x14 - 0.02 x36 + 0.05 x38 <= 5.18
 c15: - 4 x1 - 5000 x2 + 7 x9 - 4 x19 + 0.8 x20 - 6.000000000000001e-9 x33
      >= -4978.600000012
 c16: 0.09 x1 + 0.08 x4 + 0.07 x9 - 0.06 x21 + 0.08 x28 + 0.04 x32 - 0.04 x37
      + 0.07 x38 - 0.07 x40 - 0.04 x41 >= 0.05000000000000006
 c17: 9 x33 - 3e-10 x36 + x42 - x44  = 14.9999999982
 c18: 70000 x1 - 20000 x10 - 30000 x18 - 30000 x25 - 40000 x27 + 10000 x30
      - 80000 x33 <= -300000
 c19: 0.08 x25 + 0.07 x30 + 0.05 x32 - 0.05 x37 + 0.03 x42 - x45
       = 0.9000000000000001
 c20: 3e-10 x8 + 4 x15 + 0.09 x39 <= 0.2700000012
 c21: 2 x3 + 5 x24 + 4 x28 + 6 x37 + x38 - 2 x40 >= -2
 c22: x30 - 2 x35  = -2
 c23: x11 - x21  = -9
 c24: 3 x5 >= -1
 c25: 4 x23 <= 12
 c26: - 3 x11 + 3 x21 >= 27
Bounds
-2 <= x1 <= 4
-1 <= x2 <= 2
 -Inf <= x3 <= 4
      x4 = 0
-5 <= x5 <= 1
-4 <= x6 <= -3
      x7 >= 1
 2 <= x8 <= 4
      x9 = 1
      x10 Free
 1 <= x11 <= 7
 4 <= x12 <= 7
      x13 >= 1
      x14 >= -4
      x15 Free
      x16 Free
      x17 Free
      x18 >= -1
      x19 = -2
      x20 Free
 3 <= x21 <= 10
 3 <= x22 <= 11
      x23 = 3
-5 <= x24 <= 0
      x25 >= 4
 -Inf <= x26 <= -1
      x27 >= -3
      x28 Free
      x29 = 0
 3 <= x30 <= 5
      x31 >= -1
 1 <= x32 <= 9
      x33 >= 2
-1 <= x34 <= 2
-2 <= x35 <= 4
 0 <= x36 <= 6
      x37 >= -5
 2 <= x38 <= 9
      x39 = 3
      x40 Free
 1 <= x41 <= 7
 -Inf <= x42 <= 2
      x43 = 0
 0 <= x44 <= 6
-5 <= x45 <= 0
End)";

TEST(SiftUnsettledFinish, AnOptimumClaimedHoldsItsReducedCostSigns) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
    const std::string path = "/tmp/zelmo_sift_unsettled_" + std::to_string(getpid()) + ".lp";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(kUnsettledFinish, f);
    std::fclose(f);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "sift_unsettled");
    ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    std::remove(path.c_str());
    ASSERT_EQ(ZLMsiftopt(env, lp), 0);
    const int stat = ZLMgetstat(env, lp);
    // The draw has an optimum: no road may call it anything else.
    EXPECT_NE(stat, ZLM_STAT_INFEASIBLE);
    EXPECT_NE(stat, ZLM_STAT_UNBOUNDED);
    if (stat == ZLM_STAT_OPTIMAL) {
        const lptest::lp_model_data data(env, lp);
        std::vector<double> c(data.n), x(data.n), pi(data.m);
        ASSERT_EQ(ZLMgetobj(env, lp, c.data(), 0, data.n - 1), 0);
        ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, data.n - 1), 0);
        ASSERT_EQ(ZLMgetpi(env, lp, pi.data(), 0, data.m - 1), 0);
        EXPECT_LE(data.row_violation(x), 1e-6);
        EXPECT_LE(data.bound_violation(x), 1e-6);
        // Reduced costs in the minimising sense: >= 0 holds a column at its
        // lower bound, <= 0 at its upper bound.
        const double sense = ZLMgetobjsen(env, lp) == ZLM_MAX ? -1.0 : 1.0;
        for (int j = 0; j < data.n; ++j) {
            double d = c[j], size = 1.0 + std::fabs(c[j]);
            for (int k = data.beg[j]; k < data.beg[j + 1]; ++k) {
                d -= data.val[k] * pi[data.ind[k]];
                size += std::fabs(data.val[k] * pi[data.ind[k]]);
            }
            d *= sense;
            const double near = 1e-5 * (1.0 + std::fabs(x[j]));
            const bool at_lb = data.lb[j] > -ZLM_INFBOUND && x[j] <= data.lb[j] + near;
            const bool at_ub = data.ub[j] < ZLM_INFBOUND && x[j] >= data.ub[j] - near;
            if (d > 1e-6 * size) {
                EXPECT_TRUE(at_lb) << "column " << j << " reduced cost " << d << " at " << x[j];
            }
            if (d < -1e-6 * size) {
                EXPECT_TRUE(at_ub) << "column " << j << " reduced cost " << d << " at " << x[j];
            }
        }
    }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

}  // namespace
}  // namespace zelmo::test
