// A barrier point handed back without a basis on a badly scaled LP
// (entries from 5e-10 to 1e3, scaling and presolve off): the reduced
// problem left a row dual off by units, and the postsolve gave a column
// without an upper bound a reduced cost of 1995 of the wrong sign, all
// under an optimal status. An optimal answer must carry duals of the right
// signs, row duals as much as reduced costs, and a dual objective that
// meets the point's, read from the model and the duals alone; otherwise
// the status is the weaker one.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/lp_test_util.hpp"
#include "lpopt/lp_model_check.hpp"
#include "lpopt/spread_entries_lp.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

// Column entries from 1e-12 to 1e4: the point's duals have the right
// signs, but their dual objective lies 49 (2e-4 of it) from the point's.
constexpr const char* kDualGapMax = R"(Maximize
 obj: 0.000012 x1 + 0.12 x2 + 0.00001599991 x3 - 0.000008 x4 + 1.999996 x5
      + 3 x6 + 3e-11 x7 - 0.204 x9 - 4.8000000000000006e-8 x10
      + 3.000000006 x11 + 30 x12 - 0.18 x14 - 4 x15 - 0.18 x16 + 1.999968 x17
      + 0 x18 + 5.999999988 x19 - 3.18 x20 + 26 x21 + 0 x22 - 5.12 x23
      - 2.94 x24 + 21.00000000009 x25 - 0.99999997002 x26 + 5.000000012 x27
      - 48001.00000000001 x28 - 4 x29 - 12 x30 + 1.000015946 x31
      - 4.99999997 x32 - 0.42000000000000004 x33 - 1853.999964 x34
      + 1.999988 x36 - 0.00001199998 x37 - 3.99996400004 x38 + 54 x39 + 0 x40
      + 23995 x41 - 4 x42
Subject To
 c1:  - x1 - 5 x39 >= 10
 c2:  0.08 x17 + 0.01 x36 <= 2.85
 c3:  400 x2 + 200 x4 + 800 x6 - 200 x9 + 900 x10 + 100 x31 - 300 x34 + 400 x36
      - 800 x38 <= 6936
 c4:  90 x3 + 30 x5 + 80 x6 - 80 x13 - 10 x35 >= 1007
 c5:  - 5 x12 - x19 - 3 x25 + 8000 x28 + 1e-8 x31 - 5e-9 x32 + 300 x34 - 9 x39
      >= 36172.140000084604
 c6:  4 x5 - 300 x6 - 5 x8 - 0.00002 x15 + 0.02 x19 + 6e-11 x42 - x43
       = -2963.98009999994
 c7:  1e-9 x11 - 2e-9 x19 + 5e-9 x26 + 2e-9 x27 + 1e-9 x31 - x44  = 5.000000017
 c8:  - 0.006 x9 + 8e-9 x10 + 9 x34 - 4000 x41 >= -45.029999992
 c9:  - 9e-11 x3 + 3e-11 x7 + 9e-11 x25 - 2e-11 x26 - 1e-11 x28 + 2e-11 x37
      - 4e-11 x38 - x45  = 3.00000000022
 c10: 9e-8 x1 + 10 x6 + 4 x9 + 6 x17 + 2 x19 - 0.07 x23
      - 0.0009000000000000001 x31 + x32 >= 182.6788483384
 c11: - 7 x21 + 4 x30 - x46  = -19
 c12: 4 x5 + 5 x8 - x12 + x26 + 6e-12 x31 - x33 <= -6.999999999928001
 c13: 0.02 x2 - 0.04 x9 - 0.03 x14 - 0.03 x16 - 0.03 x20 - 0.02 x23 + 0.01 x24
      - 0.07 x33 <= -0.31000000000000005
 c14: - 0.000003 x1 - 0.000004 x3 + 0.000002 x4 + 0.000001 x5 + 0.000008 x17
      - 0.000004 x31 - 0.000009 x34 + 0.000003 x36 + 0.000003 x37
      - 0.000009 x38 >= 0.00005799999999999999
 c15: 0.06 x1 + 5 x2 - 8000 x9 - 7 x14 + 2 x16 - 5e-7 x27
      >= -39997.759999500006
Bounds
      x1 Free
-4 <= x2 <= 1
      x3 >= 1
