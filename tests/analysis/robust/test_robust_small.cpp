// Robust optimization on problems small enough to check on paper: the
// protected optimum and point under several budgets, the default budgets,
// the sign normalisation of the deviation problems, the shapes the
// counterpart takes, and the mismatches that are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/robust/robust.hpp"
#include "analysis/robust/robust_check.hpp"
#include "common/lp_test_util.hpp"
#include "env/env.hpp"
#include "problem/problem.hpp"

namespace {

using robusttest::datum;

zelmo::zlmenv* in(ZLMENVptr env) { return reinterpret_cast<zelmo::zlmenv*>(env); }
zelmo::zlmlp* in(ZLMLPptr lp) { return reinterpret_cast<zelmo::zlmlp*>(lp); }

class RobustSmall : public lptest::env_lp_test {
protected:
    void TearDown() override {
        ZLMfreeprob(env_, &lower_);
        ZLMfreeprob(env_, &upper_);
        lptest::env_lp_test::TearDown();
    }
    // Columns by (objective, lb, ub), rows by (sense, rhs), entries
    // (row, column, value).
    void model(const std::vector<std::array<double, 3>>& cols, const std::vector<std::pair<char, double>>& rows,
               const std::vector<datum>& entries, int objsense = ZLM_MIN) {
        const int n = static_cast<int>(cols.size()), m = static_cast<int>(rows.size());
        std::vector<double> obj, lb, ub, rhs;
        std::vector<char> sense;
        for (const auto& c : cols) obj.push_back(c[0]), lb.push_back(c[1]), ub.push_back(c[2]);
        for (const auto& r : rows) sense.push_back(r.first), rhs.push_back(r.second);
        std::vector<int> beg(n), cnt(n, 0), ind;
        std::vector<double> val;
        for (int j = 0; j < n; ++j) {
            beg[j] = static_cast<int>(ind.size());
            for (const datum& e : entries)
                if (e.col == j) ind.push_back(e.row), val.push_back(e.value), ++cnt[j];
        }
        ASSERT_EQ(ZLMcopylp(env_, lp_, n, m, objsense, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(),
                            ind.data(), val.data(), lb.data(), ub.data(), nullptr),
                  0);
        lower_ = robusttest::deviation_problem(env_, n, sense);
        upper_ = robusttest::deviation_problem(env_, n, sense);
    }
    int solve(double obj_budget, std::vector<double> rows) {
        return ZLMrobustopt(env_, lp_, lower_, upper_, rows.empty() ? nullptr : rows.data(), obj_budget);
    }
    double objective() {
        double v = NAN;
        EXPECT_EQ(ZLMgetobjval(env_, lp_, &v), 0);
        return v;
    }
    ZLMLPptr lower_ = nullptr, upper_ = nullptr;
};

// min -3x - y, x + y <= 4 with y's coefficient able to rise by 1 (budget 1),
// x <= 3, x, y >= 0; the costs may rise by 3 and 0.5. On paper the row is
// x + 2y <= 4, and the objective budget G adds G max(3x, 0.5y) for G <= 1.
TEST_F(RobustSmall, HandCheckedLpUnderObjectiveBudgets) {
    model({{-3, 0, ZLM_INFBOUND}, {-1, 0, ZLM_INFBOUND}}, {{'L', 4}, {'L', 3}}, {{0, 0, 1}, {0, 1, 1}, {1, 0, 1}});
    robusttest::set_data(env_, upper_, {{-1, 0, 3}, {-1, 1, 0.5}, {0, 1, 1}});
    struct expected {
        double budget, obj, x, y;
    };
    const expected cases[] = {{0, -9.5, 3, 0.5}, {0.5, -5, 3, 0.5}, {1, -24.0 / 13, 4.0 / 13, 24.0 / 13}};
    for (const expected& c : cases) {
        SCOPED_TRACE(c.budget);
        ASSERT_EQ(solve(c.budget, {1, 1}), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        EXPECT_EQ(ZLMgetmethod(env_, lp_), ZLM_ALG_ROBUST);
        EXPECT_NEAR(objective(), c.obj, 1e-9);
        const auto x = robusttest::values(env_, lp_);
        ASSERT_EQ(x.size(), 2u);
        EXPECT_NEAR(x[0], c.x, 1e-9);
        EXPECT_NEAR(x[1], c.y, 1e-9);
        // The slacks are those of the nominal rows at the robust point.
        double slack[2];
        ASSERT_EQ(ZLMgetslack(env_, lp_, slack, 0, 1), 0);
        EXPECT_NEAR(slack[0], 4 - x[0] - x[1], 1e-9);
        EXPECT_NEAR(slack[1], 3 - x[0], 1e-9);
    }
}

// A greater-than row reports activity minus right-hand side, and a
// maximisation subtracts its protection.
TEST_F(RobustSmall, MaximisationAndGreaterThanSlack) {
    // max 2x + y, x + y <= 4, x >= 1 ('G'), x may lose 1 of its profit.
    model({{2, 0, 10}, {1, 0, 10}}, {{'L', 4}, {'G', 1}}, {{0, 0, 1}, {0, 1, 1}, {1, 0, 1}}, ZLM_MAX);
    robusttest::set_data(env_, lower_, {{-1, 0, -1.5}});
    ASSERT_EQ(solve(1, {1, 1}), 0);
    // Worst case 0.5x + y: x at its least, 1.
    EXPECT_NEAR(objective(), 0.5 + 3, 1e-9);
    const auto x = robusttest::values(env_, lp_);
    EXPECT_NEAR(x[0], 1, 1e-9);
    double slack[2];
    ASSERT_EQ(ZLMgetslack(env_, lp_, slack, 0, 1), 0);
    EXPECT_NEAR(slack[1], x[0] - 1, 1e-9);
}

// The objective budget: G added to 3 when three fixed columns may each cost
// 1 more. -1 asks for half the count; a budget beyond the count is capped
// by the data themselves.
TEST_F(RobustSmall, ObjectiveBudgets) {
    const struct {
        double budget, obj;
    } cases[] = {{-1, 4.5}, {0, 3}, {2, 5}, {7, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.budget);
        ZLMfreeprob(env_, &lower_);
        ZLMfreeprob(env_, &upper_);
        model({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, {}, {});
        robusttest::set_data(env_, upper_, {{-1, 0, 1}, {-1, 1, 1}, {-1, 2, 1}});
        ASSERT_EQ(solve(c.budget, {}), 0);
        EXPECT_NEAR(objective(), c.obj, 1e-9);
    }
}

// Budgets that cover every datum of their row (or of the objective) take
// the data's worst values into the row itself, on the column or on its
// split sign parts, and a datum on an entry the nominal row lacks keeps its
// protection. Each case on paper; the nominal problem comes back exactly.
TEST_F(RobustSmall, FullBudgetsOnPaper) {
    struct tcase {
        const char* what;
        std::vector<std::array<double, 3>> cols;
        std::vector<std::pair<char, double>> rows;
        std::vector<datum> entries, lo, up;
        int objsense;
        double obj_budget;
        std::vector<double> budgets;
        double obj;
        std::vector<double> x;
    };
    const double inf = ZLM_INFBOUND;
    const tcase cases[] = {
        // min x on [-3, 2], the cost 1 +- 0.5: 1.5x above 0, 0.5x below.
        {"objective on a split pair", {{1, -3, 2}}, {}, {}, {{-1, 0, -0.5}}, {{-1, 0, 0.5}}, ZLM_MIN, 2, {}, -1.5,
         {-3}},
        // max x, x <= 1 with the entry 1 + 1 - 0.5 on [-3, 5]: 2x <= 1.
        {"row on a split pair", {{1, -3, 5}}, {{'L', 1}}, {{0, 0, 1}}, {{0, 0, -0.5}}, {{0, 0, 1}}, ZLM_MAX, 0, {2},
         0.5, {0.5}},
        // min -x - y, x <= 2 and y <= 3, row 0's x entry and its missing y
        // entry may each rise by 1: 2x + y <= 2.
        {"an entry the nominal row lacks", {{-1, 0, inf}, {-1, 0, inf}}, {{'L', 2}, {'L', 3}},
         {{0, 0, 1}, {1, 1, 1}}, {}, {{0, 0, 1}, {0, 1, 1}}, ZLM_MIN, 0, {2, 2}, -2, {0, 2}},
        // max 3x + 2y with x + y <= 4 ('L') and x - y >= -2 ('G'), the costs
        // down by 1 and 0.5, x's entry up by 1 in row 0 and down by 1 in
        // row 1: max 2x + 1.5y with 2x + y <= 4 and -y >= -2.
        {"both senses and the objective", {{3, 0, inf}, {2, 0, inf}}, {{'L', 4}, {'G', -2}},
         {{0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, -1}}, {{-1, 0, -1}, {-1, 1, -0.5}, {1, 0, -1}}, {{0, 0, 1}},
         ZLM_MAX, 2, {2, 1}, 5, {1, 2}},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.what);
        ZLMfreeprob(env_, &lower_);
        ZLMfreeprob(env_, &upper_);
        model(c.cols, c.rows, c.entries, c.objsense);
        robusttest::set_data(env_, lower_, c.lo);
        robusttest::set_data(env_, upper_, c.up);
        const robusttest::nominal_state before(env_, lp_);
        ASSERT_EQ(solve(c.obj_budget, c.budgets), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        EXPECT_NEAR(objective(), c.obj, 1e-9);
        const auto x = robusttest::values(env_, lp_);
        ASSERT_EQ(x.size(), c.x.size());
        for (std::size_t j = 0; j < x.size(); ++j) {
            EXPECT_NEAR(x[j], c.x[j], 1e-9) << j;
        }
        EXPECT_TRUE(before == robusttest::nominal_state(env_, lp_));
    }
}

// NULL row budgets: half the row's nonzeros (a row of 4 gets 2), and 0 for
// an equality row, whose uncertain entry then pins nothing.
TEST_F(RobustSmall, DefaultRowBudgets) {
    // min -x4, x1 + x2 + x3 + x4 <= 10 with x1..x3 fixed at 1, x5 = 2 on
    // [-5, 5]; the entries of x1..x3 may each rise by 1, x5's by 1.
    model({{0, 1, 1}, {0, 1, 1}, {0, 1, 1}, {-1, 0, 10}, {0, -5, 5}}, {{'L', 10}, {'E', 2}},
          {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {1, 4, 1}});
    robusttest::set_data(env_, upper_, {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}, {1, 4, 1}});
    ASSERT_EQ(solve(0, {}), 0);
    ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
    const auto x = robusttest::values(env_, lp_);
    EXPECT_NEAR(x[3], 10 - 3 - 2, 1e-9);
    EXPECT_NEAR(x[4], 2, 1e-9);
}

// Equality rows under a positive budget: an uncertain entry pins its
// column's sign parts to 0 ([-5, 5] to [0, 0], [2, 5] to [2, 0], which is
// infeasible); an uncertain right-hand side makes the problem infeasible
// without a solve. The budget column never enters the row, so the row
// itself still holds.
TEST_F(RobustSmall, EqualityRowsUnderPositiveBudget) {
    struct tcase {
        double lb, ub;
        bool rhs_dev;
        int status;
    };
    const tcase cases[] = {{-5, 5, false, ZLM_STAT_OPTIMAL}, {2, 5, false, ZLM_STAT_INFEASIBLE},
                           {-5, 5, true, ZLM_STAT_INFEASIBLE}};
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.lb);
        ZLMfreeprob(env_, &lower_);
        ZLMfreeprob(env_, &upper_);
        // min y, x + y = 3, y in [0, 10].
        model({{0, c.lb, c.ub}, {1, 0, 10}}, {{'E', 3}}, {{0, 0, 1}, {0, 1, 1}});
        robusttest::set_data(env_, upper_, {{0, 0, 1}});
        if (c.rhs_dev) robusttest::set_data(env_, lower_, {{0, -1, -1}});
        ASSERT_EQ(solve(0, {1}), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), c.status);
        double lb[2], ub[2];
        ASSERT_EQ(ZLMgetlb(env_, lp_, lb, 0, 1), 0);
        ASSERT_EQ(ZLMgetub(env_, lp_, ub, 0, 1), 0);
        EXPECT_EQ(lb[0], c.lb);
        EXPECT_EQ(ub[0], c.ub);
        if (c.status == ZLM_STAT_OPTIMAL) {
            const auto x = robusttest::values(env_, lp_);
            EXPECT_NEAR(x[0], 0, 1e-9);
            EXPECT_NEAR(x[0] + x[1], 3, 1e-9);
        }
    }
}

