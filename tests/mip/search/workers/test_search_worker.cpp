// The search worker's own steps: pruning its node buffer at the cutoff,
// the restart checkpoint's decisions from the node count, the columns
// fixed since the root and the search statistics, and the node-mode
// requests it hands the worker.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mip/core_presolve.hpp"
#include "mip/incumbents/incumbent_offers.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_fixture.hpp"
#include "mip/pool/progress.hpp"
#include "mip/search/nodes/node_buffer.hpp"
#include "mip/search/search.hpp"
#include "mip/search/tree/node_record.hpp"
#include "mip/search/tree/node_tree.hpp"
#include "mip/search/tree_run.hpp"
#include "runtime/detclock.hpp"

namespace zelmo::miptest {
namespace {

class SearchWorker : public MipTest {
protected:
    // n binary columns in one covering row, with a solve state and its
    // global bounds.
    mip_solve_state* state_with_columns(int n) {
        ZLMfreeprob(env_, &lp_);
        int status = 0;
        lp_ = ZLMcreateprob(env_, &status, "worker");
        std::vector<double> obj(n, 1.0), lb(n, 0.0), ub(n, 1.0);
        const std::string types(static_cast<std::size_t>(n), 'B');
        EXPECT_EQ(ZLMnewcols(env_, lp_, n, obj.data(), lb.data(), ub.data(), types.c_str(), nullptr), 0);
        std::vector<int> ind(n);
        std::vector<double> val(n, 1.0);
        for (int j = 0; j < n; ++j) ind[j] = j;
        const double rhs = 1;
        const char sense = 'G';
        const int beg = 0;
        EXPECT_EQ(ZLMaddrows(env_, lp_, 0, 1, n, &rhs, &sense, &beg, ind.data(), val.data(), nullptr, nullptr), 0);
        if (raw()->mip == nullptr) {
            EXPECT_EQ(mip_ext_create(raw_env(), raw()), 0);
        }
        EXPECT_EQ(bc_state_create(raw_env(), raw(), 0, 0, nullptr), 0);
        mip_solve_state* s = raw()->mip->solve_state;
        EXPECT_EQ(bc_state_setup_root(raw_env(), raw(), s), 0);
        return s;
    }
};

TEST_F(SearchWorker, BufferPrunedAtTheCutoff) {
    mip_solve_state* s = state_with_columns(3);
    struct prune_case {
        double cutoff, proven;
        std::vector<bool> kept;
    } cases[] = {
        {5.0, -1e75, {true, false, false}},   // bounds at or above the cutoff leave
        {100.0, -1e75, {true, true, true}},
        {2.0, 3.0, {false, false, false}},    // a cutoff at or below the proven bound empties it
    };
    for (const prune_case& c : cases) {
        node_buffer b{};
        const double bounds[] = {1, 5, 9};
        for (int k = 0; k < 3; ++k) {
            b.slots[2 * k] = node_create(raw_env());
            b.slots[2 * k]->bound = bounds[k];
        }
        b.count = 3;
        s->best_bound = c.proven;
        node_buffer_prune(raw_env(), &b, s, c.cutoff);
        int count = 0;
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(b.slots[2 * k] != nullptr, c.kept[k]) << c.cutoff << " " << k;
            count += b.slots[2 * k] != nullptr;
            node_free(raw_env(), &b.slots[2 * k]);
        }
        EXPECT_EQ(b.count, count);
    }
}

// The checkpoint's decisions on a state without incumbent, over 10000
// binary columns: more than 0.01 x 10000 + 3 = 103 fixed columns restart
// with reason 3, fewer with reason 4 while the tree is not shrinking;
// most columns fixed 50 nodes ago (reference count 100) restart with
// reason 1 whatever the checkpoint; the first checkpoint without a point
// asks for the pump's node; the cut-ratio branch restarts with reason 6
// unless the tree shrinks or the fractionality falls; a pass started by a
// restart asks first whether the restart paid.
TEST_F(SearchWorker, CheckpointDecisions) {
    constexpr int n = 10000;
    mip_solve_state* s = state_with_columns(n);
    ASSERT_EQ(mipprog_stats_new_run(raw_env(), raw(), s, n, 1), 0);
    search_controls controls{};
    controls.seqnum_step = 1;
    node_buffer b{};
    b.slots[0] = node_create(raw_env());
    b.count = 1;
    const std::int64_t u = 500;
    ASSERT_EQ(ZLMsetlongparam(env_, 2116, u), 0);
    struct checkpoint_case {
        const char* what;
        int fixed;
        std::int64_t nodes, checkpoint, reference;
        double balance;  // the node-cut ratio, after ten nodes
        double trend;
        int issued, mode_switch, fp_heur;
        int status, reason;
        std::int64_t next;  // the checkpoint afterwards
        int requested;
        // A pass started by a restart: the secondary mark, the bound the
        // restart threw away, this pass's node bound, the columns fixed as
        // its tree started, and whether it has a point.
        std::int64_t mark = 0;
        double restart_bound = -1e75, node_bound = 0;
        std::int64_t fixed_at_start = 0;
        bool incumbent = false;
    } cases[] = {
        {"no checkpoint", 500, 100, 0, 0, 0.5, 0, 0x10, 1, 0, 0, 0, 0, 0},
        {"not reached", 500, 99, 100, 0, 0.5, 0, 0x10, 1, 0, 0, 0, 100, 0},
        {"104 fixed", 104, 100, 100, 0, 0.5, 0, 0x10, 1, 0, kStatusRestart, 3, 100, 0},
        {"103 fixed", 103, 100, 100, 0, 0.5, 0, 0x10, 1, 0, kStatusRestart, 4, 100, 0},
        {"shrinking tree", 500, 100, 100, 0, -0.5, 0, 0x10, 1, 0, 0, 0, 100 + u, 0},
        {"reference at 150", 0, 150, 1000, 100, 0.5, 0, 0x10, 1, 0, kStatusRestart, 1, 1000, 0},
        {"reference at 149", 0, 149, 1000, 100, 0.5, 0, 0x10, 1, 0, 0, 0, 1000, 0},
        {"pump node", 500, 100, 100, 0, 0.5, 0, 0, 1, 0, 0, 0, 100, 0x10},
        {"pump off", 500, 100, 100, 0, 0.5, 0, 0, 1, -1, kStatusRestart, 3, 100, 0},
        {"cut ratio", 0, 100, 100, 0, 0.5, 0, 0, 0, 0, kStatusRestart, 6, 100, 0},
        {"cut ratio, shrinking", 0, 100, 100, 0, -0.5, 0, 0, 0, 0, 0, 0, 100 + u, 0},
        {"cut ratio, falling", 0, 100, 100, 0, 0.5, -0.2, 0, 0, 0, 0, 0, 100 + u, 0},
        // The restart did not pay (this tree's bound lags the one thrown
        // away by more than 1%) and columns were fixed since: with a point
        // it restarts again; otherwise the checkpoint waits for the mark.
        {"lagging, no point", 500, 100, 100, 0, 0.5, 0, 0x10, 1, 0, 0, 0, 150, 0, 150, 20, 10, 400},
        {"lagging, fixings", 500, 100, 100, 0, 0.5, 0, 0x10, 1, 0, kStatusRestart, 2, 100, 0, 150, 20, 10, 400, true},
        {"lagging, no fixings", 500, 100, 100, 0, 0.5, 0, 0x10, 1, 0, 0, 0, 150, 0, 150, 20, 10, 500, true},
        {"caught up", 500, 100, 100, 0, 0.5, 0, 0x10, 1, 0, 0, 0, 150, 0, 150, 10.05, 10, 400, true},
    };
    const std::vector<double> point = [] {
        std::vector<double> x(n, 0.0);
        x[0] = 1;
        return x;
    }();
    for (const checkpoint_case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int j = 0; j < n; ++j) s->global_ub[j] = j < c.fixed ? 0.0 : 1.0;
        s->progress.nodes = c.nodes;
        s->stats->nodes_done = 10;
        s->stats->node_balance = c.balance;
        s->stats->change_trend = c.trend;
        s->stats->fixed_mark = c.reference;
        s->issued_requests = c.issued;
        s->request_flags = 0;
        s->request_length = 0;
        s->mode_switch = c.mode_switch;
        s->ratio_threshold = 0;
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_FPHEUR, c.fp_heur), 0);
        bc_state_set_node_limit(s, c.checkpoint);
        s->summary.restart_reason = 0;
        s->secondary_mark = c.mark;
        s->bound_at_restart = c.restart_bound;
        s->restart_counts[0] = 0;
        s->restart_counts[1] = c.fixed_at_start;
        if (c.mark > 0) s->stats->node_bound = c.node_bound;
        if (c.incumbent && !inc_has_incumbent(s->incumbents)) {
            int accepted = 0;
            ASSERT_EQ(inc_submit(s->incumbents, raw_env(), raw(), raw(), s->pool, -1, 1.0, 0, 0, 0, 0, 0, point.data(),
                                 0, 0, nullptr, 0, nullptr, nullptr, 1, 0, &accepted),
                      0);
            ASSERT_EQ(accepted, 1);
        }
        EXPECT_EQ(bc_restart_checkpoint(raw_env(), raw(), s, raw_env(), &controls, &b, 1), c.status);
        EXPECT_EQ(s->summary.restart_reason, c.reason);
        EXPECT_EQ(s->node_checkpoint, c.next);
        EXPECT_EQ(s->request_flags, c.requested);
        EXPECT_EQ(s->request_length, c.requested != 0 ? 1 : 0);
        // The mark is asked once; a restart leaves it for the next pass to
        // replace.
        EXPECT_EQ(s->secondary_mark, c.reason == 2 ? c.mark : 0);
        if (c.mark > 0) {
            EXPECT_EQ(s->restart_counts[0], c.fixed);
        }
    }
    // An empty buffer and tree: the next node is the next checkpoint.
    node_free(raw_env(), &b.slots[0]);
    b.count = 0;
    s->stats->fixed_mark = 0;
    bc_state_set_node_limit(s, 100);
    EXPECT_EQ(bc_restart_checkpoint(raw_env(), raw(), s, raw_env(), &controls, &b, 1), 0);
    EXPECT_EQ(s->node_checkpoint, 101);
}

