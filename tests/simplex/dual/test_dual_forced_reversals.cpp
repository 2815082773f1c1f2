// A warm re-solve of a badly scaled infeasible LP (scaling off; the
// right-hand side and a bound changed, a column deleted and one added)
// whose dual came to a basis so ill-conditioned that the two solves read
// the pivot entry of two slacks of parallel rows (c4, c18, c19) apart by
// more than the pivot test allows: refused both ways, the retry forced
// it, and the next iteration forced the reverse, on a fresh factor each
// time, so nothing ever changed. The run swapped the two 600000 times a
// second until any limit stopped it; the primal simplex, whose infeasible
// claim the dual is asked to confirm, did the same through it. Both must
// end well inside a tick limit, without claiming an optimum the model
// does not have.
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "common/lp_test_util.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

constexpr const char* kReversing = R"(

Minimize
 obj: - 2005.6 x1 - 10402.984999999797 x2 - 36013.9999999994 x3
      - 12.000000199999999 x4 + 16.000000000027 x5 - 4400.000122000701 x7
      + 14.94012 x8 - 5177.999999996979 x9 + 10.00015 x10
      + 2011.024001199988 x11 + 30302.99992 x12 + 3628.00018 x13
      + 3018.9999879992 x14 - 1.8e-9 x15 + 7197.32006 x16
      - 634.4600000599731 x17 + 2999.99992 x18 + 4583.8 x19 + 4.999994 x20
      - 2796.000000000827 x21 - 4987 x22 + 3.6 x23 - 2386.10014 x24 - 8 x25
      - 149.99996 x26 - 624.199999999976 x27 + 1911.9999999980241 x28
      + 61.999999999972 x29 + 4204.99986 x30 + 11.999919999990999 x31
      + 1.999999999303 x32 - 12049 x33 + 47.999999999997 x34 - 30.00022 x35
      + 3 x36 - 559.000000000018 x37 + 3802.0000000004 x38 + 235006 x39
      - 4606 x40 - 3198 x41 + 0.0000029992 x42 + 1588.0001 x43 - 3 x44
Subject To
 c1:  0.00006000000000000001 x7 - 0.00006000000000000001 x8 - 0.00009 x10
      + 0.00004 x12 - 0.00009 x13 - 0.000030000000000000004 x16 - 0.00008 x18
      + 0.00007000000000000001 x24 - 0.00002 x26 - 0.00005 x30 + 0.00004 x31
      - 0.00004 x35 - 0.00005 x43 <= 2.00057
 c2:  400 x2 + 400 x7 - 300 x9 - 600 x13 - 500 x14 + 100 x17 - 100 x19
      - 700 x21 + 400 x24 + 100 x27 - 300 x28 - 700 x30 + 100 x37 + 200 x41
      + 5 x44 <= 832
 c3:  - 0.30000000000000004 x1 - 3 x13 + 0.01 x16 - 8 x19 + x22 - 0.2 x23 - x27
      - 6000 x33 + x37 + 3 x39 - x45  = -29991.31
 c4:  7000 x3 + x4 - 3 x9 + 0.0000049999999999999996 x10 - x11 - 50 x12 - 5 x13
      + 3e-10 x15 - 0.09 x17 + 0.00004 x18 + 0.000001 x20 - 0.2 x27 - 20 x28
      - 9 x29 + 5 x33 - 4 x34 - 6 x37 + 200 x38 <= 30071.96403390369
 c5:  - 5e-8 x4 + 8e-10 x9 + 0.006 x11 + x13 - 0.000003 x14 - 200 x16 - 9 x17
      + x21 - 7 x27 + 3 x28 - 7e-12 x29 - 0.00006000000000000001 x30 + 4 x31
      + x33 + 7 x34 + 200 x43 >= -649.7608084863189
 c6:  7.000000000000001e-9 x1 - 5 x3 + 20000 x10 - x14 - 6 x23 - 4 x31 - 9 x34
      + 7 x37 + x40 - 2e-8 x42 + 70 x43 <= -39378.359999979424
 c7:  4e-12 x1 + 8e-12 x2 + 8e-12 x3 - 5e-12 x5 + 5e-12 x7 + 2e-12 x18
      + 6e-12 x19 + 7e-12 x20 + 2e-12 x24 - 6e-12 x27 + 8e-12 x30 + 5e-12 x32
      - 7e-12 x34 - 3e-12 x39 - 8e-12 x40 - 3e-12 x42 - x46
       = 2.6000000000000004e-11
 c8:  1e-12 x2 + 9e-12 x5 + 7e-12 x9 - 4e-12 x11 + 9e-12 x17 - 9e-12 x21
      + 8e-12 x27 + 8e-12 x28 - 3e-12 x31 + 1e-12 x32 - 1e-12 x34 - 6e-12 x37
      >= -2.999999999931
 c9:  0.005 x2 - 0.02 x8 + 3 x10 + 4e-7 x11 + 2 x17 - 0.4 x19
      + 0.30000000000000004 x24 - 50 x26 - 6 x28 - 5 x33 - x34 - 9 x35 + 3 x36
      + 80000 x39 - 40 x43 >= 560169.8650012
 c10: 4e-11 x1 + 4e-11 x4 + 6.999999999999999e-11 x6 - 6e-11 x8 - 6e-11 x18
      + 2e-11 x24 - 4e-11 x27 + 6e-11 x28 - 6e-11 x30 - 9e-11 x36 + 6e-11 x39
      - 4e-11 x42  = 6.2e-10
 c11: - 2000 x1 - 8000 x2 + 6000 x3 - 2000 x7 - 7000 x9 + 2000 x11 + 8000 x16
      + 3000 x18 + 4000 x19 - 7000 x21 - 5000 x22 + 5000 x38 - 5000 x39
      - 5000 x40 - 2000 x41 >= -46640
 c12: - 5 x1 - 3 x2 - x4 + 6 x5 - 0.000002 x7 + 0.30000000000000004 x16 - 5 x17
      + x20 + 4 x23 + 3 x24 - 4 x25 + 0.6000000000000001 x27 - x30 - 4 x31
      - x32 - 8 x33 - 2 x38 - 6 x40 + 0.000003 x42 + 900 x43
      >= -2009.8549936999998
 c13: 6 x3 - 2 x5 - 7 x8 - 8 x14 - 8 x22 - 5 x24 - 4 x29 + 3 x36 - x41 - 4 x43
      - x47  = -49
 c14: - 2e-10 x2 - 6e-10 x3 + 7.000000000000001e-10 x7 + 2e-10 x9 + 8e-10 x14
      + 8e-10 x21 + 7.000000000000001e-10 x32 - 4e-10 x38 + 8e-10 x42 - 4 x44
       = -1.599999999999999e-9
 c15: - x9 + 4 x10 + 600 x12 + 2 x14 + 4 x16 + 90000 x18 + 200 x20 - 6 x24
      - 7 x27 - 3 x30 + 7 x34 + 8e-12 x37 - 4 x38 <= 91597.0009
 c16: 9e-12 x6 + 4e-12 x10 + 1e-12 x16 + 1e-12 x18 - 2e-12 x19 - 8e-12 x20
      + 7e-12 x23 + 1e-12 x26 + 1e-12 x28 - 2e-12 x33 + 5e-12 x35 + 3e-12 x37
      + 4e-12 x39 + 9e-12 x42 - x48  = 1.7e-11
 c17: 6 x5 + 30000 x12 + 3 x14 - 6.000000000000001e-8 x17 - 2e-9 x28 + 6 x30
      + 2 x32 - 0.00030000000000000003 x35 + 400 x40 >= 56437.59858971988
 c18: 7000 x3 + x4 - 3 x9 + 0.0000049999999999999996 x10 - x11 - 50 x12 - 5 x13
      + 3e-10 x15 - 0.09 x17 + 0.00004 x18 + 0.000001 x20 - 0.2 x27 - 20 x28
      - 9 x29 + 5 x33 - 4 x34 - 6 x37 + 200 x38 <= 30071.96403390369
 c19: 7000 x3 + x4 - 3 x9 + 0.0000049999999999999996 x10 - x11 - 50 x12 - 5 x13
      + 3e-10 x15 - 0.09 x17 + 0.00004 x18 + 0.000001 x20 - 0.2 x27 - 20 x28
      - 9 x29 + 5 x33 - 4 x34 - 6 x37 + 200 x38 + 2 x44 >= 30076.96403390369