// A budget of 0 or less switches a row's protection off and never relaxes
// the row.
TEST_F(RobustSmall, NonpositiveRowBudgetLeavesTheRowAsItIs) {
    // min -x, x <= 2 with an uncertain entry.
    for (double g : {0.0, -1.0}) {
        SCOPED_TRACE(g);
        ZLMfreeprob(env_, &lower_);
        ZLMfreeprob(env_, &upper_);
        model({{-1, 0, 10}}, {{'L', 2}}, {{0, 0, 1}});
        robusttest::set_data(env_, upper_, {{0, 0, 1}, {0, -1, 1}});
        ASSERT_EQ(solve(0, {g}), 0);
        EXPECT_NEAR(robusttest::values(env_, lp_)[0], 2, 1e-9);
    }
}

// Deviation problems as ZLMnewcols makes them, with the default bounds
// [0, 1e20] in both: the bounds take no part in the sign checks.
TEST_F(RobustSmall, DefaultBoundsOfDeviationProblemsAreAccepted) {
    model({{-1, 0, 10}}, {{'L', 4}}, {{0, 0, 1}});
    for (ZLMLPptr* p : {&lower_, &upper_}) {
        ZLMfreeprob(env_, p);
        int st = 0;
        *p = ZLMcreateprob(env_, &st, "d");
        ASSERT_EQ(ZLMnewcols(env_, *p, 1, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
        const char s = 'L';
        ASSERT_EQ(ZLMnewrows(env_, *p, 1, nullptr, &s, nullptr, nullptr), 0);
    }
    robusttest::set_data(env_, upper_, {{0, 0, 1}});
    ASSERT_EQ(solve(0, {1}), 0);
    EXPECT_NEAR(robusttest::values(env_, lp_)[0], 2, 1e-9);
}

// Sign normalisation: a negative upper deviation moves to the lower
// problem (creating the entry there), a positive lower one to the upper.
TEST_F(RobustSmall, SignsMoveBetweenTheDeviationProblems) {
    model({{-1, 0, 10}, {-1, 0, 10}}, {{'L', 4}, {'G', 0}}, {{0, 0, 1}, {0, 1, 1}, {1, 0, 1}});
    robusttest::set_data(env_, upper_, {{0, 0, -2}, {-1, 1, -0.5}, {1, -1, -1}});
    robusttest::set_data(env_, lower_, {{1, 0, 0.25}});
    ASSERT_EQ(solve(1, {1, 1}), 0);
    double v = 0;
    const struct {
        ZLMLPptr p;
        int row, col;
        double want;
    } coefs[] = {{lower_, 0, 0, -2}, {upper_, 0, 0, 0}, {upper_, 1, 0, 0.25}, {lower_, 1, 0, 0}};
    for (const auto& c : coefs) {
        ASSERT_EQ(ZLMgetcoef(env_, c.p, c.row, c.col, &v), 0);
        EXPECT_EQ(v, c.want) << c.row << "," << c.col;
    }
    EXPECT_EQ(ZLMgetnumnz(env_, upper_), 1);
    EXPECT_EQ(ZLMgetnumnz(env_, lower_), 1);
    double obj[2], rhs[2];
    ASSERT_EQ(ZLMgetobj(env_, lower_, obj, 0, 1), 0);
    EXPECT_EQ(obj[1], -0.5);
    ASSERT_EQ(ZLMgetrhs(env_, lower_, rhs, 0, 1), 0);
    EXPECT_EQ(rhs[1], -1);
}

// Mismatched deviation problems come back with 9017 before anything is
// solved, and the nominal problem is untouched.
TEST_F(RobustSmall, MismatchesAreRefused) {
    struct tcase {
        const char* what;
        std::vector<char> lower, upper;
        std::vector<datum> lo, up;
        bool alias;
    };
    const std::vector<char> two{'L', 'G'};
    const tcase cases[] = {
        {"sense clash", {'L', 'L'}, two, {}, {}, false},
        {"both negative", two, two, {{0, 0, -1}}, {{0, 0, -1}}, false},
        {"both positive objective", two, two, {{-1, 1, 2}}, {{-1, 1, 1}}, false},
        {"row counts differ", two, {'L'}, {}, {}, false},
        {"more rows than the nominal problem", {'L', 'G', 'L'}, {'L', 'G', 'L'}, {}, {}, false},
        {"the nominal problem itself", two, two, {}, {}, true},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.what);
        ZLMfreeprob(env_, &lower_);
        ZLMfreeprob(env_, &upper_);
        model({{-1, 0, 10}, {-1, 0, 10}}, {{'L', 4}, {'G', 0}}, {{0, 0, 1}, {0, 1, 1}, {1, 0, 1}});
        ZLMfreeprob(env_, &lower_);
        ZLMfreeprob(env_, &upper_);
        lower_ = robusttest::deviation_problem(env_, 2, c.lower);
        upper_ = robusttest::deviation_problem(env_, 2, c.upper);
        robusttest::set_data(env_, lower_, c.lo);
        robusttest::set_data(env_, upper_, c.up);
        const robusttest::nominal_state before(env_, lp_);
        EXPECT_EQ(ZLMrobustopt(env_, lp_, c.alias ? lp_ : lower_, upper_, nullptr, 1), 9017);
        EXPECT_TRUE(before == robusttest::nominal_state(env_, lp_));
        EXPECT_EQ(ZLMgetstat(env_, lp_), 0);
    }
}

// Handles checked at the entry.
TEST_F(RobustSmall, EntryChecks) {
    model({{-1, 0, 10}}, {{'L', 4}}, {{0, 0, 1}});
    EXPECT_EQ(ZLMrobustopt(nullptr, lp_, lower_, upper_, nullptr, 0), ZLMERR_NO_ENVIRONMENT);
    EXPECT_EQ(ZLMrobustopt(env_, nullptr, lower_, upper_, nullptr, 0), ZLMERR_NO_PROBLEM);
    EXPECT_EQ(ZLMSrobustopt(env_, lp_, nullptr, upper_, nullptr, 0), ZLMERR_NO_PROBLEM);
    EXPECT_EQ(ZLMLrobustopt(env_, lp_, lower_, nullptr, nullptr, 0), ZLMERR_NO_PROBLEM);
    int st = 0;
    ZLMENVptr other = ZLMopenZELMO(&st);
    ZLMLPptr foreign = ZLMcreateprob(other, &st, "f");
    EXPECT_EQ(ZLMrobustopt(env_, lp_, foreign, upper_, nullptr, 0), ZLMERR_LP_NOT_IN_ENVIRONMENT);
    ZLMfreeprob(other, &foreign);
    ZLMcloseZELMO(&other);
    EXPECT_EQ(ZLMSrobustopt(env_, lp_, lower_, upper_, nullptr, 0), 0);
    EXPECT_EQ(ZLMLrobustopt(env_, lp_, lower_, upper_, nullptr, 0), 0);
}

// Called from an informational callback of another problem's MIP search,
// the robust solve is refused with 1804 before anything changes.
struct robust_in_callback {
    ZLMLPptr lp, lower, upper;
    int calls = 0;
    int rc = -1;
};

int call_robust(ZLMCENVptr env, void* /*cbdata*/, int /*wherefrom*/, void* handle) {
    auto* h = static_cast<robust_in_callback*>(handle);
    if (h->calls++ == 0) {
        const double budget = 1;
        h->rc = ZLMrobustopt(env, h->lp, h->lower, h->upper, const_cast<double*>(&budget), 1);
    }
    return 0;
}

TEST_F(RobustSmall, RefusedInsideAnInformationalCallback) {
    model({{-1, 0, 10}}, {{'L', 4}}, {{0, 0, 1}});
    robusttest::set_data(env_, upper_, {{0, 0, 1}, {-1, 0, 1}});
    const robusttest::nominal_state before(env_, lp_);
    // A knapsack over twelve binaries with the cuts that would close it at
    // the root switched off: a tree search to listen to.
    int st = 0;
    ZLMLPptr mip = ZLMcreateprob(env_, &st, "listened");
    ASSERT_NE(mip, nullptr);
    const std::vector<double> v = {12, 17, 9, 11, 7, 15, 8, 13, 6, 10, 14, 5.001};
    const std::vector<double> w = {5, 7, 4, 5, 3, 7, 4, 6, 3, 5, 6, 2};
    const int n = static_cast<int>(v.size());
    const std::vector<double> lb(n, 0), ub(n, 1);
    ASSERT_EQ(ZLMnewcols(env_, mip, n, v.data(), lb.data(), ub.data(), std::string(n, 'B').c_str(), nullptr), 0);
    std::vector<int> ind(n);
    for (int j = 0; j < n; ++j) ind[j] = j;
    const double rhs = 26;
    const int beg = 0;
    ASSERT_EQ(ZLMaddrows(env_, mip, 0, 1, n, &rhs, "L", &beg, ind.data(), w.data(), nullptr, nullptr), 0);
    ASSERT_EQ(ZLMchgobjsen(env_, mip, ZLM_MAX), 0);
    for (int p : {ZLM_PARAM_COVERS, ZLM_PARAM_GUBCOVERS, ZLM_PARAM_FRACCUTS, ZLM_PARAM_LANDPCUTS,
                  ZLM_PARAM_FLOWCOVERS, ZLM_PARAM_MIRCUTS, ZLM_PARAM_ZEROHALFCUTS})
        ASSERT_EQ(ZLMsetintparam(env_, p, -1), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIPDISPLAY, 0), 0);
    ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_EPGAP, 0.0), 0);
    robust_in_callback h{lp_, lower_, upper_};
    ASSERT_EQ(ZLMsetinfocallbackfunc(env_, call_robust, &h), 0);
    ASSERT_EQ(ZLMmipopt(env_, mip), 0);
    ASSERT_EQ(ZLMsetinfocallbackfunc(env_, nullptr, nullptr), 0);
    ASSERT_GT(h.calls, 0);
    EXPECT_EQ(h.rc, ZLMERR_IN_INFOCALLBACK);
    EXPECT_TRUE(before == robusttest::nominal_state(env_, lp_));
    EXPECT_EQ(ZLMgetstat(env_, lp_), 0);
    // Outside the callback the same call runs.
    const double budget = 1;
    EXPECT_EQ(ZLMrobustopt(env_, lp_, lower_, upper_, const_cast<double*>(&budget), 1), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
    ZLMfreeprob(env_, &mip);
}

