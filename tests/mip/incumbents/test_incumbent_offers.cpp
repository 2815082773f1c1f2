// The three offers of new solutions: a complete solution (strict, the pool
// sees every fresh candidate, checks on the original model), an objective
// alone (old values kept, marked stale), and an integer-feasible node
// relaxation (improvement margin, outcomes, the incumbent callback's veto).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "mip/benders/benders.hpp"
#include "common/lp_test_util.hpp"
#include "env/params.hpp"
#include "gencons/ind_linearize.hpp"
#include "gencons/indicators.hpp"
#include "mip/incumbents/incumbent_offers.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_copies.hpp"
#include "mip/mip_fixture.hpp"
#include "mip/mip_records.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/pool.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/search/progress.hpp"
#include "mip/search/search.hpp"
#include "mip/search/tree/node_record.hpp"
#include "presolve/driver.hpp"
#include "presolve/presolve.hpp"
#include "presolve/scaling.hpp"
#include "problem/change_cache.hpp"
#include "runtime/callbacks.hpp"

namespace zelmo::miptest {
namespace {

// The fixture's problem as a MIP: min x0 + 2 x1 + 3 x2 + 4 x3 over [1, 10]
// with x0 + x1 <= 5 and x2 + x3 >= 1; its optimum is 10 at all ones.
class IncumbentOffers : public MipTest {
protected:
    void SetUp() override {
        MipTest::SetUp();
        ASSERT_EQ(ZLMchgctype(env_, lp_, 4, kAll, "IIII"), 0);
        ASSERT_EQ(chg_flush(raw_env(), raw()), 0);
        ASSERT_EQ(inc_store_create(raw_env(), raw(), &store_), 0);
        chan_add_func_dest(raw_env(), raw_env()->channel[kChanResults], &results_, &append);
    }
    void TearDown() override {
        inc_store_free(raw_env(), &store_);
        pool_free(raw_env(), &pool_);
        if (node_lp_ != nullptr) ZLMfreeprob(env_, &node_lp_);
        MipTest::TearDown();
    }
    int submit(double objective, const std::vector<double>& x, int no_cutoff_test = 0, int check = 0,
               zlmlp* original = nullptr) {
        int accepted = -1;
        const int cstat[4] = {0, 0, 0, 0}, rstat[2] = {1, 1};
        EXPECT_EQ(inc_submit(store_, raw_env(), original, raw(), pool_, 0, objective, 0, 3, 3, 7, 0, x.data(), 0, 4,
                             cstat, 2, rstat, nullptr, no_cutoff_test, check, &accepted),
                  0);
        return accepted;
    }
    void make_pool() { ASSERT_EQ(pool_create_worker(&pool_, raw_env(), raw()), 0); }
    // The LP relaxation of the fixture, solved: its solution is all ones.
    zlmlp* solved_node_lp() {
        node_lp_ = make_problem();
        EXPECT_EQ(ZLMlpopt(env_, node_lp_), 0);
        return reinterpret_cast<zlmlp*>(node_lp_);
    }
    static void append(void* handle, const char* text) { static_cast<std::string*>(handle)->append(text); }

