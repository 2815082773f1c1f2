// A link between a binary and a column read off the binary's two probes:
// the probe's value counts as the column's bound only where no row of the
// column moves by more than the feasibility tolerance between the two, and
// no other column of such a row must move by more than that to make up the
// difference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

// The objective and the values of the named columns of a solved problem.
void read_named(ZLMENVptr env, ZLMLPptr lp, const char* const* names, int count, double* z, double* v) {
    const int n = ZLMgetnumcols(env, lp);
    std::vector<double> all(static_cast<std::size_t>(n), 0.0);
    ASSERT_EQ(ZLMgetobjval(env, lp, z), 0);
    ASSERT_EQ(ZLMgetx(env, lp, all.data(), 0, n - 1), 0);
    for (int k = 0; k < count; ++k) {
        int j = -1;
        ASSERT_EQ(ZLMgetcolindex(env, lp, names[k], &j), 0) << names[k];
        v[k] = all[static_cast<std::size_t>(j)];
    }
}

// Random MIPs of every kind, seed 2089 draw 237, as its LP file has it
// (the ranged rows c1 and c2 written with their range columns). x4, of
// range 4e-6, enters c2, c3 and c5 with -1e6, -2e9 and -2e6. Probing the
// integer x1 (a binary once presolved) drove x4 to 2.0000001e-6 at x1 = 0
// and to its upper bound at x1 = 1; 2.0000001e-6 lay 3.2e-11 above x4's
// lower bound of 1.999968e-6 and was read as that bound, and the link
// made x4 = 1.999968e-6 at x1 = 0 moved c5 by 6.4e-5. The exact optimum,
// -6.00003097 at x1 = x2 = 0, x3 = 1.33e-6, x4 = 2.0000001e-6, x5 = 0,
// x6 = 8e-6, was cut off: the search proved -5.000032, and at a
// feasibility tolerance of 1e-9 presolve called the draw infeasible.
// Points within the tolerances are worth as little as -8.00003.
constexpr const char* kModel = R"(\ENCODING=ISO-8859-1
\Problem name: drawn

Minimize
 obj: 4 x1 - 3 x2 + x3 - 3000000 x4 + 2 x5 - 4 x6
Subject To
 c1: x2 - Rgc1  = -2
 c2: - 1000000 x4 + 4 x6 - Rgc2  = -5.999968000000003
 c3: - 2000 x1 + 1000 x2 - 1000 x3 - 2000000000 x4 - 2000 x5 + 1000 x6
     >= -14999.992
 c4: - 4 x2 - 3 x6  = -0.0000239999999980256
 c5: 4 x1 + 1e-7 x3 - 2000000 x4 + 3 x6  = -3.999976200000001
 c6: x6 >= 0
 c7: - 4 x1 + 3 x3 + 2 x4 + 4 x5 - x6 <= 0
 c8: 4 x3 - 2 x4 - x5 - x6 <= 0
 c9: x7 + x8 + x9 >= 1
 q1: - 4 x1 + 4 x2 + 3 x3 + 4 x4 + 2 x5 - 3 x6 + [ 2 x1 ^2 + x2 * x1 + 3 x2 ^2
     ] <= -0.00000799999999756551
 i1: x7 = 1 -> - 4 x1 + 3 x3 + 2 x4 + 4 x5 - x6 >= 0
 i2: x8 = 1 -> 4 x3 - 2 x4 - x5 - x6 >= 0
 i3: x9 = 1 -> x6 <= 0
Bounds
-2 <= x1 <= 1
      x2 Free
-2 <= x3 <= 2
 0 <= x4 <= 0.000004
 1 <= x5 <= 4
-100 <= x6 <= 100
 0 <= x7 <= 1
 0 <= x8 <= 1
 0 <= x9 <= 1
 0 <= Rgc1 <= 4
 0 <= Rgc2 <= 4
Binaries
 x7 x8 x9
Generals
 x1 x2
Semi-Continuous
 x5
End
)";

