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
