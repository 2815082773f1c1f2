// Bound strengthening, the last reduction before the reduced problem is
// built: infinite bounds that the rows make finite are propagated row by row
// until no row gives a new one, every column is then tightened by what its
// rows imply, and the result, relaxed by a margin, becomes the reduced
// problem's bounds. The marks of the tightened bounds stay in the state so
// that mapping a solution back can tell them from the user's bounds.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/params.hpp"
#include "presolve/lp_reductions.hpp"
#include "problem/block_alloc.hpp"
#include "runtime/text.hpp"

namespace zelmo {

// Sets one infinite bound to x and moves its contribution in the row activities from the infinity
// count to the finite sum. The caller passes only a bound that is still infinite; a second call
// for the same bound would lower the counts twice. An x of kPreHuge or more in size is dropped and
// the bound stays infinite.
void pre_set_strengthened_bound(presolve_state* ps, std::int32_t* list_len, std::int32_t* row_list,
                                std::uint8_t* row_marks, std::int32_t j, double* bound_array,
                                double x, std::int32_t is_upper, detclock* counter) {
    if (std::fabs(x) >= kPreHuge) return;
    bound_array[j] = x;
    for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j]; ++p) {
        const std::int32_t r = ps->row_ind[p];
        if (ps->row_len[r] <= 0) continue;
        const double a = ps->mat_val[p];
        // The bound has gone from infinite to x: one activity of the row loses
        // an infinite contribution and gains a x x.
        if ((is_upper && a > 0) || (!is_upper && a <= 0)) {
            --ps->act_max_inf[r];
            ps->act_max[r] += a * x;
        } else {
            --ps->act_min_inf[r];
            ps->act_min[r] += a * x;
        }
        // The list has room for one entry per row, so a row goes on it only while its mark is 0. A
        // row already listed just has its mark raised to 2, which carries it into the next sweep.
        if (row_marks[r] == 0) row_list[(*list_len)++] = r;
        row_marks[r] = 2;
    }
    clk_charge(counter, 6 * static_cast<std::uint64_t>(ps->col_end[j] - ps->col_beg[j]));
}

// Fills impl_lo and impl_hi and leaves ps->lb and ps->ub alone, but the activities and infinity
// counts in ps are updated in place. After propagation they describe the implied bounds, not the
// stored ones.
int pre_strengthen_bounds(zlmenv* env, presolve_state* ps, double* impl_hi, double* impl_lo) {
    mem_allocator* a = env_allocator(env);
    detclock* counter = pre_counter(env);
    const std::int32_t m = ps->orig_rows, n = ps->orig_cols;
    std::int32_t* list = blk_alloc<std::int32_t>(a, m > 0 ? m : 1);
    std::uint8_t* marks = blk_calloc<std::uint8_t>(a, m > 0 ? m : 1);
    if (list == nullptr || marks == nullptr) {
        mem_free(a, list);
        mem_free(a, marks);
        return ZLMERR_NO_MEMORY;
    }
    std::int32_t len = 0;
    for (std::int32_t i = 0; i < m; ++i)
        if (ps->row_len[i] >= 0) {
            list[len++] = i;
            marks[i] = 1;
        }
    for (std::int32_t j = 0; j < n; ++j) {
        impl_lo[j] = ps->lb[j];
        impl_hi[j] = ps->ub[j];
    }
    std::uint64_t units = 3 * static_cast<std::uint64_t>(m) + 4 * static_cast<std::uint64_t>(n);
    auto is_free = [&](std::int32_t j) { return impl_lo[j] <= -kPreInf && impl_hi[j] >= kPreInf; };
    // Each infinite bound is set at most once, so the lists run dry.
    while (len > 0) {
        // Rows appended during the sweep land at cur or beyond and wait for the next one.
        const std::int32_t cur = len;
        for (std::int32_t k = 0; k < cur; ++k) {
            const std::int32_t i = list[k];
            units += 6;
            if (ps->row_len[i] <= 0) continue;
            const char s = ps->sense[i];
            const double b = ps->rhs[i];
            for (int half = 0; half < 2; ++half) {
                const bool from_min = half == 0;
                // The minimum activity is set against the right-hand side for L and E rows, the
                // maximum for E and G rows. An equation goes through both halves.
                if (from_min ? !(s == 'L' || s == 'E') : !(s == 'E' || s == 'G')) continue;
                const std::int32_t inf = from_min ? ps->act_min_inf[i] : ps->act_max_inf[i];
                // With two or more infinite contributions the rest of the row is unbounded for
                // every column, so nothing follows.
                if (inf > 1) continue;
                // Stays valid for the whole half: a bound set from the minimum activity changes
                // only this row's maximum activity, and the other way round.
                const double d = b - (from_min ? ps->act_min[i] : ps->act_max[i]);
                for (std::int64_t p = ps->row_beg[i]; p < ps->row_end[i]; ++p) {
                    const std::int32_t j = ps->rw_col_ind[p];
                    if (ps->col_len[j] <= 0) continue;
                    const double v = ps->rw_val[p];
                    units += 4;
                    if (std::fabs(v) <= 1e-10) continue;
                    const bool upper = from_min ? v > 0 : v < 0;
                    // The column's own contribution is inside the activity, so its opposite bound
                    // is added back. For x + y <= 10 with x >= 2 and y >= 3 the minimum is 5 and d
                    // is 5, giving x <= 5 + 2 = 7 and y <= 5 + 3 = 8.
                    if (inf == 0) {
                        if (upper && impl_hi[j] >= kPreInf)
                            pre_set_strengthened_bound(ps, &len, list, marks, j, impl_hi,
                                                       d / v + impl_lo[j], 1, counter);
                        else if (!upper && impl_lo[j] <= -kPreInf)
                            pre_set_strengthened_bound(ps, &len, list, marks, j, impl_lo,
                                                       d / v + impl_hi[j], 0, counter);
                    } else if (is_free(j)) {
                        pre_set_strengthened_bound(ps, &len, list, marks, j, upper ? impl_hi : impl_lo,
                                                   d / v, upper ? 1 : 0, counter);
                    }
                }
            }
        }
        // Rows touched during this sweep (mark 2) form the next list.
        std::int32_t next = 0;
        // Compacts in place, which works because next never passes k. Kept rows return to mark 1,
        // dropped rows to 0 so that a later sweep can list them again.
        for (std::int32_t k = 0; k < len; ++k) {
            const std::int32_t i = list[k];
            if (marks[i] == 2) {
                list[next++] = i;
                marks[i] = 1;
            } else {
                marks[i] = 0;
            }
        }
        units += 3 * static_cast<std::uint64_t>(len);
        len = next;
    }
    for (std::int32_t j = 0; j < n; ++j) {
        units += 4;
        // Empty columns are skipped, and so are fixed or crossed ones; the caller tests the
        // crossed ones against its tolerance.
        if (ps->col_len[j] <= 0 || !(impl_hi[j] - impl_lo[j] > 1e-10)) continue;
        double lo = 0.0, hi = 0.0;
        pre_single_column_implied_bounds(ps, j, 'C', 0, impl_lo, impl_hi, &lo, &hi, 0, counter);
        if (lo > impl_lo[j] + 1e-10) impl_lo[j] = lo;
        if (hi < impl_hi[j] - 1e-10) impl_hi[j] = hi;
    }
    clk_charge(counter, units);
    mem_free(a, list);
    mem_free(a, marks);
    return 0;
}

