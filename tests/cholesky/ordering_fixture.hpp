// What the ordering and symbolic tests share: symmetric patterns held as
// plain adjacency sets, graphs in the orderings' own layout made from them,
// random and grid generators, and the plain symbolic elimination the
// orderings' counts and the symbolic structure are checked against.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cholesky/cholesky.hpp"
#include "cholesky/ordering/ordering.hpp"
#include "env/env.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {

// A symmetric pattern: the neighbours of every vertex, no self loops.
using pattern = std::vector<std::vector<int>>;

inline pattern pattern_from_edges(int n, const std::vector<std::pair<int, int>>& edges) {
    std::vector<std::set<int>> s(static_cast<std::size_t>(n));
    for (auto [a, b] : edges)
        if (a != b) {
            s[static_cast<std::size_t>(a)].insert(b);
            s[static_cast<std::size_t>(b)].insert(a);
        }
    pattern p(static_cast<std::size_t>(n));
    for (int v = 0; v < n; ++v) p[static_cast<std::size_t>(v)].assign(s[static_cast<std::size_t>(v)].begin(), s[static_cast<std::size_t>(v)].end());
    return p;
}

// Random graph with about avg_degree neighbours a vertex.
inline pattern random_pattern(int n, double avg_degree, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> pick(0, n - 1);
    std::vector<std::pair<int, int>> edges;
    const long m = static_cast<long>(n * avg_degree / 2);
    for (long e = 0; e < m; ++e) edges.emplace_back(pick(gen), pick(gen));
    return pattern_from_edges(n, edges);
}

// The rows x cols grid, 5-point stencil.
inline pattern grid_pattern(int rows, int cols) {
    std::vector<std::pair<int, int>> edges;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const int v = r * cols + c;
            if (c + 1 < cols) edges.emplace_back(v, v + 1);
            if (r + 1 < rows) edges.emplace_back(v, v + cols);
        }
    return pattern_from_edges(rows * cols, edges);
}

// The orderings' graph: degree and one list a vertex from the environment's
// allocator, consumed by an ordering and freed by ord_free_graph.
struct graph_holder {
    zlmenv* env;
    ord_graph g{};
    graph_holder(zlmenv* e, const pattern& p) : env(e) {
        const int n = static_cast<int>(p.size());
        g.n = n;
        g.degree = static_cast<std::int32_t*>(mem_env_calloc(env, static_cast<std::uint64_t>(n) + 1, sizeof(std::int32_t)));
        g.adjacency = static_cast<std::int32_t**>(mem_env_calloc(env, n > 0 ? n : 1, sizeof(std::int32_t*)));
        g.weight = mem_env_alloc_array<std::int32_t>(env, n > 0 ? n : 1);
        g.weight_owned = 1;
        for (int v = 0; v < n; ++v) {
            const auto& nb = p[static_cast<std::size_t>(v)];
            g.weight[v] = 1;
            g.degree[v] = static_cast<std::int32_t>(nb.size());
            g.twice_nnz += static_cast<double>(nb.size());
            if (!nb.empty()) {
                EXPECT_EQ(ord_store_adjacency(env, &g.adjacency[v], nb.data(), g.degree[v]), 0);
            }
        }
    }
    ~graph_holder() { ord_free_graph(env, &g); }
    graph_holder(const graph_holder&) = delete;
    graph_holder& operator=(const graph_holder&) = delete;
};

inline bool is_permutation_of(const std::vector<std::int32_t>& perm, int n) {
    if (static_cast<int>(perm.size()) < n) return false;
    std::vector<char> seen(static_cast<std::size_t>(n), 0);
    for (int k = 0; k < n; ++k) {
        const int v = perm[static_cast<std::size_t>(k)];
        if (v < 0 || v >= n || seen[static_cast<std::size_t>(v)]) return false;
        seen[static_cast<std::size_t>(v)] = 1;
    }
    return true;
}

// Plain symbolic elimination of the pattern in the order perm (position ->
// vertex): for every position the positions below the diagonal of its
// column of L, ascending. Vertices with skip set are left out altogether
// (their columns and their rows), as the orderings leave out dense rows.
struct elimination {
    std::vector<std::vector<int>> below;
    std::int64_t nnz = 0;
    std::int64_t flops = 0;
};