// An incumbent-file prefix is empty during the call and whole after it.
TEST_F(RobustSmall, IncumbentFilePrefixComesBack) {
    model({{-1, 0, 10}}, {{'L', 4}}, {{0, 0, 1}});
    ASSERT_EQ(ZLMsetstrparam(env_, ZLM_PARAM_INTSOLFILEPREFIX, "robustinc"), 0);
    ASSERT_EQ(solve(0, {1}), 0);
    char text[ZLMMESSAGEBUFSIZE];
    ASSERT_EQ(ZLMgetstrparam(env_, ZLM_PARAM_INTSOLFILEPREFIX, text), 0);
    EXPECT_STREQ(text, "robustinc");
}

// ---------------------------------------------------------------- the counterpart's shape

// The counterpart built directly, its size read back: n + 1 + m budget
// columns always, then the split pairs, protection columns and rows.
class RobustCounterpartShape : public RobustSmall {
protected:
    void build(double obj_budget, std::vector<double> budgets, int want_cols, int want_rows) {
        int infeasible = 0;
        ASSERT_EQ(zelmo::robust_build_counterpart(in(env_), in(lp_), in(lower_), in(upper_), obj_budget,
                                                  budgets.data(), &infeasible),
                  0);
        EXPECT_EQ(infeasible, 0);
        EXPECT_EQ(ZLMgetnumcols(env_, lp_), want_cols);
        EXPECT_EQ(ZLMgetnumrows(env_, lp_), want_rows);
    }
};

