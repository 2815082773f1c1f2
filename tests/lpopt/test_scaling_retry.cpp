// A simplex road that ends without an answer under one scaling setting is
// answered once more under the other, every claim held to the caller's
// model: a scaled run in error 1256 is solved unscaled, an unscaled run
// that ends on its best basis without a verdict is solved equilibrated.
#include <cmath>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/lp_test_util.hpp"
#include "lpopt/draw_215249_lp.hpp"
#include "lpopt/drawn_lp.hpp"
#include "lpopt/lp_exact_check.hpp"
#include "lpopt/lp_drivers.hpp"
#include "lpopt/lp_model_check.hpp"
#include "zelmo/zelmo.h"

namespace {

constexpr double kInf = ZLM_INFBOUND;

using RoadUnderOtherScaling = lptest::env_lp_test;

// An enumeration LP of random MIPs of every kind (1600/229), at tolerances
// of 1e-9 and the default scaling: row 1 holds -1e6 x1 beside 1e-7 x2 with
// x1 boxed in [0, 4e-6]. Scaled, the dual simplex met singular bases after
// its pivots again and again and handed over to the primal simplex, which
// met them too from the slack basis until the singularity limit: the call
// ended with error 1256, with presolve and without. Unscaled, both roads
// find the optimum 6 (x0 at 5, x1 at its bound, x2 at 0).
const lptest::drawn_col kBoxedCols[] = {
    {5, 0, 5, {{1, -2}, {2, -4}, {3, 1}}},
    {-4000000, 0, 3.9999999999999998e-06, {{1, -1000000}, {2, 4}}},
    {-5, 0, 2, {{0, -1}, {1, 9.9999999999999995e-08}, {2, 3}, {3, -1}}},
    {3, 1, 3, {{0, -1}, {2, -1}}},
    {2, -100, 100, {{0, 2}, {1, -4}, {2, 1}, {3, 1}, {4, 1}}},
};
const char kBoxedSense[] = "GLLLE";
const double kBoxedRhs[] = {-8, -2, 21, 6, -3};
const double kBoxedRng[] = {0, 0, 0, 0, 0};
constexpr double kBoxedOptimum = 6.0;

struct road_case {
    const char* name;
    int (*run)(ZLMENVptr, ZLMLPptr);
};
const road_case kRoads[] = {
    {"lpopt", [](ZLMENVptr e, ZLMLPptr l) { return ZLMlpopt(e, l); }},
    {"primal", [](ZLMENVptr e, ZLMLPptr l) { return ZLMprimopt(e, l); }},
    {"dual", [](ZLMENVptr e, ZLMLPptr l) { return ZLMdualopt(e, l); }},
};

TEST_F(RoadUnderOtherScaling, SingularScaledRunIsSolvedUnscaled) {
    ZLMsetdblparam(env_, ZLM_PARAM_EPRHS, 1e-9);
    ZLMsetdblparam(env_, ZLM_PARAM_EPOPT, 1e-9);
    for (int presolve = 0; presolve < 2; ++presolve) {
        for (const road_case& r : kRoads) {
            SCOPED_TRACE(std::string(r.name) + (presolve ? "" : " without presolve"));
            ZLMsetintparam(env_, ZLM_PARAM_PREIND, presolve);
            ASSERT_EQ(lptest::copy_drawn_lp(env_, lp_, ZLM_MIN, kBoxedCols, kBoxedSense, kBoxedRhs, kBoxedRng), 0);
            // Without the mend: error 1256 from ZLMlpopt and ZLMdualopt
            // (both presolve settings) and from ZLMprimopt without presolve.
            ASSERT_EQ(r.run(env_, lp_), 0);
            ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
            double obj = 0;
            ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
            EXPECT_NEAR(obj, kBoxedOptimum, 1e-6);
            lptest::expect_point_priced(env_, lp_, 1e-9);
        }
    }
}

// Two warm steps of lp_random_roads 215331 (unscaled, maximised, entries
// from 1e-12 to 90000, given exactly), solved cold. After a column was
// deleted the model has no point: both simplex roads, with presolve and
// without, ran thousands of iterations on duals of 7e5 and ended 6, where
// equilibrated the dual simplex proves it infeasible in nine iterations.
// After two changes of the objective both ended 6 with reduced costs 3 off
// at duals of 3.5e5, where equilibrated both find the optimum 24102.0133
// in under thirty.
// The rows of 215331, the same through the warm steps below.
const char k331Sense[] = "LRGRLEELRLGLGGREGLEEE";
const double k331Rhs[] = {1005.99600000908, -2.0000004699999998, 22.999999969981999, -1800, 54.000087996399998, 9.4999999999999982e-10, -5.3000000000000001e-06, 0.0031000000000000003, 24961.99955, 44.000001584199993, -6500, 5.8999999999999998e-05, 163.19999999999999, -16353.659975581159, 4000.000234999985, -101.98999948699999, 2522.9700004850001, 17, 1, 0, -1.8999999999999996e-09};
const double k331Rng[] = {0, 5, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0};
// Its columns as the barrier met them; each warm step below changes them once.
const lptest::drawn_col k331Cols[] = {
    {113.00000000012, 1, kInf, {{0, 3.9999999999999998e-11}, {2, 5}, {4, 9}, {12, -30}, {13, -3.0000000000000004e-08}, {14, 1}}},
    {-2005.99999999994, -1, kInf, {{3, 500}, {4, -6}, {5, -1.9999999999999999e-11}, {20, 3.9999999999999998e-11}}},
    {-39.99999999976, -kInf, kInf, {{5, -7.9999999999999995e-11}, {8, -2}, {12, 10}, {15, -4}, {20, 1.5999999999999999e-10}}},
    {12.000002, 1, 4, {{1, 3.0000000000000004e-08}, {9, 3.9999999999999998e-07}, {10, -700}, {17, 3}}},
    {20.000899999990001, 3, kInf, {{7, 0.00030000000000000003}, {9, 5}, {14, -4.9999999999999997e-12}}},
    {-1.8e-10, 1, 6, {{5, 6e-11}, {8, -6}, {16, 500}, {20, -1.2e-10}}},
    {-2.0001159999999998, -5, -5, {{11, -6.0000000000000002e-06}, {13, 1}, {14, -4.0000000000000003e-05}, {16, -7}}},
    {2014.9999960089999, 3, 11, {{0, 3.0000000000000004e-09}, {3, -500}, {4, -3.9999999999999998e-06}, {6, -6.9999999999999997e-07}, {9, 3}}},
    {-3.0000000006, 1, 6, {{4, -6e-10}, {10, -400}, {15, -3}}},
    {7205.988018, 1, 5, {{0, -0.0040000000000000001}, {3, 200}, {4, 6}, {11, 3.0000000000000001e-06}, {14, 4000}, {18, 1}}},
    {3.0006060000000003, 1, 8, {{6, 7.9999999999999996e-07}, {7, 0.00020000000000000001}, {8, -2}, {11, 9.9999999999999995e-07}, {13, 2}, {14, -3}, {15, -7.0000000000000006e-09}, {16, 4.9999999999999998e-07}, {19, 2}}},
    {12, 5, kInf, {{1, -1e-08}, {2, -4}, {6, -6.9999999999999997e-07}, {8, 0.80000000000000004}, {13, -6}, {16, 8}}},
    {2399.9976000000001, -kInf, kInf, {{3, -600}, {7, -0.00080000000000000004}, {10, 300}, {16, -1}}},
    {2.0015000000000001, -1, 4, {{1, 7.0000000000000005e-08}, {7, 0.00050000000000000001}}},
    {-1629, -kInf, kInf, {{1, -7.0000000000000005e-08}, {2, 9}, {3, 400}, {14, -1}}},
    {-3, 5, kInf, {{13, 7.9999999999999998e-12}, {15, -3}}},
    {4, -kInf, 4, {{8, -8}, {10, 100}, {14, 3}, {16, 2}, {19, -1}}},
    {3200.0000000099999, -1, kInf, {{3, -800}, {9, 2.0000000000000001e-09}}},
    {-0, 3, 9, {{8, -5.0000000000000002e-05}, {15, -9}}},
    {756.99940001800007, 2, 5, {{0, 200}, {2, -6.0000000000000008e-09}, {7, -0.00020000000000000001}, {8, 5000}, {12, -40}}},
    {2.4299999999999999e-10, -2, kInf, {{2, 8.9999999999999996e-12}, {5, -8.9999999999999999e-11}, {10, 600}, {13, 8000}, {15, -1.9999999999999999e-07}, {16, 1}, {20, 1.8e-10}}},
    {25, 3, kInf, {{1, -4.0000000000000001e-08}, {9, 5}, {13, 6.0000000000000002e-06}, {16, 6}}},
    {266.99944800000003, 0, 0, {{2, -9}, {7, -0.00020000000000000001}, {11, 7.9999999999999996e-06}, {12, -60}}},
    {-319.99878599979996, 2, 10, {{7, 0.00040000000000000002}, {9, 3.9999999999999998e-11}, {12, 80}, {14, 6.9999999999999999e-06}}},
    {121.00000005, -2, 1, {{9, 1e-08}, {10, -100}, {12, -30}}},
    {-2.0000000000000002e-05, -5, kInf, {{4, -2.0000000000000002e-05}, {6, 9.9999999999999995e-08}, {15, -0.002}}},
    {0.0017880000000000001, 1, 1, {{7, 0.00060000000000000006}, {10, -500}, {11, -1.9999999999999999e-06}}},
    {11.000953999790001, 2, 3, {{0, 2}, {1, -1e-08}, {4, 7}, {5, 6.9999999999999991e-11}, {7, 0.00030000000000000003}, {11, 9.0000000000000002e-06}, {15, 4.0000000000000001e-08}, {20, -1.3999999999999998e-10}}},
    {-1, -1, 1, {}},
    {-0, 3, 4, {}},
};

// The warm step that deleted column 2.
const std::vector<lptest::drawn_col> kDeletedCols = [] {
    std::vector<lptest::drawn_col> cols(std::begin(k331Cols), std::end(k331Cols));
    cols.erase(cols.begin() + 2);
    return cols;
}();

// The warm steps that changed the costs of columns 17 and 23.
const std::vector<lptest::drawn_col> kCostsCols = [] {
    std::vector<lptest::drawn_col> cols(std::begin(k331Cols), std::end(k331Cols));
    cols[17].obj = -2;
    cols[23].obj = -4;
    return cols;
}();
constexpr double kCostsOptimum = 24102.0133055;

TEST_F(RoadUnderOtherScaling, UnsettledUnscaledRunIsSolvedScaled) {
    ZLMsetintparam(env_, ZLM_PARAM_SCAIND, -1);
    for (int presolve = 0; presolve < 2; ++presolve) {
        for (const road_case& r : kRoads) {
            SCOPED_TRACE(std::string(r.name) + (presolve ? "" : " without presolve"));
            ZLMsetintparam(env_, ZLM_PARAM_PREIND, presolve);
            ASSERT_EQ(lptest::copy_drawn_lp(env_, lp_, ZLM_MAX, kDeletedCols, k331Sense, k331Rhs, k331Rng),
                      0);
            ASSERT_EQ(r.run(env_, lp_), 0);
            // Without the mend: status 6.
            ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_INFEASIBLE);
            if (ZLMgetmethod(env_, lp_) == ZLM_ALG_DUAL) {
                lptest::expect_dual_farkas_proves(env_, lp_);
            }
            ASSERT_EQ(lptest::copy_drawn_lp(env_, lp_, ZLM_MAX, kCostsCols, k331Sense, k331Rhs, k331Rng), 0);
            ASSERT_EQ(r.run(env_, lp_), 0);
            ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
            double obj = 0;
            ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
            EXPECT_NEAR(obj, kCostsOptimum, 1e-6 * kCostsOptimum);
            lptest::expect_point_priced(env_, lp_, 1e-6);
        }
    }
}


