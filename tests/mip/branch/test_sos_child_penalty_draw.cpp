// A set child's bound priced on the node's own basis. With cuts and
// heuristics off the node x1 <= 0 of this draw was solved to a point off
// its fixed binary (x1 at 0.7, inside the scaled tolerance of a column
// scaled by 2^-20), the set trials re-solved its LP to the optimum, and the
// piecewise set's left child then took 3 x 0.35 = 1.05 as its rise: the
// rate of the basis the trials left, where its member is basic at 0, times
// the member's value at the node's older point. The child held the optimum
// -22.5 and left the tree when -22.13 came in, and -22.13 was proved
// optimal. Priced on the basis's own values the rise is 0 and the search
// proves -22.5 at one and three threads, the same way each time.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip/case_search.hpp"
#include "mip/kinds_draw_models.hpp"
#include "mip/mip_answer_check.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

// The enumeration's optimum, x = 0 2 -2 2 -1 1e-13 0 0 3.4999999 4 -5.
constexpr double kOptimum = -22.5000004;

// The piecewise function of the draw: slope -4/3 up to (3, 0), then through
// (4, -5), then slope 1.
double pwl(double t) {
    if (t <= 3) return -4.0 / 3.0 * (t - 3);
    if (t <= 4) return -5.0 * (t - 3);
    return -5.0 + (t - 4);
}

struct run_result {
    int stat = 0;
    double objective = NAN, ticks = NAN;
    long long nodes = -1;
};

TEST(SosChildPenaltyDraw, ASetChildIsBoundedOnTheBasisItsRateIsReadFrom) {
    const std::string path = write_model_text("sos_child_penalty_draw.lp", kKinds2038Draw229);
    for (int threads : {3, 1}) {
        run_result first;
        for (int repeat = 0; repeat < 2; ++repeat) {
            SCOPED_TRACE(std::to_string(threads) + " threads, run " + std::to_string(repeat + 1));
            const search_case c{"cuts and heuristics off", 1, threads};
            const case_search run(c, [&](ZLMENVptr env) {
                ZLMsetintparam(env, ZLM_PARAM_HEURFREQ, -1);
                ZLMsetintparam(env, ZLM_PARAM_RINSHEUR, -1);
                ZLMsetintparam(env, ZLM_PARAM_FPHEUR, -1);
                ZLMsetintparam(env, ZLM_PARAM_CUTPASS, -1);
                return read_case_file(env, path, "LP");
            });
            ASSERT_TRUE(run.ok()) << run.stat;
            EXPECT_TRUE(run.optimal()) << run.stat;
            // Without the mend: -22.133334 at three threads.
            EXPECT_NEAR(run.objective, kOptimum, 1e-5);
            const mip_answer a = mip_check_answer(run.env, run.lp, run.x);
            EXPECT_TRUE(a.ok) << a.fault;
            // The set and the piecewise function, which the row check leaves.
            const double x7 = run.value("x7"), x8 = run.value("x8"), x9 = run.value("x9");
            const int nonzero = (std::fabs(x7) > 1e-6) + (std::fabs(x8) > 1e-6) + (std::fabs(x9) > 1e-6);
            EXPECT_LE(nonzero, 1) << x7 << " " << x8 << " " << x9;
            EXPECT_NEAR(run.value("x11"), pwl(run.value("x10")), 1e-5);
            run_result r;
            r.stat = run.stat;
            r.objective = run.objective;
            r.nodes = ZLMgetnodecnt(run.env, run.lp);
            ZLMgetdettime(run.env, &r.ticks);
            if (repeat == 0) {
                first = r;
            } else {
                EXPECT_EQ(r.stat, first.stat);
                EXPECT_EQ(r.objective, first.objective);
                EXPECT_EQ(r.nodes, first.nodes);
                EXPECT_EQ(r.ticks, first.ticks);
            }
        }
    }
}

}  // namespace
}  // namespace zelmo::miptest
