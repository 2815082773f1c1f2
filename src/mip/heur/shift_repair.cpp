// Bound start and shift repair (heuristic codes 8, 11, 12 and 13): a point
// fixes the integer columns that rows lock in both directions; those are
// then shifted by whole units, one column at a time, to lower the number
// of rows no completion of the free columns can satisfy over the box (the
// incumbent cutoff counts as one more row). A box with no such row is
// completed by propagation, an objective rule for the integer columns left
// free, and the LP over the continuous ones. The bound start builds the
// point from the bounds or from a stored start.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/data/mipstart.hpp"
#include "mip/heur/fixing.hpp"
#include "mip/heur/heur_run.hpp"
#include "mip/heur/row_heur.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/lazy_completion.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/progress.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "mip/search/tree/node_record.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Marks an absent cutoff or objective. Its negative is the violation of a row side that does not
// exist, so that side loses every maximum.
constexpr double kNone = 1e75;
// Integer bounds and point values beyond this size count as infinite.
constexpr double kHuge = 2.1e9;
constexpr double kInf = 1e20;
constexpr int kMaxPasses = 10;

// Read afresh at each use, because a completion may have stored a better incumbent in the
// meantime.
double cutoff_of(zlmenv* env, mip_solve_state* state) {
    return state != nullptr && state->incumbents != nullptr ? inc_get_cutoff(env, state->incumbents) : kNone;
}

// The box the shifts work on: integer candidates fixed (L = U), the
// activity range of every row over it, and the objective row.
struct shift_box {
    const lp_data* d;
    const double* glb;
    const double* gub;
    // L and U are the caller's arrays, as are amin and amax. For a candidate column L equals U,
    // and a shift moves both together; the other columns keep their global range.
    double* L;
    double* U;
    double* amin;
    double* amax;
    double omin;
    double orhs;  // the cutoff, shifted so that the row test is the cutoff's
    double sense;
    double feastol;
    std::int32_t nv;  // violated rows plus the objective row
};

// Computes the ranges and the violation count from scratch. The accepted moves later update the
// same fields in place, so both must follow the same sign rules and the same violation test.
void box_activities(shift_box* b, std::uint64_t* work) {
    const lp_data* d = b->d;
    std::fill(b->amin, b->amin + d->nrows, 0.0);
    std::fill(b->amax, b->amax + d->nrows, 0.0);
    b->omin = d->objoffset;
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
            const double a = d->matval[p];
            const std::int32_t i = d->matind[p];
            // The smallest activity takes the lower bound for a positive coefficient and the upper
            // bound for a negative one. For 2x - 3y with x in [0, 1] and y in [1, 4], the range is
            // [-12, -1].
            b->amin[i] += a * (a > 0 ? b->L[j] : b->U[j]);
            b->amax[i] += a * (a > 0 ? b->U[j] : b->L[j]);
        }
        const double cj = b->sense * d->obj[j];
        // Only the smallest objective value is needed, since the cutoff limits the objective from
        // above. The sense factor turns a maximisation into a minimisation.
        b->omin += cj * (cj > 0 ? b->L[j] : b->U[j]);
        *work += 4 * static_cast<std::uint64_t>(d->matcnt[j]) + 2;
    }
    b->nv = 0;
    for (std::int32_t i = 0; i < d->nrows; ++i) {
        const char s = d->sense[i];
        // A row counts as violated only if the whole range misses its right-hand side. With
        // right-hand side 5 and range [6, 9], an L or E row is off by 1 whatever the free columns
        // do, while a G row is satisfied. An E row tests both sides.
        const double vu = s != 'G' ? b->amin[i] - d->rhs[i] : -kNone;
        const double vl = s != 'L' ? d->rhs[i] - b->amax[i] : -kNone;
        if (std::max(vu, vl) > b->feastol) ++b->nv;
    }
    if (b->omin - b->orhs > b->feastol) ++b->nv;
    *work += 3 * static_cast<std::uint64_t>(d->nrows);
}

// The change in violated rows, the violation sum and the step ratio of
// moving column j by s units, or (sum and ratio NULL) the count update of
// an applied move.
void column_effect(const shift_box* b, std::int32_t j, double s, std::int32_t* dv, double* ds, double* ratio,
                   double* dobj) {
    const lp_data* d = b->d;
    for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
        const std::int32_t i = d->matind[p];
        // Both ends of the row's range move by the same amount because column j is fixed in the
        // box. The outputs accumulate over the rows, so the caller must set them first.
        heur_shift_row_effect(b->feastol, d->rhs[i], b->amin[i], b->amax[i], d->matval[p] * s, d->sense[i], dv, ds,
                              ratio);
    }
    *dobj = b->sense * d->obj[j] * s;
    // The cutoff is treated as one more row of sense L. Such a row has no lower side, so the kNone
    // passed as its largest activity is not used.
    heur_shift_row_effect(b->feastol, b->orhs, b->omin, kNone, *dobj, 'L', dv, ds, ratio);
}

}  // namespace

