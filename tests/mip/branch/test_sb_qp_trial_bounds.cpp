// The QP simplex trials of strong branching on a quadratic objective end on
// a complementary basis whose value no dual check backs. On this random
// draw (a column of range 4e-6 with a cost of -3e6 and entries of 4e10 and
// 1e-7 beside it, an SOS2 and a piecewise-linear row) the trial of the down
// child of x2 at node 1 claimed -43.3 where that child holds the optimum at
// -50.140625; filed with that bound, the child left the tree with the
// first incumbent below it, and -48.4375 was proved optimal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "zelmo/zelmo.h"

namespace {

constexpr const char* kDraw = R"(\Problem name: drawn
Minimize
 obj: 5 x1 + 5 x2 + 5 x3 - 4 x4 - 3000000 x5 - 5 x6 + 5 x7 + x8 + 4 x9 + 4 x10
      - 4 x11 + [ 2 x2 ^2 + 3 x3 ^2 ] / 2
Subject To
 c1: - 4 x1 + 3 x2 - 2 x3 - 2 x4 + 2 x6 - 2 x7 + 2 x8 - x9 + x10 <= 13
 c2: - 40000000000 x5 - 20000 x6 + 20000 x7 - 30000 x8 - 10000 x9 - 20000 x10
     <= -222500
 c3: - 4 x4 + 1e-7 x5 + 3 x6 + 3 x8 - 4 x9 - Rgc3  = 12.2500000000002
 c4: x1 + 2 x2 - 2 x3 + 3 x4 + 4000000 x5 + 4 x7 + x8 - 4 x9 - 4 x11 - Rgc4
      = 10.5
Bounds
-3 <= x1 <= -1
-3 <= x2 <= -1
-3 <= x3 <= -1
-2 <= x4 <= 3
 0 <= x5 <= 0.000004
 0 <= x6 <= 4
 0 <= x7 <= 2
 0 <= x8 <= 5
 0 <= x9 <= 5
 2 <= x10 <= 4
-100 <= x11 <= 100
 0 <= Rgc3 <= 4
 0 <= Rgc4 <= 3
Generals
 x1 x2 x3 x10
Semi-Continuous
 x10
SOS
 s1: S2 ::  x6 : 1  x7 : 2  x8 : 3  x9 : 4
Pwl
 #0: x11 = x2 -1 (0, 0) 1
End
)";

// By enumeration: -50.140625 at x = (-1, -2, -3, -0.0625, 4e-6, 4,
// 0.421875, 0, 0, 0, 2).
constexpr double kOptimum = -50.140625;

TEST(SbQpTrialBounds, AChildTheTrialOverratesStaysInTheTree) {
    char path[] = "/tmp/sb_qp_trial_bounds_XXXXXX.lp";
    const int fd = mkstemps(path, 3);
    ASSERT_GE(fd, 0);
    const std::string text(kDraw);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    const struct {
        const char* name;
        std::vector<std::pair<int, int>> params;
    } settings[] = {
        {"defaults", {}},
        {"presolve off", {{ZLM_PARAM_PREIND, 0}}},
    };
    for (const auto& s : settings) {
        SCOPED_TRACE(s.name);
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_THREADS, 1), 0);
        for (const auto& [id, v] : s.params) ASSERT_EQ(ZLMsetintparam(env, id, v), 0);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "draw");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, path, nullptr), 0);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
        const int n = ZLMgetnumcols(env, lp);
        ASSERT_EQ(n, 13);
        std::vector<double> x(n);
        double z = 0;
        ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, n - 1), 0);
        ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
        // The objective at the point, from the draw's own terms.
        const double c[11] = {5, 5, 5, -4, -3e6, -5, 5, 1, 4, 4, -4};
        double v = 0.5 * (2 * x[1] * x[1] + 3 * x[2] * x[2]);
        for (int j = 0; j < 11; ++j) v += c[j] * x[j];
        EXPECT_NEAR(v, z, 1e-5 * 50);
        // The equality rows, each in its own units.
        EXPECT_NEAR(-4 * x[3] + 1e-7 * x[4] + 3 * x[5] + 3 * x[7] - 4 * x[8] - x[11], 12.25, 1e-6 * 13);
        EXPECT_NEAR(x[0] + 2 * x[1] - 2 * x[2] + 3 * x[3] + 4e6 * x[4] + 4 * x[6] + x[7] - 4 * x[8] - 4 * x[10] -
                        x[12],
                    10.5, 1e-6 * 17);
        EXPECT_NEAR(z, kOptimum, 1e-6 * 51);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
    std::remove(path);
}

}  // namespace
