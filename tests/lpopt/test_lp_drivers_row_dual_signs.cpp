// A simplex optimum is held to row duals that price the rows' slacks as
// well as to reduced costs that price its columns. lp_random_roads 471991
// (minimised, badly scaled, left unscaled; a warm step's model after a
// column added, one deleted and one added): from the basis of the solve
// before, the primal simplex took no step and answered optimal at the
// optimum's value 659906.009348 with a dual of 4.4e-4 on row 3, an L row
// 3 inside its side, whose dual must be 0. Every road answers an optimum
// whose duals hold their signs, or a weaker status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/lp_test_util.hpp"
#include "lp_model_check.hpp"
#include "lpopt/drawn_lp.hpp"

namespace {

using lptest::drawn_col;
inline constexpr double kInf = ZLM_INFBOUND;
inline constexpr double kOptimum = 659906.009348;

inline constexpr int kObjSense = 1;
inline const drawn_col kCols[] = {
    {-48001.017999999996, -2, -2, {{4, 0.0090000000000000011}, {7, -8000}}},
    {0, 4, 6, {{2, -5}}},
    {0, 0, 1, {}},
    {6000, 2, 10, {{1, 6e-10}, {3, 0.001}, {7, 1000}}},
    {64, 5, 11, {{5, -8}, {10, 16}}},
    {-0.01, -kInf, kInf, {{4, 0.0050000000000000001}, {8, 6.0000000000000008e-09}}},
    {41987.983999999997, 0, 8, {{1, 4.0000000000000001e-10}, {4, 0.0080000000000000002}, {7, 7000}, {8, -9.0000000000000012e-09}, {9, 7}}},
    {-1.002, -kInf, 4, {{3, 0.0060000000000000001}, {4, 0.001}}},
    {0.0040000000000000001, 3, 10, {{3, -0.0080000000000000002}, {4, -0.002}, {8, 9.0000000000000012e-09}}},
    {9, -kInf, kInf, {{6, -5}, {8, 1.0000000000000001e-09}, {9, 8}}},
    {42010, 3, 3, {{3, 0.002}, {7, 7000}, {9, -5}}},
    {0.018000000000000002, -kInf, kInf, {{3, 0.0080000000000000002}, {4, -0.0050000000000000001}, {5, -0.001}, {8, -6.0000000000000008e-09}, {10, 0.002}}},
    {0, -kInf, 0, {}},
    {0, 4, kInf, {}},
    {0, -5, kInf, {{1, 8.0000000000000003e-10}, {2, -2}, {3, 0.0050000000000000001}}},
    {18010, 4, kInf, {{7, 3000}, {9, -5}}},
    {6064, 0, 5, {{0, -4.0000000000000001e-08}, {2, 8}, {3, -0.002}, {5, -8}, {7, 1000}, {10, 16}}},
    {-15, 0, 7, {{0, 0.0030000000000000001}, {3, 0.0080000000000000002}, {6, 3}}},
    {72, -kInf, kInf, {{1, -3e-10}, {5, -9}, {10, 18}}},
    {0, -kInf, 2, {}},
    {-6.0039999999999996, -1, 6, {{4, 0.002}, {9, 3}}},
    {-5.0000000800000004, 5, 11, {{5, 1e-08}, {6, 1}, {8, 3.0000000000000004e-09}, {10, -2e-08}}},
    {0.14999999999999999, 2, kInf, {{0, 0.5}, {6, -0.029999999999999999}}},
    {0, -4, 4, {{0, 0.00040000000000000002}, {2, -8}}},
    {5991, -3, 4, {{2, 6}, {6, 1}, {7, 1000}}},
    {0.014, -kInf, kInf, {{1, -4.0000000000000001e-10}, {4, -0.0070000000000000001}}},
    {-10.000000160000001, 0, 3, {{5, 2e-08}, {6, 2}, {8, 6.0000000000000008e-09}, {10, -4.0000000000000001e-08}}},
    {-4, 0, 1, {{2, 9}, {3, 0.0040000000000000001}, {8, -4.0000000000000002e-09}}},
    {0, 0, 4, {}},
    {0, 1, kInf, {}},
    {-3, 0, 2, {}},
    {0, -kInf, kInf, {{3, -3}, {4, -5}, {5, -3}, {6, 2}, {7, 5}}},
    {3, 0, kInf, {{0, -3}, {1, 1}, {4, 1}, {5, -5}, {6, -4}}},
};
inline constexpr const char* kSense = "RELLRLERLER";
inline const double kRhs[] = {4.4988000000000001, 1.1999999999999994e-09, 8, 2.9990000000000001, -1.9990000000000001, -4.0039998899999976, 7.8499999999999996, 109999, -4.100000000000001e-08, 26, 8.0079997799999951};
inline const double kRng[] = {-6, 0, 0, 0, 4, 0, 0, 1, 0, 0, 3};
inline const int kStartCols[] = {2, 1, 0, 0, 0, 1, 0, 2, 0, 1, 2, 1, 2, 0, 0, 1, 0, 0, 1, 2, 0, 0, 1, 0, 0, 1, 0, 2, 0, 0, 2, 1, 0};
inline const int kStartRows[] = {2, 0, 0, 1, 2, 1, 0, 0, 0, 0, 0};

// The largest amount by which a row dual, in minimising form, leans on a
// side its row does not meet.
double row_dual_miss(ZLMENVptr env, ZLMLPptr lp, const lptest::lp_model_data& model, const std::vector<double>& x) {
    std::vector<double> pi(model.m), act(model.m, 0.0);
    EXPECT_EQ(ZLMgetpi(env, lp, pi.data(), 0, model.m - 1), 0);
    for (int j = 0; j < model.n; ++j)
        for (int k = model.beg[j]; k < model.beg[j + 1]; ++k) act[model.ind[k]] += model.val[k] * x[j];
    const double sense = ZLMgetobjsen(env, lp);
    double worst = 0.0;
    for (int i = 0; i < model.m; ++i) {
        const double y = sense * pi[i];
        if (act[i] < model.rhi[i] - 1e-6) worst = std::max(worst, -y);
        if (act[i] > model.rlo[i] + 1e-6) worst = std::max(worst, y);
    }
    return worst;
}

class RowDualSigns : public lptest::env_lp_test, public ::testing::WithParamInterface<int> {};

TEST_P(RowDualSigns, AWarmOptimumsRowDualsHoldTheirSigns) {
    const bool primal = GetParam() == 1;
    ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env_, ZLM_PARAM_SCAIND, -1);
    ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0);
    ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 1);
    ASSERT_EQ(lptest::copy_drawn_lp(env_, lp_, kObjSense, kCols, kSense, kRhs, kRng), 0);
    ASSERT_EQ(ZLMcopybase(env_, lp_, kStartCols, kStartRows), 0);
    ASSERT_EQ(primal ? ZLMprimopt(env_, lp_) : ZLMdualopt(env_, lp_), 0);
    std::vector<double> x;
    if (!lptest::expect_optimum_or_weaker(env_, lp_, kOptimum, &x)) return;
    const lptest::lp_model_data model(env_, lp_);
    EXPECT_LE(row_dual_miss(env_, lp_, model, x), 1e-6);
    EXPECT_LE(lptest::reduced_cost_miss(env_, lp_, model, x), 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Roads, RowDualSigns, ::testing::Values(0, 1));

}  // namespace