// A warm step of lp_random_roads 215925 (unscaled, entries from 1e-12 to
// 90000, given exactly; built unbounded, a column deleted). Its points
// within the tolerances lie far out (entries near 1e11 and beyond; after
// the next warm step, an objective change, every road answers it
// unbounded). Both simplex roads end 6 unscaled; the equilibrated dual
// calls it infeasible on a certificate that holds only with the free
// column 39's combination, 3.6e-15 from one term with nothing cancelled,
// passed as rounding beside multipliers near 1e3: that column moved to
// 1.1e15 makes up the certificate's margin of 4. Such a claim is not
// taken: the call keeps the unscaled runs' answer, no verdict.
const lptest::drawn_col kOpenCols[] = {
    {-41.990042000000003, 4, 9, {{3, 7}, {5, 9.0000000000000012e-09}, {8, -6.9999999999999999e-06}, {15, 0.01}, {24, 9}}},
    {1401.95, 4, kInf, {{6, -700}, {10, -7}, {15, -0.050000000000000003}, {17, 5}, {21, -70}, {23, -6}}},
    {479973.99997999944, -kInf, -5, {{1, -2.0000000000000001e-10}, {2, 1.0000000000000001e-09}, {9, -2.0000000000000001e-09}, {12, 5}, {13, 3}, {14, -80000}, {18, -6}, {19, -4.9999999999999996e-06}, {26, -8.0000000000000007e-05}}},
    {9.9804799975999998, -kInf, 0, {{6, -5}, {7, 0.00030000000000000003}, {10, -20000}, {13, -8.0000000000000007e-05}, {15, -0.02}, {20, 8.0000000000000003e-10}, {21, -50}, {22, -9}, {26, -1.0000000000000001e-05}}},
    {-57.899999999999999, 3, 10, {{4, -0.0080000000000000002}, {7, -0.00020000000000000001}, {9, 2}, {12, 0.050000000000000003}, {13, 4}, {16, 9}, {25, -4.9999999999999997e-12}}},
    {64.500035999999994, -kInf, kInf, {{0, -0.90000000000000002}, {10, 1.0000000000000001e-09}, {19, 9.0000000000000002e-06}, {21, 90}, {25, 9.9999999999999998e-13}, {27, -3}}},
    {-359951.99999999971, 5, 12, {{3, -8}, {10, -1}, {12, 7.9999999999999998e-12}, {14, 60000}, {20, -1e-10}, {22, -7.0000000000000006e-10}, {23, 2}, {25, 6.0000000000000003e-12}}},
    {42, -4, 1, {{2, -4.0000000000000002e-09}, {6, -3}, {8, 6}, {9, -1}, {10, -6}, {17, 4}, {24, 9}, {25, -2e-12}}},
    {1200, -2, 1, {{5, -2.0000000000000001e-09}, {6, -600}, {10, -0.0070000000000000001}, {26, 6.0000000000000008e-05}}},
    {24, -kInf, 4, {{3, -4}, {7, 0.00040000000000000002}, {10, -2}, {26, 5.0000000000000002e-05}}},
    {0, 1, kInf, {{2, 8.0000000000000005e-09}}},
    {-26.999963999999999, -kInf, kInf, {{1, -9}, {2, -4.0000000000000002e-09}, {4, -9}, {5, 4.0000000000000002e-09}, {17, 7}, {19, 9.0000000000000002e-06}, {22, 2}, {26, -9.0000000000000006e-05}}},
    {205950.6000039982, -1, 3, {{0, 7}, {1, -0.80000000000000004}, {2, -7.0000000000000006e-09}, {3, 5}, {5, -8.0000000000000005e-09}, {6, -9}, {11, 3000}, {14, -40000}, {16, 10000}, {19, 9.9999999999999995e-07}, {20, 6e-10}}},
    {0.00035999730000000008, -2, 2, {{4, 4.9999999999999998e-08}, {8, 6.0000000000000008e-05}, {20, 8.9999999999999999e-10}}},
    {-219, 5, kInf, {{1, -80}, {2, -6.0000000000000008e-09}, {18, 7}, {24, 2}, {26, 2.0000000000000002e-05}}},
    {-10004, -4, 3, {{4, -7.0000000000000005e-08}, {11, -5000}, {12, -9}, {13, -7}, {16, 7}, {24, 1}}},
    {15988.000007999701, -3, -2, {{1, -4}, {4, 20000}, {11, 8000}, {16, -1.9999999999999999e-06}, {17, 9}, {20, 1e-10}, {25, -9.9999999999999998e-13}}},
    {-23.949972079999998, -1, 4, {{12, -9}, {13, 1}, {15, 0.050000000000000003}, {16, 2e-08}, {19, 6.9999999999999999e-06}, {24, 7}, {26, 5.0000000000000002e-05}}},
    {-42.001371999999996, -1, 3, {{3, 6}, {6, 0.00069999999999999999}, {7, 0.00069999999999999999}, {9, 8.9999999999999999e-10}, {12, -2}, {19, 6.9999999999999999e-06}}},
    {-5.0219680000000002, 1, kInf, {{1, 0.0060000000000000001}, {3, 1}, {10, 0.0001}, {15, -0.040000000000000001}, {19, 7.9999999999999996e-06}, {22, -20000}}},
    {18600, 4, kInf, {{1, 5000}, {3, -600}, {5, 3.0000000000000004e-09}, {10, -1.9999999999999999e-11}, {23, -6}}},
    {-400, -2, -2, {{5, 6.0000000000000008e-09}, {10, -0.80000000000000004}, {16, 100}, {26, -3.0000000000000004e-05}}},
    {-48.000024082700001, -kInf, kInf, {{5, 2.0000000000000001e-09}, {6, 4.0000000000000001e-08}, {8, -8}, {9, -4.0000000000000002e-09}, {10, 4}, {17, 6}, {19, -6.0000000000000002e-06}, {20, 8.9999999999999999e-10}, {21, -20}, {22, 5}}},
    {-29999.799999999999, -2, 5, {{0, 6000}, {12, 0.10000000000000001}, {25, 8.9999999999999996e-12}}},
    {-23.02, -2, -2, {{0, 1}, {10, 9.9999999999999995e-07}, {15, -0.02}}},
    {-42.68, -3, 0, {{3, 9}, {16, -0.080000000000000002}, {18, 4}, {21, -80}}},
    {0, 4, 11, {{4, -0.002}, {10, 4}, {24, -3}, {26, -9.0000000000000006e-05}}},
    {16010.07, -1, -1, {{2, 2.0000000000000001e-09}, {6, -4}, {8, 4}, {11, 8000}, {15, 0.070000000000000007}, {18, -8}, {23, 8}}},
    {16, 2, 2, {{5, 8.0000000000000005e-09}, {6, -8}, {10, -9}}},
    {8010.8000000000002, 2, 6, {{0, 1}, {1, -0.40000000000000002}, {6, 5}, {11, 4000}, {18, 9}}},
    {12, -5, -4, {{6, 4}, {16, -5}, {17, -4}, {22, 4}, {26, -7.0000000000000007e-05}}},
    {-35.999999999963997, 1, 4, {{4, -4.0000000000000002e-09}, {8, 6.0000000000000003e-12}, {16, 9}, {26, 8.0000000000000007e-05}}},
    {14.0000000018, -kInf, kInf, {{4, 7.0000000000000001e-12}, {5, -5.0000000000000001e-09}, {12, 7}, {13, 9}, {20, -6e-10}, {23, 5}}},
    {-38.999785799800001, -4, kInf, {{1, 7.0000000000000007e-05}, {8, -7}, {12, 1e-10}, {13, -6.9999999999999997e-07}, {23, 4}, {25, -4.9999999999999997e-12}}},
    {3.9999999000000002, 1, 1, {{0, -9.9999999999999995e-08}, {3, 9.9999999999999995e-08}, {17, -1}, {23, 1}, {25, -2e-12}}},
    {-4.8000000000000006e-08, -5, -4, {{3, 8.0000000000000005e-09}, {21, 90}}},
    {29.999999939999999, 5, kInf, {{1, -4}, {7, 0.00040000000000000002}, {8, 7}, {10, -5}, {13, 1e-08}}},
    {-36.000540000000001, -4, kInf, {{13, 9.0000000000000006e-05}, {21, -30}, {22, 3.0000000000000004e-08}}},
    {-4000, -4, -1, {{11, -2000}, {21, 40}, {22, -2}, {24, -7}, {25, 9.9999999999999998e-13}}},
    {-48, -kInf, kInf, {{7, 0.00080000000000000004}, {18, 2}, {22, 0.040000000000000001}, {26, -4.0000000000000003e-05}}},
    {-10003.99999999998, 0, 1, {{0, -3.9999999999999999e-12}, {5, -3.0000000000000004e-09}, {11, -5000}, {13, 5}, {25, -2e-12}, {26, 9.0000000000000006e-05}}},
    {-4, -4, -4, {{4, 3.0000000000000001e-12}, {5, 5.0000000000000001e-09}, {10, 7}, {17, 3}, {23, -6}, {24, -9}}},
    {-4, 0, kInf, {{3, 2}, {5, -4}, {6, 3}, {7, -2}, {9, -4}, {15, -2}, {21, -4}}},
    {1, 0, kInf, {{3, -2}, {4, 4}, {5, 4}, {6, -3}, {9, 4}, {10, -4}, {15, 4}, {17, 4}, {21, 4}}},
};
const char kOpenSense[] = "ERLLGEELGRLERLLGEGGGEGRLGGLG";
const double kOpenRhs[] = {30015.1999999, 19304.405720000999, -1.2600000000000002e-07, -2333.7599999424001, -60036.101999686034, 4.9000000000000022e-08, -3417.9985999199998, 5.0035999999999996, 56.000032000024, 22.0000000038, 41929.222752902017, 18000, -4.0000000003439986, -4475.0001971399997, 777000, -4.2400000000000002, 19923.160005979997, 86, 129.59999999999999, -5.9999159999999998, 3.1e-09, -295.80000000000001, -19984.920000124897, -68, 67, -2.9999999999439999, -9.9999999999999856e-06, -6};
const double kOpenRng[] = {0, 5, 0, 0, 0, 0, 0, 0, 0, -3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0};

