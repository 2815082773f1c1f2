// The node-level checks: the search limits before each node (with the
// closed search seen unlocked but not locked), family gating of the cut
// loop, the node-worth test, the pool-separation limits, the local best
// bound and the pseudo-cost observation of a solved child.
#include <cmath>

#include "mip/pool/pool.hpp"
#include "mip/pool/progress.hpp"
#include "mip/search/node_search_fixture.hpp"

namespace zelmo::miptest {
namespace {

// An empty subclass gives these tests their own suite name on the shared fixture. Its tests write
// counters, bounds and limits straight into a solve state and call one check on them, so the
// expected results follow from the numbers in the test and not from a search. Checks that need
// neither environment nor problem use plain TEST with zeroed records.
class NodeChecks : public NodeSearch {};

TEST_F(NodeChecks, LimitChecksGiveTheirMipStatuses) {
    struct row {
        const char* what;
        double incumbent;         // 1e75: none
        double keeper, cap;       // bound keeper: unlocked and locked readings
        std::int64_t nodes, node_limit;
        std::int64_t updates, solution_limit;
        std::int64_t iterations, iteration_limit;
        int populate_phase, stored, populate_limit;
        int expect;
    };
    // Stands for "no limit" in the 64-bit columns, so that each row can bring a single limit
    // within reach. Limits are met at equality: 5 nodes against a limit of 5 stop the search, 4 do
    // not.
    const std::int64_t kMax = 9223372036854775807LL;
    const row rows[] = {
        {"nothing reached", 1e75, 0, 1e75, 4, 5, 0, kMax, 0, kMax, -1, 0, 20, 0},
        {"node limit, no incumbent", 1e75, 0, 1e75, 5, 5, 0, kMax, 0, kMax, -1, 0, 20, ZLMMIP_NODE_LIM_INFEAS},
        {"node limit, incumbent", 50, 0, 1e75, 7, 5, 0, kMax, 0, kMax, -1, 0, 20, ZLMMIP_NODE_LIM_FEAS},
        {"solution limit", 50, 0, 1e75, 0, kMax, 3, 3, 0, kMax, -1, 0, 20, ZLMMIP_SOL_LIM},
        {"solution limit not in populate", 50, 0, 1e75, 0, kMax, 3, 3, 0, kMax, 1, 0, 20, 0},
        {"populate limit exactly", 50, 0, 1e75, 0, kMax, 0, kMax, 0, kMax, 1, 20, 20, ZLMMIP_POPULATESOL_LIM},
        {"populate limit not yet", 50, 0, 1e75, 0, kMax, 0, kMax, 0, kMax, 2, 19, 20, 0},
        {"iteration limit", 1e75, 0, 1e75, 0, kMax, 0, kMax, 100, 100, -1, 0, 20, 204},
        {"iteration limit, incumbent", 50, 0, 1e75, 0, kMax, 0, kMax, 100, 100, -1, 0, 20, 203},
        {"closed, no incumbent", 1e75, 1e75, 1e75, 0, kMax, 0, kMax, 0, kMax, -1, 0, 20, ZLMMIP_INFEASIBLE},
        {"closed, incumbent", 50, 1e75, 1e75, 0, kMax, 0, kMax, 0, kMax, -1, 0, 20, ZLMMIP_OPTIMAL},
        {"closed only unlocked", 1e75, 1e75, 5, 0, kMax, 0, kMax, 0, kMax, -1, 0, 20, -5},
        {"gap closed at the bound", 50, 49.999, 1e75, 0, kMax, 0, kMax, 0, kMax, -1, 0, 20, ZLMMIP_OPTIMAL_TOL},
        {"gap closed, populate phase 2", 50, 49.999, 1e75, 0, kMax, 0, kMax, 0, kMax, 2, 0, 1000,
         ZLMMIP_OPTIMAL_POPULATED},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // The framework sets the fixture up once per test, not per row. Rebuilding it here keeps
        // an incumbent, pool or counter of one row from deciding the next; the framework's own
        // TearDown then clears the last row.
        TearDown();
        SetUp();
        mip_solve_state* s = make_state(false);
        search_controls* c = controls();
        if (r.incumbent < 1e75) incumbent(r.incumbent);
        // Written after the incumbent is installed, so the row's count stands whatever the
        // installation did to it.
        inc_set_update_count(s->incumbents, r.updates);
        // A bound of 1e75 means no open node is left. With the cap at 5 the locked reading
        // disagrees, and the check must return -5 instead of a final status. A bound of 49.999
        // against 50 leaves a relative gap of 0.001 / 50 = 2e-5, small enough to end as optimal
        // within tolerance.
        mipprog_set_bound(s->bounds, r.keeper);
        mipprog_set_bound_cap(s->bounds, r.cap);
        s->progress.nodes = r.nodes;
        c->s.node_limit = r.node_limit;
        c->s.solution_limit = r.solution_limit;
        s->progress.node_iterations = r.iterations;
        c->s.p2133 = r.iteration_limit;
        s->pool_filter_phase = r.populate_phase;
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_POPULATELIM, r.populate_limit), 0);
        if (r.populate_phase > 0) {
            if (s->pool == nullptr) {
                ASSERT_EQ(pool_create(&s->pool, raw_env(), raw(), 1), 0);
            }
            // The populate limit is compared with this counter, so no solutions have to be stored:
            // 20 against a limit of 20 stops, 19 does not. The row with the closed gap in phase 2
            // sets the limit to 1000 to keep it from answering first.
            s->pool->replaced = r.stored;
        }
        EXPECT_EQ(bc_check_limits(raw_env(), raw(), s, nullptr, -1, 0), r.expect);
    }
}

