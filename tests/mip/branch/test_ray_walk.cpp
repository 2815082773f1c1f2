// A MIQP whose optimal face holds an integral ray of zero cost: x37 and x38
// have opposite entries and opposite costs, both unbounded above, so every
// division on one of them is answered by a shift of both along the ray. The
// node at bound 58.8194 loses one child and keeps the other at the same
// bound one step further out, for ever (the incumbent 59.5546875 is the
// optimum: capping x38 returns it at once). The search must end, with the
// optimum or an honest failure that keeps its incumbent, never by hanging
// (here: never at the deterministic limit set far above what it needs).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

constexpr const char* kModel = R"(Minimize
 obj: - 3 x18 - 2 x19 - x10 - 3 x36 + 2 x31 + 0 x32 - 3 x33 + x35 + 5 x37
      - 5 x38 + 2 x39 + [ 4 x19 ^2 + 5 x10 ^2 + 7 x31 ^2 + 7 x32 ^2 ] / 2
Subject To
 r42: - x18 - 3 x10 + x36 + 3 x35 + 4 x39 <= -3
 r43: x19 - 4 x36 + 5 x33 - 5 x34 + 3 x37 - 3 x38 - 2 x41 = 0
Bounds
      x18 = 4
-2 <= x19 <= 4
      x10 = 6
-1 <= x36 <= 3
-2 <= x31 <= 3
      x32 >= 1
 0 <= x33 <= 1
 0 <= x34 <= 5
 0 <= x35 <= 1
      x37 >= -2
      x38 >= -3
      x41 >= 0
Generals
 x31 x37 x38 x41
End
)";
constexpr double kOptimum = 59.5546875;

// Objective of the model at x, computed from the model's data by name.
double objective_at(const std::vector<double>& x, const std::vector<std::string>& names) {
    auto v = [&](const char* n) {
        for (std::size_t j = 0; j < names.size(); ++j)
            if (names[j] == n) return x[j];
        ADD_FAILURE() << "no column " << n;
        return 0.0;
    };
    return -3 * v("x18") - 2 * v("x19") - v("x10") - 3 * v("x36") + 2 * v("x31") - 3 * v("x33") + v("x35") +
           5 * v("x37") - 5 * v("x38") + 2 * v("x39") +
           0.5 * (4 * v("x19") * v("x19") + 5 * v("x10") * v("x10") + 7 * v("x31") * v("x31") +
                  7 * v("x32") * v("x32"));
}

class RayWalk : public ::testing::TestWithParam<int> {};

