// The zero-objective start of the primal simplex: the trial-point test
// that decides whether it runs, the start it builds (a basis the primal
// simplex finishes from without a phase 1), and whole solves with the
// switch on, which must reach the known optima and give the caller back
// the objective and the parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/lp_test_util.hpp"
#include "lpopt/lp_drivers.hpp"
#include "lpopt/zero_objective_start.hpp"
#include "zelmo/zelmo.h"

namespace {

constexpr int kZeroStart = 1097;

class ZeroStart : public lptest::env_lp_test {
protected:
    zelmo::zlmenv* env() { return reinterpret_cast<zelmo::zlmenv*>(env_); }
    zelmo::zlmlp* lp() { return reinterpret_cast<zelmo::zlmlp*>(lp_); }
    // m rows x_i + x_(i+1 mod m) (sense) rhs over m columns in [0, 10]
    // with cost c: every column meets two rows, so none widens a row alone.
    void ring(int m, char sense, double rhs, double c) {
        ASSERT_EQ(ZLMnewcols(env_, lp_, m, std::vector<double>(m, c).data(), nullptr,
                             std::vector<double>(m, 10.0).data(), nullptr, nullptr),
                  0);
        std::vector<int> beg(m), ind(2 * m);
        for (int i = 0; i < m; ++i) beg[i] = 2 * i, ind[2 * i] = i, ind[2 * i + 1] = (i + 1) % m;
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, m, 2 * m, std::vector<double>(m, rhs).data(),
                             std::vector<char>(m, sense).data(), beg.data(), ind.data(),
                             std::vector<double>(2 * m, 1.0).data(), nullptr, nullptr),
                  0);
    }
};

// Run only on problems of 2000 rows or more, with a nonzero objective,
// whose trial point violates a row beyond the feasibility tolerance.
TEST_F(ZeroStart, TrialPointTest) {
    struct Case {
        int rows;
        char sense;
        double rhs, cost;
        int violated, done;
    } cases[] = {
        {2000, 'G', 1.0, 1.0, 1, 1},  {1999, 'G', 1.0, 1.0, 0, 0}, {2000, 'G', 1.0, 0.0, 0, 0},
        {2000, 'G', 1e-7, 1.0, 0, 0}, {2000, 'L', 1.0, 1.0, 0, 0},
        // Presolve proves it infeasible: no start, nothing changed.
        {2000, 'L', -1.0, 1.0, 1, 0},
        // Columns meeting an equality row are not one-signed: nothing to test.
        {2000, 'E', 2.0, -1.0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << c.sense << c.rhs << " cost " << c.cost);
        ZLMfreeprob(env_, &lp_);
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, "t");
        ring(c.rows, c.sense, c.rhs, c.cost);
        ASSERT_EQ(ZLMgetnumrows(env_, lp_), c.rows);  // flushes the cached rows
        int violated = -1;
        ASSERT_EQ(zelmo::dspx_zero_start_test(env(), lp(), &violated), 0);
        EXPECT_EQ(violated, c.violated);
        // Under the default switch a problem the test passes is left as it
        // was: no start, no change.
        int aborted = 0, done = -1;
        std::int64_t its = -1;
        ASSERT_EQ(zelmo::dspx_zero_objective_start(env(), lp(), nullptr, zelmo::lpopt_solve_primal, &aborted, &its,
                                                   &done),
                  0);
        EXPECT_EQ(done, c.done);
        std::vector<double> obj(c.rows);
        ASSERT_EQ(ZLMgetobj(env_, lp_, obj.data(), 0, c.rows - 1), 0);
        for (double v : obj) ASSERT_EQ(v, c.cost);
    }
}

