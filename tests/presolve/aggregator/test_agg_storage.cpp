// The aggregator's storage of the matrix copies against plain references:
// random borrows, relocations and unlinks on one copy against a vector of
// vectors, and random substitutions on loaded problems against a dense
// matrix, with the rooms and links checked after every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "presolve/aggregator/agg_aggregator.hpp"
#include "presolve/presolve_fixture.hpp"
#include "runtime/detclock.hpp"

namespace zelmo::test {
namespace {

// Rooms tile the arrays in list order and hold their vectors.
void expect_list_sound(std::int32_t count, const std::int32_t* len, const std::int64_t* begin,
                       const std::int64_t* room, const std::int32_t* prev, const std::int32_t* next,
                       std::int32_t last, std::int64_t total) {
    // A vector counts as stored when its room is positive. The total is compared with the walk
    // below, so a vector that owns room but has dropped out of the links is caught too.
    std::int32_t stored = 0;
    for (std::int32_t v = 0; v < count; ++v) stored += room[v] > 0;
    // Walk back from last, following prev over stored vectors only.
    std::int32_t seen = 0;
    // The walk goes from the end of the arrays to their front, so each room must end exactly where
    // the room after it begins, and the last one at total.
    std::int64_t end = total;
    std::int32_t after = -1;
    for (std::int32_t v = last; v >= 0; v = prev[v]) {
        ASSERT_GT(room[v], 0) << "vector " << v << " is linked but not stored";
        ASSERT_EQ(begin[v] + room[v], end) << "vector " << v;
        ASSERT_LE(len[v], room[v]) << "vector " << v;
        ASSERT_EQ(next[v], after) << "vector " << v;
        end = begin[v];
        after = v;
        ++seen;
        // Stops a cycle in prev, which would otherwise keep the walk going forever.
        ASSERT_LE(seen, count);
    }
    // Free space in front of the first stored vector is allowed, so the walk need not end at 0.
    // With nothing stored, last is -1 and end is still total.
    ASSERT_GE(end, 0);
    ASSERT_EQ(seen, stored);
}

TEST(AggStorage, RandomBorrowRelocateUnlinkKeepVectors) {
    zlmenv* env = nullptr;
    int status = 0;
    env = env_open(&status);
    ASSERT_EQ(status, 0);
    // The seed is fixed and the draws use the raw generator, so every run takes the same steps and
    // the counts checked at the end are repeatable.
    std::mt19937 rng(40);
    int borrows = 0, relocations = 0, grown = 0;
    for (int round = 0; round < 30; ++round) {
        const std::int32_t n = 1 + static_cast<std::int32_t>(rng() % 25);
        std::vector<std::vector<std::pair<int, double>>> ref(n);
        std::vector<std::int32_t> len(n), prev(n), next(n);
        std::vector<std::int64_t> begin(n), end(n), room(n);
        std::int64_t total = 0;
        for (int v = 0; v < n; ++v) {
            const int l = static_cast<int>(rng() % 4);  // some vectors start empty
            for (int t = 0; t < l; ++t) ref[v].push_back({static_cast<int>(rng() % 1000), rng() % 100 + 0.5});
            begin[v] = total;
            len[v] = l;
            // Leaves zero or one free slot behind each vector, so some vectors can lend space from
            // the start and others cannot.
            total += l + static_cast<int>(rng() % 2);
            end[v] = begin[v] + l;
        }
        // When every vector is empty and has no slack, for instance n = 1 with l = 0, total would
        // be 0; this keeps the allocations at one slot or more.
        total = std::max<std::int64_t>(total, 1);
        // The arrays come from the environment's allocator and not from std::vector because
        // agg_storage_relocate takes the addresses of ind, val and total and may enlarge them.
        // They are freed below through whatever pointers it left.
        auto* ind = static_cast<std::int32_t*>(mem_alloc(env_allocator(env), total * sizeof(std::int32_t)));
        auto* val = static_cast<double*>(mem_alloc(env_allocator(env), total * sizeof(double)));
        for (int v = 0; v < n; ++v)
            for (int t = 0; t < len[v]; ++t) {
                ind[begin[v] + t] = ref[v][t].first;
                val[begin[v] + t] = ref[v][t].second;
            }
        // Entry indices are drawn below 1000, so partner has a slot for each of them.
        std::vector<std::int32_t> partner(1000, 1);
        std::int32_t last = -1;
        agg_build_storage_list(n, len.data(), partner.data(), begin.data(), end.data(), ind, val, room.data(),
                               prev.data(), next.data(), &last, total, clk_dummy_counter());
        expect_list_sound(n, len.data(), begin.data(), room.data(), prev.data(), next.data(), last, total);
        for (int step = 0; step < 200; ++step) {
            const std::int64_t total_before = total;
            const std::int32_t v = static_cast<std::int32_t>(rng() % n);
            // A vector without room is outside the list, either empty at the build or unlinked
            // later. It is never put back, so fewer vectors take part as the steps go on.
            if (room[v] == 0) continue;
            const int op = static_cast<int>(rng() % 5);
            if (op == 0) {
                agg_storage_unlink(room.data(), prev.data(), next.data(), &last, v, clk_dummy_counter());
                ref[v].clear();
                len[v] = 0;
            } else {
                // Grow v by 1 to 4 entries: borrow, else relocate.
                const int add = 1 + static_cast<int>(rng() % 4);
                const std::int64_t needed = len[v] + add;
                // With 3 entries in a room of 4, adding 1 needs 4 slots and touches no links,
                // while adding 3 needs 6 and has to find space first.
                const bool short_room = room[v] < needed;
                // Borrowing takes the slack of the predecessor in the list and moves v's start
                // down into it, so begin[v] must be read again afterwards. It is tried only when
                // the room is short.
                const bool borrowed = short_room && agg_storage_borrow(room.data(), prev.data(), v, len.data(),
                                                                       begin.data(), ind, val, needed,
                                                                       clk_dummy_counter());
                borrows += borrowed;
                if (short_room && !borrowed) {
                    ++relocations;
                    ASSERT_EQ(agg_storage_relocate(env, room.data(), prev.data(), next.data(), &last, v, len.data(),
                                                   begin.data(), &ind, &val, &total, needed),
                              0);
                    // Counts only the relocations that enlarged the arrays, apart from those that
                    // fitted into the existing total.
                    grown += total > total_before;
                }
                ASSERT_GE(room[v], needed);
                for (int t = 0; t < add; ++t) {
                    // Appended values end in .25 and the first ones in .5. Both are exact in
                    // binary, so the comparison below can ask for equality.
                    const std::pair<int, double> e{static_cast<int>(rng() % 1000), step + 0.25};
                    ind[begin[v] + len[v]] = e.first;
                    val[begin[v] + len[v]] = e.second;
                    ++len[v];
                    ref[v].push_back(e);
                }
            }
            expect_list_sound(n, len.data(), begin.data(), room.data(), prev.data(), next.data(), last, total);
            // Every stored vector is compared, not just v, because a wrong move of v's entries
            // would overwrite a neighbour's.
            for (int u = 0; u < n; ++u) {
                if (room[u] == 0) continue;
                for (int t = 0; t < len[u]; ++t) {
                    ASSERT_EQ(ind[begin[u] + t], ref[u][t].first) << "round " << round << " step " << step;
                    ASSERT_EQ(val[begin[u] + t], ref[u][t].second);
                }
            }
        }
        mem_free(env_allocator(env), ind);
        mem_free(env_allocator(env), val);
    }
    // The sequences reach every road.
    EXPECT_GT(borrows, 20);
    EXPECT_GT(relocations, 20);
    EXPECT_GT(grown, 5);
    env_close(&env);
}

TEST(AggStorage, EdgeCasesOfTheList) {
    // Four vectors of lengths 2, 0, 0, 2 with rooms 2 and 3+? laid out
    // back to back; the middle two are empty.
    std::vector<std::int32_t> len{2, 0, 0, 2}, prev(4), next(4), partner(10, 1);
    std::vector<std::int64_t> begin{0, 4, 4, 4}, end{2, 4, 4, 6}, room(4);
    std::vector<std::int32_t> ind(10, 0);
    std::vector<double> val(10, 0.0);
    std::int32_t last = -1;
    // Room runs to the start of the next stored vector: vector 0 gets 4 - 0 = 4 and vector 3, the
    // last, gets 10 - 4 = 6.
    agg_build_storage_list(4, len.data(), partner.data(), begin.data(), end.data(), ind.data(), val.data(),
                           room.data(), prev.data(), next.data(), &last, 10, clk_dummy_counter());
    // A vector between two removed ones: the links skip both.
    EXPECT_EQ(prev[3], 0);
    EXPECT_EQ(next[0], 3);
    EXPECT_EQ(room[0], 4);
    EXPECT_EQ(room[3], 6);
    // Borrowing exactly the predecessor's slack leaves it none.
    len[3] = 2;
    room[3] = 2;  // pretend the tail was short: vector 3 owns [4, 6)
    std::int64_t needed = 4;  // slack of 0 is 2, room of 3 is 2
    ASSERT_EQ(agg_storage_borrow(room.data(), prev.data(), 3, len.data(), begin.data(), ind.data(), val.data(),
                                 needed, clk_dummy_counter()),
              1);
    // The two rooms still add up to 6. Vector 3 now starts at 2, right behind the two entries of
    // vector 0.
    EXPECT_EQ(room[0], 2);
    EXPECT_EQ(room[3], 4);
    EXPECT_EQ(begin[3], 2);
    // One more slot is beyond slack + room: nothing changes.
    EXPECT_EQ(agg_storage_borrow(room.data(), prev.data(), 3, len.data(), begin.data(), ind.data(), val.data(), 5,
                                 clk_dummy_counter()),
              0);
    EXPECT_EQ(begin[3], 2);
    // Unlinking the last vector gives its predecessor the whole tail.
    room[3] = 8;
    agg_storage_unlink(room.data(), prev.data(), next.data(), &last, 3, clk_dummy_counter());
    EXPECT_EQ(last, 0);
    EXPECT_EQ(room[0], 10);
    EXPECT_EQ(next[0], -1);
}

class AggStorageSubstitution : public PresolveTest {};

// Random equality-row substitutions on random problems: both copies agree
// with a dense matrix updated by the same elimination.
TEST_F(AggStorageSubstitution, RandomSubstitutionsMatchDenseReference) {
    std::mt19937 rng(4040);
    for (int round = 0; round < 40; ++round) {
        small_lp s;
        s.rows = 3 + static_cast<int>(rng() % 6);
        s.cols = 3 + static_cast<int>(rng() % 7);
        std::vector<std::vector<double>> dense(s.rows, std::vector<double>(s.cols, 0.0));
        for (int j = 0; j < s.cols; ++j)
            for (int i = 0; i < s.rows; ++i)
                if (rng() % 3 == 0) {
                    // The cast to int comes before the subtraction because the generator's result
                    // is unsigned, and taking 4 from 0 to 3 would wrap around.
                    const double v = static_cast<double>(static_cast<int>(rng() % 9) - 4);
                    if (v == 0) continue;
                    dense[i][j] = v;
                    s.entries.push_back({i, j, v});
                }
        s.sense = std::string(s.rows, 'E');
        s.lb.assign(s.cols, -1e20);
        s.ub.assign(s.cols, 1e20);
        for (int i = 0; i < s.rows; ++i) s.rhs.push_back(static_cast<double>(rng() % 7));
        zlmlp* lp = build(s);
        presolve_state* ps = load(lp);
        ASSERT_NE(ps, nullptr);
        ps->tail_count = 0;
        agg_work* w = nullptr;
        ASSERT_EQ(agg_build_work(env_, ps, &w), 0);
        std::vector<bool> row_gone(s.rows, false), col_gone(s.cols, false);
        std::vector<double> rhs = s.rhs;
        for (int step = 0; step < s.rows; ++step) {
            // A random entry of a present row as the pivot.
            std::vector<std::pair<int, int>> pivots;
            // Starting entries are whole numbers, but elimination leaves fractions. Pivots of 0.5
            // or less are passed over, as dividing by them would magnify rounding in both
            // computations.
            for (int i = 0; i < s.rows; ++i)
                for (int j = 0; j < s.cols; ++j)
                    if (!row_gone[i] && !col_gone[j] && std::fabs(dense[i][j]) > 0.5) pivots.push_back({i, j});
            if (pivots.empty()) break;
            const auto [r, j] = pivots[rng() % pivots.size()];
            const double a = dense[r][j];
            for (int i = 0; i < s.rows; ++i) {
                if (i == r || row_gone[i] || dense[i][j] == 0.0) continue;
                // With a pivot of 2 and an entry of 3, f is 1.5; where the pivot row holds 4 and
                // this row 1, the new value is 1 - 4 * 1.5 = -5.
                const double f = dense[i][j] / a;
                for (int k = 0; k < s.cols; ++k) {
                    if (k == j || col_gone[k] || dense[r][k] == 0.0) continue;
                    const double old = dense[i][k];
                    double nv = old - dense[r][k] * f;
                    // The reference drops an entry by the aggregator's own cancellation test.
                    // Otherwise a rounding remainder would stay in the dense row and the entry
                    // counts would differ.
                    if (agg_coef_cancels(old, nv)) nv = 0.0;
                    dense[i][k] = nv;
                }
                dense[i][j] = 0.0;
                rhs[i] -= rhs[r] * f;
                if (std::fabs(rhs[i]) <= 1e-13) rhs[i] = 0.0;
            }
            ASSERT_EQ(agg_substitute_column(a, env_, ps, w, r, j), 0);
            row_gone[r] = true;
            col_gone[j] = true;
            // The pivot row is cleared only after the elimination above has read it. Column j is
            // already zero in the other rows.
            for (int k = 0; k < s.cols; ++k) dense[r][k] = 0.0;
            // Rows: sorted, compact, equal to the dense reference.
            for (int i = 0; i < s.rows; ++i) {
                if (row_gone[i]) {
                    ASSERT_EQ(ps->row_len[i], -1);
                    continue;
                }
                int cnt = 0;
                for (int k = 0; k < s.cols; ++k) cnt += dense[i][k] != 0.0;
                // A row that has lost all its entries may carry a length of zero or below; both
                // count as empty here, and the loop below then does nothing.
                ASSERT_EQ(std::max(ps->row_len[i], 0), cnt) << "round " << round << " row " << i;
                for (std::int64_t p = ps->row_beg[i]; p < ps->row_beg[i] + ps->row_len[i]; ++p) {
                    // Strictly increasing indices rule out a duplicate column as well as a wrong
                    // order.
                    if (p > ps->row_beg[i]) { ASSERT_LT(ps->rw_col_ind[p - 1], ps->rw_col_ind[p]); }
                    ASSERT_DOUBLE_EQ(ps->rw_val[p], dense[i][ps->rw_col_ind[p]]);
                }
                ASSERT_NEAR(ps->rhs[i], rhs[i], 1e-9);
            }
            // Columns: the active slots are the dense column.
            for (int k = 0; k < s.cols; ++k) {
                if (col_gone[k]) continue;
                std::vector<double> col(s.rows, 0.0);
                for (std::int64_t p = ps->col_beg[k]; p < ps->col_beg[k] + ps->col_len[k]; ++p) {
                    const int i = ps->row_ind[p];
                    // Unlike rows, columns may keep dead slots, marked by a negative row index or
                    // pointing to a row without entries. They are skipped, and the live ones are
                    // gathered by row since their order is not fixed.
                    if (i < 0 || ps->row_len[i] <= 0) continue;
                    ASSERT_EQ(col[i], 0.0) << "row " << i << " twice in column " << k;
                    col[i] = ps->mat_val[p];
                }
                // A live entry missing from the column copy reads as 0 here and fails against the
                // dense value.
                for (int i = 0; i < s.rows; ++i)
                    if (!row_gone[i]) { ASSERT_DOUBLE_EQ(col[i], dense[i][k]) << "round " << round << " column " << k; }
            }
            // Fill-in can make rows and columns outgrow their rooms, so both lists are checked
            // after each substitution.
            expect_list_sound(ps->orig_rows, ps->row_len, ps->row_beg, w->row_room, w->row_prev, w->row_next,
                              w->row_last, w->row_total);
            expect_list_sound(ps->orig_cols, ps->col_len, ps->col_beg, w->col_room, w->col_prev, w->col_next,
                              w->col_last, w->col_total);
        }
        agg_free_work(env_, &w);
        EXPECT_EQ(w, nullptr);
    }
}

}  // namespace
}  // namespace zelmo::test
