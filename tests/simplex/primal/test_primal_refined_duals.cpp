// The optimum a primal run claims through an ill-conditioned basis: on a
// badly scaled LP (rows of 1e-12 entries, scaling off) whose optimal bases
// carry a row dual near 1e14, the duals solved at the end held B'y = cB to
// rounding and still put another row's dual at -0.02 where it is 0.06. The
// run priced nothing in and claimed optimal a basis 2% above the optimum,
// with a row dual of the wrong sign for its sense on a row far from its
// limit. The claim is checked here from the model and the reported duals
// alone: every row dual of the sign its sense allows, zero on a row off its
// limit, every reduced cost of the sign its column's place allows.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/lp_test_util.hpp"
#include "lpopt/lp_model_check.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

// Random LP draw 210122 as the draws harness writes it.
constexpr const char* kIllConditioned = R"(Minimize
 obj: - 100000 x1 - 0.100008 x2 + 239996 x3 + 11991.7 x4
      + 120005.29999999997 x5 + 0.00010000002 x7 + 3.9997 x8
      - 3.000000000021 x9 - 105.2 x10 + 45000.000000024 x11 - 12386 x12
      + 0.00039999400000000003 x13 - 15992.4000000003 x14 + 34.0008 x15
      + 55934 x16 + 150014 x17 - 27.999999910024 x18 + 4.9997 x19 + 22 x20
      + 84004 x21 + 3999 x22 - 9969.999891000001 x23 + 28002 x24
      + 240012.0009 x25 - 49996.0024 x26 - 48 x27 - 157939.00000019997 x28
      - 10.954200000024 x29 + 85192 x30 + 4e-7 x31 - 269563.0001 x32 + 0 x33
      - 10
Subject To
 c1:  0.000008 x2 + 7 x5 + 100 x10 - 0.0004 x13 - 5 x15 - 40000 x16
      - 0.000009 x23 - 5 x24 - x34  = 242.000814
 c2:  7000 x12 - 4000 x14 + 6000 x21 + 1000 x22 + 7000 x24  = -11000
 c3:  60000 x1 + 10000 x3 - 20000 x4 - 40000 x5 - 50000 x17 - 80000 x25
      + 50000 x28 + 90000 x32 <= 484800
 c4:  20 x1 - 10 x2 - 70 x3 - 70 x11 + 50 x15 + 70 x25 + 40 x29 - 60 x31
      >= -551.2
 c5:  - 8e-12 x5 + 5e-12 x7 - 6e-12 x18 + 9e-12 x28 - 6e-12 x29  = -2.4e-11
 c6:  2 x15 - 8000 x16 - 7 x17 - 9 x23 - 4 x25 + 6 x30 - 5e-8 x31 + 0.00005 x32
      <= 7.0001000499999995
 c7:  1e-12 x25 + 0.0004 x26  = -0.002000000003
 c8:  - 5 x15 + 9 x16 - 2 x23 + 8 x27 - 5 x28 - 3 x32 <= 5
 c9:  - 0.000004 x6 + 3.0000000000000004e-8 x14 + 8 x16 - 3 x19 - 4 x20
      - 2e-10 x21 + 4 x24 + x26 - x35  = 14.9999920596
 c10: 9e-8 x2 - 0.000008 x11 + 9 x29 - 2 x32 <= -1.0000316400000004
 c11: 6.000000000000001e-8 x2 - 200 x12 + 9e-8 x14 + 5 x26 - 0.9 x32
      >= 973.20000042
 c12: - 3 x4 - 2 x5 - 0.000003 x7 + 5e-12 x16 + 0.000001 x26 >= 16.999989
 c13: - 80 x9 + 90 x11 + 50 x14 + 10 x32 <= -376
 c14: - 80000 x1 + 10000 x12 - 60000 x21 + 10000 x23 + 50000 x26 + 30000 x30
       = -280000
 c15: 1e-11 x3 + 80000 x14 - 5 x23 - 5e-7 x29 - 4 x32 <= 159982.00000000006
 c16: 1e-12 x8 + 8e-12 x11 - 8e-12 x23 - 5e-12 x24 - 6e-12 x25 - 9e-12 x29
      + 4e-12 x30 >= 6.000000000000005e-12
 c17: 8000 x4 + 2 x16 - 4 x18 - 5 x28 + 0.0007 x29 - 20000 x30 <= 39994
 c18: - 50000 x3 + 0.00005 x8 + 5000 x12 - 0.6000000000000001 x14 + 9 x18 + x29
      + 800 x30 - 70 x32 <= -269956.04385450005
 c19: - 8e-12 x5 - 1e-12 x21 + 5e-12 x23 + 4e-12 x25 - 4e-12 x26 - 3e-12 x29
      - 1e-12 x31 + 9e-12 x32  = 4.2999999999999994e-11
 c20: 0.05 x8 + 0.002 x28 >= 0.14600000000000002
 c21: - 0.000007 x5 - 4 x9 + 9 x10 + 5 x18 - 4000 x21 - 3 x29 - 8e-8 x32
      <= -7837.059993296801
 c22: 0.02 x2 + 0.06 x4 - 0.06 x5 + 0.04 x10 - 0.01 x29 <= 0.96
 c23: - 5e-12 x3 - 3 x5 - 9 x19 - 2 x21 + 2 x22 - 60 x24 + 5 x31 - x36
       = -179.000000000025
 c24: - 5 x5 + 7e-12 x9 - 8e-9 x11 - 6 x12 + 2e-9 x13 + 1e-10 x14
      - 3.0000000000000004e-8 x18 - 6 x20 <= 48.99999984427699
 c25: 5 x6 - 8 x7 - 2e-8 x9 + 7 x14 - 7 x23 + 0.1 x24 - 0.000004 x25 + 3 x31
      - 8e-12 x32 >= -11.699988220016001
 c26: 3 x4 + x9 + 5 x10 + 400 x12 - x15 + 8000 x28 <= -17996
 c27: 6000 x3 - 9000 x11 - x37  = -6000
 c28: 2e-7 x28 - 3e-7 x31 <= 4.9999999
 c29: 0.0001 x7 + 0.0008 x15 - 0.00030000000000000003 x19 + 0.0001 x23
      + 0.0009000000000000001 x25 >= -4.9964
 c30: - 40000 x22 + 30000 x25 >= -52500
 c31: <= 1
