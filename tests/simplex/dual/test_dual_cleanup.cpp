// The dual cleanup loop on a basis another run left in the problem: a
// re-solve after a bound change, the stops it makes before any iteration,
// and the early exit when the start is not dual feasible.
#include <cmath>
#include <string>
#include <vector>

#include "simplex/dual/dual.hpp"
#include "simplex/spx_fixture.hpp"

namespace zelmo::test {
namespace {

class DualCleanup : public SpxTest {
protected:
    dspx_result solve(zlmlp* lp) {
        dspx_settings set;
        dspx_result res{};
        EXPECT_EQ(dspx_optimize(env_, lp, &set, &res), 0);
        return res;
    }

    // An optimal dual basis, then an upper bound halving a basic column:
    // the basis stays dual feasible and turns primal infeasible.
    zlmlp* solved_then_cut(const char* name, double* cold_optimum, int* cold_stat = nullptr) {
        zlmlp* lp = load(name);
        EXPECT_EQ(solve(lp).stat, kDspxOptimal);
        const int n = lp->data->ncols;
        std::vector<double> x(n);
        EXPECT_EQ(dspx_get_solution(lp, x.data(), nullptr, nullptr, nullptr), 0);
        int j = -1;
        for (int k = 0; k < n && j < 0; ++k)
            if (lp->solution->vstat[k] == kBasic && std::fabs(x[k]) > 1e-3 && lp->data->lb[k] < x[k] * 0.5) j = k;
        EXPECT_GE(j, 0);
        const char u = 'U';
        const double bound = x[j] * 0.5;
        EXPECT_EQ(ZLMchgbds(api(), h(lp), 1, &j, &u, &bound), 0);
        zlmlp* cold = load(name);
        EXPECT_EQ(ZLMchgbds(api(), h(cold), 1, &j, &u, &bound), 0);
        const dspx_result res = solve(cold);
        if (cold_stat != nullptr) *cold_stat = res.stat;
        else EXPECT_EQ(res.stat, kDspxOptimal);
        *cold_optimum = res.objective;
        return lp;
    }
};

int stop_at_once(ZLMCENVptr, void*, int wherefrom, void* handle) {
    ++*static_cast<int*>(handle);
    EXPECT_EQ(wherefrom, ZLM_CALLBACK_DUAL);
    return 1;
}

TEST_F(DualCleanup, ResolvesFromTheBasisTheProblemHolds) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    // The cut leaves share1b infeasible, which the loop proves as well.
    for (const char* name : {"sc105", "scagr25", "share1b"}) {
        SCOPED_TRACE(name);
        double optimum = 0.0;
        int stat = 0;
        zlmlp* lp = solved_then_cut(name, &optimum, &stat);
        ASSERT_EQ(dspx_setup_for_cleanup(env_, lp, 0), 0);
        std::int32_t abort = 0;
        ASSERT_EQ(dspx_run_loop(env_, lp, 0, nullptr, &abort), 0);
        EXPECT_EQ(lp->status, stat);
        EXPECT_EQ(lp->solution->pfeas, stat == ZLM_STAT_OPTIMAL ? 1 : 0);
        EXPECT_EQ(lp->solution->dfeas, 1);
        if (stat == ZLM_STAT_OPTIMAL) {
            EXPECT_NEAR(lp->solution->sol_values[0], optimum, 1e-7 * (1 + std::fabs(optimum)));
        }
        dspx_free_state(env_, lp);
        EXPECT_EQ(lp->dspx, nullptr);
    }
}

// Every pricing rule drives the loop to the cold run's answer: the weighted
// rules, standard pricing (1), devex (5) and standard pricing that may
// switch (6), each on the same cut bases.
TEST_F(DualCleanup, EveryPricingRuleReachesTheColdAnswer) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const char* name : {"sc105", "scagr25", "share1b"}) {
        for (std::int32_t mode = 0; mode <= 6; ++mode) {
            SCOPED_TRACE(std::string(name) + " pricing " + std::to_string(mode));
            double optimum = 0.0;
            int stat = 0;
            zlmlp* lp = solved_then_cut(name, &optimum, &stat);
            ASSERT_EQ(dspx_setup_for_cleanup(env_, lp, mode), 0);
            std::int32_t abort = 0;
            ASSERT_EQ(dspx_run_loop(env_, lp, 0, nullptr, &abort), 0);
            EXPECT_EQ(lp->status, stat);
            EXPECT_EQ(lp->solution->dfeas, 1);
            if (stat == ZLM_STAT_OPTIMAL) {
                EXPECT_EQ(lp->solution->pfeas, 1);
                EXPECT_NEAR(lp->solution->sol_values[0], optimum, 1e-7 * (1 + std::fabs(optimum)));
            }
            dspx_free_state(env_, lp);
        }
    }
}