// The fixed columns the checkpoint counts are those whose global bounds
// meet: columns the root linked to others are no fixings of the tree. Over
// 10000 binary columns without a point, 100 fixed and 10 linked stay under
// the 103 that restart for fixed columns (reason 3), and the search
// restarts with reason 4 as with no link at all; 104 fixed restart with
// reason 3 with or without links. Counted with the links, the first drew
// reason 3.
TEST_F(SearchWorker, CheckpointCountsFixingsNotLinks) {
    constexpr int n = 10000;
    mip_solve_state* s = state_with_columns(n);
    ASSERT_EQ(mipprog_stats_new_run(raw_env(), raw(), s, n, 1), 0);
    if (s->link_forest == nullptr) {
        ASSERT_EQ(impl_link_forest_create(raw_env(), &s->link_forest, 1, n, n), 0);
    }
    search_controls controls{};
    controls.seqnum_step = 1;
    node_buffer b{};
    b.slots[0] = node_create(raw_env());
    b.count = 1;
    ASSERT_EQ(ZLMsetlongparam(env_, 2116, 500), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_FPHEUR, 0), 0);
    struct links_case {
        int fixed, links, reason;
    } const cases[] = {{100, 0, 4}, {100, 10, 4}, {104, 0, 3}, {104, 10, 3}};
    for (const links_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fixed) + " fixed, " + std::to_string(c.links) + " linked");
        for (int j = 0; j < n; ++j) {
            s->global_ub[j] = j < c.fixed ? 0.0 : 1.0;
            // The linked columns are free ones, each standing for column 0.
            s->link_forest->parent[j] = j >= n - c.links ? 0 : -1;
        }
        s->link_forest->nlinks = c.links;
        s->progress.nodes = 100;
        s->stats->nodes_done = 10;
        s->stats->node_balance = 0.5;
        s->stats->change_trend = 0;
        s->stats->fixed_mark = 0;
        s->issued_requests = 0x10;
        s->request_flags = 0;
        s->request_length = 0;
        s->mode_switch = 1;
        s->secondary_mark = 0;
        s->summary.restart_reason = 0;
        bc_state_set_node_limit(s, 100);
        EXPECT_EQ(bc_restart_checkpoint(raw_env(), raw(), s, raw_env(), &controls, &b, 1), kStatusRestart);
        EXPECT_EQ(s->summary.restart_reason, c.reason);
    }
    node_free(raw_env(), &b.slots[0]);
}

