// An infeasible MIQCP whose linear root already proves it: two integer
// columns, three free columns tied to them by equality rows and held in a
// rotated cone with two more, three rows no point of the cone meets. The
// outer approximation's root LP is infeasible; it used to hand the problem
// to the cone barrier, which stalled on the dual ray without a verdict and
// the search ended with error 3019 instead of an answer.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zelmo
