// A bounded LP whose optimum lies far out along a free column answered
// "unbounded" (lp_random_roads 232567, built with an optimum): the free
// column x8 gains 3.18e-9 per unit, and its only bounding row, c25, meets
// it with an entry of 9e-10, so the optimum sits near x8 = 2.2e9. Sifting
// without presolve and the network road (primal finish) ended on a "ray"
// along x8 alone that breaks c25 by the whole of its term, 9e-10 per unit
// step, inside the unit step's tolerance that the runs and the ray query
// judge by. Every road must answer the optimum, -1565819.00404 (that of
// the primal and dual roads, and of the barrier with either crossover),
// on a point that holds on the model.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "lp_model_check.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

constexpr const char* kFarOptimum = R"(Minimize
 obj: - 249998.0003 x1 + 1.99999999973 x2 + 0.9953 x3 - 0.008849900003 x4
      + 2.9964 x5 + 119.99580000332 x6 + 2.999999549985 x7 - 3.18e-9 x8
      + 0.0263999984 x9 - 7.9999999999549996 x10 - 80000.0084000028 x11
      - 3.6e-10 x12 + 0.0059999996 x13 - 18.01100000106 x14 - 11.98439995 x15
      - 13.009600050012 x16 + 11.99999999997 x17 - 19.99989975 x18
      + 122.9999999532 x19 - 7.99984999988 x20 + 1826.9936500002 x21
      + 1.7999999968 x22 + 1.5002500000000002e-7 x23 + 349999.99700000155 x24
      + 1.000000000035 x25 - 4.00489999973 x26 - 300000 x27 + 100004 x28
      - 468006.01500039967 x29 - 7.9780500000800005 x30 - 6.978100240000001 x31
      + 6.00000000008 x32 + 5 x33 + 244.99160000664 x34
