// Central corrections: every corrected pair's term against the band rule
// computed here from the predicted products, serial and sliced paths alike,
// and a problem without pairs left alone.
#include <cmath>

#include "barrier/kernel_fixture.hpp"
#include "barrier/kernel_util.hpp"

namespace zelmo::test {
namespace {

// Feeds bar_center_correct a barrier iterate built by formula and checks the terms it writes, the
// shift it makes to fvec and its count of corrected pairs. The model method must run first,
// because it fills the point and the direction and zeroes the correction terms, so a nonzero term
// afterwards comes from the call. One test recomputes the terms pair by pair, one has no pairs at
// all, and one compares a single part with four by way of the copies that snapshot takes.
class CenterCorrect : public KernelTest {
protected:
    // n columns over m rows, with lower, upper and free columns, 'E' and
    // 'L' rows; a direction whose predicted products spread far.
    barrier_work* model(int n, int m, bool pairs = true) {
        bar_lp_data p;
        p.sense.assign(m, pairs ? 'L' : 'E');
        p.sense[0] = 'E';
        p.rhs.assign(m, 1.0);
        for (int j = 0; j < n; ++j) {
            // The two rows of a column coincide only if 6j + 1 is a multiple of m. The row counts
            // used here, 15, 10 and 120, each share a factor with 6, so no column gets a duplicate
            // entry.
            p.cols.push_back({{j % m, 1.0 + j % 3}, {(j * 7 + 1) % m, -0.5}});
            p.lb.push_back(!pairs || j % 6 == 5 ? -1e30 : (j % 4 == 0 ? 1.0 : 0.0));
            p.ub.push_back(pairs && j % 5 == 0 ? 9.0 : 1e30);
        }
        load(p);
        barrier_work* w = ready();
        barrier_state* st = w->state;
        barrier_point* pt = w->point;
        barrier_iter_data* it = w->iter_data;
        for (int k = 0; k < st->cols + st->rows; ++k) {
            // Starting from the finite lower bound keeps the distance to it at 0.01 or more, so
            // the divisions by it later are well defined.
            pt->x[k] = (k < st->cols && bar_lower_finite(st->lb[k]) ? st->lb[k] : 0.0) + 0.01 + (k % 11) * 0.3;
            pt->z[k] = 0.02 + (k % 7) * 0.4;
            it->dx[k] = -0.2 * (k % 5);
            it->dz[k] = 0.1 * (k % 3) - 0.15;
            it->corr[k] = 0.0;
            it->fvec[k] = 0.5;
            it->theta[k] = 1.0 + k % 4;
        }
        for (int j = 0; j < st->cols; ++j) {
            if (pt->s != nullptr) {
                pt->s[j] = 0.05 + (j % 9) * 0.5;
                pt->w[j] = 0.03 + (j % 4) * 0.6;
                it->dw[j] = -0.1 * (j % 3);
                it->ru[j] = 0.01 * (j % 2);
                it->corr_u[j] = 0.0;
            }
        }
        it->dtau = 0.0;
        return w;
    }