void heur_shift_row_effect(double feastol, double rhs, double amin, double amax, double t, char sense,
                           std::int32_t* violated, double* sum, double* ratio) {
    const bool has_up = sense != 'G', has_low = sense != 'L';
    // vu and vl are how far each side is violated, negative when there is slack; the 2 versions
    // are the same after the change. Raising the activity worsens the upper side and eases the
    // lower one, hence the opposite signs of t.
    const double vu = has_up ? amin - rhs : -kNone, vu2 = has_up ? vu + t : -kNone;
    const double vl = has_low ? rhs - amax : -kNone, vl2 = has_low ? vl - t : -kNone;
    const double before = std::max(vu, vl), after = std::max(vu2, vl2);
    if ((before <= feastol) != (after <= feastol)) {
        *violated += after > feastol ? 1 : -1;
        // A status change holds the step at one unit, because the trial judged exactly that unit.
        // A later row may still lower the ratio, but heur_shift_units reads anything below 1 as 1.
        if (ratio != nullptr) *ratio = 1;
    } else if (ratio != nullptr) {
        // Unit changes until a side crosses zero: a violated side that
        // falls, or a satisfied side that rises.
        auto side = [&](bool present, double v, double change) {
            if (!present) return;
            // A violated side at 6 falling by 2 per unit gives 3; a satisfied side at -5 rising by
            // 2 gives 2.5. A side between 0 and feastol that rises gives a negative ratio, which
            // later counts as 1. The 1e-10 thresholds avoid dividing by a change that is
            // practically zero.
            if ((v > feastol && change < -1e-10) || (v <= feastol && change > 1e-10))
                *ratio = std::min(*ratio, v / -change);
        };
        side(has_up, vu, t);
        side(has_low, vl, -t);
    }
    // Slack does not count: going from 3 to 1 adds -2, and going from -4 to -1 adds nothing.
    if (sum != nullptr) *sum += std::max(0.0, after) - std::max(0.0, before);
}

// A ratio of 2.4 gives 2 units and 2.5 gives 3. If no row limits the step, the ratio is still
// kNone and the result is a million units, which the caller clips to the column's global bounds.
double heur_shift_units(double ratio) { return std::floor(std::min(1e6, std::max(1.0, ratio)) + 0.5); }

