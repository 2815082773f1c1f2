// The primal simplex driver: from the slack basis, a composite phase 1
// minimises the sum of infeasibilities with the long-step ratio test, then
// phase 2 minimises the objective with the Harris test and bound shifting.
// Pricing is partial, Dantzig, devex or steepest edge, reached through the
// pricing dispatch: the run keeps the reduced costs (partial pricing only
// the duals) and tells the record in use which ones each step changed, so
// that the record chooses from its kept candidates instead of scanning
// every column. The automatic mode starts with partial pricing and may
// move to devex or steepest edge on the measured work. The reduced costs
// are computed from the duals after each factorization and otherwise
// updated from the pivot row (a pivot) or from the change of the position
// costs (phase 1 costs that follow the infeasibilities), both over the
// row-wise matrix of the nonbasic columns. When no entering variable is
// left the shifted bounds are restored; a basis that is then infeasible
// goes back to the loop (the cleanup), else the run is optimal. A start
// from values begins with the columns inside their bounds superbasic;
// those the pricing leaves there are pushed off at the optimum and the
// loop goes on.
#include "simplex/primal/primal_driver.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "lu/lu.hpp"
#include "lu/lu_factor.hpp"
#include "problem/modify.hpp"
#include "simplex/basis_change.hpp"
#include "simplex/basis_ring.hpp"
#include "simplex/advanced/adv_basis.hpp"
#include "simplex/basis_solves.hpp"
#include "simplex/primal/primal_log.hpp"
#include "simplex/primal/primal_partial_pricing.hpp"
#include "simplex/primal/primal_pricing_choice.hpp"
#include "simplex/primal/primal_run.hpp"
#include "simplex/primal/primal_superbasics.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/clock.hpp"
#include "runtime/limits.hpp"
#include "runtime/random.hpp"
#include "env/channel.hpp"
#include "env/env.hpp"
#include "simplex/pricing/ratio_test.hpp"
#include "simplex/spx_basis_file.hpp"
#include "simplex/spx_kernels.hpp"
#include "simplex/start_basis.hpp"
#include "simplex/unscaled_check.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr int kParamEpOpt = 1014;
constexpr int kParamEpRhs = 1016;
constexpr int kParamItLim = 1020;
constexpr int kParamSimDisplay = 1019;
constexpr int kParamObjLLim = 1025;
constexpr int kParamObjULim = 1026;
constexpr int kParamTiLim = 1039;
constexpr int kParamDetTiLim = 1127;
constexpr int kParamPerInd = 1027;
constexpr int kParamPerLim = 1028;
constexpr int kParamEpPer = 1015;
// Hidden: every so many iterations the basis goes to a file beside the problem.
constexpr int kParamBasisFileEvery = 1004;
constexpr int kWeightsNone = 0;
// The optimality tolerance of the last pivots after the first optimum.
constexpr double kPolishTol = 1e-9;  // Dantzig: the largest reduced cost

// What the pricing records read as the reduced cost of column j: signed so
// that a negative value improves (negated at the upper bound, minus its
// size for a free or superbasic column that may move the improving way),
// and 0 for a column that cannot enter (basic, fixed, left out for now,
// or a superbasic against the bound it would move to).
inline double price_value(const primal_run* r, std::int32_t j) {
    const spx_basis_state& b = r->b;
    const std::int32_t s = b.status[j];
    if (s == kBasic || b.lo[j] == b.up[j]) return 0.0;
    if (j < r->partial.n && (r->partial.flags[j] == kColExcluded || r->partial.flags[j] == kColFixedOut)) return 0.0;
    const double d = r->d[j];
    if (s == kAtUpper) return -d;
    if (s == kFreeSuper) return (d < 0.0 && b.up[j] > b.x[j]) || (d > 0.0 && b.lo[j] < b.x[j]) ? -std::fabs(d) : 0.0;
    return d;
}

// The pricing record in use learns the columns of the changed list.
void tell_changed(zlmenv* env, zlmlp* lp, primal_run* r) {
    if (r->nchanged > 0) pspx_pricing_tell(env, lp->pspx, lp, r->nchanged, r->changed);
    r->nchanged = 0;
}

// Column j's new reduced cost goes to the pricing record with the rest of
// the step's changes; j is a pricing column.
void note_changed_column(primal_run* r, std::int32_t j) {
    r->dsel[j] = price_value(r, j);
    r->changed[r->nchanged++] = j;
}

// As note_changed_column for any j (the artificial unit columns never
// price).
void note_changed(const zlmlp* lp, primal_run* r, std::int32_t j) {
    if (j < 0 || j >= lp->data->ncols_slk) return;
    note_changed_column(r, j);
}

// Every column's value for pricing from its reduced cost, status and
// bounds; the pricing record keys everything afresh at its next choice.
void rekey_all(zlmlp* lp, primal_run* r) {
    const std::int32_t n = lp->data->ncols_cur;
    for (std::int32_t j = 0; j < n; ++j) r->dsel[j] = price_value(r, j);
    r->nchanged = 0;
    spxk::charge(clk_current(r->b.env), 2 * static_cast<std::uint64_t>(n));
    pspx_pricing_reset(lp->pspx);
}

// Reduced costs of the nonbasic variables from the duals the run holds.
int price_from_duals(zlmlp* lp, primal_run* r) {
    detclock* clk = clk_current(r->b.env);
    const std::int32_t n = lp->data->ncols_cur;
    std::uint64_t work = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        if (r->b.status[j] == kBasic) {
            r->d[j] = 0.0;
            continue;
        }
        spx_svec col;
        spx_get_column(lp, j, &col);
        double s = r->phase == 1 ? 0.0 : r->c[j];
        for (std::int32_t k = 0; k < col.count; ++k) s -= r->y[col.ind[k]] * col.val[k];
        r->d[j] = s;
        work += static_cast<std::uint64_t>(col.count);
    }
    for (std::int32_t p = 0; p < r->b.m; ++p) r->cd[p] = r->cB[p];
    spxk::charge(clk, 2 * work + static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(r->b.m));
    if (r->weights == kPricingUsesPartial) pspx_partial_set_costs(lp, partial_view_of(r), clk);
    rekey_all(lp, r);
    return 0;
}

// Duals from the position costs, reduced costs of the nonbasic variables.
int price(zlmlp* lp, primal_run* r) {
    if (int rc = spx_solve_btran(lp, r->y, r->cB, clk_current(r->b.env)); rc != 0) return rc;
    return price_from_duals(lp, r);
}

// Duals through an ill-conditioned basis can be far off while B'y = cB
// holds to rounding: a row of 1e-12 entries with a dual of 1e14 left
// another row's dual at -0.02 where it is 0.06, and a basis 2% above the
// optimum passed the test on its reduced costs. Before an optimum is
// claimed the duals are refined against their residual; when that moves
// them, every reduced cost is taken again from the refined duals and
// *moved is set. A run whose duals hold to rounding pays for one pass
// over the basic columns and is not charged (its path and ticks stay).
int refine_duals_at_optimum(zlmenv* env, zlmlp* lp, primal_run* r, bool* moved) {
    *moved = false;
    const std::int32_t m = r->b.m;
    if (m <= 0) return 0;
    double* work = mem_env_alloc_array<double>(env, 3 * static_cast<std::int64_t>(m));
    if (work == nullptr) return ZLMERR_NO_MEMORY;
    double* before = work + 2 * static_cast<std::int64_t>(m);
    std::memcpy(before, r->y, sizeof(double) * static_cast<std::size_t>(m));
    int rc = spx_refine_final_duals(lp, r->head, r->y, r->cB, work, clk_current(env));
    if (rc == 0) *moved = std::memcmp(before, r->y, sizeof(double) * static_cast<std::size_t>(m)) != 0;
    mem_free_env(env, &work);
    if (rc == 0 && *moved) rc = price_from_duals(lp, r);
    return rc;
}

// The reduced costs follow a change of the position costs from cd to cB:
// the duals move by delta B^-1, each nonbasic reduced cost by minus that
// row vector times its column.
int reprice_changed_costs(zlmenv* env, zlmlp* lp, primal_run* r) {
    detclock* clk = clk_current(r->b.env);
    spx_svec& dv = r->delta;
    dv.count = 0;
    auto take = [r, &dv](std::int32_t p) {
        if (r->cB[p] == r->cd[p]) return;
        dv.ind[dv.count] = p;
        dv.val[dv.count++] = r->cB[p] - r->cd[p];
        r->cd[p] = r->cB[p];
    };
    // An incremental classification changed costs only at its listed
    // positions, in position order; otherwise any position may have moved.
    const std::int32_t scanned = r->cls_incremental ? r->ndirty : r->b.m;
    if (r->cls_incremental) {
        for (std::int32_t k = 0; k < r->ndirty; ++k) take(r->cls_dirty[k]);
    } else {
        for (std::int32_t p = 0; p < r->b.m; ++p) take(p);
    }
    spxk::charge(clk, static_cast<std::uint64_t>(scanned) + 2 * static_cast<std::uint64_t>(dv.count));
    if (dv.count == 0) return 0;
    if (int rc = spx_solve_btran_sparse(lp, &dv, clk); rc != 0) return rc;
    pspx_partial_dual_step(lp, r->y, &dv, 1.0, clk);
    if (r->weights == kPricingUsesPartial) return 0;
    if (int rc = spx_pivrow_sync(env, lp, &r->prows, r->b.iterations); rc != 0) return rc;
    std::int32_t count = 0;
    spx_pivrow_compute(lp, &r->prows, &dv, r->acc, r->list, &count, clk);
    r->nchanged = 0;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t j = r->list[k];
        r->d[j] -= r->acc[j];
        r->acc[j] = 0.0;
        note_changed(lp, r, j);
    }
    spxk::charge(clk, 2 * static_cast<std::uint64_t>(count));
    tell_changed(env, lp, r);
    return 0;
}

