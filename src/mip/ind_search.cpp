// The compact indicator table during the search. Entries whose disabled
// flag is set are skipped everywhere; bounds of a scaled problem are read
// unscaled.
#include "mip/ind_search.hpp"

#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "gencons/indicators.hpp"
#include "mip/bound_change_list.hpp"
#include "mip/branch/branch.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

// The node services of the search and of the branching subsystem.
int node_lp_tighten_bounds(zlmenv* env, zlmlp* lp, std::int32_t n, const std::int32_t* cols, const char* kinds,
                           const double* values);
std::int64_t bc_next_seqnum(search_controls* controls);

namespace {

// Read as the feasibility tolerance for violations and crossed bounds; row_tighten_bounds adds ten
// times its value to a row's slack.
constexpr int kParamEpRhs = 1016;

bool disabled(const ind_table* t, std::int32_t e) { return t->disabled != nullptr && t->disabled[e] != 0; }

// A stored bound of 6 with column scale 2 reads as 3, which puts it in the same units as the
// entries' rhs.
void bounds_of(const zlmlp* lp, std::int32_t j, double* l, double* u) {
    const lp_data* d = lp->data;
    *l = d->lb[j];
    *u = d->ub[j];
    if (lp_is_scaled(lp) && d->colscale != nullptr) {
        *l /= d->colscale[j];
        *u /= d->colscale[j];
    }
}

// State 1 ties the bound to the indicator being 1, state -1 to it being 0; an entry in any other
// state is never active.
bool active(const ind_table* t, std::int32_t e, bool one) { return (t->state[e] == 1 && one) || (t->state[e] == -1 && !one); }

// Violation of the entry's bound by x (0 when none beyond the tolerance).
double violation(const ind_table* t, std::int32_t e, const double* x, double tol) {
    // The result is the full distance, not the part beyond tol: for x <= 3 and x = 3.5 it is 0.5.
    // Callers can therefore test for exactly 0.
    const double v = x[t->target[e]], r = t->rhs[e];
    const char s = t->sense[e];
    if ((s == 'L' || s == 'E') && v - r > tol) return v - r;
    if ((s == 'G' || s == 'E') && r - v > tol) return r - v;
    return 0;
}

// How far a bound read back from the node relaxation may stand from an
// entry's rhs and still be that rhs: a scaled relaxation gives its bounds
// back with the rounding of the scale, which grows with their magnitude.
double bound_gap(double r) { return 1e-10 * std::fmax(1.0, std::fabs(r)); }

bool enforced(const ind_table* t, std::int32_t e, double l, double u) {
    const char s = t->sense[e];
    const double r = t->rhs[e];
    const bool lo = l >= r - bound_gap(r), hi = u <= r + bound_gap(r);
    return s == 'G' ? lo : s == 'L' ? hi : lo && hi;
}

// one is meaningful only when the result is true; callers that go on with an unfixed indicator set
// it from x instead.
bool fixed_in(const zlmlp* lp, std::int32_t b, bool* one) {
    double l, u;
    bounds_of(lp, b, &l, &u);
    *one = l > 0;
    return u - l < 1e-10;
}

// Capacity doubles from 16. items is replaced only once the larger block is in hand, so a failure
// leaves the queue as it was. An entry may be queued more than once.
int queue_push(zlmenv* env, ind_queue* q, std::int32_t e) {
    if (q->count >= q->capacity) {
        const std::int64_t cap = std::max<std::int64_t>(16, 2 * q->capacity);
        const std::uint64_t bytes = sizeof(std::int32_t) * static_cast<std::uint64_t>(cap);
        auto* grown = static_cast<std::int32_t*>(q->items == nullptr ? mem_alloc(env_allocator(env), bytes)
                                                                     : mem_realloc(env_allocator(env), q->items, bytes));
        if (grown == nullptr) return ZLMERR_NO_MEMORY;
        q->items = grown;
        q->capacity = cap;
    }
    q->items[q->count++] = e;
    return 0;
}

// One implied bound into out_list: the first change of the same kind on
// the column is moved when the new value is tighter.
int imply(zlmenv* env, bound_change_list* out, std::int32_t* marks, std::int32_t t, char kind, double v) {
    // Flag 1 in marks[t] says that out holds a lower bound for column t, flag 2 an upper one, so
    // the list is searched only when a match exists and a column gets at most one change of each
    // kind. After L 2, an L 3 raises the stored value and an L 1 is ignored.
    const int flag = kind == 'L' ? 1 : 2;
    if (marks[t] & flag) {
        for (std::int32_t k = 0; k < out->count; ++k) {
            if (out->column[k] != t || out->kind[k] != kind) continue;
            if (kind == 'L' && v > out->value[k] + 1e-10) out->value[k] = v;
            if (kind == 'U' && v < out->value[k] - 1e-10) out->value[k] = v;
            return 0;
        }
    }
    if (int rc = node_bdlist_reserve(env, out, out->count + 1); rc != 0) return rc;
    out->column[out->count] = t;
    out->kind[out->count] = kind;
    out->value[out->count++] = v;
    marks[t] |= flag;
    return 0;
}

// Adds to out the bounds implied by column j being 1 or 0, as one says. ind_begin[j] up to
// ind_begin[j + 1] delimits the entries of ind_list that hang on j; a table without that index
// yields nothing. marks must describe what out already holds.
int fix_implies(zlmenv* env, const zlmlp* lp, const ind_table* t, std::int32_t j, bool one, std::int32_t* marks,
                bound_change_list* out, std::uint64_t* work) {
    if (t->ind_begin == nullptr) return 0;
    for (std::int32_t k = t->ind_begin[j]; k < t->ind_begin[j + 1]; ++k) {
        const std::int32_t e = t->ind_list[k];
        ++*work;
        if (disabled(t, e) || !active(t, e, one)) continue;
        const std::int32_t tg = t->target[e];
        const double r = t->rhs[e];
        double l = -1e300, u = 1e300;
        if (lp != nullptr) bounds_of(lp, tg, &l, &u);
        const char s = t->sense[e];
        int rc = 0;
        if ((s == 'G' || s == 'E') && r > l + bound_gap(r)) rc = imply(env, out, marks, tg, 'L', r);
        if (rc == 0 && (s == 'L' || s == 'E') && r < u - bound_gap(r)) rc = imply(env, out, marks, tg, 'U', r);
        if (rc != 0) return rc;
    }
    return 0;
}

}  // namespace

