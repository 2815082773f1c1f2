// The presolve driver as the LP optimizers see it: outcomes of presolve
// become statuses, the presolve callback sees the counters and can stop,
// the limits stop presolve, the log lines appear only while presolve
// messages are on; and the outcome maps as tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/lp_test_util.hpp"
#include "env/env.hpp"
#include "presolve/driver.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"

namespace {

class PresolveDriver : public lptest::env_lp_test {
protected:
    void SetUp() override {
        lptest::env_lp_test::SetUp();
        ZLMCHANNELptr results = nullptr;
        ASSERT_EQ(ZLMgetchannels(env_, &results, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(ZLMaddfuncdest(env_, results, &log_, capture), 0);
    }
    static void capture(void* handle, const char* text) { *static_cast<std::string*>(handle) += text; }

    // min obj x over rows given by (row, col, value) triplets.
    void load(int n, const std::vector<double>& obj, const std::vector<double>& lb, const std::vector<double>& ub,
              const std::string& sense, const std::vector<double>& rhs, const std::vector<std::vector<double>>& a) {
        const int m = static_cast<int>(sense.size());
        std::vector<int> beg(n), cnt(n), ind;
        std::vector<double> val;
        for (int j = 0; j < n; ++j) {
            beg[j] = static_cast<int>(ind.size());
            for (int i = 0; i < m; ++i)
                if (a[i][j] != 0.0) {
                    ind.push_back(i);
                    val.push_back(a[i][j]);
                }
            cnt[j] = static_cast<int>(ind.size()) - beg[j];
        }
        ASSERT_EQ(ZLMcopylp(env_, lp_, n, m, ZLM_MIN, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(),
                            ind.data(), val.data(), lb.data(), ub.data(), nullptr),
                  0);
    }
    zelmo::zlmenv* env() { return reinterpret_cast<zelmo::zlmenv*>(env_); }
    zelmo::zlmlp* lp() { return reinterpret_cast<zelmo::zlmlp*>(lp_); }
    std::string log_;
};

TEST(PresolveOutcomeMaps, StatusesLimitsAndOutcomes) {
    struct Case {
        int in, to_error, to_limit;
    } cases[] = {
        {ZLM_STAT_UNBOUNDED, ZLMERR_PRESLV_UNBD, ZLM_STAT_UNBOUNDED},
        {ZLM_STAT_INFEASIBLE, ZLMERR_PRESLV_INF, ZLM_STAT_INFEASIBLE},
        {ZLM_STAT_INForUNBD, ZLMERR_PRESLV_INForUNBD, ZLM_STAT_INForUNBD},
        {ZLM_STAT_ABORT_TIME_LIM, ZLMERR_PRESLV_TIME_LIM, ZLMERR_PRESLV_TIME_LIM},
        {ZLM_STAT_ABORT_USER, ZLMERR_PRESLV_ABORT, ZLMERR_PRESLV_ABORT},
        {ZLM_STAT_ABORT_DETTIME_LIM, ZLMERR_PRESLV_DETTIME_LIM, ZLMERR_PRESLV_DETTIME_LIM},
        {ZLM_STAT_OPTIMAL, ZLM_STAT_OPTIMAL, ZLM_STAT_OPTIMAL},
        {ZLMERR_NO_MEMORY, ZLMERR_NO_MEMORY, ZLMERR_NO_MEMORY},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zelmo::pre_status_to_error(c.in), c.to_error) << c.in;
        EXPECT_EQ(zelmo::pre_limit_to_error(c.in), c.to_limit) << c.in;
    }
}

TEST_F(PresolveDriver, OutcomeCodesBecomeStatuses) {
    // x0 in [0, 1], x1 in [0, 1]: nothing improves without limit.
    load(2, {-1, 1}, {0, 0}, {1, 1}, "L", {1}, {{1, 1}});
    struct Case {
        int code, status;
    } cases[] = {
        {ZLMERR_PRESLV_INForUNBD, ZLM_STAT_INFEASIBLE}, {ZLMERR_PRESLV_ABORT, ZLM_STAT_ABORT_USER},
        {ZLMERR_PRESLV_INF, ZLM_STAT_INFEASIBLE},       {ZLMERR_PRESLV_UNBD, ZLM_STAT_UNBOUNDED},
        {ZLMERR_PRESLV_TIME_LIM, ZLM_STAT_ABORT_TIME_LIM}, {ZLMERR_PRESLV_DETTIME_LIM, ZLM_STAT_ABORT_DETTIME_LIM},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zelmo::pre_status_from_outcome(env(), lp(), c.code), 0) << c.code;
        EXPECT_EQ(ZLMgetstat(env_, lp_), c.status) << c.code;
    }
    EXPECT_EQ(zelmo::pre_status_from_outcome(env(), lp(), ZLMERR_NO_MEMORY), ZLMERR_NO_MEMORY);
    // Column 0 with an infinite upper bound now improves without limit.
    const int j = 0;
    const char u = 'U';
    const double inf = ZLM_INFBOUND;
    ASSERT_EQ(ZLMchgbds(env_, lp_, 1, &j, &u, &inf), 0);
    EXPECT_EQ(zelmo::pre_status_from_outcome(env(), lp(), ZLMERR_PRESLV_INForUNBD), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_INForUNBD);
}

TEST(PresolveOutcomeMaps, MipStatusesWithAndWithoutIncumbent) {
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ZLMLPptr lp = ZLMcreateprob(env, &st, "m");
    auto* l = reinterpret_cast<zelmo::zlmlp*>(lp);
    struct Case {
        int code, with, without;
    } cases[] = {
        {106, 105, 106}, {108, 107, 108}, {ZLMERR_PRESLV_TIME_LIM, 107, 108}, {110, 109, 110},
        {112, 111, 112}, {114, 113, 114}, {ZLMERR_PRESLV_ABORT, 113, 114},    {117, 116, 117},
        {132, 131, 132}, {ZLMERR_PRESLV_DETTIME_LIM, 131, 132}, {204, 203, 204},
        {ZLMERR_PRESLV_INF, 101, 103}, {ZLMERR_PRESLV_UNBD, 118, 118}, {ZLMERR_PRESLV_INForUNBD, 101, 103},
        {102, 102, 102},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zelmo::pre_mip_status_from_outcome(l, c.code, 1, nullptr), 0) << c.code;
        EXPECT_EQ(l->status, c.with) << c.code;
        EXPECT_EQ(zelmo::pre_mip_status_from_outcome(l, c.code, 0, nullptr), 0) << c.code;
        EXPECT_EQ(l->status, c.without) << c.code;
    }
    EXPECT_EQ(zelmo::pre_mip_status_from_outcome(l, ZLMERR_NO_MEMORY, 0, nullptr), ZLMERR_NO_MEMORY);
    EXPECT_EQ(zelmo::pre_mip_status_from_outcome(l, 0, 0, nullptr), 0);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

// Infeasibility and unboundedness found by presolve come back as a
// solved problem with the status; a user stop and the limits too.
// Dual reductions may cut every point off a model that has no optimum; a
// primal pass finding that the rest has no point proves nothing. max
// -22 x1 + 52 x2 + 2 x4 over 0.02 x2 - 4 x3 + 3 x4 <= 5.66, -x2 >= 100,
// x1 + x3 - x4 = 0 (x2 free) is unbounded along x3 = x4: after the
// aggregator and the dual bounds presolve answered it infeasible.
TEST_F(PresolveDriver, InfeasibilityAfterDualReductionsIsProvedWithoutThem) {
    const double inf = ZLM_INFBOUND;
    for (const int agg : {-1, 9}) {
        for (const bool dual : {false, true}) {
            SCOPED_TRACE("aggregator " + std::to_string(agg) + (dual ? ", dual simplex" : ", primal simplex"));
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_AGGIND, agg), 0);
            load(4, {-22, 52, 0, 2}, {0, -inf, 0, 0}, {inf, inf, inf, inf}, "LGE", {5.66, 100, 0},
                 {{0, 0.02, -4, 3}, {0, -1, 0, 0}, {1, 0, 1, -1}});
            ASSERT_EQ(ZLMchgobjsen(env_, lp_, ZLM_MAX), 0);
            ASSERT_EQ(dual ? ZLMdualopt(env_, lp_) : ZLMprimopt(env_, lp_), 0);
            const int stat = ZLMgetstat(env_, lp_);
            EXPECT_TRUE(stat == ZLM_STAT_UNBOUNDED || stat == ZLM_STAT_INForUNBD) << "status " << stat;
        }
    }
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_AGGIND, -1), 0);
    // A model with no point is still answered infeasible with dual
    // reductions on: x1 + x2 <= 1 and x1 + x2 >= 2.
    load(2, {-1, -1}, {0, 0}, {inf, inf}, "LG", {1, 2}, {{1, 1}, {1, 1}});
    ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_INFEASIBLE);
}

