// Columns with a single present entry. A free or implied-free one is
// determined by its row: column and row leave together and the column's
// cost moves onto the row's other columns. One in an equality row is the
// row's slack: it is fixed at a bound and the equality becomes an
// inequality. Both leave a record from which the column's value and the
// row's dual are rebuilt.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/params.hpp"
#include "presolve/lp_reductions.hpp"

namespace zelmo {

namespace {

bool continuous(char t) { return t == 'C' || t == 'c'; }

// The column's row: its first entry in a present row.
bool column_row(const presolve_state* ps, std::int32_t j, std::int32_t* row, double* a,
                std::uint64_t* units) {
    for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j]; ++p) {
        *units += 2;
        if (ps->row_len[ps->row_ind[p]] > 0) {
            *row = ps->row_ind[p];
            *a = ps->mat_val[p];
            return true;
        }
    }
    return false;
}

bool integral(double q, double e) { return q - std::floor(q + e) <= e; }

// A MIP column may be substituted only when the row keeps it integral.
bool integrality_holds(const presolve_state* ps, std::int32_t j, std::int32_t i, double a,
                       std::uint64_t* units) {
    const double e = std::fabs(a) > 1 ? 1e-10 / std::fabs(a) : 1e-10;
    if (!integral(ps->rhs[i] / a, e)) return false;
    for (std::int64_t p = ps->row_beg[i]; p < ps->row_end[i]; ++p) {
        const std::int32_t k = ps->rw_col_ind[p];
        *units += 2;
        if (k == j || ps->col_len[k] <= 0) continue;
        if (continuous(ps->ctype[k]) || !integral(ps->rw_val[p] / a, e)) return false;
    }
    return true;
}

// Whether column j may be touched at all by the singleton passes, and the
// MIP side conditions.
bool exempt(const presolve_state* ps, std::int32_t j) {
    return ps->col_aux != nullptr && (ps->col_aux[j] & 0x3ffff) != 0;
}

bool mip_admits(const presolve_state* ps, std::int32_t j, std::int32_t i, double a,
                std::uint64_t* units) {
    if (!ps->is_mip || ps->ctype == nullptr || continuous(ps->ctype[j])) return true;
    return ps->mip_sw_1042 != 0 && integrality_holds(ps, j, i, a, units);
}

// Moves the cost r per unit of the row, known to within r_err, onto the
// row's present columns.
void shift_cost(presolve_state* ps, std::int32_t i, double r, double r_err, std::uint64_t* units) {
    for (std::int64_t p = ps->row_beg[i]; p < ps->row_end[i]; ++p)
        if (ps->col_len[ps->rw_col_ind[p]] > 0) pre_shift_cost(ps, ps->rw_col_ind[p], ps->rw_val[p], r, r_err);
    ps->obj_offset += ps->rhs[i] * r;
    *units += 4 * static_cast<std::uint64_t>(ps->row_end[i] - ps->row_beg[i]);
}

// Whether moving the cost r per unit of row i, known to within r_err, onto
// the row's other columns keeps their costs meaningful: each may gain no
// more error than 1e-9 of its shift (or 1e-9 absolute). A cost that was
// itself the small difference of large ones, moved through a tiny entry,
// would otherwise leave the other costs noise that later verdicts read as
// real (1e-14 of rounding through an entry of 1e-9 is 1e-5 per unit).
// The test charges no ticks: it refuses only what was unsound to take, and
// leaves the ticks of every other model as they were.
bool shift_keeps_costs(const presolve_state* ps, std::int32_t i, std::int32_t j, double r, double r_err) {
    if (ps->obj_err == nullptr) return true;
    for (std::int64_t p = ps->row_beg[i]; p < ps->row_end[i]; ++p) {
        const std::int32_t k = ps->rw_col_ind[p];
        if (k == j || ps->col_len[k] <= 0) continue;
        const double a_k = std::fabs(ps->rw_val[p]);
        if (!(a_k * r_err <= 1e-9 * std::max(1.0, a_k * std::fabs(r)))) return false;
    }
    return true;
}