TEST(ProbeLinkEntries, AProbeValueAtItsBoundOnlyWithinItsEntriesToleranceMakesNoLink) {
    const std::string file = testing::TempDir() + "probe_link_entries.lp";
    if (FILE* f = std::fopen(file.c_str(), "w")) {
        std::fputs(kModel, f);
        std::fclose(f);
    }
    const char* names[] = {"x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9", "Rgc1", "Rgc2"};
    struct run {
        int threads;
        double feasibility;
    };
    for (const run r : {run{1, 1e-6}, run{3, 1e-6}, run{1, 1e-9}, run{3, 1e-9}}) {
        SCOPED_TRACE(testing::Message() << r.threads << " threads, feasibility " << r.feasibility);
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, r.threads);
        ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-9);
        ZLMsetdblparam(env, ZLM_PARAM_EPAGAP, 1e-9);
        ZLMsetdblparam(env, ZLM_PARAM_EPRHS, r.feasibility);
        if (r.feasibility < 1e-6) ZLMsetdblparam(env, ZLM_PARAM_EPINT, r.feasibility);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "probe_link_entries");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, file.c_str(), "LP"), 0);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        ASSERT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
        double z = 0;
        double v[11];
        ASSERT_NO_FATAL_FAILURE(read_named(env, lp, names, 11, &z, v));
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
        const double x1 = v[0], x2 = v[1], x3 = v[2], x4 = v[3], x5 = v[4], x6 = v[5], x7 = v[6], x8 = v[7],
                     x9 = v[8], g1 = v[9], g2 = v[10];
        // No worse than the exact optimum; better only through the
        // tolerances, which the point's check below holds it to.
        EXPECT_LE(z, -6.000030967 + 1e-6);
        EXPECT_NEAR(4 * x1 - 3 * x2 + x3 - 3e6 * x4 + 2 * x5 - 4 * x6, z, 1e-5);
        const double tol = 1e-6;
        const double lo[] = {-2, -1e20, -2, 0, 1, -100, 0, 0, 0, 0, 0};
        const double up[] = {1, 1e20, 2, 4e-6, 4, 100, 1, 1, 1, 4, 4};
        for (int k = 0; k < 11; ++k) {
            if (k == 4 && std::fabs(x5) <= tol) continue;  // semi-continuous, off
            EXPECT_GE(v[k], lo[k] - tol * std::max(1.0, std::fabs(lo[k]))) << names[k];
            EXPECT_LE(v[k], up[k] + tol * std::max(1.0, std::fabs(up[k]))) << names[k];
        }
        for (double xi : {x1, x2, x7, x8, x9}) EXPECT_NEAR(xi, std::round(xi), 1e-5);
        // Each row held to the tolerance times its terms' size.
        auto near = [&](double activity, double rhs, std::vector<double> terms) {
            double size = std::fabs(rhs);
            for (double t : terms) size += std::fabs(t);
            return std::fabs(activity - rhs) <= tol * std::max(1.0, size);
        };
        auto at_least = [&](double activity, double rhs, std::vector<double> terms) {
            double size = std::fabs(rhs);
            for (double t : terms) size += std::fabs(t);
            return activity >= rhs - tol * std::max(1.0, size);
        };
        EXPECT_TRUE(near(x2 - g1, -2, {x2, g1}));
        EXPECT_TRUE(near(-1e6 * x4 + 4 * x6 - g2, -5.999968000000003, {1e6 * x4, 4 * x6, g2}));
        EXPECT_TRUE(at_least(-2000 * x1 + 1000 * x2 - 1000 * x3 - 2e9 * x4 - 2000 * x5 + 1000 * x6, -14999.992,
                             {2000 * x1, 1000 * x2, 1000 * x3, 2e9 * x4, 2000 * x5, 1000 * x6}));
        EXPECT_TRUE(near(-4 * x2 - 3 * x6, -0.0000239999999980256, {4 * x2, 3 * x6}));
        EXPECT_TRUE(near(4 * x1 + 1e-7 * x3 - 2e6 * x4 + 3 * x6, -3.999976200000001, {4 * x1, 2e6 * x4, 3 * x6}));
        EXPECT_GE(x6, -tol);
        const double r7 = -4 * x1 + 3 * x3 + 2 * x4 + 4 * x5 - x6;
        const double r8 = 4 * x3 - 2 * x4 - x5 - x6;
        const double s7 = 4 * std::fabs(x1) + 3 * std::fabs(x3) + 4 * std::fabs(x5) + std::fabs(x6);
        const double s8 = 4 * std::fabs(x3) + std::fabs(x5) + std::fabs(x6);
        EXPECT_LE(r7, tol * std::max(1.0, s7));
        EXPECT_LE(r8, tol * std::max(1.0, s8));
        EXPECT_GE(x7 + x8 + x9, 1 - tol);
        const double q = -4 * x1 + 4 * x2 + 3 * x3 + 4 * x4 + 2 * x5 - 3 * x6 + 2 * x1 * x1 + x2 * x1 + 3 * x2 * x2;
        EXPECT_LE(q, -0.00000799999999756551 + tol * std::max(1.0, s7 + 4 * std::fabs(x2)));
        if (std::round(x7) == 1) {
            EXPECT_GE(r7, -tol * std::max(1.0, s7));
        }
        if (std::round(x8) == 1) {
            EXPECT_GE(r8, -tol * std::max(1.0, s8));
        }
        if (std::round(x9) == 1) {
            EXPECT_LE(x6, tol);
        }
    }
    std::remove(file.c_str());
}