void ind_queue_free(zlmenv* env, ind_queue* q) {
    mem_free_and_null(env_allocator(env), &q->items);
    q->count = q->capacity = 0;
}

// Appends the columns of violated indicators to the n candidates already in cand, without adding a
// column twice. marks must be zero on entry and is zero again on return; cand and cand_val need
// room for the additions. count receives only the number added.
int ind_count_violated(zlmenv* env, const zlmlp* lp, const ind_table* t, const double* x, std::int32_t n,
                       std::int32_t* cand, double* cand_val, std::int32_t* marks, std::int32_t* count, double* sum) {
    *count = 0;
    *sum = 0;
    if (t == nullptr) return 0;
    const double tol = param_dbl(env, kParamEpRhs);
    // The existing candidates are basis positions when the fractionality
    // scan listed them so (the integrality candidates); the ones appended
    // here are columns.
    const lp_solution* sol = lp->solution;
    const bool positions = n > 0 && node_candidates_by_position(lp);
    auto column_of = [&](std::int32_t k) { return positions && k < n ? sol->head[cand[k]] : cand[k]; };
    for (std::int32_t k = 0; k < n; ++k) marks[column_of(k)] = 1;
    std::int32_t m = n;
    for (std::int32_t e = 0; e < t->count; ++e) {
        const std::int32_t b = t->ind_col[e];
        if (disabled(t, e) || b < 0 || marks[b] != 0) continue;
        bool one = false;
        const bool fixed = fixed_in(lp, b, &one);
        // Fixed indicators matter only while the list is empty; once it holds a candidate, given
        // or found here, they are passed over.
        if (fixed && m > 0) continue;
        // An open indicator is rounded to choose which entries are tested; exactly 0.5 counts as
        // 0.
        if (!fixed) one = x[b] > 0.5;
        if (!active(t, e, one)) continue;
        const double h = violation(t, e, x, tol);
        if (h == 0) continue;
        if (fixed) {
            double l, u;
            bounds_of(lp, t->target[e], &l, &u);
            // The node's bounds already contain the implied bound, so the excess in x does not
            // make this column a candidate.
            if (enforced(t, e, l, u)) continue;
        }
        cand[m] = b;
        // Only the candidate value is scaled: h = 6 with scale 3 stores 2 here but adds 6 to sum.
        cand_val[m++] = t->scale != nullptr ? h / t->scale[e] : h;
        marks[b] = 1;
        *sum += h;
    }
    for (std::int32_t k = 0; k < m; ++k) marks[column_of(k)] = 0;
    *count = m - n;
    clk_charge_env(env, 5 * static_cast<std::uint64_t>(t->count) + 3 * static_cast<std::uint64_t>(m));
    return 0;
}

