// An integral node whose point leaves a cone is settled on the node's
// quadratic sub-problem with its integers fixed; the sub-problem knows
// nothing of special ordered sets or semi-continuous columns, so what the
// node's point settled there is held too. Left free, the settle moved a
// member at zero up to meet the cone while two others of its SOS2 stayed
// nonzero, the node offered that point as its own, and the search ended
// "optimal with unscaled infeasibilities" at a point that broke the set.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

// min 4 x1 - 2 x3 - 4 x4 - 3 x5
//     -4 x1 + 2 x5 + 2 x0^2 <= -71.75
//     x0 in [-2, 1], x1..x4 >= 0 with upper bounds 2, 3, 5, 3, x5 in [-100, 100]
//     SOS2 {x1, x2, x3, x4}
// Optimum 85.625 at x3 = 5, x4 = 3, x0 = 0, x5 = -35.875 (with x1 = 2 the
// set allows only x2 beside it, and the best is 103.625).
constexpr double kOptimum = 85.625;

struct answer {
    int stat = 0;
    double z = 0;
    std::vector<double> x;
};

answer solve(const std::vector<std::pair<int, int>>& params, const char* ctype) {
    answer a;
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    EXPECT_EQ(status, 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    for (const auto& [id, v] : params) ZLMsetintparam(env, id, v);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "settled");
    const double obj[6] = {0, 4, 0, -2, -4, -3}, lb[6] = {-2, 0, 0, 0, 0, -100}, ub[6] = {1, 2, 3, 5, 3, 100};
    EXPECT_EQ(ZLMnewcols(env, lp, 6, obj, lb, ub, ctype, nullptr), 0);
    const int lin[2] = {1, 5}, qrow[1] = {0}, qcol[1] = {0};
    const double linval[2] = {-4, 2}, qval[1] = {2};
    EXPECT_EQ(ZLMaddqconstr(env, lp, 2, 1, -71.75, 'L', lin, linval, qrow, qcol, qval, nullptr), 0);
    const char type = '2';
    const int beg = 0, members[4] = {1, 2, 3, 4};
    const double w[4] = {1, 2, 3, 4};
    EXPECT_EQ(ZLMaddsos(env, lp, 1, 4, &type, &beg, members, w, nullptr), 0);
    EXPECT_EQ(ZLMmipopt(env, lp), 0);
    a.stat = ZLMgetstat(env, lp);
    a.x.assign(6, 0.0);
    EXPECT_EQ(ZLMgetobjval(env, lp, &a.z), 0);
    EXPECT_EQ(ZLMgetx(env, lp, a.x.data(), 0, 5), 0);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return a;
}

TEST(MiqcpSettledSets, TheSettledPointKeepsTheSetsOfTheNodesPoint) {
    const struct {
        const char* name;
        std::vector<std::pair<int, int>> params;
        const char* ctype;
    } cases[] = {
        {"defaults", {}, "CCCCCC"},
        {"x0 integer", {}, "ICCCCC"},
        {"presolve off", {{ZLM_PARAM_PREIND, 0}}, "CCCCCC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const answer a = solve(c.params, c.ctype);
        EXPECT_TRUE(a.stat == ZLMMIP_OPTIMAL || a.stat == ZLMMIP_OPTIMAL_TOL) << a.stat;
        EXPECT_NEAR(a.z, kOptimum, 1e-5 * kOptimum);
        int nonzero = 0, first = -1, last = -1;
        for (int k = 1; k <= 4; ++k)
            if (std::fabs(a.x[k]) > 1e-6) {
                ++nonzero;
                if (first < 0) first = k;
                last = k;
            }
        EXPECT_TRUE(nonzero <= 1 || (nonzero == 2 && last == first + 1)) << nonzero << " members nonzero";
        EXPECT_LE(-4 * a.x[1] + 2 * a.x[5] + 2 * a.x[0] * a.x[0], -71.75 + 1e-6 * 72);
        EXPECT_NEAR(4 * a.x[1] - 2 * a.x[3] - 4 * a.x[4] - 3 * a.x[5], a.z, 1e-6 * kOptimum);
    }
}

}  // namespace