TEST_F(RoadUnderOtherScaling, ScaledClaimOnAFreeColumnsTermIsNotTaken) {
    ZLMsetintparam(env_, ZLM_PARAM_SCAIND, -1);
    ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0);
    for (const road_case& r : kRoads) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(lptest::copy_drawn_lp(env_, lp_, ZLM_MIN, kOpenCols, kOpenSense, kOpenRhs, kOpenRng), 0);
        ASSERT_EQ(r.run(env_, lp_), 0);
        // Without the certificate's test: status 3 on every road.
        EXPECT_NE(ZLMgetstat(env_, lp_), ZLM_STAT_INFEASIBLE);
        EXPECT_NE(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
    }
}

// The same model under the caller's own scaling, equilibrated or
// geometric, with presolve and without: in exact arithmetic it has points
// (and a ray, so it is unbounded). The equilibrated dual called it
// infeasible on a certificate whose free column 39 held a lone term of
// 3.6e-15, and column 11 a combination 2e-6 of its terms, both passed as
// rounding beside multipliers near 5. Each column's combination is held to
// its own terms whatever the scaling, so the claim is refused and the road
// goes on. Sifting's final run, stopped without a verdict, handed its
// basis to the dual, whose claim from there was taken unchecked (status 3
// unscaled and equilibrated). The primal road's first phase claimed it
// infeasible scaled, and a scaled claim without a certificate stood: it is
// now answered afresh, scaled and then unscaled, and stands only proven.
TEST_F(RoadUnderOtherScaling, NoInfeasibleClaimStandsOnAFeasibleModelAtAnyScaling) {
    ASSERT_EQ(lptest::copy_drawn_lp(env_, lp_, ZLM_MIN, kOpenCols, kOpenSense, kOpenRhs, kOpenRng), 0);
    ASSERT_EQ(lptest::exact_feasibility(lptest::lp_model_data(env_, lp_)), lptest::exact_verdict::feasible);
    const road_case roads[] = {kRoads[0], kRoads[1], kRoads[2],
                               {"sifting", [](ZLMENVptr e, ZLMLPptr l) { return ZLMsiftopt(e, l); }}};
    for (const int scaling : {-1, 0, 1}) {
        for (const int presolve : {0, 1}) {
            ZLMsetintparam(env_, ZLM_PARAM_SCAIND, scaling);
            ZLMsetintparam(env_, ZLM_PARAM_PREIND, presolve);
            for (const road_case& r : roads) {
                SCOPED_TRACE(std::string(r.name) + " scaling " + std::to_string(scaling) + " presolve " +
                             std::to_string(presolve));
                ASSERT_EQ(lptest::copy_drawn_lp(env_, lp_, ZLM_MIN, kOpenCols, kOpenSense, kOpenRhs, kOpenRng), 0);
                ASSERT_EQ(r.run(env_, lp_), 0);
                // Without the check on each column's own terms: status 3
                // at the default scaling (dual, lpopt, sifting) and
                // unscaled (sifting). Without the scaled primal claim
                // answered afresh: status 3 from the primal road at
                // scalings 0 and 1.
                EXPECT_NE(ZLMgetstat(env_, lp_), ZLM_STAT_INFEASIBLE);
                EXPECT_NE(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
            }
        }
    }
}

// The same model with the basis refactored every 20 updates: the dual
// simplex, at every scaling, called it infeasible on a certificate whose
// multipliers of 1.1e15 on rows 5 and 9, equal and opposite, cancel on
// column 43's entries of 4 there and leave its combination 2e4, a share of
// 2e-12 of its terms, passed as rounding beside a margin of 2.9e15 that the
// column, unbounded above, makes up at 1.5e11. That share is no rounding
// of its sum: such a claim is answered by the other roads and stands only
// with a certificate that needs no such column.
TEST_F(RoadUnderOtherScaling, NoClaimLeansOnAnUnboundedColumnsCancelledTerms) {
    ZLMsetintparam(env_, ZLM_PARAM_REINV, 20);
    ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0);
    for (const int scaling : {-1, 0, 1}) {
        ZLMsetintparam(env_, ZLM_PARAM_SCAIND, scaling);
        for (const road_case& r : kRoads) {
            SCOPED_TRACE(std::string(r.name) + " scaling " + std::to_string(scaling));
            ASSERT_EQ(lptest::copy_drawn_lp(env_, lp_, ZLM_MIN, kOpenCols, kOpenSense, kOpenRhs, kOpenRng), 0);
            ASSERT_EQ(r.run(env_, lp_), 0);
            // Without the mend: status 3 from the dual road and ZLMlpopt at
            // every scaling.
            EXPECT_NE(ZLMgetstat(env_, lp_), ZLM_STAT_INFEASIBLE);
            EXPECT_NE(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        }
    }
}


// The same model equilibrated (the default scaling): the primal simplex
// went back and forth between its phases at an objective of -6.2e19, each
// step leaving 0.94 of infeasibility in rounding, and the dual from that
// basis ended without a verdict too (status 6, presolved or not). Under
// geometric scaling the primal finds a ray; the road now answers so, the
// ray held to each row of the caller's model.
TEST_F(RoadUnderOtherScaling, EquilibratedPrimalWithoutAVerdictIsSolvedGeometric) {
    for (const int presolve : {0, 1}) {
        SCOPED_TRACE(presolve ? "presolved" : "without presolve");
        ZLMsetintparam(env_, ZLM_PARAM_PREIND, presolve);
        ASSERT_EQ(lptest::copy_drawn_lp(env_, lp_, ZLM_MIN, kOpenCols, kOpenSense, kOpenRhs, kOpenRng), 0);
        ASSERT_EQ(ZLMprimopt(env_, lp_), 0);
        // Without the mend: status 6.
        ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_UNBOUNDED);
        const lptest::lp_model_data data(env_, lp_);
        std::vector<double> obj(data.n), ray(data.n);
        ASSERT_EQ(ZLMgetobj(env_, lp_, obj.data(), 0, data.n - 1), 0);
        ASSERT_EQ(ZLMgetray(env_, lp_, ray.data()), 0);
        std::string why;
        EXPECT_TRUE(data.recedes(ray, obj, ZLM_MIN, 1e-9, &why)) << why;
        int scaling = 1;
        ASSERT_EQ(ZLMgetintparam(env_, ZLM_PARAM_SCAIND, &scaling), 0);
        EXPECT_EQ(scaling, 0);
    }
}