TEST_F(NodeChecks, TreeMemoryLimit) {
    mip_solve_state* s = make_state(true);
    // A finite bound keeps the search open; at 1e75 it would count as closed.
    mipprog_set_bound(s->bounds, 0);
    // The last argument of the check is the tree's size, held against these 1048576 bytes: 1000
    // passes and 2e6 exceeds it. The incumbent only changes which of the two memory statuses is
    // returned.
    s->tree->trelim_bytes = 1048576;
    EXPECT_EQ(bc_check_limits(raw_env(), raw(), s, nullptr, -1, 1000), 0);
    EXPECT_EQ(bc_check_limits(raw_env(), raw(), s, nullptr, -1, 2e6), ZLMMIP_MEM_LIM_INFEAS);
    incumbent(50);
    EXPECT_EQ(bc_check_limits(raw_env(), raw(), s, nullptr, -1, 2e6), ZLMMIP_MEM_LIM_FEAS);
}

TEST(NodeGating, FamiliesThatFailAreSeparatedAtFewerNodes) {
    struct row {
        std::int64_t tries;
        int every;  // the family is selected at nodes that are multiples of this
    };
    // The interval is tries / 10 + 1 in whole numbers: 9 tries give 1, 10 give 2, 25 give 3 and 95
    // give 10. Node 0 is a multiple of every interval, so even a family that keeps failing is
    // tried there.
    const row rows[] = {{0, 1}, {9, 1}, {10, 2}, {19, 2}, {20, 3}, {25, 3}, {30, 4}, {95, 10}};
    search_controls c{};
    std::int64_t tries[kCutKinds] = {};
    for (const row& r : rows) {
        tries[5] = r.tries;
        for (std::int64_t node = 0; node < 12; ++node) {
            c.node_counter = node;
            // Bit 0 belongs to another family and must survive the call. Family 5 owns 1 << 5 =
            // 0x20, which is added to both the mask and the gated set when the node is selected.
            int mask = 0x1, gated = 0;
            bc_family_gate(&c, tries, 5, &mask, &gated);
            const bool on = node % r.every == 0;
            EXPECT_EQ(mask, on ? 0x21 : 0x1) << r.tries << " tries, node " << node;
            EXPECT_EQ(gated, on ? 0x20 : 0) << r.tries << " tries, node " << node;
        }
    }
}

// Several workers number their nodes in steps of their count; each one
// still tries a family that failed 10 times at every second node of its
// own, not at every node (worker 0) or at none (worker 1) as the raw
// counter's parity would have it.
TEST(NodeGating, EveryWorkerThinsOutByItsOwnNodes) {
    std::int64_t tries[kCutKinds] = {};
    tries[5] = 10;
    for (const std::int64_t workers : {2, 4, 8}) {
        for (std::int64_t k = 0; k < workers; ++k) {
            search_controls c{};
            c.seqnum_step = workers;
            int selected = 0;
            for (std::int64_t i = 0; i < 12; ++i) {
                // Worker k gets k, k + workers, k + 2 * workers and so on. With 4 workers, worker
                // 1 sees 1, 5, 9, which are its own nodes 0, 1, 2. Of its 12 nodes the even ones
                // are selected, hence 6 for every worker.
                c.node_counter = k + i * workers;
                int mask = 0, gated = 0;
                bc_family_gate(&c, tries, 5, &mask, &gated);
                if (mask != 0) ++selected;
            }
            EXPECT_EQ(selected, 6) << workers << " workers, worker " << k;
        }
    }
}

