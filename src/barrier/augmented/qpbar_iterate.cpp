// The augmented-system barrier: a primal-dual predictor-corrector method
// that factors, every iteration, the symmetric indefinite system of the
// Newton equations with 1x1 and 2x2 pivots instead of the normal
// equations, so a Q in general form, a nonconvex target (with the inertia
// corrected by diagonal shifts) and any LP can be solved on it.
//
// One call owns everything it uses: the two records, the factor and the
// shift memories. Ranged rows are equalities with their range column for
// the duration of the call and get their 'R' back on every exit.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "barrier/augmented/augmented.hpp"
#include "cholesky/ldl/ldl.hpp"
#include "cholesky/ldl/ldl_supernodal.hpp"
#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr int kParamSupernodal = 3033;
constexpr int kNumTrouble = 42;
constexpr double kInf = 1e20;
constexpr int kInertiaRetries = 20;
// Once the rows are met, every equality row carries this much on its
// diagonal. Rows linearly dependent on others (scorpion without presolve)
// otherwise leave an exactly zero block whose cancellation noise the
// factor takes for a pivot near the optimum: the row duals then run away
// while the primal point stays put. Against a consistent right-hand side
// the shift asks no dual step of a dependent row, and the solve refines
// against the same diagonal. Before the rows are met it stays off: on an
// infeasible row set it would bound the step of the duals that grow into
// the certificate of infeasibility.
constexpr double kRowShift = 1e-12;

class aug_barrier {
public:
    aug_barrier(zlmenv* env, zlmlp* lp) : env_(env), lp_(lp) {}

    int run(double* x_out, double* slack_out, double* dj_out, double* pi_out, double* objval_out, int* pfeas_out,
            int* dfeas_out, std::int64_t* itcnt, int* bothfeas_out) {
        *pfeas_out = *dfeas_out = *bothfeas_out = 0;
        const lp_data* d = lp_->data;
        std::int32_t ranged = 0;
        for (std::int32_t i = 0; i < d->nrows; ++i) ranged += d->sense[i] == 'R' && d->rngval != nullptr ? 1 : 0;
        if (d->ncols > INT32_MAX - d->nrows - ranged) return ZLMERR_OVERFLOW;
        int status = setup();
        if (status == 0) status = iterate(pfeas_out, dfeas_out, itcnt, bothfeas_out);
        return finish(status, x_out, slack_out, dj_out, pi_out, objval_out, pfeas_out, dfeas_out);
    }

private:
    bool displays(int level) const { return param_int(env_, ZLM_PARAM_BARDISPLAY) >= level; }
    zlmchannel* results() const { return env_->channel[kChanResults]; }
    detclock* ticks() const { return clk_current(env_); }

    int setup() {
        lp_data* d = lp_->data;
        nstruct_ = d->ncols;
        for (std::int32_t i = 0; i < d->nrows && !ranged_; ++i) ranged_ = d->sense[i] == 'R' && d->rngval != nullptr;
        if (ranged_) {
            if (int rc = lp_add_range_columns(env_, lp_); rc != 0) return rc;
        }
        // The iteration sees the range columns as columns of their own.
        view_data_ = *d;
        if (ranged_) view_data_.ncols = std::max(d->ncols, d->ncols_rng);
        view_ = *lp_;
        view_.data = &view_data_;
        const std::int32_t n = view_data_.ncols, m = d->nrows;
        n_ = n;
        m_ = m;
        quadratic_ = lp_->q_obj != nullptr;
        if (int rc = qpbar_records_create(env_, n, m, &pt_, &nw_); rc != 0) return rc;
        if (int rc = qpbar_factor_create(env_, &f_, n + m); rc != 0) return rc;
        f_->mode = param_int(env_, kParamSupernodal) == 1 ? 1 : 0;
        if (ranged_) {
            qpbar_set_range_senses(&view_, nstruct_, 'E');
            senses_changed_ = true;
        }
        if (int rc = qpbar_newton_build_rows(env_, &view_, nw_); rc != 0) return rc;
        std::int32_t pairs = 0;
        for (std::int32_t j = 0; j < n; ++j)
            if (!qpbar_fixed(view_data_.lb[j], view_data_.ub[j]))
                pairs += (view_data_.lb[j] > -kInf ? 1 : 0) + (view_data_.ub[j] < kInf ? 1 : 0);
        for (std::int32_t i = 0; i < m; ++i) pairs += d->sense[i] != 'E' ? 1 : 0;
        pt_->npairs = pairs;
        clk_charge(ticks(), 2 * static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(m));

        if (int rc = analyse(0, !quadratic_); rc != 0) return rc;
        if (int rc = qpbar_start_point(env_, &view_, pt_, nw_, f_); rc != 0) return rc;
        if (quadratic_) {
            qpbar_free_numeric(env_, f_);
            qpbar_free_symbolic(env_, f_);
            if (int rc = analyse(1, 1); rc != 0) return rc;
        }
        limit_ = correction_limit();
        if (displays(2))
            chan_print(env_, results(), "Max number of central corrections is %lld\n",
                       static_cast<long long>(limit_ - 1));
        if (displays(1))
            chan_print(env_, results(), " %3s %15s %15s %9s %9s %9s %9s\n", "Itn", "Primal Obj", "Dual Obj",
                       "Prim Inf", "Dual Inf", "Comple", "");
        return 0;
    }

