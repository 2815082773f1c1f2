// The cone barrier end to end through ZLMbaropt on models whose optimum is
// known in closed form; every answer is checked against the constraints
// the caller wrote, not against what presolve made of them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "barrier/cone/cone_model.hpp"
#include "cholesky/cholesky.hpp"

namespace zelmo::test {
namespace {

constexpr double kInf = 1e20;

// Distance from p to {x : sum x = 1} in R^k: min t, sum (x_i - p_i)^2 <= t^2.
cone_model distance_to_plane(int k, double pval) {
    cone_model m;
    const int t = m.add_col(1.0, 0.0, kInf);
    std::vector<int> xs;
    for (int i = 0; i < k; ++i) xs.push_back(m.add_col(0.0, -kInf, kInf));
    std::vector<int> ds;
    for (int i = 0; i < k; ++i) ds.push_back(m.add_col(0.0, -kInf, kInf));
    std::vector<std::pair<int, double>> sum;
    for (int i = 0; i < k; ++i) {
        sum.emplace_back(xs[i], 1.0);
        m.add_row({{ds[i], 1.0}, {xs[i], -1.0}}, 'E', -pval);
    }
    m.add_row(sum, 'E', 1.0);
    qc_row q;
    for (int i = 0; i < k; ++i) {
        q.qr.push_back(ds[i]);
        q.qc.push_back(ds[i]);
        q.qv.push_back(1.0);
    }
    q.qr.push_back(t);
    q.qc.push_back(t);
    q.qv.push_back(-1.0);
    m.qcs.push_back(q);
    return m;
}

TEST(ConeBarrier, DistanceToAPlane) {
    for (int k : {2, 5, 30}) {
        SCOPED_TRACE(k);
        const double p = 0.3;
        const cone_model m = distance_to_plane(k, p);
        ConeEnv e;
        e.load(m);
        ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
        EXPECT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_OPTIMAL);
        const double want = std::fabs(1.0 - k * p) / std::sqrt(static_cast<double>(k));
        EXPECT_NEAR(e.obj(), want, 1e-6);
        const auto x = e.x();
        EXPECT_LT(cone_violation(m, x), 1e-6);
        EXPECT_NEAR(cone_objective(m, x), want, 1e-6);
    }
}

// min sum t_i + s with |x_i| <= t_i and x_i + s = b_i: the column s sits in
// every row, outside the cones, so the factor takes it as a border row,
// with the shorter step that goes with one; the answer is the one of the
// factor that holds s among its own columns.
TEST(ConeBarrier, DenseColumnOutsideTheConesIsABorderRow) {
    const int k = 200;
    cone_model m;
    const int s = m.add_col(1.0, 0.0, kInf);
    for (int i = 0; i < k; ++i) {
        const int t = m.add_col(1.0, 0.0, kInf), x = m.add_col(0.0, -kInf, kInf);
        qc_row q;
        q.qr = {x, t};
        q.qc = {x, t};
        q.qv = {1.0, -1.0};
        m.qcs.push_back(q);
        m.add_row({{x, 1.0}, {s, 1.0}}, 'E', 1.0 + 0.01 * (i % 37));
    }
    double objective[2] = {0.0, 0.0};
    for (int border : {1, 0}) {
        SCOPED_TRACE(border);
        ConeEnv e;
        std::string log;
        ZLMCHANNELptr res = nullptr, warn = nullptr, err = nullptr, lg = nullptr;
        ZLMgetchannels(e.env, &res, &warn, &err, &lg);
        ZLMaddfuncdest(e.env, res, &log, [](void* h, const char* msg) { static_cast<std::string*>(h)->append(msg); });
        ZLMsetintparam(e.env, ZLM_PARAM_BARDISPLAY, 1);
        ZLMsetintparam(e.env, ZLM_PARAM_PREIND, 0);
        ZLMsetintparam(e.env, ZLM_PARAM_BARCOLNZ, border != 0 ? 50 : 100000);
        e.load(m);
        ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
        EXPECT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_OPTIMAL);
        const auto x = e.x();
        EXPECT_LT(cone_violation(m, x), 1e-6);
        EXPECT_NEAR(cone_objective(m, x), e.obj(), 1e-6);
        EXPECT_EQ(log.find("***NOTE: Found 1 dense columns.") != std::string::npos, border != 0) << log;
        // The border adds its row to the factor's.
        const std::string rows = "Rows in Factor            = " + std::to_string(k + border);
        EXPECT_NE(log.find(rows), std::string::npos) << log;
        objective[border] = e.obj();
    }
    EXPECT_NEAR(objective[1], objective[0], 1e-6 * (1.0 + std::fabs(objective[0])));
}

