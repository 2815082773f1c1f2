// The primal feasibility test of a stored basis, made on the factor the
// last dual run left: on netlib models whose bounds move between dual
// re-solves, the test answers as the test that factors the basis afresh
// (on a second copy with the same bounds and statuses but no factor), and
// it makes no factor of its own: the run's stays in place unless it
// carries updates, which the run that follows would only factor away. On a node relaxation whose factor
// was dropped by an added row, the factor the test makes stays for the
// dual run, which ends at the optimum of a fresh solve; a primal optimum
// leaves its fresh factor to the dual run that takes its basis over, and
// the solution record names that whole basis (every column's status and
// the basic values), so that a basis query reads it without refactoring
// and without moving the point.
#include <cmath>
#include <cstdint>
#include <vector>

#include "lpopt/lp_drivers.hpp"
#include "lu/lu_factor.hpp"
#include "simplex/primal/primal_driver.hpp"
#include "simplex/spx_fixture.hpp"

namespace zelmo::test {
namespace {

constexpr double kInf = 1e20;

class KeptFactorFeasible : public SpxTest {
protected:
    // The fresh copy's answer: the same model, bounds and stored statuses,
    // and no factor of its own.
    int fresh_answer(const char* name, const std::vector<double>& lb, const std::vector<double>& ub,
                     const lp_basis* b) {
        zlmlp* copy = load(name);
        const int n = static_cast<int>(lb.size());
        std::vector<int> idx(n);
        std::vector<char> lo(n, 'L'), up(n, 'U');
        for (int j = 0; j < n; ++j) idx[j] = j;
        EXPECT_EQ(ZLMchgbds(api(), h(copy), n, idx.data(), lo.data(), lb.data()), 0);
        EXPECT_EQ(ZLMchgbds(api(), h(copy), n, idx.data(), up.data(), ub.data()), 0);
        EXPECT_EQ(ZLMcopybase(api(), h(copy), b->cstat, b->rstat), 0);
        flush(copy);
        EXPECT_EQ(lu_factor_serial(copy), 0u);
        int feasible = -1;
        EXPECT_EQ(pspx_basis_feasible(env_, copy, b->cstat, b->rstat, &feasible), 0);
        return feasible;
    }
};

TEST_F(KeptFactorFeasible, AnswersAsAFreshFactorAndKeepsTheRunsFactor) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    int feasible_answers = 0, infeasible_answers = 0;
    for (const char* name : {"afiro", "sc50a", "blend", "adlittle", "share2b"}) {
        SCOPED_TRACE(name);
        // Unscaled, so that both copies test in the same units.
        ASSERT_EQ(ZLMsetintparam(api(), ZLM_PARAM_SCAIND, -1), 0);
        zlmlp* lp = load(name);
        const int n = ZLMgetnumcols(api(), h(lp));
        ASSERT_EQ(lpopt_solve_dual(env_, lp, nullptr), 0);
        ASSERT_EQ(ZLMgetstat(api(), h(lp)), ZLM_STAT_OPTIMAL);
        std::vector<double> lb(n), ub(n), x(n);
        ASSERT_EQ(ZLMgetlb(api(), h(lp), lb.data(), 0, n - 1), 0);
        ASSERT_EQ(ZLMgetub(api(), h(lp), ub.data(), 0, n - 1), 0);
        std::uint32_t seed = 4242;
        auto next = [&seed]() {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<double>(seed >> 8) / 16777216.0;
        };
        for (int step = 0; step < 16; ++step) {
            SCOPED_TRACE(step);
            ASSERT_EQ(ZLMgetx(api(), h(lp), x.data(), 0, n - 1), 0);
            // One column moves a bound: by a little on even steps (the
            // basis usually stays feasible), across its value on odd ones.
            const int j = static_cast<int>(next() * n) % n;
            const double span = std::max(1.0, std::fabs(x[j]));
            if (ub[j] < kInf) {
                ub[j] = std::max(lb[j], step % 2 == 0 ? ub[j] + 0.1 * span : x[j] - 0.5 * span);
                const char k = 'U';
                ASSERT_EQ(ZLMchgbds(api(), h(lp), 1, &j, &k, &ub[j]), 0);
            } else {
                lb[j] = std::min(ub[j], step % 2 == 0 ? lb[j] - 0.1 * span : x[j] + 0.5 * span);
                const char k = 'L';
                ASSERT_EQ(ZLMchgbds(api(), h(lp), 1, &j, &k, &lb[j]), 0);
            }
            flush(lp);
            const std::uint64_t serial = lu_factor_serial(lp);
            ASSERT_NE(serial, 0u);
            const bool updated = lp->factor->update_count > 0;
            const lp_basis* b = lp->basis;
            ASSERT_NE(b, nullptr);
            int kept = -1;
            bool answered = false;
            ASSERT_EQ(pspx_kept_basis_feasible(env_, lp, b->cstat, b->rstat, &kept, &answered), 0);
            ASSERT_TRUE(answered);
            int through = -1;
            ASSERT_EQ(pspx_basis_feasible(env_, lp, b->cstat, b->rstat, &through), 0);
            EXPECT_EQ(through, kept);
            // The test made no factor of its own: the run's is still the
            // problem's, or, when it carries updates, it is dropped.
            EXPECT_EQ(lu_factor_serial(lp), updated ? 0u : serial);
            EXPECT_EQ(fresh_answer(name, lb, ub, b), kept);
            (kept != 0 ? feasible_answers : infeasible_answers) += 1;
            ASSERT_EQ(lpopt_solve_dual(env_, lp, nullptr), 0);
            if (ZLMgetstat(api(), h(lp)) != ZLM_STAT_OPTIMAL) break;
        }
    }
    // Both answers were met.
    EXPECT_GT(feasible_answers, 5);
    EXPECT_GT(infeasible_answers, 5);
}

TEST_F(KeptFactorFeasible, ANodeRelaxationsDualRunTakesTheFactorTheTestMade) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const char* name : {"afiro", "sc50a", "blend", "share2b"}) {
        SCOPED_TRACE(name);
        zlmlp* lp = load(name);
        zlmlp* fresh = load(name);
        lp->probtype = kProbNodeLp;
        const int n = ZLMgetnumcols(api(), h(lp));
        ASSERT_EQ(lpopt_solve_lp(env_, lp, nullptr), 0);
        ASSERT_EQ(ZLMgetstat(api(), h(lp)), ZLM_STAT_OPTIMAL);
        double z = 0.0;
        ASSERT_EQ(ZLMgetobjval(api(), h(lp), &z), 0);
        // A cut the optimum violates: the objective at least a little
        // above its optimum (every model here minimises).
        std::vector<double> c(n);
        std::vector<int> ind(n);
        ASSERT_EQ(ZLMgetobj(api(), h(lp), c.data(), 0, n - 1), 0);
        for (int j = 0; j < n; ++j) ind[j] = j;
        const double rhs = z + 0.05 * std::max(1.0, std::fabs(z));
        const char sense = 'G';
        const int beg = 0;
        for (zlmlp* p : {lp, fresh})
            ASSERT_EQ(ZLMaddrows(api(), h(p), 0, 1, n, &rhs, &sense, &beg, ind.data(), c.data(), nullptr, nullptr),
                      0);
        int method = 0;
        ASSERT_EQ(lpopt_choose_method(env_, lp, 1, &method), 0);
        EXPECT_EQ(method, ZLM_ALG_DUAL);
        // The added row dropped the run's factor; the test's own is kept.
        EXPECT_NE(lu_factor_serial(lp), 0u);
        ASSERT_EQ(lpopt_solve_lp(env_, lp, nullptr), 0);
        ASSERT_EQ(lpopt_solve_dual(env_, fresh, nullptr), 0);
        ASSERT_EQ(ZLMgetstat(api(), h(lp)), ZLMgetstat(api(), h(fresh)));
        if (ZLMgetstat(api(), h(fresh)) != ZLM_STAT_OPTIMAL) continue;
        double got = 0.0, want = 0.0;
        ASSERT_EQ(ZLMgetobjval(api(), h(lp), &got), 0);
        ASSERT_EQ(ZLMgetobjval(api(), h(fresh), &want), 0);
        EXPECT_NEAR(got, want, 1e-9 * std::max(1.0, std::fabs(want)));
        EXPECT_GE(got, rhs - 1e-6 * std::max(1.0, std::fabs(rhs)));
        // The point satisfies the model's rows.
        const int m = ZLMgetnumrows(api(), h(lp));
        std::vector<double> x(n), slack(m);
        ASSERT_EQ(ZLMgetx(api(), h(lp), x.data(), 0, n - 1), 0);
        ASSERT_EQ(ZLMgetrowinfeas(api(), h(lp), x.data(), slack.data(), 0, m - 1), 0);
        for (int i = 0; i < m; ++i) EXPECT_LE(std::fabs(slack[i]), 1e-6) << "row " << i;
    }
}

