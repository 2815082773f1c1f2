// An optimal answer on an unscaled model must not hide a ray behind a tiny
// column: x14 is free with cost 0 and one entry of 1e-9 in c2, where x23
// (cost -5, no upper bound) has -4. Raising x23 by one and x14 by 4e9
// keeps c2 and gains 5, so the LP is unbounded; the cold runs stopped
// optimal at 5.75 because x14's reduced cost, -1.25e-9, is inside the
// optimality tolerance, though in the unit of x14's own entry it is -1.25.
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

constexpr const char* kTinyColumnRay = R"(Minimize
 obj: - x1 + 5 x2 + 0 x3 + 4 x4 + 0 x5 + 0 x6 + 2 x7 + 0 x8 + x9 + 0 x10
      + 0 x11 + 0 x12 - 2 x13 + 0 x15 + 0 x16 + 0 x17 + 5 x18 + 0 x19 + 0 x20
      + 0 x21 + 4 x22 - 5 x23 + 43
Subject To
 c1:  = 0
 c2: - 8e-9 x2 + 3.0000000000000004e-9 x9 + 1e-9 x14 - 4 x23 >= -1.000000015
 c3: - 5 x7 >= -2
 c4: >= 0
Bounds
 -Inf <= x1 <= -4
      x2 = 0
      x4 = 0
-2 <= x5 <= 3
      x6 = 2
      x7 >= -4
-5 <= x8 <= 1
      x9 = -4
 -Inf <= x10 <= -5
      x11 = -2
 -Inf <= x12 <= -3
 2 <= x13 <= 8
      x14 Free
 -Inf <= x15 <= -2
      x16 >= -5
 0 <= x17 <= 7
 0 <= x18 <= 4
      x19 = -1
      x22 >= -3
End
)";

// Bounded: x8 (cost 1.6e-9, no upper bound) has one entry of 8e-10 in the
// equality c7, improving by 5e-3 in its own unit, but raising it lowers x5
// (entry 1000) by 8e-13 per unit, and x5 sits at its lower bound -2 within
// 1e-12; that block must not be passed over as rounding.
constexpr const char* kTinyColumnBlocked = R"(Maximize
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
End
)";

struct tiny_case {
    const char* name;
    bool primal;
};

class TinyColumnRays : public ::testing::TestWithParam<tiny_case> {};

TEST_P(TinyColumnRays, AColdRunDoesNotStopOptimalOnARayThroughATinyColumn) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
    ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
    const std::string path = "/tmp/zelmo_tiny_column_rays_" + std::to_string(getpid()) + ".lp";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(kTinyColumnRay, f);
    std::fclose(f);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "tiny_column_rays");
    ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    std::remove(path.c_str());
    ASSERT_EQ(GetParam().primal ? ZLMprimopt(env, lp) : ZLMdualopt(env, lp), 0);
    // Without the mend both runs answered 1 (optimal, 5.75).
    const int stat = ZLMgetstat(env, lp);
    EXPECT_EQ(stat, ZLM_STAT_UNBOUNDED);
    if (stat == ZLM_STAT_UNBOUNDED) {
        std::vector<double> ray(static_cast<std::size_t>(ZLMgetnumcols(env, lp)));
        ASSERT_EQ(ZLMgetray(env, lp, ray.data()), 0);
        // The ray raises x14 and x23 as 4e9 to 1.
        int x14 = -1, x23 = -1;
        ASSERT_EQ(ZLMgetcolindex(env, lp, "x14", &x14), 0);
        ASSERT_EQ(ZLMgetcolindex(env, lp, "x23", &x23), 0);
        ASSERT_GT(ray[x14], 0.0);
        EXPECT_NEAR(ray[x23] / ray[x14], 2.5e-10, 1e-13);
    }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

