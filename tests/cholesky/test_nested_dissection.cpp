// Multilevel bisection and the nested-dissection multisection: separators
// that really separate, repeatable seeds, separators ordered last, and the
// counts of the final pass against a plain elimination.
#include <gtest/gtest.h>

#include "cholesky/ordering_fixture.hpp"

namespace zelmo::test {
namespace {

class NestedDissection : public OrderingTest {
protected:
    // Bisects the segment of the pattern's graph; labels in segment order.
    std::vector<std::int32_t> bisect(const pattern& p, const std::vector<std::int32_t>& segment, std::uint64_t seed,
                                     int* status) {
        graph_holder h(env(), p);
        std::vector<std::int32_t> labels(segment.size(), -1);
        std::vector<std::int32_t> scratch(p.size() + 1, 0);
        std::uint64_t state = seed;
        *status = ord_nd_bisect(env(), static_cast<std::int32_t>(segment.size()), h.g.n, h.g.degree, h.g.adjacency,
                                h.g.weight, segment.data(), labels.data(), scratch.data(), &state);
        for (std::int32_t s : scratch) EXPECT_EQ(s, 0) << "scratch not left at zero";
        return labels;
    }
};

std::vector<std::int32_t> iota_vec(int n) {
    std::vector<std::int32_t> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = i;
    return v;
}

// No edge of the graph joins part 0 to part 1, and both parts are used.
void expect_separates(const pattern& p, const std::vector<std::int32_t>& segment,
                      const std::vector<std::int32_t>& labels) {
    std::vector<int> lab(p.size(), -1);
    int counts[3] = {0, 0, 0};
    for (std::size_t i = 0; i < segment.size(); ++i) {
        ASSERT_GE(labels[i], 0);
        ASSERT_LE(labels[i], 2);
        lab[static_cast<std::size_t>(segment[i])] = labels[i];
        ++counts[labels[i]];
    }
    for (std::size_t v = 0; v < p.size(); ++v) {
        if (lab[v] != 0) continue;
        for (int u : p[v]) EXPECT_NE(lab[static_cast<std::size_t>(u)], 1) << "edge " << v << "-" << u << " crosses";
    }
    EXPECT_GT(counts[0], 0);
    EXPECT_GT(counts[1], 0);
}

TEST_F(NestedDissection, BisectionSeparatesGridsAndRandomGraphs) {
    struct graph_case {
        const char* what;
        pattern p;
    };
    const std::vector<graph_case> cases = {{"grid 40x40", grid_pattern(40, 40)},
                                           {"grid 5x300", grid_pattern(5, 300)},
                                           {"random", random_pattern(2000, 4.0, 3)}};
    for (const graph_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::int32_t> seg = iota_vec(static_cast<int>(c.p.size()));
        int st = -1;
        const std::vector<std::int32_t> labels = bisect(c.p, seg, 1, &st);
        ASSERT_EQ(st, 0);
        expect_separates(c.p, seg, labels);
        // A grid's separator is a line, far below a tenth of the vertices.
        if (c.what[0] == 'g') {
            int sep = 0;
            for (std::int32_t l : labels) sep += l == 2;
            EXPECT_LT(sep, static_cast<int>(c.p.size()) / 10);
        }
    }
}

TEST_F(NestedDissection, BisectionOfASegmentInItsOwnOrder) {
    const pattern p = grid_pattern(30, 30);
    // Every other row of the grid, listed backwards: its induced graph.
    std::vector<std::int32_t> seg;
    for (int v = static_cast<int>(p.size()) - 1; v >= 0; --v)
        if ((v / 30) < 20) seg.push_back(v);
    int st = -1;
    const std::vector<std::int32_t> labels = bisect(p, seg, 5, &st);
    ASSERT_EQ(st, 0);
    expect_separates(p, seg, labels);
}

TEST_F(NestedDissection, SameSeedSameLabels) {
    const pattern p = random_pattern(1500, 5.0, 11);
    const std::vector<std::int32_t> seg = iota_vec(1500);
    int st = 0;
    const auto a = bisect(p, seg, 7, &st);
    const auto b = bisect(p, seg, 7, &st);
    EXPECT_EQ(a, b);
}

TEST_F(NestedDissection, CompleteGraphIsAllSeparator) {
    std::vector<std::pair<int, int>> edges;
    for (int a = 0; a < 30; ++a)
        for (int b = a + 1; b < 30; ++b) edges.emplace_back(a, b);
    const pattern p = pattern_from_edges(30, edges);
    int st = -1;
    const auto labels = bisect(p, iota_vec(30), 3, &st);
    ASSERT_EQ(st, 0);
    for (std::int32_t l : labels) EXPECT_EQ(l, 2);
}

TEST(NestedDissectionThreshold, SmallSegmentsStayWhole) {
    EXPECT_EQ(ord_nd_threshold(0), 100);
    EXPECT_EQ(ord_nd_threshold(3231), 100);
    EXPECT_EQ(ord_nd_threshold(3232), 101);
    EXPECT_EQ(ord_nd_threshold(32000), 1000);
}

TEST_F(NestedDissection, SeparatorsComeLastAndCountsAreExact) {
    for (const pattern& p : {grid_pattern(60, 60), random_pattern(5000, 3.0, 21)}) {
        const ordering_result r = order_pattern(env(), p, 3, 1);
        ASSERT_EQ(r.status, 0);
        const int n = static_cast<int>(p.size());
        ASSERT_TRUE(is_permutation_of(r.perm, n));
        int marked = 0;
        bool seen = false;
        for (std::int32_t v : r.perm) {
            const bool sep = r.sepmark[static_cast<std::size_t>(v)] == 1;
            marked += sep;
            if (seen) {
                EXPECT_TRUE(sep) << "vertex " << v << " after a separator";
            }
            seen = seen || sep;
        }
        EXPECT_GT(marked, 0);
        // Dense rows only among the separators, the last class.
        std::vector<char> dense = dense_vertices(p);
        for (int v = 0; v < n; ++v) dense[static_cast<std::size_t>(v)] = dense[static_cast<std::size_t>(v)] && r.sepmark[static_cast<std::size_t>(v)] == 1;
        const elimination e = plain_elimination(p, r.perm, &dense);
        EXPECT_EQ(r.nnz, e.nnz);
        EXPECT_EQ(r.flops, e.flops);
        // The same seed repeats the order.
        const ordering_result again = order_pattern(env(), p, 3, 1);
        EXPECT_EQ(again.perm, r.perm);
    }
}

TEST_F(NestedDissection, SmallComponentsAreOrderedByMinimumFill) {
    // Sixty separate 9x9 grids: every component is below the threshold.
    std::vector<std::pair<int, int>> edges;
    for (int g = 0; g < 60; ++g)
        for (int r = 0; r < 9; ++r)
            for (int c = 0; c < 9; ++c) {
                const int v = g * 81 + r * 9 + c;
                if (c + 1 < 9) edges.emplace_back(v, v + 1);
                if (r + 1 < 9) edges.emplace_back(v, v + 9);
            }
    const pattern p = pattern_from_edges(60 * 81, edges);
    const ordering_result nd = order_pattern(env(), p, 3, 4);
    const ordering_result amf = order_pattern(env(), p, 2);
    ASSERT_EQ(nd.status, 0);
    EXPECT_EQ(nd.perm, amf.perm);
    EXPECT_EQ(nd.flops, amf.flops);
}

TEST_F(NestedDissection, DissectionCutsFillOnALargeGrid) {
    const pattern p = grid_pattern(80, 80);
    const ordering_result nd = order_pattern(env(), p, 3, 1);
    const ordering_result amd = order_pattern(env(), p, 1);
    ASSERT_EQ(nd.status, 0);
    ASSERT_EQ(amd.status, 0);
    // Nested dissection is the method of choice on grids: no worse than
    // minimum degree by more than a little in work.
    EXPECT_LT(nd.flops, amd.flops * 11 / 10);
}

}  // namespace
}  // namespace zelmo::test
