// Aggregation of parallel integer columns: integer columns that are small
// integral multiples of one common column get a new integer column z for
// their weighted sum, defined by a new equality row, and (by level) the
// rows where the members follow the common column are rewritten to use z.
// It closes a column search of the MIP presolve that collected groups.
#include <algorithm>
#include <cmath>
#include <vector>

#include "env/env.hpp"
#include "mip/value_lattice.hpp"
#include "presolve/parallel/parallel_groups.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "runtime/sort.hpp"

namespace zelmo {

namespace {

// Marks, in col_aux, a column whose group was handled here, whether or not an aggregate was built
// for it.
constexpr std::int32_t kAuxAggregated = 0x80000;
// Marks the new column z itself, as opposed to the columns summed in it.
constexpr std::int32_t kAuxAggregate = 0x40000;
constexpr double kGcdTol = 0.02;
// Applies to the integer multiples after the division by their common divisor, not to the ratios
// the search delivered.
constexpr double kMaxMember = 10.0;


}  // namespace

// Group g owns column n0 + g and row m0 + g. All of them are created before the first group is
// looked at, so a group that is skipped leaves a fixed column and an empty row behind instead of
// shifting the indices of later groups. Returns 0 or the error code of the step that failed.
int pre_aggregate_int_groups(parallel_ctx* ctx, parallel_groups* groups, std::int32_t level) {
    zlmenv* env = ctx->env;
    presolve_state* ps = ctx->lp->presolve;
    mem_allocator* a = env_allocator(env);
    detclock* counter = pre_counter(env);
    // The matrix arrays of the search go stale with the growth below.
    ctx->beg = ctx->end = nullptr;
    ctx->ind = nullptr;
    ctx->val = nullptr;
    const std::int32_t G = groups->count;
    if (G <= 0) return 0;
    // The sizes must be read before the growth below, since they are the base indices of the new
    // columns and rows.
    const std::int32_t n0 = ps->orig_cols, m0 = ps->orig_rows;
    if (int rc = pre_add_columns(env, ps, G, 'I', 0.0, -kPreInf, kPreInf); rc != 0) return rc;
    if (int rc = pre_add_rows(env, ps, G, 'E', 0.0); rc != 0) return rc;
    // Each defining row takes one entry per kept member plus one for z, hence the extra G.
    if (int rc = pre_reserve_nonzeros(env, ps, static_cast<std::int64_t>(groups->used) + G); rc != 0) return rc;
    if (ps->col_aux == nullptr) {
        ps->col_aux = blk_calloc<std::int32_t>(a, ps->col_cap);
        if (ps->col_aux == nullptr) return ZLMERR_NO_MEMORY;
    }
    // Multiplier of each column in the group at hand, zero for other columns. The zero doubles as
    // the membership test, so each group has to clear its entries before the next one starts.
    std::vector<double> dense(static_cast<std::size_t>(ps->orig_cols), 0.0);
    std::vector<double> ratios;
    std::vector<char> built(static_cast<std::size_t>(G), 0);
    // New rows are appended behind the furthest row end. The maximum is taken over all rows
    // because the last row need not be stored last.
    std::int64_t wpos = 0;
    for (std::int32_t i = 0; i < m0; ++i) wpos = std::max(wpos, ps->row_end[i]);
    std::uint64_t units = 0;
    for (std::int32_t g = 0; g < G; ++g) {
        const std::int32_t z = n0 + g, rg = m0 + g;
        std::vector<std::int32_t> mem;
        std::vector<double> mult;
        for (std::int32_t k = groups->group_start[g]; k < groups->group_start[g + 1]; ++k)
            if (ps->col_len[groups->member[k]] > 0) {
                mem.push_back(groups->member[k]);
                mult.push_back(groups->mult[k]);
            }
        // A sum of fewer than two live columns would only rename a column.
        bool skip = mem.size() < 2;
        double d = 0.0;
        if (!skip) {
            // Dividing by the common divisor gives small integers: multipliers 0.5, 1 and 1.5 with
            // d = 0.5 become 1, 2 and 3.
            d = mpre_coef_gcd(static_cast<std::int64_t>(mult.size()), mult.data(), counter, kGcdTol);
            skip = !(d > 0);
        }
        if (!skip) {
            std::size_t w = 0;
            for (std::size_t k = 0; k < mem.size(); ++k) {
                const double m = std::floor(mult[k] / d + 0.5);
                // A member with too large a multiple leaves the group alone, the others move up.
                // With d = 1, multiples 2, 3 and 24 keep the first two, and the group goes on as
                // long as two remain.
                if (std::fabs(m) > kMaxMember || m == 0.0) continue;
                mem[w] = mem[k];
                mult[w] = m;
                ++w;
            }
            mem.resize(w);
            mult.resize(w);
            skip = w < 2;
        }
        if (!skip) {
            for (std::size_t k = 0; k < mem.size(); ++k) dense[mem[k]] = mult[k];
            // A row that defines the aggregate already.
            const std::int32_t first = mem[0];
            // An equality of length members + 1 with at most one foreign column must hold every
            // member. If their coefficients also equal the multipliers up to one common sign,
            // another defining row would add nothing and the group is skipped.
            for (std::int64_t p = ps->col_beg[first]; p < ps->col_end[first] && !skip; ++p) {
                const std::int32_t q = ps->row_ind[p];
                if (ps->row_len[q] != static_cast<std::int32_t>(mem.size()) + 1 || ps->sense[q] != 'E') continue;
                double e = 0.0;
                int others = 0;
                bool ok = true;
                for (std::int64_t s = ps->row_beg[q]; s < ps->row_end[q] && ok; ++s) {
                    const std::int32_t j = ps->rw_col_ind[s];
                    if (ps->col_len[j] <= 0) continue;
                    const double av = ps->rw_val[s];
                    if (dense[j] == 0.0) {
                        ok = ++others <= 1;
                        continue;
                    }
                    // The first member met fixes the sign, so -x1 - 2 x2 + s matches the
                    // multipliers 1 and 2 with e = -1.
                    if (e == 0.0) e = av * dense[j] > 0 ? 1.0 : -1.0;
                    ok = std::fabs(dense[j] - av * e) <= 1e-10;
                }
                units += 2 * static_cast<std::uint64_t>(ps->row_end[q] - ps->row_beg[q]);
                if (ok) skip = true;
            }
        }
        if (skip) {
            for (std::size_t k = 0; k < mem.size(); ++k) dense[mem[k]] = 0.0;
            // The unused column is fixed at zero. All live members of the group get the mark here,
            // while a built group marks only the members it kept.
            ps->lb[z] = ps->ub[z] = 0.0;
            for (std::int32_t k = groups->group_start[g]; k < groups->group_start[g + 1]; ++k)
                if (ps->col_len[groups->member[k]] > 0) ps->col_aux[groups->member[k]] |= kAuxAggregated;
            continue;
        }
        // The defining row sum m_j x_j - z = 0 and the bounds of z.
        ps->row_beg[rg] = wpos;
        double lo = 0.0, hi = 0.0;
        bool lo_inf = false, hi_inf = false;
        for (std::size_t k = 0; k < mem.size(); ++k) {
            const std::int32_t j = mem[k];
            const double m = mult[k];
            ps->rw_col_ind[wpos] = j;
            ps->rw_val[wpos] = m;
            ++wpos;
            ++ps->col_len[j];
            ps->col_aux[j] |= kAuxAggregated;
            // A negative multiplier swaps the roles of the bounds. For 2 x1 - x2 with x1 in [0, 3]
            // and x2 in [0, 4], z gets [-4, 6]. One infinite contribution leaves that side of z at
            // the infinite bound it was created with.
            const double bl = m > 0 ? ps->lb[j] : ps->ub[j];
            const double bu = m > 0 ? ps->ub[j] : ps->lb[j];
            if (std::fabs(bl) >= kPreInf) lo_inf = true;
            else lo += m * bl;
            if (std::fabs(bu) >= kPreInf) hi_inf = true;
            else hi += m * bu;
        }
        ps->rw_col_ind[wpos] = z;
        ps->rw_val[wpos] = -1.0;
        ++wpos;
        ps->row_end[rg] = wpos;
        ps->row_len[rg] = static_cast<std::int32_t>(mem.size()) + 1;
        // Members and z are all integer, so the integer count equals the row length.
        if (ps->row_int_cnt != nullptr) ps->row_int_cnt[rg] = ps->row_len[rg];
        if (!lo_inf) ps->lb[z] = lo;
        if (!hi_inf) ps->ub[z] = hi;
        ps->col_len[z] = 1;
        ps->col_aux[z] |= kAuxAggregate;
        built[g] = 1;
        if (level >= 2) {
            // Rows of the first member where the members follow the common
            // column use z instead.
            const std::int32_t first = mem[0];
            // Walks the column-wise entries, which this loop never edits; changes go to the
            // row-wise arrays and the lengths only.
            for (std::int64_t p = ps->col_beg[first]; p < ps->col_end[first]; ++p) {
                const std::int32_t q = ps->row_ind[p];
                if (q == rg || ps->row_len[q] <= 0) continue;
                ratios.clear();
                for (std::int64_t s = ps->row_beg[q]; s < ps->row_end[q]; ++s) {
                    const std::int32_t j = ps->rw_col_ind[s];
                    if (j < ps->orig_cols && dense[j] != 0.0 && ps->col_len[j] > 0)
                        ratios.push_back(ps->rw_val[s] / dense[j]);
                }
                const std::int32_t cnt = static_cast<std::int32_t>(ratios.size());
                if (cnt == 0) continue;
                const bool asc = ratios[0] > 0;
                // Sorting puts equal ratios side by side. Because a later run must be strictly
                // longer to win, a tie goes to the run that comes first in this order.
                if (asc) sort_dbl_asc(cnt, ratios.data(), counter);
                else sort_dbl_desc(cnt, ratios.data(), counter);
                ratios.push_back(asc ? 1e75 : -1e75);
                std::int32_t best = 0, run = 0;
                double w = 0.0, start = ratios[0];
                for (std::int32_t k = 0; k <= cnt; ++k) {
                    // Compares with the start of the run, not with the neighbour, so small
                    // differences cannot add up along a run.
                    if (k < cnt && std::fabs(ratios[k] - start) <= 1e-13) {
                        ++run;
                        continue;
                    }
                    if (run > best) {
                        best = run;
                        w = start;
                    }
                    if (k < cnt) {
                        start = ratios[k];
                        run = 1;
                    }
                }
                if ((level == 2 && (best < cnt || best < 2)) || (level == 3 && best < 2)) continue;
                bool replaced = false;
                for (std::int64_t s = ps->row_beg[q]; s < ps->row_end[q]; ++s) {
                    const std::int32_t j = ps->rw_col_ind[s];
                    if (j >= ps->orig_cols || dense[j] == 0.0 || ps->col_len[j] <= 0) continue;
                    const double av = ps->rw_val[s];
                    // The first matching entry gives its slot to z, so the row keeps its length.
                    // With multipliers 1, 2, 3 and w = 4, the entries 4, 8, 15 become 4 for z,
                    // then 0 and 3.
                    if (!replaced && std::fabs(av / dense[j] - w) <= 1e-13) {
                        ps->rw_col_ind[s] = z;
                        ps->rw_val[s] = w;
                        ++ps->col_len[z];
                        --ps->col_len[j];
                        replaced = true;
                    } else {
                        ps->rw_val[s] = av - dense[j] * w;
                    }
                }
                ps->coefs_changed += cnt - 1;
                units += 4 * static_cast<std::uint64_t>(ps->row_end[q] - ps->row_beg[q]);
            }
        }
        for (std::size_t k = 0; k < mem.size(); ++k) dense[mem[k]] = 0.0;
    }
    clk_charge(counter, units);
    // The aggregates are integer columns: their lattice entries follow.
    mpre_lattice_normalize(env, ps->col_lattice, ps->ctype);
    // Up to here the column-wise arrays know nothing of z or the rewritten rows, so the rebuild
    // has to precede the steps that look at neighbours.
    if (int rc = pre_rebuild_matrix(env, ps); rc != 0) return rc;
    pre_compute_activity_bounds(ps, counter);
    for (std::int32_t g = 0; g < G; ++g) {
        // Skipped groups have no defining row to record z from.
        if (!built[g]) continue;
        const std::int32_t z = n0 + g, rg = m0 + g;
        if (int rc = pre_record_column_from_row(env, ps, rg, z, 1.0); rc != 0) return rc;
        pre_queue_neighbors(ps, z, 1, 1, counter);
        pre_queue_neighbors(ps, rg, 0, 1, counter);
    }
    return 0;
}

}  // namespace zelmo
