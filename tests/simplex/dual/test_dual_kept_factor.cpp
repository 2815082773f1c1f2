// A re-solve that keeps the last dual run's head and factor (a Benders
// block at a new master point): after bound and right-hand side changes it
// reaches what a cold solve of the changed problem reaches, a re-solve with
// no pivot to make factorizes nothing, and a matrix change drops the kept
// factor.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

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

// One block re-solved again and again from what its last run kept (head,
// factor and the run's arrays, all reused from visit to visit), each time
// after a few more bounds moved: every re-solve reaches the optimum of a
// cold solve of a fresh copy with the same bounds, and its point holds on
// the changed data. Arrays that kept anything of an earlier run, or bounds
// that a change left half written, would show as a different answer.
TEST_F(DualKeptFactor, ChainOfResolvesMatchesColdSolvesOnNetlib) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const char* name : {"afiro", "sc50a", "sc105", "blend"}) {
        SCOPED_TRACE(name);
        zlmlp* warm = load(name);
        ZLMLPptr w = h(warm);
        const int n = ZLMgetnumcols(api(), w);
        ASSERT_EQ(solve(warm, false).status, ZLM_STAT_OPTIMAL);
        std::vector<double> lb(n), ub(n), x(n);
        ASSERT_EQ(ZLMgetlb(api(), w, lb.data(), 0, n - 1), 0);
        ASSERT_EQ(ZLMgetub(api(), w, ub.data(), 0, n - 1), 0);
        const std::vector<double> lb0 = lb, ub0 = ub;
        std::uint32_t seed = 12345;
        auto next = [&seed]() {
            seed = seed * 1664525u + 1013904223u;
            return seed >> 8;
        };
        int warm_pivots = 0;
        for (int step = 0; step < 12; ++step) {
            SCOPED_TRACE(step);
            ASSERT_EQ(ZLMgetx(api(), w, x.data(), 0, n - 1), 0);
            // Three columns move: one at a positive value gets an upper
            // bound below it, one gets its original bounds back, one a
            // lower bound raised part of the way to its value.
            std::vector<int> idx;
            std::vector<char> kind;
            std::vector<double> val;
            for (int t = 0; t < 3; ++t) {
                const int j = static_cast<int>(next() % static_cast<std::uint32_t>(n));
                idx.push_back(j);
                if (t == 0 && x[j] > 1e-6) {
                    kind.push_back('U');
                    val.push_back(std::max(lb[j], 0.5 * x[j]));
                } else if (t == 1) {
                    kind.push_back('B');
                    val.push_back(0.0);
                } else {
                    kind.push_back('L');
                    val.push_back(lb[j] > -kInf && x[j] > lb[j] ? lb[j] + 0.25 * (x[j] - lb[j]) : lb[j]);
                }
            }
            for (std::size_t q = 0; q < idx.size(); ++q) {
                const int j = idx[q];
                if (kind[q] == 'B') {
                    // Back to the bounds the model was read with.
                    const double l = lb0[j], u = ub0[j];
                    const char kl = 'L', ku = 'U';
                    ASSERT_EQ(ZLMchgbds(api(), w, 1, &j, &kl, &l), 0);
                    ASSERT_EQ(ZLMchgbds(api(), w, 1, &j, &ku, &u), 0);
                    lb[j] = l;
                    ub[j] = u;
                } else {
                    ASSERT_EQ(ZLMchgbds(api(), w, 1, &j, &kind[q], &val[q]), 0);
                    (kind[q] == 'U' ? ub : lb)[j] = val[q];
                }
            }
            const outcome again = solve(warm, true);
            warm_pivots += again.iterations;
            zlmlp* cold_lp = load(name);
            std::vector<int> all(n);
            for (int j = 0; j < n; ++j) all[j] = j;
            const std::vector<char> lk(n, 'L'), uk(n, 'U');
            ASSERT_EQ(ZLMchgbds(api(), h(cold_lp), n, all.data(), lk.data(), lb.data()), 0);
            ASSERT_EQ(ZLMchgbds(api(), h(cold_lp), n, all.data(), uk.data(), ub.data()), 0);
            const outcome cold = solve(cold_lp, false);
            ASSERT_EQ(again.status, cold.status);
            if (cold.status != ZLM_STAT_OPTIMAL) break;
            EXPECT_NEAR(again.objective, cold.objective, 1e-7 * (1.0 + std::fabs(cold.objective)));
            std::vector<double> ax(n);
            ASSERT_EQ(ZLMgetx(api(), w, ax.data(), 0, n - 1), 0);
            expect_feasible(env_, warm, ax, again.objective);
        }
        // The chain made pivots from kept starts, not only trivial visits.
        EXPECT_GT(warm_pivots, 0);
    }
}

}  // namespace
}  // namespace zelmo::test
