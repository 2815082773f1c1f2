// Unscaled, a column's entries keep the spread of the rows they meet, and
// so do the entries of the basis inverse times a column: on the model below
// (entries from 1e-12 to 1.8e5, solved with scaling off) the first phase
// met a pivot of 1.8e-9 beside a largest entry of 6.4e-4 in its column, a
// real one, and refused it for its absolute size; the run stopped at a sum
// of infeasibilities of 0.07 and answered its best point (6). The primal
// now reaches the optimum the dual finds, on a point that meets the model.
//
// A pivot may also make the basis singular to the factor: on the second
// model the free column x8 (entries near 1e-9, nearly parallel to x5's)
// enters by a small pivot whose step of 2.5e13 pays 7.3e6, the factor
// finds the new basis singular and pushes x8 straight back out, phase 1
// restores the point, and x8 enters again, until the singularity limit
// ended both simplex methods in error 1256. The optimum (265659.3218, with
// x8 at 2.5e13) needs that basis, which the factor refuses at the default
// singularity tolerance; the run now ends on its best basis without a
// verdict, or at the optimum.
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

constexpr const char* kSpreadColumns = R"(Maximize
 obj: 792.0003 x2 + 239971.800000001 x3 + 4.0000012 x4 + 1.027999995 x6
      - 3198.988 x7 + 2391.984014 x8 - 271700 x9 + 54884.000999992 x10
      + 2095.0000018 x11 - 12.998799994009 x13 + 637.9999982 x14
      - 3199.0366 x15 + 209991.964 x16 - 15.999997309000001 x17
      - 1602.952000016 x18 - 33
Subject To
 c2:  50 x2 - 800 x6 - 5 x7 + 3 x8  = 3960
 c4:  - 9 x8 - 6 x11 >= 23
 c5:  - 4 x2 + 30000 x7 - 50000 x8 + 1e-12 x11 + 3000 x13 - 4 x15
      >= -56708.40000000001
 c10: x3 - 5 x10 - 2 x16 + 0.01 x18 <= -7.98
 c12: 0.2 x3 - 0.5 x4 + 0.1 x8 + 0.8 x13 + 0.9 x16 - 0.5 x17
       = 1.0999999999999996
 c14: - 0.008 x3 + x4 + 4 x6 + 8e-9 x10 + 1e-8 x13 - 3 x14 + 30000 x15
      - 0.2 x16 <= 89980.59200004401
 c15: - 6 x4 + 7 x8 - 2e-12 x10 - 8 x11 + 8 x17  = 41.999999999994
 c31: - 200 x2 + 800 x7 - 600 x8 + 500 x9 + 600 x10 + 800 x15 + 400 x18  = 5100
 c32: - 160000 x3 + 180000 x9 - 40000 x10 - 140000 x16 - x22  = 680002
Bounds
      x2 = -1
      x3 >= 1
      x4 >= -5
      x6 >= -5
-2 <= x7 <= 6
-4 <= x8 <= 3
 0 <= x9 <= 3
      x10 >= 3
      x11 >= -4
      x13 = 2
      x14 = -1
 3 <= x15 <= 7
      x16 >= -3
      x17 >= -3
-3 <= x22 <= 0
End
)";

// A warm re-solve's model of lp_random_roads 215945 (a column deleted, one
// added), as the library writes it.
constexpr const char* kUndonePivot = R"(Maximize
 obj: - 68.6 x1 + 15961.00360012 x2 + 599.9946 x3 - 19.0000000036 x4
      - 8.99999999991 x5 + 119996.00032 x6 + 6 x7 + 8.1e-9 x8
      - 51.0029999982 x9 - 4 x10 - 56 x11 + 79.99999999639999 x12
      - 41.199999999999996 x13 + 1220 x14 - 18.0048 x15
      - 10.000200000000001 x16 - 2.999991999964 x17 - 15.9958 x18 + 0 x19
      + 3 x20 - 100 x21 - x22
