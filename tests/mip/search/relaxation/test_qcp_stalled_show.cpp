// A cone barrier node value that the tight solves could not show is not
// shown again on the same relaxation at the same value.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "mip/case_search.hpp"
#include "mip/mip_answer_check.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

// Random MIQCP seed 10504 draw 27, maximised; its optimum is 4.093675416.
constexpr const char* kDraw27 = R"(Maximize
 obj: - 1.75 x1 - 0.375 x2 - 2.625 x3 - 2.5 x4
Subject To
 c1: 2.125 x2 >= -6.831656473491151
 c2: 1.875 x2 - 0.75 x3  = -5.596645390165332
 q1: 1.375 x3 + [ 2.625 x2 ^2 ] <= 21.936737234391686
 q2: [ 0.875 x1 ^2 + 0.75 x2 ^2 + 0.75 x3 ^2 + 0.875 x4 ^2 ]
     <= 7.691922981125984
Bounds
-1 <= x1 <= 1
-2.875 <= x2 <= -2.125
-0.25 <= x3 <= 1
-2.625 <= x4 <= 0.25
Generals
 x1
End
)";
constexpr double kOptimum27 = 4.093675416;

// Every root cut round solved the root again to the same loose value,
// within the barrier's tolerance of the cutoff, and showed it again at
// 1e-10 and 1e-9: both stalled each time (an iteration limit, then no
// progress), and the loose solve was run once more. Shown once, the value
// stands lowered by the barrier's margin in the later rounds as it did
// after each failed show. The answer is the same (checked on the model),
// and two runs still agree on their ticks.
TEST(QcpStalledShow, AValueTheTightSolvesCouldNotShowIsNotShownAgain) {
    const std::string path = write_model_text("qcp_stalled27.lp", kDraw27);
    for (const int threads : {1, 2}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        double ticks[2] = {0, 0};
        for (int r = 0; r < 2; ++r) {
            const case_search run({"draw 27", 1, threads}, [&](ZLMENVptr e) {
                ZLMsetintparam(e, ZLM_PARAM_MIQCPSTRAT, 1);
                return read_case_file(e, path, "LP");
            });
            ASSERT_TRUE(run.ok()) << run.stat;
            ASSERT_TRUE(run.optimal()) << run.stat;
            EXPECT_NEAR(run.objective, kOptimum27, 2e-9 * (1 + kOptimum27));
            const mip_answer a = mip_check_answer(run.env, run.lp, run.x);
            EXPECT_TRUE(a.ok) << a.fault;
            double bound = 0;
            ASSERT_EQ(ZLMgetbestobjval(run.env, run.lp, &bound), 0);
            // A maximisation's bound lies at or above its optimum.
            EXPECT_GE(bound, kOptimum27 - 2e-9 * (1 + kOptimum27)) << "a bound past the optimum";
            EXPECT_EQ(ZLMgetdettime(run.env, &ticks[r]), 0);
        }
        EXPECT_EQ(ticks[0], ticks[1]);
    }
}

}  // namespace
}  // namespace zelmo::miptest
