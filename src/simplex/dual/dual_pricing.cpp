// Choice of the leaving row: the primal infeasibility of each basic value,
// squared and divided by its row weight. Pricing 1 keeps unit weights (the
// largest infeasibility); the other modes keep dual steepest-edge weights
// ||e_r B^-1||^2, updated after each pivot from tau = B^-1 rho_r.
#include <bit>
#include <cmath>
#include <cstdint>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "problem/problem.hpp"
#include "simplex/basis_solves.hpp"
#include "runtime/detclock.hpp"
#include "simplex/dual/dual.hpp"

namespace zelmo {

namespace {

constexpr unsigned char kNoted = 1;
constexpr unsigned char kParked = 2;

// Minus the squared infeasibility of xj beyond tol in [lo, up], +0 inside,
// without branches: the positions a pivot moves lie scattered through the
// columns, so tests on the feasible ones among the infeasible ones would
// guess wrong, each miss waiting for the bounds of the next column. An
// infinite bound is no bound, however far a value lies beyond it: a free
// column basic at 4e20 is feasible, and pricing it out would send it to
// "its bound" 1e20 and back without end.
inline double infeasibility_key(double xj, double lo, double up, double tol) {
    const std::uint64_t take_below = 0 - static_cast<std::uint64_t>((xj < lo - tol) & (lo > -kInfBound));
    const std::uint64_t take_above =
        (0 - static_cast<std::uint64_t>((xj > up + tol) & (up < kInfBound))) & ~take_below;
    const double h = std::bit_cast<double>((std::bit_cast<std::uint64_t>(lo - xj) & take_below) |
                                           (std::bit_cast<std::uint64_t>(xj - up) & take_above));
    // 0 - h^2, not -(h^2): a feasible value keys +0, not -0.
    return 0.0 - h * h;
}

bool rejected(const dspx_run* run, std::int32_t p) {
    return run->rejected_count > 0 && run->row_marks[p] == kMarkRejected;
}

// Minus the squared infeasibility of the value basic at p beyond tol, 0
// when inside; a rejected position is keyed 0 and parked.
double position_value(dspx_run* run, std::int32_t p, double tol) {
    if (rejected(run, p)) {
        if (!(run->pos_flags[p] & kParked)) {
            run->pos_flags[p] |= kParked;
            run->parked[run->nparked++] = p;
        }
        return 0.0;
    }
    const std::int32_t j = run->lp->solution->head[p];
    return infeasibility_key(run->x[j], run->lower[j], run->upper[j], tol);
}

// The noted positions' marks go and the list of them empties.
void clear_noted(dspx_run* run) {
    for (std::int32_t k = 0; k < run->nchanged; ++k) run->pos_flags[run->changed[k]] &= ~kNoted;
    run->nchanged = 0;
}

// Every position keyed again; with reset the list also rebuilds from them
// at its choice. Answers the position of the most negative key value /
// weight (ties to the lowest position), -1 when none, as the list's own
// scan would: a list under full scan takes it as its choice.
std::int32_t key_all(dspx_run* run, double tol, bool reset) {
    for (std::int32_t k = 0; k < run->nparked; ++k) run->pos_flags[run->parked[k]] &= ~kParked;
    run->nparked = 0;
    std::int32_t best = -1;
    double best_key = 0.0;
    const double* w = run->weight;
    double* value = run->price_value;
    if (run->rejected_count > 0) {
        for (std::int32_t p = 0; p < run->m; ++p) {
            const double v = position_value(run, p, tol);
            value[p] = v;
            if (v < 0.0 && v / w[p] < best_key) {
                best_key = v / w[p];
                best = p;
            }
        }
    } else {
        // The common case, without marks to look at.
        const std::int32_t* head = run->lp->solution->head;
        const double* x = run->x;
        const double* lo = run->lower;
        const double* up = run->upper;
        for (std::int32_t p = 0; p < run->m; ++p) {
            const std::int32_t j = head[p];
            const double v = infeasibility_key(x[j], lo[j], up[j], tol);
            value[p] = v;
            if (v < 0.0 && v / w[p] < best_key) {
                best_key = v / w[p];
                best = p;
            }
        }
    }
    run->price_tol = tol;
    run->price_artificial = run->artificial;
    run->price_stale = 0;
    if (reset) spx_candlist_reset(&run->price_list);
    clk_charge(clk_current(run->env), 3 * static_cast<std::uint64_t>(run->m));
    return best;
}

// Parked positions whose mark went are keyed again (through the changed
// list, which is empty between pivots).
void unpark(dspx_run* run, double tol) {
    std::int32_t keep = 0, freed = 0;
    for (std::int32_t k = 0; k < run->nparked; ++k) {
        const std::int32_t p = run->parked[k];
        if (rejected(run, p)) {
            run->parked[keep++] = p;
            continue;
        }
        run->pos_flags[p] &= ~kParked;
        run->changed[freed++] = p;
    }
    run->nparked = keep;
    if (freed == 0) return;
    for (std::int32_t k = 0; k < freed; ++k) run->price_value[run->changed[k]] = position_value(run, run->changed[k], tol);
    spx_candlist_update_ratio(run->env, &run->price_list, run->price_value, run->weight, freed, run->changed);
}

}  // namespace

std::int32_t dspx_choose_row_scan(const dspx_run* run) {
    const std::int32_t* head = run->lp->solution->head;
    const double tol = dspx_phase_tol(run);
    std::int32_t best = -1;
    double best_score = 0.0;
    // Rows whose pivot the current search rejected are not offered again.
    const std::int32_t* marks = run->rejected_count > 0 ? run->row_marks : nullptr;
    for (std::int32_t p = 0; p < run->m; ++p) {
        if (marks != nullptr && marks[p] == kMarkRejected) continue;
        const std::int32_t j = head[p];
        double v = 0.0;
        const double excess = dspx_bound_excess(run, j);
        if (excess <= tol) continue;
        v = excess;
        const double score = v * v / run->weight[p];
        if (score > best_score) {
            best_score = score;
            best = p;
        }
    }
    return best;
}

// The list answers from values kept current by the tells; the position it
// offers is keyed once more from the run's own arrays, and a value that
// moved without a tell (a mark set by the pivot retry, a caller that wrote
// the values directly) is put right and the choice made again.
std::int32_t dspx_choose_row(dspx_run* run) {
    const double tol = dspx_phase_tol(run);
    price_candlist* list = &run->price_list;
    if (run->nchanged > 0) dspx_pricing_tell_noted(run);
    const bool moved = tol != run->price_tol || run->artificial != run->price_artificial;
    std::int32_t best = -1;
    if ((moved || run->price_stale) && !spx_candlist_keeps(list)) {
        // Under full scan the keying pass makes the choice on the way.
        best = key_all(run, tol, moved);
        spx_candlist_scanned(run->env, list, best, 2);
        if (run->set.verify_pricing != 0 && best != dspx_choose_row_scan(run)) ++run->price_mismatches;
        return best;
    }
    if (moved || run->price_stale) key_all(run, tol, moved);
    else if (run->nparked > 0) unpark(run, tol);
    for (std::int32_t round = 0; round <= run->m; ++round) {
        best = spx_candlist_select_ratio(run->env, list, run->price_value, run->weight);
        if (best < 0) break;
        const double v = position_value(run, best, tol);
        if (v == run->price_value[best] && spx_candlist_holds(list, best, v / run->weight[best])) break;
        run->price_value[best] = v;
        spx_candlist_update_ratio(run->env, list, run->price_value, run->weight, 1, &best);
    }
    if (run->set.verify_pricing != 0 && best != dspx_choose_row_scan(run)) ++run->price_mismatches;
    return best;
}

namespace {

// The told positions, their values keyed: the list hears of them. The
// values are keyed in both modes. Under full scan the choice then reads
// the values and weights in position order; keying every position again
// there would read each basic column's value and bounds scattered through
// the columns, which costs far more than the told positions do even when a
// pivot touches a large share of them.
void tell_keyed(dspx_run* run, std::int32_t count, const std::int32_t* positions) {
    price_candlist* list = &run->price_list;
    if (!spx_candlist_keeps(list)) clk_charge(clk_current(run->env), 3 * static_cast<std::uint64_t>(count));
    spx_candlist_update_ratio(run->env, list, run->price_value, run->weight, count, positions);
}

}  // namespace

void dspx_pricing_tell_positions(dspx_run* run, std::int32_t count, const std::int32_t* positions) {
    // Values keyed afresh at the next choice need no news.
    if (run->price_tol < 0.0 || count <= 0) return;
    const double tol = run->price_tol;
    if (run->rejected_count > 0) {
        for (std::int32_t k = 0; k < count; ++k) run->price_value[positions[k]] = position_value(run, positions[k], tol);
    } else {
        // The common case, without marks to look at.
        const std::int32_t* head = run->lp->solution->head;
        const double* x = run->x;
        const double* lo = run->lower;
        const double* up = run->upper;
        double* value = run->price_value;
        for (std::int32_t k = 0; k < count; ++k) {
            const std::int32_t p = positions[k];
            const std::int32_t j = head[p];
            value[p] = infeasibility_key(x[j], lo[j], up[j], tol);
        }
    }
    tell_keyed(run, count, positions);
}

bool dspx_pricing_keys_steps(const dspx_run* run) { return run->price_tol >= 0.0 && run->rejected_count == 0; }

void dspx_flip_step(dspx_run* run, bool keyed) {
    const std::int32_t* head = run->lp->solution->head;
    const std::int32_t* nz = run->tau_nz;
    const double* tau = run->tau;
    double* x = run->x;
    const double* lo = run->lower;
    const double* up = run->upper;
    const double tol = run->price_tol;
    double* value = run->price_value;
    for (std::int32_t k = 0; k < run->ntau; ++k) {
        const std::int32_t p = nz[k];
        if (tau[p] == 0.0) continue;
        const std::int32_t j = head[p];
        const double xj = x[j] - tau[p];
        x[j] = xj;
        if (keyed) value[p] = infeasibility_key(xj, lo[j], up[j], tol);
        dspx_pricing_note_position(run, p);
    }
}

void dspx_primal_step(dspx_run* run, double theta_p, bool keyed) {
    const std::int32_t* head = run->lp->solution->head;
    const std::int32_t* nz = run->col_nz;
    const std::int32_t count = run->ncol_nz;
    const double* col = run->col;
    double* x = run->x;
    if (!keyed) {
        for (std::int32_t k = 0; k < count; ++k) x[head[nz[k]]] -= theta_p * col[nz[k]];
        return;
    }
    const double* lo = run->lower;
    const double* up = run->upper;
    const double tol = run->price_tol;
    double* value = run->price_value;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t p = nz[k];
        const std::int32_t j = head[p];
        const double xj = x[j] - theta_p * col[p];
        x[j] = xj;
        value[p] = infeasibility_key(xj, lo[j], up[j], tol);
    }
}

