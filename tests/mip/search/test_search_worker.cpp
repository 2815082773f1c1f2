// The search worker's own steps: pruning its node buffer at the cutoff,
// and the restart checkpoint's decisions from the node count and the
// columns fixed since the root.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../mip_fixture.hpp"
#include "mip/mip.hpp"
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

// With 1000 columns, more than 0.01 x 1000 + 3 = 13 globally fixed columns
// at a checkpoint ask for a restart with reason 3.
TEST_F(SearchWorker, CheckpointRestartsWhenManyColumnsAreFixed) {
    mip_solve_state* s = state_with_columns(1000);
    search_controls controls{};
    controls.seqnum_step = 1;
    node_buffer b{};
    b.slots[0] = node_create(raw_env());
    b.count = 1;
    struct checkpoint_case {
        int fixed;
        std::int64_t nodes, checkpoint;
        int status;
        std::int64_t next;  // the checkpoint afterwards
    } cases[] = {
        {14, 100, 0, 0, 0},      // no checkpoint set: nothing
        {14, 99, 100, 0, 100},   // not reached yet
        {13, 100, 100, 0, -1},   // reached, too few fixed: moves on
        {14, 100, 100, kStatusRestart, 100},
    };
    for (const checkpoint_case& c : cases) {
        SCOPED_TRACE(c.fixed);
        for (int j = 0; j < 1000; ++j) s->global_ub[j] = j < c.fixed ? 0.0 : 1.0;
        s->progress.nodes = c.nodes;
        bc_state_set_node_limit(s, c.checkpoint);
        s->summary.restart_reason = 0;
        EXPECT_EQ(bc_restart_checkpoint(raw_env(), raw(), s, raw_env(), &controls, &b, 1), c.status);
        if (c.status == kStatusRestart) {
            EXPECT_EQ(s->summary.restart_reason, 3);
        }
        if (c.next >= 0) {
            EXPECT_EQ(s->node_checkpoint, c.next);
        } else {
            EXPECT_GT(s->node_checkpoint, c.nodes);
        }
    }
    // An empty buffer and tree: the next node is the next checkpoint.
    node_free(raw_env(), &b.slots[0]);
    b.count = 0;
    bc_state_set_node_limit(s, 100);
    EXPECT_EQ(bc_restart_checkpoint(raw_env(), raw(), s, raw_env(), &controls, &b, 1), 0);
    EXPECT_EQ(s->node_checkpoint, 101);
}

}  // namespace
}  // namespace zelmo::miptest
