// The root of the search through the MIP optimizer: the outcomes the root
// relaxation decides, the banner, the forced members of special ordered
// sets, the root limits, and the cut rounds ending on a node limit of 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "mip/benders/benders.hpp"
#include "mip/search/root/root_pass_fixture.hpp"
#include "mip/miplib_search.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/search/search.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "problem/queries.hpp"
#include "env/channel.hpp"
#include "mip/mip.hpp"
#include "mip/mip_records.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/progress.hpp"
#include "runtime/memory.hpp"
#include "mip/search/search_body.hpp"
#include "mip/search/tree_run.hpp"

namespace zelmo::miptest {
namespace {

// Runs the search although node processing may not be linked yet: the
// root decides, a tree that would be needed ends with 1811.
constexpr int kStartPoints = 2148;

class RootSearch : public RootPassTest {
protected:
    void SetUp() override {
        MipTest::SetUp();
        chan_add_func_dest(raw_env(), raw_env()->channel[kChanResults], &results_,
                           [](void* h, const char* t) { static_cast<std::string*>(h)->append(t); });
        bc_test_run_search = 1;
        // The set-up's start points and presolve would decide these tiny
        // problems before the root does.
        ZLMsetintparam(env_, kStartPoints, 0);
        ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0);
        ZLMfreeprob(env_, &lp_);
        int status = 0;
        lp_ = ZLMcreateprob(env_, &status, "root");
    }

    std::string results_;
};

constexpr double kInf = 1e20;

int record_event(ZLMCENVptr, int code, void* handle) {
    static_cast<std::vector<int>*>(handle)->push_back(code);
    return 0;
}

struct root_case {
    const char* name;
    std::vector<double> obj, lb, ub;
    const char* ctype;
    std::vector<std::vector<double>> rows;
    const char* sense;
    std::vector<double> rhs;
    int status;  // ZLMgetstat after ZLMmipopt returned 0
};

// The root relaxation alone decides these problems.
TEST_F(RootSearch, RootRelaxationDecidesTheProblem) {
    const root_case cases[] = {
        {"infeasible root", {1, 1}, {0, 0}, {1, 1}, "BB", {{1, 1}}, "G", {3}, ZLMMIP_INFEASIBLE},
        {"unbounded root", {-1, 0}, {0, 0}, {kInf, 1}, "IB", {{1, -1}}, "G", {0}, ZLMMIP_UNBOUNDED},
        {"integral root", {1, 2}, {0, 0}, {1, 1}, "BB", {{1, 1}}, "G", {1}, ZLMMIP_OPTIMAL},
        {"integral general integers", {2, 3}, {0, 0}, {10, 10}, "II", {{1, 0}, {0, 1}}, "GG", {2, 3},
         ZLMMIP_OPTIMAL},
    };
    // Presolve off: it would decide some of them before the root.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
    for (const root_case& c : cases) {
        SCOPED_TRACE(c.name);
        ZLMfreeprob(env_, &lp_);
        int status = 0;
        lp_ = ZLMcreateprob(env_, &status, "root");
        build(c.obj, c.lb, c.ub, c.ctype, c.rows, c.sense, c.rhs);
        EXPECT_EQ(ZLMmipopt(env_, lp_), 0) << errors_;
        EXPECT_EQ(ZLMgetstat(env_, lp_), c.status);
    }
    // Presolve finds the improving ray first and, without an incumbent,
    // cannot tell unbounded from infeasible.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 1), 0);
    ZLMfreeprob(env_, &lp_);
    int status = 0;
    lp_ = ZLMcreateprob(env_, &status, "root");
    build({-1, 0}, {0, 0}, {kInf, 1}, "IB", {{1, -1}}, "G", {0});
    EXPECT_EQ(ZLMmipopt(env_, lp_), 0) << errors_;
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_INForUNBD);
}

// Lazy constraints on an unbounded root need a basic solution.
TEST_F(RootSearch, LazyConstraintsOnAnUnboundedRootWithoutBasis) {
    build({-1, 0}, {0, 0}, {kInf, 1}, "IB", {{1, -1}}, "G", {0});
    const double rhs = 100;
    const char sense = 'L';
    const int beg = 0, ind = 1;
    const double val = 1;
    ASSERT_EQ(ZLMaddlazyconstraints(env_, lp_, 1, 1, &rhs, &sense, &beg, &ind, &val, nullptr), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SOLUTIONTYPE, 0), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);  // the root, not presolve, meets the ray
    const int rc = ZLMmipopt(env_, lp_);
    EXPECT_EQ(rc == 0 ? ZLMgetstat(env_, lp_) : rc, ZLMERR_NO_BASIC_SOLN) << errors_;
    EXPECT_NE(errors_.find("\nA basic solution is required to apply lazy constraints to an\nunbounded root problem.\n"),
              std::string::npos)
        << errors_;
}