TEST_F(RobustCounterpartShape, Cases) {
    struct tcase {
        const char* what;
        double lb, ub;
        std::vector<char> senses;
        std::vector<datum> lo, up;
        int lower_cols, lower_rows;  // smaller lower problems
        int cols, rows;
    };
    const std::vector<char> three{'L', 'L', 'L'};
    // Column 0 holds the uncertain entries, column 1 the rest of the rows.
    const tcase cases[] = {
        {"no deviation", -5, 5, three, {}, {}, 2, 3, 2 + 1 + 3, 3},
        {"a split pair shared by three rows", -5, 5, three, {}, {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}}, 2, 3,
         6 + 2 + 3, 3 + 1 + 3},
        {"[-5, 0] has no nonnegative part", -5, 0, three, {}, {{0, 0, 1}}, 2, 3, 6, 3},
        {"[-5, 0] as its own nonpositive part", -5, 0, three, {{0, 0, -1}}, {}, 2, 3, 6 + 1, 3 + 1},
        {"ranged rows take nothing", 0, 5, {'R', 'R', 'R'}, {}, {{0, 0, 1}}, 2, 3, 6, 3},
        {"wrong-side right-hand sides", 0, 5, {'G', 'L', 'L'}, {{0, -1, -1}}, {{1, -1, 1}}, 2, 3, 6, 3},
        {"right-hand sides of the right side", 0, 5, {'G', 'L', 'L'}, {{1, -1, -1}}, {{0, -1, 1}}, 2, 3, 8, 5},
        {"a smaller lower problem", 0, 5, three, {{0, -1, -1}}, {{0, 0, 1}}, 1, 1, 6 + 2, 3 + 2},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.what);
        ZLMfreeprob(env_, &lower_);
        ZLMfreeprob(env_, &upper_);
        std::vector<std::pair<char, double>> rows;
        for (char s : c.senses) rows.push_back({s, 1.0});
        model({{0, c.lb, c.ub}, {0, 0, 1}}, rows, {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}, {0, 1, 1}});
        if (c.senses[0] == 'R') {
            const int idx[3] = {0, 1, 2};
            const double rng[3] = {1, 1, 1};
            ASSERT_EQ(ZLMchgrngval(env_, lp_, 3, idx, rng), 0);
        }
        ZLMfreeprob(env_, &lower_);
        lower_ = robusttest::deviation_problem(env_, c.lower_cols,
                                                std::vector<char>(c.senses.begin(), c.senses.begin() + c.lower_rows));
        robusttest::set_data(env_, lower_, c.lo);
        robusttest::set_data(env_, upper_, c.up);
        build(1, {1, 1, 1}, c.cols, c.rows);
    }
}

