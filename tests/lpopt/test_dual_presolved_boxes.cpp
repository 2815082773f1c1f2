// On a presolved LP the dual also boxes the columns with one finite bound
// by what the rows imply, a little wider. The solve must keep the known
// optimum with a feasible unscaled point, and leave no column resting on a
// side it does not have: every nonbasic column sits on the true bound its
// status names, after an optimum and after an iteration limit within the
// boxed run alike. The models are ones where presolve leaves such columns
// that the rows bound (e226, kb2, stocfor1 and agg among the small ones;
// nesm and greenbea from the larger set when present).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/lp_test_util.hpp"
#include "lp_model_check.hpp"

namespace zelmo::test {
namespace {

class DualPresolvedBoxes : public lptest::env_lp_test {
protected:
    void SetUp() override {
        env_lp_test::SetUp();
        ZLMsetintparam(env_, ZLM_PARAM_PREIND, ZLM_ON);
    }

    void solve_at_optimum(const std::string& file, double want) {
        ZLMLPptr model = ZLMcreateprob(env_, nullptr, "model");
        ASSERT_EQ(ZLMreadcopyprob(env_, model, file.c_str(), nullptr), 0);
        ASSERT_EQ(ZLMdualopt(env_, model), 0);
        ASSERT_EQ(ZLMgetstat(env_, model), ZLM_STAT_OPTIMAL);
        double obj = 0.0;
        ASSERT_EQ(ZLMgetobjval(env_, model, &obj), 0);
        EXPECT_NEAR(obj, want, 1e-9 * std::max(1.0, std::fabs(want)));
        lptest::expect_nonbasic_on_true_bounds(env_, model, 1e-6);
        ZLMfreeprob(env_, &model);
    }
};

TEST_F(DualPresolvedBoxes, PresolvedModelsKeepTheirOptima) {
    const auto small = lptest::known_optima();
    if (small.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const char* name : {"e226", "kb2", "stocfor1", "agg", "sc205", "share1b", "degen2"}) {
        SCOPED_TRACE(name);
        solve_at_optimum(lptest::netlib(name), small.at(name));
    }
    const auto large = lptest::known_optima("netlib-large");
    for (const char* name : {"nesm", "greenbea"}) {
        if (large.count(name) == 0) continue;
        SCOPED_TRACE(name);
        solve_at_optimum(lptest::netlib(name, "netlib-large"), large.at(name));
    }
}

// Stopped by the iteration limit inside the boxed run of the reduced
// problem: what comes back stands on the true bounds all the same.
TEST_F(DualPresolvedBoxes, AStopWithinTheBoxedRunLeavesTrueBounds) {
    const auto small = lptest::known_optima();
    if (small.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const int limit : {3, 40}) {
        SCOPED_TRACE(limit);
        ZLMLPptr model = ZLMcreateprob(env_, nullptr, "e226");
        ASSERT_EQ(ZLMreadcopyprob(env_, model, lptest::netlib("e226").c_str(), nullptr), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_ITLIM, limit), 0);
        ASSERT_EQ(ZLMdualopt(env_, model), 0);
        EXPECT_EQ(ZLMgetstat(env_, model), ZLM_STAT_ABORT_IT_LIM);
        lptest::expect_nonbasic_on_true_bounds(env_, model, 0.0);
        ZLMfreeprob(env_, &model);
    }
}

}  // namespace
}  // namespace zelmo::test
