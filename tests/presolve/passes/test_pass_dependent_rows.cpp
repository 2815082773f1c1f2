// The dependent-row search names equality rows that are combinations of
// others. Its factorization's pivot tolerance is absolute, and a row whose
// entries are all near 1e-10 (c12 below, holding x31 among others) found
// no pivot and passed for dependent: dropped, it left x31 free to move and
// the dual bounds proved the model "infeasible or unbounded", a model whose
// optimum is -8911.67003139 (every setting but a dependent-row search at the
// start finds it). Rows are now brought to one size before the search.
// Dependent rows of ordinary size are still found: a consistent one goes,
// an inconsistent one proves the model infeasible.
//
// Of two rows alike once brought to one size the search keeps the one with
// the larger entries in the caller's units: it kept c11 (8e-11 x2 = 8e-11)
// and dropped its twin c19 (4e-5 x2 = 4e-5), and the answer took x2 from
// c30, whose right-hand side -400.0000000003 cancels to 3e-10 against
// 100 x4 = -400 and so says x2 = 1.0000652. Every row held to 2.6e-9, but
// the value, -6247.41247336 with x2 costing 18007, lay 1.17 below the
// optimum -6246.238132 every other setting finds.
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

constexpr const char* kTinyRowModel = R"(Minimize
 obj: 38.00048 x1 + 0 x2 + 0 x3 - 1.5e-9 x4 + 5 x5 - 60 x6 - 3 x8 + 0 x9
      + 0 x10 - 32 x11 - 40484.9999999995 x12 + 5.00036 x13 - 0.00008 x14
      + 2 x15 + 539.99994 x16 + 184.5 x17 - 38.0000000003 x18 + 0 x19 + 4 x20
      + 0.00006000000000000001 x21 - 1.0000000003 x22 - 180 x23 + 2.8e-7 x24
      - 26.9997 x25 - 16 x26 + 11 x27 + 1.5e-9 x28 - 3.0000000005 x29
      - 240.0000016 x30 - 9e-10 x31 - 0.00016000120000000002 x32 - 120000 x33
      + 1.9999400022 x34 - 27.999999996 x35 - 5.7e-9 x36 + 480.00002 x37
      + 0 x38 + 360000 x39 - x40 - 33
Subject To
 c1:  - 3e-10 x4 + 1e-10 x12 + 3e-10 x28 - 1e-10 x29 - 1e-10 x34 + 8e-10 x35
      - 6e-10 x36 >= -4.2e-9
 c2:  - 6.999999999999999e-11 x1 - 9e-11 x14 - 6.999999999999999e-11 x20
      + 1e-11 x24 + 8e-11 x29 - 4e-11 x31 <= 1.09e-9
 c3:  7e-8 x24  = -2.1e-7
 c4:  1e-9 x8 - 3.0000000000000004e-9 x14 + 1e-9 x15 - 9.000000000000001e-9 x27
      >= -1.000000025
 c5:  6 x11 + 6 x18 + 20000 x33 - 60000 x39 <= -19000
 c6:  - 3 x7 + x8 - 90 x24 + 0.6000000000000001 x26 - 7 x36 - x37 >= 283.6
 c7:  7 x26 + 7 x28 <= -34
 c8:  - 8 x1 + 8000 x12 - 0.1 x17 <= 25217.010000000002
 c9:  10 x6 + 80 x12 - 90 x16 - 30 x17 + 30 x23 + 40 x30 - 80 x37 <= 480
 c10: - 0.00008 x1 - 0.00001 x21 - 0.00005 x25 + 0.00001 x34 - x41  = -2.99971
 c11: - 0.00004 x14 - 0.000030000000000000004 x16 - 0.00008 x32 + 0.00001 x37
      >= 0.00008999999999999999
 c12: 1e-10 x18 + 1e-10 x22 + 3e-10 x31 + 4e-10 x32 - 9e-10 x34 + 9e-10 x36
       = -3.2e-9
 c13: 0.00009 x13 - 8 x25 - 4 x26 + 3 x27 - 4e-7 x30 - 7 x35 >= 54.9995492
 c14: 5 x1 - 9000 x12 - 5 x23 + 4 x31 >= -28396.2
Bounds
      x1 = -2
      x2 Free
 2 <= x3 <= 10
      x4 = 5
      x5 >= -5
      x6 >= 4
      x7 = -4
-2 <= x8 <= 1
      x9 >= 3
      x10 Free
      x11 >= 2
-1 <= x12 <= 3
      x13 >= -5
-4 <= x14 <= -2
      x15 >= -2
      x16 Free
      x17 >= -2
-4 <= x18 <= 4
      x19 = -5
      x20 >= 2
      x21 Free
-4 <= x22 <= 4
 4 <= x23 <= 6
-3 <= x24 <= -1
-2 <= x25 <= 4
      x26 = -4
 4 <= x27 <= 8
      x28 >= -4
 5 <= x29 <= 12
 2 <= x30 <= 7
      x31 >= -1
      x32 >= -4
      x33 >= -3
 2 <= x34 <= 5
 -Inf <= x35 <= 0
 -Inf <= x36 <= 0
      x37 >= -4
      x38 Free
 0 <= x39 <= 5
 1 <= x40 <= 4
 0 <= x41 <= 5
End
)";

constexpr const char* kTwinRowsModel = R"(Maximize
 obj: - x1 - 18007.0001200003 x2 + 4 x3 - 898.86 x4 - 3 x5 - 0.276 x6
      - 63.07899999999999 x7 - 2.75999995494 x8 + 2.459997 x9 + 8001.8 x10
      - 8012 x11 + 0 x12 - 5 x13
