// Substitution of one column through one row into the objective and every
// other row of the column. Rows stay compact and sorted by column; columns
// may gain holes (row index -1), which the rebuild at the end of the try
// removes. Two-entry rows take a fast path that never grows a row.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "presolve/aggregator/agg_aggregator.hpp"

namespace zelmo {

namespace {

// The contribution of coefficient g of a column with bounds [l, u] to a
// row's summary, added (sign 1) or taken away (sign -1), without rounding.
void move_contribution(presolve_state* ps, agg_work* w, std::int32_t i, double g, double l, double u, int sign) {
    const double top = g > 0 ? u : l;
    const double bottom = g > 0 ? l : u;
    if (g > 0) w->pos_count[i] += sign;
    else w->neg_count[i] += sign;
    if (std::fabs(top) >= kPreInf) ps->act_max_inf[i] += sign;
    else ps->act_max[i] += sign * g * top;
    if (std::fabs(bottom) >= kPreInf) ps->act_min_inf[i] += sign;
    else ps->act_min[i] += sign * g * bottom;
}

// Makes room for `needed` slots in row i: borrowing first, then moving it
// to the tail.
int grow_row(zlmenv* env, presolve_state* ps, agg_work* w, std::int32_t i, std::int64_t needed) {
    if (w->row_room[i] >= needed) return 0;
    if (agg_storage_borrow(w->row_room, w->row_prev, i, ps->row_len, ps->row_beg, ps->rw_col_ind, ps->rw_val,
                           needed, pre_counter(env)))
        return 0;
    return agg_storage_relocate(env, w->row_room, w->row_prev, w->row_next, &w->row_last, i, ps->row_len,
                                ps->row_beg, &ps->rw_col_ind, &ps->rw_val, &w->row_total, needed);
}

void drop_row(presolve_state* ps, agg_work* w, std::int32_t i, detclock* counter) {
    agg_storage_unlink(w->row_room, w->row_prev, w->row_next, &w->row_last, i, counter);
}

// Removes the entry at position p of row i (the tail moves down one place).
void erase_in_row(presolve_state* ps, std::int32_t i, std::int64_t p) {
    const std::int64_t end = ps->row_beg[i] + ps->row_len[i];
    for (std::int64_t q = p + 1; q < end; ++q) {
        ps->rw_col_ind[q - 1] = ps->rw_col_ind[q];
        ps->rw_val[q - 1] = ps->rw_val[q];
    }
    --ps->row_len[i];
}

}  // namespace

bool agg_substitution_precise(const presolve_state* ps, std::int32_t r, std::int32_t j, double a, std::int32_t q,
                              double q_lower, double q_upper) {
    // Column j comes back from row r as (b - sum_k a_k x_k) / a, and every
    // other row of j then reads its values through that difference: under an
    // entry e it rounds by about eps |e| (|b| + sum_k |a_k x_k|) / |a|, where
    // before it rounded by eps |e x_j|. A column of range 2e-6 read off a cone
    // head near 2.12 through a pivot of 0.35 came back as 2.83 h - 6, and
    // under its entry of 3e6 a row met at the optimum exactly missed its side
    // by 3.7e-9: within 1e-6, but the search at 1e-9 cut the optimum off. The
    // rows must hold the model well within the tolerance they are solved to.
    const double lj = ps->lb[j], uj = ps->ub[j];
    if (lj <= -kPreInf || uj >= kPreInf) return true;
    const double own = std::max(std::fabs(lj), std::fabs(uj));
    const double b = ps->rhs[r];
    double sum = std::fabs(b), term = 0.0;
    const std::int64_t rb = ps->row_beg[r];
    for (std::int64_t p = rb; p < rb + ps->row_len[r]; ++p) {
        const std::int32_t k = ps->rw_col_ind[p];
        if (k == j) continue;
        const double l = k == q ? std::max(ps->lb[k], q_lower) : ps->lb[k];
        const double u = k == q ? std::min(ps->ub[k], q_upper) : ps->ub[k];
        double x = 0.0;
        if (l > -kPreInf) x = std::fabs(l);
        if (u < kPreInf) x = std::max(x, std::fabs(u));
        sum += std::fabs(ps->rw_val[p]) * x;
        term = std::max(term, std::fabs(ps->rw_val[p]) * x);
    }
    const double read = sum / std::fabs(a);
    // Every row is held to the feasibility tolerance times its size (its
    // side, its largest term), and a row that reads j through the
    // difference takes the size of the difference's parts: b e / a joins
    // its side and e a_k x_k / a its terms. Where those parts dwarf the
    // column's own term the tolerance grows with them. The cone rewrite
    // gave x5 of range 2e-6 a head h near 2.12; through the row
    // 3e6 x5 + 2 x1 - 2 x3 >= 4 the substitution made 8.5e6 h >= 1.8e7 + ...,
    // a row the checks held to 18 units where its own side and terms asked
    // for 6e-6: a node point 2 short of the row (x5's whole term is 6) was
    // taken, 22 below the optimum and 6 below the root's bound, and only the
    // final check on the caller's model dropped it. A row's size may grow
    // a hundredfold at most, the widening the final check owns up to as
    // unscaled infeasibilities; the substitutions of the shared models grow
    // their rows' twelvefold at most, those of draws with entries from 1e-7
    // to 1e7 by up to millions.
    constexpr double kGrowth = 100.0;
    double largest = 0.0;
    for (std::int64_t p = ps->col_beg[j]; p < ps->col_beg[j] + ps->col_len[j]; ++p) {
        const std::int32_t i = ps->row_ind[p];
        if (i < 0 || i == r || ps->row_len[i] <= 0) continue;
        const double e = ps->mat_val[p];
        largest = std::max(largest, std::fabs(e));
        const double before = 1.0 + std::max(std::fabs(ps->rhs[i]), std::fabs(e) * own);
        const double after = std::max(std::fabs(ps->rhs[i] - e * b / a), std::fabs(e) * term / std::fabs(a));
        if (after > kGrowth * before) return false;
    }
    constexpr double kEps = 2.220446049250313e-16;
    return !(kEps * largest * (read - own) > 0.1 * ps->feas_tol);
}

bool agg_coef_cancels(double old_value, double new_value) {
    const double x = std::fabs(new_value);
    return x <= kPreZero || (x <= 1e-10 && x <= 1e-10 * std::fabs(old_value));
}

std::int64_t agg_sorted_position(std::int64_t low, std::int64_t high, std::int32_t key,
                                 const std::int32_t* index, detclock* counter) {
    if (low > high || index[low] >= key) return low;
    if (index[high] < key) return high + 1;
    // index[low] < key <= index[high]
    std::uint64_t steps = 0;
    while (high - low > 1) {
        const std::int64_t mid = low + (high - low) / 2;
        if (index[mid] < key) low = mid;
        else high = mid;
        ++steps;
    }
    clk_charge(counter, steps);
    return high;
}

int agg_update_column_entry(zlmenv* env, presolve_state* ps, agg_work* w, std::int32_t i, bool insert,
                            std::int32_t r, std::int32_t k, double x) {
    std::int64_t keep = -1;
    const std::int64_t beg = ps->col_beg[k];
    const std::int64_t end = beg + ps->col_len[k];
    // A row holds at most one slot of a column, so the scan stops once the
    // slot of r (and, when updating, the slot of i) is found; once r is known
    // to be gone from the column, an insertion appends without a scan. A
    // column kept through a long chain of substitutions is then not walked
    // end to end for every entry.
    const bool r_gone = w->col_stamp[k] == w->stamp;
    std::int64_t p = beg;
    if (!(insert && r_gone)) {
        bool found_r = r_gone;
        for (; p < end; ++p) {
            const std::int32_t row = ps->row_ind[p];
            if (row == r && !r_gone) {
                ps->row_ind[p] = -1;
                ps->mat_val[p] = 0.0;
                found_r = true;
                if (insert) {
                    keep = p;
                    break;
                }
                if (keep >= 0) break;
            } else if (insert ? row == -1 : row == i) {
                keep = p;
                if (!insert && found_r) break;
            }
        }
    }
    w->col_stamp[k] = w->stamp;
    clk_charge(pre_counter(env), static_cast<std::uint64_t>(p - beg) + 1);
    const bool zero = !(std::fabs(x) > kPreZero);
    if (keep < 0) {
        if (zero) return 0;  // nothing to write and nothing to erase
        const std::int64_t needed = static_cast<std::int64_t>(ps->col_len[k]) + 1;
        if (w->col_room[k] < needed &&
            !agg_storage_borrow(w->col_room, w->col_prev, k, ps->col_len, ps->col_beg, ps->row_ind, ps->mat_val,
                                needed, pre_counter(env))) {
            if (int rc = agg_storage_relocate(env, w->col_room, w->col_prev, w->col_next, &w->col_last, k,
                                              ps->col_len, ps->col_beg, &ps->row_ind, &ps->mat_val, &w->col_total,
                                              needed);
                rc != 0)
                return rc;
        }
        keep = ps->col_beg[k] + ps->col_len[k];
        ++ps->col_len[k];
    }
    ps->row_ind[keep] = zero ? -1 : i;
    ps->mat_val[keep] = x;
    return 0;
}

int agg_substitute_column(double a, zlmenv* env, presolve_state* ps, agg_work* w, std::int32_t r,
                          std::int32_t j) {
    detclock* counter = pre_counter(env);
    ++w->stamp;  // row r is still present in every column of r
    const double b = ps->rhs[r];
    const double c = ps->obj[j];
    const bool eq = ps->sense[r] == 'E';
    const double lj = ps->lb[j];
    const double uj = ps->ub[j];

    // Two-entry mode: the other column k of r replaces j wherever j stands.
    const bool two = eq && ps->row_len[r] == 2;
    std::int32_t k2 = -1;
    double a_k = 0.0;
    if (two) {
        const std::int64_t rb = ps->row_beg[r];
        const std::int32_t at = ps->rw_col_ind[rb] == j ? 1 : 0;
        k2 = ps->rw_col_ind[rb + at];
        a_k = ps->rw_val[rb + at];
    }

    // Objective.
    ps->obj_offset += b * c / a;
    if (std::fabs(c) > kPreZero) {
        const std::int64_t rb = ps->row_beg[r];
        const double r_err = pre_cost_ratio_error(ps, j, a);
        for (std::int64_t p = rb; p < rb + ps->row_len[r]; ++p)
            if (ps->rw_col_ind[p] != j)
                pre_shift_cost_by(ps, ps->rw_col_ind[p], ps->rw_val[p] * c / a, ps->rw_val[p], r_err);
        if (eq) {
            ps->obj[j] = 0.0;
            if (ps->obj_err != nullptr) ps->obj_err[j] = 0.0;
        }
    }
    // An equality row keeps only the other columns.
    if (eq) {
        const std::int64_t rb = ps->row_beg[r];
        const std::int64_t p = agg_sorted_position(rb, rb + ps->row_len[r] - 1, j, ps->rw_col_ind, counter);
        erase_in_row(ps, r, p);
    }
    clk_charge(counter, 2 * static_cast<std::uint64_t>(ps->row_len[r]) + 2);

    bool other_rows = false;
    // Column j never grows here (its slots only become holes), so its slots
    // are read afresh each step.
    for (std::int32_t t = 0; t < ps->col_len[j]; ++t) {
        const std::int32_t i = ps->row_ind[ps->col_beg[j] + t];
        const double v = ps->mat_val[ps->col_beg[j] + t];
        if (i < 0 || i == r || ps->row_len[i] <= 0) continue;
        other_rows = true;
        const double f = v / a;
        if (two) {
            const std::int64_t ib = ps->row_beg[i];
            const std::int64_t ie = ib + ps->row_len[i];
            const std::int64_t pj = agg_sorted_position(ib, ie - 1, j, ps->rw_col_ind, counter);
            const std::int64_t pk = agg_sorted_position(ib, ie - 1, k2, ps->rw_col_ind, counter);
            const bool k_there = pk < ie && ps->rw_col_ind[pk] == k2;
            const double old_k = k_there ? ps->rw_val[pk] : 0.0;
            double nv = 0.0;
            bool write_k = true;
            if (k_there) {
                nv = old_k - a_k * f;
                if (agg_coef_cancels(old_k, nv)) {
                    nv = 0.0;
                    // Both leave: the later position first.
                    erase_in_row(ps, i, std::max(pj, pk));
                    erase_in_row(ps, i, std::min(pj, pk));
                } else {
                    ps->rw_val[pk] = nv;
                    erase_in_row(ps, i, pj);
                }
            } else {
                nv = -a_k * f;
                if (std::fabs(nv) > kPreZero) {
                    // j's slot becomes k's at k's sorted place.
                    if (pk > pj) {
                        for (std::int64_t q = pj + 1; q < pk; ++q) {
                            ps->rw_col_ind[q - 1] = ps->rw_col_ind[q];
                            ps->rw_val[q - 1] = ps->rw_val[q];
                        }
                        ps->rw_col_ind[pk - 1] = k2;
                        ps->rw_val[pk - 1] = nv;
                    } else {
                        for (std::int64_t q = pj; q > pk; --q) {
                            ps->rw_col_ind[q] = ps->rw_col_ind[q - 1];
                            ps->rw_val[q] = ps->rw_val[q - 1];
                        }
                        ps->rw_col_ind[pk] = k2;
                        ps->rw_val[pk] = nv;
                    }
                } else {
                    erase_in_row(ps, i, pj);
                    write_k = false;
                }
            }
            clk_charge(counter, static_cast<std::uint64_t>(ie - ib) + 2);
            if (write_k) {
                if (int rc = agg_update_column_entry(env, ps, w, i, !k_there, r, k2, nv); rc != 0) return rc;
            } else {
                if (int rc = agg_update_column_entry(env, ps, w, i, true, r, k2, 0.0); rc != 0) return rc;
            }
            if (ps->row_len[i] == 0) drop_row(ps, w, i, counter);
            move_contribution(ps, w, i, v, lj, uj, -1);
            if (old_k != 0.0) move_contribution(ps, w, i, old_k, ps->lb[k2], ps->ub[k2], -1);
            if (nv != 0.0) move_contribution(ps, w, i, nv, ps->lb[k2], ps->ub[k2], 1);
        } else {
            ++w->merge_count[i];
            // Row i into the buffer (without j for an equality row).
            std::int32_t nb = 0;
            {
                const std::int64_t ib = ps->row_beg[i];
                for (std::int64_t p = ib; p < ib + ps->row_len[i]; ++p) {
                    if (eq && ps->rw_col_ind[p] == j) continue;
                    w->merge_ind[nb] = ps->rw_col_ind[p];
                    w->merge_val[nb] = ps->rw_val[p];
                    ++nb;
                }
            }
            const std::int32_t nr = ps->row_len[r];
            std::int64_t distinct = 0;
            {
                const std::int64_t rb = ps->row_beg[r];
                std::int32_t x = 0, y = 0;
                while (x < nb || y < nr) {
                    const std::int32_t cx = x < nb ? w->merge_ind[x] : INT32_MAX;
                    const std::int32_t cy = y < nr ? ps->rw_col_ind[rb + y] : INT32_MAX;
                    if (cx <= cy) ++x;
                    if (cy <= cx) ++y;
                    ++distinct;
                }
            }
            clk_charge(counter, 2 * static_cast<std::uint64_t>(nb + nr) + 2);
            if (int rc = grow_row(env, ps, w, i, distinct); rc != 0) return rc;
            // Merge in ascending column order; the buffer holds row i's old
            // entries, so writing over its storage is safe.
            const std::int64_t rb = ps->row_beg[r];
            std::int64_t out = ps->row_beg[i];
            const std::int64_t start = out;
            std::int32_t x = 0, y = 0;
            while (x < nb || y < nr) {
                const std::int32_t cx = x < nb ? w->merge_ind[x] : INT32_MAX;
                const std::int32_t cy = y < nr ? ps->rw_col_ind[rb + y] : INT32_MAX;
                if (cx < cy) {
                    if (cx != j || !eq) {
                        ps->rw_col_ind[out] = cx;
                        ps->rw_val[out] = w->merge_val[x];
                        ++out;
                    }
                    ++x;
                } else if (cy < cx) {
                    const double nv = -f * ps->rw_val[rb + y];
                    if (std::fabs(nv) > kPreZero) {
                        ps->rw_col_ind[out] = cy;
                        ps->rw_val[out] = nv;
                        ++out;
                        if (int rc = agg_update_column_entry(env, ps, w, i, true, r, cy, nv); rc != 0) return rc;
                    } else if (int rc = agg_update_column_entry(env, ps, w, i, true, r, cy, 0.0); rc != 0) {
                        return rc;
                    }
                    ++y;
                } else {
                    const double old = w->merge_val[x];
                    double nv = cx == j ? old : old - ps->rw_val[rb + y] * f;
                    if (cx != j && agg_coef_cancels(old, nv)) {
                        nv = 0.0;
                    } else {
                        ps->rw_col_ind[out] = cx;
                        ps->rw_val[out] = nv;
                        ++out;
                    }
                    if (int rc = agg_update_column_entry(env, ps, w, i, false, r, cx, nv); rc != 0) return rc;
                    ++x;
                    ++y;
                }
            }
            ps->row_len[i] = static_cast<std::int32_t>(out - start);
            if (ps->row_len[i] == 0) drop_row(ps, w, i, counter);
            w->row_stale[i] = 1;
        }
        double nr = ps->rhs[i] - b * f;
        if (std::fabs(nr) <= kPreZero) nr = 0.0;
        ps->rhs[i] = nr;
        if (ps->queue_mode != 0) pre_queue_row(ps, i);
    }
    // Row r leaves: its entries go from all its columns.
    if (!other_rows) {
        const std::int64_t rb = ps->row_beg[r];
        for (std::int64_t p = rb; p < rb + ps->row_len[r]; ++p)
            if (int rc = agg_update_column_entry(env, ps, w, r, true, r, ps->rw_col_ind[p], 0.0); rc != 0) return rc;
    }
    if (ps->queue_mode != 0) {
        const std::int64_t rb = ps->row_beg[r];
        for (std::int64_t p = rb; p < rb + ps->row_len[r]; ++p) pre_queue_col(ps, ps->rw_col_ind[p]);
    }
    drop_row(ps, w, r, counter);
    ps->row_len[r] = -1;
    if (eq) {
        agg_storage_unlink(w->col_room, w->col_prev, w->col_next, &w->col_last, j, counter);
        ps->col_len[j] = -1;
    } else {
        // Column j stays as the scaled slack -s/a of row r.
        const bool up = (ps->sense[r] == 'G' && a > 0) || (ps->sense[r] == 'L' && a < 0);
        ps->lb[j] = up ? 0.0 : -kPreInf;
        ps->ub[j] = up ? kPreInf : 0.0;
        if (ps->queue_mode != 0) pre_queue_col(ps, j);
    }
    return 0;
}

}  // namespace zelmo