// The entering variable through the pricing dispatch, with its exact
// reduced cost and its direction; -1 when none prices out. A column the
// bounds do not let move the improving way is left out for this iteration
// and the choice repeats.
std::int32_t choose_entering(zlmenv* env, zlmlp* lp, primal_run* r, double tol, int* dir) {
    primal_simplex_state* s = lp->pspx;
    s->phase = r->phase;
    const spx_basis_state& b = r->b;
    detclock* clk = clk_current(env);
    for (std::int32_t tries = 0; tries <= r->partial.n; ++tries) {
        std::int32_t q = -1;
        if (pspx_select_entering(env, s, lp, &q) == 0 || q < 0) return -1;
        spx_svec col;
        spx_get_column(lp, q, &col);
        double v = r->phase == 1 ? 0.0 : r->c[q];
        for (std::int32_t k = 0; k < col.count; ++k) v -= r->y[col.ind[k]] * col.val[k];
        spxk::charge(clk, 2 * static_cast<std::uint64_t>(col.count) + 4);
        r->d[q] = v;
        const std::int32_t st = b.status[q];
        if (v < -tol && (st == kAtLower || st == kFreeSuper) && b.up[q] > b.x[q]) {
            *dir = kDirIncrease;
        } else if (v > tol && (st == kAtUpper || st == kFreeSuper) && b.lo[q] < b.x[q]) {
            *dir = kDirDecrease;
        } else {
            pspx_partial_exclude(&r->partial, q, b.iterations + 1);
            note_changed(lp, r, q);
            tell_changed(env, lp, r);
            continue;
        }
        r->dsel[q] = price_value(r, q);
        return q;
    }
    return -1;
}

// Whether some nonbasic column prices out by the test choose_entering
// makes, read from the reduced costs alone: no weight is needed to know
// that the basis is optimal, only to choose among the columns that enter.
bool some_column_enters(const primal_run* r, std::int32_t n, double tol) {
    const spx_basis_state& b = r->b;
    bool found = false;
    std::int32_t j = 0;
    for (; j < n && !found; ++j) {
        if (price_value(r, j) == 0.0) continue;
        const double v = r->d[j];
        const std::int32_t st = b.status[j];
        found = (v < -tol && (st == kAtLower || st == kFreeSuper) && b.up[j] > b.x[j]) ||
                (v > tol && (st == kAtUpper || st == kFreeSuper) && b.lo[j] < b.x[j]);
    }
    spxk::charge(clk_current(b.env), 2 * static_cast<std::uint64_t>(j));
    return found;
}

bool any_superbasic(const primal_run* r, std::int32_t n) {
    std::int32_t j = 0;
    while (j < n && !spx_is_primal_superbasic(&r->b, j)) ++j;
    spxk::charge(clk_current(r->b.env), static_cast<std::uint64_t>(j) + 1);
    return j < n;
}

// The exact steepest-edge weights a run under the exact rule owes from
// its start: those stored with the start basis when they fit, else one
// solve per nonbasic column. The record's quotients follow the new weights.
int settle_owed_weights(zlmenv* env, zlmlp* lp, primal_run* r) {
    int rc = 0;
    if (!pspx_stored_weights(env, lp, r, &rc) && rc == 0) rc = pspx_exact_weights(lp, r);
    if (rc == 0 && lp->pspx->steep != nullptr) pnorms_mark_stale(lp->pspx->steep);
    return rc;
}

// The pivot row at position pos (rho^T A with rho = e_pos^T B^-1) updates
// the reduced costs before entering q replaces f there, and the pricing
// record in use updates its weights from it. The leaving variable's
// reduced cost takes its nonbasic cost in place of the position cost it
// had while basic. The duals take the step that zeroes q's reduced cost;
// partial pricing needs nothing else. On a sampled iteration the work of
// the solves and the row goes to the pricing statistics.
int update_from_pivot_row(zlmenv* env, zlmlp* lp, primal_run* r, std::int32_t pos, std::int32_t q, std::int32_t f,
                          bool sample) {
    spx_basis_state& b = r->b;
    detclock* clk = clk_current(b.env);
    const std::int32_t total = lp->data->ncols_slk;
    // A refill of the row-wise matrix is not the work of this row.
    if (r->weights != kPricingUsesPartial) {
        if (int rc = spx_pivrow_sync(env, lp, &r->prows, b.iterations); rc != 0) return rc;
    }
    std::uint64_t t0 = clk_count(clk);
    if (int rc = spx_solve_btran_unit(lp, pos, &r->rho, clk); rc != 0) return rc;
    std::uint64_t t1 = clk_count(clk);
    const double alpha_rq = b.column.val[pos];
    const double theta = r->d[q] / alpha_rq;
    pspx_partial_dual_step(lp, r->y, &r->rho, theta, clk);
    r->nchanged = 0;
    const double nb_f = r->phase == 1 ? 0.0 : r->c[f];
    const double nb_q = r->phase == 1 ? 0.0 : r->c[q];
    if (r->weights == kPricingUsesPartial) {
        r->d[f] = -theta + (nb_f - r->cd[pos]);
        r->d[q] = 0.0;
        r->cd[pos] = nb_q;
        return 0;
    }
    std::int32_t count = 0;
    spx_pivrow_compute(lp, &r->prows, &r->rho, r->acc, r->list, &count, clk);
    const std::uint64_t t2 = clk_count(clk);
    // The row's entries of the pricing columns stay in acc, signed as the
    // records take them (minus the row, plus at the upper bound), until the
    // records have read them; the rest are taken off at once.
    // (note_changed_column by hand, the list's length in a local: a store
    // into the list could otherwise be taken to move it.)
    {
        double* acc = r->acc;
        double* d = r->d;
        double* dsel = r->dsel;
        const std::int32_t* list = r->list;
        std::int32_t* changed = r->changed;
        const std::int32_t* status = b.status;
        std::int32_t n = 0;
        for (std::int32_t k = 0; k < count; ++k) {
            const std::int32_t j = list[k];
            const double a = acc[j];
            if (j == q || j >= total) {
                acc[j] = 0.0;
                if (j != q) d[j] -= theta * a;
                continue;
            }
            d[j] -= theta * a;
            dsel[j] = price_value(r, j);
            changed[n++] = j;
            acc[j] = status[j] == kAtUpper ? a : -a;
        }
        r->nchanged = n;
    }
    spxk::charge(clk, 5 * static_cast<std::uint64_t>(count));
    const std::int32_t row_count = count;
    r->d[f] = -theta + (nb_f - r->cd[pos]);
    r->d[q] = 0.0;
    r->cd[pos] = nb_q;
    spx_hvec row{total, 0, r->nchanged, r->changed, r->acc};
    spx_hvec* row_p = &row;
    const int rc = pspx_pricing_after_pivot(env, lp->pspx, lp, pos, f, q, &b.column, nullptr, &row_p);
    // The steepest-edge update zeroes the row's entries as it reads them.
    if (rc != 0 || lp->pspx->steep == nullptr)
        for (std::int32_t k = 0; k < r->nchanged; ++k) r->acc[r->changed[k]] = 0.0;
    spxk::charge(clk, static_cast<std::uint64_t>(r->nchanged));
    if (rc != 0) return rc;
    const std::uint64_t t3 = clk_count(clk);
    if (sample && lp->pspx != nullptr) {
        // Devex does not make the second solve: its cost is taken as that of the first.
        const bool steep = r->weights == kPricingUsesSteep;
        spx_stat_add_pair(lp->pspx, static_cast<std::int64_t>(t2 - t1), row_count);
        spx_stat_add_pair_b(lp->pspx, static_cast<std::int64_t>(t1 - t0),
                            static_cast<std::int64_t>(steep ? t3 - t2 : t1 - t0));
    }
    return 0;
}

double objective_of(const lp_data* d, const primal_run* r) {
    long double s = 0.0L;
    const spx_basis_state& b = r->b;
    for (std::int32_t j = 0; j < d->ncols; ++j)
        if (b.status[j] != kBasic) s += static_cast<long double>(d->obj[j]) * b.x[j];
    for (std::int32_t p = 0; p < b.m; ++p)
        if (b.head[p] < d->ncols) s += static_cast<long double>(d->obj[b.head[p]]) * b.xb[p];
    return static_cast<double>(s) + d->objoffset;
}

// The minimising objective of the working problem (no offset), the fixed
// columns taken out counted at their values.
double working_objective(const primal_run* r) {
    const spx_basis_state& b = r->b;
    double s = 0.0;
    for (std::int32_t j = 0; j < b.n; ++j)
        if (b.status[j] != kBasic && r->c[j] != 0.0) s += r->c[j] * b.x[j];
    for (std::int32_t p = 0; p < b.m; ++p) s += r->c[b.head[p]] * b.xb[p];
    return s + r->fixed_cost;
}

