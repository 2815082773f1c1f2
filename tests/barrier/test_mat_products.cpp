// Products with [A S] and the residual figures on every shared netlib model
// at 1, 2, 4 and 8 parts, each against what the test forms itself from the
// public API; the serial and parallel paths of the dispatchers; the
// fallback when no team can run the parts. The entrywise kernels of the
// iteration (scaling, scaled dual residual, the step in both forms with its
// norms) give the serial bits at every part count and on no team.
#include <algorithm>
#include <cmath>
#include <random>

#include "barrier/kernel_fixture.hpp"
#include "common/lp_test_util.hpp"

namespace zelmo::test {
namespace {

constexpr double kInf = ZLM_INFBOUND;

// The model as the barrier sees it, from the public API: the caller's
// columns, then one range column per ranged row (-1 in its row, the range
// as bounds); ranged rows become 'E'.
struct model {
    int n = 0, m = 0, objsense = 1;
    std::vector<std::vector<std::pair<int, double>>> cols;
    std::vector<double> obj, lb, ub, rhs;
    std::vector<char> sense;
};

model read_model(ZLMENVptr env, ZLMLPptr lp) {
    model d;
    const int n = ZLMgetnumcols(env, lp), m = ZLMgetnumrows(env, lp), nz = ZLMgetnumnz(env, lp);
    d.m = m;
    d.objsense = ZLMgetobjsen(env, lp);
    d.obj.resize(n);
    d.lb.resize(n);
    d.ub.resize(n);
    d.rhs.resize(m);
    d.sense.resize(m);
    std::vector<double> rng(m), val(std::max(nz, 1));
    std::vector<int> beg(n + 1), ind(std::max(nz, 1));
    ZLMgetobj(env, lp, d.obj.data(), 0, n - 1);
    ZLMgetlb(env, lp, d.lb.data(), 0, n - 1);
    ZLMgetub(env, lp, d.ub.data(), 0, n - 1);
    ZLMgetrhs(env, lp, d.rhs.data(), 0, m - 1);
    ZLMgetsense(env, lp, d.sense.data(), 0, m - 1);
    ZLMgetrngval(env, lp, rng.data(), 0, m - 1);
    int got = 0, surplus = 0;
    ZLMgetcols(env, lp, &got, beg.data(), ind.data(), val.data(), nz, &surplus, 0, n - 1);
    beg[n] = got;
    d.cols.resize(n);
    for (int j = 0; j < n; ++j)
        for (int p = beg[j]; p < beg[j + 1]; ++p) d.cols[j].emplace_back(ind[p], val[p]);
    for (int i = 0; i < m; ++i) {
        if (d.sense[i] != 'R') continue;
        d.cols.push_back({{i, -1.0}});
        const double r = rng[i];
        d.lb.push_back(r > 0 ? 0.0 : std::max(r, -kInf));
        d.ub.push_back(r > 0 ? std::min(r, kInf) : 0.0);
        d.obj.push_back(0.0);
        d.sense[i] = 'E';
    }
    d.n = static_cast<int>(d.cols.size());
    return d;
}

double sign_of(char c) { return c == 'L' ? 1.0 : c == 'G' ? -1.0 : 0.0; }

class MatProducts : public KernelTest {
protected:
    // Each entry within 1e-14 of the sum of its terms' magnitudes.
    static void expect_close(const std::vector<double>& got, const std::vector<long double>& want,
                             const std::vector<double>& mag, const char* what) {
        int bad = 0;
        for (std::size_t k = 0; k < want.size(); ++k) {
            const double err = std::fabs(static_cast<double>(got[k] - want[k]));
            if (err > 1e-14 * mag[k] + 1e-300 && ++bad <= 3) {
                ADD_FAILURE() << what << " entry " << k << ": " << got[k] << " against "
                              << static_cast<double>(want[k]);
            }
        }
    }

