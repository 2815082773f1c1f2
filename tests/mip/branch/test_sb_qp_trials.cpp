// Strong branching on problems with a quadratic objective: every trial side
// of generated convex QPs against the node QP solved again from scratch
// with that bound change, the KKT problem and the parameters handed back,
// the edge cases (nonbasic candidates, crossing set fixings, bad columns,
// a node without an optimum), and MIQP searches with strong and reliability
// branching that reach the enumeration optimum with the trials at work.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "mip/branch/strong_branch.hpp"
#include "mip/mip.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"
#include "mip/quadratic/qp_models.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

using Vec = std::vector<double>;

using qp_test::lcg;

// min c'x + 0.5 x'Qx, Q = B'B + I/2 (positive definite), over [0, top]^n
// with rows A x <= b of positive coefficients.
struct convex_model {
    int n = 0, m = 0, top = 3;
    Vec c, q, a, b;
    double value(const Vec& x) const {
        double s = 0;
        for (int i = 0; i < n; ++i) {
            s += c[i] * x[i];
            for (int j = 0; j < n; ++j) s += 0.5 * x[i] * q[i * n + j] * x[j];
        }
        return s;
    }
    bool feasible(const Vec& x, double tol) const {
        for (int r = 0; r < m; ++r) {
            double s = 0;
            for (int j = 0; j < n; ++j) s += a[r * n + j] * x[j];
            if (s > b[r] + tol) return false;
        }
        return true;
    }
    // The best integer point of the box within the rows.
    double enumerate() const {
        double best = 1e300;
        std::vector<int> v(n, 0);
        for (;;) {
            const Vec x(v.begin(), v.end());
            if (feasible(x, 1e-9)) best = std::min(best, value(x));
            int i = 0;
            while (i < n && ++v[i] > top) v[i++] = 0;
            if (i == n) break;
        }
        return best;
    }
};

convex_model make_convex(int n, int m, std::uint64_t seed) {
    lcg g{seed};
    convex_model md;
    md.n = n;
    md.m = m;
    md.c.resize(n);
    md.q.assign(n * n, 0.0);
    for (int i = 0; i < n; ++i) md.c[i] = -std::floor(g.next() * 9) - 2;
    const int k = 3;
    Vec bm(k * n);
    for (double& v : bm) v = std::floor(g.next() * 5) - 2;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double s = i == j ? 0.5 : 0.0;
            for (int r = 0; r < k; ++r) s += bm[r * n + i] * bm[r * n + j];
            md.q[i * n + j] = s;
        }
    md.a.resize(m * n);
    md.b.resize(m);
    for (int r = 0; r < m; ++r) {
        double s = 0;
        for (int j = 0; j < n; ++j) s += md.a[r * n + j] = std::floor(g.next() * 4) + 1;
        md.b[r] = std::floor(0.4 * s) + 0.5;
    }
    return md;
}

class SbQpTrials : public qp_test::quiet_env_test {
protected:
    void TearDown() override {
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        quiet_env_test::TearDown();
    }
    zlmenv* ienv() { return reinterpret_cast<zlmenv*>(env_); }
    zlmlp* ilp() { return reinterpret_cast<zlmlp*>(lp_); }