// min t with ||d|| <= t and d_3i + d_3i+1 + d_3i+2 = c_i: every column lies
// in the cone, and the least norm puts c_i / 3 in each of a row's three
// (t^2 = sum c_i^2 / 3).
cone_model every_column_in_the_cone(int rows, double* want) {
    cone_model m;
    const int t = m.add_col(1.0, 0.0, kInf);
    qc_row q;
    double sum = 0.0;
    for (int i = 0; i < rows; ++i) {
        std::vector<std::pair<int, double>> row;
        for (int r = 0; r < 3; ++r) {
            const int d = m.add_col(0.0, -kInf, kInf);
            row.emplace_back(d, 1.0);
            q.qr.push_back(d);
            q.qc.push_back(d);
            q.qv.push_back(1.0);
        }
        const double c = 0.01 * (i % 17 + 1);
        m.add_row(row, 'E', c);
        sum += c * c / 3.0;
    }
    q.qr.push_back(t);
    q.qc.push_back(t);
    q.qv.push_back(-1.0);
    m.qcs.push_back(q);
    *want = std::sqrt(sum);
    return m;
}

// A cone over many rows: every d_i sits in a row of its own, so the cone's
// rank-one term v v' spans all of them and, left in the matrix, makes the
// factor dense. Kept apart it folds in by updates after a sparse factor of
// the same answer, also when no column outside the cone is left to tell a
// sparse class from the cone's.
TEST(ConeBarrier, ConeOverManyRowsKeepsTheFactorSparse) {
    const int k = 400;
    const double p = 0.3;
    struct model_case {
        const char* what;
        cone_model m;
        double want;
    };
    std::vector<model_case> cases;
    cases.push_back({"distance to a plane", distance_to_plane(k, p),
                     std::fabs(1.0 - k * p) / std::sqrt(static_cast<double>(k))});
    cases.push_back({"every column in the cone", cone_model{}, 0.0});
    cases.back().m = every_column_in_the_cone(k, &cases.back().want);
    for (const model_case& c : cases) {
        SCOPED_TRACE(c.what);
        const cone_model& m = c.m;
        const double want = c.want;
        auto factor_nonzeros = [](const std::string& log) {
            const char* key = "Total non-zeros in factor = ";
            const std::size_t at = log.find(key);
            return at == std::string::npos ? -1.0 : std::atof(log.c_str() + at + std::strlen(key));
        };
        double nonzeros[2] = {0.0, 0.0};
        for (int apart : {1, 0}) {
            SCOPED_TRACE(apart);
            ConeEnv e;
            std::string log;
            ZLMCHANNELptr res = nullptr, warn = nullptr, err = nullptr, lg = nullptr;
            ZLMgetchannels(e.env, &res, &warn, &err, &lg);
            ZLMaddfuncdest(e.env, res, &log, [](void* h, const char* msg) { static_cast<std::string*>(h)->append(msg); });
            ZLMsetintparam(e.env, ZLM_PARAM_BARDISPLAY, 1);
            // Presolve would fold the rows of the d_i into one.
            ZLMsetintparam(e.env, ZLM_PARAM_PREIND, 0);
            // A threshold above every column's count finds nothing dense.
            if (apart == 0) ZLMsetintparam(e.env, ZLM_PARAM_BARCOLNZ, 100000);
            e.load(m);
            ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
            EXPECT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_OPTIMAL);
            EXPECT_NEAR(e.obj(), want, 1e-6);
            const auto x = e.x();
            EXPECT_LT(cone_violation(m, x), 1e-6);
            EXPECT_NEAR(cone_objective(m, x), want, 1e-6);
            EXPECT_EQ(log.find("***NOTE: Found 1 dense columns.") != std::string::npos, apart == 1) << log;
            nonzeros[apart] = factor_nonzeros(log);
            ZLMdelfuncdest(e.env, res, &log, [](void* h, const char* msg) { static_cast<std::string*>(h)->append(msg); });
        }
        // Dense: the lower triangle of about k rows; apart: a few per row.
        EXPECT_GT(nonzeros[0], 0.25 * k * k);
        EXPECT_GT(nonzeros[1], 0.0);
        EXPECT_LT(nonzeros[1], 10.0 * k);
    }
}

