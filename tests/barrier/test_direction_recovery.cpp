// Recovery of the full direction: dx from dy, the upper-slack direction,
// the dual directions in the affine and the corrected modes; sliced runs
// give the serial bits.
#include <random>

#include "barrier/kernel_fixture.hpp"

namespace zelmo::test {
namespace {

// Bounds at plus or minus this value count as absent; grid compares against it exactly.
constexpr double kInf = ZLM_INFBOUND;

class DirectionRecovery : public KernelTest {
protected:
    // m rows ('L', 'G', 'E' in turn) and n columns of two entries; every
    // fifth column free, every third from 1, every fourth bounded by 6.
    barrier_work* grid(int m, int n) {
        bar_lp_data p;
        for (int j = 0; j < n; ++j) {
            // The two row indices differ by 6j + 3 modulo m. That is odd, so for the even m used
            // here (6 and 150) they never coincide and no column holds a duplicate entry.
            p.cols.push_back({{j % m, 1.0 + 0.5 * (j % 3)}, {(j * 7 + 3) % m, -0.5}});
            // The test for 5 comes first, so column 0 gets no lower bound although 3 divides 0
            // too; it still takes the upper bound 6 below.
            p.lb.push_back(j % 5 == 0 ? -kInf : j % 3 == 0 ? 1.0 : 0.0);
            p.ub.push_back(j % 4 == 0 ? 6.0 : kInf);
        }
        for (int i = 0; i < m; ++i) p.sense.push_back("LGE"[i % 3]);
        load(p);
        barrier_work* w = ready();
        // ASSERT macros need a void function, so a failed setup goes back as null and each caller
        // asserts on it.
        if (w == nullptr) return nullptr;
        barrier_point* pt = w->point;
        barrier_iter_data* it = w->iter_data;
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> pos(0.5, 2.0), any(-1.0, 1.0);
        for (int k = 0; k < n + m; ++k) {
            // Every x lies at least 0.5 above its finite lower bound, since x - l is a divisor in
            // the dual directions. Slack slots, from n on, have lower bound 0 and need no shift.
            pt->x[k] = pos(rng) + (k < n && w->state->lb[k] > -kInf ? w->state->lb[k] : 0.0);
            pt->z[k] = pos(rng);
            it->theta[k] = pos(rng);
            it->rhs2[k] = any(rng);  // the subtracted vector
            it->corr[k] = any(rng);
            it->dx[k] = any(rng);
        }
        for (int i = 0; i < m; ++i) it->dy[i] = any(rng);
        for (int j = 0; j < n; ++j) {
            pt->s[j] = pos(rng);
            pt->w[j] = pos(rng);
            it->ru[j] = any(rng);
            it->corr_u[j] = any(rng);
        }
        return w;
    }
};

TEST_F(DirectionRecovery, EntriesByTheirKind) {
    barrier_work* w = grid(6, 10);
    ASSERT_NE(w, nullptr);
    const barrier_state* st = w->state;
    barrier_point* pt = w->point;
    barrier_iter_data* it = w->iter_data;
    const int n = st->cols, m = st->rows;
    // A separate output array leaves the random values in it->dx, which the ds and dz checks below
    // read.
    std::vector<double> out(n + m);
    ASSERT_EQ(bar_recover_dx(env(), w, st, it, it->rhs2, out.data(), it->dy), 0);
    for (int j = 0; j < n; ++j) {
        double t = 0;
        for (std::int64_t k = st->matbeg[j]; k < st->matend[j]; ++k) t += st->matval[k] * it->dy[st->matind[k]];
        EXPECT_DOUBLE_EQ(out[j], it->theta[j] * t - it->rhs2[j]);
    }
    for (int i = 0; i < m; ++i) {
        // The slack column of a row is plus or minus a unit vector; an 'E' row gets 0, so only the
        // subtracted vector is left and the exact comparison below holds.
        const double s = st->sense[i] == 'L' ? 1.0 : st->sense[i] == 'G' ? -1.0 : 0.0;
        EXPECT_DOUBLE_EQ(out[n + i], it->theta[n + i] * s * it->dy[i] - it->rhs2[n + i]);
    }
    EXPECT_EQ(out[n + 2], -it->rhs2[n + 2]);  // an 'E' row

    it->dtau = 0.5;
    bar_recover_dt(st, it, clk_dummy_counter());
    // Column 0 has u = 6, so dtau = 0.5 adds 3 to ru - dx.
    EXPECT_DOUBLE_EQ(it->ds[0], it->ru[0] - it->dx[0] + 6.0 * 0.5);
    EXPECT_EQ(it->ds[1], 0.0);

    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        const double mu = 0.25;
        ASSERT_EQ(bar_recover_dz(env(), w, st, pt, it, mode, mu), 0);
        // Column 3: lower bound 1 (bit 1 set), no upper bound.
        const double d3 = pt->x[3] - 1.0;
        // The affine mode has neither the mu term nor the second-order correction; the corrected
        // mode adds both.
        const double base3 = mode != 0 ? mu / d3 + it->corr[3] : 0.0;
        EXPECT_DOUBLE_EQ(it->dz[3], base3 - (pt->z[3] + it->dx[3] * pt->z[3] / d3));
        EXPECT_EQ(it->dz[0], 0.0);  // free
        EXPECT_EQ(it->dz[5], 0.0);  // free
        EXPECT_EQ(it->dw[1], 0.0);  // no finite upper bound
        const double base_w = mode != 0 ? mu / pt->s[4] + it->corr_u[4] : 0.0;
        EXPECT_DOUBLE_EQ(it->dw[4], (it->dx[4] - it->ru[4]) * pt->w[4] / pt->s[4] - pt->w[4] + base_w);
        EXPECT_EQ(it->dz[n + 2], 0.0);  // 'E' row
        // Row 0 is an 'L' row whose slack is bounded below by 0, so x itself is the divisor.
        const double base_r = mode != 0 ? mu / pt->x[n] + it->corr[n] : 0.0;
        EXPECT_DOUBLE_EQ(it->dz[n], base_r - (pt->z[n] + it->dx[n] * pt->z[n] / pt->x[n]));
    }
}

TEST_F(DirectionRecovery, SlicedGivesTheSerialBits) {
    barrier_work* w = grid(150, 400);
    ASSERT_NE(w, nullptr);
    const barrier_state* st = w->state;
    barrier_iter_data* it = w->iter_data;
    const int nm = st->cols + st->rows;
    std::vector<double> dx1(nm), dz1, dx4(nm), dz4;
    set_parts(w, 1);
    ASSERT_EQ(bar_recover_dx(env(), w, st, it, it->rhs2, dx1.data(), it->dy), 0);
    ASSERT_EQ(bar_recover_dz(env(), w, st, w->point, it, 1, 0.1), 0);
    // The run in four parts writes to the same it->dz, so the serial values must be copied out
    // first.
    dz1.assign(it->dz, it->dz + nm);
    set_parts(w, 4);
    on_team(4, [&](zlmenv* e) {
        ASSERT_EQ(bar_recover_dx(e, w, st, it, it->rhs2, dx4.data(), it->dy), 0);
        ASSERT_EQ(bar_recover_dz(e, w, st, w->point, it, 1, 0.1), 0);
    });
    dz4.assign(it->dz, it->dz + nm);
    EXPECT_EQ(dx4, dx1);
    EXPECT_EQ(dz4, dz1);
}

TEST_F(DirectionRecovery, NoUpperSlackDirectionWithoutUpperBounds) {
    bar_lp_data p;
    p.cols = {{{0, 1.0}}};
    p.lb = {0};
    p.ub = {kInf};
    p.sense = {'L'};
    load(p);
    barrier_work* w = ready();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->iter_data->ds, nullptr);
    // Nothing is asserted afterwards: the test is that the call returns although ds is null.
    bar_recover_dt(w->state, w->iter_data, clk_dummy_counter());
}

}  // namespace
}  // namespace zelmo::test