// Puts back the bounds that shifting moved; nonbasic values follow.
bool restore_bounds(primal_run* r, std::int32_t n) {
    bool changed = false;
    spx_basis_state& b = r->b;
    for (std::int32_t j = 0; j < n; ++j) {
        if (b.lo[j] != r->olo[j] || b.up[j] != r->oup[j]) {
            b.lo[j] = r->olo[j];
            b.up[j] = r->oup[j];
            if (b.status[j] == kFreeSuper && spx_is_primal_superbasic(&b, j)) {
                // A superbasic stays where it is unless the true bounds exclude it.
                if (b.x[j] < b.lo[j]) b.status[j] = kAtLower;
                else if (b.x[j] > b.up[j]) b.status[j] = kAtUpper;
                else {
                    changed = true;
                    continue;
                }
            }
            if (b.status[j] != kBasic) b.x[j] = spx_nonbasic_value(&b, j);
            changed = true;
        }
    }
    return changed;
}

// The working tolerances live on the primal state, where the residual
// checks and the ladders move them: the feasibility tolerance decides the
// phase, the second one is what the phase-1 tolerance returns to, and the
// phase-1 tolerance sorts the positions and drives the ratio tests.
void load_tolerances(zlmenv* env, zlmlp* lp, double opt_tol) {
    primal_simplex_state* s = lp->pspx;
    const double eprhs = param_dbl(env, kParamEpRhs);
    s->feas_tol = s->feas_tol2 = s->feas_tol_p1 = eprhs;
    s->opt_tol = s->opt_tol_p1 = opt_tol;
    s->residual_adjusted = 0;
}

void use_ratio_tolerance(primal_run* r, primal_ratio_view* view, double tol) {
    r->rw->tol = tol;
    view->feas_tol = tol;
}

// From the third re-check on, a check that found nothing to widen steps
// the tolerance up one rung instead, so that repeated checks end.
void recheck_tolerance(std::int32_t* count, double before, double* tol) {
    if (++*count > 2 && *tol <= before + 1e-10) {
        *tol = before;
        spx_raise_tolerance(tol);
    }
}

// Times a run prices its refused columns again at an optimum: each time
// that leads to a step, so that the bound only stops a run that keeps
// coming back to the same refusals.
constexpr std::int32_t kMaxReleases = 64;

// Optima whose refined duals may price columns in before the run settles.
constexpr std::int32_t kMaxDualRefines = 16;

bool is_limit_status(int t) {
    return t == ZLM_STAT_ABORT_USER || t == ZLM_STAT_ABORT_TIME_LIM || t == ZLM_STAT_ABORT_DETTIME_LIM ||
           t == ZLM_STAT_ABORT_IT_LIM;
}

// The push loop on the run's arrays; the positions must carry their
// phase-2 bounds and costs (the run is optimal when it pushes).
int push_superbasics(zlmenv* env, zlmlp* lp, primal_run* r, primal_ratio_view* view, double threshold,
                     primal_push_result* res) {
    const lp_data* d = lp->data;
    primal_push_view pv{};
    pv.b = &r->b;
    pv.c = r->c;
    pv.cB = r->cB;
    pv.rw = r->rw;
    pv.view = view;
    pv.n_mat = d->ncols_rng;
    pv.display = param_int(env, kParamSimDisplay);
    pv.sense = d->objsense >= 0 ? 1.0 : -1.0;
    pv.offset = d->objoffset + pv.sense * r->fixed_cost;
    pv.log_from = r->log_from;
    return spx_push_primal_superbasics(env, lp, &pv, threshold, res);
}

constexpr double kUnscaledPivotFloor = 1e-11;

// The ratio workspace and the view the ratio tests read, over the run's
// basis, per-position bounds and costs.
void open_ratio_view(zlmenv* env, zlmlp* lp, primal_run* r, double feas_tol, primal_ratio_view* view) {
    spx_basis_state& b = r->b;
    spx_ratio_work_init(r->rw, lp->data->ncols, r->counts, feas_tol);
    view->m = b.m;
    view->head = b.head;
    view->xb = b.xb;
    view->lb = r->lbB;
    view->ub = r->ubB;
    view->cb = r->cB;
    view->wlb = b.lo;
    view->wub = b.up;
    view->n_mat = lp->data->ncols_rng;
    view->n_struct = lp->data->ncols;
    view->feas_tol = feas_tol;
    view->eprhs = feas_tol;
    view->shift_allowed = 1;
    view->shift_count = &r->shift_count;
    view->shift_limit = 1000000;
    view->clock = clk_current(env);
    // Unscaled, a column's entries keep the spread of the rows they meet
    // (1e-12 .. 1e4): a pivot of 1.8e-9 beside a largest of 6.4e-4 is a real
    // one, and refusing it left phase 1 at a sum of 0.07 on a model with
    // points. The first phase's floor on its own size drops to what
    // rounding leaves, the floor relative to the column's largest stays.
    // A search's node relaxations keep the floor of 1e-8 (and the search
    // its ticks).
    view->pivot_floor = lp_is_scaled(lp) || lp->node_link != nullptr ? 0.0 : kUnscaledPivotFloor;
}

// Phase-1 steps that only take back the phase-2 exchange before them: in
// a row, before the run perturbs its bounds, and in all, allowed in one run.
constexpr std::int32_t kReversalsToPerturb = 10;
constexpr std::int32_t kMaxReversals = 2000;

