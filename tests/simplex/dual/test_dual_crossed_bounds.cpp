// A basic column whose bounds cross, met by the dual simplex inside a MIP
// search: on this small model probing tightens a bound at the root, and a
// re-solve there holds a column at 2 - 4e-16 with lower bound 2 and upper
// bound 1. Its excess read on the lower side is a rounding error, which no
// pivot mends and no refactorization changes, while the pricing keys the
// unit above the upper bound and offers the row again: the solve never
// ended. The crossed bounds prove the node infeasible, and the search
// closes at the optimum.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mip/mip_answer_check.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

constexpr const char* kModel = R"(Minimize
 obj: 6 x1 + 2 x2 - 3 x3 + 3 x4 - 4 x6 + 2 x7 + 4 x8 + 6 x9 + 3 x10 + 6 x11
      + x12 - 2 x13 + 2 x15 + 5 x16 + x17 + 5 x18 + 5 x19 + 3 x20 + 5 x21
Subject To
 c1:  x1 + x2 + x3 + x4 + x5 + x6 + x7 <= 8
 c2:  - 3 x1 + x8 <= 0
 c3:  - 2 x4 + x9 <= 0
 c4:  - 4 x7 + x10 <= 0
 c5:  - 2 x2 + x11 <= 0
 c6:  x8 + x9 + x10 + x11 + x12 >= 8
 c7:  x5 + 3 x7 - 2 x9 + x11  = 3
 c8:  2 x3 + x8 + 2 x10 - 2 x12 <= 7
 c9:  3 x2 + 2 x5 + x9 + 2 x10 - x11 >= 12
 c10: - x4 + x14 <= 0
 c11: - 4 x3 + x17 <= 0
 c12: x13 + x14 + x15 + x16 + x17 >= 5
 c13: 2 x13 - 2 x14 - 2 x16 - x17 <= 0
 c14: 3 x2 - x7 - x13 - 2 x14 - 2 x15 - 2 x16 + 2 x17  = 4
 c15: x7 - 2 x13 - x14 - 2 x15 + 2 x16 - x17 >= -10
 c16: - 2 x6 + x18 <= 0
 c17: - 3 x5 + x21 <= 0
 c18: x18 + x19 + x20 + x21 >= 4
 c19: - 3 x6 + x18 - x20 + x21 >= -3
Bounds
 0 <= x1 <= 1
 0 <= x2 <= 2
 0 <= x3 <= 1
 0 <= x4 <= 1
 0 <= x5 <= 1
 0 <= x6 <= 1
 0 <= x7 <= 1
 0 <= x8 <= 6
 0 <= x9 <= 3
 0 <= x11 <= 2
 0 <= x13 <= 3
 0 <= x16 <= 1
 0 <= x18 <= 5
 0 <= x19 <= 5
Binaries
 x3 x4 x5 x6
Generals
 x1 x2 x7
End
)";

TEST(DualCrossedBounds, RootReSolveOnACrossedBoundEndsAndTheSearchCloses) {
    const std::string path = "/tmp/zelmo_crossed_" + std::to_string(getpid()) + ".lp";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(kModel, f);
    std::fclose(f);
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "crossed");
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    std::remove(path.c_str());
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0), 0);
    // Closed in a few hundredths of a second; without the mend the root
    // re-solve runs until this limit stops it at the bound 30.33.
    ASSERT_EQ(ZLMsetdblparam(env, ZLM_PARAM_TILIM, 5.0), 0);
    ASSERT_EQ(ZLMmipopt(env, lp), 0);
    EXPECT_EQ(ZLMgetstat(env, lp), ZLMMIP_OPTIMAL);
    const int n = ZLMgetnumcols(env, lp);
    std::vector<double> x(static_cast<std::size_t>(n));
    ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, n - 1), 0);
    const miptest::mip_answer a = miptest::mip_check_answer(env, lp, x, 30.6);
    EXPECT_TRUE(a.ok) << a.fault << " objective " << a.objective;
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

}  // namespace
}  // namespace zelmo::test