-5 <= x4 <= 3
 4 <= x5 <= 8
 3 <= x6 <= 10
      x7 = -1
      x8 >= -4
      x9 >= 5
      x10 Free
      x11 = 4
 4 <= x12 <= 6
      x13 Free
      x14 >= -4
 1 <= x15 <= 5
      x16 Free
 5 <= x17 <= 11
 0 <= x18 <= 5
      x19 Free
      x20 >= -1
 1 <= x21 <= 3
      x22 >= 1
-5 <= x23 <= -3
      x24 >= -3
 -Inf <= x25 <= 5
      x26 >= 1
-1 <= x27 <= 3
-1 <= x28 <= 5
 4 <= x29 <= 10
      x30 = -3
 5 <= x31 <= 12
 1 <= x32 <= 9
 -Inf <= x33 <= 1
      x34 >= -5
      x35 = -5
-4 <= x36 <= -1
 0 <= x37 <= 8
      x38 >= 1
-3 <= x39 <= -1
 3 <= x40 <= 5
 0 <= x41 <= 2
 0 <= x42 <= 3
      x43 = 0
-6 <= x44 <= 0
-3 <= x45 <= 0
      x46 = 0
End)";

constexpr const char* kBadlyScaledMax = R"(Maximize
 obj: 2.4000000000000003e-7 x1 - 4 x2 - 2.00000032 x3 + x4 + 1995 x5
      + 17.00012 x6 + 1.6e-9 x8 - 23 x9
Subject To
 c1:  x2 >= -2
 c2:  5 x9 >= -2
 c3:  5e-10 x2 + 7.000000000000001e-10 x5 >= -1.0000000024
 c4:  <= 0
 c5:  - 6.000000000000001e-8 x1 + 8e-8 x3 >= 6.4e-7
 c6:  - 0.02 x7 >= -2.14
 c7:  1000 x5 + 8 x6 + 8e-10 x8  = -1983.9999999992
 c8:  - 6e-10 x6  = -1.2e-9
 c9:  0.00004 x6 <= 0.00008
 c10: 4 x6 - x10  = 8
 c11: - 2 x6 - x11  = -1
Bounds
      x1 >= -4
      x2 = -2
      x3 >= 5
-1 <= x4 <= 2
      x5 >= -2
      x6 = 2
 5 <= x7 <= 7
      x8 >= -2
 0 <= x9 <= 6
      x10 = 0
-6 <= x11 <= 0
End)";

// Column entries from 1e-12 to 1e4: the point's reduced costs have the
// right signs, but the dual of row c16 (a >= row) is 0.13 on the wrong side,
// which the dual objective leaves out as if it were zero.
constexpr const char* kRowDualSignMax = R"(Maximize
 obj: 6000 x1 - 14 x2 - 35996.0045 x3 + 30000.0001199988 x4 + 6 x5
      - 1.5002400000000002 x6 - 26.00024 x7 - 0.000209999982 x8
      - 17999.919999999973 x9 + 13.9997899994 x10 + 4.000000000009 x11
      - 18002.0035 x12 - 53981.998 x13 - 5 x14 + 42006.00048 x15 + 35 x16
      - 22 x17 - 9.00000000018 x18 - 10.004000001800001 x19
      + 47872.00000000001 x20 - 49984 x21 + 41.200000000012004 x22
      - 6009.999990002994 x23 - 6e-12 x24 + 64 x26 - 1483.00003 x27
      - 14.9999398224 x28 - 35996.99994 x29 + 4.9965 x30 + 36001.001 x31
      - 2.0000000054 x32 - 40006.00300000002 x33 - 19985.0000000006 x34
      + 6.000000000003 x35 - 0.00112 x36 - 2.00346 x37 - 41995.99972 x38
      - 2.00029 x39 - 0.000299998188 x40 + 53995.001 x41 + 6010.999999997 x42
      + 0 x43 - 3 x44 - 3 x45
