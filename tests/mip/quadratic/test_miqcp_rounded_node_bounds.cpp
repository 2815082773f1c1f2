// A drawn MIQCP with indicators and absolute values, as the search meets it
// after presolve (its cones rewritten with columns of their own), searched
// without presolve at one thread. Node 22's relaxation holds the optimum,
// yet a bound tightened to -1.0000000000000002 against a lower bound of -1
// made the primal simplex call it infeasible before it started, and the
// model whose optimum is -64.63727549 was answered infeasible.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

// Keep every digit of these constants when editing. The upper bound of x17 is the next double
// below -1, while c41 and i5 both ask x17 >= -1 once x31 is 1, so a node that fixes x31 at 1 gets
// bounds that cross by about 2.2e-16. Writing that bound as -1 would remove the crossing the test
// depends on. Rg3 and Rg6 express ranges as columns: with Rg3 in 0..3, c2 lets the rest of its
// left side lie between 34.5 and 37.5.
constexpr const char* kModel = R"(
Minimize
 obj: 5 x1 - 4 x2 + 3 x3 + 3 x4 + 4 x6 - 5 x7 + 4 x8 + 4 x10 - x11 - 2 x12
      + 4 x13 + 4 x14 + 3 x15 + 2 x16 - x17 + 3 x18 - x19 + 3 x20 + 2 x21 - x22
      - 4 x23 + 4 x25 - 3 x26 - 3