// Whether column j, with entry a in row i, can stand as the row's slack:
// its value is then the row's gap divided by a. A slack of -1.2e-10 beside
// -60000 x15, made by a substitution through another row, let x15 go from
// -2 to its bound -5 once the row was an inequality and came back at
// 1.5e15, with the substituted column at -3e15 and the reported objective
// 0.07 off. Like the test of the moved costs, this one charges no ticks:
// it refuses only what was unsound to take.
bool slack_pivot_ok(const presolve_state* ps, std::int32_t i, std::int32_t j, double a) {
    const double limit = kPreTinyPivotRatio * std::fabs(a);
    for (std::int64_t p = ps->row_beg[i]; p < ps->row_end[i]; ++p) {
        const std::int32_t k = ps->rw_col_ind[p];
        if (k != j && ps->col_len[k] > 0 && std::fabs(ps->rw_val[p]) > limit) return false;
    }
    return true;
}

void mark_row_columns(presolve_state* ps, std::int32_t i, std::int32_t j, std::uint64_t* units) {
    if (ps->queue_mode == 0) return;
    for (std::int64_t p = ps->row_beg[i]; p < ps->row_end[i]; ++p) {
        const std::int32_t k = ps->rw_col_ind[p];
        if (k != j && ps->col_len[k] > 1) pre_queue_col(ps, k);
    }
    *units += 3 * static_cast<std::uint64_t>(ps->row_end[i] - ps->row_beg[i]);
}

// Whether the finite bounds of singleton j (coefficient a in row i) are all
// implied by the row, within eps.
bool implied_free(const presolve_state* ps, std::int32_t j, std::int32_t i, double a, double eps) {
    const double l = ps->lb[j], u = ps->ub[j];
    const char s = ps->sense[i];
    const double b = ps->rhs[i];
    const std::int32_t min_inf = ps->act_min_inf[i], max_inf = ps->act_max_inf[i];
    // From the minimum activity (rows 'L' and 'E') the column's bound at the
    // far side of the coefficient's sign; from the maximum the near side.
    auto from_min = [&](double own) -> double {
        double d = b - ps->act_min[i];
        if (min_inf == 0) d += a * own;
        return d / a;
    };
    auto from_max = [&](double own) -> double {
        double d = b - ps->act_max[i];
        if (max_inf == 0) d += a * own;
        return d / a;
    };
    if (a > 0) {
        if (u < kPreInf) {
            if (s == 'G' || !(min_inf == 0 || (min_inf == 1 && l <= -kPreInf))) return false;
            if (!(from_min(l) <= u + eps)) return false;
        }
        if (l > -kPreInf) {
            if (s == 'L' || !(max_inf == 0 || (max_inf == 1 && u >= kPreInf))) return false;
            if (!(from_max(u) >= l - eps)) return false;
        }
    } else {
        if (u < kPreInf) {
            if (s == 'L' || !(max_inf == 0 || (max_inf == 1 && l <= -kPreInf))) return false;
            if (!(from_max(l) <= u + eps)) return false;
        }
        if (l > -kPreInf) {
            if (s == 'G' || !(min_inf == 0 || (min_inf == 1 && u >= kPreInf))) return false;
            if (!(from_min(u) >= l - eps)) return false;
        }
    }
    return true;
}

// The candidate columns: the selector's short list, or every column.
struct candidates {
    std::int32_t use_list = 0;
    std::int32_t count = 0;
    std::int32_t at(const presolve_state* ps, std::int32_t k) const {
        return use_list ? ps->queue_scratch[k] : k;
    }
};

candidates singleton_candidates(presolve_state* ps, detclock* counter) {
    candidates c;
    pre_select_singleton_cols(ps, &c.use_list, &c.count, counter);
    if (!c.use_list) c.count = ps->orig_cols - ps->tail_count;
    return c;
}

}  // namespace

