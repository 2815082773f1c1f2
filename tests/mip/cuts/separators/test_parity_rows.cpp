// Parity rows: which equality rows state a parity, the columns a unique
// GF(2) solution fixes, unsolvable systems, and whole solves where a
// general-integer or continuous column in such a row must not be trusted
// as a 0-1 column.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/env.hpp"
#include "mip/cuts/separators/parity_rows.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

TEST(ParityRows, RowTestAcceptsOnlyBinaryUnitColumnsAndAnIntegerMinusTwoColumn) {
    // Columns: 0..2 binary, 3 integer, 4 continuous.
    const char types[] = {'B', 'B', 'B', 'I', 'C'};
    struct Case {
        const char* what;
        char sense;
        double rhs;
        std::vector<int> ind;
        std::vector<double> val;
        bool parity;
    } cases[] = {
        {"x1 + x2 + x3 - 2z = 1, z integer", 'E', 1, {0, 1, 2, 3}, {1, 1, 1, -2}, true},
        {"the -2 column binary, written first", 'E', 0, {2, 0, 1}, {-2, 1, 1}, true},
        {"a negative integral right-hand side", 'E', -3, {0, 1, 3}, {1, 1, -2}, true},
        {"a unit column of type I", 'E', 1, {0, 3, 2}, {1, 1, -2}, false},
        {"a unit column of type C", 'E', 1, {0, 4, 3}, {1, 1, -2}, false},
        {"a continuous -2 column", 'E', 1, {0, 1, 4}, {1, 1, -2}, false},
        {"right-hand side 2.5", 'E', 2.5, {0, 1, 3}, {1, 1, -2}, false},
        {"a coefficient 1.5 among the unit entries", 'E', 1, {0, 1, 3}, {1, 1.5, -2}, false},
        {"an inequality", 'L', 1, {0, 1, 3}, {1, 1, -2}, false},
        {"two -2 columns", 'E', 1, {0, 2, 3}, {1, -2, -2}, false},
        {"no -2 column", 'E', 1, {0, 1}, {1, 1}, false},
        {"a single entry", 'E', 0, {3}, {-2}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cut_parity_row_test(c.sense, c.rhs, static_cast<std::int64_t>(c.ind.size()), c.ind.data(),
                                      c.val.data(), types),
                  c.parity)
            << c.what;
}

class ParityFixing : public ::testing::Test {
protected:
    void SetUp() override {
        int status = 0;
        env_ = ZLMopenZELMO(&status);
        ASSERT_NE(env_, nullptr);
        lp_ = ZLMcreateprob(env_, &status, "parity");
        ZLMsetintparam(env_, ZLM_PARAM_SCRIND, 0);
    }
    void TearDown() override {
        ZLMfreeprob(env_, &lp_);
        ZLMcloseZELMO(&env_);
    }
    void columns(const std::string& types, const std::vector<double>& lb, const std::vector<double>& ub,
                 const std::vector<double>& obj) {
        ASSERT_EQ(ZLMnewcols(env_, lp_, static_cast<int>(types.size()), obj.data(), lb.data(), ub.data(),
                             types.c_str(), nullptr),
                  0);
    }
    void row(const std::vector<int>& ind, const std::vector<double>& val, double rhs, char sense = 'E') {
        const int beg = 0;
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 1, static_cast<int>(ind.size()), &rhs, &sense, &beg, ind.data(),
                             val.data(), nullptr, nullptr),
                  0);
    }
    zlmlp* raw() { return reinterpret_cast<zlmlp*>(lp_); }
    zlmenv* env() { return reinterpret_cast<zlmenv*>(env_); }
    // Detection and fixing on copies of the problem's bounds.
    int fix(std::vector<double>* lb, std::vector<double>* ub, int* infeasible, int* listed) {
        const int n = ZLMgetnumcols(env_, lp_);
        lb->resize(static_cast<std::size_t>(n));
        ub->resize(static_cast<std::size_t>(n));
        ZLMgetlb(env_, lp_, lb->data(), 0, n - 1);
        ZLMgetub(env_, lp_, ub->data(), 0, n - 1);
        cut_parity_rows* rec = nullptr;
        int st = cut_parity_rows_detect(env(), raw(), &rec);
        *listed = rec != nullptr ? rec->length : -1;
        *infeasible = -1;
        if (st == 0) st = cut_parity_fix_bounds(env(), rec, raw(), lb->data(), ub->data(), infeasible);
        cut_parity_rows_free(env(), &rec);
        EXPECT_EQ(rec, nullptr);
        return st;
    }
    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
};

TEST_F(ParityFixing, OneFixedColumnLeavesAnOpenSystem) {
    // x1 + x2 + x3 - 2z = 1 with x1 fixed at 1: x2 + x3 = 0 (mod 2) has two
    // solutions, so nothing is fixed.
    columns("BBBI", {1, 0, 0, 0}, {1, 1, 1, 2}, {0, 0, 0, 0});
    row({0, 1, 2, 3}, {1, 1, 1, -2}, 1);
    std::vector<double> lb, ub;
    int infeasible = 0, listed = 0;
    ASSERT_EQ(fix(&lb, &ub, &infeasible, &listed), 0);
    EXPECT_EQ(listed, 1);
    EXPECT_EQ(infeasible, 0);
    EXPECT_EQ(lb, std::vector<double>({1, 0, 0, 0}));
    EXPECT_EQ(ub, std::vector<double>({1, 1, 1, 2}));
}

