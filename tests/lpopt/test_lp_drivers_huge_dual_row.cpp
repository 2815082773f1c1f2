// An optimum whose point misses a row inside the feasibility tolerance,
// where that row's dual is huge, is worth more than its basis: the primal
// and dual objectives part. lp_random_roads 268674 (maximised, badly
// scaled, left unscaled; a column added and the objective changed): row 5
// has entries of 1e-10 and a dual near 8e13, and the basic values left it
// short by 8e-11, so that both simplex methods answered 10415931.66 with
// duals worth 10409440.41. The final values, refined with the factor, hold
// the row and the objectives meet.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/lp_test_util.hpp"
#include "lp_model_check.hpp"
#include "lpopt/drawn_lp.hpp"

namespace {

using lptest::drawn_col;
inline constexpr double kInf = ZLM_INFBOUND;

inline constexpr int kObjSense = -1;
inline const drawn_col kCols[] = {
    {-210.02, -kInf, kInf, {{1, 9}, {4, 0.01}, {6, -1}, {7, -70}, {14, 4}}},
    {-0, -1, kInf, {}},
    {-8005.00000000012, 5, 8, {{0, -8000}, {2, 9}, {6, 3.0000000000000004e-08}, {8, -2e-11}}},
    {3.0000000000000004e-07, 0, kInf, {{9, -6.000000000000001e-08}, {11, -2}}},
    {-3, -kInf, kInf, {{1, -8e-08}, {8, 6e-12}, {9, 1}, {12, -8000}}},
    {2.00000024, 1, 5, {{2, 0.009000000000000001}, {8, 4e-08}, {13, -6.999999999999999e-11}}},
    {-30, -3, kInf, {{1, 6}, {11, -9}, {12, 10}}},
    {9.09, 2, 7, {{0, -7}, {1, -0.9}, {5, 6e-10}, {6, -3}, {10, -6}, {12, -0.03}, {14, -0.04}}},
    {-39, 1, kInf, {{3, 9}, {10, -3}, {12, 1}, {13, -2}}},
    {-35044, 4, 4, {{2, -4}, {3, 4}, {5, -2e-10}, {6, -30000}, {9, 7000}, {12, 8}, {16, 0.0008}}},
    {-1.8800000074, 1, kInf, {{2, -2}, {4, -0.06}, {9, 1e-09}, {10, 5e-10}, {12, 3e-10}, {15, -80000}}},
    {23.98, 2, kInf, {{1, 4e-12}, {4, 0.01}, {6, -6}, {10, -8}, {13, -9}}},
    {3.00009, -3, kInf, {{7, 1}, {10, -3.0000000000000004e-05}, {14, 7}, {15, -70000}, {16, -0.0001}}},
    {-0.3599999979, -3, -3, {{6, -6}, {8, -0.06}, {10, -7.000000000000001e-10}, {14, -6}}},
    {-66.03999999999999, 2, 2, {{1, 4}, {4, 0.02}, {8, -8}, {10, 5}}},
    {0.1, -5, 2, {{0, 0.2}, {4, 0.05}, {13, 90}, {16, -0.0008}}},
    {-44.94, 0, 6, {{0, 0.06}, {1, 8}, {2, -8}, {3, -3}, {8, -5}, {12, 10}, {16, -0.0006000000000000001}}},
    {-21.00002, -2, 5, {{0, -2e-05}, {3, 4}, {9, 2}, {10, -3}, {11, -1}, {16, 0.00030000000000000003}}},
    {-2.09999997582, -5, kInf, {{0, -3}, {2, 4e-10}, {4, 0.05}, {7, 8e-09}, {10, -1}, {12, -6e-11}}},
    {1.1400000000000006, -4, kInf, {{3, -2}, {4, -0.07}, {5, 4e-10}, {7, 2}, {9, 3}, {13, 0.9}, {15, 80000}}},
    {19.9999999994, 2, kInf, {{1, 2e-10}, {3, -4}, {7, -1e-11}, {8, -8e-11}, {12, 3e-11}}},
    {372.0000000021, 5, 12, {{2, -4e-10}, {7, 4}, {8, 60}, {11, -9}, {12, -7.000000000000001e-10}, {16, 0.0001}}},
    {-50, 4, kInf, {{0, 4}, {3, 8}, {5, -6e-10}, {7, 7}, {9, 7}, {14, -9}, {16, -0.0008}}},
    {24.50002, -5, kInf, {{0, 2e-05}, {3, -1}, {6, -1}, {9, 0.9}, {10, -8}}},
    {-0, -kInf, kInf, {{6, -8}, {13, 0.1}}},
    {16, -1, kInf, {{2, 5}, {5, -5e-10}, {8, 1}, {9, -2}, {11, 2}, {14, 4000}}},
    {-27.000018, -kInf, kInf, {{1, -4.9999999999999995e-11}, {2, -6e-11}, {5, -8e-10}, {7, -9}, {10, 6e-06}, {14, 0.008}, {15, -60000}}},
    {-39, -2, 3, {{6, 1e-09}, {9, 8}}},
    {-40.999999999260005, -1, 5, {{0, 7.000000000000001e-10}, {3, 8}, {9, -8e-12}}},
    {3, 3, 10, {{0, 3}, {13, -4}, {16, 0.0009000000000000001}}},
    {37.999999999998, -kInf, -1, {{0, -2e-12}, {1, -0.0005}, {3, -7}, {5, -6e-10}, {11, 3e-06}, {15, -90000}}},
    {-180082, -2, 5, {{0, -80}, {5, -4e-10}, {10, 60000}}},
    {-4, -kInf, 2, {{12, 4}}},
};
inline constexpr const char* kSense = "LLRGGGELLGGGERGRE";
inline const double kRhs[] = {-45082.02407520065, 27.200499840208, 32.04499999576, 75, -5.3, -4.500000000000001e-09, -120032.999999817, -203.00000004002, 283.180000199732, 28055.199999941007, -13.999885997400003, -42.000003, -15975.060000002839, -327.50000000035, -4147.85944, -100000, 0.011000000000000001};
inline const double kRng[] = {0, 0, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, -1, 0};

// The dual objective of the duals and reduced costs the run answered, on
// the model as drawn: each row's dual on the side its sign names, each
// reduced cost on the bound its sign names.
double dual_objective(ZLMENVptr env, ZLMLPptr lp) {
    const int n = ZLMgetnumcols(env, lp), m = ZLMgetnumrows(env, lp);
    const double w = ZLMgetobjsen(env, lp);
    std::vector<double> pi(m), dj(n);
    EXPECT_EQ(ZLMgetpi(env, lp, pi.data(), 0, m - 1), 0);
    EXPECT_EQ(ZLMgetdj(env, lp, dj.data(), 0, n - 1), 0);
    const lptest::lp_model_data model(env, lp);
    double sum = 0.0;
    for (int i = 0; i < m; ++i) {
        const double y = w * pi[i], side = y > 0 ? model.rlo[i] : model.rhi[i];
        if (y != 0.0 && std::fabs(side) < kInf) sum += y * side;
    }
    for (int j = 0; j < n; ++j) {
        const double d = w * dj[j], bound = d > 0 ? model.lb[j] : model.ub[j];
        if (d != 0.0 && std::fabs(bound) < kInf) sum += d * bound;
    }
    return w * sum;
}

class HugeDualRow : public lptest::env_lp_test, public ::testing::WithParamInterface<int> {};

TEST_P(HugeDualRow, ObjectivesMeet) {
    const bool primal = GetParam() == 1;
    ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env_, ZLM_PARAM_SCAIND, -1);
    ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0);
    ASSERT_EQ(lptest::copy_drawn_lp(env_, lp_, kObjSense, kCols, kSense, kRhs, kRng), 0);
    ASSERT_EQ(primal ? ZLMprimopt(env_, lp_) : ZLMdualopt(env_, lp_), 0);
    ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
    double obj = 0.0;
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
    EXPECT_NEAR(dual_objective(env_, lp_), obj, 1e-6 * (1.0 + std::fabs(obj)));
    const lptest::lp_model_data model(env_, lp_);
    std::vector<double> x(model.n);
    ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, model.n - 1), 0);
    EXPECT_LE(model.row_violation(x), 1e-6);
    EXPECT_LE(model.bound_violation(x), 1e-9);
}

INSTANTIATE_TEST_SUITE_P(DualAndPrimal, HugeDualRow, ::testing::Values(0, 1));

}  // namespace
