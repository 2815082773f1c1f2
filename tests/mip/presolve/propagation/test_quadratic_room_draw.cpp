// A quadratic row whose room at the others' minima is short only by the
// rounding of their sum is no impossible row. On this draw x6 is the
// minimum of -4 x2 + 3 x5 and -1, x7 = |x6|, and q1 holds its optimum with
// no room at all: the propagation of the rewritten copy took x7's bound at
// 4 + 9e-16, found q1's room for 3 x5^2 at -1.8e-15 and called a feasible
// problem infeasible on every presolved setting (its file, where the
// minimum is written as rows and indicators, solved right).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "mip/case_search.hpp"
#include "mip/mip_answer_check.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

// Random MIPs of every kind, seed 1746 draw 242, built as the draw builds
// it: x1 .. x7 of types I B C C B C C.
ZLMLPptr make_draw(ZLMENVptr env) {
    int status = 0;
    ZLMLPptr lp = ZLMcreateprob(env, &status, "draw");
    if (lp == nullptr) return nullptr;
    const double obj[] = {-5, 0, -4, 1, 2, -2, -1};
    const double lb[] = {-1, 0, -2, -1, 0, -ZLM_INFBOUND, -ZLM_INFBOUND};
    const double ub[] = {2, 1, 3, 4, 1, ZLM_INFBOUND, ZLM_INFBOUND};
    const char* names[] = {"x1", "x2", "x3", "x4", "x5", "x6", "x7"};
    bool made = ZLMnewcols(env, lp, 7, obj, lb, ub, "IBCCBCC", const_cast<char**>(names)) == 0;
    const int beg = 0;
    // c1 and the ranged c2 (-1.5 <= .. <= 0.5).
    const int c1i[] = {0, 1, 3, 6};
    const double c1v[] = {-0.03, -0.01, -0.02, -0.02}, c1r = -0.17500000000000002;
    const int c2i[] = {0, 1, 3, 4, 5, 6};
    const double c2v[] = {-4, -1, 2, 4, 3, 4}, c2r = -1.5, range = 2;
    const int at = 1;
    made = made && ZLMaddrows(env, lp, 0, 1, 4, &c1r, "L", &beg, c1i, c1v, nullptr, nullptr) == 0 &&
           ZLMaddrows(env, lp, 0, 1, 6, &c2r, "R", &beg, c2i, c2v, nullptr, nullptr) == 0 &&
           ZLMchgrngval(env, lp, 1, &at, &range) == 0;
    // x5 = 1 -> -x1 + 2 x2 + 4 x3 - 4 x4 <= 0.
    const int ii[] = {0, 1, 2, 3};
    const double iv[] = {-1, 2, 4, -4};
    made = made && ZLMaddindconstr(env, lp, 4, 0, 4, 0.0, 'L', ii, iv, nullptr) == 0;
    // x6 = min(-4 x2 + 3 x5, -1), x7 = |x6|.
    const int mi[] = {1, 4};
    const double mv[] = {-4, 3};
    made = made && ZLMEaddminexpr(env, lp, 5, 1, 2, &beg, -1.0, mi, mv, nullptr) == 0 &&
           ZLMEaddabs(env, lp, 6, 5, nullptr) == 0;
    // q1: 2 x1 - 4 x2 + 2 x6 + 2 x7 + x1^2 + 0 x1 x5 + 3 x5^2 <= 4.
    const int qli[] = {0, 1, 5, 6};
    const double qlv[] = {2, -4, 2, 2};
    const int qr[] = {4, 0, 4}, qc[] = {4, 0, 0};
    const double qv[] = {3, 1, 0};
    made = made && ZLMaddqconstr(env, lp, 4, 3, 4.0, 'L', qli, qlv, qr, qc, qv, nullptr) == 0;
    // Objective (x1^2 + 4 x2^2) / 2.
    const int qbeg[] = {0, 1, 2, 2, 2, 2, 2}, qcnt[] = {1, 1, 0, 0, 0, 0, 0}, qind[] = {0, 1};
    const double qval[] = {1, 4};
    made = made && ZLMcopyquad(env, lp, qbeg, qcnt, qind, qval) == 0;
    if (!made) ZLMfreeprob(env, &lp);
    return lp;
}

// The enumeration's optimum (x = 2 1 3 1.75 0 -4 4).
constexpr double kOptimum = -12.25;

TEST(QuadraticRoomDraw, AFeasibleDrawIsNotCalledInfeasible) {
    const search_case cases[] = {
        {"presolve on, 1 thread", 1, 1},   // without the mend: 103
        {"presolve on, 3 threads", 1, 3},  // without the mend: 103
        {"presolve off, 1 thread", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const case_search run(c, make_draw);
        ASSERT_TRUE(run.ok()) << run.stat;
        EXPECT_TRUE(run.optimal()) << run.stat;
        EXPECT_NEAR(run.objective, kOptimum, 1e-5);
        const mip_answer a = mip_check_answer(run.env, run.lp, run.x);
        EXPECT_TRUE(a.ok) << a.fault;
        const std::vector<double>& x = run.x;
        ASSERT_GE(x.size(), 7u);
        EXPECT_NEAR(x[5], std::min(-4 * x[1] + 3 * x[4], -1.0), 1e-5);
        EXPECT_NEAR(x[6], std::fabs(x[5]), 1e-5);
        const double value = -5 * x[0] - 4 * x[2] + x[3] + 2 * x[4] - 2 * x[5] - x[6] +
                             (x[0] * x[0] + 4 * x[1] * x[1]) / 2;
        EXPECT_NEAR(value, run.objective, 1e-5);
    }
}

}  // namespace
}  // namespace zelmo::miptest
