// The Cholesky factor record: what creation allocates for each shape, the
// per-thread dense buffers, the release of partial and of analysed records,
// and allocation failures at every step.
#include <gtest/gtest.h>

#include <cstdint>

#include "cholesky/cholesky.hpp"
#include "common/failing_allocator.hpp"
#include "env/env.hpp"
#include "env/params.hpp"

namespace zelmo::test {
namespace {

// Checks what chol_create_factor builds and what chol_free_factor takes down again, from a fresh
// record through a hand-filled one to records cut short by a failed allocation. Both calls go
// through the environment of this fixture, so a factor has to be released before TearDown closes
// it. The release also clears the caller's pointer, which lets the tests reuse the slot or release
// it twice.
class FactorRecord : public ::testing::Test {
protected:
    void SetUp() override {
        int st = -1;
        env_ = env_open(&st);
        ASSERT_EQ(st, 0);
    }
    void TearDown() override { env_close(&env_); }
    zlmenv* env_ = nullptr;
};

TEST_F(FactorRecord, BufferLength) {
    struct len_case {
        std::int32_t n, m;
        std::int64_t len;
    };
    // The length follows the larger of n and m, twice its size rounded up to a multiple of four,
    // with 13664 as the floor: 7001 gives 14002 and then 14004, whichever of the two sizes it is.
    const len_case cases[] = {{1, 1, 13664}, {7000, 5000, 14000}, {7001, 100, 14004}, {100, 7001, 14004},
                              {0, 0, 13664}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << ", m " << c.m);
        cholesky_factor* f = nullptr;
        // The call takes m before n, the reverse of the order in len_case.
        ASSERT_EQ(chol_create_factor(env_, &f, c.m, c.n, 0, 3), 0);
        EXPECT_EQ(f->n, c.n);
        EXPECT_EQ(f->m, c.m);
        EXPECT_EQ(f->buf_len, c.len);
        // Every thread's slice starts on a 32-byte boundary.
        for (int t = 0; t < 3; ++t)
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(f->thr_dbuf + t * f->buf_len) % 32, 0u);
        chol_free_factor(env_, &f);
        EXPECT_EQ(f, nullptr);
    }
}

TEST_F(FactorRecord, ArraysByCapacityAndThreads) {
    struct shape_case {
        std::int64_t capacity;
        std::int32_t threads;
    };
    for (const auto& c : {shape_case{0, 1}, shape_case{4, 1}, shape_case{0, 2}, shape_case{3, 4}}) {
        SCOPED_TRACE(testing::Message() << "capacity " << c.capacity << ", threads " << c.threads);
        cholesky_factor* f = nullptr;
        ASSERT_EQ(chol_create_factor(env_, &f, 5, 7, c.capacity, c.threads), 0);
        const bool updates = c.capacity > 0;
        EXPECT_EQ(f->pf_capacity, c.capacity);
        EXPECT_EQ(f->pf_count, 0);
        // The five update arrays exist together or not at all, depending on the capacity alone.
        for (const void* a : {static_cast<const void*>(f->pf_alloc), static_cast<const void*>(f->pf_len),
                              static_cast<const void*>(f->pf_index), static_cast<const void*>(f->pf_value),
                              static_cast<const void*>(f->pf_mult)})
            EXPECT_EQ(a != nullptr, updates);
        for (std::int64_t i = 0; i < c.capacity; ++i) {
            EXPECT_EQ(f->pf_alloc[i], 0);
            EXPECT_EQ(f->pf_index[i], nullptr);
            EXPECT_EQ(f->pf_mult[i], nullptr);
        }
        // The task arrays depend on the thread count alone; a single thread gets none of them.
        const bool tasks = c.threads > 1;
        EXPECT_EQ(f->task_first != nullptr, tasks);
        EXPECT_EQ(f->task_end != nullptr, tasks);
        EXPECT_EQ(f->panel_done != nullptr, tasks);
        // Seven is n here, the column count, not m = 5.
        for (int j = 0; j < 7; ++j) {
            EXPECT_EQ(f->col_rows[j], nullptr);
            EXPECT_EQ(f->snode[j], 0);
        }
        EXPECT_EQ(f->values, nullptr);
        EXPECT_EQ(f->numeric, nullptr);
        EXPECT_EQ(f->out_of_core, 0);
        EXPECT_EQ(f->ooc.file_capacity, kCholOocFileCapacity);
        EXPECT_EQ(f->ooc.resident_first, -1);
        chol_free_factor(env_, &f);
    }
}

