// The worker's node buffer after a branching: which node the worker dives
// into and which nodes go to the node store.
#include "mip/search/node_search_fixture.hpp"

namespace zelmo::miptest {
namespace {

// Fixture and tests that fill a worker's slot buffer by hand, run the queueing step on it and look
// at where each node ended up. A node is either still in a slot of `buf_`, with `current` naming
// the one to process next, or counted by `buffered()` as handed to the tree's thread buffer. The
// search controls steer the choice, so a test sets them before it calls `queue`.
class NodeBuffer : public NodeSearch {
protected:
    void SetUp() override {
        NodeSearch::SetUp();
        make_state(true);
        // Some tests call SetUp again in mid-test, so the slots must start empty each time.
        buf_ = node_buffer{};
    }
    void TearDown() override {
        // Only nodes still in a slot are freed here, and before the base class tears down the
        // environment that `node_free` needs.
        for (int k = 0; k < kNodeBufferSlots; ++k) {
            mip_node* n = node_buffer_take_slot(&buf_, k);
            node_free(raw_env(), &n);
        }
        NodeSearch::TearDown();
    }
    // The parent has left slot 0 for branching: its children are in slots 1
    // and 2, an earlier pair in slots 3 and 4.
    void branched(bool earlier = true) {
        node_buffer_put(&buf_, 1, child_a_ = node(5, 1, 11));
        node_buffer_put(&buf_, 2, child_b_ = node(6, 1, 12));
        if (earlier) {
            node_buffer_put(&buf_, 3, node(8, 2, 13));
            node_buffer_put(&buf_, 4, node(9, 2, 14));
        }
    }
    int queue(int continue_first = 0, int estimates = 1) {
        node_slot_summary sum[kNodeBufferSlots];
        // The summaries mirror the slots, so they are taken after the last put and just before the
        // call that reads them.
        node_buffer_summarise_all(&buf_, sum);
        return node_queue_children(raw_env(), state_, raw(), raw()->mip, raw()->data->ctype, 1, continue_first,
                                   estimates, 0, &buf_, sum);
    }
    node_buffer buf_{};
    mip_node* child_a_ = nullptr;
    mip_node* child_b_ = nullptr;
};

// Both passes share one tree: the flush empties the thread buffer, so `buffered()` is 4 again in
// the second pass, while the store grows from 4 to 8.
TEST_F(NodeBuffer, ZeroBacktrackToleranceNeverDives) {
    controls()->s.backtrack = 0;
    for (int continue_first : {0, 1}) {
        branched();
        ASSERT_EQ(queue(continue_first), 0);
        EXPECT_EQ(buf_.count, 0);
        EXPECT_EQ(buf_.current, 0);
        EXPECT_EQ(controls()->dive_length, 0);
        EXPECT_EQ(buffered(), 4);
        ASSERT_EQ(tree_flush_buffer(raw_env(), state_, 0), 0);
        EXPECT_EQ(tree_store_count(state_->tree), 4 * (continue_first + 1));
    }
}

TEST_F(NodeBuffer, TheFirstChildContinuesTheDive) {
    controls()->s.backtrack = 0.9999;
    branched();
    ASSERT_EQ(queue(1), 0);
    EXPECT_EQ(buf_.slots[0], child_a_);
    // Slots 0 and 3 are partners, as 1 and 2 were, so the pair stays a pair after the move.
    EXPECT_EQ(buf_.slots[3], child_b_);  // the sibling pairs with it
    EXPECT_EQ(buf_.count, 2);
    EXPECT_EQ(buf_.current, 0);
    EXPECT_EQ(buffered(), 2);  // the earlier pair went to the store
    EXPECT_EQ(controls()->dive_length, 1);
}

TEST_F(NodeBuffer, ALongDiveOrAHopelessNodeEndsTheDive) {
    struct row {
        const char* what;
        std::int64_t dive_length;
        double incumbent;  // 1e75: none
        double z;
    };
    // Each row trips one condition alone: 41 exceeds 10 * 4 columns with no incumbent, and
    // objective 5 is worse than incumbent 4 at dive length 0.
    const row rows[] = {
        {"dive longer than ten times the columns", 41, 1e75, 5},
        {"node objective above the incumbent cutoff", 0, 4, 5},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // A fresh tree for each row, so that neither the incumbent nor the queued nodes carry
        // over.
        TearDown();
        SetUp();
        controls()->s.backtrack = 0.9999;
        controls()->dive_length = r.dive_length;
        controls()->node_objective = r.z;
        if (r.incumbent < 1e75) incumbent(r.incumbent);
        branched();
        ASSERT_EQ(queue(1), 0);
        EXPECT_EQ(buf_.count, 0);
        EXPECT_EQ(buffered(), 4);
        EXPECT_EQ(controls()->dive_length, 0);
    }
    // Ten times the four columns is still allowed.
    TearDown();
    SetUp();
    controls()->s.backtrack = 0.9999;
    controls()->dive_length = 40;
    branched();
    ASSERT_EQ(queue(1), 0);
    EXPECT_EQ(buf_.slots[0], child_a_);
    EXPECT_EQ(controls()->dive_length, 41);
}

TEST_F(NodeBuffer, AnUnbranchedNodeGoesToTheStoreAtItsNewBound) {
    controls()->s.backtrack = 0;
    controls()->node_objective = 7.5;
    mip_node* n = node(3);
    node_buffer_put(&buf_, 0, n);
    ASSERT_EQ(queue(), 0);
    // The bound rises from 3 to the node objective 7.5.
    EXPECT_EQ(n->bound, 7.5);
    EXPECT_EQ(buf_.count, 0);
    EXPECT_EQ(buffered(), 1);
}

TEST_F(NodeBuffer, WithoutChildrenTheBufferedSiblingIsNext) {
    // With estimates the sibling's half of the buffer becomes current;
    // without them the sibling is swapped into slot 0.
    for (int estimates : {1, 0}) {
        TearDown();
        SetUp();
        controls()->s.backtrack = 0.9999;
        mip_node* sibling = node(8, 2, 13);
        node_buffer_put(&buf_, 3, sibling);
        ASSERT_EQ(queue(0, estimates), 0);
        EXPECT_EQ(buf_.count, 1);
        EXPECT_EQ(buf_.current, estimates != 0 ? 3 : 0);
        EXPECT_EQ(buf_.slots[buf_.current], sibling);
        EXPECT_EQ(buffered(), 0);
    }
}

TEST_F(NodeBuffer, SlotOperationsKeepTheCount) {
    // A local buffer, which TearDown doesn't empty; putting over a slot doesn't free the old
    // record, so the test frees both nodes itself.
    node_buffer b{};
    mip_node* a = node(1);
    mip_node* c = node(2);
    node_buffer_put(&b, 2, a);
    EXPECT_EQ(b.count, 1);
    node_buffer_put(&b, 2, c);  // replacing keeps the count
    EXPECT_EQ(b.count, 1);
    node_buffer_put(&b, 2, nullptr);
    EXPECT_EQ(b.count, 0);
    node_buffer_reset(&b, a);
    EXPECT_EQ(b.count, 1);
    EXPECT_EQ(node_buffer_take_current(&b), a);
    EXPECT_EQ(node_buffer_take_current(&b), nullptr);
    EXPECT_EQ(b.count, 0);
    node_buffer_reset(&b, nullptr);
    EXPECT_EQ(b.count, 0);
    node_slot_summary s{};
    node_buffer_summary(&s, nullptr);
    EXPECT_EQ(s.order_hint, -1);
    c->infeasibility = -3;
    c->order_hint = 4;
    c->estimate_increase = 0.5;
    node_buffer_summary(&s, c);
    EXPECT_EQ(s.order_hint, 4);
    // A negative infeasibility is summarised as 0.
    EXPECT_EQ(s.infeasibility, 0);
    EXPECT_EQ(s.bound, 2);
    // Bound 2 plus the estimated increase 0.5.
    EXPECT_EQ(s.estimate, 2.5);
    node_free(raw_env(), &a);
    node_free(raw_env(), &c);
}

}  // namespace
}  // namespace zelmo::miptest
