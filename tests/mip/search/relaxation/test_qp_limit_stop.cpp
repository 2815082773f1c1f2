// The QP simplex's stop at the objective limit is no proof, past the limit
// either: at the root of this random draw, read from its file with presolve
// off, the dual QP simplex stopped at -18.5, the value of a feasible point
// that is not the relaxation's optimum, past the cutoff -18.5 a first
// incumbent gave, and -18.5 was proved optimal where the relaxation's optimum
// and the draw's is -21.5 (x2 = -1, x4 = 5, x6 = 1). The stop is solved again
// with the limits put aside.
#include <gtest/gtest.h>

#include <string>

#include "mip/case_search.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

// Seed 2601 draw 267, its LP file: a quadratic objective over the integer
// x2, a semi-integer x6 and x5 of range 4e-6 under entries of 1e6.
constexpr const char* kKinds2601Draw267 = R"(\Problem name: drawn

Minimize
 obj: 3 x1 + 4 x2 + x3 - 3 x4 + 1000000 x5 - 3 x6 + [ x2 ^2 ] / 2
Subject To
 c1: - x1 - x2 + 3 x3 + x6 <= 2
 c2: 1e-7 x3 + 4 x4 + 1000000 x5 - Rgc2  = 16
Bounds
 0 <= x1 <= 1
-3 <= x2 <= -1
 0 <= x3 <= 6
-2 <= x4 <= 5
 0 <= x5 <= 0.000004
 1 <= x6 <= 2
 0 <= Rgc2 <= 4
Binaries
 x1
Generals
 x2 x6
Semi-Continuous
 x6
End
)";

TEST(QpLimitStop, AStopPastTheCutoffIsSolvedAgainBeforeItClosesTheNode) {
    const std::string path = write_model_text("kinds_2601_267.lp", kKinds2601Draw267);
    for (const search_case& c : kDrawRoads) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.threads) + " threads");
        const case_search run(c, path, "LP");
        // Without the mend, presolve off: -18.5 proved optimal.
        expect_draw_optimum(run, -21.5, 1e-5);
    }
}

}  // namespace
}  // namespace zelmo::miptest
