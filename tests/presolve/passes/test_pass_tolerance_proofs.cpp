// Presolve's verdicts of infeasibility are proofs: the bounds and rows it
// reasons from hold to the feasibility tolerance only, so a row's miss must
// stand above what that tolerance, times the entries involved, can move it.
// Each model below is feasible (the optimum comes from the simplex without
// presolve), badly scaled, and was called infeasible by presolve: a row
// tight at its bounds whose entries reach 1e5 (a bound 1e-9 off moved it by
// 1e-4), and implied bounds through an entry of 7e-6 that crossed by
// tolerance-sized differences.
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

// A row tight at its bounds, entries near 1e5 (forcing-row proof).
constexpr const char* kForcedAtBounds = R"(Maximize
 obj: 799.976000008 x1 + 792.0003 x2 + 239971.800000001 x3 + 4.0000012 x4
      + 4.035399999999999 x5 + 1.027999995 x6 - 3198.988 x7 + 2391.984014 x8
      - 271700 x9 + 54884.000999992 x10 + 2095.0000018 x11 - 900 x12
      - 12.998799994009 x13 + 637.9999982 x14 - 3199.0366 x15 + 209991.964 x16
      - 15.999997309000001 x17 - 1602.952000016 x18 - 33
Subject To
 c6:  - 2e-9 x1 + 4 x2 + 4e-9 x18  = -3.999999992
 c13: 0.9 x2 - 0.6000000000000001 x3 + 0.5 x13 - 0.9 x15 >= -3.2
 c22: - 100 x9 + 900 x10 - 700 x11 + 300 x12 - 200 x14 >= 6768
 c24: 6 x1 + 0.00030000000000000003 x2 + 8e-12 x3 - 0.0006000000000000001 x5
      + x6 + 0.001 x10 - 9e-12 x13 - 12 x18  = -28.99430000001
 c26: 80000 x3 - 90000 x9 + 20000 x10 + 70000 x16 <= -340000
 c29: 0.04 x4 - 0.01 x7 + 0.08 x14 <= 3.82
 c35: 2 x6 - x10  = -13
Bounds
      x1 >= -4
      x2 = -1
      x3 >= 1
      x4 >= -5
-5 <= x5 <= -4
      x6 >= -5
-2 <= x7 <= 6
-4 <= x8 <= 3
 0 <= x9 <= 3
      x10 >= 3
      x11 >= -4
 4 <= x12 <= 6
      x13 = 2
      x14 = -1
 3 <= x15 <= 7
      x16 >= -3
      x17 >= -3
End
)";

// Implied bounds through an entry of 7e-6 (implied-bounds proof).
constexpr const char* kImpliedCross = R"(Maximize
 obj: 799.976000008 x1 + 792.0003 x2 + 239971.800000001 x3 + 4.0000012 x4
      + 4.035399999999999 x5 + 1.027999995 x6 - 3198.988 x7 + 2391.984014 x8
      - 271700 x9 + 54884.000999992 x10 + 2095.0000018 x11 - 900 x12
      - 12.998799994009 x13 + 637.9999982 x14 - 3199.0366 x15 + 209991.964 x16
      - 15.999997309000001 x17 - 1602.952000016 x18 - 33
Subject To
 c6:  - 2e-9 x1 + 4 x2 + 4e-9 x18  = -3.999999992
 c13: 0.9 x2 - 0.6000000000000001 x3 + 0.5 x13 - 0.9 x15 >= -3.2
 c22: - 100 x9 + 900 x10 - 700 x11 + 300 x12 - 200 x14 >= 6768
 c23: 6 x9 - 8e-8 x10 + 8e-8 x11 >= 17.99999944
 c24: 6 x1 + 0.00030000000000000003 x2 + 8e-12 x3 - 0.0006000000000000001 x5
      + x6 + 0.001 x10 - 9e-12 x13 - 12 x18  = -28.99430000001
 c26: 80000 x3 - 90000 x9 + 20000 x10 + 70000 x16 <= -340000
 c29: 0.04 x4 - 0.01 x7 + 0.08 x14 <= 3.82
 c34: 4 x2 >= -5
 c35: 2 x6 - x10  = -13
 c36: 3 x13 - x14  = 7
Bounds
      x1 >= -4
      x2 = -1
      x3 >= 1
      x4 >= -5
-5 <= x5 <= -4
      x6 >= -5
