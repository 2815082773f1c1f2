// Re-solves from the basis a change left behind: after rows are deleted the
// kept basis has too many basic columns, the factorization repairs it, and
// the columns it pushes out must take the values of their new statuses; the
// re-solve must reach the optimum of a cold solve, every value checked on
// the model.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/lp_test_util.hpp"

namespace {

constexpr double kInf = ZLM_INFBOUND;

struct small_lp {
    std::vector<double> obj, lb, ub, rhs;
    std::string sense;
    std::vector<std::vector<double>> a;  // dense rows
};

void load(ZLMENVptr env, ZLMLPptr lp, const small_lp& m) {
    const int n = static_cast<int>(m.obj.size());
    ASSERT_EQ(ZLMnewcols(env, lp, n, m.obj.data(), m.lb.data(), m.ub.data(), nullptr, nullptr), 0);
    std::vector<int> beg, ind;
    std::vector<double> val;
    for (const auto& row : m.a) {
        beg.push_back(static_cast<int>(ind.size()));
        for (int j = 0; j < n; ++j)
            if (row[j] != 0) ind.push_back(j), val.push_back(row[j]);
    }
    ASSERT_EQ(ZLMaddrows(env, lp, 0, static_cast<int>(m.a.size()), static_cast<int>(ind.size()), m.rhs.data(),
                         m.sense.data(), beg.data(), ind.data(), val.data(), nullptr, nullptr),
              0);
}

// x holds the rows and bounds of m, and the objective it gives is objval.
void expect_holds(const small_lp& m, const std::vector<double>& x, double objval) {
    double obj = 0;
    for (std::size_t j = 0; j < x.size(); ++j) {
        EXPECT_GE(x[j], m.lb[j] - 1e-9) << "x" << j;
        EXPECT_LE(x[j], m.ub[j] + 1e-9) << "x" << j;
        obj += m.obj[j] * x[j];
    }
    EXPECT_NEAR(obj, objval, 1e-9);
    for (std::size_t i = 0; i < m.a.size(); ++i) {
        double act = 0;
        for (std::size_t j = 0; j < x.size(); ++j) act += m.a[i][j] * x[j];
        if (m.sense[i] != 'G') {
            EXPECT_LE(act, m.rhs[i] + 1e-9) << "row " << i;
        }
        if (m.sense[i] != 'L') {
            EXPECT_GE(act, m.rhs[i] - 1e-9) << "row " << i;
        }
    }
}

class WarmResolve : public lptest::env_lp_test {};

// min 2 x1 + 2 x2 - 3 x4 over three rows; the dual simplex ends with x3, x4
// and the slack of the second row basic and the third row tight. Deleting
// that row leaves three basic columns for two rows; the primal re-solve
// repairs the basis, which pushes x4 out to its upper bound 5. It used to
// keep x4 at 0 under that status and answer "optimal" at 0, off every row.
TEST_F(WarmResolve, ColumnsPushedOutByARepairTakeTheirBounds) {
    const small_lp first = {{2, 2, 0, -3},
                            {0, 0, 0, -kInf},
                            {kInf, 1, 2, 5},
                            {2, -2, 3},
                            "EGE",
                            {{0, 2, 3, 0}, {3, -1, -2, 0}, {0, -3, 3, -4}}};
    small_lp cut = first;
    cut.a.pop_back(), cut.rhs.pop_back(), cut.sense.pop_back();
    for (const int method : {ZLM_ALG_PRIMAL, ZLM_ALG_DUAL}) {
        SCOPED_TRACE(method == ZLM_ALG_PRIMAL ? "primal re-solve" : "dual re-solve");
        int st = 0;
        ZLMLPptr lp = ZLMcreateprob(env_, &st, "warm");
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
        load(env_, lp, first);
        ASSERT_EQ(ZLMdualopt(env_, lp), 0);
        ASSERT_EQ(ZLMgetstat(env_, lp), ZLM_STAT_OPTIMAL);
        std::vector<int> cstat(4), rstat(3);
        ASSERT_EQ(ZLMgetbase(env_, lp, cstat.data(), rstat.data()), 0);
        EXPECT_NE(rstat[2], ZLM_BASIC);  // the row to delete is tight
        ASSERT_EQ(ZLMdelrows(env_, lp, 2, 2), 0);
        ASSERT_EQ(method == ZLM_ALG_PRIMAL ? ZLMprimopt(env_, lp) : ZLMdualopt(env_, lp), 0);
        ASSERT_EQ(ZLMgetstat(env_, lp), ZLM_STAT_OPTIMAL);
        double objval = 0;
        std::vector<double> x(4);
        ASSERT_EQ(ZLMsolution(env_, lp, nullptr, &objval, x.data(), nullptr, nullptr, nullptr), 0);
        EXPECT_NEAR(objval, -15, 1e-9);
        expect_holds(cut, x, objval);
        ZLMfreeprob(env_, &lp);
    }
}

}  // namespace