// Two draws of lp_random_roads (215331 and 215249, unscaled, entries from
// 1e-12 to 1e5, given exactly; both maximised, built with an optimum). The
// barrier without crossover stopped on its best point at status 6 on both:
// on 215331, presolved or not, the point sat at the unscaled simplex
// optimum's 17794.49 with its rows' residuals summing to 5e-3; on 215249,
// presolved, the dual residual stayed near 2e-2 while the steps shrank and
// the refinement diverged. Equilibrated, the barrier calls both optimal.
// On 215331 that point holds the caller's rows and its duals bound the
// objective to it (on a model this ill-conditioned optima within the
// tolerances lie apart: 17770.98 and 17794.49). On 215249 its duals' bound
// is 3.9e7 against the point's -646634.8, with a price pointing at an
// infinite side, where the unscaled simplex finds -619538.2: that claim is
// not taken and the call keeps the unscaled run's status 6.

// The Lagrangian bound of the answer's duals on the caller's model: for
// any duals y, c'x = y'Ax + d'x with d = c - A'y, so over the row intervals
// and the column bounds (in minimising form) every feasible x costs at
// least the sum of each y_i r_i and d_j x_j at its least. A term pointing
// at an infinite side is held within the rounding of its terms and left
// out; *open says whether one was beyond that.
double lagrangian_bound(ZLMENVptr env, ZLMLPptr lp, const lptest::lp_model_data& model, bool* open) {
    std::vector<double> pi(model.m), obj(model.n);
    EXPECT_EQ(ZLMgetpi(env, lp, pi.data(), 0, model.m - 1), 0);
    EXPECT_EQ(ZLMgetobj(env, lp, obj.data(), 0, model.n - 1), 0);
    double offset = 0;
    EXPECT_EQ(ZLMgetobjoffset(env, lp, &offset), 0);
    const double w = ZLMgetobjsen(env, lp);
    *open = false;
    const auto least = [open](double p, double lo, double hi, double terms) {
        if (p == 0.0) return 0.0;
        const double at = p > 0.0 ? lo : hi;
        if (std::fabs(at) < kInf) return p * at;
        if (std::fabs(p) > 1e-12 * (1.0 + terms)) *open = true;
        return 0.0;
    };
    std::vector<double> row_terms(model.m, 0.0);
    double bound = w * offset;
    for (int j = 0; j < model.n; ++j) {
        double d = obj[j], terms = std::fabs(obj[j]);
        for (int k = model.beg[j]; k < model.beg[j + 1]; ++k) {
            d -= pi[model.ind[k]] * model.val[k];
            terms += std::fabs(pi[model.ind[k]] * model.val[k]);
            row_terms[model.ind[k]] += std::fabs(pi[model.ind[k]] * model.val[k]);
        }
        bound += least(w * d, model.lb[j], model.ub[j], terms);
    }
    for (int i = 0; i < model.m; ++i) bound += least(w * pi[i], model.rlo[i], model.rhi[i], row_terms[i]);
    return w * bound;
}

