// An integral node whose point leaves a cone, with every integer fixed, is
// settled on the node's quadratic sub-problem. The node is closed on that
// settle only when it proves something: an optimum of the sub-problem over
// the node's whole domain. Here the integers leave x5 in [1.5e-6, 2e-6]
// under an entry of 2e9, and without presolve the cone barrier calls the
// sub-problem infeasible; the node was closed on that answer and the model,
// whose optimum is 4.5, was reported infeasible with presolve off. A settle
// that proves nothing leaves the node to be divided, and with nothing left
// to divide the search ends unsolved: a weaker answer, never a false proof.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

// c3 and the piecewise-linear x6 = |x4| (x4 <= 6) leave x3 in {-1, 0};
// q1 then rules out x3 = -1 and asks x2 = 0 and x5 >= 1.5e-6 with x6 = 6,
// so the optimum is 3e6 * 1.5e-6 = 4.5 (less what q1's tolerance allows).
constexpr const char* kModel = R"(Minimize
 obj: 3000000 x5
Subject To
 c2: 2000000000 x5 + 3000 x6 - Rgc2 = 18000
 c3: 4 x3 - 4 x4 - 4 x6 = -47.9999999999998
 c4: x1 + 3 x6 - Rgc4 = 16.0000006
 q1: 2 x2 - x5 - x6 + [ 3 x2 ^2 - x3 * x2 + 3 x3 ^2 ] <= -6.0000015
Bounds
 -1 <= x3 <= 2
 -2 <= x4 <= 6
 0 <= x5 <= 0.000002
Binaries
 x1
Generals
 x2 x3
Pwl
 #0: x6 = x4 -1 (0, 0) 1
End
)";
constexpr double kOptimum = 4.5;

TEST(MiqcpSettleUnproved, AnUnprovedSettleNeverClosesTheNodeHoldingTheOptimum) {
    const std::string file = testing::TempDir() + "miqcp_settle_unproved.lp";
    if (FILE* f = std::fopen(file.c_str(), "w")) {
        std::fputs(kModel, f);
        std::fclose(f);
    }
    const struct {
        const char* name;
        std::vector<std::pair<int, int>> params;
        bool must_solve;
    } cases[] = {
        // The settle's barrier without presolve proves nothing; the outer
        // approximation's simplex settles the node, and the search reaches
        // the optimum (it ended unsolved before, never infeasible).
        {"presolve off", {{ZLM_PARAM_PREIND, 0}}, true},
        {"defaults", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
        for (const auto& [id, v] : c.params) ZLMsetintparam(env, id, v);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "unproved");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, file.c_str(), "LP"), 0);
        const int rc = ZLMmipopt(env, lp);
        const int stat = ZLMgetstat(env, lp);
        EXPECT_NE(stat, ZLMMIP_INFEASIBLE);
        EXPECT_NE(stat, ZLMMIP_INForUNBD);
        if (c.must_solve) {
            ASSERT_EQ(rc, 0);
            EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
        }
        const int n = ZLMgetnumcols(env, lp);
        ASSERT_EQ(n, 8);
        std::vector<double> x(8, 0.0);
        double z = 0;
        const bool has_point = ZLMgetobjval(env, lp, &z) == 0 && ZLMgetx(env, lp, x.data(), 0, n - 1) == 0;
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
        if (c.must_solve) {
            ASSERT_TRUE(has_point);
        }
        if (!has_point) continue;
        // Columns in the order the file names them: x5 x6 Rgc2 x3 x4 x1 Rgc4 x2.
        const double x5 = x[0], x6 = x[1], r2 = x[2], x3 = x[3], x4 = x[4], x1 = x[5], r4 = x[6], x2 = x[7];
        const double tol = 1e-6;
        // No worse than the optimum; better only by what the tolerances allow.
        EXPECT_LE(z, kOptimum + 0.01);
        EXPECT_NEAR(3e6 * x5, z, 1e-6);
        EXPECT_GE(x5, -tol);
        EXPECT_LE(x5, 2e-6 + tol);
        EXPECT_NEAR(2e9 * x5 + 3000 * x6 - r2, 18000, tol * 18000);
        EXPECT_GE(r2, -tol);
        EXPECT_NEAR(4 * x3 - 4 * x4 - 4 * x6, -48, tol * 48);
        EXPECT_NEAR(x1 + 3 * x6 - r4, 16.0000006, tol * 16);
        EXPECT_GE(r4, -tol);
        EXPECT_LE(2 * x2 - x5 - x6 + 3 * x2 * x2 - x3 * x2 + 3 * x3 * x3, -6.0000015 + tol * 6);
        EXPECT_NEAR(x6, std::fabs(x4), tol * 6);
        EXPECT_NEAR(x1, std::round(x1), 1e-5);
        EXPECT_NEAR(x2, std::round(x2), 1e-5);
        EXPECT_NEAR(x3, std::round(x3), 1e-5);
    }
    std::remove(file.c_str());
}

}  // namespace