    // The model as a problem; integer column types when asked.
    void build(const convex_model& md, bool integer) {
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, "cqp");
        ASSERT_EQ(st, 0);
        const int n = md.n;
        const Vec lb(n, 0.0), ub(n, md.top);
        ASSERT_EQ(ZLMnewcols(env_, lp_, n, md.c.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
        const std::string sense(static_cast<std::size_t>(md.m), 'L');
        ASSERT_EQ(qp_test::add_dense_rows(env_, lp_, md.m, n, md.a, md.b, sense.c_str()), 0);
        ASSERT_EQ(qp_test::copy_dense_quad(env_, lp_, n, md.q), 0);
        if (integer) {
            const std::string t(n, 'I');
            ASSERT_EQ(ZLMcopyctype(env_, lp_, t.c_str()), 0);
        }
    }

    // The node QP solved again from scratch with one bound changed: its
    // objective (1e75 when infeasible) and its fractional count.
    double resolve(int j, char lu, double bound, int* frac) {
        int st = 0;
        ZLMLPptr copy = ZLMcloneprob(env_, lp_, &st);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(ZLMchgbds(env_, copy, 1, &j, &lu, &bound), 0);
        EXPECT_EQ(ZLMqpopt(env_, copy), 0);
        double v = 1e75;
        *frac = -1;
        if (ZLMgetstat(env_, copy) == ZLM_STAT_OPTIMAL) {
            EXPECT_EQ(ZLMgetobjval(env_, copy, &v), 0);
            const int n = ZLMgetnumcols(env_, copy);
            Vec x(n);
            EXPECT_EQ(ZLMgetx(env_, copy, x.data(), 0, n - 1), 0);
            *frac = 0;
            for (double t : x) *frac += t - std::floor(t + 1e-5) > 1e-5 ? 1 : 0;
        } else {
            EXPECT_EQ(ZLMgetstat(env_, copy), ZLM_STAT_INFEASIBLE);
        }
        ZLMfreeprob(env_, &copy);
        return v;
    }

    // What must come back after a call: bounds, the point, the KKT
    // problem's records and bounds, and every parameter a call moves.
    struct snapshot {
        Vec lb, ub, x, klb, kub;
        const void* ksol = nullptr;
        const void* kfac = nullptr;
        int kstat = 0, advind = 0, scaind = 0, reinv = 0, dpriind = 0;
        long long itlim = 0;
        double objulim = 0, objllim = 0;
        bool operator==(const snapshot&) const = default;
    };
    snapshot take() {
        snapshot s;
        const int n = ZLMgetnumcols(env_, lp_);
        s.lb.resize(n);
        s.ub.resize(n);
        s.x.resize(n);
        ZLMgetlb(env_, lp_, s.lb.data(), 0, n - 1);
        ZLMgetub(env_, lp_, s.ub.data(), 0, n - 1);
        ZLMgetx(env_, lp_, s.x.data(), 0, n - 1);
        const zlmlp* kkt = ilp()->q_obj != nullptr ? ilp()->q_obj->kkt : nullptr;
        EXPECT_NE(kkt, nullptr);
        if (kkt == nullptr) return s;
        s.klb.assign(kkt->data->lb, kkt->data->lb + kkt->data->ncols);
        s.kub.assign(kkt->data->ub, kkt->data->ub + kkt->data->ncols);
        s.ksol = kkt->solution;
        s.kfac = kkt->factor;
        s.kstat = kkt->status;
        ZLMgetintparam(env_, ZLM_PARAM_ADVIND, &s.advind);
        ZLMgetintparam(env_, ZLM_PARAM_SCAIND, &s.scaind);
        ZLMgetintparam(env_, ZLM_PARAM_REINV, &s.reinv);
        ZLMgetintparam(env_, ZLM_PARAM_DPRIIND, &s.dpriind);
        ZLMgetlongparam(env_, ZLM_PARAM_ITLIM, &s.itlim);
        ZLMgetdblparam(env_, ZLM_PARAM_OBJULIM, &s.objulim);
        ZLMgetdblparam(env_, ZLM_PARAM_OBJLLIM, &s.objllim);
        return s;
    }

    std::vector<int> fractional_columns() {
        const int n = ZLMgetnumcols(env_, lp_);
        Vec x(n);
        EXPECT_EQ(ZLMgetx(env_, lp_, x.data(), 0, n - 1), 0);
        std::vector<int> cols;
        for (int j = 0; j < n; ++j)
            if (x[j] - std::floor(x[j]) > 1e-4 && std::ceil(x[j]) - x[j] > 1e-4) cols.push_back(j);
        return cols;
    }

    ZLMLPptr lp_ = nullptr;
};

TEST_F(SbQpTrials, TrialValuesMatchTheNodeQpSolvedAgain) {
    int checked = 0, fixed_at_top = 0;
    for (std::uint64_t seed : {3u, 7u, 11u, 19u, 23u}) {
        SCOPED_TRACE(seed);
        build(make_convex(8, 2, seed), false);
        // The node QP as the search solves it, by the dual QP simplex, and
        // once by the barrier, which leaves no KKT problem behind.
        ASSERT_EQ(seed == 23u ? ZLMbaropt(env_, lp_) : ZLMdualopt(env_, lp_), 0);
        ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
        // A scaling setting other than the one the KKT problem was scaled
        // by: the trials must not rescale it under the node's basis.
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SCAIND, seed % 2 == 1 ? 1 : -1), 0);
        std::vector<int> cols = fractional_columns();
        const int cnt = static_cast<int>(cols.size());
        Vec x(8);
        ZLMgetx(env_, lp_, x.data(), 0, 7);
        const std::string ctype(8, 'I');
        for (int threads : {1, 3}) {
            SCOPED_TRACE(threads);
            if (ilp()->q_obj->kkt == nullptr) {
                // The first call builds the KKT problem; from then on it stays.
                Vec d(1), u(1);
                ASSERT_EQ(sb_run_column_trials(ienv(), ilp(), nullptr, nullptr, nullptr, cols.data(), nullptr, 1e-5, 1,
                                               d.data(), u.data(), nullptr, nullptr, nullptr, 100000, kSbNoLookahead,
                                               0, 1, nullptr),
                          0);
            }
            const snapshot before = take();
            Vec down(cnt), up(cnt);
            std::vector<std::int32_t> dm(cnt), um(cnt);
            std::int64_t its = 0;
            const std::int64_t solves = sb_qp_trial_solves();
            sb_request req{};
            req.ctype = ctype.c_str();
            req.cols = cols.data();
            req.int_tol = 1e-5;
            req.ncols = cnt;
            req.down = down.data();
            req.up = up.data();
            req.down_mark = dm.data();
            req.up_mark = um.data();
            req.itlim = 100000;
            req.iterations = &its;
            // The core itself and the runner on clone environments.
            const int rc = threads == 1 ? sb_qp_trials(ienv(), ilp(), &req)
                                        : sb_parallel_trials(ienv(), ilp(), &req, threads);
            ASSERT_EQ(rc, 0);
            EXPECT_EQ(sb_qp_trial_solves() - solves, 2 * cnt);
            EXPECT_GE(its, cnt > 0 ? 1 : 0);
            EXPECT_TRUE(take() == before);
            for (int i = 0; i < cnt; ++i) {
                int fd = 0, fu = 0;
                const double vd = resolve(cols[i], 'U', std::floor(x[cols[i]]), &fd);
                const double vu = resolve(cols[i], 'L', std::floor(x[cols[i]]) + 1, &fu);
                EXPECT_NEAR(down[i], vd, 1e-6 * (1 + std::fabs(vd)));
                EXPECT_NEAR(up[i], vu, 1e-6 * (1 + std::fabs(vu)));
                EXPECT_EQ(dm[i], fd);
                EXPECT_EQ(um[i], fu);
                ++checked;
                // An up side at the top bound fixes the column at a nonzero
                // value: the trial's KKT problem then carries the fixed
                // column's cost and its own Q block as a constant.
                if (std::floor(x[cols[i]]) + 1 == 3) ++fixed_at_top;
            }
        }
        ZLMfreeprob(env_, &lp_);
    }
    EXPECT_GE(checked, 10);
    EXPECT_GT(fixed_at_top, 0);
}