struct stalled_case {
    const char* name;
    const lptest::drawn_col* cols;
    std::size_t ncols;
    const char* sense;
    const double* rhs;
    const double* rng;
    int presolve;
    bool proven;  // whether the equilibrated run's optimum is proven
};
namespace d249 = lptest::draw215249;
const stalled_case kStalled[] = {
    {"215331", k331Cols, std::size(k331Cols), k331Sense, k331Rhs, k331Rng, 1, true},
    {"215331 without presolve", k331Cols, std::size(k331Cols), k331Sense, k331Rhs, k331Rng, 0, true},
    {"215249", d249::kCols, std::size(d249::kCols), d249::kSense, d249::kRhs, d249::kRng, 1, false},
};

TEST_F(RoadUnderOtherScaling, UnscaledBarrierBestPointIsSolvedEquilibrated) {
    ZLMsetintparam(env_, ZLM_PARAM_SCAIND, -1);
    const road_case roads[] = {
        {"baropt", [](ZLMENVptr e, ZLMLPptr l) { return ZLMbaropt(e, l); }},
        {"lpopt barrier without crossover",
         [](ZLMENVptr e, ZLMLPptr l) {
             ZLMsetintparam(e, ZLM_PARAM_LPMETHOD, ZLM_ALG_BARRIER);
             ZLMsetintparam(e, ZLM_PARAM_BARCROSSALG, -1);
             return ZLMlpopt(e, l);
         }},
    };
    for (const stalled_case& c : kStalled) {
        for (const road_case& r : roads) {
            SCOPED_TRACE(std::string(c.name) + " " + r.name);
            ZLMsetintparam(env_, ZLM_PARAM_PREIND, c.presolve);
            ASSERT_EQ(lptest::copy_drawn_lp(env_, lp_, ZLM_MAX, std::span(c.cols, c.ncols), c.sense, c.rhs, c.rng),
                      0);
            ASSERT_EQ(r.run(env_, lp_), 0);
            EXPECT_EQ(ZLMgetmethod(env_, lp_), ZLM_ALG_BARRIER);
            if (!c.proven) {
                // Without the duals' bound held: status 1.
                EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_NUM_BEST);
                continue;
            }
            // Without the mend: status 6.
            ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
            // The point holds the rows and bounds, and its duals bound the
            // objective within the optimality tolerance of it.
            const lptest::lp_model_data model(env_, lp_);
            std::vector<double> x(model.n);
            ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, model.n - 1), 0);
            EXPECT_LE(model.row_violation(x), 1e-6);
            EXPECT_LE(model.bound_violation(x), 1e-6);
            double obj = 0;
            ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
            bool open = false;
            const double bound = lagrangian_bound(env_, lp_, model, &open);
            EXPECT_FALSE(open);
            EXPECT_LE(std::fabs(obj - bound), 1e-6 * (1.0 + std::fabs(obj))) << obj << " against " << bound;
            // The scaling the caller set is the one left.
            int scaling = 0;
            ASSERT_EQ(ZLMgetintparam(env_, ZLM_PARAM_SCAIND, &scaling), 0);
            EXPECT_EQ(scaling, -1);
        }
    }
}

