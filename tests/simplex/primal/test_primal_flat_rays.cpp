// A ray is a proof of unboundedness only when the objective falls along it
// by more than the optimality tolerance. After its first optimum the primal
// polishes at a reduced-cost tolerance of 1e-9; a recession direction whose
// cost is rounding (a model built with an optimum showed -1.02e-9 on one)
// then passed for an unbounded ray, and the run answered unbounded with no
// ray the query could find (1254). Here z can grow without limit at a cost
// of c per unit: within the tolerance the basis at z = 0 is the optimum,
// beyond it the problem is unbounded and the ray must hold on the model.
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

struct flat_ray_case {
    const char* cost;  // z's objective coefficient, as the file writes it
    bool unbounded;
};

std::string model_text(const char* cost) {
    return std::string("Minimize\n obj: x + y ") + cost +
           " z\nSubject To\n c1: x + y >= 1\n c2: z - x >= 0\nEnd\n";
}

TEST(PrimalFlatRays, ARayWithinTheOptimalityToleranceIsNoProofOfUnboundedness) {
    const flat_ray_case cases[] = {{"- 0.000000005", false}, {"- 0.00005", true}};
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_PREIND, 0), 0);
    const std::string path = "/tmp/zelmo_flat_ray_" + std::to_string(getpid()) + ".lp";
    for (const flat_ray_case& c : cases) {
        for (int method : {ZLM_ALG_PRIMAL, ZLM_ALG_DUAL}) {
            SCOPED_TRACE(std::string("cost ") + c.cost + (method == ZLM_ALG_PRIMAL ? ", primal" : ", dual"));
            std::FILE* f = std::fopen(path.c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fputs(model_text(c.cost).c_str(), f);
            std::fclose(f);
            ZLMLPptr lp = ZLMcreateprob(env, &status, "flat_ray");
            ASSERT_NE(lp, nullptr);
            ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
            std::remove(path.c_str());
            ASSERT_EQ(method == ZLM_ALG_PRIMAL ? ZLMprimopt(env, lp) : ZLMdualopt(env, lp), 0);
            const lptest::lp_model_data data(env, lp);
            std::vector<double> obj(data.n);
            ASSERT_EQ(ZLMgetobj(env, lp, obj.data(), 0, data.n - 1), 0);
            const int stat = ZLMgetstat(env, lp);
            if (c.unbounded) {
                ASSERT_EQ(stat, ZLM_STAT_UNBOUNDED);
                std::vector<double> ray(data.n);
                ASSERT_EQ(ZLMgetray(env, lp, ray.data()), 0);
                std::string why;
                EXPECT_TRUE(data.recedes(ray, obj, ZLMgetobjsen(env, lp), 1e-9, &why)) << why;
            } else {
                // Without the mend: status 2 and the ray query 1254.
                ASSERT_EQ(stat, ZLM_STAT_OPTIMAL);
                std::vector<double> x(data.n);
                ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, data.n - 1), 0);
                EXPECT_LE(data.row_violation(x), 1e-9);
                EXPECT_LE(data.bound_violation(x), 1e-9);
                double value = 0.0;
                ASSERT_EQ(ZLMgetobjval(env, lp, &value), 0);
                // The optimum 1, less what z's rounding-level cost may take.
                EXPECT_NEAR(value, 1.0, 1e-7);
            }
            ZLMfreeprob(env, &lp);
        }
    }
    ZLMcloseZELMO(&env);
}

// Unscaled, with rows 1e-6 and 3.5e5 apart in scale: the entering column's
// only entry on a bounded basic variable (the slack of c4) came out at
// 9e-12 against a largest entry of 0.075: below the ratio test's absolute
// floor of 1e-9, above rounding as the ray query counts it, and the
// primal answered
// unbounded on a model whose optimum is -9999714.2857 (the ray query found
// no ray: 1254). The column is refused instead, and the run goes on to the
// optimum.
constexpr const char* kFarScaledRows = R"(Minimize
 obj: - 5 x1 - 3 x2 + 2 x3
Subject To
 c1: 5000 x2 - 200 x3 >= 1
 c2: 0.012857142857142857 x1 - 0.035 x3 <= -5
 c3: - 83333.33333333333 x1 - 66666.66666666667 x2 + 350000 x3 <= 0
 c4: 0.000002 x1 + 6e-7 x2 <= 2
Bounds
 x3 Free
End
)";

TEST(PrimalFlatRays, AnUnscaledBoundBelowThePivotFloorIsNoRay) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1), 0);
    const std::string path = "/tmp/zelmo_far_rows_" + std::to_string(getpid()) + ".lp";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(kFarScaledRows, f);
    std::fclose(f);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "far_rows");
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    std::remove(path.c_str());
    ASSERT_EQ(ZLMprimopt(env, lp), 0);
    // Without the mend: status 2, and the ray query 1254.
    ASSERT_EQ(ZLMgetstat(env, lp), ZLM_STAT_OPTIMAL);
    const lptest::lp_model_data data(env, lp);
    std::vector<double> x(data.n);
    ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, data.n - 1), 0);
    EXPECT_LE(data.row_violation(x), 1e-6);
    EXPECT_LE(data.bound_violation(x), 1e-9);
    double value = 0.0;
    ASSERT_EQ(ZLMgetobjval(env, lp, &value), 0);
    EXPECT_NEAR(value, -9999714.2857142857, 1e-6 * 9999714.0);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

}  // namespace
}  // namespace zelmo::test