Bounds
      x1 >= -3
 4 <= x2 <= 10
 5 <= x3 <= 10
      x4 = -5
 -Inf <= x5 <= -1
      x6 = 2
      x7 Free
 3 <= x8 <= 5
 3 <= x9 <= 11
      x10 Free
 0 <= x11 <= 4
      x12 = -5
      x13 >= -4
 2 <= x14 <= 8
 5 <= x15 <= 7
      x16 >= -1
      x17 Free
      x18 >= 4
      x19 = -1
      x20 = -2
      x21 >= 2
-2 <= x22 <= -1
 2 <= x23 <= 6
 3 <= x24 <= 9
      x25 >= -4
      x26 >= -5
-3 <= x27 <= 5
      x28 >= -3
-1 <= x29 <= 1
-4 <= x30 <= -1
-1 <= x31 <= 2
 -Inf <= x32 <= 2
      x33 >= 3
 0 <= x34 <= 5
 0 <= x35 <= 6
-2 <= x36 <= 0
      x37 = 0
End)";

// The basis the presolved road carried back to the model for its finishing
// primal run (the dual of the reduced problem solved by the dual simplex):
// from it the primal ended on the basis above without presolve too.
constexpr int kCarriedCstat[] = {1, 2, 0, 2, 1, 1, 1, 0, 1, 1, 2, 2, 2, 0, 1, 1, 2, 0, 2,
                                 2, 1, 1, 1, 0, 1, 1, 1, 1, 1, 2, 1, 0, 0, 2, 1, 2, 2};
constexpr int kCarriedRstat[] = {0, 0, 0, 2, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 1,
                                 0, 1, 1, 2, 1, 1, 0, 0, 2, 0, 0, 1, 1, 1, 1};