// min 0.5 (x0^2 + x1^2) + x0 + x1, x0 in [lb0, 3], x1 in [0, 3], with a
// first-order set over both: the optimum sits on the lower bounds.
class SbQpEdges : public SbQpTrials {
protected:
    void build_small(double lb0) {
        convex_model md;
        md.n = 2;
        md.top = 3;
        md.c = {1, 1};
        md.q = {1, 0, 0, 1};
        build(md, false);
        const int j = 0;
        const char l = 'L';
        ASSERT_EQ(ZLMchgbds(env_, lp_, 1, &j, &l, &lb0), 0);
        ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
        ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
    }
};

TEST_F(SbQpEdges, NonbasicCandidatesGetNoTrial) {
    build_small(0.0);
    const std::int32_t cols[2] = {0, 1};
    double down[2], up[2];
    std::int32_t dm[2] = {5, 5}, um[2] = {5, 5};
    const std::int64_t solves = sb_qp_trial_solves();
    const snapshot before = take();
    ASSERT_EQ(sb_run_column_trials(ienv(), ilp(), nullptr, nullptr, "II", cols, nullptr, 1e-5, 2, down, up, dm, um,
                                   nullptr, 50, kSbNoLookahead, 0, 1, nullptr),
              0);
    EXPECT_EQ(sb_qp_trial_solves(), solves);
    EXPECT_TRUE(take() == before);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(down[i], -1e20);
        EXPECT_EQ(up[i], -1e20);
        EXPECT_EQ(dm[i], -1);
        EXPECT_EQ(um[i], -1);
    }
}

