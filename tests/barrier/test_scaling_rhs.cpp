// The scaling of the normal equations (the bound cases, the free-column
// rule, the quadratic diagonal) and the right-hand sides built from it.
#include <cmath>
#include <cstring>
#include <vector>

#include "barrier/kernel_fixture.hpp"

namespace zelmo::test {
namespace {

constexpr double kInf = ZLM_INFBOUND;

class ScalingRhs : public KernelTest {
protected:
    // Two bounded columns (lower bound 0) with scaling x / z = t0 and t1,
    // then two free columns at x = 5 and x = 0; one 'E' row holding all.
    barrier_work* free_columns(double t0, double t1) {
        bar_lp_data p;
        p.cols = {{{0, 1.0}}, {{0, 1.0}}, {{0, 1.0}}, {{0, 1.0}}};
        p.lb = {0, 0, -kInf, -kInf};
        p.ub = {kInf, kInf, kInf, kInf};
        p.sense = {'E'};
        load(p);
        barrier_work* w = ready();
        if (w == nullptr) return nullptr;
        barrier_point* pt = w->point;
        const double x[] = {t0, t1, 5.0, 0.0};
        for (int k = 0; k < 4; ++k) {
            pt->x[k] = x[k];
            pt->z[k] = 1.0;
        }
        pt->x[4] = 0.0;
        pt->z[4] = 1.0;
        return w;
    }
};

TEST_F(ScalingRhs, FreeColumnRule) {
    struct row {
        double t0, t1, scale;
    };
    // Harmonic mean 10 over the entries of at least 1: with the largest at
    // 1e9, D = 1e7 <= 1e9 and the scale is sqrt(1e9 1e7) = 1e8; with the
    // largest at 100, D = 1e7 > 100 and the scale stays 100; nothing of at
    // least 1 gives 1e8.
    const row rows[] = {
        {1e9, 1.0 / (0.2 - 1e-9), 1e8},
        {100.0, 1.0 / 0.19, 100.0},
        {0.5, 0.25, 1e8},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.t0);
        barrier_work* w = free_columns(r.t0, r.t1);
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(w->state->freecols, 2);
        bar_compute_scaling(env(), w->state, w->point, w->iter_data);
        const double* theta = w->iter_data->theta;
        EXPECT_EQ(theta[0], r.t0);
        EXPECT_NEAR(theta[2], r.scale, 1e-9 * r.scale);
        EXPECT_NEAR(theta[3], r.scale * 1e-6, 1e-15 * r.scale);
        EXPECT_EQ(theta[4], 0.0);  // the 'E' row
        ZLMfreeprob(env_, &lp_);
        int status = 0;
        lp_ = ZLMcreateprob(env_, &status, "bar");
        ASSERT_EQ(status, 0);
    }
}

TEST_F(ScalingRhs, QuadraticDiagonal) {
    barrier_work* w = free_columns(0.5, 0.25);
    ASSERT_NE(w, nullptr);
    // A maximisation: sigma = -1; the first free column has Q_jj = -2,
    // the second none; the bounded ones add sigma Q_jj x to z.
    w->state->objsense = -1;
    double q[] = {-1.0, 0.0, -2.0, 0.0};
    w->state->qdiag = q;
    bar_compute_scaling_qdiag(env(), w->state, w->point, w->iter_data);
    const double* theta = w->iter_data->theta;
    EXPECT_DOUBLE_EQ(theta[0], 0.5 / (1.0 * 0.5 + 1.0));
    EXPECT_DOUBLE_EQ(theta[1], 0.25);
    EXPECT_DOUBLE_EQ(theta[2], 0.5);
    // Only the free column without Q takes the rule, at v = |x| of itself
    // (0, so v = 1): 1e8 1e-6.
    EXPECT_DOUBLE_EQ(theta[3], 1e8 * 1e-6);
    w->state->qdiag = nullptr;
}

// Θ and the scaled dual residual in one visit against the scaling and its
// own pass, on every bound case with free columns (whose residual entries
// follow the rule's scales), with and without a quadratic diagonal,
// serially and in four slices: the same bits in theta and fvec, and the
// same ticks but for the run it saves on a team.
TEST_F(ScalingRhs, ScalingWithTheResidualGivesTheTwoPassesBitsAndTicks) {
    const parallel_small_scope small;
    // Every fifth column free, every third from 1, every fourth up to 6;
    // rows 'L', 'G', 'E' in turn.
    bar_lp_data p;
    const int m = 150, n = 400;
    for (int j = 0; j < n; ++j) {
        p.cols.push_back({{j % m, 1.0 + 0.5 * (j % 3)}, {(j * 7 + 3) % m, -0.5}});
        p.lb.push_back(j % 5 == 0 ? -kInf : j % 3 == 0 ? 1.0 : 0.0);
        p.ub.push_back(j % 4 == 0 && j % 5 != 0 ? 6.0 : kInf);
    }
    for (int i = 0; i < m; ++i) p.sense.push_back("LGE"[i % 3]);
    load(p);
    barrier_work* w = ready();
    ASSERT_NE(w, nullptr);
    barrier_state* st = w->state;
    barrier_point* pt = w->point;
    barrier_iter_data* it = w->iter_data;
    ASSERT_GT(st->freecols, 0);
    ASSERT_EQ(st->boundflags, 3);
    for (int k = 0; k < n + m; ++k) {
        pt->x[k] = 1.5 + 0.25 * (k % 7) + (k < n && st->lb[k] > -kInf ? st->lb[k] : 0.0);
        pt->z[k] = 0.5 + 0.125 * (k % 5);
        it->rd[k] = 0.01 * (k % 11) - 0.05;
    }
    for (int j = 0; j < n; ++j) {
        pt->s[j] = 0.75 + 0.5 * (j % 3);
        pt->w[j] = 0.25 + 0.125 * (j % 4);
        it->ru[j] = 0.02 * (j % 3);
    }
    std::vector<double> q(n);
    for (int j = 0; j < n; ++j) q[j] = j % 10 == 0 ? 0.0 : 0.1 * (j % 4);
    auto bits = [&](const double* v) {
        std::vector<std::uint64_t> b(n + m);
        std::memcpy(b.data(), v, sizeof(double) * (n + m));
        return b;
    };
    for (bool quadratic : {false, true}) {
        st->qdiag = quadratic ? q.data() : nullptr;
        for (int parts : {1, 4}) {
            SCOPED_TRACE(testing::Message() << "quadratic " << quadratic << " parts " << parts);
            set_parts(w, parts);
            std::vector<std::uint64_t> theta_a, fvec_a, theta_b, fvec_b;
            std::uint64_t ticks_a = 0, ticks_b = 0;
            auto both = [&](zlmenv* e) {
                // The team's first start may count once on its own: the
                // charges are compared from the second run on.
                bar_scaling_and_dual_residual(e, w);
                std::uint64_t t0 = ticks(e);
                if (quadratic) {
                    bar_compute_scaling_qdiag(e, st, pt, it);
                } else {
                    bar_compute_scaling(e, st, pt, it);
                }
                bar_scaled_dual_residual(e, w, it->fvec);
                ticks_a = ticks(e) - t0;
                theta_a = bits(it->theta);
                fvec_a = bits(it->fvec);
                for (int k = 0; k < n + m; ++k) it->theta[k] = it->fvec[k] = std::nan("");
                t0 = ticks(e);
                bar_scaling_and_dual_residual(e, w);
                ticks_b = ticks(e) - t0;
                theta_b = bits(it->theta);
                fvec_b = bits(it->fvec);
            };
            if (parts == 1) {
                both(env());
            } else {
                on_team(parts, both);
            }
            EXPECT_EQ(theta_b, theta_a);
            EXPECT_EQ(fvec_b, fvec_a);
            // The kernels' own charges are the same; on a team each run
            // of slices also counts its deterministic hand-over, and the
            // one pass has one run fewer.
            if (parts == 1) {
                EXPECT_EQ(ticks_b, ticks_a);
            } else {
                EXPECT_LT(ticks_b, ticks_a);
                EXPECT_GT(ticks_b + 16, ticks_a);
            }
        }
    }
    st->qdiag = nullptr;
}

TEST_F(ScalingRhs, BoundCasesAndRightHandSides) {
    // Column 0: [0, inf); column 1: (-inf, 6] only; column 2: [1, 9];
    // rows 'L', 'E', 'G'.
    bar_lp_data p;
    p.cols = {{{0, 1.0}, {1, 2.0}}, {{1, 1.0}, {2, -1.0}}, {{0, 3.0}, {2, 1.0}}};
    p.lb = {0, -kInf, 1};
    p.ub = {kInf, 6, 9};
    p.sense = {'L', 'E', 'G'};
    p.rhs = {4, 2, 1};
    load(p);
    barrier_work* w = ready();
    ASSERT_NE(w, nullptr);
    const barrier_state* st = w->state;
    ASSERT_EQ(st->boundflags, 3);
    barrier_point* pt = w->point;
    barrier_iter_data* it = w->iter_data;
    const double x[] = {2, 3, 4, 0.5, 7, 1.5}, z[] = {1, 2, 0.5, 2, 9, 4};
    for (int k = 0; k < 6; ++k) {
        pt->x[k] = x[k];
        pt->z[k] = z[k];
        it->rd[k] = 0.1 * (k + 1);
    }
    const double s[] = {0, 3, 5}, wv[] = {0, 1.5, 0.5};
    for (int j = 0; j < 3; ++j) {
        pt->s[j] = s[j];
        pt->w[j] = wv[j];
        it->ru[j] = 0.01 * j;
    }
    for (int i = 0; i < 3; ++i) it->rp[i] = 0.3 * (i + 1);
    bar_compute_scaling(env(), st, pt, it);
    const double* th = it->theta;
    EXPECT_DOUBLE_EQ(th[0], 2.0 / 1.0);
    EXPECT_DOUBLE_EQ(th[1], 3.0 / 1.5);                        // upper only: s / w
    EXPECT_DOUBLE_EQ(th[2], 5.0 * 3.0 / (5.0 * 0.5 + 0.5 * 3.0));  // d = x - l = 3
    EXPECT_DOUBLE_EQ(th[3], 0.5 / 2.0);
    EXPECT_EQ(th[4], 0.0);
    EXPECT_DOUBLE_EQ(th[5], 1.5 / 4.0);

    std::vector<double> fvec(6), rhs(6);
    set_parts(w, 1);
    ASSERT_EQ(bar_predictor_rhs(env(), w, fvec.data(), rhs.data()), 0);
    const double e[] = {1.0, 0.0 - 1.5 - 1.5 * 0.01 / 3.0, 0.5 - 0.5 - 0.5 * 0.02 / 5.0, 2, 9, 4};
    for (int k = 0; k < 6; ++k) {
        EXPECT_DOUBLE_EQ(fvec[k], (e[k] + it->rd[k]) * th[k]) << k;
    }
    EXPECT_EQ(fvec[4], 0.0);  // the 'E' row
    EXPECT_DOUBLE_EQ(rhs[0], fvec[0] + 3 * fvec[2] + fvec[3] + it->rp[0]);
    EXPECT_DOUBLE_EQ(rhs[1], 2 * fvec[0] + fvec[1] + it->rp[1]);
    EXPECT_DOUBLE_EQ(rhs[2], -fvec[1] + fvec[2] - fvec[5] + it->rp[2]);

    // Three split dense columns: rhs gets fvec / theta at each, in list order.
    ASSERT_EQ(bar_dense_split_create(env(), w, 1, 3, 0, 0), 0);
    const int list[] = {2, 0, 1};
    for (int k = 0; k < 3; ++k) {
        w->dense->split_list[k] = list[k];
        w->dense->mark[list[k]] = 1;
    }
    ASSERT_EQ(bar_predictor_rhs(env(), w, fvec.data(), rhs.data()), 0);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(rhs[i], it->rp[i] + (i == 2 ? -fvec[5] : i == 0 ? fvec[3] : 0.0));
    for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(rhs[3 + k], fvec[list[k]] / th[list[k]]);

    // The self-dual vector starts from -c when minimising, c when maximising.
    std::vector<double> g(6);
    for (int sense : {1, -1}) {
        w->state->objsense = sense;
        bar_selfdual_cost_vector(env(), w, g.data());
        const double c0 = -sense * st->obj[0];
        EXPECT_DOUBLE_EQ(g[0], c0 * th[0]);
        EXPECT_DOUBLE_EQ(g[2], (-sense * st->obj[2] + wv[2] * 9.0 / s[2] + z[2] * 1.0 / (x[2] - 1.0)) * th[2]);
        EXPECT_EQ(g[4], 0.0);
    }
}

}  // namespace
}  // namespace zelmo::test