// The start carried back is a primal feasible basis of the problem: the
// primal simplex starts from it without a phase 1 and reaches the optimum.
TEST_F(ZeroStart, StartIsAFeasibleBasisOfNetlibModels) {
    const auto optima = lptest::known_optima();
    if (optima.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_EQ(ZLMsetintparam(env_, kZeroStart, 1), 0);
    for (const char* name : {"afiro", "sc105", "scagr7", "share1b", "israel", "agg", "bandm", "e226", "scfxm1"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib(name).c_str(), nullptr), 0);
        const int n = ZLMgetnumcols(env_, lp_);
        std::vector<double> before(n), after(n);
        ASSERT_EQ(ZLMgetobj(env_, lp_, before.data(), 0, n - 1), 0);
        int aborted = 0, done = 0;
        std::int64_t its = -1;
        ASSERT_EQ(zelmo::dspx_zero_objective_start(env(), lp(), nullptr, zelmo::lpopt_solve_primal, &aborted, &its,
                                                   &done),
                  0);
        EXPECT_EQ(done, 1);
        EXPECT_EQ(aborted, 0);
        EXPECT_GE(its, 0);
        ASSERT_EQ(ZLMgetobj(env_, lp_, after.data(), 0, n - 1), 0);
        EXPECT_EQ(before, after);
        // The switch, presolve and its dual setting are the caller's again.
        int v = 0;
        ZLMgetintparam(env_, kZeroStart, &v);
        EXPECT_EQ(v, 1);
        ZLMgetintparam(env_, ZLM_PARAM_PREDUAL, &v);
        EXPECT_EQ(v, 0);
        ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 1);
        ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0);
        ASSERT_EQ(ZLMprimopt(env_, lp_), 0);
        ZLMsetintparam(env_, ZLM_PARAM_PREIND, 1);
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        EXPECT_EQ(ZLMgetphase1cnt(env_, lp_), 0);
        double obj = 0.0;
        ZLMgetobjval(env_, lp_, &obj);
        const double want = optima.at(name);
        EXPECT_NEAR(obj, want, 1e-7 * std::max(1.0, std::fabs(want)));
    }
}

// Whole primal solves with the switch on reach the optima; an infeasible
// problem is still reported infeasible with its objective untouched.
TEST_F(ZeroStart, PrimalSolvesWithTheSwitchOn) {
    const auto optima = lptest::known_optima();
    if (optima.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_EQ(ZLMsetintparam(env_, kZeroStart, 1), 0);
    for (const auto& [name, want] : optima) {
        SCOPED_TRACE(name);
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib(name.c_str()).c_str(), nullptr), 0);
        ASSERT_EQ(ZLMprimopt(env_, lp_), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        double obj = 0.0;
        ZLMgetobjval(env_, lp_, &obj);
        EXPECT_NEAR(obj, want, 1e-7 * std::max(1.0, std::fabs(want)));
    }
    // A ring of 2000 covering rows under the default switch: the trial
    // point violates every row, so the start is built; the optimum covers
    // every other column.
    ZLMsetintparam(env_, kZeroStart, 0);
    for (int preind : {1, 0}) {
        ZLMfreeprob(env_, &lp_);
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, "t");
        ring(2000, 'G', 1.0, 1.0);
        ZLMsetintparam(env_, ZLM_PARAM_PREIND, preind);
        ASSERT_EQ(ZLMprimopt(env_, lp_), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        double obj = 0.0;
        ZLMgetobjval(env_, lp_, &obj);
        EXPECT_NEAR(obj, 1000.0, 1e-6);
    }
    ZLMsetintparam(env_, ZLM_PARAM_PREIND, 1);
    ZLMsetintparam(env_, kZeroStart, 1);
    ZLMfreeprob(env_, &lp_);
    int st = 0;
    lp_ = ZLMcreateprob(env_, &st, "t");
    ring(3, 'G', 30.0, 2.0);
    ASSERT_EQ(ZLMprimopt(env_, lp_), 0);
    EXPECT_TRUE(ZLMgetstat(env_, lp_) == ZLM_STAT_INFEASIBLE || ZLMgetstat(env_, lp_) == ZLM_STAT_INForUNBD);
    std::vector<double> obj(3);
    ASSERT_EQ(ZLMgetobj(env_, lp_, obj.data(), 0, 2), 0);
    for (double v : obj) EXPECT_EQ(v, 2.0);
}

}  // namespace