TEST_F(PresolveDriver, FindingsAndStopsOfPresolveAreStatuses) {
    struct Case {
        const char* what;
        int reduce;
        int status;
    } cases[] = {
        // An empty row 0 >= 1.
        {"empty row", 3, ZLM_STAT_INFEASIBLE},
        // An empty column whose cost improves without limit.
        {"empty column", 3, ZLM_STAT_INForUNBD},
        // Dual reductions alone prove the dual infeasible, no more: the
        // column's free improvement is a ray only where a point exists.
        {"empty column, dual only", 2, ZLM_STAT_INForUNBD},
        // The same column beside rows that no point satisfies (x1 <= 1 and
        // x1 >= 2): unboundedness would be a wrong answer.
        {"empty column beside a contradiction, dual only", 2, ZLM_STAT_INForUNBD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_REDUCE, c.reduce), 0);
        if (std::string(c.what) == "empty row")
            load(2, {1, 1}, {0, 0}, {1, 1}, "LG", {1, 1}, {{1, 1}, {0, 0}});
        else if (std::string(c.what).find("contradiction") != std::string::npos)
            load(2, {1, -1}, {-ZLM_INFBOUND, 0}, {ZLM_INFBOUND, ZLM_INFBOUND}, "LG", {1, 2}, {{1, 0}, {1, 0}});
        else
            load(2, {1, -1}, {0, 0}, {1, ZLM_INFBOUND}, "L", {1}, {{1, 0}});
        ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), c.status);
    }
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_REDUCE, 3), 0);
    if (lptest::known_optima().empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    // The presolve callback reads the counters and stops presolve.
    struct Seen {
        int calls = 0, rows = -1, cols = -1, subst = -1, coefs = -1;
    } seen;
    auto stop = [](ZLMCENVptr env, void* cbdata, int wherefrom, void* handle) -> int {
        auto* s = static_cast<Seen*>(handle);
        if (wherefrom != ZLM_CALLBACK_PRESOLVE) return 0;
        ++s->calls;
        ZLMgetcallbackinfo(env, cbdata, wherefrom, ZLM_CALLBACK_INFO_PRESOLVE_ROWSGONE, &s->rows);
        ZLMgetcallbackinfo(env, cbdata, wherefrom, ZLM_CALLBACK_INFO_PRESOLVE_COLSGONE, &s->cols);
        ZLMgetcallbackinfo(env, cbdata, wherefrom, ZLM_CALLBACK_INFO_PRESOLVE_AGGSUBST, &s->subst);
        ZLMgetcallbackinfo(env, cbdata, wherefrom, ZLM_CALLBACK_INFO_PRESOLVE_COEFFS, &s->coefs);
        return 1;
    };
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib("forplan").c_str(), nullptr), 0);
    ASSERT_EQ(ZLMsetlpcallbackfunc(env_, stop, &seen), 0);
    ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_ABORT_USER);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_GE(seen.rows, 1);
    EXPECT_GE(seen.cols, 0);
    EXPECT_EQ(seen.subst, 0);
    EXPECT_EQ(seen.coefs, 0);
    ASSERT_EQ(ZLMsetlpcallbackfunc(env_, nullptr, nullptr), 0);
    // A tick limit of almost nothing stops presolve at its first poll.
    ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_DETTILIM, 1e-6), 0);
    ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_ABORT_DETTIME_LIM);
    // So does a wall-clock limit of almost nothing, with its own status.
    ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_DETTILIM, 1e75), 0);
    ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_TILIM, 1e-9), 0);
    ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_ABORT_TIME_LIM);
    // With the limits lifted the same problem solves.
    ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_TILIM, 1e75), 0);
    ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
}