// Counts entries, not columns as ind_count_violated does, so two violated entries on one open
// indicator give 2.
int ind_count_violated_at(zlmenv* env, const zlmlp* lp, const ind_table* t, const double* x, std::int32_t* count) {
    *count = 0;
    if (t == nullptr) return 0;
    const double tol = param_dbl(env, kParamEpRhs);
    for (std::int32_t e = 0; e < t->count; ++e) {
        if (disabled(t, e)) continue;
        const std::int32_t b = t->ind_col[e];
        bool one = false, fixed = false;
        // Without an indicator column one stays false, so such an entry can count only in state
        // -1.
        if (b >= 0) {
            fixed = fixed_in(lp, b, &one);
            if (fixed && *count > 0) continue;
            if (!fixed) one = x[b] > 0.5;
        }
        if (!active(t, e, one) || violation(t, e, x, tol) == 0) continue;
        if (fixed) {
            double l, u;
            bounds_of(lp, t->target[e], &l, &u);
            if (enforced(t, e, l, u)) continue;
        }
        ++*count;
    }
    clk_charge_env(env, 5 * static_cast<std::uint64_t>(t->count));
    return 0;
}

// marks must be zero on entry. The result in out replaces whatever the list held before.
int ind_implied_fixings(zlmenv* env, const zlmlp* lp, const ind_table* t, std::int32_t n, const std::int32_t* cols,
                        const char* kinds, const double* values, std::int32_t* marks, bound_change_list* out,
                        detclock* ticks) {
    node_bdlist_clear(out);
    std::uint64_t work = 0;
    int rc = 0;
    for (std::int32_t k = 0; k < n && rc == 0; ++k) {
        const char kd = kinds[k];
        if ((kd == 'B' || kd == 'L') && values[k] == 1) rc = fix_implies(env, lp, t, cols[k], true, marks, out, &work);
        else if ((kd == 'B' || kd == 'U') && values[k] == 0)
            rc = fix_implies(env, lp, t, cols[k], false, marks, out, &work);
    }
    // A target may itself be an indicator column.
    for (std::int32_t k = 0; k < out->count && rc == 0; ++k) {
        // out grows while it is scanned, so chains are followed: if a = 1 implies y >= 1 and y is
        // itself an indicator, the entries of y get their turn. The scan ends because imply keeps
        // at most one change of each kind per column.
        if (out->kind[k] == 'L' && out->value[k] >= 1) rc = fix_implies(env, lp, t, out->column[k], true, marks, out, &work);
        else if (out->kind[k] == 'U' && out->value[k] <= 0)
            rc = fix_implies(env, lp, t, out->column[k], false, marks, out, &work);
    }
    // Runs after an error too, so marks is zero again for the next call.
    for (std::int32_t k = 0; k < out->count; ++k) marks[out->column[k]] = 0;
    clk_charge(ticks != nullptr ? ticks : clk_current(env),
               3 * work + static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(out->count));
    return rc;
}

namespace {

// The node LP takes the bounds of t that are tighter than its own.
int tighten_node_lp(zlmenv* env, zlmlp* lp, std::int32_t t, double lb, double ub) {
    // Sends at most one change per side: going from [0, 5] to [2, 5] passes only L 2, and no call
    // is made when nothing is tighter.
    double l, u;
    bounds_of(lp, t, &l, &u);
    std::int32_t cols[2] = {t, t};
    char kinds[2];
    double vals[2];
    std::int32_t n = 0;
    if (lb > l + 1e-10) {
        kinds[n] = 'L';
        vals[n++] = lb;
    }
    if (ub < u - 1e-10) {
        kinds[n] = 'U';
        vals[n++] = ub;
    }
    if (n == 0) return 0;
    return node_lp_tighten_bounds(env, lp, n, cols, kinds, vals);
}

}  // namespace