// An integral root that breaks a lazy row is no solution: the rows join
// the relaxation and the search goes on from there.
TEST_F(RootSearch, AnIntegralRootMeetsItsLazyRowsFirst) {
    struct {
        const char* name;
        int preind;
    } const cases[] = {{"presolve off", 0}, {"presolve on", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZLMfreeprob(env_, &lp_);
        int status = 0;
        lp_ = ZLMcreateprob(env_, &status, "root");
        // min -x - 2y - z on binaries with x + y + z <= 3: the relaxation
        // takes all three. Lazy: x + y <= 1 and y + z <= 1; optimum -2 at
        // y = 1 or at x = z = 1.
        build({-1, -2, -1}, {0, 0, 0}, {1, 1, 1}, "BBB", {{1, 1, 1}}, "L", {3});
        const double rhs[] = {1, 1};
        const char sense[] = {'L', 'L'};
        const int beg[] = {0, 2}, ind[] = {0, 1, 1, 2};
        const double val[] = {1, 1, 1, 1};
        ASSERT_EQ(ZLMaddlazyconstraints(env_, lp_, 2, 4, rhs, sense, beg, ind, val, nullptr), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, c.preind), 0);
        const int rc = ZLMmipopt(env_, lp_);
        ASSERT_EQ(rc, 0) << errors_;
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL);
        double obj = 0;
        EXPECT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
        EXPECT_NEAR(obj, -2.0, 1e-9);
        std::vector<double> x(3);
        ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, 2), 0);
        EXPECT_LE(x[0] + x[1], 1 + 1e-6);
        EXPECT_LE(x[1] + x[2], 1 + 1e-6);
    }
}

// The strong-branching trials at the root fix a column on one side; the
// node must get its own bounds back, also for the simplex's account of
// fixed columns, or the down child inherits the up trial's bound.
TEST_F(RootSearch, BranchingTrialsLeaveTheNodeBoundsAsTheyWere) {
    // min 4x0 + 2x1 + 5x2 - 2x3 + 6x4 with 2x2 + 5x3 - 5x4 <= 12 on
    // integers in [0, 3]: the relaxation has x3 = 2.4; the optimum -4 takes
    // x3 = 2, x4 = 0, on the down side of x3.
    build({4, 2, 5, -2, 6}, {0, 0, 0, 0, 0}, {3, 3, 3, 3, 3}, "IIIII", {{0, 0, 2, 5, -5}}, "L", {12});
    ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_EPGAP, 0.0), 0);
    const int rc = ZLMmipopt(env_, lp_);
    ASSERT_EQ(rc, 0) << errors_;
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL);
    double obj = 0;
    EXPECT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
    EXPECT_NEAR(obj, -4.0, 1e-9);
    std::vector<double> x(5);
    ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, 4), 0);
    EXPECT_LE(2 * x[2] + 5 * x[3] - 5 * x[4], 12 + 1e-6);
}

// Once an incumbent of negative objective exists, node relaxations run
// with a negative objective limit; a node whose relaxation stays below it
// must be solved, not cut off.
TEST_F(RootSearch, ANegativeCutoffCutsOffOnlyWorseNodes) {
    // min -x0 - 3x1 - 5x2 with 4x0 + 3x1 + x2 <= 10 and x0 + 3x1 - 2x2 <= 11
    // on integers in [0, 3]: the first incumbent is -14 (x1 = 3); the
    // optimum -21 (x1 = 2, x2 = 3) lies under the down branch of x1.
    build({-1, -3, -5}, {0, 0, 0}, {3, 3, 3}, "III", {{4, 3, 1}, {1, 3, -2}}, "LL", {10, 11});
    ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_EPGAP, 0.0), 0);
    const int rc = ZLMmipopt(env_, lp_);
    ASSERT_EQ(rc, 0) << errors_;
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL);
    double obj = 0;
    EXPECT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
    EXPECT_NEAR(obj, -21.0, 1e-9);
}

