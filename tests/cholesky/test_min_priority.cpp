// Approximate minimum degree and minimum fill: the pivot rules, dense rows,
// classes and supervariables on small graphs, and exact factor counts
// against a plain elimination on random and grid graphs.
#include <gtest/gtest.h>

#include <climits>
#include <set>

#include "cholesky/ordering_fixture.hpp"

namespace zelmo::test {
namespace {

class MinPriority : public OrderingTest {};

std::vector<std::int32_t> positions(const std::vector<std::int32_t>& perm) {
    std::vector<std::int32_t> pos(perm.size());
    for (std::size_t k = 0; k < perm.size(); ++k) pos[static_cast<std::size_t>(perm[k])] = static_cast<std::int32_t>(k);
    return pos;
}

TEST_F(MinPriority, SmallGraphCases) {
    struct row {
        const char* what;
        int n;
        std::vector<std::pair<int, int>> edges;
        int method;
        std::vector<std::int32_t> perm;  // empty: not checked
        std::int64_t nnz, flops;         // -1: not checked
    };
    const std::vector<row> rows = {
        {"path of 3, minimum degree", 3, {{0, 1}, {1, 2}}, 1, {2, 1, 0}, 5, 9},
        {"path of 3, minimum fill", 3, {{0, 1}, {1, 2}}, 2, {}, 5, 9},
        {"no edges: reverse order", 5, {}, 1, {4, 3, 2, 1, 0}, 5, 5},
        {"no edges, minimum fill", 4, {}, 2, {3, 2, 1, 0}, 4, 4},
        {"equal scores: last inserted first", 4, {{0, 1}, {2, 3}}, 1, {3, 2, 1, 0}, 6, 10},
        {"single vertex", 1, {}, 1, {0}, 1, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const pattern p = pattern_from_edges(r.n, r.edges);
        const ordering_result got = order_pattern(env(), p, r.method);
        ASSERT_EQ(got.status, 0);
        EXPECT_TRUE(is_permutation_of(got.perm, r.n));
        if (!r.perm.empty()) {
            EXPECT_EQ(got.perm, r.perm);
        }
        if (r.nnz >= 0) {
            EXPECT_EQ(got.nnz, r.nnz);
            EXPECT_EQ(got.flops, r.flops);
        }
    }
}

TEST_F(MinPriority, EmptyGraphGivesZeroCounts) {
    std::int64_t nnz = 7, flops = 7;
    EXPECT_EQ(ord_min_priority(env(), kOrdMethodMinDegree, 0, nullptr, nullptr, nullptr, nullptr, nullptr, &nnz,
                               &flops, nullptr, 0),
              0);
    EXPECT_EQ(nnz, 0);
    EXPECT_EQ(flops, 0);
    const ordering_result r = order_pattern(env(), pattern{}, 3);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.flops, 0);
}

// Two hubs among vertices of degree about 2: both are dense, the lower
// numbered goes last; the counts leave them out. With skip_dense they stay.
TEST_F(MinPriority, DenseVerticesGoLast) {
    std::vector<std::pair<int, int>> edges;
    const int n = 1000;
    for (int v = 2; v + 1 < n; ++v) edges.emplace_back(v, v + 1);
    for (int k = 0; k < 100; ++k) {
        edges.emplace_back(0, 2 + 7 * k);
        edges.emplace_back(1, 5 + 9 * k);
    }
    const pattern p = pattern_from_edges(n, edges);
    for (int method : {1, 2}) {
        SCOPED_TRACE(method);
        const ordering_result r = order_pattern(env(), p, method);
        ASSERT_EQ(r.status, 0);
        ASSERT_TRUE(is_permutation_of(r.perm, n));
        EXPECT_EQ(r.perm[n - 1], 0);
        EXPECT_EQ(r.perm[n - 2], 1);
        const std::vector<char> dense = dense_vertices(p);
        const elimination e = plain_elimination(p, r.perm, &dense);
        EXPECT_EQ(r.nnz, e.nnz);
        EXPECT_EQ(r.flops, e.flops);

        const ordering_result kept = order_pattern(env(), p, method, 0, 1);
        ASSERT_EQ(kept.status, 0);
        const elimination all = plain_elimination(p, kept.perm);
        EXPECT_EQ(kept.nnz, all.nnz);
        EXPECT_EQ(kept.flops, all.flops);
    }
}

TEST_F(MinPriority, ClassZeroBeforeClassOne) {
    const pattern p = grid_pattern(12, 12);
    std::vector<std::int32_t> cls(p.size());
    for (std::size_t v = 0; v < cls.size(); ++v) cls[v] = (v * 7) % 3 == 0 ? 1 : 0;
    for (int method : {1, 2}) {
        const ordering_result r = order_pattern(env(), p, method, 0, 0, &cls);
        ASSERT_EQ(r.status, 0);
        ASSERT_TRUE(is_permutation_of(r.perm, static_cast<int>(p.size())));
        bool seen_one = false;
        for (std::int32_t v : r.perm) {
            if (cls[static_cast<std::size_t>(v)] == 1) seen_one = true;
            if (seen_one) {
                EXPECT_EQ(cls[static_cast<std::size_t>(v)], 1) << "class 0 vertex " << v << " after a class 1 vertex";
            }
        }
        // The class labels come back untouched.
        EXPECT_EQ(std::vector<std::int32_t>(r.sepmark.begin(), r.sepmark.end()), cls);
        const elimination e = plain_elimination(p, r.perm);
        EXPECT_EQ(r.nnz, e.nnz);
        EXPECT_EQ(r.flops, e.flops);
    }
}

// 0 and 1 share the neighbours 2 and 3: once 3 is eliminated they are
// indistinguishable, merge, and are numbered together, 0 first.
TEST_F(MinPriority, SupervariablesAreNumberedTogether) {
    const pattern p = pattern_from_edges(4, {{0, 2}, {1, 2}, {0, 3}, {1, 3}});
    const ordering_result r = order_pattern(env(), p, 1);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.perm[0], 3);
    const std::vector<std::int32_t> pos = positions(r.perm);
    EXPECT_EQ(pos[1], pos[0] + 1);
    const elimination e = plain_elimination(p, r.perm);
    EXPECT_EQ(r.nnz, e.nnz);
    EXPECT_EQ(r.flops, e.flops);
}

TEST(MinPriorityArithmetic, FillScoresAndHashSizes) {
    struct fill_row {
        std::int32_t d;
        std::int32_t score;
    };
    for (const fill_row& r : std::vector<fill_row>{{0, 0}, {1, 0}, {2, 1}, {44999, 1012432501}, {45000, 2100000000},
                                                   {INT_MAX, 2100000000}}) {
        EXPECT_EQ(ord_fill_score(r.d), r.score) << r.d;
    }
    // After a step the pairs already joined come off; the 32-bit products
    // wrap as two's complement would, without signed overflow.
    EXPECT_EQ(ord_fill_score_step(10, 5, 2), (90 - 6) / 2);
    EXPECT_EQ(ord_fill_score_step(45000, 5, 2), 2100000000);
    EXPECT_EQ(ord_fill_score_step(100, 70000, 1),
              static_cast<std::int32_t>(static_cast<std::uint32_t>(9900) - 69999u * 69998u) / 2);
    struct hash_row {
        std::int32_t r;
        std::int32_t size;
    };
    for (const hash_row& h : std::vector<hash_row>{{0, 7},
                                                   {9, 7},
                                                   {10, 7},
                                                   {25, 19},
                                                   {99, 89},
                                                   {12345, 9973},
                                                   {23456, 19997},
                                                   {10000000, 9999991},
                                                   {99999999, 89999999},
                                                   {100000000, 100000000},
                                                   {123456789, 123456789}}) {
        EXPECT_EQ(ord_hash_size(h.r), h.size) << h.r;
    }
}

// The element formed for each pivot is its column of L, so the predicted
// counts are exact whatever the graph.
TEST_F(MinPriority, CountsEqualPlainElimination) {
    struct graph_case {
        const char* what;
        pattern p;
    };
    std::vector<graph_case> cases;
    cases.push_back({"grid 20x30", grid_pattern(20, 30)});
    cases.push_back({"grid 1x50", grid_pattern(1, 50)});
    for (unsigned seed = 1; seed <= 6; ++seed) cases.push_back({"random", random_pattern(300 + 50 * static_cast<int>(seed), 2.0 + seed, seed)});
    cases.push_back({"random sparse", random_pattern(500, 1.0, 99)});
    for (const graph_case& c : cases) {
        for (int method : {1, 2}) {
            SCOPED_TRACE(std::string(c.what) + " method " + std::to_string(method));
            const ordering_result r = order_pattern(env(), c.p, method);
            ASSERT_EQ(r.status, 0);
            ASSERT_TRUE(is_permutation_of(r.perm, static_cast<int>(c.p.size())));
            const std::vector<char> dense = dense_vertices(c.p);
            const elimination e = plain_elimination(c.p, r.perm, &dense);
            EXPECT_EQ(r.nnz, e.nnz);
            EXPECT_EQ(r.flops, e.flops);
        }
    }
}

// Exact minimum degree on the explicit elimination graph, the lowest vertex
// first on ties: the reference the approximate degrees are measured against.
std::int64_t exact_min_degree_nnz(const pattern& p) {
    const int n = static_cast<int>(p.size());
    std::vector<std::set<int>> g(static_cast<std::size_t>(n));
    for (int v = 0; v < n; ++v) g[static_cast<std::size_t>(v)].insert(p[static_cast<std::size_t>(v)].begin(), p[static_cast<std::size_t>(v)].end());
    std::vector<char> done(static_cast<std::size_t>(n), 0);
    std::int64_t nnz = 0;
    for (int step = 0; step < n; ++step) {
        int best = -1;
        for (int v = 0; v < n; ++v)
            if (!done[static_cast<std::size_t>(v)] && (best < 0 || g[static_cast<std::size_t>(v)].size() < g[static_cast<std::size_t>(best)].size())) best = v;
        done[static_cast<std::size_t>(best)] = 1;
        const std::set<int> nb = std::move(g[static_cast<std::size_t>(best)]);
        nnz += static_cast<std::int64_t>(nb.size()) + 1;
        for (int u : nb) {
            auto& gu = g[static_cast<std::size_t>(u)];
            gu.erase(best);
            for (int x : nb)
                if (x != u) gu.insert(x);
        }
    }
    return nnz;
}

// The rows x cols grid with every vertex joined to those within reach in
// each direction: the wide stencils the normal equations of staircase and
// multi-period models give.
pattern wide_grid_pattern(int rows, int cols, int reach) {
    std::vector<std::pair<int, int>> edges;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            for (int dr = 0; dr <= reach; ++dr)
                for (int dc = -reach; dc <= reach; ++dc)
                    if ((dr > 0 || dc > 0) && r + dr < rows && c + dc >= 0 && c + dc < cols)
                        edges.emplace_back(r * cols + c, (r + dr) * cols + c + dc);
    return pattern_from_edges(rows * cols, edges);
}

// Approximate degrees that drift above the true ones (an element size that
// keeps eliminated members, a missed absorption) show up as fill well above
// exact minimum degree; a sound approximation stays close to it.
TEST_F(MinPriority, FillStaysCloseToExactMinimumDegree) {
    struct graph_case {
        const char* what;
        pattern p;
    };
    std::vector<graph_case> cases;
    cases.push_back({"grid 24x24", grid_pattern(24, 24)});
    cases.push_back({"grid 10x60", grid_pattern(10, 60)});
    cases.push_back({"wide grid 20x20 reach 2", wide_grid_pattern(20, 20, 2)});
    cases.push_back({"wide grid 16x24 reach 3", wide_grid_pattern(16, 24, 3)});
    for (unsigned seed = 1; seed <= 3; ++seed) cases.push_back({"random", random_pattern(400, 3.0 + seed, seed)});
    for (const graph_case& c : cases) {
        SCOPED_TRACE(c.what);
        const ordering_result r = order_pattern(env(), c.p, 1, 0, 1);
        ASSERT_EQ(r.status, 0);
        const std::int64_t exact = exact_min_degree_nnz(c.p);
        EXPECT_LE(r.nnz, exact + exact / 50);
    }
}

TEST_F(MinPriority, MinimumDegreeBeatsNaturalOrderOnAGrid) {
    const pattern p = grid_pattern(30, 30);
    const ordering_result r = order_pattern(env(), p, 1);
    ASSERT_EQ(r.status, 0);
    std::vector<std::int32_t> natural(p.size());
    for (std::size_t k = 0; k < natural.size(); ++k) natural[k] = static_cast<std::int32_t>(k);
    EXPECT_LT(r.nnz, plain_elimination(p, natural).nnz * 3 / 4);
}

}  // namespace
}  // namespace zelmo::test

