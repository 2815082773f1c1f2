// Bound writers of the node relaxation. The search moves each thread's node
// LP from node to node by writing its bounds in place instead of going
// through the public bound change: that keeps the factorization and the
// basis, so the next dual simplex starts warm. Each writer repairs what
// depends on the bounds: the nonbasic statuses, the simplex work record's
// fixed and free bookkeeping, and the change notification.
#include <algorithm>
#include <cmath>

#include "mip/bound_change_list.hpp"
#include "mip/branch/cutoff_table.hpp"
#include "mip/ind_search.hpp"
#include "mip/probing/probing.hpp"
#include "mip/search/search.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/problem_params.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "simplex/simplex.hpp"
#include "simplex/spx_vectors.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr const char* kWarnInfLower = "Warning:  Infinity lower bound ignored.\n";
constexpr const char* kWarnInfUpper = "Warning:  -Infinity upper bound ignored.\n";
// Full loads compare bounds to this precision; a bound moving inward by
// more than kTightenMove counts as a tightening.
constexpr double kLoadChange = 1e-13;
constexpr double kTightenMove = 1e-6;
// How far (relative) an optimal point may sit outside a narrowed box and
// still be taken as lying in it: the rounding of the values the simplex
// computed, well inside any feasibility tolerance.
constexpr double kPointSlack = 1e-9;

bool is_free(double l, double u) { return l <= -kInfBound && u >= kInfBound; }
bool is_fixed(double l, double u) { return u - l < kNodeFixedGap; }

// Whether a lower bound l above the upper bound u proves nothing: the
// rounding of two roads to one value (an indicator's implied bound of 2.4
// against 6 / 2.5 summed term by term as 2.3999999999999995), or a bound a
// row drew through a small entry, past the other by less than the
// feasibility tolerance f (in the LP's units; an entry of 1e-7 turned the
// rounding of a right-hand side of -8.9999998 into a lower bound 1.2e-8
// above the value an indicator's equation then fixed its column at). The
// column is fixed there, not empty. Left crossed, the node's LP ends
// infeasible at once and the node, with every optimum in it, is closed.
bool within_rounding(double l, double u, double f) {
    return l > u && u > -kInfBound && l < kInfBound &&
           l - u <= std::max(kNodeFixedGap * std::max(1.0, std::fabs(u)), f);
}

// A finite bound in the LP's own (scaled) units.
double to_lp_units(const zlmlp* lp, std::int32_t j, double v) {
    if (v <= -kInfBound || v >= kInfBound || !lp_is_scaled(lp)) return v;
    return v * lp->data->colscale[j];
}

bool work_valid(const zlmlp* lp) {
    const spx_work* w = lp->spx_work;
    return w != nullptr && w->start_ready != 0 && w->col_work != nullptr;
}

// The nonbasic status a column takes after its bounds moved: statuses
// must name a finite bound, and a free column stays free only while both
// bounds are infinite.
std::int32_t repaired(std::int32_t s, double l, double u) {
    if (s == kBasic) return s;
    if (is_free(l, u)) return kFreeSuper;
    if (s == kFreeSuper) return l > -kInfBound ? kAtLower : kAtUpper;
    if (l <= -kInfBound && s == kAtLower) return kAtUpper;
    if (s == kAtUpper && u >= kInfBound) return kAtLower;
    return s;
}

void repair_status(zlmlp* lp, std::int32_t j, bool tightening) {
    const lp_data* d = lp->data;
    lp_solution* s = lp->solution;
    if ((lp_has_simplex_solution(lp) || lp_has_factor(lp)) && s != nullptr && s->vstat != nullptr) {
        const std::int32_t old = s->vstat[j];
        s->vstat[j] = repaired(old, d->lb[j], d->ub[j]);
        if (old == kFreeSuper && s->vstat[j] != kFreeSuper) {
            // A column leaving the free set changes the row-wise copy of
            // the nonbasic columns; without a valid work record the solution
            // can no longer be trusted as it stands.
            if (!work_valid(lp)) lp_clear_solution_exists(lp);
            if (tightening && spx_cand_position(&s->psuper, j) >= 0) spx_cand_remove(&s->psuper, j);
        }
    }
    if (lp->basis != nullptr && lp->basis->cstat != nullptr)
        lp->basis->cstat[j] = repaired(lp->basis->cstat[j], d->lb[j], d->ub[j]);
}

