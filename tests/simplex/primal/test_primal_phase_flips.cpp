// A badly scaled LP (column entries from 1e-12 to 1e4, scaling off) whose
// sifting work LP sent the primal simplex back and forth between its
// phases: a phase-2 pivot lost feasibility by 8e-6, a phase-1 pivot won it
// back, at one objective, for as long as the run was let. Each phase change
// restarted the stall count, so the perturbation that breaks such a cycle
// never began. The solve must end well inside a tick limit with an answer
// no weaker than the best point, and an optimum must carry the value the
// model has.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "common/lp_test_util.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

constexpr double kOptimum = -30647.1371382;

constexpr const char* kFlipping = R"(

Minimize
 obj: - 8.999999988 x1 - 4798 x2 + 4 x3 + 0 x4 + 3.99999999994 x5
      + 40001.129999988 x6 + 0.00018 x7 + 80.0039999976 x9 + 11 x10 + 4 x11
      + 17003 x12 + 4 x13 + 39988 x14 + 2.4999999999999998e-11 x15
      - 8999.000000000246 x17 + 3 x19 + 0 x20 + 0.00049999201 x21 - 3.92 x22
      + 0 x23 - 24 x24 - 9990.99967 x25 + 10.00006 x26 + 3.94999982 x27 + 0 x28
      + 17.9999999998 x29 - 5.18 x30 + 0 x31 - 6.000000000000001e-9 x32
      - 5.999992000000001 x33
Subject To
 c1:  5 x25 <= -9
 c2:  0.0008 x9 + 0.0001 x21 - x34  = -0.0012000000000000001
 c3:  0.004 x11 - 0.000002 x19 <= 5.043994
 c4:  5 x5 <= -19
 c5:  5 x11 + 4.9999999999999995e-11 x24 <= 59.9999999999
 c6:  - 800 x2 - 500 x12 - x35  = 397
 c7:  - 1e-10 x3 - 8e-10 x21 - 5000 x22  = -14999.9999999964
 c8:  x26 >= -2
 c9:  6e-11 x17 + x33 <= 5.99999999982
 c10: 0.00009 x7 + 0.000030000000000000004 x26 >= -5.00009
 c11: - 8 x24 + 0.00007000000000000001 x25 + 6 x29 >= 43.99986
 c12: - 2 x2 - 3 x19 + 2e-10 x29 + 8 x33 <= -11.999999999
 c13: >= 0
 c14: 2e-11 x5 - 2 x10 + x17 <= -8.000000661922968e-11
 c15: - 3 x1 - 0.30000000000000004 x6 - 3000 x17 - x36  = 8986.1
 c16: - 0.03 x6 - 0.08 x22 + 0.05 x27 <= 4.52
 c17: 40 x9 - 4 x14 - 3 x22 - 0.09 x30 - x37  = -35.08
 c18: - 2 x11 - 0.00006000000000000001 x25 - 4 x26  = -21.99988
 c19: 5 x7 + 2 x17 + 4e-8 x27  = -11.00000012
 c20: 10000 x3 + 10000 x6 + 50000 x8 - x38  = 140000
 c21: 0.4 x2 - x39  = 0.8
 c22: - 6.000000000000001e-9 x1 + 6.000000000000001e-9 x6 + 4e-9 x21
      + 3.0000000000000004e-9 x32 <= -3.7e-8
 c23: - 5e-12 x15 + 1e-12 x17 - 2e-12 x21 <= 4.999999999975
 c24: - 0.00005 x19 - 0.00009 x27 <= 0.00011999999999999999
 c25: 9 x6 - 9 x16 + 5e-8 x27  = 26.99999985
 c26: 2 x13 + x33 >= 5
 c27: - 10000 x6 <= -29100
 c28: 7 x13 + 8 x14 - x18 - 4 x22 <= -6
 c29: 4 x1 - 6e-10 x2 <= 23.9999999988
 c30: 6.000000000000001e-8 x27 <= 4.99999982
 c31: x16 + 3 x18 <= 7
 c32: 6e-10 x9 - 6 x25 - 0.000002 x33 <= 11.9999999994
 c33: - 4000 x12 - 8000 x14 + 2000 x25 <= 37080
 c34: - 90000 x10 - 20000 x32 <= -70000
 c35: 4 x13 - x40  = 14
 c36: 2 x8 <= 6
Bounds
 5 <= x1 <= 9
 -Inf <= x2 <= 2
-4 <= x3 <= 2
-4 <= x4 <= 4
-4 <= x5 <= 3
      x6 >= 3
-2 <= x7 <= -1
      x8 >= 2
      x9 >= -4
 0 <= x10 <= 4
 3 <= x11 <= 11
      x12 = -4
      x13 = 4
-3 <= x14 <= 0
      x15 >= 3
 0 <= x16 <= 7
      x17 >= -3
      x18 Free
-1 <= x19 <= 3
      x20 Free
      x21 Free
      x22 = 3
 3 <= x23 <= 9
      x24 Free
 -Inf <= x25 <= -2
      x26 Free
-4 <= x27 <= -2
      x28 >= 1
      x29 >= 5
 5 <= x30 <= 12
      x31 Free
      x32 >= -1
 0 <= x33 <= 5
-1 <= x34 <= 0
 0 <= x35 <= 4
-5 <= x36 <= 0
-6 <= x37 <= 0
      x38 = 0
-1 <= x39 <= 0
 0 <= x40 <= 3
End
)";

class PrimalPhaseFlips : public lptest::env_lp_test, public ::testing::WithParamInterface<int> {};

