// The optimizer body around the search: the timing report, the summary of
// applied cuts, the restart rules, the final status map, the polishing
// test, the generated order and the LP displays held quiet; a pass that ends
// with a repeated presolve or a restart puts every setting back; the
// heuristics' tick base of a first pass that may restart.
#include <map>
#include <string>
#include <vector>

#include "env/params.hpp"
#include "mip/data/priority_order.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_fixture.hpp"
#include "mip/mip_records.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/search.hpp"
#include "mip/search/search_body.hpp"
#include "presolve/presolve.hpp"
#include "problem/change_cache.hpp"
#include "runtime/clock.hpp"

namespace zelmo::miptest {
namespace {

std::map<int, std::string> all_params(ZLMENVptr env) {
    std::map<int, std::string> v;
    for (int id = 1000; id <= 5100; ++id) {
        int i = 0;
        ZLMLONG l = 0;
        double d = 0;
        if (ZLMgetintparam(env, id, &i) == 0) v[id] = std::to_string(i);
        else if (ZLMgetlongparam(env, id, &l) == 0) v[id] = std::to_string(l);
        else if (ZLMgetdblparam(env, id, &d) == 0) v[id] = std::to_string(d);
    }
    return v;
}

constexpr int kStartPoints = 2148;

class SearchBody : public MipTest {
protected:
    void SetUp() override {
        MipTest::SetUp();
        chan_add_func_dest(raw_env(), raw_env()->channel[kChanResults], &results_,
                           [](void* h, const char* t) { static_cast<std::string*>(h)->append(t); });
        // The set-up's start points and presolve would solve these tiny
        // problems before the passes under test run.
        ZLMsetintparam(env_, kStartPoints, 0);
        ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0);
    }
    void TearDown() override {
        bc_test_pass = nullptr;
        MipTest::TearDown();
    }
    void make_integer() {
        const int idx[] = {0, 1};
        ASSERT_EQ(ZLMchgctype(env_, lp_, 2, idx, "II"), 0);
    }
    mip_solve_state* make_state() {
        make_integer();
        EXPECT_EQ(chg_flush(raw_env(), raw()), 0);
        EXPECT_EQ(mip_ext_create(raw_env(), raw()), 0);
        EXPECT_EQ(bc_state_create(raw_env(), raw(), 0, 0, nullptr), 0);
        return raw()->mip->solve_state;
    }
    std::string results_;
};

TEST_F(SearchBody, TimingReportBySequentialParallelAndDistributed) {
    mip_solve_state* s = make_state();
    clk_timer total, bc;
    clk_timer_start(raw_env(), &total);
    clk_timer_init(&bc);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1), 0);
    bc_timing_report(raw_env(), raw(), &total, &bc, 0);
    EXPECT_EQ(results_.rfind("\nRoot node processing (before b&c):\n  Real time             = ", 0), 0u) << results_;
    EXPECT_NE(results_.find("Sequential b&c:\n"), std::string::npos);
    EXPECT_EQ(results_.find("Sync time"), std::string::npos);
    EXPECT_NE(results_.find("                          ------------\nTotal (root+branch&cut) = "), std::string::npos);
    results_.clear();
    s->summary.threads = 4;
    s->summary.average_sync = 0.25;
    bc_timing_report(raw_env(), raw(), &total, &bc, 0);
    EXPECT_NE(results_.find("Parallel b&c, 4 threads:\n"), std::string::npos);
    EXPECT_NE(results_.find("  Sync time (average)   =    0.25 sec.\n  Wait time (average)   =    0.00 sec.\n"),
              std::string::npos)
        << results_;
    results_.clear();
    bc_timing_report(raw_env(), raw(), &total, &bc, 1);
    EXPECT_NE(results_.find("\nRamp-up (before distributed parallel b&c):\n"), std::string::npos);
    EXPECT_NE(results_.find("Distributed parallel b&c, 4 workers:\n"), std::string::npos);
    EXPECT_NE(results_.find("Total (ramp-up+b&c)     = "), std::string::npos);
}

