// The GF(2) matrix and its elimination: small systems with known answers,
// and random sparse systems checked against dense elimination over GF(2)
// (same solvability and uniqueness, every solution satisfies the system,
// every transformed row stays in the row space of the original system).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "env/env.hpp"
#include "mip/cuts/separators/cut_mod2.hpp"
#include "mip/failing_allocator.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

using rows_t = std::vector<std::vector<int>>;

class Mod2Test : public ::testing::Test {
protected:
    void SetUp() override {
        int status = 0;
        api_env_ = ZLMopenZELMO(&status);
        ASSERT_NE(api_env_, nullptr);
        env_ = reinterpret_cast<zlmenv*>(api_env_);
    }
    void TearDown() override { ZLMcloseZELMO(&api_env_); }

    // room_factor 2 gives every row and column twice its entries as room
    // and the pools twice the entries; 1 leaves no slack, so that every
    // fill-in moves items and grows the pools.
    cut_mod2_matrix* build(const rows_t& rows, int ncols, int room_factor) {
        const int n = static_cast<int>(rows.size());
        std::vector<std::int64_t> row_room(n > 0 ? n : 1), col_room(ncols > 0 ? ncols : 1, 0);
        std::int64_t total = 0;
        for (int i = 0; i < n; ++i) {
            row_room[i] = room_factor * static_cast<std::int64_t>(rows[i].size());
            total += static_cast<std::int64_t>(rows[i].size());
            for (int c : rows[i]) col_room[c] += room_factor;
        }
        cut_mod2_matrix* m = nullptr;
        EXPECT_EQ(cut_mod2_matrix_create(env_, n, ncols, room_factor * total, &m), 0);
        cut_mod2_lay_out(m->row_beg, m->row_end, n, row_room.data());
        cut_mod2_lay_out(m->col_beg, m->col_end, ncols, col_room.data());
        for (int i = 0; i < n; ++i)
            for (int c : rows[i]) cut_mod2_append(m, i, c);
        return m;
    }

    ZLMENVptr api_env_ = nullptr;
    zlmenv* env_ = nullptr;
};

std::vector<int> row_of(const cut_mod2_matrix* m, int r) {
    return std::vector<int>(m->row_pool + m->row_beg[r], m->row_pool + m->row_end[r]);
}

// Dense reference: rank of the augmented rows and of the coefficient part.
struct dense_result {
    int rank = 0;
    bool infeasible = false;
};
dense_result dense_solve(const rows_t& rows, const std::vector<unsigned char>& parity, int ncols) {
    std::vector<std::vector<unsigned char>> a;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::vector<unsigned char> r(static_cast<std::size_t>(ncols) + 1, 0);
        for (int c : rows[i]) r[static_cast<std::size_t>(c)] ^= 1;
        r[static_cast<std::size_t>(ncols)] = parity[i];
        a.push_back(r);
    }
    dense_result out;
    std::size_t top = 0;
    for (int c = 0; c < ncols && top < a.size(); ++c) {
        std::size_t p = top;
        while (p < a.size() && a[p][static_cast<std::size_t>(c)] == 0) ++p;
        if (p == a.size()) continue;
        std::swap(a[p], a[top]);
        for (std::size_t i = 0; i < a.size(); ++i)
            if (i != top && a[i][static_cast<std::size_t>(c)] != 0)
                for (int k = 0; k <= ncols; ++k) a[i][static_cast<std::size_t>(k)] ^= a[top][static_cast<std::size_t>(k)];
        ++top;
    }
    out.rank = static_cast<int>(top);
    for (std::size_t i = top; i < a.size(); ++i)
        if (a[i][static_cast<std::size_t>(ncols)] != 0) out.infeasible = true;
    return out;
}

TEST_F(Mod2Test, SmallSystemsHaveTheirKnownAnswers) {
    struct Case {
        const char* what;
        rows_t rows;
        std::vector<unsigned char> parity;
        int ncols;
        bool infeasible;
        bool unique;
        std::vector<unsigned char> solution;  // checked when feasible
    } cases[] = {
        {"x1 + x2 = 1, x2 = 1", {{0, 1}, {1}}, {1, 1}, 2, false, true, {0, 1}},
        {"x1 + x2 = 1 alone (x2 never a pivot)", {{0, 1}}, {1}, 2, false, false, {1, 0}},
        {"equal column sets, different parities", {{0, 1, 2}, {0, 1, 2}}, {0, 1}, 3, true, false, {}},
        {"equal column sets, equal parities", {{0, 1, 2}, {2, 0, 1}}, {1, 1}, 3, false, false, {}},
        {"an empty row with parity 1", {{}, {0}}, {1, 0}, 1, true, false, {}},
        {"an empty row with parity 0", {{}, {0}}, {0, 1}, 1, false, true, {1}},
        {"a column in one row only", {{0, 1}, {1, 2}, {2}}, {1, 0, 1}, 3, false, true, {0, 1, 1}},
    };
    for (int factor : {2, 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            cut_mod2_matrix* m = build(c.rows, c.ncols, factor);
            std::vector<unsigned char> parity = c.parity;
            std::vector<unsigned char> sol(static_cast<std::size_t>(c.ncols) + 1, 7);
            int infeasible = -1, unique = -1;
            ASSERT_EQ(cut_mod2_solve(env_, m, parity.data(), sol.data(), &infeasible, &unique), 0);
            EXPECT_EQ(infeasible != 0, c.infeasible);
            EXPECT_EQ(unique != 0, c.unique);
            if (!c.infeasible && !c.solution.empty()) {
                for (int j = 0; j < c.ncols; ++j) {
                    EXPECT_EQ(sol[static_cast<std::size_t>(j)], c.solution[static_cast<std::size_t>(j)]) << j;
                }
            }
            cut_mod2_matrix_free(env_, &m);
            EXPECT_EQ(m, nullptr);
        }
    }
}