    int analyse(int include_q, int print) {
        if (int rc = qpbar_order_augmented(env_, &view_, nw_, f_, include_q); rc != 0) return rc;
        if (int rc = qpbar_symbolic(env_, &view_, nw_, f_, include_q, print, kLdlKindAugmented); rc != 0) return rc;
        if (f_->mode == 1) return qpbar_ldl_analyze(env_, &view_, nw_, f_, include_q);
        return 0;
    }

    // Right-hand sides tried per iteration after the corrector, plus one:
    // the parameter's, or, for an LP, as many as the factorization's cost
    // against a solve's pays for.
    std::int64_t correction_limit() const {
        const std::int64_t cap = param_long(env_, ZLM_PARAM_BARMAXCOR);
        if (cap >= 0) return cap + 1;
        if (quadratic_) return 1;
        const double solve = 30.0 * (static_cast<double>(m_) + n_) + 2.0 * static_cast<double>(nw_->arow_nnz) +
                             2.0 * f_->factor_nonzeros;
        const double r = f_->factor_flops / solve;
        if (!(r >= 50)) return 1;
        return std::min<std::int64_t>(21, static_cast<std::int64_t>(std::floor(r / 50)) + 3);
    }

    double merit(double sp, double sd) const {
        const double c = quadratic_ ? 1 / 0.9995 : 1 / 0.99995;
        const double ap = std::min(c, sp), ad = std::min(c, sd);
        return nw_->rpnorm1 / (nw_->xnorm1 + 1) > nw_->rdnorm1 / (nw_->ynorm1 + 1 + nw_->znorm1) ? 2 * ap + ad
                                                                                                 : ap + 2 * ad;
    }

    int iterate(int* pfeas, int* dfeas, std::int64_t* itcnt, int* bothfeas) {
        const bool nonconvex = lp_nonconvex_target(env_) != 0;
        for (;;) {
            const std::int64_t k = *itcnt;
            iteration_ = k;
            qpbar_residuals(env_, &view_, pt_, nw_);
            qpbar_norms(env_, &view_, pt_, nw_, pfeas, dfeas);
            measured_ = true;
            objective_known_ = true;
            const int slot = static_cast<int>(k % kQpbarHistory);
            nw_->hist_compl[slot] = pt_->compl_;
            nw_->hist_gap[slot] = pt_->gap;
            nw_->hist_rp[slot] = nw_->rpnorm1;
            nw_->hist_rd[slot] = nw_->rdnorm1;
            const double s = view_data_.objsense, offset = view_data_.objoffset;
            const double pline = s * pt_->pobj + offset, dline = offset + s * pt_->dobj;
            const double mu = pt_->npairs > 0 ? pt_->compl_ / pt_->npairs : 0.0;
            if (displays(1))
                chan_print(env_, results(), " %3lld %15.7e %15.7e %9.2e %9.2e %9.2e\n", static_cast<long long>(k),
                           pline, dline, nw_->rpnorm1, nw_->rdnorm1, mu);
            if (std::isnan(pline) || std::isnan(dline) || std::isnan(nw_->rpnorm1) || std::isnan(nw_->rdnorm1) ||
                std::isnan(mu)) {
                if (displays(1)) chan_print(env_, results(), "Numerical difficulties encountered.\n");
                return ZLM_STAT_NUM_BEST;
            }
            if (int st = qpbar_check_stop(env_, &view_, lp_, pt_, nw_, k, *pfeas, *dfeas); st != 0) {
                if (*pfeas && *dfeas) *bothfeas = 1;
                clk_charge(ticks(), static_cast<std::uint64_t>(completed_));
                return st;
            }
            if (int st = qpbar_newton_diag(env_, &view_, pt_, nw_); st != 0) return st;
            if (*pfeas) qpbar_shift_diagonal(env_, &view_, nw_, 0.0, kRowShift);
            if (int st = qpbar_ldl_factor(env_, &view_, nw_, f_, 1, kLdlKindAugmented); st != 0) return st;
            nw_->col_shift = nw_->row_shift = 0.0;
            if (nonconvex) {
                if (int st = correct_inertia(*pfeas != 0); st != 0) return st;
            }
            if (int st = step_direction(); st != 0) return st;
            take_step();
            measured_ = false;
            ++*itcnt;
            ++completed_;
            ++figures_.iterations;
        }
    }

