// An optimal end of the dual simplex meets the caller's feasibility
// tolerance in the caller's units, also when the run loosened its own
// tolerance near the end to the error of its factor. The problem has a row
// of coefficients near 1e-12 equal to -4.9e-11 next to rows with terms of
// 1e4, solved without scaling: the run once widened its tolerance to 4e-6,
// measured its answer against that, and called optimal a point that missed
// the tiny row by 2.9e-6.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

// The text goes through a file and the LP reader, so the run gets exactly these doubles. Row c23
// is the tiny one, and c3 has coefficients near 1e-11 as well. Columns x41 to x45 each appear in a
// single equality row with coefficient -1, and so act as that row's slack within their bounds:
// with x41 in [0, 1], the other terms of c7 may lie from its right-hand side up to 1 above it. A
// changed digit can send the run down another pivot path, away from the case under test.
const char* const kTinyRowLp = R"LP(\ENCODING=ISO-8859-1

Minimize
 obj: - 0.00009000000000000002 x1 - 15.00309139988 x2 + 30 x3
      - 21.999640000120003 x4 + 24 x5 + 995.003 x6 + 40048.0042 x7 - 38.3024 x8
      - 4.9946 x10 - 19.9813 x11 + 14.01499887 x12 - 44.9999139 x13 + 0.01 x14
      - 1.026999997 x15 + 17.999730000099998 x16 + 0.000029999840000000003 x17
      - 26.985240060160002 x18 + 0.00006010000000000001 x19 - 48.00018 x20
      - 15.00000019998 x21 - 199997.00000140004 x22 - 6.000479999999999e-7 x23
      + 3.000089999860002 x24 + 4.00000000024 x25 + 1.99481 x26
      - 60.99984997 x27 + 17.00011999994 x28 + 0.008992599999999129 x29
      + 15.15 x30 + 0.0036600000600000007 x31 - 7.99994 x32
      - 0.0024000000000000002 x34 - 3.50000000014 x35 - 10.00699806 x36
      - 1.9957999999999991 x37 + 6.000087 x38 - 25.999400000014003 x39
      + 1830.6489490000001 x40 + 30
