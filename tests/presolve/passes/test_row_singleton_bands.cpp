// An equality left with one entry so small that the row's tolerance lets
// its column move over a wide band: the MIP presolve must not fix the
// column at rhs / a. That quotient carries the rounding of the other
// columns' values times 1/a (here 3e-14 times 1e7), and the column's other
// rows then see a point off by 2.4e-6: a feasible model called infeasible
// (an emptied row whose right-hand side kept that error).
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lpopt/lp_model_check.hpp"
#include "mip/case_search.hpp"
#include "mip/mip_answer_check.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

// c0 fixes x7 a rounding below 1; c4 then pins x3 near 6 through 1e-7.
// With x1 and x2 pushed to 1 by the objective, c3 empties with the error.
constexpr const char* kEmptiedRow = R"(Minimize
 obj: x3 - x1 - x2
Subject To
 c0: 3 x7 = 2.99999999999991
 c4: 1e-7 x3 - 2 x7 = -1.9999994
 c3: 4 x3 + 4 x1 + 4 x2 >= 32
Bounds
 0 <= x3 <= 6
Binaries
 x1 x2
End
)";

struct solved {
    int status = 0;
    double value = 0.0;
    std::vector<double> x;
};

// Solves the problem; an optimum is held to the rows and bounds of the
// problem as given (the file's, or the draw's before its general
// constraints are rewritten, checked by the search itself).
solved finish(ZLMENVptr env, ZLMLPptr lp) {
    solved out;
    EXPECT_EQ(ZLMmipopt(env, lp), 0);
    out.status = ZLMgetstat(env, lp);
    if (out.status == ZLMMIP_OPTIMAL) {
        EXPECT_EQ(ZLMgetobjval(env, lp, &out.value), 0);
        const lptest::lp_model_data data(env, lp);
        std::vector<double> x(static_cast<std::size_t>(data.n), 0.0);
        EXPECT_EQ(ZLMgetx(env, lp, x.data(), 0, data.n - 1), 0);
        EXPECT_LE(data.row_violation(x), 1e-6);
        EXPECT_LE(data.bound_violation(x), 1e-6);
        out.x = x;
    }
    return out;
}

ZLMENVptr open_env(int preind) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    EXPECT_NE(env, nullptr);
    if (env == nullptr) return env;
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, preind);
    return env;
}

solved solve_text(const char* text, int preind) {
    solved out;
    ZLMENVptr env = open_env(preind);
    if (env == nullptr) return out;
    int status = 0;
    const std::string path = "/tmp/zelmo_singleton_band_" + std::to_string(getpid()) + ".lp";
    std::FILE* f = std::fopen(path.c_str(), "w");
    EXPECT_NE(f, nullptr);
    if (f != nullptr) {
        std::fputs(text, f);
        std::fclose(f);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "band");
        EXPECT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
        std::remove(path.c_str());
        out = finish(env, lp);
        ZLMfreeprob(env, &lp);
    }
    ZLMcloseZELMO(&env);
    return out;
}

TEST(RowSingletonBands, AnEmptiedRowKeepsNoRoundingOfTheFixing) {
    const solved plain = solve_text(kEmptiedRow, 0);
    ASSERT_EQ(plain.status, ZLMMIP_OPTIMAL);
    EXPECT_NEAR(plain.value, 4.0, 1e-6);
    // Without the mend: 103.
    const solved reduced = solve_text(kEmptiedRow, 1);
    ASSERT_EQ(reduced.status, ZLMMIP_OPTIMAL);
    EXPECT_NEAR(reduced.value, 4.0, 1e-6);
}

