// Sifting's final run answers for the caller's model: its unbounded must
// come with a ray that holds there. Unscaled, the bounded model below (its
// entries spread over 1e-9 .. 1e4 within a column) ended sifting with
// status 2 and a ray query that found no direction (1254); the answer now
// falls to the run's best point, a weaker claim (a model with a ray keeps
// its unbounded answer, as the sifting tests show).
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

constexpr const char* kFarSpreadColumns = R"(Minimize
 obj: - 50 x1 + 53.9999846 x2 + 32.20000020018 x3 - 8.000000095999999 x4
      + 12005.00000000018 x5 - 160.00001752 x6 + x7 + 4.000028 x8 + 6e-7 x9
      + 30000 x10 - 6.000004 x11 + x12 + 5.94983799998 x13
      + 266.00000040008996 x14 + 80 x15 + 15960 x16 - 0.99999949994 x17
      - 7999.8 x18 - 2 x19 - 35.00000000027 x20 - 39988.9999987 x21
      + 39992.999972 x22 - 19984.00000035979 x23 + 0.99759976 x24
      - 0.351812 x25 - 44965.0000318 x26 + 35.000000000016 x27
      - 0.400484096 x28 + 2.999984 x29 - 15045.99997224027 x30
      - 15020.00000720027 x31 + 42.999998000000005 x32 - 19905.0000003 x33
      - 15 x34 + 2.0000204 x35 - 798.99999999973 x36
Subject To
 c8:  - 9 x2 + 5 x3 - 1e-7 x9 + 7 x16 + 1000 x18 <= 4999.499999798
 c10: 9.000000000000001e-9 x4 + 500 x18 + 9e-8 x23 - 0.000007 x30
      <= 2499.999957658
 c13: - 0.000004 x2 + 0.000007 x8 + 0.000001 x21 - 0.000007 x22 - 0.000008 x26
      - 0.000004 x29 + 0.000002 x31 + 0.0000049999999999999996 x35 >= -2.000018
 c15: 6e-7 x2 + 2e-7 x3 + 4e-7 x14 + 5e-7 x17 + 2e-7 x26 - 1e-7 x28 + 8e-7 x31
      + 4e-7 x35  = 2.9999999999999967e-7
 c16: 8 x1 - 2000 x5 + 0.5 x13 + x21 + x30 - 7 x32 <= 4023.5
 c18: 6000 x3 + 1000 x13 - 8000 x16 + 4000 x30 + 2000 x32 - 7000 x36 <= 102000
 c22: 3 x20 - 0.03 x25 + 6 x26 - 5 x30 - 4 x31  = -38.21
 c25: 9 x4 - 6 x27 + 0.0005 x28 <= -2.0025000000000004
 c26: - 8000 x21 + 8000 x22 - 4000 x23 - 9000 x26 - 3000 x30 - 3000 x31
      - 4000 x33 >= 51480
 c28: - 7 x6 + 3 x10 - 5e-9 x14 + 8 x21 + 4 x23 - 4 x36 <= -24.99999999
 c30: - 5 x6 + 10000 x10 - 0.00006000000000000001 x13 + 2 x14 - 9e-7 x21
      - 0.0008 x24 + x29 - 5 x34 >= 19982.994460899998
Bounds
 3 <= x1 <= 9
-4 <= x3 <= 4
      x5 = -2
 0 <= x6 <= 4
 5 <= x7 <= 6
      x8 = 1
      x9 Free
-4 <= x10 <= 3
      x11 = 2
      x12 >= -3
-2 <= x13 <= 2
      x14 = -2
      x15 >= 3
-4 <= x16 <= 1
 4 <= x17 <= 6
 -Inf <= x18 <= 5
 2 <= x19 <= 10
      x20 >= 2
      x21 >= -1
 3 <= x22 <= 5
      x23 Free
-1 <= x24 <= 7
 1 <= x25 <= 7
      x26 >= -3
      x27 >= 2
      x28 >= -5
      x29 >= -5
      x30 >= 3
-4 <= x31 <= -1
      x32 >= 3
 1 <= x33 <= 2
      x34 >= -2
      x35 = -5
-5 <= x36 <= -3
 0 <= x37 <= 5
-2 <= x38 <= 0
 0 <= x39 <= 3
End
)";

TEST(SiftUnboundedProof, ABoundedUnscaledModelIsNotAnsweredUnbounded) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1), 0);
    const std::string path = "/tmp/zelmo_sift_ray_" + std::to_string(getpid()) + ".lp";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(kFarSpreadColumns, f);
    std::fclose(f);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "sift_ray");
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    std::remove(path.c_str());
    ASSERT_EQ(ZLMsiftopt(env, lp), 0);
    const int stat = ZLMgetstat(env, lp);
    // Without the mend: status 2, and the ray query 1254.
    EXPECT_NE(stat, ZLM_STAT_UNBOUNDED);
    if (stat == ZLM_STAT_OPTIMAL) {
        double value = 0.0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &value), 0);
        EXPECT_NEAR(value, -1005360.45402, 1e-6 * 1005360.0);
    }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

}  // namespace
}  // namespace zelmo::test