// Tightens lb and ub by the entries whose indicator is fixed in those arrays, following
// consequences through the queue. Infeasibility is not an error code: the loop stops and the
// crossed bounds, lb above ub, are what the caller finds.
int ind_propagate_bounds(zlmenv* env, zlmlp* lp, ind_table* t, double* lb, double* ub, ind_queue* queue,
                         int keep_table) {
    if (t == nullptr) return 0;
    const double tol = param_dbl(env, kParamEpRhs);
    const std::int64_t first_queued = queue->count;
    std::uint64_t work = 0;
    int rc = 0;
    for (std::int64_t step = 0; rc == 0; ++step) {
        std::int32_t e;
        // The table is walked once, then the entries queued since the call began. Items queued
        // earlier are left alone, and the queue is not emptied here.
        if (step < t->count) e = static_cast<std::int32_t>(step);
        else if (first_queued + (step - t->count) < queue->count) e = queue->items[first_queued + (step - t->count)];
        else break;
        work += 4;
        if (disabled(t, e)) continue;
        const std::int32_t b = t->ind_col[e];
        bool applies;
        if (lb[b] >= 1) applies = t->state[e] == 1;
        else if (ub[b] <= 0) applies = t->state[e] == -1;
        else continue;
        // With its indicator fixed the entry is settled, whether it applies or not, and the flag
        // makes later passes skip it.
        if (!keep_table && t->disabled != nullptr) t->disabled[e] = 1;
        if (!applies) continue;
        const std::int32_t x = t->target[e];
        const double r = t->rhs[e];
        const char s = t->sense[e];
        bool changed = false;
        if ((s == 'L' || s == 'E') && r < ub[x] - 1e-10) {
            // A new bound that crosses the opposite one by at most 1e-10 is set onto it, so
            // rounding alone creates no crossing: with lb = 3 and r = 3 - 5e-11, ub becomes 3.
            ub[x] = r < lb[x] && r >= lb[x] - 1e-10 ? lb[x] : r;
            changed = true;
        }
        if ((s == 'E' || s == 'G') && r > lb[x] + 1e-10) {
            lb[x] = r > ub[x] && r <= ub[x] + 1e-10 ? ub[x] : r;
            changed = true;
        }
        const bool infeasible = ub[x] - lb[x] < -tol;
        if (!infeasible && std::fabs(ub[x] - lb[x]) <= 1e-10) {
            // Bounds that nearly meet are made equal, so the column counts as exactly fixed from
            // here on. An equality that changed something takes its rhs, other cases the midpoint.
            if (s == 'E' && changed) lb[x] = ub[x] = r;
            else lb[x] = ub[x] = 0.5 * (lb[x] + ub[x]);
        }
        if (lp != nullptr && changed) rc = tighten_node_lp(env, lp, x, lb[x], ub[x]);
        if (infeasible || rc != 0) break;
        if (changed && t->ind_begin != nullptr)
            for (std::int32_t k = t->ind_begin[x]; k < t->ind_begin[x + 1] && rc == 0; ++k) {
                // x may be an indicator itself, and the table walk may already have passed its
                // entries; queuing them gives them another turn with the new bounds.
                rc = queue_push(env, queue, t->ind_list[k]);
                work += 2;
            }
    }
    clk_charge_env(env, work);
    return rc;
}

