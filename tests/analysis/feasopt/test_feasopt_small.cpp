// The feasibility relaxation on problems small enough to know the answer:
// every mode on one column, ranged rows, the group form against the plain
// form, the argument checks and the problem given back as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/failing_allocator.hpp"
#include "common/lp_test_util.hpp"
#include "env/env.hpp"
#include "problem/problem.hpp"

namespace {

class FeasoptSmall : public lptest::env_lp_test {
protected:
    // x in [0, 10], row x >= 12, objective min x: infeasible by 2.
    void one_column() {
        const double obj = 1, lb = 0, ub = 10, rhs = 12;
        const char sense = 'G';
        const int beg = 0, ind = 0, cnt = 1;
        const double val = 1;
        ASSERT_EQ(ZLMcopylp(env_, lp_, 1, 1, 1, &obj, &rhs, &sense, &beg, &cnt, &ind, &val, &lb, &ub, nullptr), 0);
    }
    double objval() {
        double v = NAN;
        EXPECT_EQ(ZLMgetobjval(env_, lp_, &v), 0);
        return v;
    }
    std::vector<double> x() {
        std::vector<double> out(ZLMgetnumcols(env_, lp_));
        EXPECT_EQ(ZLMgetx(env_, lp_, out.data(), 0, static_cast<int>(out.size()) - 1), 0);
        return out;
    }
    // Every row and bound with a positive preference relaxable: as one
    // group each through the group form, or through the plain form.
    void relax_each_item(bool grouped, const std::vector<double>& rows, const std::vector<double>& lbp,
                         const std::vector<double>& ubp) {
        if (!grouped) {
            ASSERT_EQ(ZLMfeasopt(env_, lp_, rows.data(), nullptr, lbp.data(), ubp.data()), 0);
            return;
        }
        std::vector<int> gbeg, gind;
        std::string gkind;
        std::vector<double> pref;
        auto group = [&](double p, int i, char k) {
            if (p <= 0) return;
            pref.push_back(p), gbeg.push_back(static_cast<int>(gind.size())), gind.push_back(i), gkind += k;
        };
        for (int i = 0; i < static_cast<int>(rows.size()); ++i) group(rows[i], i, ZLM_CON_LINEAR);
        for (int j = 0; j < static_cast<int>(lbp.size()); ++j)
            group(lbp[j], j, ZLM_CON_LOWER_BOUND), group(ubp[j], j, ZLM_CON_UPPER_BOUND);
        ASSERT_EQ(ZLMfeasoptext(env_, lp_, static_cast<int>(gbeg.size()), static_cast<int>(gind.size()), pref.data(),
                                gbeg.data(), gind.data(), gkind.data()),
                  0);
    }
};

// Mode by mode on x >= 12, x <= 10 with the row's right-hand side and the
// upper bound relaxable (preference 1 and 2, so weights 1 and 1/2).
TEST_F(FeasoptSmall, OneColumnOverEveryMode) {
    struct row {
        int mode, status;
        double objective;
    };
    const row table[] = {
        {0, ZLM_STAT_FEASIBLE_RELAXED_SUM, 1.0},   // the bound moves by 2, weight 1/2
        {1, ZLM_STAT_OPTIMAL_RELAXED_SUM, 12.0},   // x = 12 is the only cheapest point
        {2, ZLM_STAT_FEASIBLE_RELAXED_INF, 0.5},   // one item, the cheaper one
        {3, ZLM_STAT_OPTIMAL_RELAXED_INF, 12.0},
    };
    for (const row& r : table) {
        SCOPED_TRACE(r.mode);
        one_column();
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_FEASOPTMODE, r.mode), 0);
        const double rhs = 1, ub = 2;
        ASSERT_EQ(ZLMfeasopt(env_, lp_, &rhs, nullptr, nullptr, &ub), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), r.status);
        EXPECT_NEAR(objval(), r.objective, 1e-6);
        EXPECT_EQ(ZLMgetnumcols(env_, lp_), 1);
        EXPECT_EQ(ZLMgetnumrows(env_, lp_), 1);
        EXPECT_EQ(ZLMgetprobtype(env_, lp_), 0);
        double ubv = 0;
        ZLMgetub(env_, lp_, &ubv, 0, 0);
        EXPECT_EQ(ubv, 10.0);
        if (r.mode == 0 || r.mode == 1) {
            EXPECT_EQ(ZLMgetmethod(env_, lp_), ZLM_ALG_FEASOPT);
            EXPECT_NEAR(x()[0], 12.0, 1e-6);
        }
    }
    // The quadratic modes need the quadratic optimizer; whatever it answers,
    // the problem comes back as it was.
    for (int mode : {4, 5}) {
        one_column();
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_FEASOPTMODE, mode), 0);
        const double rhs = 1, ub = 2;
        const int rc = ZLMfeasopt(env_, lp_, &rhs, nullptr, nullptr, &ub);
        if (rc == 0) {
            EXPECT_EQ(ZLMgetstat(env_, lp_), mode == 4 ? ZLM_STAT_FEASIBLE_RELAXED_QUAD : ZLM_STAT_OPTIMAL_RELAXED_QUAD);
        } else {
            EXPECT_EQ(rc, ZLMERR_UNSUPPORTED_OPERATION);
        }
        EXPECT_EQ(ZLMgetnumcols(env_, lp_), 1);
        EXPECT_EQ(ZLMgetprobtype(env_, lp_), 0);
    }
}