// A node relaxation's primal run that ends optimal on a fresh factor leaves
// it, with its head, to the dual run that takes the final basis over (the
// search hands every other method's optimum to the dual simplex): that run
// factors nothing (the serial stays), and it ends at the optimum a fresh
// dual solve of a second copy reaches, at a point that satisfies the rows.
TEST_F(KeptFactorFeasible, ANodeRelaxationsPrimalOptimumLeavesItsFactorToTheDualRun) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    // The search's trust level: the dual may conclude on a kept factor.
    constexpr int kParamTrust = 1017;
    ASSERT_EQ(ZLMsetintparam(api(), kParamTrust, 2), 0);
    for (const char* name : {"afiro", "sc50a", "blend", "adlittle", "share2b"}) {
        SCOPED_TRACE(name);
        zlmlp* lp = load(name);
        zlmlp* fresh = load(name);
        lp->probtype = kProbNodeLp;
        const int n = ZLMgetnumcols(api(), h(lp));
        const int m = ZLMgetnumrows(api(), h(lp));
        ASSERT_EQ(lpopt_solve_dual(env_, lp, nullptr), 0);
        ASSERT_EQ(ZLMgetstat(api(), h(lp)), ZLM_STAT_OPTIMAL);
        // The optimal basis goes to the primal simplex, which ends there.
        ASSERT_EQ(lpopt_solve_primal(env_, lp, nullptr), 0);
        ASSERT_EQ(ZLMgetstat(api(), h(lp)), ZLM_STAT_OPTIMAL);
        const std::uint64_t serial = lu_factor_serial(lp);
        ASSERT_NE(serial, 0u);
        ASSERT_EQ(lp->factor->update_count, 0);
        // The record names the factor's head: m distinct columns, each basic
        // in the stored basis.
        const lp_basis* b = lp->basis;
        ASSERT_NE(b, nullptr);
        std::vector<int> seen(lp->data->ncols_cur, 0);
        for (int p = 0; p < m; ++p) {
            const std::int32_t j = lp->solution->head[p];
            ASSERT_TRUE(j >= 0 && j < lp->data->ncols_cur) << p;
            EXPECT_EQ(seen[j]++, 0) << p;
            if (j < n) EXPECT_EQ(b->cstat[j], ZLM_BASIC) << p;
            else EXPECT_EQ(b->rstat[spx_column_row(lp, j)], ZLM_BASIC) << p;
        }
        ASSERT_EQ(lpopt_solve_dual(env_, lp, nullptr), 0);
        EXPECT_EQ(lu_factor_serial(lp), serial);
        ASSERT_EQ(lpopt_solve_dual(env_, fresh, nullptr), 0);
        ASSERT_EQ(ZLMgetstat(api(), h(lp)), ZLM_STAT_OPTIMAL);
        ASSERT_EQ(ZLMgetstat(api(), h(fresh)), ZLM_STAT_OPTIMAL);
        double got = 0.0, want = 0.0;
        ASSERT_EQ(ZLMgetobjval(api(), h(lp), &got), 0);
        ASSERT_EQ(ZLMgetobjval(api(), h(fresh), &want), 0);
        EXPECT_NEAR(got, want, 1e-9 * std::max(1.0, std::fabs(want)));
        std::vector<double> x(n), slack(m);
        ASSERT_EQ(ZLMgetx(api(), h(lp), x.data(), 0, n - 1), 0);
        ASSERT_EQ(ZLMgetrowinfeas(api(), h(lp), x.data(), slack.data(), 0, m - 1), 0);
        for (int i = 0; i < m; ++i) EXPECT_LE(std::fabs(slack[i]), 1e-6) << "row " << i;
    }
    ASSERT_EQ(ZLMsetintparam(api(), kParamTrust, 0), 0);
}