int run_loop(zlmenv* env, zlmlp* lp, primal_run* r, std::int32_t pricing, double opt_tol, primal_outcome* out) {
    spx_basis_state& b = r->b;
    const double feas_tol = param_dbl(env, kParamEpRhs);
    if (opt_tol <= 0.0) opt_tol = param_dbl(env, kParamEpOpt);
    load_tolerances(env, lp, opt_tol);
    primal_simplex_state* st = lp->pspx;
    const std::int64_t itlim = param_long(env, kParamItLim);
    r->weights = pricing == 4 ? kWeightsNone : pricing == 2 || pricing == 3 ? kPricingUsesSteep
                                             : pricing == 1                 ? kPricingUsesDevex
                                                                            : kPricingUsesPartial;
    r->steep_from = r->weights == kPricingUsesSteep ? 0 : -1;
    primal_ratio_view view{};
    open_ratio_view(env, lp, r, feas_tol, &view);
    const int display = param_int(env, kParamSimDisplay);
    const double time_limit = param_dbl(env, kParamTiLim);
    const double det_limit = param_dbl(env, kParamDetTiLim);
    const double obj_limit = lp->data->objsense >= 0 ? param_dbl(env, kParamObjLLim) : -param_dbl(env, kParamObjULim);
    const double sense = lp->data->objsense >= 0 ? 1.0 : -1.0;
    const double start = r->call_start;
    const std::uint64_t ticks0 = r->call_ticks;
    std::int64_t logged_factors = -1;
    std::int32_t logged_phase = 0;
    if (int rc = spx_refactor(&b); rc != 0) return rc;
    // The run's flags keep fixed and refused columns out of every rule;
    // the rule's record prices with the run's weights.
    if (int rc = pspx_partial_open(env, lp, &r->partial, b.lo, b.up, r->weights == kPricingUsesPartial); rc != 0)
        return rc;
    if (r->weights != kPricingUsesPartial) {
        if (int rc = pspx_open_pricing_record(env, lp, r->weights, r->w); rc != 0) return rc;
    }
    // Exact steepest-edge weights to start from (the quick start keeps the
    // reference weights of 1), computed once a column is known to enter: a
    // start that is optimal already (a re-solve from the basis it left, a
    // cut row taken out again) would pay one solve per column for weights
    // it never reads. The first step is taken with the same weights either
    // way, so the path does not change.
    r->weights_owed = pricing == 2;
    std::int32_t restores = 0;
    bool polished = false;
    std::int64_t since_refactor = 0;
    bool fresh = true;  // reduced costs to be computed from the duals
    primal_progress pm{kBoundInf, 0, 0, pspx_stall_limit_for(env, b.m)};
    pm.idle_limit = std::max(pm.stall_limit, pspx_default_stall_limit(b.m));
    r->magnitude = param_dbl(env, kParamEpPer);
    double objective = 0.0;  // phase 2: the working objective, carried along
    if (param_int(env, kParamPerInd) == 1) pspx_perturb_start(env, lp, r);
    double last_infeas = kBoundInf;
    bool pivoted = false;      // the last pass changed the basis
    bool confirming = false;   // phase 2 priced again on a fresh factor
    bool p1_checked = false;   // phase 1 ran its residual check since the last pivot
    bool unbounded_checked = false;  // a ray was found and is being confirmed
    std::int32_t rechecks = 0;
    double push_tol = 1e-10;   // the shortest push step refused, negated
    bool pushes_done = false;
    bool released_since_pivot = false;  // refused columns priced again at an optimum, no step since
    std::int32_t releases = 0;
    double refused_price = 0.0;  // the largest reduced cost refused again since that release
    // A column the factor pushed straight back out after it entered: the
    // basis with it was singular to the factor, so its step was never
    // taken. It is refused from then on as a small pivot is, never as
    // priced out, and small pivots of steps that pay are no longer taken:
    // on a model left unscaled such a column (entries near 1e-9, its pivot
    // under the singularity tolerance once eliminated) came back after
    // every repair and phase 1 until the singularity limit ended the run
    // in error 1256, where the basis before the step was there to end on.
    std::int32_t undone_col = -1;
    // The last phase-2 exchange (entering, leaving, the iteration after
    // it), for a phase-1 step that only takes it back: through a basis far
    // out of scale the exchange leaves a basic value past its bound by
    // more than the tolerance (3.2e-5 on a row of 1e-12 entries), phase 1
    // restores the basis before it, and phase 2 prices the same column in
    // again, two million times in 20 seconds on a 19-row model, the
    // objective creeping by rounding so that the progress check never saw
    // a stall. Such a round is a stall: kReversalsToPerturb of them in a
    // row start the perturbation as a stall does, and past kMaxReversals
    // the basis is the best the run can reach.
    // Bound flips are taken back so too: an unscaled warm re-solve moved a
    // column to its upper bound in phase 2, out of reach of a basic value
    // by 2.1, and back in phase 1, two million times in 20 seconds, with
    // no exchange and no factorization for the other watches to see (on
    // another, two columns in turn). p2_flips: the columns the last stretch
    // of phase-2 flips moved, kept while only flips follow.
    // A phase-1 flip that takes back the phase-1 flip before it, with the
    // infeasibility no lower, counts so too: a warm re-solve flipped a
    // range column between its bounds at an infeasibility of 67976, nine
    // million times in 20 seconds, under stall windows doubled by each
    // perturbation it had tried. p1_flip: that column, p1_flip_infeas the
    // infeasibility it was flipped at.
    std::int32_t p1_flip = -1;
    double p1_flip_infeas = kBoundInf;
    std::int32_t p2_entered = -1, p2_left = -1;
    constexpr int kFlipsKept = 8;
    std::int32_t p2_flips[kFlipsKept];
    int n_p2_flips = 0, last_flip_phase = 0;
    std::int64_t p2_at = -1;
    std::int32_t reversals = 0, reversals_in_row = 0, last_pivot_phase = 0;
    // Counts a step that takes back the phase-2 step before it; true when
    // the run has taken back too many to go on.
    auto count_reversal = [&](bool taken_back) {
        if (taken_back) {
            ++reversals_in_row;
            return ++reversals > kMaxReversals;
        }
        if (r->phase == 1 || last_pivot_phase == 2) reversals_in_row = 0;
        return false;
    };
    // The bases of the last factorizations: a run that comes back to them
    // for good goes round a cycle no single reversal shows. Phase 2 of a
    // presolved warm re-solve took four steps that left the basis
    // infeasible, phase 1 three that restored it, and the objective
    // stood still, 2.8 million times in 20 seconds. The perturbation
    // starts as on a stall; a cycle that outlives it ends the run on the
    // best basis it reached, without a verdict.
    spx_basis_ring ring;
    bool ring_perturbed = false;
    // A warm re-solve left unscaled went from phase 2 into a basis the
    // factor repaired, through phase 1 back to phase 2 and into the same
    // repair, five iterations a round, until the singularity limit ended
    // the run in error 1256.
    spx_repaired_bases repaired;
    if (lp->spx_work != nullptr) repaired.repairs = lp->spx_work->singular_count;
    std::int64_t refined_at = -1;  // the iteration the duals were last refined at an optimum
    std::int32_t dual_refines = 0;  // refinements that priced a column in
    // The optimality tolerance an optimum is claimed at: the caller's, or
    // the user's when a cleanup asked for less to polish with.
    double settled_opt_tol = std::max(opt_tol, param_dbl(env, kParamEpOpt));
    // The tolerance the caller reads an optimum at. The run may widen its
    // own to the error its duals carry and climb the ladder from there
    // (to 4e-4 on a basis whose duals miss their equations by 2e-4), which
    // ends a cycle but proves nothing at the caller's tolerance: a claim
    // priced beyond this one stands only on duals taken afresh at the
    // final basis, refined, that price no column beyond it, in the working
    // units and in the problem's own. Otherwise the basis is the best the
    // run reached, without a verdict, for the caller to go on from.
    const double claim_tol = settled_opt_tol;
    auto claim_optimum = [&](double priced_at) -> int {
        out->status = ZLM_STAT_OPTIMAL;
        if (priced_at <= claim_tol) return 0;
        if (int rc = price(lp, r); rc != 0) return rc;
        if (lp->probtype != kProbNodeLp) {
            bool moved = false;
            if (int rc = refine_duals_at_optimum(env, lp, r, &moved); rc != 0) return rc;
        }
        if (pspx_prices_beyond(lp, r, lp->data->ncols_cur, claim_tol)) out->status = ZLM_STAT_NUM_BEST;
        return 0;
    };
    const std::int64_t save_every = param_long(env, kParamBasisFileEvery);
    std::int64_t saved_at = 0;
    // The caller's LP callback hears of every iteration, under the
    // environment's lock as the other optimizers call it; a nonzero answer
    // stops the run as the user's abort.
    cb_lp_fn lp_callback = nullptr;
    lim_get_lp_callback(env, &lp_callback, nullptr);
    std::int64_t told_at = b.iterations;
    // The true bounds back after shifting or perturbation (restore_bounds
    // has put them in): the tolerances, the progress record and the basic
    // values follow them.
    auto take_back_shifts = [&]() -> int {
        if (display != 0) {
            if (r->perturbed)
                chan_print(env, env->channel[kChanResults], "Removing perturbation.\n");
            else
                chan_print(env, env->channel[kChanResults], "Removing shift (%lld).\n",
                           static_cast<long long>(r->shift_count));
        }
        // Only shifts were made: the feasibility tolerances come down
        // a rung so that the same shifts are not needed again.
        if (!r->perturbed) {
            spx_lower_tolerance_b(&st->feas_tol2);
            st->feas_tol_p1 = st->feas_tol2;
        } else {
            // The tolerances the perturbation tightened below its
            // magnitude are those of the true bounds again.
            st->feas_tol2 = r->tol_unperturbed[0];
            st->feas_tol_p1 = r->tol_unperturbed[1];
        }
        use_ratio_tolerance(r, &view, st->feas_tol_p1);
        r->perturbed = 0;
        last_infeas = kBoundInf;
        pm.best[0] = pm.best[1] = kBoundInf;  // the true bounds are back
        pm.record[0] = pm.record[1] = kBoundInf;
        pm.record_at = b.iterations;
        ++restores;
        if (restores > 5) view.shift_allowed = 0;
        if (int rc = spx_compute_basic_values(&b); rc != 0) return rc;
        // Nonbasic columns moved with their bounds: their signs and
        // room for pricing are taken again.
        rekey_all(lp, r);
        return 0;
    };
    for (;;) {
        const std::int32_t n = lp->data->ncols_cur;
        if (save_every > 0 && b.iterations > saved_at && b.iterations % save_every == 0) {
            saved_at = b.iterations;
            (void)spx_write_basis_file(env, lp, 'x');
        }
        view.n_all = n;
        if (n != r->prows.n) {
            if (int rc = spx_pivrow_open(env, lp, &r->prows, n); rc != 0) return rc;
        }
        const std::int32_t phase_before = r->phase;
        double infeas = pspx_classify(r, st->feas_tol, st->feas_tol_p1);
        // Feasibility lost by the iterations themselves: the phase-1
        // tolerance comes down a rung so that the basis does not hover at
        // the edge of feasibility.
        if (pivoted && phase_before == 2 && r->phase == 1) {
            spx_lower_tolerance(&st->feas_tol2);
            st->feas_tol_p1 = st->feas_tol2;
            use_ratio_tolerance(r, &view, st->feas_tol_p1);
            infeas = pspx_classify(r, st->feas_tol, st->feas_tol_p1);
        }
        pivoted = false;
        // A phase-1 step must not raise the sum of infeasibilities; where the
        // long step did, the rest of the run stops at the first breakpoint,
        // which cannot. Moved bounds (perturbation, restore) start afresh.
        if (r->phase == 1 && phase_before == 1 && infeas > last_infeas + 1e-6 * (1.0 + last_infeas) &&
            r->rw->long_step != 0) {
            r->rw->long_step = 0;
        }
        last_infeas = infeas;
        if (fresh || r->phase != phase_before) {
            if (int rc = price(lp, r); rc != 0) return rc;
            if (r->phase == 2) objective = working_objective(r);
            fresh = false;
            if (r->weights == kPricingUsesPartial) {
                pspx_partial_release(&r->partial, b.iterations, clk_current(env));
                // The automatic choice ends once a switch failed for memory
                // and fixed a cheaper rule (the mode no longer 0).
                if (pricing == 0 && st->pricing_mode == 0) {
                    if (int rc = pspx_maybe_leave_partial_pricing(env, lp, r); rc != 0) return rc;
                }
            }
        } else if (int rc = reprice_changed_costs(env, lp, r); rc != 0) {
            return rc;
        }
        // Columns refused a while ago price again once their time is up.
        if (r->weights != kPricingUsesPartial && r->partial.count > 0) {
            r->nchanged = pspx_partial_release(&r->partial, b.iterations, clk_current(env), r->changed);
            const std::int32_t released = r->nchanged;
            r->nchanged = 0;
            for (std::int32_t k = 0; k < released; ++k) note_changed(lp, r, r->changed[k]);
            tell_changed(env, lp, r);
        }
        const std::int64_t starts = r->perturb_starts;
        pspx_progress_check(env, lp, r, &pm, &view, r->phase == 1 ? infeas : objective);
        // Stalled under the perturbation through every adjustment of the
        // tolerances: the basis is the best the run can reach, no verdict.
        if (pm.exhausted) {
            out->status = ZLM_STAT_NUM_BEST;
            return 0;
        }
        // The perturbation started as a stall starts it.
        auto perturb_as_on_stall = [&]() {
            pm.record[0] = pm.record[1] = kBoundInf;
            pm.record_at = b.iterations;
            pspx_perturb_start(env, lp, r);
            pm.best[0] = pm.best[1] = kBoundInf;
            pm.reference = r->phase == 1 ? infeas : objective;
            pm.since = b.iterations;
        };
        if (reversals_in_row >= kReversalsToPerturb && !r->perturbed) {
            reversals_in_row = 0;
            perturb_as_on_stall();
        }
        if (ring.cycles(b.factor_count, b.iterations, b.head, b.m)) {
            if (r->perturbed || ring_perturbed) {
                out->status = ZLM_STAT_NUM_BEST;
                return 0;
            }
            ring_perturbed = true;
            ring.clear();
            perturb_as_on_stall();
        }
        if (lp->spx_work != nullptr && repaired.returns_to(lp->spx_work->singular_count, b.head, b.m)) {
            out->status = ZLM_STAT_NUM_BEST;
            return 0;
        }
        use_ratio_tolerance(r, &view, st->feas_tol_p1);
        if (r->perturb_starts != starts) last_infeas = kBoundInf;
        int dir = 0;
        const double price_tol = r->phase == 1 ? st->opt_tol_p1 : st->opt_tol;
        if (r->weights_owed && some_column_enters(r, n, price_tol)) {
            r->weights_owed = false;
            if (int rc = settle_owed_weights(env, lp, r); rc != 0) return rc;
        }
        std::int32_t q = choose_entering(env, lp, r, price_tol, &dir);
        // The scan reads the kept reduced costs, the choice recomputes the
        // chosen one: should they disagree, the weights still come before
        // the first step.
        if (r->weights_owed && q >= 0) {
            r->weights_owed = false;
            if (int rc = settle_owed_weights(env, lp, r); rc != 0) return rc;
            q = choose_entering(env, lp, r, price_tol, &dir);
        }
        // A column left after the fresh factor: the optimality tolerance is
        // widened to the error the duals carry.
        if (confirming && q >= 0 && r->phase == 2) {
            const double before = st->opt_tol;
            pspx_widen_from_dual_residual(lp, r, &st->opt_tol);
            recheck_tolerance(&rechecks, before, &st->opt_tol);
        }
        confirming = false;
        if (q < 0) {
            if (since_refactor > 0) {
                // Confirm on fresh values before stopping.
                since_refactor = 0;
                pspx_partial_release(&r->partial, -1, clk_current(env));
                if (int rc = spx_refactor(&b); rc != 0) return rc;
                fresh = true;
                confirming = true;
                continue;
            }
            if ((r->shift_count > 0 || r->perturbed) && restores < 20 && restore_bounds(r, n)) {
                if (int rc = take_back_shifts(); rc != 0) return rc;
                continue;
            }
            // Reduced costs of the wrong sign within the tolerance still move
            // the objective by their size times the column's step: once
            // optimal, a few more pivots at a tight tolerance take them out.
            // Phase 1 with no column: the infeasibility may be the error the
            // basic values carry. Widen the feasibility tolerance to it; when
            // that is not enough, sort the positions once more with a tighter
            // phase-1 tolerance (or, at its floor, a wider feasibility one).
            if (r->phase == 1 && !p1_checked) {
                p1_checked = true;
                if (int rc = spx_compute_basic_values(&b); rc != 0) return rc;
                pspx_widen_from_primal_residual(lp, r, &st->feas_tol);
                if (pspx_classify(r, st->feas_tol, st->feas_tol_p1) == 0.0) {
                    fresh = true;
                    continue;
                }
                if (st->feas_tol_p1 > 1e-13) spx_lower_tolerance(&st->feas_tol_p1);
                else spx_raise_tolerance(&st->feas_tol);
                use_ratio_tolerance(r, &view, st->feas_tol_p1);
                pspx_classify(r, st->feas_tol, st->feas_tol_p1);
                if (int rc = price(lp, r); rc != 0) return rc;
                pspx_widen_from_dual_residual(lp, r, &st->opt_tol_p1);
                last_infeas = kBoundInf;
                continue;
            }
            if (infeas == 0.0 && !polished && st->opt_tol > kPolishTol) {
                polished = true;
                settled_opt_tol = std::max(settled_opt_tol, st->opt_tol);
                st->opt_tol = kPolishTol;
                fresh = true;
                continue;
            }
            // Superbasics left at the optimum (their reduced costs within the
            // tolerance) go to a bound or into the basis; what that costs in
            // optimality the loop then wins back. Pushes that left some in
            // place make the next call accept shorter steps.
            if (infeas == 0.0 && !pushes_done) {
                // A push moves the basis as a step does: the owed weights
                // belong to the basis before it.
                if (r->weights_owed && any_superbasic(r, n)) {
                    r->weights_owed = false;
                    if (int rc = settle_owed_weights(env, lp, r); rc != 0) return rc;
                }
                primal_push_result pr{};
                if (int rc = push_superbasics(env, lp, r, &view, -push_tol, &pr); rc != 0) return rc;
                out->pushes += pr.steps;
                if (pr.unbounded != 0) {
                    out->status = ZLM_STAT_UNBOUNDED;
                    return 0;
                }
                if (pr.stopped != 0) {
                    if (!is_limit_status(pr.stopped)) return pr.stopped;
                    out->status = pr.stopped;
                    return 0;
                }
                if (pr.left > 0) push_tol = std::min(10.0 * push_tol, st->opt_tol);
                // Nothing could move: the superbasics stay as they are.
                if (pr.steps == 0) pushes_done = true;
                if (pr.steps > 0) {
                    fresh = true;
                    since_refactor = 1;  // confirm the next optimum on a fresh factor
                    last_infeas = kBoundInf;
                    if (int rc = spx_compute_basic_values(&b); rc != 0) return rc;
                    continue;
                }
            }
            // The claim rests on duals refined at this basis: a column they
            // price in goes on with the run. A run whose refined duals keep
            // pricing columns in after many such rounds ends on its basis
            // without a verdict unless what they price lies within the
            // tolerance optima are claimed at.
            if (infeas == 0.0 && r->phase == 2 && lp->probtype != kProbNodeLp && refined_at != b.iterations) {
                refined_at = b.iterations;
                bool moved = false;
                if (int rc = refine_duals_at_optimum(env, lp, r, &moved); rc != 0) return rc;
                if (moved && some_column_enters(r, n, st->opt_tol)) {
                    if (++dual_refines <= kMaxDualRefines) {
                        last_infeas = kBoundInf;
                        continue;
                    }
                    // The claim below stands on these duals: what they
                    // price beyond the caller's tolerance is no optimum,
                    // whatever the run widened its own to on the way (a
                    // slack priced at -2.9e-6 against 1e-6, entering and
                    // leaving again every eight steps, was claimed at 1e-5).
                    if (pspx_prices_beyond(lp, r, n, claim_tol)) {
                        out->status = ZLM_STAT_NUM_BEST;
                        return 0;
                    }
                }
            }
            // Columns the ratio test refused for a while are no proof that
            // none enters: they price again, on the factor and the polish
            // tolerance the run now has (which lets a small pivot of a step
            // that pays through). Refused once more with no step taken in
            // between, the basis is the best the run can reach, not a
            // proven optimum or a proven infeasibility, unless every
            // column refused again prices within the tolerance optima are
            // claimed at: the polish, or a cleanup after the dual priced
            // at a tighter one, only failed to better a basis that met it
            // (a far-scaled indicator root's 3e-9 on a pivot of 7e-10).
            if (r->partial.count > 0) {
                if (!released_since_pivot && releases < kMaxReleases) {
                    released_since_pivot = true;
                    refused_price = 0.0;
                    ++releases;
                    pspx_partial_release(&r->partial, -1, clk_current(env));
                    fresh = true;
                    last_infeas = kBoundInf;
                    continue;
                }
                if (released_since_pivot && infeas == 0.0 && refused_price <= settled_opt_tol)
                    return claim_optimum(std::max(st->opt_tol, refused_price));
                out->status = ZLM_STAT_NUM_BEST;
                return 0;
            }
            if (infeas == 0.0) {
                if (int rc = claim_optimum(st->opt_tol); rc != 0) return rc;
            } else {
                out->status = ZLM_STAT_INFEASIBLE;
            }
            return 0;
        }
        if (display >= 1 && display < 2 && (b.factor_count != logged_factors || r->phase != logged_phase)) {
            logged_factors = b.factor_count;
            logged_phase = r->phase;
            pspx_log_iteration(env, lp, r->log_from + b.iterations, r->phase,
                               r->phase == 1 ? infeas : sense * working_objective(r) + lp->data->objoffset);
        }
        if (r->limit_from + b.iterations >= itlim) {
            out->status = ZLM_STAT_ABORT_IT_LIM;
            return 0;
        }
        if (lp_callback != nullptr && b.iterations != told_at) {
            told_at = b.iterations;
            if (lim_call_lp_callback_with(env, lp, ZLM_CALLBACK_PRIMAL, pspx_callback_answer, r)) {
                out->status = ZLM_STAT_ABORT_USER;
                return 0;
            }
        }
        if (int t = lim_check_termination(env); t != 0) {
            // Limit statuses end the run; anything else is an error.
            if (!is_limit_status(t)) return t;
            out->status = t;
            return 0;
        }
        if (time_limit < 1e75 && clk_since(env, start) >= time_limit) {
            out->status = ZLM_STAT_ABORT_TIME_LIM;
            return 0;
        }
        if (det_limit < 1e75 && clk_ticks_from_count(clk_count(clk_current(env)) - ticks0) >= det_limit) {
            out->status = ZLM_STAT_ABORT_DETTIME_LIM;
            return 0;
        }
        // The exact objective is a pass over every column; the carried one
        // (off by rounding only, far below the slack) tells when the limit
        // is near enough to be worth that pass.
        if (r->phase == 2 && obj_limit > -1e75 && r->shift_count == 0 &&
            objective < obj_limit + 1e-6 * (1.0 + std::fabs(objective) + std::fabs(obj_limit)) &&
            working_objective(r) < obj_limit) {
            out->status = ZLM_STAT_ABORT_OBJ_LIM;
            return 0;
        }
        const bool sample = pspx_sample_due(lp->pspx, r->weights, b.iterations) != 0;
        const std::uint64_t before_ftran = sample ? clk_count(clk_current(env)) : 0;
        if (int rc = spx_ftran_entering(&b, q); rc != 0) return rc;
        if (sample) spx_stat_add_one(lp->pspx, static_cast<std::int64_t>(clk_count(clk_current(env)) - before_ftran));
        const double a = dir == kDirIncrease ? r->d[q] : -r->d[q];
        const double range = spx_entering_range(&b, q, dir);
        int rt;
        if (r->phase == 1) {
            rt = pspx_ratio_test_phase1(env, r->rw, &view, dir, &b.column, a, range);
        } else {
            // Polishing an optimum: a column whose reduced cost is within
            // the tolerance but whose step is long enough to move the
            // objective may pivot on an element the usual test refuses.
            r->rw->far_gain =
                undone_col < 0 && st->opt_tol <= kPolishTol ? 1e-6 * (1.0 + std::fabs(objective)) : 0.0;
            rt = pspx_ratio_test(env, r->rw, &view, dir, &b.column, q, a, range);
            r->rw->far_gain = 0.0;
        }
        // A ray whose reduced cost lies within the tolerance optima are
        // claimed at proves nothing: the polish prices at 1e-9, and on a
        // bounded model a recession direction of cost 0 shows a reduced cost
        // of that size from rounding alone (-1.02e-9 on a model built with an
        // optimum). The column is refused as an unsafe pivot is, and the
        // basis stands as the optimum it is within the tolerance.
        const bool ray_too_flat = rt == kRatioUnbounded && r->phase == 2 && -a <= settled_opt_tol;
        if (ray_too_flat || (rt == kRatioUnbounded && r->phase == 2 && pspx_blocked_below_pivot_size(r->rw))) {
            rt = kRatioRejected;
        }
        if (rt == kRatioUnbounded && r->phase == 2) {
            // Declared only on a fresh factor with fresh reduced costs, the
            // optimality tolerance widened to the error of the duals: a ray
            // seen through accumulated update error is often none.
            if (!unbounded_checked && b.factor_count > 0) {
                unbounded_checked = true;
                since_refactor = 0;
                if (int rc = spx_refactor(&b); rc != 0) return rc;
                fresh = true;
                confirming = true;
                continue;
            }
            // A ray proves unboundedness only from a feasible point, and
            // the point is feasible for the shifted bounds: with the true
            // ones back the nonbasic columns move, and through a badly
            // scaled basis the basic values with them (a basic column 1.79
            // past its bound). The run goes on from the true bounds, back
            // to phase 1 if they leave the basis infeasible. Feasible for
            // the true bounds too, the basis still has the ray: a shifted
            // bound is finite where the true one is, so nothing blocks the
            // column that did not block it before.
            if ((r->shift_count > 0 || r->perturbed) && restores < 20 && restore_bounds(r, n)) {
                if (int rc = take_back_shifts(); rc != 0) return rc;
                if (pspx_classify(r, st->feas_tol, st->feas_tol_p1) == 0.0) {
                    out->status = ZLM_STAT_UNBOUNDED;
                    return 0;
                }
                unbounded_checked = false;
                continue;
            }
            out->status = ZLM_STAT_UNBOUNDED;
            return 0;
        }
        if (rt != kRatioAccepted) {
            if (released_since_pivot)
                refused_price = std::max(refused_price, q == undone_col ? kBoundInf : std::fabs(r->d[q]));
            // Not this candidate for a while; a fresh factor may help.
            pspx_partial_exclude(&r->partial, q, b.iterations + 1 + 50);
            r->nchanged = 0;
            note_changed(lp, r, q);
            tell_changed(env, lp, r);
            // A rejected pivot asks for steadier factors: a threshold below
            // 0.1 moves up a rung for the next factorization.
            if (b.markowitz < 0.1) {
                const double t = b.markowitz;
                spx_raise_pivot_threshold(&b.markowitz);
                if (b.markowitz - t > 0.01 && display != 0)
                    chan_print(env, env->channel[kChanWarning], "Markowitz threshold set to %g\n", b.markowitz);
            }
            if (since_refactor > 0) {
                since_refactor = 0;
                if (int rc = spx_refactor(&b); rc != 0) return rc;
                fresh = true;
            }
            continue;
        }
        const std::int32_t pos = r->rw->result;
        const double step = std::max(r->rw->step, 0.0);
        objective += a * step;
        if (r->phase == 1) ++out->phase1_iterations;
        if (pos < 0) {
            const bool p1_back = r->phase == 1 && q == p1_flip && !(infeas < p1_flip_infeas);
            if (r->phase == 1 &&
                (p1_back || std::find(p2_flips, p2_flips + n_p2_flips, q) != p2_flips + n_p2_flips) &&
                count_reversal(true)) {
                out->status = ZLM_STAT_NUM_BEST;
                return 0;
            }
            p1_flip = r->phase == 1 ? q : -1, p1_flip_infeas = infeas;
            if (r->phase == 2) {
                if (last_flip_phase != 2) n_p2_flips = 0;
                if (n_p2_flips < kFlipsKept) p2_flips[n_p2_flips++] = q;
            }
            last_flip_phase = r->phase;
            if (int rc = spx_basis_change(&b, -1, dir == kDirIncrease ? kAtUpper : kAtLower, q, dir, step); rc != 0)
                return rc;
            spx_pivrow_basis_change(lp, &r->prows, -1, -1, b.iterations, clk_current(env));
            pspx_note_pivot_positions(r, -1);
            // The column moved to its other bound: its sign for pricing turns.
            r->nchanged = 0;
            note_changed(lp, r, q);
            tell_changed(env, lp, r);
            pivoted = true;
            p1_checked = false;
            unbounded_checked = false;
            released_since_pivot = false;
            if (b.refactored) fresh = true;
            if (display >= 2) {
                pspx_log_iteration_detail(env, lp, r->log_from + b.iterations, r->phase,
                                          r->phase == 1 ? infeas : sense * working_objective(r), q, -1, b.status[q]);
            }
            continue;
        }
        const std::int32_t f = b.head[pos];
        if (count_reversal(r->phase == 1 && p2_at == b.iterations && q == p2_left && f == p2_entered)) {
            out->status = ZLM_STAT_NUM_BEST;
            return 0;
        }
        last_pivot_phase = r->phase;
        const bool phase2_step = r->phase == 2;
        std::int32_t S = r->rw->leaving_status;
        if (S == 3 || S == 1) S = kAtLower;
        if (S == kAtLower && b.lo[f] <= -kBoundInf) S = b.up[f] < kBoundInf ? kAtUpper : kFreeSuper;
        if (S == kAtUpper && b.up[f] >= kBoundInf) S = b.lo[f] > -kBoundInf ? kAtLower : kFreeSuper;
        if (int rc = update_from_pivot_row(env, lp, r, pos, q, f, sample); rc != 0) return rc;
        if (int rc = spx_basis_change(&b, pos, S, q, dir, step); rc != 0) return rc;
        spx_pivrow_basis_change(lp, &r->prows, q, f, b.iterations, clk_current(env));
        pspx_note_pivot_positions(r, pos);
        note_changed(lp, r, f);
        note_changed(lp, r, q);
        tell_changed(env, lp, r);
        if (b.refactored && b.status[q] != kBasic) {
            // The same column undone twice: its step is one the factor
            // cannot hold, and the run has no verdict to give.
            if (q == undone_col) {
                out->status = ZLM_STAT_NUM_BEST;
                return 0;
            }
            undone_col = q;
            pspx_partial_exclude(&r->partial, q, b.iterations + 1 + 50);
        }
        if (phase2_step) p2_entered = q, p2_left = f, p2_at = b.iterations;
        n_p2_flips = 0, last_flip_phase = 0, p1_flip = -1;
        pivoted = true;
        p1_checked = false;
        unbounded_checked = false;
        released_since_pivot = false;
        if (b.refactored) fresh = true;
        if (sample && r->weights == kPricingUsesDevex && st->pricing_mode == 0) {
            if (int rc = pspx_maybe_switch_to_steepest_edge(env, lp, r); rc != 0) return rc;
        }
        if (display >= 2) {
            pspx_log_iteration_detail(env, lp, r->log_from + b.iterations, r->phase,
                                      r->phase == 1 ? infeas : sense * working_objective(r), q, f, kBasic);
        }
        since_refactor = b.refactored ? 0 : since_refactor + 1;
    }
}

}  // namespace