namespace {

// Completes a box whose integer candidates are fixed: propagation over a
// copy, the node LP's values (or the objective rule) for the integer
// columns left free, then the LP over the continuous columns.
int shift_complete(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                   callback_context* cbctx, mip_node* node, double cutoff, const double* L, const double* U,
                   int* found, double* objective, int thread) {
    *found = 0;
    *objective = kNone;
    const lp_data* d = problem->data;
    const std::int32_t n = d->ncols;
    const double sense = d->objsense < 0 ? -1.0 : 1.0;
    // The work is done on copies, since the caller goes on shifting its own L and U after this
    // attempt.
    env_array<double> lo(env, n), up(env, n), v(env, n);
    if (lo.p == nullptr || up.p == nullptr || v.p == nullptr) return ZLMERR_NO_MEMORY;
    std::memcpy(lo.p, L, sizeof(double) * static_cast<std::size_t>(n));
    std::memcpy(up.p, U, sizeof(double) * static_cast<std::size_t>(n));
    detclock* ticks = clk_current(env);
    clk_charge(ticks, 4 * static_cast<std::uint64_t>(n));
    {
        // Propagation over the box, which also bounds the objective.
        heur_fixing::prop_state ps{};
        heur_fixing::prop_store store{};
        if (int rc = heur_fixing::prop_build(env, problem, &ps, &store); rc != 0) {
            heur_fixing::prop_store_free(env, &store);
            return rc;
        }
        // The box replaces the bounds that prop_build set up, and this has to happen before the
        // setup call and the queueing of the rows.
        std::memcpy(ps.lb, lo.p, sizeof(double) * static_cast<std::size_t>(n));
        std::memcpy(ps.ub, up.p, sizeof(double) * static_cast<std::size_t>(n));
        ps.epint = ext->controls->s.int_tol;
        heur_fixing::heur_prop_setup_box(&ps, nullptr, ps.epint, 1);
        heur_fixing::heur_prop_queue_rows(&ps);
        double bound = -kNone;
        const int rc = heur_fixing::heur_prop_run(env, &ps, cutoff, &bound);
        // The tightened bounds are copied out before the store is released.
        std::memcpy(lo.p, ps.lb, sizeof(double) * static_cast<std::size_t>(n));
        std::memcpy(up.p, ps.ub, sizeof(double) * static_cast<std::size_t>(n));
        heur_fixing::prop_store_free(env, &store);
        // Any result other than feasible ends the attempt quietly with status 0 and nothing found.
        // So does an objective bound equal to the cutoff, as only a strict improvement is of use.
        // The node LP has not been touched at this point.
        if (rc != heur_fixing::kPropFeasible || !(bound < cutoff)) return 0;
    }
    // From here on the node LP may change, so every way out must pass through heur_node_lp_prepare
    // with this record and then free it.
    heur_node_save save{};
    int status = heur_node_save_take(env, node_lp, &save);
    bool have_values = false;
    // Without a node no relaxation is solved, and the free integer columns are set by the
    // objective rule alone.
    if (status == 0 && node != nullptr) {
        double o = kNone;
        status = node_solve_relaxation(env, state, node_lp, ext, cbctx, d->ctype, 0, nullptr, nullptr, nullptr, &o,
                                       nullptr);
        // Hitting the iteration limit is not treated as an error; the feasibility test that
        // follows decides whether the point can be used.
        if (status == kNodeItLimit) status = 0;
        if (status == 0 && (!lp_solution_primal_feasible(node_lp) || !(o < cutoff))) {
            status = heur_node_lp_prepare(env, problem, state, node_lp, ext, cbctx, d->ctype, d->sos, d->indicators,
                                          &save, status);
            heur_node_save_free(env, &save);
            return status;
        }
        if (status == 0) status = lp_get_x(env, node_lp, v.p, 0, n - 1);
        have_values = status == 0;
    }
    if (status == 0) {
        std::uint64_t fixed = 0;
        for (std::int32_t j = 0; j < n; ++j) {
            // Continuous columns and integer columns that propagation has already fixed are left
            // as they are.
            if (d->ctype == nullptr || d->ctype[j] == 'C' || !(lo[j] < up[j])) continue;
            ++fixed;
            double a = lo[j], b = up[j];
            if (have_values) {
                const double x = v[j];
                // The relaxation value narrows the choice to its two neighbours: 2.4 leaves 2 and
                // 3. The 1e-6 margins make an almost integral value such as 2.9999999 give 3 for
                // both. A value outside the propagated range picks the nearer end.
                if (a <= x && x <= b) a = std::floor(x + 1e-6), b = std::ceil(x - 1e-6);
                else if (x > b) a = b;
                else b = a;
            }
            double value;
            // With a finite lower end, the upper one is chosen if it is finite and raising the
            // column does not worsen the objective. Between 2 and 3, a minimisation cost of 5
            // gives 2, and a cost of -5 or 0 gives 3. Without a finite lower end the upper one is
            // used, or 0 if both are infinite.
            if (a <= -kInf) value = b >= kInf ? 0.0 : b;
            else value = b < kInf && sense * d->obj[j] <= 0 ? b : a;
            lo[j] = up[j] = value;
        }
        clk_charge(ticks, 3 * fixed);
        status = heur_complete_fixed(env, state, problem, node_lp, ext, cbctx, lo.p, 0, 0, nullptr, 0, nullptr,
                                     nullptr, nullptr, found, nullptr, objective, thread);
    }
    // Takes the status so far and returns the one to report, so an earlier error is handed through
    // the restoring step.
    status = heur_node_lp_prepare(env, problem, state, node_lp, ext, cbctx, d->ctype, d->sos, d->indicators, &save,
                                  status);
    heur_node_save_free(env, &save);
    return status;
}

}  // namespace

