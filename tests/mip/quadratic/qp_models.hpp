// Building blocks shared by the tests of quadratic MIPs: a fixed-seed
// generator, dense matrices handed to the library column- or row-wise, and
// the generated nonconvex QPs of the global-optimality tests with their
// enumeration, their solve under optimality target 3 and the independent
// check of an answer against the model.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace zelmo::qp_test {

using Vec = std::vector<double>;

struct lcg {
    std::uint64_t x;
    double next() {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>((x >> 32) & 0x7fffffff) * 0x1p-31;
    }
};

// A dense row-major rows x cols matrix column-wise, zeros left out; ind and
// val keep one entry more than they hold so that an empty matrix still
// hands over valid arrays.
struct column_form {
    std::vector<int> beg, cnt, ind;
    Vec val;
};

inline column_form dense_columns(const Vec& a, int rows, int cols) {
    column_form f;
    for (int j = 0; j < cols; ++j) {
        f.beg.push_back(static_cast<int>(f.ind.size()));
        for (int i = 0; i < rows; ++i) {
            const double v = a[static_cast<std::size_t>(i) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(j)];
            if (v == 0.0) continue;
            f.ind.push_back(i);
            f.val.push_back(v);
        }
        f.cnt.push_back(static_cast<int>(f.ind.size()) - f.beg.back());
    }
    f.ind.push_back(0);
    f.val.push_back(0);
    return f;
}

// The dense symmetric n x n matrix q as the problem's Q.
inline int copy_dense_quad(ZLMENVptr env, ZLMLPptr lp, int n, const Vec& q) {
    const column_form f = dense_columns(q, n, n);
    return ZLMcopyquad(env, lp, f.beg.data(), f.cnt.data(), f.ind.data(), f.val.data());
}

// The rows of a dense row-major matrix (rows x cols) appended with their
// rhs and senses, zeros left out.
inline int add_dense_rows(ZLMENVptr env, ZLMLPptr lp, int rows, int cols, const Vec& a, const Vec& rhs,
                          const char* sense) {
    std::vector<int> beg, ind;
    Vec val;
    for (int i = 0; i < rows; ++i) {
        beg.push_back(static_cast<int>(ind.size()));
        for (int j = 0; j < cols; ++j) {
            const double v = a[static_cast<std::size_t>(i) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(j)];
            if (v == 0.0) continue;
            ind.push_back(j);
            val.push_back(v);
        }
    }
    ind.push_back(0);
    val.push_back(0);
    if (rows == 0) return 0;
    return ZLMaddrows(env, lp, 0, rows, static_cast<int>(ind.size()) - 1, rhs.data(), sense, beg.data(), ind.data(),
                      val.data(), nullptr, nullptr);
}

// An environment that prints nothing, opened for each test.
class quiet_env_test : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        env_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SCRIND, 0), 0);
    }
    void TearDown() override { ZLMcloseZELMO(&env_); }
    ZLMENVptr env_ = nullptr;
};

// The quiet environment of a nonconvex QP searched to global optimality
// (target 3) at one thread, binary products kept as product columns
// instead of presolve's own linearisation, so that the separators and the
// root's quadratic words see them.
class product_columns_test : public quiet_env_test {
protected:
    void SetUp() override {
        quiet_env_test::SetUp();
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_OPTIMALITYTARGET, 3), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_QTOLININD, 0), 0);
    }
};

// min c'x + 0.5 x'Qx over [0, top]^n (binary, general integer or
// continuous), optionally sum x <= cap and the pair rows
// x_2k + x_2k+1 <= 1; Q symmetric dense, row-major.
struct qp_model {
    int n = 0;
    Vec c, q;
    bool binary = false;  // integral columns: 'B' for top 1, 'I' above
    int continuous_from = -1;  // with binary, the columns from here on are continuous
    int top = 1;
    double cap = -1;  // no row when negative
    bool pairs = false;
    double value(const Vec& x) const {
        double s = 0;
        for (int i = 0; i < n; ++i) {
            s += c[static_cast<std::size_t>(i)] * x[static_cast<std::size_t>(i)];
            for (int j = 0; j < n; ++j)
                s += 0.5 * x[static_cast<std::size_t>(i)] * q[static_cast<std::size_t>(i * n + j)] *
                     x[static_cast<std::size_t>(j)];
        }
        return s;
    }
    bool within_rows(const Vec& x) const {
        double sum = 0;
        for (double t : x) sum += t;
        if (cap >= 0 && sum > cap) return false;
        for (int i = 0; pairs && i + 1 < n; i += 2)
            if (x[static_cast<std::size_t>(i)] + x[static_cast<std::size_t>(i + 1)] > 1) return false;
        return true;
    }
    // The minimum over the integer points of [0, top]^n within the rows:
    // for top 1 the 0-1 points, which hold the optimum of a binary problem
    // and of a concave or bilinear objective over the box.
    double enumerate() const {
        double best = 1e300;
        std::vector<int> v(static_cast<std::size_t>(n), 0);
        for (;;) {
            const Vec x(v.begin(), v.end());
            if (within_rows(x)) best = std::min(best, value(x));
            int i = 0;
            while (i < n && ++v[static_cast<std::size_t>(i)] > top) v[static_cast<std::size_t>(i++)] = 0;
            if (i == n) break;
        }
        return best;
    }
};

