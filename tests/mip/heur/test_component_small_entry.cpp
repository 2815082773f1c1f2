// A block's sub-MIP is built without the rows that are redundant within the
// feasibility tolerance, so its optimum may miss one of them by less than
// the tolerance; fixed at the root, it can leave the rest of the block with
// no point at all. On this random draw, cuts and heuristics off and presolve
// on, the block {x2, x3} was solved without c3 to x2 = -2, x3 = 0 and fixed:
// c3 then asks x3 >= 3 and c2 x3 <= 1, the root relaxation was infeasible,
// and a draw whose optimum is 2 (x2 = -3) was called infeasible.
#include <gtest/gtest.h>

#include <string>

#include "mip/case_search.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

constexpr const char* kKinds2640Draw277 = R"(\Problem name: drawn

Minimize
 obj: - x1 - 2 x2 + 5 x3 + 2000000 x4 + x5 + x6 + [ 4 x1 ^2 ] / 2
Subject To
 c1: x1 - Rgc1  = -2
 c2: - 2 x2 - x3 >= 3
 c3: - x2 + 1e-7 x3 >= 2.0000003
 c4: - 2 x1 + 1000000 x4 - 4 x6 <= 18.5
Bounds
      x1 Free
-3 <= x2 <= -1
 0 <= x3 <= 6
 0 <= x4 <= 0.000001
-2 <= x5 <= 2
-20 <= x6 <= 20
 0 <= Rgc1 <= 4
Generals
 x1 x2
Pwl
 #0: x6 = x5 3 (-1, 1) -2
End
)";

TEST(ComponentSmallEntry, DrawSolvedWithCutsAndHeuristicsOff) {
    const std::string path = write_model_text("kinds_2640_277.lp", kKinds2640Draw277);
    for (const search_case& c : kDrawRoads) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.threads) + " threads");
        const case_search run(c, [&](ZLMENVptr env) {
            ZLMsetintparam(env, ZLM_PARAM_HEURFREQ, -1);
            ZLMsetintparam(env, ZLM_PARAM_RINSHEUR, -1);
            ZLMsetintparam(env, ZLM_PARAM_FPHEUR, -1);
            ZLMsetlongparam(env, ZLM_PARAM_CUTPASS, -1);
            return read_case_file(env, path, "LP");
        });
        // Without the mend, presolve on: 103 (infeasible) at 1 and 3 threads.
        // The tolerances may buy up to 2 (x2 = -2 with c3 missed by 3e-7).
        expect_draw_optimum(run, 2.0, 2.0 + 1e-5);
    }
}

}  // namespace
}  // namespace zelmo::miptest