// Root processing of the pass's problem with the first pass's settings
// (or those of a later pass after the given restarts).
int process_root(zlmenv* env, zlmlp* lp, clk_timer* t, int first_pass = 1, int restarts = 0) {
    callback_context ctx{};
    clk_timer_init(t);
    root_pass_args p = first_pass_args(first_pass, restarts);
    const int status = bc_root_process(env, lp, lp, &ctx, t, t, &p);
    bc_cbcontext_release(env, &ctx);
    return status;
}

// The master of a Benders decomposition reports its own unbounded status;
// the record is set on the problem the pass searches.
int benders_copy_pass(zlmenv* env, zlmlp* lp, int, restart_figures*) {
    auto* record = static_cast<benders_record*>(mem_env_calloc(env, 1, sizeof(benders_record)));
    if (record == nullptr) return ZLMERR_NO_MEMORY;
    record->internal = 1;
    bend_free_record(env, &lp->benders);
    lp->benders = record;
    clk_timer t;
    const int status = process_root(env, lp, &t);
    bend_free_record(env, &lp->benders);
    return status;
}

TEST_F(RootSearch, UnboundedBendersMaster) {
    build({-1, 0}, {0, 0}, {kInf, 1}, "IB", {{1, -1}}, "G", {0});
    bc_test_pass = benders_copy_pass;
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);  // the root, not presolve, meets the ray
    ASSERT_EQ(ZLMmipopt(env_, lp_), 0) << errors_;
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_BENDERS_MASTER_UNBOUNDED);
}

TEST_F(RootSearch, BannerAndPricing) {
    // Eleven columns per row: the node relaxations price cheaply.
    std::vector<double> obj(11, 1.0), lb(11, 0.0), ub(11, 1.0);
    build(obj, lb, ub, std::string(11, 'B'), {std::vector<double>(11, 1.0)}, "G", {1});
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIPDISPLAY, 3), 0);
    ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL);
    // The automatic thread count: the processors the process may use, up
    // to 32, deterministic when there are several.
    int cores = 0;
    ASSERT_EQ(ZLMgetnumcores(env_, &cores), 0);
    const int threads = std::min(std::max(cores, 1), 32);
    const std::string parallel = threads == 1 ? "Parallel mode: none, using 1 thread.\n"
                                              : "Parallel mode: deterministic, using up to " + std::to_string(threads) +
                                                    " threads.\n";
    for (const char* line : {"MIP emphasis: balance optimality and feasibility.\n",
                             "MIP search method: dynamic search.\n", parallel.c_str(),
                             "Dual steepest-edge pricing selected.\n", "Root relaxation solution time = "})
        EXPECT_NE(results_.find(line), std::string::npos) << line << "\n" << results_;
    int ppri = -1, dpri = -1;
    ZLMgetintparam(env_, ZLM_PARAM_PPRIIND, &ppri);
    ZLMgetintparam(env_, ZLM_PARAM_DPRIIND, &dpri);
    EXPECT_EQ(ppri, 0);  // put back after the run
    EXPECT_EQ(dpri, 0);
}

TEST_F(RootSearch, BannerFollowsTheSettings) {
    struct banner_case {
        int emphasis, search, display;
        const char* present;
        const char* absent;
    } cases[] = {
        {1, 1, 1, "MIP emphasis: integer feasibility.\n", "Root relaxation solution time"},
        {2, 2, 1, "MIP emphasis: optimality.\nMIP search method: dynamic search.\n", "Dual steepest"},
        {3, 1, 2, "MIP emphasis: best bound.\n", "Dual steepest"},
        {4, 1, 2, "MIP emphasis: hidden feasible solutions.\n", "MIP emphasis: balance"},
        {0, 1, 1, "MIP emphasis: balance optimality and feasibility.\nMIP search method: traditional branch-and-cut.\n"
                   "Parallel mode: none, using 1 thread.\n",
         "Root relaxation"},
        {0, 1, 0, "", "MIP emphasis"},
    };
    // One thread: the banner's parallel line does not follow the machine.
    ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1);
    for (const banner_case& c : cases) {
        SCOPED_TRACE(c.present);
        ZLMsetintparam(env_, ZLM_PARAM_MIPEMPHASIS, c.emphasis);
        ZLMsetintparam(env_, ZLM_PARAM_MIPSEARCH, c.search);
        ZLMsetintparam(env_, ZLM_PARAM_MIPDISPLAY, c.display);
        ZLMfreeprob(env_, &lp_);
        int status = 0;
        lp_ = ZLMcreateprob(env_, &status, "root");
        build({1, 2}, {0, 0}, {1, 1}, "BB", {{1, 1}}, "G", {1});
        results_.clear();
        ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
        EXPECT_NE(results_.find(c.present), std::string::npos) << results_;
        EXPECT_EQ(results_.find(c.absent), std::string::npos) << results_;
    }
}