TEST_F(NodeChecks, NodeWorthTest) {
    mip_solve_state* s = make_state(false);
    // Without an incumbent only a bound of 1e75 is worthless.
    EXPECT_EQ(bc_node_worth(raw_env(), s, 3).keep, 1);
    EXPECT_EQ(bc_node_worth(raw_env(), s, 3).value, 3);
    EXPECT_EQ(bc_node_worth(raw_env(), s, 1e75).keep, 0);
    incumbent(50);
    EXPECT_EQ(bc_node_worth(raw_env(), s, 10).keep, 1);
    // A bound within the gap tolerance of the incumbent, here 1e-4 below 50, is dropped and its
    // value becomes 0. A bound beyond the incumbent, such as 60, is dropped too but keeps its
    // value, so callers must read keep and not infer it from value.
    const node_worth closed = bc_node_worth(raw_env(), s, 49.9999);
    EXPECT_EQ(closed.keep, 0);
    EXPECT_EQ(closed.value, 0);
    EXPECT_EQ(bc_node_worth(raw_env(), s, 60).keep, 0);
    EXPECT_EQ(bc_node_worth(raw_env(), s, 60).value, 60);
}

TEST_F(NodeChecks, LocalBestBoundAndCheckpoint) {
    mip_solve_state* s = make_state(true);
    node_buffer buf{};
    EXPECT_EQ(bc_local_best_bound(s, &buf), 1e75);
    // The slots filled are not adjacent: count is the number of nodes held, not the highest slot
    // in use. The local best bound is the smallest bound held, 4 here, until an incumbent of 3
    // lies below it; an empty buffer gives 1e75.
    node_buffer_put(&buf, 2, node(7));
    node_buffer_put(&buf, 4, node(4));
    EXPECT_EQ(buf.count, 2);
    EXPECT_EQ(bc_local_best_bound(s, &buf), 4);
    incumbent(3);
    EXPECT_EQ(bc_local_best_bound(s, &buf), 3);
    for (int k = 0; k < kNodeBufferSlots; ++k) {
        // Taking a node out passes its ownership to the caller, who must free it. The loop visits
        // the empty slots as well.
        mip_node* n = node_buffer_take_slot(&buf, k);
        node_free(raw_env(), &n);
    }
    EXPECT_EQ(buf.count, 0);

    EXPECT_EQ(bc_node_checkpoint_due(raw_env(), s), 0);
    s->node_checkpoint = 10;
    s->progress.nodes = 9;
    EXPECT_EQ(bc_node_checkpoint_due(raw_env(), s), 0);
    s->progress.nodes = 10;
    EXPECT_EQ(bc_node_checkpoint_due(raw_env(), s), 1);
}

TEST(NodePoolSeparation, ThresholdsAndLimitsByMode) {
    pool_separation_limits l{};
    bc_pool_separation_limits(0, 40, 900, 30, 300, 50, 0, &l);
    EXPECT_EQ(l.threshold[0], 0.001);
    EXPECT_EQ(l.threshold[2], 0.1);
    // The second limit is 40 / 4 + 100 = 110, and the first is the same figure raised to at least
    // 150. With 400 in the next call the figure is 200 and the floor no longer matters.
    EXPECT_EQ(l.first_cuts, 150);  // max(150, 40 / 4 + 100)
    EXPECT_EQ(l.second_cuts, 110);
    EXPECT_EQ(l.further, 9223372036800000000LL);
    EXPECT_EQ(l.nonzeros, 300 * 100 / 30 + 50 / 5 + 100);
    bc_pool_separation_limits(2, 400, 900, 0, 300, 50, 0, &l);
    EXPECT_EQ(l.threshold[0], 0.1 * 0.05);
    // In doubles 0.1 * 0.05 lies just above 0.005, so the exact comparison needs the product and
    // would fail against the literal.
    EXPECT_GT(l.threshold[0], 0.005);
    EXPECT_EQ(l.threshold[1], 0.01);
    EXPECT_EQ(l.first_cuts, 200);
    EXPECT_EQ(l.further, 900 / 2 + 10000);
    // The fourth argument is a divisor and was passed as 0; it counts as 1, giving 30000 + 10 +
    // 100 = 30110.
    EXPECT_EQ(l.nonzeros, 300 * 100 / 1 + 10 + 100);
    // 2000000000 * 100 does not fit in 32 bits; the result must stop at the cap of 2100000000 and
    // not wrap.
    bc_pool_separation_limits(1, 0, 0, 1, 2000000000, 0, 0, &l);
    EXPECT_EQ(l.nonzeros, 2100000000);
}