qc_row qc(std::vector<int> li, std::vector<double> lv, std::vector<int> qr, std::vector<int> qcol,
          std::vector<double> qv, char sense, double rhs) {
    qc_row q;
    q.li = std::move(li);
    q.lv = std::move(lv);
    q.qr = std::move(qr);
    q.qc = std::move(qcol);
    q.qv = std::move(qv);
    q.sense = sense;
    q.rhs = rhs;
    return q;
}

struct closed_form {
    const char* what;
    cone_model model;
    double optimum;
};

std::vector<closed_form> closed_forms() {
    std::vector<closed_form> out;
    {
        // max t with x1 x2 >= t^2, x1 + x2 <= 2: x1 = x2 = t = 1.
        cone_model m;
        m.sense = -1;
        const int x1 = m.add_col(0.0, 0.0, kInf), x2 = m.add_col(0.0, 0.0, kInf), t = m.add_col(1.0, 0.0, kInf);
        m.add_row({{x1, 1.0}, {x2, 1.0}}, 'L', 2.0);
        m.qcs.push_back(qc({}, {}, {t, x1}, {t, x2}, {1.0, -1.0}, 'L', 0.0));
        out.push_back({"rotated cone bound", m, 1.0});
    }
    {
        // min -x - y with (x + 1)^2 + y^2 <= 4 written with its linear part.
        cone_model m;
        const int x = m.add_col(-1.0, -kInf, kInf), y = m.add_col(-1.0, -kInf, kInf);
        m.qcs.push_back(qc({x}, {2.0}, {x, y}, {x, y}, {1.0, 1.0}, 'L', 3.0));
        out.push_back({"quadratic constraint with a linear part", m, 1.0 - 2.0 * std::sqrt(2.0)});
    }
    {
        // max x + 2y with x^2 + y^2 <= 5 (as a 'G' row): (1, 2).
        cone_model m;
        m.sense = -1;
        const int x = m.add_col(1.0, -kInf, kInf), y = m.add_col(2.0, -kInf, kInf);
        m.qcs.push_back(qc({}, {}, {x, y}, {x, y}, {-1.0, -1.0}, 'G', -5.0));
        out.push_back({"maximisation over a disc", m, 5.0});
    }
    {
        // min x^2 + y^2 - 2x - 4y with x + y <= 1 and z^2 <= 1: (0, 1).
        cone_model m;
        const int x = m.add_col(-2.0, -kInf, kInf), y = m.add_col(-4.0, -kInf, kInf), z = m.add_col(0.0, -kInf, kInf);
        m.add_row({{x, 1.0}, {y, 1.0}}, 'L', 1.0);
        m.qcs.push_back(qc({}, {}, {z}, {z}, {1.0}, 'L', 1.0));
        m.qsep = {2.0, 2.0, 0.0};
        out.push_back({"epigraph of a convex quadratic objective", m, -3.0});
    }
    {
        // min sum x_i with sum x_i^2 <= 1 over 40 columns, bounds kept by rows.
        cone_model m;
        qc_row q;
        for (int i = 0; i < 40; ++i) {
            const int j = m.add_col(1.0, -kInf, kInf);
            q.qr.push_back(j);
            q.qc.push_back(j);
            q.qv.push_back(1.0);
        }
        q.rhs = 1.0;
        m.add_row({{0, 1.0}}, 'G', -0.1);
        m.qcs.push_back(q);
        // The first column is held at -0.1; the rest share the remaining radius.
        out.push_back({"ball with a bound row", m, -0.1 - std::sqrt(39.0 * (1.0 - 0.01))});
    }
    return out;
}