void dspx_pricing_tell_pivot(dspx_run* run, std::int32_t r, bool keyed) {
    dspx_pricing_note_position(run, r);
    if (!keyed) {
        dspx_pricing_tell_noted(run);
        dspx_pricing_tell_positions(run, run->ncol_nz, run->col_nz);
        return;
    }
    // Only the pivot position, whose basic column changed, is left to key;
    // the list hears of the same positions as from the two tells.
    if (run->price_tol >= 0.0) {
        const std::int32_t j = run->lp->solution->head[r];
        run->price_value[r] = infeasibility_key(run->x[j], run->lower[j], run->upper[j], run->price_tol);
        if (run->nchanged > 0) tell_keyed(run, run->nchanged, run->changed);
        if (run->ncol_nz > 0) tell_keyed(run, run->ncol_nz, run->col_nz);
    }
    clear_noted(run);
}

void dspx_pricing_refresh(dspx_run* run) {
    if (run->price_block == nullptr) return;
    run->price_tol = -1.0;
    spx_candlist_reset(&run->price_list);
}

void dspx_pricing_note_position(dspx_run* run, std::int32_t p) {
    if (run->pos_flags[p] & kNoted) return;
    run->pos_flags[p] |= kNoted;
    run->changed[run->nchanged++] = p;
}

