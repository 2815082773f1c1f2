// lp_random_roads 285857, given exactly: a model both infeasible (rows c3,
// c17 and c18 contradict each other) and dual infeasible, its rows spread
// over entries of 2e-10 .. 9e4, solved unscaled. Presolve finds the
// contradiction; the barrier run that follows for a certificate ends on
// iterates past 1e15 whose values overflow on the way back to the caller's
// units. Crossover was started from that point, refused it as not a
// number, and the whole call failed with 1225. Such a point is no start:
// every crossover answers infeasible with a certificate that proves it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lpopt/drawn_lp.hpp"
#include "lpopt/lp_model_check.hpp"
#include "zelmo/zelmo.h"

namespace {

constexpr double kInf = ZLM_INFBOUND;

const lptest::drawn_col kCols[] = {
    {1.6000000000000001, 4, 6, {{11, 0.80000000000000004}, {12, -3.9999999999999998e-07}}},
    {7, 5, 8, {{8, -90000}, {14, 1}}},
    {5, 4, 12, {{5, 0.00030000000000000003}}},
    {3.9999999964000001, -3, kInf, {{6, -1.9999999999999999e-06}, {7, -6e-10}, {8, 50000}}},
    {7, -4, kInf, {{4, -1}, {9, 8}, {10, 6}}},
    {11.0000000048, -2, 5, {{3, 4.0000000000000002e-09}, {7, 8.0000000000000003e-10}, {14, -1}, {15, 3}}},
    {0, 5, 12, {}},
    {-3.9999999987999999, -4, -4, {{6, 6.0000000000000002e-06}, {7, 2.0000000000000001e-10}, {8, -60000}}},
    {0, -3, -1, {}},
    {-3, 0, kInf, {{2, 4}, {8, -4}, {10, 1}, {14, -2}, {16, 4}, {17, 4}}},
    {2, 0, kInf, {{1, 4}, {2, -4}, {3, -1}, {8, 4}, {10, -1}, {14, 2}, {15, 2}, {16, -4}, {17, -4}}},
};
const char kSense[] = "EGLLEELGGLLELLEGLG";
const double kRhs[] = {0, -5, 3, 0, 3, 0.0012000000000000001, -1.8e-05, -4.9999999989999999, -567000, -24, -13,
                       4.8000000000000007, -2.3999999999999999e-06, 3, 7, -2, 3, 8};
const double kRng[18] = {};

class DrawnFarInfeasible : public ::testing::TestWithParam<int> {};

TEST_P(DrawnFarInfeasible, CrossoverAnswersInfeasibleWithAProof) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
    ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "far_infeasible");
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(lptest::copy_drawn_lp(env, lp, ZLM_MIN, kCols, kSense, kRhs, kRng), 0);
    // Without the mend both crossovers fail the call with 1225.
    ASSERT_EQ(ZLMhybbaropt(env, lp, GetParam()), 0);
    ASSERT_EQ(ZLMgetstat(env, lp), ZLM_STAT_INFEASIBLE);
    const lptest::lp_model_data model(env, lp);
    std::vector<double> y(model.m);
    double proof = 0.0;
    ASSERT_EQ(ZLMdualfarkas(env, lp, y.data(), &proof), 0);
    std::string why;
    EXPECT_TRUE(model.proves_infeasible(y, &why)) << why;
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

INSTANTIATE_TEST_SUITE_P(Crossovers, DrawnFarInfeasible, ::testing::Values('p', 'd'),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == 'p' ? "Primal" : "Dual");
                         });

}  // namespace