TEST_F(SearchBody, AppliedCutsSummary) {
    mip_solve_state* s = make_state();
    cut_summary_settings entry{0, 0, 0, 0};
    bc_print_applied_cuts(raw_env(), s, &entry);
    EXPECT_EQ(results_, "");  // nothing applied, no family switched on
    s->progress.applied_cuts[25] = 2;  // cover cuts of the second kind
    s->progress.applied_cuts[3] = 7;
    s->progress.applied_cuts[16] = 1;
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DISJCUTS, 1), 0);
    entry.mir = 2;
    bc_print_applied_cuts(raw_env(), s, &entry);
    EXPECT_EQ(results_,
              "\nClique cuts applied:  7\nCover cuts applied:  2\nMixed integer rounding cuts applied:  0\n"
              "Disjunctive cuts applied:  0\nCone linearizations applied:  0\nLazy constraints applied:  1\n");
}

TEST_F(SearchBody, RestartNodeLimitsAndSettings) {
    struct tcase {
        const char* name;
        bool incumbent;
        std::int64_t nodes;
        std::int64_t user_2116;  // 0: automatic
        int restarts_before;
        std::int64_t limit;
    };
    const tcase cases[] = {
        {"incumbent: times 20", true, 10000, 0, 0, 100 * 20},
        {"no incumbent: times 2", false, 10000, 0, 0, 100 * 2},
        {"lowered to 1.2 times the pass's nodes", true, 50, 0, 0, 60},
        {"second restart: no further limit", true, 10000, 0, 1, -1},
        {"given by the user: none", true, 10000, 100, 0, -1},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.name);
        ZLMsetdefaults(env_);
        restart_road road{};
        bc_restart_road_entry(raw_env(), &road);
        road.restarts = c.restarts_before;
        road.entry_2116 = c.user_2116;
        road.entry_2144 = 1;
        ASSERT_EQ(param_set_long(raw_env(), 2116, 100), 0);
        restart_figures f{};
        f.nodes = c.nodes;
        f.has_incumbent = c.incumbent;
        f.incumbent = c.incumbent ? 10 : 1e75;
        f.root_bound = 0;
        f.best_bound = 5;
        bc_restart_plan(raw_env(), &road, &f);
        EXPECT_EQ(road.restart_node_limit, c.limit);
        EXPECT_EQ(road.restarts, c.restarts_before + 1);
        EXPECT_EQ(road.do_tree, 0);
        EXPECT_EQ(param_int(raw_env(), ZLM_PARAM_PROBE), c.restarts_before == 0 ? 2 : 3);
        EXPECT_EQ(param_int(raw_env(), ZLM_PARAM_AGGCUTLIM), 10);
        EXPECT_EQ(param_dbl(raw_env(), 2147), 5.0);
        EXPECT_EQ(param_int(raw_env(), ZLM_PARAM_STARTALG), 2);
    }
    // A user's setting is never overridden; a closed gap asks for no
    // further RINS and a search that left the bound where it was for 2100.
    ZLMsetdefaults(env_);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PROBE, -1), 0);
    restart_road road{};
    bc_restart_road_entry(raw_env(), &road);
    restart_figures f{};
    f.has_incumbent = 1;
    f.incumbent = 7;
    f.root_bound = 7;
    f.best_bound = 7;
    f.nodes = 5;
    bc_restart_plan(raw_env(), &road, &f);
    EXPECT_EQ(param_int(raw_env(), ZLM_PARAM_PROBE), -1);
    EXPECT_EQ(param_long(raw_env(), ZLM_PARAM_RINSHEUR), -2);
    EXPECT_EQ(param_int(raw_env(), 2100), 3);
}

