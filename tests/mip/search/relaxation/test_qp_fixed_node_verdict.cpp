// A quadratic objective's node relaxation that the QP simplex ends without
// a verdict, with every integer column fixed: nothing divides such a node,
// and kept open it ended the search unsolved. Where the node's rows have no
// point, the dual simplex's Farkas ray on its linear part settles it as
// infeasible.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mip/case_search.hpp"
#include "mip/mip_answer_check.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

// A random draw of every constraint kind (kinds draw 1494/225), built as
// the caller builds it: two ranged rows, an entry of 1e-7, a piecewise-
// linear x6 = f(x5) and a quadratic objective over the integers x1 and x3.
// With presolve off, on one thread, the node x1 = 2, x2 = 0, x3 = 1 (its
// segment binaries leave x5 in [1, 1] and x6 at 3, which c4 cannot meet)
// ended without a verdict from its warm QP simplex, and the search ended
// with 109 on the optimum -6.7222222 (x = 2 1 0 2 1.8333333 3.5555556).
ZLMLPptr build(ZLMENVptr env) {
    int status = 0;
    ZLMLPptr lp = ZLMcreateprob(env, &status, "draw");
    const double obj[] = {-5, 0, 5, -2, -1, 2}, lb[] = {-1, -2, 0, 0, 0, -20}, ub[] = {2, 1, 1, 2, 6, 20};
    EXPECT_EQ(ZLMnewcols(env, lp, 6, obj, lb, ub, "IIBCCC", nullptr), 0);
    auto row = [&](std::vector<int> ind, std::vector<double> val, double rhs, char sense, double range) {
        const int beg = 0;
        EXPECT_EQ(ZLMaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &rhs, &sense, &beg, ind.data(), val.data(),
                             nullptr, nullptr),
                  0);
        if (sense == 'R') {
            const int at = ZLMgetnumrows(env, lp) - 1;
            EXPECT_EQ(ZLMchgrngval(env, lp, 1, &at, &range), 0);
        }
    };
    row({0, 1, 2, 3, 4}, {1, 4, 1, 2, -3}, 3.5, 'R', 1);
    row({3, 4}, {1, 2}, 4, 'G', 0);
    row({0}, {-4000}, -8000, 'E', 0);
    row({3, 4, 5}, {1e-7, 4, -2}, -1.666666566666667, 'R', 4);
    const double bx[] = {1, 4}, by[] = {3, 5};
    EXPECT_EQ(ZLMaddpwl(env, lp, 5, 4, -3, -1, 2, bx, by, nullptr), 0);
    const int qbeg[] = {0, 1, 1, 2, 2, 2}, qcnt[] = {1, 0, 1, 0, 0, 0}, qind[] = {0, 2};
    const double qval[] = {1, 2};
    EXPECT_EQ(ZLMcopyquad(env, lp, qbeg, qcnt, qind, qval), 0);
    return lp;
}

double pwl(double x) {
    if (x <= 1) return 3 - 3 * (x - 1);
    if (x <= 4) return 3 + (2.0 / 3.0) * (x - 1);
    return 5 - (x - 4);
}

TEST(QpFixedNodeVerdict, ANodeWhoseRowsHaveNoPointIsClosedNotLeftOpen) {
    const search_case cases[] = {
        {"presolve off, 1 thread", 0, 1},
        {"presolve off, 3 threads", 0, 3},
        {"presolve on, 1 thread", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const case_search run(c, build);
        ASSERT_TRUE(run.ok());
        EXPECT_TRUE(run.optimal()) << run.stat;
        const double z = run.objective;
        const std::vector<double>& x = run.x;
        EXPECT_NEAR(z, -6.7222222222, 1e-6);
        const mip_answer a = mip_check_answer(run.env, run.lp, x);
        EXPECT_TRUE(a.ok) << a.fault;
        EXPECT_NEAR(x[5], pwl(x[4]), 1e-5);
        const double value =
            -5 * x[0] + 5 * x[2] - 2 * x[3] - x[4] + 2 * x[5] + 0.5 * (x[0] * x[0] + 2 * x[2] * x[2]);
        EXPECT_NEAR(value, z, 1e-6);
    }
}

}  // namespace
}  // namespace zelmo::miptest