// An inequality left with one entry of 1e-7 on a column 1e-9 wide near
// 1e-6, after the node relaxation's presolve fixed x4, x5 and x9 (each a
// few 1e-14 wide) at their lower bounds: the right-hand side kept a residue
// of 3e-13, which through the entry became a lower bound of 3.1e-6 on x6
// against its upper bound of 1e-6. Presolve called the relaxation
// infeasible, and the search the draw; x6 at its upper bound misses the
// row by 2e-13. (Random MIPs of every kind, seed 1288 draw 278.)
constexpr const char* kTinyEntryDraw = R"(Minimize
 obj: - x1 - 4 x2 - 2 x3 - 5 x4 + 3 x5 + 3000000 x6 + x7 + 2 x9 - 4 x10
Subject To
 c1: - 4 x3 + 4 x4 + 2 x5 + 1e-7 x6 - 3 x7 + 2 x9 + x10 >= 130.0000000000001
 c2: 2 x3 - x5 - 2000000 x6 + 4 x7 - 3 x9 <= -108
 c3: - 200 x2 + 400 x4 - 400 x7 - 100 x8 >= 1400
 c4: - 3 x1 + 2 x2 + 3 x3 + 3000000 x6 + 4 x7 - 3 x8 + 4 x10 - Rgc4  = 138
 c5: x9 >= 1
 c6: 3 x3 + 4 x4 + 4 x5 - 3 x7 - 2 x8 - x9 <= 0
 c7: x11 + x12 >= 1
 i1: x7 = 0 -> 4 x2 + x4 + 4 x6  = 9.000004
 i2: x8 = 0 -> - 2 x1 + 4 x2 + 3 x3 + 3 x4 - x7  = 19
 i3: x11 = 1 -> 3 x3 + 4 x4 + 4 x5 - 3 x7 - 2 x8 - x9 >= 0
 i4: x12 = 1 -> x9 <= 1
Bounds
-1 <= x1 <= 2
 0 <= x2 <= 3
 0 <= x3 <= 1
-2 <= x4 <= 5
-2 <= x5 <= 4
 0 <= x6 <= 0.000002
 0 <= x7 <= 1
 0 <= x8 <= 1
      x9 Free
      x10 Free
 0 <= x11 <= 1
 0 <= x12 <= 1
 0 <= Rgc4 <= 3
Binaries
 x3 x7 x8 x11 x12
Generals
 x1 x2
Pwl
 #0: x10 = x9 -1 (0, 0) 1
End
)";

TEST(RowSingletonBands, AnInequalityThroughATinyEntryFixesItsColumnAtTheBoundItPasses) {
    for (int preind : {0, 1}) {
        // Without the mend: 103 with presolve on, as on every setting that
        // presolves the draw.
        const solved s = solve_text(kTinyEntryDraw, preind);
        ASSERT_EQ(s.status, ZLMMIP_OPTIMAL) << "presolve " << preind;
        EXPECT_NEAR(s.value, -82.0, 1e-5) << "presolve " << preind;
        ASSERT_EQ(s.x.size(), 13u);
        // The file's columns in order of appearance: x1..x7, x9, x10, x8,
        // Rgc4, x11, x12. The general constraints, checked on the point.
        const double x1 = s.x[0], x2 = s.x[1], x3 = s.x[2], x4 = s.x[3], x5 = s.x[4], x6 = s.x[5], x7 = s.x[6],
                     x9 = s.x[7], x10 = s.x[8], x8 = s.x[9], x11 = s.x[11], x12 = s.x[12];
        EXPECT_NEAR(x10, std::fabs(x9), 1e-6);
        if (x7 < 0.5) {
            EXPECT_NEAR(4 * x2 + x4 + 4 * x6, 9.000004, 1e-6);
        }
        if (x8 < 0.5) {
            EXPECT_NEAR(-2 * x1 + 4 * x2 + 3 * x3 + 3 * x4 - x7, 19.0, 1e-6);
        }
        if (x11 > 0.5) {
            EXPECT_GE(3 * x3 + 4 * x4 + 4 * x5 - 3 * x7 - 2 * x8 - x9, -1e-6);
        }
        if (x12 > 0.5) {
            EXPECT_LE(x9, 1.0 + 1e-6);
        }
    }
}