// A fractional root goes on to the tree, which needs node processing.
TEST_F(RootSearch, FractionalRootGoesToTheTree) {
    // The third cost keeps the objective off a coarse grid, on which the
    // incumbent 2 would cut off the root's bound of 1.5.
    build({1, 1, 1.001}, {0, 0, 0}, {1, 1, 1}, "BBB", {{2, 2, 2}}, "G", {3});
    std::vector<int> events;
    ASSERT_EQ(ZLMsetprofcallbackfunc(env_, record_event, &events), 0);
    // One thread: with more, an auxiliary root search closes the tree first.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1), 0);
    // A cover, clique, Gomory, MIR or zero-half cut would make the root
    // integral.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_COVERS, -1), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_CLIQUES, -1), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_FRACCUTS, -1), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_LANDPCUTS, -1), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_FLOWCOVERS, -1), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIRCUTS, -1), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_ZEROHALFCUTS, -1), 0);
    // So would the root's reduced-cost tightening (hidden 2091): the row's
    // dual prices a positive slack at the incumbent's value 2, which forces
    // the row to equality and leaves no integer point below 2.
    ASSERT_EQ(ZLMsetintparam(env_, 2091, 0), 0);
    // And so would the root's probing: x0 = 0 forces x1 = x2 = 1, whose
    // objective of 2.001 no point below the incumbent reaches, so x0 = 1,
    // and likewise x1 = 1.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PROBE, -1), 0);
    const int rc = ZLMmipopt(env_, lp_);
    // The tree search is framed by its two profiling events.
    std::vector<int> tree;
    for (int e : events)
        if (e == 12 || e == 13) tree.push_back(e);
    EXPECT_EQ(tree, (std::vector<int>{12, 13}));
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL);
    double obj = 0;
    EXPECT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
    EXPECT_DOUBLE_EQ(obj, 2.0);
}

// Hidden 2133, the MIP iteration limit, below 1: no relaxation is solved.
TEST_F(RootSearch, IterationLimitBelowOneSolvesNothing) {
    build({1, 2}, {0, 0}, {1, 1}, "BB", {{1, 1}}, "G", {1});
    ASSERT_EQ(ZLMsetlongparam(env_, 2133, 0), 0);
    // The root tasks would find an incumbent without a relaxation, and the
    // status would be the limit's feasible form.
    ASSERT_EQ(ZLMsetintparam(env_, 2149, -1), 0);
    ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), 204);
}

// Forced members of a set fix the others, or make the sets infeasible.
TEST(RootSosFixing, ForcedMembers) {
    struct sos_case {
        const char* name;
        char type;
        std::vector<double> lb;
        int status;
        std::vector<double> ub_after;
    } cases[] = {
        {"sos2 at 2 and 4", '2', {0, 1, 0, 1, 0}, ZLMMIP_INFEASIBLE, {}},
        {"sos2 at 2 and 3", '2', {0, 1, 1, 0, 0}, 0, {0, 9, 9, 0, 0}},
        {"sos2 one at 3", '2', {0, 0, 1, 0, 0}, 0, {0, 9, 9, 9, 0}},
        {"sos2 three forced", '2', {1, 1, 1, 0, 0}, ZLMMIP_INFEASIBLE, {}},
        {"sos1 one", '1', {0, 0, 0, 2, 0}, 0, {0, 0, 0, 9, 0}},
        {"sos1 two", '1', {1, 0, 0, 2, 0}, ZLMMIP_INFEASIBLE, {}},
        {"sos1 below the tolerance", '1', {1e-11, 0, 0, 0, 0}, 0, {9, 9, 9, 9, 9}},
        {"none forced", '2', {0, 0, 0, 0, 0}, 0, {9, 9, 9, 9, 9}},
    };
    for (const sos_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> lb = c.lb, ub(5, 9.0);
        char type = c.type;
        std::int64_t begin[] = {0, 5};
        std::int32_t index[] = {0, 1, 2, 3, 4};
        sos_data sos{1, &type, begin, index, nullptr, nullptr};
        EXPECT_EQ(bc_root_sos_fixing(nullptr, &sos, 0, lb.data(), ub.data()), c.status);
        if (c.status == 0) {
            EXPECT_EQ(ub, c.ub_after);
        }
    }
}

