// Cut pools: duplicate modes, growth, deletion and compaction, index
// lists, the normal form of the adders, and a property test against a
// vector model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "mip/cuts/cut_fixture.hpp"
#include "runtime/detclock.hpp"
#include "runtime/hash_table.hpp"
#include "runtime/memory.hpp"

namespace zelmo::cuttest {
namespace {

using CutPoolTest = CutTest;

// One scenario of DuplicateModes: both rows go into a fresh pool, and the last three fields state
// the outcome. rhs0 also decides the expected loaded flag, because it differs from first.rhs only
// where the second insert tightened the stored cut.
struct dup_case {
    const char* what;
    // As the cases show: 0 matches positive multiples with the same rhs ratio, -1 matches equal
    // values only, 1 matches parallel rows and keeps the tighter rhs, -2 does no test.
    int mode;
    row first;
    row second;
    int stored;       // cuts stored after both inserts
    int second_dup;   // dup reported for the second
    double rhs0;      // rhs of the cut at position 0 afterwards
};

TEST_F(CutPoolTest, DuplicateModes) {
    // Parallel rows are compared in the scale of the stored cut: 2x+2y<=8 becomes x+y<=4 and
    // lowers the stored 5 to 4, while 2x+2y<=12 becomes x+y<=6 and leaves 5. Two equalities with
    // different rhs contradict each other instead of one implying the other, so both are kept.
    const dup_case cases[] = {
        {"scaled multiple, mode 0", 0, {{0, 1}, {2, 4}, 6}, {{0, 1}, {1, 2}, 3}, 1, 1, 6},
        {"scaled multiple, mode -1", -1, {{0, 1}, {2, 4}, 6}, {{0, 1}, {1, 2}, 3}, 2, 0, 6},
        {"negative multiple, mode 0", 0, {{0, 1}, {1, 1}, 1}, {{0, 1}, {-1, -1}, -1}, 2, 0, 1},
        {"other rhs ratio, mode 0", 0, {{0, 1}, {1, 1}, 1}, {{0, 1}, {2, 2}, 3}, 2, 0, 1},
        {"parallel tighter, mode 1", 1, {{0, 1}, {1, 1}, 5}, {{0, 1}, {2, 2}, 8}, 1, 1, 4},
        {"parallel looser, mode 1", 1, {{0, 1}, {1, 1}, 5}, {{0, 1}, {2, 2}, 12}, 1, 1, 5},
        {"parallel equality, mode 1", 1, {{0, 1}, {1, 1}, 5, 'E'}, {{0, 1}, {1, 1}, 4, 'E'}, 2, 0, 5},
        {"no test, mode -2", -2, {{0, 1}, {1, 1}, 5}, {{0, 1}, {1, 1}, 5}, 2, 0, 5},
        {"dead record never stored", 0, {{0}, {1}, 1}, {{1}, {1}, 1, 'L', 0, -1}, 1, 0, 1},
    };
    for (const dup_case& c : cases) {
        SCOPED_TRACE(c.what);
        cut_pool* pool = nullptr;
        ASSERT_EQ(cpool_create(env_, 4, 20, c.mode, 0, nullptr, &pool), 0);
        ASSERT_EQ(cpool_attach_loaded_flags(env_, pool), 0);
        int dup = -1, pos = -1;
        ASSERT_EQ(insert(pool, c.first, &dup, &pos), 0);
        EXPECT_EQ(pos, 0);
        // Marks the first cut as loaded, so that the check below can tell an untouched flag from
        // one that the second insert cleared.
        pool->loaded[0] = 1;
        ASSERT_EQ(insert(pool, c.second, &dup, &pos), 0);
        EXPECT_EQ(pool->count, c.stored);
        EXPECT_EQ(dup, c.second_dup);
        // The pool is fresh and its first insert cannot hit, so the hit counter equals the single
        // dup flag.
        EXPECT_EQ(pool->dup_hits, c.second_dup);
        EXPECT_DOUBLE_EQ(pool->items[0]->rhs, c.rhs0);
        // A tightened rhs clears the flag so that the loader appends it again.
        EXPECT_EQ(pool->loaded[0], c.rhs0 != c.first.rhs ? 0 : 1);
        cpool_drop_loaded_flags(env_, pool);
        cpool_free(env_, &pool);
        EXPECT_EQ(pool, nullptr);
    }
}

// A shared record cannot be tightened: a strictly tighter row is stored as
// a further cut that later lookups meet first.
TEST_F(CutPoolTest, ParallelModeWithSharedRecord) {
    cut_pool *shared = nullptr, *pool = nullptr;
    // The fifth argument 1 gives the records of this pool shared == 1. Another pool that inserts
    // such a record keeps the pointer and makes no copy.
    ASSERT_EQ(cpool_create(env_, 4, 20, -2, 1, nullptr, &shared), 0);
    ASSERT_EQ(cpool_create(env_, 4, 20, 1, 0, nullptr, &pool), 0);
    ASSERT_EQ(insert(shared, {{0, 1}, {1, 1}, 5}), 0);
    ASSERT_EQ(shared->items[0]->shared, 1);
    // cpool_insert is called here with the pool's write lock held by the caller. The stored
    // pointer is compared before the lock is given up.
    cpool_lock_write(env_, pool);
    int dup = -1, pos = -1;
    ASSERT_EQ(cpool_insert(env_, pool, shared->items[0], &dup, &pos), 0);
    EXPECT_EQ(pool->items[0], shared->items[0]);  // stored by pointer
    cpool_unlock(pool);
    // Tighter by only 5e-7, which is within the tolerance, so the row counts as a duplicate and
    // the shared rhs stays 5.
    ASSERT_EQ(insert(pool, {{0, 1}, {1, 1}, 5 - 5e-7}, &dup, &pos), 0);
    EXPECT_EQ(dup, 1);
    EXPECT_EQ(pos, 0);
    // 2x+2y<=8 is x+y<=4, clearly tighter than 5. Lowering the shared rhs would change the cut for
    // the other pool too, so the row takes slot 1 in its own scale, with rhs 8.
    ASSERT_EQ(insert(pool, {{0, 1}, {2, 2}, 8}, &dup, &pos), 0);
    EXPECT_EQ(dup, 0);
    EXPECT_EQ(pos, 1);
    EXPECT_DOUBLE_EQ(shared->items[0]->rhs, 5);
    // Slot 1 holds 2x+2y<=8, so the offered x+y<=3.5 is scaled by 2 and its rhs becomes 7. Slot 0
    // is parallel as well but is not reached.
    ASSERT_EQ(insert(pool, {{0, 1}, {1, 1}, 3.5}, &dup, &pos), 0);
    EXPECT_EQ(pos, 1);  // the newer own cut is met first and tightened in its scale
    EXPECT_DOUBLE_EQ(pool->items[1]->rhs, 7);
    EXPECT_EQ(pool->count, 2);
    // The pool goes before the shared one because its slot 0 still points at a record stored
    // there.
    cpool_free(env_, &pool);
    cpool_free(env_, &shared);
}

// Grid values beyond the range of a 64-bit integer compare as doubles: rows
// with a tiny first coefficient are still told apart and matched.
TEST_F(CutPoolTest, ScaledComparisonOfExtremeRatios) {
    cut_pool* pool = nullptr;
    ASSERT_EQ(cpool_create(env_, 4, 20, 0, 0, nullptr, &pool), 0);
    int dup = -1, pos = -1;
    // The grid step is 2e-10 times the first value, here 4e-20. The second value then lies at
    // 2.5e19 and the rhs at 2.5e31, both above the 64-bit limit of about 9.2e18, where a
    // conversion to an integer would be undefined.
    ASSERT_EQ(insert(pool, {{0, 1}, {2e-10, 1}, 1e12}, &dup, &pos), 0);
    ASSERT_EQ(insert(pool, {{0, 1}, {2e-10, 1}, 1e12}, &dup, &pos), 0);
    EXPECT_EQ(dup, 1);
    // On the same grid 1.001 lies at 2.5025e19 instead of 2.5e19, so the row is new.
    ASSERT_EQ(insert(pool, {{0, 1}, {2e-10, 1.001}, 1e12}, &dup, &pos), 0);
    EXPECT_EQ(dup, 0);
    // Twice the first row: the step doubles to 8e-20 along with the values, so the grid numbers
    // are the same and the row is a duplicate.
    ASSERT_EQ(insert(pool, {{0, 1}, {4e-10, 2}, 2e12}, &dup, &pos), 0);
    EXPECT_EQ(dup, 1);
    EXPECT_EQ(pool->count, 2);
    cpool_free(env_, &pool);
}

TEST_F(CutPoolTest, EmptyRows) {
    cut_pool* pool = nullptr;
    ASSERT_EQ(cpool_create(env_, 4, 20, 0, 0, nullptr, &pool), 0);
    int dup = -1, pos = -1;
    // 0 <= 1e-7 holds at every point, so the row is reported as a duplicate although there is no
    // cut to name: the position is -1 and the hit counter does not move.
    ASSERT_EQ(insert(pool, {{}, {}, 1e-7}, &dup, &pos), 0);
    EXPECT_EQ(dup, 1);
    EXPECT_EQ(pos, -1);
    EXPECT_EQ(pool->count, 0);
    EXPECT_EQ(pool->dup_hits, 0);
    // 0 <= -1 holds nowhere. The row carries the news of infeasibility and must be stored, with no
    // entries.
    ASSERT_EQ(insert(pool, {{}, {}, -1}, &dup, &pos), 0);
    EXPECT_EQ(dup, 0);
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(pool->items[0]->nnz, 0);
    cpool_free(env_, &pool);
}

TEST_F(CutPoolTest, GrowthAndTruncate) {
    cut_pool* pool = nullptr;
    ASSERT_EQ(cpool_create(env_, 1, 1, 0, 0, nullptr, &pool), 0);
    // The capacity after each insert. It grows only when the pool is full: at the second insert (1
    // of 1), the fourth (3 of 3) and the seventh (6 of 6).
    const int caps[] = {1, 3, 3, 6, 6, 6, 12, 12, 12, 12};
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(insert(pool, {{i}, {1}, static_cast<double>(i)}), 0);
        EXPECT_EQ(pool->capacity, caps[i]) << i;
    }
    // Keeps positions 0 to 2 and drops seven cuts of one entry each. The live entries are
    // therefore 10 - 7 = 3, although the running total stays at 10.
    ASSERT_EQ(cpool_truncate(env_, pool, 3), 0);
    EXPECT_EQ(pool->count, 3);
    EXPECT_EQ(cpool_live_count(pool), 3);
    EXPECT_EQ(cpool_live_nnz(pool), 3);
    EXPECT_EQ(pool->nnz_total, 10);  // totals keep their values over compaction
    // Offers all ten rows again. The three kept ones must be found at their old positions, and the
    // seven dropped ones must have left the index, or they would be reported at slots that no
    // longer hold them.
    for (int i = 0; i < 10; ++i) {
        int dup = -1, pos = -1;
        ASSERT_EQ(insert(pool, {{i}, {1}, static_cast<double>(i)}, &dup, &pos), 0);
        EXPECT_EQ(dup, i < 3 ? 1 : 0) << i;
        if (i < 3) {
            EXPECT_EQ(pos, i);
        }
    }
    // Removing the whole range sets the totals back to zero, unlike the truncation above. The hit
    // counter stood at 3 from the repeated inserts.
    ASSERT_EQ(cpool_delete_range(env_, pool, 0, pool->count), 0);
    EXPECT_EQ(pool->count, 0);
    EXPECT_EQ(pool->nnz_total, 0);
    EXPECT_EQ(pool->dup_hits, 0);
    cut_record* c = nullptr;
    EXPECT_EQ(cpool_cut_at(pool, 0, &c), ZLMERR_INDEX_RANGE);
    EXPECT_EQ(cpool_cut_at(pool, -1, &c), ZLMERR_INDEX_RANGE);
    cpool_free(env_, &pool);
}

TEST_F(CutPoolTest, DeletingSharedCutEmptiesSlot) {
    cut_pool *shared = nullptr, *pool = nullptr;
    ASSERT_EQ(cpool_create(env_, 2, 4, -2, 1, nullptr, &shared), 0);
    ASSERT_EQ(cpool_create(env_, 2, 4, 0, 0, nullptr, &pool), 0);
    ASSERT_EQ(insert(shared, {{3}, {1}, 2}), 0);
    cpool_lock_write(env_, pool);
    ASSERT_EQ(cpool_insert(env_, pool, shared->items[0], nullptr, nullptr), 0);
    cpool_unlock(pool);
    cpool_delete(env_, pool, 0);
    // Starts out non-null, so that the null check below proves that cpool_cut_at wrote the empty
    // slot's value.
    cut_record* c = shared->items[0];
    EXPECT_EQ(cpool_cut_at(pool, 0, &c), 0);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(cpool_live_count(pool), 0);
    // The deletion touches only this pool's slot. The record itself stays live for the pool that
    // shares it.
    EXPECT_GE(shared->items[0]->status, 0);
    // The emptied slot is no longer found as a duplicate.
    int dup = -1, pos = -1;
    ASSERT_EQ(insert(pool, {{3}, {1}, 2}, &dup, &pos), 0);
    EXPECT_EQ(dup, 0);
    // An emptied slot still occupies its position until a compaction, so the new copy goes to slot
    // 1 and the count becomes 2.
    EXPECT_EQ(pos, 1);
    int a = 0, b = 0;
    // A pool paired with itself, one slot of it empty: the call must succeed and add nothing.
    EXPECT_EQ(cpool_sync_pair(env_, pool, pool, &a, &b), 0);
    EXPECT_EQ(pool->count, 2);
    cpool_free(env_, &pool);
    cpool_free(env_, &shared);
}

TEST_F(CutPoolTest, CloneSyncAndCopy) {
    cut_pool *a = nullptr, *b = nullptr, *c = nullptr;
    ASSERT_EQ(cpool_create(env_, 2, 4, 0, 0, nullptr, &a), 0);
    // Cut i is x_i <= i with kind i, so the kind counters below show which cuts a clone took over.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(insert(a, {{i}, {1}, 1.0 * i, 'L', i}), 0);
    cpool_delete(env_, a, 1);
    // The clone leaves out the dead cut 1: three cuts at positions 0 to 2, with none of kind 1
    // counted.
    ASSERT_EQ(cpool_clone(env_, a, 1, 0, &b), 0);
    EXPECT_EQ(b->count, 3);
    EXPECT_EQ(b->kind_counts[1], 0);
    EXPECT_EQ(b->kind_counts[3], 1);
    ASSERT_EQ(insert(b, {{9}, {1}, 9}), 0);
    // The marks go in as start positions and come back as the two counts. From 0 on, the live cuts
    // of a are already in b; from 3 on, b holds only cut 9, which a lacks. The count of a becomes
    // 5 because its dead slot is still counted.
    int pa = 0, pb = 3;
    ASSERT_EQ(cpool_sync_pair(env_, a, b, &pa, &pb), 0);
    EXPECT_EQ(pa, a->count);
    EXPECT_EQ(pb, b->count);
    EXPECT_EQ(a->count, 5);  // cut 9 arrived, nothing was sent back
    EXPECT_EQ(b->count, 4);
    ASSERT_EQ(cpool_create(env_, 1, 1, -2, 0, nullptr, &c), 0);
    // Copies the four live cuts out of five slots. Dead slot 1 is skipped, so cut 9 moves from
    // position 4 in a to position 3 in c.
    ASSERT_EQ(cpool_copy_live(env_, c, a), 0);
    EXPECT_EQ(c->count, 4);
    char kind = 0, sense = 0;
    // The caller provides the arrays. The copied cut has one entry, so four places are enough, and
    // the odd start values show that each output is written.
    int status = -5, nnz = -1, ind[4];
    double rhs = 0, val[4];
    ASSERT_EQ(cpool_copy_cut(env_, c, 3, &kind, &status, &nnz, &rhs, &sense, ind, val), 0);
    EXPECT_EQ(nnz, 1);
    EXPECT_EQ(ind[0], 9);
    EXPECT_EQ(sense, 'L');
    EXPECT_DOUBLE_EQ(rhs, 9);
    // Mode -2 needs no lookups and drops the index. Going back to -1 must build it anew over the
    // cuts already stored, otherwise the repeated cut 9 below would not be recognised.
    ASSERT_EQ(cpool_change_dup_mode(env_, a, -2), 0);
    EXPECT_EQ(a->index, nullptr);
    ASSERT_EQ(cpool_change_dup_mode(env_, a, -1), 0);
    int dup = -1, pos = -1;
    ASSERT_EQ(insert(a, {{9}, {1}, 9}, &dup, &pos), 0);
    EXPECT_EQ(dup, 1);
    cpool_free(env_, &c);
    cpool_free(env_, &b);
    cpool_free(env_, &a);
}

// A 'G' row given straight to the pool is stored as the negated 'L' row.
TEST_F(CutPoolTest, GreaterRowsAreStoredNegated) {
    cut_pool* pool = nullptr;
    ASSERT_EQ(cpool_create(env_, 2, 4, -2, 0, nullptr, &pool), 0);
    // x0 - 3*x2 >= 4 turns into -x0 + 3*x2 <= -4: the values and the rhs change sign together.
    ASSERT_EQ(insert(pool, {{0, 2}, {1, -3}, 4, 'G'}), 0);
    const cut_record* c = pool->items[0];
    EXPECT_EQ(c->sense, 'L');
    EXPECT_DOUBLE_EQ(c->rhs, -4);
    EXPECT_DOUBLE_EQ(c->val[0], -1);
    EXPECT_DOUBLE_EQ(c->val[1], 3);
    cpool_free(env_, &pool);
}

// Out of memory at any allocation of an insertion or a creation: 1001, and
// the pool stays as it was and usable.
TEST_F(CutPoolTest, MemoryFailuresLeavePoolConsistent) {
    // Lets the allocation with this number fail. Where an operation makes fewer allocations than
    // that it succeeds, so both outcomes are accepted below.
    for (long fail_at = 1; fail_at <= 6; ++fail_at) {
        SCOPED_TRACE(fail_at);
        cut_pool* pool = nullptr;
        ASSERT_EQ(cpool_create(env_, 2, 1, 0, 0, nullptr, &pool), 0);
        ASSERT_EQ(cpool_attach_loaded_flags(env_, pool), 0);
        ASSERT_EQ(insert(pool, {{0}, {1}, 1}), 0);
        // The second cut fills the capacity of 2, so the insert under test has to grow the pool as
        // well as store its long row.
        ASSERT_EQ(insert(pool, {{1}, {1}, 1}), 0);
        mem_fault_inject_after(fail_at);
        int dup = -1, pos = -5;
        std::vector<int> ind(300);
        std::vector<double> val(300, 1.0);
        // Indices 2 to 301 keep this row apart from the two stored ones.
        for (int k = 0; k < 300; ++k) ind[static_cast<std::size_t>(k)] = k + 2;
        const int st = insert(pool, {ind, val, 1}, &dup, &pos);
        // Zero switches the injection off again, so that the checks and the later inserts run with
        // working memory.
        mem_fault_inject_after(0);
        if (st != 0) {
            EXPECT_EQ(st, ZLMERR_NO_MEMORY);
            // A failed insert reports position -1 and leaves the count and the live entries as
            // they were.
            EXPECT_EQ(pos, -1);
            EXPECT_EQ(pool->count, 2);
            EXPECT_EQ(cpool_live_nnz(pool), 2);
        } else {
            EXPECT_EQ(pos, 2);
        }
        // The index must have survived the failure too: the old cut is found at its place, and a
        // new one goes to the end.
        ASSERT_EQ(insert(pool, {{0}, {1}, 1}, &dup, &pos), 0);
        EXPECT_EQ(dup, 1);
        EXPECT_EQ(pos, 0);
        ASSERT_EQ(insert(pool, {{5, 9}, {1, 1}, 1}, &dup, &pos), 0);
        EXPECT_EQ(pos, pool->count - 1);
        cpool_free(env_, &pool);

        cut_pool_set* set = nullptr;
        mem_fault_inject_after(fail_at);
        const int cst = cpool_set_create(env_, 0, 1, &set);
        mem_fault_inject_after(0);
        if (cst != 0) {
            EXPECT_EQ(cst, ZLMERR_NO_MEMORY);
            EXPECT_EQ(set, nullptr);
        }
        // Also reached with the null set of a failed creation, which the free function has to
        // accept.
        cpool_set_free(env_, &set);
    }
}

// ---------------------------------------------------------------- property test

struct model_cut {
    std::vector<int> ind;
    std::vector<double> val;
    double rhs;
    int kind;
    // False once the cut is deleted. The entry stays in the vector so that model positions match
    // pool slots until the next compaction.
    bool live;
};

// Exact-duplicate pool against a vector: random inserts from a small space
// (so that duplicates happen), deletions, delete-and-compact and clears.
TEST_F(CutPoolTest, MatchesVectorModel) {
    std::mt19937 rng(20261218);
    cut_pool* pool = nullptr;
    ASSERT_EQ(cpool_create(env_, 1, 1, -1, 0, nullptr, &pool), 0);
    std::vector<model_cut> model;
    // Both sums only grow until a clear: compaction lowers neither, and the live entries are their
    // difference.
    std::int64_t nnz_total = 0, nnz_deleted = 0;
    // Compares without any tolerance, as mode -1 does. The kind is left out, so the same row with
    // another kind is still a duplicate.
    auto same = [](const model_cut& m, const row& r) {
        return m.live && m.ind == r.ind && m.val == r.val && m.rhs == r.rhs;
    };
    for (int step = 0; step < 3000; ++step) {
        const int op = static_cast<int>(rng() % 100);
        // An empty model forces an insert, because the deletion branch takes a random number
        // modulo the model size.
        if (op < 60 || model.empty()) {
            row r;
            const int n = static_cast<int>(rng() % 4);
            for (int k = 0; k < n; ++k) {
                // Entry k draws its index from 3k to 3k+2, so the indices ascend and do not
                // repeat.
                r.ind.push_back(k * 3 + static_cast<int>(rng() % 3));
                r.val.push_back(1.0 + static_cast<double>(rng() % 2));
            }
            r.rhs = static_cast<double>(rng() % 3) - 1.5;  // never an empty row every point satisfies... mostly
            r.kind = static_cast<int>(rng() % kCutKindCount);
            int expect_pos = -1;
            for (std::size_t p = 0; p < model.size(); ++p)
                if (same(model[p], r)) expect_pos = static_cast<int>(p);
            // Of the rhs values -1.5, -0.5 and 0.5 only the last makes an empty row hold
            // everywhere. The pool does not store such a row, so this case is tested before the
            // model lookup.
            const bool satisfied_empty = n == 0 && r.rhs >= -1e-6;
            int dup = -1, pos = -2;
            ASSERT_EQ(insert(pool, r, &dup, &pos), 0);
            if (satisfied_empty) {
                EXPECT_EQ(dup, 1);
                EXPECT_EQ(pos, -1);
            } else if (expect_pos >= 0) {
                EXPECT_EQ(dup, 1);
                EXPECT_EQ(pos, expect_pos);
            } else {
                EXPECT_EQ(dup, 0);
                // New cuts go behind all slots, dead ones included, hence the full model size and
                // not the live count.
                EXPECT_EQ(pos, static_cast<int>(model.size()));
                model.push_back({r.ind, r.val, r.rhs, r.kind, true});
                nnz_total += n;
            }
        } else if (op < 80) {
            const int p = static_cast<int>(rng() % model.size());
            // The drawn cut may be dead already. Its entries must not be counted twice, and a
            // second deletion must change nothing.
            if (model[p].live) nnz_deleted += static_cast<std::int64_t>(model[p].ind.size());
            model[p].live = false;
            cpool_delete(env_, pool, p);
        } else if (op < 97) {
            std::vector<int> pos;
            for (std::size_t p = 0; p < model.size(); ++p)
                if (rng() % 4 == 0) pos.push_back(static_cast<int>(p));
            for (int p : pos) {
                if (model[p].live) nnz_deleted += static_cast<std::int64_t>(model[p].ind.size());
                model[p].live = false;
            }
            ASSERT_EQ(cpool_delete_list(env_, pool, static_cast<int>(pos.size()), pos.data()), 0);
            // A list with at least one position compacts the pool and removes all dead slots,
            // those marked by earlier single deletions among them. An empty list leaves even the
            // dead slots in place.
            if (!pos.empty()) {
                std::vector<model_cut> kept;
                for (const model_cut& m : model)
                    if (m.live) kept.push_back(m);
                model.swap(kept);
            }
        } else {
            cpool_clear(env_, pool);
            model.clear();
            nnz_total = nnz_deleted = 0;
        }
        ASSERT_EQ(pool->count, static_cast<int>(model.size()));
        int live = 0;
        int kinds[kCutKindCount] = {};
        for (std::size_t p = 0; p < model.size(); ++p) {
            // This pool owns its records, so a deleted cut keeps its record with a negative status
            // until compaction and no slot is null.
            const cut_record* c = pool->items[p];
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(c->status >= 0, model[p].live);
            if (!model[p].live) continue;
            ++live;
            ++kinds[model[p].kind];
            ASSERT_EQ(c->nnz, static_cast<int>(model[p].ind.size()));
            for (int k = 0; k < c->nnz; ++k) {
                EXPECT_EQ(c->ind[k], model[p].ind[k]);
                EXPECT_EQ(c->val[k], model[p].val[k]);
            }
        }
        EXPECT_EQ(cpool_live_count(pool), live);
        EXPECT_EQ(pool->nnz_total, nnz_total);
        EXPECT_EQ(cpool_live_nnz(pool), nnz_total - nnz_deleted);
        EXPECT_EQ(std::memcmp(kinds, pool->kind_counts, sizeof kinds), 0);
        // The EXPECT checks do not stop the test. Once pool and model differ, later steps would
        // only repeat the failure.
        if (HasFailure()) break;
    }
    cpool_free(env_, &pool);
}

// ---------------------------------------------------------------- index lists

TEST_F(CutPoolTest, IndexLists) {
    cut_index_list* list = nullptr;
    ASSERT_EQ(cpool_list_create(env_, 50, nullptr, &list), 0);
    for (int i = 0; i < 50; ++i) ASSERT_EQ(cpool_list_append(env_, list, i), 0);
    EXPECT_EQ(list->capacity, 50);
    ASSERT_EQ(cpool_list_append(env_, list, 50), 0);
    EXPECT_EQ(list->capacity, 100);
    detclock* t = clk_current(env_);

    cpool_list_clear(list);
    for (int v : {7, 8, 9, 10, 11}) ASSERT_EQ(cpool_list_append(env_, list, v), 0);
    // These are positions, not values: places 0 and 3 of 7, 8, 9, 10, 11 hold 7 and 10, so 8, 9
    // and 11 remain.
    const int drop[] = {0, 3};
    ASSERT_EQ(cpool_list_remove_sorted(list, 2, drop, t), 0);
    ASSERT_EQ(list->count, 3);
    EXPECT_EQ(list->entries[0], 8);
    EXPECT_EQ(list->entries[1], 9);
    EXPECT_EQ(list->entries[2], 11);
    // Position 3 is past the end of three entries. The whole request is refused: valid position 1
    // is not removed either.
    const int bad[] = {1, 3};
    EXPECT_EQ(cpool_list_remove_sorted(list, 2, bad, t), ZLMERR_INDEX_RANGE);
    EXPECT_EQ(list->count, 3);
    EXPECT_EQ(cpool_list_remove_at(list, 3, t), ZLMERR_INDEX_RANGE);
    EXPECT_EQ(list->count, 3);
    int e = 0;
    EXPECT_EQ(cpool_list_entry(list, -1, &e), ZLMERR_INDEX_RANGE);
    // Only a non-null start value, not dereferenced here. The failed lookup must set it to null.
    cut_record* c = reinterpret_cast<cut_record*>(&e);
    EXPECT_EQ(cpool_list_cut_at(list, -1, &c), ZLMERR_INDEX_RANGE);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(cpool_list_contains(list, 9, t), 1);
    EXPECT_EQ(cpool_list_contains(list, 7, t), 0);

    cut_pool* pool = nullptr;
    ASSERT_EQ(cpool_create(env_, 1, 1, -2, 0, nullptr, &pool), 0);
    list->pool = pool;
    // The byte count is divided by 4 because the buffer is made of ints. The written list takes 4
    // + 12 + 8 = 24 bytes, or 6 ints, from which the reader restores the entries, their count and
    // the pool pointer.
    std::vector<int> buf(static_cast<std::size_t>(cpool_list_bytes(list) / 4));
    int* end = cpool_list_write(list, buf.data(), t);
    EXPECT_EQ(reinterpret_cast<char*>(end) - reinterpret_cast<char*>(buf.data()), 4 + 4 * 3 + 8);
    // The reader moves the cursor past what it consumed, so it must end exactly where the writer
    // stopped.
    int* cursor = buf.data();
    int status = -1;
    cut_index_list* back = cpool_list_read(env_, &cursor, &status);
    ASSERT_EQ(status, 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(cursor, end);
    EXPECT_EQ(back->pool, pool);
    // The list read back is sized to its three entries, not to the capacity of 100 that the
    // written list had.
    EXPECT_EQ(back->capacity, 3);
    ASSERT_EQ(back->count, 3);
    EXPECT_EQ(std::memcmp(back->entries, list->entries, 12), 0);

    cut_index_list* copy = nullptr;
    // Created with room for one entry, so that the copy of three has to enlarge it.
    ASSERT_EQ(cpool_list_create(env_, 1, nullptr, &copy), 0);
    ASSERT_EQ(cpool_list_copy(env_, copy, list), 0);
    EXPECT_EQ(copy->count, 3);
    EXPECT_EQ(copy->pool, pool);
    ASSERT_EQ(cpool_list_remove_at(copy, 0, t), 0);
    EXPECT_EQ(copy->entries[0], 9);
    cpool_list_free(env_, &copy);
    cpool_list_free(env_, &back);
    cpool_list_free(env_, &list);
    EXPECT_EQ(list, nullptr);
    cpool_free(env_, &pool);
}

// ---------------------------------------------------------------- normal form

struct norm_case {
    const char* what;
    row in;
    // Bound on the ratio of the largest to the smallest absolute value. 1e75 switches the test
    // off.
    double limit;
    int status;
    row out;          // the caller's arrays afterwards
    int rejected;
    int stored;       // cuts in the pool afterwards
    int dup;
};

TEST_F(CutPoolTest, NormalisationAndAdders) {
    // Normalisation drops tiny entries, negates 'G', sorts by index and divides by the largest
    // absolute value. The first case goes from 3x >= 6 to -3x <= -6 to -x <= -2. In the sorted
    // case the divisor is 4, giving -1, 0.25, 0.5 and rhs 0.5. The arrays are normalised even if
    // the row is then rejected or has a negative status.
    const norm_case cases[] = {
        {"tiny entry dropped, G negated, scaled", {{0, 1}, {3, 0.5e-13}, 6, 'G'}, 1e75, 0,
         {{0}, {-1}, -2, 'L'}, 0, 1, 0},
        {"ratio limit rejects", {{0, 1}, {1e7, 1}, 1, 'L'}, 1e6, 0, {{0, 1}, {1, 1e-7}, 1e-7, 'L'}, 1, 0, 0},
        {"no ratio test at 1e75", {{0, 1}, {1e7, 1}, 1, 'L'}, 1e75, 0, {{0, 1}, {1, 1e-7}, 1e-7, 'L'}, 0, 1, 0},
        {"indices sorted with values", {{5, 2, 9}, {1, -4, 2}, 2, 'E'}, 1e75, 0,
         {{2, 5, 9}, {-1, 0.25, 0.5}, 0.5, 'E'}, 0, 1, 0},
        {"all tiny, satisfied", {{0, 1}, {1e-14, -1e-14}, 0, 'L'}, 1e75, 0, {{}, {}, 0, 'L'}, 0, 0, 1},
        {"all tiny, infeasible", {{0, 1}, {1e-14, -1e-14}, -1, 'L'}, 1e75, 0, {{}, {}, -1, 'L'}, 0, 1, 0},
        {"negative status", {{0, 1}, {2, 2}, 2, 'L'}, 1e75, -1, {{0, 1}, {1, 1}, 1, 'L'}, 0, 0, 0},
    };
    for (const norm_case& c : cases) {
        SCOPED_TRACE(c.what);
        cut_pool* pool = nullptr;
        ASSERT_EQ(cpool_create(env_, 2, 4, 1, 0, nullptr, &pool), 0);
        // The adder rewrites the arrays in place, so each case works on copies.
        std::vector<int> ind = c.in.ind;
        std::vector<double> val = c.in.val;
        int dup = -1, pos = -5, rej = -1;
        ASSERT_EQ(cpool_add_cut_to_pool(env_, pool, kCutMir, c.status, static_cast<int>(ind.size()), c.in.sense,
                                        c.in.rhs, c.limit, ind.data(), val.data(), &dup, &pos, &rej),
                  0);
        EXPECT_EQ(rej, c.rejected);
        EXPECT_EQ(dup, c.dup);
        EXPECT_EQ(pool->count, c.stored);
        if (c.stored == 0) {
            EXPECT_EQ(pos, -1);
        }
        // Compares only the entries that remain. What dropped entries leave behind in the arrays
        // is not tested.
        for (std::size_t k = 0; k < c.out.ind.size(); ++k) {
            EXPECT_EQ(ind[k], c.out.ind[k]);
            EXPECT_NEAR(val[k], c.out.val[k], 1e-15);
        }
        if (c.stored == 1) {
            const cut_record* s = pool->items[0];
            EXPECT_EQ(s->nnz, static_cast<int>(c.out.ind.size()));
            EXPECT_EQ(s->sense, c.out.sense);
            EXPECT_NEAR(s->rhs, c.out.rhs, 1e-15);
            EXPECT_EQ(s->kind, kCutMir);
        }
        cpool_free(env_, &pool);
    }
}

TEST_F(CutPoolTest, RecordAdders) {
    cut_pool* pool = nullptr;
    ASSERT_EQ(cpool_create(env_, 1, 4, 1, 0, nullptr, &pool), 0);
    std::vector<int> ind = {3, 1};
    std::vector<double> val = {2, 4};
    cut_record* rec = nullptr;
    int rej = -1;
    // 2*x3 + 4*x1 <= 8 is sorted and divided by 4, giving x1 + 0.5*x3 <= 2. The record points at
    // the caller's arrays and does not copy them, so ind and val must outlive it.
    ASSERT_EQ(cut_make_record(env_, &rec, kCutUser, kCutStatusUserOrLocal, 'L', 2, 8, 1e75, ind.data(), val.data(),
                              &rej),
              0);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->ind, ind.data());
    EXPECT_EQ(ind[0], 1);
    EXPECT_DOUBLE_EQ(rec->rhs, 2);
    int dup = -1, pos = -1;
    ASSERT_EQ(cpool_add_record_to_pool(env_, pool, rec, &dup, &pos), 0);
    EXPECT_EQ(pos, 0);
    // The same row tighter: one cut with the smaller rhs.
    std::vector<int> ind2 = {1, 3};
    std::vector<double> val2 = {1, 0.5};
    // Already in normal form and parallel to the stored cut, with 1.5 below its 2, so mode 1
    // tightens that cut. The rejection output is optional and may be null.
    ASSERT_EQ(cpool_add_cut_to_pool(env_, pool, kCutUser, 0, 2, 'L', 1.5, 1e75, ind2.data(), val2.data(), &dup, &pos,
                                    nullptr),
              0);
    EXPECT_EQ(pool->count, 1);
    EXPECT_DOUBLE_EQ(pool->items[0]->rhs, 1.5);
    cut_free_record(env_, &rec);
    EXPECT_EQ(rec, nullptr);
    // A dead record has no arrays here. It is accepted without an error but gets no position.
    cut_record dead{};
    dead.status = -1;
    EXPECT_EQ(cpool_add_record_to_pool(env_, pool, &dead, &dup, &pos), 0);
    EXPECT_EQ(pos, -1);
    // Zero records with a null array are allowed and must not make the pool grow.
    EXPECT_EQ(cpool_add_records(env_, pool, 0, nullptr), 0);
    EXPECT_EQ(pool->count, 1);
    EXPECT_EQ(pool->capacity, 1);
    cut_record* recs[3] = {};
    row rows[3] = {{{0}, {1}, 1}, {{1}, {1}, 1}, {{2}, {1}, 1}};
    cut_record plain[3];
    for (int i = 0; i < 3; ++i) {
        plain[i] = rows[i].record();
        recs[i] = &plain[i];
    }
    ASSERT_EQ(cpool_add_records(env_, pool, 3, recs), 0);
    EXPECT_EQ(pool->capacity, 5);  // grown once to max(2, 1 + 3 + 1)
    EXPECT_EQ(pool->count, 4);
    cpool_free(env_, &pool);
}

// The test-only validity check: cuts that cut off the registered point are
// counted while the check is active.
TEST_F(CutPoolTest, ValidityProbe) {
    const double x[] = {1, 0, 1};
    int active = 1;
    // The callback reads active through its pointer at each check, so changing the variable later
    // switches the check without registering the probe again.
    cut_validity_probe probe{x, 3, 1e-6, [](void* u) { return *static_cast<int*>(u); }, &active, 0, 0};
    cpool_set_validity_probe(&probe);
    cut_pool* pool = nullptr;
    ASSERT_EQ(cpool_create(env_, 4, 8, -2, 0, nullptr, &pool), 0);
    // At x = (1, 0, 1) the left side is 2. It satisfies rhs 2 and violates 1.5, and the last row,
    // x0 <= 0, would be violated if the check were active. This leaves two checked rows and one
    // violation.
    ASSERT_EQ(insert(pool, {{0, 2}, {1, 1}, 2}), 0);            // holds
    ASSERT_EQ(insert(pool, {{0, 2}, {1, 1}, 1.5}), 0);          // cuts x off
    ASSERT_EQ(insert(pool, {{0, 2}, {1, 1}, 1, 'L', kCutLocal}), 0);  // local: not checked
    active = 0;
    ASSERT_EQ(insert(pool, {{0}, {1}, 0}), 0);                  // check inactive
    // The pool code holds a pointer to this local probe, so it is unregistered before the function
    // ends.
    cpool_set_validity_probe(nullptr);
    EXPECT_EQ(probe.checked, 2);
    EXPECT_EQ(probe.violations, 1);
    cpool_free(env_, &pool);
}

// With objectives, a point no better than the noted incumbent is left out:
// cutoff reductions may rightly remove it. Better points stay checked, and
// a worse incumbent protects nothing.
TEST_F(CutPoolTest, ValidityProbeLeavesPointsNoBetterThanTheIncumbent) {
    const double x[] = {1, 0, 0, 1};  // point 0 = (1, 0), point 1 = (0, 1)
    const double value[] = {-3, -2};
    // The last two arguments give the number of points and their objective values. The points lie
    // one after the other in x, two coordinates each, and with a null callback the check is active
    // all the time.
    cut_validity_probe probe{x, 2, 1e-6, nullptr, nullptr, 0, 0, 2, value};
    cpool_set_validity_probe(&probe);
    cut_pool* pool = nullptr;
    ASSERT_EQ(cpool_create(env_, 4, 8, -2, 0, nullptr, &pool), 0);
    // Smaller values are better: with -1 noted, the points at -3 and -2 are both better and are
    // both checked.
    cpool_probe_note_incumbent(env_, -1);
    ASSERT_EQ(insert(pool, {{1}, {1}, 0}), 0);  // cuts point 1 off: counted
    cpool_probe_note_incumbent(env_, -2);
    cpool_probe_note_incumbent(env_, -1.5);     // a worse one changes nothing
    ASSERT_EQ(insert(pool, {{1}, {1}, 0}), 0);  // point 1 is no better now
    ASSERT_EQ(insert(pool, {{0}, {1}, 0}), 0);  // cuts point 0 off: counted
    cpool_probe_note_incumbent(env_, -3);
    ASSERT_EQ(insert(pool, {{0, 1}, {1, 1}, 0}), 0);  // both left out
    cpool_set_validity_probe(nullptr);
    // Counts points, not rows: two for the first row, one each for the next two after point 1 has
    // dropped out, and none for the last, 2 + 1 + 1 = 4.
    EXPECT_EQ(probe.checked, 4);
    EXPECT_EQ(probe.violations, 2);
    EXPECT_EQ(probe.incumbent, -3);
    cpool_free(env_, &pool);
}

TEST_F(CutPoolTest, KindTable) {
    std::string letters;
    for (int k = 0; k < kCutKindCount; ++k) letters += cut_kind_letter(k);
    // Some letters occur more than once, so a letter alone does not identify a kind.
    EXPECT_EQ(letters, "vgfqrmpdizFanoLutsIBRExjtvuucMN");
    EXPECT_STREQ(cut_kind_name(kCutImpliedBound), "Impl Bds");
    EXPECT_STREQ(cut_kind_name(kCutNode), "Node Cut");
    // The table ends with a null pointer, so it can be walked without knowing the number of kinds.
    EXPECT_EQ(cut_kind_name_table()[kCutKindCount], nullptr);
    // This kind has no summary line of its own. Its count is added to the cover cuts, 2 + 3 = 5,
    // as the purged user cuts are added to the user line, 1 + 4 + 5 = 10. Kinds at zero and the LP
    // row counter print nothing.
    EXPECT_EQ(cut_kind_summary_format(kCutEnumCover), nullptr);
    int counters[kCutKindCount] = {};
    counters[kCutCover] = 2;
    counters[kCutEnumCover] = 3;
    counters[kCutUser] = 1;
    counters[kCutUserPurged1] = 4;
    counters[kCutUserPurged2] = 5;
    counters[kCutCounterLpRows] = 99;
    char buf[256];
    cut_summary_write(counters, buf, sizeof buf);
    EXPECT_STREQ(buf, "Cover cuts applied:  5\nUser cuts applied:  10\n");
}

// The comparison of the scaled mode, written out plainly: the index answers
// for it, whichever buckets the rows sit in.
bool scaled_equal(const row& p, const row& s) {
    if (p.sense != s.sense || p.ind != s.ind) return false;
    const std::size_t n = p.ind.size();
    // Number of the nearest multiple of the step, kept as a double so that huge ratios do not
    // overflow.
    auto grid = [](double v, double step) { return std::floor(v / step + 0.5); };
    // The first value of p alone picks the grid, so the comparison is not symmetric: callers pass
    // the offered row first and the stored one second.
    if (n > 0 && std::fabs(p.val[0]) > 1e-10) {
        // Each row gets a step relative to its own first value, so positive multiples land on
        // equal numbers: 2 in (1, 2) and 4 in (2, 4) both give 1e10. The first value itself lands
        // on plus or minus 5e9, which keeps negative multiples apart.
        const double sp = 2e-10 * std::fabs(p.val[0]), ss = 2e-10 * std::fabs(s.val[0]);
        // A stored row with first value zero has no scale, and dividing by its step would be a
        // division by zero.
        if (ss == 0.0) return false;
        for (std::size_t k = 0; k < n; ++k)
            if (grid(p.val[k], sp) != grid(s.val[k], ss)) return false;
        return grid(p.rhs, sp) == grid(s.rhs, ss);
    }
    // The first value is too small to scale by, so the rows are compared as they stand, on a fixed
    // grid of 1e-13.
    for (std::size_t k = 0; k < n; ++k)
        if (grid(p.val[k], 1e-13) != grid(s.val[k], 1e-13)) return false;
    return grid(p.rhs, 1e-13) == grid(s.rhs, 1e-13);
}

// Rows over one support whose first values straddle the 1e-10 where the
// comparison changes grids, positive multiples among them: every offered
// row is reported a duplicate of the latest stored row it equals, or stored.
TEST_F(CutPoolTest, ScaledIndexFindsLatestEqualRow) {
    std::mt19937 rng(20261231);
    const double firsts[] = {1.0, 3.0, 1e-10, 0.99e-10, 1.004e-10, 1.02e-10, 0.0, 2e-13};
    const double others[] = {1.0, -2.0, 0.5};
    for (int mode : {0, -1}) {
        SCOPED_TRACE(mode);
        cut_pool* pool = nullptr;
        ASSERT_EQ(cpool_create(env_, 1, 1, mode, 0, nullptr, &pool), 0);
        std::vector<row> stored;
        for (int step = 0; step < 2000; ++step) {
            row r;
            r.ind = {1, 4, 7};
            const double scale = rng() % 3 == 0 ? 1.0 : static_cast<double>(1 + rng() % 3);
            // The other values are scaled to about 1e-10 so that they stay comparable to the small
            // first values. The braces fix the order of the random draws from left to right.
            r.val = {firsts[rng() % 8] * scale, others[rng() % 3] * scale * 1e-10, others[rng() % 3] * scale * 1e-10};
            r.rhs = static_cast<double>(rng() % 2) * scale * 1e-10;
            int expect = -1;
            for (std::size_t q = 0; q < stored.size(); ++q) {
                // In mode -1 the indices need no comparison, since all rows here have the same
                // support.
                const bool same = mode == 0 ? scaled_equal(r, stored[q])
                                            : r.val == stored[q].val && r.rhs == stored[q].rhs;
                // The loop runs on after a match, so the latest equal row wins, as in the pool.
                if (same) expect = static_cast<int>(q);
            }
            int dup = -1, pos = -2;
            ASSERT_EQ(insert(pool, r, &dup, &pos), 0);
            if (expect >= 0) {
                ASSERT_EQ(dup, 1) << step;
                ASSERT_EQ(pos, expect) << step;
            } else {
                ASSERT_EQ(dup, 0) << step;
                ASSERT_EQ(pos, static_cast<int>(stored.size())) << step;
                stored.push_back(r);
            }
        }
        // At most 8 * 3 * 3 * 2 * 3 = 432 different rows can be drawn, so a larger number would
        // mean that repeated rows were stored.
        EXPECT_LT(stored.size(), 1000u);  // most rows met an equal one
        cpool_free(env_, &pool);
    }
}

// The index of a pool whose slots were compacted answers as one built
// afresh over the kept cuts: every live slot's entry holds its record under
// the slot's number, no other entry is in use, each chain lists its entries
// from the highest number down, and a row equal to kept cuts is found at the
// latest of them. Records of a shared pool, held by pointer, empty their
// slots when deleted; own records are marked and dropped at compaction.
void expect_index_follows_slots(const cut_pool* pool) {
    const hash_table* t = pool->index;
    ASSERT_NE(t, nullptr);
    for (int p = 0; p < pool->count; ++p) {
        const cut_record* c = pool->items[p];
        // Empty slots have no record to look for, and own cuts marked dead may or may not still
        // have an entry.
        if (c == nullptr || c->status < 0) continue;
        ASSERT_LT(p, t->capacity);
        // The entry at place p belongs to slot p, so compaction has to move entries together with
        // the cuts.
        EXPECT_EQ(t->entries[p].number, p);
        EXPECT_EQ(t->entries[p].key.ptr, static_cast<const void*>(c)) << p;
    }
    for (int i = 0; i < t->capacity; ++i) {
        // A negative number marks an entry that is not in use.
        if (t->entries[i].number < 0) continue;
        ASSERT_LT(i, pool->count);
        EXPECT_NE(pool->items[i], nullptr) << i;
    }
    // Strictly falling numbers make the first equal entry in a chain the latest cut, and they also
    // rule out a loop in the chain.
    for (int b = 0; b < t->bucket_count; ++b)
        for (const hash_entry* e = t->buckets[b]; e != nullptr && e->next != nullptr; e = e->next)
            EXPECT_GT(e->number, e->next->number);
}

TEST_F(CutPoolTest, IndexFollowsCompaction) {
    std::mt19937 rng(20270103);
    cut_pool *shared = nullptr, *pool = nullptr;
    ASSERT_EQ(cpool_create(env_, 4, 16, -2, 1, nullptr, &shared), 0);
    ASSERT_EQ(cpool_create(env_, 4, 16, 0, 0, nullptr, &pool), 0);
    auto random_row = [&] {
        row r;
        // The first index is below 5 and the second from 5 up, so the order is ascending. With 5 *
        // 4 * 2 * 3 = 120 possible rows, duplicates are frequent.
        r.ind = {static_cast<int>(rng() % 5), 5 + static_cast<int>(rng() % 4)};
        r.val = {1.0 + static_cast<double>(rng() % 2), 1.0};
        r.rhs = static_cast<double>(rng() % 3);
        return r;
    };
    std::vector<row> model;  // the rows of the pool's slots, live or not
    std::vector<bool> live;
    for (int step = 0; step < 1500; ++step) {
        SCOPED_TRACE(step);
        const int op = static_cast<int>(rng() % 10);
        if (op < 6 || model.empty()) {
            row r = random_row();
            int expect = -1;
            for (std::size_t q = 0; q < model.size(); ++q)
                if (live[q] && scaled_equal(r, model[q])) expect = static_cast<int>(q);
            int dup = -1, pos = -2;
            // Half of the regular inserts go through the shared pool, so the slots hold a mix of
            // own records and foreign pointers. The shared pool has mode -2 and stores each row,
            // repeated or not.
            if (op < 3) {
                // A record of the shared pool, held by pointer.
                cut_record rec = r.record();
                int spos = -1;
                cpool_lock_write(env_, shared);
                ASSERT_EQ(cpool_insert(env_, shared, &rec, nullptr, &spos), 0);
                cpool_unlock(shared);
                ASSERT_GE(spos, 0);
                cpool_lock_write(env_, pool);
                ASSERT_EQ(cpool_insert(env_, pool, shared->items[spos], &dup, &pos), 0);
                cpool_unlock(pool);
            } else {
                ASSERT_EQ(insert(pool, r, &dup, &pos), 0);
            }
            if (expect >= 0) {
                ASSERT_EQ(dup, 1);
                ASSERT_EQ(pos, expect);
            } else {
                ASSERT_EQ(dup, 0);
                ASSERT_EQ(pos, static_cast<int>(model.size()));
                model.push_back(r);
                live.push_back(true);
            }
        } else if (op < 7) {
            const int p = static_cast<int>(rng() % model.size());
            // May hit a slot that is already dead or empty, which must do no harm.
            cpool_delete(env_, pool, p);
            live[p] = false;
        } else {
            std::vector<int> gone;
            if (op < 9) {
                for (std::size_t q = 0; q < model.size(); ++q)
                    if (rng() % 3 == 0) gone.push_back(static_cast<int>(q));
                ASSERT_EQ(cpool_delete_list(env_, pool, static_cast<int>(gone.size()), gone.data()), 0);
            } else {
                const int first = static_cast<int>(rng() % model.size());
                // The range excludes its end and may reach up to two places past the last slot.
                // The pool has to cut it off there, as the model loop does.
                const int end = first + 1 + static_cast<int>(rng() % 3);
                for (int q = first; q < end && q < static_cast<int>(model.size()); ++q) gone.push_back(q);
                ASSERT_EQ(cpool_delete_range(env_, pool, first, end), 0);
            }
            for (int q : gone) live[q] = false;
            // With something to delete, compaction removes all dead and emptied slots, earlier
            // ones included, and keeps the order of the rest. An empty list moves nothing.
            if (!gone.empty()) {
                std::vector<row> kept;
                for (std::size_t q = 0; q < model.size(); ++q)
                    if (live[q]) kept.push_back(model[q]);
                model.swap(kept);
                live.assign(model.size(), true);
            }
        }
        ASSERT_EQ(pool->count, static_cast<int>(model.size()));
        // A fatal assertion returns only from the helper, so the wrapper is needed to stop this
        // test as well.
        ASSERT_NO_FATAL_FAILURE(expect_index_follows_slots(pool));
        if (HasFailure()) break;
    }
    // Slots of the pool may still point at records of the shared pool, so the pool is freed first.
    cpool_free(env_, &pool);
    cpool_free(env_, &shared);
}

// The tangents of one cone share their support: they must spread over the
// buckets, or every insertion compares against all of them.
TEST_F(CutPoolTest, CutsOfOneSupportSpreadOverBuckets) {
    cut_pool* pool = nullptr;
    ASSERT_EQ(cpool_create(env_, 1, 1, 0, 0, nullptr, &pool), 0);
    const int n = 3000;
    for (int t = 0; t < n; ++t) {
        // Neighbouring angles differ by 0.001, which moves a value by far more than the 2e-10
        // grid, so no two rows are duplicates and all 3000 are stored.
        const double a = std::cos(0.001 * t), b = std::sin(0.001 * t);
        ASSERT_EQ(insert(pool, row{{0, 1, 2}, {-1.0, a, b}, 0.0}), 0);
    }
    ASSERT_EQ(pool->count, n);
    ASSERT_NE(pool->index, nullptr);
    // A hash taken from the indices alone would put all 3000 rows into one chain. The limit of 12
    // holds only if the values take part in it and the table grows with the pool.
    int longest = 0;
    for (int b = 0; b < pool->index->bucket_count; ++b) {
        int len = 0;
        for (const hash_entry* e = pool->index->buckets[b]; e != nullptr; e = e->next) ++len;
        longest = std::max(longest, len);
    }
    EXPECT_LE(longest, 12);
    cpool_free(env_, &pool);
}

}  // namespace
}  // namespace zelmo::cuttest