// The fixed and free bookkeeping of one changed column. *keep goes false
// when the bookkeeping can no longer follow (crossed bounds): the simplex
// then rebuilds it. unmark: a column that stopped being fixed is unmarked.
void book_column(zlmlp* lp, bool* keep, std::int32_t j, double old_l, double old_u, bool unmark) {
    if (!*keep) return;
    spx_work* w = lp->spx_work;
    const lp_data* d = lp->data;
    const double l = d->lb[j];
    const double u = d->ub[j];
    w->count_b += (is_free(l, u) ? 1 : 0) - (is_free(old_l, old_u) ? 1 : 0);
    if (u - l < -kNodeFixedGap) {
        w->start_ready = 0;
        *keep = false;
        return;
    }
    if (w->col_work[j] != 2 && is_fixed(l, u)) {
        w->col_work[j] = 2;
        ++w->count_d;
        w->count_a -= d->matcnt[j];
        w->aux_ready = 0;
        if (unmark) spx_rowmat_invalidate_all(lp);
    } else if (unmark && w->col_work[j] == 2 && !is_fixed(l, u)) {
        w->col_work[j] = 0;
        --w->count_d;
        w->count_a += d->matcnt[j];
        w->aux_ready = 0;
        spx_rowmat_invalidate_all(lp);
    }
}

// What a change by kind leaves of one bound; false when it is refused.
bool chg_value(zlmenv* env, bool upper, double v, double* out) {
    if (!upper && v >= kInfBound) {
        mod_warn(env, kWarnInfLower);
        return false;
    }
    if (upper && v <= -kInfBound) {
        mod_warn(env, kWarnInfUpper);
        return false;
    }
    *out = v <= -kInfBound ? -kInfBound : v >= kInfBound ? kInfBound : v;
    return true;
}

void set_one(zlmenv* env, zlmlp* lp, std::int32_t j, double value, bool upper) {
    lp_data* d = lp->data;
    if (j < 0 || j >= d->ncols) return;
    const double old_l = d->lb[j];
    const double old_u = d->ub[j];
    if (upper)
        d->ub[j] = value >= kInfBound ? kInfBound : to_lp_units(lp, j, value);
    else
        d->lb[j] = value <= -kInfBound ? -kInfBound : to_lp_units(lp, j, value);
    bool keep = work_valid(lp);
    if (keep && d->ub[j] - d->lb[j] < -kNodeFixedGap) {
        lp_clear_simplex_flag(lp);
        lp_clear_simplex_flag2(lp);
    } else if (keep) {
        book_column(lp, &keep, j, old_l, old_u, false);
    } else {
        lp_clear_simplex_flag2(lp);
    }
    repair_status(lp, j, false);
    // The bounds of a basic column do not enter the dual ratio-test costs:
    // they stay valid through the notification.
    dual_simplex_state* ds = lp->dspx;
    const std::int32_t costs = ds != nullptr ? ds->costs_valid : 0;
    chg_notify(env, lp, kChgColBounds);
    if (ds != nullptr && costs != 0 && lp->solution != nullptr && lp->solution->vstat != nullptr &&
        lp->solution->vstat[j] == kBasic)
        ds->costs_valid = costs;
}

}  // namespace

void node_lp_set_lb(zlmenv* env, zlmlp* lp, std::int32_t j, double value) { set_one(env, lp, j, value, false); }

void node_lp_set_ub(zlmenv* env, zlmlp* lp, std::int32_t j, double value) { set_one(env, lp, j, value, true); }

namespace {

// The frame both writers share: invalid columns are skipped, the work
// arrays stay valid while the bookkeeping allows, one change notice and one
// tick charge close the batch. apply(k, j, keep) writes entry k to column j
// and returns the work it did beyond the fixed share.
template <class Apply>
int write_bounds(zlmenv* env, zlmlp* lp, std::int32_t n, const std::int32_t* cols, Apply apply) {
    if (n <= 0) return 0;
    const lp_data* d = lp->data;
    bool keep = work_valid(lp);
    if (!keep) lp_clear_simplex_flag2(lp);
    std::uint64_t work = 5 * static_cast<std::uint64_t>(n);
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t j = cols[k];
        if (j < 0 || j >= d->ncols) continue;
        work += apply(k, j, &keep);
    }
    chg_notify(env, lp, kChgColBounds);
    clk_charge_env(env, work);
    return 0;
}

}  // namespace