// An inequality left with one entry of 1e-7 once x1, x4 and x5 are fixed:
// c1's side less their terms, 6e-7 - 6 - 3 + 9, kept a rounding of 9.4e-17,
// and through the entry x3 <= 5.999999999062 cut off the optimum's x3 = 6
// (c1 is then met with 9.4e-17 to spare at most). The reduced rows c6 and
// i2, nearly parallel, then held x2 at -1 exactly, and the search proved
// -45.83 where -48 holds exactly (random MIPs of every kind, seed 1516
// draw 240). Drawn within the band the row's tolerance gives x3, the bound
// leaves the optimum in.
constexpr const char* kInequalityBandDraw = R"(Minimize
 obj: - 3 x1 + 2 x2 - 5 x3 + 5 x4 - 5 x5 + [ x2 ^2 ] / 2
Subject To
 c1: 3 x1 + 1e-7 x3 + 3 x4 - 3 x5 <= 6e-7
 c2: x1 + 4 x4 - x5 - 4 x6  = -93
 c3: 2 x1 + x4 - 3 x5 + 3 x6 - Rgc3  = 68
 c4: 0.0001 x2 + 0.0001 x5 <= 0.0002
 c5: x6 >= -3
 c6: 2 x1 + x2 + 3 x3 + 4 x4 - x6 <= 0
 c7: x7 + x8 >= 1
 q1: 2 x3 - x5 + 3 x6 + [ 2 x1 ^2 + x4 * x1 + x4 ^2 ] <= 92
 i1: x4 = 0 -> 2 x1 + x2 >= 0
 i2: x7 = 1 -> 2 x1 + x2 + 3 x3 + 4 x4 - x6 >= 0
 i3: x8 = 1 -> x6 <= -3
Bounds
-1 <= x1 <= 2
-3 <= x2 <= -1
 0 <= x3 <= 6
 0 <= x4 <= 1
 2 <= x5 <= 3
-100 <= x6 <= 100
 0 <= x7 <= 1
 0 <= x8 <= 1
 0 <= Rgc3 <= 3
Binaries
 x4 x7 x8
Generals
 x1 x2 x5
Semi-Continuous
 x5
End
)";

