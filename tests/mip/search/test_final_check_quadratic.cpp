// The final check's repair on a problem with a quadratic constraint whose
// products lie over integer columns: with those columns fixed the
// constraint is a linear row, and the repair's LP carries it.
//
// Presolve draws the bound 1e-6 <= x4 <= 2e-6 from the row c1 of entry
// -1e6; a node relaxation left x4 at 3.3e-7, inside the relaxation's
// tolerance of that bound, which misses c1 by 0.67 and gains 0.67 in the
// objective. The search then closed every other node on that gain and
// claimed "optimal with unscaled infeasibilities" on the broken point.
// Whatever it claims now, the point it reports holds the model, and an
// optimal claim carries the optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

// Minimise x1 + 3 x3 + 1e6 x4 over integers x1 in [0, 1], x2 in [0, 3]
// and x3 in [0, 2], x4 in [0, 4e-6], with -2 <= -1e6 x4 <= -1, the rows
// c2 to c4 and x3 + x1^2 - x1 x2 + 3 x2^2 <= 30.5.
constexpr const char* kModel = R"(NAME          drawn
ROWS
 N  obj     
 G  c1      
 G  c2      
 L  c3      
 L  c4      
 L  q1      
COLUMNS
    MARK0000  'MARKER'                 'INTORG'
    x1        obj                             1
    x1        c3                             -3
    x1        c4                            -40
    x2        c2                              3
    x2        c3                              4
    MARK0001  'MARKER'                 'INTEND'
    x3        obj                             3
    x3        c2                             -3
    x3        c4                             10
    x3        q1                              1
    x4        obj                       1000000
    x4        c1                       -1000000
    x4        c2                        2000000
    x4        c3                       -3000000
    x4        c4                      -30000000
RHS
    rhs       c1                             -2
    rhs       c2                            6.5
    rhs       c3              6.999999999999999
    rhs       c4                            -45
    rhs       q1                           30.5
RANGES
    rng       c1                              1
BOUNDS
 UP bnd       x1                              1
 UP bnd       x2                              3
 UP bnd       x3                              2
 UP bnd       x4                       0.000004
QCMATRIX   q1
    x1        x1                              1
    x1        x2                           -0.5
    x2        x1                           -0.5
    x2        x2                              3
ENDATA
)";
// By enumeration of (x1, x2) over the LPs in x3 and x4: x1 = 0, x2 = 2,
// x3 = 0, x4 = 1.5e-6.
constexpr double kOptimum = 1.5;

bool holds(const std::vector<double>& x) {
    const double f = 1e-6;
    const double r1 = -1e6 * x[3];
    const double r2 = 3 * x[1] - 3 * x[2] + 2e6 * x[3];
    const double r3 = -3 * x[0] + 4 * x[1] - 3e6 * x[3];
    const double r4 = -40 * x[0] + 10 * x[2] - 3e7 * x[3];
    const double q1 = x[2] + x[0] * x[0] - x[0] * x[1] + 3 * x[1] * x[1];
    const double ub[] = {1, 3, 2, 4e-6};
    for (int j = 0; j < 4; ++j)
        if (!(x[j] >= -f && x[j] <= ub[j] + f)) return false;
    for (int j = 0; j < 2; ++j)
        if (!(std::fabs(x[j] - std::round(x[j])) <= 1e-5)) return false;
    return r1 >= -2 - 3 * f && r1 <= -1 + 3 * f && r2 >= 6.5 - 7.5 * f && r3 <= 7 + 8 * f &&
           r4 <= -45 + 46 * f && q1 <= 30.5 + 31.5 * f;
}

TEST(FinalCheckQuadratic, APointOffABoundPresolveDrewFromALargeEntryIsNotReportedOptimal) {
    const std::string file = testing::TempDir() + "final_check_quadratic.mps";
    if (FILE* f = std::fopen(file.c_str(), "w")) {
        std::fputs(kModel, f);
        std::fclose(f);
    }
    for (int threads : {1, 3}) {
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
        ZLMsetintparam(env, ZLM_PARAM_HEURFREQ, -1);
        ZLMsetintparam(env, ZLM_PARAM_RINSHEUR, -1);
        ZLMsetintparam(env, ZLM_PARAM_FPHEUR, -1);
        ZLMsetintparam(env, ZLM_PARAM_CUTPASS, -1);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "fixedq");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, file.c_str(), "MPS"), 0);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        std::vector<double> x(4, 0.0);
        ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, 3), 0) << threads << " threads, status " << stat;
        EXPECT_TRUE(holds(x)) << threads << " threads, status " << stat << ": " << x[0] << " " << x[1] << " "
                              << x[2] << " " << x[3];
        double z = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
        if (stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL || stat == ZLMMIP_OPTIMAL_INFEAS)
            EXPECT_NEAR(z, kOptimum, 1e-6) << threads << " threads, status " << stat;
        else
            EXPECT_EQ(stat, ZLMMIP_FEASIBLE) << threads << " threads";
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
    std::remove(file.c_str());
}

// The claim the repair took back is searched for again at the tightest
// feasibility tolerance: the quadratic constraint's products lie over
// integer columns, so the second search's integral points are settled by
// no barrier, and it reaches the optimum on a point that holds.
TEST(FinalCheckQuadratic, ASecondTightSearchReachesTheOptimum) {
    const std::string file = testing::TempDir() + "final_check_quadratic_tight.mps";
    if (FILE* f = std::fopen(file.c_str(), "w")) {
        std::fputs(kModel, f);
        std::fclose(f);
    }
    for (int threads : {1, 3}) {
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
        ZLMsetintparam(env, ZLM_PARAM_HEURFREQ, -1);
        ZLMsetintparam(env, ZLM_PARAM_RINSHEUR, -1);
        ZLMsetintparam(env, ZLM_PARAM_FPHEUR, -1);
        ZLMsetintparam(env, ZLM_PARAM_CUTPASS, -1);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "fixedq");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, file.c_str(), "MPS"), 0);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        EXPECT_EQ(ZLMgetstat(env, lp), ZLMMIP_OPTIMAL) << threads << " threads";
        std::vector<double> x(4, 0.0);
        ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, 3), 0);
        EXPECT_TRUE(holds(x)) << threads << " threads";
        double z = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
        EXPECT_NEAR(z, kOptimum, 1e-6) << threads << " threads";
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
    std::remove(file.c_str());
}

}  // namespace
