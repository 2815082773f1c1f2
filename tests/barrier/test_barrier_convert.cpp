// Conversions around the barrier iterations (ranged rows, self-dual scaling,
// permutation inverse, hand-over of the solution) and the norm kernels.
#include <cmath>
#include <numeric>

#include "barrier/barrier_fixture.hpp"

namespace zelmo::test {
namespace {

// Checks the conversions on a small hand-written problem and the norm kernels on plain arrays.
// Most fixture tests load a problem, build a work record from it, call one helper and compare the
// arrays hanging off the record's state or point. The point has to be created before its arrays
// are filled, and the record is freed at the end of each test that builds one. Where a helper has
// an inverse, the test runs both directions and compares with values saved beforehand.
constexpr double kInf = ZLM_INFBOUND;

class BarrierConvert : public BarrierTest {
protected:
    // Rows 'R', 'L', 'R', 'E' over two columns; the two ranged rows get
    // range columns 2 and 3.
    barrier_work* ranged(bool upper) {
        bar_lp_data p;
        p.cols = {{{0, 1.0}, {1, 2.0}, {2, 1.0}, {3, 1.0}}, {{0, 3.0}, {2, 1.0}}};
        p.lb = {0, 0};
        p.ub = {upper ? 5.0 : kInf, kInf};
        p.sense = {'R', 'L', 'R', 'E'};
        p.rhs = {1, 2, 3, 4};
        // One positive and one negative range, so both directions of a ranged row are present; the
        // zeros belong to rows that are not ranged.
        p.rng = {2, 0, -1, 0};
        load(p);
        return make_work();
    }
};

TEST_F(BarrierConvert, MarkingRangedRowsAndBack) {
    barrier_work* w = ranged(false);
    ASSERT_NE(w, nullptr);
    barrier_state* st = w->state;
    ASSERT_EQ(st->structcols, 2);
    ASSERT_EQ(st->cols, 4);
    // Counts every row that is not 'E', ranged ones included: R, L and R give 3.
    EXPECT_EQ(st->ineqrows, 3);
    detclock* c = clk_current(env());
    bar_mark_ranged_rows(w, 'E', c);
    EXPECT_EQ(std::string(st->sense, 4), "ELEE");
    // openrows follows the current marks: with both ranged rows shown as 'E' only the 'L' row is
    // left, so 3 drops to 1.
    EXPECT_EQ(st->openrows, 1);
    // The way back cannot go by the senses alone, since row 3 is a true equality and must stay 'E'
    // while rows 0 and 2 return to 'R'.
    bar_mark_ranged_rows(w, 'R', c);
    EXPECT_EQ(std::string(st->sense, 4), "RLRE");
    EXPECT_EQ(st->openrows, 3);
    EXPECT_EQ(st->ineqrows, 3);
    // A null record must be accepted and left alone.
    bar_mark_ranged_rows(nullptr, 'E', c);
    bar_work_free(env(), &w);
}

TEST_F(BarrierConvert, NoRangedRowsChangesNothing) {
    load(bar_lp_data{{{{0, 1.0}}}, {0}, {kInf}, {'G'}, {1}, {}});
    barrier_work* w = make_work();
    ASSERT_NE(w, nullptr);
    bar_mark_ranged_rows(w, 'E', clk_current(env()));
    EXPECT_EQ(w->state->sense[0], 'G');
    EXPECT_EQ(w->state->openrows, 1);
    bar_work_free(env(), &w);
}

// Scaling by tau and back changes exactly x, the column part of z, w and y;
// the slack part of z and the upper slacks keep their bits.
TEST_F(BarrierConvert, PointScaleAndBack) {
    barrier_work* w = ranged(true);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(bar_point_create(env(), w), 0);
    barrier_point* p = w->point;
    const int n = w->state->cols, m = w->state->rows;
    // All values are nonzero, since a zero would hide a missing scaling; the -0.01 does this for
    // y[0].
    for (int k = 0; k < n + m; ++k) {
        p->x[k] = 0.1 * (k + 1);
        p->z[k] = 0.7 / (k + 1);
        p->y[k] = -0.3 * k - 0.01;
    }
    for (int j = 0; j < n; ++j) {
        p->s[j] = 1.3 + j;
        p->w[j] = 2.9 / (j + 1);
    }
    // x is scaled by tau, the other arrays by tau_copy. The two differ and are not reciprocals
    // (1/3.7 is about 0.27), so using the wrong one shows up.
    p->tau = 3.7;
    p->tau_copy = 0.45;
    // Copying the struct copies its array pointers, not what they point to, so it serves for tau
    // only and the arrays are saved in vectors.
    const barrier_point before = *p;
    const std::vector<double> x(p->x, p->x + n + m), y(p->y, p->y + n + m), z(p->z, p->z + n + m),
        s(p->s, p->s + n), wv(p->w, p->w + n);
    detclock* c = clk_current(env());
    bar_point_scale(w, 0, c);
    // Index n + 1 lies in the slack part: unlike z, x is scaled over its whole length. Here x[5]
    // goes from 0.6 to 2.22.
    EXPECT_DOUBLE_EQ(p->x[n + 1], x[n + 1] * 3.7);
    EXPECT_DOUBLE_EQ(p->z[0], z[0] * 0.45);
    EXPECT_DOUBLE_EQ(p->y[m - 1], y[m - 1] * 0.45);
    EXPECT_DOUBLE_EQ(p->w[1], wv[1] * 0.45);
    bar_point_scale(w, 1, c);
    for (int k = 0; k < n + m; ++k) {
        // Multiplying and undoing it may each round, so the entries agree to a few units in the
        // last place and not bit for bit.
        EXPECT_NEAR(p->x[k], x[k], 1e-15 * std::fabs(x[k])) << k;
        if (k < n) {
            EXPECT_NEAR(p->z[k], z[k], 1e-15 * std::fabs(z[k])) << k;
        } else {
            EXPECT_EQ(p->z[k], z[k]) << k;  // slack part untouched
        }
        // y beyond the rows is not the point's and stays as it was.
        if (k < m) {
            EXPECT_NEAR(p->y[k], y[k], 1e-15 * std::fabs(y[k])) << k;
        } else {
            EXPECT_EQ(p->y[k], y[k]) << k;
        }
    }
    for (int j = 0; j < n; ++j) {
        EXPECT_EQ(p->s[j], s[j]);
        EXPECT_NEAR(p->w[j], wv[j], 1e-15 * wv[j]);
    }
    EXPECT_EQ(p->tau, before.tau);
    bar_work_free(env(), &w);
}

TEST_F(BarrierConvert, InvertPermutation) {
    // -7 is no valid index, so an entry the call fails to write stands out.
    std::vector<std::int32_t> id(5), out(5, -7);
    std::iota(id.begin(), id.end(), 0);
    bar_invert_permutation(env(), id.data(), 5, out.data());
    EXPECT_EQ(out, id);
    const std::vector<std::int32_t> perm = {3, 0, 4, 1, 2};
    bar_invert_permutation(env(), perm.data(), 5, out.data());
    // For this permutation out becomes {1, 3, 4, 0, 2}; for instance perm[0] = 3 gives out[3] = 0.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(out[perm[i]], i);
    std::vector<std::int32_t> untouched(2, -7);
    bar_invert_permutation(env(), perm.data(), 0, untouched.data());
    EXPECT_EQ(untouched, (std::vector<std::int32_t>{-7, -7}));
}

TEST_F(BarrierConvert, CopySolution) {
    for (bool upper : {false, true}) {
        SCOPED_TRACE(upper);
        barrier_work* w = ranged(upper);
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(bar_point_create(env(), w), 0);
        barrier_point* p = w->point;
        const int n = w->state->cols, m = w->state->rows;
        // x, z and y start at 0, 10 and 100, so a result taken from the wrong array or offset is
        // recognisable.
        for (int k = 0; k < n + m; ++k) {
            p->x[k] = k;
            p->z[k] = 10 + k;
            p->y[k] = 100 + k;
        }
        if (upper) {
            for (int j = 0; j < n; ++j) p->w[j] = 0.5 * j;
        }
        std::vector<double> x(n), slack(m), dj(n), pi(m);
        bar_copy_solution(w->state, p, x.data(), slack.data(), dj.data(), pi.data(), clk_current(env()));
        for (int j = 0; j < n; ++j) {
            EXPECT_EQ(x[j], j);
            // The reduced cost is z less w: for j = 3 that is 13 - 1.5 = 11.5 with the upper
            // bound, and 13 without it.
            EXPECT_EQ(dj[j], 10 + j - (upper ? 0.5 * j : 0.0));
        }
        for (int i = 0; i < m; ++i) {
            // Slacks are the tail of x behind its n columns, so slack[0] is x[4] = 4.
            EXPECT_EQ(slack[i], n + i);
            EXPECT_EQ(pi[i], 100 + i);
        }
        bar_work_free(env(), &w);
    }
}

TEST(BarrierNorms, Kernels) {
    detclock* c = clk_dummy_counter();
    const double v[] = {-3.0, 2.0};
    EXPECT_EQ(bar_norm1(v, 2, c), 5.0);
    EXPECT_EQ(bar_norm_inf(v, 2, c), 3.0);
    EXPECT_EQ(bar_vec_norm1(v, 2, c), 5.0);
    EXPECT_EQ(bar_vec_norm_inf(v, 2, c), 3.0);
    // The slice and range forms take a begin and an end that is excluded: (1, 2) reads v[1] alone.
    EXPECT_EQ(bar_slice_norm1(v, 1, 2), 2.0);
    EXPECT_EQ(bar_slice_norm_inf(v, 0, 2), 3.0);
    EXPECT_EQ(bar_range_abs_sum(v, 0, 2), 5.0);
    EXPECT_EQ(bar_range_abs_max(v, 1, 2), 2.0);
    // Empty ranges give 0.
    EXPECT_EQ(bar_norm1(v, 0, c), 0.0);
    EXPECT_EQ(bar_norm_inf(v, -1, c), 0.0);
    EXPECT_EQ(bar_slice_norm1(v, 2, 2), 0.0);
    // A begin past the end counts as empty too, like the negative length above.
    EXPECT_EQ(bar_slice_norm_inf(v, 2, 1), 0.0);
    // The upper slacks count only with a finite upper bound.
    const double t[] = {9.0};
    EXPECT_EQ(bar_point_xmax(2, 1, 0, v, t, c), 3.0);
    EXPECT_EQ(bar_point_xmax(2, 1, kBarHasUpper, v, t, c), 9.0);
}

// The counted forms charge one unit per entry read.
TEST_F(BarrierConvert, NormTicks) {
    detclock* c = clk_current(env());
    const std::uint64_t before = clk_count(c);
    const double v[] = {1.0, -2.0, 3.0};
    bar_norm1(v, 3, c);
    bar_norm_inf(v, 3, c);
    // Two norms over three entries make 6 units, and the counter holds units shifted left by
    // c->shift. Only the difference is compared, as the environment's counter need not start at 0.
    EXPECT_EQ(clk_count(c) - before, 6u << c->shift);
}

}  // namespace
}  // namespace zelmo::test
