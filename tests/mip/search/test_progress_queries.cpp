// The MIP progress queries: status combination, relative gap, nodes left,
// node numbering, the node-log banner, the polishing trigger, and the
// problem queries answering for a MIP solve state with an incumbent.
#include <string>
#include <vector>

#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_records.hpp"
#include "mip/mip_fixture.hpp"
#include "mip/pool/pool.hpp"
#include "mip/pool/progress.hpp"
#include "mip/search/progress.hpp"
#include "mip/search/search.hpp"
#include "problem/change_cache.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"

namespace zelmo::miptest {
namespace {

TEST(ProgressQueries, StatusCombinationTable) {
    struct row {
        int a, b, expect;
    };
    // Both argument orders appear because the rule is not symmetric. 102 with 107 gives 102 and
    // 1001 with 1217 gives 1001, so between equals the first one stays. 9012 is the exception
    // among errors and wins from either side. 201 gives way to whatever nonzero status it meets,
    // first or second, and the negative code in the last row keeps its sign.
    const row rows[] = {
        {0, 0, 0},        {0, 102, 102},     {102, 0, 102},    {102, 107, 102},  // first nonzero kept
        {102, 1001, 1001}, {1001, 102, 1001}, {1001, 1217, 1001},               // an error beats a MIP status
        {1001, 9012, 9012}, {9012, 1001, 9012}, {102, 9012, 9012}, {9012, 201, 9012},
        {201, 102, 102},   {201, 1001, 1001}, {102, 201, 102},  {-1001, 102, -1001},  // a restart yields
    };
    for (const row& r : rows) EXPECT_EQ(bc_status_combine(r.a, r.b), r.expect) << r.a << " with " << r.b;
    // The mapping rewrites 1001 alone here; another error such as 1217 must pass through
    // unchanged.
    EXPECT_EQ(bc_status_map_nomem(1001), 9012);
    EXPECT_EQ(bc_status_map_nomem(1217), 1217);
}

TEST(ProgressQueries, RelativeGapTable) {
    struct row {
        int sense;
        double incumbent, bound, expect;
    };
    // The gap is the distance between incumbent and bound relative to the size of the incumbent:
    // 10 against 9 gives 1/10, and -20 against -10 gives 10/20. With a zero incumbent a tiny term
    // in the divisor prevents a division by zero, so a distance of 1 reads as 1e10. The first row
    // has a distance of 1e-8 over 100, which is 1e-10 and passes as zero.
    const row rows[] = {
        {1, 100, 99.99999999, 0.0}, {1, 0, -1, 1e10},  {1, 10, 9, 0.1},
        {-1, 10, 11, 0.1},          {1, 10, 10, 0.0},  {-1, -20, -10, 0.5},
    };
    // The tolerance grows with the expected value: 1e-9 for a gap of zero, but about 10 for the
    // row expecting 1e10, where a fixed 1e-9 would be finer than a double can resolve.
    for (const row& r : rows) EXPECT_NEAR(bc_rel_gap(r.sense, r.incumbent, r.bound), r.expect, 1e-9 * (1 + r.expect));
}

TEST(ProgressQueries, NodeFaultRecord) {
    node_lp_fault f{};
    node_lp_fault_clear(&f);
    EXPECT_FALSE(node_lp_fault_present(&f));
    // The braces above set the detail to 0, so reading -1 proves that the clear wrote it.
    EXPECT_EQ(f.detail, -1);
    // A negative code goes in and its absolute value comes out, so callers can compare against
    // 1001 whatever the sign.
    node_lp_fault_set(&f, -1001, 3);
    EXPECT_EQ(node_lp_fault_code(&f), 1001);
    EXPECT_TRUE(node_lp_fault_is_error(&f));
    node_lp_fault g{};
    node_lp_fault_copy(&g, &f);
    EXPECT_EQ(g.detail, 3);
    node_lp_fault_set(&g, 5, 0);
    EXPECT_FALSE(node_lp_fault_is_error(&g));
    char text[512];
    node_lp_fault_set(&g, 1, 0);
    // The buffer is uninitialised, so the assertion has to end the test on a null result before
    // the next line reads it as a string.
    ASSERT_NE(node_lp_fault_text(nullptr, &g, text), nullptr);
    EXPECT_GT(std::string(text).size(), 0u);
}

class ProgressOnProblem : public MipTest {
protected:
    void SetUp() override {
        MipTest::SetUp();
        zlmenv* e = raw_env();
        // The channels get the addresses of the two member strings, so these must stay in place
        // for as long as anything can still write to the channels.
        chan_add_func_dest(e, e->channel[kChanResults], &results_, &collect);
        chan_add_func_dest(e, e->channel[kChanLog], &log_, &collect);
    }
    // Makes the problem a MIP with a solve state.
    mip_solve_state* state() {
        // Column 0 becomes general integer and column 1 binary. The checks in this helper are
        // EXPECT rather than ASSERT because a fatal assertion can't be used in a function that
        // returns a value.
        const int idx[] = {0, 1};
        const char types[] = {'I', 'B'};
        EXPECT_EQ(ZLMchgctype(env_, lp_, 2, idx, types), 0);
        EXPECT_EQ(chg_flush(raw_env(), raw()), 0);
        // The extension is created only when absent, which lets a test call this helper again on
        // the same problem, as the loop over the dual cases does.
        if (raw()->mip == nullptr) {
            EXPECT_EQ(mip_ext_create(raw_env(), raw()), 0);
        }
        EXPECT_EQ(bc_state_create(raw_env(), raw(), 0, 0, nullptr), 0);
        return raw()->mip->solve_state;
    }
    // Static, so that it can be registered as a plain function; the handle is the string given at
    // registration. Text is appended, so a banner written in several pieces still compares as one
    // string.
    static void collect(void* h, const char* text) { static_cast<std::string*>(h)->append(text); }
    std::string results_, log_;
};

TEST_F(ProgressOnProblem, NodesLeftCountsOpenAndPendingNodes) {
    // Without a state the second argument comes back as the answer.
    EXPECT_EQ(tree_nodes_left(nullptr, 4), 4);
    mip_solve_state* s = state();
    s->stats = nullptr;
    EXPECT_EQ(tree_nodes_left(s, 0), 0);  // no statistics: no open nodes known
    ASSERT_EQ(mipprog_stats_new_run(raw_env(), raw(), s, 1, 1), 0);
    for (int k = 0; k < 5; ++k) mipprog_node_added(raw_env(), s->stats, s, 0);
    // The state's own address stands in for a node, since the count only needs a pointer that is
    // not null. Five added nodes plus this pending one make 6. It is reset afterwards so that
    // later code never follows it as a real node.
    s->pending_node = reinterpret_cast<mip_node*>(s);
    EXPECT_EQ(tree_nodes_left(s, 0), 6);
    s->pending_node = nullptr;
}

TEST_F(ProgressOnProblem, SequenceNumbersAdvanceByTheControlsStep) {
    ASSERT_EQ(mip_ext_create(raw_env(), raw()), 0);
    ASSERT_EQ(mip_controls_create(raw_env(), raw()), 0);
    search_controls* c = raw()->mip->controls;
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(bc_next_seqnum(c), 1);
    EXPECT_EQ(bc_next_seqnum(c), 2);
    // The call returns the current number and then advances it, so the new step shows only in the
    // second result: 3 first, then 3 + 4 = 7.
    c->next_seqnum = 3;
    c->seqnum_step = 4;
    EXPECT_EQ(bc_next_seqnum(c), 3);
    EXPECT_EQ(bc_next_seqnum(c), 7);
}

TEST_F(ProgressOnProblem, NodeLogBannerFollowsTheDisplayLevel) {
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIPDISPLAY, 1), 0);
    nodelog_header(raw_env());
    EXPECT_EQ(results_, "\nNode log . . .\n");
    // The collector appends, so the first banner must go before the exact comparison with the
    // second. The log string is not cleared, which is why it is searched for a substring instead.
    results_.clear();
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIPDISPLAY, 2), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIPSEARCH, 1), 0);
    nodelog_header(raw_env());
    EXPECT_EQ(results_,
              "\n        Nodes                                         Cuts/\n"
              "   Node  Left     Objective  IInf  Best Integer    Best Bound    ItCnt     Gap\n\n");
    EXPECT_NE(log_.find("         Variable B NodeID Parent  Depth"), std::string::npos);
}