// The restart rules read the column kinds and the equations of the problem
// the pass searched. Left at 0, one general integer among eight columns was
// taken for a binary, and a restart with a fifth of the gap closed repeated
// presolve with kind 1 where it keeps kind 3; and a problem of general
// integers under equations alone never met its rule (kind 1).
TEST_F(SearchBody, RestartRulesWeighTheColumnKindsAndEquationsOfTheSearch) {
    struct tcase {
        const char* name;
        std::string types;  // one column each, all in every row
        std::string senses;
        int general, binaries, equalities;
        int mode;  // represolve kind the restart asks for
    };
    const tcase cases[] = {
        {"one binary among eight columns", "BCCCCCCC", "L", 0, 1, 0, 1},
        {"one general integer among eight columns", "ICCCCCCC", "L", 1, 0, 0, 3},
        {"general integers under equations", "IIII", "EE", 4, 0, 2, 1},
        {"general integers under an equation and an inequality", "IIII", "EL", 4, 0, 1, 3},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.name);
        ZLMsetdefaults(env_);
        int status = 0;
        ZLMLPptr lp = ZLMcreateprob(env_, &status, "restart");
        ASSERT_EQ(status, 0);
        const int n = static_cast<int>(c.types.size()), m = static_cast<int>(c.senses.size());
        const std::vector<double> cost(n, 1.0), lb(n, 0.0), ub(n, 4.0), rhs(m, 2.0), ones(n * m, 1.0);
        ASSERT_EQ(ZLMnewcols(env_, lp, n, cost.data(), lb.data(), ub.data(), c.types.c_str(), nullptr), 0);
        std::vector<int> beg(m), ind;
        for (int i = 0; i < m; ++i) {
            beg[i] = i * n;
            for (int j = 0; j < n; ++j) ind.push_back(j);
        }
        ASSERT_EQ(ZLMaddrows(env_, lp, 0, m, n * m, rhs.data(), c.senses.c_str(), beg.data(), ind.data(),
                             ones.data(), nullptr, nullptr),
                  0);
        zlmlp* p = reinterpret_cast<zlmlp*>(lp);
        ASSERT_EQ(mip_ext_create(raw_env(), p), 0);
        ASSERT_EQ(bc_state_create(raw_env(), p, 0, 1, nullptr), 0);
        mip_solve_state* s = p->mip->solve_state;
        ASSERT_EQ(bc_row_classes_build(raw_env(), p, s), 0);
        restart_figures f{};
        bc_restart_figures(raw_env(), p, s, &f);
        EXPECT_EQ(f.general, c.general);
        EXPECT_EQ(f.binaries, c.binaries);
        EXPECT_EQ(f.equality_rows, c.equalities);
        EXPECT_EQ(f.columns, n);
        EXPECT_EQ(f.rows, m);
        // A pass of ten nodes that closed a tenth of its gap.
        f.nodes = 10;
        f.has_incumbent = 1;
        f.incumbent = 10;
        f.root_bound = 0;
        f.best_bound = 1;
        restart_road road{};
        bc_restart_road_entry(raw_env(), &road);
        road.entry_2144 = 1;
        road.entry_cutpass = -1;
        bc_restart_plan(raw_env(), &road, &f);
        EXPECT_EQ(road.represolve_mode, c.mode);
        ZLMfreeprob(env_, &lp);
    }
}

// A restart changes a setting only where the user left it at its default,
// judged by the value at the body's entry: a value an earlier restart of the
// same call set is no user's. Judged by the value in force, the second
// restart left probing at the first one's 2, and the rule for general
// integers under equations never set hidden 2141 to 3 over the 2 the plan
// had just set, so the first restart's rule for hidden 2157 (which waits
// for 2141 below 3) held on such problems too.
restart_figures ten_nodes_with_incumbent_10(double best_bound) {
    restart_figures f{};
    f.nodes = 10;
    f.has_incumbent = 1;
    f.incumbent = 10;
    f.root_bound = 0;
    f.best_bound = best_bound;
    return f;
}

TEST_F(SearchBody, ALaterRestartMovesOnWhatAnEarlierOneSet) {
    restart_road road{};
    bc_restart_road_entry(raw_env(), &road);
    const restart_figures f = ten_nodes_with_incumbent_10(9);
    bc_restart_plan(raw_env(), &road, &f);
    EXPECT_EQ(param_int(raw_env(), ZLM_PARAM_PROBE), 2);
    bc_restart_plan(raw_env(), &road, &f);
    EXPECT_EQ(param_int(raw_env(), ZLM_PARAM_PROBE), 3);

    struct tcase {
        const char* name;
        int user_2141;  // -1: left at its default
        std::int64_t root_nonzeros;
        int expect_2141, expect_2157;
    };
    const tcase cases[] = {
        {"default: 3, and no 2157 rule", -1, 1000, 3, 0},
        {"the user's 1 stands, and so the 2157 rule holds", 1, 1000, 1, 3},
        {"the user's 1 stands; a large root keeps 2157", 1, 400000, 1, 0},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.name);
        ZLMsetdefaults(env_);
        if (c.user_2141 >= 0) {
            ASSERT_EQ(param_set_int(raw_env(), 2141, c.user_2141), 0);
        }
        restart_road r{};
        bc_restart_road_entry(raw_env(), &r);
        // General integers under equations, a tenth of the gap closed.
        restart_figures g = ten_nodes_with_incumbent_10(1);
        g.integers = g.general = 4;
        g.columns = 4;
        g.rows = g.equality_rows = 2;
        g.root_nonzeros = c.root_nonzeros;
        bc_restart_plan(raw_env(), &r, &g);
        EXPECT_EQ(r.represolve_mode, 1);
        EXPECT_EQ(param_int(raw_env(), 2141), c.expect_2141);
        EXPECT_EQ(param_int(raw_env(), 2157), c.expect_2157);
    }
}