// Random MIPs of every kind, seed 3055 draw 263, as its LP file has it. c3
// less c5 gives x1 = 3 x2 - 1, so x2 is binary once presolved; x4, of range
// 3e-6, enters c3 and c5 with -2e6 beside x3's 1e-7. Probing x2 = 0 left x4
// in [1.4999999875e-6, 1.5000002e-6], the spread x3 in [1.75, 6] gives it,
// and that was read as x4's lower bound: c3 moved by only 4.25e-7, but the
// link held x3 at 1.75, where c4 asks x3 >= 2, and every presolved road
// called the draw infeasible. The only optimum is -8.500001 at x1 = -1,
// x2 = 0, x3 = 6, x4 = 1.5000002e-6 (x2 = 1 breaks q1, x2 = -1 c1).
constexpr const char* kModel3055 = R"(\ENCODING=ISO-8859-1
\Problem name: drawn

Minimize
 obj: - 5 x1 - 2 x2 - x3 - 5000000 x4
Subject To
 c1: x1 - Rgc1  = -2
 c2: x2 - Rgc2  = -2
 c3: x1 + 1e-7 x3 - 2000000 x4  = -3.9999998
 c4: x2 + 4 x3 >= 8
 c5: 3 x2 + 1e-7 x3 - 2000000 x4  = -2.9999998
 q1: - 3 x4 + [ 3 x1 ^2 + x2 * x1 + x2 ^2 ] <= 3.9999955
Bounds
      x1 Free
      x2 Free
-2 <= x3 <= 6
 0 <= x4 <= 0.000003
 0 <= Rgc1 <= 4
 0 <= Rgc2 <= 4
Generals
 x1 x2
End
)";

TEST(ProbeLinkEntries, AProbeValueAtItsBoundOnlyWhereNoOtherColumnOfItsRowsMustMoveMakesNoLink) {
    const std::string file = testing::TempDir() + "probe_link_entries_3055.lp";
    if (FILE* f = std::fopen(file.c_str(), "w")) {
        std::fputs(kModel3055, f);
        std::fclose(f);
    }
    const char* names[] = {"x1", "x2", "x3", "x4", "Rgc1", "Rgc2"};
    struct run {
        int threads;
        bool aggressive;
    };
    for (const run r : {run{1, false}, run{3, false}, run{1, true}, run{3, true}}) {
        SCOPED_TRACE(testing::Message() << r.threads << " threads" << (r.aggressive ? ", aggressive" : ""));
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, r.threads);
        if (r.aggressive) {
            ZLMsetintparam(env, ZLM_PARAM_PROBE, 3);
            ZLMsetintparam(env, ZLM_PARAM_MIRCUTS, 2);
            ZLMsetintparam(env, ZLM_PARAM_HEURFREQ, 1);
        }
        ZLMLPptr lp = ZLMcreateprob(env, &status, "probe_link_entries_3055");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, file.c_str(), "LP"), 0);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        // Every run is tried, so that each one's verdict shows.
        const bool optimal = stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL;
        EXPECT_TRUE(optimal) << stat;
        if (!optimal) {
            ZLMfreeprob(env, &lp);
            ZLMcloseZELMO(&env);
            continue;
        }
        double z = 0;
        double v[6];
        ASSERT_NO_FATAL_FAILURE(read_named(env, lp, names, 6, &z, v));
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
        const double x1 = v[0], x2 = v[1], x3 = v[2], x4 = v[3], g1 = v[4], g2 = v[5];
        const double tol = 1e-6;
        EXPECT_NEAR(z, -8.500001, 1e-5);
        EXPECT_NEAR(-5 * x1 - 2 * x2 - x3 - 5e6 * x4, z, 1e-5);
        EXPECT_NEAR(x1, std::round(x1), 1e-5);
        EXPECT_NEAR(x2, std::round(x2), 1e-5);
        const double lo[] = {-1e20, -1e20, -2, 0, 0, 0};
        const double up[] = {1e20, 1e20, 6, 3e-6, 4, 4};
        for (int k = 0; k < 6; ++k) {
            EXPECT_GE(v[k], lo[k] - tol * std::max(1.0, std::fabs(lo[k]))) << names[k];
            EXPECT_LE(v[k], up[k] + tol * std::max(1.0, std::fabs(up[k]))) << names[k];
        }
        EXPECT_NEAR(x1 - g1, -2, tol * std::max(1.0, 2 + std::fabs(x1) + g1));
        EXPECT_NEAR(x2 - g2, -2, tol * std::max(1.0, 2 + std::fabs(x2) + g2));
        EXPECT_NEAR(x1 + 1e-7 * x3 - 2e6 * x4, -3.9999998, tol * (4 + std::fabs(x1) + 2e6 * x4));
        EXPECT_GE(x2 + 4 * x3, 8 - tol * (8 + std::fabs(x2) + 4 * std::fabs(x3)));
        EXPECT_NEAR(3 * x2 + 1e-7 * x3 - 2e6 * x4, -2.9999998, tol * (3 + 3 * std::fabs(x2) + 2e6 * x4));
        const double q = -3 * x4 + 3 * x1 * x1 + x2 * x1 + x2 * x2;
        EXPECT_LE(q, 3.9999955 + tol * (4 + 3 * x1 * x1 + std::fabs(x1 * x2) + x2 * x2));
    }
    std::remove(file.c_str());
}

}  // namespace