-2 <= x7 <= 6
-4 <= x8 <= 3
 0 <= x9 <= 3
      x10 >= 3
      x11 >= -4
 4 <= x12 <= 6
      x13 = 2
      x14 = -1
 3 <= x15 <= 7
      x16 >= -3
      x17 >= -3
End
)";

// A row of entries 4e-10 tells its column nothing within the tolerance: met
// to 1e-6 it leaves the column free over thousands, yet read as an equation
// it fixes x9 at 4 below its bound 5 (a chain of reductions, no row alone).
constexpr const char* kTinyEntryFixing = R"(Maximize
 obj: 18 x5 + 12.300001800004999 x7 - 1.9999999943999995 x9
      - 593.800079999965 x10
Subject To
 c1:  - 5 x5 + 3 x7 + 9 x10  = 14
 c12: 0.4 x7 + 0.6000000000000001 x9  = 3.000000000000001
 c13: 4e-10 x9  = 1.6000000000000003e-9
 c23: - 0.30000000000000004 x5  = -1.2000000000000002
Bounds
      x5 >= 4
      x7 Free
      x9 >= 5
      x10 = 4
End
)";

// The same through a forcing row: x18 read as fixed at 2 from an entry of
// 4e-9 leaves the row c16 no room over x10 >= 3.
constexpr const char* kTinyEntryForcing = R"(Maximize
 obj: 792.0003 x2 + 4.0000012 x4 + 1.027999995 x6 - 3198.988 x7
      + 54884.000999992 x10 + 2095.0000018 x11 + 637.9999982 x14
      + 209991.964 x16 - 1602.952000016 x18 - 33
Subject To
 c1:  - x4 - 4 x7 - 9 x10 - 6 x14  = -9.97599491
 c2:  50 x2 - 800 x6 - 5 x7  = 3960
 c4:  - 6 x11 >= 23
 c6:  4 x2 + 4e-9 x18  = -3.999999992
 c12: - 0.5 x4 + 0.9 x16  = 1.0999999999999996
 c16: - 8 x10 - 10 x14 - 6 x18 >= -25.901199999999996
Bounds
      x2 = -1
      x4 >= -5
      x6 >= -5
-2 <= x7 <= 6
      x10 >= 3
      x11 >= -4
      x14 = -1
      x16 >= -3
End
)";

// A slack of an equation with a cost of 1e-11 on an entry of 2e-12 prices
// its row at 5 per unit: dropped as a zero cost, it left the equation an
// inequality with nothing against x, and presolve answered the model
// (optimum 0) dual infeasible.
constexpr const char* kTinySlackCost = R"(Minimize
 obj: - 3 x + 1e-11 t + y
Subject To
 c1: x - 2e-12 t = 0
 c2: x - y <= 1
End
)";

// Two columns parallel over both rows, v's entries 187500 times smaller
// than u's and its cost of 2.1e-11 taken as zero beside u's: the trade
// between them gains 1e-15 per unit of u, no ray at all, yet presolve read
// the costs as not proportional and answered the pair unbounded (status 4;
// the optimum is 1.575e-5).
constexpr const char* kTinyCostDuplicates = R"(Maximize
 obj: - 3.9374999989405524e-6 u - 2.1e-11 v
Subject To
 c1: - 5.625e-7 u - 3e-12 v - s1 = 2
 c2: 1.6875e-6 u + 9e-12 v - s2 = 1
Bounds
 u >= -4
 v Free
 -2 <= s1 <= 0
 -2 <= s2 <= 0
End
)";

// Dual boxes read through small entries (7e-7, 7e-9) hold only to the
// tolerance over the entry: x15's reduced cost, sure positive by 8.7e-5 on
// the boxes as read, is not sure at all, and presolve answered a model with
// an optimum (2158515.107) infeasible or unbounded (status 4).
constexpr const char* kLooseDualBoxes = R"(Minimize
 obj: - 36000 x7 - 119982 x8 + 479.996 x10 - 1.014 x15 - 29999.9999958 x28
      + 240000 x31 + 7.000000000000001e-09 x32 - 78 x34
Subject To
 c1: 80 x10 + 7e-07 x28 >= -36700.110001428
 c2: - 6000 x7 - x15 + 7.000000000000001e-09 x32 - 18 x34 = -18151.599999998
 c5: 3 x8 - 10 x34 >= -522.0852000005616
 c6: 0.002 x10 + 0.007 x15 <= 0.061
 c7: - 10000 x7 - 40000 x8 - 10000 x28 + 80000 x31 = 800000