// An equality row's uncertain entry pins the column's bounds for the solve;
// its uncertain right-hand side marks the problem infeasible, and with
// budget 0 both are ignored.
TEST_F(RobustCounterpartShape, EqualityRows) {
    model({{0, -5, 5}}, {{'E', 1}}, {{0, 0, 1}});
    robusttest::set_data(env_, upper_, {{0, 0, 1}});
    build(0, {1}, 1 + 1 + 1, 1);
    double lb = 1, ub = 1;
    ZLMgetlb(env_, lp_, &lb, 0, 0);
    ZLMgetub(env_, lp_, &ub, 0, 0);
    EXPECT_EQ(lb, 0);
    EXPECT_EQ(ub, 0);
    ZLMfreeprob(env_, &lower_);
    ZLMfreeprob(env_, &upper_);
    model({{0, -5, 5}}, {{'E', 1}}, {{0, 0, 1}});
    robusttest::set_data(env_, upper_, {{0, -1, 1}});
    int infeasible = 0;
    const double one = 1, zero = 0;
    ASSERT_EQ(zelmo::robust_build_counterpart(in(env_), in(lp_), in(lower_), in(upper_), 0, &zero, &infeasible), 0);
    EXPECT_EQ(infeasible, 0);
    ASSERT_EQ(zelmo::robust_build_counterpart(in(env_), in(lp_), in(lower_), in(upper_), 0, &one, &infeasible), 0);
    EXPECT_EQ(infeasible, 1);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_INFEASIBLE);
}