namespace zelmo::test {
namespace {

// A matrix that is a sum of cliques (the normal equations, a clique per
// column of A) ordered through its cliques: the counts that fall out are
// exact for the order produced, dense rows go last as with the explicit
// lists, and the fill stays close to what the explicit lists give.
struct clique_case {
    const char* what;
    int rows;
    std::vector<std::vector<int>> cliques;
};

std::vector<clique_case> clique_cases() {
    std::vector<clique_case> out;
    std::mt19937 rng(157);
    for (int t = 0; t < 6; ++t) {
        clique_case c{"random columns", 150 + 60 * t, {}};
        const int cols = 2 * c.rows;
        for (int j = 0; j < cols; ++j) {
            // Mostly short columns, some wide ones (a robust row's cone).
            const int count = rng() % 10 == 0 ? 10 + static_cast<int>(rng() % 30) : 1 + static_cast<int>(rng() % 4);
            std::set<int> rows;
            while (static_cast<int>(rows.size()) < count) rows.insert(static_cast<int>(rng() % c.rows));
            c.cliques.emplace_back(rows.begin(), rows.end());
        }
        out.push_back(c);
    }
    {
        // Two rows every column meets: dense in the matrix, left to the end.
        clique_case c{"two dense rows", 400, {}};
        for (int j = 0; j < 500; ++j) c.cliques.push_back({j % 398, (7 * j + 3) % 398, 398, 399});
        out.push_back(c);
    }
    return out;
}

pattern pattern_of_cliques(const clique_case& c) {
    std::vector<std::pair<int, int>> edges;
    for (const auto& q : c.cliques)
        for (std::size_t a = 0; a < q.size(); ++a)
            for (std::size_t b = a + 1; b < q.size(); ++b) edges.emplace_back(q[a], q[b]);
    return pattern_from_edges(c.rows, edges);
}

TEST_F(MinPriority, CliquesGiveExactCountsAndExplicitListsFill) {
    for (const clique_case& c : clique_cases()) {
        const pattern p = pattern_of_cliques(c);
        for (std::uint32_t method : {kOrdMethodMinDegree, kOrdMethodMinFill}) {
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.rows) + " method " + std::to_string(method));
            const int m = c.rows;
            const int ne = static_cast<int>(c.cliques.size());
            std::vector<std::int32_t> len(static_cast<std::size_t>(m + ne), 0), degree(static_cast<std::size_t>(m));
            auto** list = static_cast<std::int32_t**>(mem_env_calloc(env(), static_cast<std::uint64_t>(m + ne), sizeof(std::int32_t*)));
            std::vector<std::vector<int>> of_row(static_cast<std::size_t>(m));
            for (int e = 0; e < ne; ++e)
                for (int r : c.cliques[static_cast<std::size_t>(e)]) of_row[static_cast<std::size_t>(r)].push_back(m + e);
            for (int v = 0; v < m + ne; ++v) {
                const std::vector<int>& l = v < m ? of_row[static_cast<std::size_t>(v)] : c.cliques[static_cast<std::size_t>(v - m)];
                len[static_cast<std::size_t>(v)] = static_cast<std::int32_t>(l.size());
                if (!l.empty()) {
                    ASSERT_EQ(ord_store_adjacency(env(), &list[v], l.data(), static_cast<std::int32_t>(l.size())), 0);
                }
            }
            for (int v = 0; v < m; ++v) degree[static_cast<std::size_t>(v)] = static_cast<std::int32_t>(p[static_cast<std::size_t>(v)].size());
            std::vector<std::int32_t> perm(static_cast<std::size_t>(m)), position(static_cast<std::size_t>(m)), cls(static_cast<std::size_t>(m), 0);
            std::int64_t nnz = -1, flops = -1;
            ASSERT_EQ(ord_min_priority_elements(env(), method, m, ne, degree.data(), len.data(), list, cls.data(), perm.data(),
                                                position.data(), &nnz, &flops, nullptr, 0),
                      0);
            for (int v = 0; v < m + ne; ++v) EXPECT_EQ(list[v], nullptr) << "list " << v << " not consumed";
            mem_free_env(env(), &list);
            ASSERT_TRUE(is_permutation_of(perm, m));
            const std::vector<char> dense = dense_vertices(p);
            const elimination e = plain_elimination(p, perm, &dense);
            EXPECT_EQ(nnz, e.nnz);
            EXPECT_EQ(flops, e.flops);
            for (int k = 0; k < m; ++k)
                if (dense[static_cast<std::size_t>(perm[static_cast<std::size_t>(k)])]) {
                    EXPECT_GE(k, m - 2) << "dense row " << perm[static_cast<std::size_t>(k)] << " at " << k;
                }
            const ordering_result r = order_pattern(env(), p, method == kOrdMethodMinDegree ? 1 : 2);
            ASSERT_EQ(r.status, 0);
            EXPECT_LE(nnz, r.nnz + r.nnz / 20);
        }
    }
}

}  // namespace
}  // namespace zelmo::test
