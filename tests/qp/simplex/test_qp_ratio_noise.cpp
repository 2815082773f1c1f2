// The QP simplex on QPs whose Q is empty or nearly so, run on the QP
// simplex itself (the optimizer's roads give an empty Q to the LP simplex):
// the primal and dual parts of the KKT problem decouple, a pair opened by a
// degenerate pivot is closed by a long step whose objective change is the
// step times a partner value at the noise level of the tolerance, and that
// step must not be refused as uphill again and again (a stall, status 6).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "common/lp_test_util.hpp"
#include "env/env.hpp"
#include "problem/problem.hpp"
#include "qp/simplex/qp_answer_check.hpp"
#include "qp/simplex/qp_simplex.hpp"
#include "zelmo/zelmo.h"

namespace {

class qp_ratio_noise_test : public lptest::env_lp_test {
protected:
    // max c'x over m packing rows of random 0/1 entries, right-hand sides
    // 1 or 2, x in [0, 1], plus diag(q) x·x/2 for a Q of tiny entries on
    // a few columns (or none): a binary program's node relaxation.
    void load(int n, int m, unsigned seed, double qdiag) {
        if (m < 0) {
            load_pairs(n, seed, qdiag);
            return;
        }
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> coin(0, 3);
        std::uniform_int_distribution<int> cost(1, 9);
        std::vector<double> c(n), lb(n, 0.0), ub(n, 1.0), b(m);
        std::vector<char> sense(m, 'L');
        std::vector<int> beg(n), cnt(n), ind;
        std::vector<double> val;
        for (int j = 0; j < n; ++j) {
            c[j] = cost(rng);
            beg[j] = static_cast<int>(ind.size());
            for (int i = 0; i < m; ++i)
                if (coin(rng) == 0 || i == j % m) {
                    ind.push_back(i);
                    val.push_back(1.0);
                }
            cnt[j] = static_cast<int>(ind.size()) - beg[j];
        }
        for (int i = 0; i < m; ++i) b[i] = 1.0 + (i % 2);
        ASSERT_EQ(ZLMcopylp(env_, lp_, n, m, ZLM_MAX, c.data(), b.data(), sense.data(), beg.data(), cnt.data(),
                            ind.data(), val.data(), lb.data(), ub.data(), nullptr),
                  0);
        std::vector<double> q(n, 0.0);
        for (int j = 0; j < n; j += 7) q[j] = -qdiag;
        ASSERT_EQ(ZLMcopyqpsep(env_, lp_, q.data()), 0);
    }
    // The linearised box QP of k binaries: y_ij for each pair with
    // y <= x_i, y <= x_j, y >= x_i + x_j - 1, random costs on x and y,
    // all in [0, 1]: the node relaxation of a binary QP, Q emptied.
    void load_pairs(int k, unsigned seed, double qdiag) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> cost(-9, 9);
        const int n = k + k * (k - 1) / 2;
        std::vector<double> c(n), lb(n, 0.0), ub(n, 1.0);
        for (double& cj : c) cj = cost(rng);
        ASSERT_EQ(ZLMcopylp(env_, lp_, n, 0, ZLM_MIN, c.data(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            lb.data(), ub.data(), nullptr),
                  0);
        int y = k;
        for (int i = 0; i < k; ++i)
            for (int j = i + 1; j < k; ++j, ++y) {
                const double rhs[] = {0.0, 0.0, -1.0};
                const char sense[] = {'L', 'L', 'G'};
                const int beg[] = {0, 2, 4};
                const int ind[] = {y, i, y, j, y, i, j};
                const double val[] = {1.0, -1.0, 1.0, -1.0, 1.0, -1.0, -1.0};
                ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 3, 7, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
            }
        std::vector<double> q(n, 0.0);
        for (int j = 0; j < n; j += 7) q[j] = qdiag;
        ASSERT_EQ(ZLMcopyqpsep(env_, lp_, q.data()), 0);
    }
    // A cut through the current optimum: the columns the optimum uses sum to at
    // most their sum there less one half. The cut is kept for add_cut_again.
    void add_cut() {
        const int n = ZLMgetnumcols(env_, lp_);
        std::vector<double> x(n);
        ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, n - 1), 0);
        cut_.clear();
        cut_rhs_ = -0.5;
        for (int j = 0; j < n; ++j)
            if (x[j] > 1e-6) {
                cut_.push_back(j);
                cut_rhs_ += x[j];
            }
        ASSERT_GT(cut_rhs_, 0.0);
        add_cut_again();
    }
    void add_cut_again() {
        const std::vector<double> val(cut_.size(), 1.0);
        const double rhs = cut_rhs_;
        const char s = 'L';
        const int beg = 0;
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 1, static_cast<int>(cut_.size()), &rhs, &s, &beg, cut_.data(), val.data(),
                             nullptr, nullptr),
                  0);
    }
    std::vector<int> cut_;
    double cut_rhs_ = 0.0;
    int run_qp_simplex(int method) {
        return zelmo::qp_optimize(reinterpret_cast<zelmo::zlmenv*>(env_), reinterpret_cast<zelmo::zlmlp*>(lp_),
                                  nullptr, method, 0);
    }
};

TEST_F(qp_ratio_noise_test, LinearKktProblemsEndOptimalByBothMethods) {
    struct shape {
        int n, m;
        unsigned seed;
        double qdiag;
    };
    const shape shapes[] = {{60, 25, 3, 0.0}, {120, 50, 5, 0.0}, {200, 90, 8, 0.0}, {200, 90, 9, 1e-9},
                            {300, 150, 11, 0.0}, {300, 150, 12, 0.0}, {400, 200, 13, 0.0}, {400, 200, 14, 1e-9},
                            {12, -1, 1, 0.0}, {16, -1, 2, 0.0}, {20, -1, 3, 0.0}, {24, -1, 4, 0.0}, {30, -1, 5, 0.0}, {30, -1, 6, 1e-9}};
    for (const shape& sh : shapes) {
        for (int method : {1, 2}) {
            SCOPED_TRACE(testing::Message() << sh.n << "x" << sh.m << " seed " << sh.seed << " method " << method);
            load(sh.n, sh.m, sh.seed, sh.qdiag);
            // The references, cold and after a cut through the optimum:
            // the LP simplex for an empty Q, the barrier for the tiny one.
            ZLMsetintparam(env_, ZLM_PARAM_QPMETHOD, 0);
            double want[2] = {0.0, 0.0};
            for (int pass = 0; pass < 2; ++pass) {
                if (pass == 1) add_cut();
                ASSERT_EQ(ZLMqpopt(env_, lp_), 0);
                ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
                ASSERT_EQ(ZLMgetobjval(env_, lp_, &want[pass]), 0);
            }
            // The QP simplex itself, cold and then warm from its basis
            // after the same cut.
            load(sh.n, sh.m, sh.seed, sh.qdiag);
            for (int pass = 0; pass < 2; ++pass) {
                SCOPED_TRACE(pass == 0 ? "cold" : "warm");
                if (pass == 1) add_cut_again();
                ASSERT_EQ(run_qp_simplex(method), 0);
                ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
                double z = 0.0;
                ASSERT_EQ(ZLMgetobjval(env_, lp_, &z), 0);
                EXPECT_NEAR(z, want[pass], 1e-6 * (1.0 + std::fabs(want[pass])));
                qpcheck::expect_optimal_answer(env_, lp_, 1e-7);
            }
        }
    }
}

}  // namespace