TEST_F(ProgressOnProblem, PolishingTrigger) {
    polish_request r = bc_polish_requested(raw_env());
    EXPECT_EQ(r.requested, 0);
    EXPECT_EQ(r.gap, 1e74);
    // Parameters are never reset in this test, so each step adds to those before. The time limit
    // alone raises the request but leaves the gap at 1e74; the node limit brings it to 0, and the
    // two gap limits then lift it to 0.01 and 2.
    ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_POLISHAFTERTIME, 10), 0);
    r = bc_polish_requested(raw_env());
    EXPECT_EQ(r.requested, 1);
    EXPECT_EQ(r.gap, 1e74);
    ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_POLISHAFTERNODE, 100), 0);
    EXPECT_EQ(bc_polish_requested(raw_env()).gap, 0.0);
    ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_POLISHAFTEREPGAP, 0.01), 0);
    EXPECT_EQ(bc_polish_requested(raw_env()).gap, 0.01);
    ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_POLISHAFTEREPAGAP, 2), 0);
    EXPECT_EQ(bc_polish_requested(raw_env()).gap, 2.0);
}

TEST_F(ProgressOnProblem, PublicQueriesReportTheMipSolution) {
    int method = -2, type = -2, pfeas = -2, dfeas = -2;
    // A MIP without a solve: no solution.
    mip_solve_state* s = state();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(ZLMsolninfo(env_, lp_, &method, &type, &pfeas, &dfeas), 0);
    EXPECT_EQ(method, ZLM_ALG_NONE);
    EXPECT_EQ(type, ZLM_NO_SOLN);
    EXPECT_FALSE(bc_results_available(raw()));
    EXPECT_FALSE(bc_has_incumbent(raw()));
    // Taken while the status is still unset, as the reference for the last check of this test.
    const int no_method = ZLMgetmethod(env_, lp_);
    // A finished search with an incumbent.
    raw()->status = ZLMMIP_OPTIMAL;
    const double x[] = {1, 1, 2, 3};
    const inc_provenance from{0, 4, 4, 10, 0};
    int accepted = 0;
    ASSERT_EQ(inc_store_if_better(raw_env(), s->incumbents, 0, 21, &from, x, 0, &accepted), 0);
    // Checked apart from the return code, because everything below relies on the point really
    // being stored.
    ASSERT_EQ(accepted, 1);
    EXPECT_TRUE(bc_results_available(raw()));
    EXPECT_TRUE(bc_has_incumbent(raw()));
    EXPECT_TRUE(bc_incumbent_has_x(raw()));
    EXPECT_TRUE(bc_dual_feasible_flag(raw()));
    EXPECT_TRUE(inc_problem_has_incumbent(raw()));
    EXPECT_FALSE(bc_status_relaxed(raw()));
    ASSERT_EQ(ZLMsolninfo(env_, lp_, &method, &type, &pfeas, &dfeas), 0);
    EXPECT_EQ(method, ZLM_ALG_MIP);
    EXPECT_EQ(type, ZLM_PRIMAL_SOLN);
    EXPECT_EQ(pfeas, 1);
    EXPECT_EQ(dfeas, 1);
    EXPECT_EQ(ZLMgetmethod(env_, lp_), ZLM_ALG_MIP);
    // The statuses of the feasibility relaxation read as relaxed; the
    // point of 127 ("integer feasible solution", which a search that cannot
    // prove its optimum ends with too) holds on the problem and reads as
    // primal feasible, without a proof of optimality.
    for (int status = 120; status <= 127; ++status) {
        raw()->status = status;
        // The incumbent stays the same through the loop and only the status changes, so differing
        // answers come from the status alone.
        const int holds = status == ZLMMIP_FEASIBLE ? 1 : 0;
        EXPECT_TRUE(bc_status_relaxed(raw())) << status;
        EXPECT_EQ(bc_has_primal_incumbent(raw()), holds) << status;
        EXPECT_FALSE(bc_dual_feasible_flag(raw())) << status;
        ASSERT_EQ(ZLMsolninfo(env_, lp_, &method, &type, &pfeas, &dfeas), 0);
        EXPECT_EQ(method, ZLM_ALG_FEASOPT) << status;
        EXPECT_EQ(pfeas, holds) << status;
        EXPECT_EQ(dfeas, 0) << status;
        EXPECT_EQ(ZLMgetmethod(env_, lp_), ZLM_ALG_FEASOPT) << status;
    }
    raw()->status = 128;
    EXPECT_FALSE(bc_status_relaxed(raw()));
    // Without a status the queries keep their no-solution answers.
    raw()->status = 0;
    ASSERT_EQ(ZLMsolninfo(env_, lp_, &method, &type, &pfeas, &dfeas), 0);
    EXPECT_EQ(method, ZLM_ALG_NONE);
    EXPECT_EQ(ZLMgetmethod(env_, lp_), no_method);
    // The point is still in the store here; a zero status is enough to hide it.
    EXPECT_FALSE(bc_has_incumbent(raw()));
}

