// Sifting on a badly scaled LP (entries from 1e-10 to 6e4, scaling off,
// presolve on): the second phase's work LP was answered infeasible, the
// first phase then found points, and the two handed the same columns back
// and forth at an unchanged objective until the time limit (11). After a
// few such returns the full problem is solved from the basis reached, and
// the answer is the optimum the dual simplex finds, on the model's rows.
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

constexpr const char* kPhasesInTurn = R"(Minimize
 obj: 1999.999999995965 x1 - 0.00003599989999969466 x2 - 159998.000006 x4
      - 589.9999968144999 x12 - 28.0000000003 x13 - 16004.0000000003 x16
      - 32 x18 - 8.9976 x19 + 1.9999999106 x20 - 0.000030000004999999998 x21
      - 1.0000000007 x24 + 1804 x26 - 0.32 x28 + 4199.9999999991 x36
Subject To
 c2:  500 x1 - 4000 x16 - 8 x18 - 0.08 x28  = 21542.84
 c4:  1e-10 x2 + 5e-10 x12 - 3e-10 x13 - 3e-10 x16 + 6e-10 x20
      - 7.000000000000001e-10 x24 - 9e-10 x36 >= 6.199999999999999e-9
 c5:  0.01 x20 + 1e-7 x21 - 6 x24 - 60000 x26  = 59980.079967599995
 c6:  100 x12 - 300 x26 - 700 x36  = -1800
 c7:  1e-9 x1 - 3 x2 + 40000 x4 - 8e-7 x12 + 7 x13 + x16
      - 0.0006000000000000001 x19  = 119993.000600003
 c9:  - 900 x12 + 7 x18 + 5e-8 x36  = -253.99999995
 c11: 0.000006 x2 + 0.000001 x4 + 0.0000049999999999999996 x21 <= -0.000047
 c17: - 3 x19 >= 3
 c18: - 2 x2  = -9
Bounds
 -Inf <= x1 <= 4
      x2 >= 2
 1 <= x4 <= 5
      x12 Free
      x13 >= -3
      x16 >= -5
      x18 Free
      x19 Free
 0 <= x20 <= 8
      x21 Free
-3 <= x24 <= 4
      x26 >= -1
      x36 >= 1
End
)";

struct answer {
    int status = 0;
    double value = 0.0;
};

answer solve(bool sifting) {
    answer out;
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    EXPECT_NE(env, nullptr);
    if (env == nullptr) return out;
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
    ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, sifting ? 1 : 0);
    // Without the mend the run ends only here.
    ZLMsetdblparam(env, ZLM_PARAM_TILIM, 5.0);
    const std::string path = "/tmp/zelmo_sift_phases_" + std::to_string(getpid()) + ".lp";
    std::FILE* f = std::fopen(path.c_str(), "w");
    EXPECT_NE(f, nullptr);
    if (f == nullptr) return out;
    std::fputs(kPhasesInTurn, f);
    std::fclose(f);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "sift_phases");
    EXPECT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    std::remove(path.c_str());
    EXPECT_EQ(sifting ? ZLMsiftopt(env, lp) : ZLMdualopt(env, lp), 0);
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

TEST(SiftPhaseReturns, WorkLpsThatTradeColumnsEndOnTheFullProblem) {
    const answer dual = solve(false);
    ASSERT_EQ(dual.status, ZLM_STAT_OPTIMAL);
    const answer sift = solve(true);
    ASSERT_EQ(sift.status, ZLM_STAT_OPTIMAL);
    EXPECT_NEAR(sift.value, dual.value, 1e-6 * (1.0 + std::fabs(dual.value)));
}

}  // namespace
}  // namespace zelmo::test