// Without a preference nothing moves: a feasible problem is found feasible,
// an infeasible one keeps the optimizer's infeasible status.
TEST_F(FeasoptSmall, NoPreference) {
    one_column();
    ASSERT_EQ(ZLMfeasopt(env_, lp_, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_INFEASIBLE);
    const double rhs = 5;
    const int i = 0;
    ASSERT_EQ(ZLMchgrhs(env_, lp_, 1, &i, &rhs), 0);
    // In every mode the point needs nothing and reports the caller's own
    // objective at it, x.
    for (int mode : {0, 2}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_FEASOPTMODE, mode), 0);
        ASSERT_EQ(ZLMfeasopt(env_, lp_, nullptr, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_FEASIBLE);
        EXPECT_NEAR(objval(), x()[0], 1e-9);
        EXPECT_EQ(ZLMgetprobtype(env_, lp_), 0);
    }
}

// A solved, feasible problem with ADVIND 1 is not relaxed; mode 1 optimizes it.
TEST_F(FeasoptSmall, AdvancedStartOnSolvedProblem) {
    one_column();
    const double rhs = 5;
    const int i = 0;
    ASSERT_EQ(ZLMchgrhs(env_, lp_, 1, &i, &rhs), 0);
    ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
    ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
    const double pref = 1;
    ASSERT_EQ(ZLMfeasopt(env_, lp_, &pref, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_FEASOPTMODE, 1), 0);
    ASSERT_EQ(ZLMfeasopt(env_, lp_, &pref, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
    EXPECT_NEAR(objval(), 5.0, 1e-9);
}

// Mode 1 on x >= 12, x <= 10 beside a column y of cost -1 and no upper
// bound: the cheapest relaxation moves the row by 2, and among those phase
// two is unbounded in y. Its solution is discarded with its factor, and the
// phase-one point is installed with the caller's objective at it.
TEST_F(FeasoptSmall, UnboundedPhaseTwoKeepsThePhaseOnePoint) {
    const double obj[2] = {1, -1}, lb[2] = {0, 0}, ub[2] = {10, ZLM_INFBOUND}, rhs = 12, val = 1;
    const char sense = 'G';
    const int beg[2] = {0, 1}, cnt[2] = {1, 0}, ind = 0;
    ASSERT_EQ(ZLMcopylp(env_, lp_, 2, 1, 1, obj, &rhs, &sense, beg, cnt, &ind, &val, lb, ub, nullptr), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_FEASOPTMODE, 1), 0);
    const double pref = 1;
    ASSERT_EQ(ZLMfeasopt(env_, lp_, &pref, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_FEASIBLE_RELAXED_SUM);
    const std::vector<double> at = x();
    EXPECT_NEAR(at[0], 10.0, 1e-9);
    EXPECT_NEAR(objval(), at[0] - at[1], 1e-9);
    EXPECT_EQ(ZLMgetnumcols(env_, lp_), 2);
    EXPECT_EQ(ZLMgetnumrows(env_, lp_), 1);
    EXPECT_EQ(reinterpret_cast<zelmo::zlmlp*>(lp_)->factor, nullptr);
}

// 1 <= x + y <= 4 with x, y in [a, a + 1/4]: points at 2 and above lie
// inside the range and need nothing (an equality test would call them
// relaxed); points at 5 and above are relaxed by 1.
TEST_F(FeasoptSmall, RangedRowTestedAgainstItsRange) {
    for (double at : {2.0, 5.0}) {
        SCOPED_TRACE(at);
        const double obj[2] = {1, 1}, lb[2] = {at / 2, at / 2}, ub[2] = {at / 2 + 0.25, at / 2 + 0.25}, rhs = 1, rng = 3;
        const char sense = 'R';
        const int beg[2] = {0, 1}, cnt[2] = {1, 1}, ind[2] = {0, 0};
        const double val[2] = {1, 1};
        ASSERT_EQ(ZLMcopylp(env_, lp_, 2, 1, 1, obj, &rhs, &sense, beg, cnt, ind, val, lb, ub, &rng), 0);
        // The right-hand side moves the low end, the range the high end.
        const double pref = 1;
        ASSERT_EQ(ZLMfeasopt(env_, lp_, &pref, &pref, nullptr, nullptr), 0);
        if (at == 2.0) {
            EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_FEASIBLE);
        } else {
            EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_FEASIBLE_RELAXED_SUM);
            EXPECT_NEAR(objval(), 1.0, 1e-9);
        }
        double got = 0;
        ZLMgetrngval(env_, lp_, &got, 0, 0);
        EXPECT_EQ(got, 3.0);
    }
}

