// Operations that combine a cutgen_row with the workspace: aggregation of
// workspace rows, slack and column elimination, bound substitution, and the
// hand-over to bound propagation, tightening and cut pools. Every operation
// keeps the row valid for the points within the workspace's global bounds.
#include <algorithm>
#include <cmath>

#include "env/params.hpp"
#include "mip/cuts/generators/cut_tighten.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/cuts/generators/cutgen.hpp"
#include "mip/cuts/generators/cutgen_internal.hpp"
#include "mip/ind_search.hpp"
#include "mip/value_lattice.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// The origin after adding t times row r to a row whose origin was `before`.
int origin_after_add(int before, std::int32_t r, double t) {
    // Only a row with no source yet can take over the identity of r. Adding row 3 to it gives 4
    // for t = 1 and -4 for t = -1; any other multiplier gives the mixed tag.
    if (before != 0) return kCutgenOriginMixed;
    if (t == 1.0) return r + 1;
    if (t == -1.0) return -(r + 1);
    return kCutgenOriginMixed;
}

}  // namespace

// Adds t times workspace row r, slack included, which is why t may have either sign. Entries that
// cancel disappear through cutgen_row_add_raw. Returns the new rhs.
double cutgen_row_add_ws_row(cutgen_row* row, const cutgen_workspace* ws, std::int32_t r, detclock* ticks,
                             double t) {
    if (std::fabs(t) <= kCutgenZero) return row->rhs;
    // Read before anything is added, since the new tag depends on whether the row had a source
    // until now.
    const int before = row->origin;
    cutgen_row_position_map(row, ticks);
    const std::int64_t b = ws->row_beg[r], e = ws->row_end[r];
    for (std::int64_t k = b; k < e; ++k) {
        const std::int32_t j = ws->row_ind[k];
        const double g = ws->row_val[k] * t;
        if (cutgen_col_fixed(ws, j)) {
            // A fixed column is a constant and goes to the rhs: a product of 3 on a column fixed
            // at 2 lowers the rhs by 6. Such columns therefore never enter the row here.
            row->rhs -= ws->lb_glob[j] * g;
        } else if (std::fabs(g) > kCutgenZero) {
            cutgen_row_add_raw(row, j, g);
        }
    }
    cutgen_charge(ticks, 4u * static_cast<std::uint64_t>(e - b));
    row->rhs += t * ws->rhs[r];
    // The combination is valid only where its parts are, so it takes on the status of r if that is
    // higher.
    cutgen_row_raise_status(row, ws->row_cut_status[r]);
    row->origin = origin_after_add(before, r, t);
    return row->rhs;
}

// Like cutgen_row_add_ws_row, but a product too small to store is accounted for in the rhs instead
// of being skipped. When *failed is set the row is left half combined, without t times the rhs of
// r, and the caller must not use it as a cut.
double cutgen_row_add_ws_row_bounded(cutgen_row* row, const cutgen_workspace* ws, std::int32_t r,
                                     detclock* ticks, double t, int* failed) {
    *failed = 0;
    if (std::fabs(t) <= kCutgenZero) return row->rhs;
    const int before = row->origin;
    cutgen_row_position_map(row, ticks);
    const char sense = ws->sense[r];
    const std::int64_t b = ws->row_beg[r], e = ws->row_end[r];
    for (std::int64_t k = b; k < e; ++k) {
        const std::int32_t j = ws->row_ind[k];
        const double a = ws->row_val[k];
        const double g = a * t;
        if (cutgen_col_fixed(ws, j)) {
            row->rhs -= ws->lb_glob[j] * g;
            row->origin = kCutgenOriginMixed;
        } else if (std::fabs(g) > kCutgenZero) {
            cutgen_row_add_raw(row, j, g);
            // Coefficients of at most 1e-13 fall through all branches and are ignored.
            row->origin = kCutgenOriginMixed;
        } else if (std::fabs(a) > 1e-13) {
            // A tiny product is moved to the bound that keeps the row valid.
            bool at_lb;
            // An equation gives no direction in which the term could be relaxed, so one tiny
            // product is enough to fail.
            if (sense == 'E') {
                *failed = 1;
            } else {
                at_lb = (sense == 'L' && a > 0.0) || (sense != 'L' && a < 0.0);
                // The product is at most 1e-10 here, so with bounds below 1e7 the rhs moves by
                // less than 0.001.
                if (at_lb && ws->lb_glob[j] > -1e7) {
                    row->rhs -= g * ws->lb_glob[j];
                } else if (!at_lb && ws->ub_glob[j] < 1e7) {
                    row->rhs -= g * ws->ub_glob[j];
                } else {
                    *failed = 1;
                }
            }
            if (*failed) {
                cutgen_charge(ticks, 4u * static_cast<std::uint64_t>(k - b + 1));
                row->origin = kCutgenOriginMixed;
                return row->rhs;
            }
        }
    }
    cutgen_charge(ticks, 4u * static_cast<std::uint64_t>(e - b));
    row->rhs += t * ws->rhs[r];
    cutgen_row_raise_status(row, ws->row_cut_status[r]);
    row->origin = origin_after_add(before, r, t);
    return row->rhs;
}

