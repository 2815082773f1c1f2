// The saved-point slots (the merit rule, save and restore), the final push
// onto bounds, and the saved point following the problem's scaling.
#include <cmath>

#include "barrier/kernel_fixture.hpp"
#include "presolve/scaling.hpp"
#include "problem/modify.hpp"

namespace zelmo::test {
namespace {

// Tests how barrier points are saved, restored, moved and rescaled. Saving copies the current
// point into a slot of the iteration data together with an iteration stamp, and restoring copies
// it back; the push onto bounds works on the current point and its primal residual instead. The
// scaling tests fill the best-point slot by hand and check that scaling the problem carries it
// along and unscaling brings it back. The table-driven tests end each round with fresh(), because
// the barrier work hangs on the problem and the next round must load into an empty one.
constexpr double kInf = ZLM_INFBOUND;

class PointSlots : public KernelTest {
protected:
    // Replaces the fixture's problem with an empty one. Pointers into the old problem's barrier
    // work, such as w and the points in it, must not be used after this call.
    void fresh() {
        ZLMfreeprob(env_, &lp_);
        int status = 0;
        lp_ = ZLMcreateprob(env_, &status, "bar");
        ASSERT_EQ(status, 0);
    }
    // With all references at 1.0 the measures enter the merit undivided, so the expected values
    // can be read straight from the sums set in the test.
    static void references(barrier_iter_data* it) { it->ref_pinf = it->ref_dinf = it->ref_compl = it->ref_gap = 1.0; }
};

TEST_F(PointSlots, MeritKeepsTheFirstOfEqualPoints) {
    bar_lp_data p;
    p.cols = {{{0, 1.0}}};
    p.lb = {0};
    p.ub = {kInf};
    p.sense = {'L'};
    load(p);
    barrier_work* w = ready();
    ASSERT_NE(w, nullptr);
    barrier_point* pt = w->point;
    barrier_iter_data* it = w->iter_data;
    references(it);
    pt->uinf_sum = pt->dinf_sum = 0.0;
    // The merit expected below is the larger of the two nonzero measures, max(0.5, 0.25) = 0.5.
    pt->pinf_sum = 0.5;
    pt->compl_total = 0.25;
    pt->x[0] = 3.0;
    bar_save_if_better(env(), w, 1);
    EXPECT_EQ(it->best1.point->stamp, 1);
    EXPECT_EQ(it->best1.value, 0.5);
    EXPECT_EQ(it->best1.point->x[0], 3.0);
    pt->x[0] = 4.0;  // same merit: the first stays
    bar_save_if_better(env(), w, 2);
    EXPECT_EQ(it->best1.point->stamp, 1);
    EXPECT_EQ(it->best1.point->x[0], 3.0);
    pt->pinf_sum = 0.1;  // lower merit, but the same iteration: kept
    bar_save_if_better(env(), w, 1);
    EXPECT_EQ(it->best1.point->x[0], 3.0);
    // The merit is now max(0.1, 0.25) = 0.25, below the stored 0.5, and the iteration is a new
    // one, so the slot is replaced.
    bar_save_if_better(env(), w, 3);
    EXPECT_EQ(it->best1.point->stamp, 3);
    EXPECT_EQ(it->best1.value, 0.25);
    EXPECT_EQ(it->best1.point->x[0], 4.0);

    // A backup slot and its restore, iteration number included.
    bar_save_point(w, &it->best2, 7, clk_dummy_counter());
    // Both the value and the stamp are changed after the save, so the checks pass only if the
    // restore writes them back.
    pt->x[0] = 9.0;
    pt->stamp = 8;
    bar_restore_point(w, &it->best2, clk_dummy_counter());
    EXPECT_EQ(pt->x[0], 4.0);
    EXPECT_EQ(pt->stamp, 7);
}

TEST_F(PointSlots, PushToBounds) {
    // Inputs of one case, then the x and residual of column 0 expected after the push; an
    // unchanged pair means the move was refused.
    struct row {
        const char* what;
        double lb, ub, obj, x, rp0;
        double x_after, rp_after;
    };
    // One 'E' row holding column 0 (coefficient 1) and an empty column 1
    // at x = 2 with an infinite upper bound; pobj 1.
    const row rows[] = {
        // Moving x from 0.5 to 0 clears rp = -0.5: applied.
        {"lowers the residual", 0, kInf, 1e-12, 0.5, -0.5, 0.0, 0.0},
        // The same move raising the objective by 1e-10 relative: kept.
        {"costs objective", 0, kInf, -4e-10, 0.5, -0.5, 0.5, -0.5},
        // R = 0: a move that keeps the residual at 0 is not strictly lower.
        {"zero residual", 0, 5, 0.0, 0.0, 0.0, 0.0, 0.0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        bar_lp_data p;
        p.cols = {{{0, 1.0}}, {}};
        p.lb = {r.lb, -kInf};
        p.ub = {r.ub, kInf};
        p.sense = {'E'};
        load(p);
        barrier_work* w = ready();
        ASSERT_NE(w, nullptr);
        // With the primal objective at 1, moving x from 0.5 to 0 at cost -4e-10 raises the
        // objective by 2e-10, which over 1 + 1 is the 1e-10 of the second case. At cost 1e-12 the
        // same move lowers it by 5e-13.
        w->state->obj[0] = r.obj;
        w->state->obj[1] = 0.0;
        barrier_point* pt = w->point;
        pt->primal_obj = 1.0;
        pt->x[0] = r.x;
        pt->x[1] = 2.0;
        // The residual is right-hand side minus activity, so lowering x by 0.5 at coefficient 1
        // raises it by 0.5, from -0.5 to 0.
        w->iter_data->rp[0] = r.rp0;
        bar_push_to_bounds(env(), w);
        EXPECT_EQ(pt->x[0], r.x_after);
        EXPECT_EQ(w->iter_data->rp[0], r.rp_after);
        // The empty column keeps its place: its bounds are infinite.
        EXPECT_EQ(pt->x[1], 2.0);
        fresh();
    }
}

// Stores a known point in the best-point slot of a badly scaled problem, for the tests to compare
// before and after scaling.
class SavedPointScaling : public PointSlots {
protected:
    // Rows 'L', 'G', 'E' with coefficients far apart, so the problem
    // scales; column 1 bounded above when `upper`.
    barrier_work* scaled_setup(bool upper) {
        bar_lp_data p;
        p.cols = {{{0, 1000.0}, {1, 0.001}}, {{1, 50.0}, {2, 0.02}}, {{0, 3.0}, {2, 400.0}}};
        p.lb = {0, 0, 0};
        p.ub = {kInf, upper ? 10.0 : kInf, kInf};
        p.sense = {'L', 'G', 'E'};
        p.rhs = {1, 2, 3};
        load(p);
        barrier_work* w = ready();
        if (w == nullptr) return nullptr;
        barrier_point* sp = w->iter_data->best1.point;
        for (int k = 0; k < 6; ++k) {
            sp->x[k] = 1.0 + k;
            sp->z[k] = 2.0 + k;
            sp->y[k] = 0.0;
        }
        for (int i = 0; i < 3; ++i) sp->y[i] = 0.5 + i;
        // The arrays s and w go with the upper bounds and may be absent, so they are filled only
        // when the slot has them.
        if (sp->s != nullptr)
            for (int j = 0; j < 3; ++j) {
                sp->s[j] = 3.0 + j;
                sp->w[j] = 0.25 + j;
            }
        // A stamp other than -1 marks the slot as holding a point; with -1 the scaling would pass
        // it by.
        sp->stamp = 4;
        return w;
    }
    // A snapshot by value, since scaling changes the slot's arrays in place. The defaulted
    // comparison is exact, which suits the cases where nothing may move.
    struct copy {
        std::vector<double> x, y, z, s, w;
        bool operator==(const copy&) const = default;
    };
    // Six entries are three columns followed by three row slacks. The flag must match the setup,
    // as s and w are read without a null check.
    static copy take(const barrier_point* p, bool upper) {
        copy c{{p->x, p->x + 6}, {p->y, p->y + 3}, {p->z, p->z + 6}, {}, {}};
        if (upper) {
            c.s.assign(p->s, p->s + 3);
            c.w.assign(p->w, p->w + 3);
        }
        return c;
    }
};

TEST_F(SavedPointScaling, FollowsScaleAndUnscale) {
    struct row {
        const char* what;
        bool upper;
        int order;  // 0 factor permutation, 2 dense mode 2 (problem order)
        bool through_lp_unscale;
    };
    const row rows[] = {
        {"no upper bounds, factor order", false, 0, false},
        {"upper bounds, factor order", true, 0, false},
        {"upper bounds, dense mode 2", true, 2, false},
        {"upper bounds, the drivers' unscale", true, 0, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        barrier_work* w = scaled_setup(r.upper);
        ASSERT_NE(w, nullptr);
        set_parts(w, 1);
        // Reverse the factor's row order.
        for (int k = 0; k < 3; ++k) w->factor->perm[k] = 2 - k;
        if (r.order == 2) {
            ASSERT_EQ(bar_dense_split_create(env(), w, 2, 0, 0, 0), 0);
        }
        const barrier_point* sp = w->iter_data->best1.point;
        const copy before = take(sp, r.upper);
        scale_problem(env(), lp(), kScaleEquilibrate);
        const lp_data* d = lp()->data;
        // Without scale factors the problem was not scaled and the comparisons below would mean
        // nothing.
        ASSERT_NE(d->colscale, nullptr);
        // The work must survive the scaling, as sp points into it.
        ASSERT_EQ(lp()->barrier, w);
        const copy mid = take(sp, r.upper);
        bool some_factor = false;
        for (int j = 0; j < 3; ++j) {
            // x is multiplied by the factor and z divided by it, so each product x * z stays the
            // same; s and w pair up in the same way.
            const double c = d->colscale[j];
            some_factor = some_factor || c != 1.0;
            EXPECT_DOUBLE_EQ(mid.x[j], before.x[j] * c);
            EXPECT_DOUBLE_EQ(mid.z[j], before.z[j] / c);
            if (r.upper) {
                EXPECT_DOUBLE_EQ(mid.s[j], before.s[j] * c);
                EXPECT_DOUBLE_EQ(mid.w[j], before.w[j] / c);
            }
        }
        for (int i = 0; i < 3; ++i) {
            // Row quantities sit in factor order, or in problem order under dense mode 2, while
            // rowscale is in problem order. For position 0 in factor order the factor is
            // rowscale[2]; were it 2, the slack would go from 4 to 2 and its z from 5 to 10, the
            // product staying 20.
            const double f = d->rowscale[r.order == 2 ? i : 2 - i];
            some_factor = some_factor || f != 1.0;
            EXPECT_DOUBLE_EQ(mid.x[3 + i], before.x[3 + i] / f);
            EXPECT_DOUBLE_EQ(mid.z[3 + i], before.z[3 + i] * f);
            EXPECT_DOUBLE_EQ(mid.y[i], before.y[i] * f);
        }
        // If every factor were 1, the checks above would pass even with the saved point left
        // alone.
        EXPECT_TRUE(some_factor);
        if (r.through_lp_unscale) {
            lp_unscale(env(), lp());
        } else {
            ASSERT_EQ(scale_unscale_problem(env(), lp()), 0);
        }
        const copy after = take(sp, r.upper);
        // Multiplying and dividing by the same factor may round, so a few units in the last place
        // are allowed. The bounds are relative and need positive values, which the setup provides.
        for (int k = 0; k < 6; ++k) {
            EXPECT_NEAR(after.x[k], before.x[k], 1e-15 * before.x[k]);
            EXPECT_NEAR(after.z[k], before.z[k], 1e-15 * before.z[k]);
        }
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(after.y[i], before.y[i], 1e-15 * before.y[i]);
        if (r.upper) {
            for (int j = 0; j < 3; ++j) {
                EXPECT_NEAR(after.s[j], before.s[j], 1e-15 * before.s[j]);
                EXPECT_NEAR(after.w[j], before.w[j], 1e-15 * before.w[j]);
            }
        }
        fresh();
    }
}

TEST_F(SavedPointScaling, NothingToFollow) {
    // No stored point (stamp -1), then no iteration data: untouched.
    barrier_work* w = scaled_setup(true);
    ASSERT_NE(w, nullptr);
    barrier_point* sp = w->iter_data->best1.point;
    // The arrays keep their values, so the stamp alone tells the scaling that there is no point to
    // follow.
    sp->stamp = -1;
    const copy before = take(sp, true);
    scale_problem(env(), lp(), kScaleEquilibrate);
    ASSERT_NE(lp()->data->colscale, nullptr);
    EXPECT_TRUE(take(sp, true) == before);
    // Takes the factors off again so that the second scaling starts from the unscaled problem.
    ASSERT_EQ(scale_unscale_problem(env(), lp()), 0);
    // Frees the slot too, so sp must not be read from here on.
    bar_iter_data_free(env(), &w->iter_data);
    scale_problem(env(), lp(), kScaleEquilibrate);
    // The current point is not the saved one: neither it nor the count
    // moves.
    const copy current = take(w->point, true);
    // The snapshot above was taken after the scaling, so the checks below cover just the two
    // direct calls.
    detclock* counter = clk_current(env());
    const std::uint64_t ticks = clk_count(counter);
    bar_saved_point_scale(lp(), counter);
    bar_saved_point_unscale(lp(), counter);
    EXPECT_EQ(clk_count(counter), ticks);
    EXPECT_TRUE(take(w->point, true) == current);
    ASSERT_EQ(scale_unscale_problem(env(), lp()), 0);
}

}  // namespace
}  // namespace zelmo::test