// The dual flag of a MIP answer: an optimal status with an incumbent of
// the problem itself proves it; every other answer (a status within the
// gap, a relaxed status, no incumbent) takes the pool's proof, which
// populate leaves once the search has proven its optimum.
TEST_F(ProgressOnProblem, TheDualFlagIsTheProofOfOptimality) {
    struct dual_case {
        int status;
        bool incumbent, pool_proven;
        int expect;
    };
    // The optimal rows leave the pool unproven, so their 1 can only come from the status and
    // incumbent. The other statuses come in pairs that differ in the pool's proof alone, which
    // flips the answer from 0 to 1.
    const dual_case cases[] = {
        {ZLMMIP_OPTIMAL, true, false, 1},       {ZLMMIP_OPTIMAL_INFEAS, true, false, 1},
        {ZLMMIP_OPTIMAL_TOL, true, false, 0},   {ZLMMIP_OPTIMAL_TOL, true, true, 1},
        {ZLMMIP_FEASIBLE_RELAXED_SUM, true, false, 0}, {ZLMMIP_FEASIBLE_RELAXED_SUM, true, true, 1},
        {ZLMMIP_INFEASIBLE, false, false, 0},   {ZLMMIP_INFEASIBLE, false, true, 1},
    };
    for (const dual_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + (c.incumbent ? " with" : " without") + " incumbent, pool " +
                     (c.pool_proven ? "proven" : "open"));
        mip_solve_state* s = state();
        ASSERT_NE(s, nullptr);
        solution_pool* pool = nullptr;
        ASSERT_EQ(pool_prepare(&pool, raw_env(), raw(), kPoolProblem), 0);
        ASSERT_NE(pool, nullptr);
        raw()->status = c.status;
        if (c.incumbent) {
            const double x[] = {1, 1, 2, 3};
            const inc_provenance from{0, 4, 4, 10, 0};
            int accepted = 0;
            ASSERT_EQ(inc_store_if_better(raw_env(), s->incumbents, 0, 21, &from, x, 0, &accepted), 0);
        }
        // Set by hand in place of a populate run, and cleared at the end of the pass so that one
        // case's proof can't decide the next.
        pool->proven = c.pool_proven ? 1 : 0;
        EXPECT_EQ(bc_dual_feasible_flag(raw()), c.expect);
        // Starts at -1, which matches neither expected flag, so an output left unwritten fails the
        // check.
        int method = 0, type = 0, pfeas = 0, dfeas = -1;
        ASSERT_EQ(ZLMsolninfo(env_, lp_, &method, &type, &pfeas, &dfeas), 0);
        EXPECT_EQ(dfeas, c.expect);
        pool->proven = 0;
        bc_state_free(raw_env(), raw());
    }
    raw()->status = 0;
}