TEST_F(Mod2Test, EliminationTakesEveryRowOnceAndAddsWeights) {
    // Rows 0 and 1 share their columns: the lighter row 0 is the pivot row,
    // row 1 becomes empty with the XOR of both parities and the sum of the
    // weights (a negative weight counting as 0). Row 2 is an empty row.
    const rows_t rows = {{0, 1}, {1, 0}, {}, {2}};
    cut_mod2_matrix* m = build(rows, 3, 2);
    cut_mod2_elim* w = nullptr;
    ASSERT_EQ(cut_mod2_elim_create(env_, 4, 3, &w), 0);
    std::vector<unsigned char> parity = {1, 0, 0, 1};
    std::vector<double> weight = {0.25, 0.5, 3.0, -1.0};
    ASSERT_EQ(cut_mod2_eliminate(env_, m, w, parity.data(), weight.data()), 0);
    ASSERT_EQ(w->count, 4);
    std::vector<int> seen(4, 0);
    for (int k = 0; k < 4; ++k) ++seen[static_cast<std::size_t>(w->order[k])];
    EXPECT_EQ(seen, std::vector<int>({1, 1, 1, 1}));
    EXPECT_EQ(w->order[0], 3);  // weight -1: the lightest key
    EXPECT_TRUE(row_of(m, 1).empty());
    EXPECT_EQ(parity[1], 1);
    EXPECT_DOUBLE_EQ(weight[1], 0.75);
    EXPECT_EQ(row_of(m, 0).size(), 2u);
    // Column 0 or 1 (the pivot of row 0) lists row 1, the row it was added to.
    const int e = row_of(m, 0)[0];
    EXPECT_EQ(std::vector<int>(m->col_pool + m->col_beg[e], m->col_pool + m->col_end[e]), std::vector<int>({1}));
    for (int c = 0; c < 3; ++c) EXPECT_EQ(w->mark[c], 0);
    cut_mod2_elim_free(env_, &w);
    cut_mod2_matrix_free(env_, &m);
}

// Whether the augmented row (cols, parity) lies in the span of the system.
bool in_span(const rows_t& rows, const std::vector<unsigned char>& parity, int ncols, const std::vector<int>& cols,
             unsigned char p) {
    rows_t more = rows;
    std::vector<unsigned char> par = parity;
    more.push_back(cols);
    par.push_back(p);
    // Appending a row in the span keeps the rank of the augmented system:
    // compare the ranks with the parity column counted as a column.
    rows_t aug = rows, aug_more = more;
    for (std::size_t i = 0; i < aug.size(); ++i)
        if (parity[i]) aug[i].push_back(ncols);
    for (std::size_t i = 0; i < aug_more.size(); ++i)
        if (par[i]) aug_more[i].push_back(ncols);
    const std::vector<unsigned char> zero_a(aug.size(), 0), zero_b(aug_more.size(), 0);
    return dense_solve(aug, zero_a, ncols + 1).rank == dense_solve(aug_more, zero_b, ncols + 1).rank;
}