    // Shifts the Q-flagged columns down and the equality rows up until the
    // factor shows n negative and m positive pivots (a local minimizer's
    // inertia), starting from a third of the last shifts that worked.
    int correct_inertia(bool rows_met) {
        std::int64_t pos = 0, neg = 0, zero = 0;
        qpbar_inertia(env_, f_, &pos, &neg, &zero);
        const std::int64_t n = n_, m = m_;
        auto correct = [&] { return pos == m && neg == n && zero == 0; };
        if (!quadratic_ || correct()) {
            mem_c_ *= 0.25;
            mem_r_ *= 0.25;
            return 0;
        }
        const double floor_c = 0.333333 * mem_c_, floor_r = 0.333333 * mem_r_;
        const double start_c = std::max(floor_c, 1e-20), start_r = std::max(floor_r, 1e-12);
        double dc = 0.0, dr = 0.0, rho = 0.0;
        int attempt = 0;
        for (;;) {
            if (neg > n || pos + zero < m || zero > 0) {
                if (mem_r_ == 0.0) dr = dr == 0.0 ? 1e-12 : 100 * dr;
                else dr = dr == 0.0 ? start_r : 8 * dr;
                dr = std::max(floor_r, std::max(1e-12, std::min(1e10, dr)));
            }
            if (pos > m || neg + zero < n) {
                if (mem_c_ == 0.0) dc = dc == 0.0 ? 1e-20 : 100 * dc;
                else dc = dc == 0.0 ? start_c : 8 * dc;
                dc = std::max(floor_c, std::max(1e-20, std::min(1e20, dc)));
            }
            rho = pt_->npairs > 0 ? std::pow(pt_->compl_ / pt_->npairs, 0.25) * dr : 0.0;
            if (int st = qpbar_newton_diag(env_, &view_, pt_, nw_); st != 0) return st;
            qpbar_shift_diagonal(env_, &view_, nw_, dc, rho + (rows_met ? kRowShift : 0.0));
            if (int st = qpbar_ldl_factor(env_, &view_, nw_, f_, 1, kLdlKindAugmented); st != 0) return st;
            ++attempt;
            qpbar_inertia(env_, f_, &pos, &neg, &zero);
            if (correct() || attempt >= kInertiaRetries || dc >= 1e20) break;
        }
        figures_.inertia_refactorizations += attempt;
        figures_.most_retries = std::max<std::int64_t>(figures_.most_retries, attempt);
        if (!correct()) ++figures_.inertia_left_wrong;
        mem_c_ = dc;
        mem_r_ = dr;
        nw_->col_shift = dc;
        nw_->row_shift = rho;
        return 0;
    }

    // Predictor, centring target, corrector and the central corrections.
    int step_direction() {
        qpbar_compl_rhs(env_, &view_, pt_, nw_, 0, 0.0);
        if (int st = qpbar_newton_solve(env_, &view_, pt_, nw_, f_, 1, 0); st != 0) return st;
        qpbar_step_lengths(env_, &view_, pt_, nw_);
        double target = 0.0;
        if (pt_->npairs > 0 && pt_->compl_ != 0.0) {
            const double a = qpbar_trial_compl(env_, &view_, pt_, nw_, std::min(1.0, nw_->step_p),
                                               std::min(1.0, nw_->step_d));
            const double ratio = a / pt_->compl_;
            target = std::max(1e-6 * nw_->epcomp * (1 + std::fabs(pt_->dobj)), (a / pt_->npairs) * ratio * ratio);
        }
        qpbar_compl_rhs(env_, &view_, pt_, nw_, 1, target);
        if (int st = qpbar_newton_solve(env_, &view_, pt_, nw_, f_, 1, 1); st != 0) return st;
        qpbar_step_lengths(env_, &view_, pt_, nw_);
        std::int64_t attempt = 1;
        if (limit_ >= 2) {
            if (int st = central_corrections(target, &attempt); st != 0) return st;
        }
        clk_charge(ticks(), static_cast<std::uint64_t>(attempt));
        if (displays(2) && limit_ > 1)
            chan_print(env_, results(), "Iteration %lld did %lld central corrections %lld vars\n",
                       static_cast<long long>(iteration_), static_cast<long long>(nw_->corr_done),
                       static_cast<long long>(nw_->corr_vars));
        return 0;
    }