TEST_F(ProgressOnProblem, CutCountersSinceTheSnapshot) {
    mip_solve_state* s = state();
    std::int32_t delta[kCutKinds];
    cut_counts_delta(s, delta);
    for (int k = 0; k < kCutKinds; ++k) EXPECT_EQ(delta[k], 0);
    ASSERT_EQ(cpool_set_create(raw_env(), 0, 1, &s->cut_set_shared), 0);
    ASSERT_EQ(cpool_set_create(raw_env(), 0, -2, &s->cut_set_second), 0);
    // The counters are written directly to make the differences known: kind 3 stands at 5 in the
    // snapshot and then at 8, giving 3, while kind 4 goes from 0 to 2.
    s->cut_set_shared->counters[3] = 5;
    cut_counts_snapshot(s);
    s->cut_set_shared->counters[3] = 8;
    s->cut_set_shared->counters[4] = 2;
    cut_counts_delta(s, delta);
    EXPECT_EQ(delta[3], 3);
    EXPECT_EQ(delta[4], 2);
    EXPECT_EQ(delta[5], 0);
    // The applied count keeps the last kind and adds the second set's.
    s->progress.applied_cuts[30] = 7;
    // A stale value that the recount must wipe: kind 2 has to end at 0 instead of keeping 9.
    s->progress.applied_cuts[2] = 9;
    s->cut_set_second->counters[6] = 4;
    bc_count_applied_cuts(raw(), s, clk_current(raw_env()));
    EXPECT_EQ(s->progress.applied_cuts[2], 0);
    EXPECT_EQ(s->progress.applied_cuts[6], 4);
    EXPECT_EQ(s->progress.applied_cuts[30], 7);
    cpool_set_free(raw_env(), &s->cut_set_shared);
    cpool_set_free(raw_env(), &s->cut_set_second);
}

}  // namespace
}  // namespace zelmo::miptest
