// The index queue against a plain deque and the undo log against a copied
// array.
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

#include "env/env.hpp"
#include "mip/probing/probing.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

TEST(IndexQueue, WrapResizeAndFlaggedPop) {
    // The marks start at 7 so that the zeros checked below can only come from the init call.
    std::vector<std::int32_t> ring(4, -1), mark(4, 7);
    index_queue q{};
    probe_queue_init(&q, 4, ring.data(), mark.data(), nullptr);
    for (int m : mark) EXPECT_EQ(m, 0);
    // Head at 2 with four queued: a, b at 2, 3 and c, d wrapped to 0, 1.
    probe_queue_push(&q, 0);
    probe_queue_push(&q, 1);
    // Two pushes and two pops leave the queue empty but its head at slot 2, so the next four
    // pushes have to wrap.
    EXPECT_EQ(probe_queue_pop(&q), 0);
    EXPECT_EQ(probe_queue_pop(&q), 1);
    probe_queue_push(&q, 3);  // a at 2
    probe_queue_push(&q, 2);  // b at 3
    probe_queue_push(&q, 0);  // c at 0
    probe_queue_push(&q, 1);  // d at 1
    EXPECT_EQ(ring[0], 0);
    EXPECT_EQ(ring[1], 1);
    // The vectors may reallocate as they grow, so the queue is given both pointers again before
    // its next use. The new marks are filled with 9 to show that the resize call zeroes them.
    ring.resize(6);
    mark.resize(6, 9);
    probe_queue_resize(&q, 6, ring.data(), mark.data(), nullptr);
    EXPECT_EQ(mark[4], 0);
    EXPECT_EQ(mark[5], 0);
    // The wrapped entries 0 and 1 move from slots 0 and 1 into the new slots 4 and 5, which makes
    // the four entries contiguous from the head in their old order.
    EXPECT_EQ((std::vector<std::int32_t>(ring.begin() + 2, ring.end())), (std::vector<std::int32_t>{3, 2, 0, 1}));
    mark[0] = 2;  // the caller flags index 0
    int flag = -1;
    EXPECT_EQ(probe_queue_pop_flagged(&q, &flag), 3);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(probe_queue_pop(&q), 2);
    // The mark of 2 comes back as flag 1, not as the raw value, and the pop clears it, so index 0
    // can be queued again.
    EXPECT_EQ(probe_queue_pop_flagged(&q, &flag), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(mark[0], 0);
    EXPECT_EQ(probe_queue_pop(&q), 1);
    EXPECT_EQ(q.queued, 0);
    probe_queue_detach(&q);
    EXPECT_EQ(q.ring, nullptr);
}

TEST(IndexQueue, ResizeWithMoreWrappedThanRoom) {
    // Size 4, head 3, four queued: a at 3, then b, c, d at 0, 1, 2; grow to 5.
    std::vector<std::int32_t> ring(4), mark(4);
    index_queue q{};
    probe_queue_init(&q, 4, ring.data(), mark.data(), nullptr);
    for (int k = 0; k < 3; ++k) {
        probe_queue_push(&q, k);
        probe_queue_pop(&q);
    }
    for (int i : {3, 0, 1, 2}) probe_queue_push(&q, i);
    ring.resize(5);
    mark.resize(5);
    // Growing by one slot leaves no room behind the head's entry for all three wrapped ones. Only
    // the pop order is checked, not which slots they land in.
    probe_queue_resize(&q, 5, ring.data(), mark.data(), nullptr);
    std::vector<std::int32_t> order;
    while (q.queued > 0) order.push_back(probe_queue_pop(&q));
    EXPECT_EQ(order, (std::vector<std::int32_t>{3, 0, 1, 2}));
}

TEST(IndexQueue, ClearResetsMarksAndMatchesDeque) {
    std::mt19937 rng(3);
    for (int queued : {2, 3}) {
        std::vector<std::int32_t> ring(9), mark(9);
        index_queue q{};
        probe_queue_init(&q, 9, ring.data(), mark.data(), nullptr);
        std::deque<int> ref;
        for (int step = 0; step < 40; ++step) {
            const int i = static_cast<int>(rng() % 9);
            // An index is pushed only while its mark is 0, so it is queued at most once and the
            // ring of 9 cannot overflow. A draw that fails this test pops instead, if anything is
            // queued.
            if (rng() % 2 == 0 && mark[i] == 0) {
                probe_queue_push(&q, i);
                ref.push_back(i);
            } else if (q.queued > 0) {
                EXPECT_EQ(probe_queue_pop(&q), ref.front());
                ref.pop_front();
            }
        }
        while (q.queued > 0) probe_queue_pop(&q);
        // The random steps leave the head at an arbitrary slot, so the clear is tried on entries
        // that need not start at slot 0.
        for (int k = 0; k < queued; ++k) probe_queue_push(&q, 8 - k);
        probe_queue_clear(&q, nullptr);
        for (int m : mark) EXPECT_EQ(m, 0);
        EXPECT_EQ(q.queued, 0);
        EXPECT_EQ(q.head_pos, 0);
    }
}

class UndoLog : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        env_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
    }
    void TearDown() override { ZLMcloseZELMO(&env_); }
    zlmenv* env() { return reinterpret_cast<zlmenv*>(env_); }
    ZLMENVptr env_ = nullptr;
};

