// A re-solve that keeps the last dual run's head and factor (a Benders
// block at a new master point): after bound and right-hand side changes it
// reaches what a cold solve of the changed problem reaches, a re-solve with
// no pivot to make factorizes nothing, and a matrix change drops the kept
// factor.
#include <cmath>

#include "lpopt/lp_drivers.hpp"
#include "lu/lu_refactor.hpp"
#include "problem/modify.hpp"
#include "simplex/spx_fixture.hpp"

namespace zelmo::test {
namespace {

constexpr double kInf = 1e20;

// Four columns over three rows: x0 + x1 + x2 + x3 >= 4, x0 + x2 <= 3,
// x1 - x2 + x3 <= 1. At the optimum (3) x0 = 2 and x1 = 1 are basic, x2
// sits at its upper bound 1 and x3 at zero.
const std::vector<double> kA = {1, 1, 1, 1, 1, 0, 1, 0, 0, 1, -1, 1};
const std::vector<double> kCost = {1, 2, -1, 3};
const std::vector<double> kRhs = {4, 3, 1};
const std::vector<double> kLb = {0, 0, 0, 0};
const std::vector<double> kUb = {3, 3, 1, 3};

struct outcome {
    int status = 0;
    double objective = 0.0;
    std::vector<double> x;
    int iterations = 0;
    std::int64_t fresh = 0;
};

class DualKeptFactor : public SpxTest {
protected:
    zlmlp* block(const std::vector<double>& lb, const std::vector<double>& ub, const std::vector<double>& rhs) {
        return make(3, 4, kA, "GLL", rhs, {}, kCost, lb, ub);
    }
    outcome solve(zlmlp* lp, bool kept) {
        outcome o;
        if (kept) dspx_request_kept_start(lp);
        const std::int64_t before = lu_fresh_runs.load();
        EXPECT_EQ(lpopt_solve_dual(env_, lp, nullptr), 0);
        o.fresh = lu_fresh_runs.load() - before;
        o.status = ZLMgetstat(api(), h(lp));
        o.x.assign(4, 0.0);
        if (o.status == ZLM_STAT_OPTIMAL) {
            EXPECT_EQ(ZLMgetobjval(api(), h(lp), &o.objective), 0);
            EXPECT_EQ(ZLMgetx(api(), h(lp), o.x.data(), 0, 3), 0);
        }
        o.iterations = ZLMgetitcnt(api(), h(lp));
        return o;
    }
};

// Each change applied to a solved block, re-solved from its kept head and
// factor, against a cold solve of a block built with the changed data.
TEST_F(DualKeptFactor, ResolveAfterBoundChangesMatchesAColdSolve) {
    struct change {
        const char* what;
        int col;         // -1: a right-hand side
        char kind;       // 'L', 'U', 'B', or the row for a right-hand side
        double value;
        int status;
    };
    const change cases[] = {
        {"upper bound of a nonbasic column up", 2, 'U', 2.0, ZLM_STAT_OPTIMAL},
        {"upper bound of a basic column down", 0, 'U', 1.5, ZLM_STAT_OPTIMAL},
        {"lower bound above the basic value", 1, 'L', 1.5, ZLM_STAT_OPTIMAL},
        {"a column fixed", 3, 'B', 1.0, ZLM_STAT_OPTIMAL},
        {"a right-hand side moved", -1, 0, 5.0, ZLM_STAT_OPTIMAL},
        {"a block made infeasible", -1, 0, 20.0, ZLM_STAT_INFEASIBLE},
    };
    for (const change& c : cases) {
        SCOPED_TRACE(c.what);
        zlmlp* warm = block(kLb, kUb, kRhs);
        const outcome first = solve(warm, false);
        ASSERT_EQ(first.status, ZLM_STAT_OPTIMAL);
        ASSERT_NEAR(first.objective, 3.0, 1e-12);
        std::vector<double> lb = kLb, ub = kUb, rhs = kRhs;
        if (c.col >= 0) {
            const int j = c.col;
            const char k = c.kind;
            ASSERT_EQ(lp_chg_bds(env_, warm, 1, &j, &k, &c.value), 0);
            if (k != 'U') lb[j] = c.value;
            if (k != 'L') ub[j] = c.value;
        } else {
            const int i = 0;
            ASSERT_EQ(lp_chg_rhs(env_, warm, 1, &i, &c.value), 0);
            rhs[0] = c.value;
        }
        const outcome again = solve(warm, true);
        const outcome cold = solve(block(lb, ub, rhs), false);
        EXPECT_EQ(again.status, c.status);
        EXPECT_EQ(cold.status, c.status);
        if (c.status != ZLM_STAT_OPTIMAL) continue;
        EXPECT_NEAR(again.objective, cold.objective, 1e-9);
        // The values checked against the changed data themselves.
        double activity[3] = {0, 0, 0}, cost = 0.0;
        for (int j = 0; j < 4; ++j) {
            EXPECT_GE(again.x[j], lb[j] - 1e-9) << j;
            EXPECT_LE(again.x[j], ub[j] + 1e-9) << j;
            for (int i = 0; i < 3; ++i) activity[i] += kA[i * 4 + j] * again.x[j];
            cost += kCost[j] * again.x[j];
        }
        EXPECT_GE(activity[0], rhs[0] - 1e-9);
        EXPECT_LE(activity[1], rhs[1] + 1e-9);
        EXPECT_LE(activity[2], rhs[2] + 1e-9);
        EXPECT_NEAR(cost, again.objective, 1e-9);
        // A cold solve always factorizes; the kept start only when a pivot
        // was made, and then once for the values it ends on.
        EXPECT_GE(cold.fresh, 1);
        if (again.iterations == 0) EXPECT_EQ(again.fresh, 0);
        else EXPECT_LE(again.fresh, 1);
    }
}

// A bound change that leaves the optimal basis as it is: the re-solve
// makes no pivot and no factorization, however often it is repeated.
TEST_F(DualKeptFactor, ResolveWithoutPivotsFactorizesNothing) {
    zlmlp* lp = block(kLb, kUb, kRhs);
    ASSERT_EQ(solve(lp, false).status, ZLM_STAT_OPTIMAL);
    for (double u : {3.5, 4.0, 5.0}) {
        const int j = 3;
        const char k = 'U';
        ASSERT_EQ(lp_chg_bds(env_, lp, 1, &j, &k, &u), 0);
        const outcome o = solve(lp, true);
        EXPECT_EQ(o.status, ZLM_STAT_OPTIMAL);
        EXPECT_EQ(o.iterations, 0);
        EXPECT_EQ(o.fresh, 0) << u;
    }
    // Without the request the same re-solve factorizes its start.
    const double u = 6.0;
    const int j = 3;
    const char k = 'U';
    ASSERT_EQ(lp_chg_bds(env_, lp, 1, &j, &k, &u), 0);
    EXPECT_GE(solve(lp, false).fresh, 1);
}

// A coefficient change makes the kept factor wrong: the re-solve factorizes
// afresh and reaches the changed problem's optimum.
TEST_F(DualKeptFactor, MatrixChangeDropsTheKeptFactor) {
    zlmlp* lp = block(kLb, kUb, kRhs);
    ASSERT_EQ(solve(lp, false).status, ZLM_STAT_OPTIMAL);
    ASSERT_EQ(ZLMchgcoef(api(), h(lp), 1, 0, 2.0), 0);
    const outcome again = solve(lp, true);
    std::vector<double> a = kA;
    a[4] = 2.0;
    zlmlp* fresh = make(3, 4, a, "GLL", kRhs, {}, kCost, kLb, kUb);
    const outcome cold = solve(fresh, false);
    ASSERT_EQ(cold.status, ZLM_STAT_OPTIMAL);
    EXPECT_EQ(again.status, ZLM_STAT_OPTIMAL);
    EXPECT_NEAR(again.objective, cold.objective, 1e-9);
    EXPECT_GE(again.fresh, 1);
    // The request does not outlive the run it was made for.
    ASSERT_NE(lp->dspx, nullptr);
    EXPECT_EQ(lp->dspx->kept_request, 0);
}

// A row added between runs changes the run's size: whatever the last run
// kept (its arrays, the rows' column map, the ratio work) was made for
// three rows and must not be taken by a run over four; the re-solve reaches
// the cold optimum of the larger block, and so does one more kept re-solve.
TEST_F(DualKeptFactor, AddedRowIsNotSolvedWithArraysOfTheOldSize) {
    zlmlp* lp = block(kLb, kUb, kRhs);
    ASSERT_EQ(solve(lp, false).status, ZLM_STAT_OPTIMAL);
    ASSERT_EQ(solve(lp, true).status, ZLM_STAT_OPTIMAL);
    // x0 + x1 <= 2.5 cuts the optimum x0 = 2, x1 = 1 off.
    const int beg[1] = {0};
    const int ind[2] = {0, 1};
    const double val[2] = {1.0, 1.0};
    const double rhs[1] = {2.5};
    ASSERT_EQ(ZLMaddrows(api(), h(lp), 0, 1, 2, rhs, "L", beg, ind, val, nullptr, nullptr), 0);
    std::vector<double> a = {1, 1, 1, 1, 1, 0, 1, 0, 0, 1, -1, 1, 1, 1, 0, 0};
    zlmlp* cold_lp = make(4, 4, a, "GLLL", {4, 3, 1, 2.5}, {}, kCost, kLb, kUb);
    const outcome cold = solve(cold_lp, false);
    ASSERT_EQ(cold.status, ZLM_STAT_OPTIMAL);
    for (int round = 0; round < 2; ++round) {
        const outcome o = solve(lp, true);
        SCOPED_TRACE(round);
        EXPECT_EQ(o.status, ZLM_STAT_OPTIMAL);
        EXPECT_NEAR(o.objective, cold.objective, 1e-9);
        EXPECT_LE(o.x[0] + o.x[1], 2.5 + 1e-9);
    }
}

}  // namespace
}  // namespace zelmo::test