TEST_P(PrimalPhaseFlips, EndWithinTheTickLimit) {
    const std::string path = "/tmp/zelmo_phase_flips_" + std::to_string(getpid()) + ".lp";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(kFlipping, f);
    std::fclose(f);
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), 0);
    std::remove(path.c_str());
    ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env_, ZLM_PARAM_SCAIND, -1);
    ZLMsetintparam(env_, ZLM_PARAM_PREIND, 1);
    // The whole solve takes a few ticks; the cycle ran into any limit.
    ZLMsetdblparam(env_, ZLM_PARAM_DETTILIM, 1000);
    ZLMsetdblparam(env_, ZLM_PARAM_TILIM, 30);
    ASSERT_EQ(GetParam() == 0 ? ZLMsiftopt(env_, lp_) : ZLMprimopt(env_, lp_), 0);
    const int stat = ZLMgetstat(env_, lp_);
    ASSERT_TRUE(stat == ZLM_STAT_OPTIMAL || stat == ZLM_STAT_NUM_BEST || stat == ZLM_STAT_OPTIMAL_INFEAS)
        << "status " << stat;
    double obj = 0;
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
    if (stat == ZLM_STAT_OPTIMAL) {
        EXPECT_NEAR(obj, kOptimum, 1e-6 * std::fabs(kOptimum));
    } else {
        EXPECT_NEAR(obj, kOptimum, 1e-5 * std::fabs(kOptimum));
    }
}

INSTANTIATE_TEST_SUITE_P(SiftingAndPrimal, PrimalPhaseFlips, ::testing::Values(0, 1));

class PrimalPhaseRounds : public lptest::env_lp_test {};

// A warm re-solve (the dual's basis, a column deleted, a primal solve, a
// row deleted) of a badly scaled LP whose primal went round between the
// phases: each phase 2 entered high and stepped down to the same least
// objective, each phase 1 to the same least infeasibility of 2e-6, so the
// steps within a round counted as progress and the stall count never
// reached its limit; once the stall was seen, the perturbation in force
// adjusted its tolerances for ever. The solve must end well inside a tick
// limit; the primal, stalled out, hands its basis to the dual, which
// reaches the optimum the model has.
constexpr double kRoundsOptimum = -31397.4591287;

constexpr const char* kRounds = R"(NAME          rounds
ROWS
 N  obj
 L  c1
 G  c2
 L  c6
 L  c7
 L  c12
 G  c14
 G  c22
 G  c24
 L  c29
COLUMNS
    x1        obj                3.999999988996
    x1        c1                          4e-12
    x1        c24                            -8
    x2        obj                2.000000000035
    x7        obj                   -37.0000008
    x7        c1                           8e-7
    x7        c2                             -9
    x7        c7                         -90000
    x7        c24                             3
    x8        obj                            -1
    x8        c6                              8
    x8        c14                         40000
    x8        c29                           0.4
    x9        obj                 5.99999999964
    x9        c22                        -5e-10
    x9        c24                         50000
    x14       obj                            12
    x14       c7                         -90000
    x14       c29                            -2
    x16       obj                 242.000000009
    x16       c1                             -2
    x16       c12                           -40
    x16       c24                            -6
    x17       obj                           360
    x17       c6                              2
    x17       c12                           -60
    x17       c22                         2e-10
    x22       obj                 -25.998399202
    x22       c2                             -6
    x25       obj                -975.999999998
    x25       c1                           1000
    x25       c6                              4
    x25       c29                            -4
    x27       obj                -15004.9999994
    x27       c6                           -700
    x27       c29                          3000
    x30       obj           -2.4000000000360004
    x30       c2                         -9e-12
    x30       c7                         -70000
    x30       c22                        -1e-10
RHS
    rhs       obj                            42
    rhs       c1             -1987.939998401796
    rhs       c2         -3.0079982948905126e-9
    rhs       c6             -693.0000000000267
    rhs       c7                       -1234800
    rhs       c12                         665.6
    rhs       c14                 40002.9996998
    rhs       c22        -4.999999999999999e-10
    rhs       c24           -51520.878099999994
    rhs       c29            3141.9120000000003
RANGES
BOUNDS
 LO bnd       x1                             -5
 UP bnd       x1                              1
 FR bnd       x2
 MI bnd       x7
 UP bnd       x7                              4
 LO bnd       x8                              1
 LO bnd       x9                             -1
 UP bnd       x9                              7
 LO bnd       x14                             3
 UP bnd       x14                             4
 FR bnd       x16
 FR bnd       x17
 LO bnd       x22                            -5
 LO bnd       x25                            -4
 LO bnd       x27                             1
 UP bnd       x27                             4
 LO bnd       x30                             4
 UP bnd       x30                            12
ENDATA
)";

TEST_F(PrimalPhaseRounds, WarmResolveEndsWithinTheTickLimit) {
    const std::string path = "/tmp/zelmo_phase_rounds_" + std::to_string(getpid()) + ".mps";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(kRounds, f);
    std::fclose(f);
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), 0);
    std::remove(path.c_str());
    ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env_, ZLM_PARAM_SCAIND, -1);
    ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0);
    ZLMsetdblparam(env_, ZLM_PARAM_TILIM, 30);
    ZLMsetdblparam(env_, ZLM_PARAM_DETTILIM, 300);
    ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
    ASSERT_EQ(ZLMdelcols(env_, lp_, 1, 1), 0);
    ASSERT_EQ(ZLMprimopt(env_, lp_), 0);
    ASSERT_EQ(ZLMdelrows(env_, lp_, 0, 0), 0);
    ASSERT_EQ(ZLMprimopt(env_, lp_), 0);
    ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
    double obj = 0;
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
    EXPECT_NEAR(obj, kRoundsOptimum, 1e-6 * std::fabs(kRoundsOptimum));
}

}  // namespace
}  // namespace zelmo::test
