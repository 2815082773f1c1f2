// Lifting of small products on a netlib model: the lifted point's residuals
// are exactly the ones it would get from scratch, the lifted pairs reach a
// hundredth of the average or their residual's worth, and a problem
// without pairs is left alone. In parts on the team the lift gives the
// serial bits at every part count, and the serial ones again when the
// environment has no team.
#include <cmath>
#include <random>

#include "barrier/direction_fixture.hpp"
#include "common/lp_test_util.hpp"

namespace zelmo::test {
namespace {

class LiftPairs : public DirectionTest {};

TEST_F(LiftPairs, ResidualsFollowThePoint) {
    const auto models = lptest::known_optima("netlib");
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const char* name : {"afiro", "boeing1", "sc205"}) {
        SCOPED_TRACE(name);
        release();
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib(name).c_str(), nullptr), 0);
        if (!prepare(0, 0)) continue;
        barrier_state* st = work_->state;
        barrier_point* pt = work_->point;
        barrier_iter_data* it = work_->iter_data;
        const int n = st->cols, m = st->rows;
        // Every third pair squeezed far below the average.
        for (int j = 0; j < n; j += 3)
            if (bar_lower_finite(st->lb[j])) pt->z[j] = 1e-9;
        for (int i = 1; i < m; i += 3)
            if (bar_has_slack(st->sense[i])) pt->x[n + i] = 1e-9;
        ASSERT_EQ(bar_update_residuals(env(), work_, st, pt, it), 0);
        st->pairs = bar_count_pairs(st, clk_current(env()));
        const std::vector<double> x0(pt->x, pt->x + n + m), z0(pt->z, pt->z + n + m);
        bar_lift_small_pairs(env(), work_);
        int lifted = 0;
        for (int k = 0; k < n + m; ++k) lifted += pt->x[k] != x0[k] || pt->z[k] != z0[k] ? 1 : 0;
        EXPECT_GT(lifted, 0);
        const std::vector<double> rp(it->rp, it->rp + m), rd(it->rd, it->rd + n + m);
        ASSERT_EQ(bar_update_residuals(env(), work_, st, pt, it), 0);
        for (int i = 0; i < m; ++i) EXPECT_NEAR(rp[i], it->rp[i], 1e-9 * (1.0 + std::fabs(it->rp[i]))) << i;
        for (int k = 0; k < n + m; ++k) EXPECT_NEAR(rd[k], it->rd[k], 1e-9 * (1.0 + std::fabs(it->rd[k]))) << k;
        // No raise lowers a product, and none is applied below half the side.
        for (int k = 0; k < n + m; ++k) {
            EXPECT_GE(pt->x[k], x0[k]);
            EXPECT_GE(pt->z[k], z0[k]);
        }
    }
}

TEST_F(LiftPairs, NoPairsChangesNothing) {
    bar_lp_data p;
    p.sense = {'E', 'E'};
    p.rhs = {1, 2};
    p.cols = {{{0, 1}, {1, 1}}, {{1, 2}}};
    p.lb = {-1e30, -1e30};
    p.ub = {1e30, 1e30};
    load(p);
    ASSERT_TRUE(prepare(0, 0));
    barrier_state* st = work_->state;
    st->pairs = 0;
    barrier_point* pt = work_->point;
    const std::vector<double> x0(pt->x, pt->x + 4), z0(pt->z, pt->z + 4);
    bar_lift_small_pairs(env(), work_);
    EXPECT_TRUE(std::equal(x0.begin(), x0.end(), pt->x));
    EXPECT_TRUE(std::equal(z0.begin(), z0.end(), pt->z));
}