TEST_F(SearchBody, FinalStatusMapWithoutIncumbent) {
    make_integer();
    const std::pair<int, int> cases[] = {{106, 106}, {1123, 108}, {110, 110}, {1106, 114}, {117, 117},
                                         {1124, 132}, {204, 204},  {1117, 103}, {1118, 118}};
    for (const auto& [in, mip] : cases) {
        raw()->status = 0;
        EXPECT_EQ(pre_mip_final_status(raw_env(), raw(), in), 0) << in;
        EXPECT_EQ(raw()->status, mip) << in;
    }
    // Infeasible or unbounded: only a column that improves towards an
    // infinite bound leaves the doubt.
    EXPECT_EQ(pre_mip_final_status(raw_env(), raw(), 1101), 0);
    EXPECT_EQ(raw()->status, ZLMMIP_INFEASIBLE);
    const int j = 2;
    const double big = 1e20;
    ASSERT_EQ(ZLMchgbds(env_, lp_, 1, &j, "U", &big), 0);
    ASSERT_EQ(ZLMchgobjsen(env_, lp_, ZLM_MAX), 0);
    ASSERT_EQ(chg_flush(raw_env(), raw()), 0);
    EXPECT_EQ(pre_mip_final_status(raw_env(), raw(), 1101), 0);
    EXPECT_EQ(raw()->status, ZLMMIP_INForUNBD);
    raw()->status = 0;
    EXPECT_EQ(pre_mip_final_status(raw_env(), raw(), ZLMERR_NO_MEMORY), ZLMERR_NO_MEMORY);
    EXPECT_EQ(raw()->status, 0);
}

TEST_F(SearchBody, PolishingAbsorbsAStopOnlyWhenItFollows) {
    make_integer();
    EXPECT_EQ(bc_polish_absorbs_stop(raw_env(), raw(), 105, 1e75, 1e75), 105);
    EXPECT_EQ(bc_polish_absorbs_stop(raw_env(), raw(), ZLMMIP_OPTIMAL, 1e75, 1e75), ZLMMIP_OPTIMAL);
    ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_TILIM, 100), 0);
    EXPECT_EQ(bc_polish_absorbs_stop(raw_env(), raw(), 107, 50, 1e75), 0);  // polishing after 50 s
    EXPECT_EQ(raw()->status, 107);
    EXPECT_EQ(bc_polish_absorbs_stop(raw_env(), raw(), 108, 1e75, 1e75), 108);
    ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_POLISHTIME, 5), 0);
    EXPECT_EQ(bc_polish_absorbs_stop(raw_env(), raw(), 204, 1e75, 1e75), 0);
    EXPECT_EQ(raw()->status, 204);
}

TEST_F(SearchBody, DisplaysHeldQuietInNestedPairs) {
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SIMDISPLAY, 2), 0);
    int outer[5], inner[5];
    bc_display_silence(raw_env(), outer);
    EXPECT_EQ(param_int(raw_env(), ZLM_PARAM_SIMDISPLAY), 0);
    EXPECT_EQ(raw_env()->mip_display_save[1], 2);
    bc_display_restore(raw_env(), outer);  // before a nested optimization
    bc_display_silence(raw_env(), inner);
    EXPECT_EQ(raw_env()->mip_display_save[1], 2);
    bc_display_restore(raw_env(), inner);
    bc_display_silence(raw_env(), outer);
    bc_display_restore(raw_env(), outer);
    EXPECT_EQ(param_int(raw_env(), ZLM_PARAM_SIMDISPLAY), 2);
}

