// One dual simplex iteration: leaving row, its row of B^-1 and the pivot
// row, the bound-flipping ratio test with Harris groups, the dual and
// primal steps, the steepest-edge weights and the factor update.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "lu/lu.hpp"
#include "runtime/detclock.hpp"
#include "problem/problem.hpp"
#include "simplex/basis_solves.hpp"
#include "simplex/dual/dual.hpp"
#include "simplex/spx_kernels.hpp"
#include "runtime/random.hpp"
#include "simplex/pricing/ratio_test.hpp"

namespace zelmo {

namespace {

using spxk::finite;

// alpha_row(j) = rho . a_j for the nonbasic columns, over the row-wise
// matrix of the nonbasic columns (basic ones are not in it), the
// touched columns listed; *work receives the matrix entries touched.
// With raw, the row may come back unfinished (*raw set) for the shared
// ratio test to finish in its first pass.
int pivot_row(dspx_run* run, detclock* clock, std::int64_t* work, bool* raw) {
    if (int rc = spx_pivrow_sync(run->env, run->lp, &run->prow, -1); rc != 0) return rc;
    *work = spx_pivrow_compute(run->lp, &run->prow, &run->rho_sv, run->alpha_row, run->touched, &run->ntouched, clock,
                               raw);
    return 0;
}

void clear_pivot_row(dspx_run* run) {
    for (std::int32_t k = 0; k < run->ntouched; ++k) run->alpha_row[run->touched[k]] = 0.0;
    run->ntouched = 0;
}

void column_dense(dspx_run* run, std::int32_t j, double* out, double scale) {
    const spx_svec v = spxk::column(run->lp, j);
    for (std::int32_t k = 0; k < v.count; ++k) out[v.ind[k]] += scale * v.val[k];
}

// Adds delta times column j to the flip right-hand side gathered in
// flip_acc, listing each row once in flip_sv.ind; returns the entries read.
std::int32_t flip_gather(dspx_run* run, std::int32_t j, double delta, std::int32_t* nb) {
    const spx_svec v = spxk::column(run->lp, j);
    for (std::int32_t e = 0; e < v.count; ++e) dspx_acc_add(run, &run->flip_sv, v.ind[e], delta * v.val[e], nb);
    return v.count;
}

// Packs the nb gathered rows into flip_sv, dropping exact cancellations.
void flip_pack(dspx_run* run, std::int32_t nb) { dspx_acc_pack(run, &run->flip_sv, nb); }

// The flipped columns' changes (each to its other bound, the entering
// column aside), gathered in the pivot row's order over the rows they
// touch and packed into flip_sv; *rows gets the rows gathered. Returns the
// entries read.
std::int64_t gather_flips(dspx_run* run, std::int32_t q, std::int32_t* rows) {
    const std::int32_t* vstat = run->lp->solution->vstat;
    std::int32_t nb = 0;
    std::int64_t gathered = 0;
    for (std::int32_t k = 0; k < run->ntouched; ++k) {
        const std::int32_t j = run->touched[k];
        if (!run->flip[j] || j == q) continue;
        const double to = vstat[j] != kAtUpper ? run->upper[j] : run->lower[j];
        gathered += flip_gather(run, j, to - run->x[j], &nb);
    }
    flip_pack(run, nb);
    *rows = nb;
    return gathered;
}

// Whether the dense entering column's solve takes the solves this pivot
// makes later on the same factor (steepest edge's tau when it goes dense,
// the flips' change with flips) into its pass. The joint pass pays only
// where the vectors share many factor entries: each lane has its own tests
// at every position, and a lane alone at a position reads the side-by-side
// arrays with gaps. While it saves few loads per row the solves go one by
// one, and every kDspxLanesProbe + 1-th tries the joint pass again. Either
// way the results and charges are the same.
bool joint_dense_pass(dspx_run* run, bool flips) {
    if (!flips && !dspx_tau_goes_dense(run)) return false;
    if (run->lanes_saved >= kDspxLanesMinSaved) return true;
    if (run->lanes_wait > 0) {
        --run->lanes_wait;
        return false;
    }
    run->lanes_wait = kDspxLanesProbe;
    return true;
}

// The dense entering column's solve in one pass over the factor with
// steepest edge's tau when it goes dense (rho scattered into tau, the
// result held in tau_two) and, with flips, their change (flip_sv scattered
// into tau_two, the result in tau, as its own solve leaves it). Each held
// solve is charged, from a clock of its own, where its own solve would
// have been, so the work samples and the tick totals are those of the
// single solves.
int solve_entering_joint(dspx_run* run, std::int32_t q, bool flips, detclock* clock) {
    const std::int32_t m = run->m;
    const bool tau = dspx_tau_goes_dense(run);
    detclock tau_clock{{0}, 0};
    detclock flip_clock{{0}, 0};
    double* out[kLuDenseLanes] = {run->col};
    const double* in[kLuDenseLanes] = {run->aux};
    detclock* clk[kLuDenseLanes] = {clock};
    std::int32_t lanes = 1;
    if (tau) {
        spxk::dense_from(run->rho_sv, m, run->tau);
        out[lanes] = run->tau_two;
        in[lanes] = run->tau;
        clk[lanes++] = &tau_clock;
    }
    if (flips) {
        spxk::dense_from(run->flip_sv, m, run->tau_two);
        out[lanes] = run->tau;
        in[lanes] = run->tau_two;
        clk[lanes++] = &flip_clock;
    }
    // tau's old values are gone: its pattern is no longer known.
    run->ntau = -1;
    std::int64_t saved = 0;
    if (int rc = spx_solve_ftran_dense_entering_lanes(run->lp, q, lanes, out, in, clk, &saved); rc != 0) return rc;
    run->lanes_saved = 0.8 * run->lanes_saved + 0.2 * static_cast<double>(saved) / m;
    run->tau_held = tau;
    run->tau_held_units = clk_count(&tau_clock);
    run->flip_held = flips;
    run->flip_held_units = clk_count(&flip_clock);
    return 0;
}

// The shared long-step test over the same pivot row: it reads reduced costs
// and row entries signed so that a dual feasible entry is nonnegative
// whatever the bound, and free columns by their own status; fixed columns
// are kept out as if basic. Flipped columns are marked in run->flip. A
// raw pivot row is finished by the test (run->ntouched then counts the
// finished row).
std::int32_t shared_ratio_test(dspx_run* run, double dir, double* slope, std::int32_t* nflip, bool raw) {
    dspx_shared_ratio* sr = run->shared;
    // The test signs the row's entries itself as it reads them (see
    // vstat_src): one pass over the touched columns instead of two.
    spx_hvec row{run->n, 0, run->ntouched, run->touched, run->alpha_row};
    dual_ratio_view v{};
    v.n = run->n;
    v.dj = sr->dj;
    v.vstat_src = run->lp->solution->vstat;
    v.d_src = run->d;
    v.wlb = run->lower;
    v.wub = run->upper;
    v.box_kind = run->box_kind;
    v.n_mat = run->nmat;
    v.opt_tol = run->set.opt_tol;
    v.epopt = run->set.opt_tol;
    v.clock = clk_current(run->env);
    v.simplex_pivots = 1;
    if (raw) {
        v.raw_upper = run->prow.stored_upper;
        v.raw_count = &run->ntouched;
    }
    sr->rw->tol = dspx_ratio_tol(run);
    const int rc = dspx_ratio_test(run->env, sr->rw, &v, dir > 0 ? kDirIncrease : kDirDecrease, &row, kRatioInf, *slope);
    // A rejected choice (a small pivot, a step back) is still taken: the
    // pivot checks that follow refactorize when it proves unsound.
    if ((rc != kRatioAccepted && rc != kRatioRejected) || sr->rw->result < 0) return -1;
    for (std::int32_t k = 0; k < sr->rw->passed_count; ++k) {
        const std::int32_t j = sr->rw->passed[k];
        run->flip[j] = 1;
        ++*nflip;
        *slope -= std::fabs(run->alpha_row[j]) * (run->upper[j] - run->lower[j]);
    }
    return sr->rw->result;
}

// A pivot the factor cannot be trusted with: the factorizations that
// follow choose their pivots with a stricter threshold.
void raise_markowitz(dspx_run* run) {
    spx_work* sw = run->lp->spx_work;
    if (sw == nullptr || !(sw->markowitz < 0.1)) return;
    const double before = sw->markowitz;
    spx_raise_pivot_threshold(&sw->markowitz);
    if (run->set.display >= 1 && sw->markowitz - before > 0.01)
        chan_print(run->env, run->env->channel[kChanWarning], "Markowitz threshold set to %g\n", sw->markowitz);
}

}  // namespace

int dspx_pivot_on(dspx_run* run, std::int32_t r, bool forced) {
    zlmlp* lp = run->lp;
    lp_solution* s = lp->solution;
    const std::int32_t m = run->m;
    detclock* clock = clk_current(run->env);
    const bool sampled = dspx_sample_row_method(run);
    const std::uint64_t start_count = clk_count(clock);
    const std::int32_t leaving = s->head[r];
    const double xr = run->x[leaving];
    const bool to_lower = xr < run->lower[leaving] && run->lower[leaving] > -kInfBound;
    const double target = to_lower ? run->lower[leaving] : run->upper[leaving];
    const double dir = to_lower ? -1.0 : 1.0;

    // rho = e_r B^-1, packed: every reader (the pivot row, the weights,
    // the tau solve) takes the packed form.
    if (int rc = spx_solve_btran_unit(lp, r, &run->rho_sv, clock); rc != 0) return rc;
    // Deterministic time: the row's kernels charge their entries; about
    // three units more per row and column touched (the dense passes over
    // the rows included).
    std::int64_t row_work = 0;
    bool raw = false;
    if (int rc = pivot_row(run, clock, &row_work, run->shared != nullptr ? &raw : nullptr); rc != 0) return rc;

    double slope = std::fabs(xr - target);
    std::int32_t q = -1;
    std::int32_t nflip = 0;
    if (run->shared != nullptr) {
        q = shared_ratio_test(run, dir, &slope, &nflip, raw);
        // Charged on the finished row's count.
        clk_charge(clock, 3 * static_cast<std::uint64_t>(run->ntouched + 3 * m));
    } else {
        clk_charge(clock, 3 * static_cast<std::uint64_t>(run->ntouched + 3 * m));
        // Candidates of the ratio test: moving d_r away from zero in the
        // direction that lets x_r reach its violated bound.
        const double tol_d = dspx_ratio_tol(run);
        const double tol_p = run->set.pivot_tol;
        std::int32_t nc = 0;
        for (std::int32_t k = 0; k < run->ntouched; ++k) {
            const std::int32_t j = run->touched[k];
            const double a = dir * run->alpha_row[j];
            if (std::fabs(a) <= tol_p || run->lower[j] == run->upper[j]) continue;
            const bool free_col = !finite(run->lower[j]) && !finite(run->upper[j]);
            const bool at_upper = s->vstat[j] == kAtUpper;
            if (!free_col && ((at_upper && a > 0) || (!at_upper && a < 0))) continue;
            double t = run->d[j] / a;
            if (t < 0) t = 0;
            run->cand[nc] = j;
            run->cand_ratio[nc] = t;
            ++nc;
        }
        std::int32_t remaining = nc;
        while (remaining > 0) {
            double bound = kInfBound;
            for (std::int32_t k = 0; k < remaining; ++k) {
                const std::int32_t j = run->cand[k];
                const double h = run->cand_ratio[k] + tol_d / std::fabs(run->alpha_row[j]);
                if (h < bound) bound = h;
            }
            double change = 0.0;
            double best_alpha = -1.0;
            std::int32_t best = -1;
            for (std::int32_t k = 0; k < remaining; ++k) {
                const std::int32_t j = run->cand[k];
                if (run->cand_ratio[k] > bound) continue;
                const double aa = std::fabs(run->alpha_row[j]);
                change += finite(run->lower[j]) && finite(run->upper[j]) ? aa * (run->upper[j] - run->lower[j]) : kInfBound;
                if (aa > best_alpha) {
                    best_alpha = aa;
                    best = k;
                }
            }
            if (slope - change > run->set.feas_tol) {
                // The whole group is passed: its columns flip to their other bound.
                std::int32_t keep = 0;
                for (std::int32_t k = 0; k < remaining; ++k) {
                    const std::int32_t j = run->cand[k];
                    if (run->cand_ratio[k] <= bound) {
                        run->flip[j] = 1;
                        ++nflip;
                    } else {
                        run->cand[keep] = j;
                        run->cand_ratio[keep++] = run->cand_ratio[k];
                    }
                }
                remaining = keep;
                slope -= change;
                continue;
            }
            q = run->cand[best];
            break;
        }
    }
    if (q < 0) {
        for (std::int32_t k = 0; k < run->ntouched; ++k) run->flip[run->touched[k]] = 0;
        clear_pivot_row(run);
        // No breakpoint left while the row stays infeasible: the dual ray
        // proves the primal infeasible; the caller verifies it on fresh values.
        run->infeasible_pos = r;
        return kDspxInfeasible;
    }

    // alpha_q = B^-1 a_q, and its agreement with the pivot row. While the
    // entering columns come out sparse the solve follows the column's own
    // reach and hands back its pattern; dense ones take the dense kernel,
    // cheaper per entry, and one pass over the result finds the pattern.
    const bool sparse_ftran = run->col_density < kDspxSparseSolveDensity;
    const bool joint = !sparse_ftran && joint_dense_pass(run, nflip > 0);
    // For the joint pass the flips' right-hand side, known from the ratio
    // test on, is gathered now; else on the way of the dual step.
    std::int32_t flip_rows = 0;
    const std::int64_t flip_gathered = joint && nflip > 0 ? gather_flips(run, q, &flip_rows) : 0;
    run->tau_held = false;
    run->flip_held = false;
    const std::uint64_t before_ftran = clk_count(clock);
    if (sparse_ftran) {
        // The solve clears the last column's listed entries; after another
        // use of col as scratch all of it is cleared here.
        if (run->ncol_nz < 0) std::memset(run->col, 0, sizeof(double) * m);
        spx_hvec alpha{m, 0, run->ncol_nz < 0 ? 0 : run->ncol_nz, run->col_nz, run->col};
        run->ncol_nz = -1;
        if (int rc = spx_solve_ftran_entering(lp, q, &alpha, clock); rc != 0) return rc;
        run->ncol_nz = alpha.count;
    } else {
        // Alone, the column goes in packed; the joint pass reads its
        // inputs laid out, the column's in aux.
        int rc = 0;
        if (joint) {
            std::memset(run->aux, 0, sizeof(double) * m);
            column_dense(run, q, run->aux, 1.0);
            rc = solve_entering_joint(run, q, nflip > 0, clock);
        } else {
            const spx_svec a_q = spxk::column(lp, q);
            rc = spx_solve_ftran_dense_packed(lp, q, &a_q, run->col, clock);
        }
        if (rc != 0) return rc;
        run->ncol_nz = -1;
    }
    if (sampled) {
        ++run->samples;
        run->work_ftran += static_cast<double>(clk_count(clock) - before_ftran);
        run->work_rest += static_cast<double>(before_ftran - start_count);
    }
    double ar = run->col[r];
    const double ar_row = run->alpha_row[q];
    const double afa = std::fabs(ar);
    // A reduced cost of the wrong sign is shifted away, as long as the
    // run's shift limit allows one more.
    const bool needs_shift = run->d[q] * dir * ar_row < 0;
    const bool unsound = afa < 1e-11 || afa < run->pivot_tol || std::fabs(ar - ar_row) > 1e-7 * (1.0 + afa);
    if (!forced && (unsound || (needs_shift && !dspx_may_shift(run)))) {
        // Not made: the candidate goes to the retry, which compares it with
        // the others by its size, its size relative to the pivot row's
        // largest entry, and its step.
        double largest = 0.0;
        for (std::int32_t k = 0; k < run->ntouched; ++k) {
            const double a = std::fabs(run->alpha_row[run->touched[k]]);
            largest = a > largest ? a : largest;
            run->flip[run->touched[k]] = 0;
        }
        run->cand_size = afa;
        run->cand_ratio_v = largest > 0.0 ? afa / largest : 0.0;
        run->cand_step = std::fabs(run->d[q] / ar_row);
        // Refused for want of a shift alone: no candidate to force, so that
        // the search goes on through the other rows.
        if (!unsound) {
            run->cand_size = run->cand_ratio_v = 0.0;
            run->cand_step = -1e75;
        }
        clk_charge(clock, static_cast<std::uint64_t>(run->ntouched));
        clear_pivot_row(run);
        return kDspxRefactor;
    }
    if (forced && ar == 0.0) {
        // A forced pivot on an exact zero would divide by it.
        ar = 1e-13;
        run->col[r] = ar;
        // The solve may list an entry it found zero: list r once only.
        if (run->ncol_nz >= 0 && std::find(run->col_nz, run->col_nz + run->ncol_nz, r) == run->col_nz + run->ncol_nz)
            run->col_nz[run->ncol_nz++] = r;
    }

    dspx_pricing_before_steps(run);
    // Dual step. A candidate whose reduced cost has the wrong sign within
    // the tolerance gets its cost shifted to zero instead of a step back.
    double dq = run->d[q];
    if (needs_shift) {
        run->cost[q] -= dq;
        dq = 0.0;
        dspx_count_shift(run);
    }
    const double theta_d = dq / ar_row;
    // The dual objective rises by at least the step times the slope left
    // at the chosen breakpoint (the slope only falls along the step).
    run->obj_estimate += std::fabs(theta_d) * (slope > 0.0 ? slope : 0.0);
    // One pass over the pivot row's columns steps their reduced costs,
    // clears the row, and (with flips) moves the flipped columns; the
    // primal values and statuses the flips move are not read by the step.
    // The steps of the basic values key them for the pricing on the way.
    const bool keyed = dspx_pricing_keys_steps(run);
    const std::int32_t ntouched = run->ntouched;
    const std::int32_t* touched = run->touched;
    double* d = run->d;
    double* alpha_row = run->alpha_row;
    if (nflip == 0) {
        for (std::int32_t k = 0; k < ntouched; ++k) {
            const std::int32_t j = touched[k];
            d[j] -= theta_d * alpha_row[j];
            alpha_row[j] = 0.0;
        }
    } else {
        // The flipped columns move to their other bound; their changes,
        // gathered over the rows they touch (unless the joint pass has
        // them), are solved as sparse as the entering columns run.
        std::int32_t nb = flip_rows;
        std::int64_t gathered = flip_gathered;
        for (std::int32_t k = 0; k < ntouched; ++k) {
            const std::int32_t j = touched[k];
            d[j] -= theta_d * alpha_row[j];
            alpha_row[j] = 0.0;
            if (!run->flip[j]) continue;
            run->flip[j] = 0;
            if (j == q) continue;
            const double from = run->x[j];
            const bool up = s->vstat[j] != kAtUpper;
            s->vstat[j] = up ? kAtUpper : kAtLower;
            run->x[j] = up ? run->upper[j] : run->lower[j];
            if (!joint) gathered += flip_gather(run, j, run->x[j] - from, &nb);
        }
        if (!joint) flip_pack(run, nb);
        clk_charge(clock, static_cast<std::uint64_t>(2 * gathered + 3 * nb));
        if (run->flip_held) {
            clk_charge(clock, run->flip_held_units);
            run->flip_held = false;
            run->ntau = spxk::gather_nonzeros(run->tau, m, run->tau_nz);
        } else if (int rc = dspx_solve_tau(run, &run->flip_sv, run->col_density, clock); rc != 0) {
            return rc;
        }
        dspx_flip_step(run, keyed);
    }
    run->ntouched = 0;
    d[q] = 0.0;
    d[leaving] = -theta_d;
    // The primal step, the weight updates and the pricing run over the
    // entering column's nonzeros; the dense solve leaves no pattern, so one
    // pass finds it.
    if (run->ncol_nz < 0) run->ncol_nz = spxk::gather_nonzeros(run->col, m, run->col_nz);
    run->col_density = 0.9 * run->col_density + 0.1 * static_cast<double>(run->ncol_nz) / m;
    const double theta_p = (run->x[leaving] - target) / ar;
    dspx_primal_step(run, theta_p, keyed);
    run->x[q] += theta_p;
    run->x[leaving] = target;

    if (int rc = dspx_pricing_after_pivot(run, r, ar, sampled); rc != 0) return rc;

    // Basis change and factor update.
    spx_work* sw = lp->spx_work;
    sw->enter_col = q;
    sw->leave_pos = r;
    sw->leave_col = leaving;
    sw->pivot_column = run->col;
    // The solve of the entering column, sparse or dense, kept its spike,
    // which the flip and weight solves after it left alone; the update
    // takes it instead of loading the column itself (so the pivot test's
    // bound on a freshly loaded spike is not applied, on either road); a
    // refused update drops it.
    std::int32_t ustat = 0;
    int refused = lu_update_pivot(lp, 0, &ustat, clk_dummy_counter(), ar);
    s->head[r] = q;
    s->vstat[q] = kBasic;
    s->vstat[leaving] = to_lower ? kAtLower : kAtUpper;
    run->pos[q] = r;
    run->pos[leaving] = -1;
    spx_pivrow_basis_change(lp, &run->prow, q, leaving, -1, clock);
    // In phase 1 a basic column has targets where a nonbasic one has a box.
    if (run->artificial != 0) {
        dspx_phase1_bounds(run, q);
        dspx_phase1_bounds(run, leaving);
    }
    run->enter = q;
    run->leave = leaving;
    run->leave_pos = r;
    // A pivot at a marked position ends its mark.
    if (run->row_marks[r] != 0) {
        if (run->row_marks[r] == kMarkRejected) --run->rejected_count;
        run->row_marks[r] = 0;
    }
    // The pricing hears of every position whose value, weight or column
    // the pivot changed: those the flips moved, the entering column's
    // nonzeros and the pivot position.
    dspx_pricing_tell_pivot(run, r, keyed);
    ++run->iterations;
    ++run->since_factor;
    if (refused == 0 && run->since_factor < dspx_refactor_interval(run)) {
        // Where the factor's cost rule (or a refused update) asks for a
        // refactorization, the refresh below makes it, with the run's own
        // tolerances: once, not once in the check and again in the refresh.
        std::int32_t due = 0;
        if (int rc = lu_update_refactor_check_due(run->env, lp, &due); rc != 0) return rc;
        if (due != 0) refused = 1;
    }
    sw->pivot_column = nullptr;
    // A forced pivot is followed by fresh values whatever the update did.
    if (forced || refused != 0 || run->since_factor >= dspx_refactor_interval(run)) return kDspxRefactor;
    return 0;
}

namespace {

// Whether to refactorize before forcing a pivot the factor refused. While
// few decisions were made: always with more than one update pending, with
// one on a coin toss; later only on a rare draw. The draws come from the
// environment's generator, which the driver resets, so runs repeat.
bool refactor_decision(dspx_run* run) {
    const std::int32_t pending = run->since_factor;
    if (run->refactor_decisions < 20) {
        bool yes = pending > 1;
        if (pending == 1) yes = rand_next_double(run->env) > 0.5;
        if (pending < 20) ++run->refactor_decisions;
        return yes;
    }
    return pending > 0 && rand_next_double(run->env) > 0.95;
}

// One step up of a tolerance that the residual measurement left where it
// was although the same adjustment keeps coming back.
void measure_with_ladder(dspx_run* run, double* tol, std::int32_t* adjustments) {
    const double old = *tol;
    ++*adjustments;
    dspx_primal_residual(run, tol);
    if (*adjustments > 2 && !(*tol > old + 1e-10)) {
        *tol = old;
        spx_raise_tolerance(tol);
    }
}

// The pivot on r found no entering column. That proves the problem
// infeasible only on values fresh from a factorization: refactorize when
// updates are pending, fold the residual of the new values into the
// feasibility tolerance, and try the row once more if it is still
// infeasible beyond it.
int verify_infeasible(dspx_run* run, std::int32_t r) {
    // A trusted run in phase 2 takes a clear proof on updated values: the
    // row is well outside its bounds and every row left is beyond the
    // phase's tolerance.
    if (run->phase == 2 && dspx_trusted(run) && run->min_infeas <= run->set.feas_tol &&
        dspx_leaving_infeas(run, r) >= 5e-4)
        return kDspxInfeasible;
    if (run->since_factor > 0) {
        if (int rc = dspx_refresh(run); rc != 0) return rc;
    }
    ++run->verify_adjustments;
    if (run->artificial != 0) {
        // The artificial-bound problem always has the point where every
        // column sits at 0, so a row there without an entering column is
        // rounding: the residual of the fresh values widens the phase-1
        // tolerance (doubled when the measure keeps giving the same) and
        // the phase is chosen again.
        const double old = run->phase1_tol;
        dspx_primal_residual(run, &run->phase1_tol);
        if (run->verify_adjustments > 2 && !(run->phase1_tol > old + 1e-10)) run->phase1_tol = 2.0 * old;
        if (int rc = dspx_set_phase(run, 0, run->set.opt_tol); rc != 0) return rc;
        return kDspxReselect;
    }
    if (run->phase == 2) dspx_primal_residual(run, &run->set.feas_tol);
    const double h = dspx_leaving_infeas(run, r);
    if (h <= 0.9999999999 * dspx_phase_tol(run)) return kDspxReselect;
    const std::int64_t before = run->iterations;
    const int rc = dspx_pivot_on(run, r);
    if (run->iterations > before || rc == kDspxInfeasible) return rc;
    if (rc != kDspxRefactor) return rc;
    // Refused on the fresh factor: another row is chosen.
    if (run->row_marks[r] != kMarkRejected) {
        run->row_marks[r] = kMarkRejected;
        ++run->rejected_count;
    }
    return kDspxReselect;
}

// Whether the column basic at r has bounds that cross by more than the
// phase's tolerance: no value meets both, so the problem has no feasible
// point, whatever the row's excess reads. The excess measures the lower
// side first, and on such a column it can read a rounding error there (a
// value 4e-16 below a lower bound of 2 that lies a whole unit above the
// upper bound 1): no entering column moves the value that little, the
// check on fresh values finds the row within its tolerance, and the
// pricing, which keys the larger side, offers the same row again after
// every refactorization, for ever. Phase 1 works on artificial targets,
// not on these bounds.
bool bounds_cross(const dspx_run* run, std::int32_t r) {
    if (run->artificial != 0) return false;
    const std::int32_t j = run->lp->solution->head[r];
    return run->lower[j] - run->upper[j] > dspx_phase_tol(run);
}

// Whether candidate (u, v, s) beats the best one (bu, bv, bs): a much
// better relative size first, then at a like relative size a much better
// size, then at a like size the longer step.
bool better_candidate(double u, double v, double s, double bu, double bv, double bs) {
    if (v > 2.0 * bv) return true;
    if (v < 0.99 * bv || v > 2.0 * bv) return false;
    if (u > 2.0 * bu) return true;
    return u >= 0.99 * bu && u <= 2.0 * bu && s > bs;
}

}  // namespace

int dspx_pivot_with_retry(dspx_run* run, std::int32_t r0) {
    std::int32_t best = -1;
    double bu = -1.0, bv = -1.0, bs = -1e75;
    std::int32_t nrejected = 0;
    std::int32_t tried = 0;
    const std::int64_t shift_limit = run->shift_limit;
    const bool marked_before = run->rejected_count > 0;
    // The rows come from the pricing, which skips marked rows; during a
    // replay, from the list of this search's rejections in order.
    std::int32_t nreplay = -1, replayed = 0;
    auto next_row = [&]() -> std::int32_t {
        if (nreplay >= 0) return replayed < nreplay ? run->rejected[replayed++] : -1;
        const std::int32_t r = dspx_select_leaving(run);
        if (r >= 0 || !dspx_replay_due(run, marked_before, nrejected)) return r;
        // Every row was refused and the shift limit may be to blame: once
        // per search the rows are freed and tried again without it.
        for (std::int32_t k = 0; k < nrejected; ++k) run->row_marks[run->rejected[k]] = 0;
        run->rejected_count -= nrejected;
        run->shift_limit = kDspxShiftUnlimited;
        nreplay = nrejected;
        nrejected = 0;
        return nreplay > 0 ? run->rejected[replayed++] : -1;
    };
    for (std::int32_t r = r0; r >= 0; r = next_row()) {
        ++tried;
        if (bounds_cross(run, r)) {
            clk_charge(clk_current(run->env), 3 * static_cast<std::uint64_t>(tried));
            run->shift_limit = shift_limit;
            run->infeasible_pos = r;
            return kDspxInfeasible;
        }
        double u = 0.0, v = 0.0, s = -1e75;
        bool entered = false;
        if (dspx_leaving_infeas(run, r) > run->min_infeas) {
            const std::int64_t before = run->iterations;
            const int rc = dspx_pivot_on(run, r);
            if (run->iterations > before) {
                clk_charge(clk_current(run->env), 3 * static_cast<std::uint64_t>(tried));
                run->shift_limit = shift_limit;
                return rc;
            }
            if (rc == kDspxInfeasible) {
                run->shift_limit = shift_limit;
                return verify_infeasible(run, r);
            }
            if (rc != kDspxRefactor) {
                run->shift_limit = shift_limit;
                return rc;
            }
            u = run->cand_size;
            v = run->cand_ratio_v;
            s = run->cand_step;
            entered = true;
        }
        run->row_marks[r] = kMarkRejected;
        ++run->rejected_count;
        run->rejected[nrejected++] = r;
        if (!entered) continue;
        if (best < 0) {
            best = r;
            bu = u, bv = v, bs = s;
        } else {
            if (better_candidate(u, v, s, bu, bv, bs)) {
                best = r;
                bu = u, bv = v, bs = s;
            }
            // Each further refusal makes the search less demanding, down to
            // the run's floor.
            if (run->pivot_tol > run->pivot_floor) run->pivot_tol = std::max(run->pivot_floor, 0.5 * run->pivot_tol);
        }
        if (run->pivot_tol <= bu && run->pivot_tol <= bv) break;
    }
    clk_charge(clk_current(run->env), 3 * static_cast<std::uint64_t>(tried));
    run->shift_limit = shift_limit;
    // No pivot made: the factorizations to come pivot more carefully, and
    // the next may come now.
    raise_markowitz(run);
    const double tol = dspx_phase_tol(run);
    if (refactor_decision(run) || (best < 0 && tol < run->min_infeas)) {
        if (run->since_factor > 0) {
            if (int rc = dspx_refresh(run); rc != 0) return rc;
        }
        run->min_infeas = 0.0;
        return kDspxReselect;
    }
    // In phase 2 the costs may have lost dual feasibility on the way: they
    // are shifted back once per iteration.
    if (run->phase == 2 && run->last_dual_check < run->iterations) {
        run->last_dual_check = run->iterations;
        if (!dspx_dual_clean(run) && dspx_may_shift(run)) dspx_fix_dual_infeasibilities(run);
    }
    const std::int32_t r = best >= 0 ? best : r0;
    const int rc = dspx_pivot_on(run, r, true);
    if (nrejected > 0) run->pivot_tol = std::max(run->pivot_floor, bv < 1e-9 ? 1e-9 : (bv > 1e-7 ? 1e-7 : bv));
    if (rc == kDspxInfeasible) return verify_infeasible(run, r);
    return rc;
}

namespace {

// The leaving row when the pricing offers none: rejected rows are freed
// and the values refreshed when updates are pending; a row the fresh values
// show infeasible is taken, and in phase 2 the residual of those values
// widens the feasibility tolerance when the same miss keeps coming back.
// -1 when there is no row (the basis is optimal for the phase), or a
// negated error code below kDspxReselect.
std::int32_t select_after_none(dspx_run* run, int* err) {
    *err = 0;
    const bool rejected = run->rejected_count > 0;
    if (rejected) dspx_clear_rejections(run);
    // A trusted run concludes phase 2 on its updated values.
    if ((run->since_factor == 0 || (run->phase == 2 && dspx_trusted(run))) && !rejected) return -1;
    if (int rc = dspx_adjust_dual_tolerance(run); rc != 0) {
        *err = rc;
        return -1;
    }
    if (run->since_factor > 0) {
        if (int rc = dspx_refresh(run); rc != 0) {
            *err = rc;
            return -1;
        }
    }
    const std::int32_t r = dspx_select_leaving(run);
    if (r >= 0 && run->phase == 2) measure_with_ladder(run, &run->set.feas_tol, &run->select_adjustments);
    // The wider tolerance may leave nothing to pivot on.
    if (r >= 0 && dspx_leaving_infeas(run, r) <= dspx_phase_tol(run)) return dspx_select_leaving(run);
    return r;
}

}  // namespace

int dspx_iterate(dspx_run* run) {
    // A retry that changed the state asks for a new row; a few rounds at
    // most, then the loop refactorizes.
    for (int round = 0; round < 4; ++round) {
        std::int32_t r = dspx_select_leaving(run);
        if (r < 0) {
            int err = 0;
            r = select_after_none(run, &err);
            if (err != 0) return err;
            if (r < 0) return kDspxOptimal;
        }
        const int rc = dspx_pivot_with_retry(run, r);
        if (rc != kDspxReselect) return rc;
    }
    return kDspxRefactor;
}

}  // namespace zelmo
