// The cone record reads a square member as a multiple of another column only
// through an equality. On this draw the primal presolve (the SOS fixing x6
// and x7 at zero, probing, the bounds propagation gives the quadratic row)
// left c1 as x1 + x2 >= 0, the binary x2 in it alone; the record took x2 for
// a copy of x1 through that inequality, so q1 read 3 x1^2 - 3 x1 where it
// holds 2 x1^2 + x2^2 - 3 x1. Node propagation at x1 = 1 then raised x3 to
// 0.0625 (the bound x1 = 0 gives), the cutoff closed the node, and the
// search proved 6.3125 optimal where 6.0625 holds.
#include <gtest/gtest.h>

#include <string>

#include "mip/case_search.hpp"
#include "mip/mip_answer_check.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

// Random MIPs of every kind, seed 2032 draw 99, as its LP file reads.
constexpr const char* kDraw = R"(Minimize
 obj: x1 + 3 x2 + 5 x3 + x4 + x6 - x7
Subject To
 c1: 4 x1 + 2 x2 + 4 x6 + x7 >= -3
 c2: x5 - 2 x7 - Rgc2  = 1.75
 q1: - 3 x1 - 4 x3 - 2 x4 - 3 x5 + x6 - 2 x7 + [ 2 x1 ^2 + 0 x2 * x1 + x2 ^2 ]
     <= -27.25
Bounds
-2 <= x1 <= 1
 0 <= x2 <= 1
-1 <= x3 <= 4
-1 <= x4 <= 6
 0 <= x5 <= 5
 0 <= x6 <= 4
 0 <= x7 <= 2
 0 <= Rgc2 <= 4
Binaries
 x2
Generals
 x1
SOS
 s1: S1 ::  x5 : 1  x6 : 2  x7 : 3
End
)";

// The enumeration's optimum: x = 1 0 -0.1875 6 5 0 0.
constexpr double kOptimum = 6.0625;

TEST(ConeMemberDraw, AnInequalityDoesNotMakeAMemberACopy) {
    const std::string path = write_model_text("cone_member_draw.lp", kDraw);
    struct reduce_case {
        search_case run;
        int reduce;
    };
    const reduce_case cases[] = {
        {{"primal reductions only, 1 thread", 1, 1}, 1},  // without the mend: 6.3125
        {{"primal reductions only, 3 threads", 1, 3}, 1},  // without the mend: 6.3125
        {{"all reductions, 1 thread", 1, 1}, 3},           // without the mend: 6.3125
        {{"dual reductions only, 1 thread", 1, 1}, 2},
        {{"presolve off, 1 thread", 0, 1}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.run.name);
        const case_search run(c.run, [&](ZLMENVptr env) {
            ZLMsetintparam(env, ZLM_PARAM_REDUCE, c.reduce);
            return read_case_file(env, path, "LP");
        });
        ASSERT_TRUE(run.ok()) << run.stat;
        EXPECT_TRUE(run.optimal()) << run.stat;
        EXPECT_NEAR(run.objective, kOptimum, 1e-6);
        const mip_answer a = mip_check_answer(run.env, run.lp, run.x);
        EXPECT_TRUE(a.ok) << a.fault;
        auto at = [&](const char* name) { return run.value(name); };
        const double x1 = at("x1"), x2 = at("x2"), x3 = at("x3"), x4 = at("x4"), x5 = at("x5"), x6 = at("x6"),
                     x7 = at("x7");
        // The rows and the set checked here against the model as written.
        EXPECT_GE(4 * x1 + 2 * x2 + 4 * x6 + x7, -3 - 1e-6);
        EXPECT_LE(-3 * x1 - 4 * x3 - 2 * x4 - 3 * x5 + x6 - 2 * x7 + 2 * x1 * x1 + x2 * x2, -27.25 + 1e-5);
        const int nonzero = (x5 > 1e-6) + (x6 > 1e-6) + (x7 > 1e-6);
        EXPECT_LE(nonzero, 1);
        EXPECT_NEAR(x1 + 3 * x2 + 5 * x3 + x4 + x6 - x7, run.objective, 1e-6);
    }
}

}  // namespace
}  // namespace zelmo::miptest