// A node relaxation whose costs moved after a dual optimum is solved by the
// primal simplex, which pivots and keeps its fresh final factor: the record
// then holds that run's basis in full, every working column (logical ones
// too) basic exactly when the head names it. Before, the logical columns'
// statuses were left from the dual run (or never written), so a basis
// query (the branching penalties read the node this way) either read them
// uninitialised or, finding them at odds with the head, factored the stored
// basis again; and the record's basic values were the dual run's, which
// the query's closing step wrote over the primal's point.
TEST_F(KeptFactorFeasible, APrimalOptimumsKeptFactorComesWithItsWholeBasis) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    std::int64_t pivoted = 0;
    for (const char* name : {"afiro", "sc50a", "blend", "adlittle", "share2b", "boeing2"}) {
        SCOPED_TRACE(name);
        zlmlp* lp = load(name);
        zlmlp* fresh = load(name);
        lp->probtype = kProbNodeLp;
        const int n = ZLMgetnumcols(api(), h(lp));
        const int m = ZLMgetnumrows(api(), h(lp));
        ASSERT_EQ(lpopt_solve_dual(env_, lp, nullptr), 0);
        ASSERT_EQ(ZLMgetstat(api(), h(lp)), ZLM_STAT_OPTIMAL);
        // New costs: the dual optimum stays primal feasible and the primal
        // simplex pivots from it.
        std::vector<double> c(n);
        ASSERT_EQ(ZLMgetobj(api(), h(lp), c.data(), 0, n - 1), 0);
        std::vector<int> idx;
        std::vector<double> val;
        for (int j = 0; j < n; j += 3) {
            idx.push_back(j);
            val.push_back(c[j] + (j % 2 == 0 ? 1.0 : -0.5) * (1.0 + std::fabs(c[j])));
        }
        const int cnt = static_cast<int>(idx.size());
        ASSERT_EQ(ZLMchgobj(api(), h(lp), cnt, idx.data(), val.data()), 0);
        ASSERT_EQ(ZLMchgobj(api(), h(fresh), cnt, idx.data(), val.data()), 0);
        ASSERT_EQ(lpopt_solve_primal(env_, lp, nullptr), 0);
        if (ZLMgetstat(api(), h(lp)) != ZLM_STAT_OPTIMAL) continue;  // unbounded under the new costs
        const std::uint64_t serial = lu_factor_serial(lp);
        if (serial == 0 || lp->factor->update_count != 0) continue;  // the run kept no factor
        pivoted += ZLMgetitcnt(api(), h(lp));
        // Every working column's status agrees with the head.
        const lp_solution* s = lp->solution;
        const int ncur = lp->data->ncols_cur;
        std::vector<int> in_head(ncur, 0);
        for (int p = 0; p < m; ++p) {
            const std::int32_t j = s->head[p];
            ASSERT_TRUE(j >= 0 && j < ncur) << p;
            EXPECT_EQ(in_head[j]++, 0) << p;
        }
        for (int j = 0; j < ncur; ++j) EXPECT_EQ(s->vstat[j] == kBasic, in_head[j] == 1) << "column " << j;
        std::vector<double> before(n), after(n), xb(m);
        std::vector<int> bhead(m);
        ASSERT_EQ(ZLMgetx(api(), h(lp), before.data(), 0, n - 1), 0);
        // The query takes the record's basis and the factor as they are.
        ASSERT_EQ(ZLMgetbhead(api(), h(lp), bhead.data(), xb.data()), 0);
        EXPECT_EQ(lu_factor_serial(lp), serial);
        ASSERT_EQ(ZLMgetx(api(), h(lp), after.data(), 0, n - 1), 0);
        for (int j = 0; j < n; ++j)
            EXPECT_NEAR(after[j], before[j], 1e-9 * std::max(1.0, std::fabs(before[j]))) << "column " << j;
        for (int p = 0; p < m; ++p) {
            if (bhead[p] < 0) continue;
            EXPECT_NEAR(xb[p], before[bhead[p]], 1e-7 * std::max(1.0, std::fabs(xb[p]))) << p;
        }
        // The point is the optimum of the new costs, within the rows.
        ASSERT_EQ(lpopt_solve_primal(env_, fresh, nullptr), 0);
        ASSERT_EQ(ZLMgetstat(api(), h(fresh)), ZLM_STAT_OPTIMAL);
        double got = 0.0, want = 0.0;
        ASSERT_EQ(ZLMgetobjval(api(), h(lp), &got), 0);
        ASSERT_EQ(ZLMgetobjval(api(), h(fresh), &want), 0);
        EXPECT_NEAR(got, want, 1e-9 * std::max(1.0, std::fabs(want)));
        std::vector<double> slack(m);
        ASSERT_EQ(ZLMgetrowinfeas(api(), h(lp), after.data(), slack.data(), 0, m - 1), 0);
        for (int i = 0; i < m; ++i) EXPECT_LE(std::fabs(slack[i]), 1e-6) << "row " << i;
    }
    EXPECT_GT(pivoted, 0);
}

}  // namespace
}  // namespace zelmo::test