namespace {

// Where a run stands in its solve: iterations of the earlier runs and when
// the solve started.
struct solve_place {
    std::int64_t logged_before;
    std::int64_t done;
    double start;
    std::uint64_t ticks;
};

// Relative rounding of row activities summed in double at a point of a
// given size: some hundred units in the last place.
constexpr double kRetryRounding = 1e-13;

int solve_once(zlmenv* env, zlmlp* lp, std::int32_t pricing, primal_outcome* out, double* x, double* pi,
               primal_basis* basis, double opt_tol, double* unscaled, const solve_place& place, bool refine) {
    *out = primal_outcome{};
    out->steep_from = -1;
    if (basis != nullptr && basis->ncnorm != nullptr) *basis->ncnorm = -1;
    if (basis != nullptr && basis->norms_used != nullptr) *basis->norms_used = 0;
    lp_data* d = lp->data;
    if (pspx_bounds_contradict(d)) {
        spx_warn_contradictory(env, lp, spx_first_contradictory(lp));
        out->status = ZLM_STAT_INFEASIBLE;
        return 0;
    }
    primal_frame f;
    int rc = pspx_open_run(env, lp, &f, basis);
    primal_run& r = f.r;
    if (rc == 0) {
        lp->pspx->pricing_param = pricing;
        lp->pspx->pricing_mode = pricing;
        r.norms = basis;
        r.log_from = place.logged_before + place.done;
        r.limit_from = place.done;
        r.call_start = place.start;
        r.call_ticks = place.ticks;
        rc = run_loop(env, lp, &r, pricing, opt_tol, out);
        pspx_put_back_fixed(env, lp, &r);
        out->iterations = r.b.iterations;
        out->factorizations = r.b.factor_count;
        out->shifts = r.shift_count;
        out->steep_from = r.steep_from;
        out->superbasics = f.superbasics;
        out->extended = lp->factor != nullptr && lp->factor->is_extended != 0 ? 1 : 0;
        if (rc == 0 && param_int(env, kParamSimDisplay) != 0) {
            std::int64_t left = 0;
            for (std::int32_t j = 0; j < d->ncols_cur; ++j) left += spx_is_primal_superbasic(&r.b, j) ? 1 : 0;
            if (left > 0)
                chan_print(env, env->channel[kChanResults], "Primal superbasis exists (%lld).\n",
                           static_cast<long long>(left));
        }
        if (rc == 0) {
            restore_bounds(&r, d->ncols_cur);
            rc = spx_compute_basic_values(&r.b);
        }
        if (rc == 0) {
            if (unscaled != nullptr) {
                *unscaled = pspx_relative_violation(env, lp, &r);
                if (lp_is_scaled(lp)) *unscaled = std::max(*unscaled, pspx_unscaled_violation(lp, &r));
                // The last run's optimum that misses the rows (basic values
                // near 1e7 on a row of 1e-9 entries), refined with the factor.
                if (refine && out->status == ZLM_STAT_OPTIMAL && *unscaled > param_dbl(env, kParamEpRhs)) {
                    pspx_refine_final_values(env, lp, &r);
                    *unscaled = pspx_relative_violation(env, lp, &r);
                    if (lp_is_scaled(lp)) *unscaled = std::max(*unscaled, pspx_unscaled_violation(lp, &r));
                }
            }
            out->objective = objective_of(d, &r);
            out->primal_infeas = pspx_max_violation(&r);
            if (x != nullptr) {
                for (std::int32_t j = 0; j < d->ncols; ++j) x[j] = r.b.x[j];
                for (std::int32_t p = 0; p < r.b.m; ++p)
                    if (r.head[p] < d->ncols) x[r.head[p]] = r.b.xb[p];
            }
            if (basis != nullptr && basis->cstat != nullptr && basis->rstat != nullptr)
                pspx_final_basis(lp, &r, basis->cstat, basis->rstat);
            // A run that never stepped still hands back the weights stored
            // with its start, which fit the basis it ends on; it computes
            // none it did not need.
            if (r.weights_owed) {
                r.weights_owed = false;
                int wrc = 0;
                (void)pspx_stored_weights(env, lp, &r, &wrc);
                rc = wrc;
            }
            if (rc == 0) pspx_give_weights(lp, &r, basis);
        }
        // Out of memory: the basis reached so far is kept for a restart.
        if (rc == ZLMERR_NO_MEMORY && param_long(env, kParamBasisFileEvery) != 0)
            (void)spx_write_basis_file(env, lp, 'X');
        if (rc == 0 && pi != nullptr && r.b.factor_count > 0) {
            for (std::int32_t p = 0; p < r.b.m; ++p) r.cB[p] = r.c[r.head[p]];
            rc = spx_solve_btran(lp, r.y, r.cB, clk_current(env));
            // The caller's duals, refined when a basic column's reduced
            // cost is left beyond rounding (an ill-conditioned basis) or,
            // weighed by the column's value, parts the dual objective from
            // the primal one.
            if (rc == 0 && lp->probtype != kProbNodeLp && r.b.m > 0) {
                double* work = mem_env_alloc_array<double>(env, 2 * static_cast<std::int64_t>(r.b.m));
                if (work != nullptr)
                    rc = spx_refine_final_duals(lp, r.head, r.y, r.cB, work, clk_current(env), r.b.xb);
                mem_free_env(env, &work);
            }
            const double sense = d->objsense >= 0 ? 1.0 : -1.0;
            for (std::int32_t i = 0; i < r.b.m && rc == 0; ++i) pi[i] = sense * r.y[i];
            // The caller's optimum whose rows miss, inside the feasibility
            // tolerance, where their duals are huge: refined, the values
            // follow the basis (as the dual simplex's do), and values that
            // then leave a basic column's bounds show the basis infeasible,
            // the run's best point.
            if (rc == 0 && out->status == ZLM_STAT_OPTIMAL && lp->probtype != kProbNodeLp &&
                pspx_priced_rows_miss(env, lp, &r, param_dbl(env, kParamEpOpt))) {
                double broken = 0.0;
                pspx_refine_final_values(env, lp, &r, param_dbl(env, kParamEpRhs), &broken);
                if (broken > param_dbl(env, kParamEpRhs)) out->status = ZLM_STAT_NUM_BEST;
                out->objective = objective_of(d, &r);
                out->primal_infeas = pspx_max_violation(&r);
                if (x != nullptr)
                    for (std::int32_t p = 0; p < r.b.m; ++p)
                        if (r.head[p] < d->ncols) x[r.head[p]] = r.b.xb[p];
            }
        }
        // Only the run that ends the solve keeps its factor: one the
        // unscaled problem's retry follows would leave a stale basis.
        if (rc == 0 && out->status == ZLM_STAT_OPTIMAL && basis != nullptr && basis->keep != nullptr &&
            (unscaled == nullptr || *unscaled <= param_dbl(env, kParamEpRhs)) &&
            pspx_keep_final_factor(env, lp, &f, basis->keep)) {
            f.keep_factor = true;
            out->factor_kept = 1;
        }
    }
    pspx_close_run(env, lp, &f);
    return rc;
}

}  // namespace