TEST_F(SearchBody, GeneratedOrderLivesForOneCall) {
    make_integer();
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIPORDTYPE, 1), 0);
    ASSERT_EQ(chg_flush(raw_env(), raw()), 0);
    int made = 0;
    ASSERT_EQ(bc_order_from_type(raw_env(), raw(), &made), 0);
    EXPECT_EQ(made, 1);
    ASSERT_NE(mip_order_of(raw()), nullptr);
    EXPECT_EQ(mip_order_of(raw())->count, 2);
    // An order already there is kept.
    EXPECT_EQ(bc_order_from_type(raw_env(), raw(), &made), 0);
    EXPECT_EQ(made, 0);
    mip_order_free(raw_env(), &raw()->mip->order);
    // The search makes its own order and drops it when it returns.
    EXPECT_EQ(ZLMmipopt(env_, lp_), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL);
    EXPECT_EQ(mip_order_of(raw()), nullptr);
}

TEST_F(SearchBody, PassesEndingInARepeatedPresolveOrARestart) {
    make_integer();
    struct tcase {
        const char* name;
        bc_pass_seam pass;
        bool message;
    };
    const tcase cases[] = {
        {"root asks for a repeated presolve",
         [](zlmenv*, zlmlp*, int, restart_figures* f) {
             f->repeat_presolve = 1;
             return 0;
         },
         true},
        {"tree search asks for a restart",
         [](zlmenv*, zlmlp*, int, restart_figures* f) {
             f->nodes = 3;
             return 201;
         },
         false},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.name);
        bc_test_pass = c.pass;
        results_.clear();
        const auto before = all_params(env_);
        EXPECT_EQ(ZLMmipopt(env_, lp_), ZLMERR_UNSUPPORTED_OPERATION);
        EXPECT_EQ(all_params(env_), before);
        EXPECT_EQ(results_.find("\nRepeating presolve.\n") != std::string::npos, c.message) << results_;
        EXPECT_EQ(ZLMgetstat(env_, lp_), 0);
        EXPECT_NE(results_.find("Total (root+branch&cut) = "), std::string::npos);
    }
    // Nothing on the results channel at MIP display 0.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIPDISPLAY, 0), 0);
    results_.clear();
    EXPECT_EQ(ZLMmipopt(env_, lp_), ZLMERR_UNSUPPORTED_OPERATION);
    EXPECT_EQ(results_, "");
}

TEST_F(SearchBody, AMoreIntenseRunStartsAfresh) {
    make_integer();
    const int j = 1;
    const double v = 2.5;
    ASSERT_EQ(ZLMchgbds(env_, lp_, 1, &j, "B", &v), 0);
    EXPECT_EQ(ZLMmipopt(env_, lp_), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_INFEASIBLE);
    warnings_.clear();
    EXPECT_EQ(ZLMmipopt(env_, lp_), 0);  // the stored outcome, no new check
    EXPECT_EQ(warnings_, "");
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SOLNPOOLINTENSITY, 3), 0);
    EXPECT_EQ(ZLMmipopt(env_, lp_), 0);
    EXPECT_NE(warnings_.find("Bound infeasibility"), std::string::npos);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_INFEASIBLE);
}

int g_probe_seen = 0;

TEST_F(SearchBody, AResumedSearchTakesOverItsPassSettings) {
    mip_solve_state* s = make_state();
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PROBE, 3), 0);
    bc_store_pass_settings(raw_env(), s);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PROBE, 0), 0);
    s->summary.restarts = 1;
    s->summary.search_mode = 2;
    bc_test_pass = [](zlmenv* e, zlmlp*, int, restart_figures*) {
        g_probe_seen = param_int(e, ZLM_PARAM_PROBE);
        return ZLMERR_UNSUPPORTED_OPERATION;
    };
    EXPECT_EQ(ZLMmipopt(env_, lp_), ZLMERR_UNSUPPORTED_OPERATION);
    EXPECT_EQ(g_probe_seen, 3);
    EXPECT_EQ(param_int(raw_env(), ZLM_PARAM_PROBE), 0);
    // A user's own value stands.
    ASSERT_EQ(bc_state_create(raw_env(), raw(), 0, 0, nullptr), 0);
    s = raw()->mip->solve_state;
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PROBE, 3), 0);
    bc_store_pass_settings(raw_env(), s);
    s->summary.restarts = 1;
    s->summary.search_mode = 2;
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PROBE, -1), 0);
    EXPECT_EQ(ZLMmipopt(env_, lp_), ZLMERR_UNSUPPORTED_OPERATION);
    EXPECT_EQ(g_probe_seen, -1);
}

