// Models of unscaled draws, given exactly, on which a claim about a
// direction of gain was wrong.
//
// lp_random_roads 269664 (maximised, built unbounded): x28, x29 and x30
// rise together without end, every row met, gaining 2 a unit, and the rows
// can all be met within the tolerance. The primal run's first ray was
// refused, and a try under equilibrated scaling ended "optimal" at
// 1048867800.2 with x28 .. x30 near 5.2e8, on a near-singular basis whose
// row duals of 2.6e16 left the basic x30, free to rise, a reduced cost of
// -4.9 toward that side: within the rounding of its terms, but no bound on
// the objective at all. Such an optimum does not overturn a direction of
// gain: every road answers unbounded, on a ray that recedes and a point
// that meets the model.
//
// lp_random_roads 275483 (minimised, built optimal): the optimum is
// 582337.219931. The dual simplex and the automatic choice found a "ray"
// that broke the rows c5 and c13, whose entries on it are near 1e-7, by
// the whole of their terms (2.3e-7 and 1.8e-6 along a direction whose
// largest entry is 28591), from a point that missed c5 by 2.2e-6, and
// answered 4 (infeasible or unbounded), a claim that rests on the ray
// alone. Such a ray proves nothing: every road answers the optimum.
//
// lp_random_roads 287422 (minimised, built unbounded): x40, x41 and x42
// rise together without end, every row met exactly. The ray query's solve
// on a near-singular basis gave them 1.9e13 for a unit step of x1 and left
// entries near 1e2 on seven other columns, the rounding of that solve,
// which broke four rows by the whole of their terms (an equation whose only
// term was 0.4 times 85). Without them the direction holds row by row: it
// is the ray every road answers.
#include <cmath>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "lpopt/drawn_lp.hpp"
#include "lpopt/drawn_noisy_ray.hpp"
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