// Prefers the unfixed indicator with the largest violation, and takes the first unfixed one when
// by_violation is 0 or nothing is violated. If all are fixed, the second pass may return a fixed
// column; -1 means that no entry qualified.
std::int32_t ind_branch_column(zlmenv* env, const zlmlp* lp, const ind_table* t, const double* x,
                               int by_violation) {
    if (t == nullptr) return -1;
    const double tol = param_dbl(env, kParamEpRhs);
    std::int32_t pick = -1, first_open = -1;
    double worst = 0;
    for (std::int32_t e = 0; e < t->count; ++e) {
        const std::int32_t b = t->ind_col[e];
        if (disabled(t, e) || b < 0) continue;
        double l, u;
        bounds_of(lp, b, &l, &u);
        if (u - l <= 1e-10) continue;
        if (first_open < 0) first_open = e;
        if (!by_violation) break;
        // The entry's state is not asked: an unfixed indicator may still
        // take either value at the children.
        const double h = violation(t, e, x, tol);
        if (h > worst) {
            worst = h;
            pick = e;
        }
    }
    if (pick < 0) pick = first_open;
    if (pick < 0) {
        // Every indicator is fixed: the first implication in force whose
        // bound the node's bounds do not yet hold.
        for (std::int32_t e = 0; e < t->count && pick < 0; ++e) {
            const std::int32_t b = t->ind_col[e];
            if (disabled(t, e) || b < 0) continue;
            double l, u;
            bounds_of(lp, b, &l, &u);
            const bool in_force = (t->state[e] == 1 && l > 0) || (t->state[e] == -1 && l <= 0);
            if (!in_force) continue;
            bounds_of(lp, t->target[e], &l, &u);
            const double r = t->rhs[e];
            const bool lo_open = l + bound_gap(r) <= r, hi_open = u - bound_gap(r) >= r;
            const char s = t->sense[e];
            if ((s == 'G' && lo_open) || (s == 'L' && hi_open) || (s == 'E' && (lo_open || hi_open))) pick = e;
        }
    }
    clk_charge_env(env, 4 * static_cast<std::uint64_t>(t->count));
    return pick < 0 ? -1 : t->ind_col[pick];
}

int ind_branch(zlmenv* env, const zlmlp* lp, search_controls* controls, const double* x, double estimate,
               const ind_table* t, int by_violation, branch_child** children, std::int32_t* capacity,
               std::int32_t* nchildren) {
    *nchildren = 0;
    const std::int32_t col = ind_branch_column(env, lp, t, x, by_violation);
    if (col < 0) return 0;
    if (*capacity < 2)
        if (int rc = branch_child_grow(env, children, capacity, 2); rc != 0) return rc;
    // Numbers are drawn only after the children have room, so a failed growth uses none. The U
    // child, stored first, takes the later number and the D child the earlier.
    const std::int64_t first = bc_next_seqnum(controls);
    const std::int64_t second = bc_next_seqnum(controls);
    branch_child_set(env, &(*children)[0], 'U', col, -1, second, 0.5, estimate, 0.0);
    branch_child_set(env, &(*children)[1], 'D', col, -1, first, 0.5, estimate, 0.0);
    *nchildren = 2;
    return 0;
}

int ind_add_bigm_rows(zlmenv* env, const ind_table* t, zlmlp* lp, double cap) {
    if (t == nullptr) return 0;
    int rc = 0;
    for (std::int32_t e = 0; e < t->count && rc == 0; ++e) {
        // Entries with a source row, and those in states 4 and 5, get no row. Past this test, a
        // state other than 1 is written in the form for an indicator at 0.
        if (disabled(t, e) || t->src_row[e] >= 0 || t->state[e] == 4 || t->state[e] == 5) continue;
        const std::int32_t b = t->ind_col[e], x = t->target[e];
        double l, u;
        bounds_of(lp, x, &l, &u);
        const double r = t->rhs[e];
        const char s = t->sense[e];
        const std::int32_t ind[2] = {b, x};
        const std::int64_t beg = 0;
        if (s == 'L' || s == 'E') {
            // M is how far x can pass r within its bounds. With r = 4, u = 10 and state 1, M is 6
            // and the row is x + 6b <= 10: x <= 4 at b = 1, x <= 10 at b = 0. State -1 gives x -
            // 6b <= 4, which binds at b = 0. When cap sets M instead, the relaxed row still holds
            // x to r + cap.
            const double M = std::fmin(std::fabs(u - r), cap);
            const double val[2] = {t->state[e] == 1 ? M : -M, 1.0};
            const double rhs = t->state[e] == 1 ? r + M : r;
            const char sense = 'L';
            rc = lp_add_rows(env, lp, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr);
        }
        if (rc == 0 && (s == 'G' || s == 'E')) {
            // The mirror case: r = 4, l = 0 and state 1 give x - 4b >= 0, so x >= 4 at b = 1 and x
            // >= 0 at b = 0.
            const double M = std::fmin(std::fabs(r - l), cap);
            const double val[2] = {t->state[e] == 1 ? -M : M, 1.0};
            const double rhs = t->state[e] == 1 ? r - M : r;
            const char sense = 'G';
            rc = lp_add_rows(env, lp, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr);
        }
    }
    clk_charge_env(env, 9 * static_cast<std::uint64_t>(t->count));
    // The flush runs even after a failed add, whose error then takes precedence.
    const int flushed = chg_flush(env, lp);
    return rc != 0 ? rc : flushed;
}

