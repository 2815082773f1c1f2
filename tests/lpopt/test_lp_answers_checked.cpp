// What the LP optimizers answer, checked independently on the problem as
// the caller holds it: a Farkas certificate of the dual simplex proves the
// infeasibility it reports, and an optimum is feasible in the problem's own
// units, not only in the scaled ones the simplex worked in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "common/lp_test_util.hpp"
#include "lp_model_check.hpp"

namespace {

bool readable(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f != nullptr) std::fclose(f);
    return f != nullptr;
}

class LpAnswers : public lptest::env_lp_test {};

// Every public infeasible model: the dual simplex without presolve ends
// infeasible, and the certificate it gives proves it. Some of these models
// end on a basis whose most infeasible rows meet columns with an infinite
// bound: their rows prove nothing, and a proof value taken from them
// overlooked exactly those columns.
TEST_F(LpAnswers, DualFarkasCertificatesProveInfeasibility) {
    const std::string dir = std::string(ZELMO_TEST_DATA) + "/infeasible/";
    const char* models[] = {"bgprtr", "box1",   "chemcom", "ex72a",  "forest6",
                            "galenet", "itest2", "itest6",  "klein1", "woodinfe"};
    if (!readable(dir + "woodinfe.mps.gz")) GTEST_SKIP() << "needs ../shared/data/infeasible";
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
    for (const char* model : models) {
        SCOPED_TRACE(model);
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, (dir + model + ".mps.gz").c_str(), nullptr), 0);
        ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
        ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_INFEASIBLE);
        lptest::expect_dual_farkas_proves(env_, lp_);
    }
}

// The pilot models are badly scaled and dense: an optimum there must meet
// every row within the feasibility tolerance relative to 1 + |rhs| with
// either simplex, with and without presolve.
class PilotFeasibility : public lptest::env_lp_test,
                         public ::testing::WithParamInterface<std::tuple<const char*, int, bool>> {};

TEST_P(PilotFeasibility, OptimumMeetsTheUnscaledRows) {
    const auto [model, method, presolve] = GetParam();
    const std::string path = lptest::netlib(model, "netlib-large");
    if (!readable(path)) GTEST_SKIP() << "needs ../shared/data/netlib";
    const double optimum = -557.4897062;
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, presolve ? 1 : 0), 0);
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), 0);
    ASSERT_EQ(method == ZLM_ALG_PRIMAL ? ZLMprimopt(env_, lp_) : ZLMdualopt(env_, lp_), 0);
    ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
    double obj = 0.0;
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
    EXPECT_NEAR(obj, optimum, 1e-6 * (1.0 + std::fabs(optimum)));
    const lptest::lp_model_data data(env_, lp_);
    std::vector<double> x(data.n);
    ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, data.n - 1), 0);
    EXPECT_LE(data.row_violation(x), 1e-6);
    EXPECT_LE(data.bound_violation(x), 1e-6);
}

// Full steepest edge of the dual (pricing 3) takes other paths than the
// default pricing, with weights of its own from the start basis on: every
// small netlib model, presolved or not, still ends at its listed optimum
// with a solution feasible in the problem's own units.
TEST_F(LpAnswers, FullSteepestEdgeReachesEveryListedOptimum) {
    const auto optima = lptest::known_optima("netlib");
    if (optima.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DPRIIND, ZLM_DPRIIND_FULLSTEEP), 0);
    for (const auto& [model, want] : optima) {
        for (int presolve : {0, 1}) {
            SCOPED_TRACE(model + (presolve ? " presolved" : ""));
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, presolve), 0);
            ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib(model.c_str()).c_str(), nullptr), 0);
            ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
            ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
            double obj = 0.0;
            ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
            EXPECT_NEAR(obj, want, 1e-9 * std::max(1.0, std::fabs(want)));
            const lptest::lp_model_data data(env_, lp_);
            std::vector<double> x(data.n);
            ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, data.n - 1), 0);
            EXPECT_LE(data.row_violation(x), 1e-6);
            EXPECT_LE(data.bound_violation(x), 1e-6);
        }
    }
}

// Every larger netlib model, through the dual simplex alone without
// presolve and through the LP entry with its defaults (presolve, then the
// concurrent race on models of this size): the listed optimum to nine
// digits and a solution feasible in the problem's own units. pilot's
// listed value is 4e-8 away from the optimum every method here (and other
// solvers) reach, -557.4897293, so it is held to what the listing gives.
class LargeNetlib : public lptest::env_lp_test,
                    public ::testing::WithParamInterface<std::tuple<const char*, bool>> {};

TEST_P(LargeNetlib, ListedOptimumWithAFeasibleSolution) {
    const auto [model, defaults] = GetParam();
    const auto optima = lptest::known_optima("netlib-large");
    const std::string path = lptest::netlib(model, "netlib-large");
    if (optima.empty() || !readable(path)) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_TRUE(optima.count(model)) << model;
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, defaults ? 1 : 0), 0);
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), 0);
    ASSERT_EQ(defaults ? ZLMlpopt(env_, lp_) : ZLMdualopt(env_, lp_), 0);
    ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
    double obj = 0.0;
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
    const double want = optima.at(model);
    const double rel = std::string(model) == "pilot" ? 1e-7 : 1e-9;
    EXPECT_NEAR(obj, want, rel * std::max(1.0, std::fabs(want)));
    const lptest::lp_model_data data(env_, lp_);
    std::vector<double> x(data.n);
    ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, data.n - 1), 0);
    EXPECT_LE(data.row_violation(x), 1e-6);
    EXPECT_LE(data.bound_violation(x), 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Models, LargeNetlib,
                         ::testing::Combine(::testing::Values("pilot87", "pilot", "dfl001", "d2q06c", "greenbea",
                                                              "greenbeb", "fit2p", "maros-r7", "nesm", "woodw",
                                                              "degen3", "80bau3b"),
                                            ::testing::Bool()));

INSTANTIATE_TEST_SUITE_P(Pilot, PilotFeasibility,
                         ::testing::Values(std::make_tuple("pilot", ZLM_ALG_PRIMAL, false),
                                           std::make_tuple("pilot", ZLM_ALG_PRIMAL, true),
                                           std::make_tuple("pilot", ZLM_ALG_DUAL, false),
                                           std::make_tuple("pilot", ZLM_ALG_DUAL, true)));

}  // namespace