// The summary lines, printed only while the simplex display and the
// presolve messages are on.
TEST_F(PresolveDriver, LogLines) {
    struct Case {
        const char* what;
        int display;
        const char* expect;  // nullptr: nothing from presolve
    } cases[] = {
        {"reduced", 1, "Reduced LP has 2 rows, 2 columns, and 4 nonzeros.\n"},
        {"nothing", 1, "No LP presolve or aggregator reductions.\n"},
        {"everything", 1, "All rows and columns eliminated.\n"},
        {"reduced, display off", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string w = c.what;
        if (w == "nothing")  // min x0 + 2 x1, x0 + x1 >= 1
            load(2, {1, 2}, {0, 0}, {5, 5}, "G", {1}, {{1, 1}});
        else if (w == "everything")  // both columns fixed: the row empties
            load(2, {1, 1}, {1, 2}, {1, 2}, "G", {1}, {{1, 1}});
        else  // x2 fixed at 4; x0 + x1 >= 1 and x0 - x1 <= 1 stay
            load(3, {1, 1, 1}, {0, 0, 4}, {5, 5, 4}, "GL", {5, 5}, {{1, 1, 1}, {1, -1, 1}});
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SIMDISPLAY, c.display), 0);
        log_.clear();
        ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        if (c.expect == nullptr) {
            EXPECT_EQ(log_.find("Presolve"), std::string::npos) << log_;
        } else {
            EXPECT_NE(log_.find(c.expect), std::string::npos) << log_;
            EXPECT_NE(log_.find("Presolve time = "), std::string::npos) << log_;
        }
    }
    double obj = 0.0;
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
    EXPECT_DOUBLE_EQ(obj, 5.0);
}