// Singleton groups give what the plain form gives; a group of preference
// 0 relaxes nothing; an SOS member is refused before anything changes.
// Phase two pins a ranged row held at its upper end at that end: x + y in
// [2, 4], x >= 6 relaxable, so the cheapest relaxation puts x = 4, y = 0 on
// the row's upper end; an equation at the lower end would cut that point off.
TEST_F(FeasoptSmall, RangedRowPinnedAtItsUpperEnd) {
    const double obj[2] = {1, 1}, lb[2] = {0, 0}, ub[2] = {10, 10}, rhs[2] = {2, 6}, rng[2] = {2, 0};
    const char sense[2] = {'R', 'G'};
    const int beg[2] = {0, 2}, cnt[2] = {2, 1}, ind[3] = {0, 1, 0};
    const double val[3] = {1, 1, 1};
    ASSERT_EQ(ZLMcopylp(env_, lp_, 2, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, rng), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_FEASOPTMODE, 1), 0);
    const double pref[2] = {0, 1};
    ASSERT_EQ(ZLMfeasopt(env_, lp_, pref, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL_RELAXED_SUM);
    EXPECT_NEAR(objval(), 4.0, 1e-6);
    const std::vector<double> v = x();
    EXPECT_NEAR(v[0], 4.0, 1e-6);
    EXPECT_NEAR(v[1], 0.0, 1e-6);
    // The row comes back ranged on its own right-hand side.
    double r = 0, g = 0;
    char s = 0;
    ZLMgetrhs(env_, lp_, &r, 0, 0);
    ZLMgetrngval(env_, lp_, &g, 0, 0);
    ZLMgetsense(env_, lp_, &s, 0, 0);
    EXPECT_EQ(r, 2.0);
    EXPECT_EQ(g, 2.0);
    EXPECT_EQ(s, 'R');
}