Subject To
 c1:  0.0005 x2 - 0.0005 x6 - 0.0007 x7 + 0.0004 x8 - 0.0005 x10 - 0.0007 x11
      + 0.0009000000000000001 x26 - 0.0006000000000000001 x31 + 0.0004 x34
      - 0.0007 x37 - 0.0001 x39 + 0.0002 x40 <= 0.0074
 c2:  - 0.007 x3 + 0.000001 x9 + 3 x14 - x18 + 0.5 x20 + 0.01 x21 + 8 x23 - x27
      + 3 x30 + 5 x37 - 0.003 x40 <= 5.500001
 c3:  - 6e-11 x2 + 6e-11 x4 - 4.9999999999999995e-11 x16 + 8e-11 x17
      + 8e-11 x18 - 1e-11 x21 + 6.999999999999999e-11 x24 + 3e-11 x28
      - 3e-11 x31 + 6.999999999999999e-11 x35  = 7.499999999999998e-10
 c4:  - 0.00008 x1 - 3 x2 + 0.00005 x4 + x7 - 5e-7 x13 + 8e-11 x25 + 1e-8 x27
      - 6 x28 + 0.05 x30 + 0.00009 x32 - 9 x39 >= 1.099324949919999
 c5:  - 7 x2 - 30 x6 - 0.30000000000000004 x9 + 0.08 x11 + 3e-12 x13
      + 0.0001 x20 - 0.000007 x28 + 0.04 x33 - 0.00006000000000000001 x37
      - 5 x38 <= -9.099485999969993
 c6:  4 x1 - 1e-12 x3 + 0.03 x10 + 0.6000000000000001 x21 + 4 x26 - 3 x32
      - 0.001 x39 >= 72.999999999995
 c7:  - 3 x5 + 6 x8 - 3 x16 + 8 x20 + 2 x21 + 8e-12 x23 - 5 x24 + 0.000001 x29
      - 9e-8 x36 - 0.000009 x38 + 9e-12 x39 - 300 x40 - x41
       = -1489.999962270008
 c8:  - 0.005 x11 - 0.005 x12 + 0.008 x15 - 0.005 x18 - 0.003 x29
      + 0.009000000000000001 x36 - x42  = -3.988
 c9:  7e-7 x2 + 6e-7 x12 + 1e-7 x21 + 7e-7 x22 + 3e-7 x23 + 7e-7 x29 - 7e-7 x36
      + 5e-7 x40 - x43  = 4.0000055
 c10: 5 x1 - 7 x5 + 7 x16 + 2 x17 - 8 x21 + 5 x25 + 5 x31 + 3 x32 - 9 x37
      - 5 x40 >= -71
 c11: - 6 x3 - 8000 x7 + 10 x13 + 0.0006000000000000001 x15 + 40000 x22 + 8 x27
      - 2 x29 + 2 x36 - 5 x37 - 6e-7 x38 <= -31648.318809624
 c12: - x6 + 6 x7 + x12 + 2e-8 x19 - 2 x29 - 0.30000000000000004 x35 - 6 x37
      + 8e-12 x39 >= 18.79999994
 c13: 2 x4 - 7 x28 - 3 x30 + 0.05 x36 + 0.07 x40 <= 23.5
 c14: - 0.00005 x1 + 0.000030000000000000004 x2 + 0.00009 x16
      + 0.000030000000000000004 x18 - 0.000030000000000000004 x24
      - 0.00007000000000000001 x26 - 0.00004 x28 - 0.00002 x31
      <= -0.0009400000000000002
 c15: 200 x3 - 400 x8 + 100 x15 + 100 x17 + 300 x29 + 700 x32 - 900 x33
      - 700 x35 - 600 x39  = -3300
 c16: x3 - 2e-11 x10 + 7 x12 + 9 x21 - 5e-12 x22 + 0.01 x23 + 5 x26
      - 0.00009 x28 - 7 x32 - x33 + 6 x34 - x44  = 124.99018000000001
 c17: 2 x2 - 0.00007000000000000001 x4 - 0.0008 x10 + 5 x11 - 4 x12 + 8e-7 x13
      - 1e-9 x15 + 9 x24 + 7 x27 - 9 x40 <= 25.999657998000004
 c18: - 5 x1 + 7 x2 + 5 x3 - 70000 x5 - 4 x7 + 3.0000000000000004e-9 x15
      + 3e-7 x23 - 4 x24 + 5e-8 x25 + 1e-8 x30 + x31 - 4 x34 + 0.002 x35
      + 9 x36 + x39 + 6e-11 x40 <= 69994.0079996763
 c19: - 90000 x4 + 10000 x16 - 40000 x21 + 90000 x23 + 10000 x24 - 20000 x33
      - 80000 x37 - x45  = -639999
 c20: 6 x5 + 1000 x6 + 0.7000000000000001 x8 - 7 x10 - 0.0005 x11 + 7e-8 x12
      + 0.01 x14 - x15 - 6.000000000000001e-8 x18 - 4e-11 x22 - 6 x38
       = 15.98849988
 c21: - 5 x4 + 5 x7 - 9 x18 + 0.00002 x19 - 2 x32 + 0.09 x36 + 4 x38 + 2 x40
      >= -22.73006
 c22: 6e-10 x2 + 30000 x4 + 1e-10 x18 + 80000 x19 - 5 x21 - 100 x25 + 5 x26
      - 7 x27 - 3 x30 + 8e-7 x37 >= -89855.9999999968
 c23: 3e-12 x4 - 3e-12 x6 - 5e-12 x14 - 8e-12 x15 + 5e-12 x16 - 3e-12 x19
      - 7e-12 x20 - 8e-12 x35 + 4e-12 x37 + 2e-12 x40
       = -4.9000000000000005e-11
 c24: 0.000030000000000000004 x13 + 0.00001 x17 - 0.00005 x18
      - 0.00006000000000000001 x20 + 0.00005 x27 - 0.00007000000000000001 x32
      + 0.00001 x38 + 0.00005 x40  = 0.00010000000000000005
Bounds
      x1 >= 4
-2 <= x2 <= 6
      x3 >= 5
      x4 >= 5
-2 <= x5 <= 2
      x7 Free
-2 <= x8 <= 0
-1 <= x9 <= 3
 3 <= x11 <= 6
-1 <= x12 <= 0
 4 <= x13 <= 10
      x14 Free
-5 <= x15 <= 2
      x16 >= -1
      x17 = -4
-2 <= x18 <= 2
      x19 = -3
      x20 >= 5
 0 <= x21 <= 6
 0 <= x22 <= 5
      x23 >= -4
 1 <= x24 <= 9
      x25 >= -2
 5 <= x26 <= 8
-5 <= x27 <= 0
      x28 >= -2
      x29 = 2
 2 <= x30 <= 6
      x31 >= -2
-4 <= x32 <= 0
      x33 = -1
      x34 >= 1
 0 <= x35 <= 4
      x36 = 3
-1 <= x37 <= 1
      x38 = -4
 0 <= x39 <= 8
      x40 = 5
 0 <= x41 <= 1
 0 <= x42 <= 5
-6 <= x43 <= 0
      x44 = 0
-4 <= x45 <= 0
End
)LP";