// The log gets the address of this struct, not of the array, and writes through the pointer in it.
// The vector behind that pointer must not reallocate while the log is in use.
struct holder {
    double* values;
};

TEST_F(UndoLog, RestoreMatchesCopiedArrayOverRandomProbes) {
    std::mt19937 rng(11);
    std::vector<double> vals(20);
    for (int i = 0; i < 20; ++i) vals[i] = i;
    holder h{vals.data()};
    probe_undo_log log{};
    probe_undo_init(&log);
    ASSERT_EQ(probe_undo_create(env(), &log, 20, &h), 0);
    for (int probe = 0; probe < 50; ++probe) {
        const std::vector<double> before = vals;
        std::vector<double> reached = vals;
        const int sets = static_cast<int>(rng() % 12);
        int marked = -1;
        for (int s = 0; s < sets; ++s) {
            if (s == sets / 2) marked = probe_undo_mark(&log);
            const int i = static_cast<int>(rng() % 20);
            const double x = static_cast<double>(rng() % 5);
            probe_undo_set(&log, i, x);
            reached[i] = x;
            // The log answers with the value from before the probe, however often the index is
            // set. In the first probe, setting index 7 to 2 and then to 4 still gives 7.
            EXPECT_EQ(probe_undo_first_value(&log, i), before[i]);
        }
        EXPECT_EQ(vals, reached);
        EXPECT_LE(log.mark, log.count);
        (void)marked;
        // Restore brings the count to 0, so the number of entries is taken first.
        const std::int32_t logged = log.count;
        if (probe % 3 == 2) {
            // Every third probe keeps its values, and the next one then starts from them as its
            // own baseline.
            probe_undo_reset(&log);  // accept: values stay
            EXPECT_EQ(vals, reached);
            continue;
        }
        probe_undo_restore(&log, nullptr);
        EXPECT_EQ(vals, before);
        EXPECT_EQ(log.count, 0);
        EXPECT_EQ(log.restored, logged);
        // Restore exchanges values rather than dropping them: the first restored entries of saved
        // now hold what the probe had reached, still paired with index.
        for (int k = 0; k < log.restored; ++k) EXPECT_EQ(log.saved[k], reached[log.index[k]]);
        probe_undo_restore(&log, nullptr);  // a second restore changes nothing
        EXPECT_EQ(vals, before);
        probe_undo_reset(&log);
    }
    probe_undo_free(env(), &log);
    EXPECT_EQ(log.index, nullptr);
    // Freeing a log that is already freed must be harmless.
    probe_undo_free(env(), &log);
}

TEST_F(UndoLog, MarkedPrefixKeepsOnlyUnchangedEntries) {
    std::vector<double> vals = {0, 0, 0, 0};
    holder h{vals.data()};
    probe_undo_log log{};
    probe_undo_init(&log);
    ASSERT_EQ(probe_undo_create(env(), &log, 4, &h), 0);
    probe_undo_set(&log, 0, 1);
    probe_undo_set(&log, 1, 1);
    probe_undo_set(&log, 2, 1);
    EXPECT_EQ(probe_undo_mark(&log), 3);
    probe_undo_set(&log, 2, 1);  // same value: prefix unchanged
    EXPECT_EQ(log.mark, 3);
    // The mark covers the first three entries, for indexes 0, 1 and 2. Changing index 0 moves its
    // entry to the last marked place, position 2, and the mark drops to 2, so indexes 1 and 2 stay
    // in front of it.
    probe_undo_set(&log, 0, 5);  // changed: leaves the prefix
    EXPECT_EQ(log.mark, 2);
    EXPECT_EQ(log.index[2], 0);
    EXPECT_EQ(log.position[0], 2);
    probe_undo_set(&log, 0, 6);  // no longer in the prefix: nothing moves
    EXPECT_EQ(log.mark, 2);
    EXPECT_EQ(probe_undo_first_value(&log, 0), 0);
    // Index 3 was never set, so its first value is simply its current one.
    EXPECT_EQ(probe_undo_first_value(&log, 3), 0);
    // Restore undoes the entries on both sides of the mark.
    probe_undo_restore(&log, nullptr);
    EXPECT_EQ(vals, (std::vector<double>{0, 0, 0, 0}));
    probe_undo_free(env(), &log);
}

}  // namespace
}  // namespace zelmo
