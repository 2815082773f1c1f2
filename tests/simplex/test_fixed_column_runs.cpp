// Fixed columns leave the working problem for a primal or dual run and come
// back at its close: the problem's bounds and right-hand sides afterwards
// are those it had before, the fixed columns sit at their values (basic
// ones too), and the stored basis starts the next run where the last ended.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/lp_test_util.hpp"

namespace {

using lptest::env_lp_test;

enum class method { primal, dual };

int optimize(ZLMENVptr env, ZLMLPptr lp, method m) {
    return m == method::primal ? ZLMprimopt(env, lp) : ZLMdualopt(env, lp);
}

const char* name_of(method m) { return m == method::primal ? "primal" : "dual"; }

// Everything a solve must leave as it found it.
struct problem_data {
    std::vector<double> lb, ub, rhs;
    bool operator==(const problem_data&) const = default;
};

problem_data data_of(ZLMENVptr env, ZLMLPptr lp) {
    const int n = ZLMgetnumcols(env, lp), m = ZLMgetnumrows(env, lp);
    problem_data d{std::vector<double>(n), std::vector<double>(n), std::vector<double>(m)};
    EXPECT_EQ(ZLMgetlb(env, lp, d.lb.data(), 0, n - 1), 0);
    EXPECT_EQ(ZLMgetub(env, lp, d.ub.data(), 0, n - 1), 0);
    EXPECT_EQ(ZLMgetrhs(env, lp, d.rhs.data(), 0, m - 1), 0);
    return d;
}

class FixedColumnRuns : public env_lp_test {};

// min 5 x1 + x2 + 3 x3, x1 + x3 = 2, x2 + x3 >= 1, x3 fixed at 2. The
// basis {x3, slack of row 2} is optimal with the fixed column basic at 2:
// during the run that column is basic at 0, and its value must come back.
TEST_F(FixedColumnRuns, BasicFixedColumnComesBackWithItsValue) {
    const double obj[] = {5, 1, 3}, rhs[] = {2, 1}, lb[] = {0, 0, 2}, ub[] = {10, 10, 2};
    const char sense[] = {'E', 'G'};
    const int beg[] = {0, 1, 2}, cnt[] = {1, 1, 2}, ind[] = {0, 1, 0, 1};
    const double val[] = {1, 1, 1, 1};
    for (method m : {method::primal, method::dual}) {
        SCOPED_TRACE(name_of(m));
        ASSERT_EQ(ZLMcopylp(env_, lp_, 3, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
        const int cstat[] = {ZLM_AT_LOWER, ZLM_AT_LOWER, ZLM_BASIC}, rstat[] = {ZLM_AT_LOWER, ZLM_BASIC};
        ASSERT_EQ(ZLMcopybase(env_, lp_, cstat, rstat), 0);
        const problem_data before = data_of(env_, lp_);
        ASSERT_EQ(optimize(env_, lp_, m), 0);
        EXPECT_EQ(ZLMgetitcnt(env_, lp_), 0);
        int stat = 0;
        double z = 0, x[3], pi[2], slack[2], dj[3];
        ASSERT_EQ(ZLMsolution(env_, lp_, &stat, &z, x, pi, slack, dj), 0);
        EXPECT_EQ(stat, ZLM_STAT_OPTIMAL);
        EXPECT_NEAR(z, 6.0, 1e-12);
        const double want_x[] = {0, 0, 2}, want_dj[] = {2, 1, 0}, want_pi[] = {3, 0}, want_slack[] = {0, -1};
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR(x[j], want_x[j], 1e-12) << j;
            EXPECT_NEAR(dj[j], want_dj[j], 1e-12) << j;
        }
        for (int i = 0; i < 2; ++i) {
            EXPECT_NEAR(pi[i], want_pi[i], 1e-12) << i;
            EXPECT_NEAR(slack[i], want_slack[i], 1e-12) << i;
        }
        int cs[3], rs[2];
        ASSERT_EQ(ZLMgetbase(env_, lp_, cs, rs), 0);
        EXPECT_EQ(std::vector<int>(cs, cs + 3), std::vector<int>(cstat, cstat + 3));
        EXPECT_EQ(std::vector<int>(rs, rs + 2), std::vector<int>(rstat, rstat + 2));
        EXPECT_TRUE(data_of(env_, lp_) == before);
    }
}

// A fixed column moved to another value between two runs is taken out at
// the new value: nothing of the first run's shift survives into the second.
TEST_F(FixedColumnRuns, RefixedColumnIsTakenOutAtItsNewValue) {
    const double obj[] = {1, 1, 2}, rhs[] = {4}, lb[] = {0, 0, 1}, ub[] = {10, 10, 1};
    const char sense[] = {'G'};
    const int beg[] = {0, 1, 2}, cnt[] = {1, 1, 1}, ind[] = {0, 0, 0};
    const double val[] = {1, 2, 1};
    ASSERT_EQ(ZLMcopylp(env_, lp_, 3, 1, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
    // x1 + 2 x2 + x3 >= 4 at least cost: x2 = (4 - x3) / 2, cost x3 value 2 each.
    const double fixed_at[] = {1, 3, 0.5, 4};
    for (method m : {method::dual, method::primal}) {
        for (double v : fixed_at) {
            SCOPED_TRACE(testing::Message() << name_of(m) << " x3 = " << v);
            const int j = 2;
            const char lu = 'B';
            ASSERT_EQ(ZLMchgbds(env_, lp_, 1, &j, &lu, &v), 0);
            const problem_data before = data_of(env_, lp_);
            ASSERT_EQ(optimize(env_, lp_, m), 0);
            double x[3], z = 0;
            ASSERT_EQ(ZLMgetx(env_, lp_, x, 0, 2), 0);
            ASSERT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
            EXPECT_EQ(x[2], v);
            EXPECT_NEAR(x[1], std::max(0.0, (4 - v) / 2), 1e-12);
            EXPECT_NEAR(z, 2 * v + std::max(0.0, (4 - v) / 2), 1e-12);
            EXPECT_TRUE(data_of(env_, lp_) == before);
        }
    }
}

// The dual's objective limit counts the fixed columns taken out: with x3
// fixed at 4 every dual feasible basis is worth at least 8; the optimum,
// x2 = 3, is worth 11.
TEST_F(FixedColumnRuns, DualObjectiveLimitCountsTheFixedColumns) {
    const double obj[] = {1, 1, 2}, rhs[] = {10}, lb[] = {0, 0, 4}, ub[] = {10, 10, 4};
    const char sense[] = {'G'};
    const int beg[] = {0, 1, 2}, cnt[] = {1, 1, 1}, ind[] = {0, 0, 0};
    const double val[] = {1, 2, 1};
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
    const struct {
        double limit;
        int stat;
    } cases[] = {{7.0, ZLM_STAT_ABORT_OBJ_LIM}, {12.0, ZLM_STAT_OPTIMAL}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        ASSERT_EQ(ZLMcopylp(env_, lp_, 3, 1, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
        ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_OBJULIM, c.limit), 0);
        ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), c.stat);
    }
}

// Netlib models with fixed columns, solved without presolve so that the
// fixed columns reach the simplex: the known optimum, a feasible point
// with every fixed column exactly at its value, the problem data as it
// was, also after a run stopped early, and a warm start from the stored
// basis by either method that needs no pivot and gives the same results.
TEST_F(FixedColumnRuns, NetlibModelsWithFixedColumns) {
    const auto optima = lptest::known_optima();
    if (optima.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    const char* models[] = {"recipe", "bore3d", "capri", "vtpbase", "finnis", "standata", "forplan", "etamacro"};
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
    for (const char* name : models) {
        for (method m : {method::primal, method::dual}) {
            SCOPED_TRACE(testing::Message() << name << " " << name_of(m));
            ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib(name).c_str(), nullptr), 0);
            const problem_data before = data_of(env_, lp_);
            const int n = ZLMgetnumcols(env_, lp_), mrows = ZLMgetnumrows(env_, lp_);
            int nfixed = 0;
            for (int j = 0; j < n; ++j) nfixed += before.lb[j] == before.ub[j] ? 1 : 0;
            EXPECT_GT(nfixed, 0);

            // Stopped early, the problem data is still the problem's.
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_ITLIM, 3), 0);
            ASSERT_EQ(optimize(env_, lp_, m), 0);
            EXPECT_TRUE(data_of(env_, lp_) == before);
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_ITLIM, 2100000000), 0);
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 0), 0);
            ASSERT_EQ(optimize(env_, lp_, m), 0);
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 1), 0);
            EXPECT_TRUE(data_of(env_, lp_) == before);

            const double want = optima.at(name);
            int stat = 0;
            double z = 0;
            std::vector<double> x(n), pi(mrows), slack(mrows), dj(n), infeas(std::max(n, mrows));
            ASSERT_EQ(ZLMsolution(env_, lp_, &stat, &z, x.data(), pi.data(), slack.data(), dj.data()), 0);
            EXPECT_EQ(stat, ZLM_STAT_OPTIMAL);
            EXPECT_NEAR(z, want, 1e-6 * (1 + std::fabs(want)));
            for (int j = 0; j < n; ++j) {
                if (before.lb[j] == before.ub[j]) {
                    EXPECT_NEAR(x[j], before.lb[j], 1e-9 * (1 + std::fabs(x[j]))) << j;
                }
            }
            ASSERT_EQ(ZLMgetcolinfeas(env_, lp_, x.data(), infeas.data(), 0, n - 1), 0);
            for (int j = 0; j < n; ++j) EXPECT_LE(std::fabs(infeas[j]), 1e-6) << j;
            ASSERT_EQ(ZLMgetrowinfeas(env_, lp_, x.data(), infeas.data(), 0, mrows - 1), 0);
            for (int i = 0; i < mrows; ++i) EXPECT_LE(std::fabs(infeas[i]), 1e-6) << i;

            std::vector<int> cstat(n), rstat(mrows);
            ASSERT_EQ(ZLMgetbase(env_, lp_, cstat.data(), rstat.data()), 0);
            for (method again : {method::primal, method::dual}) {
                SCOPED_TRACE(testing::Message() << "warm " << name_of(again));
                ASSERT_EQ(ZLMcopybase(env_, lp_, cstat.data(), rstat.data()), 0);
                ASSERT_EQ(optimize(env_, lp_, again), 0);
                EXPECT_EQ(ZLMgetitcnt(env_, lp_), 0);
                double z2 = 0;
                std::vector<double> x2(n), pi2(mrows), dj2(n);
                ASSERT_EQ(ZLMsolution(env_, lp_, &stat, &z2, x2.data(), pi2.data(), nullptr, dj2.data()), 0);
                EXPECT_EQ(stat, ZLM_STAT_OPTIMAL);
                EXPECT_NEAR(z2, z, 1e-9 * (1 + std::fabs(z)));
                for (int j = 0; j < n; ++j) {
                    EXPECT_NEAR(x2[j], x[j], 1e-7 * (1 + std::fabs(x[j]))) << j;
                    EXPECT_NEAR(dj2[j], dj[j], 1e-7 * (1 + std::fabs(dj[j]))) << j;
                }
                for (int i = 0; i < mrows; ++i) EXPECT_NEAR(pi2[i], pi[i], 1e-7 * (1 + std::fabs(pi[i]))) << i;
                std::vector<int> c2(n), r2(mrows);
                ASSERT_EQ(ZLMgetbase(env_, lp_, c2.data(), r2.data()), 0);
                EXPECT_TRUE(c2 == cstat && r2 == rstat);
                EXPECT_TRUE(data_of(env_, lp_) == before);
            }
        }
    }
}

