// The barrier's "infeasible" is judged by residual products on the form it
// solved; on rows whose entries spread from 1e-12 to 1e5 they pointed at a
// ray the model does not have. On the first model below (unscaled; x11 is
// free and meets its rows only through entries of 1e-12, so x5 >= 5.8 and
// x6 = 8 x5 - 50.4 are the whole story) every barrier road answered
// infeasible, a model whose optimum is 215448.53; on the second (a free
// x12 and x24 along which the maximum grows without end) it answered
// infeasible as well. A barrier claim whose multipliers prove nothing on the
// caller's model now goes to the dual simplex, whose own claim is held to
// its certificate. With x5 <= 5 the first model has no point, and that
// claim still stands on every road. A crossover left without a verdict
// once its finishing runs and the ray's tries end (lp_random_roads 200164:
// the barrier on its best point, both simplex methods from the dual
// crossover's basis claiming a ray the rows refuse) is answered afresh by
// the dual simplex, where it had ended on its best point.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <iomanip>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lpopt/lp_model_check.hpp"
#include "lpopt/stalled_work_lp.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

constexpr const char* kOptimalModel = R"(Minimize
 obj: 119890.00199999998 x5 + 120013.47 x6 + 36 x10 - 9.999999999999998e-13 x11
Subject To
 c1:  - 9e-12 x5 + 1e-12 x11 >= -6.000000000007
 c21: 2 x5 - 1e-12 x11 >= 7.9999994000040004
 c27: - 40 x5 + 5 x6  = -252
Bounds
 4 <= x5 <= 10
      x6 >= -4
 4 <= x10 <= 10
      x11 Free
End
)";

constexpr const char* kUnboundedModel = R"(Maximize
 obj: - 0.005 x7 - 1.9999999999999998e-10 x12 + 19.92 x17
      - 20000.040036200004 x18 + 3 x24
Subject To
 c5:  - x7 - 3 x18 >= -8.00200009
 c7:  6e-10 x12 - 6e-10 x10 <= 1.2e-9
 c10: 4e-8 x18 - 6 x10  = 5.00000012
 c11: 4.9999999999999995e-11 x12 + x24 >= -4.9999999999
Bounds
      x7 Free
      x12 Free
-4 <= x17 <= -3
-4 <= x18 <= 3
      x10 >= -3
End
)";

// Presolve handing the barrier this model's dual, the same kind of verdict
// on the dual's rows came back as "infeasible or unbounded"; its optimum
// is 5482371.46 (the primal simplex stops at 5482370.89).
constexpr const char* kDualizedModel = R"(Maximize
 obj: 54046.0000000004 x1 + 3.045540012 x2 + 111.010999979 x3 + 1159.958 x4
      - 138000.000001 x5 + 1.5140000000000002e-8 x6 - 70 x7 - 507968 x8
      + 389997.00119999994 x9 - 4008.998600000001 x10 + 54001.993999959945 x11
      + 7 x12 - 4.995 x13 - 31891.012000000002 x14 + 6007.995 x15
      + 42001.00003 x16 + 48285 x17 - 0.943000015 x18 - 70.000000000005 x19