TEST_F(FeasoptSmall, GroupForm) {
    // x + y <= 1 ('L'), x + y = 4 ('E'), x, y in [0, 3] with infinite ones.
    const double obj[2] = {1, 1}, lb[2] = {0, 0}, ub[2] = {3, ZLM_INFBOUND}, rhs[2] = {1, 4};
    const char sense[2] = {'L', 'E'};
    const int beg[2] = {0, 2}, cnt[2] = {2, 2}, ind[4] = {0, 1, 0, 1};
    const double val[4] = {1, 1, 1, 1};
    auto load = [&] {
        ASSERT_EQ(ZLMcopylp(env_, lp_, 2, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
    };
    load();
    const double prefs[2] = {1, 1};
    ASSERT_EQ(ZLMfeasopt(env_, lp_, prefs, nullptr, nullptr, nullptr), 0);
    const int plain_status = ZLMgetstat(env_, lp_);
    const double plain = objval();
    EXPECT_EQ(plain_status, ZLM_STAT_FEASIBLE_RELAXED_SUM);
    EXPECT_NEAR(plain, 3.0, 1e-9);
    load();
    const int gbeg[2] = {0, 1}, gind[2] = {0, 1};
    const char gkind[2] = {ZLM_CON_LINEAR, ZLM_CON_LINEAR};
    ASSERT_EQ(ZLMfeasoptext(env_, lp_, 2, 2, prefs, gbeg, gind, gkind), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), plain_status);
    EXPECT_NEAR(objval(), plain, 1e-9);
    // One group holding both rows measures their joint relaxation once.
    load();
    const int one_beg = 0;
    const double one = 1;
    ASSERT_EQ(ZLMfeasoptext(env_, lp_, 1, 2, &one, &one_beg, gind, gkind), 0);
    EXPECT_NEAR(objval(), 3.0, 1e-9);
    // Preference 0 on the 'E' row's group: only the 'L' row may move, which
    // is not enough.
    load();
    const double zero_e[2] = {0, 0};
    ASSERT_EQ(ZLMfeasoptext(env_, lp_, 2, 2, zero_e, gbeg, gind, gkind), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_INFEASIBLE);
    // All-infinite bound members make no column.
    load();
    const int binds[2] = {1, 1};
    const char bkinds[2] = {ZLM_CON_UPPER_BOUND, ZLM_CON_LOWER_BOUND};
    ASSERT_EQ(ZLMfeasoptext(env_, lp_, 1, 1, &one, &one_beg, binds, bkinds), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_INFEASIBLE);
    EXPECT_EQ(ZLMgetnumcols(env_, lp_), 2);
    const char sos_type = '1';
    const int sos_beg = 0, sos_ind[2] = {0, 1};
    const double sos_wt[2] = {1, 2};
    ASSERT_EQ(ZLMaddsos(env_, lp_, 1, 2, &sos_type, &sos_beg, sos_ind, sos_wt, nullptr), 0);
    const char sos = ZLM_CON_SOS;
    const int zero_index = 0;
    EXPECT_EQ(ZLMfeasoptext(env_, lp_, 1, 1, &one, &one_beg, &zero_index, &sos), ZLMERR_UNSUPPORTED_CONSTRAINT_TYPE);
    EXPECT_EQ(ZLMgetnumcols(env_, lp_), 2);
}

// Bad group shapes are refused before anything changes, with data
// checking off too (a bad index would read out of bounds).
TEST_F(FeasoptSmall, GroupShapesCheckedAlways) {
    one_column();
    const double pref[2] = {1, 1};
    const int good_ind[2] = {0, 0};
    const char kinds[2] = {ZLM_CON_LINEAR, ZLM_CON_LINEAR};
    struct row {
        int begins[2];
        int index;
        int datacheck;
        int expected;
    };
    const row table[] = {
        {{1, 0}, 0, 0, ZLMERR_ARRAY_NOT_ASCENDING},
        {{0, 3}, 0, 0, ZLMERR_INDEX_RANGE},
        {{0, 1}, 7, 0, ZLMERR_INDEX_RANGE},
        {{0, 1}, 0, 1, ZLMERR_DUP_ENTRY},
    };
    for (const row& r : table) {
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DATACHECK, r.datacheck), 0);
        const int ind[2] = {good_ind[0], r.index};
        EXPECT_EQ(ZLMfeasoptext(env_, lp_, 2, 2, pref, r.begins, ind, kinds), r.expected);
        EXPECT_EQ(ZLMgetnumcols(env_, lp_), 1);
    }
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DATACHECK, 1), 0);
    const double nan = NAN;
    EXPECT_EQ(ZLMfeasopt(env_, lp_, &nan, nullptr, nullptr, nullptr), 1225);
    const double big = HUGE_VAL;
    EXPECT_EQ(ZLMfeasopt(env_, lp_, &big, nullptr, nullptr, nullptr), 1233);
}

// The count and quadratic modes refuse the fixed problem types.
TEST_F(FeasoptSmall, FixedTypesRefusedInCountAndQuadModes) {
    one_column();
    const char b = 'I';
    const int j = 0;
    ASSERT_EQ(ZLMchgctype(env_, lp_, 1, &j, &b), 0);
    const double rhs = 1;
    const int i = 0;
    ASSERT_EQ(ZLMchgrhs(env_, lp_, 1, &i, &rhs), 0);
    ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
    ASSERT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL);
    ASSERT_EQ(ZLMchgprobtype(env_, lp_, 3), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_FEASOPTMODE, 2), 0);
    const double pref = 1;
    EXPECT_EQ(ZLMfeasopt(env_, lp_, &pref, nullptr, nullptr, nullptr), ZLMERR_BAD_PROB_TYPE);
    EXPECT_EQ(ZLMgetprobtype(env_, lp_), 3);
}