const lptest::drawn_col kTinyRowRayCols[] = {
    {279.999986200002, -kInf, -4, {{0, -6.000000000000001e-09}, {3, 4.9999999999999996e-06}, {6, 3e-07}, {7, 1e-12}, {8, 0.002}, {10, 1}, {13, -0.1}, {19, 400}, {20, 70}, {24, 8}, {26, 70}}},
    {979.0002005000001, -1, 1, {{4, 9e-12}, {5, -5e-07}, {10, 2000}, {11, -0.002}, {14, 9e-12}, {19, 900}, {22, 3000}, {23, 0.0001}, {25, -8}}},
    {2494.9999914, 3, kInf, {{3, 3e-06}, {6, 1e-07}, {9, -9}, {10, -9}, {15, 6}, {16, -9}, {20, 600}, {24, 3}, {25, 70}, {26, 600}}},
    {6.999999999982, -4, 0, {{7, -9e-12}, {8, -0.007}, {10, 7}, {14, 1e-12}, {17, -9}}},
    {-4986.000001999992, 0, 5, {{0, -9}, {6, -5e-07}, {7, 4e-12}, {15, 0.4}, {22, 5000}, {25, 7}}},
    {1.185999999996, 3, kInf, {{1, -2e-07}, {2, 0.007}, {7, -2e-12}, {8, 0.004}, {17, 0.2}, {24, 40000}}},
    {3.999801, 4, 9, {{15, 5}, {17, 1e-06}, {18, 7}, {19, -600}, {23, -0.0001}, {24, -7}}},
    {71999.98997899402, -5, 0, {{2, 0.005}, {3, 7e-06}, {7, -3e-12}, {11, -0.009000000000000001}, {12, -1e-11}, {16, -3.0000000000000004e-09}, {17, 70000}, {18, -6.000000000000001e-08}, {22, -2000}}},
    {-0.99999760009, -kInf, 2, {{0, -5}, {6, 6e-07}, {8, -0.007}, {12, 3e-11}, {24, -60000}}},
    {24.0179896, -kInf, kInf, {{0, -6}, {1, 1e-06}, {2, -0.009000000000000001}, {3, 4e-06}, {6, 4e-07}, {14, 4e-12}, {18, -8}, {19, 900}, {20, 6}, {26, 6}}},
    {19.000000000182, 3, kInf, {{0, 5}, {5, 2}, {7, 1e-12}, {9, -1}, {11, -0.004}, {12, -6e-11}, {14, -9e-12}, {16, 9}, {18, 5}, {19, -900}}},
    {3, -kInf, kInf, {{0, -5}, {5, 0.2}, {6, -6e-07}, {11, 0.006}, {20, -3}, {23, 0.0005}, {26, -3}}},
    {0.00011989984000000002, 0, 6, {{1, 8}, {4, 7e-12}, {10, 6.000000000000001e-05}, {13, -0.2}, {16, -5e-08}, {19, -700}, {25, -8e-11}}},
    {-8989.999999999985, -kInf, -2, {{7, 7e-12}, {9, -9000}, {11, 0.001}, {14, 1e-12}, {16, 5}}},
    {-0.39384999998199977, -1, kInf, {{0, -900}, {1, 9}, {2, -0.003}, {4, 2e-12}, {7, 9e-12}, {16, 0.8}, {21, 3.0000000000000004e-05}, {25, -1}}},
    {8206.999929, -1, -1, {{0, 7}, {3, 7e-06}, {4, -1e-12}, {10, 100}, {11, 0.007}, {13, -0.7000000000000001}, {14, -3e-12}, {16, -1}, {17, 9}, {21, -1e-05}, {22, -8000}}},
    {-160006.00020000024, -kInf, -2, {{4, -3e-12}, {5, -3}, {10, -8}, {11, 0.004}, {12, 8e-11}, {14, 9e-12}, {17, -1}, {19, -200}, {20, 2}, {21, -4e-05}, {25, -80000}, {26, 2}}},
    {1037, 4, 11, {{1, 8}, {20, 9}, {22, -1000}, {24, -6}, {26, 9}}},
    {0.00059999982, 0, 5, {{0, -9}, {5, 1e-10}, {8, -0.003}, {9, 1e-11}, {11, -0.003}, {12, 3e-11}, {13, 0.6000000000000001}, {14, -3e-12}, {18, 8}, {19, -600}, {23, 0.00030000000000000003}}},
    {9002.01564720001, -4, -4, {{2, 0.002}, {4, -7e-12}, {6, -7e-07}, {8, 0.004}, {10, 0.01}, {13, -0.4}, {17, 1e-11}, {20, 5}, {21, -7.000000000000001e-05}, {22, -9000}, {25, -9}, {26, 5}}},
    {-5.999802000221998, 0, 5, {{6, -5e-07}, {7, -6e-12}, {8, -0.002}, {10, 6}, {12, 6.999999999999999e-11}, {15, -4}, {16, -9}, {21, 4e-05}, {24, -1}}},
    {0.9996, 1, kInf, {{1, 3}, {10, 1}, {13, -0.2}, {15, 0.008}, {16, -2}, {17, -1}, {19, -100}, {21, -8e-05}}},
    {5986.0039998, -4, kInf, {{0, 1e-09}, {1, -5}, {4, -1e-12}, {9, -8}, {10, -8}, {13, 0.4}, {16, 4}, {17, -2e-07}, {18, -3}, {19, -200}, {22, -6000}, {25, 0.002}}},
    {-9000.000003200008, -kInf, kInf, {{6, -9e-07}, {7, -4e-12}, {8, -0.005}, {13, 0.7000000000000001}, {22, 9000}, {25, 2e-07}}},
    {7005.00158799979, 4, kInf, {{1, 6}, {3, 4e-06}, {5, 7}, {8, 0.001}, {9, 7}, {11, 0.005}, {12, 6.999999999999999e-11}, {13, -0.4}, {15, 7}, {22, -7000}, {23, 0.0008}}},
    {0.009993999814000001, 2, 2, {{3, 2e-06}, {7, -3e-12}, {11, -0.007}, {12, 6e-11}, {14, 6e-12}, {15, -0.001}, {17, 0.01}}},
    {0.0011980002299996713, -2, -2, {{1, 9}, {5, 4e-11}, {6, -9e-07}, {9, -6}, {10, 3}, {12, -9e-11}, {14, 5e-12}, {16, 8e-07}, {18, 4}, {23, 0.0006000000000000001}}},
    {1.7389999999999998e-05, -kInf, kInf, {{0, 5}, {3, -7e-06}, {4, -6e-12}, {6, -9e-07}, {10, -5e-09}, {13, 0.5}}},
    {-15.015199099847997, -5, kInf, {{2, 0.008}, {4, -1e-12}, {7, 1e-12}, {8, 0.009000000000000001}, {12, -4.9999999999999995e-11}, {13, -0.9}, {14, 1e-12}, {17, 9e-07}, {19, -100}, {20, -4}, {23, 0.0004}, {26, -4}}},
    {801.9996081986, 0, kInf, {{3, -3e-06}, {6, -2e-07}, {8, 0.007}, {10, -7.000000000000001e-10}, {14, 6e-12}, {15, 1}, {16, 400}, {18, -9}, {21, -8e-05}, {25, 1}}},
    {-8994.998837999914, 2, 7, {{3, -4e-06}, {7, -2e-12}, {9, 1}, {12, -3e-11}, {14, 9e-12}, {17, 0.001}, {21, 3.0000000000000004e-05}, {22, 9000}}},
    {100004.9979999879, 4, kInf, {{1, -7}, {2, 0.001}, {7, -6e-12}, {10, 50000}, {11, 0.005}, {12, 3e-11}, {15, -3}, {16, -1e-12}, {20, -3.0000000000000004e-09}, {24, -1}, {26, -3.0000000000000004e-09}}},
    {-4020.895999992012, -kInf, -4, {{1, 3}, {2, 0.008}, {5, 9}, {7, -6e-12}, {11, -0.001}, {16, 1}, {17, 8e-09}, {19, -400}, {20, 0.03}, {22, 4000}, {24, -6}, {25, -7}, {26, 0.03}}},
    {8998.000349999807, 0, kInf, {{7, 9e-12}, {11, 0.004}, {12, 6.999999999999999e-11}, {14, 6e-12}, {16, -1}, {21, 7.000000000000001e-05}, {22, -9000}}},
    {-999.9985320002401, 0, kInf, {{0, -6}, {6, 5e-07}, {12, 8e-11}, {14, -5e-12}, {16, 8e-06}, {18, -8e-06}, {21, 1e-05}, {22, 1000}, {23, 0.0007}}},
    {-39990.0000004, 1, 1, {{1, 2e-09}, {6, -1e-07}, {9, 6}, {15, -0.005}, {16, 2}, {20, -10000}, {26, -10000}}},
    {3.000000000012, -3, 0, {{7, 6e-12}, {8, 0.009000000000000001}, {24, -3}}},
    {4012.0050060015997, 1, 1, {{2, -0.003}, {3, -2e-06}, {8, -0.005}, {11, 0.007}, {16, 4}, {20, 4e-10}, {22, -4000}, {23, -0.0005}, {26, 4e-10}}},
    {-13.9999856, -kInf, -2, {{3, -3e-06}, {4, -7e-12}, {6, 9e-07}, {16, 9e-07}, {24, 10000}, {25, -7}}},
    {-17.982024000102, 2, 2, {{0, -0.0001}, {2, -0.009000000000000001}, {3, 8e-06}, {5, -4}, {7, -6e-12}, {8, 0.001}, {10, -9}, {12, 3e-11}, {15, 4}, {19, 300}}},
    {8000.940021, 0, kInf, {{0, -900}, {1, -600}, {3, -7e-06}, {4, 7e-12}, {5, 0.06}, {8, -0.001}, {13, -0.9}, {22, -8000}}},
    {-999.984602400012, -4, 4, {{0, 8e-05}, {2, -0.007}, {6, -6e-07}, {7, -6e-12}, {9, 0.001}, {13, 0.5}, {22, 1000}, {23, 0.0002}, {24, -1}}},
    {-991.99965006073, -5, kInf, {{9, -6.000000000000001e-08}, {11, 0.005}, {12, 1e-11}, {15, -10000}, {16, 4}, {17, -7.000000000000001e-10}, {21, 7.000000000000001e-05}, {22, 1000}}},
    {-9e-11, 2, 8, {{0, -6}, {4, -7e-12}, {12, 3e-11}, {13, -0.7000000000000001}, {14, 6e-12}, {18, 7}, {19, 200}, {24, -8}}},
};
const char kTinyRowRaySense[] = "LLRLLLGGLGEERRRGRGGLEGLRGGL";
const double kTinyRowRayRhs[] = {-1909.7105147782202, -477.51999981012, -3.077, 0.999984, 7e-11, -28.340000499580004, 1.3799999999999997e-05, 2.0000000000000012e-11, -0.033999999999999996, 27038.99600030005, 251869.96024002, 0.0020000000000000052, 1.00000000109, -8.5, -4.999999999964, 50076.001, -59.199979585004996, -367468.6816420752, 155.799977485, -7600, -8387.2100000146, -2.99967, 20000, 2.0017, 19035.84, 240299.9959993997, -8219.465800014308};
const double kTinyRowRayRng[] = {0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, -6, 0, 6, 0, -3, 0, 0, 0, 0, 0, 0, -6, 0, 0, 0};