// A solve whose optimum violates the unscaled problem beyond the
// feasibility tolerance runs again on the unscaled problem, from the basis
// it found, with its tolerances back at their start: the problem stays
// unscaled afterwards. A few such runs at most: one whose basic values are
// within the tolerance ends at once.
namespace {

constexpr int kUnscaledRuns = 3;

int solve_with_retry(zlmenv* env, zlmlp* lp, std::int32_t pricing, primal_outcome* out, double* x,
                     double* pi, primal_basis* basis, double opt_tol) {
    const lp_data* d = lp->data;
    primal_basis local{};
    if (basis != nullptr) local = *basis;
    std::int32_t* stat = nullptr;
    if (local.cstat == nullptr || local.rstat == nullptr) {
        stat = mem_env_alloc_array<std::int32_t>(env, static_cast<std::int64_t>(d->ncols) + d->nrows + 1);
        if (stat == nullptr) return ZLMERR_NO_MEMORY;
        local.cstat = stat;
        local.rstat = stat + d->ncols;
    }
    double violation = 0.0;
    const bool display = param_int(env, kParamSimDisplay) != 0;
    solve_place place{local.logged_before, 0, clk_now(env), clk_count(clk_current(env))};
    int rc = solve_once(env, lp, pricing, out, x, pi, &local, opt_tol, &violation, place, false);
    for (int run = 1; rc == 0 && run < kUnscaledRuns && out->status == ZLM_STAT_OPTIMAL &&
                      violation > param_dbl(env, kParamEpRhs);
         ++run) {
        const primal_outcome first = *out;
        // The retry goes on with the solve: its log numbers on from the
        // runs before it (no second header), and the iteration, time
        // and tick limits hold for all of the runs together.
        place.done = first.iterations;
        if (display)
            chan_print(env, env->channel[kChanResults], "Unscaled infeasibilities: solving the unscaled problem.\n");
        lp_unscale(env, lp);
        // The run reads its start before it writes its final statuses.
        primal_basis again{local.cstat, local.rstat, local.cstat, local.rstat};
        again.cnorm = local.cnorm;
        again.rnorm = local.rnorm;
        again.ncnorm = local.ncnorm;
        rc = solve_once(env, lp, pricing, out, x, pi, &again, opt_tol, &violation, place, run + 1 == kUnscaledRuns);
        // The first run ended primal feasible to its tolerances. A retry
        // that then finds no feasible point proves infeasibility only when
        // what it leaves stands above the rounding of the values it started
        // from: after an unbounded direction followed to values near 1e12
        // (an objective of that size), a miss of 1e-4 is that rounding, and
        // the answer is the best the solve has, not a verdict.
        if (rc == 0 && out->status == ZLM_STAT_INFEASIBLE &&
            out->primal_infeas <= kRetryRounding * std::max(1.0, std::fabs(first.objective)))
            out->status = ZLM_STAT_NUM_BEST;
        out->iterations += first.iterations;
        out->phase1_iterations += first.phase1_iterations;
        out->factorizations += first.factorizations;
        out->shifts += first.shifts;
        out->pushes += first.pushes;
        out->unscaled_retry = 1;
    }
    // Runs on the unscaled problem that still end on values missing the
    // rows (a basic value beneath what the factor's solves keep, next to
    // huge coefficients) give an optimum of the working problem only.
    if (rc == 0 && out->status == ZLM_STAT_OPTIMAL && violation > param_dbl(env, kParamEpRhs))
        out->status = ZLM_STAT_OPTIMAL_INFEAS;
    mem_free_env(env, &stat);
    return rc;
}

}  // namespace

