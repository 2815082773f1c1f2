// Directions of the normal equations: on every netlib model (read without
// presolve) the predictor and a centred correction satisfy the linearised
// primal, dual and complementarity blocks, in the standard and the
// self-dual form, with split dense columns where the automatic rule finds
// them (fit2p, israel, seba); the self-dual step and its combination on a
// small LP with every bound kind; the serial and part paths.
#include <cmath>

#include "barrier/direction_fixture.hpp"
#include "barrier/kernel_fixture.hpp"
#include "common/lp_test_util.hpp"

namespace zelmo::test {
namespace {

// dtau from scratch: (gap τ + K + Σσc dx - Σb dy + Σu dw - Σl dz) over
// (κ/τ + Σσc dx2 - Σb dy2 + upper and lower terms), with the uncombined
// direction.
double dtau_reference(const barrier_work* w, const std::vector<double>& dx, const std::vector<double>& dy,
                      const std::vector<double>& dz, const std::vector<double>& dw, std::int64_t number, double mu) {
    const barrier_state* st = w->state;
    const barrier_point* pt = w->point;
    const barrier_iter_data* it = w->iter_data;
    const double tau = pt->tau;
    double num = pt->gap * tau, den = pt->kappa / tau;
    // The corrector adds the centring term and the product of the predictor's two steps, so a run
    // with number 0 must have left dtau_pred and dkappa_pred behind.
    if (number != 0) num += mu / tau - it->dtau_pred * it->dkappa_pred / tau;
    for (int j = 0; j < st->cols; ++j) {
        const double c = st->objsense * st->obj[j];
        num += c * dx[j];
        den += c * it->dx2[j];
        if ((st->boundflags & kBarHasUpper) != 0 && bar_upper_finite(st->ub[j])) {
            num += st->ub[j] * dw[j];
            // This is the share of dw that moves with dtau, put in terms of dx2. With w = 1, u =
            // 4, dx2 = 1 and s = 2 it adds 1 * 4 * 5 / 2 = 10.
            den += pt->w[j] * st->ub[j] * (it->dx2[j] + st->ub[j]) / pt->s[j];
        }
        if ((st->boundflags & kBarNonzeroLower) != 0 && bar_lower_finite(st->lb[j])) {
            num -= st->lb[j] * dz[j];
            // In the self-dual form the lower bound scales with tau, so the distance to it is x -
            // tau l and not x - l.
            den += pt->z[j] * st->lb[j] * (it->dx2[j] + st->lb[j]) / (pt->x[j] - tau * st->lb[j]);
        }
    }
    for (int i = 0; i < st->rows; ++i) {
        num -= st->rhs[i] * dy[i];
        den -= st->rhs[i] * it->dy2[i];
    }
    // A zero denominator leaves no equation for dtau, and the step is then taken as zero;
    // SingularTauEquationGivesZeroStep checks the same rule on the solver.
    return den == 0.0 ? 0.0 : num / den;
}

class DirectionSolve : public DirectionTest {
protected:
    // One mu serves the right-hand side, the solve and the residual check; if they differed, the
    // complementarity block would not vanish.
    static constexpr double kMu = 0.05;

    void set_fvec(std::int64_t number) {
        barrier_iter_data* it = work_->iter_data;
        bar_scaled_dual_residual(env(), work_, it->fvec);
        if (number != 0) bar_corrector_rhs(env(), work_->state, work_->point, it, kMu);
    }