    std::vector<double> corr, corr_u, fvec;
    // Copies the values rather than keeping pointers, since the sliced test frees the problem
    // before it compares.
    void snapshot(const barrier_work* w) {
        const barrier_iter_data* it = w->iter_data;
        const std::int64_t nm = static_cast<std::int64_t>(w->state->cols) + w->state->rows;
        corr.assign(it->corr, it->corr + nm);
        fvec.assign(it->fvec, it->fvec + nm);
        corr_u = it->corr_u != nullptr ? std::vector<double>(it->corr_u, it->corr_u + w->state->cols)
                                       : std::vector<double>();
    }
};

TEST_F(CenterCorrect, TermsFollowTheBand) {
    barrier_work* w = model(40, 15);
    const barrier_state* st = w->state;
    const barrier_point* pt = w->point;
    barrier_iter_data* it = w->iter_data;
    const double mu = 0.3, alpha_p = 0.5, alpha_d = 0.9;
    // The primal step is stretched to 1.2 * 0.5 + 0.1 = 0.7; the dual one would be 1.18 and is
    // capped at 1.
    const double ap = std::fmin(1.2 * alpha_p + 0.1, 1.0), ad = 1.0;
    // Predicted products, their average and the band, from scratch.
    struct pair_ref {
        double p, d, v;
        int kind;
        int q;
    };
    std::vector<pair_ref> pr;
    const int n = st->cols;
    for (int j = 0; j < n; ++j) {
        if (bar_lower_finite(st->lb[j])) {
            const double p = pt->x[j] - st->lb[j];
            // With k = 1 the distance is 0.31 and z is 0.42, so the predicted product is (0.31 -
            // 0.7 * 0.2) * (0.42 - 0.05) = 0.0629.
            pr.push_back({p, pt->z[j], (p + ap * it->dx[j]) * (pt->z[j] + ad * it->dz[j]), 0, j});
        }
        // A column with both bounds finite adds a second pair. Its upper slack moves by ru - dx,
        // against the step of x.
        if (bar_upper_finite(st->ub[j]))
            pr.push_back({pt->s[j], pt->w[j],
                          (pt->s[j] + ap * (it->ru[j] - it->dx[j])) * (pt->w[j] + ad * it->dw[j]), 1, j});
    }
    for (int i = 0; i < st->rows; ++i)
        if (bar_has_slack(st->sense[i]))
            pr.push_back({pt->x[n + i], pt->z[n + i],
                          (pt->x[n + i] + ap * it->dx[n + i]) * (pt->z[n + i] + ad * it->dz[n + i]), 2, n + i});
    double sum = 0.0;
    for (const auto& r : pr) sum += r.v;
    const double avg = sum / static_cast<double>(pr.size());
    ASSERT_GT(avg, 0.0);
    std::int64_t count = -1;
    bar_center_correct(env(), w, st, pt, it, &count, mu, alpha_p, alpha_d);
    std::int64_t expect = 0;
    int inside = 0;
    std::vector<double> fv(static_cast<std::size_t>(n + st->rows), 0.5);
    for (const auto& r : pr) {
        const double lo = 0.1 * avg, hi = 10.0 * avg;
        const double got = r.kind == 1 ? it->corr_u[r.q] : it->corr[r.q];
        if (r.v >= lo && r.v <= hi) {
            ++inside;
            EXPECT_EQ(got, 0.0);
            continue;
        }
        // With an average of 1 the band is 0.1 to 10: a product of 0.04 gives 0.06, 12 gives -2,
        // and 25 gives -10 because the reduction stops at -hi.
        const double delta = r.v < lo ? lo - r.v : std::fmax(-hi, hi - r.v);
        // The floor binds only for negative terms: with p = 2, d = 0.5 and delta = -2, the term -1
        // is raised to -(0.15 + 0.5) = -0.65.
        const double inc = std::fmax(-(mu / r.p + r.d), delta / r.p);
        EXPECT_DOUBLE_EQ(got, inc) << r.kind << " " << r.q;
        // Accumulates, because a column with two bounds can receive both a lower and an upper
        // contribution, with opposite signs.
        fv[r.q] += (r.kind == 1 ? 1.0 : -1.0) * it->theta[r.q] * inc;
        ++expect;
    }
    for (int k = 0; k < n + st->rows; ++k) EXPECT_NEAR(it->fvec[k], fv[k], 1e-13 * (1.0 + std::fabs(fv[k]))) << k;
    EXPECT_EQ(count, expect);
    // Both branches must have been taken, or the loop above would prove little.
    EXPECT_GT(inside, 0);
    EXPECT_GT(expect, 0);
}

TEST_F(CenterCorrect, NoPairsNoChange) {
    barrier_work* w = model(30, 10, false);
    snapshot(w);
    std::int64_t count = -1;
    bar_center_correct(env(), w, w->state, w->point, w->iter_data, &count, 0.3, 0.5, 0.5);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(std::equal(corr.begin(), corr.end(), w->iter_data->corr));
    EXPECT_TRUE(std::equal(fvec.begin(), fvec.end(), w->iter_data->fvec));
}

TEST_F(CenterCorrect, SlicedEqualsSerial) {
    barrier_work* w = model(300, 120);
    set_parts(w, 1);
    std::int64_t serial_count = -1;
    bar_center_correct(env(), w, w->state, w->point, w->iter_data, &serial_count, 0.3, 0.4, 0.6);
    snapshot(w);
    const std::vector<double> c1 = corr, u1 = corr_u, f1 = fvec;
    // Back to the start, then in four parts on a team.
    if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
    int st = 0;
    lp_ = ZLMcreateprob(env_, &st, "sliced");
    w = model(300, 120);
    set_parts(w, 4);
    std::int64_t sliced_count = -1;
    on_team(4, [&](zlmenv* e) {
        bar_center_correct(e, w, w->state, w->point, w->iter_data, &sliced_count, 0.3, 0.4, 0.6);
    });
    snapshot(w);
    EXPECT_GT(serial_count, 0);
    EXPECT_EQ(sliced_count, serial_count);
    // The averages add in another order: the terms agree to rounding.
    auto close = [](const std::vector<double>& a, const std::vector<double>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t k = 0; k < a.size(); ++k)
            if (std::fabs(a[k] - b[k]) > 1e-12 * (1.0 + std::fabs(b[k]))) return false;
        return true;
    };
    EXPECT_TRUE(close(corr, c1) && close(corr_u, u1) && close(fvec, f1));
}

}  // namespace
}  // namespace zelmo::test
