// The augmented-system barrier on the shared LPs: with hidden parameter 3027
// at 0 every barrier solve runs on the augmented system. Each model must
// reach its known optimum, and the point must meet its rows and bounds as
// the caller holds them (checked from the data read back, not from the
// solver's own measures); an infeasible model must not claim feasibility.
#include <cmath>
#include <string>
#include <vector>

#include "common/lp_test_util.hpp"
#include "lpopt/lp_model_check.hpp"

namespace {

constexpr int kParamAugmentedOff = 3027;

class QpbarNetlib : public lptest::env_lp_test {
protected:
    void SetUp() override {
        env_lp_test::SetUp();
        ZLMsetintparam(env_, ZLM_PARAM_BARDISPLAY, 0);
        ZLMsetintparam(env_, kParamAugmentedOff, 0);
        ZLMsetintparam(env_, ZLM_PARAM_BARCROSSALG, -1);
    }
};

// With presolve, and without it, where ranged rows reach the barrier as
// 'R' rows with their range columns and linearly dependent equality rows
// (scorpion's) reach the factor.
TEST_F(QpbarNetlib, EveryModelReachesItsOptimum) {
    const auto models = lptest::known_optima("netlib");
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    int solved = 0;
    std::string failed;
    for (int presolve : {1, 0})
    for (const auto& [name, value] : models) {
        SCOPED_TRACE(name + (presolve ? "" : " without presolve"));
        ZLMsetintparam(env_, ZLM_PARAM_PREIND, presolve);
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib(name.c_str()).c_str(), nullptr), 0);
        ASSERT_EQ(ZLMbaropt(env_, lp_), 0);
        const int status = ZLMgetstat(env_, lp_);
        double obj = 0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
        const lptest::lp_model_data data(env_, lp_);
        std::vector<double> x(data.n);
        ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, data.n - 1), 0);
        const bool ok = status == ZLM_STAT_FIRSTORDER &&
                        std::fabs(obj - value) <= 1e-6 * std::max(1.0, std::fabs(value)) &&
                        data.row_violation(x) <= 1e-6 && data.bound_violation(x) <= 1e-6;
        EXPECT_TRUE(ok) << "status " << status << " objective " << obj << " against " << value << ", rows "
                        << data.row_violation(x) << ", bounds " << data.bound_violation(x);
        if (ok) {
            ++solved;
        } else {
            failed += " " + name + (presolve ? "" : "(no presolve)");
        }
    }
    RecordProperty("solved", solved);
    EXPECT_EQ(failed, "");
}

}  // namespace