    // Both forms on the prepared model; tol is the relative residual.
    void check_forms(const std::string& name, double tol) {
        barrier_iter_data* it = work_->iter_data;
        const barrier_state* st = work_->state;
        const std::int64_t nm = static_cast<std::int64_t>(st->cols) + st->rows;
        // The order matters: number 0 builds the second direction and the predictor's dtau, and
        // number 1 uses both again.
        for (std::int64_t number : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << name << " number " << number);
            it->selfdual = 0;
            set_fvec(number);
            ASSERT_EQ(bar_solve_direction(env(), work_, number, number != 0 ? kMu : 0.0), 0);
            const blocks s = newton(kMu, number != 0);
            EXPECT_LT(s.primal, tol);
            EXPECT_LT(s.dual, tol);
            EXPECT_LT(s.compl_, tol);
            // The self-dual solve overwrites these arrays. The copies are the uncombined direction
            // that dtau_reference needs and the target when the combination is taken out again.
            const std::vector<double> dx(it->dx, it->dx + nm), dy(it->dy, it->dy + st->rows);
            const std::vector<double> dz(it->dz, it->dz + nm);
            // Without upper bounds dw may be null; zeros then stand in for it in the reference.
            const std::vector<double> dw = it->dw != nullptr ? std::vector<double>(it->dw, it->dw + st->cols)
                                                             : std::vector<double>(st->cols, 0.0);
            it->selfdual = 1;
            if (number == 0) {
                second_direction();
                // A fatal assertion inside the helper leaves only the helper, so it has to be
                // looked for here.
                if (HasFatalFailure()) return;
            }
            set_fvec(number);
            const double expect = dtau_reference(work_, dx, dy, dz, dw, number, kMu);
            ASSERT_EQ(bar_solve_direction(env(), work_, number, number != 0 ? kMu : 0.0), 0);
            EXPECT_NEAR(it->dtau, expect, 1e-9 * (1.0 + std::fabs(expect)));
            if (number == 0) {
                // The predictor's step is stored unchanged, and the reference for number 1 reads
                // it from there.
                EXPECT_EQ(it->dtau_pred, it->dtau);
                const double k = work_->point->kappa, t = work_->point->tau;
                // This is the linearised product kappa tau = 0 solved for dkappa: with kappa =
                // 0.5, tau = 1 and dtau = 0.2 it gives -0.5 - 0.1 = -0.6.
                EXPECT_NEAR(it->dkappa, -k - k * it->dtau / t, 1e-14 * (k + std::fabs(k * it->dtau / t)));
            }
            const blocks h = newton(kMu, number != 0);
            EXPECT_LT(h.primal, tol);
            EXPECT_LT(h.dual, tol);
            EXPECT_LT(h.compl_, tol);
            // Taking the self-dual part out again gives the standard
            // direction back.
            ASSERT_EQ(bar_selfdual_combine(env(), work_, -it->dtau), 0);
            // The scale starts at 1, so a tiny direction is held to an absolute tolerance. The
            // bound also grows with dtau, because adding and removing a large multiple of the
            // second direction costs digits.
            double worst = 0.0, scale = 1.0;
            for (std::int64_t k = 0; k < nm; ++k) {
                worst = std::max(worst, std::fabs(it->dx[k] - dx[k]));
                scale = std::max(scale, std::fabs(dx[k]));
            }
            EXPECT_LT(worst, 1e-9 * scale * (1.0 + std::fabs(it->dtau)));
        }
    }
};

TEST_F(DirectionSolve, NewtonBlocksOnEveryNetlibModel) {
    const auto models = lptest::known_optima("netlib");
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    int checked = 0, split = 0;
    std::string skipped;
    for (const auto& [name, value] : models) {
        SCOPED_TRACE(name);
        release();
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib(name.c_str()).c_str(), nullptr), 0);
        if (!prepare(1, 0)) {
            // A model that cannot be prepared is passed over and named in the summary line; it
            // does not fail the test.
            skipped += " " + name;
            continue;
        }
        ++checked;
        split += work_->dense != nullptr ? 1 : 0;
        check_forms(name, 1e-10);
        // Stops at the first model that fails, since the state left by check_forms is of no
        // further use.
        if (HasFailure()) return;
    }
    std::printf("[ netlib ] %d models checked, %d with split dense columns; dropped pivots:%s\n", checked, split,
                skipped.c_str());
    // Without this check the test could pass while no model had taken the path with split columns.
    EXPECT_GE(split, 1);
}

// Every bound kind, a free column, ranged, 'E', 'L' and 'G' rows; the
// dense rule forced to three entries so the long columns are split (kinds
// 1, 2) or kept apart (3).
bar_lp_data every_kind() {
    bar_lp_data p;
    p.sense = {'E', 'L', 'G', 'R', 'E'};
    p.rhs = {4, 9, 1, 2, 3};
    p.rng = {0, 0, 0, 5, 0};
    // Columns 0 and 3 have five entries and the others at most two, so a limit of three entries
    // separates just these two.
    p.cols = {{{0, 1}, {1, 2}, {2, 1}, {3, 1}, {4, 2}},
              {{0, 1}, {2, -1}},
              {{1, 3}, {3, 2}},
              {{0, 2}, {1, 1}, {2, 1}, {3, -1}, {4, 1}},
              {{4, 1}},
              {{2, 2}, {4, -1}}};
    // Column 2 is the free one. Columns 1, 3 and 5 have nonzero lower bounds, which bring in the
    // lower-bound terms of dtau, and columns 1, 3 and 4 have finite upper bounds.
    p.lb = {0, -1, -1e30, 2, 0, -3};
    p.ub = {1e30, 4, 1e30, 9, 6, 1e30};
    return p;
}

TEST_F(DirectionSolve, SmallModelEveryDenseMode) {
    load(every_kind());
    ZLMsetintparam(env_, ZLM_PARAM_BARCOLNZ, 3);
    for (int mode : {0, 1, 2, 3}) {
        SCOPED_TRACE(mode);
        release();
        load(every_kind());
        ASSERT_TRUE(prepare(mode, 0));
        // Only modes above 0 must leave a dense record; mode 0 is run without that demand.
        if (mode > 0) {
            ASSERT_NE(work_->dense, nullptr);
        }
        check_forms("small", 1e-12);
        if (HasFailure()) return;
    }
}

