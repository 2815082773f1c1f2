// Dual fixing by row locks. A row locks a column upward when increasing the
// column can violate it, downward when decreasing it can. A column whose
// cost pushes it in a direction no row locks is fixed at that bound; a
// column without cost that can move without limit in an unlocked direction
// leaves with all its rows, its value recomputed from them afterwards; and
// the only row that stops a column in its favoured direction becomes an
// equality when the column's own bound there is implied anyway.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "presolve/lp_reductions.hpp"
#include "problem/block_alloc.hpp"

namespace zelmo {

namespace {

constexpr double kBigBound = 1e75;

enum class act { none, fix_up, fix_down, remove_up, remove_down, eq_up, eq_down, eq_both };

bool integral(double q, double e) { return q - std::floor(q + e) <= e; }

// Range of the objective gradient of a column tied only to the quadratic
// objective; false when it spans zero (the column is then left alone).
bool quadratic_cost_sign(const presolve_state* ps, std::int32_t j, double* c) {
    double gmin = ps->obj[j], gmax = ps->obj[j];
    const bool binary = ps->ctype != nullptr && ps->ctype[j] == 'B';
    auto add = [&](double q, double lo, double hi) {
        const double low = q > 0 ? lo : hi, high = q > 0 ? hi : lo;
        gmin = (std::fabs(low) >= kPreInf || gmin <= -kBigBound) ? -kBigBound : gmin + q * low;
        gmax = (std::fabs(high) >= kPreInf || gmax >= kBigBound) ? kBigBound : gmax + q * high;
    };
    if (ps->q_beg != nullptr) {
        for (std::int64_t p = ps->q_beg[j]; p < ps->q_beg[j] + ps->q_cnt[j]; ++p) {
            const std::int32_t k = ps->q_ind[p];
            const double q = ps->q_val[p];
            if (k == j && binary) {
                gmin += 0.5 * q;
                gmax += 0.5 * q;
            } else {
                add(q, ps->lb[k], ps->ub[k]);
            }
        }
    } else if (ps->q_diag != nullptr) {
        const double d = ps->q_diag[j];
        if (binary) {
            gmin += 0.5 * d;
            gmax += 0.5 * d;
        } else {
            add(d, ps->lb[j], ps->ub[j]);
        }
    }
    if (gmin >= 0) *c = ps->obj_sense;
    else if (gmax <= 0) *c = -ps->obj_sense;
    else return false;
    return true;
}

struct locks {
    std::int32_t up = 0, down = 0;  // 0 none, 1 one, 2 several
    std::int32_t up_row = -1, down_row = -1;
    std::int32_t n_eq = 0;
    bool short_row = false;
};

// The lock scan; false when a row whose sense was 'E' at the start of the
// pass holds the column.
bool scan_locks(const presolve_state* ps, const char* sense0, std::int32_t j, locks* lk,
                std::uint64_t* units) {
    for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j]; ++p) {
        const std::int32_t i = ps->row_ind[p];
        *units += 2;
        if (ps->row_len[i] <= 0) continue;
        if (ps->sense[i] == 'E') ++lk->n_eq;
        if (sense0[i] == 'E') return false;
        if (ps->row_len[i] == 1) lk->short_row = true;
        const double s = sense0[i] == 'L' ? 1.0 : -1.0;
        if (s * ps->mat_val[p] > 0) {
            lk->up = std::min(lk->up + 1, 2);
            lk->up_row = i;
        } else {
            lk->down = std::min(lk->down + 1, 2);
            lk->down_row = i;
        }
    }
    return true;
}

act decide(double c, const locks& lk, double l, double u) {
    const bool lfin = l > -kPreInf, ufin = u < kPreInf;
    if (c < -1e-10) {
        if (lk.up == 0 && ufin) return act::fix_up;
        if (lk.up == 1 && lk.n_eq == 0) return act::eq_up;
        return act::none;
    }
    if (c > 1e-10) {
        if (lk.down == 0 && lfin) return act::fix_down;
        if (lk.down == 1 && lk.n_eq == 0) return act::eq_down;
        return act::none;
    }
    if (lk.up == 0) {
        if (!ufin) return act::remove_up;
        if (lk.down > 0 || lfin) return act::fix_up;
        return act::remove_down;
    }
    if (lk.down == 0) return lfin ? act::fix_down : act::remove_down;
    if (lk.n_eq != 0) return act::none;
    if (lk.up == 2 && lk.down == 1) return act::eq_down;
    if (lk.up == 1 && lk.down == 2) return act::eq_up;
    if (lk.up == 1 && lk.down == 1) return act::eq_both;
    return act::none;
}