void dspx_pricing_tell_noted(dspx_run* run) {
    dspx_pricing_tell_positions(run, run->nchanged, run->changed);
    clear_noted(run);
}

void dspx_reset_weights(dspx_run* run) {
    run->weights_pending = 0;
    run->weights_exact = 0;
    for (std::int32_t p = 0; p < run->m; ++p) run->weight[p] = 1.0;
    dspx_pricing_refresh(run);
}

namespace {

// ||rho||^2 of the leaving row of B^-1, capped so that later products stay finite.
double leaving_row_norm2(const dspx_run* run) {
    double e = 0.0;
    for (std::int32_t k = 0; k < run->rho_sv.count; ++k) e += run->rho_sv.val[k] * run->rho_sv.val[k];
    return e > 1e37 ? 1e37 : e;
}

}  // namespace

// With rho = e_r B^-1 packed in run->rho_sv and tau = B^-1 rho^T in run->tau,
// alpha = B^-1 a_q in run->col and ar its pivot entry. The leaving row's
// own weight is at hand exactly: rho was just solved for, so its norm
// replaces the updated one in the formulas; an updated weight that far
// overstates it means the weights have drifted, and they start over.
void dspx_update_weights(dspx_run* run, std::int32_t r, double ar) {
    if (!run->weighted) return;
    const double e = leaving_row_norm2(run);
    if (run->weight[r] > 1000.0 * e) {
        dspx_reset_weights(run);
        return;
    }
    for (std::int32_t k = 0; k < run->ncol_nz; ++k) {
        const std::int32_t p = run->col_nz[k];
        const double a = run->col[p];
        if (p == r || a == 0.0) continue;
        const double ratio = a / ar;
        const double w = run->weight[p] + ratio * (ratio * e - 2.0 * run->tau[p]);
        run->weight[p] = w > 1e-4 ? w : 1e-4;
    }
    const double w = e / (ar * ar);
    run->weight[r] = w > 1e-4 ? w : 1e-4;
}

