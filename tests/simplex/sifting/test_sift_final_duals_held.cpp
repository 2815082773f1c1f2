// Sifting's optimum, the network road's and the race's are held to duals
// that price their point in the caller's units, as the simplex roads hold
// theirs. lp_random_roads 440590
// (maximised, badly scaled, left unscaled; optimum -13673.4767847): the
// finishing run of the sifting road without presolve left x11 (cost 0, in
// [-3, 4], one entry of 0.05 on a row priced -0.0062) at its lower bound
// under a reduced cost of 3.1e-4 toward its upper one, and answered
// optimal at -13667.43 on a point that misses row 2 (terms of 1.2e-7) by
// 8e-9; the network road (no network to extract) and the race ended on
// the same point. Such an optimum is answered afresh by the dual road.
#include <gtest/gtest.h>

#include <cmath>

#include "common/lp_test_util.hpp"
#include "lpopt/drawn_lp.hpp"
#include "lpopt/lp_model_check.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

using lptest::drawn_col;
constexpr double kInf = ZLM_INFBOUND;
constexpr double kOptimum = -13673.4767847;

constexpr int kObjSense = ZLM_MAX;
const drawn_col kCols[] = {
    {2.0000002000000001, 3, 4, {{0, 4.9999999999999998e-08}, {2, 6.0000000000000008e-09}, {6, -9.0000000000000012e-09}}},
    {-3.0002, -kInf, kInf, {{3, -5.0000000000000002e-05}, {5, -3}, {15, 9.9999999999999994e-12}, {18, 5}}},
    {5.0000799995999996, -kInf, 3, {{1, -7.0000000000000006e-10}, {10, -4.0000000000000003e-05}, {11, 1}, {13, -2.0000000000000001e-10}}},
    {-3, -1, -1, {{1, -6.9999999999999991e-11}}},
    {-0.020209999999999999, -2, 2, {{3, -6.0000000000000008e-05}, {12, 1.0000000000000001e-05}, {16, -0.01}}},
    {7.9999999999999996e-06, -kInf, 1, {{0, 1.9999999999999999e-06}, {6, -1.9999999999999999e-07}, {7, 5}}},
    {13.800000000000001, 1, kInf, {{6, 7}, {14, 0.040000000000000001}, {15, -3.9999999999999998e-11}, {16, 8}}},
    {36.000239999999998, 4, kInf, {{0, 9}, {11, 9.9999999999999994e-12}, {12, 8.0000000000000007e-05}}},
    {-2.0004200000000001, -4, kInf, {{3, -6.0000000000000008e-05}, {7, 2e-08}, {10, 9.0000000000000006e-05}}},
    {-2.0000001000000001e-05, 0, 0, {{1, 8}, {7, 3}, {9, -9.9999999999999998e-13}, {10, 1.0000000000000001e-05}, {15, 1.9999999999999999e-11}}},
    {-6.0000000000000002e-06, 2, kInf, {{4, 9.9999999999999995e-07}, {11, -8.9999999999999999e-08}}},
    {-0, -3, 4, {{11, 0.050000000000000003}}},
    {-69.999993001000007, 1, 1, {{0, -6}, {5, 6.9999999999999999e-06}, {6, -4}, {13, -5.0000000000000003e-10}, {14, 9}, {15, 9.9999999999999994e-12}}},
    {1e-08, 2, kInf, {{14, -2.0000000000000001e-09}}},
    {-3.9999999981999999, 5, kInf, {{2, -8.0000000000000005e-09}, {13, 8.9999999999999999e-10}, {18, -40}}},
    {-3, -1, kInf, {{2, 8.0000000000000005e-09}}},
    {1, -4, -4, {{1, -0.00069999999999999999}}},
    {-2.9998399999990002, -2, -1, {{3, 4.0000000000000003e-05}, {9, 9.9999999999999998e-13}, {11, -8}}},
    {4799.9999600000001, -3, 2, {{4, -800}, {10, 2.0000000000000002e-05}}},
    {-30.0000000014, 4, 10, {{2, -5.0000000000000001e-09}, {13, -7.0000000000000006e-10}, {15, 4.9999999999999995e-11}, {19, 6e-11}, {20, 5}}},
    {-3, -3, kInf, {}},
};
constexpr const char* kSense = "LLLLGELEGERELLGLLGLLG";
const double kRhs[] = {29.999998150000003, 0.0027999979699999998, -8.0000000000000002e-08, 4.0002300000000002, 2256.0000018800001, 9.0000070000000001, 17.000000173, -5.0000000199999999, -1, -9.9999999999999998e-13, -0.00027, 11.099999820040001, 0.00031, 5.9999999963999997, 7.1199999959999989, 3.5999999999999989e-10, 29.010000000000002, -1, -212.84999999999999, 6e-10, 48};
const double kRng[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// 0 sifting, 1 the network road's dual, 2 the concurrent race.
class SiftFinalDualsHeld : public lptest::env_lp_test, public ::testing::WithParamInterface<int> {};

TEST_P(SiftFinalDualsHeld, AnUnpricedFinishIsAnsweredAfresh) {
    ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env_, ZLM_PARAM_SCAIND, -1);
    ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0);
    ZLMsetintparam(env_, ZLM_PARAM_LPMETHOD, 6);
    ASSERT_EQ(lptest::copy_drawn_lp(env_, lp_, kObjSense, kCols, kSense, kRhs, kRng), 0);
    const int road = GetParam();
    ASSERT_EQ(road == 0 ? ZLMsiftopt(env_, lp_) : road == 1 ? ZLMhybnetopt(env_, lp_, 'd') : ZLMlpopt(env_, lp_), 0);
    ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
    double obj = 0.0;
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
    EXPECT_NEAR(obj, kOptimum, 1e-6 * std::fabs(kOptimum));
    lptest::expect_point_priced(env_, lp_, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Roads, SiftFinalDualsHeld, ::testing::Values(0, 1, 2));

}  // namespace
}  // namespace zelmo::test