    static constexpr int kAll[4] = {0, 1, 2, 3};
    incumbent_store* store_ = nullptr;
    solution_pool* pool_ = nullptr;
    ZLMLPptr node_lp_ = nullptr;
    std::string results_;
};

TEST_F(IncumbentOffers, SubmitIsStrictAndThePoolSeesEveryFreshCandidate) {
    make_pool();
    const std::vector<double> a{1, 1, 1, 2}, b{1, 1, 2, 1};
    EXPECT_EQ(submit(14, a), 1);
    EXPECT_EQ(inc_get_objective(store_), 14);
    EXPECT_EQ(store_->current->column_status_count, 4);
    EXPECT_EQ(store_->current->node_count, 3);
    EXPECT_EQ(submit(14, a), 0) << "an equal objective is not better";
    EXPECT_EQ(submit(13, b), 1);
    EXPECT_EQ(submit(15, std::vector<double>{2, 1, 1, 2}), 0);
    EXPECT_EQ(inc_get_value(store_, 2), 2.0);
    EXPECT_EQ(pool_->count, 3) << "the worse candidate still reaches the pool; the duplicate does not";
}

TEST_F(IncumbentOffers, SubmitHonoursTheUserCutoffUnlessTold) {
    inc_set_user_cutoff(raw_env(), store_, 12);
    EXPECT_EQ(submit(14, {1, 1, 1, 2}), 0);
    EXPECT_FALSE(inc_has_incumbent(store_));
    EXPECT_EQ(submit(14, {1, 1, 1, 2}, 1), 1);
}

TEST_F(IncumbentOffers, CheckedSubmitRefusesInfeasibleCandidatesOnlyWhenAsked) {
    const std::vector<double> bad{4, 4, 1, 1};  // x0 + x1 = 8 > 5
    EXPECT_EQ(submit(18, bad, 0, 1), 1) << "no check without numerical emphasis or hidden 2087";
    inc_store_free(raw_env(), &store_);
    ASSERT_EQ(inc_store_create(raw_env(), raw(), &store_), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_NUMERICALEMPHASIS, 1), 0);
    EXPECT_EQ(submit(18, bad, 0, 1), 0);
    EXPECT_EQ(submit(18, bad, 0, 0), 1) << "the check flag decides";
    EXPECT_TRUE(results_.empty()) << "a candidate checked on the search problem is dropped silently";
}

TEST_F(IncumbentOffers, CandidateInfeasibleOnTheOriginalModelIsAnnounced) {
    if (lptest::known_optima().empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    int status = 0;
    ZLMLPptr user = ZLMcreateprob(env_, &status, "user");
    ASSERT_EQ(status, 0);
    ASSERT_EQ(ZLMreadcopyprob(env_, user, lptest::netlib("afiro").c_str(), nullptr), 0);
    zlmlp* u = reinterpret_cast<zlmlp*>(user);
    ASSERT_EQ(pre_run_presolve(raw_env(), u, ZLM_ALG_DUAL), 0);
    zlmlp* reduced = u->presolve != nullptr ? u->presolve->reduced_lp : nullptr;
    ASSERT_NE(reduced, nullptr);
    // Far below every lower bound of the user's columns.
    const std::vector<double> x(static_cast<std::size_t>(reduced->data->ncols), -1e6);
    int feasible = -1;
    results_.clear();
    EXPECT_EQ(inc_check_on_original(raw_env(), u, reduced, x.data(), &feasible), 0);
    EXPECT_EQ(feasible, 1) << "no check without numerical emphasis or hidden 2087";
    // A heuristic's candidate is held to the user's model whatever the
    // settings: its value would otherwise stand for a solution none holds.
    EXPECT_EQ(inc_check_heuristic_on_original(raw_env(), u, reduced, x.data(), &feasible), 0);
    EXPECT_EQ(feasible, 0);
    EXPECT_EQ(results_, "Integer feasible solution rejected --- infeasible on original model\n");
    EXPECT_EQ(inc_check_heuristic_on_original(raw_env(), u, u, x.data(), &feasible), 0);
    EXPECT_EQ(feasible, 1) << "a search on the user's own model has been checked there already";
    results_.clear();
    ASSERT_EQ(ZLMsetintparam(env_, 2087, 1), 0);
    EXPECT_EQ(inc_check_on_original(raw_env(), u, reduced, x.data(), &feasible), 0);
    EXPECT_EQ(feasible, 0);
    EXPECT_EQ(results_, "Integer feasible solution rejected --- infeasible on original model\n");
    ZLMfreeprob(env_, &user);
}

TEST_F(IncumbentOffers, ObjectiveOnlyOfferKeepsOldValuesMarkedStale) {
    EXPECT_EQ(submit(14, {1, 1, 1, 2}), 1);
    EXPECT_FALSE(inc_values_stale(store_));
    int accepted = 0;
    EXPECT_EQ(inc_offer_objective(store_, raw_env(), 0, 0, 5, 5, 12, 9, 0, &accepted), 0);
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(inc_get_objective(store_), 12);
    EXPECT_TRUE(inc_has_values(store_));
    EXPECT_TRUE(inc_values_stale(store_));
    EXPECT_EQ(inc_get_value(store_, 3), 2.0);
    EXPECT_EQ(inc_offer_objective(store_, raw_env(), 0, 0, 5, 5, 12, 9, 0, &accepted), 0);
    EXPECT_EQ(accepted, 0);
}

// The node path: a zeroed controls record and context are all it reads.
struct node_harness {
    search_controls controls;
    mip_ext ext;
    callback_context ctx;
    node_harness() {
        std::memset(&controls, 0, sizeof controls);
        std::memset(&ext, 0, sizeof ext);
        std::memset(&ctx, 0, sizeof ctx);
        ext.controls = &controls;
        ctx.ext = &ext;
    }
};

int g_incumbent_calls = 0;
int g_incumbent_answer = 1;
int incumbent_cb(ZLMCENVptr, void*, int wherefrom, void*, double objective, double* x, int* isfeas, int*) {
    ++g_incumbent_calls;
    *isfeas = wherefrom == ZLM_CALLBACK_MIP_INCUMBENT_NODESOLN && objective == 10 && x[3] == 1 ? g_incumbent_answer
                                                                                              : 0;
    return 0;
}

struct node_case {
    const char* name;
    double incumbent;    // stored first (1e75: none)
    double user_cutoff;  // 1e75: none
    int skip;
    int node_mode;
    int callback;        // -1 none, else the callback's verdict
    int expect_accepted;
    int expect_outcome;  // -1: unchanged
    int expect_detail;
};

TEST_F(IncumbentOffers, NodeOfferOutcomes) {
    const node_case cases[] = {
        {"better", 1e75, 1e75, 0, 0, -1, 1, -1, kPoolStored},
        {"improvement within the margin", 10 + 5e-10, 1e75, 0, 0, -1, 0, -1, kPoolStored},
        {"improvement beyond the margin", 10 + 5e-9, 1e75, 0, 0, -1, 1, -1, kPoolStored},
        {"skip flag", 1e75, 1e75, 1, 0, -1, 0, kOfferRejected, 99},
        // The node path closes a node on the two refusals that settle it
        // (worth no more than the cutoff, the callback's veto) and keeps
        // one it refused on any other ground unsettled: they must say so.
        {"above the user cutoff", 1e75, 9, 0, 0, -1, 0, kOfferRejected, kOfferDetailAboveCutoff},
        {"callback accepts", 1e75, 1e75, 0, 0, 1, 1, -1, kPoolStored},
        {"callback rejects", 1e75, 1e75, 0, 0, 0, 0, kOfferRejected, kOfferDetailCallbackRejected},
        {"node mode wants more work", 1e75, 1e75, 0, 1, -1, 1, kOfferMoreWork, kPoolStored},
    };
    zlmlp* node_lp = solved_node_lp();
    for (const node_case& c : cases) {
        SCOPED_TRACE(c.name);
        inc_store_free(raw_env(), &store_);
        ASSERT_EQ(inc_store_create(raw_env(), raw(), &store_), 0);
        pool_free(raw_env(), &pool_);
        make_pool();
        if (c.incumbent < 1e75) {
            int acc = 0;
            const std::vector<double> x{1, 1, 1, 1};
            ASSERT_EQ(inc_store_if_better(raw_env(), store_, 0, c.incumbent, nullptr, x.data(), 0, &acc), 0);
        }
        if (c.user_cutoff < 1e75) inc_set_user_cutoff(raw_env(), store_, c.user_cutoff);
        inc_set_node_mode(store_, c.node_mode);
        node_harness h;
        h.controls.skip_next_candidate = c.skip;
        g_incumbent_calls = 0;
        g_incumbent_answer = c.callback;
        if (c.callback >= 0) h.controls.cb.incumbent = reinterpret_cast<cb_any_fn>(&incumbent_cb);
        std::int32_t accepted = -1, detail = 99, outcome = -1;
        double objective = 0;
        ASSERT_EQ(inc_update_from_node(nullptr, store_, raw(), &h.controls, pool_, 0, 123.0, 0, 4, 4, 8, &h.ctx,
                                       &objective, nullptr, 0, 0, raw_env(), node_lp, nullptr, &accepted, &detail,
                                       &outcome),
                  0);
        EXPECT_EQ(accepted, c.expect_accepted);
        EXPECT_EQ(outcome, c.expect_outcome);
        EXPECT_EQ(detail, c.expect_detail);
        EXPECT_EQ(h.controls.skip_next_candidate, 0);
        EXPECT_EQ(g_incumbent_calls, c.callback >= 0 ? 1 : 0);
        EXPECT_EQ(objective, c.expect_accepted ? 10.0 : 1e75) << "the objective is recomputed from the values";
        if (c.expect_detail == kOfferDetailCallbackRejected) {
            EXPECT_EQ(pool_->count, 0) << "a vetoed candidate never reaches the pool";
        }
        if (c.expect_accepted) {
            EXPECT_EQ(inc_get_objective(store_), 10.0);
            EXPECT_EQ(store_->current->column_status_count, 4) << "the node's basis is kept";
            EXPECT_EQ(store_->current->row_status_count, 2);
        }
    }
}

TEST_F(IncumbentOffers, BendersMasterCandidatesNeedTheBendersLayer) {
    zlmlp* node_lp = solved_node_lp();
    benders_record record{};
    record.internal = 1;
    raw()->benders = &record;
    node_harness h;
    std::int32_t accepted = -1, outcome = -1;
    double objective = 0;
    EXPECT_EQ(inc_update_from_node(nullptr, store_, raw(), &h.controls, nullptr, 0, 10.0, 0, 1, 1, 1, &h.ctx,
                                   &objective, nullptr, 0, 0, raw_env(), node_lp, nullptr, &accepted, nullptr,
                                   &outcome),
              0);
    raw()->benders = nullptr;
    EXPECT_EQ(accepted, 0);
    EXPECT_EQ(outcome, kOfferRejected);
}

// An indicator whose linear part spans two columns holds in the search
// through a column y = (x0 + 1000 x1) / s and the row defining it. A node
// relaxation solved in scaled units once returned a point whose y kept the
// implication while that row was broken by about a million in the caller's
// units, and the point became the incumbent. Such a point is no solution:
// its node is divided as one without a usable point, a heuristic's is
// refused; the same holds when the searched problem itself is scaled.
TEST_F(IncumbentOffers, APointBreakingAnIndicatorsRowIsNoSolution) {
    int status = 0;
    ZLMLPptr user = ZLMcreateprob(env_, &status, "indicator");
    ASSERT_EQ(status, 0);
    const double obj[3] = {-1, -1, -1000}, lb[3] = {0, 0, 0}, ub[3] = {1e6, 1e6, 1};
    ASSERT_EQ(ZLMnewcols(env_, user, 3, obj, lb, ub, "CCB", nullptr), 0);
    const int ind[2] = {0, 1};
    const double val[2] = {1, 1000};
    // b = 1 -> x0 + 1000 x1 <= 10
    ASSERT_EQ(ZLMEaddindconstr(env_, user, 2, 0, 2, 10, 'L', ind, val, 1, nullptr), 0);
    zlmlp* p = reinterpret_cast<zlmlp*>(user);
    ASSERT_EQ(reform_ind_linearise(raw_env(), p, nullptr), 0);
    ASSERT_EQ(chg_flush(raw_env(), p), 0);
    const ind_table* t = p->data->indicators;
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->count, 1);
    const std::int32_t y = t->target[0];
    ASSERT_EQ(p->data->ncols, 4);
    ASSERT_EQ(y, 3);
    const double bound = t->rhs[0];  // 10 / s
    struct point_case {
        const char* name;
        std::vector<double> x;
        int heuristic;
        std::int32_t expect_accepted, expect_outcome;
    };
    const point_case cases[] = {
        {"the row holds", {10, 0, 1, bound}, 0, 1, -1},
        {"y holds, its row is broken", {1e6, 0, 1, bound}, 0, 0, kOfferMoreWork},
        {"the same from a heuristic", {1e6, 0, 1, bound}, 1, 0, kOfferRejected},
        {"the same, the indicator off", {1e6, 0, 0, 1e6 * bound / 10}, 0, 1, -1},
    };
    for (int scaled = 0; scaled < 2; ++scaled) {
        if (scaled == 1) {
            scale_problem(raw_env(), p, kScaleEquilibrate);
            ASSERT_NE(lp_is_scaled(p), 0);
        }
        for (const point_case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (scaled != 0 ? ", scaled" : ""));
            incumbent_store* store = nullptr;
            ASSERT_EQ(inc_store_create(raw_env(), p, &store), 0);
            node_harness h;
            std::vector<double> x = c.x;
            h.controls.x_work = x.data();
            h.controls.infeas_count = 0;
            std::int32_t accepted = -1, outcome = -1;
            double objective = 0;
            EXPECT_EQ(inc_update_from_node(nullptr, store, p, &h.controls, nullptr, 0, 0.0, 0, 1, 1, 1, &h.ctx,
                                           &objective, nullptr, 0, c.heuristic, raw_env(), nullptr, nullptr,
                                           &accepted, nullptr, &outcome),
                      0);
            EXPECT_EQ(accepted, c.expect_accepted);
            EXPECT_EQ(outcome, c.expect_outcome);
            if (c.expect_outcome == kOfferMoreWork) {
                EXPECT_EQ(h.controls.infeas_count, 1) << "the node is divided as one without a usable point";
            }
            inc_store_free(raw_env(), &store);
        }
    }
    ZLMfreeprob(env_, &user);
}