Bounds
 x8 >= 3
 -Inf <= x10 <= -3
 x28 >= -2
 x31 Free
 x32 >= -1
End
)";

// Once the two equations with free columns are substituted out, x21's cost
// nets to -5.4e-12 and is read as zero; x21 can rise without limit and
// relieves c3 and c6, so dual fixing dropped it with both rows, leaving
// x20's column empty with a cost towards an infinite bound. But x21's entry
// in c6 is 1.8e-12: its cost prices that row at 3, and the optimum is
// 1004.4 (presolve answered 4).
constexpr const char* kTinyCostRowsDropped = R"(Maximize
 obj: 30 x4 - 9.000000000018 x6 + 23 x11 - 2.4e-06 x12 - 69 x19 + 12 x20 - 0.9 x21
Subject To
 c3: 6.000000000000001e-08 x12 + 4e-08 x20 <= 4.4e-7
 c4: 2 x6 + 4e-07 x12 + 7 x19 = 20.000000399999998
 c5: - 3 x6 + 0.9 x21 = -1506.4
 c6: 10 x4 - 6e-12 x6 + 6 x11 - 9 x19 + 4 x20 <= -124.00000180002401
Bounds
 -5 <= x4 <= -2
 x6 Free
 -3 <= x11 <= -2
 x12 Free
 0 <= x19 <= 6
 x20 >= -4
 x21 >= 2
End
)";

// x8's cost nets to -2e-9 once the free x4 is substituted out of c5, its
// rounding some 1e-14; substituted in turn through its entry of -1e-9 in
// c6, that rounding became 1e-5 per unit on c6's other costs (x37's among
// them), and the duplicate pair x12 and x37 (ratio 4.5e9 in c2 and c7)
// read it as a gain of 18,000: presolve answered 4 on a model with an
// optimum, and with that pass mended, the dual boxes and an emptied column
// read the same noise.
constexpr const char* kTinyPivotCostNoise = R"(Maximize
 obj: - 1.000000002 x1 - 720010.000014008 x2 + 138.0000024 x3 + 20 x4
      + 14.000000793000002 x5 + 0 x6 + 0 x7 + 99.999999998 x8
      + 1418.8000000040001 x9 - 99.000000001 x10 - 104 x11 - 111 x12 + 98 x13
      + 0 x14 + 0 x15 + 11.9999999892 x16 - 139.99999627999998 x17
      + 0.0036000000000000003 x18 - 9.939999998400001 x19 + 5.0000036 x20
      + 47 x21 - 6.000000000000001e-9 x22 + 134.999998391 x23 - 80 x24
      + 1e-11 x25 + 19.9999972 x26 + 4.0000016 x27 + 9598.999997990999 x28
      - 26 x29 - 5 x30 - 20.000160007 x31 + 0.0000036 x32
      + 0.00023999400000000005 x33 - 2 x34 - 2 x35 - x36 - 21.200000024 x37
      + 2.999998 x38 + 13996.000000004 x39 + 5.999999986 x40
      - 304.000000003 x41
Subject To
 c1: 6e-7 x3 + 2e-7 x5 + 9e-7 x17 + 9e-7 x20 - 4e-7 x23 - 7e-7 x26 + 4e-7 x27
     - 5e-7 x28 + 9e-7 x32 - 5e-7 x38  = 0.000002200000000000001
 c2: - 60000 x2 + 0.9 x9 - 9 x12 + 0.00030000000000000003 x18
     + 4.9999999999999995e-11 x19 + 5 x21 + 800 x28 + 2 x29 + 0.00002 x33
     - 2e-9 x37  = -121649.30005999997
 c3: - 0.000007 x2 + 9 x3 + 4 x9 - 9 x13 - 9e-10 x16 + 0.03 x19 + 9 x23
     + 5e-12 x25 - 7 x29 - x34 + 3 x40 <= 156.59088558092702
 c4: 2e-9 x1 + 8e-9 x2 + 7.000000000000001e-9 x5 - 4e-9 x9 + 1e-9 x10
     + 9.000000000000001e-9 x16 - 1e-9 x19 + 9.000000000000001e-9 x23
     + 9.000000000000001e-9 x28 + 7.000000000000001e-9 x31
     + 6.000000000000001e-9 x33 - 4e-9 x39 + 3.0000000000000004e-9 x41
     >= 5.1e-8
 c5: 60 x3 + 10 x4 + 50 x8 - 50 x10 - 50 x11 + 60 x13 - 70 x17 + 60 x23
     - 40 x24 + 10 x26 - 20 x29 - 10 x31 - 10 x37 - 150 x41 <= -5
 c6: - 5 x2 + 8 x5 - 1e-9 x8 + 700 x9 + 6 x16 + 6.000000000000001e-8 x17
     - 3 x19 + 2 x20 - 6 x21 - 3.0000000000000004e-9 x22 - 0.00008 x31
     - 0.6000000000000001 x37 + 7000 x39 - 7.000000000000001e-9 x40
     <= 9570.74932808715
 c7: 180000 x2 - 2.7 x9 + 27 x12 - 0.0009000000000000001 x18 - 1.5e-10 x19
     - 15 x21 - 2400 x28 - 6 x29 - 0.00006000000000000001 x33
     + 6.000000000000001e-9 x37 >= 364947.9001799998
 c8: - x30 - x42  = -9
