// The partition refinement and the automorphism search against brute
// force: on small random coloured graphs the product of the base orbit
// lengths is the number of colour-preserving automorphisms, and every
// stored generator is one. A fault in the splitting, the undo or the leaf
// comparison shows as a wrong count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "env/env.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "symmetry/sym_search.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// Small coloured graphs are put through the symmetry search and the resulting group is compared
// with independent knowledge of it. A small_graph is turned into the library's graph record by
// graph_holder; search then refines the initial colouring, runs the search and copies out the
// group order, generators and counters before freeing it. The order is checked against enumeration
// of all permutations on tiny random graphs and against known values on larger ones, while
// is_automorphism replays generators on the edge list. The fixture opens one environment per test,
// which all searches of that test share.
class SymSearch : public ::testing::Test {
protected:
    void SetUp() override {
        int status = 0;
        env_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
    }
    void TearDown() override { ZLMcloseZELMO(&env_); }
    zlmenv* env() const { return reinterpret_cast<zlmenv*>(env_); }
    ZLMENVptr env_ = nullptr;
};

// A test graph as plain data: key[v] is the colour of vertex v, and each undirected edge is listed
// once. There must be at least one vertex, because graph_holder takes the maximum of the keys.
struct small_graph {
    std::int64_t nv;
    std::vector<std::int64_t> key;
    std::vector<std::pair<std::int64_t, std::int64_t>> edges;
};

// A graph record over the test's arrays (begin and adjacency in one block
// as the builder makes them).
struct graph_holder {
    // This record points into block and key below, so a copy of the holder would still refer to
    // the original's arrays; keep the holder in place while the search uses it.
    sym_graph g{};
    std::vector<std::int64_t> block, key;
    explicit graph_holder(const small_graph& s) {
        const std::int64_t nv = s.nv, ne = static_cast<std::int64_t>(s.edges.size());
        // The block has room for nv + 1 offsets followed by two entries per edge, one for each
        // end. For edges 0-2 and 1-2 on three vertices that is 4 + 4 entries.
        block.assign(static_cast<std::size_t>(nv + 1 + 2 * ne), 0);
        std::int64_t* beg = block.data();
        for (auto [u, v] : s.edges) {
            // Degrees are counted one slot ahead, so the running sum below turns them into start
            // offsets. In the same example the offsets become 0, 1, 2, 4.
            ++beg[u + 1];
            ++beg[v + 1];
        }
        for (std::int64_t v = 0; v < nv; ++v) beg[v + 1] += beg[v];
        // A separate cursor per vertex advances during filling, leaving the offsets themselves
        // intact. The example's adjacency comes out as 2, 2, 0, 1.
        std::vector<std::int64_t> fill(beg, beg + nv);
        std::int64_t* adj = beg + nv + 1;
        for (auto [u, v] : s.edges) {
            adj[fill[u]++] = v;
            adj[fill[v]++] = u;
        }
        key = s.key;
        g.nv = nv;
        g.ne = ne;
        g.begin = beg;
        g.adj = adj;
        g.key = key.data();
        // The bound is exclusive, one above the largest colour in use.
        g.key_bound = *std::max_element(key.begin(), key.end()) + 1;
        // Every vertex is counted as a column and none as another kind, so colours alone separate
        // the vertices at the start.
        g.ncols = static_cast<std::int32_t>(nv);
        g.nother = 0;
    }
};

// Counts the vertex permutations that keep both colours and adjacency by trying all n! of them,
// which is at most 5040 for the random graphs of up to 7 vertices.
std::int64_t brute_force_count(const small_graph& s) {
    const auto n = static_cast<std::size_t>(s.nv);
    std::vector<std::vector<int>> a(n, std::vector<int>(n, 0));
    for (auto [u, v] : s.edges) {
        ++a[u][v];
        ++a[v][u];
    }
    std::vector<int> p(n);
    // Enumeration has to begin at the sorted order, since next_permutation stops after the last
    // one and would miss any arrangement before its starting point.
    std::iota(p.begin(), p.end(), 0);
    std::int64_t count = 0;
    do {
        bool ok = true;
        for (std::size_t u = 0; u < n && ok; ++u) {
            ok = s.key[u] == s.key[p[u]];
            for (std::size_t v = 0; v < n && ok; ++v) ok = a[u][v] == a[p[u]][p[v]];
        }
        if (ok) ++count;
    } while (std::next_permutation(p.begin(), p.end()));
    return count;
}

struct search_result {
    // The order starts at 1 as an empty product, the right value for a graph with only the
    // identity. The status starts at -1 so that a search that could not be created fails the
    // caller's check for 0.
    std::int64_t order = 1;
    std::vector<std::vector<std::int64_t>> gens;
    int status = -1;
    std::int64_t short_tests = 0, short_autos = 0, leaf_calls = 0;
};