// An enumeration LP of random MIPs of every kind (1900/235), at tolerances
// of 1e-9: x3 in [0, 1e-6] carries entries of 1e6 to 3e6 beside 1e-7 x1.
// After the first run ended without a verdict, the primal simplex under the
// other scaling went back and forth between phase 2 (objective 8.878788)
// and phase 1 (infeasibility 4e-6) on one exchange, the objective moving
// only by rounding: without a limit the call never ended. Under a tick
// limit every road ends within it on a verdict (the optimum 1.499999997,
// x = 0.499999997, 6, 0, 4, 1, -6) or on its best basis.
const lptest::drawn_col kSwingCols[] = {
    {1, -1, 5, {{1, 1e-7}, {2, 1e-7}, {4, -3}}},
    {-1, 0, 6, {{0, 1}, {3, 2}, {6, -3}}},
    {-3000000, 0, 0.000001, {{0, -2000000}, {1, -1000000}, {2, -1000000}, {3, 3000000}, {6, 2}}},
    {-1, 2, 4, {{0, -4}, {3, 1}, {6, 1}}},
    {5, -1, 1, {{0, -3}, {1, 3}, {2, 3}, {5, 4.5}}},
    {-1, -20, 20, {{3, 1}, {5, 1}}},
};
const char kSwingSense[] = "LGLGGEL";
const double kSwingRhs[] = {-9.5, 3.0000000499999997, 6.00000005, -5.5, -5.5, -1.5, -3.5};
const double kSwingRng[] = {0, 0, 0, 0, 0, 0, 0};
constexpr double kSwingOptimum = 1.4999999969612645;

