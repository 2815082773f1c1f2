// The best bound an informational callback reads is a bound on the
// optimum. On this model the root's cuts lift the relaxation above the
// incumbent, which the heuristics found at the optimum: the relaxation
// then proves only that nothing better is left, and the callback was shown
// -52.92 as the best bound of a minimisation whose optimum is -53.25 (and
// a negative gap).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mip/random_mip_validity.hpp"

namespace {

using namespace zelmo::miptest;

rmip_row row(std::vector<double> a, char sense, double rhs) {
    rmip_row r;
    r.a = std::move(a);
    r.sense = sense;
    r.rhs = rhs;
    return r;
}

// Eleven columns, four rows, an SOS1 over x5 .. x7 and an SOS2 over
// x8 .. x11; the optimum is -53.25.
rmip sets_model() {
    rmip m;
    m.kind = rmip_kind::sets;
    m.obj = {-3, 1, -1, -4, 2, -3, 4, -1, -5, 2, 1};
    m.lb = {0, 0, -1, -1, 0, 0, 0, 0, 0, 0, 0};
    m.ub = {3, 3, 2, 3, 4, 2, 5, 5, 5, 4, 2};
    m.type = "IIICCCCCCCC";
    m.rows = {row({-3, -2, -1, -3, -3, -2, -5, 0, 0, 0, -5}, 'L', -26),
              row({-2, 0, -2, 0, 0, -5, 0, -5, 3, 1, -1}, 'G', -24.75),
              row({-3, 5, 1, 4, -2, 0, 0, 3, -2, 2, -5}, 'G', 5.25),
              row({5, 0, 0, 0, -3, 0, 2, 4, 0, 1, 2}, 'L', 20)};
    rmip_set s1;
    s1.type = '1';
    s1.members = {4, 5, 6};
    rmip_set s2;
    s2.type = '2';
    s2.members = {7, 8, 9, 10};
    m.sets = {s1, s2};
    return m;
}

constexpr double kOptimum = -53.25;

struct seen {
    double highest_bound = -1e100;
    double lowest_gap = 1e100;
    int calls = 0;
};

int record(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle) {
    auto* s = static_cast<seen*>(handle);
    double bound = 0, gap = 0;
    int feasible = 0;
    if (ZLMgetcallbackinfo(env, cbdata, wherefrom, ZLM_CALLBACK_INFO_BEST_REMAINING, &bound) != 0) return 1;
    if (ZLMgetcallbackinfo(env, cbdata, wherefrom, ZLM_CALLBACK_INFO_MIP_FEAS, &feasible) != 0) return 1;
    ++s->calls;
    s->highest_bound = std::max(s->highest_bound, bound);
    if (feasible != 0 && ZLMgetcallbackinfo(env, cbdata, wherefrom, ZLM_CALLBACK_INFO_MIP_REL_GAP, &gap) == 0)
        s->lowest_gap = std::min(s->lowest_gap, gap);
    return 0;
}

class CallbackBestBound : public ::testing::TestWithParam<int> {};

TEST_P(CallbackBestBound, NeverAboveTheOptimum) {
    const rmip m = sets_model();
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ASSERT_NE(env, nullptr);
    const rmip_optimum ref = rmip_enumerate(env, m);
    ASSERT_TRUE(ref.fault.empty()) << ref.fault;
    ASSERT_TRUE(ref.feasible);
    ASSERT_NEAR(ref.value, kOptimum, 1e-9);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "sets");
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(rmip_build(env, lp, m), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_MIPCBREDLP, 0), 0);
    ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_PREIND, GetParam()), 0);
    seen s;
    ASSERT_EQ(ZLMsetinfocallbackfunc(env, record, &s), 0);
    ASSERT_EQ(ZLMmipopt(env, lp), 0);
    EXPECT_EQ(ZLMgetstat(env, lp), ZLMMIP_OPTIMAL);
    double z = 0;
    ASSERT_EQ(ZLMgetobjval(env, lp, &z), 0);
    EXPECT_NEAR(z, kOptimum, 1e-6);
    EXPECT_GT(s.calls, 0);
    EXPECT_LE(s.highest_bound, kOptimum + 1e-6);
    EXPECT_GE(s.lowest_gap, 0.0);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    // The harness's own watch, with its incumbent callback, on both roads.
    for (const rmip_setting& setting : rmip_more_settings()) {
        if (setting.callbacks != rmip_callbacks::watch) continue;
        EXPECT_EQ(rmip_judge(m, ref, rmip_solve(m, setting, 1, &ref)), "") << setting.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Presolve, CallbackBestBound, ::testing::Values(1, 0),
                         [](const ::testing::TestParamInfo<int>& i) { return i.param != 0 ? "on" : "off"; });

}  // namespace
