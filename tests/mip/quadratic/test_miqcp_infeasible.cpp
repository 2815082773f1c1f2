// An infeasible MIQCP whose linear root already proves it: two integer
// columns, three free columns tied to them by equality rows and held in a
// rotated cone with two more, three rows no point of the cone meets. The
// outer approximation's root LP is infeasible; it used to hand the problem
// to the cone barrier, which stalled on the dual ray without a verdict and
// the search ended with error 3019 instead of an answer.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

struct quad_row {
    std::vector<int> lin_ind;
    std::vector<double> lin_val;
    std::vector<int> qrow, qcol;
    std::vector<double> qval;
    double rhs;
};

ZLMLPptr build_infeasible_miqcp(ZLMENVptr env) {
    const int n = 7, m = 7;
    const double obj[n] = {-0.375, 0.25, 0, 0, 0, -1.375, -1.125};
    const double lb[n] = {-2, -2, -1e20, -1e20, -1e20, 0, 0}, ub[n] = {1, 0, 1e20, 1e20, 1e20, 1e20, 1e20};
    const double rhs[m] = {-1.875, -0.125, -0.125, 0.875, -0.9921717857537632, 1.2598893238065516, 1.7677175380527883};
    const char sense[m] = {'G', 'E', 'E', 'E', 'L', 'L', 'G'};
    const double a[m][n] = {{0, 1.875, 0, 0, 0, 0, 0},
                            {1.125, 0, -1, 0, 0, 0, 0},
                            {1.375, 0, 0, -1, 0, 0, 0},
                            {-1.875, 0, 0, 0, -1, 0, 0},
                            {0, 0, 2.875, 2, 0, -1.5, 0.25},
                            {-0.5, 0, -1.375, 2.5, -1.25, 0, -0.375},
                            {-0.5, 0, 1.5, 4.5, -1.25, -1.5, -0.125}};
    std::vector<int> beg(n), cnt(n), ind;
    std::vector<double> val;
    for (int j = 0; j < n; ++j) {
        beg[j] = static_cast<int>(ind.size());
        for (int i = 0; i < m; ++i)
            if (a[i][j] != 0) ind.push_back(i), val.push_back(a[i][j]);
        cnt[j] = static_cast<int>(ind.size()) - beg[j];
    }
    int status = 0;
    ZLMLPptr lp = ZLMcreateprob(env, &status, "infeasible-miqcp");
    if (lp == nullptr) return nullptr;
    EXPECT_EQ(ZLMcopylp(env, lp, n, m, ZLM_MAX, obj, rhs, sense, beg.data(), cnt.data(), ind.data(), val.data(), lb,
                        ub, nullptr),
              0);
    const quad_row rows[] = {
        {{0}, {0.375}, {1}, {1}, {1.5625}, 3.311965969915245},
        {{}, {}, {0, 1}, {0, 1}, {0.75, 0.5}, 2.38769902796752},
        // x3^2 + x4^2 + x5^2 <= x6 x7.
        {{}, {}, {2, 3, 4, 5}, {2, 3, 4, 6}, {1, 1, 1, -1}, 0},
    };
    for (const quad_row& q : rows) {
        const int dummy_i = 0;
        const double dummy_v = 0;
        EXPECT_EQ(ZLMaddqconstr(env, lp, static_cast<int>(q.lin_ind.size()), static_cast<int>(q.qval.size()), q.rhs,
                                'L', q.lin_ind.empty() ? &dummy_i : q.lin_ind.data(),
                                q.lin_val.empty() ? &dummy_v : q.lin_val.data(), q.qrow.data(), q.qcol.data(),
                                q.qval.data(), nullptr),
                  0);
    }
    const char ctype[n] = {'I', 'I', 'C', 'C', 'C', 'C', 'C'};
    EXPECT_EQ(ZLMcopyctype(env, lp, ctype), 0);
    return lp;
}

