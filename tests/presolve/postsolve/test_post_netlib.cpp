// The carry-back on presolved netlib models: the replayed solution is the
// optimum and feasible for the original problem; crush then uncrush of that
// optimum gives it back on the kept columns with the same objective; the
// replayed basis restarts the original problem in fewer iterations than a
// cold start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/lp_test_util.hpp"
#include "env/env.hpp"
#include "presolve/driver.hpp"
#include "presolve/postsolve/postsolve_replay.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"

namespace {

using lptest::known_optima;

// Works on the public handles and the internal structures together: env() and lp() view the same
// objects that the ZLM calls receive, so a change made through one side is seen through the other.
class PostNetlib : public lptest::env_lp_test {
protected:
    zelmo::zlmenv* env() { return reinterpret_cast<zelmo::zlmenv*>(env_); }
    zelmo::zlmlp* lp() { return reinterpret_cast<zelmo::zlmlp*>(lp_); }

    // Computed from the problem data rather than asked of the solver, so it can also judge an x
    // that the solver never stored.
    double objective(const std::vector<double>& x) {
        const zelmo::lp_data* d = lp()->data;
        double v = d->objoffset;
        for (int j = 0; j < d->ncols; ++j) v += d->obj[j] * x[j];
        return v;
    }
    // The largest violation of bounds and rows by x, relative to the values.
    double violation(const std::vector<double>& x) {
        const zelmo::lp_data* d = lp()->data;
        std::vector<double> ax(d->nrows, 0.0);
        double v = 0.0;
        for (int j = 0; j < d->ncols; ++j) {
            // Excess is divided by the size of the value, but by no less than 1: 200 against an
            // upper bound of 199 counts as 0.005, while 0.5 against 0.4 counts as 0.1.
            const double s = std::max(1.0, std::fabs(x[j]));
            // Differences are negative inside the bounds, and v starts at 0, so a feasible x
            // yields exactly 0.
            v = std::max({v, (d->lb[j] - x[j]) / s, (x[j] - d->ub[j]) / s});
            // Row activities are gathered column by column, so the row check has to wait until
            // this loop is done.
            for (std::int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) ax[d->matind[k]] += d->matval[k] * x[j];
        }
        for (int i = 0; i < d->nrows; ++i) {
            const double s = std::max(1.0, std::fabs(d->rhs[i]));
            // Equality rows keep both ends at the right-hand side; the other senses widen one end
            // or the range.
            double lo = d->rhs[i], hi = d->rhs[i];
            if (d->sense[i] == 'L') lo = -1e30;
            if (d->sense[i] == 'G') hi = 1e30;
            if (d->sense[i] == 'R') {
                // The range value may have either sign: with a right-hand side of 10, 4 gives 10
                // to 14 and -4 gives 6 to 10.
                lo = std::min(d->rhs[i], d->rhs[i] + d->rngval[i]);
                hi = std::max(d->rhs[i], d->rhs[i] + d->rngval[i]);
            }
            v = std::max({v, (lo - ax[i]) / s, (ax[i] - hi) / s});
        }
        return v;
    }
    // Presolve, then the reduced problem solved; false when presolve formed
    // the dual or left nothing (those roads are not the subject here).
    bool presolve_and_solve(const std::string& model) {
        EXPECT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib(model.c_str()).c_str(), nullptr), 0);
        EXPECT_EQ(zelmo::pre_run_presolve(env(), lp(), ZLM_ALG_DUAL), 0);
        zelmo::presolve_state* ps = lp()->presolve;
        // The state pointer is tested first, since the other two conditions read through it.
        if (ps == nullptr || ps->reduced_lp == nullptr || ps->dual_mode == 1) return false;
        auto* red = reinterpret_cast<ZLMLPptr>(ps->reduced_lp);
        EXPECT_EQ(ZLMdualopt(env_, red), 0);
        EXPECT_EQ(ZLMgetstat(env_, red), ZLM_STAT_OPTIMAL);
        return true;
    }
};

const char* const kModels[] = {"afiro", "sc205", "boeing1", "finnis", "standmps", "etamacro"};