int node_lp_chg_bounds(zlmenv* env, zlmlp* lp, std::int32_t n, const std::int32_t* cols, const char* kinds,
                       const double* values) {
    lp_data* d = lp->data;
    return write_bounds(env, lp, n, cols, [&](std::int32_t k, std::int32_t j, bool* keep) -> std::uint64_t {
        const char kind = kinds[k];
        const double old_l = d->lb[j];
        const double old_u = d->ub[j];
        double v = 0.0;
        if ((kind == 'L' || kind == 'B') && chg_value(env, false, values[k], &v)) d->lb[j] = to_lp_units(lp, j, v);
        if ((kind == 'U' || kind == 'B') && chg_value(env, true, values[k], &v)) d->ub[j] = to_lp_units(lp, j, v);
        repair_status(lp, j, false);
        book_column(lp, keep, j, old_l, old_u, true);
        return 3;
    });
}

int node_lp_tighten_core(zlmenv* env, zlmlp* lp, std::int32_t n, const std::int32_t* cols, const char* kinds,
                         const double* values) {
    lp_data* d = lp->data;
    const double f = param_dbl(env, kParamEpRhs);
    return write_bounds(env, lp, n, cols, [&](std::int32_t k, std::int32_t j, bool* keep) -> std::uint64_t {
        const double v = values[k];
        const double s = to_lp_units(lp, j, v);
        const double old_l = d->lb[j];
        const double old_u = d->ub[j];
        // The tolerance is the caller's, carried into the LP's units: a
        // crossing of 4.8e-7 under a column factor of 2^-21 is a whole unit
        // of the column, and fixing there ignored the branch that made it
        // (a search divided the same node for ever).
        const double fj = to_lp_units(lp, j, f);
        switch (kinds[k]) {
            case 'L':
                if (v < kInfBound && s > d->lb[j]) d->lb[j] = within_rounding(s, d->ub[j], fj) ? d->ub[j] : s;
                break;
            case 'U':
                if (v > -kInfBound && s < d->ub[j]) d->ub[j] = within_rounding(d->lb[j], s, fj) ? d->lb[j] : s;
                break;
            case 'B':
                if (v > -kInfBound && v < kInfBound) d->lb[j] = d->ub[j] = s;
                break;
            default: break;
        }
        if (d->lb[j] == old_l && d->ub[j] == old_u) return 0;
        repair_status(lp, j, true);
        book_column(lp, keep, j, old_l, old_u, false);
        return 4;
    });
}

namespace {

// Tightening, then the implications of the indicator table: fixing an
// indicator column switches its implication on, and the implied bounds go
// in at once so that the next solve sees them.
int tighten_implied(zlmenv* env, zlmlp* lp, const ind_table* table, std::int32_t n, const std::int32_t* cols,
                    const char* kinds, const double* values, bound_change_list* implied) {
    if (implied != nullptr) node_bdlist_clear(implied);
    if (int rc = node_lp_tighten_core(env, lp, n, cols, kinds, values); rc != 0) return rc;
    if (table == nullptr || n <= 0) return 0;
    mem_allocator* a = env_allocator(env);
    int rc = 0;
    bound_change_list* own = nullptr;
    if (implied == nullptr) {
        own = node_bdlist_create(env, &rc);
        if (rc != 0) return rc;
        implied = own;
    }
    std::int32_t* marks = static_cast<std::int32_t*>(
        mem_calloc(a, static_cast<std::size_t>(lp->data->ncols) + 1, sizeof(std::int32_t)));
    if (marks == nullptr) rc = ZLMERR_NO_MEMORY;
    if (rc == 0) rc = ind_implied_fixings(env, lp, table, n, cols, kinds, values, marks, implied, nullptr);
    if (rc == 0 && implied->count > 0)
        rc = node_lp_tighten_core(env, lp, implied->count, implied->column, implied->kind, implied->value);
    mem_free_and_null(a, &marks);
    node_bdlist_free(env, &own);
    return rc;
}

}  // namespace

int node_lp_tighten_bounds(zlmenv* env, zlmlp* lp, std::int32_t n, const std::int32_t* cols, const char* kinds,
                           const double* values) {
    const ind_table* table = lp->data->indicators != nullptr ? lp->data->indicators : lp->node_indicators;
    return tighten_implied(env, lp, table, n, cols, kinds, values, nullptr);
}