// Stops before any iteration: the iteration limit already reached at
// entry, an abort asked before the loop (the flag is left as it was), a
// callback that asks to stop at its first call. The values then come from
// a fresh factorization and the basis stays dual feasible.
TEST_F(DualCleanup, StopsBeforeTheFirstIteration) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (int which = 0; which < 3; ++which) {
        SCOPED_TRACE(which);
        double optimum = 0.0;
        zlmlp* lp = solved_then_cut("sc105", &optimum);
        ASSERT_EQ(ZLMsetlongparam(api(), ZLM_PARAM_ITLIM, 50), 0);
        ASSERT_EQ(dspx_setup_for_cleanup(env_, lp, 2), 0);
        ASSERT_EQ(ZLMsetlongparam(api(), ZLM_PARAM_ITLIM, 9223372036800000000LL), 0);
        int calls = 0;
        if (which == 2) { ASSERT_EQ(ZLMsetlpcallbackfunc(api(), stop_at_once, &calls), 0); }
        std::int32_t abort = which == 1 ? 1 : 0;
        const int rc = dspx_run_loop(env_, lp, which == 0 ? 50 : 0, nullptr, &abort);
        ASSERT_EQ(ZLMsetlpcallbackfunc(api(), nullptr, nullptr), 0);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(lp->status, which == 0 ? ZLM_STAT_ABORT_IT_LIM : ZLM_STAT_ABORT_USER);
        EXPECT_EQ(abort, which == 1 ? 1 : 0);
        EXPECT_EQ(calls, which == 2 ? 1 : 0);
        EXPECT_EQ(lp->dspx->iterations, 0);
        EXPECT_EQ(lp->solution->dfeas, 1);
        EXPECT_EQ(lp->solution->pfeas, 0);
        EXPECT_EQ(lp->factor->update_count, 0);
    }
}

// A basis the true costs make dual infeasible starts in phase 1: with the
// exit flag set the loop leaves at once and sets no status. A pricing mode
// outside 0..6 is refused by the set-up.
TEST_F(DualCleanup, LeavesADualInfeasibleStartAndRefusesUnknownPricing) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    zlmlp* lp = load("afiro");
    ASSERT_EQ(solve(lp).stat, kDspxOptimal);
    // Reversing the objective makes the optimal basis dual infeasible.
    ASSERT_EQ(ZLMchgobjsen(api(), h(lp), ZLM_MAX), 0);
    ASSERT_EQ(dspx_setup_for_cleanup(env_, lp, 7), ZLMERR_PRIIND);
    ASSERT_EQ(dspx_setup_for_cleanup(env_, lp, 1), 0);
    lp->dspx->exit_on_phase1 = 1;
    lp->status = 0;
    std::int32_t abort = 0;
    ASSERT_EQ(dspx_run_loop(env_, lp, 0, nullptr, &abort), 0);
    EXPECT_EQ(lp->status, 0);
}

}  // namespace
}  // namespace zelmo::test