Subject To
 c1:  - 3 x2 + 50 x4 + x5 + 8 x12 - x14 - 0.000030000000000000004 x16 + x18
      >= 210.49002910000002
 c2:  - 2e-10 x1 - 6 x3 - 6.999999999999999e-11 x6 - 7 x7 - 70000 x9
      - 0.0007 x10 - 60 x14 - x15 >= -489987.00140000146
 c3:  9000 x1 + 2000 x5 - 8000 x8 + 2000 x10 + 9000 x11 - 6000 x14 + 1000 x15
      + 7000 x16 + 8000 x17  = 82000
 c4:  0.00009 x2 + 4 x3 + 200 x4 + 2 x5 + 6 x8 - 8e-12 x11 + 9 x17 - 9 x19
      <= 571.6502781
 c5:  - 0.003 x2 - 0.003 x3 + 0.007 x4 + 0.002 x14 - 0.009000000000000001 x18
      >= -5.961
 c6:  - 9e-7 x2 + 1e-7 x3 - 5e-7 x5 + 5e-7 x7 + 6e-7 x10 + 8e-7 x17 - x20
       = -0.0000014999999999999996
 c7:  5 x2 - 6 x18 >= 21
 c8:  0.000030000000000000004 x1 - 2 x6 + 5 x8 + 8 x10 + 3 x18
      <= 3.0002700000000004
 c9:  0.007 x3 - 0.005 x13 + 0.005 x15 >= -3.032
 c10: - 2e-12 x1 - x3 + 7 x11 + 4000 x14 <= 8.999999999982
 c11: 0.08 x1 - 0.08 x5 - 0.08 x7 + 0.05 x13 + 0.08 x15 - x21  = 0.88
 c12: - 0.003 x2 + 7000 x4 + 5 x6 - 3 x7 - 4 x10 <= 22215.47046
 c13: 9 x3 - 9 x7 + 0.0009000000000000001 x9 + 30 x17 - x22  = -170.9937
 c14: - 7e-8 x1 - 1e-9 x4 - 8 x6 + 1e-8 x10 - 2 x16 >= 37.999999387
 c15: - 8 x1 - x2 - 5 x3 + 9e-10 x6 + 5 x7 + 0.09 x10 - 8 x18
       = -21.820000004500002
 c16: - 6 x4 + 0.000001 x5 + 10000 x8 + 0.006 x9 + 9 x10 + 4 x17
      >= -40011.958003
 c17: 7 x5 + 4 x7 - 5 x12 + 7 x15 >= -46
 c18: x4 + 0.006 x9 - 4 x16 - 1e-7 x17  = 7.0420003
 c19: 8000 x10 >= 16000
 c20: - 7e-12 x10 + 3e-12 x16 + 3e-12 x18  = -2e-11
 c21: 10000 x2 - 8 x4 - 9 x8 + 2 x14 - 0.000009 x18 <= 31812.72000954
 c22: - 0.00009 x1 + 0.00001 x7 + 0.00001 x14 <= -0.0007800000000000001
 c23: - 30 x1 - 50 x2 - 20 x3 - 20 x4 + 30 x6 + 80 x8 + 90 x9 - 80 x10 - 40 x15
      >= -466.4
 c24: - 30000 x5 - 90000 x8 + 50000 x9 <= 832000
 c25: 8e-9 x11 + x13 + 1e-12 x19 >= -2.000000000004
 c26: - 0.009000000000000001 x2 + 0.002 x11 - 0.001 x18 >= -3.026
 c27: - 9 x1 + x11 + 3 x14 - 6 x15 + x17 + 3 x19 >= -109.08
 c28: 4e-9 x2 - 7.000000000000001e-9 x3 + 5e-9 x6 - 5e-9 x18 <= 2.000000034
 c29: 0.0000049999999999999996 x1 + 4 x2 + 4e-12 x6 + 0.00005 x10 - 8 x12
      >= -68.99985500002
 c30: - 0.004 x7 + 0.005 x8 + 0.004 x16 >= -2.036
 c31: - 3 x6 <= 17
 c32: 3 x5 - 3 x16  = -6
 c33: 27 x3 - 27 x7 + 0.0027 x9 + 90 x17 <= -502.721478
 c34: <= 1
 c35: x1 - 3 x5  = 18
Bounds
 2 <= x1 <= 9
-1 <= x2 <= 6
 -Inf <= x3 <= -3
      x4 = 3
-3 <= x5 <= 4
      x6 >= -5
      x7 Free
      x8 = -4
      x9 >= 4
 2 <= x10 <= 10
 0 <= x11 <= 1
 2 <= x12 <= 10
 0 <= x13 <= 6
      x14 = 0
 2 <= x15 <= 4
      x16 >= -4
-3 <= x17 <= 2
-4 <= x18 <= 3
      x19 >= -4
      x20 = 0
      x21 = 0
      x22 = 0
End
)";

// Presolve handing the barrier the dual, the primal crossover from its
// point ended its first phase "infeasible" with no certificate; the
// optimum is -39389.5945775 (-39389.5608 from the unpresolved roads, within
// the tolerances).
constexpr const char* kCrossoverModel = R"(Minimize
 obj: 41.0000000042 x1 - 16.2016 x2 - 0.0006000000000000001 x3
      + 0.19899999999999995 x4 + 35.199999980036004 x5 - 2 x6
      - 11.6999999982 x7 - 2385.000000000008 x8 + 28.1954 x9
      + 3.3000000054000003 x10 - 503.7 x11 + 16.000001703000002 x12
      - 16003.8599999952 x13 - 7
