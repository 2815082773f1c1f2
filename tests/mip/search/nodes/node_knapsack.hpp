// A small tree for the node heuristics' tests: three knapsack rows over 30
// binaries, maximised. The trivial point is feasible, so the tree has an
// incumbent with values from its first node, improves on it several times,
// and prunes many of its nodes rather than dividing them.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "zelmo/zelmo.h"

namespace zelmo::miptest {

inline void build_node_knapsack(ZLMENVptr env, ZLMLPptr lp) {
    constexpr int n = 30, m = 3;
    std::vector<double> obj(n), lb(n, 0.0), ub(n, 1.0);
    std::vector<char> ctype(n, 'B');
    for (int j = 0; j < n; ++j) obj[j] = 20 + (j * 37) % 41;
    ASSERT_EQ(ZLMnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), ctype.data(), nullptr), 0);
    for (int i = 0; i < m; ++i) {
        std::vector<int> ind(n);
        std::vector<double> val(n);
        double total = 0;
        for (int j = 0; j < n; ++j) {
            ind[j] = j;
            val[j] = 10 + (j * (7 + 4 * i) + 3 * i) % 29;
            total += val[j];
        }
        const double rhs = std::floor(0.45 * total);
        const char sense = 'L';
        const int beg = 0;
        ASSERT_EQ(ZLMaddrows(env, lp, 0, 1, n, &rhs, &sense, &beg, ind.data(), val.data(), nullptr, nullptr), 0);
    }
    ASSERT_EQ(ZLMchgobjsen(env, lp, ZLM_MAX), 0);
}

}  // namespace zelmo::miptest
