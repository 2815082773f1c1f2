// Neighbour lists of queued items: when they are used, what they hold, the
// restrict rule, and the length arrays left as they were.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "env/env.hpp"
#include "presolve/driver.hpp"

namespace {

// A bipartite graph of columns (A) and rows (B) stored both ways.
struct graph {
    // Column j owns a_ind[a_beg[j]] up to but not including a_ind[a_end[j]], and a_len[j] is the
    // size of that range; the b arrays hold the same edges by row.
    std::int32_t na, nb;
    std::vector<std::int64_t> a_beg, a_end, b_beg, b_end;
    std::vector<std::int32_t> a_ind, b_ind, a_len, b_len;
    // Scans all edges once per column and once per row, so the entries of an item keep the order
    // of the edge list. An edge given twice is stored and counted twice, and one with an index out
    // of range is dropped from the side where it does not fit.
    graph(std::int32_t ncols, std::int32_t nrows, const std::vector<std::pair<int, int>>& edges)
        : na(ncols), nb(nrows) {
        for (int j = 0; j < na; ++j) {
            a_beg.push_back(static_cast<std::int64_t>(a_ind.size()));
            for (auto [c, r] : edges)
                if (c == j) a_ind.push_back(r);
            a_end.push_back(static_cast<std::int64_t>(a_ind.size()));
            a_len.push_back(static_cast<std::int32_t>(a_end.back() - a_beg.back()));
        }
        for (int i = 0; i < nb; ++i) {
            b_beg.push_back(static_cast<std::int64_t>(b_ind.size()));
            for (auto [c, r] : edges)
                if (r == i) b_ind.push_back(c);
            b_end.push_back(static_cast<std::int64_t>(b_ind.size()));
            b_len.push_back(static_cast<std::int32_t>(b_end.back() - b_beg.back()));
        }
        // The padding entry comes after the last end is recorded, so no range covers it; it keeps
        // the index arrays non-empty even for a graph without edges.
        a_ind.push_back(0);
        b_ind.push_back(0);
    }
};

TEST(QueueNeighbours, ListsTheItemsNextToTheQueuedOnes) {
    int st = 0;
    zelmo::zlmenv* env = zelmo::env_open(&st);
    ASSERT_EQ(st, 0);
    // Column 0 alone in row 0; column 1 in rows 1 and 2, whose other
    // columns are 2 (only in row 1) and 3 (also in row 4, with column 5).
    const std::vector<std::pair<int, int>> edges = {{0, 0}, {1, 1}, {2, 1}, {1, 2}, {3, 2}, {3, 4}, {5, 4}};
    // With 30 columns, one queued column still gives a list and three do not. Column 1 reaches
    // columns 1 and 2 through row 1, then 3 through row 2; under the restrict flag column 3, which
    // has two entries, drops out while column 2, with one, stays.
    struct Case {
        const char* what;
        int na;
        std::vector<std::int32_t> queued;
        int restrict_flag;
        int use;
        std::vector<std::int32_t> list;  // with use 0: count na
    } cases[] = {
        {"nothing queued", 30, {}, 0, 1, {}},
        {"nothing queued, few columns", 9, {}, 0, 0, {}},
        {"rows of length one", 30, {0}, 0, 1, {0}},
        {"neighbours", 30, {1}, 0, 1, {1, 2, 3}},
        {"restricted neighbours", 30, {1}, 1, 1, {1, 2}},
        {"too many queued", 30, {0, 1, 2}, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, so lengths changed by one call cannot reach the next.
        graph g(c.na, 30, edges);
        const auto a_len = g.a_len, b_len = g.b_len;
        std::vector<std::int32_t> list(static_cast<std::size_t>(c.na) + 1, -1);
        std::int32_t use = -1, count = -1;
        ASSERT_EQ(zelmo::pre_neighbour_list_2(env, &use, &count, list.data(), g.na, g.nb,
                                              static_cast<std::int32_t>(c.queued.size()), c.queued.data(),
                                              g.a_beg.data(), g.a_end.data(), g.a_ind.data(), g.b_beg.data(),
                                              g.b_end.data(), g.b_ind.data(), g.a_len.data(), g.b_len.data(),
                                              c.restrict_flag),
                  0);
        EXPECT_EQ(use, c.use);
        if (c.use == 0) {
            EXPECT_EQ(count, c.na);
        } else {
            // The order counts here too, not just the set of columns.
            EXPECT_EQ(std::vector<std::int32_t>(list.begin(), list.begin() + count), c.list);
        }
        EXPECT_EQ(g.a_len, a_len);
        EXPECT_EQ(g.b_len, b_len);
    }
    // The one-kind form: queued columns and the columns of queued rows.
    graph g(30, 30, edges);
    const auto a_len = g.a_len;
    std::vector<std::int32_t> list(31, -1);
    // Column 5 comes first, then row 2 gives 1 and 3; row 4 holds 3 and 5, both listed already, so
    // the result is 5, 1, 3.
    const std::int32_t qa[1] = {5}, qb[2] = {2, 4};
    std::int32_t use = -1, count = -1;
    zelmo::pre_neighbour_list_1(&use, &count, list.data(), g.na, g.nb, 1, qa, 2, qb, g.b_beg.data(), g.b_end.data(),
                                g.b_ind.data(), g.a_len.data(), g.b_len.data(), nullptr);
    EXPECT_EQ(use, 1);
    EXPECT_EQ(std::vector<std::int32_t>(list.begin(), list.begin() + count), (std::vector<std::int32_t>{5, 1, 3}));
    EXPECT_EQ(g.a_len, a_len);
    zelmo::env_close(&env);
}

}  // namespace