namespace {

// The settle holds a set's members at zero where the point has them, since
// the sub-problem knows nothing of the sets; over a set the node has not
// resolved that searches only the point's part of it. Here the node's
// point has y1 = 1 and y2 = y3 = 0 (an SOS2 the point meets, all three
// members open); held at zero, y2 cannot meet q1 and x5 must, at 3e6 a
// unit: the settle's 4.36 closed the node, and was proved optimal with
// presolve off. The optimum takes y2 = 1.5 beside y1 = 1: x5 = 5e-7 (from
// c2), so 1.5 - 1 + 0.75 = 1.25.
constexpr const char* kSetModel = R"(Minimize
 obj: 3000000 x5 - y1 + 0.5 y2 + 0.1 y3
Subject To
 c2: 2000000000 x5 + 3000 x6 - Rgc2 = 19000
 c3: 4 x3 - 4 x4 - 4 x6 = -47.9999999999998
 c4: x1 + 3 x6 - Rgc4 = 16.0000006
 q1: 2 x2 - x5 - x6 - 0.000001 y2 + [ 3 x2 ^2 - x3 * x2 + 3 x3 ^2 ] <= -6.000002
Bounds
 -1 <= x3 <= 2
 -2 <= x4 <= 6
 0 <= x5 <= 0.000002
 0 <= y1 <= 1
 0 <= y2 <= 2
 0 <= y3 <= 1
Binaries
 x1
Generals
 x2 x3
SOS
 s1: S2 :: y1 : 1 y2 : 2 y3 : 3
Pwl
 #0: x6 = x4 -1 (0, 0) 1
End
)";
constexpr double kSetOptimum = 1.25;

TEST(MiqcpSettleUnproved, ASettleOverAnUnresolvedSetDoesNotCloseTheNode) {
    const std::string file = testing::TempDir() + "miqcp_settle_unresolved_set.lp";
    if (FILE* f = std::fopen(file.c_str(), "w")) {
        std::fputs(kSetModel, f);
        std::fclose(f);
    }
    const struct {
        const char* name;
        std::vector<std::pair<int, int>> params;
    } cases[] = {
        {"presolve off", {{ZLM_PARAM_PREIND, 0}}},
        {"defaults", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
        for (const auto& [id, v] : c.params) ZLMsetintparam(env, id, v);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "unresolved_set");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, file.c_str(), "LP"), 0);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
        const int n = ZLMgetnumcols(env, lp);
        ASSERT_EQ(n, 11);
        std::vector<double> x(11, 0.0);
        double z = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
        ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, n - 1), 0);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
        // Columns in the order the file names them: x5 y1 y2 y3 x6 Rgc2 x3 x4 x1 Rgc4 x2.
        const double x5 = x[0], y1 = x[1], y2 = x[2], y3 = x[3], x6 = x[4], r2 = x[5], x3 = x[6], x4 = x[7],
                     x1 = x[8], r4 = x[9], x2 = x[10];
        const double tol = 1e-6;
        EXPECT_LE(z, kSetOptimum + 0.01);
        EXPECT_NEAR(3e6 * x5 - y1 + 0.5 * y2 + 0.1 * y3, z, 1e-6);
        EXPECT_GE(x5, -tol);
        EXPECT_LE(x5, 2e-6 + tol);
        for (double y : {y1, y3}) {
            EXPECT_GE(y, -tol);
            EXPECT_LE(y, 1 + tol);
        }
        EXPECT_GE(y2, -tol);
        EXPECT_LE(y2, 2 + tol);
        // SOS2: no two nonzero members apart.
        EXPECT_FALSE(std::fabs(y1) > tol && std::fabs(y3) > tol);
        EXPECT_NEAR(2e9 * x5 + 3000 * x6 - r2, 19000, tol * 19000);
        EXPECT_GE(r2, -tol);
        EXPECT_NEAR(4 * x3 - 4 * x4 - 4 * x6, -48, tol * 48);
        EXPECT_NEAR(x1 + 3 * x6 - r4, 16.0000006, tol * 16);
        EXPECT_GE(r4, -tol);
        EXPECT_LE(2 * x2 - x5 - x6 - 1e-6 * y2 + 3 * x2 * x2 - x3 * x2 + 3 * x3 * x3, -6.000002 + tol * 6);
        EXPECT_NEAR(x6, std::fabs(x4), tol * 6);
        EXPECT_NEAR(x1, std::round(x1), 1e-5);
        EXPECT_NEAR(x2, std::round(x2), 1e-5);
        EXPECT_NEAR(x3, std::round(x3), 1e-5);
    }
    std::remove(file.c_str());
}

}  // namespace