TEST_P(RayWalk, SearchEndsWithTheOptimumOrAnHonestFailure) {
    const std::string file = testing::TempDir() + "ray_walk_" + std::to_string(GetParam()) + ".lp";
    if (FILE* f = std::fopen(file.c_str(), "w")) {
        std::fputs(kModel, f);
        std::fclose(f);
    }
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_EQ(status, 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, GetParam());
    // The mended search needs a few hundred ticks; the walk never ends.
    ZLMsetdblparam(env, ZLM_PARAM_DETTILIM, 1500.0);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "ray");
    ASSERT_EQ(ZLMreadcopyprob(env, lp, file.c_str(), "LP"), 0);
    std::remove(file.c_str());
    ASSERT_EQ(ZLMmipopt(env, lp), 0);
    const int stat = ZLMgetstat(env, lp);
    EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL || stat == ZLMMIP_FAIL_FEAS) << stat;

    const int n = ZLMgetnumcols(env, lp);
    std::vector<double> x(static_cast<std::size_t>(n));
    ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, n - 1), 0);
    std::vector<std::string> names;
    for (int j = 0; j < n; ++j) {
        char buf[32];
        char* p = nullptr;
        int surplus = 0;
        ASSERT_EQ(ZLMgetcolname(env, lp, &p, buf, sizeof buf, &surplus, j, j), 0);
        names.emplace_back(p);
    }
    // The incumbent holds the model: bounds, integrality and both rows.
    double lb[64], ub[64];
    ASSERT_LE(n, 64);
    ASSERT_EQ(ZLMgetlb(env, lp, lb, 0, n - 1), 0);
    ASSERT_EQ(ZLMgetub(env, lp, ub, 0, n - 1), 0);
    for (int j = 0; j < n; ++j) {
        EXPECT_GE(x[j], lb[j] - 1e-6) << names[j];
        EXPECT_LE(x[j], ub[j] + 1e-6) << names[j];
    }
    auto v = [&](const char* nm) {
        for (int j = 0; j < n; ++j)
            if (names[j] == nm) return x[j];
        return 0.0;
    };
    for (const char* nm : {"x31", "x37", "x38", "x41"}) EXPECT_NEAR(v(nm), std::round(v(nm)), 1e-6) << nm;
    EXPECT_LE(-v("x18") - 3 * v("x10") + v("x36") + 3 * v("x35") + 4 * v("x39"), -3 + 1e-6);
    EXPECT_NEAR(v("x19") - 4 * v("x36") + 5 * v("x33") - 5 * v("x34") + 3 * v("x37") - 3 * v("x38") - 2 * v("x41"),
                0.0, 1e-6);
    double z = 0;
    ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
    EXPECT_NEAR(objective_at(x, names), z, 1e-6);
    // Every status here holds the optimum as its incumbent.
    EXPECT_NEAR(z, kOptimum, 1e-6);
    // A failed search claims no more than the bound it had.
    double bound = 0;
    ASSERT_EQ(ZLMgetbestobjval(env, lp, &bound), 0);
    EXPECT_LE(bound, kOptimum + 1e-6);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

INSTANTIATE_TEST_SUITE_P(Threads, RayWalk, ::testing::Values(1, 2));

// A MILP whose optimal face holds the integral ray x1 - 1, x4 + 1 (zero
// cost, every row kept): the relaxation's bound -80 lies on it, the
// optimum -75.8 needs x1 + x4 integral, which no division of x1 or x4
// alone brings about. The walk leaves a third node open beside its own
// two and is shared by two pairs of search controls, each seeing every
// other step: it must still be seen as a walk and end (here: never at the
// node limit set far above what the mended search needs; one thread ran
// into it while only a tree of the walk's own two nodes counted).
constexpr const char* kBesideModel = R"(Minimize
 obj: - x0 - 5 x1 + x2 + 5 x3 - 5 x4 - x5 + 5 x6 + 3 x7 - 2 x8 + 3 x9 - 3 x10
Subject To
 r18: - x0 - 2 x1 - 3 x3 + 3 x10 >= -19
 r17: - 5 x1 - 5 x4 + x5 - 5 x7 + x10 - Rgr17  = -51
 r15: 5 x2 - 3 x6 - 4 x8 + 5 x9 - 5 x10 <= 4
 r16: 5 x0 + 4 x1 - 5 x4 - 5 x5 - 4 x7 + 5 x9 + 4 x10 <= 28
Bounds
 4 <= x0 <= 7
 -Inf <= x1 <= 3
 0 <= x2 <= 2
-4 <= x3 <= 2
      x4 Free
 -Inf <= x5 <= 1
 -Inf <= x6 <= 4
 4 <= x7 <= 8
-2 <= x8 <= 3
      x9 = 1
 0 <= x10 <= 1
 0 <= Rgr17 <= 1
Generals
 x0 x1 x2 x4 x5 x6 x8 x10
End
)";
constexpr double kBesideOptimum = -75.8;

class RayWalkBeside : public ::testing::TestWithParam<int> {};

