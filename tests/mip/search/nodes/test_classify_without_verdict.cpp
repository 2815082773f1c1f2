// A relaxation that ends on its best point without a verdict bounds
// nothing. On this random draw (a mixed-integer QP with indicators, entries
// from 1e-7 to 1e6) the root relaxation, after the aggressive cut rounds
// with presolve off, ended so at -25.73; its point was integral, became the
// incumbent and closed the root at its own objective, while the relaxation
// held the optimum at -26.28.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "zelmo/zelmo.h"

namespace {

constexpr const char* kDraw = R"(\Problem name: drawn
Minimize
 obj: - 3 x1 - 2 x2 - 4 x3 + 4 x4 + 5 x5 - 4 x7 - 5 x9 + [ 3 x1 ^2 ] / 2
Subject To
 c1: 10000 x1 + 40000 x2 - 30000 x4 + 20000 x5 - 40000 x8 + 40000 x9 - Rgc1
     = -110000
 c2: - 4 x4 + 4 x5 + 1e-7 x6 - x7 - 2 x8 + 4 x9 >= -0.99999999999985
 c3: - x1 + 3 x5 - 1000000 x6 - x7 - 4 x9 >= -12.5
 c4: x9 <= 2
 c5: - 2 x2 + 2 x4 - 2 x5 + 4 x7 - x8 - x9 >= 0
 c6: x10 + x11 >= 1
 i1: x7 = 0 -> - 3 x1 - 2 x2 + 2 x3 + x5 - 2 x6 <= 14.999997
 i2: x8 = 0 -> - 4 x1 - x3 - 4 x7  = -7
 i3: x10 = 1 -> - 2 x2 + 2 x4 - 2 x5 + 4 x7 - x8 - x9 <= 0
 i4: x11 = 1 -> x9 >= 2
Bounds
 0 <= x1 <= 3
-3 <= x2 <= -1
 0 <= x3 <= 3
-2 <= x4 <= 4
-2 <= x5 <= 6
 0 <= x6 <= 0.000003
 0 <= x7 <= 1
 0 <= x8 <= 1
-100 <= x9 <= 100
 0 <= x10 <= 1
 0 <= x11 <= 1
 0 <= Rgc1 <= 10000
Binaries
 x7 x8 x10 x11
Generals
 x1 x2 x3
End
)";

// By enumeration: -26.2777778 at x1..x9 = (0, -3, 3, -1/9, -7/6, 0, 1, 1, 2).
constexpr double kOptimum = -26.277777777777778;

TEST(ClassifyWithoutVerdict, ARootEndedWithoutAVerdictDoesNotCloseTheSearch) {
    char path[] = "/tmp/classify_without_verdict_XXXXXX.lp";
    const int fd = mkstemps(path, 3);
    ASSERT_GE(fd, 0);
    const std::string text(kDraw);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    // The aggressive cut and heuristic settings of the random-draw bench.
    const std::vector<std::pair<int, int>> aggressive = {
        {ZLM_PARAM_COVERS, 3},       {ZLM_PARAM_GUBCOVERS, 2}, {ZLM_PARAM_FLOWCOVERS, 2},   {ZLM_PARAM_CLIQUES, 3},
        {ZLM_PARAM_FRACCUTS, 2},     {ZLM_PARAM_MIRCUTS, 2},   {ZLM_PARAM_FLOWPATHS, 2},    {ZLM_PARAM_DISJCUTS, 3},
        {ZLM_PARAM_IMPLBD, 2},       {ZLM_PARAM_LOCALIMPLBD, 3}, {ZLM_PARAM_ZEROHALFCUTS, 2}, {ZLM_PARAM_MCFCUTS, 2},
        {ZLM_PARAM_LANDPCUTS, 3},    {ZLM_PARAM_HEURFREQ, 1},  {ZLM_PARAM_RINSHEUR, 1},     {ZLM_PARAM_FPHEUR, 1},
        {ZLM_PARAM_PROBE, 3},        {ZLM_PARAM_PREIND, 0}};
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_THREADS, 1), 0);
    for (const auto& [id, v] : aggressive) ASSERT_EQ(ZLMsetintparam(env, id, v), 0);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "draw");
    ASSERT_EQ(ZLMreadcopyprob(env, lp, path, nullptr), 0);
    std::remove(path);
    ASSERT_EQ(ZLMmipopt(env, lp), 0);
    const int stat = ZLMgetstat(env, lp);
    EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
    const int n = ZLMgetnumcols(env, lp);
    ASSERT_EQ(n, 12);
    std::vector<double> values(n);
    double z = 0;
    ASSERT_EQ(ZLMgetx(env, lp, values.data(), 0, n - 1), 0);
    ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
    // The reader numbers the columns as they first appear; x holds them as
    // the draw names them (x1..x11, then Rgc1).
    std::vector<char*> names(n);
    std::vector<char> store(16 * n);
    int surplus = 0;
    ASSERT_EQ(ZLMgetcolname(env, lp, names.data(), store.data(), static_cast<int>(store.size()), &surplus, 0, n - 1),
              0);
    std::vector<double> x(n, NAN);
    for (int j = 0; j < n; ++j) {
        const std::string name(names[j]);
        const int k = name == "Rgc1" ? 11 : std::stoi(name.substr(1)) - 1;
        ASSERT_TRUE(k >= 0 && k < n) << name;
        x[k] = values[j];
    }
    // The objective and the rows at the point, from the draw's own terms.
    const double v = -3 * x[0] - 2 * x[1] - 4 * x[2] + 4 * x[3] + 5 * x[4] - 4 * x[6] - 5 * x[8] + 1.5 * x[0] * x[0];
    EXPECT_NEAR(v, z, 1e-6 * 27);
    const double feas = 1e-6;
    EXPECT_NEAR(1e4 * x[0] + 4e4 * x[1] - 3e4 * x[3] + 2e4 * x[4] - 4e4 * x[7] + 4e4 * x[8] - x[11], -110000,
                feas * 110000);
    EXPECT_GE(-4 * x[3] + 4 * x[4] + 1e-7 * x[5] - x[6] - 2 * x[7] + 4 * x[8], -1 - feas * 5);
    EXPECT_GE(-x[0] + 3 * x[4] - 1e6 * x[5] - x[6] - 4 * x[8], -12.5 - feas * 13);
    EXPECT_GE(-2 * x[1] + 2 * x[3] - 2 * x[4] + 4 * x[6] - x[7] - x[8], -feas * 5);
    EXPECT_GE(x[9] + x[10], 1 - feas);
    EXPECT_NEAR(z, kOptimum, 1e-6 * 27);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

}  // namespace