// A pass that a restart began is judged by its tree, with no seam: its
// first checkpoint forgives a node-cut ratio below 0.2 and asks a tenth
// more of the next one; a tree that keeps growing past that, with no
// incumbent for RINS to start from, restarts again with reason 6.
TEST_F(SearchWorker, APassAfterARestartIsJudgedByItsTree) {
    mip_solve_state* s = state_with_columns(100);
    ASSERT_EQ(mipprog_stats_new_run(raw_env(), raw(), s, 100, 1), 0);
    search_controls controls{};
    controls.seqnum_step = 1;
    node_buffer b{};
    b.slots[0] = node_create(raw_env());
    b.count = 1;
    ASSERT_EQ(ZLMsetlongparam(env_, 2116, 500), 0);
    bc_state_set_node_limit(s, 100);
    bc_state_mark_restart(raw_env(), s, raw(), -1e75);
    EXPECT_EQ(s->mode_switch, 0);
    struct pass_checkpoint {
        std::int64_t nodes;
        double ratio;
        int status, reason;
        std::int64_t next;
        double threshold_after;
    } const checkpoints[] = {
        {100, 0.15, 0, 0, 600, 0.1},
        {600, 0.05, 0, 0, 1100, 0.0},
        {1100, 0.05, kStatusRestart, 6, 1100, 0.0},
    };
    s->stats->nodes_done = 10;
    for (const pass_checkpoint& c : checkpoints) {
        SCOPED_TRACE(c.nodes);
        s->progress.nodes = c.nodes;
        s->stats->node_balance = c.ratio;
        s->stats->change_trend = 0;
        s->summary.restart_reason = 0;
        EXPECT_EQ(bc_restart_checkpoint(raw_env(), raw(), s, raw_env(), &controls, &b, 1), c.status);
        EXPECT_EQ(s->summary.restart_reason, c.reason);
        EXPECT_EQ(s->node_checkpoint, c.next);
        EXPECT_NEAR(s->ratio_threshold, c.threshold_after, 1e-12);
    }
    node_free(raw_env(), &b.slots[0]);
}