// Each pass's root adds its statistics record to the user's problem; only
// the first pass of an optimization drops the records of an earlier one.
// A pass after a presolve from scratch counts its restarts from 0 again
// but belongs to the same search. Each step leaves the state without a
// record, as a pass on a newer problem finds it (the list owns them).
std::vector<int> g_record_counts;
int statistics_pass(zlmenv* env, zlmlp* lp, int, restart_figures*) {
    const struct {
        int first_pass, restarts;
    } steps[] = {{1, 0}, {0, 1}, {0, 0}, {0, 2}, {1, 0}};
    for (const auto& step : steps) {
        if (lp->mip->solve_state != nullptr) lp->mip->solve_state->stats = nullptr;
        clk_timer t;
        if (int status = process_root(env, lp, &t, step.first_pass, step.restarts); status != 0) return status;
        g_record_counts.push_back(mipprog_stats_list_count(lp->search_stats));
    }
    return 0;
}

TEST_F(RootSearch, OnlyAFirstPassBeginsANewStatisticsSequence) {
    build({1, 1, 1.001}, {0, 0, 0}, {1, 1, 1}, "BBB", {{2, 2, 2}}, "G", {3});
    g_record_counts.clear();
    bc_test_pass = statistics_pass;
    ASSERT_EQ(ZLMmipopt(env_, lp_), 0) << errors_;
    EXPECT_EQ(g_record_counts, (std::vector<int>{1, 2, 3, 4, 1}));
}

// The solution limit's count at a root: a fresh root counts on from what
// the set-up counted (its starts and trivial points), a resumed one (the
// state has done its root) begins the count afresh, so that each call that
// goes on with the tree may find as many solutions as the limit allows.
std::vector<std::int64_t> g_update_counts;
int update_count_pass(zlmenv* env, zlmlp* lp, int, restart_figures*) {
    if (int status = bc_state_create(env, lp, 0, 1, nullptr); status != 0) return status;
    inc_set_update_count(lp->mip->solve_state->incumbents, 3);
    clk_timer t;
    if (int status = process_root(env, lp, &t); status != 0) return status;
    mip_solve_state* s = lp->mip->solve_state;
    g_update_counts.push_back(inc_get_update_count(s->incumbents));
    g_update_counts.push_back(s->root_fractional >= 0 ? 1 : 0);
    inc_set_update_count(s->incumbents, 4);
    callback_context ctx{};
    clk_timer_init(&t);
    root_pass_args p = first_pass_args(0, 0);
    p.resume = 1;
    const int status = bc_root_process(env, lp, lp, &ctx, &t, &t, &p);
    bc_cbcontext_release(env, &ctx);
    g_update_counts.push_back(inc_get_update_count(lp->mip->solve_state->incumbents));
    return status;
}

TEST_F(RootSearch, AResumedRootCountsItsSolutionsAfresh) {
    build({1, 1, 1.001}, {0, 0, 0}, {1, 1, 1}, "BBB", {{2, 2, 2}}, "G", {3});
    // Nothing at the root finds a point: the counts are the ones set.
    ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_HEURFREQ, -1), 0);
    g_update_counts.clear();
    bc_test_pass = update_count_pass;
    ASSERT_EQ(ZLMmipopt(env_, lp_), 0) << errors_;
    // Fresh root: 3 kept; the root done; resumed root: 4 reset to 0.
    EXPECT_EQ(g_update_counts, (std::vector<std::int64_t>{3, 1, 0}));
}

// The cut rounds at the root with a node limit of 0 end the search at the
// root: 106 without an incumbent, 105 with one.
int root_loop_pass(zlmenv* env, zlmlp* lp, int, restart_figures*) {
    clk_timer t;
    if (int status = process_root(env, lp, &t); status != 0) return status;
    mip_solve_state* s = lp->mip->solve_state;
    lp->mip->controls->s.node_limit = 0;
    int fixed = 0, sym = 0;
    return bc_root_loop(env, lp, lp, nullptr, nullptr, 0, &t, &s->pending_node, &fixed, &sym);
}

