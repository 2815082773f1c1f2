// The barrier's "infeasible or unbounded" verdict on a QP is held to a
// primal ray. On this maximised QP (optimum 2.595681101, x of size 1.4)
// the complementarity fell far below the gap while the dual residual
// still halved every iteration; the residual product read that as a
// point growing along a ray, and every barrier road answered status 4.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/lp_test_util.hpp"
#include "lpopt/lp_model_check.hpp"
#include "zelmo/zelmo.h"

namespace {

constexpr const char* kModel = R"(Maximize
 obj: 1.5 x1 - 2 x2 - 1.875 x3 - 0.75 x4 + 2 x5 + [ - 1.015625 x1 ^2
      - 2.84375 x1 * x5 - 4.3125 x2 ^2 - 3.5 x2 * x5 - 3.890625 x5 ^2 ] / 2
Subject To
 c1: - 0.125 x3 + 1.125 x4 - 0.75 x5 <= -3.4270482226018055
 c2: - 1.875 x1 - 1.125 x3 + x4 - x5 <= -6.005239614898527
 c3: - 2.375 x3 - 2.25 x5 <= 1.2801162682950635
Bounds
      x1 Free
      x2 >= 0.125
      x3 = 0.25
      x4 = -3
-1 <= x5 <= 0.875
End
)";

class BarrierQpRayVerdict : public lptest::env_lp_test {
protected:
    void read_model() {
        const std::string file = testing::TempDir() + "barrier_qp_ray_verdict.lp";
        if (FILE* f = std::fopen(file.c_str(), "w")) {
            std::fputs(kModel, f);
            std::fclose(f);
        }
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, file.c_str(), "LP"), 0);
        std::remove(file.c_str());
    }
};

TEST_F(BarrierQpRayVerdict, ABoundedPointWithAFallingResidualIsNoRay) {
    struct road {
        const char* name;
        int crossover, presolve, threads;
    };
    const road roads[] = {{"no crossover", -1, 1, 1}, {"no crossover, no presolve", -1, 0, 1},
                          {"no crossover, 2 threads", -1, 1, 2}, {"crossover", 0, 1, 1}};
    for (const road& r : roads) {
        SCOPED_TRACE(r.name);
        ZLMfreeprob(env_, &lp_);
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, "ray");
        read_model();
        ZLMsetintparam(env_, ZLM_PARAM_BARCROSSALG, r.crossover);
        ZLMsetintparam(env_, ZLM_PARAM_PREIND, r.presolve);
        ZLMsetintparam(env_, ZLM_PARAM_THREADS, r.threads);
        ASSERT_EQ(ZLMbaropt(env_, lp_), 0);
        ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        double z = 0.0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
        EXPECT_NEAR(z, 2.595681101, 1e-6);
        // The point on the model as read, and its objective from x.
        const lptest::lp_model_data data(env_, lp_);
        std::vector<double> x(data.n);
        ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, data.n - 1), 0);
        EXPECT_LE(data.row_violation(x), 1e-6);
        EXPECT_LE(data.bound_violation(x), 1e-6);
        const double x1 = x[0], x2 = x[1], x3 = x[2], x4 = x[3], x5 = x[4];
        const double recomputed = 1.5 * x1 - 2 * x2 - 1.875 * x3 - 0.75 * x4 + 2 * x5 -
                                  0.5 * (1.015625 * x1 * x1 + 2.84375 * x1 * x5 + 4.3125 * x2 * x2 +
                                         3.5 * x2 * x5 + 3.890625 * x5 * x5);
        EXPECT_NEAR(recomputed, z, 1e-6);
    }
}

}  // namespace
