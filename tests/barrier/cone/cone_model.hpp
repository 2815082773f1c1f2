// Small cone and quadratically constrained models for the cone barrier's
// tests, built through the public entry points, and the independent checks
// of an answer against the constraints the caller wrote.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace zelmo::test {

// One quadratic constraint as the caller writes it.
struct qc_row {
    std::vector<int> li;
    std::vector<double> lv;
    // Triplets of the quadratic part: entry k adds qv[k] * x[qr[k]] * x[qc[k]] once, with no
    // factor one half and no mirrored partner. An entry (0, 1, -0.1875) therefore contributes
    // -0.1875 x0 x1 in total.
    std::vector<int> qr, qc;
    std::vector<double> qv;
    char sense = 'L';
    double rhs = 0.0;
};

// A model: columns, linear rows by row, quadratic constraints.
struct cone_model {
    // 1 minimises and -1 maximises; load hands it to ZLMchgobjsen unchanged.
    int sense = 1;
    std::vector<double> obj, lb, ub;
    // Each row holds (column, coefficient) pairs; rows, rsense and rhs run in parallel, which
    // add_row maintains.
    std::vector<std::vector<std::pair<int, double>>> rows;
    std::vector<char> rsense;
    std::vector<double> rhs;
    std::vector<qc_row> qcs;
    // When not empty it needs one entry per column, since ZLMcopyqpsep is given no length.
    std::vector<double> qsep;  // separable objective diagonal (objective 0.5 x'Qx); empty: none
    // Returns the column's index, which is also its index in the loaded problem because load
    // passes the arrays in this order.
    int add_col(double c, double l, double u) {
        obj.push_back(c);
        lb.push_back(l);
        ub.push_back(u);
        return static_cast<int>(obj.size()) - 1;
    }
    void add_row(std::vector<std::pair<int, double>> r, char s, double b) {
        rows.push_back(std::move(r));
        rsense.push_back(s);
        rhs.push_back(b);
    }
};

// Owns one environment and at most one problem; both handles are public so that tests can call the
// library on them directly. Parameters belong to the environment, so they may be set before or
// after load.
class ConeEnv {
public:
    ZLMENVptr env = nullptr;
    ZLMLPptr lp = nullptr;
    ConeEnv() {
        int st = 0;
        env = ZLMopenZELMO(&st);
        ZLMsetintparam(env, ZLM_PARAM_BARDISPLAY, 0);
        ZLMsetintparam(env, ZLM_PARAM_SIMDISPLAY, 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
        // The variable only has to exist: even an empty value turns the log on.
        if (std::getenv("ZELMO_TEST_LOG") != nullptr) {
            ZLMsetintparam(env, ZLM_PARAM_BARDISPLAY, 1);
            ZLMsetintparam(env, ZLM_PARAM_SCRIND, 1);
        }
    }
    ~ConeEnv() {
        if (lp != nullptr) ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
    // Columns go in first because the rows and quadratic constraints refer to them by index. A
    // failed ASSERT leaves only this function, not the calling test.
    void load(const cone_model& m) {
        if (lp != nullptr) ZLMfreeprob(env, &lp);
        int st = 0;
        lp = ZLMcreateprob(env, &st, "cone");
        ASSERT_EQ(st, 0);
        const int n = static_cast<int>(m.obj.size());
        ASSERT_EQ(ZLMnewcols(env, lp, n, m.obj.data(), m.lb.data(), m.ub.data(), nullptr, nullptr), 0);
        std::vector<int> beg, ind;
        std::vector<double> val;
        for (const auto& r : m.rows) {
            // Only row starts are stored; the total entry count closes the last row. Rows of 2 and
            // 3 entries give beg = {0, 2} and a count of 5.
            beg.push_back(static_cast<int>(ind.size()));
            for (const auto& e : r) {
                ind.push_back(e.first);
                val.push_back(e.second);
            }
        }
        if (!m.rows.empty()) {
            ASSERT_EQ(ZLMaddrows(env, lp, 0, static_cast<int>(m.rows.size()), static_cast<int>(ind.size()),
                                 m.rhs.data(), m.rsense.data(), beg.data(), ind.data(), val.data(), nullptr, nullptr),
                      0);
        }
        for (const qc_row& q : m.qcs) {
            ASSERT_EQ(ZLMaddqconstr(env, lp, static_cast<int>(q.li.size()), static_cast<int>(q.qv.size()), q.rhs,
                                    q.sense, q.li.data(), q.lv.data(), q.qr.data(), q.qc.data(), q.qv.data(), nullptr),
                      0);
        }
        if (!m.qsep.empty()) {
            ASSERT_EQ(ZLMcopyqpsep(env, lp, m.qsep.data()), 0);
        }
        ASSERT_EQ(ZLMchgobjsen(env, lp, m.sense), 0);
    }
    std::vector<double> x() {
        std::vector<double> v(ZLMgetnumcols(env, lp));
        EXPECT_EQ(ZLMgetx(env, lp, v.data(), 0, static_cast<int>(v.size()) - 1), 0);
        return v;
    }
    double obj() {
        double v = 0.0;
        EXPECT_EQ(ZLMgetobjval(env, lp, &v), 0);
        return v;
    }
};

// The largest violation of the model's bounds, rows and quadratic
// constraints at x, computed from the model alone (a quadratic row relative
// to 1 + |rhs|).
inline double cone_violation(const cone_model& m, const std::vector<double>& x) {
    // Starting at zero means slack never shows as a negative result: a point that meets everything
    // returns 0.
    double worst = 0.0;
    for (std::size_t j = 0; j < m.obj.size(); ++j) {
        worst = std::max(worst, m.lb[j] - x[j]);
        worst = std::max(worst, x[j] - m.ub[j]);
    }
    // Positive means violated. Activity 3 against a right-hand side of 5 gives -2 for 'L', and 2
    // for both 'G' and an equality.
    auto side = [&](double act, char s, double b) {
        if (s == 'L') return act - b;
        if (s == 'G') return b - act;
        return std::fabs(act - b);
    };
    for (std::size_t i = 0; i < m.rows.size(); ++i) {
        double a = 0.0;
        for (const auto& e : m.rows[i]) a += e.second * x[e.first];
        worst = std::max(worst, side(a, m.rsense[i], m.rhs[i]));
    }
    for (const qc_row& q : m.qcs) {
        double a = 0.0;
        for (std::size_t k = 0; k < q.li.size(); ++k) a += q.lv[k] * x[q.li[k]];
        for (std::size_t k = 0; k < q.qv.size(); ++k) a += q.qv[k] * x[q.qr[k]] * x[q.qc[k]];
        // Quadratic rows to the scale of their right-hand side.
        worst = std::max(worst, side(a, q.sense, q.rhs) / (1.0 + std::fabs(q.rhs)));
    }
    return worst;
}

// The objective in the model's own sense, not negated for a maximisation, so it compares directly
// with ConeEnv::obj. With obj (-2, -4), qsep (2, 2) and x = (0, 1) it is -4 + 0.5 * 2 * 1 = -3.
inline double cone_objective(const cone_model& m, const std::vector<double>& x) {
    double v = 0.0;
    for (std::size_t j = 0; j < m.obj.size(); ++j) v += m.obj[j] * x[j];
    for (std::size_t j = 0; j < m.qsep.size(); ++j) v += 0.5 * m.qsep[j] * x[j] * x[j];
    return v;
}

}  // namespace zelmo::test
