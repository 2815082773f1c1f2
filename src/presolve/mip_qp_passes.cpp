// The LP reductions the MIP and QP presolve call one by one from their own
// round loops: the parallel-rows search with its range columns, and the
// largest coefficient of a column.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "presolve/parallel/parallel_passes.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"

namespace zelmo {

namespace {

// A quadratic objective installed in separable form (every column holds at
// most its diagonal entry).
bool q_is_separable(const zlmlp* lp) {
    return lp_has_qobj_type(lp) && lp->q_obj != nullptr && lp->q_obj->q != nullptr && lp->q_obj->q->diagonal != 0;
}

}  // namespace

int pre_parallel_rows_pass(zlmenv* env, zlmlp* lp, std::int32_t no_ranges) {
    presolve_state* ps = lp->presolve;
    mem_allocator* a = env_allocator(env);
    ps->range_pair_count = 0;
    const std::int32_t saved = ps->range_sw_1079;
    bool own_ranges = false;
    int rc = 0;
    if (no_ranges) {
        ps->range_sw_1079 = 0;
    } else if (ps->range_sw_1079 != 0 && (ps->method != 4 || !q_is_separable(lp)) && ps->range_keep_rows == nullptr) {
        // The barrier keeps a separable objective's rows as they are; every
        // other problem may merge ranged pairs.
        // Room for every row the copy can hold: appended rows keep fitting.
        const std::int64_t cap = std::max(ps->row_cap, 1);
        ps->range_keep_rows = blk_alloc<std::int32_t>(a, cap);
        ps->range_drop_rows = blk_alloc<std::int32_t>(a, cap);
        ps->range_ratios = blk_alloc<double>(a, cap);
        own_ranges = true;
        if (ps->range_keep_rows == nullptr || ps->range_drop_rows == nullptr || ps->range_ratios == nullptr)
            rc = ZLMERR_NO_MEMORY;
    }
    std::int32_t* singletons = nullptr;
    if (rc == 0 && ps->p_reduce >= 2 && ps->is_mip && (ps->skip_word[2] & 0x2000) == 0) {
        singletons = blk_calloc<std::int32_t>(a, std::max(ps->orig_rows, 1));
        if (singletons != nullptr) {
            for (std::int32_t j = 0; j < ps->orig_cols; ++j) {
                if (ps->col_len[j] != 1) continue;
                for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j]; ++p)
                    if (ps->row_len[ps->row_ind[p]] > 0) {
                        ++singletons[ps->row_ind[p]];
                        break;
                    }
            }
            clk_charge(pre_counter(env), 2 * static_cast<std::uint64_t>(ps->orig_cols));
        }
    }
    if (rc == 0) {
        parallel_ctx ctx{env, lp, ps->row_beg, ps->row_end, ps->rw_col_ind, ps->rw_val, singletons};
        rc = pre_find_parallel(&ctx, 1, ps->orig_cols, ps->orig_rows - ps->tail_count, ps->row_len, ps->col_len,
                               ps->rhs, ps->queue_mode != 0 ? ps->row_pend_start : 0, ps->row_pend_list);
    }
    if (rc == 0 && ps->range_pair_count > 0) rc = pre_add_range_columns(env, lp);
    mem_free(a, singletons);
    if (own_ranges) {
        mem_free_and_null(a, &ps->range_keep_rows);
        mem_free_and_null(a, &ps->range_drop_rows);
        mem_free_and_null(a, &ps->range_ratios);
    }
    ps->range_sw_1079 = saved;
    ps->range_pair_count = 0;
    return rc;
}

double pre_column_max_coef(const presolve_state* ps, std::int32_t j, detclock* counter) {
    double w = 0.0;
    for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j]; ++p)
        if (ps->row_len[ps->row_ind[p]] > 0) w = std::max(w, std::fabs(ps->mat_val[p]));
    if (counter != nullptr) clk_charge(counter, 2 * static_cast<std::uint64_t>(ps->col_end[j] - ps->col_beg[j]) + 1);
    return w;
}

}  // namespace zelmo
