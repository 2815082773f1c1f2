// The duals a simplex run hands back at its end, on a badly scaled LP
// (column entries from 1e-12 to 7e4, scaling off): the final solve of the
// duals through an ill-conditioned basis left a basic column with a reduced
// cost of -0.0079, so the caller read an optimum whose duals were of the
// wrong sign. Every column strictly inside its bounds must carry a reduced
// cost of zero within the tolerance, read from the model and the duals alone.
#include <unistd.h>

#include <algorithm>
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

// Single rows mix extreme sizes: c8 has -9e-12 on x1 beside 70000 on x22, and all of c9's entries
// lie between 1e-12 and 9e-12. x30 to x33 have no cost and each enters one equality with -1, which
// turns that row into a range: c8 lets the rest of its row exceed the right-hand side by 0 to 5.
// x24 has no entry under Bounds and so takes the LP format's default, zero to infinity. The
// constant 31 shifts the objective but no reduced cost.
constexpr const char* kBadlyScaled = R"(Minimize
 obj: 29.999999999964 x1 + 3.195945952 x2 + 23.0176 x3 + 1778.9758719952 x4
      + 140000.00000148002 x5 - 2412.97303 x6 - 46.366559988 x7 - 165.8 x8
      + 31.00005 x9 + 14981.990958 x10 + 169875.000006 x11
      - 13.999869969999999 x12 + 42.012 x13 - 10.804830000008002 x14
      + 143.54989999 x15 - 63.26306199999999 x16 + 87.542059996 x17
      + 0.0010000032 x18 - 3.00309788 x19 - 24.000024 x20
      + 151.60899399999997 x21 + 279988.9999581 x22 + 10.985006 x23
      + 5.0001 x24 - 612.9998459982 x25 - 4170.006054 x26 + 272.8 x27
      - 103.250406 x28 - 148 x29 + 31
