// A node whose integer columns are all fixed and whose relaxation the
// scaled simplex leaves on its best basis without a verdict: nothing
// divides such a node, so the relaxation must be settled. The dual, run
// again from that basis in the problem's own units, proves its optimum;
// before, the search ended unsolved (109) with the optimum as incumbent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

// x6 is 2e-6 wide under entries of 2e6, 3e6 and 4e4; started at its
// optimum -55 (x = -2, 2, -3, 0, 3, 0, 0, 12, 2), the search meets a node,
// every integer fixed, whose scaled relaxation stops at the cutoff 4e-6
// below that optimum without a proof. x8 = max(-3 x1 + 3 x2 + x6, 1),
// x9 = |x1|, x7 semi-continuous in [3, 7]; c1 and c4 are ranged.
int build_wide_entries(ZLMENVptr env, ZLMLPptr lp) {
    const double obj[] = {0, -2, 5, -1, -4, 0, 5, -2, 0};
    const double lb[] = {-2, -ZLM_INFBOUND, -3, 0, -2, 0, 3, -100, -100};
    const double ub[] = {1, ZLM_INFBOUND, -1, 4, 5, 2e-6, 7, 100, 100};
    char names[9][3] = {"x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9"};
    char* name_ptrs[9];
    for (int j = 0; j < 9; ++j) name_ptrs[j] = names[j];
    if (int rc = ZLMnewcols(env, lp, 9, obj, lb, ub, "IIICCCSCC", name_ptrs); rc != 0) return rc;
    struct row {
        std::vector<int> ind;
        std::vector<double> val;
        char sense;
        double rhs, range;
    };
    const row rows[] = {
        {{1}, {1}, 'R', -2, 4},
        {{0, 1, 3, 4, 6, 7, 8}, {-4, 1, 1, -2, -1, 3, 4}, 'G', 13, 0},
        {{0, 1, 2, 3, 5, 6, 8}, {1, 4, -1, 1, -2e6, -4, 4}, 'G', 3, 0},
        {{0, 2, 3, 4, 5, 6}, {3, 4, 3, 3, 3e6, -1}, 'R', -14, 5},
        {{1, 2, 3, 4, 5, 6, 7, 8}, {-0.03, -0.02, -0.03, 0.02, -4e4, -0.03, -0.04, 0.03}, 'L', -0.01, 0},
    };
    for (const row& r : rows) {
        const int beg = 0;
        if (int rc = ZLMaddrows(env, lp, 0, 1, static_cast<int>(r.ind.size()), &r.rhs, &r.sense, &beg, r.ind.data(),
                                r.val.data(), nullptr, nullptr);
            rc != 0)
            return rc;
        if (r.sense == 'R') {
            const int at = ZLMgetnumrows(env, lp) - 1;
            if (int rc = ZLMchgrngval(env, lp, 1, &at, &r.range); rc != 0) return rc;
        }
    }
    const double bx[] = {-1, 0, 1}, by[] = {1, 0, 1};
    if (int rc = ZLMaddpwl(env, lp, 8, 0, -1.0, 1.0, 3, bx, by, nullptr); rc != 0) return rc;
    const int beg = 0, ind[] = {0, 1, 5};
    const double val[] = {-3, 3, 1};
    return ZLMEaddmaxexpr(env, lp, 7, 1, 3, &beg, 1.0, ind, val, nullptr);
}

struct run_result {
    int rc = -1, stat = 0;
    double objective = 0;
    std::vector<double> x;  // x1 .. x9
};