int pspx_solve(zlmenv* env, zlmlp* lp, std::int32_t pricing, primal_outcome* out, double* x,
               double* pi, primal_basis* basis, double opt_tol) {
    if (!lp_is_valid(lp) || out == nullptr) return ZLMERR_NO_PROBLEM;
    if (pricing < -1 || pricing > 4) return ZLMERR_PRIIND;
    // The perturbation draws from the environment's generator: starting it
    // from its seed makes a solve repeat exactly however many solves came
    // before it, and the caller's sequence continues afterwards untouched.
    std::uint64_t saved = 0;
    rand_get_state(env, &saved);
    rand_reset(env);
    const int rc = solve_with_retry(env, lp, pricing, out, x, pi, basis, opt_tol);
    rand_set_state(env, saved);
    return rc;
}

int pspx_basis_feasible(zlmenv* env, zlmlp* lp, const std::int32_t* cstat, const std::int32_t* rstat,
                        int* feasible) {
    *feasible = 0;
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (pspx_bounds_contradict(lp->data)) return 0;
    bool answered = false;
    if (int rc = pspx_kept_basis_feasible(env, lp, cstat, rstat, feasible, &answered); rc != 0 || answered) {
        // A factor carrying the last run's updates goes once it has
        // answered: the dual run would solve with the longer update file and
        // still conclude on a fresh factorization (a held factor counts its
        // updates toward one), which cost more ticks than a fresh start.
        if (lp->factor != nullptr && lp->factor->update_count > 0) lu_free(env, lp);
        return rc;
    }
    primal_frame f;
    primal_basis start{cstat, rstat, nullptr, nullptr};
    int rc = pspx_open_run(env, lp, &f, &start);
    if (rc == 0) rc = spx_refactor(&f.r.b);
    if (rc == 0) rc = spx_compute_basic_values(&f.r.b);
    if (rc == 0) {
        const double tol = param_dbl(env, kParamEpRhs);
        *feasible = pspx_classify(&f.r, tol, tol) == 0.0 ? 1 : 0;
    }
    // An infeasible basis goes to the dual simplex, which starts from the
    // stored basis: the factor just made is that basis's, and the run takes
    // it (with its head order) instead of factoring the same columns again.
    std::int32_t* head = nullptr;
    if (rc == 0 && *feasible == 0) head = pspx_handover_head(env, lp, &f);
    f.keep_factor = head != nullptr;
    pspx_close_run(env, lp, &f);
    if (head != nullptr) pspx_hand_over_factor(env, lp, &head);
    return rc;
}