Subject To
 c1:  - 10 x1 - 10 x2 + 30 x4 - 30 x6 - 30 x7 + 40 x11 - 20 x12 + 20 x13
      + 10 x14 + 40 x16 + 10 x19 + 20 x20 + 20 x21 + 40 x22 - 30 x26 >= -535
 c2:  x1 - 3 x3 + 2 x4 - 3 x6 - x9 - 3 x13 + 4 x14 - 2 x15 - 6 x17 - 4 x18
      - 3 x19 + 2 x20 + x23 - 3 x25 + 2 x26 - Rg3  = 34.5
 c3:  - 3 x2 - x6 + x7 + 4 x9 - 2 x12 + x13 + 4 x14 - 4 x16 + 2 x17 + 4 x23
      + x26 >= 34.5
 c4:  2 x2 + 3 x3 - 4 x4 - x6 - 3 x7 - 3 x8 + 3 x10 - 3 x12 - 2 x13 + 3 x15
      + 4 x17 - 3 x18 - 2 x21 + 4 x24 - x26 >= -7.5
 c5:  2 x4 + 2 x6 - 4 x7 + 2 x10 - 2 x11 - x12 - 4 x13 - 3 x14 - 4 x15 + 4 x16
      - x17 + 3 x19 - 4 x22 + 4 x23 - 3 x25 + 2 x26 - Rg6  = 40.5
 c6:  - x9 - x10 + 3 x12 + 3 x13 - 2 x14 + x15 + 3 x16 - 2 x17 + 3 x18 + 2 x20
      - 3 x22 - 3 x23 - 4 x25 - x26 >= -17
 c7:  - x1 + 3 x3 + 2 x4 + 4 x6 - 2 x7 - 3 x8 - 3 x9 - x10 + x12 + 4 x13
      - 3 x16 + 2 x18 - x19 - 3 x20 - 4 x21 + x25 <= 14.5
 c8:  - 3 x1 - 3 x2 + 2 x4 - x6 + 2 x8 - 4 x9 + 2 x10 + 4 x11 - 4 x12 + 2 x14
      - x15 + x16 + 5 x17 + 3 x18 - 4 x20 + x21 + 3 x24 + 2 x26 >= 11
 c9:  4 x2 - x6 + 2 x8 + 4 x9 + 3 x10 - 2 x11 + 1e-7 x12 - 2 x13 + x14 + 2 x16
      - 4 x17 + 4 x19 - 2 x20 - 2 x22 + 2 x26  = 42.4999999
 c10: 4000 x1 + 3000 x2 + 1000 x4 + 1000 x7 - 2000 x8 - 1000 x9 - 1000 x11
      + 1000 x13 + 2000 x14 - 1000 x15 - 4000 x17 - 4000 x18 - 1000 x19
      - 2000 x22 + 2000 x23 + 2000 x24 - 2000 x25 <= 2000
 c11: - 4 x1 + 4 x2 + x3 + x7 + x8 - 3 x9 - 3 x11 - x12 - 4 x14 + x16 - 3 x17
      - 3 x18 + x22 - 2 x23 - 3 x24 - x25 + 4 x26 >= 78
 c12: - 3 x2 + x3 + x6 + 4 x7 + x9 - 3 x11 - 3 x12 - 2 x13 - 3 x14 + x16
      - 4 x17 - 2 x21 - x22 - 4 x23 + 2 x25  = -3.5
 c13: - 2000 x1 + 3000 x2 + 2000 x4 - 3000 x6 + 1000 x7 - 1000 x8 - 1000 x9
      + 4000 x10 + 2000 x12 - 3000 x16 - 4000 x17 - 3000 x18 - 2000 x21
      - 3000 x22 - 2000 x25 + 3000 x26  = 51000
 c14: 4 x2 + 2 x4 - x10 + 4 x11 - 4 x12 + 2 x13 + x14 + x15 - 2 x16 - 5 x17
      + 4 x19 + 1e-7 x21 - 3 x22 - 3 x23 - 2 x24 >= 4.4999999
 c15: x20 - 2 x28 >= 0
 c16: x20 - 6 x28 <= 0
 c17: x25 - 3 x29 >= 0
 c18: x25 - 8 x29 <= 0
 c19: x30 + x31 >= 1
 c20: x32 + x33 >= 1
 c21: x34 + x35 + x36 >= 1
 c22: x9 - x37 + x38  = 0
 c23: x18 - x37 - x38  = 0
 c24: x13 - x40 + x41  = 0
 c25: x22 - x40 - x41  = 0
 c26: - 4 x1 - 2 x2 + x6 + 4 x7 + 2 x8 - 4 x9 + x13 + 3 x14 - 4 x15 - 4 x16
      + 2 x17 + 4 x18 - 2.9166666666666665 x46  = 0
 c27: 3 x1 - 3 x2 + 3 x3 - 3 x4 - 2 x7 + 3 x9 - 3 x11 + 2 x13 + 3 x14 + 2 x17
      - 3 x18 + 4 x19 + 3 x20 - 2.8461538461538463 x47  = 0
 c28: x1 + x2 + 2 x4 - x6 + 2 x7 - x9 - 3 x10 - 3 x12 - 4 x13 - 4 x14 + 2 x15
      + 4 x18 + x21 - 4 x22 + x23 - 2.25 x48  = 2
 c29: 3 x2 + 2 x3 + 2 x6 - x8 + 2 x10 - x11 - 2 x12 - x17
      - 1.7777777777777777 x49  = -2
 c30: 3 x1 - x2 - 3 x3 - 2 x4 - 3 x6 + x7 - 3 x8 - 4 x9 - 2 x10 + 2 x11 - 2 x12
      - 4 x14 - x17 - 3 x19 - x21 - 2.3333333333333335 x50  = 0
 c31: 2 x2 - 2 x4 - 4 x6 + 3 x9 - 4 x11 + 2 x15 - 4 x17 + 4 x18 - 2 x19 + 2 x20
      - 4 x22 - 3 x24 - x25 - x26 - 2.7142857142857144 x51  = 0
 c32: 2 x3 + 2 x4 - x6 - 2 x8 + x11 - 2 x14 - 4 x16 - x17 + 4 x20 + 3 x21 + x22
      - 4 x23 + x24 - x26 - 2.066666666666667 x52  = -2
 c33: 1.7320508075688772 x1 - QCV0  = 0
 c34: 0.8282477531331041 x2 + 0.20706193828327601 x3 - 0.41412387656655203 x6
      - 0.8282477531331041 x7 + 0.8282477531331041 x8 - 0.8282477531331041 x9
      - 0.621185814849828 x11 + 0.20706193828327601 x12
      - 0.20706193828327601 x14 - 0.41412387656655203 x16
      + 0.41412387656655203 x17 + 0.621185814849828 x18 + QCV1
       = -0.5526582740246372
 c35: QCV1 - QCV2  = 2.414736402766418
 c36: 1.4142135623730951 x1 - QCV3  = 0
 c37: - 0.4221068126374527 x2 + 0.4221068126374527 x7 + 0.21105340631872635 x10
      + 0.4221068126374527 x11 - 0.6331602189561791 x12
      - 0.4221068126374527 x15 - 0.4221068126374527 x16
      - 0.21105340631872635 x17 + 0.6331602189561791 x18
      + 0.4221068126374527 x19 + 0.6331602189561791 x22
      + 0.4221068126374527 x24 + QCV4  = 3.400595071481024
 c38: QCV4 - QCV5  = 2.3690686102687932
 c39: - 30.39189189189191 x23 + x47 >= -17.21621621621623
 c40: 20.53125000000001 x30 + x49 <= 20.53125000000001
 c41: x17 - 11.500000000000004 x31 >= -12.500000000000004
 c42: - 30.392857142857174 x32 + x50 >= -30.392857142857174
 c43: x21 + 24.91666666666667 x33 <= 23.91666666666667
 c44: - 32.69736842105268 x34 + x51 >= -32.69736842105268
 c45: - 36.16935483870973 x35 + x52 >= -36.16935483870973
 c46: x26 + 50.750000000000014 x36 <= 47.750000000000014
 c47: x37 + 2.000000000000007 x39 <= 2.000000000000007
 c48: x38 - 2.000000000000007 x39 <= 0
 c49: x40 + 4 x42 <= 4
 c50: x41 - x42 <= 0
 c51: - 2.414736402766418 QCV1 - 2.414736402766418 QCV2
      + 2.9999999999999996 QL0 + QL1 <= 0
 c52: - 2.3690686102687932 QCV4 - 2.3690686102687932 QCV5
      + 2.0000000000000004 QL0 + QL2 <= 0
 qc0: [ x2 ^2 + QCV0 ^2 - QCV1 ^2 + QCV2 ^2 ] <= 0
 qc1: [ x7 ^2 + QCV3 ^2 - QCV4 ^2 + QCV5 ^2 ] <= 0
 i1:  x19 = 1 -> x46  = -5.828571428571429
 i2:  x23 = 1 -> x47 >= 13.175675675675675
 i3:  x24 = 1 -> x48  = -5.333333333333333
 i4:  x30 = 1 -> x49 <= 0
 i5:  x31 = 1 -> x17 >= -1
 i6:  x32 = 1 -> x50 >= 0
 i7:  x33 = 1 -> x21 <= -1
 i8:  x34 = 1 -> x51 >= 0
 i9:  x35 = 1 -> x52 >= 0
 i10: x36 = 1 -> x26 <= -3