TEST_F(DirectionSolve, CombinationUndoesAndKeepsEqualityRows) {
    load(every_kind());
    ASSERT_TRUE(prepare(0, 1));
    second_direction();
    barrier_iter_data* it = work_->iter_data;
    const barrier_state* st = work_->state;
    const std::int64_t nm = static_cast<std::int64_t>(st->cols) + st->rows;
    set_fvec(1);
    ASSERT_EQ(bar_solve_direction(env(), work_, 1, kMu), 0);
    const std::vector<double> dx(it->dx, it->dx + nm), dy(it->dy, it->dy + st->rows);
    // Both signs of t are tried one after the other on the same arrays, so the comparison after
    // the loop covers the rounding of all four calls.
    for (double t : {0.37, -2.5}) {
        ASSERT_EQ(bar_selfdual_combine(env(), work_, t), 0);
        for (int i = 0; i < st->rows; ++i)
            if (!bar_has_slack(st->sense[i])) {
                // A row without a slack has no dual direction in its slack slot, so the
                // combination must leave an exact zero there.
                EXPECT_EQ(it->dz[st->cols + i], 0.0) << i;
            }
        ASSERT_EQ(bar_selfdual_combine(env(), work_, -t), 0);
    }
    for (std::int64_t k = 0; k < nm; ++k) EXPECT_NEAR(it->dx[k], dx[k], 1e-12 * (1.0 + std::fabs(dx[k])));
    for (int i = 0; i < st->rows; ++i) EXPECT_NEAR(it->dy[i], dy[i], 1e-12 * (1.0 + std::fabs(dy[i])));
    // The range form over the whole record charges what the serial pass
    // charges.
    const std::uint64_t before = clk_count(clk_current(env()));
    ASSERT_EQ(bar_selfdual_combine(env(), work_, 0.5), 0);
    const std::uint64_t serial = clk_count(clk_current(env())) - before;
    std::int64_t count = 0;
    // The factor -0.5 takes back the combination just made. The range form returns its work in
    // count, which must equal what the serial call added to the clock.
    bar_selfdual_combine_range(st, work_->point, it, 0, st->cols, 0, st->rows, -0.5, &count);
    EXPECT_EQ(static_cast<std::uint64_t>(count), serial);
}

TEST_F(DirectionSolve, SingularTauEquationGivesZeroStep) {
    load(every_kind());
    ASSERT_TRUE(prepare(0, 1));
    second_direction();
    barrier_iter_data* it = work_->iter_data;
    double h = 0.0, v = 0.0;
    std::int64_t ignored = 0;
    bar_hsd_sums(work_->state, work_->point, it, 0, work_->state->cols, 0, work_->state->rows, &h, &v, &ignored);
    ASSERT_NE(h, 0.0);
    // The denominator of dtau is kappa / tau + h, so this choice cancels it: with h = 2 and tau =
    // 1, kappa becomes -2.
    work_->point->kappa = -h * work_->point->tau;
    // A value the solver would not produce by itself shows that the zero found below was written
    // by the call and is not left over.
    it->dtau = 123.0;
    ASSERT_EQ(bar_selfdual_dtau(env(), work_, 0, 0.0), 0);
    EXPECT_EQ(it->dtau, 0.0);
}

// The part paths on a diagonal factor: with four parts the self-dual
// passes stay serial at n + m = 399 and run in parts at 400, the parts
// giving the serial values of the combination and one fixed value of dtau;
// outside a team the serial pass runs.
class DirectionParts : public KernelTest {
protected:
    barrier_work* model(int n, int m) {
        bar_lp_data p;
        p.sense.assign(m, 'L');
        // One row without a slack is mixed in, so the passes meet both kinds of row.
        p.sense[0] = 'E';
        p.rhs.assign(m, 1.0);
        for (int j = 0; j < n; ++j) {
            // The row indices differ by 6j + 1 modulo m, which is odd, so with m = 100 no column
            // names a row twice.
            p.cols.push_back({{j % m, 1.0 + j % 3}, {(j * 7 + 1) % m, -0.5}});
            p.lb.push_back(j % 4 == 0 ? 1.0 : 0.0);
            p.ub.push_back(j % 5 == 0 ? 9.0 : 1e30);
        }
        load(p);
        barrier_work* w = ready();
        barrier_state* st = w->state;
        barrier_point* pt = w->point;
        barrier_iter_data* it = w->iter_data;
        it->selfdual = 1;
        pt->kappa = 0.5;
        pt->gap = 0.25;
        // All values follow from the index alone, so the runs are repeatable without a random
        // generator.
        for (int k = 0; k < st->cols + st->rows; ++k) {
            pt->x[k] = 2.0 + (k % 5) * 0.25;
            pt->z[k] = 1.0 + (k % 3) * 0.5;
            it->dx[k] = 0.1 * (k % 7) - 0.3;
            it->dz[k] = 0.05 * (k % 4);
            it->dx2[k] = 0.2 * (k % 3) - 0.2;
            it->dy[k] = 0.1 * (k % 9) - 0.4;
            it->dy2[k] = 0.3 * (k % 2) - 0.1;
        }
        for (int j = 0; j < st->cols; ++j) {
            pt->s[j] = 1.5;
            pt->w[j] = 0.75;
            it->dw[j] = 0.01 * (j % 6);
        }
        return w;
    }