TEST_F(RootSearch, NodeLimitZeroEndsTheCutRounds) {
    // A fractional root: x0 + x1 + x2 = 1.5 over binaries.
    // The third cost keeps the objective off a coarse grid, on which the
    // incumbent 2 would cut off the root's bound of 1.5.
    build({1, 1, 1.001}, {0, 0, 0}, {1, 1, 1}, "BBB", {{2, 2, 2}}, "G", {3});
    std::vector<int> events;
    ASSERT_EQ(ZLMsetprofcallbackfunc(env_, record_event, &events), 0);
    bc_test_pass = root_loop_pass;
    // No heuristic gives the root an incumbent, and no cover, clique,
    // Gomory, MIR or zero-half cut makes it integral.
    ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_HEURFREQ, -1), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_COVERS, -1), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_CLIQUES, -1), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_FRACCUTS, -1), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_LANDPCUTS, -1), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_FLOWCOVERS, -1), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIRCUTS, -1), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_ZEROHALFCUTS, -1), 0);
    ASSERT_EQ(ZLMmipopt(env_, lp_), 0) << errors_;
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_NODE_LIM_INFEAS);
    std::vector<int> loop;
    for (int e : events)
        if (e == 14 || e == 15) loop.push_back(e);
    EXPECT_EQ(loop, (std::vector<int>{14, 15}));
}

// What the root loop leaves the tree: every cut row still in the root
// relaxation binds (no basic slack), the shared list names exactly the
// LP's cut rows, and the rows that stopped binding wait in the purged-cut
// pool for the nodes to separate.
struct purge_seen {
    int cut_rows = -1, list_rows = -1, basic_cut_rows = -1, purged = -1;
};
purge_seen g_purge_seen;

int purge_pass(zlmenv* env, zlmlp* lp, int, restart_figures*) {
    clk_timer t;
    if (int status = process_root(env, lp, &t); status != 0) return status;
    mip_solve_state* s = lp->mip->solve_state;
    lp->mip->controls->s.node_limit = 0;
    int fixed = 0, sym = 0;
    const int status = bc_root_loop(env, lp, lp, nullptr, nullptr, 0, &t, &s->pending_node, &fixed, &sym);
    zlmlp* nlp = lp->copy2;
    const int base = node_base_rows(s, lp), m = nlp->data->nrows;
    std::vector<int> cstat(static_cast<std::size_t>(nlp->data->ncols)), rstat(static_cast<std::size_t>(m));
    purge_seen& seen = g_purge_seen;
    seen.cut_rows = m - base;
    seen.list_rows = cpool_list_count(cpool_shared_list(s->cut_set_shared));
    seen.purged = cpool_live_count(s->purged_cuts);
    if (lp_get_base(env, nlp, cstat.data(), rstat.data()) == 0) {
        seen.basic_cut_rows = 0;
        for (int i = base; i < m; ++i) seen.basic_cut_rows += rstat[static_cast<std::size_t>(i)] == ZLM_BASIC ? 1 : 0;
    }
    return status;
}

TEST_F(RootSearch, TheRootPurgesItsCutRowsThatStoppedBinding) {
    const std::string file = miplib_dir() + "khb05250.mps.gz";
    if (!std::ifstream(file).good()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, file.c_str(), nullptr), 0);
    ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env_, ZLM_PARAM_MIPDISPLAY, 0);
    g_purge_seen = purge_seen{};
    bc_test_pass = purge_pass;
    ASSERT_EQ(ZLMmipopt(env_, lp_), 0) << errors_;
    EXPECT_GT(g_purge_seen.cut_rows, 0);
    EXPECT_EQ(g_purge_seen.list_rows, g_purge_seen.cut_rows);
    EXPECT_EQ(g_purge_seen.basic_cut_rows, 0);
    EXPECT_GT(g_purge_seen.purged, 0);
}

// A bound proved outside the cut loop (an auxiliary tree search hands it to
// the summary) above the loop's objective and the partner loop's root asks
// each round to close a tenth of the distance to it: the loop stops sooner,
// at a bound still valid. Without it, or when the partner's root is already
// there, the loop runs exactly as alone.
struct proved_case {
    double proved, partner;
};
struct proved_seen {
    std::int64_t root_lps = -1;
    double objective = 0;
};
proved_case g_proved_case;
proved_seen g_proved_seen;