// Each pass tries every candidate one unit up and then down. The mode decides what is accepted: 0
// lowers the count of violated rows, 1 improves the objective of a box without any, and 2 is an
// escape pass that may raise the count if the violation sum falls.
int heur_shift_repair(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                      callback_context* cbctx, mip_node* node, const double* point, int shuffle, int* found,
                      double* objective, int thread) {
    *found = 0;
    *objective = kNone;
    search_controls* c = ext->controls;
    if (point == nullptr || c->s.p2070 != 0) return 0;
    const lp_data* d = problem->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    // The row test knows one right-hand side per row, so a problem with a row of another sense is
    // refused.
    for (std::int32_t i = 0; i < m; ++i)
        if (d->sense[i] != 'L' && d->sense[i] != 'G' && d->sense[i] != 'E') return 0;
    // From here to the matching decrement there is no return. Failures go into status instead, and
    // a new early exit would leave the counter raised.
    ++c->heur_nesting;
    const double cutoff = cutoff_of(env, state);
    const double feastol = param_dbl(env, ZLM_PARAM_EPRHS);
    detclock* ticks = clk_current(env);
    std::uint64_t work = static_cast<std::uint64_t>(n);
    env_array<double> L(env, n), U(env, n), amin(env, m), amax(env, m);
    env_array<std::int32_t> cand(env, n);
    int status = 0;
    if (L.p == nullptr || U.p == nullptr || amin.p == nullptr || amax.p == nullptr || cand.p == nullptr)
        status = ZLMERR_NO_MEMORY;
    // The lock record is kept with the state; a restart's new problem
    // makes it again.
    col_lock_counts* locks = state != nullptr ? state->col_locks : nullptr;
    // A record with another column count belongs to a different problem and would be indexed
    // wrongly, so it is dropped and rebuilt.
    if (status == 0 && (locks == nullptr || locks->ncols != n)) {
        if (state != nullptr) col_locks_free(env, &state->col_locks);
        locks = nullptr;
        status = col_locks_create(env, &locks, problem);
        if (state != nullptr) state->col_locks = locks;
    }
    // Without a state nobody else holds the lock record, so this guard frees it on leaving the
    // function. With a state it holds NULL and the record stays with the state.
    struct lock_owner {
        zlmenv* env;
        col_lock_counts* r;
        ~lock_owner() { col_locks_free(env, &r); }
    } own{env, state == nullptr ? locks : nullptr};
    const int complex = mip_solutions_need_check(env, problem, nullptr);
    const double* glb = state != nullptr && state->global_lb != nullptr ? state->global_lb : d->lb;
    const double* gub = state != nullptr && state->global_ub != nullptr ? state->global_ub : d->ub;
    std::int32_t ncand = 0;
    if (status == 0) {
        for (std::int32_t j = 0; j < n; ++j) {
            if (d->ctype == nullptr || d->ctype[j] == 'C') continue;
            // A column that no row locks in one direction can move that way without hurting a row,
            // so it is left free for the completion. If solutions need a further check, the locks
            // do not decide and every integer column is a candidate.
            if (complex != 0 || (col_locks_down(locks, j) > 0 && col_locks_up(locks, j) > 0)) cand[ncand++] = j;
        }
        std::memcpy(L.p, glb, sizeof(double) * static_cast<std::size_t>(n));
        std::memcpy(U.p, gub, sizeof(double) * static_cast<std::size_t>(n));
        work += 4 * static_cast<std::uint64_t>(n) + 3 * static_cast<std::uint64_t>(ncand);
        for (std::int32_t k = 0; k < ncand; ++k) {
            const std::int32_t j = cand[k];
            const double p = point[j];
            // Inside the box the value is rounded to the nearest integer with halves going up: 2.5
            // gives 3 and -2.5 gives -2. A value of 8 over an upper bound of 5.9 is cut to 5.
            double value;
            if (p > kHuge) value = 2100000000;
            else if (p > U[j]) value = std::trunc(U[j]);
            else if (p < -kHuge) value = -2100000000;
            else if (p < L[j]) value = std::trunc(L[j]);
            else value = std::floor(p + 0.5);
            L[j] = U[j] = value;
        }
    }
    shift_box b{d, glb, gub, L.p, U.p, amin.p, amax.p, 0, 0, d->objsense < 0 ? -1.0 : 1.0, feastol, 0};
    // The objective row is violated when omin > cutoff - feastol.
    b.orhs = cutoff >= kNone ? kNone : cutoff - 2 * feastol;
    if (status == 0) box_activities(&b, &work);
    // If every column is a candidate, the box is a single point. Its completion then waits until
    // the passes are over instead of being run before the objective pass.
    const bool defer = complex == 0 && ncand == n;
    bool completed = false;
    auto complete = [&]() {
        int f = 0;
        double o = kNone;
        status = shift_complete(env, state, problem, node_lp, ext, cbctx, node, cutoff_of(env, state), L.p, U.p, &f,
                                &o, thread);
        if (status == 0 && f != 0) {
            *found = 1;
            *objective = o;
            // Later passes must beat what was just found.
            const bool was = b.omin - b.orhs > feastol;
            // The new incumbent tightens the objective row, and nv is corrected by that row's
            // change of status alone. A box that had no violated row can have one afterwards,
            // which makes the next pass look for a better objective.
            b.orhs = cutoff_of(env, state) - 2 * feastol;
            b.nv += (b.omin - b.orhs > feastol ? 1 : 0) - (was ? 1 : 0);
        }
        completed = true;
    };
    if (status == 0) {
        int mode = b.nv == 0 ? 1 : 0;
        int passes = 0;
        bool final_completion = false;
        std::int32_t moved = 0;
        // A box without violated rows is completed at once, so a solution is at hand before the
        // objective pass starts shifting.
        if (b.nv == 0 && !defer) complete();
        while (status == 0) {
            const std::int32_t nv0 = b.nv;
            moved = 0;
            // The first pass keeps the given order unless a shuffle is asked for; later passes
            // draw a new random order. The min below guards against an index past i.
            if (shuffle != 0 || passes > 0) {
                for (std::int32_t i = ncand - 1; i > 0; --i) {
                    const auto r = static_cast<std::int32_t>(heur_rand_draw(&c->heur_random) * (i + 1));
                    std::swap(cand[i], cand[std::min(r, i)]);
                }
                work += 4 * static_cast<std::uint64_t>(ncand);
            }
            for (std::int32_t k = 0; k < ncand; ++k) {
                const std::int32_t j = cand[k];
                work += 2;
                for (double s : {1.0, -1.0}) {
                    work += 32;
                    // The test is for a single unit; a longer step is clipped to the global bounds
                    // further down.
                    if (L[j] + s > gub[j] + feastol || L[j] + s < glb[j] - feastol) continue;
                    std::int32_t dv = 0;
                    double ds = 0, ratio = kNone, dobj = 0;
                    column_effect(&b, j, s, &dv, &ds, &ratio, &dobj);
                    work += 7 * static_cast<std::uint64_t>(d->matcnt[j] + 1);
                    // One violated row fewer is enough in every mode. The trial does not change
                    // the box, so a rejected direction needs no undoing.
                    bool accept = dv < 0;
                    if (mode == 0) accept = accept || (dv == 0 && ds < -feastol);
                    else if (mode == 1) accept = accept || (dv == 0 && (dobj < 0 || ds < -feastol));
                    else
                        accept = accept || (dv > 0 && ds < -feastol) ||
                                 (dv == 0 && (dobj < 0 || b.nv > 0 || ds < -feastol));
                    if (!accept) continue;
                    // With the column at 3, global bounds [0, 10] and 9 units, the step up becomes
                    // 7 and the step down becomes -3.
                    const double delta = std::max(glb[j] - L[j], std::min(gub[j] - U[j], s * heur_shift_units(ratio)));
                    if (delta == 0) continue;
                    // The count is recomputed for the real step, which can be longer than the unit
                    // just tried. It must run before amin, amax and omin are changed, because it
                    // compares the old ranges with the new ones.
                    column_effect(&b, j, delta, &b.nv, nullptr, nullptr, &dobj);
                    for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
                        amin[d->matind[p]] += d->matval[p] * delta;
                        amax[d->matind[p]] += d->matval[p] * delta;
                    }
                    b.omin += dobj;
                    L[j] += delta;
                    U[j] += delta;
                    work += 4 * static_cast<std::uint64_t>(d->matcnt[j] + 1);
                    ++moved;
                    // A column moves at most once per pass, so the downward trial is skipped after
                    // an accepted step up.
                    break;
                }
            }
            bool stop = false;
            // The escape pass runs once: if it lowered the count, mode 0 resumes, otherwise the
            // search ends. The objective pass also runs once. A pass of mode 0 without progress
            // leads to the escape pass.
            if (mode == 2) {
                if (b.nv < nv0) mode = 0;
                else stop = true;
            } else if (mode == 1) {
                stop = true;
            } else if (b.nv >= nv0) {
                mode = 2;
            }
            if (stop) {
                final_completion = b.nv == 0;
                break;
            }
            ++passes;
            if (b.nv > 0) {
                if (passes >= kMaxPasses) break;
                continue;
            }
            // No violated row is left, so the next pass works on the objective. If the pass limit
            // is reached, the box goes straight to the final completion.
            mode = 1;
            if (passes >= kMaxPasses) {
                final_completion = true;
                break;
            }
            if (!defer && !completed) complete();
        }
        // If a completion has run and the last pass moved nothing, the box is still the one
        // already completed, and a second run is skipped.
        if (status == 0 && final_completion && !(completed && moved == 0)) complete();
    }
    clk_charge(ticks, work);
    --c->heur_nesting;
    return status;
}