// ---------------------------------------------------------------- quadratic variants

// The hand-checked LP with a convex Q, and with a convex quadratic
// constraint, under full budgets: the robust optimum is the optimum of the
// worst-case model (c + u on both columns, y's coefficient 2 in row 0).
class RobustQuadratic : public RobustSmall {
protected:
    void hand_lp() {
        model({{-3, 0, ZLM_INFBOUND}, {-1, 0, ZLM_INFBOUND}}, {{'L', 4}, {'L', 3}},
              {{0, 0, 1}, {0, 1, 1}, {1, 0, 1}});
        robusttest::set_data(env_, upper_, {{-1, 0, 3}, {-1, 1, 0.5}, {0, 1, 1}});
    }
    // The same extras on the worst-case clone.
    ZLMLPptr worst_case() {
        int st = 0;
        ZLMLPptr w = ZLMcloneprob(env_, lp_, &st);
        const int cols[2] = {0, 1};
        const double c[2] = {0, -0.5};
        EXPECT_EQ(ZLMchgobj(env_, w, 2, cols, c), 0);
        EXPECT_EQ(ZLMchgcoef(env_, w, 0, 1, 2), 0);
        return w;
    }
};

TEST_F(RobustQuadratic, ConvexObjective) {
    hand_lp();
    const int qb[2] = {0, 1}, qc[2] = {1, 1}, qi[2] = {0, 1};
    const double qv[2] = {1, 1};
    ASSERT_EQ(ZLMcopyquad(env_, lp_, qb, qc, qi, qv), 0);
    ZLMLPptr w = worst_case();
    ASSERT_EQ(ZLMqpopt(env_, w), 0);
    double want = NAN;
    ASSERT_EQ(ZLMgetobjval(env_, w, &want), 0);
    ZLMfreeprob(env_, &w);
    ASSERT_EQ(solve(2, {1, 1}), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
    EXPECT_TRUE(robusttest::relative_near(objective(), want, 1e-6)) << objective() << " vs " << want;
    EXPECT_EQ(ZLMgetnumquad(env_, lp_), 2);
}

TEST_F(RobustQuadratic, ConvexQuadraticConstraint) {
    hand_lp();
    // x^2 + y^2 <= 3.
    const int qr[2] = {0, 1}, qcol[2] = {0, 1};
    const double qv[2] = {1, 1};
    ASSERT_EQ(ZLMaddqconstr(env_, lp_, 0, 2, 3.0, 'L', nullptr, nullptr, qr, qcol, qv, nullptr), 0);
    ZLMLPptr w = worst_case();
    const int rc = ZLMbaropt(env_, w);
    double want = NAN;
    if (rc == 0) {
        ASSERT_EQ(ZLMgetobjval(env_, w, &want), 0);
    }
    ZLMfreeprob(env_, &w);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(solve(2, {1, 1}), 0);
    EXPECT_TRUE(robusttest::relative_near(objective(), want, 1e-6)) << objective() << " vs " << want;
    EXPECT_EQ(ZLMgetnumqconstrs(env_, lp_), 1);
}

}  // namespace