// Each test gets its own environment, problem and copy of the LP text on disk, so parameters set
// in one test do not carry over to the next.
class DualUserTolerance : public ::testing::Test {
protected:
    void SetUp() override {
        int status = 0;
        env_ = ZLMopenZELMO(&status);
        // The handle decides here, not status. A failed assertion leaves SetUp at once and the
        // test body is not run, but TearDown still is.
        ASSERT_NE(env_, nullptr);
        lp_ = ZLMcreateprob(env_, &status, "tiny_row");
        ASSERT_NE(lp_, nullptr);
        path_ = ::testing::TempDir() + "dual_user_tolerance.lp";
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // file is complete before the test reads it. A named stream still open at that point could
        // leave part of the text in its buffer.
        std::ofstream(path_) << kTinyRowLp;
    }
    void TearDown() override {
        // The problem is freed through the environment it was created in, so this has to come
        // before the environment is closed.
        ZLMfreeprob(env_, &lp_);
        ZLMcloseZELMO(&env_);
        std::remove(path_.c_str());
    }
    // Both handles start at null because TearDown passes them on even when SetUp stopped before
    // setting them.
    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
    std::string path_;
};

// The largest violation of a row or bound of the problem as read, each
// relative to 1 + the sum of its terms' sizes + |rhs|.
double worst_miss(ZLMENVptr env, ZLMLPptr lp, const std::vector<double>& x) {
    const int m = ZLMgetnumrows(env, lp), n = ZLMgetnumcols(env, lp);
    std::vector<double> lb(n), ub(n), rhs(m), rng(m);
    std::vector<char> sense(m);
    ZLMgetlb(env, lp, lb.data(), 0, n - 1);
    ZLMgetub(env, lp, ub.data(), 0, n - 1);
    ZLMgetrhs(env, lp, rhs.data(), 0, m - 1);
    ZLMgetsense(env, lp, sense.data(), 0, m - 1);
    // Starting from 0 means that sides met with room to spare, whose quotients are negative, leave
    // no trace: a point that meets everything gives 0.
    double worst = 0;
    for (int j = 0; j < n; ++j) {
        // A bound is measured against its own size only: x2 at -2.000003 under its lower bound of
        // -2 gives 3e-6 / 3 = 1e-6. Free columns such as x7 and x14 skip both tests.
        if (lb[j] > -ZLM_INFBOUND) {
            worst = std::max(worst, (lb[j] - x[j]) / (1 + std::fabs(lb[j])));
        }
        if (ub[j] < ZLM_INFBOUND) {
            worst = std::max(worst, (x[j] - ub[j]) / (1 + std::fabs(ub[j])));
        }
    }
    for (int i = 0; i < m; ++i) {
        double act = 0, terms = 0;
        for (int j = 0; j < n; ++j) {
                // Reset for every column, so a query that writes nothing adds nothing to the row.
                double a = 0;
            ZLMgetcoef(env, lp, i, j, &a);
            // The sizes are summed apart from the activity because terms can cancel: 1e4 and -1e4
            // give an activity of 0 but terms of 2e4, and rounding grows with the latter.
            act += a * x[j], terms += std::fabs(a * x[j]);
        }
        // The 1 keeps the measure nearly absolute for the tiny row, where a miss of 2.9e-6 stays
        // about 2.9e-6. A row whose terms add up to 1e4 may be off by about 1e-2 before it reaches
        // 1e-6.
        const double scale = 1 + terms + std::fabs(rhs[i]);
        // An equality row passes both tests, so a miss in either direction counts; a 'G' row is
        // tested only from below and an 'L' row only from above.
        if (sense[i] != 'L') worst = std::max(worst, (rhs[i] - act) / scale);
        if (sense[i] != 'G') worst = std::max(worst, (act - rhs[i]) / scale);
    }
    return worst;
}

TEST_F(DualUserTolerance, OptimumMeetsTheCallersTolerance) {
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, path_.c_str(), nullptr), 0);
    // Presolve and scaling are off so that the dual simplex works on the rows as read, in the
    // caller's units, with the tiny coefficients left as they are.
    ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0);
    ZLMsetintparam(env_, ZLM_PARAM_SCAIND, -1);
    ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1);
    // A return of 0 says only that the call went through; how the run ended is read from the
    // status.
    ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
    const int stat = ZLMgetstat(env_, lp_);
    // Optimal, or the weaker claim that the point misses the unscaled rows.
    ASSERT_TRUE(stat == ZLM_STAT_OPTIMAL || stat == ZLM_STAT_OPTIMAL_INFEAS) << stat;
    std::vector<double> x(ZLMgetnumcols(env_, lp_));
    // The last index is inclusive, hence the size less one.
    ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, (int)x.size() - 1), 0);
    // Only a claim of plain optimality is held to the tolerance, since the other accepted status
    // already admits a miss. The point is measured here from the problem's own rows and bounds,
    // not from residuals the solver reports.
    if (stat == ZLM_STAT_OPTIMAL) {
        EXPECT_LE(worst_miss(env_, lp_, x), 1e-6);
    }
}

}  // namespace
