// How far a dual run trusts its updated values, and its ends: every trust
// level and cleanup method reaches the known optimum with a feasible,
// dual feasible solution; a limit stop verifies its values on a fresh
// factorization only at trust level 0; the primal cleanup is handed over
// only to a caller that finishes with the primal simplex; the removal of
// shifts alone says so; a cost-shift limit of 0 still lets the loop reach
// the optimum; the drift of the updated reduced costs widens the
// optimality tolerance within its cap.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "common/lp_test_util.hpp"
#include "lu/lu_factor.hpp"
#include "simplex/dual/dual.hpp"
#include "simplex/spx_fixture.hpp"

namespace zelmo::test {
namespace {

constexpr int kParamTrust = 1017;
constexpr int kParamCleanupMethod = 1096;

class DualTrust : public SpxTest {
protected:
    dspx_result solve(zlmlp* lp, dspx_settings set = {}) {
        dspx_result res{};
        EXPECT_EQ(dspx_optimize(env_, lp, &set, &res), 0);
        return res;
    }

    // Through the dual entry: status, objective, then bounds and rows within
    // 1e-6 (relative to the values involved) and reduced costs of the right
    // sign within 1e-6 on the final basis.
    void check_dualopt(const std::string& name, double want) {
        zlmlp* lp = load(name);
        ASSERT_EQ(ZLMdualopt(api(), h(lp)), 0);
        ASSERT_EQ(ZLMgetstat(api(), h(lp)), ZLM_STAT_OPTIMAL);
        double obj = 0.0;
        ASSERT_EQ(ZLMgetobjval(api(), h(lp), &obj), 0);
        EXPECT_NEAR(obj, want, 1e-8 * std::max(1.0, std::fabs(want)));
        // The entry may leave the problem scaled: its data are read back
        // through the queries, in the caller's terms.
        const int n = ZLMgetnumcols(api(), h(lp)), m = ZLMgetnumrows(api(), h(lp));
        std::vector<double> x(n), slack(m), dj(n), lb(n), ub(n), rhs(m);
        std::vector<int> cstat(n), rstat(m);
        std::vector<char> sense(m);
        ASSERT_EQ(ZLMgetx(api(), h(lp), x.data(), 0, n - 1), 0);
        ASSERT_EQ(ZLMgetslack(api(), h(lp), slack.data(), 0, m - 1), 0);
        ASSERT_EQ(ZLMgetdj(api(), h(lp), dj.data(), 0, n - 1), 0);
        ASSERT_EQ(ZLMgetbase(api(), h(lp), cstat.data(), rstat.data()), 0);
        ASSERT_EQ(ZLMgetlb(api(), h(lp), lb.data(), 0, n - 1), 0);
        ASSERT_EQ(ZLMgetub(api(), h(lp), ub.data(), 0, n - 1), 0);
        ASSERT_EQ(ZLMgetrhs(api(), h(lp), rhs.data(), 0, m - 1), 0);
        ASSERT_EQ(ZLMgetsense(api(), h(lp), sense.data(), 0, m - 1), 0);
        for (int j = 0; j < n; ++j) {
            const double s = std::max(1.0, std::fabs(x[j]));
            EXPECT_GE(x[j], lb[j] - 1e-6 * s) << "column " << j;
            EXPECT_LE(x[j], ub[j] + 1e-6 * s) << "column " << j;
            if (cstat[j] == ZLM_AT_LOWER && lb[j] > -kInfBound && lb[j] < ub[j]) {
                EXPECT_GE(dj[j], -1e-6) << "dj " << j;
            }
            if (cstat[j] == ZLM_AT_UPPER && lb[j] < ub[j]) { EXPECT_LE(dj[j], 1e-6) << "dj " << j; }
        }
        for (int i = 0; i < m; ++i) {
            const double t = 1e-6 * std::max(1.0, std::fabs(rhs[i]));
            const char s = sense[i];
            if (s == 'L') { EXPECT_GE(slack[i], -t) << "row " << i; }
            if (s == 'G') { EXPECT_LE(slack[i], t) << "row " << i; }
            if (s == 'E') { EXPECT_NEAR(slack[i], 0.0, t) << "row " << i; }
        }
    }
};

// The models whose true reduced costs stay infeasible once the
// perturbation or the shifts are removed (so that the cleanup choice is
// made), and two that end cleanly.
const char* const kModels[] = {"adlittle", "israel", "e226", "scagr25", "degen2", "etamacro"};

TEST_F(DualTrust, EveryTrustLevelAndCleanupMethodReachesTheOptimum) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    const auto optima = lptest::known_optima();
    for (int trust : {0, 1, 3}) {
        for (int method : {-1, 0, 1}) {
            ASSERT_EQ(ZLMsetintparam(api(), kParamTrust, trust), 0);
            ASSERT_EQ(ZLMsetintparam(api(), kParamCleanupMethod, method), 0);
            for (const char* name : kModels) {
                SCOPED_TRACE(std::string(name) + " trust " + std::to_string(trust) + " cleanup " +
                             std::to_string(method));
                check_dualopt(name, optima.at(name));
            }
        }
    }
}

// The primal cleanup is handed over only when the caller finishes with the
// primal simplex: then the run ends optimal for its basis with
// dual_feasible 0; without such a caller, or with the dual method, the run
// finishes itself at the optimum.
TEST_F(DualTrust, PrimalCleanupIsHandedOverOnlyToACallerThatTakesIt) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    const auto optima = lptest::known_optima();
    const struct {
        int method;
        int handover;
        int dual_feasible;
    } cases[] = {{1, 1, 0}, {1, 0, 1}, {-1, 1, 1}};
    // The handover needs a run whose restored costs stay dual infeasible,
    // which etamacro gives; the other cases finish on every model.
    for (const char* name : {"etamacro", "e226", "degen2"}) {
        for (const auto& c : cases) {
            if (c.dual_feasible == 0 && std::string(name) != "etamacro") continue;
            SCOPED_TRACE(std::string(name) + " method " + std::to_string(c.method) + " handover " +
                         std::to_string(c.handover));
            ASSERT_EQ(ZLMsetintparam(api(), kParamCleanupMethod, c.method), 0);
            dspx_settings set;
            set.primal_handover = c.handover;
            const dspx_result res = solve(load(name), set);
            EXPECT_EQ(res.stat, kDspxOptimal);
            EXPECT_EQ(res.dual_feasible, c.dual_feasible);
            if (c.dual_feasible == 1) {
                const double want = optima.at(name);
                EXPECT_NEAR(res.objective, want, 1e-8 * std::max(1.0, std::fabs(want)));
            }
        }
    }
}