TEST_F(FactorRecord, MemoryEmphasisMarksOutOfCore) {
    // Has to be set before the creation, which is where the factor takes up the setting; the test
    // above sees 0 without it.
    ASSERT_EQ(param_set_int(env_, 1082, 1), 0);
    cholesky_factor* f = nullptr;
    ASSERT_EQ(chol_create_factor(env_, &f, 2, 2, 0, 1), 0);
    EXPECT_EQ(f->out_of_core, 1);
    chol_free_factor(env_, &f);
}

// An analysed factor holds one row list per supernode, at its first column;
// the release frees each once and the update lists of every slot.
TEST_F(FactorRecord, FreesSupernodeListsAndUpdates) {
    cholesky_factor* f = nullptr;
    ASSERT_EQ(chol_create_factor(env_, &f, 6, 6, 2, 2), 0);
    // Supernodes {0, 1, 2}, {3}, {4, 5}.
    const std::int32_t snode[] = {2, 0, 0, 3, 5, 4};
    // The first column of a supernode stores its last column and the others store the first, so
    // snode[j] >= j marks the column that owns the list. Column 3, alone in its supernode, stores
    // itself.
    for (int j = 0; j < 6; ++j) f->snode[j] = snode[j];
    for (int first : {0, 3, 4}) {
        f->col_rows[first] = static_cast<std::int32_t*>(mem_env_alloc(env_, 6 * sizeof(std::int32_t)));
        // The other columns of a supernode point into its list without owning it.
        for (int j = first + 1; j < 6 && snode[j] == first; ++j) f->col_rows[j] = f->col_rows[first] + (j - first);
    }
    // Only slot 1 is filled and slot 0 stays null, so the release has to pass over an empty slot
    // and go on to the next.
    f->pf_index[1] = static_cast<std::int32_t*>(mem_env_alloc(env_, 8));
    f->pf_value[1] = static_cast<double*>(mem_env_alloc(env_, 16));
    f->values = static_cast<double*>(mem_alloc_aligned(env_allocator(env_), 32, 64));
    chol_free_factor(env_, &f);
    EXPECT_EQ(f, nullptr);
    // The slot is null by now, and a second release must accept that.
    chol_free_factor(env_, &f);
}

// Each allocation fails in turn: 1001 with the partial record in the slot,
// and its release touches no array that was never made.
TEST_F(FactorRecord, EveryAllocationFailure) {
    mem_allocator* saved = env_->allocator;
    bool succeeded = false;
    // k moves the failure one allocation further each round until the creation gets through; the
    // bound of 60 only ends the loop if that never happens.
    for (int k = 0; k < 60 && !succeeded; ++k) {
        failing_allocator fail(saved, k);
        env_->allocator = &fail.ops;
        cholesky_factor* f = nullptr;
        // Capacity 3 and four threads bring in both optional groups of arrays, so their
        // allocations are made to fail too.
        const int rc = chol_create_factor(env_, &f, 9, 11, 3, 4);
        // Put back before the release, so that the cleanup runs on the environment's own
        // allocator.
        env_->allocator = saved;
        succeeded = rc == 0;
        if (!succeeded) {
            EXPECT_EQ(rc, ZLMERR_NO_MEMORY) << k;
            // At k = 0 the record itself could not be made and the slot stays null; later failures
            // leave a partial record that the caller must free.
            EXPECT_EQ(f != nullptr, k > 0) << k;
        }
        chol_free_factor(env_, &f);
        EXPECT_EQ(f, nullptr);
    }
    EXPECT_TRUE(succeeded);
}

// A negative n and a negative capacity are both reported as ZLMERR_NO_MEMORY, and the slot is
// released after each as after any other failure.
TEST_F(FactorRecord, NegativeSizesAreAllocationFailures) {
    cholesky_factor* f = nullptr;
    EXPECT_EQ(chol_create_factor(env_, &f, 3, -1, 0, 1), ZLMERR_NO_MEMORY);
    chol_free_factor(env_, &f);
    EXPECT_EQ(chol_create_factor(env_, &f, 3, 3, -2, 1), ZLMERR_NO_MEMORY);
    chol_free_factor(env_, &f);
}

}  // namespace
}  // namespace zelmo::test
