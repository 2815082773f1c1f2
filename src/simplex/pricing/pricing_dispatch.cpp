// One door to the pricing record in use: the primal state keeps exactly one
// of its four records and the dual state up to two structures, and the
// iteration, the basis change and the drivers reach them only through the
// functions here, never testing the pricing rule themselves.
#include <cmath>
#include <utility>

#include "simplex/basis_solves.hpp"
#include "simplex/dual/dual.hpp"
#include "simplex/spx_kernels.hpp"

namespace zelmo {

namespace {

enum class primal_rule { none, partial, full, devex, steep };

primal_rule rule_of(const primal_simplex_state* s) {
    switch (s->pricing_mode) {
        case -1: return s->partial != nullptr ? primal_rule::partial : primal_rule::none;
        case 0:
            return s->devex != nullptr     ? primal_rule::devex
                   : s->partial != nullptr ? primal_rule::partial
                                           : primal_rule::none;
        case 1: return s->devex != nullptr ? primal_rule::devex : primal_rule::none;
        case 2:
        case 3: return s->steep != nullptr ? primal_rule::steep : primal_rule::none;
        case 4: return s->full != nullptr ? primal_rule::full : primal_rule::none;
        default: return primal_rule::none;
    }
}

std::int32_t record_choice(zlmenv* env, primal_simplex_state* s, zlmlp* lp, primal_rule rule, double b) {
    std::int32_t c = -1;
    std::int32_t* flags = lp->spx_work != nullptr ? lp->spx_work->col_work : nullptr;
    switch (rule) {
        case primal_rule::devex: pspx_devex_select(env, s->devex, lp, flags, &c, b); break;
        case primal_rule::full: pspx_full_select(env, s->full, lp, flags, &c, b); break;
        case primal_rule::steep: pnorms_select(env, s->steep, lp, flags, &c, b); break;
        case primal_rule::partial: pspx_partial_select(s->partial, lp, flags, &c, clk_current(env), b); break;
        case primal_rule::none: break;
    }
    return c;
}

// The most negative sign-adjusted reduced cost below -b over all columns
// that may enter (ties keep the lower index).
std::int32_t full_scan(zlmenv* env, const zlmlp* lp, double b) {
    const std::int32_t total = lp->data->ncols_slk;
    const std::int32_t* st = lp->solution->vstat;
    const std::int32_t* flags = spxk::col_flags(lp);
    const double* dj = lp->solution->dj;
    std::int32_t best = -1;
    double bv = -b;
    for (std::int32_t j = 0; j < total; ++j) {
        if (st[j] == kBasic || (flags != nullptr && flags[j] != 0)) continue;
        const double v = st[j] == kFreeSuper ? -std::fabs(dj[j]) : dj[j];
        if (v < bv) {
            bv = v;
            best = j;
        }
    }
    clk_charge_env(env, static_cast<std::uint64_t>(total));
    return best;
}

}  // namespace

int pspx_create_pricing(zlmenv* env, zlmlp* lp) {
    switch (lp->pspx->pricing_mode) {
        case -1:
        case 0: return pricing_sections_create(env, lp);
        case 1: return pricing_devex_create(env, lp);
        case 2:
        case 3: return pnorms_create(env, lp);
        case 4: return pricing_full_create(env, lp);
        default: return ZLMERR_PRIIND;
    }
}

int pspx_select_entering(zlmenv* env, primal_simplex_state* s, zlmlp* lp, std::int32_t* out) {
    const primal_rule rule = rule_of(s);
    const double b = s->phase == 1 ? s->opt_tol_p1 : s->opt_tol;
    std::int32_t c = record_choice(env, s, lp, rule, b);
    double* dj = lp->solution->dj;
    const std::int32_t* st = lp->solution->vstat;
    while (c >= 0) {
        clk_charge_env(env, 2);
        double v;
        if (rule == primal_rule::partial) {
            v = pspx_partial_chosen_value(s->partial);
            dj[c] = v;
        } else {
            spx_compute_rc_column(lp, c, &dj[c], lp->solution->pi, clk_current(env));
            v = dj[c];
            pspx_pricing_tell(env, s, lp, 1, &c);
        }
        const double test = st[c] == kFreeSuper ? -std::fabs(v) : v;
        if (test < -0.9999999999999 * b) {
            *out = c;
            return 1;
        }
        if (rule == primal_rule::partial) {
            spx_rowest_set_state(&s->estimate, 4, clk_current(env));
            pspx_partial_mark_stale(s->partial);
            c = record_choice(env, s, lp, rule, b);
        } else {
            const std::int32_t next = full_scan(env, lp, b);
            // The scan uses the same reduced costs: a column it rejects
            // again cannot come back.
            if (next == c) break;
            c = next;
        }
    }
    return 0;
}

void pspx_pricing_tell(zlmenv* env, primal_simplex_state* s, zlmlp* lp, std::int32_t count,
                       const std::int32_t* vars) {
    switch (rule_of(s)) {
        case primal_rule::devex: pspx_devex_tell(env, s->devex, lp, count, vars); break;
        case primal_rule::full: pspx_full_tell(env, s->full, lp, count, vars); break;
        case primal_rule::steep: pnorms_update_quotients(env, s->steep, lp, count, vars); break;
        case primal_rule::partial: pspx_partial_mark_stale(s->partial); break;
        case primal_rule::none: break;
    }
}

void pspx_pricing_reset(primal_simplex_state* s) {
    switch (rule_of(s)) {
        case primal_rule::devex: s->devex->refresh = 1; break;
        case primal_rule::full: pspx_full_reset(s->full); break;
        case primal_rule::steep: pnorms_mark_stale(s->steep); break;
        case primal_rule::partial: pspx_partial_mark_stale(s->partial); break;
        case primal_rule::none: break;
    }
}

int pspx_pricing_after_pivot(zlmenv* env, primal_simplex_state* s, zlmlp* lp, std::int32_t r, std::int32_t f,
                             std::int32_t q, spx_hvec* alpha, spx_svec** rho, spx_hvec** prow) {
    if (s->steep != nullptr)
        if (int rc = pnorms_update(s->steep, lp, r, f, q, alpha, rho, prow, clk_current(env)); rc != 0) return rc;
    if (s->devex != nullptr)
        if (int rc = pspx_devex_update(env, s->devex, lp, r, f, q, alpha, rho, prow); rc != 0) return rc;
    return 0;
}

int spx_recompute_reduced_costs(zlmlp* lp, double* dj, double* y, detclock* clock) {
    dual_simplex_state* ds = lp->dspx;
    if (ds != nullptr && ds->norms != nullptr && lp->solution->method != kAlgPrimal) {
        // The dual side prices by rows over its own ratio costs.
        const int rc = spx_solve_btran(lp, y, lp->solution->row_work_a, clock);
        if (rc == 0) spx_price_rows_dense(lp, y, dj, nullptr, clock);
        return rc;
    }
    primal_simplex_state* s = lp->pspx;
    if (s == nullptr) return 0;
    int rc = 0;
    if (s->devex != nullptr) rc = pspx_devex_reprice(s->devex, dj, lp, y, clock);
    else if (s->steep != nullptr) rc = pnorms_reprice(s->steep, dj, lp, y, clock);
    else if (s->full != nullptr) rc = pspx_full_reprice(s->full, dj, lp, y, clock);
    else if (s->partial != nullptr) rc = pspx_partial_reprice(s->partial, lp, y, clock);
    if (rc == 0) s->recompute = 0;
    return rc;
}

void spx_status_after_bound_change(lp_solution* s, std::int32_t j, double lower, double upper) {
    if (s == nullptr || s->vstat == nullptr) return;
    std::int32_t& st = s->vstat[j];
    const bool lo = lower > -kInfBound;
    const bool up = upper < kInfBound;
    if (st == kAtLower && !lo) {
        st = up ? kAtUpper : kFreeSuper;
    } else if (st == kAtUpper && !up) {
        st = lo ? kAtLower : kFreeSuper;
    } else if (st == kFreeSuper) {
        if (lo) st = kAtLower;
        if (up) st = kAtUpper;
    }
}

int spx_recompute_basic_values(zlmlp* lp, double* dest, detclock* clock) {
    const int rc = spx_solve_ftran_dense(lp, dest, lp->spx_work->row_work, clock);
    if (rc == 0 && lp->solution->method == kAlgDual && lp->dspx != nullptr) dspx_pricing_refresh(lp->dspx, rc);
    return rc;
}

// ---------------------------------------------------------------- dual side

namespace {

// Key of basis position k for the dual choice: minus the squared primal
// infeasibility of its basic variable over its weight (0 when feasible or
// excluded by a position mark).
double dual_key(const dual_simplex_state* s, const zlmlp* lp, std::int32_t k, double tol) {
    if (s->marks != nullptr && s->marks[k] != 0) return 0.0;
    const lp_solution* sol = lp->solution;
    const double x = sol->xbasic[k];
    const double lo = sol->row_work_b != nullptr ? sol->row_work_b[k] : 0.0;
    const double up = sol->row_work_c != nullptr ? sol->row_work_c[k] : kInfBound;
    const double inf = x < lo - tol ? lo - x : x > up + tol ? x - up : 0.0;
    if (inf <= 0.0) return 0.0;
    const double w = s->norms != nullptr && s->norms->valid ? s->norms->weights[k] : 1.0;
    return -(inf * inf) / w;
}

double dual_tol(const dual_simplex_state* s) { return s->phase == 1 ? s->phase1_tol : s->phase2_tol; }

// The structure whose list chooses: full pricing when present, else the
// weights record.
price_candlist* dual_list(dual_simplex_state* s, double** values) {
    if (s->full != nullptr) {
        *values = s->full->values;
        return &s->full->cand;
    }
    if (s->norms != nullptr) {
        *values = s->norms->values;
        return &s->norms->cand;
    }
    return nullptr;
}

}  // namespace

int dspx_select_leaving(zlmenv* env, dual_simplex_state* s, zlmlp* lp, std::int32_t* pos, std::int32_t* second) {
    *pos = -1;
    *second = -1;
    double* values = nullptr;
    price_candlist* list = dual_list(s, &values);
    if (list == nullptr) return 0;
    const double tol = dual_tol(s);
    if (list->refresh) {
        // Every key may have moved: all positions are keyed again.
        for (std::int32_t k = 0; k < list->n; ++k) values[k] = dual_key(s, lp, k, tol);
        clk_charge_env(env, 3 * static_cast<std::uint64_t>(list->n));
    }
    *pos = spx_candlist_select(env, list, values);
    return *pos >= 0 || *second >= 0 ? 1 : 0;
}

void dspx_pricing_tell_positions(zlmenv* env, dual_simplex_state* s, zlmlp* lp, std::int32_t count,
                                 const std::int32_t* positions) {
    const double tol = dual_tol(s);
    auto tell = [&](price_candlist* list, double* values) {
        if (list->refresh) return;  // the next choice keys everything anyway
        for (std::int32_t t = 0; t < count; ++t) values[positions[t]] = dual_key(s, lp, positions[t], tol);
        spx_candlist_update(env, list, values, count, positions);
    };
    if (s->full != nullptr) tell(&s->full->cand, s->full->values);
    if (s->norms != nullptr) tell(&s->norms->cand, s->norms->values);
}

void dspx_pricing_refresh(dual_simplex_state* s, int) {
    spx_candlist_reset(&s->cand);
    if (s->full != nullptr) spx_candlist_reset(&s->full->cand);
    if (s->norms != nullptr) spx_candlist_reset(&s->norms->cand);
}

void dspx_candlist_refresh(zlmenv* env, dual_simplex_state* s, zlmlp* lp, std::int32_t count,
                           const std::int32_t* vars) {
    if (s->cand.n == 0 || s->dj == nullptr || s->decrease_ok == nullptr) return;
    spx_candlist_update_bounded(env, &s->cand, s->dj, count, vars, s->decrease_ok, s->class_tol, lp->data->lb,
                                lp->data->ub);
}

// The dual run's side of the door: its loop and iteration ask here for
// the leaving row, the weight update after a pivot, the work between
// iterations and the weights worth keeping, whatever the rule in force.

void dspx_pricing_setup(dspx_run* run, std::int32_t mode) {
    run->mode = mode;
    run->weighted = mode != 1 && mode != 6;
    run->devex = mode == 5;
}

namespace {

// The exact norms of the head, in the space of the rule in force: the rows
// of B^-1 [I | A] under full steepest edge, of B^-1 otherwise.
int exact_start_norms(dspx_run* run) { return run->mode == 3 ? dspx_full_norms(run) : dspx_exact_weights(run); }

// Solves for the owed start norms. The solves fail only without a usable
// factor; should they fail all the same, the run prices on unit weights as
// the quick start does (both routes clear the owed mark).
void settle_pending_weights(dspx_run* run) {
    if (run->weights_pending != 0 && exact_start_norms(run) != 0) dspx_reset_weights(run);
}

}  // namespace

std::int32_t dspx_select_leaving(dspx_run* run) {
    const std::int32_t r = dspx_choose_row(run);
    if (r < 0 || run->weights_pending == 0) return r;
    // The first row on offer settles the owed norms, and the choice is made
    // again on them, before any pivot moves the head away from the basis
    // they belong to.
    settle_pending_weights(run);
    return dspx_choose_row(run);
}

bool dspx_tau_goes_dense(const dspx_run* run) {
    // The slack space's tau is solved from what the steps gather after the
    // ratio test, too late to join the entering column's pass.
    return run->weighted && !run->devex && run->mode != 3 &&
           !(run->tau_density < kDspxSparseSolveDensity);
}

void dspx_pricing_before_steps(dspx_run* run) {
    if (run->mode == 3) dspx_full_gather(run);
}

int dspx_pricing_after_pivot(dspx_run* run, std::int32_t r, double ar, bool sampled) {
    if (!run->weighted) return 0;
    // Devex needs no solve; steepest edge updates from tau = B^-1 rho, and
    // in the slack space from the solve of what dspx_pricing_before_steps
    // gathered.
    if (run->devex) {
        dspx_devex_update(run, r, ar);
        return 0;
    }
    if (run->mode == 3) return dspx_full_update(run, r, ar);
    detclock* clock = clk_current(run->env);
    const std::uint64_t before = clk_count(clock);
    if (run->tau_held) {
        // Solved beside the entering column: charged here, where its own
        // solve would have been, so the work samples see it as tau's.
        clk_charge(clock, run->tau_held_units);
        std::swap(run->tau, run->tau_two);
        run->tau_held = false;
        run->ntau = spxk::gather_nonzeros(run->tau, run->m, run->tau_nz);
    } else if (int rc = dspx_solve_tau(run, &run->rho_sv, run->tau_density, clock); rc != 0) {
        return rc;
    }
    run->tau_density = 0.9 * run->tau_density + 0.1 * static_cast<double>(run->ntau) / run->m;
    if (sampled) run->work_tau += static_cast<double>(clk_count(clock) - before);
    dspx_update_weights(run, r, ar);
    return 0;
}

void dspx_pricing_loop_step(dspx_run* run, std::int32_t* balanced_factors) {
    // Standard pricing that may switch: steepest edge from iteration 100.
    if (run->mode == 6 && run->iterations > 99) dspx_switch_to_steepest_edge(run);
    // Automatic pricing weighs its samples after each new factorization.
    if (run->mode == 0 && run->factorizations != *balanced_factors) {
        *balanced_factors = run->factorizations;
        dspx_auto_pricing_balance(run);
    }
}

const double* dspx_pricing_kept_weights(dspx_run* run) {
    // A basis saved while its norms are owed gets them settled: a later run
    // reads them from the save.
    settle_pending_weights(run);
    return run->mode == 1 ? nullptr : run->weight;
}

int dspx_pricing_start_weights(dspx_run* run, bool sound) {
    // The weighted rules start from the true norms of the start basis; only
    // the quick start (4) keeps the unit weights in place, and the standard
    // rules (1, 6) price without weights. Unit weights are the norms of the
    // rows of B^-1 on a slack basis and what the rules take on the other
    // starts that are not sound; in the slack space no norm is 1, and full
    // steepest edge solves for them on every start.
    if (!sound && run->mode != 3) return 0;
    const bool steep = run->mode == 0 || run->mode == 2 || run->mode == 3 || run->mode == 5;
    if (steep && run->set.defer_start_norms != 0) {
        run->weights_pending = 1;
        return 0;
    }
    return steep ? exact_start_norms(run) : 0;
}

bool dspx_pricing_admits_batch(const dspx_run* run) {
    // Not under the steepest-edge rules that start from true norms (2, 3),
    // nor under the standard rule that may still switch (6).
    return run->mode == 0 || run->mode == 1 || run->mode == 4 || run->mode == 5;
}

}  // namespace zelmo