// Returns ZLMERR_PRESLV_INF when implied bounds cross by more than feas_tol. Bounds are only ever
// tightened here, never loosened.
int pre_apply_bound_strengthening(zlmenv* env, presolve_state* ps) {
    mem_allocator* a = env_allocator(env);
    const std::int32_t n = ps->orig_cols;
    // A feas_tol of 1e-6 gives a margin of 0.01, or 1 when method is 4.
    double margin = ps->feas_tol * 1e4;
    if (ps->method == 4) margin *= 100;
    mem_free_and_null(a, &ps->bndstr_marks);
    ps->bndstr_marks = blk_calloc<std::uint8_t>(a, ps->col_cap > 0 ? ps->col_cap : 1);
    double* impl_lo = blk_alloc<double>(a, n > 0 ? n : 1);
    double* impl_hi = blk_alloc<double>(a, n > 0 ? n : 1);
    int rc = 0;
    bool changed = false;
    if (ps->bndstr_marks == nullptr || impl_lo == nullptr || impl_hi == nullptr) {
        rc = ZLMERR_NO_MEMORY;
    } else {
        ps->bndstr_tol = margin;
        rc = pre_strengthen_bounds(env, ps, impl_hi, impl_lo);
        for (std::int32_t j = 0; j < n && rc == 0; ++j) {
            if (impl_lo[j] - impl_hi[j] > ps->feas_tol) {
                if (pre_messages_on(env, ps) && j < ps->user_cols) {
                    char buf[kNameScratchSize];
                    chan_print(env, env->channel[kChanResults], "Bound infeasibility column '%.255s'.\n",
                               str_col_name(ps->col_names, ps->orig_cols, j, buf));
                }
                rc = ZLMERR_PRESLV_INF;
                break;
            }
            // The relaxed value must still beat the stored bound. With margin 0.01 and a lower
            // bound of 0, an implied 3 stores 2.99, while an implied 0.005 changes nothing. Mark
            // bit 2 stands for the lower bound, bit 1 for the upper, and a column can carry both.
            if (impl_lo[j] - margin > ps->lb[j]) {
                ps->lb[j] = impl_lo[j] - margin;
                ps->bndstr_marks[j] |= 2;
                changed = true;
            }
            if (impl_hi[j] + margin < ps->ub[j]) {
                ps->ub[j] = impl_hi[j] + margin;
                ps->bndstr_marks[j] |= 1;
                changed = true;
            }
        }
        clk_charge(pre_counter(env), 8 * static_cast<std::uint64_t>(n));
    }
    // The marks survive only if some bound moved and no error came up, so a null pointer means
    // there is nothing to tell apart.
    if (!changed || rc != 0) mem_free_and_null(a, &ps->bndstr_marks);
    mem_free(a, impl_lo);
    mem_free(a, impl_hi);
    return rc;
}

}  // namespace zelmo
