// The node exchange of a worker on its own clone: which of the merged best
// nodes of its tree and the master's it is dealt, and where the rest go.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "mip/mip.hpp"
#include "mip/mip_fixture.hpp"
#include "mip/search/nodes/node_buffer.hpp"
#include "mip/search/tree/node_record.hpp"
#include "mip/search/tree/node_tree.hpp"
#include "mip/search/tree_run.hpp"

namespace zelmo::miptest {
namespace {

class NodeDeal : public MipTest {};

// Nodes are told apart by their bounds; a best-bound tree gives them back
// in bound order.
TEST_F(NodeDeal, EveryThreadsThNodeOfTheMergedBestStartingAtTheEmptyThreads) {
    zlmenv* env = raw_env();
    auto state = [env]() {
        auto s = std::make_unique<mip_solve_state>();
        s->best_bound = -1e75;
        s->reference_objective = 1e75;
        s->root_fractional = 1;
        EXPECT_EQ(tree_create(env, &s->tree, 0, 1, 0, 0, 2048, 1e75, "/tmp"), 0);
        EXPECT_EQ(nodeq_set_threads(env, s->tree->queue, 4), 0);
        return s;
    };
    long long seq = 1;
    auto node = [env, &seq](double bound, char storage) {
        mip_node* n = node_create(env);
        n->sequence = seq++;
        n->bound = n->parent_objective = bound;
        n->storage = storage;
        return n;
    };
    auto bounds = [env](mip_solve_state* s) {
        std::vector<double> seen;
        for (mip_node* n = nullptr; tree_take_node(env, s, &n) == 0 && n != nullptr;) {
            seen.push_back(n->bound);
            node_free(env, &n);
        }
        return seen;
    };
    struct deal_case {
        const char* what;
        int threads, idle, others_empty;
        std::int64_t quota;
        std::vector<std::pair<double, char>> buffer;  // slot 0 is the current node
        std::vector<double> worker_tree, master_tree;
        std::vector<double> kept_buffer, worker_after, master_after;
    } cases[] = {
        // Merged: 1 2 3 4 (quota x threads), then the heads 6 (worker) and 5.
        {"no thread empty: positions 0, 2, 4", 2, 0, 0, 2, {{0.5, 'T'}}, {1, 4, 6}, {2, 3, 5, 7},
         {0.5}, {1, 3, 6}, {2, 4, 5, 7}},
        {"one thread empty: positions 1, 3, 5", 2, 0, 1, 2, {{0.5, 'T'}}, {1, 4, 6}, {2, 3, 5, 7},
         {0.5}, {2, 4, 5}, {1, 3, 6, 7}},
        {"four threads, quota 1: positions 0 and 4", 4, 0, 0, 1, {{0.5, 'T'}}, {1, 3}, {2, 4, 5, 6},
         {0.5}, {1, 5}, {2, 3, 4, 6}},
        {"a head at the infinite bound is never dealt", 2, 0, 0, 1, {{0.5, 'T'}}, {1e75}, {2, 3},
         {0.5}, {2}, {3, 1e75}},
        // Few open nodes: the packed sibling joins the merge and is left to
        // the idle thread; the unpacked one stays in the buffer.
        {"siblings join and go to the empty thread", 2, 0, 1, 1, {{1, 'T'}, {2, 'T'}, {3, 'F'}}, {}, {},
         {1, 3}, {}, {2}},
        // Every other thread is empty and so is this one: dealt past the two
        // nodes there are, it takes the last within reach instead of none.
        {"an empty worker past the end takes the last", 4, 3, 3, 1, {}, {}, {2, 3}, {}, {3}, {2}},
        // Its share closed (position 1 is at the infinite bound), an empty
        // worker takes the master's next node rather than idle beside it.
        {"an empty worker whose share is closed takes the master's next", 2, 0, 0, 1, {}, {}, {2, 1e75}, {}, {2},
         {1e75}},
    };
    for (const deal_case& c : cases) {
        SCOPED_TRACE(c.what);
        auto master = state();
        auto worker = state();
        node_buffer b{};
        for (std::size_t k = 0; k < c.buffer.size(); ++k) {
            b.slots[k] = node(c.buffer[k].first, c.buffer[k].second);
            ++b.count;
        }
        for (double v : c.worker_tree) {
            mip_node* n = node(v, 'T');
            ASSERT_EQ(tree_insert_node(env, worker.get(), &n, tree_node_key(env, worker.get(), n)), 0);
        }
        for (double v : c.master_tree) {
            mip_node* n = node(v, 'T');
            ASSERT_EQ(tree_insert_node(env, master.get(), &n, tree_node_key(env, master.get(), n)), 0);
        }
        deal_array array{};
        const node_deal d{1, c.threads, c.idle, c.others_empty, c.quota};
        ASSERT_EQ(bc_exchange_deal(env, master.get(), worker.get(), &b, d, &array), 0);
        std::vector<double> kept;
        int count = 0;
        for (mip_node*& n : b.slots) {
            if (n == nullptr) continue;
            kept.push_back(n->bound);
            ++count;
            node_free(env, &n);
        }
        EXPECT_EQ(b.count, count);
        EXPECT_EQ(kept, c.kept_buffer);
        EXPECT_EQ(bounds(worker.get()), c.worker_after);
        EXPECT_EQ(bounds(master.get()), c.master_after);
        bc_deal_array_free(env, &array);
        tree_free(env, master.get());
        tree_free(env, worker.get());
    }
}

}  // namespace
}  // namespace zelmo::miptest
