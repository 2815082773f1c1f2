// A problem presolve leaves without rows is solved in closed form, each
// column at the bound its cost favours. Presolve's substitutions leave
// costs of rounding size on columns their eliminated rows held (2.1e-8
// below, maximized, on a column without an upper bound), and the closed
// form called such a column unbounded, with no ray behind it, on a model
// whose optimum every simplex road finds. A cost within the optimality
// tolerance whose favoured bound is infinite now counts as none, as it
// does for the simplex's reduced costs; a larger one is still unbounded.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "barrier/barrier.hpp"
#include "lpopt/lp_model_check.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace {

struct cost_case {
    const char* what;
    int objsense;
    double obj, lb, ub;
    int status;
    double x;
};

TEST(BarrierClosedFormCost, ACostWithinTheToleranceTowardsNoBoundCountsAsNone) {
    const double tolerance = 1e-6;
    const cost_case cases[] = {
        // Without the mend: unbounded.
        {"maximised 2.1e-8 without an upper bound", -1, 2.1e-8, -2.0, ZLM_INFBOUND, ZLM_STAT_OPTIMAL, 0.0},
        {"-2.1e-8 without an upper bound, bounds excluding 0", 1, -2.1e-8, 3.0, ZLM_INFBOUND, ZLM_STAT_OPTIMAL, 3.0},
        {"2.1e-8 towards a finite bound still goes there", 1, 2.1e-8, -2.0, ZLM_INFBOUND, ZLM_STAT_OPTIMAL, -2.0},
        {"1e-5 without a lower bound is unbounded", 1, 1e-5, -ZLM_INFBOUND, 0.0, ZLM_STAT_UNBOUNDED,
         -ZLM_INFBOUND},
    };
    for (const cost_case& c : cases) {
        SCOPED_TRACE(c.what);
        int st = 0;
        ZLMENVptr env = ZLMopenZELMO(&st);
        ZLMLPptr lp = ZLMcreateprob(env, &st, "closed_form");
        ZLMchgobjsen(env, lp, c.objsense);
        ASSERT_EQ(ZLMnewcols(env, lp, 1, &c.obj, &c.lb, &c.ub, nullptr, nullptr), 0);
        const zelmo::lp_data* d = reinterpret_cast<zelmo::zlmlp*>(lp)->data;
        double x = 0.0, dj = 0.0, obj = 0.0;
        EXPECT_EQ(zelmo::bar_closed_form_columns(d, &x, &dj, &obj, nullptr, tolerance), c.status);
        EXPECT_EQ(x, c.x);
        if (c.status == ZLM_STAT_OPTIMAL) {
            EXPECT_DOUBLE_EQ(dj, c.objsense * c.obj);
        }
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}

// Presolve takes every row of this model away and leaves one column whose
// cost is 2.1e-8 of rounding; its optimum lies between 64134.28 (the roads
// without presolve) and 64174.21 (with it), within the tolerances apart.
constexpr const char* kModel = R"(Maximize
 obj: - 3999.9999988 x2 - 2 x3 + 5 x4 + 0 x5 + 0 x8 + 3.000000000018 x9
      - 60 x10 - 0.6000000000000001 x11 + 2 x12 - 54 x13 - 3 x14 + 0 x15
      + 148 x16 - 36 x17 + 15 x18 - 0.0016 x19 - 4 x20 + 0 x21 + 0 x23 + 0 x25
      + 0 x26 - 18 x27 - 4 x28 - 1.00000000008 x29 - 2.00004 x30 + 0 x31
      + 12 x32 - 28 x33 + 7995 x35 - 32 x36 + 0 x37 + 0 x38 + 0 x39 + 2 x40
      + 0 x41 + 40 x42 + 13 x43 - 3 x45
Subject To
 c1: 0.0006000000000000001 x7 + 0.0006000000000000001 x18 - 0.0001 x20
     - 0.0007 x22 + 0.0008 x24 - 0.0006000000000000001 x33 + 0.0001 x34
     - 0.0001 x40 + 0.0009000000000000001 x42 <= 0.0026999999999999997
 c2: - 0.5 x1 + 6 x6 + 7 x11 - 5e-9 x17 - 0.0002 x20
     - 0.000030000000000000004 x24 + 2e-8 x27 + 2 x30 + 10000 x43 - 0.5 x44
     >= 18815.039294938902
 c3: 1000 x2 + 3 x10 + 9 x17 + 0.0004 x19 + 5 x27 + 2e-11 x29 + 0.00001 x30
     + 7 x33 + 8 x36 - 4 x42  = 5945.0008500000395
 c4: 8 x10 + 9 x13 - 4 x42 - 2 x43 >= 17
 c5: - 6e-7 x2 - 9e-12 x9 + 0.30000000000000004 x11 - 80 x16 - 8 x18 - 4000 x35
      = -44024.60000360003
 c6: x12 - 3 x16  = 0
 c7: 3 x16 - 3 x32  = -12
Bounds
 2 <= x1 <= 8
      x2 >= 5
-5 <= x3 <= 0
      x4 = -5
-3 <= x5 <= 5
      x6 Free
-3 <= x7 <= 4
 0 <= x8 <= 3
-2 <= x9 <= 4
      x10 >= -3
      x11 >= -2
-1 <= x12 <= 3
 -Inf <= x13 <= 3
      x15 >= 5
 0 <= x16 <= 5
      x17 >= -3
      x18 >= 1
      x19 Free
      x20 = 3
 2 <= x21 <= 9
      x22 Free
      x23 Free
      x24 = 5
 5 <= x25 <= 10
-4 <= x26 <= -1
 -Inf <= x27 <= -4
      x28 = 5
      x29 >= -1
      x30 = 5
      x31 Free
      x32 >= 4
-3 <= x33 <= 2
 -Inf <= x34 <= 4
 3 <= x35 <= 11
      x36 = -4
      x37 >= 3
      x38 >= -4
      x39 Free
 -Inf <= x40 <= 5
 4 <= x41 <= 9
 -Inf <= x42 <= -3
 1 <= x43 <= 8
 0 <= x44 <= 2
      x45 >= -1
End
)";

TEST(BarrierClosedFormCost, APresolvedModelWithAnOptimumIsNotUnbounded) {
    for (const bool crossover : {false, true}) {
        SCOPED_TRACE(crossover ? "with crossover" : "barrier alone");
        int st = 0;
        ZLMENVptr env = ZLMopenZELMO(&st);
        ASSERT_NE(env, nullptr);
        ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
        ZLMsetintparam(env, ZLM_PARAM_SCAIND, -1);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
        const std::string path = "/tmp/zelmo_closed_form_cost_" + std::to_string(getpid()) + ".lp";
        std::FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(kModel, f);
        std::fclose(f);
        ZLMLPptr lp = ZLMcreateprob(env, &st, "closed_form_cost");
        ASSERT_NE(lp, nullptr);
        ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
        std::remove(path.c_str());
        ASSERT_EQ(crossover ? ZLMhybbaropt(env, lp, 'p') : ZLMbaropt(env, lp), 0);
        ASSERT_EQ(ZLMgetstat(env, lp), ZLM_STAT_OPTIMAL);
        const lptest::lp_model_data data(env, lp);
        std::vector<double> x(data.n);
        ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, data.n - 1), 0);
        EXPECT_LE(data.row_violation(x), 1e-6);
        EXPECT_LE(data.bound_violation(x), 1e-6);
        double objval = 0.0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &objval), 0);
        EXPECT_GE(objval, 64134.2);
        EXPECT_LE(objval, 64174.3);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}

}  // namespace
