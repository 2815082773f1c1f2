// lp_random_roads 477241 (minimised, built optimal, given exactly; solved
// unscaled): it has an optimum, near 1764111. With presolve's dual form the
// barrier solves the dual, whose iterates diverged after a few steps
// (objectives near -1e11) and whose run ended "infeasible" on multipliers
// that prove nothing; that verdict became the caller's "infeasible or
// unbounded". The verdict now stands only on multipliers that prove the
// dual form's rows infeasible: otherwise the run ends on its best point,
// which the crossover takes to the optimum.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lpopt/drawn_lp.hpp"
#include "lpopt/lp_model_check.hpp"
#include "zelmo/zelmo.h"

namespace {

constexpr double kInf = ZLM_INFBOUND;

const lptest::drawn_col kCols[] = {
    {-5.0000000199999999, -3, 0, {{12, -4}, {18, 4}, {31, 4.0000000000000002e-09}}},
    {-248984, -5, -2, {{6, -2}, {8, 200}, {19, -8}, {23, -50000}}},
    {448003, 2, kInf, {{8, -400}, {15, -90000}, {28, 2}}},
    {-2.0000200019999999, -5, 0, {{4, -1.0000000000000001e-05}, {9, -0.02}, {27, -4.0000000000000001e-10}}},
    {-24016, 4, kInf, {{3, 4.0000000000000002e-09}, {7, 50}, {21, -80}, {22, 4000}, {27, -4}}},
    {4, 1, kInf, {{13, 7.9999999999999996e-07}, {20, -9}, {32, 3}}},
    {-4.7300000000000004, 5, 12, {{11, 0.089999999999999997}, {15, 1}, {17, 70000}, {29, -8.0000000000000007e-05}}},
    {-36, 2, kInf, {{3, -5.0000000000000001e-09}, {6, 6}, {24, 8.9999999999999999e-11}, {28, 4.0000000000000001e-10}}},
    {-3, 0, 0, {{10, 3}}},
    {4.4999999999999998e-07, 0, 6, {{12, -9}, {15, -8.9999999999999999e-08}}},
    {-2, -1, -1, {{12, 7}, {13, -8.9999999999999996e-07}, {32, -1000}}},
    {1, 5, 6, {{13, 0.001}, {21, 7}}},
    {0, 5, 5, {{7, -0.0090000000000000011}}},
    {-1500, 0, kInf, {{8, -300}, {24, 9.9999999999999995e-07}}},
    {0, 4, 4, {{21, 9.9999999999999995e-07}}},
    {0, 1, 2, {{25, -1}, {29, -1}}},
    {6.0000000000000008e-09, 2, 10, {{14, -2.0000000000000001e-09}}},
    {-0.80016000000000009,
     1,
     kInf,
     {{4, -0.40000000000000002}, {9, -0.040000000000000001}, {30, -8.0000000000000007e-05}}},
    {40, -4, -4, {{15, -8}, {24, -9}}},
    {400000, 0, kInf, {{23, 80000}}},
    {31, -1, kInf, {{15, -6}}},
    {-3, -1, -1, {{0, 0.30000000000000004}, {9, -0.040000000000000001}, {18, -100}, {28, -2.0000000000000002e-05}}},
    {-5, 0, 3, {{16, 2000}}},
    {2.9999999879999999, 1, 5, {{12, 1}, {14, 4.0000000000000002e-09}, {27, 1}}},
    {-0.00036000000000000008, -kInf, kInf, {{22, 6.0000000000000008e-05}}},
    {-1.5000000000000002e-08, 3, 3, {{1, -5.0000000000000001e-09}, {12, -7}, {17, 80000}, {20, -7}}},
    {0, -3, 3, {{25, 2}}},
    {-12.4, 2, 5, {{1, -0.80000000000000004}, {4, -5}, {5, 7.9999999999999995e-11}, {17, 70000}}},
    {2, -3, -3, {{25, -1.0000000000000001e-09}}},
    {0, -4, kInf, {{3, 4.0000000000000002e-09}, {16, -1000}}},
    {38.994000034960003, 2, 8, {{1, -0.002}, {2, 7.9999999999999998e-12}, {26, 9}, {31, -7.0000000000000006e-09}}},
    {-99998, -5, kInf, {{0, -0.20000000000000001}, {12, 2}, {23, -20000}}},
    {500, 5, 5, {{8, 100}, {9, 0.01}}},
    {599.99999999997601, 2, 5, {{1, -7.9999999999999998e-12}, {22, -100}}},
    {2500, -5, kInf, {{8, 500}, {17, 40000}}},
    {-2, 1, 8, {{24, 5}}},
    {-2.99999999976, -kInf, -1, {{1, 7.9999999999999995e-11}}},
    {-1, -1, 6, {}},
    {-2.7000000000000004e-08, 2, 9, {{14, 9.0000000000000012e-09}, {29, 1}}},
    {-24.999999998500002,
     3,
     11,
     {{3, 4.0000000000000002e-09}, {5, 6.9999999999999991e-11}, {12, 9}, {15, 5}, {27, 3e-10}, {29, -2}}},
    {0, -kInf, kInf, {{19, 6}}},
    {0, -5, kInf, {{25, -1000}, {29, 4}}},
    {-9.9999999939999995,
     1,
     5,
     {{5, 1.9999999999999999e-11}, {12, -2}, {14, -2.0000000000000001e-09}, {15, 2}, {17, 70000}}},
};
const char kSense[] = "EGELGGLGGRGELGRLGLRRRLRGLLRRRGGLL";
const double kRhs[] = {0.69999999999999996,
                       -4.61600001528,
                       6.3999999999999999e-11,
                       6.0000000000000008e-09,
                       -17.199950000000001,
                       4.6999999999999993e-10,
                       18,
                       239.95680000000002,
                       -3675,
                       3.0699999999999998,
                       -2,
                       1.0800000000000001,
                       -13,
                       0.0050025,
                       1.00000007,
                       -172728,
                       6000,
                       1370000,
                       100,
                       34,
                       -44,
                       -350.39999616,
                       19499.999940000002,
                       194000,
                       82.000001000179992,
                       5000.0000000030004,
                       72,
                       -16.999999997100002,
                       7.0000200008000002,
                       -26.000959999999999,
                       -6.0002399999999998,
                       5.9999999439999998,
                       1026.1199999999999};
const double kRng[] = {0, 0, 0, 0, 0, 0,  0, 0, 0, -4, 0,  0,  0, 0, -6, 0, 0,
                       0, 0, 0, 6, 0, -3, 0, 0, 0, -3, -5, -3, 0, 0, 0,  0};
// The dual simplex's optimum without presolve, less the objective constant
// of 20 the draw carries. Rows whose entries reach down to 1e-11 let points
// within the tolerances differ by a ten-thousandth of it and more: the
// barrier alone ends 182 above it, the dual simplex after presolve 169.
constexpr double kOptimum = 1764111.10269;
constexpr double kSpread = 2e-4;

// 'p' and 'd' cross over after the barrier; 0 is the barrier alone.
class DrawnDualFormVerdict : public ::testing::TestWithParam<int> {};

TEST_P(DrawnDualFormVerdict, NeverInfeasibleOrUnbounded) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
    ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_PREDUAL, 1);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "dual_form_verdict");
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(lptest::copy_drawn_lp(env, lp, ZLM_MIN, kCols, kSense, kRhs, kRng), 0);
    ASSERT_EQ(GetParam() != 0 ? ZLMhybbaropt(env, lp, GetParam()) : ZLMbaropt(env, lp), 0);
    // Without the mend every road here answers 4.
    const int stat = ZLMgetstat(env, lp);
    if (GetParam() == 0 && stat == ZLM_STAT_NUM_BEST) {
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
        return;
    }
    ASSERT_EQ(stat, ZLM_STAT_OPTIMAL);
    double value = 0.0;
    ASSERT_EQ(ZLMgetobjval(env, lp, &value), 0);
    EXPECT_NEAR(value, kOptimum, kSpread * kOptimum);
    const lptest::lp_model_data model(env, lp);
    std::vector<double> x(model.n);
    ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, model.n - 1), 0);
    EXPECT_LE(model.row_violation(x), 1e-6);
    EXPECT_LE(model.bound_violation(x), 1e-6);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

INSTANTIATE_TEST_SUITE_P(Roads, DrawnDualFormVerdict, ::testing::Values('p', 'd', 0),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == 'p' ? "Primal" : info.param == 'd' ? "Dual" : "Alone");
                         });

}  // namespace