// Devex reference weights: no second solve, only the norm of the leaving
// row of B^-1 (rho, at hand) and the entering column. A weight that grew
// far past its reference means the framework is stale: start again.
void dspx_devex_update(dspx_run* run, std::int32_t r, double ar) {
    const double e = leaving_row_norm2(run);
    if (run->weight[r] > 10.0 * e) {
        dspx_reset_weights(run);
        return;
    }
    double f = e / (ar * ar);
    if (f > 1e37) f = 1e37;
    // Branch-free: which weights grow follows the data, and a dense column
    // (a master whose cut rows all hold the first-stage columns) would
    // mispredict about every other position. A zero entry gives w = +0,
    // below every weight (all are at least 1e-4), so it leaves its weight
    // as the skip did; the comparison keeps a weight that is not a number.
    const std::int32_t* nz = run->col_nz;
    const double* col = run->col;
    double* weight = run->weight;
    for (std::int32_t k = 0; k < run->ncol_nz; ++k) {
        const std::int32_t p = nz[k];
        const double a = col[p];
        const double w = f * a * a;
        const double held = weight[p];
        weight[p] = w > held ? w : held;
    }
    run->weight[r] = f > 1e-4 ? f : 1e-4;
}

// A row that only one basic column touches, with entry v at position p, is
// v e_p^T in B, so row p of B^-1 is e_i / v and its weight 1 / v^2: a
// slack basis costs no solve at all, and a crash basis one transposed
// solve per position the shortcut leaves open.
std::uint64_t dspx_touch_rows(const zlmlp* lp, std::int32_t* count, std::int32_t* at, double* coef) {
    const std::int32_t m = lp->data->nrows;
    const std::int32_t* head = lp->solution->head;
    for (std::int32_t i = 0; i < m; ++i) count[i] = 0;
    std::uint64_t entries = 0;
    for (std::int32_t p = 0; p < m; ++p) {
        spx_svec c;
        spx_get_column(lp, head[p], &c);
        for (std::int32_t k = 0; k < c.count; ++k) {
            const std::int32_t i = c.ind[k];
            ++count[i];
            at[i] = p;
            coef[i] = c.val[k];
        }
        entries += static_cast<std::uint64_t>(c.count);
    }
    return entries;
}

