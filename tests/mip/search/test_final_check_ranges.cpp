// The final check holds each limit of a ranged row to its own size. Both
// models here have a ranged row whose limits differ in size, and a search
// point that misses the smaller limit by a little more than the tolerance
// gains objective there; held to the room of the larger limit, that point
// was reported optimal. Each model is solved as the harness that drew it
// solved it, and the point is checked against the model independently:
// every row at each of its limits, every bound, integrality, and an
// optimal claim's value against the known optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

// api_random_sequences seed 838493 before call 92: a MIQP whose rows r7,
// r22 and r12 force x6 = x16 = x0 = 0 exactly (r12 = -2 x0 - 4 x21 +
// 5 x34 in [0, 3]). Moving x6 up by 2.3e-6 gains 2.2e-6 of objective and
// leaves r12 at -1.24e-6, under its limit 0; the room of its limit 3 let
// that point pass. The optimum is 2/3: x3 = 1/3, x5 = -3, x20 = 1, x26 = 4,
// x28 = 1, x36 = 1, every other column 0.
constexpr const char* kMiqp = R"(NAME          api838493
ROWS
 N  obj
 E  r7
 L  r22
 G  r12
 G  r24
 L  r25
 L  r29
 L  r30
 G  r31
 G  r38
 L  r39
 G  r40
COLUMNS
    x0        obj                             4
    x0        r22                            -5
    x0        r12                            -2
    x0        r24                            -5
    x0        r25                            -5
    x3        obj                            -2
    x3        r25                             1
    x16       r7                             -3
    x16       r22                            -4
    x5        obj                            -4
    x5        r25                             2
    x6        obj                            -2
    x6        r7                              2
    x6        r22                             4
    x6        r25                             2
    x20       obj                            -4
    x21       obj                             4
    x21       r22                             3
    x21       r12                            -4
    x21       r24                            -5
    MARK0000  'MARKER'                 'INTORG'
    x26       obj                            -3
    x28       obj                            -3
    MARK0001  'MARKER'                 'INTEND'
    x32       r7                              2
    x32       r29                             2
    x32       r30                             1
    x32       r31                            -5
    x34       obj                             5
    x34       r12                             5
    x34       r24                             1
    x34       r29                             4
    x34       r30                             4
    x34       r31                            -1
    MARK0002  'MARKER'                 'INTORG'
    x36       obj                            -2
    MARK0003  'MARKER'                 'INTEND'
    x41       obj                             1
    x42       obj                             1
RHS
    rhs       obj                             8
    rhs       r24                            -2
    rhs       r25                             3
    rhs       r31                            -2
RANGES
    rng       r22                             4
    rng       r12                             3
    rng       r30                             4
    rng       r38                             0
BOUNDS
 LO bnd       x0                             -2
 UP bnd       x0                              2
 FR bnd       x3
 UP bnd       x16                             1
 LO bnd       x5                             -4
 UP bnd       x5                             -3
 UP bnd       x6                              1
 UP bnd       x20                             1
 UP bnd       x21                             2
 LO bnd       x26                             1
 UP bnd       x26                             4
 FX bnd       x28                             1
 UP bnd       x32                             4
 UP bnd       x34                             1
 UP bnd       x36                             1
 FX bnd       x41                             0
 UP bnd       x42                             4
QMATRIX
    x3        x3                              6
    x16       x16                             2
    x16       x6                              1
    x5        x5                              4
    x6        x16                             1
    x6        x6                              4
ENDATA
)";

// qp_random_truth seed 9398, nonconvex draw 321, maximised there and
// minimised here: c1 = -2.625 x3 in [-1.985, -0.1847]. Under optimality
// target 3 without heuristics the search ended on x3 6.7e-7 below the bound
// c1's upper limit implies, c1 1.76e-6 over -0.1847 and x4 3.5e-7 over
// its bound, 5.9e-6 better than the global optimum -8.884654136 that the
// harness's active-set enumeration finds.
constexpr const char* kNonconvex = R"(NAME          qrt9398
ROWS
 N  obj
 G  c1
 L  c2
COLUMNS
    x1        obj                        -1.875
    x1        c2                          0.375
    x2        obj                           0.5
    x2        c2                         -2.625
    x3        obj                        -1.625
    x3        c1                         -2.625
    x3        c2                              1
    x4        obj                         -0.75
    x5        obj                          0.25
    x5        c2                           0.25
RHS
    rhs       c1            -1.9850829439092772
    rhs       c2           -0.38667586386403285
RANGES
    rng       c1              1.800339762949319
BOUNDS
 LO bnd       x1                         -0.625
 UP bnd       x1                           3.25
 LO bnd       x2                           -1.5
 UP bnd       x2                          1.625
 LO bnd       x3                         -2.125
 UP bnd       x3                          0.875
 LO bnd       x4                          -0.25
 UP bnd       x4                            3.5
 LO bnd       x5                           -1.5
 UP bnd       x5                            0.5
QMATRIX
    x1        x1                       5.390625
    x1        x2                        0.90625
    x1        x3                           -2.5
    x1        x4                          -1.75
    x1        x5                       2.515625
    x2        x1                        0.90625
    x2        x2             3.4118414232981693
    x2        x3            -0.4475335767018307
    x2        x4             1.7075671534036614
    x2        x5                       -0.09375
    x3        x1                           -2.5
    x3        x2            -0.4475335767018307
    x3        x3             1.2712164232981693
    x3        x4             1.7075671534036614
    x3        x5                        -2.8125
    x4        x1                          -1.75
    x4        x2             1.7075671534036614
    x4        x3             1.7075671534036614
    x4        x4             0.6473656931926772
    x4        x5                        1.09375
    x5        x1                       2.515625
    x5        x2                       -0.09375
    x5        x3                        -2.8125
    x5        x4                        1.09375
    x5        x5                        4.96875