TEST(NodeObservation, ChildPseudoCostObservations) {
    struct row {
        int outcome;
        char kind;
        double parent, child, x, extra, given, cutoff;
        int column;
        double gain, step;
        int cut_off, infeasible, estimated;
    };
    const double m = 1e-4;  // the global means without a table
    // For a solved child the gain is child minus parent and the step is the signed distance to the
    // rounded value: x = 2.3 gives -0.3 down and 0.7 up, and an integral 3.0 still gives 1 up. An
    // extra of 0.2 lengthens 0.7 to 0.9, a given 0.5 replaces the distance, and -1 switches either
    // off. A cut-off child is measured to the cutoff, 15 - 10 = 5. An infeasible one without a
    // cutoff gets an estimate: 20 * (0.0001 * 0.7 + 0.1) = 2.0014.
    const row rows[] = {
        {0, 'D', 10, 12, 2.3, -1, -1, 1e75, 4, 2, -0.3, 0, 0, 0},
        {0, 'U', 10, 12.5, 2.3, -1, -1, 1e75, 4, 2.5, 0.7, 0, 0, 0},
        {0, 'U', 10, 12.5, 2.3, 0.2, -1, 1e75, 4, 2.5, 0.9, 0, 0, 0},
        {0, 'D', 10, 12.5, 2.3, -1, 0.5, 1e75, 4, 2.5, -0.5, 0, 0, 0},
        {0, 'U', 10, 10, 3.0, -1, -1, 1e75, 4, 0, 1, 0, 0, 0},
        {2, 'U', 10, 11, 2.3, -1, -1, 15, 4, 5 + 1e-10 + 15e-10, 0.7, 1, 0, 0},
        {1, 'U', 10, 99, 2.3, -1, -1, 1e75, 4, 20 * (m * 0.7 + 0.1), 0.7, 0, 1, 1},
        {1, 'D', 10, 99, 2.3, -1, -1, 1e75, 4, 20 * (m * 0.3 + 0.1), -0.3, 0, 1, 1},
        {1, 'U', 10, 99, 2.3, -1, -1, 40, 4, 0, 0.7, 0, 1, 0},
        {0, 'L', 10, 11, 0.4, -1, -1, 1e75, -1, 1, -0.4, 0, 0, 0},
        {0, 'R', 10, 11, 0.4, -1, -1, 1e75, -1, 1, 0.4, 0, 0, 0},
        {0, 'N', 10, 11, 0.4, -1, -1, 1e75, -1, -1, 0, 0, 0, 0},
        {3, 'D', 10, 11, 0.4, -1, -1, 1e75, -1, -1, 0, 0, 0, 0},
    };
    for (const row& r : rows) {
        const child_observation o =
            bc_child_pc_observation(nullptr, r.outcome, r.kind, 4, r.parent, r.child, r.x, r.extra, r.given, r.cutoff);
        SCOPED_TRACE(testing::Message() << r.kind << " outcome " << r.outcome << " x " << r.x);
        // Kinds 'L' and 'R' report column -1 but still carry a gain and a step of -x or x. Only a
        // gain of -1 with step 0 means that nothing was observed.
        EXPECT_EQ(o.column, r.column);
        // The tolerance must stay below the 1.6e-9 that the cut-off row adds to its gain, or that
        // term would go unchecked.
        EXPECT_NEAR(o.gain, r.gain, 1e-12);
        EXPECT_NEAR(o.step, r.step, 1e-12);
        EXPECT_EQ(o.cut_off, r.cut_off);
        EXPECT_EQ(o.infeasible, r.infeasible);
        EXPECT_EQ(o.estimated, r.estimated);
    }
}

TEST_F(NodeChecks, RelaxationStatusReclassifiesTheNode) {
    struct row {
        int status, before, after;
    };
    // Infeasible turns the class into 1 and either objective limit into 2, whatever it was before;
    // an optimal status leaves it as it is.
    const row rows[] = {{ZLM_STAT_INFEASIBLE, 4, 1}, {ZLM_STAT_ABORT_OBJ_LIM, 4, 2}, {ZLM_STAT_ABORT_DUAL_OBJ_LIM, 0, 2},
                        {ZLM_STAT_OPTIMAL, 4, 4}};
    for (const row& r : rows) {
        raw()->status = r.status;
        int cls = r.before;
        node_reclassify_lp_status(raw(), &cls);
        EXPECT_EQ(cls, r.after) << r.status;
    }
    // The loop wrote statuses without solving anything, so the last one is cleared before the
    // fixture is torn down.
    raw()->status = 0;
}

}  // namespace
}  // namespace zelmo::miptest