    void save_direction(double m) {
        const std::size_t big = sizeof(double) * static_cast<std::size_t>(n_ + m_);
        std::memcpy(nw_->save_dx, nw_->dx, big);
        std::memcpy(nw_->save_dz, nw_->dz, big);
        std::memcpy(nw_->save_dt, nw_->dt, big);
        std::memcpy(nw_->save_dw, nw_->dw, big);
        std::memcpy(nw_->save_dy, nw_->dy, sizeof(double) * static_cast<std::size_t>(m_));
        nw_->save_step_p = nw_->step_p;
        nw_->save_step_d = nw_->step_d;
        nw_->save_merit = m;
        clk_charge(ticks(), 8 * static_cast<std::uint64_t>(n_ + m_) + 2 * static_cast<std::uint64_t>(m_));
    }

    void restore_direction() {
        const std::size_t big = sizeof(double) * static_cast<std::size_t>(n_ + m_);
        std::memcpy(nw_->dx, nw_->save_dx, big);
        std::memcpy(nw_->dz, nw_->save_dz, big);
        std::memcpy(nw_->dt, nw_->save_dt, big);
        std::memcpy(nw_->dw, nw_->save_dw, big);
        std::memcpy(nw_->dy, nw_->save_dy, sizeof(double) * static_cast<std::size_t>(m_));
        nw_->step_p = nw_->save_step_p;
        nw_->step_d = nw_->save_step_d;
        clk_charge(ticks(), 8 * static_cast<std::uint64_t>(n_ + m_) + 2 * static_cast<std::uint64_t>(m_));
    }

    // Each attempt moves the products that the trial step leaves far from
    // their mean back towards it; an attempt that makes the steps worse is
    // taken back and ends the loop.
    int central_corrections(double target, std::int64_t* attempt_out) {
        double current = merit(nw_->step_p, nw_->step_d);
        std::int64_t k = 1, previous = 0;
        for (;;) {
            save_direction(current);
            nw_->corr_done = k;
            nw_->corr_vars = previous;
            const std::int64_t moved = qpbar_center_correct(env_, &view_, pt_, nw_, target);
            if (moved == 0) break;
            if (int st = qpbar_newton_solve(env_, &view_, pt_, nw_, f_, 1, 1); st != 0) return st;
            qpbar_step_lengths(env_, &view_, pt_, nw_);
            const double next = merit(nw_->step_p, nw_->step_d);
            if (next < nw_->save_merit) {
                restore_direction();
                break;
            }
            current = next;
            previous = moved;
            if (++k == limit_) break;
        }
        *attempt_out = k;
        return 0;
    }

    void take_step() {
        const double f = quadratic_ ? 0.9995 : 0.99995;
        const double ap = std::min(1.0, f * nw_->step_p), ad = std::min(1.0, f * nw_->step_d);
        const std::int64_t big = n_ + m_;
        for (std::int64_t k = 0; k < big; ++k) {
            pt_->x[k] += ap * nw_->dx[k];
            pt_->z[k] += ad * nw_->dz[k];
        }
        for (std::int64_t j = 0; j < n_; ++j) {
            pt_->t[j] += ap * nw_->dt[j];
            pt_->w[j] += ad * nw_->dw[j];
        }
        for (std::int64_t i = 0; i < m_; ++i) pt_->y[i] += ad * nw_->dy[i];
        clk_charge(ticks(), 6 * static_cast<std::uint64_t>(big) + 6 * static_cast<std::uint64_t>(n_) +
                                3 * static_cast<std::uint64_t>(m_));
    }

