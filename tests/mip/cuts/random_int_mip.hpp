// Small random pure-integer MIPs for the tests of what the search learns
// from node proofs: every feasible point by enumeration.
#pragma once

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zelmo/zelmo.h"

namespace zelmo::miptest {

// min c x over integers in [0, u_j] with rows a x <= b, a x >= b and one
// equation, built to leave many node relaxations infeasible.
struct random_mip {
    int n = 0, m = 0;
    std::vector<double> c, a, b, u;
    std::vector<char> sense;

    void build(ZLMENVptr env, ZLMLPptr lp) const {
        std::vector<double> lb(n, 0.0);
        std::string types;
        for (int j = 0; j < n; ++j) types.push_back(u[j] == 1 ? 'B' : 'I');
        ASSERT_EQ(ZLMnewcols(env, lp, n, c.data(), lb.data(), u.data(), types.c_str(), nullptr), 0);
        std::vector<int> ind(n);
        for (int j = 0; j < n; ++j) ind[j] = j;
        for (int i = 0; i < m; ++i) {
            const int beg = 0;
            ASSERT_EQ(ZLMaddrows(env, lp, 0, 1, n, &b[i], &sense[i], &beg, ind.data(), &a[i * n], nullptr, nullptr),
                      0);
        }
    }
    bool feasible(const std::vector<double>& x) const {
        for (int i = 0; i < m; ++i) {
            double s = 0;
            for (int j = 0; j < n; ++j) s += a[i * n + j] * x[j];
            const bool ok = sense[i] == 'L' ? s <= b[i] + 1e-9 : sense[i] == 'G' ? s >= b[i] - 1e-9
                                                                                : std::fabs(s - b[i]) <= 1e-9;
            if (!ok) return false;
        }
        return true;
    }
    double value(const std::vector<double>& x) const {
        double v = 0;
        for (int j = 0; j < n; ++j) v += c[j] * x[j];
        return v;
    }
    // Every feasible point, by enumeration.
    std::vector<std::vector<double>> points() const {
        std::vector<std::vector<double>> out;
        std::vector<double> x(n, 0.0);
        for (;;) {
            if (feasible(x)) out.push_back(x);
            int j = 0;
            while (j < n && x[j] == u[j]) x[j++] = 0;
            if (j == n) return out;
            x[j] += 1;
        }
    }
};

inline random_mip make_mip(std::mt19937& rng) {
    std::uniform_int_distribution<int> coef(-6, 9), cost(-4, 8), size(5, 8), ub(1, 3);
    random_mip p;
    p.n = size(rng);
    p.m = size(rng) - 2;
    for (int j = 0; j < p.n; ++j) {
        p.c.push_back(cost(rng));
        p.u.push_back(ub(rng));
    }
    for (int k = 0; k < p.n * p.m; ++k) p.a.push_back(coef(rng));
    for (int i = 0; i < p.m; ++i) {
        double s = 0;
        for (int j = 0; j < p.n; ++j) s += std::max(0.0, p.a[i * p.n + j]) * p.u[j];
        const char sense = i == 0 ? 'E' : (i % 3 == 1 ? 'G' : 'L');
        p.b.push_back(sense == 'G' ? std::floor(s * 0.25) : std::floor(s * 0.45) + (i % 3));
        p.sense.push_back(sense);
    }
    return p;
}

}  // namespace zelmo::miptest