// A node relaxation solved in scaled units may meet a big-M row only
// through a binary inside the integrality tolerance: y = 1 - 5e-7 beside
// x = 5.999999 misses x - 6 y <= 0 by 2e-6 where 1e-6 is allowed. The point
// it stands for, y = 1, holds and is the one stored; a point that misses
// the row even with y on its value is no solution, and its node is divided
// as one without a usable point.
TEST_F(IncumbentOffers, ANodePointIsJudgedAsTheIntegralPointItStandsFor) {
    int status = 0;
    ZLMLPptr model = ZLMcreateprob(env_, &status, "bigm");
    ASSERT_EQ(status, 0);
    const double obj[2] = {-1, 0}, lb[2] = {0, 0}, ub[2] = {6, 1};
    ASSERT_EQ(ZLMnewcols(env_, model, 2, obj, lb, ub, "CB", nullptr), 0);
    const int beg[1] = {0}, ind[2] = {0, 1};
    const double val[2] = {1, -6}, rhs[1] = {0};
    ASSERT_EQ(ZLMaddrows(env_, model, 0, 1, 2, rhs, "L", beg, ind, val, nullptr, nullptr), 0);
    zlmlp* p = reinterpret_cast<zlmlp*>(model);
    ASSERT_EQ(chg_flush(raw_env(), p), 0);
    struct point_case {
        const char* name;
        std::vector<double> x;
        std::vector<double> stored;  // empty: refused
    };
    const point_case cases[] = {
        {"holds as it is", {6, 1}, {6, 1}},
        {"holds once the binary is on its value", {5.999999, 1 - 5e-7}, {5.999999, 1}},
        {"misses with the binary on its value", {1e-5, 5e-7}, {}},
    };
    for (const point_case& c : cases) {
        SCOPED_TRACE(c.name);
        incumbent_store* store = nullptr;
        ASSERT_EQ(inc_store_create(raw_env(), p, &store), 0);
        node_harness h;
        std::vector<double> x = c.x;
        h.controls.x_work = x.data();
        std::int32_t accepted = -1, outcome = -1;
        double objective = 0;
        EXPECT_EQ(inc_update_from_node(nullptr, store, p, &h.controls, nullptr, 0, -x[0], 0, 1, 1, 1, &h.ctx,
                                       &objective, nullptr, 0, 0, raw_env(), nullptr, nullptr, &accepted, nullptr,
                                       &outcome),
                  0);
        if (c.stored.empty()) {
            EXPECT_EQ(accepted, 0);
            EXPECT_EQ(outcome, kOfferMoreWork);
            EXPECT_EQ(h.controls.infeas_count, 1) << "the node is divided as one without a usable point";
        } else {
            EXPECT_EQ(accepted, 1);
            std::vector<double> got(2, -1.0);
            ASSERT_EQ(inc_copy_x(raw_env(), store, got.data()), 0);
            EXPECT_EQ(got, c.stored);
            EXPECT_EQ(objective, -c.stored[0]);
        }
        inc_store_free(raw_env(), &store);
    }
    ZLMfreeprob(env_, &model);
}

