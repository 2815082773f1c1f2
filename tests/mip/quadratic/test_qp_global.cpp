// Nonconvex QPs solved to global optimality (optimality target 3):
// generated binary quadratic programs against the enumeration of all
// their points, and concave box QPs against the enumeration of their
// vertices. Every answer is checked independently: bounds, integrality,
// rows, and the objective recomputed from the original Q.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

using Vec = std::vector<double>;

struct lcg {
    std::uint64_t x;
    double next() {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>((x >> 32) & 0x7fffffff) * 0x1p-31;
    }
};

// min c'x + 0.5 x'Qx over [0, 1]^n, optionally sum x <= cap, Q symmetric
// dense (row-major), integer entries.
struct qp_model {
    int n = 0;
    Vec c, q;
    bool binary = false;
    int top = 1;      // integer columns in [0, top] when above 1
    double cap = -1;  // no row when negative
    double enumerate_grid() const;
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
    // The minimum over the 0-1 points (the vertices of the box; with the
    // row, those within it): for a binary problem all its points, for a
    // concave objective over the box its vertices.
    double enumerate() const {
        if (top > 1) return enumerate_grid();
        double best = 1e300;
        for (std::uint32_t m = 0; m < (1u << n); ++m) {
            Vec x(static_cast<std::size_t>(n));
            double sum = 0;
            for (int i = 0; i < n; ++i) sum += x[static_cast<std::size_t>(i)] = (m >> i) & 1u;
            if (cap >= 0 && sum > cap) continue;
            best = std::min(best, value(x));
        }
        return best;
    }
};

// The minimum over the integer points of [0, top]^n (within the row).
double qp_model_grid(const qp_model& m) {
    double best = 1e300;
    std::vector<int> v(static_cast<std::size_t>(m.n), 0);
    for (;;) {
        Vec x(v.begin(), v.end());
        double sum = 0;
        for (double t : x) sum += t;
        if (m.cap < 0 || sum <= m.cap) best = std::min(best, m.value(x));
        int i = 0;
        while (i < m.n && ++v[static_cast<std::size_t>(i)] > m.top) v[static_cast<std::size_t>(i++)] = 0;
        if (i == m.n) break;
    }
    return best;
}

double qp_model::enumerate_grid() const { return qp_model_grid(*this); }

qp_model binary_qp(int n, std::uint64_t seed, bool row) {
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
            if (g.next() < 0.5) continue;
            const double v = std::floor(g.next() * 21) - 10;
            m.q[static_cast<std::size_t>(i * n + j)] = m.q[static_cast<std::size_t>(j * n + i)] = v;
        }
    return m;
}

// A concave objective: Q = -D - small symmetric part that keeps it
// negative definite (diagonally dominant).
qp_model concave_box(int n, std::uint64_t seed, bool sparse = false) {
    lcg g{seed};
    qp_model m;
    m.n = n;
    m.c.resize(static_cast<std::size_t>(n));
    m.q.assign(static_cast<std::size_t>(n * n), 0.0);
    for (int i = 0; i < n; ++i) m.c[static_cast<std::size_t>(i)] = std::floor(g.next() * 11) - 2;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            const double v = sparse ? std::floor(g.next() * 3) - 1 : g.next() < 0.5 ? -1.0 : 1.0;
            m.q[static_cast<std::size_t>(i * n + j)] = m.q[static_cast<std::size_t>(j * n + i)] = v;
        }
    for (int i = 0; i < n; ++i) m.q[static_cast<std::size_t>(i * n + i)] = -(n + 2);
    return m;
}

