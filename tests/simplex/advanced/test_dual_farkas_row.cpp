// The Farkas row of one basis position: on a small LP the dual simplex
// proves infeasible, the row it stopped at gives multipliers y whose signs
// fit the senses (y'Ax >= y'b for every x meeting the rows) while y'Ax
// stays below y'b within the bounds; without a position the call is the
// certificate of the whole problem.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "problem/problem.hpp"
#include "simplex/advanced/adv_basis.hpp"
#include "simplex/simplex.hpp"
#include "zelmo/zelmo.h"

namespace {

struct small_lp {
    // x0 + x1 <= 4 and x0 - x1 >= 6 with 0 <= x0 <= 3, x1 >= 0.
    std::vector<double> lb{0.0, 0.0}, ub{3.0, ZLM_INFBOUND}, rhs{4.0, 6.0};
    std::vector<char> sense{'L', 'G'};
    double a[2][2] = {{1.0, 1.0}, {1.0, -1.0}};
    // y'b - max over the bounds of y'Ax; -inf when a column can absorb it.
    double proof(const std::vector<double>& y) const {
        double p = y[0] * rhs[0] + y[1] * rhs[1];
        for (int j = 0; j < 2; ++j) {
            const double s = y[0] * a[0][j] + y[1] * a[1][j];
            if (std::fabs(s) <= 1e-11) continue;
            const double bound = s > 0 ? ub[static_cast<std::size_t>(j)] : lb[static_cast<std::size_t>(j)];
            if (std::fabs(bound) >= ZLM_INFBOUND) return -HUGE_VAL;
            p -= s * bound;
        }
        return p;
    }
};

TEST(DualFarkasRow, TheStoppingRowProvesInfeasibility) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "farkas");
    small_lp d;
    const double obj[2] = {1.0, 1.0};
    ASSERT_EQ(ZLMnewcols(env, lp, 2, obj, d.lb.data(), d.ub.data(), nullptr, nullptr), 0);
    const int beg[2] = {0, 2}, ind[4] = {0, 1, 0, 1};
    const double val[4] = {1.0, 1.0, 1.0, -1.0};
    ASSERT_EQ(ZLMaddrows(env, lp, 0, 2, 4, d.rhs.data(), "LG", beg, ind, val, nullptr, nullptr), 0);
    auto* e = reinterpret_cast<zelmo::zlmenv*>(env);
    auto* p = reinterpret_cast<zelmo::zlmlp*>(lp);
    // Not proved infeasible yet: no certificate.
    std::vector<double> y(2, 0.0);
    EXPECT_NE(zelmo::spx_dual_farkas_row(e, p, y.data(), nullptr, 0), 0);
    ASSERT_EQ(ZLMdualopt(env, lp), 0);
    ASSERT_EQ(ZLMgetstat(env, lp), ZLM_STAT_INFEASIBLE);
    ASSERT_NE(p->dspx, nullptr);
    const std::int32_t stop = p->dspx->infeasible_pos;
    ASSERT_GE(stop, 0);
    for (std::int32_t basic : {stop, -1}) {
        SCOPED_TRACE(basic);
        double proof = 0.0;
        ASSERT_EQ(zelmo::spx_dual_farkas_row(e, p, y.data(), &proof, basic), 0);
        EXPECT_LE(y[0], 0.0);  // 'L' row
        EXPECT_GE(y[1], 0.0);  // 'G' row
        EXPECT_GT(d.proof(y), 1e-6);
        EXPECT_NEAR(d.proof(y), proof, 1e-9);
    }
    double proof = 0.0;
    EXPECT_EQ(zelmo::spx_dual_farkas_row(e, p, nullptr, &proof, stop), 0);
    EXPECT_GT(proof, 1e-6);
    EXPECT_EQ(zelmo::spx_dual_farkas_row(e, p, y.data(), nullptr, 2), ZLMERR_INDEX_RANGE);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

}  // namespace