// At an iteration limit the values of a run at trust level 0 come from a
// fresh factorization; a trusting run leaves its updates in place.
TEST_F(DualTrust, LimitStopRefactorsOnlyWithoutTrust) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (int trust : {0, 1}) {
        SCOPED_TRACE(trust);
        ASSERT_EQ(ZLMsetintparam(api(), kParamTrust, trust), 0);
        zlmlp* lp = load("sc205");
        dspx_settings set;
        set.itlim = 25;
        const dspx_result res = solve(lp, set);
        EXPECT_EQ(res.stat, kDspxItLim);
        EXPECT_EQ(res.iterations, 25);
        ASSERT_NE(lp->factor, nullptr);
        if (trust == 0) {
            EXPECT_EQ(lp->factor->update_count, 0);
        } else {
            EXPECT_GT(lp->factor->update_count, 0);
        }
    }
}

// Removing costs moved by shifts alone names their count; a perturbed run
// says it removes the perturbation instead.
TEST_F(DualTrust, RemovalOfShiftsAloneIsReportedWithTheirCount) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    std::string out;
    auto collect = [](void* hh, const char* t) { *static_cast<std::string*>(hh) += t; };
    ZLMCHANNELptr results = nullptr;
    ASSERT_EQ(ZLMgetchannels(api(), &results, nullptr, nullptr, nullptr), 0);
    ZLMdisconnectchannel(api(), results);
    ASSERT_EQ(ZLMaddfuncdest(api(), results, &out, collect), 0);
    for (int perturb : {0, 1}) {
        SCOPED_TRACE(perturb);
        out.clear();
        dspx_settings set;
        set.perturb = perturb;
        set.display = 1;
        EXPECT_EQ(solve(load("blend"), set).stat, kDspxOptimal);
        const std::size_t at = out.find("Removing shift (");
        EXPECT_EQ(at != std::string::npos, perturb == 0) << out;
        EXPECT_EQ(out.find("Removing perturbation.\n") != std::string::npos, perturb == 1) << out;
        if (at != std::string::npos) { EXPECT_GT(std::atoll(out.c_str() + at + 16), 0) << out; }
    }
    ZLMdelfuncdest(api(), results, &out, collect);
}