inline elimination plain_elimination(const pattern& p, const std::vector<std::int32_t>& perm,
                                     const std::vector<char>* skip = nullptr) {
    const int n = static_cast<int>(p.size());
    std::vector<int> iperm(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) iperm[static_cast<std::size_t>(perm[static_cast<std::size_t>(k)])] = k;
    auto skipped = [&](int v) { return skip != nullptr && (*skip)[static_cast<std::size_t>(v)]; };
    elimination e;
    e.below.assign(static_cast<std::size_t>(n), {});
    for (int k = 0; k < n; ++k) {
        const int v = perm[static_cast<std::size_t>(k)];
        if (skipped(v)) continue;
        for (int u : p[static_cast<std::size_t>(v)])
            if (!skipped(u) && iperm[static_cast<std::size_t>(u)] > k) e.below[static_cast<std::size_t>(k)].push_back(iperm[static_cast<std::size_t>(u)]);
    }
    for (int k = 0; k < n; ++k) {
        auto& s = e.below[static_cast<std::size_t>(k)];
        std::sort(s.begin(), s.end());
        s.erase(std::unique(s.begin(), s.end()), s.end());
        if (skipped(perm[static_cast<std::size_t>(k)])) continue;
        const std::int64_t cc = static_cast<std::int64_t>(s.size()) + 1;
        e.nnz += cc;
        e.flops += cc * cc;
        if (s.size() > 1) {
            auto& parent = e.below[static_cast<std::size_t>(s[0])];
            parent.insert(parent.end(), s.begin() + 1, s.end());
        }
    }
    return e;
}

// The vertices the orderings treat as dense rows: degree above 20 times
// the integer average degree.
inline std::vector<char> dense_vertices(const pattern& p) {
    const int n = static_cast<int>(p.size());
    std::vector<char> dense(static_cast<std::size_t>(n), 0);
    if (n == 0) return dense;
    std::int64_t sum = 0;
    for (const auto& nb : p) sum += static_cast<std::int64_t>(nb.size());
    const std::int64_t avg = sum / n;
    for (int v = 0; v < n; ++v) dense[static_cast<std::size_t>(v)] = static_cast<std::int64_t>(p[static_cast<std::size_t>(v)].size()) > 20 * avg;
    return dense;
}

// Runs ord_compute_ordering on the pattern.
struct ordering_result {
    int status = -1;
    std::vector<std::int32_t> perm;
    std::vector<std::int32_t> sepmark;
    std::int64_t nnz = -1;
    std::int64_t flops = -1;
};

inline ordering_result order_pattern(zlmenv* env, const pattern& p, int method, std::uint32_t seed = 0,
                                     int skip_dense = 0, const std::vector<std::int32_t>* classes = nullptr) {
    graph_holder h(env, p);
    ordering_result r;
    const int n = static_cast<int>(p.size());
    r.perm.assign(static_cast<std::size_t>(std::max(n, 1)), -1);
    r.sepmark.assign(static_cast<std::size_t>(std::max(n, 1)), 0);
    if (classes != nullptr) std::copy(classes->begin(), classes->end(), r.sepmark.begin());
    r.status = ord_compute_ordering(env, n, h.g.degree, h.g.adjacency, h.g.weight, method, r.sepmark.data(), seed,
                                    r.perm.data(), &r.nnz, &r.flops, nullptr, skip_dense);
    r.perm.resize(static_cast<std::size_t>(n));
    return r;
}

// A small LP given by columns, each its (row, value) entries, copied into
// a problem with objective 1 everywhere.
struct chol_test_lp {
    std::vector<std::vector<std::pair<int, double>>> cols;
    std::vector<double> lb, ub;
    std::vector<char> sense;
    std::vector<double> rhs;
};

inline void load_lp(ZLMENVptr env, ZLMLPptr lp, const chol_test_lp& p) {
    const int n = static_cast<int>(p.cols.size());
    const int m = static_cast<int>(p.sense.size());
    std::vector<int> beg, cnt, ind;
    std::vector<double> val, obj(static_cast<std::size_t>(n), 1.0), rng(static_cast<std::size_t>(m), 0.0);
    for (const auto& c : p.cols) {
        beg.push_back(static_cast<int>(ind.size()));
        cnt.push_back(static_cast<int>(c.size()));
        for (auto [r, v] : c) {
            ind.push_back(r);
            val.push_back(v);
        }
    }
    ASSERT_EQ(ZLMcopylp(env, lp, n, m, ZLM_MIN, obj.data(), p.rhs.data(), p.sense.data(), beg.data(), cnt.data(),
                        ind.data(), val.data(), p.lb.data(), p.ub.data(), rng.data()),
              0);
}

// The results channel of env writes into *out only.
inline void capture_results(ZLMENVptr env, std::string* out) {
    ZLMCHANNELptr results = nullptr, warning = nullptr, error = nullptr, log = nullptr;
    ASSERT_EQ(ZLMgetchannels(env, &results, &warning, &error, &log), 0);
    ZLMdisconnectchannel(env, results);
    ASSERT_EQ(ZLMaddfuncdest(env, results, out,
                             [](void* h, const char* text) { *static_cast<std::string*>(h) += text; }),
              0);
}

// An open environment with the barrier display off.
class OrderingTest : public ::testing::Test {
protected:
    void SetUp() override {
        int st = 0;
        env_ = ZLMopenZELMO(&st);
        ASSERT_EQ(st, 0);
        ZLMsetintparam(env_, ZLM_PARAM_BARDISPLAY, 0);
    }
    void TearDown() override { ZLMcloseZELMO(&env_); }
    zlmenv* env() { return reinterpret_cast<zlmenv*>(env_); }
    ZLMENVptr env_ = nullptr;
};

}  // namespace zelmo::test