Bounds
      x1 >= 5
      x2 Free
 3 <= x3 <= 7
      x4 Free
-1 <= x5 <= 1
-1 <= x6 <= 5
-3 <= x7 <= 4
      x8 Free
      x9 >= 3
-5 <= x10 <= -1
 0 <= x11 <= 3
      x13 = -4
-1 <= x14 <= 3
-5 <= x15 <= -1
      x16 Free
-2 <= x17 <= 4
-1 <= x18 <= 0
      x19 >= -2
 2 <= x20 <= 6
      x21 >= -5
-2 <= x22 <= 6
      x23 >= 2
      x24 >= 3
      x25 Free
      x26 = -2
      x27 = 1
      x28 >= -3
 0 <= x29 <= 1
      x30 = 5
 4 <= x31 <= 8
      x32 >= -3
      x33 Free
      x34 Free
      x35 = -1
      x36 >= 3
      x37 Free
 4 <= x38 <= 10
 1 <= x39 <= 7
 2 <= x40 <= 3
 0 <= x41 <= 2
 0 <= x42 <= 6
End
)";

// A costless direction through an entry of 6e-11 beside 60000 x15: the
// aggregator's substitution of x2 through c4 leaves x12 at -1.2e-10 in c1,
// and taken as c1's slack (or merged with x15, its parallel column) x12 came
// back at 1.5e15 and x2 at -3e15, their objective terms 0.07 off.
constexpr const char* kTinySlackPivot = R"(Maximize
 obj: 10 x1 + x2 + 0.018000000000000002 x3 + 0 x4 + 5 x5 + 2 x6 - 5 x7
      - 12.9999999999 x8 - x9 - 70 x10 - 16 x11 + 2 x12 + x13 + 13 x14 - 15 x16
      + 3495 x17 + x18 - 3 x19 + 40 x20 - 0.5 x21 - 4.440892098500626e-16 x22
      - 25 x23 + 0 x24 + 0 x25 - 11 x26 + 40 x27 + 12 x28 - 5 x29
Subject To
 c1:  6e-11 x2 + 3e-10 x3 - 60000 x15  = 119999.99999999856
 c2:  5 x5 <= -20
 c3:  - 70 x10 - 20 x23 - x30  = -40
 c4:  - 0.2 x2 + 0.6000000000000001 x7 + 0.8 x8 - 0.4 x12 + 0.1 x21
      + 0.6000000000000001 x22 >= -2.3000000000000003
 c5:  0.006 x3 <= -0.024
 c6:  x6 + x9 - 7 x11 + 7 x14 + 7 x28 - x31  = 6
 c7:  30000 x23 >= 60000
 c8:  2e-11 x8 + 700 x17 + 8 x20 - 3 x26 + 8 x27 >= 4175.00000000002
 c9:  4e-11 x8 + 1400 x17 + 16 x20 - 6 x26 + 16 x27  = 8350.00000000004
 c10: 3 x8 - x22  = 8
 c11: 2 x1 - 2 x16  = -8
Bounds
      x1 = -4
      x2 Free
      x3 >= -4
 4 <= x4 <= 5
      x5 Free
      x6 >= 4
      x8 Free
      x10 = 0
 1 <= x11 <= 3
      x12 >= 1
-5 <= x13 <= -4
      x14 >= 5
-5 <= x15 <= 1
      x16 >= -3
      x17 >= 5
 4 <= x18 <= 10
      x19 >= 3
-1 <= x20 <= 0
      x21 = -5
      x22 = -5
      x23 >= 2
      x24 Free
      x25 Free
      x26 = 3
      x27 Free
      x28 >= -4
      x30 = 0