TEST_F(ParityFixing, AUniqueSolutionFixesItsColumns) {
    // x1 + x2 - 2z = 1 and x2 - 2w = 0: x2 = 0, then x1 = 1.
    columns("BBII", {0, 0, 0, 0}, {1, 1, 3, 3}, {0, 0, 0, 0});
    row({0, 1, 2}, {1, 1, -2}, 1);
    row({1, 3}, {1, -2}, 0);
    std::vector<double> lb, ub;
    int infeasible = 0, listed = 0;
    ASSERT_EQ(fix(&lb, &ub, &infeasible, &listed), 0);
    EXPECT_EQ(listed, 2);
    EXPECT_EQ(infeasible, 0);
    EXPECT_EQ(lb, std::vector<double>({1, 0, 0, 0}));
    EXPECT_EQ(ub, std::vector<double>({1, 0, 3, 3}));
}

TEST_F(ParityFixing, ContradictoryParitiesAreInfeasible) {
    columns("BBBII", {0, 0, 0, 0, 0}, {1, 1, 1, 3, 3}, {0, 0, 0, 0, 0});
    row({0, 1, 2, 3}, {1, 1, 1, -2}, 1);
    row({2, 1, 0, 4}, {1, 1, 1, -2}, 2);
    std::vector<double> lb, ub;
    int infeasible = 0, listed = 0;
    ASSERT_EQ(fix(&lb, &ub, &infeasible, &listed), 0);
    EXPECT_EQ(infeasible, 1);
}

TEST_F(ParityFixing, AllBinaryOrSingleBinaryProblemsHoldNoRecord) {
    columns("BBB", {0, 0, 0}, {1, 1, 1}, {0, 0, 0});
    row({0, 1, 2}, {1, 1, -2}, 1);
    std::vector<double> lb, ub;
    int infeasible = 0, listed = 0;
    ASSERT_EQ(fix(&lb, &ub, &infeasible, &listed), 0);
    EXPECT_EQ(listed, -1);
    EXPECT_EQ(infeasible, 0);
    columns("I", {0}, {4}, {0});
    ASSERT_EQ(ZLMchgctype(env_, lp_, 1, std::vector<int>{1}.data(), "I"), 0);
    ASSERT_EQ(ZLMchgctype(env_, lp_, 1, std::vector<int>{2}.data(), "C"), 0);
    ASSERT_EQ(fix(&lb, &ub, &infeasible, &listed), 0);
    EXPECT_EQ(listed, -1);
}

// Whole solves with presolve off (so that the rows reach the root as
// written) and no zero-half cuts or heuristics.
class ParitySolve : public ParityFixing {
protected:
    void solve() {
        ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0);
        ZLMsetintparam(env_, ZLM_PARAM_ZEROHALFCUTS, -1);
        ZLMsetlongparam(env_, ZLM_PARAM_HEURFREQ, -1);
        ASSERT_EQ(ZLMchgobjsen(env_, lp_, ZLM_MAX), 0);
        ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
    }
};

TEST_F(ParitySolve, UnsolvableParitiesEndTheRootInfeasible) {
    // x1 + x2 - 2z = 1 and x1 + x2 - 2w = 0: the relaxation is feasible,
    // the parities are not; no node is needed.
    columns("BBII", {0, 0, 0, 0}, {1, 1, 1, 1}, {1, 1, 0, 0});
    row({0, 1, 2}, {1, 1, -2}, 1);
    row({0, 1, 3}, {1, 1, -2}, 0);
    solve();
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_INFEASIBLE);
    EXPECT_EQ(ZLMgetnodecnt(env_, lp_), 0);
}

TEST_F(ParitySolve, NonBinaryUnitColumnsAndAContinuousMinusTwoColumnAreNotTrusted) {
    // With x1 - 2w = 0 forcing x1 = 0, reading these rows as parities
    // would fix the second column at 1 (or declare the third model's x2
    // at 1); the optima need other values.
    struct Case {
        const char* what;
        std::string types;
        std::vector<double> lb, ub, obj;
        double optimum;
    } cases[] = {
        // x1 + y - 2z = 1, y integer in [0, 3]: y = 3 is best.
        {"a general-integer unit column", "BIII", {0, 0, 0, 0}, {1, 3, 5, 5}, {0, 1, 0, 0}, 3},
        // x1 + c - 2z = 1, c continuous in [0, 3]: c = 3 is best.
        {"a continuous unit column", "BCII", {0, 0, 0, 0}, {1, 3, 5, 5}, {0, 1, 0, 0}, 3},
        // x1 + x2 - 2c = 1, c continuous in [-1, 1]: x2 = 0 with c = -0.5.
        {"a continuous -2 column", "BBCI", {0, 0, -1, 0}, {1, 1, 1, 5}, {0, -1, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZLMfreeprob(env_, &lp_);
        int status = 0;
        lp_ = ZLMcreateprob(env_, &status, "parity");
        columns(c.types, c.lb, c.ub, c.obj);
        row({0, 1, 2}, {1, 1, -2}, 1);
        row({0, 3}, {1, -2}, 0);
        solve();
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL);
        double objective = -1;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &objective), 0);
        EXPECT_NEAR(objective, c.optimum, 1e-9);
    }
}

}  // namespace
}  // namespace zelmo