Subject To
 c1:  - x3 + 0.00006000000000000001 x7 + 7e-12 x12 + 2e-11 x13
      >= 1.0001800000679997
 c4:  - 60 x1 + 50 x3 - 70 x4 + 50 x8 + 90 x9 + 90 x10 + 40 x12  = 780
 c5:  5e-8 x3 - 4000 x7 - 6e-10 x9 - 0.000009 x12  = -12000.000036101801
 c6:  80000 x2 + 70000 x10 - x15  = 610000
 c11: 0.00009 x6 + 0.00001 x8 - 0.00005 x10 - 0.00007000000000000001 x11
      - 0.00006000000000000001 x12 <= -0.00081
 c14: - 90 x1 - 4 x10 - 4 x11  = 348
 c16: - 0.00030000000000000003 x3 - 6 x7 + 7 x8 + 1e-7 x12 - 8000 x13
      >= -16156.969393595999
 c20: - 8 x1 - 9e-12 x5 - 4 x6 - 6 x9 <= 33.999999999946
 c22: 90000 x2 + 1e-7 x10 - 10000 x11 + 9 x12 <= 450036.0000003
 c24: 0.08 x3 + 5 x7 - 4e-11 x8 + x9 - 0.08 x11 + 30 x12  = 137.83999999988
 c25: 8 x4 + 80 x5 + 0.000009 x8 + x11 + 60000 x12  = 240504.000027
 c29: - 0.0005 x4 + 0.0002 x9 >= -0.0009
Bounds
      x1 Free
 -Inf <= x2 <= 5
      x3 Free
      x4 >= 3
 5 <= x5 <= 6
      x6 = -5
      x7 = 3
-1 <= x9 <= 3
      x10 >= 3
 0 <= x11 <= 1
 4 <= x12 <= 12
 2 <= x13 <= 6
 0 <= x15 <= 2
End
)";

// The exact optimum of the first model: x5 = 5.8, x6 = -4, x10 = 4 and
// x11 = 3.6000006e12 at c21. A point that leaves x11 at 0 gives up 3.6 to
// a cost of 1e-12 that the optimality tolerance lets pass (215452.13).
constexpr double kOptimum = 215448.5315994;

enum class expect { optimal, infeasible, unbounded };

struct claim_case {
    const char* name;
    const char* model;
    bool cut_x5;  // x5 <= 5: the first model has no point
    expect truth;
    double lo = 0.0, hi = 0.0;  // where an optimum's value must lie
};

enum road_kind { kBarrierAlone, kCrossPrimal, kCrossDual, kMethodChoice };

struct road_case {
    const char* name;
    road_kind kind;
    int presolve;
    int predual = 0;  // 1: presolve hands the barrier the dual
};

int run_road(ZLMENVptr env, ZLMLPptr lp, road_kind kind) {
    switch (kind) {
        case kBarrierAlone: return ZLMbaropt(env, lp);
        case kCrossPrimal: return ZLMhybbaropt(env, lp, 'p');
        case kCrossDual: return ZLMhybbaropt(env, lp, 'd');
        default: return ZLMlpopt(env, lp);
    }
}

class BarrierInfeasibleClaim : public ::testing::TestWithParam<std::tuple<claim_case, road_case>> {};