TEST_F(SbQpEdges, CrossingLeftFixingsGiveTheInfeasibleValue) {
    build_small(1.0);
    char type = '1';
    std::int64_t begin[2] = {0, 2};
    std::int32_t index[2] = {0, 1};
    double weight[2] = {1, 2};
    sos_data sets{1, &type, begin, index, weight, nullptr};
    const std::int32_t list = 0;
    const std::int64_t split = 1;
    double left = 0, right = 0;
    std::int32_t lm = 7, rm = 7;
    const snapshot before = take();
    ASSERT_EQ(sb_run_set_trials(ienv(), ilp(), &sets, nullptr, "CC", &list, 1e-5, &split, 1, &left, &right, &lm, &rm,
                                100, 0, 1),
              0);
    EXPECT_TRUE(take() == before);
    // Left fixes x0 = 0 against x0 >= 1; the right child fixes x1 = 0,
    // which the node optimum already satisfies.
    EXPECT_EQ(left, 1e75);
    EXPECT_EQ(lm, -1);
    EXPECT_NEAR(right, 1.5, 1e-9);
    EXPECT_EQ(rm, 0);
}

// The trials divide a candidate at the value the caller's branch splits,
// which the trials' preliminary solve may have moved the point away from:
// min 0.5 x0^2 - 0.4 x0 + x1 + 0.5 x1^2 puts x0 at 0.4, and at the value
// 1.6 the children are x0 <= 1 (the node's own optimum, -0.08) and x0 >= 2
// (1.2), not x0 <= 0 and x0 >= 1.
TEST_F(SbQpEdges, TrialsDivideAtTheCallersValue) {
    convex_model md;
    md.n = 2;
    md.c = {-0.4, 1};
    md.q = {1, 0, 0, 1};
    build(md, false);
    ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
    ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
    const std::int32_t col = 0;
    const double at = 1.6;
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        double down = 0, up = 0;
        const snapshot before = take();
        ASSERT_EQ(sb_run_column_trials(ienv(), ilp(), nullptr, nullptr, "II", &col, &at, 1e-5, 1, &down, &up, nullptr,
                                       nullptr, nullptr, 100, kSbNoLookahead, 0, threads, nullptr),
                  0);
        EXPECT_TRUE(take() == before);
        EXPECT_NEAR(down, -0.08, 1e-9);
        EXPECT_NEAR(up, 1.2, 1e-9);
        ASSERT_EQ(sb_run_column_trials(ienv(), ilp(), nullptr, nullptr, "II", &col, nullptr, 1e-5, 1, &down, &up,
                                       nullptr, nullptr, nullptr, 100, kSbNoLookahead, 0, threads, nullptr),
                  0);
        EXPECT_NEAR(down, 0.0, 1e-9);
        EXPECT_NEAR(up, 0.1, 1e-9);
    }
}

TEST_F(SbQpEdges, BadColumnAndNodeWithoutOptimum) {
    build_small(1.0);
    double down = 0, up = 0;
    const std::int32_t bad = 2;
    sb_request req{};
    req.cols = &bad;
    req.ncols = 1;
    req.down = &down;
    req.up = &up;
    req.itlim = 10;
    const snapshot before = take();
    EXPECT_EQ(sb_qp_trials(ienv(), ilp(), &req), -ZLMERR_COL_INDEX_RANGE);
    // A failed call leaves the KKT problem's status cleared, all else back.
    snapshot after = take();
    EXPECT_EQ(after.kstat, 0);
    after.kstat = before.kstat;
    EXPECT_TRUE(after == before);
    const std::int32_t good = 0;
    req.cols = &good;
    ilp()->status = 0;
    EXPECT_EQ(sb_qp_trials(ienv(), ilp(), &req), ZLMERR_NEED_OPT_SOLN);
}