TEST_F(SearchBody, InternalStatusesNeverReachTheCaller) {
    make_integer();
    struct tcase {
        const char* name;
        bc_pass_seam pass;
        int status;
        int mip;
    };
    const tcase cases[] = {
        {"a stopped thread team ends as an abort", [](zlmenv*, zlmlp*, int, restart_figures*) { return 9034; }, 0, 114},
        {"an iteration limit without incumbent", [](zlmenv*, zlmlp*, int, restart_figures*) { return 204; }, 0, 204},
        {"a node limit", [](zlmenv*, zlmlp*, int, restart_figures*) { return 106; }, 0, 106},
        {"a search without incumbent", [](zlmenv*, zlmlp*, int, restart_figures*) { return 0; }, 0, 103},
        {"node memory exhausted",
         [](zlmenv*, zlmlp* lp, int, restart_figures*) {
             lp->mip->solve_state->progress.nodes = 5;
             return 9012;
         },
         ZLMERR_NO_MEMORY, 117},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.name);
        bc_test_pass = c.pass;
        errors_.clear();
        raw()->status = 0;
        if (raw()->mip != nullptr) bc_state_free(raw_env(), raw());
        EXPECT_EQ(ZLMmipopt(env_, lp_), c.status);
        EXPECT_EQ(ZLMgetstat(env_, lp_), c.mip);
    }
    EXPECT_NE(errors_.find("\nConsider using ZELMO node files to reduce memory usage.\n"), std::string::npos);
}