int pre_push_singleton_record(zlmenv* env, presolve_state* ps, std::int32_t j, std::int32_t kind,
                              std::int32_t row, std::int32_t row_length, double a, double rhs,
                              double cost_value, double lb_j, double ub_j,
                              const std::int32_t* col_len, const std::int64_t* row_beg,
                              const std::int64_t* row_end, const std::int32_t* rw_col_ind,
                              const double* rw_val) {
    const bool mip = ps->is_mip != 0;
    const std::int32_t n = mip ? row_length - 1 : row_length + 2;
    postsolve_record* rec = pre_push_postsolve(env, ps, n);
    if (rec == nullptr) return ZLMERR_NO_MEMORY;
    std::int32_t k = 0;
    if (!mip) {
        rec->ind[0] = j;
        rec->val[0] = a;
        rec->ind[1] = -1;
        rec->val[1] = cost_value;
        rec->ind[2] = -1;
        rec->val[2] = rhs;
        k = 3;
    }
    bool dual_reduced = ps->col_map[j] == kColDualReduced;
    bool ineq = ps->col_map[j] == kColIneqSubstituted;
    for (std::int64_t p = row_beg[row]; p < row_end[row] && k < n; ++p) {
        const std::int32_t q = rw_col_ind[p];
        if (q == j || col_len[q] <= 0) continue;
        rec->ind[k] = q;
        rec->val[k] = mip ? -rw_val[p] / a : rw_val[p];
        dual_reduced |= ps->col_map[q] == kColDualReduced;
        ineq |= ps->col_map[q] == kColIneqSubstituted;
        ++k;
    }
    if (mip) {
        rec->col = j;
        rec->nterms = k;
        rec->value = rhs / a;
        rec->next = ps->subst_list;
        ps->subst_list = rec;
    } else {
        rec->kind = kind;
        rec->index = row;
        rec->count = k;
        rec->a = cost_value;
        rec->b = lb_j;
        rec->c = ub_j;
        rec->next = ps->reduction_list;
        ps->reduction_list = rec;
    }
    ps->row_map[row] = -2;
    ps->col_map[j] = dual_reduced ? kColDualReduced
                     : (mip && ineq) ? kColIneqSubstituted
                                     : kColSubstituted;
    clk_charge(pre_counter(env),
               4 * static_cast<std::uint64_t>(row_end[row] - row_beg[row]) + (mip ? 0 : 6));
    return 0;
}

int pre_free_column_singletons(zlmenv* env, presolve_state* ps) {
    detclock* counter = pre_counter(env);
    const double eps = std::min(env != nullptr ? param_dbl(env, 1016) : ps->feas_tol, 1e-8);
    const std::int32_t row_end = ps->orig_rows - ps->tail_count;
    const candidates cand = singleton_candidates(ps, counter);
    std::uint64_t units = 0;
    int rc = 0;
    for (std::int32_t k = 0; k < cand.count && rc == 0; ++k) {
        const std::int32_t j = cand.at(ps, k);
        units += 2;
        if (ps->col_len[j] != 1 || exempt(ps, j)) continue;
        std::int32_t i = -1;
        double a = 0.0;
        if (!column_row(ps, j, &i, &a, &units) || i >= row_end) continue;
        const char s = ps->sense[i];
        if (s != 'E') {
            if (ps->p_reduce <= 1) continue;
            const double sg = s == 'L' ? a : -a;
            const double cp = ps->obj[j] * ps->obj_sense;
            // The cost must press the column against the row, so that the row
            // is tight at an optimum.
            if (!((sg <= 0 || cp < ps->feas_tol) && (sg >= 0 || cp > -ps->feas_tol) &&
                  std::fabs(ps->rhs[i]) < 1e10))
                continue;
        }
        const bool free_col = ps->lb[j] <= -kPreInf && ps->ub[j] >= kPreInf;
        if (!free_col && (ps->row_len[i] <= 1 || !implied_free(ps, j, i, a, eps))) continue;
        if (!mip_admits(ps, j, i, a, &units)) continue;
        const double cost = ps->obj[j];
        const double r = cost / a;
        if (std::fabs(r) > 1e10) continue;
        const double r_err = pre_cost_ratio_error(ps, j, a);
        if (!shift_keeps_costs(ps, i, j, r, r_err)) continue;
        if (std::fabs(r) >= 1e-13) shift_cost(ps, i, r, r_err, &units);
        mark_row_columns(ps, i, j, &units);
        rc = pre_push_singleton_record(env, ps, j, kPsFreeColumnSingleton, i, ps->row_len[i], a,
                                       ps->rhs[i], cost * ps->obj_sense, ps->lb[j], ps->ub[j],
                                       ps->col_len, ps->row_beg, ps->row_end, ps->rw_col_ind,
                                       ps->rw_val);
        if (rc != 0) break;
        ps->col_len[j] = -1;
        ++ps->cols_removed;
        ps->obj[j] = 0.0;
        if (ps->obj_err != nullptr) ps->obj_err[j] = 0.0;
        if (--ps->row_len[i] == 0) {
            ps->row_len[i] = -1;
            ++ps->rows_removed;
        } else {
            rc = pre_remove_row(env, ps, ps->row_beg, ps->row_end, ps->rw_col_ind, ps->row_len,
                                ps->col_len, i, 1, 1);
        }
    }
    clk_charge(counter, units);
    return rc;
}