TEST(ConeBarrier, ClosedFormOptima) {
    for (const closed_form& c : closed_forms()) {
        SCOPED_TRACE(c.what);
        ConeEnv e;
        e.load(c.model);
        ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
        EXPECT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_OPTIMAL);
        EXPECT_NEAR(e.obj(), c.optimum, 1e-6);
        const auto x = e.x();
        EXPECT_LT(cone_violation(c.model, x), 1e-6);
        EXPECT_NEAR(cone_objective(c.model, x), c.optimum, 1e-6);
    }
}

TEST(ConeBarrier, InfeasibleAndUnboundedConeSystems) {
    {
        // x^2 + y^2 <= 1 and x + y >= 3.
        cone_model m;
        const int x = m.add_col(1.0, -kInf, kInf), y = m.add_col(1.0, -kInf, kInf);
        m.add_row({{x, 1.0}, {y, 1.0}}, 'G', 3.0);
        m.qcs.push_back(qc({}, {}, {x, y}, {x, y}, {1.0, 1.0}, 'L', 1.0));
        ConeEnv e;
        e.load(m);
        ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
        EXPECT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_INFEASIBLE);
    }
    {
        // min -t with x^2 <= t^2, x + t >= 1: t grows without bound.
        cone_model m;
        const int x = m.add_col(0.0, -kInf, kInf), t = m.add_col(-1.0, 0.0, kInf);
        m.add_row({{x, 1.0}, {t, 1.0}}, 'G', 1.0);
        m.qcs.push_back(qc({}, {}, {x, t}, {x, t}, {1.0, -1.0}, 'L', 0.0));
        ConeEnv e;
        e.load(m);
        ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
        EXPECT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_UNBOUNDED);
    }
    {
        // min -m with t - m = 2 and x^2 + m^2 <= t^2, |x| <= 2: along
        // m -> inf the rows' miss of the iterates stays put while the
        // objective runs off; the ray decides, not a stalled "best" point.
        cone_model m;
        const int x = m.add_col(0.0, -2.0, 2.0), t = m.add_col(0.0, 0.0, kInf), mm = m.add_col(-0.5, -kInf, kInf);
        m.add_row({{t, 1.0}, {mm, -1.0}}, 'E', 2.0);
        m.qcs.push_back(qc({}, {}, {x, mm, t}, {x, mm, t}, {1.0, 1.0, -1.0}, 'L', 0.0));
        ConeEnv e;
        e.load(m);
        ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
        EXPECT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_UNBOUNDED);
    }
    {
        // m^2 <= t^2 with t + m = -3: t >= |m| >= -m leaves t + m >= 0.
        cone_model m;
        const int t = m.add_col(1.0, 0.0, kInf), mm = m.add_col(1.0, -kInf, kInf);
        m.add_row({{t, 1.0}, {mm, 1.0}}, 'E', -3.0);
        m.qcs.push_back(qc({}, {}, {mm, t}, {mm, t}, {1.0, -1.0}, 'L', 0.0));
        ConeEnv e;
        e.load(m);
        ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
        EXPECT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_INFEASIBLE);
    }
}

}  // namespace
}  // namespace zelmo::test