Subject To
 c1:  - 40000 x11 - 6e-12 x16 + 5 x17 + 60 x19 + 0.9 x22 - 50000 x24
      >= -319686.8
 c2:  4e-12 x1 + 3e-12 x7 - 9e-12 x10 + 6e-12 x17 - 5e-12 x23 - 7e-12 x25
      + 1e-12 x29 <= 5.000000000013
 c3:  - 4e-12 x4 - 80 x9 - 40 x11 - 9e-11 x15 + 0.0001 x17 - 0.000009 x24 - x35
       = -482.99969999962804
 c4:  - 0.002 x1 + 0.007 x5 + 0.007 x30 <= 0.049
 c5:  - 1e-12 x3 - 6 x14 + 0.000009 x16 - 0.005 x21 - 8 x24  = 5.964990999993
 c6:  - 2 x23 - x36  = 2
 c7:  - 0.002 x4 + 0.006 x9 + 0.002 x13 + 0.002 x15 - 0.005 x29 + 0.004 x30
      + 0.008 x31 >= -1.019
 c8:  0.07 x1 + 0.000001 x6 - 2 x13 - 9 x15 + 8 x20 + 4 x24 + 9 x30
      + 0.0007 x31 + 0.000002 x34 <= 11.000005000000002
 c9:  0.9 x13 - 0.6000000000000001 x14 - 0.9 x21 - 0.5 x25 + 0.9 x28
      <= -10.700000000000001
 c10: - 2e-8 x4 + 9e-8 x7 - 1e-8 x15 + 1e-8 x16 - 5e-8 x18 + 1e-8 x19
      - 3.0000000000000004e-8 x23 + 8e-8 x29 <= 5.599999999999999e-7
 c11: - 0.0001 x1 + 0.0004 x3 + 0.00030000000000000003 x5 - 0.0007 x9
      + 0.0007 x11 + 0.0009000000000000001 x14 - 0.0008 x15 + 0.0008 x16
      + 0.0005 x21 + 0.0007 x26 - 0.0008 x30 - 0.0001 x31
      <= 0.012299999999999998
 c12: x7 - 4 x10 - 6 x14 + 9 x21 - x25 + 9e-11 x26 + 2 x28 - 6000 x29
       = -29931.00000000009
 c13: 1e-12 x4 + x15 + 5 x16 - 600 x21 + x29 <= -4204.000000000003
 c14: - 2e-12 x2 + 3e-12 x10 - 6e-12 x17 + 8e-12 x19 + 6e-12 x25 - 8e-12 x30
      + 5e-12 x31 <= 3.8e-11
 c15: 5 x18 + 2 x20 + x29 + 2 x30 - x37  = -10
 c16: 6.999999999999999e-11 x8 - 6e-11 x12 + 9e-11 x14
      >= -1.9000000000000002e-10
 c17: 0.00030000000000000003 x1 + 0.0006000000000000001 x4 + 0.0008 x6
      + 0.0001 x21 + 0.0006000000000000001 x24 - 0.0007 x26
      + 0.0006000000000000001 x31 + 0.0016 x34  = 0.0036
 c18: - 0.00002 x3 - 0.000030000000000000004 x4 + 0.00004 x6 + 0.00004 x14
      - 0.00002 x18 - 0.000030000000000000004 x20 - 0.000030000000000000004 x21
      - 0.00007000000000000001 x30 + 0.00006000000000000001 x31 + 0.00008 x34
      <= 2.00003
 c19: - 0.004 x5 + 0.007 x19 - 0.001 x27 + 0.002 x29  = 0.026000000000000002
 c20: - 0.00007000000000000001 x13 - 0.000030000000000000004 x22 + 0.00004 x23
      + 0.00008 x29 + 0.00004 x32  = 0.00066
 c21: 0.00001 x3 - 0.000030000000000000004 x7 - 0.000030000000000000004 x8
      + 0.00001 x10 + 0.00001 x11 + 0.00005 x15 + 0.000030000000000000004 x17
      - 0.00006000000000000001 x22 - 0.00009 x26 <= 0.00020000000000000004
 c22: 40000 x7 - 10000 x16 - 90000 x17 - 80000 x20 - 90000 x24 <= 187200
 c23: 5 x12 - 2e-9 x15 + 5000 x16 + 0.4 x26 - 5 x29 - x38  = -5005.399999992
 c24: 50000 x1 - 90000 x24 + 60000 x27 - 20000 x28 + 90000 x29  = 170000
 c25: - 8e-10 x6 + 9e-10 x8 + 4e-10 x9 + 7.000000000000001e-10 x11 + 1e-10 x13
      + 4e-10 x14 - 8e-10 x19 - 1e-10 x20 + 8e-10 x22 - 4e-10 x24 - 1.6e-9 x34
      <= 1.9999999984
 c26: - 3e-11 x6 + 6.999999999999999e-11 x20 - 4.9999999999999995e-11 x21
      - 9e-11 x29 + 2e-11 x30 - 2e-11 x32 - 6e-11 x34 <= 1.99999999865
 c27: - 9e-11 x2 + 40 x6 - 3 x15 - 8e-8 x31 + 2 x32 + 80 x34  = 212
 c28: - 3 x1 + x3 + 6 x9 - x14 - 3 x17 + x28 <= 14
 c29: 80000 x4 + 10000 x8 + 20000 x9 - 40000 x15 + 70000 x21 + 30000 x23
      - 70000 x24 - 80000 x28 + 30000 x30 >= 499200
 c30: <= 0
 c31: - 0.0002 x1 + 0.0008 x3 + 0.0006000000000000001 x5 - 0.0014 x9
      + 0.0014 x11 + 0.0018000000000000002 x14 - 0.0016 x15 + 0.0016 x16
      + 0.001 x21 + 0.0014 x26 - 0.0016 x30 - 0.0002 x31
      <= 0.024599999999999997
 c32: x2 - 3 x31  = 0
 c33: 2.7e-10 x2 - 120 x6 + 9 x15 + 2.4000000000000003e-7 x31 - 6 x32 - 240 x34
      <= -623.28
Bounds
 0 <= x1 <= 5
 5 <= x3 <= 9
-4 <= x4 <= -2
 5 <= x5 <= 6
 1 <= x6 <= 5
-3 <= x7 <= 2
      x8 Free
 -Inf <= x9 <= 2
-3 <= x10 <= -2
 1 <= x11 <= 8
      x12 >= 4
 -Inf <= x13 <= -4
-1 <= x14 <= 1
-4 <= x15 <= 1
-1 <= x16 <= 6
      x17 >= 3
      x18 = -1
      x19 >= 2
 -Inf <= x20 <= -5
 1 <= x21 <= 7
