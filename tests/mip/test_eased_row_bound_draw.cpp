// A continuous bound drawn through a row before the indicators are
// rewritten is eased against rounding; eased by 1e-9 relative, x4's bound
// from c5 (entries of 2e4) stood at 4.5000000055 where the row allows 4.5 at
// x3 = 2, x6 = 1. Read from its file with presolve off, the root then fixed
// x4 at that bound, c5 missed its side by 1.1e-4 and the search ended
// infeasible on a draw whose optimum is -26. Eased by no more than a tenth
// of the feasibility tolerance in the row's units, the search proves -26 at
// one and three threads.
#include <gtest/gtest.h>

#include <string>

#include "mip/case_search.hpp"
#include "mip/kinds_draw_models.hpp"
#include "mip/mip_answer_check.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

constexpr double kOptimum = -26.0;

TEST(EasedRowBoundDraw, ABoundEasedThroughALargeEntryKeepsTheRowWithinItsTolerance) {
    const std::string path = write_model_text("eased_row_bound_draw.lp", kKinds2289Draw165);
    for (const search_case c : {search_case{"presolve off", 0, 1}, search_case{"presolve off", 0, 3},
                                search_case{"presolve on", 1, 1}, search_case{"presolve on", 1, 3}}) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.threads) + " threads");
        const case_search run(c, path, "LP");
        // Without the mend: 103 (infeasible) with presolve off.
        EXPECT_TRUE(run.optimal()) << run.stat;
        if (!run.optimal() || !run.ok()) continue;
        // The tolerances allow a little gain through c3's entry of 1e-7.
        EXPECT_LE(run.objective, kOptimum + 1e-5);
        EXPECT_GE(run.objective, kOptimum - 2.5);
        const mip_answer a = mip_check_answer(run.env, run.lp, run.x);
        EXPECT_TRUE(a.ok) << a.fault;
        // c5 over its own entries: 2e4 (x4 - x3 - 2 x6) <= 1e4.
        const double c5 = 20000 * (run.value("x4") - run.value("x3") - 2 * run.value("x6"));
        EXPECT_LE(c5, 10000 + 1e-5);
    }
}

}  // namespace
}  // namespace zelmo::miptest