// With no cost shift allowed, a pivot that needs one is refused without
// counting as a failed search, and a search whose rows are all refused is
// replayed once without the limit: the loop reaches the optimum of a
// re-solve after a bound change with the Markowitz threshold untouched
// (no pivot was forced), and the limit is in force again after it.
TEST_F(DualTrust, ShiftLimitOfZeroStillReachesTheOptimum) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const char* name : {"sc105", "scagr25"}) {
        SCOPED_TRACE(name);
        zlmlp* lp = load(name);
        ASSERT_EQ(solve(lp).stat, kDspxOptimal);
        const int n = lp->data->ncols;
        std::vector<double> x(n);
        ASSERT_EQ(dspx_get_solution(lp, x.data(), nullptr, nullptr, nullptr), 0);
        int j = -1;
        for (int k = 0; k < n && j < 0; ++k)
            if (lp->solution->vstat[k] == kBasic && std::fabs(x[k]) > 1e-3 && lp->data->lb[k] < x[k] * 0.5) j = k;
        ASSERT_GE(j, 0);
        const char u = 'U';
        const double bound = x[j] * 0.5;
        ASSERT_EQ(ZLMchgbds(api(), h(lp), 1, &j, &u, &bound), 0);
        zlmlp* cold = load(name);
        ASSERT_EQ(ZLMchgbds(api(), h(cold), 1, &j, &u, &bound), 0);
        const dspx_result want = solve(cold);
        ASSERT_EQ(dspx_setup_for_cleanup(env_, lp, 0), 0);
        auto* run = static_cast<dspx_run*>(lp->dspx->cleanup_run);
        run->shift_limit = 0;
        const double markowitz = lp->spx_work->markowitz;
        // Every column at its lower bound a hair on the wrong side (within
        // the tolerance, so the basis stays dual feasible): the ratio test
        // can only pick a column that needs a shift to pivot.
        for (int k = 0; k < run->n; ++k)
            if (run->pos[k] < 0 && lp->solution->vstat[k] == kAtLower && run->lower[k] > -kInfBound &&
                run->lower[k] < run->upper[k])
                run->d[k] = -5e-7;
        std::int32_t abort = 0;
        ASSERT_EQ(dspx_run_loop(env_, lp, 0, nullptr, &abort), 0);
        EXPECT_EQ(lp->status, want.stat);
        if (want.stat == kDspxOptimal) {
            EXPECT_NEAR(lp->solution->sol_values[0], want.objective, 1e-7 * (1 + std::fabs(want.objective)));
        }
        EXPECT_EQ(run->shift_limit, 0);
        EXPECT_EQ(lp->spx_work->markowitz, markowitz);
        dspx_free_state(env_, lp);
    }
}

// A cleanup loop started on a basis that is not dual feasible for the true
// costs (the slack basis of these models) never declares it optimal, even
// when no row is primal infeasible there.
TEST_F(DualTrust, CleanupLoopNeverConcludesOnADualInfeasibleBasis) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const char* name : {"sc50a", "sc105", "blend"}) {
        SCOPED_TRACE(name);
        zlmlp* lp = load(name);
        ASSERT_EQ(dspx_setup_for_cleanup(env_, lp, 0), 0);
        auto* run = static_cast<dspx_run*>(lp->dspx->cleanup_run);
        ASSERT_EQ(run->phase, 1);
        std::int32_t abort = 0;
        ASSERT_EQ(dspx_run_loop(env_, lp, 0, nullptr, &abort), 0);
        EXPECT_NE(lp->status, ZLM_STAT_OPTIMAL);
        dspx_free_state(env_, lp);
    }
}

