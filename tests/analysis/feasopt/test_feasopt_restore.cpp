// The caller's problem after a relaxation run: its data, Q, types, cut sets
// and starts as they were, whatever the mode made of it during the run and
// however the run ended; the warnings for what it set aside; the dump files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/feasopt/feasopt_check.hpp"
#include "common/failing_allocator.hpp"
#include "common/lp_test_util.hpp"
#include "env/env.hpp"

namespace {

void collect(void* handle, const char* msg) { static_cast<std::string*>(handle)->append(msg); }

// Q by columns, as the entry gives it.
struct quad {
    std::vector<int> beg, ind;
    std::vector<double> val;
    quad(ZLMENVptr env, ZLMLPptr lp) {
        const int n = ZLMgetnumcols(env, lp);
        int nz = 0, surplus = 0;
        beg.assign(n, 0);
        ZLMgetquad(env, lp, &nz, beg.data(), nullptr, nullptr, 0, &surplus, 0, n - 1);
        ind.assign(-surplus, 0);
        val.assign(-surplus, 0.0);
        if (surplus < 0) ZLMgetquad(env, lp, &nz, beg.data(), ind.data(), val.data(), -surplus, &surplus, 0, n - 1);
    }
    bool operator==(const quad& o) const { return beg == o.beg && ind == o.ind && val == o.val; }
};

class FeasoptRestore : public lptest::env_lp_test {
protected:
    // min x + y, x + y >= 4 ('G'), x - y = 0 ('E'), x, y in [0, 1].
    void two_columns() {
        const double obj[2] = {1, 1}, lb[2] = {0, 0}, ub[2] = {1, 1}, rhs[2] = {4, 0};
        const char sense[2] = {'G', 'E'};
        const int beg[2] = {0, 2}, cnt[2] = {2, 2}, ind[4] = {0, 1, 0, 1};
        const double val[4] = {1, 1, 1, -1};
        ASSERT_EQ(ZLMcopylp(env_, lp_, 2, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
    }
    void with_q() {
        const int qb[2] = {0, 1}, qc[2] = {1, 1}, qi[2] = {0, 1};
        const double qv[2] = {2, 4};
        ASSERT_EQ(ZLMcopyquad(env_, lp_, qb, qc, qi, qv), 0);
    }
    // Runs the relaxation (right-hand sides relaxable) and then, for every
    // allocation it makes, once more with that allocation refused; the
    // problem after each run as before the first.
    void round_trip(int mode, bool failures) {
        const lptest::lp_arrays before(env_, lp_);
        const quad q_before(env_, lp_);
        const int type = ZLMgetprobtype(env_, lp_);
        const int lazy = ZLMgetnumlazyconstraints(env_, lp_), cuts = ZLMgetnumusercuts(env_, lp_);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_FEASOPTMODE, mode), 0);
        const double pref[2] = {1, 1};
        auto check = [&](int rc) {
            // 1811 and 1018: the quadratic roads the tree does not have yet.
            EXPECT_TRUE(rc == 0 || rc == ZLMERR_NO_MEMORY || rc == ZLMERR_UNSUPPORTED_OPERATION ||
                        rc == ZLMERR_NOT_FOR_QP)
                << rc;
            EXPECT_TRUE(feasopttest::same_problem(before, lptest::lp_arrays(env_, lp_)));
            EXPECT_TRUE(q_before == quad(env_, lp_));
            EXPECT_EQ(ZLMgetprobtype(env_, lp_), type);
            EXPECT_EQ(ZLMgetnumlazyconstraints(env_, lp_), lazy);
            EXPECT_EQ(ZLMgetnumusercuts(env_, lp_), cuts);
        };
        auto* env = reinterpret_cast<zelmo::zlmenv*>(env_);
        zelmo::mem_allocator* saved = env->allocator;
        zelmo::test::one_failure count(saved, -1);
        env->allocator = &count.ops;
        const int rc = ZLMfeasopt(env_, lp_, pref, nullptr, nullptr, nullptr);
        env->allocator = saved;
        check(rc);
        for (long at = 0; failures && at < count.seen; ++at) {
            SCOPED_TRACE(at);
            zelmo::test::one_failure fail(saved, at);
            env->allocator = &fail.ops;
            const int again = ZLMfeasopt(env_, lp_, pref, nullptr, nullptr, nullptr);
            env->allocator = saved;
            check(again);
        }
    }
};

// A QP run in a linear mode is an LP during the run and a QP again after.
TEST_F(FeasoptRestore, QpInALinearMode) {
    two_columns();
    with_q();
    ASSERT_EQ(ZLMgetprobtype(env_, lp_), 5);
    round_trip(0, true);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_FEASIBLE_RELAXED_SUM);
}