// Settings the run changes come back, also after a failure.
TEST_F(FeasoptSmall, SettingsComeBack) {
    one_column();
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, 3), 0);
    ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_CUTUP, 77.0), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SOLNPOOLCAPACITY, 5), 0);
    const double pref = 1;
    ASSERT_EQ(ZLMfeasopt(env_, lp_, &pref, nullptr, nullptr, nullptr), 0);
    int v = 0;
    double d = 0;
    ZLMgetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, &v);
    EXPECT_EQ(v, 3);
    ZLMgetintparam(env_, ZLM_PARAM_SOLNPOOLCAPACITY, &v);
    EXPECT_EQ(v, 5);
    ZLMgetdblparam(env_, ZLM_PARAM_CUTUP, &d);
    EXPECT_EQ(d, 77.0);
}

// Every allocation of a run failing in turn: 0 or 1001, and the problem as
// it was, field by field.
TEST_F(FeasoptSmall, AllocationFailuresLeaveTheProblemAsItWas) {
    // One thread: the search's helper tasks are not what is tested here.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1), 0);
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        one_column();
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_FEASOPTMODE, mode), 0);
        const lptest::lp_arrays before(env_, lp_);
        auto* env = reinterpret_cast<zelmo::zlmenv*>(env_);
        zelmo::mem_allocator* saved = env->allocator;
        zelmo::test::one_failure count(saved, -1);
        const double rhs = 1, ub = 2;
        env->allocator = &count.ops;
        ASSERT_EQ(ZLMfeasopt(env_, lp_, &rhs, nullptr, nullptr, &ub), 0);
        env->allocator = saved;
        for (long at = 0; at < count.seen; ++at) {
            SCOPED_TRACE(at);
            one_column();
            zelmo::test::one_failure fail(saved, at);
            env->allocator = &fail.ops;
            const int rc = ZLMfeasopt(env_, lp_, &rhs, nullptr, nullptr, &ub);
            env->allocator = saved;
            // A search that loses an allocation may end without an
            // incumbent, which the count mode's capture reports as 1217.
            EXPECT_TRUE(rc == 0 || rc == ZLMERR_NO_MEMORY || (mode == 2 && rc == ZLMERR_NO_SOLN)) << rc;
            const lptest::lp_arrays after(env_, lp_);
            EXPECT_EQ(after.n, before.n);
            EXPECT_EQ(after.m, before.m);
            EXPECT_EQ(after.lb, before.lb);
            EXPECT_EQ(after.ub, before.ub);
            EXPECT_EQ(after.obj, before.obj);
            EXPECT_EQ(after.rsense, before.rsense);
            EXPECT_EQ(after.val, before.val);
            EXPECT_EQ(ZLMgetprobtype(env_, lp_), 0);
        }
    }
}

