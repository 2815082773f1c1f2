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

// A phase-2 exchange that phase 1 only takes back: on a badly scaled LP
// left unscaled (built unbounded), a work LP of sifting made the primal
// enter the slack of c15 for x29, which left a basic value 3.2e-5 past its
// bound; phase 1 entered x29 for that slack again, and phase 2 priced the
// slack in once more, two million times in 20 seconds, the objective
// creeping by rounding so that no stall was seen. The work LP's artificials
// are the fixed columns x1 .. x18. Each road must end well inside a tick
// limit (the reversals now perturb the bounds as a stall does; a few ticks,
// some 3300 to a five-second limit before): sifting on the model with its
// class, the primal on the work LP at the optimum the dual and a scaled
// solve reach.
constexpr double kWorkOptimum = -16330.4179005;

constexpr const char* kReversingDraw = R"(
Maximize
 obj: 47.999990988 x1 + 0.999999100018 x2 + 0.11999999759999999 x3
      - 185.999988 x4 - 2.999999999982 x5 - 0.0000403 x6
      + 11.000015300800001 x7 + 5.0000000000539995 x8 - 43.0004200008 x10
      - 594.999976 x11 + 419.999970000036 x12 + 2.000009 x13
      + 37.004020000008 x14 + 2.9999999942000004 x15
      - 1.8000000000000002e-7 x16 - 3.000000699994 x17 - 18.000999999662 x18
      - 1.2035993000000003 x19 + 32.9999700012 x20 - 34.9999999983 x21
      - 4.0000229976 x22 + 40.999999998006 x23 + 0 x24 + 0.0000076012 x25
      - 34.0000042 x26 - 21.000010000054 x27 - 0.000004 x28
      - 5994.0011999988 x29 + 4.0000000042 x30 - 4.9999999968 x31
      + 37.999973 x32 - 53.9999868 x33 + 47.997599999994 x34
      + 54.3999994964 x35 - 2.99999999997 x36 + 10.000000000054 x37 + 3 x39
      - x40 + 40
Subject To
 c1:  - 8 x1 - 0.02 x3 - 0.000002 x4 + 8 x10 - 70 x12
      + 7.000000000000001e-10 x15 + 0.0000049999999999999996 x20
      + 4.9999999999999995e-11 x21 - 6 x23 + x26 + 1000 x29 - 2 x32 + 8 x33
      - 9 x35  = 2920.9199700004
 c2:  - 6e-10 x3 + 2e-10 x7 - 2e-10 x10 - 4e-10 x15 + 3e-10 x20 + 5e-10 x21
      + 6e-10 x22 - 5e-10 x23 + 3e-10 x25 + 3e-10 x29 + 8e-10 x31
      <= -9.999999999999999e-10
 c3:  - 6e-11 x10 - 1e-11 x14 - 9e-11 x15 - 6.999999999999999e-11 x17
      + 4.9999999999999995e-11 x18 + 6e-11 x19 + 1e-11 x23
      - 6.999999999999999e-11 x26 - 6.999999999999999e-11 x28 + 1e-11 x33
      + 4e-11 x35 - 4 x38 - 2 x39 <= 4.99999999955
 c4:  50 x4 + 6 x7 + x8 - 2e-12 x14 - 8e-11 x18 - 9 x20 + 7 x26 + 5 x27
      + 0.000001 x28 + 0.00030000000000000003 x29 + 0.0006000000000000001 x34
      - 0.1 x35 + x37 >= 338.8687040503116
 c5:  x2 + x15 - 7 x19 + x22 - 4 x26 - 6 x28 - 2 x32 + 4 x33 - x41  = 7
 c6:  - 0.000008 x6 - 0.000006 x12 + 0.000004 x14 - 0.000007 x22 - 0.000002 x27
      - x39 + x40 - x42  = 5.000001
 c7:  3e-12 x2 + 3e-12 x5 + 9e-12 x8 + 6e-12 x12 + 1e-12 x17 + 3e-12 x18
      + 1e-12 x23 - 9e-12 x27 - 1e-12 x34 + 5e-12 x36 + 9e-12 x37  = -1.3e-11
 c8:  - 70000 x6 - 30000 x9 - 60000 x18 - 90000 x22 + 70000 x23 - 40000 x26
      + 60000 x29 + 10000 x33 - 4 x38 + 4 x40 >= 730000
 c9:  0.000003 x1 - 0.0000049999999999999996 x7 - 0.000008 x11 - 0.000003 x13
      - 0.000004 x22 - 0.000002 x25 + 0.000009 x32 - 0.000003 x33 + 2 x38
      >= -2.99999
 c10: 2e-9 x1 - 8 x7 + 0.00007000000000000001 x10 + 100 x11 - 7 x14
      + 3.0000000000000004e-8 x16 + 0.5 x17 + 0.0006000000000000001 x19 + 6 x21
      + 7e-7 x26 - 7.000000000000001e-10 x30 - 7e-7 x33 - 8 x34 + 6e-10 x35
       = -310.502006407
 c11: 2 x1 + 7 x2 - 7 x5 - 0.000009 x13 + 8e-8 x17 + 3 x33 + 3 x35
       = 10.00004524
 c12: - 9e-7 x2 - 3e-7 x6 + 3e-7 x7 - 7e-7 x17 + 7e-7 x19 - 5e-7 x35 + 3 x38
      - 3 x40  = -0.000004499999999999999
 c13: 2 x2 - 8 x7 + 4 x15 - 0.0005 x18 - 0.6000000000000001 x19 + 5 x23
      + 8e-7 x25 + 5 x32 - 3 x39 <= -46.197996
 c14: - 0.008 x1 - 0.007 x4 + 0.004 x9 - 0.005 x12 + 0.008 x17 + 0.001 x20
      + 0.003 x22 + 0.006 x25 - 0.002 x28 + 0.001 x34 >= -2.013
 c15: - 7 x12 + x20 - x23 + 0.00009 x25 + 8 x28 + 2 x29 + 60 x31 - 6 x32
      + 1e-7 x34 + 5 x36 - x38 + 2 x39 - x40 - x43  = -125.9995495
 c16: - 0.000002 x2 - 5 x7 - x8 - 0.002 x12 + 9 x14 + 3 x16 - 80 x20 - 7 x25
      + 5 x34 + 0.00001 x36 - x37 + 4 x39 - 4 x40 <= 250.99998
 c17: - 6 x4 - 7 x8 - 0.002 x14 + 9 x18 - 3 x29 - 8 x32 + x33 - 7 x37 + x40
      >= -73.99199999999999
 c18: - 2 x2 + 0.0001 x3 - x4 + 8 x5 + 1000 x7 - 2 x8 - 4 x11 - 9 x13
      + 0.00009 x17 + x18 + 2 x23 + 7000 x25 + 0.000002 x26 + 2 x28 - 2 x37
      >= 39814.62065766
 c19: - 3 x5 + 4 x39 - 4 x40 <= 6
