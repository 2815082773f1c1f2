// A bound a row implies on a column of a value lattice holds that row
// exactly, so rounding it out to the next lattice point may move it by no
// more than the feasibility tolerance. In this MIP the equation c3 puts x4 on
// the lattice 2.4211806435 + (x1 - x2), and c1 then implies
// x4 <= 2.421176883, 3.76e-6 below the lattice point 2.4211806435. Rounded
// up to that point under the integrality tolerance, the bound let x1 = x2 = 1
// through, whose point breaks c1 by 2.26e-5, and the search answered -6.842
// where the optimum is -2.842 at x = (0, 1, 1, 1.4211806435, 1).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "zelmo/zelmo.h"

namespace {

constexpr const char* kModel = R"(NAME lattice
ROWS
 N obj
 L c1
 E c2
 E c3
 L c4
COLUMNS
    x1 obj -2
    x1 c1 2
    x1 c3 -4
    x2 obj -1
    x2 c1 -2
    x2 c3 4
    x2 c4 -2
    x3 obj 3
    x3 c3 -1
    x4 obj -2
    x4 c1 4
    x4 c2 2
    x4 c3 4
    x4 c4 -2
    x5 obj -2
RHS
    rhs c1 9.6847
    rhs c2 1.8424
    rhs c3 8.684722574
    rhs c4 -3.8424
RANGES
    rng c2 4.999961287
BOUNDS
 BV bnd x1
 BV bnd x2
 FX bnd x3 1
 LO bnd x4 1
 UP bnd x4 4
 FX bnd x5 1
ENDATA
)";

TEST(BoundPrimitivesLattice, ALatticeRoundingLoosensAnImpliedBoundByNoMoreThanTheTolerance) {
    const std::string file = testing::TempDir() + "bound_primitives_lattice.mps";
    FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(kModel, f);
    std::fclose(f);
    for (int reduce : {1, 3}) {
        for (int threads : {1, 2}) {
            SCOPED_TRACE("reduce " + std::to_string(reduce) + " threads " + std::to_string(threads));
            int status = 0;
            ZLMENVptr env = ZLMopenZELMO(&status);
            ASSERT_EQ(status, 0);
            ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 0);
            ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
            ZLMsetintparam(env, ZLM_PARAM_REDUCE, reduce);
            ZLMLPptr lp = ZLMcreateprob(env, &status, "lattice");
            ASSERT_EQ(ZLMreadcopyprob(env, lp, file.c_str(), "MPS"), 0);
            ASSERT_EQ(ZLMmipopt(env, lp), 0);
            const int stat = ZLMgetstat(env, lp);
            EXPECT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
            double obj = NAN;
            ASSERT_EQ(ZLMgetobjval(env, lp, &obj), 0);
            EXPECT_NEAR(obj, -2.842361290, 1e-6);
            double x[5] = {};
            ASSERT_EQ(ZLMgetnumcols(env, lp), 5);
            ASSERT_EQ(ZLMgetx(env, lp, x, 0, 4), 0);
            // The point against the model itself.
            const double tol = 1e-6;
            const double lb[5] = {0, 0, 1, 1, 1}, ub[5] = {1, 1, 1, 4, 1};
            for (int k = 0; k < 5; ++k) {
                EXPECT_GE(x[k], lb[k] - tol) << k;
                EXPECT_LE(x[k], ub[k] + tol) << k;
            }
            for (int k : {0, 1}) EXPECT_LE(std::fabs(x[k] - std::round(x[k])), 1e-5) << k;
            const double c1 = 2 * x[0] - 2 * x[1] + 4 * x[3];
            const double c2 = 2 * x[3];
            const double c3 = -4 * x[0] + 4 * x[1] - x[2] + 4 * x[3];
            const double c4 = -2 * x[1] - 2 * x[3];
            EXPECT_LE(c1, 9.6847 + tol);
            EXPECT_GE(c2, 1.8424 - tol);
            EXPECT_LE(c2, 1.8424 + 4.999961287 + tol);
            EXPECT_NEAR(c3, 8.684722574, tol);
            EXPECT_LE(c4, -3.8424 + tol);
            EXPECT_NEAR(-2 * x[0] - x[1] + 3 * x[2] - 2 * x[3] - 2 * x[4], obj, 1e-6);
            ZLMfreeprob(env, &lp);
            ZLMcloseZELMO(&env);
        }
    }
}

}  // namespace