TEST_P(RayWalkBeside, WalkWithANodeLeftOpenEnds) {
    const std::string file = testing::TempDir() + "ray_walk_beside_" + std::to_string(GetParam()) + ".lp";
    if (FILE* f = std::fopen(file.c_str(), "w")) {
        std::fputs(kBesideModel, f);
        std::fclose(f);
    }
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_EQ(status, 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, GetParam());
    // The mended search ends within about 50,000 nodes; the walk passes
    // any limit.
    ZLMsetlongparam(env, ZLM_PARAM_NODELIM, 150000);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "beside");
    ASSERT_EQ(ZLMreadcopyprob(env, lp, file.c_str(), "LP"), 0);
    std::remove(file.c_str());
    ASSERT_EQ(ZLMmipopt(env, lp), 0);
    const int stat = ZLMgetstat(env, lp);
    EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL || stat == ZLMMIP_FAIL_FEAS) << stat;

    const int n = ZLMgetnumcols(env, lp);
    ASSERT_LE(n, 16);
    std::vector<double> x(static_cast<std::size_t>(n));
    ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, n - 1), 0);
    std::vector<std::string> names;
    for (int j = 0; j < n; ++j) {
        char buf[32];
        char* p = nullptr;
        int surplus = 0;
        ASSERT_EQ(ZLMgetcolname(env, lp, &p, buf, sizeof buf, &surplus, j, j), 0);
        names.emplace_back(p);
    }
    auto v = [&](const char* nm) {
        for (int j = 0; j < n; ++j)
            if (names[j] == nm) return x[j];
        return 0.0;
    };
    // The incumbent holds the model as written above: bounds, integrality,
    // the rows (r17 through its range column) and the objective.
    const double lo[] = {4, -1e30, 0, -4, -1e30, -1e30, -1e30, 4, -2, 1, 0};
    const double up[] = {7, 3, 2, 2, 1e30, 1, 4, 8, 3, 1, 1};
    double xs[11];
    for (int j = 0; j < 11; ++j) {
        const std::string nm = "x" + std::to_string(j);
        xs[j] = v(nm.c_str());
        EXPECT_GE(xs[j], lo[j] - 1e-6) << nm;
        EXPECT_LE(xs[j], up[j] + 1e-6) << nm;
    }
    for (int j : {0, 1, 2, 4, 5, 6, 8, 10}) EXPECT_NEAR(xs[j], std::round(xs[j]), 1e-6) << "x" << j;
    const double range = v("Rgr17");
    EXPECT_GE(range, -1e-6);
    EXPECT_LE(range, 1 + 1e-6);
    EXPECT_GE(-xs[0] - 2 * xs[1] - 3 * xs[3] + 3 * xs[10], -19 - 1e-6);
    EXPECT_NEAR(-5 * xs[1] - 5 * xs[4] + xs[5] - 5 * xs[7] + xs[10] - range, -51, 1e-6);
    EXPECT_LE(5 * xs[2] - 3 * xs[6] - 4 * xs[8] + 5 * xs[9] - 5 * xs[10], 4 + 1e-6);
    EXPECT_LE(5 * xs[0] + 4 * xs[1] - 5 * xs[4] - 5 * xs[5] - 4 * xs[7] + 5 * xs[9] + 4 * xs[10], 28 + 1e-6);
    double z = 0;
    ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
    EXPECT_NEAR(-xs[0] - 5 * xs[1] + xs[2] + 5 * xs[3] - 5 * xs[4] - xs[5] + 5 * xs[6] + 3 * xs[7] - 2 * xs[8] +
                    3 * xs[9] - 3 * xs[10],
                z, 1e-6);
    EXPECT_NEAR(z, kBesideOptimum, 1e-6);
    double bound = 0;
    ASSERT_EQ(ZLMgetbestobjval(env, lp, &bound), 0);
    EXPECT_LE(bound, kBesideOptimum + 1e-6);
    EXPECT_LT(ZLMgetnodecnt(env, lp), 150000);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

INSTANTIATE_TEST_SUITE_P(Threads, RayWalkBeside, ::testing::Values(1, 2));

}  // namespace