int spx_push_superbasics(zlmenv* env, zlmlp* lp, void* none, double limit) {
    (void)none;
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    const lp_solution* s = lp->solution;
    const lp_data* d = lp->data;
    if (s == nullptr || s->vstat == nullptr || s->head == nullptr) return ZLMERR_NO_BASIS;
    const std::int32_t n = d->ncols, m = d->nrows, count = s->psuper.count;
    std::int32_t* cstat = mem_env_alloc_array<std::int32_t>(env, static_cast<std::int64_t>(n) + m + count + 1);
    double* x = mem_env_alloc_array<double>(env, static_cast<std::int64_t>(n) + count + 1);
    std::int32_t* map = mem_env_alloc_array<std::int32_t>(env, static_cast<std::int64_t>(m) + 1);
    auto release = [&](int rc) {
        mem_free_env(env, &cstat);
        mem_free_env(env, &x);
        mem_free_env(env, &map);
        return rc;
    };
    if (cstat == nullptr || x == nullptr || map == nullptr) return release(ZLMERR_NO_MEMORY);
    std::int32_t* rstat = cstat + n;
    std::int32_t* srow = rstat + m;
    double* sval = x + n;
    // The basis in the caller's terms, and the superbasics of the record:
    // structural ones as start values, logical ones by their rows.
    for (std::int32_t j = 0; j < n; ++j) {
        cstat[j] = s->vstat[j];
        x[j] = 0.0;
    }
    for (std::int32_t i = 0; i < m; ++i) rstat[i] = kAtLower;
    for (std::int32_t j = n; j < d->ncols_rng; ++j)
        if (s->vstat[j] == kAtUpper) rstat[spx_column_row(lp, j)] = kAtUpper;
    for (std::int32_t p = 0; p < m; ++p)
        if (s->head[p] >= n) rstat[spx_column_row(lp, s->head[p])] = kBasic;
    std::int32_t rows = 0;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t j = s->psuper.index[k];
        if (j < 0) continue;
        if (j < n) {
            x[j] = s->psuper.value[k];
        } else if (s->vstat[j] == kFreeSuper) {
            srow[rows] = spx_column_row(lp, j);
            sval[rows++] = s->psuper.value[k];
        }
    }
    spxk::charge(clk_current(env), 3 * static_cast<std::uint64_t>(n + m + count));
    // An operation set up on the basis gives its fixed columns back first:
    // the run takes them out on its own.
    spx_adv_release(env, lp);
    primal_frame f;
    primal_basis start{cstat, rstat, nullptr, nullptr};
    start.start_x = x;
    int rc = pspx_open_run(env, lp, &f, &start);
    primal_run& r = f.r;
    if (rc == 0) {
        for (std::int32_t i = 0; i < m; ++i) map[i] = -1;
        for (std::int32_t j = n; j < d->ncols_cur; ++j) map[spx_column_row(lp, j)] = j;
        for (std::int32_t k = 0; k < rows; ++k) {
            const std::int32_t j = map[srow[k]];
            if (j < 0 || r.b.status[j] == kBasic) continue;
            r.b.status[j] = kFreeSuper;
            r.b.x[j] = sval[k];
        }
        spxk::charge(clk_current(env), 2 * static_cast<std::uint64_t>(d->ncols_cur + rows));
        rc = spx_refactor(&r.b);
        if (rc == 0) rc = spx_compute_basic_values(&r.b);
        const double tol = param_dbl(env, kParamEpRhs);
        load_tolerances(env, lp, param_dbl(env, kParamEpOpt));
        // Pushes are phase-2 steps: a basis the values leave infeasible is
        // handed back as it is, for the caller's check to catch.
        if (rc == 0 && pspx_classify(&r, tol, tol) == 0.0) {
            primal_ratio_view view{};
            open_ratio_view(env, lp, &r, tol, &view);
            primal_push_result pr{};
            rc = push_superbasics(env, lp, &r, &view, limit, &pr);
        }
        pspx_put_back_fixed(env, lp, &r);
        if (rc == 0) {
            restore_bounds(&r, d->ncols_cur);
            rc = spx_compute_basic_values(&r.b);
        }
        if (rc == 0) pspx_final_basis(lp, &r, cstat, rstat);
    }
    pspx_close_run(env, lp, &f);
    if (rc == 0) rc = lp_copy_base(env, lp, cstat, rstat);
    return release(rc);
}

}  // namespace zelmo
