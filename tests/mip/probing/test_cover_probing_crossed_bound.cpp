// A bound cover probing draws that passes the column's other bound by no
// more than the tolerance meets it there. On this random draw, read from its
// file with presolve on, x3 >= x8, x3 >= x9 and x8 + x9 >= 1 gave x3 >= 1
// where presolve's bound from 1e-7 x3 <= 1e-7 read 0.9999999984: the crossed
// pair made the root relaxation infeasible, and a draw whose optimum is
// -13.5 (x1..x6 = 1, 1, 1, 1, -1, 1) was called infeasible.
#include <gtest/gtest.h>

#include <string>

#include "mip/case_search.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

// Seed 2595 draw 196 as its file writes it: the maximum of the draw as
// implications over choice binaries, x6 = |x5| and x3 under an entry of
// 1e-7 beside one of 2.
constexpr const char* kKinds2595Draw196 = R"(\Problem name: drawn

Minimize
 obj: - 5 x1 - 5 x2 - 4 x3 - 3 x4 + 2 x5 + 3 x6 + [ 5 x1 ^2 ] / 2
Subject To
 c1: - 3 x1 + 2 x2 + 1e-7 x3 - x4 - 3 x5 - 3 x6  = -1.9999999
 c2: 1e-7 x3 + 2 x6  = 2.0000001
 c3: x5 <= -1
 c4: - x1 + 3 x4 - x5 >= 0
 c5: 3 x2 - 4 x4 - x5 >= 0
 c6: x7 + x8 + x9 >= 1
 i1: x4 = 0 -> - 4 x3  = -4
 i2: x7 = 1 -> - x1 + 3 x4 - x5 <= 0
 i3: x8 = 1 -> 3 x2 - 4 x4 - x5 <= 0
 i4: x9 = 1 -> x5 >= -1
Bounds
 0 <= x1 <= 1
-1 <= x2 <= 2
 0 <= x3 <= 4
 0 <= x4 <= 1
-100 <= x5 <= 100
      x6 Free
 0 <= x7 <= 1
 0 <= x8 <= 1
 0 <= x9 <= 1
Binaries
 x1 x4 x7 x8 x9
Generals
 x2
Pwl
 #0: x6 = x5 -1 (0, 0) 1
End
)";

TEST(CoverProbingCrossedBound, ABoundPastTheOtherByTheToleranceFixesTheColumnThere) {
    const std::string path = write_model_text("kinds_2595_196.lp", kKinds2595Draw196);
    // Presolve on, where the fault was: with presolve off the 1e-7 entry
    // lets x3 move to 4 within the tolerances, worth 12.
    for (const search_case c : {search_case{"presolve on", 1, 1}, search_case{"presolve on", 1, 3}}) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.threads) + " threads");
        const case_search run(c, path, "LP");
        // Without the mend: 103 (infeasible).
        expect_draw_optimum(run, -13.5, 1e-5);
    }
}

}  // namespace
}  // namespace zelmo::miptest