Bounds
-5 <= x1 <= 2
-2 <= x2 <= 5
 2 <= x3 <= 4
      x4 = 5
 -Inf <= x5 <= 2
 4 <= x7 <= 6
-4 <= x8 <= 3
      x9 Free
-4 <= x10 <= -1
-3 <= x11 <= -1
 0 <= x12 <= 1
      x13 = -5
      x14 >= -4
      x15 = 0
      x16 >= 3
      x18 Free
      x19 Free
-4 <= x20 <= 4
 2 <= x21 <= 8
      x22 >= -5
 2 <= x23 <= 9
      x24 Free
      x25 >= 2
      x26 >= 4
      x28 = -1
 2 <= x30 <= 5
      x31 = -2
-2 <= x32 <= 1
      x33 >= -3
      x34 = 5
      x35 >= 1
      x36 >= -2
 0 <= x37 <= 3
-3 <= x41 <= 0
-6 <= x42 <= 0
      x43 = 0
End
)";

constexpr const char* kReversingWork = R"(
Maximize
 obj: - 3.000000699994 x19 - 1.2035993000000003 x20 + 4.0000000042 x21
      - 53.9999868 x22 - 2.99999999997 x23 + 3 x24 + 47.999990988 x27
      - 0.0000403 x28 + 11.000015300800001 x29 + 5.0000000000539995 x30
      - 594.999976 x32 + 37.004020000008 x33 - 18.000999999662 x34
      + 32.9999700012 x35 + 0.0000076012 x36 - 34.0000042 x37
      - 21.000010000054 x38 - 5994.0011999988 x39 + 37.999973 x40 - x41