-4 <= x22 <= -1
      x23 Free
 0 <= x24 <= 6
      x25 >= 5
 -Inf <= x26 <= 1
      x27 = -5
 -Inf <= x28 <= -1
 5 <= x29 <= 8
      x30 >= 1
      x31 = 0
      x32 Free
      x33 = 2
 0 <= x34 <= 2
 0 <= x35 <= 3
 0 <= x36 <= 3
 0 <= x37 <= 4
      x38 = 0
End
)";

constexpr double kOptimum = -1565819.00404;

enum class road { sifting, network_primal, network_dual, primal, dual, concurrent };

const char* const kRoadName[] = {"Sifting", "NetworkPrimal", "NetworkDual", "Primal", "Dual", "Concurrent"};

// The road, presolve on or off, scaling off (the harness's for this seed)
// or equilibrated.
using far_case = std::tuple<road, int, int>;

class FarOptimum : public ::testing::TestWithParam<far_case> {};

int run(ZLMENVptr env, ZLMLPptr lp, road how) {
    switch (how) {
        case road::sifting: return ZLMsiftopt(env, lp);
        case road::network_primal: return ZLMhybnetopt(env, lp, 'p');
        case road::network_dual: return ZLMhybnetopt(env, lp, 'd');
        case road::primal: return ZLMprimopt(env, lp);
        case road::dual: return ZLMdualopt(env, lp);
        case road::concurrent: return ZLMlpopt(env, lp);
    }
    return -1;
}

TEST_P(FarOptimum, EveryRoadAnswersTheOptimumNotARayThatBreaksARow) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    const auto [how, preind, scaind] = GetParam();
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
    ZLMsetintparam(env, ZLM_PARAM_SCAIND, scaind);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_ADVIND, 1);
    ZLMsetintparam(env, ZLM_PARAM_PREDUAL, 0);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, preind);
    if (how == road::concurrent) ZLMsetintparam(env, ZLM_PARAM_LPMETHOD, 6);
    const std::string path = "/tmp/zelmo_far_optimum_" + std::to_string(getpid()) + ".lp";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(kFarOptimum, f);
    std::fclose(f);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "far_optimum");
    ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    std::remove(path.c_str());
    ASSERT_EQ(run(env, lp, how), 0);
    // Without the mend sifting (presolve off, scaled or not) and the
    // network road's primal finish (unscaled, presolve on and off)
    // answered 2.
    ASSERT_EQ(ZLMgetstat(env, lp), ZLM_STAT_OPTIMAL);
    double obj = 0;
    ASSERT_EQ(ZLMgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, kOptimum, 1e-9 * std::fabs(kOptimum));
    // The point on the model as the caller holds it, its objective
    // recomputed from it.
    const lptest::lp_model_data model(env, lp);
    std::vector<double> x(model.n), c(model.n);
    ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, model.n - 1), 0);
    ASSERT_EQ(ZLMgetobj(env, lp, c.data(), 0, model.n - 1), 0);
    EXPECT_LE(model.row_violation(x), 1e-6);
    EXPECT_LE(model.bound_violation(x), 1e-6);
    double cx = 0;
    for (int j = 0; j < model.n; ++j) cx += c[j] * x[j];
    EXPECT_NEAR(cx, kOptimum, 1e-6 * std::fabs(kOptimum));
    // The optimum stands out along x8, held there by c25 alone.
    EXPECT_GT(x[7], 1e9);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

INSTANTIATE_TEST_SUITE_P(Roads, FarOptimum,
                         ::testing::Combine(::testing::Values(road::sifting, road::network_primal, road::network_dual,
                                                              road::primal, road::dual, road::concurrent),
                                            ::testing::Values(0, 1), ::testing::Values(-1, 0)),
                         [](const ::testing::TestParamInfo<far_case>& info) {
                             return std::string(kRoadName[static_cast<int>(std::get<0>(info.param))]) +
                                    (std::get<1>(info.param) != 0 ? "" : "NoPresolve") +
                                    (std::get<2>(info.param) < 0 ? "Unscaled" : "Scaled");
                         });

}  // namespace
}  // namespace zelmo::test