Subject To
 c1:  - 6 x1 + 3.0000000000000004e-8 x2 - 9e-10 x4 + 0.00008 x6 - 5 x9 + 6 x14
      + 9e-12 x17 + 100 x21 <= 281.52032633980065
 c2:  9 x12 - 9 x13 - 2 x16 + 2 x22 <= -80
 c3:  - 0.30000000000000004 x1 + 8000 x2 - 8 x4 + 9e-10 x9 - 2 x10
      + 0.000004 x17 <= -15985.6999639946
 c4:  - 4 x1 - x5 + 9e-10 x8 - 3 x9 - 4e-10 x12 - 2 x15 + x22 <= -14.9999999995
 c5:  0.0006000000000000001 x2 - 0.0009000000000000001 x3 - 0.0005 x9
      - 0.0008 x15 + 0.0007 x18 + x22  = -0.0043
 c6:  0.9 x4 - 0.5 x13 - 0.30000000000000004 x14 - 0.2 x16 - 0.9 x18 - x23
       = -3.5
 c7:  - 8 x2 - 8 x11 + 7 x12 + 0.02 x13 - 0.00004 x16 - 3 x18 - 100 x21
      <= -235.82016
 c8:  - x1 + 200 x3 + 3e-11 x5 + 40000 x6 + 2 x7 - 4 x11 - 0.1 x13 + 400 x14
      - x24  = 159227.09999999992
 c9:  12 x1 + 3 x5 - 2.7e-9 x8 + 9 x9 + 1.2e-9 x12 + 6 x15 >= 39.9999999985
 c10: - 24 x2 - 24 x11 + 21 x12 + 0.06 x13 - 0.00012000000000000002 x16 - 9 x18
      - 300 x21  = -707.46048
 c11: 0.0012000000000000001 x2 - 0.0018000000000000002 x3 - 0.001 x9
      - 0.0016 x15 + 0.0014 x18 <= -0.0086
 c12: 12 x1 + 3 x5 - 2.7e-9 x8 + 9 x9 + 1.2e-9 x12 + 6 x15 - 4 x22
      <= 39.9999999985
 c13: 12 x1 + 3 x5 - 2.7e-9 x8 + 9 x9 + 1.2e-9 x12 + 6 x15 + x22
      >= 43.9999999985
Bounds
-2 <= x1 <= -1
-3 <= x2 <= 2
      x3 >= -4
      x4 >= -1
-3 <= x5 <= 4
-3 <= x6 <= 4
      x7 >= 3
      x8 Free
      x9 >= 5
      x10 >= -3
      x11 >= -4
      x12 >= 1
 4 <= x13 <= 10
 2 <= x15 <= 3
 4 <= x16 <= 10
 5 <= x17 <= 9
      x18 >= -4
-2 <= x19 <= 0
-1 <= x20 <= 3
      x21 Free
 0 <= x23 <= 3
 0 <= x24 <= 5
End
)";

struct answer {
    int rc = 0;
    int status = 0;
    double value = 0.0;
};

answer solve(const char* model, bool primal) {
    answer out;
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    EXPECT_NE(env, nullptr);
    if (env == nullptr) return out;
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
    ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
    const std::string path = "/tmp/zelmo_unscaled_pivots_" + std::to_string(getpid()) + ".lp";
    std::FILE* f = std::fopen(path.c_str(), "w");
    EXPECT_NE(f, nullptr);
    if (f == nullptr) return out;
    std::fputs(model, f);
    std::fclose(f);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "unscaled_pivots");
    EXPECT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    std::remove(path.c_str());
    out.rc = primal ? ZLMprimopt(env, lp) : ZLMdualopt(env, lp);
    out.status = ZLMgetstat(env, lp);
    if (out.status == ZLM_STAT_OPTIMAL) {
        ZLMgetobjval(env, lp, &out.value);
        const lptest::lp_model_data data(env, lp);
        std::vector<double> x(data.n);
        EXPECT_EQ(ZLMgetx(env, lp, x.data(), 0, data.n - 1), 0);
        EXPECT_LE(data.row_violation(x), 1e-6);
        EXPECT_LE(data.bound_violation(x), 1e-6);
    }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return out;
}

TEST(PrimalUnscaledPivots, APivotSmallOnlyInAbsoluteSizeIsTaken) {
    const answer dual = solve(kSpreadColumns, false);
    ASSERT_EQ(dual.rc, 0);
    ASSERT_EQ(dual.status, ZLM_STAT_OPTIMAL);
    const answer primal = solve(kSpreadColumns, true);
    ASSERT_EQ(primal.rc, 0);
    // Without the mend: 6.
    ASSERT_EQ(primal.status, ZLM_STAT_OPTIMAL);
    EXPECT_NEAR(primal.value, dual.value, 1e-6 * (1.0 + std::fabs(dual.value)));
}

TEST(PrimalUnscaledPivots, APivotTheFactorUndoesEndsTheRunWithoutError) {
    for (bool primal : {true, false}) {
        SCOPED_TRACE(primal ? "primal" : "dual");
        const answer a = solve(kUndonePivot, primal);
        // Without the mend: error 1256 from both.
        ASSERT_EQ(a.rc, 0);
        ASSERT_TRUE(a.status == ZLM_STAT_OPTIMAL || a.status == ZLM_STAT_NUM_BEST) << a.status;
        if (a.status == ZLM_STAT_OPTIMAL) {
            EXPECT_NEAR(a.value, 265659.3218, 1e-3);
        }
    }
}

}  // namespace
}  // namespace zelmo::test