Subject To
 c1:  x1 + 8 x22 - 8 x27 + 0.0000049999999999999996 x35 + x37 + 1000 x39
      - 2 x40  = 2949.9599800003
 c2:  x2 + 2e-10 x29 + 3e-10 x35 + 3e-10 x36 + 3e-10 x39 <= 4.6e-9
 c3:  x3 - 6.999999999999999e-11 x19 + 6e-11 x20 + 1e-11 x22 - 2 x24
      - 1e-11 x33 + 4.9999999999999995e-11 x34 - 6.999999999999999e-11 x37
      <= 4.99999999936
 c4:  x4 + 6 x29 + x30 - 2e-12 x33 - 8e-11 x34 - 9 x35 + 7 x37 + 5 x38
      + 0.00030000000000000003 x39 >= 88.96570505031157
 c5:  x5 - 7 x20 + 4 x22 - x25 - 4 x37 - 2 x40  = 8
 c6:  x6 - x24 - x26 - 0.000008 x28 + 0.000004 x33 - 0.000002 x38 + x41
       = 4.999966000000001
 c7:  x7 + 1e-12 x19 + 5e-12 x23 + 9e-12 x30 + 3e-12 x34 - 9e-12 x38
       = -1.0000000000000001e-11
 c8:  x8 + 10000 x22 - 70000 x28 - 30000 x31 - 60000 x34 - 40000 x37
      + 60000 x39 + 4 x41 >= 140000
 c9:  x9 + 0.5 x19 + 0.0006000000000000001 x20 - 7.000000000000001e-10 x21
      - 7e-7 x22 + 2e-9 x27 - 8 x29 + 100 x32 - 7 x33 + 7e-7 x37
       = -282.5019364976
 c10: x10 + 8e-8 x19 + 3 x22 + 2 x27  = 35.00000024
 c11: x11 - 7e-7 x19 + 7e-7 x20 - 3e-7 x28 + 3e-7 x29 - 3 x41
       = -0.000005799999999999999
 c12: x12 - 0.6000000000000001 x20 - 3 x24 - 8 x29 - 0.0005 x34 + 8e-7 x36
      + 5 x40 <= -52.197996
 c13: x13 + 0.008 x19 - 0.008 x27 + 0.004 x31 + 0.001 x35 + 0.006 x36  = -1.97
 c14: x14 + 5 x23 + 2 x24 + x35 + 0.00009 x36 + 2 x39 - 6 x40 - x41
       = 4.000449999999999
 c15: x15 + 0.00001 x23 + 4 x24 - 5 x29 - x30 + 9 x33 - 80 x35 - 7 x36 - 4 x41
      <= 216.999976
 c16: x16 + x22 - 7 x30 - 0.002 x33 + 9 x34 - 3 x39 - 8 x40 + x41
      >= -43.99199999999999
 c17: x17 + 0.00009 x19 + 1000 x29 - 2 x30 - 4 x32 + x34 + 7000 x36
      + 0.000002 x37 >= 39752.62045766
 c18: x18 + 4 x24 - 4 x41 <= 12
Bounds
      x1 = 0
      x2 = 0
      x3 = 0
      x4 = 0
      x5 = 0
      x6 = 0
      x7 = 0
      x8 = 0
      x9 = 0
      x10 = 0
      x11 = 0
      x12 = 0
      x13 = 0
      x14 = 0
      x15 = 0
      x16 = 0
      x17 = 0
      x18 = 0
      x20 Free
 2 <= x21 <= 5
      x22 >= -3
      x23 >= -2
-3 <= x25 <= 0
-6 <= x26 <= 0
-5 <= x27 <= 2
 4 <= x29 <= 6
-4 <= x30 <= 3
      x31 Free
-3 <= x32 <= -1
      x33 >= -4
      x34 Free
-4 <= x35 <= 4
      x36 >= 2
      x37 >= 4
-2 <= x40 <= 1
End
)";

struct reversal_case {
    const char* name;
    bool work;  // the work LP through the primal, else the model through sifting
    int preind;
};

class PrimalPhaseReversals : public lptest::env_lp_test, public ::testing::WithParamInterface<reversal_case> {};

TEST_P(PrimalPhaseReversals, EndWithinTheTickLimit) {
    const reversal_case& c = GetParam();
    const std::string path = "/tmp/zelmo_phase_reversals_" + std::to_string(getpid()) + ".lp";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(c.work ? kReversingWork : kReversingDraw, f);
    std::fclose(f);
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), 0);
    std::remove(path.c_str());
    ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env_, ZLM_PARAM_SCAIND, -1);
    ZLMsetintparam(env_, ZLM_PARAM_PREIND, c.preind);
    ZLMsetdblparam(env_, ZLM_PARAM_DETTILIM, 100);
    ZLMsetdblparam(env_, ZLM_PARAM_TILIM, 30);
    ASSERT_EQ(c.work ? ZLMprimopt(env_, lp_) : ZLMsiftopt(env_, lp_), 0);
    const int stat = ZLMgetstat(env_, lp_);
    if (!c.work) {
        EXPECT_TRUE(stat == ZLM_STAT_UNBOUNDED || stat == ZLM_STAT_INForUNBD) << "status " << stat;
        return;
    }
    ASSERT_TRUE(stat == ZLM_STAT_OPTIMAL || stat == ZLM_STAT_NUM_BEST) << "status " << stat;
    double obj = 0;
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
    EXPECT_NEAR(obj, kWorkOptimum, (stat == ZLM_STAT_OPTIMAL ? 1e-6 : 1e-5) * std::fabs(kWorkOptimum));
}

INSTANTIATE_TEST_SUITE_P(SiftingAndPrimal, PrimalPhaseReversals,
                         ::testing::Values(reversal_case{"SiftingPresolved", false, 1},
                                           reversal_case{"Sifting", false, 0},
                                           reversal_case{"WorkLpPrimal", true, 0},
                                           reversal_case{"WorkLpPrimalPresolved", true, 1}),
                         [](const ::testing::TestParamInfo<reversal_case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace zelmo::test
