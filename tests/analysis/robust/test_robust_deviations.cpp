// Deviation problems from extreme data, and the nominal problem after every
// robust call: whole again field by field, cut sets included, with no
// warning, whether the call succeeded, was refused or ran out of memory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/robust/robust_check.hpp"
#include "common/failing_allocator.hpp"
#include "common/lp_test_util.hpp"
#include "env/env.hpp"

namespace {

void collect(void* handle, const char* msg) { static_cast<std::string*>(handle)->append(msg); }

// min x + 2y, x + y >= 1 ("c1"), x - y <= 3 ("c2"), x, y in [0, 10].
void small_lp(ZLMENVptr env, ZLMLPptr lp, bool names = true) {
    const double obj[2] = {1, 2}, lb[2] = {0, 0}, ub[2] = {10, 10}, rhs[2] = {1, 3};
    const char sense[2] = {'G', 'L'};
    const int beg[2] = {0, 2}, cnt[2] = {2, 2}, ind[4] = {0, 1, 0, 1};
    const double val[4] = {1, 1, 1, -1};
    char c1[] = "c1", c2[] = "c2", x[] = "x", y[] = "y";
    char* rows[2] = {c1, c2};
    char* cols[2] = {x, y};
    ASSERT_EQ(ZLMcopylpwnames(env, lp, 2, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr,
                              names ? cols : nullptr, names ? rows : nullptr),
              0);
}

class RobustDeviations : public lptest::env_lp_test {
protected:
    void SetUp() override {
        lptest::env_lp_test::SetUp();
        ZLMCHANNELptr results = nullptr, warning = nullptr, log = nullptr;
        ASSERT_EQ(ZLMgetchannels(env_, &results, &warning, &error_, &log), 0);
        ASSERT_EQ(ZLMaddfuncdest(env_, error_, &errors_, collect), 0);
        small_lp(env_, lp_);
    }
    void TearDown() override {
        ZLMdelfuncdest(env_, error_, &errors_, collect);
        for (ZLMLPptr* p : {&a_, &b_}) ZLMfreeprob(env_, p);
        lptest::env_lp_test::TearDown();
    }
    ZLMLPptr copy() {
        int st = 0;
        ZLMLPptr p = ZLMcloneprob(env_, lp_, &st);
        EXPECT_EQ(st, 0);
        return p;
    }
    ZLMCHANNELptr error_ = nullptr;
    std::string errors_;
    ZLMLPptr a_ = nullptr, b_ = nullptr;
};

TEST_F(RobustDeviations, IdenticalProblemsGiveZeroDeviations) {
    a_ = copy();
    b_ = copy();
    ASSERT_EQ(robust_make_deviations(env_, lp_, a_, b_), 0);
    for (ZLMLPptr p : {a_, b_}) {
        const lptest::lp_arrays d(env_, p);
        EXPECT_EQ(ZLMgetnumnz(env_, p), 0);
        for (const auto* v : {&d.obj, &d.lb, &d.ub, &d.rhs, &d.rng})
            for (double e : *v) EXPECT_EQ(e, 0.0);
    }
    EXPECT_EQ(ZLMgetnumnz(env_, lp_), 4);
}

// Extreme data minus the nominal data: a coefficient only the nominal
// problem has comes back negated, one only the other has stays.
TEST_F(RobustDeviations, DifferencesEntryByEntry) {
    b_ = copy();
    ASSERT_EQ(ZLMchgcoef(env_, b_, 0, 0, 0.0), 0);  // only in the nominal problem
    ASSERT_EQ(ZLMchgcoef(env_, b_, 1, 1, -0.5), 0);  // both: -0.5 - (-1)
    ASSERT_EQ(ZLMchgcoef(env_, b_, 0, 1, 1.0), 0);   // the same: dropped
    const int col = 0, row = 1;
    const double obj = 1.5, rhs = 4;
    ASSERT_EQ(ZLMchgobj(env_, b_, 1, &col, &obj), 0);
    ASSERT_EQ(ZLMchgrhs(env_, b_, 1, &row, &rhs), 0);
    ASSERT_EQ(robust_make_deviations(env_, lp_, nullptr, b_), 0);
    const struct {
        int row, col;
        double want;
    } cases[] = {{0, 0, -1}, {1, 1, 0.5}, {0, 1, 0}, {1, 0, 0}};
    for (const auto& c : cases) {
        double v = NAN;
        ASSERT_EQ(ZLMgetcoef(env_, b_, c.row, c.col, &v), 0);
        EXPECT_EQ(v, c.want) << c.row << "," << c.col;
    }
    EXPECT_EQ(ZLMgetnumnz(env_, b_), 2);
    double o[2], r[2];
    ZLMgetobj(env_, b_, o, 0, 1);
    ZLMgetrhs(env_, b_, r, 0, 1);
    EXPECT_EQ(o[0], 0.5);
    EXPECT_EQ(o[1], 0.0);
    EXPECT_EQ(r[1], 1.0);
}

// What makes two problems different models: shape, names, senses.
TEST_F(RobustDeviations, DifferentModelsAreRefused) {
    struct tcase {
        const char* what;
        void (*change)(ZLMENVptr env, ZLMLPptr p);
    };
    const tcase cases[] = {
        {"no names", [](ZLMENVptr env, ZLMLPptr p) { ZLMdelnames(env, p); }},
        {"another row name", [](ZLMENVptr env, ZLMLPptr p) { ZLMchgrowname(env, p, 1, nullptr, nullptr); }},
        {"another column name",
         [](ZLMENVptr env, ZLMLPptr p) {
             char name[] = "z";
             char* names[1] = {name};
             const int j = 1;
             ZLMchgcolname(env, p, 1, &j, names);
         }},
        {"an objective name", [](ZLMENVptr env, ZLMLPptr p) { ZLMcopyobjname(env, p, "cost"); }},
        {"a sense",
         [](ZLMENVptr env, ZLMLPptr p) {
             const int i = 0;
             const char s = 'L';
             ZLMchgsense(env, p, 1, &i, &s);
         }},
        {"a row more",
         [](ZLMENVptr env, ZLMLPptr p) { ZLMnewrows(env, p, 1, nullptr, nullptr, nullptr, nullptr); }},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.what);
        ZLMfreeprob(env_, &b_);
        b_ = copy();
        if (std::strcmp(c.what, "another row name") == 0) {
            char name[] = "r9";
            char* names[1] = {name};
            const int i = 1;
            ASSERT_EQ(ZLMchgrowname(env_, b_, 1, &i, names), 0);
        } else {
            c.change(env_, b_);
        }
        const lptest::lp_arrays before(env_, b_);
        errors_.clear();
        EXPECT_EQ(robust_make_deviations(env_, lp_, nullptr, b_), 9017);
        EXPECT_FALSE(errors_.empty());
        const lptest::lp_arrays after(env_, b_);
        EXPECT_EQ(before.obj, after.obj);
        EXPECT_EQ(before.val, after.val);
    }
    // A nominal problem without names refuses one with both tables.
    ZLMfreeprob(env_, &b_);
    b_ = copy();
    ASSERT_EQ(ZLMdelnames(env_, lp_), 0);
    EXPECT_EQ(robust_make_deviations(env_, lp_, b_, nullptr), 9017);
}