Subject To
 c1:  6 x11  = 6
 c2:  0.00007000000000000001 x10 - 0.00006000000000000001 x11 <= 0.00008
 c3:  - 200 x4 <= 800
 c4:  - 3 x4 >= 12
 c5:  0.09 x4 + 0.07 x6 + 0.02 x7 - 0.06 x8 + 0.06 x9 + 0.05 x10
       = 0.010000000000000037
 c6:  - 0.09 x7 <= 0.18
 c7:  <= 2
 c8:  - 1e-11 x1 - 0.000004 x4 - 0.6000000000000001 x8 - x14  = 1.00001599998
 c9:  - 5e-7 x1 - 9e-7 x8 <= 4.999999
 c10: <= 1
 c11: 8e-11 x2  = 8e-11
 c12:  = 0
 c13: - 0.05 x9 <= -0.2
 c14: - 3 x7  = 6
 c15: - x2 + 9.000000000000001e-9 x8 <= 2
 c16: - 9000 x2 + 4000 x10 - 4000 x11 <= -4850
 c17: - 0.0005 x7 >= -3.999
 c18: - 5 x6 + x9 + 2 x11 - x15  = 1
 c19: 0.00004 x2  = 0.00004
 c20: - 5e-7 x9 <= -0.000002
 c21: - 0.0008 x6  = -0.0008
 c22: - 900 x1 - 400 x5 + 300 x10 - 400 x13 <= -1152
 c23: 1e-11 x8 <= 0
 c24: 800 x4 <= -3008
 c25: - x16  = 0
 c26: - 0.0004 x1  = -0.0008
 c27: 0.30000000000000004 x4 + 9 x7 >= -19.2
 c28: - 5e-9 x9 <= -2e-8
 c29: <= 0
 c30: - 3e-10 x2 + 100 x4  = -400.0000000003
 c31: - 3000 x10 >= -6060
 c32: 0.0024000000000000002 x6 <= 0.0024000000000000002
Bounds
-3 <= x1 <= 5
 1 <= x2 <= 5
 5 <= x3 <= 10
      x4 >= -4
      x5 = 0
-5 <= x6 <= 1
-5 <= x7 <= 2
      x9 = 4
 2 <= x10 <= 6
      x11 = 1
-1 <= x12 <= 0
-3 <= x14 <= 0
 0 <= x15 <= 1
      x16 = 0
End
)";

// x + y = 2 twice over, once scaled by 1e-10; the third row, 2x + 2y = 5,
// contradicts the first.
constexpr const char* kDependentModel = R"(Minimize
 obj: x + 2 y
Subject To
 r1: x + y = 2
 r2: 1e-10 x + 1e-10 y = 2e-10
 r3: 2 x + 2 y = 4
Bounds
 -10 <= x <= 10
 -10 <= y <= 10
End
)";

struct dep_case {
    const char* name;
    const char* model;
    double rhs3;    // r3's right-hand side (0: as written)
    int status;     // the answer every setting must give
    double optimum;
};

struct dep_setting {
    const char* name;
    int depind;
    bool primal;
};

class DependentRows : public ::testing::TestWithParam<std::tuple<dep_case, dep_setting>> {};

TEST_P(DependentRows, OnlyRowsThatAreCombinationsGo) {
    const dep_case& c = std::get<0>(GetParam());
    const dep_setting& s = std::get<1>(GetParam());
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
    ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_DEPIND, s.depind);
    const std::string path = "/tmp/zelmo_dependent_rows_" + std::to_string(getpid()) + ".lp";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(c.model, f);
    std::fclose(f);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "dependent_rows");
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
    std::remove(path.c_str());
    if (c.rhs3 != 0.0) {
        const int row = 2;
        ASSERT_EQ(ZLMchgrhs(env, lp, 1, &row, &c.rhs3), 0);
    }
    ASSERT_EQ(s.primal ? ZLMprimopt(env, lp) : ZLMdualopt(env, lp), 0);
    // Without the mends: status 4 on the first model at settings 1 and 3,
    // and -6247.41247336 on the twin rows at settings 1 and 3.
    const int stat = ZLMgetstat(env, lp);
    ASSERT_EQ(stat, c.status);
    if (stat == ZLM_STAT_OPTIMAL) {
        const lptest::lp_model_data data(env, lp);
        std::vector<double> x(data.n);
        ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, data.n - 1), 0);
        EXPECT_LE(data.row_violation(x), 1e-6);
        EXPECT_LE(data.bound_violation(x), 1e-6);
        double objval = 0.0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &objval), 0);
        EXPECT_NEAR(objval, c.optimum, 1e-7 * (1.0 + std::fabs(c.optimum)));
    }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

INSTANTIATE_TEST_SUITE_P(
    Models, DependentRows,
    ::testing::Combine(::testing::Values(dep_case{"TinyRow", kTinyRowModel, 0.0, ZLM_STAT_OPTIMAL, -8911.67003139},
                                         dep_case{"TwinRows", kTwinRowsModel, 0.0, ZLM_STAT_OPTIMAL, -6246.2381320003},
                                         dep_case{"Consistent", kDependentModel, 0.0, ZLM_STAT_OPTIMAL, -6.0},
                                         dep_case{"Contradiction", kDependentModel, 5.0, ZLM_STAT_INFEASIBLE, 0.0}),
                       ::testing::Values(dep_setting{"StartDual", 1, false}, dep_setting{"StartPrimal", 1, true},
                                         dep_setting{"BothDual", 3, false}, dep_setting{"EndDual", 2, false})),
    [](const ::testing::TestParamInfo<std::tuple<dep_case, dep_setting>>& info) {
        return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
    });

}  // namespace
}  // namespace zelmo::test
