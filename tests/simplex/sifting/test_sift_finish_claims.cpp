// Sifting on a badly scaled LP (entries from 1e-12 to 9e4, scaling off,
// presolve on). The reduced problem's optimum, carried back, started the
// full problem's finishing primal simplex at a basis where its first phase
// stalled at once, on a sum of infeasibilities of 1.7e-6 over rows of
// 1e-12 entries that priced no column in, and the dual from that basis
// stalled too: the draw, built with an optimum and solved by every other
// road, was answered "infeasible" with no certificate behind the claim.
// The claim is held to its proof as the simplex roads hold a warm run's,
// and the problem solved afresh where none stands behind it.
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

// The model is built so that two columns can be read off by hand. With x8 fixed at -4, c26 becomes
// 7 x1 + 3.2e-6 = 35.0000032, so x1 = 5, its lower bound; with x15 fixed at -5, c24 gives x27 = 7.
// Columns x31 to x39 each sit in one row with coefficient -1 and turn it into a range: x31 in [-4,
// 0] holds the rest of c1 between -46.000003499994 and -42.000003499994. Moving x9 by one shifts
// c5 by only 5e-12, so rounding or rescaling these coefficients would change what the test
// exercises.
constexpr const char* kStalledFinish = R"(Maximize
 obj: 46947.999999999985 x1 + x2 + 9000 x3 + 158195.9999997 x4 + 100021.995 x5
      - 120006.20000000004 x7 - 5.0000447999999995 x8 + 806.499999999975 x9
      - 119994.7 x10 + 3.995 x11 - 2.000012 x12 + 9993.991999999998 x13
      - 59998 x14 + 1.999999999997 x15 - 10 x16 - 293.06000000002 x17
      + 159999 x18 + 0.99199999999 x19 + 3.970054 x20 + 11992.000000135 x21
      - x22 - 9004.999963998971 x23 - 3.9999999984 x24 + 17994.995199999943 x25
      - 2414 x26 + 269994.4 x27 - 7999.76 x28 - 20007.999999991 x29
      + 23989.00000027 x30
Subject To
 c1:  - 7e-7 x1 + 2e-12 x3 - 3 x10 - 9 x22 - x31  = -42.000003499994
 c2:  - 7e-12 x10 + 1e-12 x23 <= 3e-12
 c3:  0.005 x5 + 0.005 x11 + 0.008 x13 + 0.008 x19  = -0.024
 c4:  - 3 x1 - 0.7000000000000001 x7 - 0.0008 x25 - x32  = -16.104000000000003
 c5:  1e-12 x4 - 5e-12 x9 - 2e-12 x19 + 6e-12 x23  = 3.3e-11
 c6:  9 x5 - 200 x9 + 3 x10 - 4 x13 - 4 x16 - 4 x21 + 5e-10 x23 - 8 x30 - x33
       = 619.0000000015
 c7:  4e-12 x27 - 3 x29 - x34  = -5.999999999972
 c8:  4 x12 <= 28
 c9:  - 0.01 x17 + 0.04 x28 <= 1.89
 c10: 600 x4 - 400 x9 + 100 x17 + 800 x26 >= 5500
 c11: - 0.9 x5 - 4e-8 x19 + x25 >= 3.09999992
 c12: - 9000 x1 - 3000 x3 - 6000 x13 - 4000 x21 + 3000 x23 - 6000 x25
      + 7000 x29 - 8000 x30 >= -11000
 c13: 3e-7 x4 + 6 x7 + 5 x8 - 6 x9 + 6e-11 x25 - 9.000000000000001e-9 x29
       = 16.000001182299997
 c14: - 0.00001 x6 + 8e-8 x8 + 0.00008 x9 - 8 x20 + 7e-7 x25 >= -44.00030682
 c15: - 40000 x7 - 40000 x10 - 60000 x14 + 90000 x27 - x35  = 390000
 c16: 3 x4 + 2000 x13 >= -9988
 c17: - 0.4 x1 - 900 x3 - 0.0008 x8 + 5 x15 + 5 x16 + x17 - 3 x21
      - 0.0000049999999999999996 x23 - 6 x30  = -2681.996815
 c18: x3 - 4 x9 + 7 x10 - 0.09 x24 + 5 x26 - x27 <= 25.91
 c19: - 0.03 x11 - 0.08 x14 + 0.08 x22 - 0.07 x23 - 0.08 x24
      <= -0.020000000000000004
 c20: - 0.000001 x4 - 300 x15 - 0.8 x24 + 0.001 x26 - 7.000000000000001e-9 x29
      - x36  = 1499.202995986
 c21: - 0.000002 x9 + 7 x18 + 3 x25 - 3e-12 x26 - 0.000030000000000000004 x29
      <= -19.000054000009
 c22: - 6 x1 - 0.7000000000000001 x10 + x19 + 1e-7 x21 - 9 x26 - 8000 x28
      - 8 x29 + 2e-7 x30 - x37  = 31928.9999995
 c23: - 4e-12 x1 + 4e-12 x4 - 9e-12 x11 + 9e-12 x18 - x38  = 2.99999999996
 c24: 1e-12 x15 + 0.2 x27  = 1.3999999999950001
 c25: 0.8 x5 - 8e-12 x7 - 0.5 x9 + x14 - 4e-12 x17 - 0.006 x20
      + 7.000000000000001e-9 x21 + 200 x29 + 1.4000000000000001e-8 x30 - x39
       = 402.269999964996
 c26: 7 x1 - 8e-7 x8  = 35.0000032
 c27: 4 x6 - 1e-7 x13 + x14 + 3 x20 - 1e-7 x21 - 2e-7 x30 >= 44.000001
 c28: - 2e-10 x1 + 5 x8 - 9 x11 - 6.000000000000001e-8 x28 + 7 x29
      <= 9.000000239
 c29: - 80 x2 + x3 + 3 x4 - 6 x10 - 0.0002 x14 + x18 + 1e-10 x21 + 3 x22
      + 2 x25 - 0.0004 x28 + 2e-10 x30 >= -50.99880000049999
 c30: - 10000 x1 - 80000 x4 - 50000 x5 - 60000 x14 - 80000 x18 >= -144200
 c31: - 9e-12 x1 + 2 x4 + x15 + 6 x17 + 8e-10 x24  = -26.999999999245
 c32: - 0.30000000000000004 x3 + x5 + 5 x6 - 0.00004 x7 - 3 x8 - 5 x15 - 8 x16
      + 2 x26 <= 22.09988
 c33: 6000 x14 - 300 x17 + 3 x24 <= 13773.06
 c34: - 0.000008 x8 - 0.000002 x12 + 0.000009 x20 + 0.000006 x23
      <= 0.00008300000000000001
 c35: - 0.001 x9 - 0.005 x18 - 0.008 x19 - 0.006 x28 >= -4.964
 c36: 3 x21 - x29 + 6 x30  = -17
