// An optimal answer on an unscaled model must not hide a ray behind a tiny
// column: x14 is free with cost 0 and one entry of 1e-9 in c2, where x23
// (cost -5, no upper bound) has -4. Raising x23 by one and x14 by 4e9
// keeps c2 and gains 5, so the LP is unbounded; the cold runs stopped
// optimal at 5.75 because x14's reduced cost, -1.25e-9, is inside the
// optimality tolerance, though in the unit of x14's own entry it is -1.25.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

INSTANTIATE_TEST_SUITE_P(Runs, TinyColumnRays,
                         ::testing::Values(tiny_case{"Primal", true}, tiny_case{"Dual", false}),
                         [](const ::testing::TestParamInfo<tiny_case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelmo::test