// Adds a relaxed and, where possible, rounded form of t times row r. Fixed and continuous columns
// are replaced by bounds, and if the remaining products are all integral the contribution's rhs is
// rounded down. For 2x + 0.5y <= 7.3 with x integer, y continuous and y >= 0, this adds 2x <= 7.
double cutgen_row_add_ws_row_rounded(cutgen_row* row, const cutgen_workspace* ws, std::int32_t r,
                                     detclock* ticks, double t) {
    if (std::fabs(t) <= kCutgenZero) return row->rhs;
    const int before = row->origin;
    cutgen_row_position_map(row, ticks);
    double bound_sum = 0.0;
    bool unbounded = false;
    bool integral = true;
    const std::int64_t b = ws->row_beg[r], e = ws->row_end[r];
    for (std::int64_t k = b; k < e; ++k) {
        const std::int32_t j = ws->row_ind[k];
        const double g = ws->row_val[k] * t;
        if (cutgen_col_fixed(ws, j) || ws->ctype[j] == 'C') {
            // Continuous terms are bounded away at the bound that relaxes the row.
            if (g > kCutgenZero) {
                // A positive product is smallest at the lower bound, a negative one at the upper
                // bound. If that bound is infinite the contribution cannot be bounded at all.
                if (ws->lb_glob[j] <= -1e20) unbounded = true;
                else bound_sum -= g * ws->lb_glob[j];
            } else if (g < -kCutgenZero) {
                if (ws->ub_glob[j] >= 1e20) unbounded = true;
                else bound_sum -= g * ws->ub_glob[j];
            }
        } else if (std::fabs(g) > kCutgenZero) {
            cutgen_row_add_raw(row, j, g);
            row->origin = kCutgenOriginMixed;
            // Judges only the products of this row; coefficients already collected from earlier
            // rows do not matter, because only this contribution is rounded.
            if (integral && std::fabs(g - std::floor(g + 0.5)) > 1e-7) integral = false;
        }
    }
    cutgen_charge(ticks, 4u * static_cast<std::uint64_t>(e - b));
    if (unbounded) {
        // An infinite rhs makes the row say nothing, which keeps it valid although the term had no
        // bound.
        row->rhs = 1e75;
    } else {
        double v = t * ws->rhs[r] + bound_sum;
        // The 0.001 protects against numerical noise: 6.9995 is taken as 7 and not rounded down to
        // 6.
        if (integral) v = std::floor(v + 0.001);
        row->rhs += v;
    }
    cutgen_row_raise_status(row, ws->row_cut_status[r]);
    row->origin = origin_after_add(before, r, t);
    return row->rhs;
}

namespace {

// Removes slacks from the row. Normally the defining row is added so that the slack cancels; with
// only_negative, slacks with a nonnegative coefficient are instead put at their lower bound, which
// only relaxes an "at most" row.
void substitute_slacks(cutgen_row* row, const cutgen_workspace* ws, detclock* ticks, bool only_negative) {
    const std::int32_t n = ws->ncols;
    cutgen_row_position_map(row, ticks);
    // Walks from the end because removal moves the last entry into the gap. Entries not yet
    // visited can only move to lower slots, so none is passed over.
    std::int32_t k = row->nnz - 1;
    while (k >= 0) {
        const std::int32_t j = row->ind[k];
        if (j >= n) {
            const double c = row->val[k];
            if (cutgen_col_fixed(ws, j) || (only_negative && c >= 0.0)) {
                // For c >= 0 the term c times slack is at least c times its lower bound, so moving
                // that amount to the rhs keeps the row valid. For a fixed slack it is exact.
                row->rhs -= ws->lb_glob[j] * c;
                cutgen_row_remove_at(row, k);
                row->origin = kCutgenOriginMixed;
            } else if (std::fabs(c) > kCutgenZero) {
                // The slack enters row r with +1 ('L') or -1, so this
                // multiple cancels it exactly. The row is not empty, so the
                // result is a combination whatever its tag was.
                const std::int32_t r = j - n;
                row->origin = kCutgenOriginMixed;
                cutgen_row_add_ws_row(row, ws, r, ticks, ws->sense[r] == 'L' ? -c : c);
            }
        }
        --k;
        // Cancellations may have shortened the row by more than one entry, so k is pulled back to
        // the last one still present.
        if (k >= row->nnz) k = row->nnz - 1;
    }
}

}  // namespace