// A restart pays only when the tree has more work left than the root it
// repeats and the work the tree has done: the larger of the open nodes and
// the nodes the gap still needs at the pace the tree closed it, at the
// tree's ticks per node, against the root's ticks plus the tree's. Without a
// cutoff, a root bound or a moved bound nothing is known, and the restart
// stands.
TEST_F(SearchWorker, ARestartMustOutweighTheTreeLeft) {
    constexpr double none = 1e75;
    struct guard_case {
        const char* what;
        restart_cost_view v;
        bool restart;
    } const cases[] = {
        // 1000 nodes in 1000 ticks after a root of 500: a restart must
        // save more than 1500.
        {"gap nearly closed, few open", {1000, 1000, 500, 15, 0.0, 0.99, 1.0}, false},
        {"gap a quarter closed", {1000, 1000, 500, 15, 0.0, 0.25, 1.0}, true},
        {"gap half closed", {1000, 1000, 500, 15, 0.0, 0.5, 1.0}, false},
        {"many open nodes", {1000, 1000, 500, 1600, 0.0, 0.99, 1.0}, true},
        {"open nodes just short", {1000, 1000, 500, 1499, 0.0, 1.0, 1.0}, false},
        {"open nodes at the cost", {1000, 1000, 500, 1500, 0.0, 1.0, 1.0}, true},
        {"dearer root", {1000, 1000, 5000, 15, 0.0, 0.25, 1.0}, false},
        {"bound past the cutoff", {1000, 1000, 500, 0, 0.0, 1.2, 1.0}, false},
        {"no cutoff", {1000, 1000, 500, 15, 0.0, 0.99, none}, true},
        {"no root bound", {1000, 1000, 500, 15, -none, 0.99, 1.0}, true},
        {"bound not moved", {1000, 1000, 500, 15, 0.5, 0.5, 1.0}, true},
        {"no nodes", {0, 1000, 500, 15, 0.0, 0.99, 1.0}, true},
        {"root not measured", {1000, 1000, 0, 15, 0.0, 0.99, 1.0}, true},
    };
    for (const guard_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(bc_tree_outweighs_restart(c.v), c.restart);
    }
}