TEST_F(Mod2Test, RandomSparseSystemsAgreeWithDenseElimination) {
    std::mt19937 rng(20261219);
    int unique_seen = 0, infeasible_seen = 0, open_seen = 0;
    for (int trial = 0; trial < 400; ++trial) {
        std::uniform_int_distribution<int> nr(1, 14), nc(1, 10);
        const int n = nr(rng), ncols = nc(rng);
        std::uniform_real_distribution<double> u(0, 1);
        const double density = 0.1 + 0.4 * u(rng);
        rows_t rows(static_cast<std::size_t>(n));
        std::vector<unsigned char> parity(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < ncols; ++j)
                if (u(rng) < density) rows[static_cast<std::size_t>(i)].push_back(j);
            parity[static_cast<std::size_t>(i)] = u(rng) < 0.5 ? 1 : 0;
        }
        // Some systems made consistent on purpose: parities from a point.
        if (trial % 2 == 0) {
            std::vector<unsigned char> point(static_cast<std::size_t>(ncols));
            for (auto& v : point) v = u(rng) < 0.5 ? 1 : 0;
            for (int i = 0; i < n; ++i) {
                unsigned char p = 0;
                for (int c : rows[static_cast<std::size_t>(i)]) p ^= point[static_cast<std::size_t>(c)];
                parity[static_cast<std::size_t>(i)] = p;
            }
        }
        const dense_result ref = dense_solve(rows, parity, ncols);
        const int factor = trial % 3 == 0 ? 1 : 2;
        SCOPED_TRACE(trial);

        cut_mod2_matrix* m = build(rows, ncols, factor);
        std::vector<unsigned char> par = parity, sol(static_cast<std::size_t>(ncols));
        int infeasible = -1, unique = -1;
        ASSERT_EQ(cut_mod2_solve(env_, m, par.data(), sol.data(), &infeasible, &unique), 0);
        EXPECT_EQ(infeasible != 0, ref.infeasible);
        EXPECT_EQ(unique != 0, !ref.infeasible && ref.rank == ncols);
        if (infeasible == 0) {
            for (int i = 0; i < n; ++i) {
                unsigned char p = 0;
                for (int c : rows[static_cast<std::size_t>(i)]) p ^= sol[static_cast<std::size_t>(c)];
                EXPECT_EQ(p, parity[static_cast<std::size_t>(i)]) << "row " << i;
            }
        }
        cut_mod2_matrix_free(env_, &m);
        unique_seen += unique == 1;
        infeasible_seen += infeasible == 1;
        open_seen += infeasible == 0 && unique == 0;

        // The elimination with weights: every transformed row, with its
        // parity, is a combination of the original rows, and the pivot
        // rows keep the rank of the system.
        m = build(rows, ncols, factor);
        cut_mod2_elim* w = nullptr;
        ASSERT_EQ(cut_mod2_elim_create(env_, n, ncols, &w), 0);
        par = parity;
        std::vector<double> weight(static_cast<std::size_t>(n));
        for (auto& x : weight) x = u(rng) - 0.2;
        ASSERT_EQ(cut_mod2_eliminate(env_, m, w, par.data(), weight.data()), 0);
        ASSERT_EQ(w->count, n);
        int pivots = 0;
        for (int i = 0; i < n; ++i) {
            const std::vector<int> r = row_of(m, i);
            pivots += r.empty() ? 0 : 1;
            EXPECT_TRUE(in_span(rows, parity, ncols, r, par[static_cast<std::size_t>(i)])) << "row " << i;
        }
        EXPECT_EQ(pivots, ref.rank);
        cut_mod2_elim_free(env_, &w);
        cut_mod2_matrix_free(env_, &m);
    }
    EXPECT_GT(unique_seen, 10);
    EXPECT_GT(infeasible_seen, 10);
    EXPECT_GT(open_seen, 10);
}

TEST_F(Mod2Test, AllocationFailuresReturn1001AndFreeEverything) {
    // No slack room: the elimination moves rows and grows both pools, so
    // every reallocation is a point of failure too.
    const rows_t rows = {{0, 1, 2, 3}, {0, 4, 5}, {1, 4, 6}, {2, 5, 6, 7}, {3, 7}, {0, 1, 2, 3, 4, 5, 6, 7}};
    const std::vector<unsigned char> parity = {1, 0, 1, 1, 0, 1};
    mem_allocator* saved = env_->allocator;
    int first_success = -1;
    for (int n = 0; n < 200 && first_success < 0; ++n) {
        cut_mod2_matrix* m = build(rows, 8, 1);
        std::vector<unsigned char> par = parity, sol(8);
        int infeasible = -1, unique = -1;
        miptest::failing_allocator fail(saved, n);
        env_->allocator = &fail.ops;
        const int rc = cut_mod2_solve(env_, m, par.data(), sol.data(), &infeasible, &unique);
        env_->allocator = saved;
        cut_mod2_matrix_free(env_, &m);
        if (rc == 0) first_success = n;
        else EXPECT_EQ(rc, ZLMERR_NO_MEMORY) << n;
    }
    EXPECT_GT(first_success, 3) << "the solve grows its pools";
    for (int n = 0; n < 3; ++n) {
        miptest::failing_allocator fail(saved, n);
        env_->allocator = &fail.ops;
        cut_mod2_matrix* m = nullptr;
        EXPECT_EQ(cut_mod2_matrix_create(env_, 4, 4, 8, &m), ZLMERR_NO_MEMORY);
        EXPECT_EQ(m, nullptr);
        cut_mod2_elim* w = nullptr;
        if (n < 2) {
            miptest::failing_allocator fail2(saved, n);
            env_->allocator = &fail2.ops;
            EXPECT_EQ(cut_mod2_elim_create(env_, 4, 4, &w), ZLMERR_NO_MEMORY);
            EXPECT_EQ(w, nullptr);
        }
        env_->allocator = saved;
    }
}

}  // namespace
}  // namespace zelmo