TEST_F(RobustDeviations, HandlesAreChecked) {
    b_ = copy();
    EXPECT_EQ(robust_make_deviations(nullptr, lp_, nullptr, b_), ZLMERR_NO_ENVIRONMENT);
    EXPECT_EQ(robust_make_deviations(nullptr, nullptr, nullptr, nullptr), ZLMERR_NO_ENVIRONMENT);
    EXPECT_EQ(robust_make_deviations(env_, nullptr, nullptr, b_), ZLMERR_NO_PROBLEM);
    // A record that is not a live problem: the right environment word, but
    // no self word and no data.
    void* fake[8] = {nullptr, reinterpret_cast<void*>(env_)};
    auto* invalid = reinterpret_cast<ZLMLPptr>(fake);
    EXPECT_EQ(robust_make_deviations(env_, invalid, nullptr, b_), ZLMERR_NO_PROBLEM);
    EXPECT_EQ(robust_make_deviations(env_, lp_, invalid, nullptr), ZLMERR_NO_PROBLEM);
    EXPECT_EQ(robust_make_deviations(env_, lp_, nullptr, nullptr), 0);
}

// ---------------------------------------------------------------- the nominal problem comes back whole

class RobustRestore : public RobustDeviations {
protected:
    void SetUp() override {
        RobustDeviations::SetUp();
        ZLMCHANNELptr results = nullptr, log = nullptr, error = nullptr;
        ASSERT_EQ(ZLMgetchannels(env_, &results, &warning_, &error, &log), 0);
        ASSERT_EQ(ZLMaddfuncdest(env_, warning_, &warnings_, collect), 0);
        // A user cut and a lazy constraint on the nominal columns.
        const double rhs = 12;
        const char sense = 'L';
        const int beg = 0, ind[2] = {0, 1};
        const double val[2] = {1, 1};
        ASSERT_EQ(ZLMaddusercuts(env_, lp_, 1, 2, &rhs, &sense, &beg, ind, val, nullptr), 0);
        ASSERT_EQ(ZLMaddlazyconstraints(env_, lp_, 1, 2, &rhs, &sense, &beg, ind, val, nullptr), 0);
        a_ = deviations();
        b_ = deviations();
        robusttest::set_data(env_, a_, {{0, 0, -0.5}, {0, -1, 0.5}});
        robusttest::set_data(env_, b_, {{-1, 0, 1}, {1, 0, 0.5}, {1, 1, 0.25}});
    }
    void TearDown() override {
        ZLMdelfuncdest(env_, warning_, &warnings_, collect);
        RobustDeviations::TearDown();
    }
    ZLMLPptr deviations() { return robusttest::deviation_problem(env_, 2, {'G', 'L'}); }
    ZLMCHANNELptr warning_ = nullptr;
    std::string warnings_;
};