// The signs an optimum's duals must have, read from the model as the
// caller holds it. A minimisation: a row dual pushes its row's activity
// against the limit it holds (>= 0 at the lower, <= 0 at the upper), a
// reduced cost holds its column at the bound it sits on.
void expect_duals_hold(ZLMENVptr env, ZLMLPptr lp) {
    const lptest::lp_model_data data(env, lp);
    std::vector<double> c(data.n), x(data.n), pi(data.m), act(data.m, 0.0), size(data.m, 0.0);
    ASSERT_EQ(ZLMgetobj(env, lp, c.data(), 0, data.n - 1), 0);
    ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, data.n - 1), 0);
    ASSERT_EQ(ZLMgetpi(env, lp, pi.data(), 0, data.m - 1), 0);
    EXPECT_LE(data.row_violation(x), 1e-6);
    EXPECT_LE(data.bound_violation(x), 1e-6);
    for (int j = 0; j < data.n; ++j)
        for (int k = data.beg[j]; k < data.beg[j + 1]; ++k) {
            act[data.ind[k]] += data.val[k] * x[j];
            size[data.ind[k]] += std::fabs(data.val[k] * x[j]);
        }
    constexpr double kTol = 1e-6;
    for (int i = 0; i < data.m; ++i) {
        const double near = kTol * (1.0 + size[i]);
        const bool at_lo = data.rlo[i] > -ZLM_INFBOUND && act[i] <= data.rlo[i] + near;
        const bool at_hi = data.rhi[i] < ZLM_INFBOUND && act[i] >= data.rhi[i] - near;
        if (pi[i] > kTol) {
            EXPECT_TRUE(at_lo) << "row " << i << " dual " << pi[i] << " activity " << act[i];
        }
        if (pi[i] < -kTol) {
            EXPECT_TRUE(at_hi) << "row " << i << " dual " << pi[i] << " activity " << act[i];
        }
    }
    for (int j = 0; j < data.n; ++j) {
        double d = c[j], dsize = 1.0 + std::fabs(c[j]);
        for (int k = data.beg[j]; k < data.beg[j + 1]; ++k) {
            d -= data.val[k] * pi[data.ind[k]];
            dsize += std::fabs(data.val[k] * pi[data.ind[k]]);
        }
        const double near = 1e-5 * (1.0 + std::fabs(x[j]));
        const bool at_lb = data.lb[j] > -ZLM_INFBOUND && x[j] <= data.lb[j] + near;
        const bool at_ub = data.ub[j] < ZLM_INFBOUND && x[j] >= data.ub[j] - near;
        if (d > kTol * dsize) {
            EXPECT_TRUE(at_lb) << "column " << j << " reduced cost " << d << " at " << x[j];
        }
        if (d < -kTol * dsize) {
            EXPECT_TRUE(at_ub) << "column " << j << " reduced cost " << d << " at " << x[j];
        }
    }
}

struct refined_case {
    const char* name;
    bool from_carried_basis;  // presolve off, from the carried basis; else the presolved road
};

class PrimalRefinedDuals : public lptest::env_lp_test, public ::testing::WithParamInterface<refined_case> {};

TEST_P(PrimalRefinedDuals, OptimumClaimedHoldsItsDualSigns) {
    const std::string path = "/tmp/zelmo_refined_duals_" + std::to_string(getpid()) + ".lp";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(kIllConditioned, f);
    std::fclose(f);
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), 0);
    std::remove(path.c_str());
    ZLMsetintparam(env_, ZLM_PARAM_SCAIND, -1);
    ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1);
    if (GetParam().from_carried_basis) {
        ASSERT_EQ(static_cast<int>(std::size(kCarriedCstat)), ZLMgetnumcols(env_, lp_));
        ASSERT_EQ(static_cast<int>(std::size(kCarriedRstat)), ZLMgetnumrows(env_, lp_));
        ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0);
        ASSERT_EQ(ZLMcopybase(env_, lp_, kCarriedCstat, kCarriedRstat), 0);
    } else {
        // The reduced problem's dual goes to the dual simplex, the
        // carried-back basis to the primal.
        ZLMsetintparam(env_, ZLM_PARAM_PREDUAL, 1);
    }
    ASSERT_EQ(ZLMprimopt(env_, lp_), 0);
    ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
    expect_duals_hold(env_, lp_);
}

INSTANTIATE_TEST_SUITE_P(Roads, PrimalRefinedDuals,
                         ::testing::Values(refined_case{"CarriedBasis", true}, refined_case{"PresolvedDual", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelmo::test
