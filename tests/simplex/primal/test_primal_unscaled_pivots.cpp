// Unscaled, a column's entries keep the spread of the rows they meet, and
// so do the entries of the basis inverse times a column: on the model below
// (entries from 1e-12 to 1.8e5, solved with scaling off) the first phase
// met a pivot of 1.8e-9 beside a largest entry of 6.4e-4 in its column, a
// real one, and refused it for its absolute size; the run stopped at a sum
// of infeasibilities of 0.07 and answered its best point (6). The primal
// now reaches the optimum the dual finds, on a point that meets the model.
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

struct answer {
    int status = 0;
    double value = 0.0;
};

answer solve(bool primal) {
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
    std::fputs(kSpreadColumns, f);
    std::fclose(f);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "unscaled_pivots");
    EXPECT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    std::remove(path.c_str());
    EXPECT_EQ(primal ? ZLMprimopt(env, lp) : ZLMdualopt(env, lp), 0);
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
    const answer dual = solve(false);
    ASSERT_EQ(dual.status, ZLM_STAT_OPTIMAL);
    const answer primal = solve(true);
    // Without the mend: 6.
    ASSERT_EQ(primal.status, ZLM_STAT_OPTIMAL);
    EXPECT_NEAR(primal.value, dual.value, 1e-6 * (1.0 + std::fabs(dual.value)));
}

}  // namespace
}  // namespace zelmo::test