// At the checkpoint a restart for fixed columns (reason 3) on a tree that
// has closed all but a hundredth of its gap, with five open nodes, becomes a
// moved checkpoint: the search goes on and no reason is recorded. The same
// tree a quarter through its gap restarts.
TEST_F(SearchWorker, ANearlyClosedTreeIsNotRestarted) {
    constexpr int n = 10000;
    mip_solve_state* s = state_with_columns(n);
    ASSERT_EQ(mipprog_stats_new_run(raw_env(), raw(), s, n, 1), 0);
    search_controls controls{};
    controls.seqnum_step = 1;
    node_buffer b{};
    b.slots[0] = node_create(raw_env());
    b.count = 1;
    const std::int64_t u = 500;
    ASSERT_EQ(ZLMsetlongparam(env_, 2116, u), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_FPHEUR, 1), 0);
    std::vector<double> point(n, 0.0);
    point[0] = 1;
    int accepted = 0;
    ASSERT_EQ(inc_submit(s->incumbents, raw_env(), raw(), raw(), s->pool, -1, 1.0, 0, 0, 0, 0, 0, point.data(), 0, 0,
                         nullptr, 0, nullptr, nullptr, 1, 0, &accepted),
              0);
    ASSERT_EQ(accepted, 1);
    const double cutoff = inc_get_cutoff(raw_env(), s->incumbents);
    for (int j = 0; j < n; ++j) s->global_ub[j] = j < 104 ? 0.0 : 1.0;
    // 1000 nodes in 1000 ticks after a root of 500.
    const auto now = static_cast<std::int64_t>(clk_count(clk_current(raw_env())) + raw_env()->tick_offset);
    s->start_ticks = now - 1000;
    s->pass_start_ticks = s->start_ticks - 500;
    s->stats->nodes_done = 10;
    s->stats->node_balance = 0.5;
    s->stats->open_nodes = 5;
    s->stats->root_bound = cutoff - 1.0;
    for (const double closed : {0.99, 0.25}) {
        SCOPED_TRACE(closed);
        s->stats->node_bound = s->stats->root_bound + closed;
        s->progress.nodes = 1000;
        s->issued_requests = 0x1 | 0x10;
        s->request_flags = 0;
        s->request_length = 0;
        s->mode_switch = 1;
        bc_state_set_node_limit(s, 1000);
        s->summary.restart_reason = 0;
        const bool restarts = closed < 0.5;
        EXPECT_EQ(bc_restart_checkpoint(raw_env(), raw(), s, raw_env(), &controls, &b, 1),
                  restarts ? kStatusRestart : 0);
        EXPECT_EQ(s->summary.restart_reason, restarts ? 3 : 0);
        EXPECT_EQ(s->node_checkpoint, restarts ? 1000 : 1000 + u);
    }
    node_free(raw_env(), &b.slots[0]);
}

// A request runs for its length, counted by the worker, and then joins the
// issued requests; the checkpoint waits until it has.
// A stalled search restarts only when columns are fixed: with none a
// repeated presolve has nothing to take away and the next pass would only
// repeat the root.
TEST_F(SearchWorker, AStallPaysForARestartOnlyWithFixedColumns) {
    mip_solve_state* s = state_with_columns(100);
    ASSERT_EQ(mipprog_stats_new_run(raw_env(), raw(), s, 100, 1), 0);
    for (const std::int64_t fixed : {0, 2}) {
        SCOPED_TRACE(fixed);
        mip_search_stats* st = s->stats;
        // The last check saw the same count, serial and cutoff, and the
        // bound has closed less than a fifth of the gap since.
        st->stall_checks = 1;
        st->stall_streak = 0;
        st->node_balance = 0.5;
        st->stall_count_prev = 5;
        st->stall_serial_prev = 10;
        st->stall_cutoff_prev = 100;
        st->stall_bound_prev = 90;
        st->first_bound = 90;
        st->node_bound = 91.5;
        EXPECT_EQ(mipstats_restart_pays(raw_env(), st, fixed, 10, 91.5, 100), fixed > 0 ? 1 : 0);
        EXPECT_EQ(st->stalled, 1);
    }
}

TEST_F(SearchWorker, RequestsRunTheirLengthThenCountAsIssued) {
    mip_solve_state* s = state_with_columns(3);
    s->request_flags = 0x1;
    s->request_length = 2;
    int cycles = 0;
    while (!bc_requests_settled(s) || s->request_flags != 0) {
        ASSERT_LT(++cycles, 10);
        EXPECT_EQ(bc_requests_advance(s, s), -1);
        bc_requests_retire(s, s);
    }
    EXPECT_EQ(cycles, 2);
    EXPECT_EQ(s->issued_requests, 0x1);
    // The pump's and the clique search's bits choose the worker's next action.
    for (const auto& [bit, action] : {std::pair{0x10, kActionSubmipTask}, std::pair{0x20, kActionRootTask}}) {
        s->request_flags = bit;
        s->request_length = 1;
        EXPECT_EQ(bc_requests_advance(s, s), action);
        bc_requests_retire(s, s);
        EXPECT_TRUE(bc_requests_settled(s));
        EXPECT_EQ(s->request_flags, 0);
        EXPECT_NE(s->issued_requests & bit, 0);
    }
}

