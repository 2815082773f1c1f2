// The measures of a barrier point, the complementarity after a step, and
// the iteration log's header and rows at each display level.
#include <string>

#include "barrier/kernel_fixture.hpp"

namespace zelmo::test {
namespace {

// Checks hand-computed numbers for one small barrier point. The fixture loads a two-row problem
// and overwrites the current point with chosen values, and the tests then run the evaluation, the
// complementarity after a step and the log line on it. The evaluation keeps state in the point and
// the iteration data from one call to the next, so the order of calls within a test decides what
// each check expects.
constexpr double kInf = ZLM_INFBOUND;

class PointEvaluation : public KernelTest {
protected:
    // Two columns in [0, inf), rows 'L' (rhs 4) and 'E' (rhs 2).
    barrier_work* small() {
        bar_lp_data p;
        p.cols = {{{0, 1.0}, {1, 1.0}}, {{0, 2.0}}};
        p.lb = {0, 0};
        p.ub = {kInf, kInf};
        p.sense = {'L', 'E'};
        p.rhs = {4, 2};
        load(p);
        barrier_work* w = ready();
        if (w == nullptr) return nullptr;
        barrier_point* pt = w->point;
        // Entries 0 and 1 belong to the columns, 2 and 3 to the slacks of rows 'L' and 'E'. The
        // 'E' slack is 0, so its pair adds nothing to the complementarity whatever its z.
        const double x[] = {1, 2, 0.5, 0}, z[] = {0.1, 0.2, 0.3, 0.4};
        for (int k = 0; k < 4; ++k) {
            pt->x[k] = x[k];
            pt->z[k] = z[k];
        }
        pt->y[0] = 0.5;
        pt->y[1] = -1;
        pt->pinf_sum = 0.1;
        pt->uinf_sum = pt->dinf_sum = 0.0;
        // Largest entries of 1.0 fail the 1e-6 test on them, so the first states rest on the sums
        // alone.
        pt->pinf_max = pt->uinf_max = pt->dinf_max = 1.0;
        pt->xnorm = 9.0;
        pt->prev_prel = pt->prev_drel = 1.0;
        return w;
    }
};

TEST_F(PointEvaluation, MeasuresAndProgress) {
    barrier_work* w = small();
    ASSERT_NE(w, nullptr);
    barrier_point* pt = w->point;
    bar_point_evaluate(env(), w, 5);
    EXPECT_DOUBLE_EQ(pt->primal_obj, 3.0);
    EXPECT_DOUBLE_EQ(pt->dual_obj, 4 * 0.5 + 2 * -1.0);
    EXPECT_DOUBLE_EQ(pt->compl_total, 0.1 + 0.4 + 0.5 * 0.3);
    EXPECT_DOUBLE_EQ(pt->gap, 3.0);
    EXPECT_EQ(pt->stamp, 5);
    EXPECT_EQ(pt->pstate, 1);  // 0.1 / 10 is not below 1e-8
    EXPECT_EQ(pt->dstate, 2);
    EXPECT_EQ(w->iter_data->dfeas_seen, 1);
    EXPECT_EQ(w->iter_data->pfeas_seen, 0);
    // The relative primal residual is 0.1 / (1 + 9) = 0.01, down from the 1.0 set as its
    // predecessor. The call stores 0.01 as the new predecessor, so evaluating the same point again
    // shows no progress.
    EXPECT_EQ(pt->progress, 1);
    EXPECT_DOUBLE_EQ(pt->prev_prel, 0.01);
    bar_point_evaluate(env(), w, 6);
    EXPECT_EQ(pt->progress, 0);
    // Largest entries below 1e-6 count as primal feasible, and stay seen.
    pt->pinf_max = pt->uinf_max = 1e-7;
    bar_point_evaluate(env(), w, 7);
    EXPECT_EQ(pt->pstate, 2);
    pt->pinf_max = 1.0;
    bar_point_evaluate(env(), w, 8);
    // The state is worked out anew at each call and falls back to 1, while the seen flag stays
    // set.
    EXPECT_EQ(pt->pstate, 1);
    EXPECT_EQ(w->iter_data->pfeas_seen, 1);
    // A maximisation: dobj carries the sense, the gap too.
    w->state->objsense = -1;
    bar_point_evaluate(env(), w, 9);
    // The dual objective is 2 - 2 = 0 under either sense, and EXPECT_DOUBLE_EQ takes -0.0 and 0.0
    // as equal; the gap is what shows the sign.
    EXPECT_DOUBLE_EQ(pt->dual_obj, -0.0);
    EXPECT_DOUBLE_EQ(pt->gap, -3.0);
}

TEST_F(PointEvaluation, StepComplementarity) {
    barrier_work* w = small();
    ASSERT_NE(w, nullptr);
    barrier_iter_data* it = w->iter_data;
    // Fills compl_total, which a step of length zero must reproduce.
    bar_point_evaluate(env(), w, 0);
    EXPECT_DOUBLE_EQ(bar_step_complementarity(w, clk_dummy_counter(), 0.0, 0.0), w->point->compl_total);
    const double dx[] = {-1, 1, 0.5, 0}, dz[] = {0.5, -0.1, 0.1, 0};
    for (int k = 0; k < 4; ++k) {
        it->dx[k] = dx[k];
        it->dz[k] = dz[k];
    }
    // In numbers 0.175 + 0.375 + 0.2625 + 0 = 0.8125, against 0.65 before the step.
    const double want = (1 - 0.5) * (0.1 + 0.25) + (2 + 0.5) * (0.2 - 0.05) + (0.5 + 0.25) * (0.3 + 0.05) + 0 * 0.4;
    EXPECT_DOUBLE_EQ(bar_step_complementarity(w, clk_dummy_counter(), 0.5, 0.5), want);
    EXPECT_EQ(bar_count_pairs(w->state, clk_dummy_counter()), 2 + 1 + 1);
}

TEST_F(PointEvaluation, LogLines) {
    barrier_work* w = small();
    ASSERT_NE(w, nullptr);
    barrier_point* pt = w->point;
    barrier_iter_data* it = w->iter_data;
    pt->primal_obj = 1.5;
    pt->dual_obj = 1.25;
    // The offset is added to both objectives when printed: 1.5 becomes 2.0 and 1.25 becomes 1.75.
    w->state->objoffset = 0.5;
    pt->pinf_sum = 1e-3;
    pt->uinf_sum = 0.0;
    pt->dinf_sum = 2.5e-7;
    pt->tau = 2.0;
    pt->kappa = 0.5;
    it->ratio_hist[0] = 2.0;
    const std::string row0 = "   0   2.0000000e+00   1.7500000e+00  1.00e-03  0.00e+00  2.50e-07";
    const std::string row12 = "  12   2.0000000e+00   1.7500000e+00  1.00e-03  0.00e+00  2.50e-07";
    const std::string head = " Itn      Primal Obj        Dual Obj  Prim Inf Upper Inf  Dual Inf";
    struct row {
        int display, selfdual;
        std::int64_t itn;
        std::string text;
    };
    // Without the self-dual form the header ends in ten blanks, the width of " Inf Ratio", while
    // the row itself is not padded.
    const row rows[] = {
        {0, 0, 0, ""},
        {1, 0, 0, head + "          \n" + row0 + "\n"},
        {2, 0, 12, row12 + "\n"},
        {1, 1, 0, head + " Inf Ratio\n" + row0 + "  2.00e+00\n"},
        {2, 1, 12, row12 + "  2.00e+00\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::Message() << "display " << r.display << " self-dual " << r.selfdual);
        std::string out;
        capture_results(&out);
        ZLMsetintparam(env_, ZLM_PARAM_BARDISPLAY, r.display);
        it->selfdual = r.selfdual;
        const std::uint64_t before = ticks(env());
        bar_log_line(env(), w, r.itn);
        // Printing must not charge the tick count, or the display level would change it.
        EXPECT_EQ(ticks(env()), before);
        EXPECT_EQ(out, r.text);
    }
}

}  // namespace
}  // namespace zelmo::test