// A column of (near) zero cost that leaves with its rows drops their duals to
// zero, while its own reduced cost asks c / a of each row it relieves. That is
// harmless only when every column in such a row sees its reduced cost moved
// by no more than the optimality tolerance: a cost of 5e-12 counts as zero,
// but through an entry of 2e-12 it prices the row at 3, and the rows' other
// columns then look free to run to an infinite bound (an empty column's
// false ray on a model with an optimum).
bool rows_priced_negligibly(const presolve_state* ps, std::int32_t j, double c,
                            std::uint64_t* units) {
    if (c == 0.0) return true;
    for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j]; ++p) {
        const std::int32_t i = ps->row_ind[p];
        if (ps->row_len[i] <= 0) continue;
        double amax = 0.0;
        for (std::int64_t q = ps->row_beg[i]; q < ps->row_end[i]; ++q)
            if (ps->col_len[ps->rw_col_ind[q]] > 0) amax = std::max(amax, std::fabs(ps->rw_val[q]));
        *units += 2 * static_cast<std::uint64_t>(ps->row_end[i] - ps->row_beg[i]);
        if (std::fabs(c) * amax > ps->opt_tol * std::fabs(ps->mat_val[p])) return false;
    }
    return true;
}

// A cost against the direction the column would leave in, however small,
// is what stops the column there: it prices the rows the column relieves
// at c / a. Leaving with those rows drops the cost c times a move with no
// limit, and pins their duals at zero, an error in the other columns'
// reduced costs of a_k c / a that a later substitution through a tiny
// entry multiplies. A cost of 3e-11 against an entry of -6e-12 prices its
// row at -5; pinned at zero, a free column of that row, substituted
// through an entry of -8e-9 in its other row, left a free column there
// improving at 9.4e-3, and an optimal LP was called dual infeasible.
bool cost_allows_leaving(double c, bool upward) { return upward ? c <= 0.0 : c >= 0.0; }

int fix_column(zlmenv* env, presolve_state* ps, std::int32_t j, bool upper) {
    const std::int32_t mode = upper ? 1 : 0;
    int rc;
    if (ps->is_mip)
        rc = pre_fix_column(env, ps, j, upper ? ps->ub[j] : ps->lb[j]);
    else
        rc = pre_push_removed_column(env, ps, j, upper ? kPsFixAtUpper : kPsFixAtLower,
                                     ps->col_len[j], ps->row_len, ps->obj[j], ps->lb[j], ps->ub[j],
                                     ps->col_beg, ps->col_end, ps->row_ind, ps->mat_val, mode);
    if (rc != 0) return rc;
    return pre_fix_column_at_bound(env, ps, j, mode);
}

// Removes column j with all its rows; its value is rebuilt from the rows:
// the largest (upward) or smallest (downward) value any of them allows.
int remove_with_rows(zlmenv* env, presolve_state* ps, std::int32_t j, bool upward,
                     std::uint64_t* units) {
    const bool mip = ps->is_mip != 0;
    std::int64_t n = 1;
    for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j]; ++p) {
        const std::int32_t i = ps->row_ind[p];
        if (ps->row_len[i] > 0) n += ps->row_len[i] + (mip ? 0 : 1);
    }
    const double lbv = ps->lb[j] <= -kPreInf ? -kBigBound : ps->lb[j];
    const double ubv = ps->ub[j] >= kPreInf ? kBigBound : ps->ub[j];
    ps->col_map[j] = kColDualReduced;
    postsolve_record* rec = nullptr;
    int rc = mip ? pre_push_subst_record(env, ps, n, &rec)
                 : pre_push_reduction_values(env, ps, n, &rec, upward ? kPsDualFixUp : kPsDualFixDown,
                                             j, 0.0, lbv, ubv, static_cast<std::int32_t>(n));
    if (rc != 0) return rc;
    std::int32_t k = 0;
    rec->ind[k] = upward ? kSubstDualUp : kSubstDualDown;
    rec->val[k++] = 0.0;
    for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j]; ++p) {
        const std::int32_t i = ps->row_ind[p];
        if (ps->row_len[i] <= 0) continue;
        const double a = ps->mat_val[p];
        if (!mip) {
            rec->ind[k] = -1;
            rec->val[k++] = a;
        }
        rec->ind[k] = ~i;
        rec->val[k++] = ps->rhs[i] / a;
        for (std::int64_t q = ps->row_beg[i]; q < ps->row_end[i]; ++q) {
            const std::int32_t col = ps->rw_col_ind[q];
            if (col == j || ps->col_len[col] <= 0) continue;
            rec->ind[k] = col;
            rec->val[k++] = -ps->rw_val[q] / a;
        }
        ps->row_map[i] = -3;
        *units += 3 * static_cast<std::uint64_t>(ps->row_end[i] - ps->row_beg[i]);
    }
    if (mip) {
        rec->col = j;
        rec->nterms = k;
        rec->value = upward ? lbv : ubv;
    } else {
        rec->count = k;
    }
    // The rows to drop, read before the fixing shortens them.
    rc = pre_fix_column_at_bound(env, ps, j, 2);
    for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j] && rc == 0; ++p) {
        const std::int32_t i = ps->row_ind[p];
        if (ps->row_map[i] == -3 && ps->row_len[i] > 0)
            rc = pre_remove_row(env, ps, ps->row_beg, ps->row_end, ps->rw_col_ind, ps->row_len,
                                ps->col_len, i, 1, 1);
    }
    return rc;
}