int node_lp_apply_changes(zlmenv* env, zlmlp* lp, const bound_change_list* list, const ind_table* table,
                          bound_change_list* implied) {
    if (implied != nullptr) node_bdlist_clear(implied);
    if (list == nullptr || list->count <= 0) return 0;
    return tighten_implied(env, lp, table, list->count, list->column, list->kind, list->value, implied);
}

void node_lp_reset_bound(zlmlp* lp, std::int32_t j, char kind, const double* ref_lower, const double* ref_upper) {
    lp_data* d = lp->data;
    if (j < 0 || j >= d->ncols) return;
    const double old_l = d->lb[j];
    const double old_u = d->ub[j];
    if (kind == 'L' || kind == 'B')
        d->lb[j] = ref_lower[j] <= -kInfBound ? -kInfBound : to_lp_units(lp, j, ref_lower[j]);
    if (kind == 'U' || kind == 'B')
        d->ub[j] = ref_upper[j] >= kInfBound ? kInfBound : to_lp_units(lp, j, ref_upper[j]);
    if (lp_simplex_record_flag(lp) && lp->spx_work->col_work != nullptr) {
        spx_work* w = lp->spx_work;
        const double l = d->lb[j];
        const double u = d->ub[j];
        if (w->col_work[j] == 2 && u - l > kNodeFixedGap) {
            // The column moves again: back into the simplex's columns.
            w->col_work[j] = 0;
            --w->count_d;
            w->count_a += d->matcnt[j];
        } else if (u - l <= kNodeFixedGap) {
            lp_clear_simplex_flag(lp);
        }
        if (is_free(l, u) && !is_free(old_l, old_u)) ++w->count_b;
    }
    repair_status(lp, j, false);
}

int node_set_lp_bounds(zlmenv* env, zlmlp* lp, std::int32_t m, const double* lower, const double* upper,
                       int* moved) {
    if (m < 0) return ZLMERR_NO_MEMORY;
    lp_data* d = lp->data;
    const std::int32_t n = d->ncols;
    bool changed = false;
    bool tight = false;
    for (std::int32_t j = 0; j < n; ++j) {
        const double l = to_lp_units(lp, j, lower[j]);
        const double u = to_lp_units(lp, j, upper[j]);
        if (std::fabs(l - d->lb[j]) > kLoadChange || std::fabs(u - d->ub[j]) > kLoadChange) changed = true;
        if (l > d->lb[j] + kTightenMove || u < d->ub[j] - kTightenMove) tight = true;
        d->lb[j] = l;
        d->ub[j] = u;
    }
    std::uint64_t work = (lp_is_scaled(lp) ? 5u : 4u) * static_cast<std::uint64_t>(n);
    // A row whose slack may only be 0 is an equality: the simplex treats it
    // better as one than as an inequality with a fixed slack.
    const std::int32_t rows = m < d->nrows ? m : d->nrows;
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < rows; ++i)
        if (upper[n + i] == 0.0 && d->sense[i] != 'E') ++count;
    work += static_cast<std::uint64_t>(rows) + 2u * static_cast<std::uint64_t>(count);
    if (count > 0) {
        mem_allocator* a = env_allocator(env);
        std::int32_t* idx = static_cast<std::int32_t*>(mem_alloc(a, sizeof(std::int32_t) * static_cast<std::uint64_t>(count)));
        char* sense = static_cast<char*>(mem_alloc(a, static_cast<std::uint64_t>(count)));
        int rc = idx == nullptr || sense == nullptr ? ZLMERR_NO_MEMORY : 0;
        if (rc == 0) {
            std::int32_t k = 0;
            for (std::int32_t i = 0; i < rows; ++i)
                if (upper[n + i] == 0.0 && d->sense[i] != 'E') {
                    idx[k] = i;
                    sense[k++] = 'E';
                }
            rc = lp_chg_sense(env, lp, count, idx, sense);
        }
        mem_free_and_null(a, &idx);
        mem_free_and_null(a, &sense);
        if (rc != 0) {
            clk_charge_env(env, work);
            return rc;
        }
        tight = true;
    }
    if (changed || count > 0) {
        // A valid work record repairs the solution itself at the next
        // start; without one the old solution cannot be taken as it stands.
        if (lp_has_simplex_solution(lp) && !work_valid(lp)) lp_clear_solution_exists(lp);
        chg_notify(env, lp, 5);
    }
    if (moved != nullptr) *moved = tight ? 2 : changed ? 1 : 0;
    clk_charge_env(env, work);
    return 0;
}