TEST_F(RoadUnderOtherScaling, PhaseSwingEndsWithinTickLimit) {
    ZLMsetdblparam(env_, ZLM_PARAM_EPRHS, 1e-9);
    ZLMsetdblparam(env_, ZLM_PARAM_EPOPT, 1e-9);
    ZLMsetdblparam(env_, ZLM_PARAM_DETTILIM, 2000);
    for (int presolve = 0; presolve < 2; ++presolve) {
        for (const road_case& r : kRoads) {
            SCOPED_TRACE(std::string(r.name) + (presolve ? "" : " without presolve"));
            ZLMsetintparam(env_, ZLM_PARAM_PREIND, presolve);
            ASSERT_EQ(lptest::copy_drawn_lp(env_, lp_, ZLM_MIN, kSwingCols, kSwingSense, kSwingRhs, kSwingRng), 0);
            ASSERT_EQ(r.run(env_, lp_), 0);
            // Without the mend ZLMlpopt ends at the tick limit (status 25).
            const int stat = ZLMgetstat(env_, lp_);
            if (stat == ZLM_STAT_NUM_BEST) continue;
            ASSERT_EQ(stat, ZLM_STAT_OPTIMAL);
            double obj = 0;
            ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
            EXPECT_NEAR(obj, kSwingOptimum, 1e-7);
            lptest::expect_point_priced(env_, lp_, 1e-8);
        }
    }
}