void cutgen_row_substitute_slacks(cutgen_row* row, const cutgen_workspace* ws, detclock* ticks) {
    substitute_slacks(row, ws, ticks, false);
}

void cutgen_row_substitute_neg_slacks(cutgen_row* row, const cutgen_workspace* ws, detclock* ticks) {
    substitute_slacks(row, ws, ticks, true);
}

// Uses up to limit substitutions to remove structural columns that have a row assigned in
// row_of_col, where coef_of_col is the column's coefficient in that row. Columns brought in by an
// added row land behind k, so they are not reliably eliminated in the same pass.
void cutgen_row_eliminate_columns(zlmenv* /*env*/, cutgen_row* row, const cutgen_workspace* ws, int limit,
                                  const std::int32_t* row_of_col, const double* coef_of_col, double min_mult,
                                  double max_mult, int* changed, detclock* ticks) {
    *changed = 0;
    const std::int32_t n = ws->ncols;
    cutgen_row_position_map(row, ticks);
    std::int32_t k = row->nnz - 1;
    while (k >= 0 && limit > 0) {
        const std::int32_t j = row->ind[k];
        if (j < n && row_of_col[j] >= 0) {
            const double c = row->val[k];
            if (cutgen_col_fixed(ws, j)) {
                // Replacing a fixed column needs no row, but it still counts against limit.
                row->rhs -= ws->lb_glob[j] * c;
                cutgen_row_remove_at(row, k);
                row->origin = kCutgenOriginMixed;
                --limit;
                *changed = 1;
            } else {
                const double a = coef_of_col[j];
                // The multiple that cancels the column: with c = 3 and a = 2, m is -1.5 and 3 + 2
                // * -1.5 = 0.
                const double m = -c / a;
                const double am = std::fabs(m);
                // The multiplier must lie within the caller's range, and the remainder must be
                // below the 1e-10 at which cutgen_row_add_raw drops an entry; otherwise the column
                // would stay behind. A zero a gives an infinite m and a NaN remainder, which fails
                // the last comparison.
                if (am > kCutgenZero && am >= min_mult && am <= max_mult && std::fabs(c + a * m) <= 1e-11) {
                    cutgen_row_add_ws_row(row, ws, row_of_col[j], ticks, m);
                    --limit;
                    *changed = 1;
                }
            }
        }
        --k;
        // As in substitute_slacks, removals can leave k beyond the end.
        if (k >= row->nnz) k = row->nnz - 1;
        cutgen_charge(ticks, 2);
    }
}

// Replaces entries below threshold by their bound, weakening the rhs to match. With 0.001x, x >=
// -5 and rhs 4, the entry goes and the rhs becomes 4.005. An entry whose needed bound is infinite
// stays, and *all_removed turns 0.
double cutgen_row_drop_small(cutgen_row* row, const cutgen_workspace* ws, int* all_removed, detclock* ticks,
                             double threshold) {
    *all_removed = 1;
    // Skips the leading entries that stay, so a row with nothing small is returned with its map
    // and tag intact.
    std::int32_t first = 0;
    while (first < row->nnz && std::fabs(row->val[first]) >= threshold) ++first;
    cutgen_charge(ticks, static_cast<std::uint64_t>(first));
    if (first == row->nnz) return row->rhs;
    // Has to come before the compaction, which overwrites the indices needed to reset the slots.
    // The next lookup rebuilds the map.
    if (row->pos_valid) cutgen_row_forget_map(row, ticks);
    std::int32_t out = first;
    bool removed = false;
    for (std::int32_t k = first; k < row->nnz; ++k) {
        const std::int32_t j = row->ind[k];
        const double a = row->val[k];
        if (std::fabs(a) < threshold) {
            const double bound = a > 0.0 ? ws->lb_glob[j] : ws->ub_glob[j];
            // A bound of 1e20 or more counts as infinite; multiplying by it would ruin the rhs.
            if (std::fabs(bound) < 1e20) {
                row->rhs -= a * bound;
                removed = true;
                continue;
            }
            *all_removed = 0;
        }
        row->ind[out] = j;
        row->val[out] = a;
        ++out;
    }
    cutgen_charge(ticks, 3u * static_cast<std::uint64_t>(row->nnz - first));
    row->nnz = out;
    if (removed) row->origin = kCutgenOriginMixed;
    return row->rhs;
}

