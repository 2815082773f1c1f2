// A model whose optimum is claimed far out along an exact ray: a warm step's
// model of a draw built unbounded (lp_random_roads 269664, unscaled,
// maximised), given exactly. x28, x29 and x30 rise together without end,
// every row met, gaining 2 a unit; the model's rows can all be met to
// 2.4e-8, so it is unbounded within the tolerances. The primal run's first
// ray was refused, and a try under equilibrated scaling ended "optimal" at
// 1048867800.2 with x28 .. x30 near 5.2e8, on a near-singular basis whose
// row duals of 2.6e16 left the basic x30, free to rise, a reduced cost of
// -4.9 toward that side: within the rounding of its terms, but no bound on
// the objective at all. Such an optimum does not overturn a direction of
// gain; every road answers unbounded on a ray that recedes and a point
// that meets the model, and never optimal.
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "lpopt/drawn_lp.hpp"
#include "lpopt/lp_model_check.hpp"
#include "zelmo/zelmo.h"

namespace {

constexpr double kInf = ZLM_INFBOUND;

const lptest::drawn_col kFarRayCols[] = {
    {27.99999679, 0, 4, {{0, 4}, {4, 3e-06}, {5, -1e-06}, {10, 7e-08}, {12, 1000}, {21, 3}, {22, -7}}},
    {-583.9999816003, -3, -3, {{16, -6}, {19, -6e-07}, {22, -4e-06}, {25, -3e-10}, {26, 200}}},
    {46.999072999999996, 3, 11, {{14, -8}, {20, -1}, {23, -6e-06}, {24, 0.0009000000000000001}, {26, 9e-06}, {30, -8e-05}, {31, -8}, {32, 1}}},
    {-177317.00000000338, -kInf, kInf, {{5, -4e-06}, {6, -60000}, {7, -0.08}, {8, 900}, {11, -4e-11}, {13, -7}, {14, -3}, {17, 8e-10}, {21, 0.0001}, {25, -9e-10}}},
    {2.7e-06, 4, 12, {{15, 1e-11}, {16, 3e-07}, {19, -9e-07}, {27, 7}, {29, 1}}},
    {5, -2, -1, {{13, 4}, {16, 4}, {21, 8e-08}}},
    {163.7999972004, -5, 3, {{0, -4}, {1, 0.7000000000000001}, {13, 30}, {15, -1e-11}, {16, -6}, {19, 7e-07}, {25, 4e-10}, {28, -4}, {34, -8}}},
    {2, 5, kInf, {{1, -2e-11}, {2, -1}, {8, -900}, {16, 1e-07}, {24, -0.0008}, {26, 4}}},
    {1.2607e-06, -2, kInf, {{10, -2e-08}, {19, -3e-07}, {25, 7.000000000000001e-10}}},
    {8e-06, -5, 1, {{4, -8e-06}, {5, 1e-06}, {7, 0.03}}},
    {0.050100000900000004, 1, 8, {{13, 0.01}, {20, -4}, {24, -0.0001}, {25, 9e-10}, {32, -2}, {33, -8e-08}}},
    {52.0000004, 1, 6, {{1, -9}, {19, -1e-07}}},
    {600.000008, -5, -2, {{4, -8e-06}, {11, 300}, {27, 6}, {29, 10}, {31, -900}}},
    {149969.9999956, -3, 0, {{3, 0.00030000000000000003}, {4, 4e-06}, {6, 50000}, {14, 5}, {19, 1e-07}, {20, 90000}, {32, -5}}},
    {-0.00189973, 4, 11, {{2, 0.0006000000000000001}, {10, -9e-08}, {21, 30000}, {24, 0.0007}}},
    {2699.9995, -kInf, 3, {{8, 900}, {24, 0.0005}}},
    {-3001, -5, -5, {{3, -0.0008}, {16, 1000}, {21, -4}}},
    {-1800, -2, 5, {{8, -600}, {21, -8}, {23, -7e-06}, {32, 2}, {33, -6.000000000000001e-08}}},
    {5, -5, kInf, {{17, 8e-10}, {20, -0.002}, {24, -0.0002}, {26, 5}}},
    {0.00020177000000000001, -2, -2, {{1, -7e-07}, {10, 1e-08}, {11, 0.0001}, {16, 8e-07}, {18, 0.001}}},
    {39.0000020003, -2, 5, {{0, 6e-07}, {1, -6}, {11, 1e-06}, {13, 1}, {17, -1e-10}, {20, -5e-10}, {30, 4e-05}, {33, -6.000000000000001e-08}}},
    {-1, -1, kInf, {{7, -0.01}, {21, 3}, {23, -2e-06}, {32, 800}}},
    {30.0000000009, 0, 5, {{0, -4}, {1, -5}, {12, -8000}, {17, -3e-10}, {20, 9}, {30, 6.000000000000001e-05}, {35, -4}}},
    {-26.999996845, -kInf, 2, {{13, -9.000000000000001e-09}, {19, -8e-07}, {20, -2}, {21, 3}, {26, 9}, {32, -9}, {33, -1e-08}}},
    {-9011.99999999998, 3, 5, {{11, -8}, {13, 4e-12}, {16, 3000}, {27, 0.01}, {28, -6}, {34, -12}}},
    {-12000.0000000312, -kInf, -3, {{0, -9}, {10, 1e-08}, {17, 4e-10}, {22, 3000}, {27, 60000}, {29, 7e-07}}},
    {-2.4000000000000003e-07, -kInf, kInf, {{3, -0.0006000000000000001}, {10, 8e-08}, {12, -6000}, {31, -6}, {36, 2}}},
    {-1, 0, kInf, {{2, 2}, {3, 3}, {5, -3}, {6, 1}, {10, -1}, {13, -3}, {14, 3}, {18, 2}, {29, -2}, {31, -4}, {32, -1}, {35, 3}}},
    {2, 0, kInf, {{0, -4}, {1, 1}, {4, 2}, {8, 3}, {13, -4}, {15, -2}, {19, -3}, {23, -2}, {32, 4}, {36, 2}}},
    {1, 0, kInf, {{0, 4}, {1, -1}, {3, -3}, {4, -2}, {5, 3}, {6, -1}, {8, -3}, {10, 1}, {14, -3}, {18, -2}, {19, 3}, {22, 2}, {23, 2}, {29, 2}, {31, -1}, {32, -3}, {34, 4}, {35, -3}}},
    {-2, 0, kInf, {{0, -5}, {1, -4}, {4, 1}, {6, 3}, {11, 5}, {14, 4}, {15, 4}, {18, 4}, {19, -4}, {23, -4}, {25, -2}, {26, -1}, {28, -4}, {29, -1}, {35, -4}}},
};
const char kFarRaySense[] = "GRGEGELGLGGLRLGLGGERLGGGREGLEGLLLEGLG";
const double kFarRayRhs[] = {55.9999988, -32.4999986001, -8.9976, 0.0028000000000000004, 3.6e-05, 1e-06, -40000, -4.91, -1500, 0, -5.999999999999998e-08, -1540.00020199996, -33997, -141.502499991431, -82, 1.00000000015, 10044.0000019, -4.0000000058, -0.002, -6.0000103, -172791.35423999905, 115248.9599039232, -12268.55998776, -4.4e-05, -3.9915, 4.3e-09, -603.999919, -232761.1515, -10, -41.0000028, -0.00056, 4466.22, 1614, -1.4999999999999994e-07, -20, -12, -2};
const double kFarRayRng[] = {0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -5, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

enum class road { primal, dual, lpopt };
const char* const kRoadName[] = {"Primal", "Dual", "Automatic"};

// The road, presolve off or on.
using far_ray_case = std::tuple<road, int>;

class FarRayOptimum : public ::testing::TestWithParam<far_ray_case> {};

TEST_P(FarRayOptimum, AnOptimumWithoutBoundingDualsDoesNotOverturnARay) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    const auto [how, preind] = GetParam();
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
    ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, preind);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "far_ray");
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(lptest::copy_drawn_lp(env, lp, ZLM_MAX, kFarRayCols, kFarRaySense, kFarRayRhs, kFarRayRng), 0);
    const int rc = how == road::primal ? ZLMprimopt(env, lp) : how == road::dual ? ZLMdualopt(env, lp) : ZLMlpopt(env, lp);
    ASSERT_EQ(rc, 0);
    // Without the mend the primal answers 1 at 1048867800.2, presolved or not.
    ASSERT_EQ(ZLMgetstat(env, lp), ZLM_STAT_UNBOUNDED);
    const lptest::lp_model_data model(env, lp);
    std::vector<double> x(model.n), ray(model.n), c(model.n);
    ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, model.n - 1), 0);
    EXPECT_LE(model.row_violation(x), 1e-6);
    EXPECT_LE(model.bound_violation(x), 1e-6);
    ASSERT_EQ(ZLMgetray(env, lp, ray.data()), 0);
    ASSERT_EQ(ZLMgetobj(env, lp, c.data(), 0, model.n - 1), 0);
    std::string why;
    EXPECT_TRUE(model.recedes(ray, c, ZLM_MAX, 1e-9, &why)) << why;
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

INSTANTIATE_TEST_SUITE_P(Roads, FarRayOptimum,
                         ::testing::Combine(::testing::Values(road::primal, road::dual, road::lpopt),
                                            ::testing::Values(0, 1)),
                         [](const ::testing::TestParamInfo<far_ray_case>& info) {
                             return std::string(kRoadName[static_cast<int>(std::get<0>(info.param))]) +
                                    (std::get<1>(info.param) != 0 ? "" : "NoPresolve");
                         });

}  // namespace