TEST_P(TinyColumnRays, ATinyColumnBlockedByABoundedBasicColumnOpensNoRay) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
    ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
    const std::string path = "/tmp/zelmo_tiny_column_blocked_" + std::to_string(getpid()) + ".lp";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(kTinyColumnBlocked, f);
    std::fclose(f);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "tiny_column_blocked");
    ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    std::remove(path.c_str());
    ASSERT_EQ(GetParam().primal ? ZLMprimopt(env, lp) : ZLMdualopt(env, lp), 0);
    ASSERT_EQ(ZLMgetstat(env, lp), ZLM_STAT_OPTIMAL);
    double value = 0.0;
    ASSERT_EQ(ZLMgetobjval(env, lp, &value), 0);
    EXPECT_NEAR(value, -3955.99976256, 1e-6);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

// Bounded, presolved and sifted unscaled: the finishing primal's optimum has
// tiny free columns nonbasic (x38 with one entry 1e-10 in an equation), and
// the ray search answered a direction that raises x29 by 1 and x24 by 3e-11
// for a gain of 1.2e-9 while it breaks c11 (one entry -6e-12 on x29) and
// c6 (1e-10 on x38) by the whole of their terms: no ray, yet the optimum
// was overturned to unbounded. Only a direction that holds every row to
// the rounding of its own terms overturns an optimum.
constexpr const char* kTinyColumnsNoRay = R"(Maximize
 obj: 179961.42000120002 x1 + 54.000001999999995 x2 - 211.9999999994 x3 + 26 x4
      - 1.8799985200049998 x5 - 5.2 x6 + 38.999999998208004 x7
      + 23.999999982 x8 + 99.93979 x9 - 7 x10 + 256 x11 + 7.120000300000001 x12
      - 7.27 x13 + 1.820000779999999 x14 + 0.004002337299999992 x15
      + 156.0000021 x16 + 6.022700000000001e-8 x17 - 12.99997 x18
      + 222.99999994 x19 + 375 x20 + 120.8400000009 x21 - 2.24000174 x22
      - 7 x23 + 35.00000018 x24 + 18.51999970008 x25 - 18.36 x26
      + 99996.0001500005 x27 - 39.9999999994 x28 - 6e-12 x29 - 38.505 x30
      - 11.460000430000001 x31 + 119987.00000034469 x32 + 1.060051 x33
      + 4.030000312688 x34 - 1.9999994621 x35 + 1.00027036 x36 + 29974 x37
      + 21.00009 x39 + 202.0000000024 x40 - 10.999999339998 x41
      - 34960.9999997 x42 - 6.15979993 x43