// Removes entries that can contribute little over the column's whole range, however large the
// coefficient. Coefficient 50 on a range of 1e-9 counts as 5e-8. An infinite range keeps a nonzero
// entry. Afterwards the rhs is moved to an integer if it is close to one.
double cutgen_row_drop_small_range(cutgen_row* row, const cutgen_workspace* ws, int* changed,
                                   detclock* ticks, double tolerance) {
    int flag = 0;
    bool removed = false;
    std::int32_t out = 0;
    const bool had_map = row->pos_valid != 0;
    for (std::int32_t k = 0; k < row->nnz; ++k) {
        const std::int32_t j = row->ind[k];
        const double a = row->val[k];
        if (std::fabs(a) * (ws->ub_glob[j] - ws->lb_glob[j]) < tolerance) {
            // Uses the bound where the term is smallest, so the row is weakened by less than
            // tolerance for each entry removed.
            row->rhs -= a > 0.0 ? a * ws->lb_glob[j] : a * ws->ub_glob[j];
            if (had_map) row->pos[j] = -1;
            removed = true;
            continue;
        }
        row->ind[out] = j;
        row->val[out] = a;
        // out never passes k, so the slots can be corrected during the compaction and a valid map
        // stays valid.
        if (had_map) row->pos[j] = out;
        ++out;
    }
    cutgen_charge(ticks, 3u * static_cast<std::uint64_t>(row->nnz));
    row->nnz = out;
    if (removed) {
        row->origin = kCutgenOriginMixed;
        flag = 1;
    }
    // The rhs only ever moves up, so the row stays valid.
    const double r = std::floor(row->rhs + 0.5);
    // Snapping over at most 1e-10 is not reported as a change.
    if (std::fabs(row->rhs - r) <= kCutgenZero) {
        row->rhs = r;
    } else if (r > row->rhs && row->rhs + tolerance >= r) {
        // With tolerance 1e-6, an rhs of 6.9999995 becomes 7, while 6.9 stays.
        row->rhs = r;
        flag = 1;
    }
    if (changed != nullptr) *changed = flag;
    return row->rhs;
}

// Replaces the row by one that no point within the global bounds satisfies: a column must lie 1
// beyond one of its bounds. Lower bound 0 gives x <= -1, upper bound 3 gives -x <= -4.
void cutgen_row_make_infeasible(cutgen_row* row, const cutgen_workspace* ws, detclock* ticks) {
    double best = 1e75;
    std::int32_t col = 0;
    bool use_lb = true;
    std::int32_t j = 0;
    for (; j < ws->ncols; ++j) {
        if (std::fabs(ws->lb_glob[j]) < best) {
            best = std::fabs(ws->lb_glob[j]);
            col = j;
            use_lb = true;
        }
        if (std::fabs(ws->ub_glob[j]) < best) {
            best = std::fabs(ws->ub_glob[j]);
            col = j;
            use_lb = false;
        }
        // The first bound below 1e6 in magnitude is good enough. It need not be the smallest, but
        // the step of 1 remains clearly visible next to it.
        if (best < 1e6) break;
    }
    cutgen_charge(ticks, 2u * static_cast<std::uint64_t>(j));
    // Also makes the map valid, which cutgen_row_add_raw relies on below.
    cutgen_row_clear(row, ticks);
    if (use_lb) {
        cutgen_row_add_raw(row, col, 1.0);
        row->rhs = ws->lb_glob[col] - 1.0;
    } else {
        cutgen_row_add_raw(row, col, -1.0);
        row->rhs = -ws->ub_glob[col] - 1.0;
    }
    row->origin = kCutgenOriginMixed;
}

