// Q under edits: single changes and their merge on flush (both paths),
// column additions, deletions and permutations, checked against a plain
// map of (row, column) to value.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "mip/failing_allocator.hpp"
#include "problem/change_cache.hpp"
#include "problem/perturb_permute.hpp"
#include "qp/qp_fixture.hpp"

namespace zelmo {
namespace {

using qptest::entry_map;
using qptest::qp_test;
using qptest::stored_entries;

// The layout every edit keeps: columns in column order without overlap,
// rows ascending within a column, the lists and counts matching the
// entries, and the separable counts whenever the flag is set.
void expect_well_formed(const zlmlp* lp) {
    // A failed ASSERT returns only from this helper, not from the test that called it, so a caller
    // that loops has to test HasFatalFailure itself.
    const q_matrix* q = lp->q_obj->q;
    ASSERT_EQ(q->ncols, lp->data->ncols);
    std::int64_t nnz = 0;
    std::int32_t listed = 0;
    bool diagonal_only = true;
    for (int j = 0; j < q->ncols; ++j) {
        const std::int64_t end = q->beg[j] + q->cnt[j];
        // Gaps between columns are allowed, overlap is not. The last column has no successor and
        // is held against nzspace instead.
        ASSERT_LE(end, j + 1 < q->ncols ? q->beg[j + 1] : q->nzspace) << "column " << j;
        // The strict comparison also rules out the same row stored twice in a column.
        for (std::int64_t p = q->beg[j] + 1; p < end; ++p) ASSERT_LT(q->ind[p - 1], q->ind[p]) << "column " << j;
        nnz += q->cnt[j];
        if (q->cnt[j] > 0) {
            // col_pos and col_list must be inverse to each other. With the later check of nnz_cols
            // against listed, this also catches a column that is listed but empty.
            ASSERT_EQ(q->col_list[q->col_pos[j]], j);
            ++listed;
        } else {
            ASSERT_EQ(q->col_pos[j], -1);
        }
        // Empty columns do not count against the diagonal form; a second entry or a single entry
        // off the diagonal does.
        if (q->cnt[j] > 1 || (q->cnt[j] == 1 && q->ind[q->beg[j]] != j)) diagonal_only = false;
    }
    EXPECT_EQ(q->nnz, nnz);
    EXPECT_EQ(q->nnz_cols, listed);
    // The test goes one way only: a Q in column form may happen to hold nothing but diagonal
    // entries with the flag still 0. diag is read only when the flag is set.
    if (q->diagonal) {
        EXPECT_TRUE(diagonal_only);
        std::int32_t nonzero = 0;
        for (int j = 0; j < q->ncols; ++j) nonzero += q->diag[j] != 0.0;
        EXPECT_EQ(q->nnz_cols, nonzero);
        EXPECT_EQ(q->nnz, nonzero);
    }
}

TEST_F(qp_test, ChangeSequenceEndsWithThreeEntries) {
    columns(2);
    ASSERT_EQ(ZLMchgqpcoef(env_, lp_, 0, 0, 1.0), 0);
    EXPECT_EQ(ZLMgetnumquad(env_, lp_), 1);
    EXPECT_EQ(p()->q_obj->q->diagonal, 1);
    ASSERT_EQ(ZLMchgqpcoef(env_, lp_, 0, 1, 0.5), 0);
    EXPECT_EQ(p()->data->cache->q_count, 2);  // the pair and its mirror wait
    // The stored (0,0) and the two waiting entries make 3, so the count has to include changes
    // still in the cache.
    EXPECT_EQ(ZLMgetnumqpnz(env_, lp_), 3);
    EXPECT_EQ(p()->q_obj->q->diagonal, 0);
    EXPECT_EQ(ZLMgetprobtype(env_, lp_), 5);
    // 0 on an existing pair removes both triangles; column 1 empties.
    ASSERT_EQ(ZLMchgqpcoef(env_, lp_, 1, 0, 0.0), 0);
    // Naming the pair as (1,0) removes what was set as (0,1): 3 entries less both triangles leaves
    // (0,0).
    EXPECT_EQ(ZLMgetnumqpnz(env_, lp_), 1);
    EXPECT_EQ(ZLMgetnumquad(env_, lp_), 1);
}

TEST_F(qp_test, PendingWritesOnOnePositionLastOneWins) {
    columns(8);
    for (int many : {1, 4}) {
        SCOPED_TRACE(many);
        // An all-zero copy clears Q, so entries left by the first round cannot satisfy the checks
        // of the second.
        ASSERT_EQ(copy_dense(std::vector<std::vector<double>>(8, std::vector<double>(8, 0.0))), 0);
        // Filler changes on other positions pick the merge path: 2 or 8
        // pending entries before the flush.
        for (int k = 0; k + 1 < many; ++k) ASSERT_EQ(qp_chg_qpcoef(e(), p(), 4 + k, 4 + k, 1.0), 0);
        ASSERT_EQ(qp_chg_qpcoef(e(), p(), 0, 2, 5.0), 0);
        // This is the mirror of the write above. Both writes reach the same two positions, so 7
        // must win in both triangles, not just in the one named.
        ASSERT_EQ(qp_chg_qpcoef(e(), p(), 2, 0, 7.0), 0);
        ASSERT_EQ(qp_chg_qpcoef(e(), p(), 1, 3, 6.0), 0);
        ASSERT_EQ(qp_chg_qpcoef(e(), p(), 1, 3, 0.0), 0);  // cancels a pending position
        ASSERT_EQ(chg_flush(e(), p()), 0);
        const entry_map got = stored_entries(p());
        EXPECT_EQ(got.at({0, 2}), 7.0);
        EXPECT_EQ(got.at({2, 0}), 7.0);
        // A cancelled position must be absent, not stored as an explicit zero, hence the test by
        // count and not by value.
        EXPECT_EQ(got.count({1, 3}), 0u);
        EXPECT_EQ(got.count({3, 1}), 0u);
        expect_well_formed(p());
    }
}

TEST_F(qp_test, MergeOfManyDiagonalsTurnsSeparable) {
    columns(8);
    ASSERT_EQ(copy_dense({{1, 1, 0, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0},
                          {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0},
                          {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}}),
              0);
    ASSERT_EQ(p()->q_obj->q->diagonal, 0);
    // Removing the pair in place leaves the column form; diagonals merged
    // in bulk then find it diagonal-only.
    ASSERT_EQ(qp_chg_qpcoef(e(), p(), 0, 1, 0.0), 0);
    // Columns 2 to 7 get 4.0 to 9.0. With the ones left at (0,0) and (1,1), all 8 columns hold one
    // diagonal entry.
    for (int j = 2; j < 8; ++j) ASSERT_EQ(qp_chg_qpcoef(e(), p(), j, j, 2.0 + j), 0);
    ASSERT_EQ(chg_flush(e(), p()), 0);
    EXPECT_EQ(p()->q_obj->q->diagonal, 1);
    EXPECT_EQ(p()->q_obj->q->nnz_cols, 8);
    expect_well_formed(p());
}

TEST_F(qp_test, AppendedColumnsBeginWhereTheLastEnds) {
    columns(2);
    ASSERT_EQ(copy_dense({{2, 1}, {1, 2}}), 0);
    const q_matrix* q = p()->q_obj->q;
    const std::int64_t end = q->beg[1] + q->cnt[1];
    const double lb[] = {0, 0}, ub[] = {1, 1};
    ASSERT_EQ(ZLMnewcols(env_, lp_, 2, nullptr, lb, ub, nullptr, nullptr), 0);
    ASSERT_EQ(chg_flush(e(), p()), 0);
    // Q is fetched again after the flush, so the checks do not rely on the earlier pointer still
    // being the current matrix.
    q = p()->q_obj->q;
    ASSERT_EQ(q->ncols, 4);
    for (int j = 2; j < 4; ++j) {
        EXPECT_EQ(q->cnt[j], 0);
        EXPECT_EQ(q->beg[j], end);
    }
}

TEST_F(qp_test, DeletingColumnsRenumbersQ) {
    columns(4);
    // Entries (0,1), (1,0), (0,3), (3,0), (3,3).
    ASSERT_EQ(copy_dense({{0, 1, 0, 1}, {1, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 1}}), 0);
    // Columns 1 and 2 go and old column 3 becomes 1: (0,1) and (1,0) vanish, (0,3) turns into
    // (0,1), (3,0) into (1,0) and (3,3) into (1,1).
    ASSERT_EQ(ZLMdelcols(env_, lp_, 1, 2), 0);
    const entry_map want = {{{0, 1}, 1}, {{1, 0}, 1}, {{1, 1}, 1}};
    EXPECT_EQ(stored_entries(p()), want);
    EXPECT_EQ(p()->q_obj->q->nnz_cols, 2);
    expect_well_formed(p());
}

TEST_F(qp_test, PermutedQpReadsTheSameAtPermutedIndices) {
    const double obj[] = {1, 2, 3}, rhs[] = {1, 2}, val[] = {1, 1, 1}, lb[] = {0, 0, 0}, ub[] = {9, 9, 9};
    const char sense[] = {'L', 'G'};
    const int beg[] = {0, 1, 2}, cnt[] = {1, 1, 1}, ind[] = {0, 1, 0};
    ASSERT_EQ(ZLMcopylp(env_, lp_, 3, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
    const std::vector<std::vector<double>> dense = {{4, 1, 0}, {1, 5, 2}, {0, 2, 6}};
    ASSERT_EQ(copy_dense(dense), 0);
    const std::int32_t perm[] = {2, 0, 1};  // new column k is old column perm[k]
    const std::int32_t rows[] = {1, 0};
    ASSERT_EQ(prob_permute_apply(e(), p(), perm, rows), 0);
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            // No entry of dense is -1, so a call that leaves v unwritten fails even where 0 is
            // expected. For example, new (0,2) is old (2,1), which is 2.
            double v = -1;
            ASSERT_EQ(ZLMgetqpcoef(env_, lp_, a, b, &v), 0);
            EXPECT_EQ(v, dense[perm[a]][perm[b]]) << a << "," << b;
        }
}

TEST_F(qp_test, RandomEditsAgreeWithAMap) {
    std::mt19937 gen(138);
    int n = 12;
    columns(n);
    entry_map ref;
    // Keeps the reference map symmetric, with zeros absent as in the stored Q. On the diagonal the
    // second write or erase has no effect.
    auto sym = [&](int i, int j, double v) {
        if (v == 0.0) {
            ref.erase({i, j});
            ref.erase({j, i});
        } else {
            ref[{i, j}] = v;
            ref[{j, i}] = v;
        }
    };
    auto check = [&](int step) {
        SCOPED_TRACE(step);
        // The helpers below look at the stored matrix, so pending changes must be merged first. It
        // also means that no change waits in the cache from one step to the next.
        ASSERT_EQ(chg_flush(e(), p()), 0);
        EXPECT_EQ(stored_entries(p()), ref);
        expect_well_formed(p());
    };
    for (int step = 0; step < 400; ++step) {
        const int op = std::uniform_int_distribution<int>(0, 9)(gen);
        auto pick = [&] { return std::uniform_int_distribution<int>(0, n - 1)(gen); };
        // About one value in four is 0 and so a removal; the others are at least 1 and never
        // vanish by accident.
        auto value = [&] { return std::uniform_int_distribution<int>(0, 3)(gen) == 0 ? 0.0 : 0.5 * pick() + 1; };
        if (op == 0) {
            // A whole copy, sparse and symmetric.
            std::vector<std::vector<double>> d(n, std::vector<double>(n, 0.0));
            ref.clear();
            for (int k = 0; k < n; ++k) {
                const int i = pick(), j = pick();
                d[i][j] = d[j][i] = k + 1.0;
            }
            // The map is filled from the finished d because a later pick may have overwritten an
            // earlier one.
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    if (d[i][j] != 0) ref[{i, j}] = d[i][j];
            ASSERT_EQ(copy_dense(d), 0);
        } else if (op <= 5) {
            // A handful or a burst of single changes before the flush.
            const int count = op <= 3 ? 1 : 2 + std::uniform_int_distribution<int>(0, 9)(gen);
            for (int k = 0; k < count; ++k) {
                const int i = pick(), j = pick();
                const double v = value();
                ASSERT_EQ(ZLMchgqpcoef(env_, lp_, i, j, v), 0);
                sym(i, j, v);
            }
        } else if (op <= 7) {
            const int add = 1 + std::uniform_int_distribution<int>(0, 2)(gen);
            std::vector<double> lb(add, -1), ub(add, 1);
            ASSERT_EQ(ZLMnewcols(env_, lp_, add, nullptr, lb.data(), ub.data(), nullptr, nullptr), 0);
            // A coefficient may name a column still in the cache.
            const double v = 1.0 + step;
            const int j = pick();
            // n is still the old count here, so j names an old column and the entry lies off the
            // diagonal, in the last of the new columns.
            ASSERT_EQ(ZLMchgqpcoef(env_, lp_, n + add - 1, j, v), 0);
            n += add;
            sym(n - 1, j, v);
        } else if (n > 4) {
            // At most 3 columns go, and only when there are more than 4, so at least 2 remain for
            // pick to draw from.
            const int first = pick(), last = std::min(n - 1, first + std::uniform_int_distribution<int>(0, 2)(gen));
            ASSERT_EQ(ZLMdelcols(env_, lp_, first, last), 0);
            const int k = last - first + 1;
            entry_map moved;
            for (const auto& [pos, v] : ref) {
                auto [i, j] = pos;
                if ((i >= first && i <= last) || (j >= first && j <= last)) continue;
                // Indices past the deleted range move down by its length: with columns 2 and 3
                // deleted, (5,1) becomes (3,1).
                moved[{i > last ? i - k : i, j > last ? j - k : j}] = v;
            }
            ref = moved;
            n -= k;
        }
        check(step);
        // The ASSERTs in check leave only the lambda; without this line the loop would go on
        // editing a Q already found broken.
        if (HasFatalFailure()) return;
    }
}

TEST_F(qp_test, MergeOutOfMemoryReportsAndLeavesAValidQ) {
    columns(20);
    ASSERT_EQ(copy_dense(std::vector<std::vector<double>>(20, std::vector<double>(20, 0.0))), 0);
    mem_allocator* saved = e()->allocator;
    for (int left = 0; left < 40; ++left) {
        // The changes are queued under the normal allocator, so only the flush runs with the
        // failing one.
        for (int k = 0; k < 12; ++k) ASSERT_EQ(qp_chg_qpcoef(e(), p(), k, (k * 7) % 20, 1.0 + k), 0);
        miptest::failing_allocator fail(saved, left);
        e()->allocator = &fail.ops;
        const int rc = chg_flush(e(), p());
        // The allocator goes back before any check, since fail dies at the end of this round and
        // an ASSERT could leave the test early.
        e()->allocator = saved;
        EXPECT_TRUE(rc == 0 || rc == 1001) << rc;
        // The cache must be empty even after a failed flush. Which changes reached Q is then left
        // open, so only its layout is checked.
        EXPECT_EQ(p()->data->cache == nullptr ? 0 : p()->data->cache->q_count, 0);
        ASSERT_NE(p()->q_obj, nullptr);
        expect_well_formed(p());
    }
}

}  // namespace
}  // namespace zelmo