bool row_integral(const presolve_state* ps, std::int32_t r, std::int32_t j, detclock* counter) {
    double a = 0.0;
    for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p)
        if (ps->rw_col_ind[p] == j) a = ps->rw_val[p];
    if (a == 0.0) return false;
    return pre_row_integral_for_column(static_cast<std::int32_t>(ps->row_end[r] - ps->row_beg[r]),
                                       ps->rw_col_ind + ps->row_beg[r], ps->rw_val + ps->row_beg[r],
                                       ps->col_len, ps->ctype, counter, a, ps->rhs[r]) != 0;
}

// How far, in the column's units, a bound may sit inside the rows' implied
// one and still count as implied. Measured in the rows' units this is what
// matters: a bound 2e-15 inside an implied one through an entry of 4e9
// keeps the row 9e-6 short of tight wherever the column stops at it, so an
// equality made of that row would cut off every point there.
double implied_margin(const presolve_state* ps, std::int32_t j) {
    double amax = 0.0;
    for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j]; ++p)
        if (ps->row_len[ps->row_ind[p]] > 0) amax = std::max(amax, std::fabs(ps->mat_val[p]));
    return amax > 0.0 ? std::min(1e-10, 0.1 * ps->feas_tol / amax) : 1e-10;
}

// Turns the single locking row into an equality when the column's bound in
// its favoured direction is implied by the rows anyway.
void make_equality(presolve_state* ps, std::int32_t j, act what, const locks& lk,
                   detclock* counter) {
    if (ps->p_reduce != 3) return;
    const double l = ps->lb[j], u = ps->ub[j];
    const double margin = implied_margin(ps, j);
    double lo = -kPreInf, hi = kPreInf;
    std::int32_t r = -1;
    bool either = false;  // both rows can be reached: either may be made tight
    if (what == act::eq_up) {
        if (u < kPreInf) {
            pre_single_column_implied_bounds(ps, j, 'C', 0, ps->lb, ps->ub, &lo, &hi, 0, counter);
            if (u < hi - margin) return;
        }
        r = lk.up_row;
    } else if (what == act::eq_down) {
        if (l > -kPreInf) {
            pre_single_column_implied_bounds(ps, j, 'C', 0, ps->lb, ps->ub, &lo, &hi, 0, counter);
            if (l > lo + margin) return;
        }
        r = lk.down_row;
    } else {
        if (u < kPreInf || l > -kPreInf)
            pre_single_column_implied_bounds(ps, j, 'C', 0, ps->lb, ps->ub, &lo, &hi, 0, counter);
        const bool ub_binds = u < kPreInf && u < hi - margin;
        const bool lb_binds = l > -kPreInf && l > lo + margin;
        if (ub_binds && lb_binds) return;
        either = !ub_binds && !lb_binds;
        if (ub_binds) r = lk.down_row;
        else if (lb_binds) r = lk.up_row;
        else r = ps->row_len[lk.down_row] < ps->row_len[lk.up_row] ? lk.down_row : lk.up_row;
    }
    if (std::fabs(ps->rhs[r]) >= 1e10) return;
    if (ps->ctype != nullptr && ps->ctype[j] != 'C') {
        if (!row_integral(ps, r, j, counter)) {
            // The other row is no choice when the column's bound stops
            // it before that row is tight.
            if (!either) return;
            r = r == lk.up_row ? lk.down_row : lk.up_row;
            if (!row_integral(ps, r, j, counter)) return;
        }
    }
    ps->sense[r] = 'E';
    ++ps->bound_changes;
    if (!ps->is_mip) pre_relax_column_bound(ps, j, r == lk.up_row ? 1 : 0, counter);
    pre_queue_neighbors(ps, r, 0, 0, counter);
}

}  // namespace