// The heuristic callback hands back x with its objective and the check
// flag; the table's cases say what it answers.
struct heuristic_answer {
    double objective;
    std::vector<double> x;
    int check;
};
const heuristic_answer* g_answer = nullptr;
int heuristic_cb(ZLMCENVptr, void*, int wherefrom, void*, double* objective, double* x, int* check, int* action) {
    if (wherefrom != ZLM_CALLBACK_MIP_HEURISTIC) return 1;
    *objective = g_answer->objective;
    std::copy(g_answer->x.begin(), g_answer->x.end(), x);
    *check = g_answer->check;
    *action = ZLM_CALLBACK_SET;
    return 0;
}

TEST_F(IncumbentOffers, HeuristicCallbackSolutionsReachTheStore) {
    struct heuristic_case {
        const char* name;
        heuristic_answer answer;
        int expect_found;
        double expect_incumbent;
    };
    const heuristic_case cases[] = {
        {"better", {13, {1, 1, 1, 1.75}, 0}, 1, 13},
        {"not better than the incumbent", {15, {1, 1, 2, 1.5}, 0}, 0, 14},
        {"infeasible when checked", {13, {4, 4, 1, 1}, 1}, 0, 14},
        {"infeasible but unchecked", {13, {4, 4, 1, 1}, 0}, 1, 13},
    };
    zlmlp* node_lp = solved_node_lp();
    lim_set_mip_control_callback(raw_env(), kCbHeuristic, reinterpret_cast<cb_any_fn>(&heuristic_cb), nullptr);
    for (const heuristic_case& c : cases) {
        SCOPED_TRACE(c.name);
        inc_store_free(raw_env(), &store_);
        ASSERT_EQ(inc_store_create(raw_env(), raw(), &store_), 0);
        ASSERT_EQ(submit(14, {1, 1, 1, 2}), 1);
        mip_solve_state state;
        std::memset(&state, 0, sizeof state);
        state.incumbents = store_;
        node_harness h;
        double x[4] = {0, 0, 0, 0};
        h.controls.x_work = x;
        h.controls.cb.heuristic = reinterpret_cast<cb_any_fn>(&heuristic_cb);
        h.ctx.problem = raw();
        h.ctx.state = &state;
        h.ctx.node_lp = node_lp;
        g_answer = &c.answer;
        int found = -1;
        double objective = 0;
        EXPECT_EQ(cb_call_heuristic(raw_env(), &h.ctx, &found, &objective, 0), 0);
        EXPECT_EQ(found, c.expect_found);
        EXPECT_EQ(objective, c.expect_found ? c.answer.objective : 1e75);
        EXPECT_EQ(inc_get_objective(store_), c.expect_incumbent);
        EXPECT_EQ(h.controls.heuristic_cb_depth, 0);
    }
    lim_set_mip_control_callback(raw_env(), kCbHeuristic, nullptr, nullptr);
}

}  // namespace
}  // namespace zelmo::miptest