int dspx_exact_norms(zlmenv* env, zlmlp* lp, std::int32_t* count, std::int32_t* at, double* coef, spx_svec* rho,
                     double* w, dspx_run* run, bool* stopped) {
    if (stopped != nullptr) *stopped = false;
    detclock* clock = clk_current(env);
    const std::int32_t m = lp->data->nrows;
    const std::uint64_t entries = dspx_touch_rows(lp, count, at, coef);
    for (std::int32_t p = 0; p < m; ++p) w[p] = -1.0;
    for (std::int32_t i = 0; i < m; ++i)
        if (count[i] == 1 && coef[i] != 0.0) w[at[i]] = 1.0 / (coef[i] * coef[i]);
    clk_charge(clock, 5 * entries + 4 * static_cast<std::uint64_t>(m));
    for (std::int32_t i = 0; i < m; ++i) {
        count[i] = 0;
        coef[i] = 0.0;
    }
    for (std::int32_t p = 0; p < m; ++p) {
        if (w[p] >= 0.0) {
            if (w[p] < 1e-4) w[p] = 1e-4;
            continue;
        }
        // One solve per row is the bulk of a large basis's start (2,478
        // rows of arki001's node LP took 13 ticks): a tick limit that
        // falls among them ends them instead of waiting for the run's
        // first iteration, which stops the run in any case. The iteration
        // limit is no stop here: a run allowed no pivot still wants its
        // norms.
        if (run != nullptr && stopped != nullptr) {
            const int st = dspx_stop_status(run);
            if (st != 0 && st != kDspxItLim) {
                for (std::int32_t q = p; q < m; ++q) w[q] = w[q] < 0.0 ? 1.0 : w[q] < 1e-4 ? 1e-4 : w[q];
                *stopped = true;
                break;
            }
        }
        if (int rc = spx_solve_btran_unit(lp, p, rho, clock); rc != 0) return rc;
        double v = 0.0;
        for (std::int32_t k = 0; k < rho->count; ++k) v += rho->val[k] * rho->val[k];
        w[p] = v > 1e-4 ? v : 1e-4;
    }
    rho->count = 0;
    return 0;
}

int dspx_exact_weights(dspx_run* run) {
    run->weights_pending = 0;
    bool stopped = false;
    if (int rc = dspx_exact_norms(run->env, run->lp, run->cand, run->touched, run->aux, &run->rho_sv, run->weight,
                                  run, &stopped);
        rc != 0)
        return rc;
    run->weights_exact = stopped ? 0 : 1;
    dspx_pricing_refresh(run);
    return 0;
}

// The measurement pays only on large problems whose columns are few per
// row; there the second solve of steepest edge can dominate an iteration.
bool dspx_sample_row_method(const dspx_run* run) {
    if (run->mode != 0 || !run->weighted) return false;
    if (run->m + 1e-10 < 5000.0 || run->nstruct / (run->m + 1e-10) > 10.0) return false;
    return run->iterations % (run->devex ? 101 : 23) == 0;
}

void dspx_auto_pricing_balance(dspx_run* run) {
    if (run->mode != 0) return;
    const std::int64_t need = run->devex ? 15 : 50;
    if (run->samples < need) return;
    const double a = static_cast<double>(run->samples);
    const double ratio = (0.2 * run->work_ftran + run->work_tau) / a /
                         (run->work_ftran / a + 1e-10 + run->work_rest / a);
    run->ring[run->ring_at] = ratio;
    if (++run->ring_at == 3) {
        run->ring_at = 0;
        run->ring_full = 1;
    }
    run->samples = 0;
    run->work_ftran = run->work_tau = run->work_rest = 0.0;
    if (!run->ring_full) return;
    const bool all_high = run->ring[0] > 1.35 && run->ring[1] > 1.35 && run->ring[2] > 1.35;
    const bool all_low = run->ring[0] < 0.5 && run->ring[1] < 0.5 && run->ring[2] < 0.5;
    if (!run->devex && all_high) run->devex = 1;
    else if (run->devex && all_low) run->devex = 0;
}

void dspx_switch_to_steepest_edge(dspx_run* run) {
    if (run->mode != 6) return;
    run->mode = 4;
    run->weighted = 1;
    run->devex = 0;
    dspx_reset_weights(run);
    if (run->set.display > 0 && run->iterations > 0)
        chan_print(run->env, run->env->channel[kChanResults], "Switched to steepest-edge.\n");
}

}  // namespace zelmo
