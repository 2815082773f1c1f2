// Blocks settled by the root's block heuristic: a block solved to
// optimality on its own is fixed for good, and its point must then meet the
// block's implications and rows exactly, since the search applies an
// implication in force as a bound and a later presolve judges a row of
// fixed columns exactly. Found through the distributed search (with
// presolve off its workers searched the problem whose piecewise-linear
// constraints the master had rewritten as rows, indicators and a type-2
// set), and on random draws side by side, then in the local search alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "mip/case_search.hpp"
#include "zelmo/zelmo.h"

namespace {

constexpr double kInf = ZLM_INFBOUND;

// Two blocks. The first: -2 x1 + 3 x2 - 2 x3 = -10, 4 x4 + 5 x5 + 4 x1 +
// 2 x2 + 3 x3 <= 13, x2 = x6 - x7, x3 = 3 - 3 x6 + x7, with x8 = 1 => x6 <=
// 0 and x8 = 0 => x7 <= 0 (x2 split into its two signs). The second
// holds the objective, 5 x0, and a type-2 set over rays: x0 reaches -20.
// Its sub-MIP's relaxation left x6 = 1.8e-7 with x8 = 1, within the
// sub-MIP's tolerance; fixed there, x6 crossed the bound its implication
// gives and, with presolve off, the root was cut off: the search called the
// problem infeasible (without cuts and heuristics) or proved a heuristic's
// 0 optimal. The optimum is -100.
void build(ZLMENVptr env, ZLMLPptr lp) {
    const int n = 16;
    std::vector<double> obj(n, 0.0), lb(n, 0.0), ub(n, kInf);
    obj[0] = 5;
    lb[0] = -20, ub[0] = 20;
    lb[2] = -2, ub[2] = 2;
    lb[4] = -1, ub[4] = 2;
    ub[8] = 1;
    std::string types(n, 'C');
    types[8] = 'B';
    ASSERT_EQ(ZLMnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), types.c_str(), nullptr), 0);
    struct row {
        std::vector<int> ind;
        std::vector<double> val;
        char sense;
        double rhs;
    };
    const row rows[] = {
        {{1, 2, 3}, {-2, 3, -2}, 'E', -10},
        {{4, 5, 1, 2, 3}, {4, 5, 4, 2, 3}, 'L', 13},
        {{2, 6, 7}, {1, -1, 1}, 'E', 0},
        {{3, 6, 7}, {1, 3, -1}, 'E', 3},
        {{9, 10, 11, 0}, {-1, 2, -4, 2}, 'L', 5},
        {{11, 12, 13, 14}, {-1, -1, 1, 1}, 'E', 0},
        {{0, 12, 15, 13, 14}, {-1, -1, 4, 6, -3}, 'E', 0},
    };
    for (const row& r : rows) {
        const int beg = 0;
        ASSERT_EQ(ZLMaddrows(env, lp, 0, 1, static_cast<int>(r.ind.size()), &r.rhs, &r.sense, &beg, r.ind.data(),
                             r.val.data(), nullptr, nullptr),
                  0);
    }
    const int x6 = 6, x7 = 7;
    const double one = 1;
    ASSERT_EQ(ZLMaddindconstr(env, lp, 8, 0, 1, 0.0, 'L', &x6, &one, nullptr), 0);
    ASSERT_EQ(ZLMaddindconstr(env, lp, 8, 1, 1, 0.0, 'L', &x7, &one, nullptr), 0);
    const char type = '2';
    const int sbeg = 0, members[] = {12, 15, 13, 14};
    const double weights[] = {-5e16, 0, 1, 5e16};
    ASSERT_EQ(ZLMaddsos(env, lp, 1, 4, &type, &sbeg, members, weights, nullptr), 0);
}