Subject To
 c1:  0.002 x1 - 0.005 x5 - 0.008 x9 + 0.001 x10 - 0.003 x11 + 0.001 x15
      + 0.003 x21 - 0.006 x22  = -0.093
 c2:  - 7 x2 + 0.00004 x4 - 0.08 x5 - 0.00009 x6 - 9 x7 + 4 x8 - 80 x10
      - 0.0002 x11 + 3 x12 + 90 x17 - x19 - 4 x21 + 0.00001 x28 >= 431.32022
 c3:  - 7 x6 + x13 + 4 x14 + 4 x25 - 8 x29 <= -30
 c4:  0.00004 x2 - 0.00002 x3 + 0.00004 x6 + 0.00009 x8
      + 0.00006000000000000001 x10 - 0.00006000000000000001 x11
      - 0.00006000000000000001 x12 - 0.00006000000000000001 x13
      - 0.000030000000000000004 x22 - 0.00004 x28 <= -0.00027000000000000006
 c5:  - 6 x1 - x8 + 7 x12 + 5e-9 x15 - 0.008 x16 + 0.000003 x21 + x26 - 3 x27
      <= -28.000002975
 c6:  - 50 x8 - 50 x11 + 50 x15 + 30 x17 - 10 x20 + 50 x21 + 60 x25 + 10 x26
      + 80 x27 - 60 x29 >= -220.5
 c7:  6.999999999999999e-11 x7 - 3e-11 x9 - 3e-11 x11 - 8e-11 x15
      + 6.999999999999999e-11 x18 - 9e-11 x22 - 9e-11 x24
      + 4.9999999999999995e-11 x28 + 4.9999999999999995e-11 x29
       = -1.7499999999999997e-9
 c8:  - 9e-12 x1 + 3.0000000000000004e-9 x7 - 6 x10
      - 0.0000049999999999999996 x12 - 1e-9 x17 + 8e-10 x18 + 70000 x22
      - 200 x25 - x30  = 840621.000019987
 c9:  9e-12 x3 - 8e-12 x6 - 1e-12 x7 - 3e-12 x8 - 8e-12 x9 - 5e-12 x10
      + 8e-12 x12 - 5e-12 x14 - 7e-12 x16 - 5e-12 x22 - 4e-12 x23 - 7e-12 x25
      <= 4.999999999957
 c10: - 8e-9 x2 - 2e-8 x5 - 0.00006000000000000001 x7 + 7 x13 - 0.0008 x14
      - 7 x15 - 10 x16 - x22 + 3e-10 x25 - 7 x28 - x31  = -20.000559944900004
 c11: - 0.0002 x2 + x3 - 5 x4 + 70000 x5 + 2 x6 - 9 x8 + 6 x9 + 5000 x11
      + 0.000030000000000000004 x17 + 0.0005 x18 - 0.6000000000000001 x28
      >= -277767.9785757
 c12: - 3e-12 x3 + 0.000006 x4 + 2000 x7 + 6 x8 + 0.08 x9 - 0.03 x16
      + 7.000000000000001e-10 x20 + 60000 x21 + 7.000000000000001e-10 x24
      - 3 x27  = -67993.679988
 c13: - 0.000009 x2 + 0.000006 x4 - 0.000008 x19 - 0.000004 x20 >= -3.999995
 c14: 0.03 x2 + 0.06 x7 + 0.09 x9 + 0.02 x11 + 0.02 x12 - 0.06 x14 - 0.04 x15
      + 0.07 x17 - 0.02 x19 + 0.09 x20 + 0.02 x21 - 0.06 x22 + 0.05 x24
      - 0.06 x25  = -0.5999999999999999
 c15: - 6e-7 x1 + 0.0004 x2 - 0.00009 x4 - 9e-11 x5 - 0.009000000000000001 x8
      - 8000 x9 + 5e-10 x15 - 5 x16 - 3 x21 + 9 x23 - x27  = -32001.02597879714
 c16: - 0.006 x3 + 0.008 x4 - 0.009000000000000001 x6 + 0.007 x7 + 0.003 x10
      - 0.004 x13 - 0.007 x16 + 0.001 x19 - 0.003 x21 + 0.005 x23 + 0.002 x26
      <= 5.999
 c17: 2 x1 + 9 x2 + 2 x5 - 5 x6 - 5 x7 + 6 x13 - 3 x14 - 5 x15 + 8 x18 + x22
      + 4 x23 + 9 x24 - 8 x26 - 9 x27 - 6 x28 <= 12
 c18: 900 x4 - 3 x10 + 80000 x11 - 4e-12 x14 + 6.000000000000001e-8 x19
      + 5e-8 x22 + 8 x23 + 9 x25 + x26 + 2 x29 >= 77711.90000045601
 c19: 3 x1 + 3 x3 - 8e-10 x4 + 0.0008 x7 + 2 x10 + 5e-9 x12 - 6 x16 + x20
      - 700 x26 + 4 x27  = -2093.0032000216
 c20: 0.004 x17  = 0.004
 c21: 0.00007000000000000001 x2 - 0.00004 x19 - 0.00006000000000000001 x24
      + 3 x25 <= -4.99977
 c22: - 0.04 x2 + 0.07 x7 - 0.04 x8 - 0.04 x14 + 0.09 x15 + 0.06 x16 + 0.09 x17
      + 0.08 x21 + 0.01 x28 <= -0.1200000000000001
 c23: 8 x6 - 5 x11 + 9 x13 + 5 x14 - 3 x15 - 6 x21 + 700 x23 + 0.000008 x26
      - x32  = -22.999976
 c24: 0.000006 x4 - 0.0000049999999999999996 x6 - 0.000007 x10 + 0.000001 x11
      - 0.0000049999999999999996 x14 - 0.000002 x16 - 0.000007 x22
      + 0.000001 x23 + 0.000009 x25 - 0.000009 x26 - 0.000001 x28 - x33
       = -2.00008
 c25: - 0.0009000000000000001 x2 - 5 x4 + 4e-7 x5 - 600 x6 + 6 x9 + 9 x15
      - 0.05 x27 - 5 x28 >= 2370.0454064640003
 c26: - 7e-12 x1 - 7e-12 x2 - 8e-12 x22 + 6e-12 x24 - 1e-12 x26 + 4e-12 x27
      + 6e-12 x28 >= -9.6e-11
 c27: 0.00008 x3 + 0.00004 x4 - 0.00001 x9 - 0.000030000000000000004 x12
      + 0.00002 x15 + 0.00001 x16 + 0.00001 x19 - 0.00002 x24 - 0.00002 x25
      + 0.00008 x28 <= 4.00028
 c28: 1e-12 x1 - 2 x3 - 5e-12 x11 - 2 x12 + 7 x18 - 8 x20 - 0.00004 x22 + 9 x27
      + 6e-7 x28 <= 51.999518799993
 c29: x4 - 9 x6 - 9 x7 + 3000 x10 + 4 x11 + 7 x16 + x25 - 8 x28 >= -12147.18
 c30: 9 x5 + 40 x10 - 7 x13 + 5 x15 - 4 x20 + 2e-8 x21 - 7e-12 x26 - 3 x27
      >= -194.9300000202212
 c31: 4.9999999999999995e-11 x6 + 6.999999999999999e-11 x8 + 3e-11 x9
      - 8e-11 x12 - 2e-11 x15 + 1e-11 x25 <= 3.2000000000000003e-10
 c32: - 2e-11 x1 + 4e-11 x3 - 4e-11 x10 - 4e-11 x14 - 9e-11 x20
      + 4.9999999999999995e-11 x29 >= 6.799999999999999e-10
 c33: - 2 x1 + x11 - 6 x13 - 5 x14 - 7 x16 - 9 x18 - 6e-10 x20 - 2 x22
      - 0.2 x23 + x24 - 4e-9 x25 - 9 x28 >= -22.999999987400003
Bounds
      x1 Free
      x2 >= 3
 2 <= x3 <= 9
      x4 >= 2
      x5 = -4
      x6 = -4
-5 <= x7 <= -2
-1 <= x8 <= 3
 3 <= x9 <= 4
      x10 >= -5
-2 <= x11 <= 4
      x12 Free
 0 <= x13 <= 2
      x14 = 1