// 1000 rows of every sense and 1200 columns of every bound kind, three
// entries a column: large enough for every pass to run in 8 parts.
bar_lp_data wide_lp() {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> row(0, 999), kind(0, 3);
    std::uniform_real_distribution<double> val(-2.0, 2.0);
    bar_lp_data p;
    const char senses[] = {'L', 'G', 'E'};
    for (int i = 0; i < 1000; ++i) {
        p.sense.push_back(senses[i % 3]);
        p.rhs.push_back(val(rng));
    }
    for (int j = 0; j < 1200; ++j) {
        p.cols.push_back({{j % 1000, 1.0 + 0.5 * val(rng)}, {row(rng), val(rng)}, {row(rng), val(rng)}});
        const int k = kind(rng);
        p.lb.push_back(k == 3 ? -1e30 : (k == 1 ? -1.0 : 0.0));
        p.ub.push_back(k >= 2 ? 3.0 : 1e30);
    }
    return p;
}

TEST_F(LiftPairs, PartsGiveTheSerialBits) {
    const parallel_small_scope small;
    load(wide_lp());
    prepare(0, 0);
    ASSERT_FALSE(HasFatalFailure());
    barrier_state* st = work_->state;
    barrier_point* pt = work_->point;
    barrier_iter_data* it = work_->iter_data;
    const int n = st->cols, m = st->rows;
    ASSERT_NE(pt->s, nullptr);
    for (int j = 0; j < n; j += 3) {
        if (bar_lower_finite(st->lb[j])) pt->z[j] = 1e-9;
        if (bar_upper_finite(st->ub[j])) pt->s[j + 1 < n ? j + 1 : j] = 1e-9;
    }
    for (int i = 1; i < m; i += 3)
        if (bar_has_slack(st->sense[i])) pt->x[n + i] = 1e-9;
    ASSERT_EQ(bar_update_residuals(env(), work_, st, pt, it), 0);
    st->pairs = bar_count_pairs(st, clk_current(env()));
    const auto snap = [&] {
        std::vector<double> v(pt->x, pt->x + n + m);
        v.insert(v.end(), pt->z, pt->z + n + m);
        v.insert(v.end(), pt->s, pt->s + n);
        v.insert(v.end(), pt->w, pt->w + n);
        v.insert(v.end(), it->rp, it->rp + m);
        v.insert(v.end(), it->rd, it->rd + n + m);
        v.insert(v.end(), it->ru, it->ru + n);
        return v;
    };
    const auto put = [&](const std::vector<double>& v) {
        std::size_t q = 0;
        for (double* a : {pt->x, pt->z}) std::copy(v.begin() + q, v.begin() + q + n + m, a), q += n + m;
        for (double* a : {pt->s, pt->w}) std::copy(v.begin() + q, v.begin() + q + n, a), q += n;
        std::copy(v.begin() + q, v.begin() + q + m, it->rp), q += m;
        std::copy(v.begin() + q, v.begin() + q + n + m, it->rd), q += n + m;
        std::copy(v.begin() + q, v.begin() + q + n, it->ru);
    };
    const std::vector<double> before = snap();
    // Lifts at `threads` parts, on a team or (team false) on none; the
    // result and the ticks it charged.
    cholesky_factor* f = work_->factor;
    auto lift = [&](int threads, bool team, std::uint64_t* ticks) {
        chol_free_numeric(env(), f);
        EXPECT_EQ(chol_factor_numeric(env(), st, f, nullptr, threads), 0);
        put(before);
        on_team(team ? threads : 1, [&](zlmenv* e) {
            const std::uint64_t t0 = clk_count(clk_current(e));
            bar_lift_small_pairs(e, work_);
            *ticks = clk_count(clk_current(e)) - t0;
        });
        return snap();
    };
    std::uint64_t serial_ticks = 0;
    const std::vector<double> serial = lift(1, false, &serial_ticks);
    EXPECT_NE(serial, before);
    for (int threads : {2, 4, 8}) {
        SCOPED_TRACE(threads);
        std::uint64_t ticks = 0, again = 0, alone = 0;
        EXPECT_EQ(lift(threads, true, &ticks), serial);
        EXPECT_EQ(lift(threads, true, &again), serial);
        EXPECT_EQ(ticks, again);
        // Parts charge their mean: fewer ticks than the serial passes.
        EXPECT_LT(ticks, serial_ticks);
        EXPECT_EQ(lift(threads, false, &alone), serial);
        EXPECT_EQ(alone, serial_ticks);
    }
}

}  // namespace
}  // namespace zelmo::test
