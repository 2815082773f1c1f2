// A normal-equations factor with an interior point on it, ready for a
// direction: x and the upper slacks positive apart (their upper residual
// taking up the difference, so fixed columns have room), positive duals, y
// random, Θ from the point, the residuals and the factor computed by the
// iteration's own kernels. The Newton blocks are then checked with the
// constraint matrix read back through ZLMgetcols (range columns, which the
// model does not hold, from the state).
#pragma once

#include <random>

#include "barrier/barrier_records.hpp"
#include "barrier/kernel_util.hpp"
#include "barrier/normal_fixture.hpp"

namespace zelmo::test {

class DirectionTest : public NormalFactorTest {
protected:
    // Builds the factor for dense mode `mode`, the point and the factor of
    // its Θ; false when a pivot was dropped (the equations then hold only
    // on the kept rows).
    bool prepare(int mode, int selfdual) {
        // The model's own arrays are the state's and move into the
        // factor's order with it: read them first.
        read_model();
        build(mode);
        if (HasFatalFailure()) return false;
        // Ranged rows are equality rows with their range column during a
        // solve.
        bar_mark_ranged_rows(work_, 'E', clk_current(env()));
        EXPECT_EQ(bar_point_create(env(), work_), 0);
        barrier_state* st = work_->state;
        barrier_point* pt = work_->point;
        barrier_iter_data* it = work_->iter_data;
        const int n = st->cols, m = st->rows;
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> u(0.5, 2.0);
        pt->tau = pt->tau_copy = 1.0;
        pt->kappa = 0.7;
        pt->gap = 0.3;
        for (int j = 0; j < n; ++j) {
            const double l = st->lb[j], h = st->ub[j];
            double x = bar_lower_finite(l) ? l + u(rng) : (bar_upper_finite(h) ? h - u(rng) : u(rng) - 1.25);
            pt->x[j] = x;
            pt->z[j] = bar_lower_finite(l) || (st->boundflags & kBarNonzeroLower) == 0 ? u(rng) : 0.0;
            if (pt->s != nullptr) {
                pt->s[j] = bar_upper_finite(h) ? u(rng) : 0.0;
                pt->w[j] = bar_upper_finite(h) ? u(rng) : 0.0;
            }
        }
        for (int i = 0; i < m; ++i) {
            pt->x[n + i] = u(rng);
            pt->z[n + i] = bar_has_slack(st->sense[i]) ? u(rng) : 0.0;
            pt->y[i] = u(rng) - 1.25;
        }
        it->selfdual = selfdual;
        it->infeas_reduce = 0;
        // Second-order terms only where a pair exists, as the corrections
        // form them.
        const bool lower = (st->boundflags & kBarNonzeroLower) != 0;
        for (int j = 0; j < n; ++j) {
            it->corr[j] = !lower || bar_lower_finite(st->lb[j]) ? 0.01 * (u(rng) - 1.25) : 0.0;
            if (it->corr_u != nullptr) it->corr_u[j] = bar_upper_finite(st->ub[j]) ? 0.01 * (u(rng) - 1.25) : 0.0;
        }
        for (int i = 0; i < m; ++i) it->corr[n + i] = bar_has_slack(st->sense[i]) ? 0.01 * (u(rng) - 1.25) : 0.0;
        bar_compute_scaling(env(), st, pt, it);
        EXPECT_EQ(bar_update_residuals(env(), work_, st, pt, it), 0);
        EXPECT_EQ(bar_factor_normal(env(), work_), 0);
        const cholesky_factor* f = work_->factor;
        for (int k = 0; k < f->n; ++k)
            if (f->diag[k] == 0.0) return false;
        load_matrix();
        return !HasFatalFailure();
    }

    // The second direction of the self-dual form: M dy2 = [A S] g - b with
    // g the self-dual cost vector, dx2 = Θ [A S]' dy2 - g (split columns
    // taking their entries from the extra rows, as for any direction).
    void second_direction() {
        barrier_state* st = work_->state;
        barrier_iter_data* it = work_->iter_data;
        const bar_dense_split* d = work_->dense;
        const bool split = d != nullptr && d->handling == 1;
        const int m = st->rows;
        std::vector<double> g(st->cols + m), r(st->cols + m, 0.0);
        bar_selfdual_cost_vector(env(), work_, g.data());
        if (split) {
            ASSERT_EQ(bar_mat_times_masked(env(), work_, r.data(), g.data(), d->mark), 0);
            for (int k = 0; k < d->split_count; ++k) r[m + k] = g[d->split_list[k]] / it->theta[d->split_list[k]];
        } else {
            ASSERT_EQ(bar_mat_times(env(), work_, r.data(), g.data()), 0);
        }
        for (int i = 0; i < m; ++i) r[i] -= st->rhs[i];
        ASSERT_EQ(bar_factor_solve(env(), work_, it->dy2, r.data()), 0);
        ASSERT_EQ(bar_recover_dx(env(), work_, st, it, g.data(), it->dx2, it->dy2), 0);
        if (split)
            for (int k = 0; k < d->split_count; ++k) it->dx2[d->split_list[k]] = it->dy2[m + k];
    }