class QpGlobal : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        env_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SCRIND, 0), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_OPTIMALITYTARGET, 3), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1), 0);
    }
    void TearDown() override { ZLMcloseZELMO(&env_); }

    struct answer {
        int status = -1;
        double obj = 0;
        Vec x;
        long long nodes = 0;
        int rlt = 0;
        int bqp = 0;
    };

    answer solve(const qp_model& m) {
        answer a;
        int st = 0;
        ZLMLPptr lp = ZLMcreateprob(env_, &st, "qp");
        EXPECT_EQ(st, 0);
        const int n = m.n;
        const Vec lb(static_cast<std::size_t>(n), 0.0), ub(static_cast<std::size_t>(n), m.top);
        EXPECT_EQ(ZLMnewcols(env_, lp, n, m.c.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
        if (m.cap >= 0) {
            std::vector<int> ind;
            Vec val;
            for (int i = 0; i < n; ++i) {
                ind.push_back(i);
                val.push_back(1);
            }
            const int beg = 0;
            const char sense = 'L';
            EXPECT_EQ(ZLMaddrows(env_, lp, 0, 1, n, &m.cap, &sense, &beg, ind.data(), val.data(), nullptr, nullptr), 0);
        }
        std::vector<int> qb, qc, qi;
        Vec qv;
        for (int j = 0; j < n; ++j) {
            qb.push_back(static_cast<int>(qi.size()));
            for (int i = 0; i < n; ++i)
                if (m.q[static_cast<std::size_t>(i * n + j)] != 0) {
                    qi.push_back(i);
                    qv.push_back(m.q[static_cast<std::size_t>(i * n + j)]);
                }
            qc.push_back(static_cast<int>(qi.size()) - qb.back());
        }
        qi.push_back(0);
        qv.push_back(0);
        EXPECT_EQ(ZLMcopyquad(env_, lp, qb.data(), qc.data(), qi.data(), qv.data()), 0);
        if (m.binary) {
            const std::string t(static_cast<std::size_t>(n), m.top > 1 ? 'I' : 'B');
            EXPECT_EQ(ZLMcopyctype(env_, lp, t.c_str()), 0);
        }
        EXPECT_EQ(ZLMmipopt(env_, lp), 0);
        a.status = ZLMgetstat(env_, lp);
        a.x.resize(static_cast<std::size_t>(n));
        if (ZLMgetobjval(env_, lp, &a.obj) != 0) a.obj = 1e300;
        EXPECT_EQ(ZLMgetx(env_, lp, a.x.data(), 0, n - 1), 0);
        a.nodes = ZLMgetnodecnt(env_, lp);
        EXPECT_EQ(ZLMgetnumcuts(env_, lp, ZLM_CUT_RLT, &a.rlt), 0);
        EXPECT_EQ(ZLMgetnumcuts(env_, lp, ZLM_CUT_BQP, &a.bqp), 0);
        ZLMfreeprob(env_, &lp);
        return a;
    }

    // The answer against the model, independently of the solver.
    static void check(const qp_model& m, const answer& a, double best) {
        ASSERT_EQ(a.x.size(), static_cast<std::size_t>(m.n));
        double sum = 0;
        for (double v : a.x) {
            EXPECT_GE(v, -1e-6);
            EXPECT_LE(v, m.top + 1e-6);
            if (m.binary) {
                EXPECT_NEAR(v, std::round(v), 1e-5);
            }
            sum += v;
        }
        if (m.cap >= 0) {
            EXPECT_LE(sum, m.cap + 1e-6);
        }
        EXPECT_NEAR(m.value(a.x), a.obj, 1e-6 * (1 + std::fabs(best)));
        EXPECT_NEAR(a.obj, best, 1e-6 * (1 + std::fabs(best)));
    }

    ZLMENVptr env_ = nullptr;
};

TEST_F(QpGlobal, BinaryQuadraticProgramsReachTheEnumerationOptimum) {
    struct Case {
        int n;
        std::uint64_t seed;
        bool row;
    } const cases[] = {{6, 1, false}, {8, 2, true}, {10, 3, false}, {12, 4, true}, {14, 5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        const qp_model m = binary_qp(c.n, c.seed, c.row);
        const double best = m.enumerate();
        const answer a = solve(m);
        EXPECT_TRUE(a.status == ZLMMIP_OPTIMAL || a.status == ZLMMIP_OPTIMAL_TOL) << a.status;
        check(m, a, best);
    }
}

// A concave QP over the box cut by sum x <= n/2, whose root point holds
// no product: the search divides it spatially to the best vertex; two
// runs repeat nodes and the answer.
TEST_F(QpGlobal, ConcaveQpsWithARowReachTheBestVertexAndRepeat) {
    for (int n : {4, 6}) {
        SCOPED_TRACE(n);
        qp_model m = concave_box(n, 200 + static_cast<std::uint64_t>(n));
        m.cap = n / 2;
        const double best = m.enumerate();
        const answer a = solve(m), b = solve(m);
        EXPECT_TRUE(a.status == ZLMMIP_OPTIMAL || a.status == ZLMMIP_OPTIMAL_TOL) << a.status;
        check(m, a, best);
        EXPECT_EQ(a.nodes, b.nodes);
        EXPECT_EQ(a.rlt, b.rlt);
        EXPECT_EQ(a.x, b.x);
    }
}

// Concave QPs with some cross terms absent and a row: node presolve once
// cut off the spatial children holding the best vertex, and the children
// once took the guessed rise of the objective as their bound.
TEST_F(QpGlobal, SparseConcaveQpsWithARowReachTheBestVertex) {
    for (int n : {6, 8}) {
        for (std::uint64_t seed = 206; seed <= 220; ++seed) {
            SCOPED_TRACE(testing::Message() << n << " " << seed);
            qp_model m = concave_box(n, seed, true);
            m.cap = n / 2;
            const double best = m.enumerate();
            const answer a = solve(m);
            EXPECT_TRUE(a.status == ZLMMIP_OPTIMAL || a.status == ZLMMIP_OPTIMAL_TOL) << a.status;
            check(m, a, best);
        }
    }
}

// Integer columns in [0, 3] with an indefinite Q and a row: the product
// columns of integer factors, against the whole grid.
TEST_F(QpGlobal, IntegerNonconvexQpsReachTheGridOptimum) {
    for (std::uint64_t seed = 300; seed < 306; ++seed) {
        SCOPED_TRACE(seed);
        qp_model m = binary_qp(4, seed, false);
        m.top = 3;
        m.cap = 6;
        const double best = m.enumerate();
        const answer a = solve(m);
        EXPECT_TRUE(a.status == ZLMMIP_OPTIMAL || a.status == ZLMMIP_OPTIMAL_TOL) << a.status;
        check(m, a, best);
    }
}

TEST_F(QpGlobal, ConcaveBoxQpsReachTheBestVertex) {
    for (int n : {3, 5, 7}) {
        SCOPED_TRACE(n);
        const qp_model m = concave_box(n, 100 + static_cast<std::uint64_t>(n));
        const double best = m.enumerate();
        const answer a = solve(m);
        EXPECT_TRUE(a.status == ZLMMIP_OPTIMAL || a.status == ZLMMIP_OPTIMAL_TOL) << a.status;
        check(m, a, best);
    }
}

}  // namespace
}  // namespace zelmo