// A column narrower than the fixing gap whose width under its large entry
// still moves its row: x4 in [2e-6, 2e-6 + w] with entry a4 moves the row
// by |a4| w, more than the row's room for x3 through its entry a3. Taken
// out at its lower bound, x3 was held short of its true bound and the
// point called optimal: 0.25 against 1.45 in the first case (after
// presolve), 0 against 5e-5 in the last two, where the rows' tolerance
// hides nothing. Whatever the method, the sense and presolve, the
// answer is optimal, its point holds the row and the bounds, and x3 reaches
// the true bound with x4 at its upper bound, (rhs - a4 (2e-6 + w)) / a3,
// within the feasibility tolerance of the row.
TEST_F(FixedColumnRuns, NarrowColumnWithLargeEntryKeepsItsWidth) {
    const struct {
        double a3, a4, rhs, l3, u3, w;
    } cases[] = {
        {1e-7, -2e6, -3.999999975, -0.25, 4, 6e-14},
        {1e-7, -2e6, -3.999999975, -0.25, 4, 2e-13},
        {1e-7, -2e6, -3.999999975, -0.25, 4, 5e-11},
        {1, -1e6, -2, -10, 10, 5e-11},
        {1, -1e6, -2, -10, 10, 9e-11},
    };
    for (const auto& k : cases) {
        for (int sense : {ZLM_MIN, ZLM_MAX}) {
            for (int pre : {0, 1}) {
                for (method m : {method::primal, method::dual}) {
                    SCOPED_TRACE(testing::Message() << name_of(m) << " a3 " << k.a3 << " width " << k.w
                                                    << " sense " << sense << " presolve " << pre);
                    // Maximising x3 is minimising -x3.
                    const double c3 = sense == ZLM_MIN ? -1.0 : 1.0;
                    const double obj[] = {c3, 0}, rhs[] = {k.rhs};
                    const double lb[] = {k.l3, 2e-6}, ub[] = {k.u3, 2e-6 + k.w};
                    const char rsense[] = {'L'};
                    const int beg[] = {0, 1}, cnt[] = {1, 1}, ind[] = {0, 0};
                    const double val[] = {k.a3, k.a4};
                    ASSERT_EQ(ZLMcopylp(env_, lp_, 2, 1, sense, obj, rhs, rsense, beg, cnt, ind, val, lb, ub,
                                        nullptr),
                              0);
                    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, pre), 0);
                    ASSERT_EQ(optimize(env_, lp_, m), 0);
                    int stat = 0;
                    double z = 0, x[2];
                    ASSERT_EQ(ZLMsolution(env_, lp_, &stat, &z, x, nullptr, nullptr, nullptr), 0);
                    EXPECT_EQ(stat, ZLM_STAT_OPTIMAL);
                    // The row and the bounds, from the point alone.
                    const double act = k.a3 * x[0] + k.a4 * x[1];
                    EXPECT_LE(act - k.rhs, 1e-6);
                    for (int j = 0; j < 2; ++j) {
                        EXPECT_GE(x[j], lb[j] - 1e-9) << j;
                        EXPECT_LE(x[j], ub[j] + 1e-9) << j;
                    }
                    const double best = std::min(k.u3, (k.rhs - k.a4 * ub[1]) / k.a3);
                    EXPECT_GE(k.a3 * x[0], k.a3 * best - 1e-6);
                    EXPECT_NEAR(z, c3 * x[0], 1e-12);
                }
            }
        }
    }
}

