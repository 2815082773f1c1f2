// Solution-quality measures: the objective value at a point, the measures
// of an optimal LP solution against values worked out by hand, the condition
// estimate (and the model-assistance findings it feeds), and the errors of
// measures that have nothing to measure.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/analysis.hpp"
#include "env/datacheck.hpp"
#include "env/env.hpp"
#include "env/model_analysis.hpp"
#include "problem/problem.hpp"
#include "runtime/callbacks.hpp"
#include "zelmo/zelmo.h"

namespace {

int collect_code(ZLMCENVptr, const zlmdatawarning* w, void* handle) {
    static_cast<std::vector<int>*>(handle)->push_back(w->code);
    return 0;
}

class QualityMeasures : public ::testing::Test {
protected:
    void SetUp() override {
        int st = -1;
        env_ = ZLMopenZELMO(&st);
        ASSERT_EQ(st, 0);
        ZLMsetintparam(env_, ZLM_PARAM_SIMDISPLAY, 0);
        lp_ = ZLMcreateprob(env_, &st, "q");
        ASSERT_EQ(st, 0);
    }
    void TearDown() override {
        ZLMfreeprob(env_, &lp_);
        ZLMcloseZELMO(&env_);
    }
    zelmo::zlmenv* env() const { return reinterpret_cast<zelmo::zlmenv*>(env_); }
    zelmo::zlmlp* lp() const { return reinterpret_cast<zelmo::zlmlp*>(lp_); }

    // Two equality rows x0 + x1 = 2 and x0 + (1 + eps) x1 = 2 + eps whose
    // only solution (1, 1) has both columns basic: the basis matrix has a
    // condition number near 4 / eps.
    void near_singular(double eps) {
        const double obj[] = {1, 1}, lb[] = {0, 0}, ub[] = {10, 10};
        ASSERT_EQ(ZLMnewcols(env_, lp_, 2, obj, lb, ub, nullptr, nullptr), 0);
        const double rhs[] = {2, 2 + eps};
        const char sense[] = {'E', 'E'};
        const int beg[] = {0, 2}, ind[] = {0, 1, 0, 1};
        const double val[] = {1, 1, 1, 1 + eps};
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 2, 4, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
        ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
        ASSERT_EQ(ZLMgetstat(env_, lp_), 1);
    }

    std::vector<int> kappa_findings() {
        std::vector<int> codes;
        zelmo::zlmenv* e = env();
        EXPECT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DATACHECK, 2), 0);
        const zelmo::cb_slot saved = e->callbacks->analysis;
        zelmo::lim_set_analysis_callback(e, reinterpret_cast<zelmo::cb_any_fn>(&collect_code), &codes);
        EXPECT_EQ(zelmo::api_optimize_leave(e, lp()), 0);
        e->callbacks->analysis = saved;
        return codes;
    }

    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
};

TEST_F(QualityMeasures, OptimalLpSolution) {
    // min -x0 - 2 x1, x0 + x1 <= 4, x0 + 3 x1 <= 6: optimum (3, 1), duals
    // -0.5 and -0.5, both rows tight.
    const double obj[] = {-1, -2}, lb[] = {0, 0}, ub[] = {10, 10};
    ASSERT_EQ(ZLMnewcols(env_, lp_, 2, obj, lb, ub, nullptr, nullptr), 0);
    const double rhs[] = {4, 6};
    const char sense[] = {'L', 'L'};
    const int beg[] = {0, 2}, ind[] = {0, 1, 0, 1};
    const double val[] = {1, 1, 1, 3};
    ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 2, 4, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    double v = -1;
    EXPECT_EQ(zelmo::qual_get_dbl_quality(env(), lp(), &v, zelmo::kQualMaxX, nullptr), ZLMERR_NO_SOLN);
    ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
    struct measure_case {
        int what;
        double expected;
    };
    const measure_case cases[] = {
        {zelmo::kQualMaxPrimalInfeas, 0}, {zelmo::kQualMaxDualInfeas, 0}, {zelmo::kQualMaxPrimalResidual, 0},
        {zelmo::kQualMaxDualResidual, 0}, {zelmo::kQualMaxX, 3},          {zelmo::kQualMaxPi, 0.5},
        {zelmo::kQualMaxSlack, 0},        {zelmo::kQualMaxRedCost, 0},     {zelmo::kQualMaxIntInfeas, 0},
    };
    for (const measure_case& c : cases) {
        ASSERT_EQ(zelmo::qual_get_dbl_quality(env(), lp(), &v, c.what, nullptr), 0) << c.what;
        EXPECT_NEAR(v, c.expected, 1e-12) << c.what;
    }
    // At a given infeasible point: x0 = 5 breaks row 1 by 1 and row 2 by 2.
    const double x[] = {5, 1};
    ASSERT_EQ(zelmo::qual_get_dbl_quality(env(), lp(), &v, zelmo::kQualMaxPrimalInfeas, x), 0);
    EXPECT_DOUBLE_EQ(v, 2.0);
    ASSERT_EQ(zelmo::qual_get_dbl_quality(env(), lp(), &v, zelmo::kQualMaxSlack, x), 0);
    EXPECT_DOUBLE_EQ(v, 2.0);
    EXPECT_DOUBLE_EQ(zelmo::qual_objective_value(lp(), x, nullptr), -7.0);
    EXPECT_EQ(zelmo::qual_get_dbl_quality(env(), lp(), &v, zelmo::kQualMaxPi, x), ZLMERR_NO_SOLN);
    EXPECT_EQ(zelmo::qual_get_dbl_quality(env(), lp(), &v, 12345, nullptr), ZLMERR_BAD_ARGUMENT);
    ASSERT_EQ(zelmo::qual_get_kappa(env(), lp(), &v), 0);
    EXPECT_GE(v, 1.0);
    EXPECT_LT(v, 100.0);
    EXPECT_TRUE(kappa_findings().empty());
}

TEST_F(QualityMeasures, KappaWithoutFactor) {
    double v = 0;
    EXPECT_EQ(zelmo::qual_get_kappa(env(), lp(), &v), ZLMERR_NO_LU_FACTOR);
    EXPECT_EQ(v, -1.0);
}

TEST_F(QualityMeasures, IllConditionedBasisIsReported) {
    near_singular(1e-9);
    double kappa = 0;
    ASSERT_EQ(zelmo::qual_get_kappa(env(), lp(), &kappa), 0);
    EXPECT_GT(kappa, 1e8);
    const int expected = kappa > 1e14 ? 1035 : kappa > 1e10 ? 1034 : 1033;
    EXPECT_EQ(kappa_findings(), std::vector<int>{expected}) << kappa;
}

}  // namespace
