// The search worker's own steps: pruning its node buffer at the cutoff,
// the restart checkpoint's decisions from the node count, the columns
// fixed since the root and the search statistics, and the node-mode
// requests it hands the worker.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "../mip_fixture.hpp"
#include "mip/mip.hpp"
#include "mip/pool/progress.hpp"
#include "mip/search/node_buffer.hpp"
#include "mip/search/node_record.hpp"
#include "mip/search/search.hpp"
#include "mip/search/tree_run.hpp"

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
// unless the tree shrinks or the fractionality falls.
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
    };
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
        EXPECT_EQ(bc_restart_checkpoint(raw_env(), raw(), s, raw_env(), &controls, &b, 1), c.status);
        EXPECT_EQ(s->summary.restart_reason, c.reason);
        EXPECT_EQ(s->node_checkpoint, c.next);
        EXPECT_EQ(s->request_flags, c.requested);
        EXPECT_EQ(s->request_length, c.requested != 0 ? 1 : 0);
    }
    // An empty buffer and tree: the next node is the next checkpoint.
    node_free(raw_env(), &b.slots[0]);
    b.count = 0;
    s->stats->fixed_mark = 0;
    bc_state_set_node_limit(s, 100);
    EXPECT_EQ(bc_restart_checkpoint(raw_env(), raw(), s, raw_env(), &controls, &b, 1), 0);
    EXPECT_EQ(s->node_checkpoint, 101);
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

}  // namespace
}  // namespace zelmo::miptest