Subject To
 c1:  - 7.000000000000001e-9 x1 + 0.000001 x10 - 9e-11 x17 - 0.00004 x20
      - 0.6000000000000001 x22 + 5e-8 x32 + 8 x33 - 6 x35 <= 30.79983975836
 c2:  0.30000000000000004 x6 + 4 x7 - 7 x16 + 4 x17 - 8 x22 + 300 x27
      + 0.0006000000000000001 x33 + 4000 x34 - 0.00004 x40 >= 9142.834211599999
 c3:  8e-12 x1 - 6e-12 x3 + 6e-12 x4 + 2e-12 x9 - 2e-12 x11 + 9e-12 x14
      + 7e-12 x20 + 7e-12 x25 <= 1.000000000097
 c4:  2 x3 + 7 x10 + 9 x13 - 60 x20 + 30 x26 + 9e-8 x28 - 3 x33 + 9 x34 + 3 x35
      + 0.00002 x38 + 0.0000049999999999999996 x39 <= -309.67995492980003
 c5:  - 6e-12 x8 - 9e-12 x9 - 3e-12 x11 + 1e-12 x15 - 3e-12 x20 - 4e-12 x22
      - 2e-12 x23 + 2e-12 x24 + 6e-12 x33 - 1e-12 x35 - 4e-12 x40
      >= -4.00000000012
 c6:  1e-7 x12 + 2e-7 x17 - 4e-7 x18 + 4e-7 x22 + 1e-7 x24 - 9e-7 x25
      - 5e-7 x26 - 1e-7 x30 + 3e-7 x32 + 1e-7 x39 >= -2.0000028
 c7:  2e-10 x4 + 1e-10 x10 + 3e-10 x19 + 5e-10 x23 + 4e-10 x28 + 9e-10 x32
      + 1e-10 x34 - 3e-10 x40 + 5e-10 x42 >= 6.9000000000000006e-9
 c8:  9 x2 + 5 x7 - 5e-8 x17 - 60 x18 - 900 x26 + 60000 x41  = -116736.9999998
 c9:  1000 x1 - 6000 x3 + 5000 x4 - 3000 x9 - 3000 x12 - 9000 x13 + 7000 x15
      + 8000 x20 - 1000 x23 - 6000 x29 + 6000 x31 - 7000 x38 + 9000 x41
      + 1000 x42  = -52000
 c10: - 1e-11 x5 - 4e-11 x20 + 2e-11 x21 + 6e-11 x22 + 3e-11 x30 - 6e-11 x33
      - 9e-11 x38 + 1e-11 x44 - x46  = 0.99999999972
 c11: - 0.00004 x4 + 0.00008 x6 + 0.00008 x7 + 0.00007000000000000001 x8
      + 0.00007000000000000001 x10 + 0.00001 x27 - 0.00004 x37
       = 0.0005000000000000001
 c12: 0.00008 x15 + 0.00001 x28 + 0.00001 x29 + 0.00008 x36
      + 0.00007000000000000001 x37 + 0.00004 x38 - 0.00005 x39 - x47  = 3.00014
 c13: 0.002 x10 + 0.006 x14 + 0.004 x33 + 0.005 x39 <= 4.049
 c14: 50 x4 - 20 x10 - 40 x15 - 30 x17 + 50 x19 - 80 x28 + 50 x29 - 50 x37
      - 20 x38 <= 13
 c15: 6 x2 - 3 x5 - 0.04 x9 + 9e-11 x18 + 8 x19 - 8 x21 + 0.9 x22 + 5 x23
      - 6 x27 + 5 x28 + 20000 x33 + 0.0008 x36 + 3 x44 >= 80084.52480000045
 c16: 9 x3 - x5 + x15 - 4 x19 + 3.0000000000000004e-8 x20 - 9e-12 x24 + 2 x26
      + 4 x29 + 0.0009000000000000001 x31 - 0.01 x33 + 8e-8 x35 - 3 x38 - 5 x40
      + x44 >= 10.961800199991
 c17: - 6e-10 x10 + 1e-10 x13 + 8e-10 x17 - 2e-10 x20
      + 7.000000000000001e-10 x23 + 1e-10 x29 + 9e-10 x30
      + 7.000000000000001e-10 x36 + 4e-10 x42 <= 6.0000000088
 c18: 0.0008 x3 + 0.0009000000000000001 x8 - 0.0001 x13 - 0.0005 x21
      - 0.0002 x23 + 0.0007 x25 + 0.0001 x27 + 0.0009000000000000001 x30
      - 0.0005 x35 <= 1.012
 c19: x1 + x5 + 6 x7 - 2e-9 x9 + 2e-8 x11 + x12 + 0.000003 x15 + 8 x16
      + 1e-9 x23 + x26 - x28 - x33 - 70000 x37 - x44 >= 205821.56000583494
 c20: 3 x7 - 6 x15 + 5 x18 + 8 x20 + 50000 x21 - 0.00001 x23 - 7 x42
       = -49968.00008
 c21: 0.0009000000000000001 x3 + 0.0007 x12 - 0.0004 x13 + 0.0008 x19
      + 0.0007 x30 - 0.0002 x31 + 0.0008 x37 + 0.0001 x40 - 0.0002 x41
      >= -4.9922
 c22: - x18 >= -11
 c23: 2 x19 <= 11
 c24: - x18 <= -5
