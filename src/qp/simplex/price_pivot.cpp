// One QP simplex iteration: the pricing step that picks the entering
// variable or ends the run, the pivot that tries several candidates before
// it refactors, its checked and forced single-candidate steps, and the
// feasibility flags a verdict sets.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/params.hpp"
#include "lu/lu.hpp"
#include "lu/lu_factor.hpp"
#include "lu/lu_solve.hpp"
#include "problem/problem.hpp"
#include "qp/simplex/qp_simplex.hpp"
#include "qp/simplex/qpspx_view.hpp"
#include "runtime/detclock.hpp"
#include "runtime/random.hpp"
#include "simplex/simplex.hpp"

namespace zelmo {

namespace {

constexpr int kQpStatOptimal = 1;
constexpr int kQpStatUnbounded = 2;
constexpr double kGoodPivot = 1e-8;
constexpr double kWeakMeasure = 0.0005;
constexpr double kMaxResidualTol = 1e-4;
constexpr double kForcedPivot = 1e-11;
// Most updates a refused pivot waits for before it refactorizes, once fresh
// factors have refused every candidate too.
constexpr std::int32_t kRefusalWaitMax = 8;

bool tolerances_trusted(zlmenv* env, const zlmlp* lp) {
    return param_int(env, kQpParamPiMode) != 0 && qp_tolerances_at_user_values(env, lp) != 0;
}

// The pricing tolerance from the basic solution's residual; a residual
// that keeps coming back unchanged raises it a step instead.
void residual_rule(zlmenv* env, zlmlp* lp) {
    qpspx_state* s = lp->qpspx;
    spx_work* sw = lp->spx_work;
    const double t = s->feas_tol;
    ++sw->residual_checks;
    qp_basic_rhs(lp, sw->row_work, clk_current(env));
    spx_primal_residual(lp, &s->feas_tol, clk_current(env));
    if (sw->residual_checks > 2 && !(s->feas_tol > t + 1e-10)) {
        s->feas_tol = t;
        spx_raise_tolerance(&s->feas_tol);
    }
    // A tolerance beyond 1e-4 would accept what is no answer: a residual
    // that large asks for a better factor, not a looser test.
    s->feas_tol = std::min(s->feas_tol, std::max(t, kMaxResidualTol));
    if (s->feas_tol > t && t > 0.0) s->feas_tol_c *= s->feas_tol / t;
}

void refresh_if_sparse(zlmenv* env, zlmlp* lp) {
    if (lp->qpspx->dense_flag < 1.0) qp_refresh_pricing(lp, clk_current(env));
}

// Rejected candidates may be offered again.
void clear_rejected_marks(zlmenv* env, zlmlp* lp) {
    std::int32_t* flags = lp->spx_work->col_work;
    const std::int32_t n = lp->data->ncols;
    for (std::int32_t j = 0; j < n; ++j)
        if (flags[j] == kColExcluded) flags[j] = 0;
    lp->qpspx->special_flags_set = 0;
    clk_charge_env(env, static_cast<std::uint64_t>(n));
    if (lp->qpspx->dense_flag < 1.0) qp_refresh_pricing(lp, clk_current(env));
}

bool has_updates(const zlmlp* lp) { return lp->factor != nullptr && lp->factor->update_count > 0; }

void set_unbounded(zlmlp* lp) {
    lp->status = kQpStatUnbounded;
    qp_set_feasibility(lp->solution, 1, 0);
}

// The FTRAN of the entering column into the work record's vector, its
// spike kept for the factor update.
int ftran_entering(zlmenv* env, zlmlp* lp, std::int32_t q) {
    spx_svec col{};
    spx_get_column(lp, q, &col);
    return lu_ftran_packed(lp->factor, &lp->spx_work->hvec, &col, q, clk_current(env));
}

// The single-candidate step; checked: the factor update is tried first and
// may refuse the pivot.
int pivot_step(zlmenv* env, zlmlp* lp, double* step, bool checked) {
    qp_view v(lp);
    qpspx_state* s = v.s;
    spx_work* sw = lp->spx_work;
    const lp_data* d = lp->data;
    *step = 0.0;
    const bool primal = qp_primal_mode(lp);
    const std::int32_t q = sw->enter_col;
    std::int32_t dir = 0;
    const double measure = qp_candidate_measure(lp, q, s->partner_row, &dir);
    if (s->open_pair < 0 && s->shift_pick == 0 && (measure < s->feas_tol || measure < sw->error_estimate))
        return kQpRetry;
    if (int rc = ftran_entering(env, lp, q); rc != 0) return rc;
    spx_hvec* alpha = &sw->hvec;
    // The step bound.
    double c = kQpNoLimit;
    if (s->shift_pick != 0) {
        if (primal && q >= v.dcf) {
            const std::int32_t r = v.qrf + (q - v.dcf);
            c = std::fabs(d->rhs[r] - s->saved_rhs[r]);
        } else if (q < v.npairs) {
            c = v.status[q] == kAtLower ? d->lb[q] - s->saved_lb[q] : s->saved_ub[q] - d->ub[q];
        }
    } else if (primal && q < v.npairs && s->saved_lb[q] > -kInfBound && s->saved_ub[q] < kInfBound) {
        c = s->saved_ub[q] - s->saved_lb[q];
    }
    // The current value of the moving quantity.
    double b = 0.0;
    if (s->open_pair >= 0) {
        const std::int32_t pd = s->basis_pos[v.partner(s->open_pair)];
        b = pd >= 0 ? v.xbasic[pd] : 0.0;
    } else if (s->shift_pick != 0) {
        if (primal && q >= v.dcf) {
            const std::int32_t r = v.qrf + (q - v.dcf);
            b = d->rhs[r] - s->saved_rhs[r];
        } else if (s->partner_row >= 0) {
            b = v.xbasic[s->partner_row];
        }
    } else if (primal && s->partner_row >= 0) {
        b = v.xbasic[s->partner_row];
    }
    qp_ratio_record* rec = s->ratio_rec;
    rec->relax_tol = s->feas_tol_c;
    int rt = qp_ratio_test(env, rec, lp, dir, alpha, q, b, c);
    // Phase 1 holds what the method does not enforce there without
    // checking it: the partners' signs for the primal method, the pair
    // columns' bounds for the dual one. A variable already on the wrong
    // side blocks at a negative step; the data of that kind is shifted out
    // of the way at every position (the initial, uncounted form) and the
    // test made again. The end of phase 1 takes the shifts back.
    if (rt == kQpRetry && s->phase == 1 && rec->chosen >= 0 && rec->step < 0.0) {
        if (primal)
            qp_shift_bounds(env, lp, 1);
        else
            qp_shift_costs(env, lp, 1);
        rt = qp_ratio_test(env, rec, lp, dir, alpha, q, b, c);
    }
    if (rt == kQpRetry) return kQpRetry;
    if (rt == kQpUnbounded) {
        set_unbounded(lp);
        return 0;
    }
    if (rt != 0) return rt;
    const std::int32_t r = rec->chosen;
    sw->leave_pos = r;
    *step = rec->step;
    if (checked && r >= 0) {
        sw->leave_col = v.head[r];
        std::int32_t ustatus = 0;
        if (lu_update_pivot(lp, 0, &ustatus, clk_current(env), alpha->val[r]) != 0) return kQpRetry;
        // The step that would cross the objective limit is not made: the
        // driver stops on the value stored here. Not while leftover shifts
        // wait for their pivots, in either method: the objective is then
        // the shifted problem's, no bound on the problem's, and the driver
        // resumes such a stop to take them back, where the same pick met
        // the same limit before its pivot (a strong-branching trial of an
        // MIQP resumed so until the time limit).
        if (param_int(env, kQpParamPiMode) == 3 && qp_tolerances_at_user_values(env, lp) != 0 && s->phase == 2 &&
            s->open_pair < 0 && s->perturb.shift_count <= 0 && s->perturb.active == 0) {
            const double sense = d->objsense;
            const double pv = rec->obj_change * sense + lp->solution->sol_values[0];
            const bool crossed = primal ? (s->cost_shift_left == 0 && sw->obj_limit > pv * sense)
                                        : (s->bound_shift_left == 0 && pv * sense > sw->obj_limit);
            if (crossed) {
                qp_store_objective(lp, pv);
                return 0;
            }
        }
    }
    double change = rec->obj_change;
    return qp_update_basis(env, lp, r, rec->leaving_status, q, &change, alpha);
}

// A leftover shift whose pivot was refused goes back at once: the working
// cost (or bound) takes its reference value and the basic solution is
// recomputed, whatever it makes of the phase. Pricing would offer the same
// pick again and again otherwise.
int take_back_directly(zlmenv* env, zlmlp* lp, std::int32_t q) {
    qp_view v(lp);
    qpspx_state* s = v.s;
    const lp_data* d = lp->data;
    if (q >= v.dcf) {
        const std::int32_t k = q - v.dcf;
        s->saved_rhs[v.qrf + k] = d->rhs[v.qrf + k];
        s->cost_shift_flag[k] = 0;
    } else if (q < v.npairs) {
        if (v.status[q] == kAtLower) s->saved_lb[q] = d->lb[q];
        else if (v.status[q] == kAtUpper) s->saved_ub[q] = d->ub[q];
        s->bound_shift_flag[q] = 0;
    }
    s->shift_pick = 0;
    if (int rc = qp_basic_values(env, lp); rc != 0) return rc;
    qp_set_phase(env, lp, 1, s->feas_tol);
    refresh_if_sparse(env, lp);
    return kQpRetry;
}

}  // namespace

void qp_set_feasibility(lp_solution* sol, int own, int other) {
    if (sol == nullptr) return;
    if (sol->method == kAlgPrimal) {
        sol->pfeas = own;
        sol->dfeas = other;
    } else {
        sol->pfeas = other;
        sol->dfeas = own;
    }
}

int qp_price(zlmenv* env, zlmlp* lp, std::int32_t* entering) {
    qpspx_state* s = lp->qpspx;
    *entering = -1;
    if (qp_select_candidate(env, s, lp, entering)) return 0;
    bool refactored = false, cleared = false;
    if (!(param_int(env, kQpParamPiMode) != 0 && qp_tolerances_at_user_values(env, lp) != 0 &&
          s->special_flags_set == 0)) {
        if (has_updates(lp)) {
            if (int rc = qp_refactor(env, lp); rc != 0) return rc;
            refactored = true;
        }
        if (s->special_flags_set != 0) {
            clear_rejected_marks(env, lp);
            cleared = true;
        }
    }
    if (s->phase == 2 && s->perturb.active == 0 && lp->spx_work->singular_count == 0 &&
        qp_phase_goal_reached(lp, s->feas_tol) == 0) {
        residual_rule(env, lp);
        qp_set_phase(env, lp, 0, s->feas_tol);
        refresh_if_sparse(env, lp);
        if (qp_select_candidate(env, s, lp, entering)) return 0;
    } else if (refactored || cleared) {
        if (!refactored) refresh_if_sparse(env, lp);
        if (qp_select_candidate(env, s, lp, entering)) {
            residual_rule(env, lp);
            return 0;
        }
    }
    if (s->phase == 2) {
        lp->status = kQpStatOptimal;
        qp_set_feasibility(lp->solution, 1, 1);
        return 0;
    }
    qp_set_phase(env, lp, 0, s->feas_tol);
    refresh_if_sparse(env, lp);
    if (s->phase == 1) {
        set_unbounded(lp);
        qp_set_feasibility(lp->solution, 0, 0);
        return 0;
    }
    if (qp_select_candidate(env, s, lp, entering)) return 0;
    lp->status = kQpStatOptimal;
    qp_set_feasibility(lp->solution, 1, 1);
    return 0;
}

int qp_pivot_checked(zlmenv* env, zlmlp* lp, double* step) { return pivot_step(env, lp, step, true); }
int qp_pivot_forced(zlmenv* env, zlmlp* lp, double* step) { return pivot_step(env, lp, step, false); }

int qp_pivot(zlmenv* env, zlmlp* lp, std::int32_t entering) {
    qp_view v(lp);
    qpspx_state* s = v.s;
    spx_work* sw = lp->spx_work;
    qp_ratio_record* rec = s->ratio_rec;
    const std::int32_t tries = s->open_pair < 0 ? s->candidate_tries : 1;
    rec->pivot_tol = kGoodPivot;
    const double tau = rec->pivot_tol;
    const std::int64_t kept_limit = s->perturb.shift_limit;
    std::int32_t best = -1, best_row = -1;
    double measure = -1.0;
    bool good = false, retry = false;
    std::int32_t k = 0;
    std::int32_t q = entering;
    int result = 0;
    bool done = false;
    // A refused candidate whose step its own bounds end (a bound flip, no
    // leaving position) shows no ray: with no better candidate the
    // verdict is not "unbounded" but another round of pricing.
    bool bounded_refusal = false;
    double step = 0.0;
    if (s->shift_pick == 1) {
        sw->enter_col = q;
        const int rc = qp_pivot_checked(env, lp, &step);
        s->perturb.shift_limit = kept_limit;
        return rc == kQpRetry ? take_back_directly(env, lp, q) : rc;
    }
    while (!done) {
        for (std::int32_t t = 0; t < tries && q >= 0; ++t) {
            const std::int32_t row = s->partner_row;
            sw->enter_col = q;
            const int rc = qp_pivot_checked(env, lp, &step);
            if (rc != kQpRetry) {
                result = rc;
                done = true;
                break;
            }
            if (v.flags != nullptr && v.flags[q] != kColExcluded) {
                v.flags[q] = kColExcluded;
                ++s->special_flags_set;
            }
            if (k < s->candidate_tries) {
                s->rejected_cand[k] = q;
                s->rejected_row[k] = row;
                ++k;
            }
            if (s->dense_flag < 1.0) qp_refresh_pricing_columns(env, lp, 1, &q);
            if (rec->chosen < 0 && std::fabs(rec->step) < kInfBound) bounded_refusal = true;
            if (rec->chosen >= 0) {
                const double a = std::fabs(lp->spx_work->hvec.val[rec->chosen]);
                const double big = rec->largest_pivot > 0.0 ? rec->largest_pivot : 1.0;
                const double rel = a / big;
                const bool ok = a >= tau && rel >= tau;
                if (good) {
                    if (ok && rec->step < measure) {
                        best = q;
                        best_row = row;
                        measure = rec->step;
                    }
                } else if (ok) {
                    good = true;
                    best = q;
                    best_row = row;
                    measure = rec->step;
                } else if (rel > measure) {
                    best = q;
                    best_row = row;
                    measure = rel;
                }
            }
            if (retry) {
                q = t + 1 < k ? s->rejected_cand[t + 1] : -1;
                if (q >= 0) s->partner_row = s->rejected_row[t + 1];
            } else if (!qp_select_candidate(env, s, lp, &q)) {
                q = -1;
            }
        }
        if (s->refusal_refactored != 0 && !retry) {
            // The pivot after a refusal's refactorization tells whether the
            // updates were to blame. When a fresh factor refuses every
            // candidate again (small pivots, steps uphill or backwards), the
            // refusals come from the basis, and rebuilding after every one
            // or two updates only repeats the same forced choice at the cost
            // of a factorization per step (LISWET11 by the primal: one every
            // 1.5 iterations, each refusing its steps as uphill). The wait
            // doubles up to kRefusalWaitMax updates and falls back to the
            // usual rule once a fresh factor lets a checked pivot through.
            s->refusal_refactored = 0;
            s->refusal_wait = done ? 0 : std::min(kRefusalWaitMax, std::max(2, 2 * s->refusal_wait));
        }
        if (done) break;
        if (sw->markowitz < 0.1 && !good) {
            const double before = sw->markowitz;
            spx_raise_pivot_threshold(&sw->markowitz);
            if (sw->markowitz - before > 0.01 && param_int(env, kQpParamSimDisplay) != 0) {
                clk_suspend(env);
                chan_print(env, env->channel[kChanWarning], "Markowitz threshold set to %g\n", sw->markowitz);
                clk_resume(env);
            }
        } else if (good && s->phase == 2 && !retry && s->perturb.enabled != 0 &&
                   s->perturb.shift_count >= s->perturb.shift_limit && k > 0) {
            for (std::int32_t i = 0; i < k; ++i)
                if (v.flags != nullptr && v.flags[s->rejected_cand[i]] == kColExcluded) v.flags[s->rejected_cand[i]] = 0;
            s->special_flags_set = std::max(0, s->special_flags_set - k);
            if (s->dense_flag < 1.0) qp_refresh_pricing_columns(env, lp, k, s->rejected_cand);
            s->perturb.shift_limit = kQpShiftLimit;
            best = best_row = -1;
            measure = -1.0;
            good = false;
            retry = true;
            q = s->rejected_cand[0];
            s->partner_row = s->rejected_row[0];
            continue;
        }
        // Refactor after updates (at random after exactly one) and let the
        // driver price again on the fresh factor.
        const std::int32_t u = lp->factor != nullptr ? lp->factor->update_count : 0;
        const bool refactor =
            s->refusal_wait > 1 ? u >= s->refusal_wait : u > 1 || (u == 1 && rand_next_double(env) > 0.5);
        if (refactor) {
            s->refusal_refactored = 1;
            result = qp_refactor(env, lp);
            if (result == 0) result = kQpRetry;
            residual_rule(env, lp);
            s->perturb.shift_limit = kept_limit;
            return result;
        }
        if (s->open_pair < 0 && s->phase == 2 && v.iterations() > sw->perturb_hold_iter &&
            qp_phase_goal_reached(lp, s->feas_tol) == 0) {
            if (v.dual_method())
                qp_shift_costs(env, lp, 1);
            else
                qp_shift_bounds(env, lp, 1);
            qp_set_phase(env, lp, 0, s->feas_tol);
            refresh_if_sparse(env, lp);
            if (s->phase == 1) {
                sw->perturb_hold_iter = v.iterations();
                s->perturb.shift_limit = kept_limit;
                return kQpRetry;
            }
        }
        if (best < 0 && bounded_refusal) {
            // The refused columns stay marked, so pricing passes them over
            // (the driver's count of barren rounds ends a loop of them).
            s->perturb.shift_limit = kept_limit;
            return kQpRetry;
        }
        if (best < 0) {
            lp->status = kQpStatUnbounded;
            if (v.dual_method()) qp_set_feasibility(lp->solution, 0, 1);
            else qp_set_feasibility(lp->solution, 1, 0);
            result = 0;
        } else {
            if (v.status[best] == kBasic) {
                s->perturb.shift_limit = kept_limit;
                return 0;
            }
            s->partner_row = best_row;
            sw->enter_col = best;
            if (s->dense_flag != 0.0) qp_refresh_pricing_columns(env, lp, 1, &best);
            // Every candidate was refused: the best of them pivots with a
            // small pivot accepted, on a factor that has just been rebuilt
            // or holds at most one update (at most kRefusalWaitMax - 1 once
            // fresh factors have refused too).
            rec->pivot_tol = kForcedPivot;
            result = qp_pivot_forced(env, lp, &step);
            rec->pivot_tol = kGoodPivot;
        }
        break;
    }
    s->perturb.shift_limit = kept_limit;
    // An unbounded verdict is checked on a fresh factor unless the
    // settings say the tolerances can be trusted.
    if (result == 0 && lp->status == kQpStatUnbounded) {
        std::int32_t dir = 0;
        const bool weak = s->partner_row < 0 ||
                          qp_candidate_measure(lp, sw->enter_col, s->partner_row, &dir) < kWeakMeasure;
        if ((has_updates(lp) && s->phase == 1) || weak || !tolerances_trusted(env, lp) || has_updates(lp)) {
            if (!has_updates(lp)) return 0;
            const std::int64_t repairs = s->repairs_since_save;
            lp->status = 0;
            qp_set_feasibility(lp->solution, 0, 0);
            if (int rc = qp_refactor(env, lp); rc != 0) return rc;
            if (s->repairs_since_save != repairs) return kQpRetry;
            return kQpRetry;
        }
    }
    return result;
}

}  // namespace zelmo
