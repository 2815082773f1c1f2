// A singular starting basis is repaired with each row's own column: its
// slack, the unit column appended for an equality row, or a ranged row's
// range column. A run that sized its arrays by the columns it was given
// reads the repaired head within them: a new unit column for a ranged row
// sat past the dual simplex's arrays, whose garbage bounds there proved a
// feasible LP infeasible.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

// min 3 x0 - 5 x1 + 3 x2 - 5 x3 + x4 - 4 x5 - 4 x6 - x7 over twelve rows
// (equalities, three ranged rows of which two with range 0, and rows
// without entries); its optimum 12 is at x = (6, -3, -1, 3, 6, 1, 0, 5).
struct model {
    const double obj[8] = {3, -5, 3, -5, 1, -4, -4, -1};
    const double lb[8] = {3, -4, -1, 3, 1, 0, -2, 5};
    const double ub[8] = {9, -3, -1, 9, 1e20, 2, 0, 5};
    const char sense[12] = {'E', 'R', 'R', 'R', 'E', 'G', 'L', 'L', 'E', 'G', 'L', 'L'};
    const double rhs[12] = {32, -6, -18, -12, -24, -7, -3, 0, 0, -5, 1, 5};
    const double rng[12] = {0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const int beg[8] = {0, 4, 6, 8, 12, 16, 17, 17};
    const int cnt[8] = {4, 2, 2, 4, 4, 1, 0, 1};
    const int ind[18] = {2, 3, 4, 0, 4, 3, 5, 6, 0, 4, 5, 6, 0, 1, 2, 4, 9, 0};
    const double val[18] = {-1, -3, -3, 1, -4, -2, 3, -2, 2, 4, -1, -2, 5, -1, -2, -5, -5, -2};
};

TEST(RepairColumns, DualFromASingularBasisWithRangedRowsFindsTheOptimum) {
    const model md;
    // Starting bases that factor singular: three structural columns basic
    // beside eight or nine rows.
    const std::vector<int> cstat = {1, 2, 1, 1, 0, 0, 0, 0};
    const std::vector<std::vector<int>> rstats = {
        {0, 1, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1},
        {1, 1, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1},
    };
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0), 0);
    for (const auto& rstat : rstats) {
        ZLMLPptr lp = ZLMcreateprob(env, &status, "repair");
        ASSERT_EQ(status, 0);
        ASSERT_EQ(ZLMcopylp(env, lp, 8, 12, ZLM_MIN, md.obj, md.rhs, md.sense, md.beg, md.cnt, md.ind, md.val, md.lb,
                            md.ub, md.rng),
                  0);
        ASSERT_EQ(ZLMcopybase(env, lp, cstat.data(), rstat.data()), 0);
        EXPECT_EQ(ZLMdualopt(env, lp), 0);
        EXPECT_EQ(ZLMgetstat(env, lp), ZLM_STAT_OPTIMAL);
        double z = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
        EXPECT_NEAR(z, 12, 1e-9);
        double x[8] = {};
        ASSERT_EQ(ZLMgetx(env, lp, x, 0, 7), 0);
        // The point against the rows and bounds as given.
        std::vector<double> act(12, 0.0);
        for (int j = 0; j < 8; ++j) {
            EXPECT_GE(x[j], md.lb[j] - 1e-9) << j;
            EXPECT_LE(x[j], md.ub[j] + 1e-9) << j;
            for (int k = md.beg[j]; k < md.beg[j] + md.cnt[j]; ++k) act[md.ind[k]] += md.val[k] * x[j];
        }
        for (int i = 0; i < 12; ++i) {
            const double lo = md.sense[i] == 'L' ? -1e20 : md.rhs[i];
            const double hi = md.sense[i] == 'G' ? 1e20 : md.rhs[i] + (md.sense[i] == 'R' ? md.rng[i] : 0.0);
            EXPECT_GE(act[i], lo - 1e-9) << i;
            EXPECT_LE(act[i], hi + 1e-9) << i;
        }
        ZLMfreeprob(env, &lp);
    }
    ZLMcloseZELMO(&env);
}

}  // namespace
