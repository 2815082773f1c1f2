// Step lengths: the ratio test over the bounded pairs, the tau and kappa
// limits and the equalisation of the self-dual form, the equal steps of a
// quadratic objective; serial and sliced runs; the slice blocks.
#include <random>

#include "barrier/kernel_fixture.hpp"

namespace zelmo::test {
namespace {

// Checks the primal and dual step lengths that bar_step_lengths returns, first on a five-entry
// model where each limit can be worked out by hand, then on a random point where a run on four
// parts must give the same numbers as one part. The fixture builds a neutral point whose
// directions are zero, and each table row disturbs a few entries, so the expected step follows
// from those alone. The last test covers the block arithmetic and the infinity norm without any
// model.
constexpr double kInf = ZLM_INFBOUND;

class StepLengths : public KernelTest {
protected:
    // Column 0 in [l0, inf), column 1 free (or in [0, inf)), column 2 in
    // [0, 8]; row 0 'L', row 1 'E'. Everything at 1 with zero directions.
    barrier_work* three(double l0, bool free1) {
        bar_lp_data p;
        p.cols = {{{0, 1.0}}, {{0, 1.0}, {1, 1.0}}, {{1, 2.0}}};
        p.lb = {l0, free1 ? -kInf : 0.0, 0.0};
        p.ub = {kInf, kInf, 8.0};
        p.sense = {'L', 'E'};
        load(p);
        barrier_work* w = ready();
        if (w == nullptr) return nullptr;
        // Entries 0 to 2 belong to the columns, 3 and 4 to the rows. With every value at 1, a
        // direction of -d limits a step to 1/d.
        for (int k = 0; k < 5; ++k) {
            w->point->x[k] = w->point->z[k] = 1.0;
            w->iter_data->dx[k] = w->iter_data->dz[k] = 0.0;
        }
        for (int j = 0; j < 3; ++j) {
            w->point->s[j] = w->point->w[j] = 1.0;
            w->iter_data->ds[j] = w->iter_data->dw[j] = 0.0;
        }
        w->point->kappa = 1.0;
        return w;
    }
    // Replaces the problem object, so that the next table row can load its own bounds without
    // anything left from the last one.
    void fresh() {
        ZLMfreeprob(env_, &lp_);
        int status = 0;
        lp_ = ZLMcreateprob(env_, &status, "bar");
        ASSERT_EQ(status, 0);
    }
};

TEST_F(StepLengths, RatioTestCases) {
    struct row {
        const char* what;
        double l0;
        bool free1;
        int selfdual;
        bool quadratic;
        std::function<void(barrier_point*, barrier_iter_data*)> set;
        double ap, ad;
    };
    // Where nothing limits a step the expected value is 1.05, so that is the cap.
    const row rows[] = {
        {"nothing decreases", 0, false, 0, false, [](barrier_point*, barrier_iter_data* it) { it->dx[0] = 3; }, 1.05,
         1.05},
        {"x 2 dx -4", 0, false, 0, false,
         [](barrier_point* p, barrier_iter_data* it) {
             p->x[0] = 2;
             it->dx[0] = -4;
         },
         0.5, 1.05},
        {"lower 3, x 5, dx -1, dtau 1", 3, false, 0, false,
         [](barrier_point* p, barrier_iter_data* it) {
             p->x[0] = 5;
             it->dx[0] = -1;
             it->dtau = 1;
         },
         0.5, 1.05},
        {"'E' rows and free columns never limit", 0, true, 0, false,
         [](barrier_point*, barrier_iter_data* it) {
             it->dx[1] = it->dz[1] = -100;
             it->dx[4] = it->dz[4] = -100;
         },
         1.05, 1.05},
        {"upper slack and its dual", 0, false, 0, false,
         [](barrier_point*, barrier_iter_data* it) {
             it->ds[2] = -4;
             it->dw[2] = -2;
         },
         0.25, 0.5},
        {"tau 1, dtau -2", 0, false, 1, false, [](barrier_point*, barrier_iter_data* it) { it->dtau = -2; }, 0.5, 0.5},
        {"quadratic: both take the shorter", 0, false, 0, true,
         [](barrier_point*, barrier_iter_data* it) {
             it->dx[0] = -1.0 / 0.8;
             it->dz[3] = -1.0 / 0.3;
         },
         0.3, 0.3},
        {"self-dual: the longer step would raise the complementarity", 0, false, 1, false,
         [](barrier_point* p, barrier_iter_data* it) {
             it->dx[0] = -1.0 / 0.8;
             it->dz[3] = -1.0 / 0.3;
             p->z[1] = 10;
             it->dx[1] = 1;  // z'dx = -1.25 + 10 > 0
         },
         0.3, 0.3},
        {"self-dual: the longer step lowers it", 0, false, 1, false,
         [](barrier_point*, barrier_iter_data* it) {
             it->dx[0] = -1.0 / 0.8;
             it->dz[3] = -1.0 / 0.3;
         },
         0.8, 0.3},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        barrier_work* w = three(r.l0, r.free1);
        ASSERT_NE(w, nullptr);
        w->iter_data->selfdual = r.selfdual;
        // Runs after three() has reset the point, since it changes only the entries its case is
        // about.
        r.set(w->point, w->iter_data);
        double q[] = {1, 1, 1};
        if (r.quadratic) w->state->qdiag = q;
        double ap = 0, ad = 0;
        ASSERT_EQ(bar_step_lengths(env(), w, w->state, w->point, w->iter_data, &ap, &ad), 0);
        // q lives on this stack frame, so the state must let go of it before fresh() frees the
        // problem.
        w->state->qdiag = nullptr;
        EXPECT_DOUBLE_EQ(ap, r.ap);
        EXPECT_DOUBLE_EQ(ad, r.ad);
        EXPECT_EQ(w->iter_data->alpha_p, ap);
        EXPECT_EQ(w->iter_data->alpha_d, ad);
        fresh();
    }
}

TEST_F(StepLengths, SlicedAsSerial) {
    // 150 rows and 400 columns: above 100 entries per part at four parts.
    bar_lp_data p;
    const int m = 150, n = 400;
    for (int j = 0; j < n; ++j) {
        // The two row indices never coincide: they differ by 6j + 3, which is odd, while m is
        // even.
        p.cols.push_back({{j % m, 1.0}, {(j * 7 + 3) % m, -0.5}});
        p.lb.push_back(j % 5 == 0 ? -kInf : j % 3 == 0 ? 1.0 : 0.0);
        p.ub.push_back(j % 4 == 0 ? 6.0 : kInf);
    }
    for (int i = 0; i < m; ++i) p.sense.push_back("LGE"[i % 3]);
    load(p);
    barrier_work* w = ready();
    ASSERT_NE(w, nullptr);
    barrier_point* pt = w->point;
    barrier_iter_data* it = w->iter_data;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> pos(0.5, 2.0), dir(-3.0, 1.0);
    for (int k = 0; k < n + m; ++k) {
        // Puts x between 0.5 and 2 above a finite lower bound, so each such distance starts
        // positive.
        pt->x[k] = pos(rng) + (k < n && w->state->lb[k] > -kInf ? w->state->lb[k] : 0.0);
        pt->z[k] = pos(rng);
        it->dx[k] = dir(rng);
        it->dz[k] = dir(rng);
    }
    for (int j = 0; j < n; ++j) {
        pt->s[j] = pos(rng);
        pt->w[j] = pos(rng);
        it->ds[j] = dir(rng);
        it->dw[j] = dir(rng);
    }
    for (int selfdual : {0, 1}) {
        SCOPED_TRACE(selfdual);
        it->selfdual = selfdual;
        pt->kappa = 1.0;
        it->dtau = 0.1;
        it->dkappa = -0.2;
        double ap1 = 0, ad1 = 0, ap4 = 0, ad4 = 0, again_p = 0, again_d = 0;
        set_parts(w, 1);
        ASSERT_EQ(bar_step_lengths(env(), w, w->state, pt, it, &ap1, &ad1), 0);
        set_parts(w, 4);
        on_team(4, [&](zlmenv* e) {
            ASSERT_EQ(bar_step_lengths(e, w, w->state, pt, it, &ap4, &ad4), 0);
            ASSERT_EQ(bar_step_lengths(e, w, w->state, pt, it, &again_p, &again_d), 0);
        });
        // Shows that a ratio really limits the primal step; two runs that both stopped at the cap
        // would agree without proving much.
        EXPECT_LT(ap1, 1.0);
        // Compared exactly, not within a rounding margin: the split into parts must not change the
        // result. The second call inside the same team run must repeat the first.
        EXPECT_EQ(ap4, ap1);
        EXPECT_EQ(ad4, ad1);
        EXPECT_EQ(again_p, ap4);
        EXPECT_EQ(again_d, ad4);
    }
}

TEST(BarrierSlices, EqualBlocks) {
    struct row {
        std::int64_t count;
        int parts;
        std::vector<std::pair<std::int64_t, std::int64_t>> blocks;
    };
    const row rows[] = {
        {10, 4, {{0, 3}, {3, 6}, {6, 9}, {9, 10}}},
        {2, 4, {{0, 1}, {1, 2}, {2, 2}, {3, 3}}},
        {7, 1, {{0, 7}}},
    };
    for (const row& r : rows) {
        for (int p = 0; p < r.parts; ++p) {
            std::int64_t a = -1, b = -1;
            bar_equal_share(r.count, r.parts, p, &a, &b);
            EXPECT_EQ(a, r.blocks[p].first) << r.count << " part " << p;
            EXPECT_EQ(b, r.blocks[p].second) << r.count << " part " << p;
        }
    }
    // The entry of largest magnitude is the negative one, so a plain maximum would give 2.
    const double v[] = {-3.0, 2.0};
    EXPECT_EQ(bar_norm_inf(v, 2, clk_dummy_counter()), 3.0);
}

}  // namespace
}  // namespace zelmo::test