// ZLMmipopt on generated convex MIQPs: strong branching and reliability
// branching at one and four threads reach the enumeration optimum, and the
// QP trials ran.
TEST_F(SbQpTrials, MiqpSearchesReachTheEnumerationOptimum) {
    struct rule {
        int varsel, threads;
    };
    for (const rule r : {rule{3, 1}, rule{0, 1}, rule{0, 4}}) {
        std::int64_t solves = 0;
        for (std::uint64_t seed : {5u, 13u, 29u}) {
            SCOPED_TRACE(::testing::Message() << "varsel " << r.varsel << " threads " << r.threads << " seed " << seed);
            const convex_model md = make_convex(8, 2, seed);
            build(md, true);
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_VARSEL, r.varsel), 0);
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, r.threads), 0);
            const std::int64_t before = sb_qp_trial_solves();
            ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
            solves += sb_qp_trial_solves() - before;
            ASSERT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL);
            Vec x(md.n);
            double obj = 0;
            ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, md.n - 1), 0);
            ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
            const double best = md.enumerate();
            for (double v : x) {
                EXPECT_NEAR(v, std::round(v), 1e-5);
                EXPECT_GE(v, -1e-6);
                EXPECT_LE(v, md.top + 1e-6);
            }
            EXPECT_TRUE(md.feasible(x, 1e-6));
            EXPECT_NEAR(md.value(x), obj, 1e-6 * (1 + std::fabs(best)));
            EXPECT_NEAR(obj, best, 1e-6 * (1 + std::fabs(best)));
            ZLMfreeprob(env_, &lp_);
        }
        EXPECT_GT(solves, 0) << "varsel " << r.varsel << " threads " << r.threads;
    }
}