    struct result {
        std::vector<double> dx, dz, dw;
        double dtau = 0.0;
        std::uint64_t dtau_ticks = 0, combine_ticks = 0;
    };
    result run(barrier_work* w, int threads) {
        result r;
        barrier_iter_data* it = w->iter_data;
        const std::int64_t nm = static_cast<std::int64_t>(w->state->cols) + w->state->rows;
        // The combination changes the direction in place, so all four arrays are saved here and
        // put back at the end; otherwise later runs would start from another direction.
        const std::vector<double> dx0(it->dx, it->dx + nm), dy0(it->dy, it->dy + nm), dz0(it->dz, it->dz + nm);
        const std::vector<double> dw0(it->dw, it->dw + w->state->cols);
        auto body = [&](zlmenv* e) {
            const std::uint64_t t0 = ticks(e);
            EXPECT_EQ(bar_selfdual_dtau(e, w, 1, 0.1), 0);
            const std::uint64_t t1 = ticks(e);
            // The factor is fixed and not the dtau just found: dtau may differ in its last bits
            // between serial and part runs, which would spoil the exact comparison of the combined
            // arrays.
            EXPECT_EQ(bar_selfdual_combine(e, w, 0.75), 0);
            r.dtau_ticks = t1 - t0;
            r.combine_ticks = ticks(e) - t1;
        };
        // Zero threads means a call outside a team, whatever number of parts is set.
        if (threads > 0) {
            on_team(threads, body);
        } else {
            body(env());
        }
        r.dx.assign(it->dx, it->dx + nm);
        r.dz.assign(it->dz, it->dz + nm);
        r.dw.assign(it->dw, it->dw + w->state->cols);
        r.dtau = it->dtau;
        // The next run starts from the same direction.
        std::copy(dx0.begin(), dx0.end(), it->dx);
        std::copy(dy0.begin(), dy0.end(), it->dy);
        std::copy(dz0.begin(), dz0.end(), it->dz);
        std::copy(dw0.begin(), dw0.end(), it->dw);
        return r;
    }
};

TEST_F(DirectionParts, ThresholdAndRepeatability) {
    // With 100 rows these give n + m = 399 and 400, one on each side of the threshold.
    for (int n : {299, 300}) {
        SCOPED_TRACE(n);
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, "parts");
        barrier_work* w = model(n, 100);
        set_parts(w, 1);
        const result serial = run(w, 0);
        set_parts(w, 4);
        // The last run keeps four parts set but has no team, so it must match the serial run in
        // value and in ticks.
        const result a = run(w, 4), b = run(w, 4), none = run(w, 0);
        // The combination works entry by entry, so cutting it into parts changes no bit.
        EXPECT_TRUE(a.dx == serial.dx && a.dz == serial.dz && a.dw == serial.dw);
        EXPECT_EQ(a.dtau, b.dtau);
        EXPECT_EQ(a.dtau_ticks, b.dtau_ticks);
        EXPECT_EQ(none.dtau, serial.dtau);
        EXPECT_EQ(none.dtau_ticks, serial.dtau_ticks);
        // The sums for dtau are added up part by part, in another order than the serial pass, so
        // only closeness can be asked here, while two part runs must agree exactly.
        EXPECT_NEAR(a.dtau, serial.dtau, 1e-12 * (1.0 + std::fabs(serial.dtau)));
        // The tick counts show which path ran: equal to the serial ones below the threshold,
        // different from them at it.
        if (n == 299) {
            EXPECT_EQ(a.dtau_ticks, serial.dtau_ticks);
            EXPECT_EQ(a.combine_ticks, serial.combine_ticks);
        } else {
            EXPECT_NE(a.dtau_ticks, serial.dtau_ticks);
            EXPECT_NE(a.combine_ticks, serial.combine_ticks);
        }
    }
}

}  // namespace
}  // namespace zelmo::test