TEST_P(BarrierInfeasibleClaim, StandsOnlyWithAProof) {
    const claim_case& c = std::get<0>(GetParam());
    const road_case& r = std::get<1>(GetParam());
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
    ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, r.presolve);
    ZLMsetintparam(env, ZLM_PARAM_PREDUAL, r.predual);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_LPMETHOD, r.kind == kMethodChoice ? ZLM_ALG_BARRIER : 0);
    const std::string path = "/tmp/zelmo_barrier_claim_" + std::to_string(getpid()) + ".lp";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(c.model, f);
    std::fclose(f);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "barrier_claim");
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    std::remove(path.c_str());
    if (c.cut_x5) {
        const int col = 0;
        const char side = 'U';
        const double bound = 5.0;
        ASSERT_EQ(ZLMchgbds(env, lp, 1, &col, &side, &bound), 0);
    }
    ASSERT_EQ(run_road(env, lp, r.kind), 0);
    const int stat = ZLMgetstat(env, lp);
    const lptest::lp_model_data data(env, lp);
    switch (c.truth) {
        case expect::optimal: {
            // Without the mend: status 3 or 4 from the barrier (method 4),
            // or 3 from its crossover (method 1). The run's best point
            // (the barrier alone on the dual of the first model) claims
            // nothing.
            ASSERT_NE(stat, ZLM_STAT_INFEASIBLE);
            ASSERT_NE(stat, ZLM_STAT_INForUNBD);
            ASSERT_NE(stat, ZLM_STAT_UNBOUNDED);
            if (stat == ZLM_STAT_NUM_BEST) break;
            ASSERT_EQ(stat, ZLM_STAT_OPTIMAL);
            std::vector<double> x(data.n), obj(data.n);
            ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, data.n - 1), 0);
            ASSERT_EQ(ZLMgetobj(env, lp, obj.data(), 0, data.n - 1), 0);
            EXPECT_LE(data.row_violation(x), 1e-6);
            EXPECT_LE(data.bound_violation(x), 1e-6);
            double cx = 0.0, objval = 0.0;
            ASSERT_EQ(ZLMgetobjoffset(env, lp, &cx), 0);
            for (int j = 0; j < data.n; ++j) cx += obj[j] * x[j];
            ASSERT_EQ(ZLMgetobjval(env, lp, &objval), 0);
            EXPECT_NEAR(objval, cx, 1e-6 * std::fabs(cx));
            EXPECT_GE(objval, c.lo) << std::setprecision(15) << objval;
            EXPECT_LE(objval, c.hi) << std::setprecision(15) << objval;
            break;
        }
        case expect::unbounded:
            // The model has points: any answer but "infeasible", and no
            // optimum (the barrier's status 3 without the mend).
            EXPECT_NE(stat, ZLM_STAT_INFEASIBLE);
            EXPECT_NE(stat, ZLM_STAT_OPTIMAL);
            break;
        case expect::infeasible:
            EXPECT_EQ(stat, ZLM_STAT_INFEASIBLE);
            if (stat == ZLM_STAT_INFEASIBLE && ZLMgetmethod(env, lp) == ZLM_ALG_DUAL)
                lptest::expect_dual_farkas_proves(env, lp);
            break;
    }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

INSTANTIATE_TEST_SUITE_P(
    Models, BarrierInfeasibleClaim,
    ::testing::Combine(::testing::Values(claim_case{"Optimal", kOptimalModel, false, expect::optimal,
                                                    kOptimum - 1e-3, kOptimum + 3.7},
                                         claim_case{"Dualized", kDualizedModel, false, expect::optimal,
                                                    5482370.8, 5482371.5},
                                         claim_case{"Crossover", kCrossoverModel, false, expect::optimal,
                                                    -39389.6, -39389.55},
                                         claim_case{"Unbounded", kUnboundedModel, false, expect::unbounded},
                                         claim_case{"NoPoint", kOptimalModel, true, expect::infeasible}),
                       ::testing::Values(road_case{"Alone", kBarrierAlone, 0}, road_case{"Primal", kCrossPrimal, 0},
                                         road_case{"Dual", kCrossDual, 0}, road_case{"Choice", kMethodChoice, 0},
                                         road_case{"AlonePresolved", kBarrierAlone, 1},
                                         road_case{"PrimalPresolved", kCrossPrimal, 1},
                                         road_case{"PrimalPredual", kCrossPrimal, 1, 1},
                                         road_case{"AlonePredual", kBarrierAlone, 1, 1})),
    [](const ::testing::TestParamInfo<std::tuple<claim_case, road_case>>& info) {
        return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
    });

TEST(BarrierCrossoverWithoutVerdict, TheDualRoadAnswersAfresh) {
    for (const char crossover : {'d', 'p'}) {
        SCOPED_TRACE(std::string("crossover ") + crossover);
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_NE(env, nullptr);
        ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
        ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1);
        ZLMsetintparam(env, ZLM_PARAM_PREIND, 1);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "crossover_without_verdict");
        ASSERT_NE(lp, nullptr);
        ASSERT_EQ(lptest::stalled::copy_model(env, lp), 0);
        ASSERT_EQ(ZLMhybbaropt(env, lp, crossover), 0);
        // Without the mend: status 6 at 8672.11 after the dual crossover.
        lptest::stalled::expect_optimum(env, lp);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}

}  // namespace
}  // namespace zelmo::test