Bounds
 0 <= x1 <= 3
 0 <= x2 <= 3
 0 <= x3 <= 3
-3 <= x4 <= -1
-2 <= x6 <= 1
-3 <= x7 <= -1
-3 <= x8 <= -1
-2 <= x9 <= 2
-3 <= x10 <= -1
-2 <= x11 <= 1
-1 <= x12 <= 3
-1 <= x13 <= 4
-1 <= x14 <= 4
-2 <= x15 <= 5
-1 <= x16 <= 2
-12.500000000000004 <= x17 <= -1.0000000000000002
 0 <= x18 <= 2.0000000000000004
 0 <= x19 <= 1
 0 <= x20 <= 6
-1 <= x21 <= 23.91666666666667
 0 <= x22 <= 4.000000000000001
 0 <= x23 <= 1
 0 <= x24 <= 1
 0 <= x25 <= 8
 1.4999999999999858 <= x26 <= 47.750000000000014
 0 <= x28 <= 1
 0 <= x29 <= 1
 0 <= x30 <= 1
 0 <= x31 <= 1
 0 <= x32 <= 1
 0 <= x33 <= 1
 0 <= x34 <= 1
 0 <= x35 <= 1
 0 <= x36 <= 1
 0 <= x37 <= 2.000000000000007
 0 <= x38 <= 2.000000000000007
 0 <= x39 <= 1
 0 <= x40 <= 4
 0 <= x41 <= 1
 0 <= x42 <= 1