// 2 x1 + 4 x2 - 4 x3 = -13 over integers misses by at least 1, which is
// the least relaxation (every row and bound relaxable at preference 1).
// The search met it at x1 = -0.9999995, 0.999999 inside the integrality
// tolerance; phase two's measure row then held the relaxation at that
// value and cut off every point with integral columns, keeping -12 where
// -21 is reached at a relaxation of 1 (x = -1, 0, 3, 2, -1). The group
// form with each row and bound side a group asks the same.
TEST_F(FeasoptSmall, PhaseTwoReachesTheIntegralPointsOfTheLeastRelaxation) {
    const std::vector<double> obj = {1, -5, -4, -3, 2}, lb = {-1, -1, 0, -2, -1}, ub = {2, 2, 3, 2, 3};
    for (const bool grouped : {false, true}) {
        SCOPED_TRACE(grouped ? "groups" : "plain");
        ASSERT_EQ(ZLMfreeprob(env_, &lp_), 0);
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, "parity");
        ASSERT_EQ(ZLMnewcols(env_, lp_, 5, obj.data(), lb.data(), ub.data(), "IIICC", nullptr), 0);
        const std::vector<int> beg = {0, 1, 5};
        const std::vector<int> ind = {4, 1, 2, 3, 4, 0, 1, 2};
        const std::vector<double> val = {1, -5, -5, -1, 4, 2, 4, -4};
        const std::vector<double> rhs = {3, -10, -13};
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 3, 8, rhs.data(), "LLE", beg.data(), ind.data(), val.data(), nullptr, nullptr),
                  0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_FEASOPTMODE, 1), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1), 0);
        if (grouped) {
            std::vector<int> gbeg, gind;
            std::string gkind;
            for (int i = 0; i < 3; ++i) gbeg.push_back(static_cast<int>(gind.size())), gind.push_back(i), gkind += ZLM_CON_LINEAR;
            for (int j = 0; j < 5; ++j)
                for (char k : {ZLM_CON_LOWER_BOUND, ZLM_CON_UPPER_BOUND})
                    gbeg.push_back(static_cast<int>(gind.size())), gind.push_back(j), gkind += k;
            const std::vector<double> pref(gbeg.size(), 1.0);
            ASSERT_EQ(ZLMfeasoptext(env_, lp_, static_cast<int>(gbeg.size()), static_cast<int>(gind.size()), pref.data(),
                                    gbeg.data(), gind.data(), gkind.data()),
                      0);
        } else {
            const std::vector<double> rows(3, 1.0), bounds(5, 1.0);
            ASSERT_EQ(ZLMfeasopt(env_, lp_, rows.data(), nullptr, bounds.data(), bounds.data()), 0);
        }
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL_RELAXED_SUM);
        const std::vector<double> v = x();
        double relaxed = std::fabs(2 * v[0] + 4 * v[1] - 4 * v[2] + 13);
        relaxed += std::max(0.0, v[4] - 3) + std::max(0.0, -5 * v[1] - 5 * v[2] - v[3] + 4 * v[4] + 10);
        for (int j = 0; j < 5; ++j) relaxed += std::max(0.0, lb[j] - v[j]) + std::max(0.0, v[j] - ub[j]);
        EXPECT_LE(relaxed, 1 + 2e-6);
        EXPECT_NEAR(objval(), -21.0, 1e-5);
    }
}

// The same with a semi-continuous column whose lower bound is relaxable:
// its relaxation is split into a switch and an amount, and the measure of
// the phase-one point with its integer columns rounded was not read at
// all, so the measure row held the search's 0.4999983 (x1 at -1.0000005)
// and cut off -23, reached at the least relaxation of 0.5 (x6 at 6.5),
// for -0.5. Every row and bound relaxable at preference 1.
TEST_F(FeasoptSmall, PhaseTwoReachesTheLeastRelaxationBesideASemiContinuousColumn) {
    const std::vector<double> obj = {-5, -2, 1, 5, -2, -5, -1}, lb = {-1, -1, 0, 0, 3, 3, 2}, ub = {2, 2, 3, 5, 5, 6, 3};
    const std::vector<double> rhs = {-16.5, -14, -2.5};
    const std::vector<int> beg = {0, 3, 9};
    const std::vector<int> ind = {0, 2, 5, 0, 1, 2, 3, 4, 5, 0, 1, 3, 4, 5, 6};
    const std::vector<double> val = {4, -2, -1, -2, -1, 5, 4, -3, -2, -3, 2, -4, -2, 3, -1};
    for (const bool grouped : {false, true}) {
        SCOPED_TRACE(grouped ? "groups" : "plain");
        ASSERT_EQ(ZLMfreeprob(env_, &lp_), 0);
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, "semi");
        ASSERT_EQ(ZLMnewcols(env_, lp_, 7, obj.data(), lb.data(), ub.data(), "ICICSCC", nullptr), 0);
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 3, 15, rhs.data(), "LGL", beg.data(), ind.data(), val.data(), nullptr,
                             nullptr),
                  0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_FEASOPTMODE, 1), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1), 0);
        if (grouped) {
            std::vector<int> gbeg, gind;
            std::string gkind;
            for (int i = 0; i < 3; ++i) gbeg.push_back(static_cast<int>(gind.size())), gind.push_back(i), gkind += ZLM_CON_LINEAR;
            for (int j = 0; j < 7; ++j)
                for (char k : {ZLM_CON_LOWER_BOUND, ZLM_CON_UPPER_BOUND})
                    gbeg.push_back(static_cast<int>(gind.size())), gind.push_back(j), gkind += k;
            const std::vector<double> pref(gbeg.size(), 1.0);
            ASSERT_EQ(ZLMfeasoptext(env_, lp_, static_cast<int>(gbeg.size()), static_cast<int>(gind.size()), pref.data(),
                                    gbeg.data(), gind.data(), gkind.data()),
                      0);
        } else {
            const std::vector<double> rows(3, 1.0), bounds(7, 1.0);
            ASSERT_EQ(ZLMfeasopt(env_, lp_, rows.data(), nullptr, bounds.data(), bounds.data()), 0);
        }
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL_RELAXED_SUM);
        const std::vector<double> v = x();
        // The relaxation from the model's data: rows, bounds, and the
        // semi-continuous lower bound only where x5 is switched on.
        double relaxed = std::max(0.0, 4 * v[0] - 2 * v[2] - v[5] + 16.5);
        relaxed += std::max(0.0, -14 - (-2 * v[0] - v[1] + 5 * v[2] + 4 * v[3] - 3 * v[4] - 2 * v[5]));
        relaxed += std::max(0.0, -3 * v[0] + 2 * v[1] - 4 * v[3] - 2 * v[4] + 3 * v[5] - v[6] + 2.5);
        for (int j = 0; j < 7; ++j) {
            const bool off = j == 4 && std::fabs(v[j]) <= 1e-6;
            relaxed += (off ? 0.0 : std::max(0.0, lb[j] - v[j])) + std::max(0.0, v[j] - ub[j]);
        }
        EXPECT_LE(relaxed, 0.5 + 2e-6);
        EXPECT_NEAR(objval(), -23.0, 1e-5);
    }
}