namespace zelmo::test {
namespace {

// A cone problem that takes more than a handful of iterations: a weighted
// sum of ten norms of blocks of eight columns, the blocks tied by 30 rows,
// with ten nonnegative columns in the rows as well.
cone_model distance_to_affine_set() {
    cone_model m;
    const int blocks = 10, size = 8, rows = 30;
    unsigned s = 12345u;
    auto next = [&]() {
        s = s * 1103515245u + 12345u;
        return static_cast<double>((s >> 8) % 2001) / 1000.0 - 1.0;
    };
    std::vector<int> d;
    for (int k = 0; k < blocks; ++k) {
        const int t = m.add_col(1.0 + 0.1 * k, 0.0, 1e20);
        qc_row q;
        for (int i = 0; i < size; ++i) {
            const int j = m.add_col(0.0, -1e20, 1e20);
            d.push_back(j);
            q.qr.push_back(j);
            q.qc.push_back(j);
            q.qv.push_back(1.0);
        }
        q.qr.push_back(t);
        q.qc.push_back(t);
        q.qv.push_back(-1.0);
        m.qcs.push_back(q);
    }
    std::vector<int> plus;
    for (int i = 0; i < blocks; ++i) plus.push_back(m.add_col(0.5 + 0.05 * i, 0.0, 1e20));
    for (int r = 0; r < rows; ++r) {
        std::vector<std::pair<int, double>> row;
        for (std::size_t i = 0; i < d.size(); ++i)
            if ((r * 7 + static_cast<int>(i)) % 9 == 0) row.emplace_back(d[i], next());
        row.emplace_back(plus[r % blocks], 1.0);
        m.add_row(row, r % 3 == 0 ? 'G' : 'E', next() + 2.0);
    }
    return m;
}

TEST(ConeBarrierRuns, IterationLimitThenResumeReachesTheOptimum) {
    const cone_model m = distance_to_affine_set();
    ConeEnv ref;
    ref.load(m);
    ASSERT_EQ(ZLMbaropt(ref.env, ref.lp), 0);
    ASSERT_EQ(ZLMgetstat(ref.env, ref.lp), ZLM_STAT_OPTIMAL);
    const double optimum = ref.obj();
    const int full = ZLMgetbaritcnt(ref.env, ref.lp);
    ASSERT_GT(full, 4);

    ConeEnv e;
    e.load(m);
    ZLMsetintparam(e.env, ZLM_PARAM_BARITLIM, 3);
    ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
    EXPECT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_ABORT_IT_LIM);
    EXPECT_EQ(ZLMgetbaritcnt(e.env, e.lp), 3);
    ZLMsetlongparam(e.env, ZLM_PARAM_BARITLIM, 9223372036800000000LL);
    ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
    EXPECT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_OPTIMAL);
    EXPECT_NEAR(e.obj(), optimum, 1e-6 * (1.0 + std::fabs(optimum)));
    EXPECT_GT(ZLMgetbaritcnt(e.env, e.lp), 3);
    EXPECT_LT(cone_violation(m, e.x()), 1e-6);

    // ADVIND 0 starts again from scratch: the full count, not a continuation.
    ZLMsetintparam(e.env, ZLM_PARAM_BARITLIM, 3);
    ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
    ZLMsetintparam(e.env, ZLM_PARAM_ADVIND, 0);
    ZLMsetlongparam(e.env, ZLM_PARAM_BARITLIM, 9223372036800000000LL);
    ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
    EXPECT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_OPTIMAL);
    EXPECT_EQ(ZLMgetbaritcnt(e.env, e.lp), full);
    EXPECT_NEAR(e.obj(), optimum, 1e-6 * (1.0 + std::fabs(optimum)));
}

TEST(ConeBarrierRuns, IterationLimitZeroStoresTen) {
    const cone_model m = distance_to_affine_set();
    ConeEnv e;
    e.load(m);
    ZLMsetintparam(e.env, ZLM_PARAM_BARITLIM, 0);
    ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
    EXPECT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_ABORT_IT_LIM);
    EXPECT_EQ(ZLMgetbaritcnt(e.env, e.lp), 0);
}