// A null lattice leaves the row and its tag unchanged.
void cutgen_row_from_lattice(cutgen_row* row, const value_lattice* lattice, detclock* ticks) {
    if (lattice == nullptr) return;
    // Only values and the rhs change, so the map stays as it is.
    mpre_lattice_cut_from_steps(lattice, row->nnz, &row->rhs, row->ind, row->val, cutgen_counter(ticks));
    row->origin = kCutgenOriginMixed;
}

int cutgen_row_tighten(zlmenv* env, cutgen_row* row, const cutgen_workspace* ws, int mode) {
    // The tightening gets nnz and ind to modify, so the slots are reset while ind still names the
    // old columns. The dummy counter keeps this work off any caller's count.
    cutgen_row_forget_map(row, clk_dummy_counter());
    int st = 0;
    cut_tighten_row(env, ws->ctype, ws->lb_glob, ws->ub_glob, mode, &row->nnz, &row->rhs, row->ind, row->val,
                    nullptr, &st);
    // Any nonzero result means the row can no longer be presented as a single workspace row.
    if (st != 0) row->origin = kCutgenOriginMixed;
    return st;
}

// Tightens the workspace's own global bounds from the row and, on request, passes the changes on
// to the caller's copies and list. lb_copy and ub_copy go together: only lb_copy is tested, and
// both are then written.
int cutgen_row_propagate_bounds(zlmenv* env, cutgen_row* row, cutgen_workspace* ws, double* lb_copy,
                                double* ub_copy, std::int32_t* count, std::int32_t* columns) {
    const bool listing = lb_copy != nullptr || count != nullptr || columns != nullptr;
    if (count != nullptr) *count = 0;
    if (listing && ws->changed_cols == nullptr) {
        // Allocated at the first call that needs a list and kept in the workspace for later ones.
        // A failure returns before any bound is touched.
        ws->changed_cols = mem_env_alloc_array<std::int32_t>(env, std::max(ws->ncols + ws->nrows, 1));
        if (ws->changed_cols == nullptr) return 1001;
    }
    std::int32_t nchanged = 0;
    row_tighten_bounds(env, ws->lb_glob, ws->ub_glob, ws->ctype, row->nnz, row->ind,
                       param_dbl(env, ZLM_PARAM_EPINT), row->rhs, row->val, &nchanged,
                       listing ? ws->changed_cols : nullptr);
    if (!listing) return 0;
    // The caller's copies cover the structural columns and the model rows'
    // slacks.
    const std::int32_t covered = ws->ncols + ws->nmodel_rows;
    std::int32_t out = 0;
    for (std::int32_t i = 0; i < nchanged; ++i) {
        const std::int32_t j = ws->changed_cols[i];
        // With 10 columns and 4 model rows, indices 0 to 13 are covered; slacks from 14 on have no
        // place in the caller's arrays.
        if (j >= covered) continue;
        if (lb_copy != nullptr) {
            // Intersects instead of copying, so a bound that is already tighter in the caller's
            // copy survives.
            lb_copy[j] = std::max(lb_copy[j], ws->lb_glob[j]);
            ub_copy[j] = std::min(ub_copy[j], ws->ub_glob[j]);
        }
        if (columns != nullptr) columns[out] = j;
        ++out;
    }
    if (count != nullptr) *count = out;
    return 0;
}

// The row is emptied whatever the outcome, so a caller that still needs the cut must copy it
// first. A rejection by the pool is not passed on here.
int cutgen_row_add_to_pool(zlmenv* env, cutgen_row* row, cut_pool* pool, int kind, int* dup, int* position) {
    int rejected = 0;
    const int st = cpool_add_cut_to_pool(env, pool, kind, row->status, row->nnz, 'L', row->rhs, 1e75, row->ind,
                                         row->val, dup, position, &rejected);
    cutgen_row_clear(row, clk_dummy_counter());
    return st;
}

// Hands the row to a pool set on behalf of a thread and, unlike cutgen_row_add_to_pool, passes the
// rejection flag to the caller. The row is emptied here too, even when the call fails.
int cutgen_row_add_to_set(zlmenv* env, cutgen_row* row, cut_pool_set* set, int thread, int kind, int* dup,
                          double limit, int* position, int* rejected) {
    const int st = cpool_add_cut(env, set, thread, kind, row->status, row->nnz, row->rhs, limit, 'L', row->ind,
                                 row->val, dup, position, rejected);
    cutgen_row_clear(row, clk_dummy_counter());
    return st;
}

}  // namespace zelmo
