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
// claim still stands on every road.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lpopt/lp_model_check.hpp"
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
};

enum road_kind { kBarrierAlone, kCrossPrimal, kCrossDual, kMethodChoice };

struct road_case {
    const char* name;
    road_kind kind;
    int presolve;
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
            // Without the mend: status 3 from the barrier (method 4).
            ASSERT_EQ(stat, ZLM_STAT_OPTIMAL);
            std::vector<double> x(data.n), obj(data.n);
            ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, data.n - 1), 0);
            ASSERT_EQ(ZLMgetobj(env, lp, obj.data(), 0, data.n - 1), 0);
            EXPECT_LE(data.row_violation(x), 1e-6);
            EXPECT_LE(data.bound_violation(x), 1e-6);
            double cx = 0.0, objval = 0.0;
            for (int j = 0; j < data.n; ++j) cx += obj[j] * x[j];
            ASSERT_EQ(ZLMgetobjval(env, lp, &objval), 0);
            EXPECT_NEAR(objval, cx, 1e-6 * std::fabs(cx));
            EXPECT_GE(objval, kOptimum - 1e-3);
            EXPECT_LE(objval, kOptimum + 3.7);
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
    ::testing::Combine(::testing::Values(claim_case{"Optimal", kOptimalModel, false, expect::optimal},
                                         claim_case{"Unbounded", kUnboundedModel, false, expect::unbounded},
                                         claim_case{"NoPoint", kOptimalModel, true, expect::infeasible}),
                       ::testing::Values(road_case{"Alone", kBarrierAlone, 0}, road_case{"Primal", kCrossPrimal, 0},
                                         road_case{"Dual", kCrossDual, 0}, road_case{"Choice", kMethodChoice, 0},
                                         road_case{"AlonePresolved", kBarrierAlone, 1},
                                         road_case{"PrimalPresolved", kCrossPrimal, 1})),
    [](const ::testing::TestParamInfo<std::tuple<claim_case, road_case>>& info) {
        return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
    });

}  // namespace
}  // namespace zelmo::test