// Builds a point from the bounds or a stored start and passes it to heur_shift_repair. If no point
// can be built, it returns with nothing found and the status unchanged. The nesting counter is
// raised here and again inside the repair, each with its own decrement.
int heur_bound_start(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                     callback_context* cbctx, mip_node* node, int mode, int* found, double* objective, int thread,
                     int start_index) {
    *found = 0;
    *objective = kNone;
    search_controls* c = ext->controls;
    const lp_data* d = problem->data;
    const std::int32_t n = d->ncols;
    const double tol = c->s.int_tol;
    ++c->heur_nesting;
    env_array<double> point(env, n);
    int status = point.p == nullptr ? ZLMERR_NO_MEMORY : 0;
    // A stored start of the problem, when one is asked for and held.
    std::vector<double> start;
    bool stored = false;
    if (status == 0 && mode == kBoundStartStored && start_index >= 0) {
        int rc = 0;
        if (start_index < mst_get_num(env, problem, &rc)) {
            std::int64_t nz = 0, beg = 0, surplus = 0;
            // This first call offers no space and serves to learn the size: a surplus of -40 means
            // that 40 entries are needed. Its return code is therefore not looked at.
            mst_get(env, problem, &nz, &beg, nullptr, nullptr, nullptr, 0, &surplus, start_index, start_index);
            const std::int64_t space = surplus < 0 ? -surplus : 0;
            env_array<int> ind(env, space);
            env_array<double> val(env, space);
            if (ind.p == nullptr || val.p == nullptr) status = ZLMERR_NO_MEMORY;
            else if (mst_get(env, problem, &nz, &beg, ind.p, val.p, nullptr, space, &surplus, start_index,
                             start_index) == 0) {
                // NaN marks the columns for which the start gives no value; these fall back to a
                // bound below.
                start.assign(static_cast<std::size_t>(n), NAN);
                for (std::int64_t k = 0; k < nz; ++k)
                    if (ind[k] >= 0 && ind[k] < n) start[static_cast<std::size_t>(ind[k])] = val[k];
                stored = true;
            }
        }
    }
    const double* glb = state != nullptr && state->global_lb != nullptr ? state->global_lb : d->lb;
    const double* gub = state != nullptr && state->global_ub != nullptr ? state->global_ub : d->ub;
    // If a stored start was asked for but could not be fetched, no point is built and the repair
    // is not called.
    bool complete = status == 0 && (mode != kBoundStartStored || stored);
    for (std::int32_t j = 0; j < n && complete; ++j) {
        if (d->ctype == nullptr || d->ctype[j] == 'C') {
            // The repair reads the point for integer columns only, so this value does not fix the
            // column.
            point[j] = glb[j];
            continue;
        }
        const bool low = glb[j] > -kHuge, high = gub[j] < kHuge;
        double v;
        // The stored value is used where both bounds are finite. A column with one finite bound
        // takes that bound, whatever the mode or the start says.
        if (low && high) {
            v = mode == 1 ? gub[j] : glb[j];
            if (stored && !std::isnan(start[static_cast<std::size_t>(j)])) v = start[static_cast<std::size_t>(j)];
        } else if (low) {
            v = glb[j];
        } else if (high) {
            v = gub[j];
        } else {
            // An integer column without any finite bound gives no start.
            complete = false;
            break;
        }
        // Rounds down, with the integrality tolerance absorbing small errors: at a tolerance of
        // 1e-5, 2.999999 becomes 3 while 2.7 becomes 2.
        point[j] = std::trunc(std::floor(v + tol));
    }
    clk_charge(clk_current(env), 3 * static_cast<std::uint64_t>(n));
    if (complete) {
        // A stored start or a node below the root has the first pass shuffled too, so repeated
        // calls can take different paths from the same point.
        const int shuffle = stored || (node != nullptr && node->depth > 0) ? 1 : 0;
        status = heur_shift_repair(env, state, problem, node_lp, ext, cbctx, node, point.p, shuffle, found,
                                   objective, thread);
    }
    --c->heur_nesting;
    return status;
}

}  // namespace zelmo