    void check_model() {
        const model d = read_model(env_, lp_);
        barrier_work* w = ready();
        ASSERT_NE(w, nullptr);
        const barrier_state* st = w->state;
        ASSERT_EQ(st->cols, d.n);
        const int n = d.n, m = d.m;
        std::mt19937_64 rng(20261230);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        std::vector<double> v(n + m), y(m);
        for (double& a : v) a = u(rng);
        for (double& a : y) a = u(rng);

        // References: [A S] v over rows and [A S]' y over cols+rows.
        std::vector<long double> av(m, 0.0L), aty(n + m, 0.0L);
        std::vector<double> av_mag(m, 0.0), aty_mag(n + m, 0.0);
        for (int j = 0; j < n; ++j)
            for (auto [i, a] : d.cols[j]) {
                av[i] += static_cast<long double>(a) * v[j];
                av_mag[i] += std::fabs(a * v[j]);
                aty[j] += static_cast<long double>(a) * y[i];
                aty_mag[j] += std::fabs(a * y[i]);
            }
        for (int i = 0; i < m; ++i) {
            const double s = sign_of(d.sense[i]);
            av[i] += s * v[n + i];
            av_mag[i] += std::fabs(s * v[n + i]);
            aty[n + i] = s * y[i];
            aty_mag[n + i] = std::fabs(y[i]);
        }

        // A random interior point and its residual vectors by the model.
        barrier_point* pt = w->point;
        barrier_iter_data* it = w->iter_data;
        std::uniform_real_distribution<double> pos(0.5, 2.0);
        const bool bit1 = std::any_of(d.lb.begin(), d.lb.end(), [](double l) { return l != 0.0; });
        for (int k = 0; k < n + m; ++k) {
            pt->x[k] = pos(rng);
            pt->z[k] = pos(rng);
        }
        for (int i = 0; i < m; ++i) pt->y[i] = u(rng);
        const bool upper = pt->s != nullptr;
        if (upper)
            for (int j = 0; j < n; ++j) {
                pt->s[j] = pos(rng);
                pt->w[j] = pos(rng);
            }
        std::vector<double> rp(m), rd(n + m), ru(n, 0.0);
        for (int i = 0; i < m; ++i) rd[n + i] = -sign_of(d.sense[i]) * pt->y[i] - pt->z[n + i];
        {
            std::vector<long double> ax(m, 0.0L);
            for (int j = 0; j < n; ++j)
                for (auto [i, a] : d.cols[j]) ax[i] += static_cast<long double>(a) * pt->x[j];
            for (int i = 0; i < m; ++i)
                rp[i] = static_cast<double>(d.rhs[i] - (ax[i] + sign_of(d.sense[i]) * pt->x[n + i]));
        }
        for (int j = 0; j < n; ++j) {
            long double t = 0.0L;
            for (auto [i, a] : d.cols[j]) t += static_cast<long double>(a) * pt->y[i];
            double r = static_cast<double>(d.objsense * d.obj[j] - t);
            if (!bit1 || d.lb[j] > -kInf) r -= pt->z[j];
            if (d.ub[j] < kInf) {
                r += pt->w[j];
                ru[j] = d.ub[j] - pt->x[j] - pt->s[j];
            }
            rd[j] = r;
        }

        // A random direction for the step.
        for (int k = 0; k < n + m; ++k) {
            it->dx[k] = u(rng);
            it->dz[k] = u(rng);
        }
        for (int i = 0; i < m; ++i) it->dy[i] = u(rng);
        // Corrections for the corrector's right-hand side.
        for (int k = 0; k < n + m; ++k) it->corr[k] = u(rng);
        if (upper)
            for (int j = 0; j < n; ++j) {
                it->ds[j] = u(rng);
                it->dw[j] = u(rng);
                it->corr_u[j] = u(rng);
            }
        const std::vector<double> x0(pt->x, pt->x + n + m), z0(pt->z, pt->z + n + m), y0(pt->y, pt->y + m);
        const std::vector<double> s0(upper ? pt->s : nullptr, upper ? pt->s + n : nullptr),
            w0(upper ? pt->w : nullptr, upper ? pt->w + n : nullptr);
        // The point after a step, then put back for the next run.
        auto step_snapshot = [&](std::vector<double>* out) {
            out->insert(out->end(), pt->x, pt->x + n + m);
            out->insert(out->end(), pt->z, pt->z + n + m);
            out->insert(out->end(), pt->y, pt->y + m);
            if (upper) {
                out->insert(out->end(), pt->s, pt->s + n);
                out->insert(out->end(), pt->w, pt->w + n);
            }
            out->insert(out->end(), {pt->xnorm, pt->xnorm_cols, pt->ynorm, pt->znorm, pt->tau, pt->kappa});
            std::copy(x0.begin(), x0.end(), pt->x);
            std::copy(z0.begin(), z0.end(), pt->z);
            std::copy(y0.begin(), y0.end(), pt->y);
            if (upper) {
                std::copy(s0.begin(), s0.end(), pt->s);
                std::copy(w0.begin(), w0.end(), pt->w);
            }
            pt->tau = pt->tau_copy = pt->kappa = 1.0;
        };
        // Standard and self-dual steps; the self-dual one drives tau and
        // kappa to nothing, so both rescalings and the rescue apply.
        auto steps = [&](zlmenv* e, std::vector<double>* out) {
            bar_take_step(e, st, pt, it, 0.7, 0.9);
            step_snapshot(out);
            it->selfdual = 1;
            it->dtau = -1.0;
            it->tau_step = 1.0 - 1e-12;
            it->dkappa = -1.0;
            it->kappa_step = 1.0;
            bar_take_step(e, st, pt, it, 0.5, 0.25);
            it->selfdual = 0;
            step_snapshot(out);
        };
        pt->tau = pt->tau_copy = pt->kappa = 1.0;

        std::vector<double> first_av, first_trans, first_entrywise;
        // From the row copy [A S] v is a row gather at every part count.
        const bool row_gathers =
            st->rowcopy != nullptr && st->rowcopy->val != nullptr && static_cast<double>(n) <= 10.0 * m;
        for (int parts : {1, 2, 4, 8}) {
            SCOPED_TRACE(::testing::Message() << "P " << parts);
            set_parts(w, parts);
            if (HasFatalFailure()) return;
            struct run {
                std::vector<double> av, aty, both1, both2, rp, rd, fig, entrywise, rhs;
                std::uint64_t ticks = 0;
            };
            auto once = [&](zlmenv* e) {
                run r;
                r.av.assign(m, 0.0);
                r.aty.assign(n + m, 0.0);
                r.both1.assign(m, 0.0);
                r.both2.assign(n + m, 0.0);
                const std::uint64_t before = ticks(e);
                EXPECT_EQ(bar_mat_times(e, w, r.av.data(), v.data()), 0);
                EXPECT_EQ(bar_mat_trans_times(e, w, r.aty.data(), y.data()), 0);
                EXPECT_EQ(bar_mat_times_both(e, w, r.both1.data(), r.both2.data(), v.data(), y.data()), 0);
                EXPECT_EQ(bar_update_residuals(e, w, w->state, pt, it), 0);
                r.ticks = ticks(e) - before;
                r.rp.assign(it->rp, it->rp + m);
                r.rd.assign(it->rd, it->rd + n + m);
                r.fig = {pt->pinf_sum, pt->pinf_max, pt->dinf_sum, pt->dinf_max, pt->uinf_sum, pt->uinf_max};
                bar_compute_scaling(e, st, pt, it);
                r.entrywise.assign(it->theta, it->theta + n + m);
                r.rhs.assign(m, 0.0);
                EXPECT_EQ(bar_predictor_rhs(e, w, it->fvec, r.rhs.data()), 0);
                r.entrywise.insert(r.entrywise.end(), it->fvec, it->fvec + n + m);
                bar_corrector_rhs(e, st, pt, it, 0.1);
                r.entrywise.insert(r.entrywise.end(), it->fvec, it->fvec + n + m);
                steps(e, &r.entrywise);
                return r;
            };
            run a, b;
            if (parts == 1) {
                a = once(env());
                b = once(env());
            } else {
                // The team's first start may count once on its own; the
                // kernels' charges are compared from the second run on.
                on_team(parts, [&](zlmenv* e) {
                    (void)once(e);
                    a = once(e);
                    b = once(e);
                });
            }
            EXPECT_EQ(a.av, b.av);
            EXPECT_EQ(a.aty, b.aty);
            EXPECT_EQ(a.both1, b.both1);
            EXPECT_EQ(a.both2, b.both2);
            EXPECT_EQ(a.fig, b.fig);
            EXPECT_EQ(a.ticks, b.ticks);
            expect_close(a.av, av, av_mag, "A v");
            expect_close(a.both1, av, av_mag, "fused A v");
            expect_close(a.aty, aty, aty_mag, "A'y");
            expect_close(a.both2, aty, aty_mag, "fused A'y");
            EXPECT_EQ(a.entrywise, b.entrywise);
            EXPECT_EQ(a.rhs, b.rhs);
            {
                // The row right-hand side is [A S] fvec + rp.
                const double* fv = a.entrywise.data() + (n + m);
                std::vector<long double> want(a.rp.begin(), a.rp.end());
                std::vector<double> mag(m);
                for (int i = 0; i < m; ++i) mag[i] = std::fabs(a.rp[i]) + std::fabs(fv[n + i]);
                for (int j = 0; j < n; ++j)
                    for (auto [i, c] : d.cols[j]) {
                        want[i] += static_cast<long double>(c) * fv[j];
                        mag[i] += std::fabs(c * fv[j]);
                    }
                for (int i = 0; i < m; ++i) want[i] += sign_of(d.sense[i]) * fv[n + i];
                expect_close(a.rhs, want, mag, "predictor rhs");
            }
            // Gathers are entrywise: every part count gives the serial bits.
            if (parts == 1) {
                first_av = a.av;
                first_trans = a.aty;
                first_entrywise = a.entrywise;
            } else {
                EXPECT_EQ(a.entrywise, first_entrywise);
                if (row_gathers) {
                    EXPECT_EQ(a.av, first_av);
                }
                // An environment on no team runs every kernel here.
                const run alone = once(env());
                EXPECT_EQ(alone.entrywise, first_entrywise);
                EXPECT_EQ(a.aty, first_trans);
                if (st->nnz >= 100 * parts) {
                    EXPECT_EQ(a.both2, a.aty);
                }
                // From the row copy the fused product gathers in parts: the
                // serial fallback gives the team's bits. So does the residual
                // refresh, whose parts form each product entry inside the
                // residual pass where the fallback writes the products out
                // first and reads them back.
                if (st->nnz >= 100 * parts && st->rowcopy != nullptr && st->rowcopy->val != nullptr) {
                    EXPECT_EQ(alone.both1, a.both1);
                    EXPECT_EQ(alone.both2, a.both2);
                    EXPECT_EQ(alone.rp, a.rp);
                    EXPECT_EQ(alone.rd, a.rd);
                }
            }

            // Figures: sums over all entries; a "max" is the sum of the
            // maxima of the parts' column and row ranges, those of the
            // factor's records (one share of everything when serial).
            const int shares = parts > 1 && n + m >= 100 * parts ? parts : 1;
            const chol_thread_rec* rec = w->factor != nullptr ? w->factor->numeric : nullptr;
            double psum = 0, pmax = 0, dsum = 0, dmax = 0, usum = 0, umax = 0;
            for (int p = 0; p < shares; ++p) {
                std::int64_t c0 = 0, c1 = n, r0 = 0, r1 = m;
                if (shares > 1) {
                    ASSERT_NE(rec, nullptr);
                    c0 = rec[p].col_first;
                    c1 = rec[p].col_end;
                    r0 = rec[p].row_first;
                    r1 = rec[p].row_end;
                }
                double a1 = 0, a2 = 0, a3 = 0, a4 = 0;
                for (std::int64_t i = r0; i < r1; ++i) {
                    psum += std::fabs(rp[i]);
                    a1 = std::max(a1, std::fabs(rp[i]));
                    dsum += std::fabs(rd[n + i]);
                    a3 = std::max(a3, std::fabs(rd[n + i]));
                }
                for (std::int64_t j = c0; j < c1; ++j) {
                    dsum += std::fabs(rd[j]);
                    a2 = std::max(a2, std::fabs(rd[j]));
                    usum += std::fabs(ru[j]);
                    a4 = std::max(a4, std::fabs(ru[j]));
                }
                pmax += a1;
                dmax += a2 + a3;
                umax += a4;
            }
            const double want[6] = {psum, pmax, dsum, dmax, upper ? usum : 0.0, upper ? umax : 0.0};
            static const char* const kNames[6] = {"pinf_sum", "pinf_max", "dinf_sum",
                                                  "dinf_max", "uinf_sum", "uinf_max"};
            for (int f = 0; f < 6; ++f) {
                EXPECT_NEAR(a.fig[f], want[f], 1e-12 * std::max(1.0, std::fabs(want[f]))) << kNames[f];
            }
            if (HasFailure()) return;
        }
    }

    void check_set(const char* set) {
        const auto models = lptest::known_optima(set);
        if (models.empty()) GTEST_SKIP() << "needs ../shared/data/" << set;
        for (const auto& [name, value] : models) {
            SCOPED_TRACE(name);
            ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib(name.c_str(), set).c_str(), nullptr), 0);
            check_model();
            if (HasFailure()) return;
        }
    }
};

TEST_F(MatProducts, NetlibAgainstTheModel) { check_set("netlib"); }

TEST_F(MatProducts, NetlibLargeAgainstTheModel) { check_set("netlib-large"); }

}  // namespace
}  // namespace zelmo::test