TEST(ConeBarrierRuns, PresolveOffStillSolvesTheCallersProblem) {
    for (const closed_form& c : closed_forms()) {
        SCOPED_TRACE(c.what);
        ConeEnv e;
        ZLMsetintparam(e.env, ZLM_PARAM_PREIND, 0);
        e.load(c.model);
        ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
        EXPECT_EQ(ZLMgetstat(e.env, e.lp), ZLM_STAT_OPTIMAL);
        EXPECT_NEAR(e.obj(), c.optimum, 1e-6);
        EXPECT_LT(cone_violation(c.model, e.x()), 1e-6);
    }
}

// At every thread count two runs repeat bit for bit (the normal matrix is
// formed on the team column by column, each column by one member), and the
// thread counts agree on status and objective (the factor's sums follow
// its tasks). Also on a cone over many rows kept apart from the factor.
// These factors are too small to keep a team busy, so by default every
// thread count runs the one-thread solve exactly (no team dispatch for
// the factor, the products or the ordering's passes); the test hook puts
// them on the team to check the threaded road too.
TEST(ConeBarrierRuns, RepeatsExactlyAndAgreesOverThreads) {
    struct model_case {
        const char* what;
        cone_model model;
        int presolve;
    } cases[] = {{"distance to an affine set", distance_to_affine_set(), 1},
                 {"a cone over 400 rows", distance_to_plane(400, 0.3), 0}};
    struct run {
        int status, its;
        double obj;
        long long ticks;
    };
    for (int on_team : {0, 1}) {
        SCOPED_TRACE(on_team);
        chol_test_parallel_small = on_team;
        for (const model_case& mc : cases) {
            SCOPED_TRACE(mc.what);
            auto solve = [&](int threads) {
                ConeEnv e;
                ZLMsetintparam(e.env, ZLM_PARAM_THREADS, threads);
                ZLMsetintparam(e.env, ZLM_PARAM_PREIND, mc.presolve);
                e.load(mc.model);
                double t0 = 0.0, t1 = 0.0;
                ZLMgetdettime(e.env, &t0);
                EXPECT_EQ(ZLMbaropt(e.env, e.lp), 0);
                ZLMgetdettime(e.env, &t1);
                return run{ZLMgetstat(e.env, e.lp), ZLMgetbaritcnt(e.env, e.lp), e.obj(),
                           static_cast<long long>((t1 - t0) * 1e6)};
            };
            const run one = solve(1);
            EXPECT_EQ(one.status, ZLM_STAT_OPTIMAL);
            for (int threads : {1, 2, 8}) {
                SCOPED_TRACE(threads);
                const run a = solve(threads), b = solve(threads);
                EXPECT_EQ(a.status, b.status);
                EXPECT_EQ(a.its, b.its);
                EXPECT_EQ(std::memcmp(&a.obj, &b.obj, sizeof(double)), 0);
                EXPECT_EQ(a.ticks, b.ticks);
                EXPECT_EQ(a.status, one.status);
                EXPECT_NEAR(a.obj, one.obj, 1e-6 * (1.0 + std::fabs(one.obj)));
                if (on_team == 0) {
                    EXPECT_EQ(a.its, one.its);
                    EXPECT_EQ(std::memcmp(&a.obj, &one.obj, sizeof(double)), 0);
                    EXPECT_EQ(a.ticks, one.ticks);
                }
            }
        }
    }
    chol_test_parallel_small = 0;
}

TEST(ConeBarrierRuns, CrossoverAndMipAreRefused) {
    ConeEnv e;
    e.load(distance_to_plane(3, 0.1));
    EXPECT_EQ(ZLMhybbaropt(e.env, e.lp, 'p'), ZLMERR_NOT_FOR_QCP);
    char type = 'I';
    int col = 1;
    ASSERT_EQ(ZLMchgctype(e.env, e.lp, 1, &col, &type), 0);
    EXPECT_EQ(ZLMbaropt(e.env, e.lp), ZLMERR_NOT_FOR_MIP);
}