Subject To
 c1:  4e-7 x1 + 1e-7 x4 + 3e-7 x5 + 5e-7 x8 - 5e-7 x12 + 4e-7 x14 + 3e-7 x20
      + 2e-7 x24 + 7e-7 x40 - 7e-7 x43 <= 1.0000062
 c2:  7 x2 - 6.000000000000001e-9 x8 + x11 + 0.04 x12 - 0.09 x13 + 9e-12 x17
      + 0.005 x30 - 0.000003 x33 - 3 x39 - 7 x41 <= 7.374987987999997
 c3:  90000 x1 - 90 x3 + 0.4 x6 + 0.2 x14 + x19 + 4 x23 + 9e-8 x24 + 4e-11 x25
      + 60000 x32 + x33 - x44  = -599829.9999999998
 c4:  0.5 x4 - 20 x5 - 2000 x23 + 3 x26 + 8 x31 - 0.000009 x32 <= 7886.500036
 c5:  x7 - 3 x12 - 9 x16 + 4 x25 - 6 x28 - 6 x30 - 0.09 x33 - 2e-12 x34 + 7 x42
      <= 69.64
 c6:  8 x8 - 9 x11 + 9 x23 - 9 x30 + 9 x37 + 1e-10 x38 - 3 x40 - x45
       = -40.9999999999
 c7:  10 x7 + 60 x11 + 50 x16 + 60 x19 + 40 x20 + 30 x21 + 40 x40 <= 370.8
 c8:  2 x1 + 6 x6 + 9 x8 - 100 x9 + 2 x13 - 2e-10 x17 - 0.30000000000000004 x21
      - x35 - 9 x37 >= -791.49
 c9:  6 x10 + 3 x12 + 5e-10 x27 - 8 x32 + 0.03 x34 + 30000 x37 + 10 x41
      <= -119926
 c10: 800 x7 + 9 x16 - 6 x18 + 2e-9 x23 + 1e-8 x27 - 5 x28 <= 2386.999999992
 c11: 3 x5 + 8e-12 x7 + 30 x8 + x11 - x15 + 3 x18 + 2 x19 - 6e-12 x29 - 2 x39
      + x40 + 7e-8 x43 - x46  = 92.999999860024
 c12: 20000 x4 - 6.000000000000001e-8 x6 + 6e-10 x10 + 6 x16
      - 7.000000000000001e-9 x26 <= 20006.0000000204
 c13: - 0.5 x4 + 0.4 x5 + 0.4 x7 + 0.4 x8 - 0.6000000000000001 x10 + 0.2 x12
      + 0.1 x21 - 0.6000000000000001 x22 + 0.1 x23 - 0.2 x31
      - 0.30000000000000004 x40 - 0.8 x42  = -6.500000000000001
 c14: 8 x9 + 4 x10 - 1e-9 x16 + x30 - 6 x33 - 5 x35 + 0.2 x42
       = 29.199999998999996
 c15: 1e-9 x7 + 4.9999999999999995e-11 x12 + 500 x13 - 8 x21 + 8 x22
      - 6e-11 x29 - 8 x32 + 2 x39 <= 2721.60000000294
 c16: - 0.07 x1 - 0.02 x5 + 0.01 x9 - 0.07 x14 - 0.09 x21 + 0.04 x22 + 0.08 x25
      + 0.06 x26 - 0.08 x30 - 0.09 x31 >= -4.57
 c17: - 6 x14 - 8 x15 + 6 x19 + 4 x22 - 8 x27 - x33 + 5 x37  = -56
 c18: 0.00007000000000000001 x9 - 0.00001 x18 - 0.00005 x27 - 0.00002 x33
      - 0.00009 x36 >= 0.00046
 c19: 5e-8 x12 - 7e-8 x14 - 6.000000000000001e-8 x15 + 1e-8 x17 - 1e-8 x19
      + 1e-8 x22 - 3.0000000000000004e-8 x31 + 6.000000000000001e-8 x32
      + 9e-8 x35 + 6.000000000000001e-8 x36 + 1e-8 x41
      <= -4.7000000000000005e-7
 c20: 1e-12 x5 + 2 x14 + 5e-8 x31 + 2e-9 x32 - 6.000000000000001e-8 x34 + 6 x37
      - 7 x39 + x43 >= -11.999999957993001
 c21: 4e-7 x1 + 5e-7 x5 + 4e-7 x14 + 9e-7 x15 + 7e-7 x16 - 6e-7 x22 + 2e-7 x41
      + 1e-7 x42 <= 0.000007600000000000001
 c22: 7 x1 - 4e-7 x2 - 7 x4 + x5 - 3 x14 + 3 x18 - 3 x20 + 6 x23 - 7 x24
      + 6.000000000000001e-8 x25 - 20000 x27 + 1e-9 x32 - 2e-9 x34 - 7 x40
      + 7000 x42 >= 40685.67999906492
 c23: - 4 x4 - 1e-8 x5 - 4 x10 - 5 x12 - 2 x14 + 5 x16 - 8 x19 + 100 x20
      - 9 x26 - 2 x37 + 3 x40 + 1e-12 x41 + 0.0001 x43 - x47
       = 533.9997999300031
 c24: 2 x1 - 5 x10 + 2 x15 + x36 + 0.00009 x39 - x48  = -16.00018
 c25: 2e-10 x3 - 6e-10 x7 - 9e-10 x15 + 3e-10 x21 + 2e-10 x28 - 1e-10 x32
      + 9e-10 x34 - 7.000000000000001e-10 x35 + 8e-10 x40
      <= -1.3099999999999998e-8
 c26: - 0.0009000000000000001 x9 + 0.0005 x18 - 0.0005 x36 + 0.0004 x42
      + 0.0006000000000000001 x43 <= 2.995
 c27: - 9 x2 + 8 x3 - 3 x11 - 8 x12 + 2 x13 - 0.001 x15 - 3 x23 + 3 x31
      + 0.1 x33 + 0.04 x43 - x49  = 4.314
 c28: - x28 <= -2
 c29: 2 x7 - x11  = 4