// A worker in a requested node mode keeps only the node its node problem
// holds: the packed nodes of its buffer and its whole tree (its buffer row
// too) go to the master tree, a node that still relies on the node
// problem stays. A worker left without a buffered node takes the master's
// best node into its own tree.
TEST_F(SearchWorker, InRequestModeTheWorkerKeepsOnlyItsCurrentNode) {
    zlmenv* env = raw_env();
    auto state = [env]() {
        auto s = std::make_unique<mip_solve_state>();
        s->best_bound = -1e75;
        s->reference_objective = 1e75;
        s->estimate_per_infeas = 0.5;
        s->root_fractional = 1;
        // Best-bound order, with a buffer row for thread 1.
        EXPECT_EQ(tree_create(env, &s->tree, 0, 1, 0, 0, 2048, 1e75, "/tmp"), 0);
        EXPECT_EQ(nodeq_set_threads(env, s->tree->queue, 2), 0);
        return s;
    };
    auto node = [env](long long seq, double bound, char storage) {
        mip_node* n = node_create(env);
        n->sequence = seq;
        n->bound = n->parent_objective = bound;
        n->storage = storage;
        return n;
    };
    auto sequences = [env](mip_solve_state* s) {
        std::set<long long> seen;
        for (mip_node* n = nullptr; tree_take_node(env, s, &n) == 0 && n != nullptr;) {
            seen.insert(n->sequence);
            node_free(env, &n);
        }
        return seen;
    };
    struct exchange_case {
        const char* what;
        std::vector<std::pair<double, char>> slots;  // bound and storage per slot; bound < 0: empty
        int current;
        std::vector<double> worker_tree, worker_row, master_tree;
        std::set<long long> kept, master_after, worker_after;
    } cases[] = {
        // Sequences: slot k is 1 + k, the worker's tree 11.., its row 21..,
        // the master's tree 31...
        {"buffered and own nodes to the master", {{5, 'F'}, {6, 'T'}, {7, 'T'}, {-1, 0}, {8, 'F'}, {9, 'T'}}, 0,
         {4, 12}, {13}, {2}, {1, 5}, {2, 3, 6, 11, 12, 21, 31}, {}},
        {"current in slot 3", {{5, 'T'}, {-1, 0}, {-1, 0}, {6, 'F'}, {-1, 0}, {-1, 0}}, 3, {}, {}, {}, {4}, {1}, {}},
        {"empty buffer takes the master's best", {}, 0, {4}, {}, {9, 3, 7}, {}, {31, 33, 11}, {32}},
    };
    for (const exchange_case& c : cases) {
        SCOPED_TRACE(c.what);
        auto master = state();
        auto worker = state();
        node_buffer b{};
        for (std::size_t k = 0; k < c.slots.size(); ++k) {
            if (c.slots[k].first < 0) continue;
            b.slots[k] = node(static_cast<long long>(k) + 1, c.slots[k].first, c.slots[k].second);
            ++b.count;
        }
        b.current = c.current;
        long long seq = 11;
        for (double bound : c.worker_tree) {
            mip_node* n = node(seq++, bound, 'T');
            ASSERT_EQ(tree_insert_node(env, worker.get(), &n, tree_node_key(env, worker.get(), n)), 0);
        }
        seq = 21;
        for (double bound : c.worker_row) tree_buffer_node(env, worker.get(), 1, node(seq++, bound, 'T'));
        seq = 31;
        for (double bound : c.master_tree) {
            mip_node* n = node(seq++, bound, 'T');
            ASSERT_EQ(tree_insert_node(env, master.get(), &n, tree_node_key(env, master.get(), n)), 0);
        }
        ASSERT_EQ(bc_exchange_requested(env, master.get(), worker.get(), &b, 1), 0);
        std::set<long long> kept;
        int count = 0;
        for (mip_node*& n : b.slots) {
            if (n == nullptr) continue;
            kept.insert(n->sequence);
            ++count;
            node_free(env, &n);
        }
        EXPECT_EQ(b.count, count);
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(tree_open_node_count(worker->tree), static_cast<std::int64_t>(c.worker_after.size()));
        EXPECT_EQ(sequences(master.get()), c.master_after);
        EXPECT_EQ(sequences(worker.get()), c.worker_after);
        tree_free(env, master.get());
        tree_free(env, worker.get());
    }
}

}  // namespace
}  // namespace zelmo::miptest