// The bound a restart leaves, as a row over the objective: columns it
// leaves no room close in, on the objective grid where there is one; a
// column with infinite room on the objective's side, or a bound with room to
// spare, changes nothing.
TEST_F(SearchBody, ARestartsBoundClosesInTheColumnsItLeavesNoRoom) {
    const double inf = 1e20;
    const struct {
        const char* name;
        std::string types;
        std::vector<double> cost, lb, ub;
        double step, bound;
        std::vector<double> expect_lb, expect_ub;
    } cases[] = {
        {"fourteen of fourteen bins", "BBBB", {1, 1, 1, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}, 1, 3.2, {1, 1, 1, 1},
         {1, 1, 1, 1}},
        {"a bin to spare", "BBBBB", {1, 1, 1, 1, 1}, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}, 1, 3.2, {0, 0, 0, 0, 0},
         {1, 1, 1, 1, 1}},
        {"the grid's step, not the bound", "CC", {1, 1}, {0, 0}, {1, 1}, 1, 1.2, {1, 1}, {1, 1}},
        {"the bound without a grid", "CC", {1, 1}, {0, 0}, {1, 1}, 0, 1.2, {0.2, 0.2}, {1, 1}},
        {"continuous share", "CBB", {2, 1, 1}, {0, 0, 0}, {5, 1, 1}, 0, 7.5, {2.75, 0, 0}, {5, 1, 1}},
        {"negative cost lowers the upper bound", "CBB", {-1, 1, 1}, {0, 0, 0}, {4, 1, 1}, 0, 1.5, {0, 1, 1},
         {0.5, 1, 1}},
        {"infinite room", "CB", {1, 1}, {0, 0}, {inf, 1}, 0, 50, {0, 0}, {inf, 1}},
        {"no bound", "BB", {1, 1}, {0, 0}, {1, 1}, 1, -1e75, {0, 0}, {1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = static_cast<int>(c.types.size());
        int status = -1;
        ZLMLPptr lp = ZLMcreateprob(env_, &status, "bound");
        ASSERT_EQ(status, 0);
        ASSERT_EQ(ZLMnewcols(env_, lp, n, c.cost.data(), c.lb.data(), c.ub.data(), c.types.data(), nullptr), 0);
        auto* p = reinterpret_cast<zlmlp*>(lp);
        ASSERT_EQ(chg_flush(raw_env(), p), 0);
        incumbent_store* store = nullptr;
        ASSERT_EQ(inc_store_create(raw_env(), p, &store), 0);
        inc_set_objective_grid(store, c.step, 0);
        std::vector<double> lb = c.lb, ub = c.ub;
        mip_solve_state state{};
        state.global_lb = lb.data();
        state.global_ub = ub.data();
        state.global_count = n;
        state.incumbents = store;
        bc_bound_objective_from_below(raw_env(), p, &state, c.bound);
        for (int j = 0; j < n; ++j) {
            EXPECT_NEAR(lb[j], c.expect_lb[j], 1e-5) << j;
            EXPECT_NEAR(ub[j], c.expect_ub[j], 1e-5) << j;
        }
        inc_store_free(raw_env(), &store);
        ZLMfreeprob(env_, &lp);
    }
}

// A first pass that may restart runs its heuristics on a quarter of their
// tick base, unless the user set the base; a search that may not restart
// keeps the base whole, and the user's value reads as before afterwards.
// The heuristics' routines are stood in for and read the base they run
// under.
TEST(SearchBodyPasses, AFirstPassThatMayRestartQuartersTheHeuristicsBase) {
    constexpr int kBudgetBase = 2144, kRestartNodeLimit = 2116;
    static std::vector<double> seen;
    struct override_guard {
        ~override_guard() { heur_routine_override = nullptr; }
    } guard;
    heur_routine_override = [](zlmenv* env, int, int* found, double* objective) {
        if (env->submip_depth == 0) seen.push_back(param_dbl(env, kBudgetBase));
        *found = 0;
        *objective = 1e75;
        return 0;
    };
    const struct {
        const char* name;
        double user_base;        // 0: left at its default
        long long restart_limit; // hidden 2116; -1 allows no restart
        double expected;
    } cases[] = {
        {"default base, restarts allowed", 0, 0, 0.25},
        {"the user's base stands", 0.5, 0, 0.5},
        {"no restart allowed", 0, -1, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int status = 0;
        ZLMENVptr env = ZLMopenZELMO(&status);
        ASSERT_NE(env, nullptr);
        ZLMLPptr lp = ZLMcreateprob(env, &status, "knapsack");
        ASSERT_NE(lp, nullptr);
        // max sum v x, sum w x <= 27 over 12 binaries and a thirteenth fixed
        // at 1 by its bounds, which presolve takes out: the search works on
        // a reduced problem, the one a restart can presolve again.
        const std::vector<double> v = {12, 17, 9, 11, 7, 15, 8, 13, 6, 10, 14, 5.001, 3};
        const std::vector<double> w = {5, 7, 4, 5, 3, 7, 4, 6, 3, 5, 6, 2, 1};
        const int n = static_cast<int>(v.size());
        std::vector<double> lb(n, 0), ub(n, 1);
        lb[n - 1] = 1;
        ASSERT_EQ(ZLMnewcols(env, lp, n, v.data(), lb.data(), ub.data(), std::string(n, 'B').c_str(), nullptr), 0);
        std::vector<int> ind(n);
        for (int j = 0; j < n; ++j) ind[j] = j;
        const double rhs = 27;
        const char sense = 'L';
        const int beg = 0;
        ASSERT_EQ(ZLMaddrows(env, lp, 0, 1, n, &rhs, &sense, &beg, ind.data(), w.data(), nullptr, nullptr), 0);
        ASSERT_EQ(ZLMchgobjsen(env, lp, ZLM_MAX), 0);
        ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_THREADS, 1), 0);
        ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 0), 0);
        if (c.user_base != 0) {
            ASSERT_EQ(ZLMsetdblparam(env, kBudgetBase, c.user_base), 0);
        }
        ASSERT_EQ(ZLMsetlongparam(env, kRestartNodeLimit, c.restart_limit), 0);
        seen.clear();
        EXPECT_EQ(ZLMmipopt(env, lp), 0);
        EXPECT_EQ(ZLMgetstat(env, lp), ZLMMIP_OPTIMAL);
        double z = 0;
        EXPECT_EQ(ZLMgetobjval(env, lp, &z), 0);
        EXPECT_NEAR(z, 64.001, 1e-6);
        ASSERT_FALSE(seen.empty());
        for (double b : seen) EXPECT_EQ(b, c.expected);
        double after = 0;
        ASSERT_EQ(ZLMgetdblparam(env, kBudgetBase, &after), 0);
        EXPECT_EQ(after, c.user_base != 0 ? c.user_base : 1.0);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
}

}  // namespace
}  // namespace zelmo::miptest