struct drawn_case {
    const char* name;
    int objsense;
    std::span<const lptest::drawn_col> cols;
    const char* sense;
    const double* rhs;
    const double* rng;
    int status;      // the answer every road gives
    double optimum;  // its value, for an optimum
};
const drawn_case kDraws[] = {
    {"FarRay", ZLM_MAX, kFarRayCols, kFarRaySense, kFarRayRhs, kFarRayRng, ZLM_STAT_UNBOUNDED, 0.0},
    {"TinyRowRay", ZLM_MIN, kTinyRowRayCols, kTinyRowRaySense, kTinyRowRayRhs, kTinyRowRayRng, ZLM_STAT_OPTIMAL,
     582337.219931},
    {"NoisyRay", ZLM_MIN, lptest::kNoisyRayCols, lptest::kNoisyRaySense, lptest::kNoisyRayRhs, lptest::kNoisyRayRng, ZLM_STAT_UNBOUNDED, 0.0},
};

enum class road { primal, dual, lpopt };
const char* const kRoadName[] = {"Primal", "Dual", "Automatic"};

// The draw, the road, presolve off or on.
using ray_claim_case = std::tuple<int, road, int>;

class DrawnRayClaim : public ::testing::TestWithParam<ray_claim_case> {};

TEST_P(DrawnRayClaim, EveryRoadGivesTheModelsAnswer) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    const auto [which, how, preind] = GetParam();
    const drawn_case& dc = kDraws[which];
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
    ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, preind);
    ZLMLPptr lp = ZLMcreateprob(env, &status, dc.name);
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(lptest::copy_drawn_lp(env, lp, dc.objsense, dc.cols, dc.sense, dc.rhs, dc.rng), 0);
    const int rc = how == road::primal ? ZLMprimopt(env, lp) : how == road::dual ? ZLMdualopt(env, lp) : ZLMlpopt(env, lp);
    ASSERT_EQ(rc, 0);
    // Without the mends the primal answers 1 at 1048867800.2 on 269664, and
    // the dual and the automatic choice 4 on 275483, presolved or not; on
    // 287422 every road's ray broke four rows whole.
    ASSERT_EQ(ZLMgetstat(env, lp), dc.status);
    const lptest::lp_model_data model(env, lp);
    std::vector<double> x(model.n);
    ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, model.n - 1), 0);
    EXPECT_LE(model.row_violation(x), 1e-6);
    EXPECT_LE(model.bound_violation(x), 1e-6);
    if (dc.status == ZLM_STAT_OPTIMAL) {
        double value = 0.0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &value), 0);
        EXPECT_NEAR(value, dc.optimum, 1e-6 * std::fabs(dc.optimum));
    } else {
        std::vector<double> ray(model.n), c(model.n);
        ASSERT_EQ(ZLMgetray(env, lp, ray.data()), 0);
        ASSERT_EQ(ZLMgetobj(env, lp, c.data(), 0, model.n - 1), 0);
        std::string why;
        EXPECT_TRUE(model.recedes(ray, c, dc.objsense, 1e-9, &why)) << why;
        EXPECT_TRUE(model.holds_row_by_row(ray, 1e-6, &why)) << why;
    }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

INSTANTIATE_TEST_SUITE_P(Roads, DrawnRayClaim,
                         ::testing::Combine(::testing::Values(0, 1, 2),
                                            ::testing::Values(road::primal, road::dual, road::lpopt),
                                            ::testing::Values(0, 1)),
                         [](const ::testing::TestParamInfo<ray_claim_case>& info) {
                             return std::string(kDraws[std::get<0>(info.param)].name) +
                                    kRoadName[static_cast<int>(std::get<1>(info.param))] +
                                    (std::get<2>(info.param) != 0 ? "" : "NoPresolve");
                         });

}  // namespace