run_result solve_started(int presolve, int threads) {
    run_result r;
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    if (env == nullptr) return r;
    ZLMLPptr lp = ZLMcreateprob(env, &status, "wide");
    r.rc = build_wide_entries(env, lp);
    if (r.rc == 0) {
        ZLMsetintparam(env, ZLM_PARAM_PREIND, presolve);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
        ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-9);
        ZLMsetdblparam(env, ZLM_PARAM_EPAGAP, 1e-9);
        const double start[] = {-2, 2, -3, 0, 3, 0, 0, 12, 2};
        const int ind[] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
        const int beg = 0, effort = ZLM_MIPSTART_AUTO;
        r.rc = ZLMaddmipstarts(env, lp, 1, 9, &beg, ind, start, &effort, nullptr);
    }
    if (r.rc == 0) r.rc = ZLMmipopt(env, lp);
    if (r.rc == 0) {
        r.stat = ZLMgetstat(env, lp);
        r.x.assign(9, 0.0);
        if (ZLMgetobjval(env, lp, &r.objective) != 0 || ZLMgetx(env, lp, r.x.data(), 0, 8) != 0) r.x.clear();
    }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return r;
}

// The point on the model itself: bounds, integrality, rows, the maximum,
// the piecewise-linear x9 = |x1| and the semi-continuous x7.
void check_point(const std::vector<double>& x, double objective) {
    ASSERT_EQ(x.size(), 9u);
    const double t = 1e-6;
    const double lo[] = {-2, -1e20, -3, 0, -2, 0, 0, -100, -100};
    const double hi[] = {1, 1e20, -1, 4, 5, 2e-6, 7, 100, 100};
    for (int k = 0; k < 9; ++k) {
        EXPECT_GE(x[k], lo[k] - t) << k;
        EXPECT_LE(x[k], hi[k] + t) << k;
    }
    for (int k : {0, 1, 2}) EXPECT_NEAR(x[k], std::round(x[k]), 1e-5) << k;
    EXPECT_TRUE(std::fabs(x[6]) <= t || x[6] >= 3 - t) << x[6];
    const double* v = x.data() - 1;  // v[1] .. v[9] are x1 .. x9
    EXPECT_GE(v[2], -2 - t);
    EXPECT_LE(v[2], 2 + t);
    EXPECT_GE(-4 * v[1] + v[2] + v[4] - 2 * v[5] - v[7] + 3 * v[8] + 4 * v[9], 13 - t);
    EXPECT_GE(v[1] + 4 * v[2] - v[3] + v[4] - 2e6 * v[6] - 4 * v[7] + 4 * v[9], 3 - t);
    const double c4 = 3 * v[1] + 4 * v[3] + 3 * v[4] + 3 * v[5] + 3e6 * v[6] - v[7];
    EXPECT_GE(c4, -14 - t);
    EXPECT_LE(c4, -9 + t);
    EXPECT_LE(-0.03 * v[2] - 0.02 * v[3] - 0.03 * v[4] + 0.02 * v[5] - 4e4 * v[6] - 0.03 * v[7] - 0.04 * v[8] +
                  0.03 * v[9],
              -0.01 + t);
    EXPECT_NEAR(v[8], std::max(-3 * v[1] + 3 * v[2] + v[6], 1.0), t);
    EXPECT_NEAR(v[9], std::fabs(v[1]), t);
    EXPECT_NEAR(-2 * v[2] + 5 * v[3] - v[4] - 4 * v[5] + 5 * v[7] - 2 * v[8], objective, 1e-6);
}

TEST(NodeFixedBestBasis, StartedOptimumIsProvedAtOneAndThreeThreads) {
    struct {
        int presolve, threads;
    } const cases[] = {{0, 1}, {0, 3}, {1, 1}, {1, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE("presolve " + std::to_string(c.presolve) + ", threads " + std::to_string(c.threads));
        const run_result r = solve_started(c.presolve, c.threads);
        ASSERT_EQ(r.rc, 0);
        EXPECT_TRUE(r.stat == ZLMMIP_OPTIMAL || r.stat == ZLMMIP_OPTIMAL_TOL) << r.stat;
        EXPECT_NEAR(r.objective, -55, 1e-5);
        check_point(r.x, r.objective);
    }
}

}  // namespace
