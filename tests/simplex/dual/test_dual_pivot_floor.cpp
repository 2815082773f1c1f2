// A dual simplex run whose pivots made its basis singular takes no pivot
// that small again: it ends with its own proof instead of walking back to
// the same singular basis until the singularity limit stops it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/lp_test_util.hpp"
#include "lpopt/lp_model_check.hpp"

namespace {

bool readable(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f != nullptr) std::fclose(f);
    return f != nullptr;
}

class DualPivotFloor : public lptest::env_lp_test {};

// etamacro with its objective held 1e-5 of its optimum below it, presolved
// as the LP driver presolves it, then solved by the dual simplex alone at
// standard pricing. A pivot of 6.6e-9 in a row whose largest entry is 1.5
// made the basis singular, and after each repair the run came back to it
// until the singularity limit ended it with error 1256.
TEST_F(DualPivotFloor, PresolvedCutModelEndsInfeasibleWithACertificate) {
    const std::string path = lptest::netlib("etamacro");
    if (!readable(path)) GTEST_SKIP() << "needs ../shared/data/netlib";
    const double z = lptest::known_optima().at("etamacro");
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), 0);
    lptest::add_objective_cut(env_, lp_, z - 1e-5 * std::fabs(z));
    const std::string reduced = testing::TempDir() + "etamacro_cut_reduced.sav";
    double offset = 0.0;
    ASSERT_EQ(ZLMpreslvwrite(env_, lp_, reduced.c_str(), &offset), 0);
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, reduced.c_str(), nullptr), 0);
    std::remove(reduced.c_str());
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DPRIIND, ZLM_DPRIIND_FULL), 0);
    ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
    ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_INFEASIBLE);
    ASSERT_EQ(ZLMgetmethod(env_, lp_), ZLM_ALG_DUAL);
    lptest::expect_dual_farkas_proves(env_, lp_);
}

}  // namespace
