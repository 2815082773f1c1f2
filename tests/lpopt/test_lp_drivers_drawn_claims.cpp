// Models of unscaled draws, given exactly, on which a road claimed more
// than the model allows.
//
// lp_random_roads 407899 (minimised, built optimal): x7 (cost 2.5e-11 once
// the equation c2 prices x8 into it) has an entry of -5e-12 in c1 beside
// x12's -9. The vertex with x7 at -4 is optimal within the tolerance, at
// -210.586666666713 (x7's reduced cost -1.7e-12); the exact optimum,
// -214.9199946219, has x7 at 2.6e12 and x12 at -2. Presolve hands the
// barrier the dual form: one row, -5e-12 y + z = 2.5e-11 with y <= 0 and
// z >= 0. Its iterates ran y off to -6e9 with z held near 0 and the
// primal infeasibility at 10, and the ray check held that row to the unit
// step of z's entry 1, which the 5e-12 term alone never reached: the
// barrier answered 4, which a model with an optimum never is. Every road
// through the dual form answers an optimum, or the barrier alone its
// best point.
//
// lp_random_roads 381539, a warm step's model (maximised): the primal,
// unscaled, cycled through eight steps in which the slack of c4 (a G row)
// entered and left again, its reduced cost -2.9e-6 against the tolerance
// 1e-6 on refined duals and -2.8e-7 on unrefined ones. Once the rounds of
// refinement ran out the run claimed its basis optimal at -34811.989, 94
// below the optimum the scaled roads reach, with c4's dual of the wrong
// sign. An optimum must be dual feasible at the caller's tolerance: the
// road answers one whose duals are, or its best point without a verdict.
#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "lpopt/drawn_lp.hpp"
#include "lpopt/lp_model_check.hpp"
#include "zelmo/zelmo.h"