int proved_bound_pass(zlmenv* env, zlmlp* lp, int, restart_figures*) {
    clk_timer t;
    if (int status = process_root(env, lp, &t); status != 0) return status;
    mip_solve_state* s = lp->mip->solve_state;
    lp->mip->controls->s.node_limit = 0;
    s->summary.best_bound = g_proved_case.proved;
    s->root_values[0] = g_proved_case.partner;
    int fixed = 0, sym = 0;
    const int status = bc_root_loop(env, lp, lp, nullptr, nullptr, 0, &t, &s->pending_node, &fixed, &sym);
    g_proved_seen.root_lps = s->stats != nullptr ? s->stats->root_lp_count : -1;
    g_proved_seen.objective = lp->mip->controls->root_objective;
    return status;
}

TEST_F(RootSearch, ABoundProvedElsewhereAsksEachRoundForATenthOfTheGapLeft) {
    const std::vector<miplib_model> models = miplib_models({"p0201", "fixnet6"});
    if (models.size() < 2) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (const miplib_model& m : models) {
        SCOPED_TRACE(m.name);
        // Alone; the optimum proved elsewhere; the same with the partner's
        // root already at it.
        const proved_case cases[] = {{-1e75, -1e75}, {m.optimum, -1e75}, {m.optimum, m.optimum}};
        std::vector<proved_seen> seen;
        for (const proved_case& c : cases) {
            ZLMfreeprob(env_, &lp_);
            int status = 0;
            lp_ = ZLMcreateprob(env_, &status, "root");
            ASSERT_EQ(ZLMreadcopyprob(env_, lp_, (miplib_dir() + m.name + ".mps.gz").c_str(), nullptr), 0);
            ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1);
            ZLMsetintparam(env_, ZLM_PARAM_MIPDISPLAY, 0);
            ZLMsetlongparam(env_, ZLM_PARAM_HEURFREQ, -1);
            g_proved_case = c;
            g_proved_seen = proved_seen{};
            bc_test_pass = proved_bound_pass;
            ASSERT_EQ(ZLMmipopt(env_, lp_), 0) << errors_;
            seen.push_back(g_proved_seen);
        }
        ASSERT_GT(seen[0].root_lps, 4);
        EXPECT_LT(seen[1].root_lps, seen[0].root_lps);
        EXPECT_LE(seen[1].objective, m.optimum + 1e-6 * std::fabs(m.optimum));
        EXPECT_EQ(seen[2].root_lps, seen[0].root_lps);
        EXPECT_EQ(seen[2].objective, seen[0].objective);
    }
}

// The search statistics keep the bound the root ends with, the one the
// restart checkpoint compares the tree's bound with: below the optimum
// and no lower than the first LP bound of the root.
TEST(RootStatistics, RecordKeepsTheRootBound) {
    const std::vector<miplib_model> models = miplib_models({"p0033", "lseu"});
    if (models.size() < 2) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (const miplib_model& m : models) {
        SCOPED_TRACE(m.name);
        double root = 1e75, first = 1e75;
        const search_run r = solve_search(
            [&](ZLMENVptr env, ZLMLPptr lp) {
                ASSERT_EQ(ZLMreadcopyprob(env, lp, (miplib_dir() + m.name + ".mps.gz").c_str(), nullptr), 0);
            },
            nullptr,
            [&](ZLMENVptr env, ZLMLPptr lp) {
                const zlmlp* raw = reinterpret_cast<const zlmlp*>(lp);
                const mip_search_stats_list* list = raw->search_stats;
                ASSERT_NE(list, nullptr);
                ASSERT_GT(list->count, 0);
                mip_search_stats* first_run = list->runs[0];
                mipprog_stats_bounds(reinterpret_cast<zlmenv*>(env), first_run, &root, nullptr);
                first = first_run->root_lp_first;
            });
        ASSERT_EQ(r.rc, 0);
        EXPECT_LT(root, 1e74);
        EXPECT_LE(root, m.optimum + 1e-6 * std::max(1.0, std::fabs(m.optimum)));
        EXPECT_GE(root, first - 1e-6 * std::max(1.0, std::fabs(first)));
    }
}

}  // namespace
}  // namespace zelmo::miptest