-35.31428571428573 <= x46 <= 12.685714285714312
-17.21621621621623 <= x47 <= 29.864864864864906
-33.77777777777781 <= x48 <= 29.740740740740776
 0 <= x49 <= 20.53125000000001
-30.392857142857174 <= x50 <= 0
-32.69736842105268 <= x51 <= 0
-36.16935483870973 <= x52 <= 0
 0 <= Rg3 <= 3
 0 <= Rg6 <= 3
 0 <= QCV0 <= 5.196152422706633
 0 <= QCV1 <= 10.83574833155555
-2.414736402766418 <= QCV2 <= 8.421011928789135
 0 <= QCV3 <= 4.2426406871192865
 0 <= QCV4 <= 12.053784730548806
-2.3690686102687932 <= QCV5 <= 9.684716120280015
Binaries
 x19 x23 x24 x28 x29 x30 x31 x32 x33 x34 x35 x36 x39 x42
Generals
 x1 x2 x3 x4 x6 x7 x8 x9 x10 x11
End
)";
// Includes the objective's constant -3, because it is compared with the solver's reported value
// and not with the sum over the columns alone.
constexpr double kOptimum = -64.63727549;

// Largest violation of the bounds and linear rows by x, each row against
// its own size.
double linear_violation(ZLMENVptr env, ZLMLPptr lp, const std::vector<double>& x) {
    const int m = ZLMgetnumrows(env, lp), n = ZLMgetnumcols(env, lp);
    // Sizes start at 1, so a row with only small terms is measured absolutely and the later
    // division never has a zero divisor.
    std::vector<double> lb(n), ub(n), rhs(m), act(m, 0.0), size(m, 1.0);
    std::vector<char> sense(m);
    ZLMgetlb(env, lp, lb.data(), 0, n - 1);
    ZLMgetub(env, lp, ub.data(), 0, n - 1);
    ZLMgetrhs(env, lp, rhs.data(), 0, m - 1);
    ZLMgetsense(env, lp, sense.data(), 0, m - 1);
    double v = 0.0;
    std::vector<int> ind(m + 1);
    // A column has at most one entry per row, so m places hold any column; the extra one keeps the
    // buffers non-empty even when there are no rows.
    std::vector<double> val(m + 1);
    for (int j = 0; j < n; ++j) {
        // Bounds are measured absolutely, unlike the rows. Inside its bounds a column gives two
        // values that are zero or negative, and v stays as it was. For x17 at exactly -1 the
        // second difference is about 2.2e-16, far below the 1e-6 the test allows.
        v = std::max(v, std::max(lb[j] - x[j], x[j] - ub[j]));
        int cnt = 0, surplus = 0, beg = 0;
        // The matrix is read one column at a time, so row activities are complete only after the
        // whole loop; that is why the rows are judged in a second loop. One start index is enough
        // for the single column j..j.
        ZLMgetcols(env, lp, &cnt, &beg, ind.data(), val.data(), m + 1, &surplus, j, j);
        for (int k = 0; k < cnt; ++k) {
            act[ind[k]] += val[k] * x[j];
            // Keeps the largest single term and not the activity, since terms can cancel: in c15,
            // x20 = 2 and x28 = 1 give activity 0, but the row's size is 2.
            size[ind[k]] = std::max(size[ind[k]], std::fabs(val[k] * x[j]));
        }
    }
    for (int i = 0; i < m; ++i) {
        // The right-hand side counts towards the size as well. In c13, whose right-hand side is
        // 51000, a miss of 0.01 therefore counts as at most about 2e-7.
        const double a = act[i], b = rhs[i], s = std::max(size[i], std::fabs(b));
        // An inequality counts only on its violated side, as slack gives a negative value that the
        // maximum drops; an equality counts in both directions. The model's rows use just these
        // three senses.
        if (sense[i] == 'L') v = std::max(v, (a - b) / s);
        if (sense[i] == 'G') v = std::max(v, (b - a) / s);
        if (sense[i] == 'E') v = std::max(v, std::fabs(a - b) / s);
    }
    return v;
}