namespace {

constexpr double kInf = ZLM_INFBOUND;

const lptest::drawn_col kFarVertexCols[] = {
    {32, -2, -2, {{2, 8}}},
    {-5, -1, 3, {}},
    {0, 5, 9, {}},
    {0.20000000000000001, -2, -2, {{1, -0.050000000000000003}}},
    {36, -kInf, kInf, {{2, 9}}},
    {1, -2, kInf, {}},
    {0.24000000002499999, -4, kInf, {{0, -4.9999999999999997e-12}, {1, -0.059999999999999998}}},
    {-0.080000000000000002, -5, kInf, {{1, 0.02}}},
    {4, -1, kInf, {}},
    {-0.23999999999999999, 5, 5, {{1, 0.059999999999999998}}},
    {-0.76000000000000001, -kInf, 1, {{1, -0.059999999999999998}}},
    {48, -2, 1, {{0, -9}}},
    {0, -4, kInf, {}},
    {-1, -2, 3, {}},
    {0, -kInf, kInf, {}},
    {0, 2, kInf, {}},
    {5, 3, 9, {}},
    {0, 3, kInf, {}},
};
const char kFarVertexSense[] = "LRG";
const double kFarVertexRhs[] = {5.00000000001, 0.47999999999999998, -43};
const double kFarVertexRng[] = {0, 0, 0};

const lptest::drawn_col kCyclingSlackCols[] = {
    {3022.7999979300002, -kInf, kInf, {{4, 0.60000000000000009}, {11, 6.9999999999999997e-07}, {12, 600}, {13, -3.0000000000000004e-08}, {14, 3e-11}, {15, -4}, {18, -5}}},
    {-15.798000070005999, 2, kInf, {{3, -8.9999999999999999e-10}, {5, -4.9999999999999998e-07}, {7, -0.00040000000000000002}, {10, 9.9999999999999998e-13}, {11, -0.40000000000000002}, {13, 7.0000000000000005e-08}, {20, -4}}},
    {46.430012000010997, -1, 5, {{2, -3.9999999999999998e-06}, {3, -4}, {4, -0.20000000000000001}, {6, 9.9999999999999998e-13}, {10, -8}, {11, 7}, {12, 4}, {16, -6.0000000000000003e-12}, {18, -0.0060000000000000001}}},
    {0.00015499820000000004, 0, kInf, {{1, 8.9999999999999999e-10}, {3, 6}, {14, -7}, {19, 4.9999999999999996e-06}, {20, 6.0000000000000008e-05}}},
    {59.900000051200003, -1, kInf, {{1, -6e-10}, {4, -0.70000000000000007}, {13, -4.9999999999999998e-08}, {19, -8}, {20, 8}}},
    {-9.0024000179499986, 5, kInf, {{0, 0.00020000000000000001}, {1, -8.9999999999999999e-10}, {3, 5}, {5, 9.9999999999999995e-08}, {7, 0.00060000000000000006}, {11, 4}, {13, 2e-08}, {15, 8}, {18, -4.9999999999999995e-11}}},
    {-21.991999699400001, 3, kInf, {{1, -3e-10}, {6, 6.0000000000000008e-08}, {7, -0.00069999999999999999}, {15, -1}, {17, -0.0080000000000000002}, {19, -0.00090000000000000008}, {21, 10}, {22, 20}, {25, 20}, {26, 5}}},
    {24.999999998500002, 4, 11, {{1, 6e-10}, {6, 5}, {14, 1}, {18, 6e-11}, {23, -1}}},
    {8.399999600000001, 2, kInf, {{4, 0.80000000000000004}, {9, -1.9999999999999999e-07}, {20, 2}, {27, -2}}},
    {-2243.8974975015999, -kInf, kInf, {{1, 8.0000000000000003e-10}, {2, 700}, {3, -600}, {4, 0.70000000000000007}, {6, -1}, {7, -0.00050000000000000001}, {8, 2}, {9, 7}, {12, 4.9999999999999998e-07}, {18, 3}, {21, 70}, {22, 140}, {25, 140}}},
    {14.999999948499999, -kInf, -2, {{2, -5}, {6, -3e-10}, {8, 20000}, {13, 4.9999999999999998e-08}, {14, -7}, {24, -4}}},
    {-66.999999921799997, -kInf, kInf, {{1, 8.9999999999999999e-10}, {12, 5}, {13, -8.0000000000000002e-08}, {15, 8}, {21, 50}, {22, 100}, {25, 100}}},
    {-15053.20003494, 1, 2, {{2, 5}, {4, 0.60000000000000009}, {12, -9}, {13, -6.0000000000000008e-08}, {17, -0.0050000000000000001}, {18, 6.9999999999999999e-06}, {20, -5000}}},
    {582.89945005000004, 4, kInf, {{0, -0.0001}, {4, -0.70000000000000007}, {5, -9.9999999999999995e-08}, {9, -5}, {13, -4.9999999999999998e-08}, {17, 0.002}, {18, 5.0000000000000002e-05}, {20, 200}, {27, 4}}},
    {-210.00239999960002, 4, 6, {{0, -0.00080000000000000004}, {1, -2.0000000000000001e-10}, {8, -50}, {10, 5}, {21, 90}, {22, 180}, {25, 180}}},
    {0.00050025060000000003, -kInf, -5, {{1, -3e-10}, {6, 4.9999999999999998e-08}, {7, -0.0001}, {17, 0.0030000000000000001}}},
    {-41.001473000600001, -4, kInf, {{0, -0.00050000000000000001}, {1, 3e-10}, {5, -1.9999999999999999e-07}, {14, -10}, {20, 9.0000000000000002e-06}, {21, 20}, {22, 40}, {25, 40}, {27, -1}}},
    {-303.00269999840896, -kInf, -5, {{0, -0.00090000000000000008}, {1, -8.0000000000000003e-10}, {2, -1}, {5, -1.9999999999999999e-07}, {10, 50}, {15, -6}, {16, 8.9999999999999996e-12}, {17, 0.002}}},
    {0.0020999999999999999, 3, kInf, {{0, 0.00069999999999999999}, {26, 5}, {27, -3}}},
    {228.99999999589301, -4, 0, {{1, -2.0000000000000001e-10}, {2, -50}, {6, -8.9999999999999999e-10}, {8, 3}, {16, 7.0000000000000001e-12}, {17, -0.001}, {21, -40}, {22, -80}, {25, -80}}},
    {-2.0079999999999997e-05, -kInf, kInf, {{13, 8.0000000000000002e-08}, {18, 3.9999999999999998e-06}, {26, -3}}},
    {-22.596099995957999, -3, -1, {{0, 0.0001}, {3, -500}, {4, -0.20000000000000001}, {7, -0.00069999999999999999}, {10, -7.0000000000000001e-12}, {15, 0.0001}, {17, 0.0090000000000000011}, {19, -8.0000000000000003e-10}, {20, -7}}},
    {-2964.1000000199997, 4, kInf, {{2, 1000}, {5, 9.9999999999999995e-08}, {6, 7}, {12, -0.02}, {13, 2e-08}, {15, 5}}},
    {6.0000000000069997, 1, 1, {{9, 3}, {14, -8000}, {16, -7.0000000000000001e-12}}},
    {3, -kInf, 4, {{27, -3}}},
    {474.99999993, 5, kInf, {{5, -6.9999999999999997e-07}, {6, -4}, {8, 3}, {13, 7.0000000000000005e-08}, {17, -0.0040000000000000001}, {19, -100}}},
    {4.6999997400000009, -3, -3, {{3, 1}, {4, 0.90000000000000002}, {12, -4.9999999999999998e-08}, {13, 1e-08}}},
    {76, 1, kInf, {{10, -7}, {12, 1}, {19, -6}}},
    {-30.000000000000998, -4, -3, {{16, 9.9999999999999998e-13}, {18, 6}}},
    {9.0004541630000006, 1, kInf, {{1, -5.0000000000000003e-10}, {5, 7.9999999999999996e-07}, {6, -1.9999999999999999e-07}, {7, -0.0001}, {9, -5}, {10, -7.0000000000000006e-09}, {11, -1e-08}, {13, -8.9999999999999999e-08}, {18, 9.0000000000000002e-06}, {21, -10}, {22, -20}, {25, -20}, {26, 3}}},
    {0, 0, kInf, {{4, -4}, {8, -2}, {16, -4}, {17, -4}, {20, -1}, {21, 3}}},
    {2, 0, kInf, {{4, -1}, {5, -4}, {8, 2}, {10, 4}, {15, -3}, {16, 4}, {25, -2}, {26, 3}}},
    {-5, 0, 5, {{4, 2}, {9, -1}, {13, 2}, {14, -4}, {20, -2}}},
};
const char kCyclingSlackSense[] = "LGGGLLLGGLGGEELLGLGGLGGGRLEE";
const double kCyclingSlackRhs[] = {6.0064000000000002, -4.9999999946999996, 2227.000004, 3435.9999999982001, -4.1000000000000014, -1.4000000000000001e-06, 73.999999680598989, -2.9948000000000001, -42604.580000000002, -52.000000400000005, -350.00000000698401, 14.19999859, -1203.1000018499999, 1.7000000000000007e-07, -7566.7500000000573, 153.51979799999998, -6.7999999999999998e-11, 0.90600000000000003, -27.99371899969, -536.64280799833602, -8818.0400088199985, 216.19999999999999, 437, -14, 8, 460, -5, 2};
const double kCyclingSlackRng[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};

// The largest amount by which a returned row dual points the wrong way for
// its row's sense (as a minimisation's: a G row's dual at least 0, an L
// row's at most 0, an equation's and a ranged row's either way).
double row_dual_sign_miss(ZLMENVptr env, ZLMLPptr lp, int m) {
    std::vector<double> pi(m);
    std::vector<char> sense(m);
    EXPECT_EQ(ZLMgetpi(env, lp, pi.data(), 0, m - 1), 0);
    EXPECT_EQ(ZLMgetsense(env, lp, sense.data(), 0, m - 1), 0);
    const double w = ZLMgetobjsen(env, lp);
    double worst = 0.0;
    for (int i = 0; i < m; ++i) {
        const double y = w * pi[i];
        if (sense[i] == 'G') worst = std::max(worst, -y);
        if (sense[i] == 'L') worst = std::max(worst, y);
    }
    return worst;
}

enum class road { hybrid, barrier_lpopt, barrier_alone, primal, lpopt };
const char* const kRoadName[] = {"Hybrid", "BarrierLpopt", "BarrierAlone", "Primal", "Automatic"};

struct drawn_case {
    const char* name;
    lptest::drawn_lp model;
    int predual;        // presolve's dual form
    double lowest;      // the optima allowed: [lowest, highest]
    double highest;
    bool crossover_concludes;  // the barrier with crossover reaches an optimum
};
const drawn_case kDraws[] = {
    {"FarVertex", {ZLM_MIN, kFarVertexCols, kFarVertexSense, kFarVertexRhs, kFarVertexRng}, 1, -214.9199946219,
     -210.586666666713, true},
    {"CyclingSlack", {ZLM_MAX, kCyclingSlackCols, kCyclingSlackSense, kCyclingSlackRhs, kCyclingSlackRng}, 0,
     -34717.8038827672, -34717.8038827672, false},
};

// The draw, the road, presolve off or on.
using claim_case = std::tuple<int, road, int>;

class DrawnClaim : public ::testing::TestWithParam<claim_case> {};

TEST_P(DrawnClaim, AnOptimumHoldsTheModelAndAWeakerAnswerMakesNoClaim) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    const auto [which, how, preind] = GetParam();
    const drawn_case& dc = kDraws[which];
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
    ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, preind);
    ZLMsetintparam(env, ZLM_PARAM_PREDUAL, dc.predual);
    ZLMsetdblparam(env, ZLM_PARAM_DETTILIM, 20000);
    if (how == road::barrier_lpopt || how == road::barrier_alone) ZLMsetintparam(env, ZLM_PARAM_LPMETHOD, 4);
    if (how == road::barrier_alone) ZLMsetintparam(env, ZLM_PARAM_BARCROSSALG, -1);
    ZLMLPptr lp = ZLMcreateprob(env, &status, dc.name);
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(lptest::copy_drawn_lp(env, lp, dc.model), 0);
    const int rc = how == road::hybrid   ? ZLMhybbaropt(env, lp, 'p')
                   : how == road::primal ? ZLMprimopt(env, lp)
                                         : ZLMlpopt(env, lp);
    ASSERT_EQ(rc, 0);
    // Without the mends the barrier answers 4 on 407899 on every barrier
    // road, presolved or not, and the primal 1 at -34811.989 on 381539
    // with c4's dual at 2.9e-6 of the wrong sign.
    const int stat = ZLMgetstat(env, lp);
    const bool best_point = stat == ZLM_STAT_NUM_BEST || stat == ZLM_STAT_OPTIMAL_INFEAS;
    // The barrier's crossover reaches 407899's optimum; the barrier's own
    // point, or a basis the run cycles on, may stand without a verdict.
    if (dc.crossover_concludes && (how == road::hybrid || how == road::barrier_lpopt)) {
        ASSERT_EQ(stat, ZLM_STAT_OPTIMAL);
    } else {
        ASSERT_TRUE(stat == ZLM_STAT_OPTIMAL || best_point) << "status " << stat;
    }
    if (stat == ZLM_STAT_OPTIMAL) {
        lptest::expect_point_priced(env, lp, 1e-6);
        const int n = ZLMgetnumcols(env, lp);
        EXPECT_LE(row_dual_sign_miss(env, lp, ZLMgetnumrows(env, lp)), 1e-6);
        std::vector<double> x(n), c(n);
        ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, n - 1), 0);
        ASSERT_EQ(ZLMgetobj(env, lp, c.data(), 0, n - 1), 0);
        double value = 0.0, sum = 0.0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &value), 0);
        for (int j = 0; j < n; ++j) sum += c[j] * x[j];
        EXPECT_NEAR(value, sum, 1e-6 * (1.0 + std::fabs(sum)));
        const double tol = 1e-6 * (1.0 + std::fabs(dc.highest));
        EXPECT_GE(value, dc.lowest - tol);
        EXPECT_LE(value, dc.highest + tol);
    }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

INSTANTIATE_TEST_SUITE_P(Roads, DrawnClaim,
                         ::testing::Combine(::testing::Values(0, 1),
                                            ::testing::Values(road::hybrid, road::barrier_lpopt,
                                                              road::barrier_alone, road::primal, road::lpopt),
                                            ::testing::Values(0, 1)),
                         [](const ::testing::TestParamInfo<claim_case>& info) {
                             return std::string(kDraws[std::get<0>(info.param)].name) +
                                    kRoadName[static_cast<int>(std::get<1>(info.param))] +
                                    (std::get<2>(info.param) != 0 ? "" : "NoPresolve");
                         });

}  // namespace
