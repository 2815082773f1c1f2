// Generated mixed-integer second-order cone problems, held as plain data
// so that a test can check an answer against the model itself, not against
// what the library stored: cardinality-constrained portfolios with a factor
// risk cone, network designs with Euclidean cost cones (sum y^2 - t^2 <= 0)
// and perspective models with rotated cones (x^2 - s z <= 0).
#pragma once

// Benchmarks include it without GoogleTest: then calls are only made.
#ifndef ZELMO_MIQCP_MODELS_NO_GTEST
#include <gtest/gtest.h>
#define MIQCP_EXPECT_OK(call) EXPECT_EQ((call), 0)
#else
#define MIQCP_EXPECT_OK(call) (void)(call)
#endif

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace zelmo::miqcptest {

struct cone {
    int head;
    std::vector<int> members;
};

// sum x_k^2 <= y z with y, z >= 0.
struct rotated_cone {
    std::vector<int> members;
    int y, z;
};

struct model {
    int n = 0;
    std::vector<double> obj, lb, ub;
    std::string ctype;
    // Rows as (column, value) lists.
    std::vector<std::vector<std::pair<int, double>>> rows;
    std::vector<char> sense;
    std::vector<double> rhs;
    std::vector<cone> cones;
    std::vector<rotated_cone> rotated;

    int col(double c, double l, double u, char t) {
        obj.push_back(c);
        lb.push_back(l);
        ub.push_back(u);
        ctype.push_back(t);
        return n++;
    }
    void row(std::vector<std::pair<int, double>> e, char s, double r) {
        rows.push_back(std::move(e));
        sense.push_back(s);
        rhs.push_back(r);
    }
};

// n assets, f factors, at most k held. Columns: weights w, holding
// binaries z, factor exposures y, scaled idiosyncratic parts v and the
// risk t; minimise t plus a small fixed cost per holding.
inline model portfolio(int assets, int factors, int k, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u01(0.0, 1.0);
    model m;
    std::vector<int> w, z, y, v;
    for (int i = 0; i < assets; ++i) w.push_back(m.col(0.0, 0.0, 1.0, 'C'));
    for (int i = 0; i < assets; ++i) z.push_back(m.col(0.002 + 0.003 * u01(rng), 0.0, 1.0, 'B'));
    for (int f = 0; f < factors; ++f) y.push_back(m.col(0.0, -1e20, 1e20, 'C'));
    for (int i = 0; i < assets; ++i) v.push_back(m.col(0.0, -1e20, 1e20, 'C'));
    const int t = m.col(1.0, 0.0, 1e20, 'C');
    std::vector<double> ret(assets);
    for (int i = 0; i < assets; ++i) ret[i] = 0.03 + 0.09 * u01(rng);
    // Budget, return floor, cardinality, holding links.
    std::vector<std::pair<int, double>> budget, earn, card;
    for (int i = 0; i < assets; ++i) {
        budget.push_back({w[i], 1.0});
        earn.push_back({w[i], ret[i]});
        card.push_back({z[i], 1.0});
        m.row({{w[i], 1.0}, {z[i], -0.6}}, 'L', 0.0);
    }
    m.row(budget, 'E', 1.0);
    m.row(earn, 'G', 0.06);
    m.row(card, 'L', k);
    for (int f = 0; f < factors; ++f) {
        std::vector<std::pair<int, double>> e;
        for (int i = 0; i < assets; ++i) e.push_back({w[i], 0.05 + 0.25 * u01(rng) * ret[i] * 5});
        e.push_back({y[f], -1.0});
        m.row(e, 'E', 0.0);
    }
    for (int i = 0; i < assets; ++i) m.row({{w[i], 0.1 + 0.2 * u01(rng)}, {v[i], -1.0}}, 'E', 0.0);
    cone c{t, {}};
    for (int f = 0; f < factors; ++f) c.members.push_back(y[f]);
    for (int i = 0; i < assets; ++i) c.members.push_back(v[i]);
    m.cones.push_back(c);
    return m;
}

// A small network design: nodes on a plane, candidate arcs opened by a
// binary at a fixed cost, a flow of value d from node 0 to the last node
// over open arcs (capacity u each), and an Euclidean cost cone per arc:
// the arc's cost column c_a bounds the norm of (length * flow, congestion
// * flow) in its two members, so the cost grows with the flow's norm.
inline model network(int nodes, int extra_arcs, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u01(0.0, 1.0);
    std::vector<double> px(nodes), py(nodes);
    for (int i = 0; i < nodes; ++i) {
        px[i] = u01(rng);
        py[i] = u01(rng);
    }
    std::vector<std::pair<int, int>> arcs;
    for (int i = 0; i + 1 < nodes; ++i) arcs.push_back({i, i + 1});
    std::uniform_int_distribution<int> pick(0, nodes - 1);
    while (static_cast<int>(arcs.size()) < nodes - 1 + extra_arcs) {
        const int a = pick(rng), b = pick(rng);
        if (a == b || std::find(arcs.begin(), arcs.end(), std::make_pair(a, b)) != arcs.end()) continue;
        arcs.push_back({a, b});
    }
    model m;
    const double d = 1.0, cap = 1.5;
    std::vector<int> f, open;
    std::vector<std::vector<std::pair<int, double>>> balance(static_cast<std::size_t>(nodes));
    for (const auto& [a, b] : arcs) {
        const double len = std::hypot(px[a] - px[b], py[a] - py[b]) + 0.05;
        const int flow = m.col(0.0, 0.0, cap, 'C');
        const int y = m.col(0.3 + u01(rng), 0.0, 1.0, 'B');
        const int c = m.col(1.0, 0.0, 1e20, 'C');
        const int m1 = m.col(0.0, -1e20, 1e20, 'C');
        const int m2 = m.col(0.0, -1e20, 1e20, 'C');
        m.row({{flow, 1.0}, {y, -cap}}, 'L', 0.0);
        m.row({{flow, len}, {m1, -1.0}}, 'E', 0.0);
        m.row({{flow, 0.2 + 0.5 * u01(rng)}, {m2, -1.0}}, 'E', 0.0);
        m.cones.push_back({c, {m1, m2}});
        balance[static_cast<std::size_t>(a)].push_back({flow, 1.0});
        balance[static_cast<std::size_t>(b)].push_back({flow, -1.0});
        f.push_back(flow);
        open.push_back(y);
    }
    for (int i = 0; i < nodes; ++i) m.row(balance[static_cast<std::size_t>(i)], 'E', i == 0 ? d : i == nodes - 1 ? -d : 0.0);
    return m;
}

// A mixed-binary SOCP with rotated cones: n items, at most k picked
// (binaries z), weights x summing to 1 with x_i <= z_i, and per item the
// perspective x_i^2 <= s_i z_i of its quadratic cost d_i s_i, plus a fixed
// cost per pick. With z_i = 0 the cone forces x_i to 0.
inline model perspective(int items, int k, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u01(0.0, 1.0);
    model m;
    std::vector<int> x, z, s;
    for (int i = 0; i < items; ++i) x.push_back(m.col(-0.2 * u01(rng), 0.0, 1.0, 'C'));
    for (int i = 0; i < items; ++i) z.push_back(m.col(0.01 + 0.05 * u01(rng), 0.0, 1.0, 'B'));
    for (int i = 0; i < items; ++i) s.push_back(m.col(0.5 + 2.0 * u01(rng), 0.0, 1e20, 'C'));
    std::vector<std::pair<int, double>> total, picks;
    for (int i = 0; i < items; ++i) {
        total.push_back({x[i], 1.0});
        picks.push_back({z[i], 1.0});
        m.row({{x[i], 1.0}, {z[i], -1.0}}, 'L', 0.0);
        m.rotated.push_back(rotated_cone{{x[i]}, s[i], z[i]});
    }
    m.row(total, 'E', 1.0);
    m.row(picks, 'L', static_cast<double>(k));
    return m;
}

// A cone ||(x_0..x_3, m)|| <= t whose head and member m sum to a constant
// (t + m = 2 with same_sign, else t - m = 2), each x_k switched by a
// binary (x_k <= 2 z_k); with nonneg x_k >= 0, so that z_k = 0 turns x_k
// off.
inline model paired_cone(bool same_sign, bool nonneg, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u01(0.0, 1.0);
    model m;
    std::vector<int> x, z;
    for (int k = 0; k < 4; ++k) x.push_back(m.col(-1.0 - u01(rng), nonneg ? 0.0 : -2.0, 2.0, 'C'));
    for (int k = 0; k < 4; ++k) z.push_back(m.col(0.3 + 0.2 * u01(rng), 0.0, 1.0, 'B'));
    const int t = m.col(0.0, 0.0, 1e20, 'C');
    // m's price keeps t bounded: t = 2 - m with m pushed up, t = 2 + m with
    // m pushed down.
    const int mm = m.col(same_sign ? -0.5 : 0.5, -1e20, 1e20, 'C');
    for (int k = 0; k < 4; ++k) m.row({{x[k], 1.0}, {z[k], -2.0}}, 'L', 0.0);
    m.row({{t, 1.0}, {mm, same_sign ? 1.0 : -1.0}}, 'E', 2.0);
    m.cones.push_back(cone{t, {x[0], x[1], x[2], x[3], mm}});
    return m;
}

// The model in a new problem; with fixed, the binaries fixed at its values
// and every column continuous (a QCP).
inline ZLMLPptr load(ZLMENVptr env, const model& m, const std::vector<double>* fixed = nullptr) {
    int status = 0;
    ZLMLPptr lp = ZLMcreateprob(env, &status, "miqcp");
    MIQCP_EXPECT_OK(status);
    std::vector<double> lb = m.lb, ub = m.ub;
    if (fixed != nullptr)
        for (int j = 0; j < m.n; ++j)
            if (m.ctype[j] != 'C') lb[j] = ub[j] = (*fixed)[j];
    MIQCP_EXPECT_OK(ZLMnewcols(env, lp, m.n, m.obj.data(), lb.data(), ub.data(),
                               fixed == nullptr ? m.ctype.c_str() : nullptr, nullptr));
    std::vector<int> beg, ind;
    std::vector<double> val;
    for (const auto& r : m.rows) {
        beg.push_back(static_cast<int>(ind.size()));
        for (const auto& [j, a] : r) {
            ind.push_back(j);
            val.push_back(a);
        }
    }
    MIQCP_EXPECT_OK(ZLMaddrows(env, lp, 0, static_cast<int>(m.rows.size()), static_cast<int>(ind.size()),
                               m.rhs.data(), m.sense.data(), beg.data(), ind.data(), val.data(), nullptr, nullptr));
    for (const cone& c : m.cones) {
        std::vector<int> q{c.head};
        std::vector<double> qv{-1.0};
        for (int j : c.members) {
            q.push_back(j);
            qv.push_back(1.0);
        }
        MIQCP_EXPECT_OK(ZLMaddqconstr(env, lp, 0, static_cast<int>(q.size()), 0.0, 'L', nullptr, nullptr, q.data(),
                                      q.data(), qv.data(), nullptr));
    }
    for (const rotated_cone& c : m.rotated) {
        std::vector<int> qr, qc;
        std::vector<double> qv;
        for (int j : c.members) {
            qr.push_back(j);
            qc.push_back(j);
            qv.push_back(1.0);
        }
        qr.push_back(c.y);
        qc.push_back(c.z);
        qv.push_back(-1.0);
        MIQCP_EXPECT_OK(ZLMaddqconstr(env, lp, 0, static_cast<int>(qv.size()), 0.0, 'L', nullptr, nullptr, qr.data(),
                                      qc.data(), qv.data(), nullptr));
    }
    return lp;
}

#ifndef ZELMO_MIQCP_MODELS_NO_GTEST
// The answer against the model's own data: integrality 1e-5, bounds, rows
// and cones 1e-6; returns the objective recomputed from the data.
inline double check_answer(const model& m, const std::vector<double>& x) {
    const double tol = 1e-6;
    for (int j = 0; j < m.n; ++j) {
        EXPECT_GE(x[j], m.lb[j] - tol) << "column " << j;
        EXPECT_LE(x[j], m.ub[j] + tol) << "column " << j;
        if (m.ctype[j] != 'C') {
            EXPECT_NEAR(x[j], std::round(x[j]), 1e-5) << "column " << j;
        }
    }
    for (std::size_t i = 0; i < m.rows.size(); ++i) {
        double a = 0.0, scale = 1.0;
        for (const auto& [j, v] : m.rows[i]) {
            a += v * x[j];
            scale = std::max(scale, std::fabs(v * x[j]));
        }
        const double s = tol * scale;
        if (m.sense[i] != 'G') {
            EXPECT_LE(a, m.rhs[i] + s) << "row " << i;
        }
        if (m.sense[i] != 'L') {
            EXPECT_GE(a, m.rhs[i] - s) << "row " << i;
        }
    }
    for (const cone& c : m.cones) {
        double s = 0.0;
        for (int j : c.members) s += x[j] * x[j];
        EXPECT_LE(std::sqrt(s) - x[c.head], tol * std::max(1.0, x[c.head])) << "cone at " << c.head;
    }
    for (const rotated_cone& c : m.rotated) {
        double s = 0.0;
        for (int j : c.members) s += x[j] * x[j];
        EXPECT_LE(s - x[c.y] * x[c.z], tol * std::max(1.0, x[c.y] + x[c.z])) << "rotated cone at " << c.y;
    }
    double z = 0.0;
    for (int j = 0; j < m.n; ++j) z += m.obj[j] * x[j];
    return z;
}

#endif

}  // namespace zelmo::miqcptest