// The bound move of the MIP presolve keeps the activity bounds; the tick
// count of a presolve is found from its reduced problem only.
TEST_F(PresolveDriver, ColumnBoundMoveAndPresolveTicks) {
    // 2 x0 + x1 <= 10, x0 in [0, inf), x1 in [0, 5], x1 >= 1 by a second row.
    load(2, {1, 1}, {0, 0}, {ZLM_INFBOUND, 5}, "LG", {10, 1}, {{2, 1}, {0, 1}});
    ASSERT_EQ(zelmo::pre_prepare_copy(env(), lp(), 0, 0, 0), 0);
    zelmo::presolve_state* ps = lp()->presolve;
    ASSERT_EQ(ps->act_max_inf[0], 1);
    EXPECT_NEAR(ps->act_max[0], 5.0, 1e-12);
    zelmo::pre_set_column_bound(ps, 0, 'U', zelmo::clk_current(env()), 5.0);
    EXPECT_EQ(ps->act_max_inf[0], 0);
    EXPECT_NEAR(ps->act_max[0], 15.0, 1e-12);
    EXPECT_EQ(ps->ub[0], 5.0);
    zelmo::pre_set_column_bound(ps, 1, 'L', zelmo::clk_current(env()), 1.0);
    EXPECT_NEAR(ps->act_min[0], 1.0, 1e-12);
    EXPECT_NEAR(ps->act_min[1], 1.0, 1e-12);
    EXPECT_EQ(ps->bound_changes, 2);
    zelmo::pre_free_state(env(), lp());
    EXPECT_EQ(zelmo::pre_presolve_ticks(env(), lp()), 0u);
    // x2 fixed at 4, the two rows stay: a reduced problem, whose presolve
    // took ticks.
    load(3, {1, 1, 1}, {0, 0, 4}, {5, 5, 4}, "GL", {5, 5}, {{1, 1, 1}, {1, -1, 1}});
    ASSERT_EQ(zelmo::pre_run_presolve(env(), lp(), ZLM_ALG_DUAL), 0);
    ASSERT_NE(lp()->presolve, nullptr);
    EXPECT_GT(zelmo::pre_presolve_ticks(env(), lp()->presolve->reduced_lp), 0u);
    EXPECT_EQ(zelmo::pre_presolve_ticks(env(), lp()), 0u);
    zelmo::pre_free_state(env(), lp());
}

}  // namespace