// The same width under a large cost moves the objective instead: x2 in
// [0, 5e-11] under a cost of -1e11 is worth -5 at its upper bound, which no
// row sees (its entry is 1). Taken out at its lower bound, the column left
// the run 5 short: the optimum read 1 for -4, and with an upper objective
// limit of -3 the dual stopped "at the limit" on a problem whose optimum is
// below it, as a MIP node holding the optimum was cut off.
TEST_F(FixedColumnRuns, NarrowColumnWithLargeCostKeepsItsWidth) {
    const double obj[] = {1, -1e11}, rhs[] = {1}, lb[] = {0, 0}, ub[] = {10, 5e-11};
    const char sense[] = {'G'};
    const int beg[] = {0, 1}, cnt[] = {1, 1}, ind[] = {0, 0};
    const double val[] = {1, 1};
    const double optimum = 1 - 5e-11 - 5;
    for (const double limit : {1e75, -3.0}) {
        for (int pre : {0, 1}) {
            for (method m : {method::primal, method::dual}) {
                SCOPED_TRACE(testing::Message() << name_of(m) << " presolve " << pre << " limit " << limit);
                ASSERT_EQ(ZLMcopylp(env_, lp_, 2, 1, ZLM_MIN, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
                ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, pre), 0);
                ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_OBJULIM, limit), 0);
                ASSERT_EQ(optimize(env_, lp_, m), 0);
                int stat = 0;
                double z = 0, x[2];
                ASSERT_EQ(ZLMsolution(env_, lp_, &stat, &z, x, nullptr, nullptr, nullptr), 0);
                EXPECT_EQ(stat, ZLM_STAT_OPTIMAL);
                EXPECT_NEAR(z, optimum, 1e-6);
                EXPECT_NEAR(z, x[0] - 1e11 * x[1], 1e-6);
                EXPECT_GE(x[0] + x[1], 1 - 1e-9);
            }
        }
    }
    ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_OBJULIM, 1e75), 0);
}

}  // namespace