Bounds
 3 <= x1 <= 10
      x2 = -3
 4 <= x3 <= 7
      x4 = 4
      x5 Free
 0 <= x6 <= 3
      x7 >= -3
 0 <= x8 <= 7
 5 <= x9 <= 13
      x10 Free
      x11 = -2
      x12 >= 3
      x13 = 3
      x14 >= -2
      x15 >= 1
 4 <= x16 <= 6
      x17 = -4
      x18 = 5
 5 <= x19 <= 10
      x20 Free
-1 <= x21 <= 4
      x22 = 2
 0 <= x23 <= 8
 3 <= x25 <= 10
 -Inf <= x26 <= -4
      x27 = 5
 5 <= x28 <= 11
      x29 = 5
 -Inf <= x30 <= 2
 -Inf <= x31 <= 3
-4 <= x32 <= 0
-1 <= x33 <= 4
 1 <= x34 <= 4
      x35 = 1
 4 <= x36 <= 6
      x37 >= -3
-2 <= x38 <= 0
 3 <= x39 <= 9
      x40 >= 1
-2 <= x41 <= 1
      x42 = 1
      x43 >= -2
 0 <= x44 <= 2
      x45 >= 3
-5 <= x46 <= 0
-4 <= x47 <= 0
End)";

class BarrierDuals : public lptest::env_lp_test, public ::testing::WithParamInterface<int> {};