// A small MIQP with two piecewise-linear constraints and a column of
// coefficient 4e6 whose tree search at 2 and 3 threads re-solves the root
// to optimal with unscaled infeasibilities (x3 at 1.1, objective -6.8), while
// the trials' own solve moves it to the true optimum (x3 at 0.9): the down
// child x3 <= 1 got the bound of the trial x3 <= 0, above its relaxation,
// and the optimum -22 was pruned for -21.5. The point is checked against
// the model here, row by row.
TEST_F(SbQpTrials, TreeWorkersKeepTheChildBoundsTheirRelaxationsProve) {
    // x1 x3 x4 x5 x6 x7 x9 x10 x11 x12 r1 r2
    const int n = 12;
    const double inf = ZLM_INFBOUND;
    const Vec obj = {0, 0, 0, 0, 4e6, -4, -4, 0, 0, -2, 0, 0};
    const Vec lb = {0, 0, -1, 0, 0, 0, 0, 0, -20, 0, 0, 0};
    const Vec ub = {inf, inf, 3, inf, inf, 5, inf, inf, 20, inf, inf, 4};
    const std::vector<Vec> rows = {{-1, 0, 0, -1, 4e6, 0, -3, 1, -3, 0, -1, 0},
                                   {-4, -2, 0, 0, 4e6, 4, 0, 0, 0, 0, 0, -1},
                                   {0, 4, 1, 2, -4e6, 0, 0, -3, 0, 0, 0, 0}};
    const Vec rhs = {10, -14.5, 3};
    // x11 = f(x10) through (1, -5) and (2, -2), slopes -10 and 6 outside;
    // x12 = |x4|.
    auto pwl11 = [](double x) { return x <= 1 ? -5 - 10 * (x - 1) : x <= 2 ? -5 + 3 * (x - 1) : -2 + 6 * (x - 2); };
    for (int threads : {2, 3}) {
        SCOPED_TRACE(threads);
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, "pwlqp");
        ASSERT_EQ(st, 0);
        ASSERT_EQ(ZLMnewcols(env_, lp_, n, obj.data(), lb.data(), ub.data(), "IICCCCCCCCCC", nullptr), 0);
        Vec dense;
        for (const Vec& r : rows) dense.insert(dense.end(), r.begin(), r.end());
        ASSERT_EQ(qp_test::add_dense_rows(env_, lp_, 3, n, dense, rhs, "EEE"), 0);
        Vec q(n * n, 0.0);
        q[1 * n + 1] = 3;
        ASSERT_EQ(qp_test::copy_dense_quad(env_, lp_, n, q), 0);
        const double bx0[2] = {1, 2}, by0[2] = {-5, -2}, bx1[1] = {0}, by1[1] = {0};
        ASSERT_EQ(ZLMaddpwl(env_, lp_, 8, 7, -10, 6, 2, bx0, by0, nullptr), 0);
        ASSERT_EQ(ZLMaddpwl(env_, lp_, 9, 2, -1, 1, 1, bx1, by1, nullptr), 0);
        for (int id : {ZLM_PARAM_HEURFREQ, ZLM_PARAM_RINSHEUR, ZLM_PARAM_FPHEUR, ZLM_PARAM_CUTPASS})
            ASSERT_EQ(ZLMsetintparam(env_, id, -1), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, threads), 0);
        ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
        ASSERT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL);
        Vec x(n);
        double value = 0;
        ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, n - 1), 0);
        ASSERT_EQ(ZLMgetobjval(env_, lp_, &value), 0);
        // -22 at x1 = 7, x3 = 1, x4 = 3, x6 = 2.5e-7, x7 = 4.625, x10 = 1,
        // x11 = -5, x12 = 3, r2 = 4.
        EXPECT_NEAR(value, -22, 1e-6);
        double own = 1.5 * x[1] * x[1];
        for (int j = 0; j < n; ++j) {
            own += obj[j] * x[j];
            EXPECT_GE(x[j], lb[j] - 1e-6) << j;
            EXPECT_LE(x[j], ub[j] + 1e-6) << j;
        }
        EXPECT_NEAR(own, value, 1e-5);
        EXPECT_NEAR(x[0], std::round(x[0]), 1e-5);
        EXPECT_NEAR(x[1], std::round(x[1]), 1e-5);
        for (int r = 0; r < 3; ++r) {
            double a = 0;
            for (int j = 0; j < n; ++j) a += rows[r][j] * x[j];
            EXPECT_NEAR(a, rhs[r], 1e-5) << r;
        }
        EXPECT_NEAR(x[8], pwl11(x[7]), 1e-5);
        EXPECT_NEAR(x[9], std::fabs(x[2]), 1e-5);
        ZLMfreeprob(env_, &lp_);
    }
}

// A nonconvex binary QP under optimality target 3 with strong branching:
// its node problems carry the convex remainder of the objective, so the
// trials are QP trials, and the search still reaches the best point.
TEST_F(SbQpTrials, NonconvexBinaryQpWithStrongBranching) {
    const int n = 8;
    lcg g{41};
    convex_model md;
    md.n = n;
    md.top = 1;
    md.c.resize(n);
    md.q.assign(n * n, 0.0);
    for (int i = 0; i < n; ++i) md.c[i] = std::floor(g.next() * 21) - 10;
    for (int i = 0; i < n; ++i) {
        md.q[i * n + i] = std::floor(g.next() * 7) - 1;
        for (int j = i + 1; j < n; ++j)
            md.q[i * n + j] = md.q[j * n + i] = g.next() < 0.5 ? 0.0 : std::floor(g.next() * 13) - 6;
    }
    build(md, false);
    const std::string t(n, 'B');
    ASSERT_EQ(ZLMcopyctype(env_, lp_, t.c_str()), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_OPTIMALITYTARGET, 3), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_VARSEL, 3), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
    ASSERT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL);
    Vec x(n);
    double obj = 0;
    ASSERT_EQ(ZLMgetx(env_, lp_, x.data(), 0, n - 1), 0);
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
    for (double v : x) {
        EXPECT_NEAR(v, std::round(v), 1e-5);
    }
    const double best = md.enumerate();
    EXPECT_NEAR(md.value(x), obj, 1e-6 * (1 + std::fabs(best)));
    EXPECT_NEAR(obj, best, 1e-6 * (1 + std::fabs(best)));
}

}  // namespace
}  // namespace zelmo