Bounds
      x1 >= 3
-2 <= x2 <= 6
 1 <= x3 <= 4
 -Inf <= x4 <= -4
      x5 >= 3
      x6 = 3
      x7 >= -3
      x8 >= -3
-3 <= x9 <= 2
      x10 >= -2
 3 <= x11 <= 5
-4 <= x12 <= 2
      x13 >= -5
-2 <= x14 <= 5
      x15 = -1
-3 <= x16 <= 4
      x17 >= 3
      x18 Free
      x19 >= 1
      x20 >= 1
      x21 Free
 -Inf <= x22 <= 5
      x23 >= -5
      x24 >= -3
-2 <= x25 <= 3
      x26 Free
      x27 = 1
-1 <= x28 <= 1
 -Inf <= x29 <= 5
      x30 = -2
      x31 >= 3
      x32 >= -1
 -Inf <= x33 <= 5
 2 <= x34 <= 4
      x35 = 5
      x36 Free
      x37 >= -3
      x38 >= 5
 5 <= x39 <= 13
-4 <= x40 <= 0
 1 <= x41 <= 3
      x42 >= -3
      x43 Free
-6 <= x45 <= 0
      x46 = 0
 0 <= x47 <= 5
      x48 = 0
End
)";

class DualForcedReversals : public lptest::env_lp_test, public ::testing::WithParamInterface<int> {};

TEST_P(DualForcedReversals, EndWithinTheTickLimit) {
    const std::string path = "/tmp/zelmo_forced_reversals_" + std::to_string(getpid()) + ".lp";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(kReversing, f);
    std::fclose(f);
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), 0);
    std::remove(path.c_str());
    ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env_, ZLM_PARAM_SCAIND, -1);
    // The solve takes a few ticks; the loop ran into any limit.
    ZLMsetdblparam(env_, ZLM_PARAM_DETTILIM, 2000);
    ZLMsetdblparam(env_, ZLM_PARAM_TILIM, 30);
    ASSERT_EQ(GetParam() == 0 ? ZLMdualopt(env_, lp_) : ZLMprimopt(env_, lp_), 0);
    const int stat = ZLMgetstat(env_, lp_);
    EXPECT_TRUE(stat == ZLM_STAT_INFEASIBLE || stat == ZLM_STAT_NUM_BEST || stat == ZLM_STAT_INForUNBD)
        << "status " << stat;
}

INSTANTIATE_TEST_SUITE_P(DualAndPrimal, DualForcedReversals, ::testing::Values(0, 1));

}  // namespace
}  // namespace zelmo::test
