// Taking the step (the self-dual rescaling and the rescue of a vanishing
// tau and kappa) and the running minima of the residual refresh.
#include <algorithm>
#include <cmath>
#include <vector>

#include "barrier/kernel_fixture.hpp"

namespace zelmo::test {
namespace {

constexpr double kInf = ZLM_INFBOUND;

class ResidualsStep : public KernelTest {
protected:
    // Row 0 'L' (rhs 3), row 1 'E' (rhs 1); column 0 in both, column 1 in
    // row 0 with upper bound 4.
    barrier_work* small() {
        bar_lp_data p;
        p.cols = {{{0, 1.0}, {1, 1.0}}, {{0, 2.0}}};
        p.lb = {0, 0};
        p.ub = {kInf, 4.0};
        p.sense = {'L', 'E'};
        p.rhs = {3, 1};
        load(p);
        barrier_work* w = ready();
        if (w == nullptr) return nullptr;
        barrier_point* pt = w->point;
        barrier_iter_data* it = w->iter_data;
        for (int k = 0; k < 4; ++k) {
            pt->x[k] = 1.0 + k;
            pt->z[k] = 2.0 + k;
            it->dx[k] = 0.5 - k;
            it->dz[k] = -0.25 * k;
        }
        for (int i = 0; i < 2; ++i) {
            pt->y[i] = 1.0 - i;
            it->dy[i] = 0.5;
        }
        for (int j = 0; j < 2; ++j) {
            pt->s[j] = 3.0;
            pt->w[j] = 1.5;
            it->ds[j] = j == 1 ? -1.0 : 0.0;
            it->dw[j] = j == 1 ? 0.5 : 0.0;
        }
        return w;
    }
};

TEST_F(ResidualsStep, NoStepLeavesThePoint) {
    barrier_work* w = small();
    ASSERT_NE(w, nullptr);
    barrier_point* pt = w->point;
    const std::vector<double> x(pt->x, pt->x + 4), z(pt->z, pt->z + 4), s(pt->s, pt->s + 2);
    bar_take_step(env(), w->state, pt, w->iter_data, 0.0, 0.0);
    EXPECT_EQ(std::vector<double>(pt->x, pt->x + 4), x);
    EXPECT_EQ(std::vector<double>(pt->z, pt->z + 4), z);
    EXPECT_EQ(std::vector<double>(pt->s, pt->s + 2), s);
    EXPECT_EQ(pt->xnorm, 1 + 2 + 3 + 4);
    EXPECT_EQ(pt->xnorm_cols, 1 + 2);
    EXPECT_EQ(pt->znorm, 2 + 3 + 4 + 5);
    EXPECT_EQ(pt->ynorm, 1);
}

TEST_F(ResidualsStep, SelfDualRescalingAndRescue) {
    struct row {
        double tau, dtau, tau_step, ap, ad, kappa, dkappa, kappa_step;
        double tau_after, kappa_after;
        bool primal_scaled, dual_scaled;
    };
    // Row 1: ap = tau_step, so x keeps its scale while y, z, w follow
    // tau' / (tau + ad dtau). Rows 2 and 3: tau' = 5e-11 with kappa 1e-11
    // is moved back to tau 1 (kappa 0.2); with kappa 1e-9 it is not.
    const row rows[] = {
        {1.0, -0.5, 0.8, 0.8, 0.4, 1.0, 0.0, 0.0, 0.6, 1.0, false, true},
        {1e-10, -1.0, 5e-11, 5e-11, 5e-11, 1e-11, 0.0, 0.0, 1.0, 0.2, true, true},
        {1e-10, -1.0, 5e-11, 5e-11, 5e-11, 1e-9, 0.0, 0.0, 5e-11, 1e-9, false, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.kappa);
        barrier_work* w = small();
        ASSERT_NE(w, nullptr);
        barrier_point* pt = w->point;
        barrier_iter_data* it = w->iter_data;
        it->selfdual = 1;
        pt->tau = pt->tau_copy = r.tau;
        pt->kappa = r.kappa;
        it->dtau = r.dtau;
        it->dkappa = r.dkappa;
        it->tau_step = r.tau_step;
        it->kappa_step = r.kappa_step;
        std::vector<double> x(4), z(4), y(2);
        for (int k = 0; k < 4; ++k) {
            x[k] = pt->x[k] + r.ap * it->dx[k];
            z[k] = pt->z[k] + r.ad * it->dz[k];
        }
        for (int i = 0; i < 2; ++i) y[i] = pt->y[i] + r.ad * it->dy[i];
        const double next = r.tau + r.tau_step * r.dtau;
        const double k = next / (r.tau + r.ap * r.dtau), mm = next / (r.tau + r.ad * r.dtau);
        const double rescue = r.tau_after == 1.0 && next != 1.0 ? 1.0 / next : 1.0;
        bar_take_step(env(), w->state, pt, it, r.ap, r.ad);
        EXPECT_DOUBLE_EQ(pt->tau, r.tau_after);
        EXPECT_DOUBLE_EQ(pt->kappa, r.kappa_after);
        EXPECT_EQ(pt->tau_copy, pt->tau);
        for (int q = 0; q < 4; ++q) {
            EXPECT_DOUBLE_EQ(pt->x[q], x[q] * k * rescue);
            EXPECT_DOUBLE_EQ(pt->z[q], z[q] * mm * rescue);
        }
        if (!r.primal_scaled) {
            EXPECT_EQ(pt->x[0], x[0]);
        }
        if (r.dual_scaled) {
            EXPECT_NE(pt->y[0], y[0]);
        }
        ZLMfreeprob(env_, &lp_);
        int status = 0;
        lp_ = ZLMcreateprob(env_, &status, "bar");
        ASSERT_EQ(status, 0);
    }
}

TEST_F(ResidualsStep, RunningMinimaKeepTheSmaller) {
    barrier_work* w = small();
    ASSERT_NE(w, nullptr);
    barrier_point* pt = w->point;
    barrier_iter_data* it = w->iter_data;
    for (int k = 0; k < 4; ++k) pt->x[k] = 0.0;
    // rp = (3, 1) at x = 0: pinf_sum 4, pinf_max 3.
    ASSERT_EQ(bar_update_residuals(env(), w, w->state, pt, it), 0);
    EXPECT_EQ(pt->pinf_sum, 4.0);
    EXPECT_EQ(pt->pinf_max, 3.0);
    EXPECT_EQ(it->min_pinf_sum, 4.0);
    it->min_pinf_sum = 2.0;
    ASSERT_EQ(bar_update_residuals(env(), w, w->state, pt, it), 0);
    EXPECT_EQ(it->min_pinf_sum, 2.0);
    EXPECT_EQ(it->min_pinf_max, 3.0);
    // An 'E' row's slack takes no part: the dual residual of its slack
    // entry is -z alone.
    EXPECT_EQ(it->rd[2 + 1], -pt->z[3]);
    // ru = u - x - s on the bounded column, 0 elsewhere.
    EXPECT_EQ(it->ru[0], 0.0);
    EXPECT_EQ(it->ru[1], 4.0 - 0.0 - 3.0);
}

TEST_F(ResidualsStep, SelfDualSumsAndCombination) {
    barrier_work* w = small();
    ASSERT_NE(w, nullptr);
    const barrier_state* st = w->state;
    barrier_point* pt = w->point;
    barrier_iter_data* it = w->iter_data;
    for (int k = 0; k < 4; ++k) it->dx2[k] = 0.1 * (k + 1);
    for (int i = 0; i < 2; ++i) it->dy2[i] = -0.2 * (i + 1);
    it->dw[1] = 0.5;
    // All lower bounds 0 (bit 1 clear); column 1 bounded by 4 (bit 0).
    double hsum = 0, dsum = 0;
    std::int64_t work = 0;
    bar_hsd_sums(st, pt, it, 0, 2, 0, 2, &hsum, &dsum, &work);
    const double c0 = st->obj[0], c1 = st->obj[1];
    EXPECT_DOUBLE_EQ(hsum, c0 * 0.1 + c1 * 0.2 - (3 * -0.2 + 1 * -0.4) + (1.5 * 4) * (4 + 0.2) / 3.0);
    EXPECT_DOUBLE_EQ(dsum, c0 * it->dx[0] + c1 * it->dx[1] - (3 * 0.5 + 1 * 0.5) + 4 * 0.5);
    EXPECT_GT(work, 0);
    const std::vector<double> dz(it->dz, it->dz + 4), dx(it->dx, it->dx + 4), dw(it->dw, it->dw + 2);
    bar_hsd_combine(st, pt, it, 0.5, 0, 2, 0, 2, &work);
    EXPECT_DOUBLE_EQ(it->dx[3], dx[3] - 0.4 * 0.5);
    EXPECT_DOUBLE_EQ(it->dz[0], dz[0] + pt->z[0] * 0.5 * 0.1 / pt->x[0]);
    EXPECT_DOUBLE_EQ(it->dz[2], dz[2] + pt->z[2] * 0.5 * 0.3 / pt->x[2]);
    EXPECT_EQ(it->dz[3], 0.0);  // the 'E' row
    EXPECT_DOUBLE_EQ(it->dw[1], dw[1] - (1.5 * 0.5) * (4 + 0.2) / 3.0);
    EXPECT_EQ(it->dw[0], dw[0]);
}

// Past 32768 entries the norms of the step are block sums added in block
// order: the same bits at every thread count, the true sums to rounding;
// the upper-slack direction in slices gives the serial bits and charge.
TEST_F(ResidualsStep, LongNormsAndSlackDirectionRepeatAtEveryThreadCount) {
    const parallel_small_scope small;
    bar_lp_data p;
    const int m = 9000, n = 27000;
    for (int j = 0; j < n; ++j) {
        p.cols.push_back({{j % m, 1.0 + 0.5 * (j % 3)}});
        p.lb.push_back(0.0);
        p.ub.push_back(j % 4 == 0 ? kInf : 2.0 + j % 5);
    }
    for (int i = 0; i < m; ++i) p.sense.push_back("LGE"[i % 3]);
    load(p);
    barrier_work* w = ready();
    ASSERT_NE(w, nullptr);
    barrier_point* pt = w->point;
    barrier_iter_data* it = w->iter_data;
    ASSERT_NE(it->ds, nullptr);
    for (int k = 0; k < n + m; ++k) {
        pt->x[k] = std::sin(1.0 + k) * 1e3;
        pt->z[k] = std::cos(2.0 + k) * 1e-2;
        it->dx[k] = std::sin(3.0 + k);
        it->dz[k] = 0.0;
    }
    for (int i = 0; i < m; ++i) {
        pt->y[i] = std::sin(0.5 * i) * 7.0;
        it->dy[i] = 0.0;
    }
    for (int j = 0; j < n; ++j) {
        it->ru[j] = std::cos(1.0 * j);
        it->dw[j] = 0.0;
    }
    it->dtau = 0.25;
    auto exact = [](const double* v, int first, int end) {
        long double s = 0;
        for (int k = first; k < end; ++k) s += std::fabs(static_cast<long double>(v[k]));
        return static_cast<double>(s);
    };
    const double want[4] = {exact(pt->x, 0, n), exact(pt->x, 0, n + m), exact(pt->y, 0, m), exact(pt->z, 0, n + m)};
    struct run {
        double norms[4];
        std::vector<double> ds;
        std::uint64_t dt_ticks;
    };
    auto once = [&](zlmenv* e) {
        run r{};
        bar_take_step(e, w->state, pt, it, 0.0, 0.0);
        r.norms[0] = pt->xnorm_cols;
        r.norms[1] = pt->xnorm;
        r.norms[2] = pt->ynorm;
        r.norms[3] = pt->znorm;
        const std::uint64_t before = ticks(e);
        bar_recover_dt(e, w->state, it, clk_current(e));
        r.dt_ticks = ticks(e) - before;
        r.ds.assign(it->ds, it->ds + n);
        return r;
    };
    const run serial = once(env());
    for (int q = 0; q < 4; ++q) EXPECT_NEAR(serial.norms[q], want[q], 1e-14 * want[q]) << q;
    // 4 units an entry with a finite bound, 1 without.
    EXPECT_EQ(serial.dt_ticks, static_cast<std::uint64_t>(n + 3 * (n - (n + 3) / 4)));
    for (int j = 0; j < n; ++j) {
        const double u = w->state->ub[j];
        if (u < 1e20) {
            ASSERT_EQ(serial.ds[j], it->ru[j] - it->dx[j] + u * 0.25) << j;
        } else {
            ASSERT_EQ(serial.ds[j], 0.0) << j;
        }
    }
    for (int threads : {2, 8}) {
        SCOPED_TRACE(threads);
        run a, b;
        // The team's first start may count once on its own; the charges
        // are compared from the second run on.
        on_team(threads, [&](zlmenv* e) {
            (void)once(e);
            a = once(e);
            b = once(e);
        });
        for (int q = 0; q < 4; ++q) {
            EXPECT_EQ(a.norms[q], serial.norms[q]) << q;
            EXPECT_EQ(b.norms[q], serial.norms[q]) << q;
        }
        EXPECT_EQ(a.ds, serial.ds);
        EXPECT_EQ(a.dt_ticks, b.dt_ticks);
        // Charged as the other kernels in slices: a slice's share and the
        // run (and what the team's ordering counts).
        const auto t = static_cast<std::uint64_t>(threads);
        EXPECT_GE(a.dt_ticks, serial.dt_ticks / t + 2 * t + 1);
        EXPECT_LT(a.dt_ticks, serial.dt_ticks / t + 8 * t);
    }
}

// The step's slices take their equal shares and hand the sums of a norm
// block cut between them on: with few rows or few columns (a block over
// many shares), a thread count that divides nothing, and more slices than
// blocks, every entry still takes its step once and the norms keep the
// serial bits.
TEST_F(ResidualsStep, LongStepTakesEveryBlockOnceAtEveryShape) {
    struct shape {
        int n, m;
    };
    for (const shape sh : {shape{40000, 150}, shape{1500, 40000}, shape{40000, 10000}, shape{33000, 9000}}) {
        SCOPED_TRACE(::testing::Message() << "n " << sh.n << " m " << sh.m);
        bar_lp_data p;
        for (int j = 0; j < sh.n; ++j) {
            p.cols.push_back({{j % sh.m, 1.0}});
            p.lb.push_back(0.0);
            p.ub.push_back(kInf);
        }
        for (int i = 0; i < sh.m; ++i) p.sense.push_back("LG"[i % 2]);
        load(p);
        barrier_work* w = ready();
        ASSERT_NE(w, nullptr);
        barrier_point* pt = w->point;
        barrier_iter_data* it = w->iter_data;
        const int nm = sh.n + sh.m;
        std::vector<double> x0(nm), z0(nm), y0(sh.m);
        for (int k = 0; k < nm; ++k) {
            x0[k] = 1.0 + std::sin(0.3 * k);
            z0[k] = 2.0 + std::cos(0.7 * k);
            it->dx[k] = std::sin(1.0 + k);
            it->dz[k] = std::cos(2.0 + k);
        }
        for (int i = 0; i < sh.m; ++i) {
            y0[i] = std::sin(0.5 * i);
            it->dy[i] = std::cos(0.25 * i);
        }
        struct run {
            std::vector<double> x, z, y;
            double norms[4];
        };
        auto once = [&](zlmenv* e) {
            std::copy(x0.begin(), x0.end(), pt->x);
            std::copy(z0.begin(), z0.end(), pt->z);
            std::copy(y0.begin(), y0.end(), pt->y);
            bar_take_step(e, w->state, pt, it, 0.5, 0.25);
            return run{{pt->x, pt->x + nm}, {pt->z, pt->z + nm}, {pt->y, pt->y + sh.m},
                       {pt->xnorm_cols, pt->xnorm, pt->ynorm, pt->znorm}};
        };
        const run serial = once(env());
        for (int k = 0; k < nm; ++k) {
            ASSERT_EQ(serial.x[k], x0[k] + 0.5 * it->dx[k]) << k;
            ASSERT_EQ(serial.z[k], z0[k] + 0.25 * it->dz[k]) << k;
        }
        // The norms' bits: blocks of 4096 entries (these sizes are below
        // 256 blocks), each summed in index order, added in block order,
        // columns before rows.
        auto blocked = [](const std::vector<double>& v, int first, int end, double start) {
            double total = start;
            for (int b = first; b < end; b += 4096) {
                double s = 0.0;
                for (int k = b; k < std::min(end, b + 4096); ++k) s += std::fabs(v[k]);
                total += s;
            }
            return total;
        };
        const double xcols = blocked(serial.x, 0, sh.n, 0.0);
        EXPECT_EQ(serial.norms[0], xcols);
        EXPECT_EQ(serial.norms[1], blocked(serial.x, sh.n, nm, xcols));
        EXPECT_EQ(serial.norms[2], blocked(serial.y, 0, sh.m, 0.0));
        EXPECT_EQ(serial.norms[3], blocked(serial.z, sh.n, nm, blocked(serial.z, 0, sh.n, 0.0)));
        for (int threads : {2, 3, 7, 8, 16}) {
            SCOPED_TRACE(threads);
            run a;
            on_team(threads, [&](zlmenv* e) { a = once(e); });
            EXPECT_EQ(a.x, serial.x);
            EXPECT_EQ(a.z, serial.z);
            EXPECT_EQ(a.y, serial.y);
            for (int q = 0; q < 4; ++q) EXPECT_EQ(a.norms[q], serial.norms[q]) << q;
        }
        if (HasFailure()) return;
    }
}

}  // namespace
}  // namespace zelmo::test