TEST_F(RobustRestore, CutsAndDataComeBackWithoutWarning) {
    const robusttest::nominal_state before(env_, lp_);
    ASSERT_EQ(before.cuts, 1);
    ASSERT_EQ(before.lazy, 1);
    ASSERT_EQ(ZLMrobustopt(env_, lp_, a_, b_, nullptr, -1), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
    EXPECT_TRUE(before == robusttest::nominal_state(env_, lp_));
    EXPECT_EQ(warnings_, "");
}

// Every allocation of a run refused in turn: the call succeeds or answers
// 1001, and the nominal problem is as it was each time.
TEST_F(RobustRestore, AllocationFailures) {
    const robusttest::nominal_state before(env_, lp_);
    auto* env = reinterpret_cast<zelmo::zlmenv*>(env_);
    zelmo::mem_allocator* saved = env->allocator;
    long seen = 0;
    {
        ZLMLPptr lo = deviations(), up = deviations();
        zelmo::test::one_failure count(saved, -1);
        env->allocator = &count.ops;
        const int rc = ZLMrobustopt(env_, lp_, lo, up, nullptr, -1);
        env->allocator = saved;
        ASSERT_EQ(rc, 0);
        seen = count.seen;
        ZLMfreeprob(env_, &lo);
        ZLMfreeprob(env_, &up);
    }
    ASSERT_GT(seen, 0);
    for (long at = 0; at < seen; ++at) {
        SCOPED_TRACE(at);
        ZLMLPptr lo = deviations(), up = deviations();
        robusttest::set_data(env_, lo, {{0, 0, -0.5}, {0, -1, 0.5}});
        robusttest::set_data(env_, up, {{-1, 0, 1}, {1, 0, 0.5}, {1, 1, 0.25}});
        zelmo::test::one_failure fail(saved, at);
        env->allocator = &fail.ops;
        const int rc = ZLMrobustopt(env_, lp_, lo, up, nullptr, -1);
        env->allocator = saved;
        EXPECT_TRUE(rc == 0 || rc == ZLMERR_NO_MEMORY) << rc;
        EXPECT_TRUE(before == robusttest::nominal_state(env_, lp_));
        ZLMfreeprob(env_, &lo);
        ZLMfreeprob(env_, &up);
    }
    // Refused allocations bring notes of their own; none frees a cut set.
    EXPECT_EQ(warnings_.find("freed"), std::string::npos) << warnings_;
}

// A mixed-integer nominal problem: the robust point is the incumbent and
// the only MIP start, the cut sets stay.
TEST_F(RobustRestore, MipResultIsTheIncumbentAndOnlyStart) {
    const char types[2] = {'I', 'I'};
    const int idx[2] = {0, 1};
    ASSERT_EQ(ZLMchgctype(env_, lp_, 2, idx, types), 0);
    ZLMsetintparam(env_, ZLM_PARAM_MIPDISPLAY, 0);
    const robusttest::nominal_state before(env_, lp_);
    ASSERT_EQ(ZLMrobustopt(env_, lp_, a_, b_, nullptr, 1), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL);
    EXPECT_TRUE(before == robusttest::nominal_state(env_, lp_));
    EXPECT_EQ(ZLMgetnummipstarts(env_, lp_), 1);
    // On paper, with budget 1 everywhere: x + y - max(x/2, 1/2) >= 1,
    // x - y + max(x/2, y/4) <= 3, cost 2x + 2y; the integer optimum is 4
    // (at (0, 2), (1, 1) and (2, 0)).
    double v = NAN;
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &v), 0);
    EXPECT_NEAR(v, 4, 1e-9);
    EXPECT_EQ(warnings_, "");
}

// A counterpart without an integer point ends with status 103, whose point
// cannot be read: the call answers 3023, and the problem is whole again.
TEST_F(RobustRestore, IntegerInfeasibleCounterpartAnswers3023) {
    const char types[2] = {'I', 'I'};
    const int idx[2] = {0, 1};
    ASSERT_EQ(ZLMchgctype(env_, lp_, 2, idx, types), 0);
    // x + y >= 1 with x, y in [0, 0.5]: no integer point.
    const double half[2] = {0.5, 0.5};
    const char u[2] = {'U', 'U'};
    ASSERT_EQ(ZLMchgbds(env_, lp_, 2, idx, u, half), 0);
    ZLMsetintparam(env_, ZLM_PARAM_MIPDISPLAY, 0);
    const robusttest::nominal_state before(env_, lp_);
    errors_.clear();
    EXPECT_EQ(ZLMrobustopt(env_, lp_, a_, b_, nullptr, 1), ZLMERR_NO_INT_X);
    EXPECT_FALSE(errors_.empty());
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_INFEASIBLE);
    EXPECT_TRUE(before == robusttest::nominal_state(env_, lp_));
    EXPECT_EQ(warnings_.find("freed"), std::string::npos) << warnings_;
}

}  // namespace