// A mixed draw whose least relaxation is 0.3, x5 past its upper bound of 2
// (every row and every bound of a column that is not binary relaxable at
// preference 1 or 2). The search met it at 0.29999904, the bound's row
// missed by 9.6e-7; the group form's measure row held phase two to that
// value, the presolve of phase two proved it empty, and the run answered
// phase one's -16.75 with the relaxed status where -25.4 is reached at the
// least relaxation (x = 0, 0, 2, 1.3, 2.3). The plain form read the measure
// from the point and kept room for it.
TEST_F(FeasoptSmall, GroupPhaseTwoKeepsTheLeastRelaxationTheRowsToleranceHid) {
    const std::vector<double> obj = {1, -2, -5, -3, -5}, lb = {-1, 0, 0, -1, 0}, ub = {2, 1, 3, 4, 2};
    const std::vector<double> rhs = {7, -5.5, -19.5, 11.5};
    const std::vector<int> beg = {0, 1, 5, 9};
    const std::vector<int> ind = {3, 0, 1, 3, 4, 1, 2, 3, 4, 0, 1, 4};
    const std::vector<double> val = {4, -4, 1, -1, -3, 3, -5, -2, -3, -5, -2, 5};
    const std::vector<double> rows = {2, 2, 2, 1}, lbp = {1, 0, 2, 2, 2}, ubp = {1, 0, 2, 2, 1};
    for (const bool grouped : {false, true}) {
        SCOPED_TRACE(grouped ? "groups" : "plain");
        ASSERT_EQ(ZLMfreeprob(env_, &lp_), 0);
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, "tolerance");
        ASSERT_EQ(ZLMnewcols(env_, lp_, 5, obj.data(), lb.data(), ub.data(), "IBICC", nullptr), 0);
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 4, 12, rhs.data(), "LLGG", beg.data(), ind.data(), val.data(), nullptr,
                             nullptr),
                  0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_FEASOPTMODE, 1), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1), 0);
        relax_each_item(grouped, rows, lbp, ubp);
        if (HasFatalFailure()) return;
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL_RELAXED_SUM);
        const std::vector<double> v = x();
        for (int j : {0, 1, 2}) EXPECT_NEAR(v[j], std::round(v[j]), 1e-5) << j;
        // The relaxation from the model's data, each item by its weight.
        const double act[4] = {4 * v[3], -4 * v[0] + v[1] - v[3] - 3 * v[4], 3 * v[1] - 5 * v[2] - 2 * v[3] - 3 * v[4],
                               -5 * v[0] - 2 * v[1] + 5 * v[4]};
        double relaxed = 0;
        for (int i = 0; i < 2; ++i) relaxed += std::max(0.0, act[i] - rhs[i]) / rows[i];
        for (int i = 2; i < 4; ++i) relaxed += std::max(0.0, rhs[i] - act[i]) / rows[i];
        for (int j : {0, 2, 3, 4})
            relaxed += std::max(0.0, lb[j] - v[j]) / lbp[j] + std::max(0.0, v[j] - ub[j]) / ubp[j];
        EXPECT_GE(v[1], -1e-9);
        EXPECT_LE(v[1], 1 + 1e-9);
        EXPECT_LE(relaxed, 0.3 + 2e-6);
        EXPECT_NEAR(objval(), -25.4, 1e-5);
    }
}

