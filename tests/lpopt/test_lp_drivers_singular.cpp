// A simplex run that ends on a basis it cannot keep regular decides nothing
// about the problem: the LP driver finishes the solve another way, and the
// caller gets the problem's status, not the error of the basis.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/lp_test_util.hpp"
#include "lp_model_check.hpp"

namespace {

bool readable(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f != nullptr) std::fclose(f);
    return f != nullptr;
}

struct singular_case {
    const char* name;
    int pricing;  // ZLM_PARAM_DPRIIND
    int perturb;  // ZLM_PARAM_PERIND
    int presolve;
};

class LpDriverSingular : public lptest::env_lp_test, public ::testing::WithParamInterface<singular_case> {};

// etamacro with its objective held 1e-3 of its optimum below it: the dual
// simplex at these settings meets a singular basis after its pivots again
// and again until the singularity limit (on the reduced problem, or on the
// problem itself), and the call ended with error 1256 and no status. The
// problem is infeasible; when the dual simplex proves it, its certificate
// holds.
TEST_P(LpDriverSingular, CutBelowTheOptimumEndsInfeasible) {
    const singular_case& c = GetParam();
    const std::string path = lptest::netlib("etamacro");
    if (!readable(path)) GTEST_SKIP() << "needs ../shared/data/netlib";
    const double z = lptest::known_optima().at("etamacro");
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), 0);
    lptest::add_objective_cut(env_, lp_, z - 1e-3 * std::fabs(z));
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DPRIIND, c.pricing), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PERIND, c.perturb), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, c.presolve), 0);
    ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
    ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_INFEASIBLE);
    if (ZLMgetmethod(env_, lp_) == ZLM_ALG_DUAL) {
        lptest::expect_dual_farkas_proves(env_, lp_);
    }
}

INSTANTIATE_TEST_SUITE_P(Etamacro, LpDriverSingular,
                         ::testing::Values(singular_case{"standard_presolved", ZLM_DPRIIND_FULL, 0, 1},
                                           singular_case{"perturbed", ZLM_DPRIIND_AUTO, 1, 0},
                                           singular_case{"perturbed_presolved", ZLM_DPRIIND_AUTO, 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