// The warm step of lp_random_roads 215925 above, unscaled and without
// presolve, under sifting, whose last resort is the dual road from no
// start: unscaled it ends on its best basis (status 6, some 26 ticks into
// the call) and the road runs again equilibrated, where it finds the ray
// near 35.6 ticks. A tick limit that falls inside that second run
// stopped it, and the road made the unscaled run again for its answer:
// that run met the spent limit before its start and the call ended at the
// limit without a point (status 25, no solution), though the first run
// had one. The call now ends at the limit on the first run's point, its
// values in the caller's units (the objective they give is the one the
// call reports). The limits lie well inside the second run: where in it
// the ray is found moves with the dual's pivots (36.0 ticks before its
// ratio test narrowed under perturbed costs, when 35.7 and 35.9 were
// taken).
TEST_F(RoadUnderOtherScaling, LimitInSecondRunKeepsFirstRunsPoint) {
    ZLMsetintparam(env_, ZLM_PARAM_SCAIND, -1);
    ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0);
    for (const double limit : {30.0, 35.0}) {
        SCOPED_TRACE("tick limit " + std::to_string(limit));
        ZLMsetdblparam(env_, ZLM_PARAM_DETTILIM, limit);
        ASSERT_EQ(lptest::copy_drawn_lp(env_, lp_, ZLM_MIN, kOpenCols, kOpenSense, kOpenRhs, kOpenRng), 0);
        ASSERT_EQ(ZLMsiftopt(env_, lp_), 0);
        ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_ABORT_DETTIME_LIM);
        int method = 0, type = 0, pfeas = 0, dfeas = 0;
        ASSERT_EQ(ZLMsolninfo(env_, lp_, &method, &type, &pfeas, &dfeas), 0);
        // Without the mend: no solution.
        ASSERT_EQ(type, ZLM_BASIC_SOLN);
        const lptest::lp_model_data data(env_, lp_);
        std::vector<double> x(data.n), obj(data.n);
        ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, data.n - 1), 0);
        ASSERT_EQ(ZLMgetobj(env_, lp_, obj.data(), 0, data.n - 1), 0);
        double reported = 0, sum = 0, size = 0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &reported), 0);
        for (int j = 0; j < data.n; ++j) {
            ASSERT_TRUE(std::isfinite(x[j])) << "column " << j;
            sum += obj[j] * x[j];
            size += std::fabs(obj[j] * x[j]);
        }
        EXPECT_NEAR(reported, sum, 1e-9 * size);
        EXPECT_GT(ZLMgetitcnt(env_, lp_), 0);
    }
}

// The same stop where no model reaches it: the test hook gives the second
// run a tick limit of its own. The unscaled simplex roads on 215925's warm
// step above end on their best basis, and the barrier on 215331 unscaled
// without presolve on its best interior point; each
// second run, stopped at once, left the first run made again under the
// caller's limits, which ended where it had (status 6) as if no limit had
// been met. The call now ends at the limit (status 25) on the first run's
// point, read in the caller's units (the objective its values give is the
// one reported) and under the caller's scaling.
struct second_run_ticks {
    explicit second_run_ticks(double t) { zelmo::lpopt_test_second_run_ticks = t; }
    ~second_run_ticks() { zelmo::lpopt_test_second_run_ticks = 0.0; }
};

void expect_point_of_its_objective(ZLMENVptr env, ZLMLPptr lp) {
    const lptest::lp_model_data data(env, lp);
    std::vector<double> x(data.n), obj(data.n);
    ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, data.n - 1), 0);
    ASSERT_EQ(ZLMgetobj(env, lp, obj.data(), 0, data.n - 1), 0);
    double reported = 0, sum = 0, size = 0;
    ASSERT_EQ(ZLMgetobjval(env, lp, &reported), 0);
    for (int j = 0; j < data.n; ++j) {
        ASSERT_TRUE(std::isfinite(x[j])) << "column " << j;
        sum += obj[j] * x[j];
        size += std::fabs(obj[j] * x[j]);
    }
    EXPECT_NEAR(reported, sum, 1e-9 * (1.0 + size));
    int scaling = 0;
    ASSERT_EQ(ZLMgetintparam(env, ZLM_PARAM_SCAIND, &scaling), 0);
    EXPECT_EQ(scaling, -1);
}

TEST_F(RoadUnderOtherScaling, StoppedSecondRunHandsBackTheFirstRunsPoint) {
    const second_run_ticks hook(1e-3);
    ZLMsetintparam(env_, ZLM_PARAM_SCAIND, -1);
    ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0);
    for (const road_case& r : kRoads) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(lptest::copy_drawn_lp(env_, lp_, ZLM_MIN, kOpenCols, kOpenSense, kOpenRhs, kOpenRng), 0);
        ASSERT_EQ(r.run(env_, lp_), 0);
        // Without the mend: status 6.
        ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_ABORT_DETTIME_LIM);
        int method = 0, type = 0, pfeas = 0, dfeas = 0;
        ASSERT_EQ(ZLMsolninfo(env_, lp_, &method, &type, &pfeas, &dfeas), 0);
        ASSERT_EQ(type, ZLM_BASIC_SOLN);
        expect_point_of_its_objective(env_, lp_);
    }
    for (const stalled_case& c : kStalled) {
        if (c.presolve != 0) continue;
        SCOPED_TRACE(std::string(c.name) + " barrier");
        ASSERT_EQ(lptest::copy_drawn_lp(env_, lp_, ZLM_MAX, std::span(c.cols, c.ncols), c.sense, c.rhs, c.rng), 0);
        ASSERT_EQ(ZLMbaropt(env_, lp_), 0);
        // Without the mend: status 6.
        ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_ABORT_DETTIME_LIM);
        EXPECT_EQ(ZLMgetmethod(env_, lp_), ZLM_ALG_BARRIER);
        expect_point_of_its_objective(env_, lp_);
    }
}

}  // namespace
