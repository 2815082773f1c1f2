// BQP and RLT cuts of linearised nonconvex QPs (optimality target 3), end
// to end: generated binary quadratic programs (their products kept as
// product columns) and concave and bilinear box QPs reach the optimum of
// an enumeration of their points or vertices with both families adding
// cuts; every answer is checked against the model independently, and two
// runs repeat cuts, nodes and ticks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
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

// min c'x + 0.5 x'Qx over [0, 1]^n (binary or continuous), optionally
// sum x <= cap and the pair rows x_2k + x_2k+1 <= 1; Q symmetric dense,
// row-major.
struct qp_model {
    int n = 0;
    Vec c, q;
    bool binary = false;
    double cap = -1;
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
    // Over the 0-1 points: all points of a binary problem, the vertices
    // that hold the optimum of a concave or bilinear objective on the box.
    double enumerate() const {
        double best = 1e300;
        for (std::uint32_t m = 0; m < (1u << n); ++m) {
            Vec x(static_cast<std::size_t>(n));
            double sum = 0;
            for (int i = 0; i < n; ++i) sum += x[static_cast<std::size_t>(i)] = (m >> i) & 1u;
            if (cap >= 0 && sum > cap) continue;
            bool apart = true;
            for (int i = 0; pairs && i + 1 < n; i += 2)
                apart = apart && x[static_cast<std::size_t>(i)] + x[static_cast<std::size_t>(i + 1)] <= 1;
            if (!apart) continue;
            best = std::min(best, value(x));
        }
        return best;
    }
};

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

qp_model paired(qp_model m) {
    m.pairs = true;
    return m;
}

// Cross terms only (zero diagonal): the objective is linear in each
// column, so a vertex of the box holds the optimum.
qp_model bilinear_box(int n, std::uint64_t seed) {
    qp_model m = binary_qp(n, seed, false);
    m.binary = false;
    return m;
}

// A concave objective: -D plus a small symmetric part, diagonally
// dominant, with a linear part pulling the columns apart.
qp_model concave_box(int n, std::uint64_t seed) {
    lcg g{seed};
    qp_model m;
    m.n = n;
    m.c.resize(static_cast<std::size_t>(n));
    m.q.assign(static_cast<std::size_t>(n * n), 0.0);
    for (int i = 0; i < n; ++i) m.c[static_cast<std::size_t>(i)] = std::floor(g.next() * 21) - 10 + 0.5 * n;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            const double v = std::floor(g.next() * 9) - 4;
            m.q[static_cast<std::size_t>(i * n + j)] = m.q[static_cast<std::size_t>(j * n + i)] = v;
        }
    for (int i = 0; i < n; ++i) m.q[static_cast<std::size_t>(i * n + i)] = -4.0 * n;
    return m;
}