-1 <= x31 <= 0
End
)";

struct tolerance_case {
    const char* name;
    const char* text;
    // Solved with scaling off, as drawn: scaled, a row of entries near 1e-9
    // grows to 1 and holds the tolerance on a different scale.
    bool unscaled = false;
};

class PresolveToleranceProofs : public ::testing::TestWithParam<tolerance_case> {};

// The model of text in a new problem of env; the reader takes files, so the
// text goes through one of this process's own first.
ZLMLPptr read_model(ZLMENVptr env, const char* text) {
    int status = 0;
    const std::string path = "/tmp/zelmo_presolve_proof_" + std::to_string(getpid()) + ".lp";
    std::FILE* f = std::fopen(path.c_str(), "w");
    EXPECT_NE(f, nullptr);
    if (f == nullptr) return nullptr;
    std::fputs(text, f);
    std::fclose(f);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "proof");
    EXPECT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    std::remove(path.c_str());
    return lp;
}

struct solved {
    int status = 0;
    double value = 0.0;
    std::vector<double> x;
};

solved solve(const char* text, int preind, bool unscaled) {
    solved out;
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    EXPECT_NE(env, nullptr);
    if (env == nullptr) return out;
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, preind);
    if (unscaled) ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1);
    ZLMLPptr lp = read_model(env, text);
    if (lp == nullptr) return out;
    EXPECT_EQ(ZLMdualopt(env, lp), 0);
    out.status = ZLMgetstat(env, lp);
    if (out.status == ZLM_STAT_OPTIMAL) {
        ZLMgetobjval(env, lp, &out.value);
        const lptest::lp_model_data data(env, lp);
        out.x.assign(data.n, 0.0);
        EXPECT_EQ(ZLMgetx(env, lp, out.x.data(), 0, data.n - 1), 0);
        EXPECT_LE(data.row_violation(out.x), 1e-6);
        EXPECT_LE(data.bound_violation(out.x), 1e-6);
    }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return out;
}

TEST_P(PresolveToleranceProofs, AFeasibleBadlyScaledModelIsSolvedWithPresolveAsWithout) {
    const solved plain = solve(GetParam().text, 0, GetParam().unscaled);
    ASSERT_EQ(plain.status, ZLM_STAT_OPTIMAL);
    // Without the mends presolve answers 3 (infeasible) on the first four
    // and dual infeasible on TinySlackCost, infeasible or unbounded on
    // TinyCostDuplicates, LooseDualBoxes, TinyCostRowsDropped and
    // TinyPivotCostNoise; TinySlackPivot reports 20749.5 for 20749.428.
    const solved reduced = solve(GetParam().text, 1, GetParam().unscaled);
    ASSERT_EQ(reduced.status, ZLM_STAT_OPTIMAL);
    EXPECT_NEAR(reduced.value, plain.value, 1e-6 * (1.0 + std::fabs(plain.value)));
}

// The barrier presolves for its reduced problem even with presolve off;
// the same finding is no verdict of its either.
TEST(PresolveToleranceProofsBarrier, TheBarrierTakesNoUnprovenInfeasibility) {
    for (int preind : {0, 1}) {
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_NE(env, nullptr);
        ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
        ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1);
        ZLMsetintparam(env, ZLM_PARAM_PREIND, preind);
        ZLMLPptr lp = read_model(env, kTinyEntryFixing);
        ASSERT_NE(lp, nullptr);
        EXPECT_EQ(ZLMbaropt(env, lp), 0);
        // Without the mend: 3 on both.
        EXPECT_EQ(ZLMgetstat(env, lp), ZLM_STAT_OPTIMAL) << "presolve " << preind;
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}

// x34's cost of 6e-11 is read as zero, and x34 can rise without limit
// to relieve c1, yet through its entry of -6e-12 that cost prices c1 at -5
// (c1 and c6 both at dual -5 prove the optimum 25). Dropped with c1, it
// left the free x20 alone in c6, where its substitution through -8e-9
// moved 1.5e-11 of error onto x24 as 9.4e-3: the barrier, which presolves
// even with presolve off, answered the free, empty x24 dual infeasible.
constexpr const char* kTinyCostPinnedRow = R"(Minimize
 obj: 3.9985e-8 x20 - 25 x24 + 6e-11 x34
Subject To
 c1: 3e-12 x20 - 6e-12 x34 <= 3e-12
 c6: 5 x3 - 8e-9 x20 + 5 x24 <= -30