// Binary columns, integer linear part in [-10, 10] and a share density of
// the cross terms in [-10, 10]; with row, sum x <= n/2.
inline qp_model binary_qp(int n, std::uint64_t seed, bool row, double density = 0.5) {
    lcg g{seed};
    qp_model m;
    m.n = n;
    m.binary = true;
    m.cap = row ? n / 2 : -1;
    m.c.resize(static_cast<std::size_t>(n));
    m.q.assign(static_cast<std::size_t>(n * n), 0.0);
    for (int i = 0; i < n; ++i) m.c[static_cast<std::size_t>(i)] = std::floor(g.next() * 21) - 10;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            if (g.next() < 1.0 - density) continue;
            const double v = std::floor(g.next() * 21) - 10;
            m.q[static_cast<std::size_t>(i * n + j)] = m.q[static_cast<std::size_t>(j * n + i)] = v;
        }
    return m;
}

inline qp_model paired(qp_model m) {
    m.pairs = true;
    return m;
}

struct qp_answer {
    int status = -1;
    double obj = 0, bound = 0;  // bound: the search's best bound
    Vec x;
    long long nodes = 0;
    int rlt = 0, bqp = 0;
    double ticks = 0;
};

// The model as a problem.
inline ZLMLPptr load_qp_model(ZLMENVptr env, const qp_model& m) {
    int st = 0;
    ZLMLPptr lp = ZLMcreateprob(env, &st, "qp");
    EXPECT_EQ(st, 0);
    const int n = m.n;
    const Vec lb(static_cast<std::size_t>(n), 0.0), ub(static_cast<std::size_t>(n), m.top);
    EXPECT_EQ(ZLMnewcols(env, lp, n, m.c.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
    if (m.cap >= 0) {
        const Vec ones(static_cast<std::size_t>(n), 1.0);
        EXPECT_EQ(add_dense_rows(env, lp, 1, n, ones, Vec{m.cap}, "L"), 0);
    }
    for (int i = 0; m.pairs && i + 1 < n; i += 2) {
        Vec row(static_cast<std::size_t>(n), 0.0);
        row[static_cast<std::size_t>(i)] = row[static_cast<std::size_t>(i + 1)] = 1;
        EXPECT_EQ(add_dense_rows(env, lp, 1, n, row, Vec{1.0}, "L"), 0);
    }
    EXPECT_EQ(copy_dense_quad(env, lp, n, m.q), 0);
    if (m.binary) {
        std::string t(static_cast<std::size_t>(n), m.top > 1 ? 'I' : 'B');
        for (int j = std::max(m.continuous_from, 0); m.continuous_from >= 0 && j < n; ++j) t[static_cast<std::size_t>(j)] = 'C';
        EXPECT_EQ(ZLMcopyctype(env, lp, t.c_str()), 0);
    }
    return lp;
}

// The model as a problem, optimized by ZLMmipopt; the answer, the node
// count, the BQP and RLT cuts and the ticks of the solve.
inline qp_answer solve_qp_model(ZLMENVptr env, const qp_model& m) {
    qp_answer a;
    const int n = m.n;
    ZLMLPptr lp = load_qp_model(env, m);
    double t0 = 0, t1 = 0;
    EXPECT_EQ(ZLMgetdettime(env, &t0), 0);
    EXPECT_EQ(ZLMmipopt(env, lp), 0);
    EXPECT_EQ(ZLMgetdettime(env, &t1), 0);
    a.ticks = t1 - t0;
    a.status = ZLMgetstat(env, lp);
    a.x.resize(static_cast<std::size_t>(n));
    if (ZLMgetobjval(env, lp, &a.obj) != 0) a.obj = 1e300;
    if (ZLMgetbestobjval(env, lp, &a.bound) != 0) a.bound = -1e300;
    EXPECT_EQ(ZLMgetx(env, lp, a.x.data(), 0, n - 1), 0);
    a.nodes = ZLMgetnodecnt(env, lp);
    EXPECT_EQ(ZLMgetnumcuts(env, lp, ZLM_CUT_RLT, &a.rlt), 0);
    EXPECT_EQ(ZLMgetnumcuts(env, lp, ZLM_CUT_BQP, &a.bqp), 0);
    ZLMfreeprob(env, &lp);
    return a;
}

// The answer against the model, independently of the solver: optimal,
// within bounds (integral when asked) and rows, its objective recomputed
// from the original Q, and the enumeration's best value.
inline void check_qp_answer(const qp_model& m, const qp_answer& a, double best) {
    EXPECT_TRUE(a.status == ZLMMIP_OPTIMAL || a.status == ZLMMIP_OPTIMAL_TOL) << a.status;
    ASSERT_EQ(a.x.size(), static_cast<std::size_t>(m.n));
    double sum = 0;
    for (double v : a.x) {
        EXPECT_GE(v, -1e-6);
        EXPECT_LE(v, m.top + 1e-6);
        const auto j = static_cast<int>(&v - a.x.data());
        if (m.binary && (m.continuous_from < 0 || j < m.continuous_from)) {
            EXPECT_NEAR(v, std::round(v), 1e-5);
        }
        sum += v;
    }
    if (m.cap >= 0) {
        EXPECT_LE(sum, m.cap + 1e-6);
    }
    for (int i = 0; m.pairs && i + 1 < m.n; i += 2) {
        EXPECT_LE(a.x[static_cast<std::size_t>(i)] + a.x[static_cast<std::size_t>(i + 1)], 1 + 1e-6);
    }
    EXPECT_NEAR(m.value(a.x), a.obj, 1e-6 * (1 + std::fabs(best)));
    EXPECT_NEAR(a.obj, best, 1e-6 * (1 + std::fabs(best)));
}

}  // namespace zelmo::qp_test