TEST_P(BarrierDuals, OptimalPointWithoutBasisHasDualsOfTheRightSign) {
    const std::string path = "/tmp/zelmo_barrier_duals_" + std::to_string(getpid()) + ".lp";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(GetParam() < 2 ? kBadlyScaledMax : GetParam() < 4 ? kDualGapMax : kRowDualSignMax, f);
    std::fclose(f);
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), 0);
    std::remove(path.c_str());
    ZLMsetintparam(env_, ZLM_PARAM_SCAIND, -1);
    ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0);
    if (GetParam() % 2 == 0) {
        ASSERT_EQ(ZLMbaropt(env_, lp_), 0);
    } else {
        ZLMsetintparam(env_, ZLM_PARAM_LPMETHOD, 4);
        ZLMsetintparam(env_, ZLM_PARAM_BARCROSSALG, -1);
        ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
    }
    const int status = ZLMgetstat(env_, lp_);
    ASSERT_TRUE(status == ZLM_STAT_OPTIMAL || status == ZLM_STAT_OPTIMAL_INFEAS) << status;
    if (status != ZLM_STAT_OPTIMAL) return;
    const lptest::lp_model_data data(env_, lp_);
    std::vector<double> c(data.n), lb(data.n), ub(data.n), x(data.n), pi(data.m), rhs(data.m), rng(data.m);
    std::vector<char> sense(data.m);
    double objval = 0.0, offset = 0.0;
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &objval), 0);
    ASSERT_EQ(ZLMgetobjoffset(env_, lp_, &offset), 0);
    ASSERT_EQ(ZLMgetrhs(env_, lp_, rhs.data(), 0, data.m - 1), 0);
    ASSERT_EQ(ZLMgetrngval(env_, lp_, rng.data(), 0, data.m - 1), 0);
    ASSERT_EQ(ZLMgetsense(env_, lp_, sense.data(), 0, data.m - 1), 0);
    ASSERT_EQ(ZLMgetobj(env_, lp_, c.data(), 0, data.n - 1), 0);
    ASSERT_EQ(ZLMgetlb(env_, lp_, lb.data(), 0, data.n - 1), 0);
    ASSERT_EQ(ZLMgetub(env_, lp_, ub.data(), 0, data.n - 1), 0);
    ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, data.n - 1), 0);
    ASSERT_EQ(ZLMgetpi(env_, lp_, pi.data(), 0, data.m - 1), 0);
    EXPECT_LE(data.row_violation(x), 1e-6);
    EXPECT_LE(data.bound_violation(x), 1e-6);
    // The dual objective in minimising form, and the size of its terms.
    double dual = -offset, scale = 1.0 + std::fabs(objval);
    // A row of tiny entries carries a dual scaled up by as much.
    std::vector<double> amax(data.m, 0.0);
    for (int j = 0; j < data.n; ++j)
        for (int k = data.beg[j]; k < data.beg[j + 1]; ++k)
            amax[data.ind[k]] = std::max(amax[data.ind[k]], std::fabs(data.val[k]));
    for (int i = 0; i < data.m; ++i) {
        const double y = -pi[i];
        double lo = rhs[i], hi = rhs[i];
        if (sense[i] == 'L') lo = -ZLM_INFBOUND;
        if (sense[i] == 'G') hi = ZLM_INFBOUND;
        if (sense[i] == 'R') (rng[i] >= 0.0 ? hi : lo) = rhs[i] + rng[i];
        const double ytol = 1e-5 * (1.0 + (amax[i] > 0.0 ? 1.0 / amax[i] : 0.0));
        if (lo <= -ZLM_INFBOUND) {
            EXPECT_LE(y, ytol) << "row " << i;
        }
        if (hi >= ZLM_INFBOUND) {
            EXPECT_GE(y, -ytol) << "row " << i;
        }
        const double b = y > 0.0 ? lo : hi;
        if (y != 0.0 && std::fabs(b) < ZLM_INFBOUND) dual += y * b, scale += std::fabs(y * b);
    }
    for (int j = 0; j < data.n; ++j) {
        double d = c[j], size = 1.0 + std::fabs(c[j]);
        for (int k = data.beg[j]; k < data.beg[j + 1]; ++k) {
            d -= data.val[k] * pi[data.ind[k]];
            size += std::fabs(data.val[k] * pi[data.ind[k]]);
        }
        d = -d;  // a maximisation: minimising form
        if (lb[j] <= -ZLM_INFBOUND) {
            EXPECT_LE(d, 1e-5 * size) << "column " << j;
        }
        if (ub[j] >= ZLM_INFBOUND) {
            EXPECT_GE(d, -1e-5 * size) << "column " << j;
        }
        const double bound = d > 0.0 ? lb[j] : ub[j];
        if (d != 0.0 && std::fabs(bound) < ZLM_INFBOUND) dual += d * bound, scale += std::fabs(d * bound);
    }
    EXPECT_LE(std::fabs(dual + objval), 1e-5 * scale) << "dual objective " << -dual << ", primal " << objval;
}

INSTANTIATE_TEST_SUITE_P(AloneAndLpMethod, BarrierDuals, ::testing::Values(0, 1, 2, 3, 4, 5));

// Entries from 1e-12 to 1e4, solved unscaled with presolve on: three
// columns of row c15, of entries -9, -5e-10 and -1 and of costs the
// reductions before left at -6e-20, -1.35e-14 and 0, were merged as
// duplicates priced alike. On the merged column the cost of 1.35e-14
// over its entry of 5e-10 set the row's dual at 2.7e-5, and the postsolve
// handed x6, strictly inside its bounds, the merged column's reduced cost
// of zero where the duals give it 2.4e-4.
constexpr const char* kMergedTinyCosts = R"(Minimize
 obj: 2.958 x1 - 12.00003004 x2 + 5.99997 x3 - 0.000036 x4 - 0.048 x5
      + 2.7e-7 x6 - 2698.000048 x7 + 0.06 x8 + 3.002 x9
      + 17.999993999999997 x10 - 4.000064 x11 + 0.0000359975 x12
      - 26957.999844 x13 - 1.99999999973 x14 + 120.000000000027 x15
      + 0.000002018274 x16 - 0.000048 x17 + 59 x18 - 24.999994 x19
      - 23.000442029983997 x20 - 26952.999844 x21 + 19