// A MILP run in a quadratic mode is an MIQP during the run and a MILP
// without Q after, also when the quadratic search is not there.
TEST_F(FeasoptRestore, MilpInAQuadraticMode) {
    two_columns();
    const int j[2] = {0, 1};
    const char t[2] = {'I', 'I'};
    ASSERT_EQ(ZLMchgctype(env_, lp_, 2, j, t), 0);
    round_trip(4, false);
    EXPECT_EQ(ZLMgetnumqpnz(env_, lp_), 0);
}

// Lazy constraints and user cuts are set aside with a warning each and
// come back.
TEST_F(FeasoptRestore, LazyConstraintsAndUserCutsKept) {
    two_columns();
    const double rhs = 10;
    const char sense = 'L';
    const int beg = 0, ind[2] = {0, 1};
    const double val[2] = {1, 1};
    ASSERT_EQ(ZLMaddlazyconstraints(env_, lp_, 1, 2, &rhs, &sense, &beg, ind, val, nullptr), 0);
    ASSERT_EQ(ZLMaddusercuts(env_, lp_, 1, 2, &rhs, &sense, &beg, ind, val, nullptr), 0);
    ZLMCHANNELptr results = nullptr, warning = nullptr, error = nullptr, log = nullptr;
    ASSERT_EQ(ZLMgetchannels(env_, &results, &warning, &error, &log), 0);
    std::string text;
    ASSERT_EQ(ZLMaddfuncdest(env_, warning, &text, collect), 0);
    round_trip(0, true);
    EXPECT_NE(text.find("Warning:  Lazy constraints freed during feasopt\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Warning:  User cuts freed during feasopt\n"), std::string::npos) << text;
    // The group form's warnings end with a period.
    text.clear();
    const double gp = 1;
    const int gb = 0, gi = 0;
    const char gt = ZLM_CON_LINEAR;
    ASSERT_EQ(ZLMfeasoptext(env_, lp_, 1, 1, &gp, &gb, &gi, &gt), 0);
    EXPECT_NE(text.find("Warning:  Lazy constraints freed during feasopt.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Warning:  User cuts freed during feasopt.\n"), std::string::npos) << text;
    EXPECT_EQ(ZLMgetnumlazyconstraints(env_, lp_), 1);
    EXPECT_EQ(ZLMgetnumusercuts(env_, lp_), 1);
    ZLMdelfuncdest(env_, warning, &text, collect);
}

int no_cut(ZLMCENVptr, void*, int, void*, int* useraction_p) {
    *useraction_p = 0;
    return 0;
}

// The cut callbacks are set aside with one warning, in both forms, and
// come back with their handles.
TEST_F(FeasoptRestore, CutCallbacksKept) {
    two_columns();
    int lazy_handle = 0, user_handle = 0;
    ASSERT_EQ(ZLMsetlazyconstraintcallbackfunc(env_, no_cut, &lazy_handle), 0);
    ASSERT_EQ(ZLMsetusercutcallbackfunc(env_, no_cut, &user_handle), 0);
    ZLMCHANNELptr results = nullptr, warning = nullptr, error = nullptr, log = nullptr;
    ASSERT_EQ(ZLMgetchannels(env_, &results, &warning, &error, &log), 0);
    std::string text;
    ASSERT_EQ(ZLMaddfuncdest(env_, warning, &text, collect), 0);
    round_trip(0, true);
    EXPECT_NE(text.find("Warning:  cut callbacks freed during feasopt\n"), std::string::npos) << text;
    text.clear();
    const double gp = 1;
    const int gb = 0, gi = 0;
    const char gt = ZLM_CON_LINEAR;
    ASSERT_EQ(ZLMfeasoptext(env_, lp_, 1, 1, &gp, &gb, &gi, &gt), 0);
    EXPECT_NE(text.find("Warning:  cut callbacks freed during feasopt.\n"), std::string::npos) << text;
    ZLMdelfuncdest(env_, warning, &text, collect);
    ZLMX_CALLBACK_CUT* fn = nullptr;
    void* handle = nullptr;
    ASSERT_EQ(ZLMgetlazyconstraintcallbackfunc(env_, &fn, &handle), 0);
    EXPECT_EQ(fn, &no_cut);
    EXPECT_EQ(handle, &lazy_handle);
    ASSERT_EQ(ZLMgetusercutcallbackfunc(env_, &fn, &handle), 0);
    EXPECT_EQ(fn, &no_cut);
    EXPECT_EQ(handle, &user_handle);
    ZLMsetlazyconstraintcallbackfunc(env_, nullptr, nullptr);
    ZLMsetusercutcallbackfunc(env_, nullptr, nullptr);
}

