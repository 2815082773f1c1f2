// Bound propagation through piecewise-linear and indicator constraints, seen
// through basic presolve: bounds of y cut the ends of f and bound x, the
// bounds of x bound y, an unreachable range is infeasible; an indicator
// fixed at its active value puts its row in force and a row that cannot
// hold switches its indicator off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zelmo/zelmo.h"
#include "common/lp_test_util.hpp"

namespace {

constexpr double kInf = 1e20;

class PropGencons : public lptest::env_lp_test {
protected:
    // Columns without rows; ctype empty for continuous ones.
    void columns(const std::vector<double>& lb, const std::vector<double>& ub, const std::string& ctype = "") {
        const int n = static_cast<int>(lb.size());
        ASSERT_EQ(ZLMnewcols(env_, lp_, n, nullptr, lb.data(), ub.data(), ctype.empty() ? nullptr : ctype.data(),
                             nullptr),
                  0);
    }
    int presolve(std::vector<double>& lb, std::vector<double>& ub) {
        const int n = ZLMgetnumcols(env_, lp_);
        lb.assign(static_cast<std::size_t>(n), 0.0);
        ub.assign(static_cast<std::size_t>(n), 0.0);
        return ZLMbasicpresolve(env_, lp_, lb.data(), ub.data(), nullptr);
    }
};

TEST_F(PropGencons, PiecewiseLinearBoundsBothWays) {
    struct tcase {
        const char* what;
        std::vector<double> lb, ub;  // x, y
        std::vector<double> bx, by;
        double pre, post;
        int rc;
        double xl, xu, yl, yu;
    };
    const std::vector<tcase> cases = {
        {"y = |x|, y in [0, 2]", {-kInf, 0}, {kInf, 2}, {0}, {0}, -1, 1, 0, -2, 2, 0, 2},
        {"y = |x|, x in [-1, 3]", {-1, -kInf}, {3, kInf}, {0}, {0}, -1, 1, 0, -1, 3, 0, 3},
        {"ordinates below lb(y)", {-kInf, 5}, {kInf, kInf}, {0, 1}, {0, 1}, 0, 0, ZLMERR_PRESLV_INF, 0, 0, 0, 0},
        // y = max(0, x) reaches 5 only at the sentinel, whose ordinate is
        // infinite: x keeps its bounds.
        {"crossing at an infinite ordinate", {-kInf, 5}, {kInf, kInf}, {0}, {0}, 0, 1, 0, -kInf, kInf, 5, kInf},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.what);
        ZLMfreeprob(env_, &lp_);
        int status = 0;
        lp_ = ZLMcreateprob(env_, &status, "pwl");
        ASSERT_EQ(status, 0);
        columns(c.lb, c.ub);
        ASSERT_EQ(ZLMaddpwl(env_, lp_, 1, 0, c.pre, c.post, static_cast<int>(c.bx.size()), c.bx.data(), c.by.data(),
                            nullptr),
                  0);
        std::vector<double> lb, ub;
        ASSERT_EQ(presolve(lb, ub), c.rc);
        if (c.rc != 0) continue;
        EXPECT_NEAR(lb[0], c.xl, 1e-12 * (1 + std::abs(c.xl)));
        EXPECT_NEAR(ub[0], c.xu, 1e-12 * (1 + std::abs(c.xu)));
        EXPECT_NEAR(lb[1], c.yl, 1e-12 * (1 + std::abs(c.yl)));
        EXPECT_NEAR(ub[1], c.yu, 1e-12 * (1 + std::abs(c.yu)));
        // Derived bounds of x never cut into the exact interval.
        if (c.xl > -kInf) { EXPECT_LE(lb[0], c.xl); }
        if (c.xu < kInf) { EXPECT_GE(ub[0], c.xu); }
    }
}

TEST_F(PropGencons, AbsoluteValueThroughARow) {
    // y = |x| with y held by the row y + z <= 4, z >= 1: the row's bound
    // y <= 3 reaches x.
    columns({-kInf, 0, 1}, {kInf, kInf, 10});
    ASSERT_EQ(ZLMEaddabs(env_, lp_, 1, 0, "a"), 0);
    const double rhs = 4;
    const char sense = 'L';
    const int beg = 0, ind[] = {1, 2};
    const double val[] = {1, 1};
    ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
    std::vector<double> lb, ub;
    ASSERT_EQ(presolve(lb, ub), 0);
    EXPECT_NEAR(lb[0], -3, 1e-9);
    EXPECT_NEAR(ub[0], 3, 1e-9);
}

TEST_F(PropGencons, IndicatorRecords) {
    struct tcase {
        const char* what;
        double zl, zu;
        int type;
        char sense;
        double rhs;
        int rc;
        double zl_out, zu_out, xu_out;
    };
    // z => x + y <= rhs with x, y in [1, 10] (column 1 x, column 2 y).
    const std::vector<tcase> cases = {
        {"z fixed at 1 puts the row in force", 1, 1, ZLM_INDICATOR_IF, 'L', 5, 0, 1, 1, 4},
        {"row cannot hold: z off", 0, 1, ZLM_INDICATOR_IF, 'L', 1, 0, 0, 0, 10},
        {"row cannot hold with z at 1", 1, 1, ZLM_INDICATOR_IF, 'L', 1, ZLMERR_PRESLV_INF, 0, 0, 0},
        {"only-if and a row that always holds: z on", 0, 1, ZLM_INDICATOR_ONLYIF, 'L', 30, 0, 1, 1, 10},
        {"only-if with z at 0: the row fails", 0, 0, ZLM_INDICATOR_ONLYIF, 'L', 15, 0, 0, 0, 10},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.what);
        ZLMfreeprob(env_, &lp_);
        int status = 0;
        lp_ = ZLMcreateprob(env_, &status, "ind");
        ASSERT_EQ(status, 0);
        columns({c.zl, 1, 1}, {c.zu, 10, 10}, "BCC");
        const int ind[] = {1, 2};
        const double val[] = {1, 1};
        ASSERT_EQ(ZLMEaddindconstr(env_, lp_, 0, 0, 2, c.rhs, c.sense, ind, val, c.type, nullptr), 0);
        std::vector<double> lb, ub;
        ASSERT_EQ(presolve(lb, ub), c.rc);
        if (c.rc != 0) continue;
        EXPECT_EQ(lb[0], c.zl_out);
        EXPECT_EQ(ub[0], c.zu_out);
        EXPECT_NEAR(ub[1], c.xu_out, 1e-9);
        if (c.type == ZLM_INDICATOR_ONLYIF && c.zu == 0) { EXPECT_NEAR(lb[1], 5, 1e-9); }  // x + y >= 15
    }
}

}  // namespace
