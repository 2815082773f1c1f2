// Random LPs that x = 0 satisfies (bench/random_feasible_lp.c makes the
// same ones by seed): 60 to 100 rows, some free and one-sided columns, a
// third of the entries scaled by 10^-3..10^3. The model is kept beside the
// loaded problem so that answers can be checked on it independently.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "zelmo/zelmo.h"

namespace random_feasible {

struct lcg {
    std::uint64_t s;
    double next() {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>((s >> 11) & ((1ULL << 53) - 1)) / static_cast<double>(1ULL << 53);
    }
};

// The model of a seed, kept for the checks as well as loaded.
struct random_lp {
    int m = 0, n = 0;
    std::vector<double> obj, lb, ub, rhs;
    std::vector<char> sense;
    std::vector<std::vector<std::pair<int, double>>> rows;
};

inline random_lp generate(int seed) {
    random_lp r;
    lcg g{static_cast<std::uint64_t>(seed) * 7919ULL + 13};
    const int m = 60 + static_cast<int>(g.next() * 40), n = m + static_cast<int>(g.next() * 80);
    r.m = m;
    r.n = n;
    r.obj.resize(n), r.lb.resize(n), r.ub.resize(n), r.rhs.resize(m), r.sense.resize(m), r.rows.resize(m);
    for (int j = 0; j < n; ++j) {
        r.obj[j] = std::floor(g.next() * 21) - 10;
        const double t = g.next();
        r.lb[j] = t < 0.2 ? -1e20 : t < 0.6 ? 0 : -std::floor(g.next() * 5);
        r.ub[j] = g.next() < 0.3 ? 1e20 : std::floor(g.next() * 10);
    }
    const double scale = std::pow(10, std::floor(g.next() * 7) - 3);
    for (int i = 0; i < m; ++i) {
        for (int j = 0; j < n; ++j)
            if (g.next() < 0.08) {
                double v = (std::floor(g.next() * 19) - 9) * (g.next() < 0.3 ? scale : 1);
                r.rows[i].emplace_back(j, v == 0 ? 1 : v);
            }
        const double t = g.next();
        r.sense[i] = t < 0.5 ? 'L' : t < 0.8 ? 'G' : 'E';
        r.rhs[i] = r.sense[i] == 'L' ? std::floor(g.next() * 10) : r.sense[i] == 'G' ? -std::floor(g.next() * 10) : 0;
    }
    return r;
}

inline ZLMLPptr load(ZLMENVptr env, const random_lp& r) {
    int st = 0;
    ZLMLPptr lp = ZLMcreateprob(env, &st, "random");
    ZLMnewcols(env, lp, r.n, r.obj.data(), r.lb.data(), r.ub.data(), nullptr, nullptr);
    std::vector<int> beg(r.m), ind;
    std::vector<double> val;
    for (int i = 0; i < r.m; ++i) {
        beg[i] = static_cast<int>(ind.size());
        for (const auto& [j, v] : r.rows[i]) ind.push_back(j), val.push_back(v);
    }
    ZLMaddrows(env, lp, 0, r.m, static_cast<int>(ind.size()), r.rhs.data(), r.sense.data(), beg.data(), ind.data(),
               val.data(), nullptr, nullptr);
    return lp;
}

inline ZLMLPptr make(ZLMENVptr env, int seed) { return load(env, generate(seed)); }

// An optimum checked on the model itself, from the returned x and duals:
// x within its bounds and the rows, every reduced cost c - A'pi of the sign
// its column's place allows (a column strictly inside its bounds has none),
// every row's dual of the sign its sense allows and zero on a slack row.
// Tolerances relative to the sizes the sums are made of: these optima
// reach 1e9.
inline void expect_optimal_on_model(const random_lp& r, const std::vector<double>& x, const std::vector<double>& pi) {
    constexpr double kFeas = 1e-6, kOpt = 1e-6;
    std::vector<double> d(r.obj), dsize(r.n);
    for (int j = 0; j < r.n; ++j) {
        dsize[j] = 1 + std::fabs(r.obj[j]);
        EXPECT_GE(x[j], r.lb[j] - kFeas * (1 + std::fabs(r.lb[j]))) << "column " << j;
        EXPECT_LE(x[j], r.ub[j] + kFeas * (1 + std::fabs(r.ub[j]))) << "column " << j;
    }
    for (int i = 0; i < r.m; ++i) {
        double ax = 0, size = std::fabs(r.rhs[i]);
        for (const auto& [j, v] : r.rows[i]) {
            ax += v * x[j];
            size += std::fabs(v * x[j]);
            d[j] -= v * pi[i];
            dsize[j] += std::fabs(v * pi[i]);
        }
        const double tol = kFeas * (1 + size);
        if (r.sense[i] != 'G') {
            EXPECT_LE(ax, r.rhs[i] + tol) << "row " << i;
        }
        if (r.sense[i] != 'L') {
            EXPECT_GE(ax, r.rhs[i] - tol) << "row " << i;
        }
        const double pitol = kOpt * (1 + std::fabs(pi[i]));
        if (r.sense[i] == 'L') {
            EXPECT_LE(pi[i], pitol) << "row " << i;
        }
        if (r.sense[i] == 'G') {
            EXPECT_GE(pi[i], -pitol) << "row " << i;
        }
        if (r.sense[i] != 'E' && std::fabs(ax - r.rhs[i]) > 1e3 * tol) {
            EXPECT_LE(std::fabs(pi[i]), pitol) << "row " << i;
        }
    }
    for (int j = 0; j < r.n; ++j) {
        const double tol = kOpt * dsize[j];
        const bool at_lb = r.lb[j] > -1e20 && x[j] <= r.lb[j] + kFeas * (1 + std::fabs(r.lb[j]));
        const bool at_ub = r.ub[j] < 1e20 && x[j] >= r.ub[j] - kFeas * (1 + std::fabs(r.ub[j]));
        if (!at_lb) {
            EXPECT_LE(d[j], tol) << "column " << j << " could decrease";
        }
        if (!at_ub) {
            EXPECT_GE(d[j], -tol) << "column " << j << " could increase";
        }
    }
}

}  // namespace random_feasible