    int finish(int status, double* x_out, double* slack_out, double* dj_out, double* pi_out, double* objval_out,
               int* pfeas_out, int* dfeas_out) {
        if (status == kNumTrouble) {
            if (displays(1)) chan_print(env_, results(), "Numerical difficulties encountered.\n");
            status = ZLM_STAT_NUM_BEST;
        }
        if (status != ZLMERR_NO_MEMORY && pt_ != nullptr) {
            for (std::int32_t j = 0; j < n_; ++j) {
                x_out[j] = pt_->x[j];
                dj_out[j] = pt_->z[j] - pt_->w[j];
            }
            for (std::int32_t i = 0; i < m_; ++i) {
                slack_out[i] = pt_->x[n_ + i];
                pi_out[i] = pt_->y[i];
            }
            clk_charge(ticks(), 3 * static_cast<std::uint64_t>(n_) + 2 * static_cast<std::uint64_t>(m_));
        }
        if (senses_changed_) qpbar_set_range_senses(&view_, nstruct_, 'R');
        // The flags describe the point written: both hold at a first-order
        // point; after a limit or a failure each holds only when that point
        // passes its test itself; an infeasible or unbounded stop, or one at
        // an objective limit (an unbounded or infeasible problem as far as
        // that limit can tell), leaves a certificate, not a point, and
        // claims neither. (A flag once raised during the run says nothing
        // of the final point.) The primal flag asks every row to be met on
        // its own as well, as a first-order point does: a sum of rows small
        // against a large x still lets single rows stay off.
        const bool first_order = status == ZLM_STAT_FIRSTORDER;
        const bool certificate = status == ZLM_STAT_INFEASIBLE || status == ZLM_STAT_UNBOUNDED ||
                                 status == ZLM_STAT_ABORT_PRIM_OBJ_LIM || status == ZLM_STAT_ABORT_DUAL_OBJ_LIM;
        const bool judged = measured_ && !certificate && nw_ != nullptr;
        *pfeas_out = first_order || (judged && qpbar_primal_passes(nw_) && qpbar_rows_met(nw_)) ? 1 : 0;
        *dfeas_out = first_order || (judged && qpbar_dual_passes(nw_)) ? 1 : 0;
        const double offset = lp_->data->objoffset;
        *objval_out = objective_known_ ? view_data_.objsense * pt_->pobj + offset : offset;
        if (nw_ != nullptr) {
            figures_.newton_solves = nw_->solves;
            figures_.correction_steps = nw_->refine_steps;
        }
        qpbar_free_factor(env_, &f_);
        qpbar_records_free(env_, &pt_, &nw_);

        clk_charge(ticks(), 80);
        return status;
    }

    zlmenv* env_;
    zlmlp* lp_;
    lp_data view_data_{};
    zlmlp view_{};
    qpbar_point* pt_ = nullptr;
    qpbar_newton* nw_ = nullptr;
    ldl_factor* f_ = nullptr;
    std::int32_t nstruct_ = 0;
    std::int32_t n_ = 0;
    std::int32_t m_ = 0;
    bool ranged_ = false;
    bool senses_changed_ = false;
    bool quadratic_ = false;
    bool measured_ = false;
    bool objective_known_ = false;
    std::int64_t limit_ = 1;
    std::int64_t completed_ = 0;
    std::int64_t iteration_ = 0;
public:
    qpbar_figures figures_{};

private:
    double mem_c_ = 0.0;
    double mem_r_ = 0.0;
};

}  // namespace

int qpbar_iterate(zlmenv* env, zlmlp* lp, double* x_out, double* slack_out, double* dj_out, double* pi_out,
                  double* objval_out, int* pfeas_out, int* dfeas_out, std::int64_t* itcnt, int* bothfeas_out) {
    return qpbar_iterate_figures(env, lp, x_out, slack_out, dj_out, pi_out, objval_out, pfeas_out, dfeas_out, itcnt,
                                 bothfeas_out, nullptr);
}

int qpbar_iterate_figures(zlmenv* env, zlmlp* lp, double* x_out, double* slack_out, double* dj_out, double* pi_out,
                          double* objval_out, int* pfeas_out, int* dfeas_out, std::int64_t* itcnt, int* bothfeas_out,
                          qpbar_figures* figures) {
    aug_barrier b(env, lp);
    const int status = b.run(x_out, slack_out, dj_out, pi_out, objval_out, pfeas_out, dfeas_out, itcnt, bothfeas_out);
    if (figures != nullptr) *figures = b.figures_;
    return status;
}

}  // namespace zelmo