int pre_slack_column_singletons(zlmenv* env, presolve_state* ps) {
    detclock* counter = pre_counter(env);
    const double cost_limit = ps->mip_sw_1042 >= 2 ? kPreInf : 1e-10;
    const std::int32_t row_end = ps->orig_rows - ps->tail_count;
    const candidates cand = singleton_candidates(ps, counter);
    std::uint64_t units = 0;
    int rc = 0;
    for (std::int32_t k = 0; k < cand.count && rc == 0; ++k) {
        const std::int32_t j = cand.at(ps, k);
        units += 2;
        if (ps->col_len[j] != 1 || std::fabs(ps->obj[j]) >= cost_limit || exempt(ps, j)) continue;
        if (ps->lb[j] <= -kPreInf && ps->ub[j] >= kPreInf) continue;
        std::int32_t i = -1;
        double a = 0.0;
        if (!column_row(ps, j, &i, &a, &units) || i >= row_end || ps->sense[i] != 'E') continue;
        // The slack's cost per unit of its row is what leaves the objective
        // when the cost is not moved onto the row: a cost of 1e-11 on a
        // slack with coefficient 2e-12 prices the row at 5, and dropping it
        // left an optimal LP unbounded.
        const double per_row = ps->obj[j] / a;
        if (!(std::fabs(per_row) < cost_limit)) continue;
        if (!slack_pivot_ok(ps, i, j, a)) continue;
        if (!mip_admits(ps, j, i, a, &units)) continue;
        std::int32_t kind;
        if (ps->ub[j] >= kPreInf) {
            kind = kPsSlackSingletonLower;
        } else if (ps->lb[j] <= -kPreInf) {
            kind = kPsSlackSingletonUpper;
        } else {
            // Both bounds finite: fix at the bound the row does not imply.
            const char t = ps->is_mip && ps->ctype != nullptr ? ps->ctype[j] : 'C';
            double lo = 0.0, hi = 0.0;
            pre_single_column_implied_bounds(ps, j, t, 0, ps->lb, ps->ub, &lo, &hi, 0, counter);
            if (ps->ub[j] > hi - 1e-8) kind = kPsSlackSingletonLower;
            else if (ps->lb[j] >= lo + 1e-8) continue;
            else kind = kPsSlackSingletonUpper;
        }
        const double c = ps->obj[j];
        double cost_value = 0.0;
        if (std::fabs(c) >= 1e-10 || std::fabs(per_row) >= 1e-10) {
            shift_cost(ps, i, per_row, pre_cost_ratio_error(ps, j, a), &units);
            cost_value = ps->obj_sense * c;
        }
        mark_row_columns(ps, i, j, &units);
        rc = pre_push_singleton_record(env, ps, j, kind, i, ps->row_len[i], a, ps->rhs[i],
                                       cost_value, ps->lb[j], ps->ub[j], ps->col_len, ps->row_beg,
                                       ps->row_end, ps->rw_col_ind, ps->rw_val);
        if (rc != 0) break;
        rc = pre_fix_column_at_bound(env, ps, j, kind == kPsSlackSingletonLower ? 0 : 1);
        if (rc != 0) break;
        const double d = kind == kPsSlackSingletonLower ? a : -a;
        ps->sense[i] = d > 0 ? 'L' : 'G';
    }
    clk_charge(counter, units);
    return rc;
}

}  // namespace zelmo