class QuadraticCuts : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        env_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SCRIND, 0), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_OPTIMALITYTARGET, 3), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1), 0);
        // Binary products stay product columns instead of presolve's own
        // linearisation, so that the separators see them.
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_QTOLININD, 0), 0);
    }
    void TearDown() override { ZLMcloseZELMO(&env_); }

    struct answer {
        int status = -1;
        double obj = 0;
        Vec x;
        long long nodes = 0;
        int rlt = 0, bqp = 0;
        double ticks = 0;
    };

    answer solve(const qp_model& m) {
        answer a;
        int st = 0;
        ZLMLPptr lp = ZLMcreateprob(env_, &st, "qp");
        EXPECT_EQ(st, 0);
        const int n = m.n;
        const Vec lb(static_cast<std::size_t>(n), 0.0), ub(static_cast<std::size_t>(n), 1.0);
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
        for (int i = 0; m.pairs && i + 1 < n; i += 2) {
            const int ind[2] = {i, i + 1}, beg = 0;
            const double val[2] = {1, 1}, one = 1;
            const char sense = 'L';
            EXPECT_EQ(ZLMaddrows(env_, lp, 0, 1, 2, &one, &sense, &beg, ind, val, nullptr, nullptr), 0);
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
            const std::string t(static_cast<std::size_t>(n), 'B');
            EXPECT_EQ(ZLMcopyctype(env_, lp, t.c_str()), 0);
        }
        double t0 = 0, t1 = 0;
        EXPECT_EQ(ZLMgetdettime(env_, &t0), 0);
        EXPECT_EQ(ZLMmipopt(env_, lp), 0);
        EXPECT_EQ(ZLMgetdettime(env_, &t1), 0);
        a.ticks = t1 - t0;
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
        EXPECT_TRUE(a.status == ZLMMIP_OPTIMAL || a.status == ZLMMIP_OPTIMAL_TOL) << a.status;
        ASSERT_EQ(a.x.size(), static_cast<std::size_t>(m.n));
        double sum = 0;
        for (double v : a.x) {
            EXPECT_GE(v, -1e-6);
            EXPECT_LE(v, 1 + 1e-6);
            if (m.binary) {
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

    ZLMENVptr env_ = nullptr;
};

// Binary programs and bilinear box programs, some with pair rows
// x_2k + x_2k+1 <= 1, and concave box programs: each reaches the
// enumeration optimum; BQP cuts are added on the binary and the bilinear
// ones.
TEST_F(QuadraticCuts, FamiliesCutAndReachTheEnumerationOptimum) {
    struct Case {
        const char* family;
        qp_model model;
    };
    const Case cases[] = {
        {"binary", binary_qp(14, 11, false)},
        {"binary", binary_qp(14, 12, true)},
        {"binary", binary_qp(16, 13, false)},
        {"binary", binary_qp(16, 14, true)},
        {"binary", paired(binary_qp(14, 41, false))},
        {"bilinear", bilinear_box(14, 21)},
        {"bilinear", bilinear_box(16, 22)},
        {"bilinear", paired(bilinear_box(14, 42))},
        {"concave", concave_box(12, 31)},
        {"concave", concave_box(14, 32)},
        {"concave", paired(concave_box(12, 43))},
    };
    int binary_bqp = 0, bilinear_bqp = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.family << " " << c.model.n);
        const double best = c.model.enumerate();
        const answer a = solve(c.model);
        check(c.model, a, best);
        EXPECT_GE(a.rlt, 0);
        if (std::string(c.family) == "binary") binary_bqp += a.bqp;
        if (std::string(c.family) == "bilinear") bilinear_bqp += a.bqp;
    }
    EXPECT_GT(binary_bqp, 0);
    EXPECT_GT(bilinear_bqp, 0);
}

// Two runs repeat their cuts, nodes and ticks; with both families off the
// same program takes more nodes or as many, and reaches the same optimum.
TEST_F(QuadraticCuts, RunsRepeatAndCutsOffStillSolve) {
    const qp_model m = binary_qp(16, 14, true);
    const double best = m.enumerate();
    const answer a = solve(m), b = solve(m);
    check(m, a, best);
    EXPECT_GT(a.bqp, 0);
    EXPECT_EQ(a.bqp, b.bqp);
    EXPECT_EQ(a.rlt, b.rlt);
    EXPECT_EQ(a.nodes, b.nodes);
    EXPECT_EQ(a.ticks, b.ticks);
    EXPECT_EQ(a.x, b.x);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BQPCUTS, -1), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_RLTCUTS, -1), 0);
    const answer off = solve(m);
    check(m, off, best);
    EXPECT_EQ(off.bqp, 0);
    EXPECT_EQ(off.rlt, 0);
    EXPECT_GE(off.nodes, a.nodes);
}

// Four threads: every worker's state separates on its own copy of the
// polytope's problem, and the answer is the enumeration optimum.
TEST_F(QuadraticCuts, FourThreadsReachTheEnumerationOptimum) {
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 4), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BQPCUTS, 2), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_RLTCUTS, 2), 0);
    for (const qp_model& m : {binary_qp(16, 14, true), paired(bilinear_box(14, 42)), paired(concave_box(12, 43))}) {
        SCOPED_TRACE(m.n);
        check(m, solve(m), m.enumerate());
    }
}

}  // namespace
}  // namespace zelmo