// The drift of the updated reduced costs: none right after fresh duals;
// a drift inside the feasible side widens the tolerance to twice its size;
// a fresh reduced cost of the wrong sign is reported as lost feasibility,
// with the tolerance capped at ten times its old value.
TEST_F(DualTrust, DualResidualWidensTheToleranceWithinItsCap) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    zlmlp* lp = load("afiro");
    ASSERT_EQ(solve(lp).stat, kDspxOptimal);
    ASSERT_EQ(dspx_setup_for_cleanup(env_, lp, 0), 0);
    auto* run = static_cast<dspx_run*>(lp->dspx->cleanup_run);
    ASSERT_EQ(run->phase, 2);
    int j = -1;
    for (int k = 0; k < run->nstruct && j < 0; ++k)
        if (run->pos[k] < 0 && lp->solution->vstat[k] == kAtLower && run->lower[k] < run->upper[k] &&
            run->upper[k] >= kInfBound)
            j = k;
    ASSERT_GE(j, 0);
    bool lost = true;
    double tol = 1e-6;
    ASSERT_EQ(dspx_dual_residual(run, &tol, &lost), 0);
    EXPECT_FALSE(lost);
    EXPECT_EQ(tol, 1e-6);

    run->d[j] += 3e-6;
    ASSERT_EQ(dspx_dual_residual(run, &tol, &lost), 0);
    EXPECT_FALSE(lost);
    EXPECT_NEAR(tol, 6e-6, 1e-9);
    run->d[j] -= 3e-6;

    const double dj = run->d[j];
    run->cost[j] -= dj + 1e-3;
    tol = 1e-6;
    ASSERT_EQ(dspx_dual_residual(run, &tol, &lost), 0);
    EXPECT_TRUE(lost);
    EXPECT_DOUBLE_EQ(tol, 1e-5);
    dspx_free_state(env_, lp);
}

// A fixed column the pivot rows pass over carries a stale reduced cost
// until the results are stored: however far it drifts, it is no error of
// the updates and no lost feasibility.
TEST_F(DualTrust, DualResidualPassesOverTheColumnsThePivotRowsSkip) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    zlmlp* lp = load("afiro");
    ASSERT_EQ(solve(lp).stat, kDspxOptimal);
    ASSERT_EQ(dspx_setup_for_cleanup(env_, lp, 0), 0);
    auto* run = static_cast<dspx_run*>(lp->dspx->cleanup_run);
    ASSERT_EQ(spx_pivrow_sync(env_, lp, &run->prow, -1), 0);
    std::vector<int> skipped;
    for (int j = 0; j < run->n; ++j)
        if (run->pos[j] < 0 && spx_pivrow_skipped(&run->prow, j)) skipped.push_back(j);
    ASSERT_FALSE(skipped.empty());
    for (int j : skipped) {
        EXPECT_EQ(run->lower[j], run->upper[j]) << "column " << j;
        run->d[j] += 1.0;
    }
    bool lost = true;
    double tol = 1e-6;
    ASSERT_EQ(dspx_dual_residual(run, &tol, &lost), 0);
    EXPECT_FALSE(lost);
    EXPECT_EQ(tol, 1e-6);
    dspx_free_state(env_, lp);
}

// The automatic cleanup choice on an optimum of boeing1: dual infeasible
// columns with a box flip in the dual and leave the choice with it; as
// many without a box would each need a cost shift, and the basis goes to
// the primal.
TEST_F(DualTrust, UnboxedDualInfeasibleColumnsTipTheCleanupToThePrimal) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const bool boxed : {true, false}) {
        SCOPED_TRACE(boxed ? "boxed" : "unboxed");
        zlmlp* lp = load("boeing1");
        ASSERT_EQ(solve(lp).stat, kDspxOptimal);
        ASSERT_EQ(dspx_setup_for_cleanup(env_, lp, 0), 0);
        auto* run = static_cast<dspx_run*>(lp->dspx->cleanup_run);
        ASSERT_EQ(run->since_factor, 0);
        run->cleanup_method = 0;
        run->primal_cleanup = 0;
        run->cleanup_kept_dual = 0;
        // As many columns of each kind, at a lower bound and clear of the
        // degenerate count both before and after.
        std::vector<int> cols[2];
        for (int j = 0; j < run->nstruct; ++j) {
            if (run->pos[j] >= 0 || lp->solution->vstat[j] != kAtLower || !(run->lower[j] > -kInfBound)) continue;
            if (run->lower[j] == run->upper[j] || run->d[j] <= 1e-3) continue;
            cols[run->upper[j] < kInfBound ? 0 : 1].push_back(j);
        }
        const std::size_t count = std::min(cols[0].size(), cols[1].size());
        ASSERT_GE(count, 40u);
        for (std::size_t k = 0; k < count; ++k) run->d[cols[boxed ? 0 : 1][k]] = -1.0;
        EXPECT_EQ(dspx_choose_primal_cleanup(run), boxed ? 0 : 1);
        EXPECT_EQ(run->primal_cleanup, boxed ? 0 : 1);
        dspx_free_state(env_, lp);
    }
}

}  // namespace
}  // namespace zelmo::test
