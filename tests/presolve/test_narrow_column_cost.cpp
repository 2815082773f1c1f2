// A column narrowed to a width of 5e-14 is no fixed column while that width
// is worth units of objective. On this random draw presolve fixes x1 = 1 and
// x5 = 0, and c4 leaves 1e-7 x3 + 2e6 x4 = 1e-7, x4 in [0, 5e-14]; x3, a
// free singleton there, is solved from c4 (x3 = 1 - 2e13 x4), which moves its
// cost 3 onto x4 as -6e13. Fixed at its lower bound 0, or fixed at 5e-14 but
// read back at its bound 0, x4 left x3 = 1 and presolve proved 2 where the
// optimum is -0.99999995 (x3 = 0, x4 = 5e-14).
#include <gtest/gtest.h>

#include <string>

#include "mip/case_search.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

// Seed 2989 draw 208: x5 semi-integer, x4 of range 3e-6 under entries of
// 1e6 beside entries of 1e-7.
constexpr const char* kKinds2989Draw208 = R"(\Problem name: drawn

Minimize
 obj: - x1 + x2 + 3 x3 + 1000000 x4 + 2 x5
Subject To
 c1: - 4 x1 - 2 x3 - 4000000 x4 + 2 x5 >= -8
 c2: - 2 x1 + x3 + 1e-7 x4 >= -2
 c3: 2 x1 + x2 + 3000000 x4 - x5 <= 6
 c4: - 2 x1 + 1e-7 x3 + 2000000 x4 + 2 x5  = -1.9999999
Bounds
 0 <= x1 <= 1
 0 <= x2 <= 3
 0 <= x3 <= 2
 0 <= x4 <= 0.000003
 1 <= x5 <= 2
Binaries
 x1
Generals
 x2 x5
Semi-Continuous
 x5
End
)";

TEST(NarrowColumnCost, AWidthWorthUnitsOfObjectiveIsNotFixedAtItsLowerBound) {
    const std::string path = write_model_text("kinds_2989_208.lp", kKinds2989Draw208);
    for (const search_case& c : kDrawRoads) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.threads) + " threads");
        const case_search run(c, path, "LP");
        // Without the mend, presolve on: 2 proved optimal at 1 and 3 threads.
        // The tolerances may buy up to -1 (x4 = 0, c4 missed by 1e-7).
        expect_draw_optimum(run, -0.99999995, 1e-5);
    }
}

}  // namespace
}  // namespace zelmo::miptest