search_result search(zlmenv* env, const small_graph& s) {
    graph_holder h(s);
    search_result r;
    int status = 0;
    sym_search* ss = sym_search_new(env, &h.g, nullptr, 0, 1, &status);
    if (ss == nullptr) return r;
    // The starting partition comes from the colours and must be refined before the run, which
    // works from it.
    sym_refine_initial(ss, h.g.key, clk_current(env));
    r.status = sym_search_run(env, ss, nullptr, kCountInfinite);
    // The group order is the product of the orbit lengths along the base, each taken with the
    // earlier base points held fixed. A cycle of 6 gives 6 for the first point and 2 for the next,
    // 12 in all. Levels without a positive length are left out of the product.
    for (std::int64_t lv = 0; lv < ss->base_len; ++lv)
        if (ss->base_orbit_len[lv] > 0) r.order *= ss->base_orbit_len[lv];
    // Generators start at slot 1, so leaf_count is one more than their number. They are copied
    // because the search that owns them is freed below.
    for (std::int32_t k = 1; k < ss->leaf_count; ++k) r.gens.emplace_back(ss->gens[k], ss->gens[k] + ss->gen_len[k]);
    r.short_tests = ss->stats[kSymStatShortTests];
    r.short_autos = ss->stats[kSymStatShortAutos];
    r.leaf_calls = ss->stats[kSymStatLeafCalls];
    sym_search_free(env, &ss);
    return r;
}

// Rebuilds the permutation from its cycles and tests it against colours and adjacency. Vertices
// missing from the list stay fixed.
bool is_automorphism(const small_graph& s, const std::vector<std::int64_t>& cyc) {
    const auto n = static_cast<std::size_t>(s.nv);
    std::vector<std::int64_t> p(n);
    std::iota(p.begin(), p.end(), 0);
    for (std::size_t i = 0; i < cyc.size();) {
        std::size_t k = i + 1;
        // A cycle ends where its first vertex appears again: 0 1 0 sends 0 to 1 and, after the
        // loop, 1 back to 0, then i moves to 3. The closing entry is required, as the loop has no
        // other stop.
        while (cyc[k] != cyc[i]) {
            p[static_cast<std::size_t>(cyc[k - 1])] = cyc[k];
            ++k;
        }
        p[static_cast<std::size_t>(cyc[k - 1])] = cyc[i];
        i = k + 1;
    }
    std::vector<std::vector<int>> a(n, std::vector<int>(n, 0));
    for (auto [u, v] : s.edges) {
        ++a[u][v];
        ++a[v][u];
    }
    for (std::size_t u = 0; u < n; ++u) {
        if (s.key[u] != s.key[p[u]]) return false;
        for (std::size_t v = 0; v < n; ++v)
            if (a[u][v] != a[p[u]][p[v]]) return false;
    }
    return true;
}

TEST_F(SymSearch, GroupOrderMatchesBruteForceOnRandomColouredGraphs) {
    // The fixed seed makes every run see the same 300 graphs, so a reported trial number can be
    // reproduced.
    std::mt19937 rng(20261230);
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE(trial);
        small_graph s;
        s.nv = 3 + static_cast<std::int64_t>(rng() % 5);  // 3 .. 7 vertices
        const int colours = 1 + static_cast<int>(rng() % 3);
        for (std::int64_t v = 0; v < s.nv; ++v) s.key.push_back(static_cast<std::int64_t>(rng() % colours));
        const int density = 20 + static_cast<int>(rng() % 60);
        for (std::int64_t u = 0; u < s.nv; ++u)
            for (std::int64_t v = u + 1; v < s.nv; ++v)
                if (static_cast<int>(rng() % 100) < density) s.edges.push_back({u, v});
        // A sparse draw can leave no edges at all; this gives every graph at least one, and
        // vertices 0 and 1 always exist because nv is at least 3.
        if (s.edges.empty()) s.edges.push_back({0, 1});
        const search_result r = search(env(), s);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.order, brute_force_count(s));
        // On a mismatch the colours and edges are printed, so the failing graph can be rebuilt as
        // a fixed case.
        if (r.order != brute_force_count(s)) {
            for (auto k : s.key) printf("%lld ", (long long)k);
            printf("| ");
            for (auto [u, v] : s.edges) printf("%lld-%lld ", (long long)u, (long long)v);
            printf("\n");
        }
        for (const auto& g : r.gens) EXPECT_TRUE(is_automorphism(s, g));
    }
}