bool node_lp_optimum_within(zlmenv* env, const zlmlp* lp, std::int32_t m, const double* lower, const double* upper,
                            const double* x) {
    if (m < 0 || x == nullptr || lp_has_simplex_solution(lp) == 0 || lp_solution_primal_feasible(lp) == 0 ||
        lp_solution_dual_feasible(lp) == 0)
        return false;
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols;
    std::uint64_t work = 0;
    bool within = true;
    for (std::int32_t j = 0; j < n && within; ++j) {
        work += lp_is_scaled(lp) ? 5u : 4u;
        const double l = to_lp_units(lp, j, lower[j]);
        const double u = to_lp_units(lp, j, upper[j]);
        // A load would change nothing here, or only narrow the box...
        if (d->lb[j] > l + kLoadChange || d->ub[j] < u - kLoadChange) within = false;
        // ...around the optimal point, which then stays where it is.
        const double v = to_lp_units(lp, j, x[j]);
        const double slack = kPointSlack * (1.0 + std::fabs(v));
        if (v < l - slack || v > u + slack) within = false;
    }
    // A slack whose upper bound is 0 makes its row an equality at the load.
    const std::int32_t rows = m < d->nrows ? m : d->nrows;
    for (std::int32_t i = 0; i < rows && within; ++i) {
        ++work;
        if (upper[n + i] == 0.0 && d->sense[i] != 'E') within = false;
    }
    clk_charge_env(env, work);
    return within;
}

std::int64_t node_lp_set_bounds_changed(zlmenv* env, zlmlp* lp, std::int32_t m, const double* lower,
                                        const double* upper) {
    if (m < 0) return -ZLMERR_NO_MEMORY;
    lp_data* d = lp->data;
    const std::int32_t n = d->ncols;
    std::int32_t fixed_old = 0;
    std::int32_t fixed_new = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        fixed_old += is_fixed(d->lb[j], d->ub[j]) ? 1 : 0;
        fixed_new += is_fixed(to_lp_units(lp, j, lower[j]), to_lp_units(lp, j, upper[j])) ? 1 : 0;
    }
    // Many columns changing between fixed and free make the warm start
    // worth less than a fresh set-up of the simplex.
    if (std::abs(fixed_old - fixed_new) > n / 10) lp_clear_simplex_flag(lp);
    bool keep = work_valid(lp);
    for (std::int32_t j = 0; j < n; ++j) {
        const double l = to_lp_units(lp, j, lower[j]);
        const double u = to_lp_units(lp, j, upper[j]);
        if (std::fabs(l - d->lb[j]) < kNodeFixedGap && std::fabs(u - d->ub[j]) < kNodeFixedGap) continue;
        const double old_l = d->lb[j];
        const double old_u = d->ub[j];
        d->lb[j] = l;
        d->ub[j] = u;
        if (keep) {
            spx_work* w = lp->spx_work;
            if (u - l < -kNodeFixedGap) {
                lp_clear_simplex_flag(lp);
                lp_clear_simplex_flag2(lp);
                keep = false;
            } else if (w->col_work[j] == 2 && !is_fixed(l, u)) {
                w->col_work[j] = 0;
                --w->count_d;
                w->count_a += d->matcnt[j];
                lp_clear_simplex_flag(lp);
                lp_clear_simplex_flag2(lp);
                keep = false;
            } else {
                book_column(lp, &keep, j, old_l, old_u, false);
            }
        }
        repair_status(lp, j, false);
    }
    if (!keep) lp_clear_simplex_flag2(lp);
    const std::int32_t rows = m < d->nrows ? m : d->nrows;
    for (std::int32_t i = 0; i < rows; ++i) {
        if (upper[n + i] != 0.0 || d->sense[i] == 'E') continue;
        const char e = 'E';
        if (int rc = lp_chg_sense(env, lp, 1, &i, &e); rc != 0) return -rc;
    }
    const std::int64_t work = 11 * static_cast<std::int64_t>(n) + 2 * static_cast<std::int64_t>(rows);
    clk_charge_env(env, static_cast<std::uint64_t>(work));
    return 7 * static_cast<std::int64_t>(n);
}