void ind_rows_deleted(ind_table* t, std::int32_t first, std::int32_t last, detclock* ticks) {
    if (t == nullptr) return;
    for (std::int32_t e = 0; e < t->count; ++e) {
        std::int32_t& r = t->src_row[e];
        // Also leaves -1, the mark for no source row, untouched. Deleting rows 2..4 turns row 3
        // into -1 and row 7 into 4.
        if (r < first) continue;
        r = r <= last ? -1 : r - (last - first + 1);
    }
    if (ticks != nullptr) clk_charge(ticks, static_cast<std::uint64_t>(t->count));
}

// map is indexed by the old row number and gives the new one; entries without a row are not looked
// up.
void ind_rows_renumbered(ind_table* t, const std::int32_t* map, detclock* ticks) {
    if (t == nullptr) return;
    for (std::int32_t e = 0; e < t->count; ++e)
        if (t->src_row[e] >= 0) t->src_row[e] = map[t->src_row[e]];
    if (ticks != nullptr) clk_charge(ticks, static_cast<std::uint64_t>(t->count));
}

// Treats the row as sum of val * x <= rhs and returns the number of bounds changed, not an error
// code. changed, if given, needs room for n columns.
int row_tighten_bounds(zlmenv* env, double* lb, double* ub, const char* types, std::int32_t n,
                       const std::int32_t* ind, double tol_int, double rhs, const double* val, std::int32_t* count,
                       std::int32_t* changed) {
    if (count != nullptr) *count = 0;
    double minact = 0;
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t j = ind[k];
        const double a = val[k];
        // The bound that makes the term smallest. A single infinite one leaves the minimum
        // activity unbounded, and the function returns before touching any bound.
        const double bnd = a > 0 ? lb[j] : ub[j];
        if (a != 0 && std::fabs(bnd) >= 1e20) {
            clk_charge_env(env, 4 * static_cast<std::uint64_t>(k + 1));
            return 0;
        }
        minact += a * bnd;
    }
    // What a single term may add above its minimum. A row that cannot hold makes s negative, and
    // bounds may then come out crossed, which the return value does not show.
    const double s = rhs - minact + 10 * param_dbl(env, kParamEpRhs);
    std::int32_t nchg = 0;
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t j = ind[k];
        const double a = std::fabs(val[k]);
        if (a < 1e-10 || !(a * (ub[j] - lb[j]) > s)) continue;
        const double m = s / (a - 1e-10);
        const bool cont = types == nullptr || types[j] == 'C';
        bool did = false;
        if (val[k] > 0) {
            // For 2x + 3y <= 6 with both in 0..10, s is about 6, so x falls to about 3 and y to
            // about 2; noncontinuous columns round down after adding tol_int. minact needs no
            // update, as it used the lower bound for this term.
            const double nu = cont ? lb[j] + m : std::floor(lb[j] + m + tol_int);
            if (nu < ub[j] - 1e-10 && nu < 1e10) {
                ub[j] = nu;
                did = true;
            }
        } else {
            // For x - 2y <= -4 with x >= 0 and y <= 5, minact is -10 and s about 6, so y rises to
            // about 2.
            const double nl = cont ? ub[j] - m : std::ceil(ub[j] - m - tol_int);
            if (nl > lb[j] + 1e-10 && nl > -1e10) {
                lb[j] = nl;
                did = true;
            }
        }
        if (did) {
            if (changed != nullptr) changed[nchg] = j;
            ++nchg;
        }
    }
    if (count != nullptr) *count = nchg;
    clk_charge_env(env, 4 * static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(nchg));
    return nchg;
}

}  // namespace zelmo