Subject To
 c1:  0.000003 x2 + 0.0000049999999999999996 x3 + 0.000006 x4 - 0.000001 x10
      - 0.000001 x13 + 0.000008 x17 - 0.000004 x20 - 0.000001 x21 <= 3.999988
 c2:  - 900 x7 - 9000 x13 + 9e-11 x14 + 9e-12 x15 + 9e-11 x16 - 8 x20
      - 9000 x21 >= -65171.40000000007
 c3:  0.000008 x7 + 0.000008 x11 - 0.000006 x12  = -0.000019999999999999998
 c4:  - 0.007 x1 - 0.008 x5 + 3 x10 + 10 x18 >= -35.024
 c5:  7.000000000000001e-10 x7 + 9e-10 x12 - 9e-10 x16 - x22  = 4.0000000002
 c6:  - 4 x2 + 9e-8 x6 + 0.02 x8 + 40 x15 + 6.000000000000001e-9 x16
      >= 76.98000036599998
 c7:  - 0.000006 x2 - 0.000006 x10 - 0.000008 x11 + 0.000001 x16 + 0.000003 x19
      - 0.000008 x20 >= -0.000036
 c8:  - 2e-12 x16 - 8e-12 x20 <= 5.00000000003
 c9:  - 5e-10 x12 + 9 x13 - 5 x19 + 9 x21 >= 77.99999999900001
 c10: 3 x18  = -9
 c11: 0.000030000000000000004 x13 - 0.00009 x20 + 0.000030000000000000004 x21
      >= -5.99943
 c12: 4e-8 x2 + 3.0000000000000004e-8 x20 <= 6.00000028
 c13: x9 + x15 >= -1
 c14: - 8 x3 - 0.002 x9 + x14 + 9 x18 - x20 <= 20.997999999999998
 c15: - 9 x6 - 5e-10 x8 + 10 x13 - 2 x16 + 10 x21 - x23  = 29.000000000500002
 c16: - x8 <= 3
Bounds
      x1 >= -1
 4 <= x2 <= 12
 -Inf <= x3 <= -5
-3 <= x4 <= 0
      x5 Free
 4 <= x6 <= 6
      x7 = -1
-3 <= x8 <= 0
 0 <= x10 <= 6
 -Inf <= x11 <= 3
-3 <= x12 <= 3
 2 <= x13 <= 10
      x14 = -2
      x15 Free
 0 <= x16 <= 1
      x17 = -1
      x18 >= -3
 -Inf <= x19 <= -3
 -Inf <= x20 <= -1
-6 <= x22 <= 0
 0 <= x23 <= 3
End)";

// The same kind of draw, maximised (spread_entries_lp.hpp): the
// crossover's primal simplex from the barrier point, on the dual form
// presolve builds (dual presolve on), priced at an optimality tolerance it
// had widened to 4e-4 and claimed an optimum whose column 37, at its lower
// bound, has a reduced cost of +1.9e-4. The claim is now refused at the
// caller's tolerance and the dual simplex goes on from that basis.

// Reduced costs in minimising form from the model and the duals alone,
// and the size of the terms each sums.
struct priced {
    std::vector<double> d, size;
};
priced price_columns(ZLMENVptr env, ZLMLPptr lp) {
    const lptest::lp_model_data data(env, lp);
    std::vector<double> c(data.n), pi(data.m);
    EXPECT_EQ(ZLMgetobj(env, lp, c.data(), 0, data.n - 1), 0);
    EXPECT_EQ(ZLMgetpi(env, lp, pi.data(), 0, data.m - 1), 0);
    const double w = ZLMgetobjsen(env, lp) == ZLM_MAX ? -1.0 : 1.0;
    priced p{std::vector<double>(data.n), std::vector<double>(data.n)};
    for (int j = 0; j < data.n; ++j) {
        double d = c[j], size = 1.0 + std::fabs(c[j]);
        for (int k = data.beg[j]; k < data.beg[j + 1]; ++k) {
            d -= data.val[k] * pi[data.ind[k]];
            size += std::fabs(data.val[k] * pi[data.ind[k]]);
        }
        p.d[j] = w * d;
        p.size[j] = size;
    }
    return p;
}

class BarrierReportedDuals : public lptest::env_lp_test {};

