// Probing on rows that bound one another around a single point. With x4 at
// 0 the draw's rows leave one point, x3 = 1.5, x5 = 4.5, x6 = x7 = 12: c4
// bounds x3 through x5, x6 and x7, and c1, c6's indicator and the
// piecewise-linear rows bound those through x3. A lower bound of x3 that
// the root left 2.3e-10 past 1.5 (read through the entry of 1e-7 in c3)
// came back from each turn of that cycle 7.5 times as far, 3.4e-5 after
// six; c4, 1.4e-4 short (less than the shortfall that makes a row
// infeasible), then bounded the integer x2 a unit below its lower bound,
// the probe of x4 at 0 was declared infeasible, x4 was fixed at 1 and,
// without presolve, -82 was proved optimal where the optimum is -85 at
// x4 = 0. (Random MIPs of every kind, seed 1340 draw 56.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

constexpr const char* kCycleModel = R"(* ENCODING=ISO-8859-1
NAME          drawn
ROWS
 N  obj     
 L  c1      
 G  c2      
 E  c3      
 E  c4      
 G  c5      
 L  c6      
 G  c7      
 E  i1      
 G  i2      
 L  i3      
COLUMNS
    MARK0000  'MARKER'                 'INTORG'
    x1        obj                            -4
    x1        c1                           0.01
    x1        c2                             -3
    x1        c3                             -4
    x1        c4                              1
    x1        i1                             -4
    x2        obj                             5
    x2        c2                              4
    x2        c3                              3
    x2        c4                              4
    x2        c6                              1
    x2        i1                              4
    x2        i2                              1
    MARK0001  'MARKER'                 'INTEND'
    x3        obj                             4
    x3        c1                           0.01
    x3        c2                              1
    x3        c3                           1e-7
    x3        c4                             -1
    x3        c6                              2
    x3        i2                              2
    MARK0002  'MARKER'                 'INTORG'
    x4        obj                             3
    x4        c1                          -0.03
    MARK0003  'MARKER'                 'INTEND'
    x5        obj                             2
    x5        c4                             -3
    x5        c6                              2
    x5        i2                              2
    x6        obj                            -5
    x6        c4                             -4
    x6        c5                              1
    x6        c6                             -1
    x6        i2                             -1
    x6        i3                              1
    x7        obj                            -3
    x7        c1                           0.01
    x7        c2                              2
    x7        c4                             -4
    MARK0004  'MARKER'                 'INTORG'
    x8        c7                              1
    x9        c7                              1
    MARK0005  'MARKER'                 'INTEND'
RHS
    rhs       c1                          0.145
    rhs       c2                           20.5
    rhs       c3                    -3.99999985
    rhs       c4                           -110
    rhs       c5                             -3
    rhs       c7                              1
    rhs       i1                             -4
    rhs       i3                             -3
BOUNDS
 UP bnd       x1                              1
 LO bnd       x2                             -1
 UP bnd       x2                              2
 UP bnd       x3                              3
 UP bnd       x4                              1
 SC bnd       x5                              7
 LO bnd       x5                              2
 FR bnd       x6      
 LO bnd       x7                           -100
 UP bnd       x7                            100
 UP bnd       x8                              1
 UP bnd       x9                              1
QMATRIX
    x2        x2                              2
INDICATORS
 IF i1        x4                              1
 IF i2        x8                              1
 IF i3        x9                              1
PWLNAM
 p1       x7       x6                            -1                       1
PWLCON
 p1                             0                       0
ENDATA
)";

TEST(ProbeEngineCycles, RowsAroundOnePointKeepTheProbeOfItsBinaryOpen) {
    const std::string file = testing::TempDir() + "probe_engine_cycles.mps";
    if (FILE* f = std::fopen(file.c_str(), "w")) {
        std::fputs(kCycleModel, f);
        std::fclose(f);
    }
    const char* names[] = {"x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9"};
    struct road {
        int preind, threads, probe;
    };
    // Without the mend: -82 on each road without presolve.
    for (const road r : {road{0, 1, 0}, road{0, 3, 0}, road{0, 1, 3}, road{1, 1, 0}}) {
        SCOPED_TRACE(testing::Message() << "presolve " << r.preind << ", threads " << r.threads << ", probe "
                                        << r.probe);
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, r.threads);
        ZLMsetintparam(env, ZLM_PARAM_PREIND, r.preind);
        ZLMsetintparam(env, ZLM_PARAM_PROBE, r.probe);
        ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-9);
        ZLMsetdblparam(env, ZLM_PARAM_EPAGAP, 1e-9);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "cycles");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, file.c_str(), "MPS"), 0);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        ASSERT_TRUE(stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) << stat;
        const int n = ZLMgetnumcols(env, lp);
        std::vector<double> all(static_cast<std::size_t>(n), 0.0);
        double z = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
        ASSERT_EQ(ZLMgetx(env, lp, all.data(), 0, n - 1), 0);
        double v[9];
        for (int k = 0; k < 9; ++k) {
            int j = -1;
            ASSERT_EQ(ZLMgetcolindex(env, lp, names[k], &j), 0) << names[k];
            v[k] = all[static_cast<std::size_t>(j)];
        }
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
        const double x1 = v[0], x2 = v[1], x3 = v[2], x4 = v[3], x5 = v[4], x6 = v[5], x7 = v[6], x8 = v[7],
                     x9 = v[8];
        const double tol = 1e-6;
        // x3 sits under an entry of 1e-7: the objective within the
        // tolerances, not the gap.
        EXPECT_NEAR(z, -85.0, 1e-5 * 85);
        EXPECT_NEAR(-4 * x1 + 5 * x2 + 4 * x3 + 3 * x4 + 2 * x5 - 5 * x6 - 3 * x7 + x2 * x2, z, 1e-5);
        const double lo[] = {0, -1, 0, 0, 0, -1e20, -100, 0, 0};
        const double up[] = {1, 2, 3, 1, 7, 1e20, 100, 1, 1};
        for (int k = 0; k < 9; ++k) {
            EXPECT_GE(v[k], lo[k] - tol) << names[k];
            EXPECT_LE(v[k], up[k] + tol) << names[k];
        }
        for (double xi : {x1, x2, x4, x8, x9}) EXPECT_NEAR(xi, std::round(xi), 1e-5);
        EXPECT_TRUE(std::fabs(x5) <= tol || x5 >= 2 - tol) << x5;
        EXPECT_LE(0.01 * x1 + 0.01 * x3 - 0.03 * x4 + 0.01 * x7, 0.145 + tol);
        EXPECT_GE(-3 * x1 + 4 * x2 + x3 + 2 * x7, 20.5 - tol);
        EXPECT_NEAR(-4 * x1 + 3 * x2 + 1e-7 * x3, -3.99999985, tol);
        EXPECT_NEAR(x1 + 4 * x2 - x3 - 3 * x5 - 4 * x6 - 4 * x7, -110, 1e-5);
        EXPECT_GE(x6, -3 - tol);
        const double r6 = x2 + 2 * x3 + 2 * x5 - x6;
        EXPECT_LE(r6, tol);
        EXPECT_GE(x8 + x9, 1 - tol);
        if (std::round(x4) == 1) {
            EXPECT_NEAR(-4 * x1 + 4 * x2, -4, tol);
        }
        if (std::round(x8) == 1) {
            EXPECT_GE(r6, -tol);
        }
        if (std::round(x9) == 1) {
            EXPECT_LE(x6, -3 + tol);
        }
        EXPECT_NEAR(x7, std::fabs(x6), 1e-5);
    }
    std::remove(file.c_str());
}

}  // namespace
