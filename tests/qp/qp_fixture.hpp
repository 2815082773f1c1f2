// What the quadratic-objective tests share: an environment with a quiet
// empty problem, a dense view of the stored Q, and a generator of convex
// QPs whose optimum is known because their KKT conditions were built
// backwards from it.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "env/env.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"
#include "common/lp_test_util.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::qptest {

using entry_map = std::map<std::pair<int, int>, double>;

// The stored entries (row, column) -> value, as held (scaled if scaled).
inline entry_map stored_entries(const zlmlp* lp) {
    entry_map m;
    const q_matrix* q = lp->q_obj != nullptr ? lp->q_obj->q : nullptr;
    if (q == nullptr) return m;
    for (int j = 0; j < q->ncols; ++j)
        for (std::int64_t k = q->beg[j]; k < q->beg[j] + q->cnt[j]; ++k) m[{q->ind[k], j}] = q->val[k];
    return m;
}

// An environment with the simplex display off and an empty problem.
class qp_test : public lptest::env_lp_test {
protected:
    zlmenv* e() const { return reinterpret_cast<zlmenv*>(env_); }
    zlmlp* p() const { return reinterpret_cast<zlmlp*>(lp_); }
    // n free-ish columns [-10, 10], no rows.
    void columns(int n) {
        std::vector<double> lb(n, -10), ub(n, 10);
        ASSERT_EQ(ZLMnewcols(env_, lp_, n, nullptr, lb.data(), ub.data(), nullptr, nullptr), 0);
    }
    // Q from a dense symmetric matrix, by columns.
    int copy_dense(const std::vector<std::vector<double>>& q) {
        const int n = static_cast<int>(q.size());
        std::vector<std::int64_t> beg(n);
        std::vector<int> cnt(n), ind;
        std::vector<double> val;
        for (int j = 0; j < n; ++j) {
            beg[j] = static_cast<std::int64_t>(ind.size());
            for (int i = 0; i < n; ++i)
                if (q[i][j] != 0) {
                    ind.push_back(i);
                    val.push_back(q[i][j]);
                }
            cnt[j] = static_cast<int>(ind.size() - beg[j]);
        }
        return qp_copy_quad(e(), p(), beg.data(), cnt.data(), ind.data(), val.data());
    }
};

// A convex QP with a known optimum (x, pi, d): built from the KKT
// conditions backwards. Columns sit at their lower bound (d > 0), at their
// upper bound (d < 0) or between (d = 0); rows are active with a multiplier
// of the sign their sense asks, or slack with multiplier 0. Multipliers are
// held as the KKT problem holds them: times the objective sense.
struct known_qp {
    int n = 0, m = 0, sense = 1;
    std::vector<std::vector<double>> a, q;  // a[i][j], q[i][j]
    std::vector<double> c, b, rng, lb, ub, x, pi, d;
    std::vector<char> rsense;

    known_qp(unsigned seed, int sense_in) : sense(sense_in) {
        std::mt19937 gen(seed);
        std::uniform_real_distribution<double> u(-2, 2);
        n = 6;
        m = 5;
        const char senses[] = {'L', 'G', 'E', 'R', 'L'};
        a.assign(m, std::vector<double>(n, 0));
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < n; ++j)
                if ((i + 2 * j + static_cast<int>(seed)) % 3 != 0) a[i][j] = std::round(u(gen) * 4) / 4;
        // Q = sense * (B'B + 0.5 I) with a sparse B, so it is convex for the
        // objective's sense.
        std::vector<std::vector<double>> bm(3, std::vector<double>(n, 0));
        for (auto& row : bm)
            for (int j = 0; j < n; ++j)
                if ((j + static_cast<int>(seed)) % 2 == 0 || j == 1) row[j] = std::round(u(gen) * 2) / 2;
        q.assign(n, std::vector<double>(n, 0));
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                double v = i == j ? 0.5 : 0.0;
                for (const auto& row : bm) v += row[i] * row[j];
                q[i][j] = sense * v;
            }
        lb.assign(n, -5);
        ub.assign(n, 5);
        x.assign(n, 0);
        d.assign(n, 0);
        for (int j = 0; j < n; ++j) {
            if (j % 3 == 0) {
                x[j] = lb[j];
                d[j] = 0.5 + j;
            } else if (j % 3 == 1) {
                x[j] = ub[j];
                d[j] = -1.0 - j;
            } else {
                x[j] = 0.25 * j - 1;
            }
        }
        rsense.assign(senses, senses + m);
        b.assign(m, 0);
        rng.assign(m, 0);
        pi.assign(m, 0);
        for (int i = 0; i < m; ++i) {
            double ax = 0;
            for (int j = 0; j < n; ++j) ax += a[i][j] * x[j];
            const bool active = i != 4;
            switch (rsense[i]) {
                case 'L':  // A x <= b: multiplier <= 0 when active
                    b[i] = active ? ax : ax + 3;
                    pi[i] = active ? -1.5 : 0;
                    break;
                case 'G':
                    b[i] = ax;
                    pi[i] = 2.0;
                    break;
                case 'E':
                    b[i] = ax;
                    pi[i] = -0.75;
                    break;
                default:  // 'R': active at its upper end b + r
                    rng[i] = 2.5;
                    b[i] = ax - rng[i];
                    pi[i] = -1.25;
                    break;
            }
        }
        // The dual row: -s (Qx)_j + sum_i a_ij pi_i + d_j = s c_j.
        c.assign(n, 0);
        for (int j = 0; j < n; ++j) {
            double v = d[j];
            for (int k = 0; k < n; ++k) v -= sense * q[j][k] * x[k];
            for (int i = 0; i < m; ++i) v += a[i][j] * pi[i];
            c[j] = sense * v;
        }
    }

    int load(ZLMENVptr env, ZLMLPptr lp) const {
        std::vector<int> beg(n), cnt(n), ind;
        std::vector<double> val;
        for (int j = 0; j < n; ++j) {
            beg[j] = static_cast<int>(ind.size());
            for (int i = 0; i < m; ++i)
                if (a[i][j] != 0) {
                    ind.push_back(i);
                    val.push_back(a[i][j]);
                }
            cnt[j] = static_cast<int>(ind.size()) - beg[j];
        }
        return ZLMcopylp(env, lp, n, m, sense, c.data(), b.data(), rsense.data(), beg.data(), cnt.data(), ind.data(),
                         val.data(), lb.data(), ub.data(), rng.data());
    }
};

}  // namespace zelmo::qptest