TEST_F(BarrierReportedDuals, ReducedCostsOfMergedColumnsAreThoseOfTheDuals) {
    const std::string path = "/tmp/zelmo_barrier_merged_" + std::to_string(getpid()) + ".lp";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(kMergedTinyCosts, f);
    std::fclose(f);
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), 0);
    std::remove(path.c_str());
    ZLMsetintparam(env_, ZLM_PARAM_SCAIND, -1);
    ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1);
    ASSERT_EQ(ZLMbaropt(env_, lp_), 0);
    const int status = ZLMgetstat(env_, lp_);
    ASSERT_TRUE(status == ZLM_STAT_OPTIMAL || status == ZLM_STAT_OPTIMAL_INFEAS) << status;
    if (status != ZLM_STAT_OPTIMAL) return;
    const priced p = price_columns(env_, lp_);
    const int n = ZLMgetnumcols(env_, lp_);
    std::vector<double> dj(n), x(n);
    ASSERT_EQ(ZLMgetdj(env_, lp_, dj.data(), 0, n - 1), 0);
    ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, n - 1), 0);
    for (int j = 0; j < n; ++j) {
        EXPECT_NEAR(dj[j], p.d[j], 1e-5 * p.size[j]) << "column " << j;
    }
    // x6 lies strictly inside [4, 6]: its reduced cost is the duals' zero.
    EXPECT_GT(x[5], 4.0);
    EXPECT_LT(x[5], 6.0);
    EXPECT_LE(std::fabs(p.d[5]), 1e-5 * p.size[5]);
}

TEST_F(BarrierReportedDuals, CrossoverBasisPricesEveryColumnAsItsStatusAllows) {
    ASSERT_EQ(lptest::spread::copy_model(env_, lp_), 0);
    const lptest::lp_model_data data(env_, lp_);
    const int n = data.n;
    const std::vector<double>& lb = data.lb;
    const std::vector<double>& ub = data.ub;
    ZLMsetintparam(env_, ZLM_PARAM_SCAIND, -1);
    ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env_, ZLM_PARAM_PREDUAL, 1);
    ASSERT_EQ(ZLMhybbaropt(env_, lp_, 'p'), 0);
    const int status = ZLMgetstat(env_, lp_);
    // The crossover's primal claimed this optimum at 4e-4 (status 5 once
    // the road's check refused it); the dual from its basis settles it.
    ASSERT_EQ(status, ZLM_STAT_OPTIMAL);
    const priced p = price_columns(env_, lp_);
    std::vector<int> cstat(n);
    ASSERT_EQ(ZLMgetbase(env_, lp_, cstat.data(), nullptr), 0);
    for (int j = 0; j < n; ++j) {
        if (lb[j] == ub[j]) continue;
        const double tol = 1e-5 * p.size[j];
        if (cstat[j] == ZLM_AT_LOWER) {
            EXPECT_GE(p.d[j], -tol) << "column " << j;
        } else if (cstat[j] == ZLM_AT_UPPER) {
            EXPECT_LE(p.d[j], tol) << "column " << j;
        } else {
            EXPECT_LE(std::fabs(p.d[j]), tol) << "column " << j;
        }
    }
}

// A node relaxation of a random MIP (mip_random_kinds 1688/190): x3 lives
// in a box 3.4e-14 wide and c1 ties it to x4 through an entry of 1e-7, x4
// costing 1e6. Presolve fixed x3 at its lower bound (the move is below any
// row's notice), c1 then fixed x4 at 1e-6, and the barrier's point came
// back at 1.0 above the optimum, x3 priced at -3e13 toward the upper bound
// 3.4e-14 away. The QP's optimum is -3.5 (x1 = 1, x3 at its upper bound,
// x4 = 0), the LP's (no x1^2) -11 with x1 = 3; a quadratic constraint
// x1^2 <= 9 that does not bind takes the QP to the cone barrier, which
// fixed x3 the same way.
constexpr const char* kNarrowBoxQp = R"(Minimize
 obj: - 3 x1 + x3 + 1000000 x4 + [ 3 x1 ^2 ] / 2
Subject To
 c1: 3 x3 + 1e-7 x4  = -5.9999999999999
 q1: 4 x1 + 4 x3 + 2 x4 <= 5.000002
Bounds
 0 <= x1 <= 3
-2 <= x3 <= -1.999999999999966
 0 <= x4 <= 0.000002
End)";

enum narrow_box_form { kBoxQp, kBoxLp, kBoxQcp };

struct narrow_box_road {
    const char* name;
    narrow_box_form form;
    int road;  // 0 ZLMqpopt / ZLMlpopt at the method, 1 ZLMbaropt
    int method, preind, crossover;
    bool optimal;  // the road must find the optimum, not only refuse the wrong one
};

