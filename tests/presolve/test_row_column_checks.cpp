// A column narrower than 1e-13 under a coefficient of some millions is no
// fixed column: fixed at its lower bound, it left a move of about 1e-7 in
// its rows' right-hand sides, and a row that then kept only an entry of
// 1e-7 bounded its last column by the quotient, the move times 1e7 off.
// The bound cut off the optimum (a worse point proved optimal) or crossed
// the other bound (a feasible relaxation called infeasible, which ended a
// MIP search on a worse incumbent).
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lpopt/lp_model_check.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

// x4 is pinned to 2e-6 within 6e-14; the row then allows x3 up to about
// 0.26, so x3 = -0.0833333 at its own bound is the optimum. With x4 fixed
// at its lower bound the row said x3 <= -0.917, and x3 ended at -0.25.
constexpr const char* kNarrowUnderLarge = R"(Minimize
 obj: - x3 + y
Subject To
 c4: 1e-7 x3 - 2000000 x4 <= -3.999999975
Bounds
 -0.25 <= x3 <= -0.0833333
 0.0000019999999416666217 <= x4 <= 0.0000020000000006194643
Binaries
 y
End
)";

// The random draw the fault was seen on (the replay of seed 1008, draw 127
// of bench/mip_random_kinds): probing pins x4 to 2e-6 within 6e-14 (i2
// with x6 = 0), and the root relaxation's presolve then found c4 a
// singleton in x3. Its optimum, by enumeration, is -19/12 at x1 = 1,
// x5 = 1, x9 = 1, x3 = -1/12, x7 = 5/6 (x4 = 2e-6); -0.75 at x3 = -0.25
// was proved optimal.
constexpr const char* kDraw = R"(Minimize
 obj: 4 x1 - x2 - 5 x3 - 5000000 x4 + 4 x5 - 3 x6 + [ 5 x2 ^2 ] / 2
Subject To
 c1: x1 + 2 x2 + 1e-7 x3 - 2 x5 - x6 + 3 x7 - Rgc1  = 0.5000060249999999
 c2: - 2 x1 - 4 x2 - 3000000 x4 + 2 x6 - 3 x7 >= -10.500005999999999
 c3: 4 x1 - 2 x2 - 3000000 x4 - 4 x7 <= -2.0000080000000002
 c4: 4 x2 + 1e-7 x3 - 2000000 x4 + 2 x6 <= -3.9999999750000006
 c5: x7 <= 1
 c6: 3 x4 + 4 x5 - 2 x6 - x7 >= 0
 c7: - x1 + 2 x3 + x4 + 2 x5 - x6 - x7 >= 0
 c8: x8 + x9 + x10 >= 1
 i1: x5 = 0 -> 3 x1 - 3 x4 >= -0.000005999999999950489
 i2: x6 = 0 -> 4 x1 - 2 x2 - 4 x4 - 2 x5  = 1.999992
 i3: x8 = 1 <-> 3 x4 + 4 x5 - 2 x6 - x7 <= 0
 i4: x9 = 1 <-> - x1 + 2 x3 + x4 + 2 x5 - x6 - x7 <= 0
 i5: x10 = 1 <-> x7 >= 1
Bounds
-1 <= x1 <= 2
 0 <= x2 <= 1
-1 <= x3 <= 4
 0 <= x4 <= 0.000004
 0 <= x5 <= 1
 0 <= x6 <= 1
      x7 Free
 0 <= x8 <= 1
 0 <= x9 <= 1
 0 <= x10 <= 1
 0 <= Rgc1 <= 4
Binaries
 x2 x5 x6 x8 x9 x10
Generals
 x1
End
)";

struct solved {
    int status = 0;
    double value = 0.0;
    std::vector<double> x;  // x1, x2, ... by name, as far as the model has them
};

// Reads the text, solves it on one thread with presolve as given and holds
// an optimum to the rows and bounds of the problem as read.
solved solve_text(const char* text, int preind) {
    solved out;
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    EXPECT_NE(env, nullptr);
    if (env == nullptr) return out;
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, preind);
    const std::string path = "/tmp/zelmo_narrow_column_" + std::to_string(getpid()) + ".lp";
    std::FILE* f = std::fopen(path.c_str(), "w");
    EXPECT_NE(f, nullptr);
    if (f != nullptr) {
        std::fputs(text, f);
        std::fclose(f);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "narrow");
        EXPECT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
        std::remove(path.c_str());
        EXPECT_EQ(ZLMmipopt(env, lp), 0);
        out.status = ZLMgetstat(env, lp);
        if (out.status == ZLMMIP_OPTIMAL) {
            EXPECT_EQ(ZLMgetobjval(env, lp, &out.value), 0);
            const lptest::lp_model_data data(env, lp);
            out.x.assign(static_cast<std::size_t>(data.n), 0.0);
            EXPECT_EQ(ZLMgetx(env, lp, out.x.data(), 0, data.n - 1), 0);
            EXPECT_LE(data.row_violation(out.x), 1e-6);
            EXPECT_LE(data.bound_violation(out.x), 1e-6);
            std::vector<double> named;
            int j = 0;
            for (int k = 1; ZLMgetcolindex(env, lp, ("x" + std::to_string(k)).c_str(), &j) == 0; ++k)
                named.push_back(out.x[static_cast<std::size_t>(j)]);
            out.x = named;
        }
        ZLMfreeprob(env, &lp);
    }
    ZLMcloseZELMO(&env);
    return out;
}

TEST(NarrowColumns, ANarrowColumnUnderALargeEntryKeepsTheOptimum) {
    for (int preind : {0, 1}) {
        // Without the mend, with presolve: 0.25 proved optimal.
        const solved s = solve_text(kNarrowUnderLarge, preind);
        ASSERT_EQ(s.status, ZLMMIP_OPTIMAL) << "presolve " << preind;
        EXPECT_NEAR(s.value, 0.0833333, 1e-6) << "presolve " << preind;
    }
}

TEST(NarrowColumns, TheDrawEndsAtItsOptimum) {
    // Without the mend, with presolve: -0.75 proved optimal.
    const solved s = solve_text(kDraw, 1);
    ASSERT_EQ(s.status, ZLMMIP_OPTIMAL);
    EXPECT_NEAR(s.value, -19.0 / 12.0, 1e-5);
    ASSERT_GE(s.x.size(), 10u);
    const std::vector<double>& x = s.x;
    // The objective over the point, apart from the solver's figure.
    const double value = 4 * x[0] - x[1] - 5 * x[2] - 5e6 * x[3] + 4 * x[4] - 3 * x[5] + 2.5 * x[1] * x[1];
    EXPECT_NEAR(value, -19.0 / 12.0, 1e-5);
    // The indicators, with their triggers as the point sets them.
    EXPECT_NEAR(x[5], 0.0, 1e-9);
    EXPECT_NEAR(4 * x[0] - 2 * x[1] - 4 * x[3] - 2 * x[4], 1.999992, 1e-6);  // i2
    EXPECT_NEAR(x[8], 1.0, 1e-9);  // x9
    EXPECT_LE(-x[0] + 2 * x[2] + x[3] + 2 * x[4] - x[5] - x[6], 1e-6);  // i4
}

}  // namespace
}  // namespace zelmo::test