Bounds
 -5 <= x3 <= -4
 x20 Free
 x24 Free
 x34 >= -5
End
)";

// The model as drawn, with x34 turned round (it then falls without limit
// to relieve c1, its cost pressing it up) or the objective negated and
// maximized.
struct pinned_case {
    const char* name;
    bool mirrored;
    bool maximized;
};

class PresolveTinyCostPinnedRow : public ::testing::TestWithParam<pinned_case> {};

TEST_P(PresolveTinyCostPinnedRow, TheBarrierFindsTheOptimumWithPresolveOnAndOff) {
    for (int preind : {0, 1}) {
        for (int road = 0; road < 2; ++road) {
            SCOPED_TRACE(std::string("presolve ") + std::to_string(preind) + (road == 0 ? " barrier" : " crossover"));
            int status = 0;
            ZLMENVptr env = ZLMopenZELMO(&status);
            ASSERT_NE(env, nullptr);
            ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
            ZLMsetintparam(env, ZLM_PARAM_PREIND, preind);
            ZLMLPptr lp = read_model(env, kTinyCostPinnedRow);
            ASSERT_NE(lp, nullptr);
            ASSERT_EQ(ZLMgetnumcols(env, lp), 4);
            int x34 = -1;
            ASSERT_EQ(ZLMgetcolindex(env, lp, "x34", &x34), 0);
            if (GetParam().mirrored) {
                const int ind[] = {x34, x34};
                const char lu[] = {'L', 'U'};
                const double bd[] = {-ZLM_INFBOUND, 5.0};
                const double cost = -6e-11;
                ASSERT_EQ(ZLMchgbds(env, lp, 2, ind, lu, bd), 0);
                ASSERT_EQ(ZLMchgobj(env, lp, 1, &x34, &cost), 0);
                ASSERT_EQ(ZLMchgcoef(env, lp, 0, x34, 6e-12), 0);
            }
            if (GetParam().maximized) {
                std::vector<double> c(4);
                const int ind[] = {0, 1, 2, 3};
                ASSERT_EQ(ZLMgetobj(env, lp, c.data(), 0, 3), 0);
                for (double& v : c) v = -v;
                ASSERT_EQ(ZLMchgobj(env, lp, 4, ind, c.data()), 0);
                ASSERT_EQ(ZLMchgobjsen(env, lp, ZLM_MAX), 0);
            }
            EXPECT_EQ(road == 0 ? ZLMbaropt(env, lp) : ZLMhybbaropt(env, lp, 'p'), 0);
            // Without the mend: 4 on every road.
            EXPECT_EQ(ZLMgetstat(env, lp), ZLM_STAT_OPTIMAL);
            if (ZLMgetstat(env, lp) == ZLM_STAT_OPTIMAL) {
                double value = 0.0;
                EXPECT_EQ(ZLMgetobjval(env, lp, &value), 0);
                EXPECT_NEAR(value, GetParam().maximized ? -25.0 : 25.0, 1e-6);
                lptest::expect_point_priced(env, lp, 1e-6);
            }
            ZLMfreeprob(env, &lp);
            ZLMcloseZELMO(&env);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Models, PresolveTinyCostPinnedRow,
                         ::testing::Values(pinned_case{"Rising", false, false}, pinned_case{"Falling", true, false},
                                           pinned_case{"RisingMax", false, true}),
                         [](const ::testing::TestParamInfo<pinned_case>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Models, PresolveToleranceProofs,
                         ::testing::Values(tolerance_case{"ForcedAtBounds", kForcedAtBounds},
                                           tolerance_case{"ImpliedCross", kImpliedCross},
                                           tolerance_case{"TinyEntryFixing", kTinyEntryFixing, true},
                                           tolerance_case{"TinyEntryForcing", kTinyEntryForcing, true},
                                           tolerance_case{"TinySlackCost", kTinySlackCost, true},
                                           tolerance_case{"TinyCostDuplicates", kTinyCostDuplicates, true},
                                           tolerance_case{"LooseDualBoxes", kLooseDualBoxes, true},
                                           tolerance_case{"TinyCostRowsDropped", kTinyCostRowsDropped, true},
                                           tolerance_case{"TinyPivotCostNoise", kTinyPivotCostNoise, true},
                                           tolerance_case{"TinySlackPivot", kTinySlackPivot, true}),
                         [](const ::testing::TestParamInfo<tolerance_case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelmo::test
