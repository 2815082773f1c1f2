// A feasibility pump's phase-2 problem of a drawn MIQP (ten columns, a
// semi-continuous column's two linking rows, the pump's two distance rows,
// entries up to 4e6). Both QP simplex methods went round a cycle of four
// pivots at a constant objective: two lost feasibility by a hair (phase 1)
// and two won it back (phase 2). Every change of phase restarted the
// progress monitor's window, so it never perturbed them apart, and the
// solve ran to any time limit (a million iterations in three seconds).
// Changes of phase that bring phase 2 back no better are now counted; too
// many stall the method, the other one takes over from the basis reached,
// and the run ends with a status of its own well within a small tick
// limit. An optimum, when one is claimed, is the barrier's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "zelmo/zelmo.h"

namespace {

constexpr const char* kModel = R"(Minimize
 obj: - x1 - x2 - SCBV_x10 + x43 + [ 4 x1 ^2 + 4 x2 ^2 ] / 2
Subject To
 c1:       - x2 - 3 x3 - x4 + 1000000 x5 + 3 x6 + x7 + 2 x8  = -3.5
 c2:       2 x1 + 2 x2 - x3 - 3 x4 + 4000000 x5 + 4 x6 + x10 <= -23.5
 c3:       2 x3 + 3 x4 + 1000000 x5 + 3 x7 >= 16
 c4:       - 2 x2 + 2 x4 - x7 - 4 x8 + 3 x10  = 12
 SCLB_x10: x10 - SCBV_x10 >= 0
 SCUB_x10: x10 - 2 SCBV_x10 <= 0
 c69:      x10 - x43 <= 1
 c70:      - x10 - x43 <= -1
Bounds
-3 <= x1 <= -1
-3 <= x2 <= -1
-0.5000000000000013 <= x3 <= 2
 3.1666666624998223 <= x4 <= 6
 0 <= x5 <= 0.0000021260000021251973
 0 <= x6 <= 2.125000003125197
 0 <= x7 <= 5
 0 <= x8 <= 3.000000004000128
 0 <= x10 <= 2
 0 <= SCBV_x10 <= 1
End
)";
// The barrier's optimum.
constexpr double kOptimum = 7.995;

TEST(QpPhaseFlipCycle, EitherMethodEndsWithinASmallTickLimit) {
    const std::string file = testing::TempDir() + "qp_phase_flip_cycle.lp";
    if (FILE* f = std::fopen(file.c_str(), "w")) {
        std::fputs(kModel, f);
        std::fclose(f);
    }
    for (const bool dual : {false, true}) {
        SCOPED_TRACE(dual ? "dual" : "primal");
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        // The stalled run ends in about 8,000 iterations of both methods.
        ZLMsetdblparam(env, ZLM_PARAM_DETTILIM, 1000);
        ZLMsetdblparam(env, ZLM_PARAM_TILIM, 60);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "pump_qp");
        ASSERT_EQ(ZLMreadcopyprob(env, lp, file.c_str(), "LP"), 0);
        ASSERT_EQ(dual ? ZLMdualopt(env, lp) : ZLMprimopt(env, lp), 0);
        const int stat = ZLMgetstat(env, lp);
        EXPECT_NE(stat, ZLM_STAT_ABORT_DETTIME_LIM);
        EXPECT_NE(stat, ZLM_STAT_ABORT_TIME_LIM);
        EXPECT_NE(stat, ZLM_STAT_ABORT_IT_LIM);
        if (stat == ZLM_STAT_OPTIMAL) {
            double z = 0;
            ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
            EXPECT_NEAR(z, kOptimum, 1e-6 * kOptimum);
        }
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
    std::remove(file.c_str());
}

}  // namespace
