// Presolve set-up with the basic presolve first: the rows it finds redundant
// never enter the copy, and every netlib model still reaches its optimum
// through the whole road.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/lp_test_util.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "presolve/driver.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"

namespace {

class SetupBasic : public lptest::env_lp_test {
protected:
    zelmo::zlmenv* raw_env() const { return reinterpret_cast<zelmo::zlmenv*>(env_); }
    zelmo::zlmlp* raw() const { return reinterpret_cast<zelmo::zlmlp*>(lp_); }
};

TEST_F(SetupBasic, RedundantRowsStayOutAndOptimaHold) {
    const auto optima = lptest::known_optima();
    if (optima.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_EQ(zelmo::param_set_int(raw_env(), 1060, 1), 0);
    long long dropped = 0;
    for (const auto& [model, want] : optima) {
        SCOPED_TRACE(model);
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib(model.c_str()).c_str(), nullptr), 0);
        ASSERT_EQ(zelmo::pre_setup_state(raw_env(), raw(), ZLM_ALG_DUAL, 0, 0), 0);
        const zelmo::presolve_state* ps = raw()->presolve;
        for (int i = 0; i < ps->orig_rows; ++i) {
            if (ps->row_map[i] >= 0) continue;
            ++dropped;
            EXPECT_EQ(ps->row_len[i], -1);
        }
        // Both copies hold only entries of the rows that stay.
        std::int64_t nz = 0;
        for (int j = 0; j < ps->orig_cols; ++j) {
            nz += ps->col_len[j];
            for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j]; ++p) EXPECT_GE(ps->row_map[ps->row_ind[p]], 0);
        }
        EXPECT_EQ(nz, ps->orig_nnz);
        zelmo::pre_free_state(raw_env(), raw());
        ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
        ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        double obj = 0.0;
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
        EXPECT_NEAR(obj, want, 1e-8 * std::max(1.0, std::fabs(want)));
    }
    EXPECT_GT(dropped, 0) << "some model has rows that propagation proves redundant";
    // Bit 54 of the second skip word switches the step off.
    ASSERT_EQ(zelmo::param_set_long(raw_env(), 2189, (1LL << 49) | (1LL << 54)), 0);
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib("afiro").c_str(), nullptr), 0);
    ASSERT_EQ(zelmo::pre_setup_state(raw_env(), raw(), ZLM_ALG_DUAL, 0, 0), 0);
    EXPECT_EQ(raw()->presolve->rows_removed, 0);
    zelmo::pre_free_state(raw_env(), raw());
}

}  // namespace

namespace {

// Hidden parameter 1085 at 2: the caller's start becomes the reference point
// when it is feasible for the loaded copy, and an optimal start survives the
// whole presolve; a start that breaks a row gives no point.
TEST_F(SetupBasic, StartBecomesTheReferencePoint) {
    if (lptest::known_optima().empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const char* model : {"afiro", "sc50a", "adlittle", "blend"}) {
        SCOPED_TRACE(model);
        ASSERT_EQ(zelmo::param_set_int(raw_env(), 1085, 0), 0);
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib(model).c_str(), nullptr), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
        ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 1), 0);
        const int n = ZLMgetnumcols(env_, lp_);
        std::vector<double> x(n);
        ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, n - 1), 0);
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib(model).c_str(), nullptr), 0);
        ASSERT_EQ(ZLMcopystart(env_, lp_, nullptr, nullptr, x.data(), nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(zelmo::param_set_int(raw_env(), 1085, 2), 0);
        ASSERT_EQ(zelmo::pre_setup_state(raw_env(), raw(), ZLM_ALG_DUAL, 0, 0), 0);
        ASSERT_NE(raw()->presolve->ref_point, nullptr);
        for (int j = 0; j < n; ++j) EXPECT_NEAR(raw()->presolve->ref_point[j], x[j], 1e-12);
        zelmo::pre_free_state(raw_env(), raw());
        // The optimal point is never cut off by the reductions.
        EXPECT_EQ(zelmo::pre_run_presolve(raw_env(), raw(), ZLM_ALG_DUAL), 0);
        zelmo::pre_free_state(raw_env(), raw());
        // Far outside every row's reach: no point.
        for (double& v : x) v = v * 3 + 7;
        ASSERT_EQ(ZLMcopystart(env_, lp_, nullptr, nullptr, x.data(), nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(zelmo::pre_setup_state(raw_env(), raw(), ZLM_ALG_DUAL, 0, 0), 0);
        EXPECT_EQ(raw()->presolve->ref_point, nullptr);
        zelmo::pre_free_state(raw_env(), raw());
    }
    ASSERT_EQ(zelmo::param_set_int(raw_env(), 1085, 0), 0);
}

}  // namespace

namespace {

// Hidden parameter 1085 at 3: without any start, a clone solved without
// presolve supplies the point; it is optimal, so its objective is the
// model's optimum, and the whole presolve keeps it. The caller's problem
// keeps no solution of the clone's, and a MIP gets no point.
TEST_F(SetupBasic, SolvedCloneBecomesTheReferencePoint) {
    const auto optima = lptest::known_optima();
    if (optima.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_EQ(zelmo::param_set_int(raw_env(), 1085, 3), 0);
    for (const char* model : {"afiro", "sc50b", "share2b", "boeing2"}) {
        SCOPED_TRACE(model);
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib(model).c_str(), nullptr), 0);
        ASSERT_EQ(zelmo::pre_setup_state(raw_env(), raw(), ZLM_ALG_DUAL, 0, 0), 0);
        const zelmo::presolve_state* ps = raw()->presolve;
        ASSERT_NE(ps->ref_point, nullptr);
        const int n = ZLMgetnumcols(env_, lp_);
        std::vector<double> c(n);
        ASSERT_EQ(ZLMgetobj(env_, lp_, c.data(), 0, n - 1), 0);
        double obj = 0.0;
        for (int j = 0; j < n; ++j) obj += c[j] * ps->ref_point[j];
        const double want = optima.at(model);
        EXPECT_NEAR(obj, want, 1e-7 * std::max(1.0, std::fabs(want)));
        EXPECT_EQ(ZLMgetstat(env_, lp_), 0);
        zelmo::pre_free_state(raw_env(), raw());
        EXPECT_EQ(zelmo::pre_run_presolve(raw_env(), raw(), ZLM_ALG_DUAL), 0);
        zelmo::pre_free_state(raw_env(), raw());
    }
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib("afiro").c_str(), nullptr), 0);
    const char type = 'I';
    const int col = 0;
    ASSERT_EQ(ZLMchgctype(env_, lp_, 1, &col, &type), 0);
    ASSERT_EQ(zelmo::pre_setup_state(raw_env(), raw(), ZLM_ALG_DUAL, 0, 0), 0);
    EXPECT_EQ(raw()->presolve->ref_point, nullptr);
    zelmo::pre_free_state(raw_env(), raw());
    ASSERT_EQ(zelmo::param_set_int(raw_env(), 1085, 0), 0);
}

}  // namespace