Bounds
      x1 >= -5
      x2 = 3
      x3 Free
      x4 >= -1
 5 <= x5 <= 11
      x6 = -1
      x7 >= 3
-2 <= x8 <= 3
      x9 >= 5
      x10 >= 4
      x11 >= 2
      x12 >= -4
 0 <= x13 <= 8
      x14 >= 2
      x15 >= 5
      x16 >= -2
      x17 = 0
      x18 = 2
 4 <= x20 <= 6
      x21 Free
      x22 >= 1
      x23 = -4
      x24 >= -1
      x25 = 4
 3 <= x26 <= 7
-3 <= x27 <= 1
-3 <= x28 <= 2
      x29 Free
-3 <= x30 <= -2
      x31 Free
-4 <= x32 <= 0
 4 <= x33 <= 9
-1 <= x34 <= 7
 5 <= x35 <= 6
-4 <= x36 <= 0
-4 <= x37 <= 1
      x38 Free
      x39 >= -2
-3 <= x40 <= -1
      x41 Free
-2 <= x42 <= 6
      x43 >= -2
 0 <= x44 <= 1
 0 <= x45 <= 1
-6 <= x46 <= 0
-6 <= x47 <= 0
      x48 = 0
 0 <= x49 <= 6
End
)";

TEST(TinyColumnRaysSifted, ADirectionBreakingRowsByTheirOwnTermsOverturnsNoOptimum) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
    ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, 1);
    const std::string path = "/tmp/zelmo_tiny_columns_no_ray_" + std::to_string(getpid()) + ".lp";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(kTinyColumnsNoRay, f);
    std::fclose(f);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "tiny_columns_no_ray");
    ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    std::remove(path.c_str());
    ASSERT_EQ(ZLMsiftopt(env, lp), 0);
    // Without the mend: 2 (unbounded).
    ASSERT_EQ(ZLMgetstat(env, lp), ZLM_STAT_OPTIMAL);
    const lptest::lp_model_data data(env, lp);
    std::vector<double> x(data.n), c(data.n);
    ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, data.n - 1), 0);
    ASSERT_EQ(ZLMgetobj(env, lp, c.data(), 0, data.n - 1), 0);
    EXPECT_LE(data.row_violation(x), 1e-6);
    EXPECT_LE(data.bound_violation(x), 1e-6);
    double value = 0.0, cx = 0.0;
    ASSERT_EQ(ZLMgetobjval(env, lp, &value), 0);
    for (int j = 0; j < data.n; ++j) cx += c[j] * x[j];
    EXPECT_NEAR(value, cx, 1e-6 * (1.0 + std::fabs(cx)));
    // The roads agree on -1519110 to within what their points' violations
    // allow (some 28 on this draw).
    EXPECT_NEAR(value, -1519110.0, 30.0);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

INSTANTIATE_TEST_SUITE_P(Runs, TinyColumnRays,
                         ::testing::Values(tiny_case{"Primal", true}, tiny_case{"Dual", false}),
                         [](const ::testing::TestParamInfo<tiny_case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelmo::test