// A run without presolve on an infeasible QCP (two cones, an ellipsoid and
// rows of the random draws) diverged: its last iterate missed the rows by
// 2.5e5 beside an objective of 6.8e4, and the convergence tests, reading
// only which objective was the larger, called the model unbounded. That
// run must claim neither unbounded nor optimal; with presolve on, the same
// model is proved infeasible.
TEST(ConeBarrier, DivergedRunIsNoUnboundedClaim) {
    cone_model m;
    m.sense = -1;
    const double c[12] = {0, 1.375, -1.625, -2.375, 0, 0, -1.125, -1.5, 0, 0, -1.625, 0};
    const double lo[12] = {-1.375, -2.125, -3, -kInf, -kInf, -kInf, 0, 0, -kInf, -kInf, 0, 0};
    const double up[12] = {kInf, -0.75, -3, kInf, kInf, kInf, kInf, kInf, kInf, kInf, kInf, 1.453143091671505};
    for (int j = 0; j < 12; ++j) m.add_col(c[j], lo[j], up[j]);
    m.add_row({{0, 0.125}, {1, 0.625}, {2, 2.625}}, 'E', -8.534378276911537);
    m.add_row({{0, -1.625}, {3, 1.5}, {11, -1}}, 'E', -3.7631771712192785);
    m.add_row({{0, 1.625}, {4, -1}}, 'E', -0.625);
    m.add_row({{0, 1.375}, {1, -1.875}, {5, -1}}, 'E', 0.375);
    m.add_row({{2, -0.25}, {3, -1.25}, {8, -1}}, 'E', -0.75);
    m.add_row({{1, -0.5}, {3, 0.625}, {6, -2}, {9, -1}}, 'E', 0.875);
    m.add_row({{0, -1.625}, {1, -2.875}, {2, 2.25}, {3, 2}, {4, 2.75}, {6, -0.625}, {7, 1.625}, {8, 2.75},
               {9, -1.625}, {10, -0.5}},
              'L', 18.49548166966837);
    m.add_row({{1, 1.5}, {3, -0.375}, {4, -1.875}, {6, 1.5}, {7, -2.75}, {9, 1.125}, {10, -2.75}}, 'L',
              -37.87870780228444);
    m.add_row({{0, -1.625}, {1, -1.375}, {2, 2.25}, {3, 1.625}, {4, 0.875}, {6, 0.875}, {7, -1.125}, {8, 2.75},
               {9, -0.5}, {10, -3.25}},
              'G', -19.13322613261607);
    m.qcs.push_back(qc({3}, {1.25}, {0, 0, 1}, {0, 1, 1}, {0.015625, -0.1875, 1.5625}, 'L', 0.6675992124610071));
    m.qcs.push_back(qc({}, {}, {0, 1, 2, 3}, {0, 1, 2, 3}, {0.625, 0.375, 0.75, 0.375}, 'L', 10.404039043121216));
    m.qcs.push_back(qc({}, {}, {4, 5, 6}, {4, 5, 7}, {1, 1, -1}, 'L', 0.0));
    m.qcs.push_back(qc({}, {}, {8, 9, 10}, {8, 9, 10}, {1, 1, -1}, 'L', 0.0));
    ConeEnv e;
    ZLMsetintparam(e.env, ZLM_PARAM_PREIND, 0);
    e.load(m);
    ASSERT_EQ(ZLMbaropt(e.env, e.lp), 0);
    const int stat = ZLMgetstat(e.env, e.lp);
    EXPECT_NE(stat, ZLM_STAT_UNBOUNDED);
    EXPECT_NE(stat, ZLM_STAT_OPTIMAL);
    // The presolved road proves it infeasible: the draw is infeasible.
    ConeEnv p;
    p.load(m);
    ASSERT_EQ(ZLMbaropt(p.env, p.lp), 0);
    EXPECT_EQ(ZLMgetstat(p.env, p.lp), ZLM_STAT_INFEASIBLE);
}

}  // namespace
}  // namespace zelmo::test