// Writes the model to a temporary file, solves it, then checks the answer in independent ways: the
// status, the objective against the known optimum, the point against bounds and linear rows, its
// integrality, and the objective recomputed from the point.
TEST(MiqcpRoundedNodeBounds, ANodeWhoseBoundsCrossByRoundingIsNotClosedInfeasible) {
    const std::string file = testing::TempDir() + "miqcp_rounded_node_bounds.lp";
    if (FILE* f = std::fopen(file.c_str(), "w")) {
        std::fputs(kModel, f);
        // Closing flushes the text to disk, which must happen before the solver reads the file by
        // its path.
        std::fclose(f);
    }
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_EQ(status, 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
    // Both gaps are far tighter than the comparison below: a relative gap of 1e-9 allows about
    // 6.5e-8 here, while the objective may differ by about 6.5e-5. Stopping early within the gap
    // cannot by itself fail the test.
    ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-9);
    ZLMsetdblparam(env, ZLM_PARAM_EPAGAP, 1e-9);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "rounded");
    ASSERT_EQ(ZLMreadcopyprob(env, lp, file.c_str(), "LP"), 0);
    ASSERT_EQ(ZLMmipopt(env, lp), 0);
    const int stat = ZLMgetstat(env, lp);
    // An infeasible verdict stops the test here and prints its status code, before any solution is
    // asked for. Optimal within tolerance is accepted too, because the gaps are not zero.
    ASSERT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
    double z = 0;
    ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
    EXPECT_NEAR(z, kOptimum, 1e-6 * std::fabs(kOptimum));
    const int n = ZLMgetnumcols(env, lp);
    std::vector<double> x(static_cast<std::size_t>(n)), c(static_cast<std::size_t>(n));
    std::vector<char> ctype(static_cast<std::size_t>(n));
    ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, n - 1), 0);
    ASSERT_EQ(ZLMgetobj(env, lp, c.data(), 0, n - 1), 0);
    ASSERT_EQ(ZLMgetctype(env, lp, ctype.data(), 0, n - 1), 0);
    EXPECT_LE(linear_violation(env, lp, x), 1e-6);
    double offset = 0, value = 0;
    // The constant term is not part of any column's coefficient, so it is fetched separately.
    // Without it the recomputed value would be off by 3.
    ASSERT_EQ(ZLMgetobjoffset(env, lp, &offset), 0);
    for (int j = 0; j < n; ++j) {
        value += c[j] * x[j];
        if (ctype[j] == 'B' || ctype[j] == 'I') {
            // An expectation and not an assertion, so the loop goes on and reports every
            // fractional column by its index.
            EXPECT_NEAR(x[j], std::round(x[j]), 1e-5) << j;
        }
    }
    // Ties the reported objective to the returned point: a correct value paired with a different
    // solution would fail here even though the comparison with the optimum passed.
    EXPECT_NEAR(value + offset, z, 1e-6 * std::fabs(z));
    // The problem was created in the environment, so it is freed before the environment closes.
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    std::remove(file.c_str());
}

}  // namespace