// A binary, two integers and a piecewise-linear x6 = f(x5) (slope 10, then
// (0, 5) to (2, -3), then slope 2), infeasible; every row and every bound
// of a column that is not binary relaxable at preference 1 or 2. The least
// count is one item of preference 2, and among such relaxations -14 is
// reached (x = 1, 2, 2, -1, 3, -1, row c1 moved by 14). Phase two's search
// started from the phase-one point at -8 and found -10 and -14, then met a
// node with x4's lower bound relaxed, whose relaxation is unbounded though
// no integral point is left in it, and nothing to branch on: the set check
// had written the node's upper bounds over its point, their integrality
// stood for an integral point, and the search answered unbounded. Phase
// two's solution was discarded and the run answered the start's -8 (the
// group form -5).
TEST_F(FeasoptSmall, OptimizingCountModeKeepsTheSearchsBestBesideAPiecewiseColumn) {
    const std::vector<double> obj = {-4, -1, -2, 4, 0, 0}, lb = {0, -1, -1, -1, -1, -20}, ub = {1, 2, 2, 4, 4, 20};
    const std::vector<double> rhs = {-9, 12, -13.5};
    const std::vector<int> beg = {0, 4, 8};
    const std::vector<int> ind = {0, 1, 2, 5, 0, 1, 2, 4, 1, 2, 3, 4, 5};
    const std::vector<double> val = {2, -5, 5, -3, 1, -5, 3, 5, 4, -3, -1, -3, -2};
    const std::vector<double> rows = {2, 2, 1}, lbp = {0, 2, 2, 2, 2, 1}, ubp = {0, 2, 2, 2, 1, 2};
    const double bx[2] = {0, 2}, by[2] = {5, -3};
    auto f = [](double t) { return t < 0 ? 5 + 10 * t : t <= 2 ? 5 - 4 * t : -3 + 2 * (t - 2); };
    for (const bool grouped : {false, true}) {
        SCOPED_TRACE(grouped ? "groups" : "plain");
        ASSERT_EQ(ZLMfreeprob(env_, &lp_), 0);
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, "piecewise");
        ASSERT_EQ(ZLMnewcols(env_, lp_, 6, obj.data(), lb.data(), ub.data(), "BIICCC", nullptr), 0);
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 3, 13, rhs.data(), "EGG", beg.data(), ind.data(), val.data(), nullptr,
                             nullptr),
                  0);
        ASSERT_EQ(ZLMaddpwl(env_, lp_, 5, 4, 10, 2, 2, bx, by, nullptr), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_FEASOPTMODE, ZLM_FEASOPT_OPT_INF), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1), 0);
        relax_each_item(grouped, rows, lbp, ubp);
        if (HasFatalFailure()) return;
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL_RELAXED_INF);
        const std::vector<double> v = x();
        // The point on the hard parts, then its count from the model's data.
        EXPECT_NEAR(v[5], f(v[4]), 1e-6);
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(v[j], std::round(v[j]), 1e-6) << j;
        EXPECT_GE(v[0], -1e-6);
        EXPECT_LE(v[0], 1 + 1e-6);
        const double act[3] = {2 * v[0] - 5 * v[1] + 5 * v[2] - 3 * v[5], v[0] - 5 * v[1] + 3 * v[2] + 5 * v[4],
                               4 * v[1] - 3 * v[2] - v[3] - 3 * v[4] - 2 * v[5]};
        double count = 0;
        auto item = [&](double miss, double p, double side) {
            if (miss > 1e-5 * std::max(1.0, std::fabs(side))) count += 1 / p;
        };
        item(std::fabs(act[0] - rhs[0]), rows[0], rhs[0]);
        for (int i = 1; i < 3; ++i) item(rhs[i] - act[i], rows[i], rhs[i]);
        for (int j = 1; j < 6; ++j) item(lb[j] - v[j], lbp[j], lb[j]), item(v[j] - ub[j], ubp[j], ub[j]);
        EXPECT_LE(count, 0.5 + 1e-9);
        double own = 0;
        for (int j = 0; j < 6; ++j) own += obj[j] * v[j];
        EXPECT_NEAR(own, -14.0, 1e-5);
        EXPECT_NEAR(objval(), -14.0, 1e-5);
    }
}

}  // namespace
