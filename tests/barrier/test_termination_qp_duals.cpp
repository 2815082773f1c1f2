// The barrier calls a QP optimal only on duals the point meets now. On
// this QP (optimum -1.006059392 inside both bounds, x2 free) the separable
// form met its dual residual to 1.8e-10 at its second iteration and to
// 2.9e-3 at its third: the regularised step of the free columns moved it,
// which a linear objective's exact steps never do. The flag that
// remembered the first had every barrier road (presolve on and off, one
// and two threads, with crossover, which kept the point) stop a step
// later with 1.7e-5 left in x2's reduced cost.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/lp_test_util.hpp"
#include "zelmo/zelmo.h"

namespace {

constexpr const char* kModel = R"(Minimize
 obj: 1.75 x1 + 1.75 x2 + [ 1.90625 x1 ^2 + 1.59375 x1 * x2 + 2.890625 x2 ^2
      ] / 2
Subject To
 c1: 2.875 x1 <= 0.31220943730842243
Bounds
 -Inf <= x1 <= 1
      x2 Free
End
)";

class BarrierQpDualsNow : public lptest::env_lp_test {
protected:
    void read_model() {
        const std::string file = testing::TempDir() + "barrier_qp_duals_now.lp";
        if (FILE* f = std::fopen(file.c_str(), "w")) {
            std::fputs(kModel, f);
            std::fclose(f);
        }
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, file.c_str(), "LP"), 0);
        std::remove(file.c_str());
    }
};

TEST_F(BarrierQpDualsNow, AnOptimumMeetsItsDualsAtTheEnd) {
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
        lp_ = ZLMcreateprob(env_, &st, "duals_now");
        read_model();
        ZLMsetintparam(env_, ZLM_PARAM_BARCROSSALG, r.crossover);
        ZLMsetintparam(env_, ZLM_PARAM_PREIND, r.presolve);
        ZLMsetintparam(env_, ZLM_PARAM_THREADS, r.threads);
        ASSERT_EQ(ZLMbaropt(env_, lp_), 0);
        ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        double z = 0.0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
        EXPECT_NEAR(z, -1.006059392, 1e-8);
        std::vector<double> x(2), dj(2);
        ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, 1), 0);
        ASSERT_EQ(ZLMgetdj(env_, lp_, dj.data(), 0, 1), 0);
        // Both sides are slack at the optimum: the gradient vanishes there,
        // and so does each reduced cost. Without the mend x2's is 1.7e-5.
        const double g1 = 1.75 + 1.90625 * x[0] + 0.796875 * x[1];
        const double g2 = 1.75 + 0.796875 * x[0] + 2.890625 * x[1];
        EXPECT_LE(std::fabs(g1), 1e-6);
        EXPECT_LE(std::fabs(g2), 1e-6);
        EXPECT_LE(std::fabs(dj[0]), 1e-6);
        EXPECT_LE(std::fabs(dj[1]), 1e-6);
    }
}

}  // namespace