TEST(ComponentFixing, AFixedBlockMeetsItsImplicationsExactly) {
    struct setup {
        const char* name;
        int preind;
        long long cutpass, heurfreq;
    };
    const setup cases[] = {{"presolve off", 0, 0, 0}, {"presolve off, no cuts, no heuristics", 0, -1, -1},
                           {"defaults", 1, 0, 0}};
    for (const setup& c : cases) {
        SCOPED_TRACE(c.name);
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "blocks");
        build(env, lp);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
        ZLMsetintparam(env, ZLM_PARAM_PREIND, c.preind);
        ZLMsetlongparam(env, ZLM_PARAM_CUTPASS, c.cutpass);
        ZLMsetlongparam(env, ZLM_PARAM_HEURFREQ, c.heurfreq);
        ASSERT_EQ(ZLMmipopt(env, lp), 0);
        EXPECT_EQ(ZLMgetstat(env, lp), ZLMMIP_OPTIMAL);
        double objective = 0;
        ASSERT_EQ(ZLMgetobjval(env, lp, &objective), 0);
        EXPECT_NEAR(objective, -100, 1e-6);
        std::vector<double> x(16);
        ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, 15), 0);
        const double tol = 1e-6;
        EXPECT_NEAR(-2 * x[1] + 3 * x[2] - 2 * x[3], -10, tol);
        EXPECT_LE(4 * x[4] + 5 * x[5] + 4 * x[1] + 2 * x[2] + 3 * x[3], 13 + tol);
        EXPECT_NEAR(x[2] - x[6] + x[7], 0, tol);
        EXPECT_NEAR(x[3] + 3 * x[6] - x[7], 3, tol);
        EXPECT_LE(x[8] > 0.5 ? x[6] : x[7], tol) << "an implication is violated";
        EXPECT_LE(-x[9] + 2 * x[10] - 4 * x[11] + 2 * x[0], 5 + tol);
        EXPECT_NEAR(-x[11] - x[12] + x[13] + x[14], 0, tol);
        EXPECT_NEAR(-x[0] - x[12] + 4 * x[15] + 6 * x[13] - 3 * x[14], 0, tol);
        int nonzero = 0, first = -1;
        const int order[] = {12, 15, 13, 14};
        for (int k = 0; k < 4; ++k)
            if (std::fabs(x[order[k]]) > tol) {
                ++nonzero;
                if (first < 0) first = k;
            }
        EXPECT_TRUE(nonzero <= 1 || (nonzero == 2 && std::fabs(x[order[first + 1]]) > tol)) << "the set is violated";
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}

// Two blocks: x1 .. x5 (x1, x2 integer) over four rows and x6 .. x11 (x6,
// x7, x8 integer) over three. Presolve makes the second block's last row an
// equation; its sub-MIP's point leaves it at -27.000001, within the
// tolerance. Fixed there whole, the row of fixed columns was found violated
// by the presolve that follows the block round, the problem was called
// infeasible and the round's incumbent proved optimal: -30.25 where the
// optimum is -38.825 (-24.325 and -14.5 for the blocks).
TEST(ComponentFixing, AFixedBlockMeetsItsRowsExactly) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "blocks");
    const double obj[] = {-5, 3, -3, -1, 1, -4, 5, 4, 5, 5, 1};
    const double lb[] = {0, -1, -1, 0, -1, -1, -1, 0, -1, -2, -1}, ub[] = {3, 2, 4, 6, 2, 2, 2, 3, 6, 4, 6};
    ASSERT_EQ(ZLMnewcols(env, lp, 11, obj, lb, ub, "IICCCIIICCC", nullptr), 0);
    struct row {
        std::vector<int> ind;
        std::vector<double> val;
        char sense;
        double rhs;
    };
    const row rows[] = {
        {{1, 3, 4}, {-4, -4, -2}, 'G', -17},
        {{0, 1, 2, 3, 4}, {5, 4, -4, -4, -5}, 'G', -7.5},
        {{0, 2, 3, 4}, {5, -1, 4, -1}, 'G', 15.25},
        {{0, 1, 3, 4}, {5, 2, 1, -1}, 'L', 11.5},
        {{5, 7, 8}, {2, -5, 3}, 'L', 17},
        {{5, 6, 7}, {1, -3, -5}, 'L', -2},
        {{5, 6, 7, 9, 10}, {-2, -5, -4, -1, -4}, 'L', -27},
    };
    for (const row& r : rows) {
        const int beg = 0;
        ASSERT_EQ(ZLMaddrows(env, lp, 0, 1, static_cast<int>(r.ind.size()), &r.rhs, &r.sense, &beg, r.ind.data(),
                             r.val.data(), nullptr, nullptr),
                  0);
    }
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ASSERT_EQ(ZLMmipopt(env, lp), 0);
    EXPECT_EQ(ZLMgetstat(env, lp), ZLMMIP_OPTIMAL);
    double objective = 0;
    ASSERT_EQ(ZLMgetobjval(env, lp, &objective), 0);
    EXPECT_NEAR(objective, -38.825, 1e-6);
    std::vector<double> x(11);
    ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, 10), 0);
    double value = 0;
    for (int j = 0; j < 11; ++j) {
        value += obj[j] * x[j];
        EXPECT_GE(x[j], lb[j] - 1e-9);
        EXPECT_LE(x[j], ub[j] + 1e-9);
    }
    EXPECT_NEAR(value, objective, 1e-6);
    for (const row& r : rows) {
        double a = 0;
        for (std::size_t k = 0; k < r.ind.size(); ++k) a += r.val[k] * x[r.ind[k]];
        if (r.sense == 'L') EXPECT_LE(a, r.rhs + 1e-6);
        else EXPECT_GE(a, r.rhs - 1e-6);
    }
    for (int j : {0, 1, 5, 6, 7}) EXPECT_NEAR(x[j], std::round(x[j]), 1e-6);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