TEST(RowSingletonBands, AnInequalityThroughATinyEntryDrawsItsBoundWithinTheBand) {
    const std::string path = miptest::write_model_text("row_singleton_inequality_band.lp", kInequalityBandDraw);
    const miptest::search_case cases[] = {
        {"presolve on, 1 thread", 1, 1},  // without the mend: -45.833333 optimal
        {"presolve on, 3 threads", 1, 3},  // without the mend: -45.833333 optimal
        {"presolve off, 1 thread", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const miptest::case_search run(c, path, "LP");
        ASSERT_TRUE(run.ok()) << run.stat;
        EXPECT_TRUE(run.optimal()) << run.stat;
        // The enumeration's optimum, x = 2 -2 6 1 3 24 (x7 = 1).
        EXPECT_NEAR(run.objective, -48.0, 1e-5);
        const miptest::mip_answer a = miptest::mip_check_answer(run.env, run.lp, run.x);
        EXPECT_TRUE(a.ok) << a.fault;
        auto at = [&](const char* name) { return run.value(name); };
        const double x1 = at("x1"), x2 = at("x2"), x3 = at("x3"), x4 = at("x4"), x5 = at("x5"), x6 = at("x6"),
                     x7 = at("x7"), x8 = at("x8");
        EXPECT_LE(2 * x3 - x5 + 3 * x6 + 2 * x1 * x1 + x4 * x1 + x4 * x4, 92 + 1e-5);
        if (x4 < 0.5) {
            EXPECT_GE(2 * x1 + x2, -1e-6);
        }
        if (x7 > 0.5) {
            EXPECT_GE(2 * x1 + x2 + 3 * x3 + 4 * x4 - x6, -1e-6);
        }
        if (x8 > 0.5) {
            EXPECT_LE(x6, -3 + 1e-6);
        }
        const double value = -3 * x1 + 2 * x2 - 5 * x3 + 5 * x4 - 5 * x5 + 0.5 * x2 * x2;
        EXPECT_NEAR(value, run.objective, 1e-5);
    }
}

// The draw the fault was seen on, built in memory: a ranged row, an
// indicator, a semi-continuous column, x7 = |x6| as a piecewise-linear
// function and x6 = min(-3 x1 - 2 x2, -1). The rewriting of the general
// constraints leaves x7 a rounding below 1; the file road, whose writer
// rewrites them its own way, never showed the fault.
TEST(RowSingletonBandsDraw, TheDrawBuiltInMemoryIsSolvedWithPresolveAsWithout) {
    for (int preind : {0, 1}) {
        ZLMENVptr env = open_env(preind);
        ASSERT_NE(env, nullptr);
        int status = 0;
        ZLMLPptr lp = ZLMcreateprob(env, &status, "draw");
        double obj[7] = {1, 2, 2, 3, 2, 4, 2};
        double lb[7] = {0, -3, 0, 0, 1, -100, -ZLM_INFBOUND};
        double ub[7] = {3, -1, 6, 1, 3, 100, ZLM_INFBOUND};
        const char type[8] = "IICBSCC";
        ASSERT_EQ(ZLMnewcols(env, lp, 7, obj, lb, ub, type, nullptr), 0);
        struct row {
            std::vector<int> ind;
            std::vector<double> val;
            double rhs;
            char sense;
        };
        const std::vector<row> rows = {{{0, 1, 5, 6}, {-4, -1, 2, -2}, -9, 'R'},
                                       {{2, 3, 4, 5, 6}, {3, -3, -1, 1, -1}, 14, 'G'},
                                       {{0, 1, 2, 3, 5, 6}, {4, 3, 4, 4, -3, -1}, 25, 'G'},
                                       {{1, 2, 3, 5, 6}, {-2, 1e-7, 4, 4, -2}, 6e-7, 'E'}};
        const int beg = 0;
        for (const row& r : rows)
            ASSERT_EQ(ZLMaddrows(env, lp, 0, 1, static_cast<int>(r.ind.size()), &r.rhs, &r.sense, &beg,
                                 r.ind.data(), r.val.data(), nullptr, nullptr),
                      0);
        const int first = 0;
        const double range = 2;
        ASSERT_EQ(ZLMchgrngval(env, lp, 1, &first, &range), 0);
        const int ii[2] = {0, 1};
        const double iv[2] = {-1, 3};
        ASSERT_EQ(ZLMaddindconstr(env, lp, 3, 0, 2, -11, 'E', ii, iv, nullptr), 0);
        const double bx[2] = {0, 1}, by[2] = {0, 1};
        ASSERT_EQ(ZLMaddpwl(env, lp, 6, 5, -1, 1, 2, bx, by, nullptr), 0);
        const double mv[2] = {-3, -2};
        const int mb = 0;
        ASSERT_EQ(ZLMEaddminexpr(env, lp, 5, 1, 2, &mb, -1, ii, mv, nullptr), 0);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        // Without the mend: 103 with presolve on.
        ASSERT_EQ(ZLMgetstat(env, lp), ZLMMIP_OPTIMAL) << "presolve " << preind;
        double value = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &value), 0);
        EXPECT_NEAR(value, 6.0, 1e-6) << "presolve " << preind;
        double x[7];
        ASSERT_EQ(ZLMgetx(env, lp, x, 0, 6), 0);
        EXPECT_NEAR(x[5], std::min(-3 * x[0] - 2 * x[1], -1.0), 1e-6);
        EXPECT_NEAR(x[6], std::fabs(x[5]), 1e-6);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}

}  // namespace
}  // namespace zelmo::test