Bounds
 5 <= x1 <= 12
 -Inf <= x2 <= 2
 0 <= x3 <= 5
      x4 = 4
 0 <= x5 <= 2
 1 <= x6 <= 7
 0 <= x7 <= 3
      x8 = -4
-4 <= x9 <= -2
      x10 Free
 -Inf <= x11 <= -1
 3 <= x12 <= 6
      x13 = -5
 2 <= x14 <= 3
      x15 = -5
      x16 >= 5
      x17 = -5
      x18 >= -5
      x19 = 2
      x20 = 5
      x21 >= -5
      x22 >= 2
-3 <= x24 <= 1
 5 <= x25 <= 6
      x26 >= 1
      x27 >= 4
      x28 Free
 0 <= x30 <= 5
-4 <= x31 <= 0
-6 <= x32 <= 0
 0 <= x33 <= 3
 0 <= x34 <= 5
      x35 = 0
-6 <= x36 <= 0
      x37 = 0
-3 <= x38 <= 0
 0 <= x39 <= 2
End
)";

// What one solve reports. The value stays 0.0 unless the status is optimal, so check the status
// before reading it.
struct answer {
    int status = 0;
    double value = 0.0;
};

// Runs the model once in an environment of its own, so no basis or parameter passes from one road
// to the other. It returns a value, which rules out gtest's ASSERT macros (they need a void
// function); hence the EXPECT checks, each followed by an explicit return where going on would use
// a null pointer.
answer solve(bool sifting) {
    answer out;
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    EXPECT_NE(env, nullptr);
    if (env == nullptr) return out;
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    // Scaling stays off for both roads, since the spread of the entries is what provokes the
    // stall.
    ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1);
    // Presolve is on for sifting alone: the stall begins at a basis carried back from the reduced
    // problem. The dual reference works on the model as written.
    ZLMsetintparam(env, ZLM_PARAM_PREIND, sifting ? 1 : 0);
    // The process id keeps test processes running side by side from sharing a file.
    const std::string path = "/tmp/zelmo_sift_finish_claim_" + std::to_string(getpid()) + ".lp";
    std::FILE* f = std::fopen(path.c_str(), "w");
    EXPECT_NE(f, nullptr);
    if (f == nullptr) return out;
    std::fputs(kStalledFinish, f);
    // Closing flushes the buffered text, so it has to come before the solver opens the same path.
    std::fclose(f);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "sift_finish_claim");
    EXPECT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    // The model is in memory by now; removing the file before the solve leaves nothing behind if
    // the solve crashes.
    std::remove(path.c_str());
    EXPECT_EQ(sifting ? ZLMsiftopt(env, lp) : ZLMdualopt(env, lp), 0);
    out.status = ZLMgetstat(env, lp);
    if (out.status == ZLM_STAT_OPTIMAL) {
        ZLMgetobjval(env, lp, &out.value);
        // The point is measured against rows and bounds taken from the problem object, so an
        // optimal status alone does not pass.
        const lptest::lp_model_data data(env, lp);
        std::vector<double> x(data.n);
        EXPECT_EQ(ZLMgetx(env, lp, x.data(), 0, data.n - 1), 0);
        EXPECT_LE(data.row_violation(x), 1e-6);
        EXPECT_LE(data.bound_violation(x), 1e-6);
    }
    // The problem goes before the environment it was created in.
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return out;
}

TEST(SiftFinishClaims, AStalledFinishIsNoProofOfInfeasibility) {
    // The dual road supplies the reference at run time, and the test stops here if it finds no
    // optimum to compare with.
    const answer dual = solve(false);
    ASSERT_EQ(dual.status, ZLM_STAT_OPTIMAL);
    const answer sift = solve(true);
    ASSERT_EQ(sift.status, ZLM_STAT_OPTIMAL);
    // The tolerance is relative for large objectives and absolute near zero: 1e-6 at a value of 0,
    // about 1 at a value of 1e6.
    EXPECT_NEAR(sift.value, dual.value, 1e-6 * (1.0 + std::fabs(dual.value)));
}

}  // namespace
}  // namespace zelmo::test