TEST(MiqcpInfeasible, AnInfeasibleLinearRootEndsTheSearchUnderEverySetting) {
    struct setting {
        const char* what;
        int presolve;
        int threads;
    } const settings[] = {{"presolve off", 0, 1}, {"presolve on", 1, 1}, {"presolve off, two threads", 0, 2}};
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0), 0);
    for (const setting& s : settings) {
        SCOPED_TRACE(s.what);
        ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_PREIND, s.presolve), 0);
        ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_THREADS, s.threads), 0);
        ZLMLPptr lp = build_infeasible_miqcp(env);
        ASSERT_NE(lp, nullptr);
        EXPECT_EQ(ZLMmipopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        EXPECT_TRUE(stat == ZLMMIP_INFEASIBLE || stat == ZLMMIP_INForUNBD) << stat;
        ZLMfreeprob(env, &lp);
    }
    ZLMcloseZELMO(&env);
}

// An infeasible MIQCP searched over cone relaxations (strategy 1): its one
// integer column is fixed by its rows, and the root's cone barrier, on the
// relaxation presolve made, shrank tau and kappa together and stopped on
// its best point with no row met and no verdict; the search ended with
// error 3019. The linear rows alone are infeasible, which proves it.
constexpr const char* kConeStallModel = R"(Minimize
 obj: - 0.375 x1 - 1.75 x2 - 2.125 x3 + 1.125 x4 + 1.5 x7 + x9
      + [ 1.890625 x1 ^2 - 2.40625 x1 * x2 + 1.71875 x1 * x3 + 1.390625 x2 ^2
      - 1.09375 x2 * x3 + 3.03125 x3 ^2 - 4.875 x3 * x4 + 5.703125 x4 ^2 ] / 2
Subject To
 c1: 0.75 x1 + 2.125 x2 >= 0.7821808935852634
 c2: - 1.5 x3 - x4 <= 0.6373736779649319
 c3: 2.625 x1 >= 5.25
 c4: - 0.75 x2 + 1.125 x3 - x5  = 0.25
 c5: 0.25 x2 - x6  = 0.875
 c6: 0.375 x2 - 1.5 x3 - 0.875 x4 - 0.375 x5 - 1.125 x6 - x8  = -0.5
 c7: - 1.375 x1 - 2.875 x2 + 2 x3 - 2.75 x4 - 1.375 x5 - 1.5 x8 + 0.25 x9
     <= 3.0286258098332115
 c8: - 2.625 x1 + 2.875 x2 - 2.5 x4 + 2.25 x5 - x6 <= 2.34210462522345
 c9: - 4 x1 + 2 x3 - 5.25 x4 + 0.875 x5 - x6 - 1.5 x8 + 0.25 x9
     >= 6.495730435056661
 q1: [ x5 ^2 + x6 ^2 - x7 ^2 ] <= 0
 q2: [ x8 ^2 - x9 ^2 ] <= 0
Bounds
 0 <= x1 <= 2
 -Inf <= x2 <= 1.5
      x3 >= 0.625
-2.625 <= x4 <= -1
      x5 Free
      x6 Free
      x8 Free
Generals
 x1
End
)";

TEST(MiqcpInfeasible, ConeRelaxationsThatStallOnAnInfeasibleRootStillProveIt) {
    const std::string path = testing::TempDir() + "miqcp-cone-stall.lp";
    {
        std::FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(kConeStallModel, f);
        std::fclose(f);
    }
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_MIQCPSTRAT, 1), 0);
    for (const int threads : {1, 2}) {
        SCOPED_TRACE(threads);
        ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_THREADS, threads), 0);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "cone-stall");
        ASSERT_NE(lp, nullptr);
        ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
        EXPECT_EQ(ZLMmipopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        EXPECT_TRUE(stat == ZLMMIP_INFEASIBLE || stat == ZLMMIP_INForUNBD) << stat;
        ZLMfreeprob(env, &lp);
    }
    ZLMcloseZELMO(&env);
    std::remove(path.c_str());
}

}  // namespace
}  // namespace zelmo
