// Cut pool sets and the exchange of cuts between threads: after every
// exchange and load, a thread's LP cut rows are the shared list up to its
// seen position, whatever the interleaving of the threads.
#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "env/child_env.hpp"
#include "mip/cuts/cut_fixture.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"

namespace zelmo::cuttest {
namespace {

using CutSetTest = CutTest;

int add(zlmenv* env, cut_pool_set* set, int thread, row r, int* dup = nullptr) {
    return cpool_add_cut(env, set, thread, r.kind, r.status, static_cast<int>(r.ind.size()), r.rhs, 1e75, r.sense,
                         r.ind.data(), r.val.data(), dup, nullptr, nullptr);
}

TEST_F(CutSetTest, CreationModes) {
    cut_pool_set* set = nullptr;
    ASSERT_EQ(cpool_set_create(env_, 4, -1, &set), 0);
    EXPECT_EQ(set->shared_pool->dup_mode, kCutDupExact);
    EXPECT_EQ(set->mode, kCutDupNone);
    EXPECT_EQ(cpool_thread_pool(set, 0)->dup_mode, kCutDupNone);
    EXPECT_EQ(set->imported_pools[0]->dup_mode, kCutDupNone);
    EXPECT_EQ(set->shared_pool->shared_arena, 1);
    EXPECT_EQ(set->thread_lists[0]->pool, set->shared_pool);
    cpool_set_free(env_, &set);
    ASSERT_EQ(cpool_set_create(env_, 4, 1, &set), 0);
    EXPECT_EQ(set->shared_pool->dup_mode, kCutDupScaled);
    EXPECT_EQ(cpool_thread_pool(set, 0)->dup_mode, kCutDupParallel);
    EXPECT_EQ(cpool_thread_pool(set, 1), nullptr);
    ASSERT_EQ(cpool_set_resize(env_, set, 3), 0);
    EXPECT_EQ(set->thread_count, 3);
    ASSERT_EQ(cpool_set_resize(env_, set, -1), 0);
    EXPECT_EQ(set->thread_count, 0);
    EXPECT_EQ(set->new_pools, nullptr);
    cpool_set_free(env_, &set);
    EXPECT_EQ(set, nullptr);
}

TEST_F(CutSetTest, SameCutFromTwoThreadsIsListedOnce) {
    cut_pool_set* set = nullptr;
    ASSERT_EQ(cpool_set_create(env_, 0, 1, &set), 0);
    ASSERT_EQ(cpool_set_resize(env_, set, 2), 0);
    ASSERT_EQ(add(env_, set, 0, {{0, 1}, {1, 1}, 1}), 0);
    ASSERT_EQ(add(env_, set, 1, {{0, 1}, {2, 2}, 2}), 0);
    ASSERT_EQ(add(env_, set, 1, {{2}, {1}, 0, 'L', kCutGubCover}), 0);
    int seen0 = 0, seen1 = 0;
    cut_index_list* positions = nullptr;
    ASSERT_EQ(cpool_list_create(env_, 1, set->shared_pool, &positions), 0);
    ASSERT_EQ(cpool_exchange(env_, set, 0, &seen0, positions), 0);
    ASSERT_EQ(cpool_exchange(env_, set, 1, &seen1, positions), 0);
    ASSERT_EQ(cpool_exchange(env_, set, 0, &seen0, nullptr), 0);
    EXPECT_EQ(set->shared_list->count, 2);
    EXPECT_EQ(positions->count, 3);  // duplicates included
    EXPECT_EQ(positions->entries[1], positions->entries[0]);
    EXPECT_EQ(seen0, 2);
    EXPECT_EQ(seen1, 2);
    for (int t = 0; t < 2; ++t) {
        EXPECT_EQ(set->imported_pools[t]->count, 2);
        EXPECT_EQ(set->thread_lists[t]->count, 2);
        EXPECT_EQ(set->imported_pools[t]->items[0], set->shared_pool->items[set->shared_list->entries[0]]);
        EXPECT_EQ(cpool_live_count(cpool_thread_pool(set, t)), 0);
    }
    EXPECT_EQ(set->counters[kCutCover], 1);
    EXPECT_EQ(set->counters[kCutGubCover], 1);
    int v = -1;
    ASSERT_EQ(lim_get_callback_info_mip(set, ZLM_CALLBACK_INFO_GUBCOVER_COUNT, &v), 0);
    EXPECT_EQ(v, 1);
    // Nothing new and seen at the end: nothing imported, seen unchanged.
    const int before = set->imported_pools[0]->count;
    ASSERT_EQ(cpool_exchange(env_, set, 0, &seen0, nullptr), 0);
    EXPECT_EQ(seen0, 2);
    EXPECT_EQ(set->imported_pools[0]->count, before);
    EXPECT_EQ(cpool_shared_cut_status(env_, set, 0), 0);
    EXPECT_EQ(cpool_shared_cut_status(env_, set, 7), 0);
    cpool_list_free(env_, &positions);
    cpool_set_free(env_, &set);
}

// A new-cut pool holding a dead cut and an emptied slot publishes exactly
// its live cuts, and no negative position reaches any list.
TEST_F(CutSetTest, ExchangeWalksSlotsNotPositions) {
    cut_pool_set* set = nullptr;
    ASSERT_EQ(cpool_set_create(env_, 0, -2, &set), 0);
    cut_pool* other = nullptr;
    ASSERT_EQ(cpool_create(env_, 2, 4, -2, 1, nullptr, &other), 0);
    ASSERT_EQ(insert(other, {{7}, {1}, 7}), 0);
    cut_pool* mine = cpool_thread_pool(set, 0);
    ASSERT_EQ(insert(mine, {{0}, {1}, 0}), 0);
    cpool_lock_write(env_, mine);
    ASSERT_EQ(cpool_insert(env_, mine, other->items[0], nullptr, nullptr), 0);
    cpool_unlock(mine);
    ASSERT_EQ(insert(mine, {{1}, {1}, 1}), 0);
    ASSERT_EQ(insert(mine, {{2}, {1}, 2}), 0);
    cpool_delete(env_, mine, 0);  // dead own record
    cpool_delete(env_, mine, 1);  // emptied shared slot
    ASSERT_EQ(cpool_live_count(mine), 2);
    cut_index_list* positions = nullptr;
    ASSERT_EQ(cpool_list_create(env_, 1, set->shared_pool, &positions), 0);
    int seen = 0;
    ASSERT_EQ(cpool_exchange(env_, set, 0, &seen, positions), 0);
    ASSERT_EQ(set->shared_list->count, 2);
    ASSERT_EQ(positions->count, 2);
    for (int k = 0; k < 2; ++k) {
        EXPECT_GE(positions->entries[k], 0);
        const cut_record* c = set->shared_pool->items[set->shared_list->entries[k]];
        EXPECT_EQ(c->ind[0], k + 1);
    }
    cpool_list_free(env_, &positions);
    cpool_free(env_, &other);
    cpool_set_free(env_, &set);
}

TEST_F(CutSetTest, PrivateSetsPublishThroughParent) {
    cut_pool_set* root = nullptr;
    ASSERT_EQ(cpool_set_create(env_, 2, 1, &root), 0);
    ASSERT_EQ(add(env_, root, 0, {{0}, {1}, 1}), 0);
    int root_seen = 0;
    ASSERT_EQ(cpool_exchange(env_, root, 0, &root_seen, nullptr), 0);
    cut_pool_set *priv = nullptr, *sharing = nullptr;
    ASSERT_EQ(cpool_set_clone(env_, root, 0, 0, 1, &priv), 0);
    ASSERT_EQ(cpool_set_clone(env_, root, 0, 1, 0, &sharing), 0);
    EXPECT_EQ(cpool_set_is_private(priv), 1);
    EXPECT_EQ(cpool_set_is_private(sharing), 0);
    EXPECT_EQ(sharing->shared_list, root->shared_list);
    EXPECT_EQ(priv->base_row, 2);
    EXPECT_EQ(priv->counters[kCutCover], 1);
    ASSERT_EQ(cpool_snapshot_count(priv->snapshot), 1);
    // Exchange on a private set does nothing.
    ASSERT_EQ(add(env_, priv, 0, {{1}, {1}, 1}), 0);
    ASSERT_EQ(add(env_, priv, 0, {{2}, {1}, 1, 'L', kCutUser}), 0);
    int seen = 0;
    ASSERT_EQ(cpool_exchange(env_, priv, 0, &seen, nullptr), 0);
    EXPECT_EQ(cpool_live_count(cpool_thread_pool(priv, 0)), 2);
    EXPECT_EQ(cpool_set_kind_total(priv, kCutCover), 2);  // parent's 1 + its own pending 1
    int v = -1;
    ASSERT_EQ(lim_get_callback_info_mip(priv, ZLM_CALLBACK_INFO_USERCUT_COUNT, &v), 0);
    EXPECT_EQ(v, 1);
    ASSERT_EQ(cpool_exchange_private(env_, nullptr, priv, 0, 2100000000, 1, &seen), 0);
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(root->shared_list->count, 3);
    EXPECT_EQ(cpool_live_count(cpool_thread_pool(priv, 0)), 0);
    ASSERT_EQ(cpool_snapshot_count(priv->snapshot), 3);
    for (int k = 0; k < 3; ++k) {
        cut_record* c = nullptr;
        ASSERT_EQ(cpool_snapshot_cut_at(priv->snapshot, k, &c), 0);
        EXPECT_EQ(c, root->shared_pool->items[root->shared_list->entries[k]]);
    }
    EXPECT_EQ(priv->imported_pools[0]->count, 3);
    EXPECT_EQ(cpool_shared_cut_status(env_, priv, 2), 0);
    cpool_set_free(env_, &sharing);
    cpool_set_free(env_, &priv);
    EXPECT_EQ(root->shared_list->count, 3);  // freeing sharers leaves the parent intact
    cut_pool_set* indep = nullptr;
    ASSERT_EQ(cpool_set_clone(env_, root, 1, 0, 0, &indep), 0);
    ASSERT_EQ(indep->shared_list->count, 3);
    EXPECT_NE(indep->shared_pool, root->shared_pool);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(indep->shared_list->entries[k], root->shared_list->entries[k]);
    cpool_set_free(env_, &indep);
    cpool_set_free(env_, &root);
}

// A search worker's fork starts from the prefix of the master's list its LP
// holds and meets the master in turns: each side then lists every cut
// once, the fork's own list order is kept (its LP rows follow it), and the
// master's copies outlive the fork.
TEST_F(CutSetTest, ForkMeetsTheMasterListingEachCutOnce) {
    cut_pool_set* master = nullptr;
    ASSERT_EQ(cpool_set_create(env_, 2, 1, &master), 0);
    const row a{{0}, {1}, 1}, b{{1}, {1}, 1}, c{{0, 1}, {1, 1}, 1}, d{{2}, {1}, 1, 'L', kCutMir};
    const row e{{1, 2}, {1, 1}, 1, 'L', kCutGubCover};
    for (const row& r : {a, b, c}) ASSERT_EQ(add(env_, master, 0, r), 0);
    int master_rows = 0;
    ASSERT_EQ(cpool_exchange(env_, master, 0, &master_rows, nullptr), 0);
    ASSERT_EQ(master_rows, 3);
    // The worker's LP copy holds the first two cut rows only.
    cut_pool_set* fork = nullptr;
    ASSERT_EQ(cpool_set_fork(env_, master, 2, 3, &fork), 0);
    EXPECT_EQ(cpool_set_is_private(fork), 0);
    EXPECT_EQ(fork->thread_count, 3);
    EXPECT_EQ(fork->base_row, 2);
    EXPECT_EQ(fork->counters[kCutCover], 3);
    ASSERT_EQ(fork->shared_list->count, 2);
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ(fork->shared_pool->items[fork->shared_list->entries[k]],
                  master->shared_pool->items[master->shared_list->entries[k]]);
    // Worker thread 2 finds c again and e; the master meanwhile gets d.
    int worker_rows = 2;
    ASSERT_EQ(add(env_, fork, 2, c), 0);
    ASSERT_EQ(add(env_, fork, 2, e), 0);
    ASSERT_EQ(cpool_exchange(env_, fork, 2, &worker_rows, nullptr), 0);
    cpool_clear(env_, fork->imported_pools[2]);  // loaded into the worker's LP
    cpool_list_clear(fork->thread_lists[2]);
    ASSERT_EQ(add(env_, master, 0, d), 0);
    ASSERT_EQ(cpool_exchange(env_, master, 0, &master_rows, nullptr), 0);
    int published = 2, master_seen = 2;
    ASSERT_EQ(cpool_fork_sync(env_, master, fork, &published, &master_seen, 1), 0);
    auto rows_of = [](const cut_pool_set* set) {
        std::vector<std::vector<int>> rows;
        for (int k = 0; k < set->shared_list->count; ++k) {
            const cut_record* r = set->shared_pool->items[set->shared_list->entries[k]];
            rows.emplace_back(r->ind, r->ind + r->nnz);
        }
        return rows;
    };
    using cols = std::vector<std::vector<int>>;
    EXPECT_EQ(rows_of(master), (cols{{0}, {1}, {0, 1}, {2}, {1, 2}}));
    EXPECT_EQ(rows_of(fork), (cols{{0}, {1}, {0, 1}, {1, 2}, {2}}));
    EXPECT_EQ(published, 5);
    EXPECT_EQ(master_seen, 5);
    EXPECT_EQ(master->counters[kCutGubCover], 1);
    EXPECT_EQ(master->counters[kCutMir], 1);
    EXPECT_EQ(fork->counters[kCutMir], 1);
    // The worker's next exchange brings d into its LP, after its own rows.
    ASSERT_EQ(cpool_exchange(env_, fork, 2, &worker_rows, nullptr), 0);
    EXPECT_EQ(worker_rows, 5);
    ASSERT_EQ(fork->imported_pools[2]->count, 1);
    EXPECT_EQ(fork->imported_pools[2]->items[0]->kind, kCutMir);
    // Nothing new on either side: nothing moves.
    ASSERT_EQ(cpool_fork_sync(env_, master, fork, &published, &master_seen, 1), 0);
    EXPECT_EQ(master->shared_list->count, 5);
    EXPECT_EQ(fork->shared_list->count, 5);
    const cut_record* copied = master->shared_pool->items[master->shared_list->entries[4]];
    EXPECT_NE(copied, fork->shared_pool->items[fork->shared_list->entries[3]]);
    cpool_set_free(env_, &fork);
    EXPECT_EQ(copied->nnz, 2);
    EXPECT_EQ(copied->ind[1], 2);
    EXPECT_EQ(copied->kind, kCutGubCover);
    // A listed slot without a live record cannot stand for an LP row.
    cpool_delete(env_, master->shared_pool, master->shared_list->entries[1]);
    EXPECT_EQ(cpool_set_fork(env_, master, 3, 1, &fork), ZLMERR_INDEX_RANGE);
    EXPECT_EQ(fork, nullptr);
    cpool_set_free(env_, &master);
}

TEST_F(CutSetTest, RemoveSharedKeepsOrder) {
    cut_pool_set* set = nullptr;
    ASSERT_EQ(cpool_set_create(env_, 0, 1, &set), 0);
    for (int i = 0; i < 7; ++i) ASSERT_EQ(add(env_, set, 0, {{i}, {1}, 1.0 * i}), 0);
    int seen = 0;
    ASSERT_EQ(cpool_exchange(env_, set, 0, &seen, nullptr), 0);
    const int drop[] = {2, 5};
    ASSERT_EQ(cpool_set_remove_shared(set, 2, drop, clk_current(env_)), 0);
    const int expect[] = {0, 1, 3, 4, 6};
    ASSERT_EQ(set->shared_list->count, 5);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(set->shared_list->entries[k], expect[k]);
    // A purged cut found again is published once more at the list's end.
    ASSERT_EQ(add(env_, set, 0, {{2}, {1}, 2}), 0);
    ASSERT_EQ(cpool_exchange(env_, set, 0, &seen, nullptr), 0);
    EXPECT_EQ(set->shared_list->count, 6);
    EXPECT_EQ(set->shared_list->entries[5], 2);
    cpool_set_clear_shared(env_, set, &seen);
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(set->shared_list->count, 0);
    cpool_set_free(env_, &set);
}

// ---------------------------------------------------------------- threads

// An LP of ncols free columns and no rows, per thread.
zlmlp* empty_lp(zlmenv* env, int ncols) {
    int status = 0;
    zlmlp* lp = lp_create(env, &status, "cuts");
    if (lp == nullptr) return nullptr;
    std::vector<double> obj(static_cast<std::size_t>(ncols), 0.0), lb(obj.size(), -1e20), ub(obj.size(), 1e20);
    if (lp_new_cols(env, lp, ncols, obj.data(), lb.data(), ub.data(), nullptr, nullptr) != 0) lp_free(env, &lp);
    return lp;
}

// Row i of lp equals the shared cut at list position i.
void expect_rows_follow_list(zlmenv* env, zlmlp* lp, const cut_pool_set* set, int seen, int ncols) {
    ASSERT_EQ(lp_num_rows(env, lp), seen);
    std::vector<int> ind(static_cast<std::size_t>(ncols));
    std::vector<double> val(ind.size());
    for (int r = 0; r < seen; ++r) {
        const cut_record* c = set->shared_pool->items[set->shared_list->entries[r]];
        std::int64_t nz = 0, beg = 0, surplus = 0;
        ASSERT_EQ(lp_get_rows(env, lp, &nz, &beg, ind.data(), val.data(), ncols, &surplus, r, r), 0);
        ASSERT_EQ(nz, c->nnz) << "row " << r;
        for (int k = 0; k < c->nnz; ++k) {
            EXPECT_EQ(ind[k], c->ind[k]);
            EXPECT_DOUBLE_EQ(val[k], c->val[k]);
        }
    }
}

// Several threads add overlapping random cuts, exchange and load into their
// own LPs in whatever interleaving the scheduler gives; each LP's cut rows
// are always the shared-list prefix up to its seen position.
TEST_F(CutSetTest, ConcurrentExchangeKeepsRowsAlignedWithSharedList) {
    constexpr int kThreads = 4;
    constexpr int kCols = 12;
    constexpr int kRounds = 40;
    cut_pool_set* set = nullptr;
    ASSERT_EQ(cpool_set_create(env_, 0, 1, &set), 0);
    ASSERT_EQ(cpool_set_resize(env_, set, kThreads), 0);
    zlmenv* child[kThreads] = {};
    zlmlp* lp[kThreads] = {};
    int seen[kThreads] = {};
    for (int t = 0; t < kThreads; ++t) {
        int status = 0;
        child[t] = env_clone_for_thread(env_, 0, &status);
        ASSERT_NE(child[t], nullptr);
        lp[t] = empty_lp(child[t], kCols);
        ASSERT_NE(lp[t], nullptr);
    }
    int failures[kThreads] = {};
    auto worker = [&](int t) {
        std::mt19937 rng(1000u + static_cast<unsigned>(t));
        for (int round = 0; round < kRounds; ++round) {
            const int n = static_cast<int>(rng() % 4);
            for (int c = 0; c < n; ++c) {
                // A small universe of cuts, so that threads find the same ones.
                const int a = static_cast<int>(rng() % kCols), b = (a + 1 + static_cast<int>(rng() % 3)) % kCols;
                row r{{a, b}, {1.0, static_cast<double>(1 + rng() % 2)}, static_cast<double>(rng() % 2)};
                if (add(child[t], set, t, r) != 0) ++failures[t];
            }
            if (cpool_exchange(child[t], set, t, &seen[t], nullptr) != 0) ++failures[t];
            if (cpool_load_and_reset(child[t], lp[t], set, t) != 0) ++failures[t];
            if (lp_num_rows(child[t], lp[t]) != seen[t]) ++failures[t];
            if (rng() % 3 == 0) std::this_thread::yield();
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(worker, t);
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[t], 0);
        expect_rows_follow_list(child[t], lp[t], set, seen[t], kCols);
        // A last exchange brings everybody to the full list.
        ASSERT_EQ(cpool_exchange(child[t], set, t, &seen[t], nullptr), 0);
        ASSERT_EQ(cpool_load_and_reset(child[t], lp[t], set, t), 0);
        EXPECT_EQ(seen[t], set->shared_list->count);
        expect_rows_follow_list(child[t], lp[t], set, seen[t], kCols);
    }
    // Every listed position appears once.
    std::vector<int> hits(static_cast<std::size_t>(set->shared_pool->count), 0);
    for (int k = 0; k < set->shared_list->count; ++k) ++hits[static_cast<std::size_t>(set->shared_list->entries[k])];
    for (int h : hits) EXPECT_LE(h, 1);
    for (int t = 0; t < kThreads; ++t) {
        lp_free(child[t], &lp[t]);
        env_free_child(env_, &child[t]);
    }
    cpool_set_free(env_, &set);
}

}  // namespace
}  // namespace zelmo::cuttest