void bc_global_tighten(zlmenv* env, mip_solve_state* state, std::int32_t ncols, std::int32_t n,
                       const std::int32_t* cols, const char* kinds, const double* values) {
    double* lb = state->global_lb;
    double* ub = state->global_ub;
    if (lb == nullptr || ub == nullptr || n <= 0) return;
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t j = cols[k];
        if (j < 0 || j >= ncols) continue;
        const double v = values[k];
        const char kind = kinds[k];
        if (kind == 'B' && v > -kInfBound && v < kInfBound) {
            if (v > lb[j]) lb[j] = v;
            if (v < ub[j]) ub[j] = v;
        } else if (kind == 'L' && v < kInfBound && v > lb[j]) {
            lb[j] = v;
        } else if (kind == 'U' && v > -kInfBound && v < ub[j]) {
            ub[j] = v;
        }
    }
    clk_charge_env(env, 4 * static_cast<std::uint64_t>(n));
}

int bc_global_apply_changes(zlmenv* env, mip_solve_state* state, const zlmlp* lp, const bound_change_list* list,
                            const ind_table* table, bound_change_list* implied) {
    if (implied != nullptr) node_bdlist_clear(implied);
    if (list == nullptr || list->count <= 0) return 0;
    const std::int32_t ncols = lp->data->ncols;
    bc_global_tighten(env, state, ncols, list->count, list->column, list->kind, list->value);
    if (table == nullptr) return 0;
    int rc = 0;
    bound_change_list* own = nullptr;
    if (implied == nullptr) {
        own = node_bdlist_create(env, &rc);
        if (rc != 0) return rc;
        implied = own;
    }
    auto* marks = static_cast<std::int32_t*>(mem_env_calloc(env, static_cast<std::uint64_t>(ncols) + 1, sizeof(std::int32_t)));
    if (marks == nullptr) rc = ZLMERR_NO_MEMORY;
    if (rc == 0)
        rc = ind_implied_fixings(env, lp, table, list->count, list->column, list->kind, list->value, marks, implied,
                                 nullptr);
    if (rc == 0) bc_global_tighten(env, state, ncols, implied->count, implied->column, implied->kind, implied->value);
    mem_free_env(env, &marks);
    node_bdlist_free(env, &own);
    return rc;
}

void bc_row_slack_reset(zlmenv* env, mip_solve_state* state, std::int32_t ncols, std::int32_t row) {
    if (state->global_lb == nullptr || state->global_ub == nullptr || row < 0) return;
    state->global_lb[ncols + row] = 0.0;
    state->global_ub[ncols + row] = 1e75;
    if (auto* table = static_cast<implication_table*>(state->parts[kPartImplTable].current); table != nullptr)
        impl_drop_row_target(table, row, clk_current(env));
    branch_cft_reset_row(state, row);
}

void bc_row_slack_shift(zlmenv* env, mip_solve_state* state, std::int32_t ncols, std::int32_t row, double x) {
    if (state->global_lb == nullptr || state->global_ub == nullptr || row < 0) return;
    double& lower = state->global_lb[ncols + row];
    double& upper = state->global_ub[ncols + row];
    lower = std::max(0.0, lower + x);
    if (upper < 1e75) upper += x;
    if (auto* table = static_cast<implication_table*>(state->parts[kPartImplTable].current); table != nullptr)
        impl_shift_row_target(table, row, clk_current(env), x);
    // What the cutoff fixing knew of the row held for the old side.
    branch_cft_reset_row(state, row);
}

int bc_grow_pair_arrays(zlmenv* env, void** a, void** b, std::int32_t* capacity, std::int32_t n) {
    const std::uint64_t bytes = n > 0 ? 8 * static_cast<std::uint64_t>(n) : 1;
    for (void** p : {a, b}) {
        void* moved = *p != nullptr ? mem_env_realloc(env, *p, bytes) : mem_env_alloc(env, bytes);
        if (moved == nullptr) return ZLMERR_NO_MEMORY;
        *p = moved;
    }
    *capacity = n;
    return 0;
}

double branch_bound_for_direction(char direction, char type, char* kind, double v) {
    const bool down = direction == 'D';
    *kind = down ? 'U' : 'L';
    if (type == 'B') return down ? 0.0 : 1.0;
    if (type == 'C') return v;
    const double f = std::floor(v + kNodeFixedGap);
    return down ? f : f + 1.0;
}

}  // namespace zelmo