-3 <= x15 <= 5
      x16 = 0
-5 <= x17 <= 1
      x18 Free
-2 <= x19 <= 2
-4 <= x20 <= -1
      x21 >= -1
 5 <= x22 <= 13
 -Inf <= x23 <= 3
      x25 Free
      x26 >= 2
      x27 = 4
-5 <= x28 <= 0
 4 <= x29 <= 7
 0 <= x30 <= 5
 0 <= x31 <= 6
-1 <= x32 <= 0
 0 <= x33 <= 2
End)";

// The parameter picks the method, 0 for the primal and anything else for the dual, so both face
// the same model and the same checks.
class FinalDuals : public lptest::env_lp_test, public ::testing::WithParamInterface<int> {};

// Solves the model, then rebuilds each reduced cost from the costs, the matrix and the row duals.
// Neither the solver's own reduced costs nor its basis statuses are asked for, so an error in the
// duals cannot hide behind values that agree with it.
TEST_P(FinalDuals, ColumnsInsideTheirBoundsHaveNoReducedCost) {
    // The process id keeps test processes running at the same time from writing to each other's
    // file.
    const std::string path = "/tmp/zelmo_final_duals_" + std::to_string(getpid()) + ".lp";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(kBadlyScaled, f);
    std::fclose(f);
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), 0);
    // The problem is in lp_ by now, so the file is no longer needed.
    std::remove(path.c_str());
    // Scaling and presolve would each give the simplex a different, possibly better conditioned
    // problem; with both off it works on the coefficients as written.
    ZLMsetintparam(env_, ZLM_PARAM_SCAIND, -1);
    ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0);
    ASSERT_EQ(GetParam() == 0 ? ZLMprimopt(env_, lp_) : ZLMdualopt(env_, lp_), 0);
    // A zero return says only that the call went through; the sign rules below hold for an optimal
    // solution, so the status is required too.
    ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
    const lptest::lp_model_data data(env_, lp_);
    std::vector<double> c(data.n), lb(data.n), ub(data.n), x(data.n), pi(data.m);
    ASSERT_EQ(ZLMgetobj(env_, lp_, c.data(), 0, data.n - 1), 0);
    ASSERT_EQ(ZLMgetlb(env_, lp_, lb.data(), 0, data.n - 1), 0);
    ASSERT_EQ(ZLMgetub(env_, lp_, ub.data(), 0, data.n - 1), 0);
    ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, data.n - 1), 0);
    ASSERT_EQ(ZLMgetpi(env_, lp_, pi.data(), 0, data.m - 1), 0);
    // The duals are judged by where x lies between its bounds, which means little unless the point
    // itself satisfies the rows and bounds.
    EXPECT_LE(data.row_violation(x), 1e-6);
    EXPECT_LE(data.bound_violation(x), 1e-6);
    for (int j = 0; j < data.n; ++j) {
        // d becomes c[j] minus the sum of entry times dual over the column, while size adds up the
        // magnitudes of the same terms. Large terms that cancel leave rounding error in proportion
        // to their size, so the tolerance follows size and not d. With cost 2 and products 300 and
        // -298, d is 0, size is 1 + 2 + 300 + 298 = 601 and the tolerance is 6.01e-4.
        double d = c[j], size = 1.0 + std::fabs(c[j]);
        for (int k = data.beg[j]; k < data.beg[j + 1]; ++k) {
            d -= data.val[k] * pi[data.ind[k]];
            size += std::fabs(data.val[k] * pi[data.ind[k]]);
        }
        // A value this close to a bound counts as being at it, where a nonzero reduced cost is
        // legitimate. For x22, with lower bound 5, a value of 5.00001 is within 1e-5 * 6.00001,
        // about 6e-5, and so is not inside. A fixed column such as x5 can never be inside, as its
        // two bounds are equal.
        const double near = 1e-5 * (1.0 + std::fabs(x[j]));
        const bool inside = x[j] > lb[j] + near && x[j] < ub[j] - near;
        if (inside) {
            EXPECT_LE(std::fabs(d), 1e-6 * size) << "column " << j << " at " << x[j];
        }
        // Without a lower bound the column can always decrease, and in this minimization a
        // positive reduced cost would make that pay. This holds wherever x lies, so x23 is tested
        // even when it sits at its upper bound of 3.
        if (lb[j] <= -ZLM_INFBOUND) {
            EXPECT_LE(d, 1e-6 * size) << "column " << j;
        }
        // The mirror case: a column that can always increase must not have a negative reduced
        // cost. A free column such as x1 meets both tests, which together hold its reduced cost to
        // zero within the tolerance.
        if (ub[j] >= ZLM_INFBOUND) {
            EXPECT_GE(d, -1e-6 * size) << "column " << j;
        }
    }
}

// Runs the test above once with the primal (0) and once with the dual (1); a TEST_P has no runs of
// its own without this.
INSTANTIATE_TEST_SUITE_P(PrimalAndDual, FinalDuals, ::testing::Values(0, 1));

}  // namespace
}  // namespace zelmo::test