namespace zelmo::miptest {
namespace {

int no_lazy_rows(ZLMCENVptr, void*, int, void*, int*) { return 0; }

// A user's MIP with a fixed column, presolved (primal reductions only) into
// a reduced problem of three columns; both carry a solve state. The user's
// store holds three solutions: (2,1,0,0) of value 4 as its incumbent, and
// (1,1,1,0) of 6 and (0,0,3,0) of 9 in its history.
class CrushedReplay : public MipTest {
protected:
    void SetUp() override {
        MipTest::SetUp();
        int status = 0;
        user_ = ZLMcreateprob(env_, &status, "user");
        ASSERT_EQ(status, 0);
        const double obj[] = {1, 2, 3, 4}, lb[] = {0, 0, 0, 0}, ub[] = {10, 10, 10, 0};
        ASSERT_EQ(ZLMnewcols(env_, user_, 4, obj, lb, ub, "IIII", nullptr), 0);
        const double rhs[] = {3, 1};
        const char sense[] = {'G', 'L'};
        const int beg[] = {0, 4}, ind[] = {0, 1, 2, 3, 0, 1};
        const double val[] = {1, 1, 1, 1, 1, -1};
        ASSERT_EQ(ZLMaddrows(env_, user_, 0, 2, 6, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
        ASSERT_EQ(chg_flush(raw_env(), u()), 0);
        ASSERT_EQ(param_set_int(raw_env(), ZLM_PARAM_REDUCE, 1), 0);
        ASSERT_EQ(mpre_presolve(raw_env(), u(), 0), 0);
        ASSERT_NE(u()->presolve, nullptr);
        ASSERT_NE(r(), nullptr);
        ASSERT_EQ(r()->data->ncols, 3);
        for (zlmlp* p : {u(), r()}) {
            if (p->mip == nullptr) {
                ASSERT_EQ(mip_ext_create(raw_env(), p), 0);
            }
            ASSERT_EQ(bc_state_create(raw_env(), p, 0, 1, nullptr), 0);
            ASSERT_EQ(inc_set_slot_count(raw_env(), store(p), 3), 0);
        }
        const inc_provenance from{0, 5, 5, 40, 0};
        const std::vector<double> points[] = {{0, 0, 3, 0}, {1, 1, 1, 0}, {2, 1, 0, 0}};
        const double values[] = {9, 6, 4};
        for (int k = 0; k < 3; ++k) {
            int accepted = 0;
            ASSERT_EQ(inc_store_if_better(raw_env(), store(u()), -1, values[k], &from, points[k].data(), 0, &accepted), 0);
            ASSERT_EQ(accepted, 1);
        }
        ASSERT_EQ(inc_get_history_used(store(u())), 2);
    }
    void TearDown() override {
        lim_set_mip_control_callback(raw_env(), kCbLazyConstraint, nullptr, nullptr);
        if (user_ != nullptr) ZLMfreeprob(env_, &user_);
        MipTest::TearDown();
    }
    zlmlp* u() { return reinterpret_cast<zlmlp*>(user_); }
    zlmlp* r() { return u()->presolve->reduced_lp; }
    static incumbent_store* store(zlmlp* p) { return p->mip->solve_state->incumbents; }
    ZLMLPptr user_ = nullptr;
};

// What the reduced store receives from the replay: each solution whose
// crushed point satisfies the reduced model, with its value there; for
// the rest, and for every solution when a lazy-constraint callback may
// refuse crushed points, the value alone, as an incumbent without a point.
// Either way the user's incumbent is the store's (it once held only the
// cutoff, and reported no incumbent and no gap). The reduced store's
// update count stays where it was.
TEST_F(CrushedReplay, TheReducedStoreTakesWhatItsModelAccepts) {
    struct replay_case {
        const char* name;
        double reduced_ub;  // on every reduced column
        bool lazy_callback;
        int accepted;
        bool point;  // the incumbent's own point, fresh
        int history;
    };
    const replay_case cases[] = {
        {"every solution fits", 10, false, 3, true, 2},
        {"only the middle one fits", 1, false, 1, false, 0},
        {"a lazy-constraint callback", 10, true, 0, false, 0},
    };
    for (const replay_case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(bc_state_create(raw_env(), r(), 0, 0, nullptr), 0);
        ASSERT_EQ(inc_set_slot_count(raw_env(), store(r()), 3), 0);
        for (int j = 0; j < 3; ++j) r()->data->ub[j] = c.reduced_ub;
        lim_set_mip_control_callback(raw_env(), kCbLazyConstraint,
                                     c.lazy_callback ? reinterpret_cast<cb_any_fn>(&no_lazy_rows) : nullptr, nullptr);
        int accepted = -1;
        ASSERT_EQ(inc_replay_history(raw_env(), u(), r(), &accepted), 0);
        EXPECT_EQ(accepted, c.accepted);
        incumbent_store* s = store(r());
        EXPECT_EQ(inc_get_update_count(s), 0);
        EXPECT_EQ(inc_get_history_used(s), c.history);
        EXPECT_TRUE(inc_has_incumbent(s));
        EXPECT_EQ(inc_get_objective(s), 4);
        EXPECT_EQ(inc_has_x(s) != 0 && inc_values_stale(s) == 0, c.point);
        if (c.point) {
            // The stored point is the crushed one, and it is the reduced
            // model's solution of that value.
            std::vector<double> y(3);
            ASSERT_EQ(inc_copy_x(raw_env(), s, y.data()), 0);
            int feasible = 0;
            ASSERT_EQ(inc_check_solution(raw_env(), r(), r()->data->ctype, nullptr, nullptr, nullptr, y.data(), &feasible), 0);
            EXPECT_EQ(feasible, 1);
        }
        // Whatever was taken, nothing worse than the user's incumbent is
        // searched for.
        EXPECT_LT(inc_get_cutoff(raw_env(), s), 4 + 1e-6);
        EXPECT_GT(inc_get_cutoff(raw_env(), s), 4 - 1e-3);
    }
}

// Offered best first, the worse solutions find the store's incumbent
// better: each passes the reduced model and is remembered in the history,
// ordered by value, once however often it is offered, and only while a
// slot is free for its value.
TEST_F(CrushedReplay, APointTheStoreDoesNotTakeIsRemembered) {
    const std::vector<double> points[] = {{2, 1, 0, 0}, {1, 1, 1, 0}, {0, 0, 3, 0}, {1, 1, 1, 0}};
    const double values[] = {4, 6, 9, 6};
    for (const int slots : {3, 1}) {
        SCOPED_TRACE(slots);
        ASSERT_EQ(bc_state_create(raw_env(), r(), 0, 0, nullptr), 0);
        incumbent_store* s = store(r());
        ASSERT_EQ(inc_set_slot_count(raw_env(), s, slots), 0);
        const inc_provenance from{0, 5, 5, 40, 0};
        int taken = 0;
        for (int k = 0; k < 4; ++k) {
            int accepted = 0;
            ASSERT_EQ(inc_offer_crushed(raw_env(), u(), r(), -1, &from, values[k], points[k].data(), &accepted), 0);
            taken += accepted;
        }
        EXPECT_EQ(taken, 1);
        EXPECT_EQ(inc_get_objective(s), 4);
        ASSERT_EQ(inc_get_history_used(s), slots == 3 ? 2 : 1);
        std::vector<double> y(3);
        double previous = 4;
        for (int k = 0; k < inc_get_history_used(s); ++k) {
            double objective = 0;
            ASSERT_EQ(inc_get_history_entry(raw_env(), s, k, y.data(), &objective), 0);
            EXPECT_GT(objective, previous);
            previous = objective;
            int feasible = 0;
            ASSERT_EQ(inc_check_solution(raw_env(), r(), r()->data->ctype, nullptr, nullptr, nullptr, y.data(), &feasible), 0);
            EXPECT_EQ(feasible, 1);
        }
        EXPECT_EQ(previous, slots == 3 ? 9 : 6);
    }
}

}  // namespace
}  // namespace zelmo::miptest