class NarrowBox : public lptest::env_lp_test, public ::testing::WithParamInterface<narrow_box_road> {};

TEST_P(NarrowBox, OptimalClaimIsTheOptimumOfTheBoxAsGiven) {
    const narrow_box_road& r = GetParam();
    std::string text = kNarrowBoxQp;
    if (r.form == kBoxLp) text.replace(text.find(" + [ 3 x1 ^2 ] / 2"), std::strlen(" + [ 3 x1 ^2 ] / 2"), "");
    if (r.form == kBoxQcp) text.insert(text.find("Bounds"), " q2: [ x1 ^2 ] <= 9\n");
    const std::string path = "/tmp/zelmo_narrow_box_" + std::to_string(getpid()) + ".lp";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), 0);
    std::remove(path.c_str());
    ZLMsetintparam(env_, ZLM_PARAM_PREIND, r.preind);
    ZLMsetintparam(env_, ZLM_PARAM_BARCROSSALG, r.crossover);
    if (r.road == 1) {
        ASSERT_EQ(ZLMbaropt(env_, lp_), 0);
    } else if (r.form == kBoxQp) {
        ZLMsetintparam(env_, ZLM_PARAM_QPMETHOD, r.method);
        ASSERT_EQ(ZLMqpopt(env_, lp_), 0);
    } else {
        ZLMsetintparam(env_, ZLM_PARAM_LPMETHOD, r.method);
        ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
    }
    const int status = ZLMgetstat(env_, lp_);
    if (r.optimal) {
        ASSERT_EQ(status, ZLM_STAT_OPTIMAL);
    } else {
        ASSERT_TRUE(status == ZLM_STAT_OPTIMAL || status == ZLM_STAT_OPTIMAL_INFEAS) << status;
    }
    if (status != ZLM_STAT_OPTIMAL) return;
    const lptest::lp_model_data a(env_, lp_);
    const lptest::qp_model_data q(env_, lp_);
    std::vector<double> x(a.n);
    ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, a.n - 1), 0);
    EXPECT_LE(a.row_violation(x), 1e-6);
    EXPECT_LE(a.bound_violation(x), 1e-6);
    double z = 0.0;
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
    EXPECT_NEAR(z, q.objective(x), 1e-9 * (1.0 + std::fabs(z)));
    // Within the tolerances a point may gain x4's cost times 1e-6 of
    // bound slack below the exact optimum, never lose the 1.0 of x4 = 1e-6.
    const double best = r.form == kBoxLp ? -11.0 : -3.5;
    EXPECT_LE(z, best + 1e-6) << "x4 = " << x[2];
    EXPECT_GE(z, best - 1.0 - 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    EveryRoad, NarrowBox,
    ::testing::Values(narrow_box_road{"QpAutomatic", kBoxQp, 0, 0, 1, 0, true},
                      narrow_box_road{"QpBarrier", kBoxQp, 0, 4, 1, 0, true},
                      narrow_box_road{"QpBarrierUnpresolved", kBoxQp, 0, 4, 0, 0, true},
                      narrow_box_road{"QpBarrierAlone", kBoxQp, 1, 0, 1, 0, false},
                      narrow_box_road{"QpBarrierNoCrossover", kBoxQp, 0, 4, 1, -1, false},
                      narrow_box_road{"QpBarrierCrossover", kBoxQp, 0, 4, 1, 1, true},
                      narrow_box_road{"QpPrimal", kBoxQp, 0, 1, 1, 0, true},
                      narrow_box_road{"QpDual", kBoxQp, 0, 2, 1, 0, true},
                      narrow_box_road{"LpBarrierNoCrossover", kBoxLp, 0, 4, 1, -1, false},
                      narrow_box_road{"LpBarrierNoCrossoverUnpresolved", kBoxLp, 0, 4, 0, -1, false},
                      narrow_box_road{"LpBarrierAlone", kBoxLp, 1, 0, 1, 0, false},
                      narrow_box_road{"LpBarrierCrossover", kBoxLp, 0, 4, 1, 0, true},
                      narrow_box_road{"QcpBarrier", kBoxQcp, 1, 0, 1, 0, false},
                      narrow_box_road{"QcpBarrierUnpresolved", kBoxQcp, 1, 0, 0, 0, false}),
    [](const ::testing::TestParamInfo<narrow_box_road>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace zelmo::test
