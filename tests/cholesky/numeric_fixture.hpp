// A small supernodal factor for the numeric factorization's tests: a
// symmetric matrix held as a Q by columns, its elimination tree in
// postorder, the plain symbolic structure with fundamental supernodes, and
// the check that L·D·L' rebuilt from chol_get_column gives the matrix back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "cholesky/cholesky.hpp"
#include "cholesky/numeric.hpp"
#include "env/env.hpp"
#include "qp/qp.hpp"
#include "runtime/memory.hpp"

namespace zelmo::test {

// A symmetric matrix by full columns (both triangles), every column
// holding at least its diagonal.
struct sym_matrix {
    int n = 0;
    std::vector<std::map<int, double>> cols;
    explicit sym_matrix(int order) : n(order), cols(order) {
        for (int j = 0; j < n; ++j) cols[j][j] = 0.0;
    }
    void add(int i, int j, double v) {
        cols[j][i] += v;
        if (i != j) cols[i][j] += v;
    }
};

// The Q view of a sym_matrix that qp_chol_q_column reads.
struct q_view {
    q_matrix q{};
    std::vector<std::int64_t> beg;
    std::vector<std::int32_t> cnt, ind, list, pos;
    std::vector<double> val;
    explicit q_view(const sym_matrix& a) {
        for (int j = 0; j < a.n; ++j) {
            beg.push_back(static_cast<std::int64_t>(ind.size()));
            for (const auto& [i, v] : a.cols[j]) {
                ind.push_back(i);
                val.push_back(v);
            }
            cnt.push_back(static_cast<std::int32_t>(a.cols[j].size()));
            list.push_back(j);
            pos.push_back(j);
        }
        q.ncols = a.n;
        q.beg = beg.data();
        q.cnt = cnt.data();
        q.ind = ind.data();
        q.val = val.data();
        q.nnz_cols = a.n;
        q.col_list = list.data();
        q.col_pos = pos.data();
    }
};

// Orders a by a postorder of its elimination tree and fills a fresh factor
// with the plain symbolic structure; widest limits the supernode width
// (0: none). The factor is made for `threads` threads.
inline int fixture_factor(zlmenv* env, const sym_matrix& a, int threads, cholesky_factor** out,
                          int widest = 0) {
    const int n = a.n;
    // Elimination tree in the natural order (Liu's ancestor walk).
    std::vector<int> parent(n, -1), anc(n, -1);
    for (int k = 0; k < n; ++k)
        for (const auto& e : a.cols[k]) {
            int i = e.first;
            if (i >= k) break;
            while (i != -1 && i != k) {
                const int next = anc[i];
                anc[i] = k;
                if (next == -1) parent[i] = k;
                i = next;
            }
        }
    std::vector<std::vector<int>> kids(n);
    std::vector<int> roots;
    for (int j = 0; j < n; ++j) (parent[j] < 0 ? roots : kids[parent[j]]).push_back(j);
    std::vector<int> perm;
    for (int r : roots) {
        // Iterative postorder.
        std::vector<std::pair<int, std::size_t>> st{{r, 0}};
        while (!st.empty()) {
            auto& [v, next] = st.back();
            if (next < kids[v].size()) {
                const int c = kids[v][next++];
                st.push_back({c, 0});
            } else {
                perm.push_back(v);
                st.pop_back();
            }
        }
    }
    std::vector<int> iperm(n);
    for (int k = 0; k < n; ++k) iperm[perm[k]] = k;
    // Structure of each column of L (positions below it), merged upwards.
    std::vector<std::vector<int>> below(n);
    std::vector<int> up(n, -1);
    for (int j = 0; j < n; ++j) {
        // Children's rows arrived in below[j] before its turn.
        std::vector<int>& s = below[j];
        for (const auto& e : a.cols[perm[j]])
            if (iperm[e.first] > j) s.push_back(iperm[e.first]);
        std::sort(s.begin(), s.end());
        s.erase(std::unique(s.begin(), s.end()), s.end());
        up[j] = s.empty() ? -1 : s[0];
        if (up[j] >= 0) below[up[j]].insert(below[up[j]].end(), s.begin() + 1, s.end());
    }
    int st = chol_create_factor(env, out, n, n, 0, threads);
    if (st != 0) return st;
    cholesky_factor* f = *out;
    std::int64_t nnz = 0;
    double flops = 0.0;
    f->col_start[0] = 0;
    for (int s = 0; s < n;) {
        int e = s;
        while (e + 1 < n && up[e] == e + 1 && below[e].size() == below[e + 1].size() + 1 &&
               (widest == 0 || e + 1 - s + 1 <= widest))
            ++e;
        const int w = e - s + 1;
        const std::int64_t r = w + static_cast<std::int64_t>(below[e].size());
        auto* list = static_cast<std::int32_t*>(mem_alloc(env_allocator(env), sizeof(std::int32_t) * r));
        for (int i = 0; i < w; ++i) list[i] = s + i;
        for (std::size_t t = 0; t < below[e].size(); ++t) list[w + t] = below[e][t];
        f->col_rows[s] = list;
        for (int j = s; j <= e; ++j) {
            f->snode[j] = j == s ? e : s;
            f->col_count[j] = static_cast<std::int32_t>(r - (j - s));
            f->col_start[j + 1] = f->col_start[j] + f->col_count[j];
            nnz += f->col_count[j];
            flops += static_cast<double>(f->col_count[j]) * f->col_count[j];
        }
        s = e + 1;
    }
    f->nnz = nnz;
    f->flops = flops;
    for (int k = 0; k < n; ++k) {
        f->perm[k] = perm[k];
        f->iperm[k] = iperm[k];
    }
    f->out_of_core = 0;
    f->values = static_cast<double*>(mem_alloc_aligned(env_allocator(env), 32, sizeof(double) * (nnz > 0 ? nnz : 1)));
    return f->values != nullptr ? 0 : ZLMERR_NO_MEMORY;
}

// Largest relative difference, over the columns whose pivot was kept,
// between L·D·L' and the permuted matrix; dropped counts the others.
inline double fixture_residual(const sym_matrix& a, const cholesky_factor* f, int* dropped = nullptr) {
    const int n = f->n;
    std::vector<double> m(static_cast<std::size_t>(n) * n, 0.0), ldl(m.size(), 0.0);
    for (int j = 0; j < n; ++j)
        for (const auto& [i, v] : a.cols[j]) m[static_cast<std::size_t>(f->iperm[i]) * n + f->iperm[j]] = v;
    std::vector<std::int32_t> rows(n);
    std::vector<double> vals(n);
    std::vector<char> kept(n);
    double scale = 0.0;
    for (double v : m) scale = std::max(scale, std::fabs(v));
    for (int k = 0; k < n; ++k) {
        int cnt = 0;
        chol_get_column(f->numeric, k, &cnt, rows.data(), vals.data(), clk_dummy_counter());
        EXPECT_EQ(rows[0], k);
        const double d = vals[0];
        kept[k] = d != 0.0;
        vals[0] = 1.0;
        for (int x = 0; x < cnt; ++x)
            for (int y = 0; y <= x; ++y)
                ldl[static_cast<std::size_t>(rows[x]) * n + rows[y]] += vals[x] * d * vals[y];
    }
    double worst = 0.0;
    int drops = 0;
    for (int j = 0; j < n; ++j) {
        if (!kept[j]) {
            ++drops;
            continue;
        }
        for (int i = j; i < n; ++i) {
            const double want = m[static_cast<std::size_t>(i) * n + j];
            const double got = ldl[static_cast<std::size_t>(i) * n + j];
            worst = std::max(worst, std::fabs(got - want) / (scale > 0 ? scale : 1.0));
        }
    }
    if (dropped != nullptr) *dropped = drops;
    return worst;
}

}  // namespace zelmo::test