// Random MIPs of every kind, seed 2224 draw 140. Presolve leaves two
// blocks; one is -4 x2 - 3 x4 + 4e6 x6 <= 9 over x2 in [0, 3], x4 in [-2,
// 1], x6 in [0, 3e-6] and the objective 2 x2 + 3 x4 - 4e6 x6. Its sub-MIP's
// optimum, x2 = 3, x4 = -2, owed its value to x6 = 3.75e-6, 7.5e-7 past its
// bound (worth -15); fixed there with x6 clipped to 3e-6, the block was
// worth -12 where x2 = 2, x6 = 2.75e-6 gives -13. With cuts and heuristics
// off the search proved -20 for the optimum -21 at x1 = -2, x2 = 2, x3 =
// 2, x4 = -2, x5 = 0, x6 = 2.75e-6, x7 = 2.
constexpr const char* kRoundedBlockModel = R"(NAME          drawn
ROWS
 N  obj
 G  c1
 L  c2
 L  c3
 L  c4
COLUMNS
    MARK0000  'MARKER'                 'INTORG'
    x1        obj                             2
    x1        c1                              1
    x1        c3                            0.2
    x1        c4                              2
    x2        obj                             2
    x2        c2                             -4
    x3        c2                             -1
    x3        c3                           -0.1
    x3        c4                             -2
    x4        obj                             3
    x4        c2                             -3
    MARK0001  'MARKER'                 'INTEND'
    x5        obj                             3
    x5        c2                              1
    x5        c3                            0.4
    x6        obj                      -4000000
    x6        c2                        4000000
    x6        c3                        -400000
    x7        obj                            -2
    x7        c3                           -0.4
    x7        c4                              4
RHS
    rhs       c1                             -2
    rhs       c2                              7
    rhs       c3                           -0.1
    rhs       c4                              5
RANGES
    rng       c1                              4
BOUNDS
 FR bnd       x1
 UP bnd       x2                              3
 LO bnd       x3                             -1
 UP bnd       x3                              2
 LO bnd       x4                             -2
 UP bnd       x4                              1
 UP bnd       x5                              2
 UP bnd       x6                       0.000003
 FR bnd       x7
PWLNAM
 p1       x7       x1                            -1                       1
PWLCON
 p1                             0                       0
ENDATA
)";

TEST(ComponentFixing, ABlockIsNotFixedWhereItsRoundingCostsItsOptimum) {
    const std::string file = zelmo::miptest::write_model_text("component_rounded_block.mps", kRoundedBlockModel);
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        zelmo::miptest::case_search run({"component_rounded_block", 1, threads}, [&](ZLMENVptr env) {
            ZLMsetlongparam(env, ZLM_PARAM_CUTPASS, -1);
            ZLMsetlongparam(env, ZLM_PARAM_HEURFREQ, -1);
            ZLMsetlongparam(env, ZLM_PARAM_RINSHEUR, -1);
            ZLMsetintparam(env, ZLM_PARAM_FPHEUR, -1);
            return zelmo::miptest::read_case_file(env, file, "MPS");
        });
        ASSERT_TRUE(run.ok());
        ASSERT_TRUE(run.optimal()) << run.stat;
        const char* names[] = {"x1", "x2", "x3", "x4", "x5", "x6", "x7"};
        double v[7];
        for (int k = 0; k < 7; ++k) v[k] = run.value(names[k]);
        const double x1 = v[0], x2 = v[1], x3 = v[2], x4 = v[3], x5 = v[4], x6 = v[5], x7 = v[6];
        // No worse than the exact optimum; better only within the tolerances.
        EXPECT_LE(run.objective, -21 + 1e-6);
        EXPECT_NEAR(2 * x1 + 2 * x2 + 3 * x4 + 3 * x5 - 4e6 * x6 - 2 * x7, run.objective, 1e-6);
        const double tol = 1e-6;
        const double lo[] = {-1e20, 0, -1, -2, 0, 0, -1e20}, up[] = {1e20, 3, 2, 1, 2, 3e-6, 1e20};
        for (int k = 0; k < 7; ++k) {
            EXPECT_GE(v[k], lo[k] - tol) << names[k];
            EXPECT_LE(v[k], up[k] + tol) << names[k];
        }
        for (double xi : {x1, x2, x3, x4}) EXPECT_NEAR(xi, std::round(xi), 1e-5);
        EXPECT_GE(x1, -2 - tol);
        EXPECT_LE(x1, 2 + tol);
        EXPECT_LE(-4 * x2 - x3 - 3 * x4 + x5 + 4e6 * x6, 7 + 4 * tol);
        EXPECT_LE(0.2 * x1 - 0.1 * x3 + 0.4 * x5 - 4e5 * x6 - 0.4 * x7, -0.1 + tol);
        EXPECT_LE(2 * x1 - 2 * x3 + 4 * x7, 5 + tol);
        EXPECT_NEAR(x7, std::fabs(x1), 1e-5);
    }
    std::remove(file.c_str());
}

}  // namespace