int pre_row_integral_for_column(std::int32_t count, const std::int32_t* ind, const double* val,
                                const std::int32_t* col_len, const char* ctype,
                                detclock* counter, double a, double b) {
    const double e = std::fabs(a) > 1 ? 1e-10 / std::fabs(a) : 1e-10;
    clk_charge(counter, 2 * static_cast<std::uint64_t>(count > 0 ? count : 0));
    if (!integral(b / a, e)) return 0;
    for (std::int32_t k = 0; k < count; ++k) {
        if (col_len[ind[k]] <= 0) continue;
        const char t = ctype != nullptr ? ctype[ind[k]] : 'C';
        if (t == 'C' || t == 'c' || !integral(val[k] / a, e)) return 0;
    }
    return 1;
}

int pre_dual_fix_columns(zlmenv* env, presolve_state* ps) {
    detclock* counter = pre_counter(env);
    const std::int32_t nc = ps->orig_cols - ps->tail_count;
    std::int32_t use_list = 0, count = 0;
    pre_select_bound_cols(ps, 1, &use_list, &count, counter);
    if (!use_list || count >= nc / 3) {
        use_list = 0;
        count = nc;
    }
    mem_allocator* al = env_allocator(env);
    char* sense0 = blk_alloc<char>(al, ps->orig_rows > 0 ? ps->orig_rows : 1);
    if (sense0 == nullptr) return ZLMERR_NO_MEMORY;
    // Lock directions are read from the senses as the pass found them, so a
    // row made an equality here keeps its former direction.
    std::int64_t listed_len = 0;
    if (use_list)
        for (std::int32_t k = 0; k < count; ++k) listed_len += ps->col_len[ps->queue_scratch[k]];
    if (use_list && count < nc / 5 && listed_len < ps->orig_rows / 4) {
        for (std::int32_t k = 0; k < count; ++k) {
            const std::int32_t j = ps->queue_scratch[k];
            for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j]; ++p)
                sense0[ps->row_ind[p]] = ps->sense[ps->row_ind[p]];
        }
    } else {
        std::memcpy(sense0, ps->sense, static_cast<std::size_t>(ps->orig_rows));
    }
    std::uint64_t units = 0;
    int rc = 0;
    for (std::int32_t k = 0; k < count && rc == 0; ++k) {
        const std::int32_t j = use_list ? ps->queue_scratch[k] : k;
        units += 3;
        if (ps->col_len[j] < 0 || ps->ub[j] - ps->lb[j] < 1e-10) continue;
        std::int32_t m = ps->col_aux != nullptr ? (ps->col_aux[j] & 0x3ffff) : 0;
        std::int32_t q = 0;
        if (m != 0 && (m & ~kAuxQuadObj) == 0) {
            m = 0;
            q = 1;
        } else if ((m & kAuxNoIncrease) != 0 && (m & kAuxNoDecrease) != 0) {
            continue;
        }
        if (ps->col_len[j] + q <= 0) continue;
        locks lk;
        if (!scan_locks(ps, sense0, j, &lk, &units)) continue;
        double c = ps->obj[j] * ps->obj_sense;
        if (q != 0 && !quadratic_cost_sign(ps, j, &c)) continue;
        act what = decide(c, lk, ps->lb[j], ps->ub[j]);
        if ((m & kAuxNoDecrease) != 0) {
            if (what == act::fix_down || what == act::remove_down || what == act::eq_down) what = act::none;
            if (what == act::eq_both) what = act::eq_up;
        } else if ((m & kAuxNoIncrease) != 0) {
            if (what == act::fix_up || what == act::remove_up || what == act::eq_up) what = act::none;
            if (what == act::eq_both) what = act::eq_down;
        }
        switch (what) {
        case act::fix_up:
        case act::fix_down:
            rc = fix_column(env, ps, j, what == act::fix_up);
            break;
        case act::remove_up:
        case act::remove_down:
            // In MIP mode the indicator entries of the column would have to
            // join the record; such columns stay.
            if (ps->p_reduce == 3 && ps->p_prelinear != 0 && (m & kAuxSos) == 0 && !lk.short_row &&
                !(ps->is_mip && ps->ind_info != nullptr) && cost_allows_leaving(c, what == act::remove_up) &&
                rows_priced_negligibly(ps, j, c, &units))
                rc = remove_with_rows(env, ps, j, what == act::remove_up, &units);
            break;
        case act::eq_up:
        case act::eq_down:
        case act::eq_both:
            make_equality(ps, j, what, lk, counter);
            break;
        case act::none:
            break;
        }
    }
    mem_free(al, sense0);
    clk_charge(counter, units);
    return rc;
}

}  // namespace zelmo
