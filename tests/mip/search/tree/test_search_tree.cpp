// The search tree and its node store against a reference of ordered maps,
// the take rules, the per-thread buffers with pruning, the memory charged,
// and the node files: spilled nodes come back, cutoffs drop whole batches,
// the delete-node callback sees every node once, and a batch that cannot
// be written stays in memory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip_fixture.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/tree/node_record.hpp"
#include "mip/search/tree/node_tree.hpp"
#include "runtime/heap.hpp"

namespace zelmo::miptest {
namespace {

std::map<long long, int> g_deleted;
void count_delete(ZLMCENVptr, int, void*, ZLMCNT seq, void*) { ++g_deleted[seq]; }

class SearchTree : public MipTest {
protected:
    void SetUp() override {
        MipTest::SetUp();
        ss_ = std::make_unique<mip_solve_state>();
        ss_->best_bound = -1e75;
        ss_->reference_objective = 1e75;
        ss_->estimate_per_infeas = 0.5;
        ss_->root_fractional = 1;
        char tmpl[] = "/tmp/zlmtreeXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        tree_free(raw_env(), ss_.get());
        ZLMLsetdeletenodecallbackfunc(env_, nullptr, nullptr);
        std::string cmd = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        MipTest::TearDown();
    }
    void make_tree(int rule, int mode = 0, double workmem_mb = 2048, std::string dir = "") {
        if (dir.empty()) dir = dir_;
        ASSERT_EQ(tree_create(raw_env(), &ss_->tree, 0, rule, 0, mode, workmem_mb, 1e75, dir.c_str()), 0);
    }
    // A numbered node; every third one carries an extension with a
    // continuous change, every fifth some packed words.
    mip_node* node(long long seq, double bound, double est) {
        mip_node* n = node_create(raw_env());
        n->sequence = seq;
        n->bound = bound;
        n->parent_objective = bound;
        n->infeasibility = est;
        if (seq % 3 == 0) {
            EXPECT_EQ(node_ext_create(raw_env(), &n->ext), 0);
            int err = 0;
            n->ext->continuous_changes = node_bdlist_create(raw_env(), &err);
            node_bdlist_add(raw_env(), n->ext->continuous_changes, static_cast<int>(seq % 7), 'L', 'C', 0.25 * seq,
                            nullptr);
        }
        if (seq % 5 == 0) {
            n->packed_words = 4;
            n->packed = static_cast<std::uint32_t*>(mem_env_calloc(raw_env(), 4, 4));
            for (int k = 0; k < 4; ++k) n->packed[k] = static_cast<std::uint32_t>(seq * 31 + k);
        }
        return n;
    }
    void insert(mip_node* n, int expect = 0) {
        mip_node* p = n;
        const double key = tree_node_key(raw_env(), ss_.get(), n);
        EXPECT_EQ(tree_insert_node(raw_env(), ss_.get(), &p, key), expect);
        if (expect == 0) {
            EXPECT_EQ(p, nullptr);
        }
    }
    // Memory charged beyond the store's own arrays: the stored nodes.
    double node_memory() const {
        const node_queue* q = ss_->tree->queue;
        return ss_->tree->mem_used - (184.0 + 16.0 * static_cast<double>(q->capacity) + q->heap_bytes);
    }
    double stored_sizes() const {
        const node_queue* q = ss_->tree->queue;
        double s = 0;
        for (std::int64_t k = 0; k < q->high_water; ++k) s += static_cast<double>(node_mem_size(q->slots[k].node));
        return s;
    }
    std::unique_ptr<mip_solve_state> ss_;
    std::string dir_;
};

TEST_F(SearchTree, EmptyTree) {
    make_tree(1);
    mip_node* n = reinterpret_cast<mip_node*>(1);
    EXPECT_EQ(tree_take_node(raw_env(), ss_.get(), &n), 0);
    EXPECT_EQ(n, nullptr);
    EXPECT_EQ(tree_peek_value(raw_env(), ss_.get(), nullptr), 1e75);
    EXPECT_EQ(nodeq_best_bound(ss_->tree->queue), 1e75);
    EXPECT_EQ(nodeq_best_key(ss_->tree->queue), 1e75);
    EXPECT_EQ(nodeq_top_rule(ss_->tree->queue), -1);
    EXPECT_EQ(nodeq_top_bound(ss_->tree->queue), -1);
    EXPECT_EQ(nodeq_top_depth(ss_->tree->queue), -1);
    EXPECT_EQ(tree_is_empty(ss_->tree), 1);
}

TEST_F(SearchTree, KeysOfEveryRule) {
    make_tree(0);
    ss_->progress.children = 9;
    mip_node* a = node(5, 2.0, 3.0);
    mip_node* b = node(-1, 2.0, 3.0);
    EXPECT_EQ(tree_node_key(raw_env(), ss_.get(), a), -5.0);
    EXPECT_EQ(tree_node_key(raw_env(), ss_.get(), b), -10.0);
    ss_->tree->rule = 1;
    ss_->root_fractional = 4;
    a->order_hint = 2;
    EXPECT_DOUBLE_EQ(tree_node_key(raw_env(), ss_.get(), a), 2.0 + 0.5 * 1e-14 * 3.0);
    ss_->tree->rule = 2;
    EXPECT_EQ(tree_node_key(raw_env(), ss_.get(), a), 2.0 + 1.5);
    ss_->tree->varsel = 2;  // pseudo-costs keep the branching estimate
    ss_->estimate_per_infeas = 10;
    EXPECT_EQ(tree_node_key(raw_env(), ss_.get(), a), 3.5);
    ss_->tree->varsel = 0;
    a->infeasibility = -1;
    EXPECT_EQ(tree_node_key(raw_env(), ss_.get(), a), 2.0);
    a->parent_objective = 1e80;
    EXPECT_EQ(tree_node_key(raw_env(), ss_.get(), a), 1e74);
    ss_->tree->rule = 4;  // no incumbent (objective 1e75): every bound is inside the window
    const double k4 = tree_node_key(raw_env(), ss_.get(), a);
    EXPECT_GE(k4, 0.0);
    EXPECT_LT(k4, 1.0);
    node_free(raw_env(), &a);
    node_free(raw_env(), &b);
}

// On an objective grid the nodes whose bounds round up to one grid point
// are taken nearest-to-integral first; the cells keep their order, and the
// least bound the store reports is still the nodes' own. The stores of a
// search with several workers, the master's and a worker's, keep the pure
// bound order.
TEST_F(SearchTree, GridCellsTakeTheNodeNearestIntegralFirst) {
    struct grid_case {
        double step;
        std::int64_t workers;
        bool worker_store;
        std::vector<long long> order;  // sequence numbers as taken
    };
    // Nodes: sequence, bound, the parent's fractional count.
    const struct {
        long long seq;
        double bound;
        int hint;
    } nodes[] = {{1, 4.2, 9}, {2, 4.9, 1}, {3, 5.05, 0}, {4, 4.0000001, 20}, {5, 5.9, 5}};
    const grid_case cases[] = {
        {0.0, 1, false, {4, 1, 2, 3, 5}},  // no grid: the least bound first
        {1.0, 1, false, {4, 2, 1, 3, 5}},  // cells 4, 5 and 6: within cell 5 the hint decides
        {2.0, 1, false, {4, 3, 2, 1, 5}},  // cells 4 and 6: node 3 at 5.05 joins cell 6 and leads it
        {1.0, 4, false, {4, 1, 2, 3, 5}},  // the master of four workers: the least bound first
        {2.0, 4, false, {4, 1, 2, 3, 5}},
        {1.0, 0, true, {4, 1, 2, 3, 5}},  // a worker's own store likewise
    };
    for (const grid_case& c : cases) {
        tree_free(raw_env(), ss_.get());
        make_tree(1);
        tree_set_workers(ss_->tree, 0, c.workers);
        search_tree master{};
        if (c.worker_store) ss_->tree->master = &master;
        ss_->root_fractional = 10;
        incumbent_store* store = nullptr;
        ASSERT_EQ(inc_store_create(raw_env(), raw(), &store), 0);
        ss_->incumbents = store;
        inc_set_objective_grid(store, c.step, 0.0);
        for (const auto& n : nodes) {
            mip_node* m = node(n.seq, n.bound, 0.0);
            m->order_hint = n.hint;
            insert(m);
        }
        EXPECT_EQ(nodeq_best_bound(ss_->tree->queue), 4.0000001);
        std::vector<long long> taken;
        for (mip_node* m = nullptr; tree_take_node(raw_env(), ss_.get(), &m) == 0 && m != nullptr;) {
            taken.push_back(m->sequence);
            node_free(raw_env(), &m);
        }
        EXPECT_EQ(taken, c.order) << "step " << c.step << ", workers " << c.workers << ", worker " << c.worker_store;
        ss_->tree->master = nullptr;
        tree_free(raw_env(), ss_.get());
        ss_->incumbents = nullptr;
        inc_store_free(raw_env(), &store);
    }
}

TEST_F(SearchTree, StoreMatchesReferenceOverRandomOperations) {
    make_tree(2);
    std::mt19937 rng(67);
    std::uniform_real_distribution<double> u(0.0, 100.0);
    // Reference: key and bound of every open node by sequence number.
    std::map<long long, std::pair<double, double>> open;
    std::map<long long, double> infeas;
    long long next = 1;
    std::int64_t capacity_seen = ss_->tree->queue->capacity;
    std::vector<std::int64_t> capacities{capacity_seen};
    for (int step = 0; step < 4000; ++step) {
        const int op = static_cast<int>(rng() % 20);
        if (op < 12) {
            mip_node* n = node(next, u(rng), u(rng));
            infeas[next] = n->infeasibility;
            open[next] = {n->parent_objective + ss_->estimate_per_infeas * n->infeasibility, n->bound};
            insert(n);
            ++next;
        } else if (op < 17) {
            const bool by_bound = op == 16;
            ss_->tree->bbinterval = by_bound ? 1 : 0;
            mip_node* n = nullptr;
            ASSERT_EQ(tree_take_node(raw_env(), ss_.get(), &n), 0);
            if (open.empty()) {
                EXPECT_EQ(n, nullptr);
                continue;
            }
            ASSERT_NE(n, nullptr);
            auto best = std::min_element(open.begin(), open.end(), [&](const auto& x, const auto& y) {
                return by_bound ? x.second.second < y.second.second : x.second.first < y.second.first;
            });
            EXPECT_EQ(n->sequence, best->first) << "step " << step;
            open.erase(n->sequence);
            n->sequence = -1;
            node_free(raw_env(), &n);
        } else if (op < 19) {
            ss_->estimate_per_infeas = u(rng) / 50.0;
            tree_rekey_queue(raw_env(), ss_.get());
            for (auto& [seq, kb] : open) kb.first = kb.second + ss_->estimate_per_infeas * infeas[seq];
        } else {
            const double cutoff = 60.0 + u(rng) * 0.4;
            std::int64_t expect = 0;
            for (auto it = open.begin(); it != open.end();)
                if (it->second.second >= cutoff) {
                    it = open.erase(it);
                    ++expect;
                } else {
                    ++it;
                }
            g_deleted.clear();
            EXPECT_EQ(tree_prune_cutoff(raw_env(), ss_->tree, ss_.get(), cutoff), expect);
        }
        ASSERT_EQ(tree_store_count(ss_->tree), static_cast<std::int64_t>(open.size()));
        ASSERT_DOUBLE_EQ(node_memory(), stored_sizes());
        if (ss_->tree->queue->capacity != capacity_seen) {
            capacity_seen = ss_->tree->queue->capacity;
            capacities.push_back(capacity_seen);
        }
        double least = 1e75;
        for (const auto& [seq, kb] : open) least = std::min(least, kb.second);
        if (!open.empty()) {
            ASSERT_EQ(nodeq_best_bound(ss_->tree->queue), least);
        }
    }
    ASSERT_GE(capacities.size(), 3u);
    for (std::size_t k = 0; k < capacities.size(); ++k) EXPECT_EQ(capacities[k], 128 << k);
}

TEST_F(SearchTree, EveryBbintervalTakeIsByBound) {
    make_tree(2);
    ss_->tree->bbinterval = 7;
    // The estimate order is the reverse of the bound order.
    for (int k = 0; k < 20; ++k) insert(node(k + 1, k, 100.0 - 3.0 * k));
    std::vector<int> by_bound;
    for (int t = 0; t < 20; ++t) {
        const double least = nodeq_best_bound(ss_->tree->queue);
        mip_node* n = nullptr;
        ASSERT_EQ(tree_take_node(raw_env(), ss_.get(), &n), 0);
        if (n->bound == least) by_bound.push_back(t + 1);
        node_free(raw_env(), &n);
    }
    EXPECT_EQ(by_bound, (std::vector<int>{1, 8, 15, 20}));  // the last one is both
}

// The rule's top node is taken only when the search would still process a
// node of its bound; under enumeration with a pool gap, a top node beyond
// the gap's pruning bound gives way to the least bound.
TEST_F(SearchTree, TakeRuleAsksWhetherTheTopNodeIsWorthProcessing) {
    struct take_case {
        int node_mode;      // hidden 2113
        double pool_gap;    // relative pool gap (1e75: none)
        double top_bound;   // bound of the rule heap's top node
        bool by_rule;       // the top node comes first
    };
    const take_case cases[] = {
        {0, 1e75, 7.0, true},       // open gap under the cutoff
        {0, 1e75, 9.9999, false},   // the gap is closed at this bound
        {1, 0.1, 10.5, true},       // within the pool gap's bound 11
        {1, 0.1, 11.5, false},      // beyond it
        {1, 1e75, 11.5, true},      // enumeration without a pool gap keeps every node
    };
    ASSERT_EQ(chg_flush(raw_env(), raw()), 0);
    for (const take_case& c : cases) {
        ZLMsetintparam(env_, 2113, c.node_mode);
        tree_free(raw_env(), ss_.get());
        make_tree(2);
        incumbent_store* store = nullptr;
        ASSERT_EQ(inc_store_create(raw_env(), raw(), &store), 0);
        ss_->incumbents = store;
        inc_set_pool_gap(store, c.pool_gap);
        const std::vector<double> x(4, 1.0);
        const inc_provenance from{0, 1, 1, 1, 0};
        int accepted = -1;
        ASSERT_EQ(inc_store_if_better(raw_env(), store, 0, 10.0, &from, x.data(), 0, &accepted), 0);
        ASSERT_EQ(accepted, 1);
        // The top node has the best estimate, the other the least bound.
        insert(node(1, c.top_bound, 0.0));
        insert(node(2, 5.0, 100.0));
        mip_node* n = nullptr;
        ASSERT_EQ(tree_take_node(raw_env(), ss_.get(), &n), 0);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->sequence, c.by_rule ? 1 : 2) << c.node_mode << " " << c.top_bound;
        node_free(raw_env(), &n);
        tree_free(raw_env(), ss_.get());
        ss_->incumbents = nullptr;
        inc_store_free(raw_env(), &store);
    }
}

TEST_F(SearchTree, FlushWalksNewestFirstAndPrunesAtTheCutoff) {
    make_tree(0);
    ASSERT_EQ(nodeq_set_threads(raw_env(), ss_->tree->queue, 2), 0);
    g_deleted.clear();
    ASSERT_EQ(ZLMLsetdeletenodecallbackfunc(env_, &count_delete, nullptr), 0);
    tree_buffer_node(raw_env(), ss_.get(), 1, node(1, 5.0, 0));
    tree_buffer_node(raw_env(), ss_.get(), 1, node(2, 10.0, 0));  // equal to the cutoff: pruned
    tree_buffer_node(raw_env(), ss_.get(), 1, node(3, 7.0, 0));
    tree_buffer_node(raw_env(), ss_.get(), 1, nullptr);
    EXPECT_EQ(tree_open_node_count(ss_->tree), 3);
    ASSERT_EQ(tree_flush_buffer_at(raw_env(), ss_.get(), 1, 10.0), 0);
    EXPECT_EQ(ss_->tree->queue->buffer_counts[1], 0);
    EXPECT_EQ(tree_store_count(ss_->tree), 2);
    EXPECT_EQ(g_deleted, (std::map<long long, int>{{2, 1}}));
    // Newest first: node 3 took slot 0.
    EXPECT_EQ(ss_->tree->queue->slots[0].word, 3);
    EXPECT_EQ(ss_->tree->least_bound, 5.0);
    // A cutoff at or below the best bound empties the store.
    ss_->best_bound = 6.0;
    EXPECT_EQ(tree_prune_cutoff(raw_env(), ss_->tree, ss_.get(), 6.0), 2);
    EXPECT_EQ(g_deleted.size(), 3u);
}

// Takes every node of the tree; sequence numbers of the nodes taken.
std::multiset<long long> take_all(zlmenv* env, mip_solve_state* ss) {
    std::multiset<long long> seen;
    for (;;) {
        mip_node* n = nullptr;
        EXPECT_EQ(tree_take_node(env, ss, &n), 0);
        if (n == nullptr) break;
        seen.insert(n->sequence);
        n->sequence = -1;
        node_free(env, &n);
    }
    return seen;
}

TEST_F(SearchTree, SpilledNodesComeBackInEveryMode) {
    for (int mode : {1, 2, 3}) {
        for (int rule : {0, 1, 2}) {
            tree_free(raw_env(), ss_.get());
            make_tree(rule, mode, 0.01);
            std::multiset<long long> inserted;
            std::int64_t most_filed = 0;
            for (long long s = 1; s <= 3000; ++s) {
                insert(node(s, static_cast<double>((s * 7919) % 1000), static_cast<double>(s % 13)));
                inserted.insert(s);
                most_filed = std::max(most_filed, tree_filed_count(ss_->tree));
                ASSERT_EQ(tree_open_node_count(ss_->tree), s);
            }
            EXPECT_GT(most_filed, 0) << mode;
            EXPECT_GT(ss_->tree->batch_count, 0);
            EXPECT_LE(ss_->tree->nodefile_bytes_packed, ss_->tree->nodefile_bytes);
            EXPECT_DOUBLE_EQ(node_memory(), stored_sizes());
            // The least open bound sees the filed nodes too.
            tree_update_least_bound(ss_->tree, nullptr);
            EXPECT_EQ(ss_->tree->least_bound, 0.0);
            if (mode == 1) {
                EXPECT_EQ(ss_->tree->temp_dir[0], '\0');
            }
            if (mode >= 2) {
                struct stat st{};
                ASSERT_EQ(stat(ss_->tree->temp_dir, &st), 0);
                EXPECT_EQ(st.st_mode & 0777, 0700u);
            }
            EXPECT_EQ(take_all(raw_env(), ss_.get()), inserted) << "mode " << mode << " rule " << rule;
            EXPECT_EQ(ss_->tree->filed_nodes, 0);
            EXPECT_EQ(ss_->tree->nodefile_bytes, 0.0);
        }
    }
}

// A node read back from a file carries its cut references in the shared
// pool of the search that reads it, so its local cuts can be loaded.
TEST_F(SearchTree, FiledCutReferencesComeBackInTheSharedPool) {
    cut_pool_set* pools = nullptr;
    ASSERT_EQ(cpool_set_create(raw_env(), 0, 0, &pools), 0);
    ss_->cut_set_shared = pools;
    make_tree(0, 1, 0.01);
    for (long long s = 1; s <= 2000; ++s) {
        mip_node* n = node(s, static_cast<double>((s * 7919) % 1000), 0);
        if (n->ext == nullptr) { ASSERT_EQ(node_ext_create(raw_env(), &n->ext), 0); }
        ASSERT_EQ(node_cutref_create(raw_env(), 1, pools, &n->ext->cutrefs), 0);
        ASSERT_EQ(node_cutref_append(raw_env(), n->ext->cutrefs, static_cast<int>(s % 17), 9), 0);
        insert(n);
    }
    ASSERT_GT(ss_->tree->batch_count, 0);
    std::int64_t taken = 0;
    for (mip_node* n = nullptr; tree_take_node(raw_env(), ss_.get(), &n) == 0 && n != nullptr; ++taken) {
        ASSERT_NE(n->ext, nullptr);
        ASSERT_EQ(node_cutref_count(n->ext->cutrefs), 1);
        EXPECT_EQ(n->ext->cutrefs->cuts->pool, pools->shared_pool) << n->sequence;
        std::int32_t cut = -1;
        EXPECT_EQ(node_cutref_cut_at(n->ext->cutrefs, 0, &cut), 0);
        EXPECT_EQ(cut, n->sequence % 17);
        n->sequence = -1;
        node_free(raw_env(), &n);
    }
    EXPECT_EQ(taken, 2000);
    tree_free(raw_env(), ss_.get());
    ss_->cut_set_shared = nullptr;
    cpool_set_free(raw_env(), &pools);
}

TEST_F(SearchTree, DiskBatchesArePrivateAnnouncedAndChecked) {
    static std::string results;
    results.clear();
    zlmenv* e = raw_env();
    chan_add_func_dest(e, e->channel[kChanResults], &results,
                       [](void* h, const char* text) { static_cast<std::string*>(h)->append(text); });
    make_tree(1, 2, 0.01);
    for (long long s = 1; s <= 400; ++s) insert(node(s, static_cast<double>(s), 0));
    ASSERT_GT(ss_->tree->batch_count, 1);
    EXPECT_NE(results.find(std::string("Began writing nodes to disk (directory ") + ss_->tree->temp_dir + " created)\n"),
              std::string::npos);
    EXPECT_EQ(std::string(ss_->tree->temp_dir).rfind(dir_ + "/zlm", 0), 0u);
    const std::string first = std::string(ss_->tree->temp_dir) + "/zlm0";
    struct stat st{};
    ASSERT_EQ(stat(first.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A batch file cut short cannot be read back: the read reports it.
    ASSERT_EQ(truncate(first.c_str(), 10), 0);
    int status = 0;
    for (int t = 0; t < 1000 && status == 0; ++t) {
        mip_node* n = nullptr;
        status = tree_take_node(raw_env(), ss_.get(), &n);
        if (n == nullptr && status == 0) break;
        if (n != nullptr) {
            n->sequence = -1;
            node_free(raw_env(), &n);
        }
    }
    EXPECT_EQ(status, ZLMERR_WORK_FILE_READ);
}

TEST_F(SearchTree, SmallStoresNeverSpill) {
    make_tree(1, 1, 0.0);
    for (long long s = 1; s <= 10; ++s) insert(node(s, static_cast<double>(s), 0));
    EXPECT_EQ(ss_->tree->batch_count, 0);
    insert(node(11, 11.0, 0));
    insert(node(12, 12.0, 0));
    EXPECT_EQ(ss_->tree->batch_count, 1);
    EXPECT_EQ(ss_->tree->filed_nodes, 2);  // a quarter of the 11 stored nodes
}

TEST_F(SearchTree, CutoffAtABatchMinimumDropsTheWholeBatch) {
    make_tree(1, 2, 0.01);
    for (long long s = 1; s <= 2000; ++s) insert(node(s, static_cast<double>(s), 0));
    ASSERT_GT(ss_->tree->batch_count, 1);
    double lowest = 1e75;
    std::int64_t in_lowest = 0;
    std::int64_t total_filed = ss_->tree->filed_nodes;
    for (std::int64_t k = 0; k < ss_->tree->batch_count; ++k)
        if (ss_->tree->batches[k].min_bound < lowest) {
            lowest = ss_->tree->batches[k].min_bound;
            in_lowest = ss_->tree->batches[k].node_count;
        }
    // Every batch has its minimum at or above the lowest: all go.
    EXPECT_EQ(nodefile_prune(raw_env(), ss_->tree, lowest), total_filed);
    EXPECT_GT(in_lowest, 0);
    EXPECT_EQ(ss_->tree->batch_count, 0);
    EXPECT_EQ(ss_->tree->filed_nodes, 0);
    EXPECT_EQ(ss_->tree->filed_best_key, 1e75);
}

TEST_F(SearchTree, DeleteCallbackSeesEveryNodeOnce) {
    g_deleted.clear();
    ASSERT_EQ(ZLMLsetdeletenodecallbackfunc(env_, &count_delete, nullptr), 0);
    make_tree(2, 3, 0.01);
    const long long n = 2500;
    for (long long s = 1; s <= n; ++s) insert(node(s, static_cast<double>((s * 37) % 500), 1.0));
    ASSERT_GT(ss_->tree->filed_nodes, 0);
    EXPECT_TRUE(g_deleted.empty());
    // Files stay with a callback set; the store is pruned now.
    const std::int64_t filed = ss_->tree->filed_nodes;
    tree_prune_cutoff(raw_env(), ss_->tree, ss_.get(), 400.0);
    EXPECT_EQ(ss_->tree->filed_nodes, filed);
    for (int t = 0; t < 300; ++t) {
        mip_node* x = nullptr;
        ASSERT_EQ(tree_take_node(raw_env(), ss_.get(), &x), 0);
        node_free(raw_env(), &x);
    }
    tree_free(raw_env(), ss_.get());
    ASSERT_EQ(g_deleted.size(), static_cast<std::size_t>(n));
    for (const auto& [seq, times] : g_deleted) ASSERT_EQ(times, 1) << seq;
}

TEST_F(SearchTree, UnwritableDirectoryKeepsEveryNode) {
    const std::string long_dir = dir_ + "/" + std::string(200, 'a') + "/" + std::string(200, 'b') + "/" +
                                 std::string(120, 'c');
    std::string cmd = "mkdir -p '" + long_dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ASSERT_GT(long_dir.size(), 527u);
    struct tcase {
        std::string dir;
    };
    for (const std::string& dir : {std::string("/proc/version/zlm"), long_dir}) {
        tree_free(raw_env(), ss_.get());
        errors_.clear();
        make_tree(1, 2, 0.01, dir);
        std::multiset<long long> inserted;
        int failures = 0;
        for (long long s = 1; s <= 800; ++s) {
            mip_node* p = node(s, static_cast<double>(s), 0);
            const int rc = tree_insert_node(raw_env(), ss_.get(), &p, static_cast<double>(s));
            if (rc != 0) {
                EXPECT_EQ(rc, -ZLMERR_FAIL_OPEN_WRITE);
                ++failures;
                p->sequence = -1;
                node_free(raw_env(), &p);
                continue;
            }
            inserted.insert(s);
        }
        EXPECT_GT(failures, 0) << dir;
        EXPECT_NE(errors_.find("Could not open file"), std::string::npos);
        EXPECT_EQ(ss_->tree->temp_dir[0], '\0');
        EXPECT_EQ(tree_open_node_count(ss_->tree), static_cast<std::int64_t>(inserted.size()));
        EXPECT_EQ(take_all(raw_env(), ss_.get()), inserted);
    }
}

}  // namespace
}  // namespace zelmo::miptest
