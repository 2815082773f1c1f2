// Per-thread clones of the solve state by their mode bits, the merge of
// the counters of master and clone, the merge of the per-row words and the
// batch limits of a worker among several.
#include <cstring>
#include <string>

#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/mip.hpp"
#include "mip/mip_fixture.hpp"
#include "mip/pool/progress.hpp"
#include "mip/probing/clique_table.hpp"
#include "mip/probing/probing.hpp"
#include "mip/search/search.hpp"
#include "mip/search/tree/node_tree.hpp"
#include "mip/search/tree_run.hpp"
#include "mip/search/workers/state_clone.hpp"
#include "mip/search/workers/worker_batch.hpp"
#include "problem/change_cache.hpp"
#include "runtime/detclock.hpp"

namespace zelmo::miptest {
namespace {

class StateClone : public MipTest {
protected:
    // The fixture problem as a MIP (two binaries, an integer, a continuous
    // column) with the root tables, a tree, both cut-pool sets, a clique
    // table, an implication table and a best bound of 5.
    mip_solve_state* master(bool root_tables = true) {
        const int idx[] = {0, 1, 2, 3};
        const char t[] = {'B', 'I', 'C', 'B'};
        const double zero[] = {0, 0, 0, 0}, up[] = {1, 10, 10, 1};
        EXPECT_EQ(ZLMchgbds(env_, lp_, 4, idx, "LLLL", zero), 0);
        EXPECT_EQ(ZLMchgbds(env_, lp_, 4, idx, "UUUU", up), 0);
        EXPECT_EQ(ZLMchgctype(env_, lp_, 4, idx, t), 0);
        EXPECT_EQ(chg_flush(raw_env(), raw()), 0);
        if (raw()->mip == nullptr) {
            EXPECT_EQ(mip_ext_create(raw_env(), raw()), 0);
        }
        EXPECT_EQ(bc_state_create(raw_env(), raw(), 0, 0, nullptr), 0);
        mip_solve_state* s = raw()->mip->solve_state;
        if (!root_tables) return s;
        zlmenv* e = raw_env();
        EXPECT_EQ(bc_state_setup_root(e, raw(), s), 0);
        if (s->tree == nullptr) {
            EXPECT_EQ(tree_create(e, &s->tree, kTreeDefaultSlots, 1, 0, 0, 1e75, 1e75, "."), 0);
        }
        if (s->cut_set_shared == nullptr) {
            EXPECT_EQ(cpool_set_create(e, 2, 0, &s->cut_set_shared), 0);
        }
        if (s->cut_set_second == nullptr) {
            EXPECT_EQ(cpool_set_create(e, 2, 0, &s->cut_set_second), 0);
        }
        if (s->root_cliques == nullptr) {
            EXPECT_EQ(clq_create(e, &s->root_cliques, 4, 0, nullptr), 0);
            const std::int32_t lits[] = {0, 3};
            EXPECT_EQ(clq_add_clique(e, s->root_cliques, 2, lits, 0, nullptr, nullptr), 0);
        }
        implication_table* impl = nullptr;
        EXPECT_EQ(impl_create(e, &impl, 2, 4), 0);
        bc_part_set_impl_table(e, s, impl);
        mipprog_set_bound(s->bounds, 5.0);
        s->cuts.gomory = 2;
        return s;
    }
    mip_solve_state* clone(mip_solve_state* m, int mode) {
        int status = -1;
        mip_solve_state* c = bc_state_clone(raw_env(), raw_env(), raw(), m, mode, &status);
        EXPECT_EQ(status, 0);
        EXPECT_NE(c, nullptr);
        return c;
    }
};

TEST_F(StateClone, ModeBitsChooseCopiesAndBorrows) {
    mip_solve_state* m = master();
    ASSERT_NE(m->global_lb, nullptr);
    ASSERT_NE(m->parts[kPartTypeCopy].current, nullptr);
    struct tcase {
        int mode;
        bool independent, no_cuts, empty_cliques, implications_borrowed, implications_empty;
    };
    const tcase cases[] = {
        {0, false, false, false, false, false},  {kCloneWorker, false, false, false, true, false},
        {kCloneIndependent, true, false, false, false, false}, {kCloneNoCuts, false, true, false, false, false},
        {kCloneIndependent | kCloneNoCuts, true, true, false, false, false},
        {kCloneNoCliques, false, false, true, false, false}, {kCloneNoImplications, false, false, false, false, true},
        {kCloneRootService, true, true, true, false, true},
    };
    const auto* master_impl = static_cast<implication_table*>(m->parts[kPartImplTable].current);
    for (const tcase& k : cases) {
        SCOPED_TRACE("mode " + std::to_string(k.mode));
        mip_solve_state* c = clone(m, k.mode);
        ASSERT_NE(c, nullptr);
        // Bounds are the clone's own arrays with the master's values.
        ASSERT_NE(c->global_lb, nullptr);
        EXPECT_NE(c->global_lb, m->global_lb);
        EXPECT_EQ(std::memcmp(c->global_ub, m->global_ub, sizeof(double) * m->global_count), 0);
        // The tree: a link to the master's unless independent.
        ASSERT_NE(c->tree, nullptr);
        EXPECT_EQ(c->tree->master, k.independent ? nullptr : m->tree);
        // The clone's own bound: the master's best bound for an
        // independent clone, none for a worker.
        EXPECT_EQ(mipprog_best_bound(c->bounds), k.independent ? 5.0 : 1e75);
        // Type copies: copied or borrowed.
        const void* types = c->parts[kPartTypeCopy].current;
        ASSERT_NE(types, nullptr);
        EXPECT_EQ(types == m->parts[kPartTypeCopy].current, !k.independent);
        EXPECT_EQ(std::memcmp(types, m->parts[kPartTypeCopy].current, 4), 0);
        // Cut settings and cut pools.
        EXPECT_EQ(c->cuts.gomory, k.no_cuts ? -1 : 2);
        EXPECT_EQ(c->cuts.mir, k.no_cuts ? -1 : m->cuts.mir);
        EXPECT_EQ(c->cuts.local_implied_factor, k.no_cuts ? 1.0 : m->cuts.local_implied_factor);
        EXPECT_EQ(c->cut_set_shared == nullptr, k.no_cuts);
        EXPECT_EQ(c->cut_set_second == nullptr, k.no_cuts);
        // Cliques: an empty table, or the master's cliques.
        ASSERT_NE(c->root_cliques, nullptr);
        EXPECT_NE(c->root_cliques, m->root_cliques);
        if (k.empty_cliques) {
            EXPECT_EQ(c->root_cliques->count, 0);
        } else if (k.independent) {
            EXPECT_EQ(c->root_cliques->count, 1);
        } else {
            EXPECT_EQ(c->root_cliques->parent, m->root_cliques);
        }
        // Implications: borrowed, empty or copied.
        const auto* impl = static_cast<implication_table*>(c->parts[kPartImplTable].current);
        ASSERT_NE(impl, nullptr);
        EXPECT_EQ(impl == master_impl, k.implications_borrowed);
        EXPECT_EQ(c->parts[kPartImplTable].source != nullptr, k.implications_borrowed);
        if (k.implications_empty) {
            EXPECT_EQ(impl->count, 0);
        }
        // The incumbent store is the clone's own and knows the clone.
        ASSERT_NE(c->incumbents, nullptr);
        EXPECT_NE(c->incumbents, m->incumbents);
        bc_state_destroy(raw_env(), &c);
        // Every borrow was given back.
        EXPECT_EQ(m->parts[kPartTypeCopy].refs, 0);
        EXPECT_EQ(m->parts[kPartImplTable].refs, 0);
    }
}

TEST_F(StateClone, MasterWithoutRootTablesGivesACloneWithoutThem) {
    mip_solve_state* m = master(false);
    ASSERT_EQ(m->global_lb, nullptr);
    for (int mode : {0, kCloneWorker, kCloneIndependent, kCloneRootService}) {
        mip_solve_state* c = clone(m, mode);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->global_lb, nullptr);
        EXPECT_EQ(c->global_ub, nullptr);
        EXPECT_EQ(c->tree, nullptr);
        EXPECT_EQ(c->parts[kPartTypeCopy].current, nullptr);
        EXPECT_EQ(c->parts[kPartImplTable].current, mode & kCloneNoImplications ? c->parts[kPartImplTable].current
                                                                                : nullptr);
        bc_state_destroy(raw_env(), &c);
    }
}

TEST_F(StateClone, CloneChargesItsCopyingToTheTickEnvironment) {
    mip_solve_state* m = master();
    const std::uint64_t before = clk_count(clk_current(raw_env()));
    mip_solve_state* c = clone(m, kCloneWorker);
    EXPECT_GT(clk_count(clk_current(raw_env())), before);
    bc_state_destroy(raw_env(), &c);
}

// One synchronisation after the master grew by 3 and the clone by 5 since
// the snapshot: both read snapshot + 8 (the node relaxations' ticks, which
// the heuristics' budgets grow with, among them); the open-node count goes
// back to the snapshot's; the cut kinds follow the complement rule.
TEST_F(StateClone, MergeSumsBothGrowthsIntoBothStates) {
    mip_solve_state* m = master();
    m->progress.nodes = 100;
    m->progress.node_iterations = 1000;
    m->progress.open_nodes = 4;
    m->progress.lp_choice.count[2] = 7;
    m->node_relax_ticks = 10000;
    m->summary.restart_node_limit = 50;
    m->summary.gap_fraction = 0.3;
    m->bound_value = 9;
    for (int i = 0; i < kCutKinds; ++i) m->cut_counts_a[i] = 10, m->cut_counts_b[i] = 1;
    mip_solve_state* c = clone(m, kCloneWorker);
    // The clone starts from the master's relaxation work.
    EXPECT_EQ(c->node_relax_ticks, 10000);
    int status = -1;
    bc_merge_record* r = bc_merge_record_create(raw_env(), raw_env(), m, &status);
    ASSERT_EQ(status, 0);
    ASSERT_NE(r, nullptr);

    m->progress.nodes += 3;
    c->progress.nodes += 5;
    m->progress.node_iterations += 30;
    c->progress.node_iterations += 50;
    m->progress.lp_choice.count[2] += 3;
    c->progress.lp_choice.count[2] += 5;
    m->node_relax_ticks += 300;
    c->node_relax_ticks += 500;
    m->progress.open_nodes = 7;
    c->progress.open_nodes = 2;
    c->summary.restart_node_limit = 80;
    c->summary.gap_fraction = 0.1;
    c->bound_value = 6;
    // Kind 0: only the first counters grew (+3, +5). Kind 1: the clone's
    // second counter grew; its first counter is taken whole. Kind 2: both
    // second counters grew; the clone's value, added last, wins. Kind 3:
    // the master's second counter grew (its value is taken whole) and the
    // clone's first counter grew by 4 on top of it.
    m->cut_counts_a[0] += 3;
    c->cut_counts_a[0] += 5;
    m->cut_counts_a[1] += 2;
    c->cut_counts_b[1] += 1, c->cut_counts_a[1] = 40;
    m->cut_counts_b[2] += 1, m->cut_counts_a[2] = 20;
    c->cut_counts_b[2] += 1, c->cut_counts_a[2] = 30;
    m->cut_counts_b[3] += 2, m->cut_counts_a[3] = 25;
    c->cut_counts_a[3] += 4;

    bc_merge_states(raw_env(), r, m, c, nullptr);
    for (mip_solve_state* s : {m, c}) {
        SCOPED_TRACE(s == m ? "master" : "clone");
        EXPECT_EQ(s->progress.nodes, 108);
        EXPECT_EQ(s->progress.node_iterations, 1080);
        EXPECT_EQ(s->progress.lp_choice.count[2], 15);
        EXPECT_EQ(s->node_relax_ticks, 10800);
        EXPECT_EQ(s->progress.open_nodes, 4);
        EXPECT_EQ(s->summary.restart_node_limit, 80);
        EXPECT_DOUBLE_EQ(s->summary.gap_fraction, 0.1);
        EXPECT_EQ(s->cut_counts_a[0], 18);
        EXPECT_EQ(s->cut_counts_b[0], 1);
        EXPECT_EQ(s->cut_counts_a[1], 40);
        EXPECT_EQ(s->cut_counts_b[1], 2);
        EXPECT_EQ(s->cut_counts_a[2], 30);
        EXPECT_EQ(s->cut_counts_b[2], 3);
        EXPECT_EQ(s->cut_counts_a[3], 29);
        EXPECT_EQ(s->cut_counts_b[3], 3);
        EXPECT_EQ(s->cut_counts_a[4], 10);
    }
    EXPECT_EQ(m->bound_value, 9);
    EXPECT_EQ(c->bound_value, 6);

    // The record is the next step's snapshot: one more node in the clone.
    c->progress.nodes += 1;
    bc_merge_states(raw_env(), r, m, c, nullptr);
    EXPECT_EQ(m->progress.nodes, 109);
    EXPECT_EQ(c->progress.nodes, 109);
    bc_merge_record_free(raw_env(), &r);
    EXPECT_EQ(r, nullptr);
    bc_merge_record_free(raw_env(), &r);
    bc_state_destroy(raw_env(), &c);
}

TEST_F(StateClone, RowFlagsTakeTheSmallerFieldsAndCopyBack) {
    // Bits 6-8 and 9-11 merge as minima; the other bits are the master's.
    std::uint32_t masterw[] = {(5u << 6) | (2u << 9) | 1u, (1u << 6) | (7u << 9), 0xB40};
    std::uint32_t clonew[] = {(3u << 6) | (6u << 9) | 2u, (4u << 6) | (0u << 9) | 0x10000u, 0xB40};
    std::uint64_t ticks = 0;
    bc_row_flags_merge(3, masterw, clonew, &ticks);
    EXPECT_EQ(masterw[0], (3u << 6) | (2u << 9) | 1u);
    EXPECT_EQ(masterw[1], (1u << 6) | (0u << 9));
    EXPECT_EQ(masterw[2], 0xB40u);
    EXPECT_EQ(std::memcmp(masterw, clonew, sizeof masterw), 0);
    EXPECT_EQ(ticks, 21u);
    bc_row_flags_merge(3, nullptr, clonew, &ticks);
    EXPECT_EQ(ticks, 21u);
}

TEST_F(StateClone, BatchLimitsGrowWithTheProcessedNodes) {
    struct tcase {
        const char* name;
        batch_inputs in;
        std::uint64_t deadline;
        std::int64_t quota, cap, nodes;
        std::uint64_t budget, deadline_after;
    };
    const std::uint64_t none = ~std::uint64_t{0};
    const tcase cases[] = {
        // No batch yet: one node each, the batch ends at two nodes.
        {"first cycles", {0, 4, 0, 0, 0, 0, 100, false}, 0, 1, 1, -1, none, 0},
        {"young search, few open nodes", {30, 4, 2, 3, 10, 5000, 100, false}, 0, 1, 1, -1, none, 0},
        // a = 2000 / 4 = 500: m = 500 / 50 + 9 = 19, quota 29, budget
        // 19 x (500,000 + 1,000,000), past 10 T nodes one step more.
        {"a = 500", {2000, 4, 50, 0, 10, 5000000, 100, false}, 0, 29, -1, -1, 28500000 + 1000000, 28500100},
        // A deadline further away: the batch runs up to it.
        {"aligned to the deadline", {2000, 4, 50, 0, 10, 5000000, 100, false}, 40000100, 29, -1, -1,
         40000000 + 1000000, 40000100},
        // a = 10: m = 2; the search is young, no extra step.
        {"a = 10", {40, 4, 50, 0, 4, 0, 0, false}, 0, 12, -1, -1, 2000000, 2000000},
        {"a large, m capped", {1000000000, 1, 50, 0, 1, 0, 0, false}, 0, 1010, -1, -1, 1001000000, 1000000000},
        {"single steps", {2000, 4, 50, 0, 10, 5000000, 100, true}, 0, 1, -1, 1, 28500000 + 1000000, 28500100},
        // Past the young search, two workers parked and three open nodes
        // for four workers: one node each, handed back at the first spare
        // one, as in the young search.
        {"starved workers", {2000, 4, 3, 2, 10, 5000000, 100, false}, 0, 1, 1, -1, none, 0},
        // Parked workers but a node for every worker: the batch as usual.
        {"parked, enough nodes", {2000, 4, 4, 2, 10, 5000000, 100, false}, 0, 29, -1, -1, 28500000 + 1000000,
         28500100},
    };
    for (const tcase& k : cases) {
        SCOPED_TRACE(k.name);
        batch_limits l;
        batch_limits_init(&l);
        std::uint64_t deadline = k.deadline;
        bc_batch_limits_fix(&l, k.in, &deadline);
        EXPECT_EQ(l.exchange_quota, k.quota);
        EXPECT_EQ(l.open_node_cap, k.cap);
        EXPECT_EQ(l.node_budget, k.nodes);
        EXPECT_EQ(l.tick_budget, k.budget);
        EXPECT_EQ(deadline, k.deadline_after);
    }
}

}  // namespace
}  // namespace zelmo::miptest