    // The model's columns in its own row order.
    void read_model() {
        const int ncols = ZLMgetnumcols(env_, lp_);
        model_.assign(ncols, {});
        int nz = 0, sp = 0;
        std::vector<int> beg(ncols + 1);
        ZLMgetcols(env_, lp_, &nz, beg.data(), nullptr, nullptr, 0, &sp, 0, ncols - 1);
        const int space = -sp;
        std::vector<int> ind(std::max(space, 1));
        std::vector<double> val(std::max(space, 1));
        ASSERT_EQ(ZLMgetcols(env_, lp_, &nz, beg.data(), ind.data(), val.data(), space, &sp, 0, ncols - 1), 0);
        beg[ncols] = nz;
        for (int j = 0; j < ncols; ++j)
            for (int q = beg[j]; q < beg[j + 1]; ++q) model_[j].push_back({ind[q], val[q]});
    }

    // The model's columns in the state's row positions; range columns,
    // which the model does not hold, from the state.
    void load_matrix() {
        const barrier_state* st = work_->state;
        const cholesky_factor* f = work_->factor;
        const bool problem_order = work_->dense != nullptr && work_->dense->kind == 2;
        const int ncols = static_cast<int>(model_.size());
        cols_.assign(st->cols, {});
        for (int j = 0; j < ncols; ++j)
            for (auto [r, v] : model_[j]) cols_[j].push_back({problem_order ? r : f->iperm[r], v});
        for (int j = ncols; j < st->cols; ++j)
            for (std::int64_t q = st->matbeg[j]; q < st->matend[j]; ++q)
                cols_[j].push_back({st->matind[q], st->matval[q]});
    }

    // Normwise relative residual of the primal, dual and complementarity
    // blocks of the linearised system: the largest row residual over the
    // largest sum of the row's term sizes. The self-dual form adds
    // -dtau b, -dtau σc and -dtau l.
    struct blocks {
        double primal = 0.0, dual = 0.0, compl_ = 0.0;
    };
    struct norm_pair {
        double res = 0.0, size = 0.0;
        void add(double r, double s) {
            res = std::max(res, std::fabs(r));
            size = std::max(size, s);
        }
        double value() const { return res / (size + 1e-300); }
    };
    blocks newton(double mu, bool centred) const {
        const barrier_state* st = work_->state;
        const barrier_point* pt = work_->point;
        const barrier_iter_data* it = work_->iter_data;
        const int n = st->cols, m = st->rows;
        const double dtau = it->selfdual != 0 ? it->dtau : 0.0, tau = pt->tau;
        const bool lower = (st->boundflags & kBarNonzeroLower) != 0;
        std::vector<double> ax(m, 0.0), ax_abs(m, 0.0);
        norm_pair pr, du, co;
        for (int j = 0; j < n; ++j) {
            // The combined direction is a difference of two solves: its
            // terms are sized by both parts.
            double aty = 0.0, aty_abs = 0.0;
            for (auto [r, v] : cols_[j]) {
                ax[r] += v * it->dx[j];
                ax_abs[r] += std::fabs(v * it->dx[j]) + std::fabs(v * dtau * (dtau != 0.0 ? it->dx2[j] : 0.0));
                aty += v * it->dy[r];
                aty_abs += std::fabs(v * it->dy[r]) + std::fabs(v * dtau * (dtau != 0.0 ? it->dy2[r] : 0.0));
            }
            const bool takes = !lower || bar_lower_finite(st->lb[j]);
            const double c = st->objsense * st->obj[j];
            double res = aty + (takes ? it->dz[j] : 0.0) - c * dtau - it->rd[j];
            double size = aty_abs + std::fabs(it->dz[j]) + std::fabs(c * dtau) + std::fabs(it->rd[j]);
            if (pt->s != nullptr && bar_upper_finite(st->ub[j])) {
                res -= it->dw[j];
                size += std::fabs(it->dw[j]);
            } else if (!takes) {
                // A free column is held by its large finite scale, which
                // leaves dx/Θ in its dual row.
                res -= it->dx[j] / it->theta[j];
                size += std::fabs(it->dx[j] / it->theta[j]);
            }
            du.add(res, size);
            if (takes) {
                const double l = lower ? st->lb[j] : 0.0;
                const double gap = pt->x[j] - tau * l;
                const double lhs = gap * it->dz[j] + pt->z[j] * (it->dx[j] - l * dtau);
                const double rhs = (centred ? mu + it->corr[j] * gap : 0.0) - gap * pt->z[j];
                co.add(lhs - rhs, std::fabs(gap * it->dz[j]) + std::fabs(pt->z[j] * it->dx[j]) + std::fabs(mu) +
                                      std::fabs(gap * pt->z[j]));
            }
        }
        for (int i = 0; i < m; ++i) {
            const double sg = bar_slack_sign(st->sense[i]);
            const double res = ax[i] + sg * it->dx[n + i] - st->rhs[i] * dtau - it->rp[i];
            const double size = ax_abs[i] + std::fabs(it->dx[n + i] * sg) + std::fabs(st->rhs[i] * dtau) +
                                std::fabs(it->rp[i]);
            pr.add(res, size);
            if (!bar_has_slack(st->sense[i])) continue;
            const double dres = sg * it->dy[i] + it->dz[n + i] - it->rd[n + i];
            du.add(dres, std::fabs(it->dy[i]) + std::fabs(it->dz[n + i]) + std::fabs(it->rd[n + i]));
        }
        return {pr.value(), du.value(), co.value()};
    }

    std::vector<std::vector<std::pair<int, double>>> model_, cols_;
};

}  // namespace zelmo::test