TEST_F(SymSearch, KnownGraphs) {
    struct graph_case {
        const char* name;
        small_graph g;
        std::int64_t order;
    };
    auto cycle = [](std::int64_t n) {
        small_graph s{n, std::vector<std::int64_t>(static_cast<std::size_t>(n), 0), {}};
        // The closing edge comes from the modulo. A cycle needs n of at least 3, since n = 2 would
        // list the same edge twice.
        for (std::int64_t v = 0; v < n; ++v) s.edges.push_back({v, (v + 1) % n});
        return s;
    };
    auto complete = [](std::int64_t n) {
        small_graph s{n, std::vector<std::int64_t>(static_cast<std::size_t>(n), 0), {}};
        for (std::int64_t u = 0; u < n; ++u)
            for (std::int64_t v = u + 1; v < n; ++v) s.edges.push_back({u, v});
        return s;
    };
    auto petersen = [] {
        small_graph s{10, std::vector<std::int64_t>(10, 0), {}};
        // Each step adds an edge of the outer pentagon, a spoke, and an inner edge that skips one
        // vertex. For v = 4 these are 4-0, 4-9 and 9-6, and the five steps give 15 edges.
        for (std::int64_t v = 0; v < 5; ++v) {
            s.edges.push_back({v, (v + 1) % 5});
            s.edges.push_back({v, v + 5});
            s.edges.push_back({v + 5, (v + 2) % 5 + 5});
        }
        return s;
    };
    auto cube = [] {
        small_graph s{8, std::vector<std::int64_t>(8, 0), {}};
        for (std::int64_t v = 0; v < 8; ++v)
            for (int b = 0; b < 3; ++b)
                if ((v >> b & 1) == 0) s.edges.push_back({v, v | (1 << b)});
        return s;
    };
    auto grid = [](std::int64_t k) {  // k x k rook's graph: order 2 (k!)^2
        small_graph s{k * k, std::vector<std::int64_t>(static_cast<std::size_t>(k * k), 0), {}};
        for (std::int64_t a = 0; a < k * k; ++a)
            for (std::int64_t b = a + 1; b < k * k; ++b)
                if (a / k == b / k || a % k == b % k) s.edges.push_back({a, b});
        return s;
    };
    // Orders are written out because enumeration is out of reach for the 16 vertices of the rook's
    // graph. The last two cases are the same path shape: three different colours leave only the
    // identity, while equal colours on the two ends allow their swap.
    const graph_case cases[] = {
        {"Petersen graph", petersen(), 120},
        {"cube", cube(), 48},
        {"rook's graph 4 x 4", grid(4), 2 * 24 * 24},
        {"cycle of 6: dihedral group", cycle(6), 12},
        {"complete graph on 6", complete(6), 720},
        {"discrete colours", {3, {0, 1, 2}, {{0, 1}, {1, 2}}}, 1},
        {"two interchangeable leaves", {3, {0, 0, 1}, {{0, 2}, {1, 2}}}, 2},
    };
    for (const graph_case& c : cases) {
        SCOPED_TRACE(c.name);
        const search_result r = search(env(), c.g);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.order, c.order);
    }
}

// Interchangeable branches of a hub: with the first leaf's order put back
// before each candidate, the swap of two branches is visible right after
// individualising a candidate, so the shortcut takes every generator
// without descending to a leaf, and each one is a plain exchange.
TEST_F(SymSearch, TheShortcutTakesVisibleExchanges) {
    constexpr std::int64_t kBranches = 5;
    // Vertex 0 the hub; branch b is the path 1 + 2b, 2 + 2b.
    small_graph s{1 + 2 * kBranches, std::vector<std::int64_t>(1 + 2 * kBranches, 0), {}};
    // The hub gets a colour of its own, so the search begins with it already apart from the ten
    // branch vertices.
    s.key[0] = 1;
    for (std::int64_t b = 0; b < kBranches; ++b) {
        s.edges.push_back({0, 1 + 2 * b});
        s.edges.push_back({1 + 2 * b, 2 + 2 * b});
    }
    const search_result r = search(env(), s);
    EXPECT_EQ(r.status, 0);
    // Five branches can be arranged in 5! = 120 ways, and nothing else in the graph can move.
    EXPECT_EQ(r.order, 120);
    ASSERT_FALSE(r.gens.empty());
    // As many shortcut successes as generators means that none was found by a full descent. The
    // check above rules out a trivial match of zero with zero.
    EXPECT_EQ(r.short_autos, static_cast<std::int64_t>(r.gens.size()));
    EXPECT_GE(r.short_tests, r.short_autos);
    EXPECT_EQ(r.leaf_calls, 1);  // the first leaf only
    for (const auto& g : r.gens) {
        // Exchanging two branches moves both of their vertices, so the first two branches would
        // give 1 3 1 2 4 2, which is six entries.
        EXPECT_TRUE(is_automorphism(s, g));
        // Two cycles of length two, each written x y x.
        EXPECT_EQ(g.size(), 6u);
    }
    // Two interchangeable leaves: the one generator (0 1), as 0 1 0.
    const search_result two = search(env(), {3, {0, 0, 1}, {{0, 2}, {1, 2}}});
    ASSERT_EQ(two.gens.size(), 1u);
    EXPECT_EQ(two.gens[0], (std::vector<std::int64_t>{0, 1, 0}));
}

}  // namespace
}  // namespace zelmo