// x = 1 against a semi-continuous x in {0} or [2, 5]: the lower bound
// moves by 1, and x = 0 would have cost nothing had the row allowed it.
TEST_F(FeasoptRestore, SemiContinuousLowerBound) {
    const double obj = 0, lb = 2, ub = 5, rhs = 1;
    const char sense = 'E';
    const int beg = 0, cnt = 1, ind = 0;
    const double val = 1;
    ASSERT_EQ(ZLMcopylp(env_, lp_, 1, 1, 1, &obj, &rhs, &sense, &beg, &cnt, &ind, &val, &lb, &ub, nullptr), 0);
    const char s = 'S';
    const int j = 0;
    ASSERT_EQ(ZLMchgctype(env_, lp_, 1, &j, &s), 0);
    const lptest::lp_arrays before(env_, lp_);
    const double pref = 1;
    ASSERT_EQ(ZLMfeasopt(env_, lp_, nullptr, nullptr, &pref, nullptr), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_FEASIBLE_RELAXED_SUM);
    double v = NAN, x = NAN;
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &v), 0);
    ASSERT_EQ(ZLMgetx(env_, lp_, &x, 0, 0), 0);
    EXPECT_NEAR(v, 1.0, 1e-6);
    EXPECT_NEAR(x, 1.0, 1e-6);
    EXPECT_TRUE(feasopttest::same_problem(before, lptest::lp_arrays(env_, lp_)));
    char t = 0;
    ASSERT_EQ(ZLMgetctype(env_, lp_, &t, 0, 0), 0);
    EXPECT_EQ(t, 'S');
    EXPECT_EQ(ZLMgetnumindconstrs(env_, lp_), 0);
}

// The hidden dump name writes the phase-one and phase-two problems.
TEST_F(FeasoptRestore, DumpFiles) {
    const std::string dir = ::testing::TempDir();
    struct row {
        std::string name;
        bool written;
    };
    const row table[] = {{dir + "relax.lp", true}, {dir + ".lp", false}, {"", false}};
    for (const row& r : table) {
        SCOPED_TRACE(r.name);
        const std::string one = dir + "relax_1.lp", two = dir + "relax_2.lp";
        std::remove(one.c_str());
        std::remove(two.c_str());
        two_columns();
        ASSERT_EQ(ZLMsetstrparam(env_, 1106, r.name.c_str()), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_FEASOPTMODE, 1), 0);
        const double pref[2] = {1, 1};
        ASSERT_EQ(ZLMfeasopt(env_, lp_, pref, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(feasopttest::readable(one), r.written);
        EXPECT_EQ(feasopttest::readable(two), r.written);
        std::remove(one.c_str());
        std::remove(two.c_str());
    }
}

// A QCP made infeasible by one quadratic row, relaxed through the extended
// entry: the answer is whatever the cone optimizer gives (1811 while it is
// not there), and the quadratic row comes back as it was.
TEST_F(FeasoptRestore, ExtendedEntryWithQuadraticPreferences) {
    const double obj[2] = {1, 1}, lb[2] = {1, 1}, ub[2] = {ZLM_INFBOUND, ZLM_INFBOUND};
    const int beg[2] = {0, 0}, cnt[2] = {0, 0};
    ASSERT_EQ(ZLMcopylp(env_, lp_, 2, 0, 1, obj, nullptr, nullptr, beg, cnt, nullptr, nullptr, lb, ub, nullptr), 0);
    // x^2 + y^2 <= 1 with x, y >= 1.
    const int qr[2] = {0, 1}, qc[2] = {0, 1};
    const double qv[2] = {1, 1};
    ASSERT_EQ(ZLMaddqconstr(env_, lp_, 0, 2, 1.0, 'L', nullptr, nullptr, qr, qc, qv, "q"), 0);
    const double qpref = 1;
    const int rc = ZLMEfeasopt(env_, lp_, nullptr, nullptr, nullptr, nullptr, &qpref);
    if (rc == 0) {
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_FEASIBLE_RELAXED_SUM);
        double v = NAN;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &v), 0);
        EXPECT_NEAR(v, 1.0, 1e-5);
    } else {
        EXPECT_EQ(rc, ZLMERR_UNSUPPORTED_OPERATION);
    }
    EXPECT_EQ(ZLMgetnumcols(env_, lp_), 2);
    EXPECT_EQ(ZLMgetnumqconstrs(env_, lp_), 1);
    int lin = -1, qnz = -1, ls = 0, qs = 0;
    double rhs = 0;
    char sense = 0;
    int ri[2], ci[2];
    double vv[2];
    ASSERT_EQ(ZLMgetqconstr(env_, lp_, &lin, &qnz, &rhs, &sense, nullptr, nullptr, 0, &ls, ri, ci, vv, 2, &qs, 0), 0);
    EXPECT_EQ(lin, 0);
    EXPECT_EQ(qnz, 2);
    EXPECT_EQ(sense, 'L');
    EXPECT_EQ(ZLMEfeasopt(env_, nullptr, nullptr, nullptr, nullptr, nullptr, &qpref), ZLMERR_NO_PROBLEM);
}

}  // namespace