ENDATA
)";

struct ranged_case {
    const char* name;
    const char* model;
    bool global;  // optimality target 3, gaps of 1e-9, no heuristics
    double optimum;
};

const ranged_case kCases[] = {
    {"api838493", kMiqp, false, 2.0 / 3.0},
    {"qrt9398", kNonconvex, true, -8.884654136},
};

// The first row, bound or integrality the point misses, read from the
// problem as stored: each limit of a row at 1e-6 times (1 + its size).
std::string first_miss(ZLMENVptr env, ZLMLPptr lp, const std::vector<double>& x) {
    const int n = ZLMgetnumcols(env, lp), m = ZLMgetnumrows(env, lp);
    std::vector<double> lb(n), ub(n), rhs(m), rng(m, 0.0), act(m, 0.0);
    std::vector<char> sense(m), ctype(n, 'C');
    ZLMgetlb(env, lp, lb.data(), 0, n - 1);
    ZLMgetub(env, lp, ub.data(), 0, n - 1);
    ZLMgetrhs(env, lp, rhs.data(), 0, m - 1);
    ZLMgetsense(env, lp, sense.data(), 0, m - 1);
    ZLMgetrngval(env, lp, rng.data(), 0, m - 1);
    if (ZLMgetprobtype(env, lp) == ZLMPROB_MIQP) ZLMgetctype(env, lp, ctype.data(), 0, n - 1);
    const double f = 1e-6;
    char b[200];
    for (int j = 0; j < n; ++j) {
        if (x[j] < lb[j] - f * (1 + std::fabs(lb[j])) || x[j] > ub[j] + f * (1 + std::fabs(ub[j]))) {
            std::snprintf(b, sizeof b, "column %d at %.10g outside [%g, %g]", j, x[j], lb[j], ub[j]);
            return b;
        }
        if (ctype[j] != 'C' && std::fabs(x[j] - std::round(x[j])) > 1e-5) {
            std::snprintf(b, sizeof b, "integer column %d at %.10g", j, x[j]);
            return b;
        }
    }
    int nz = 0, surplus = 0;
    std::vector<int> beg(n + 1, 0);
    (void)ZLMgetcols(env, lp, &nz, beg.data(), nullptr, nullptr, 0, &surplus, 0, n - 1);
    const int space = -surplus;
    std::vector<int> ind(std::max(space, 1));
    std::vector<double> val(std::max(space, 1));
    if (ZLMgetcols(env, lp, &nz, beg.data(), ind.data(), val.data(), space, &surplus, 0, n - 1) != 0)
        return "the matrix query fails";
    beg[n] = nz;
    for (int j = 0; j < n; ++j)
        for (int k = beg[j]; k < beg[j + 1]; ++k) act[ind[k]] += val[k] * x[j];
    for (int i = 0; i < m; ++i) {
        double lo = -1e20, hi = 1e20;
        if (sense[i] == 'L') hi = rhs[i];
        if (sense[i] == 'G') lo = rhs[i];
        if (sense[i] == 'E') lo = hi = rhs[i];
        if (sense[i] == 'R') lo = rhs[i] + std::min(0.0, rng[i]), hi = rhs[i] + std::max(0.0, rng[i]);
        if (act[i] < lo - f * (1 + std::fabs(lo)) || act[i] > hi + f * (1 + std::fabs(hi))) {
            std::snprintf(b, sizeof b, "row %d at %.10g outside [%g, %g]", i, act[i], lo, hi);
            return b;
        }
    }
    return "";
}

TEST(FinalCheckRanges, EachLimitOfARangedRowIsHeldToItsOwnSize) {
    for (const ranged_case& c : kCases) {
        const std::string file = testing::TempDir() + "final_check_ranges_" + c.name + ".mps";
        if (FILE* f = std::fopen(file.c_str(), "w")) {
            std::fputs(c.model, f);
            std::fclose(f);
        }
        for (int threads : {1, 3}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(threads) + " threads");
            int status = 0;
            ZLMENVptr env = ZLMopenZELMO(&status);
            ASSERT_EQ(status, 0);
            ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
            if (c.global) {
                ZLMsetintparam(env, ZLM_PARAM_OPTIMALITYTARGET, 3);
                ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-9);
                ZLMsetdblparam(env, ZLM_PARAM_EPAGAP, 1e-9);
                ZLMsetintparam(env, ZLM_PARAM_HEURFREQ, -1);
            }
            ZLMLPptr lp = ZLMcreateprob(env, &status, c.name);
            ASSERT_EQ(ZLMreadcopyprob(env, lp, file.c_str(), "MPS"), 0);
            ASSERT_EQ(c.global ? ZLMqpopt(env, lp) : ZLMmipopt(env, lp), 0);
            const int stat = ZLMgetstat(env, lp);
            const int n = ZLMgetnumcols(env, lp);
            std::vector<double> x(n, 0.0);
            ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, n - 1), 0) << "status " << stat;
            EXPECT_EQ(first_miss(env, lp, x), "") << "status " << stat;
            double z = 0;
            ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
            // A point inside the room of a limit may gain objective there:
            // qrt9398's c1 at 6.9e-7 over -0.1847 (its room 1.18e-6) gains
            // 1.9e-6. The value is held to the same relative size.
            if (stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL)
                EXPECT_NEAR(z, c.optimum, 1e-6 * (1 + std::fabs(c.optimum))) << "status " << stat;
            else
                ADD_FAILURE() << "status " << stat << " where the optimum " << c.optimum << " is due";
            ZLMfreeprob(env, &lp);
            ZLMcloseZELMO(&env);
        }
        std::remove(file.c_str());
    }
}

}  // namespace