TEST_F(PostNetlib, ReplayedSolutionCrushesAndUncrushesBack) {
    const auto optima = known_optima();
    if (optima.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    int replayed = 0;
    for (const char* model : kModels) {
        SCOPED_TRACE(model);
        const double want = optima.at(model);
        const double tol = 1e-7 * std::max(1.0, std::fabs(want));
        if (!presolve_and_solve(model)) continue;
        ++replayed;
        // Needs the reduced problem already solved, which presolve_and_solve has done when it
        // returns true.
        ASSERT_EQ(zelmo::post_uncrush_solution(env(), lp(), zelmo::kUncrushSolution), 0);
        const int n = ZLMgetnumcols(env_, lp_);
        // x2 starts far outside ordinary bounds, so an entry left unwritten by the uncrush would
        // show up in the objective or the violation.
        std::vector<double> x(n), x2(n, -1e30);
        double obj = 0.0;
        ASSERT_EQ(ZLMsolution(env_, lp_, nullptr, &obj, x.data(), nullptr, nullptr, nullptr), 0);
        EXPECT_NEAR(obj, want, tol);
        EXPECT_LE(violation(x), 1e-6);
        const zelmo::presolve_state* ps = lp()->presolve;
        std::vector<double> prex(ps->reduced_lp->data->ncols_rng + ps->reduced_lp->data->ncols + 1);
        ASSERT_EQ(ZLMcrushx(env_, lp_, x.data(), prex.data()), 0);
        ASSERT_EQ(ZLMuncrushx(env_, lp_, x2.data(), prex.data()), 0);
        for (int j = 0; j < n; ++j)
            if (ps->col_map[j] >= 0) {
                // Only kept columns are compared one by one; the removed ones are judged through
                // the objective and the violation below.
                ASSERT_NEAR(x2[j], x[j], 1e-9 * std::max(1.0, std::fabs(x[j]))) << "column " << j;
            }
        EXPECT_NEAR(objective(x2), want, tol);
        EXPECT_LE(violation(x2), 1e-6);
    }
    // Skipped models must not hollow out the test: at least 4 of the 6 have to be replayed.
    EXPECT_GE(replayed, 4);
}

TEST_F(PostNetlib, ReplayedBasisRestartsInFewerIterationsThanACold) {
    const auto optima = known_optima();
    if (optima.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    // Set before the cold solve, whose iteration count is the yardstick. presolve_and_solve still
    // presolves, because it calls pre_run_presolve itself.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
    for (const char* model : {"sc205", "boeing1", "finnis"}) {
        SCOPED_TRACE(model);
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib(model).c_str(), nullptr), 0);
        ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
        // Saved now, because the same lp_ is read and solved again below.
        const int cold = ZLMgetitcnt(env_, lp_);
        // Unlike in the test above, a model that cannot take this road is a failure here, not a
        // skip.
        ASSERT_TRUE(presolve_and_solve(model));
        ASSERT_EQ(zelmo::post_uncrush_solution(env(), lp(), zelmo::kUncrushBasis), 0);
        const int n = ZLMgetnumcols(env_, lp_), m = ZLMgetnumrows(env_, lp_);
        std::vector<int> cstat(n), rstat(m);
        // The basis is copied into local vectors so that it outlives the second read of the model.
        ASSERT_EQ(ZLMgetbase(env_, lp_, cstat.data(), rstat.data()), 0);
        // Reading the model afresh makes the copied basis the starting point, rather than what the
        // earlier solve left behind.
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib(model).c_str(), nullptr), 0);
        ASSERT_EQ(ZLMcopybase(env_, lp_, cstat.data(), rstat.data()), 0);
        ASSERT_EQ(ZLMprimopt(env_, lp_), 0);
        double obj = 0.0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
        const double want = optima.at(model);
        EXPECT_NEAR(obj, want, 1e-8 * std::max(1.0, std::fabs(want)));
        // Strictly fewer: an equal count fails. The restart runs the primal method, while the cold
        // count comes from the dual.
        EXPECT_LT(ZLMgetitcnt(env_, lp_), cold);
    }
}

}  // namespace
