// Services on a thread's node LP: rows gathered in a cut pool (user cuts
// of the cut callback, lazy constraints) become local cut rows of the node,
// once per shared cut; cuts that hold in the current node's subtree only
// (the controls' local cut pool, a first child's cuts) become rows the
// next node load takes out again; and fixed integer columns that sit in the
// basis are pivoted out before a last solve, so that the final basis of a
// node holds none of them.
#include <algorithm>
#include <cstring>

#include "env/env.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/mip.hpp"
#include "mip/search/nodes/node_scratch.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "mip/search/tree/node_record.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "simplex/advanced/adv_basis.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

int node_add_pool_rows(zlmenv* env, search_controls* controls, zlmlp* lp, cut_pool* source, cut_pool_set* pools,
                       int thread) {
    (void)thread;
    const int n = source != nullptr ? cpool_live_count(source) : 0;
    if (n == 0) return 0;
    cut_index_list* shared = nullptr;
    if (int rc = cpool_list_create_shared(env, n, pools, &shared); rc != 0) return rc;
    int rc = 0;
    if (controls->lp_cuts == nullptr) rc = node_cutref_create(env, 2 * n, pools, &controls->lp_cuts);
    // The source's live cuts go into the shared pool in source order; the
    // list receives the shared position of each (a duplicate finds the
    // cut already there).
    if (rc == 0) rc = cpool_exchange_into(env, pools, source, 0, source->count, 0, shared, nullptr, nullptr, nullptr);
    std::uint64_t work = 0;
    if (rc == 0) {
        node_row_scratch row(env, controls, lp->data->ncols);
        if (!row.ok()) rc = ZLMERR_NO_MEMORY;
        const std::int32_t r0 = lp_num_rows(env, lp);
        std::int32_t added = 0;
        if (controls->lp_cuts != nullptr && node_cutref_count(controls->lp_cuts) == 0)
            controls->lp_cuts->cuts->pool = shared->pool;
        for (int k = 0; rc == 0 && k < shared->count; ++k, ++work) {
            const int cut = shared->entries[k];
            if (node_cutref_contains(controls->lp_cuts, cut, clk_current(env))) continue;
            rc = node_cutref_append(env, controls->lp_cuts, cut, r0 + added);
            char kind = 0, sense = 'L';
            int status = 0, nnz = 0;
            double rhs = 0.0;
            if (rc == 0) rc = cpool_copy_cut(env, shared->pool, cut, &kind, &status, &nnz, &rhs, &sense, row.ind, row.val);
            const std::int64_t beg = 0;
            if (rc == 0) rc = lp_add_rows(env, lp, 0, 1, nnz, &rhs, &sense, &beg, row.ind, row.val, nullptr, nullptr);
            if (rc == 0) ++added;
        }
        if (rc == 0) rc = chg_flush(env, lp);
    }
    cpool_list_free(env, &shared);
    clk_charge_env(env, work);
    return rc;
}

namespace {

// Room for n more local rows in the controls, and the row list that keeps
// their contents beside their positions.
int reserve_local(zlmenv* env, search_controls* controls, std::int32_t n) {
    if (controls->lp_local_list == nullptr)
        if (int rc = node_rows_create(env, &controls->lp_local_list); rc != 0) return rc;
    const std::int64_t want = static_cast<std::int64_t>(controls->lp_local_count) + n;
    if (want <= controls->lp_local_capacity) return 0;
    const std::int64_t cap = std::max<std::int64_t>(want, 2 * static_cast<std::int64_t>(controls->lp_local_capacity));
    auto* rows = mem_env_alloc_array<std::int32_t>(env, cap);
    if (rows == nullptr) return ZLMERR_NO_MEMORY;
    if (controls->lp_local_count > 0)
        std::memcpy(rows, controls->lp_local_rows,
                    sizeof(std::int32_t) * static_cast<std::size_t>(controls->lp_local_count));
    mem_free_env(env, &controls->lp_local_rows);
    controls->lp_local_rows = rows;
    controls->lp_local_capacity = static_cast<std::int32_t>(cap);
    return 0;
}

// One local row into the LP, its position and its contents recorded. The
// position goes first (its room is reserved): a row in the LP whose
// position is lost would never be taken out at the next load.
int add_local_row(zlmenv* env, search_controls* controls, zlmlp* lp, std::int32_t nnz, const std::int32_t* ind,
                  const double* val, double rhs, char sense) {
    const std::int64_t beg = 0;
    if (int rc = lp_add_rows(env, lp, 0, 1, nnz, &rhs, &sense, &beg, ind, val, nullptr, nullptr); rc != 0) return rc;
    controls->lp_local_rows[controls->lp_local_count++] = lp_num_rows(env, lp) - 1;
    return node_rows_append(env, controls->lp_local_list, nnz, ind, val, rhs, sense);
}

}  // namespace

int node_add_local_pool_rows(zlmenv* env, search_controls* controls, zlmlp* lp, const cut_pool* pool,
                             std::int32_t* added) {
    *added = 0;
    const int n = cpool_live_count(pool);
    if (n == 0) return 0;
    if (int rc = reserve_local(env, controls, n); rc != 0) return rc;
    std::uint64_t work = 0;
    int rc = 0;
    for (std::int32_t k = 0; k < pool->count && rc == 0; ++k) {
        const cut_record* cut = pool->items[k];
        if (cut == nullptr || cut->status < 0) continue;
        rc = add_local_row(env, controls, lp, cut->nnz, cut->ind, cut->val, cut->rhs, cut->sense);
        if (rc != 0) break;
        ++*added;
        work += 2 + static_cast<std::uint64_t>(cut->nnz);
    }
    if (rc == 0) rc = chg_flush(env, lp);
    clk_charge_env(env, work);
    return rc;
}

int node_add_local_row_list(zlmenv* env, search_controls* controls, zlmlp* lp, const node_row_list* rows) {
    const std::int32_t n = node_rows_count(rows);
    if (n == 0) return 0;
    if (int rc = reserve_local(env, controls, n); rc != 0) return rc;
    std::uint64_t work = 0;
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int64_t b = rows->begin[k];
        const auto nnz = static_cast<std::int32_t>(rows->begin[k + 1] - b);
        if (int rc = add_local_row(env, controls, lp, nnz, rows->ind + b, rows->val + b, rows->rhs[k], rows->sense[k]);
            rc != 0)
            return rc;
        work += 2 + static_cast<std::uint64_t>(nnz);
    }
    clk_charge_env(env, work);
    return chg_flush(env, lp);
}

int node_child_local_rows(zlmenv* env, const search_controls* controls, const cut_pool* own, node_row_list** out) {
    *out = nullptr;
    const std::int32_t inherited = node_rows_count(controls->lp_local_list);
    const int n = inherited + (own != nullptr ? cpool_live_count(own) : 0);
    if (n == 0) return 0;
    int rc = node_rows_create(env, out);
    if (rc == 0) rc = node_rows_append_all(env, *out, controls->lp_local_list);
    std::uint64_t work = inherited > 0 ? static_cast<std::uint64_t>(controls->lp_local_list->nnz) + inherited : 0;
    for (std::int32_t k = 0; rc == 0 && own != nullptr && k < own->count; ++k) {
        const cut_record* cut = own->items[k];
        if (cut == nullptr || cut->status < 0) continue;
        rc = node_rows_append(env, *out, cut->nnz, cut->ind, cut->val, cut->rhs, cut->sense);
        work += 2 + static_cast<std::uint64_t>(cut->nnz);
    }
    clk_charge_env(env, work);
    if (rc != 0) node_rows_free(env, out);
    return rc;
}

int node_add_local_rows(zlmenv* env, search_controls* controls, zlmlp* lp, std::int32_t* added) {
    const int rc = node_add_local_pool_rows(env, controls, lp, controls->local_cut_pool, added);
    // Taken or not, the pool's cuts belong to this node alone.
    cpool_clear(env, controls->local_cut_pool);
    return rc;
}

int node_lp_pivot_fixed_resolve(zlmenv* env, mip_solve_state* state, zlmlp* lp, mip_ext* ext, void* cb_context,
                                const char* ctype, const sos_data* sos, double* objective) {
    if (!lp_has_simplex_solution(lp) || !lp_solution_primal_feasible(lp) || !lp_has_basis(lp) || lp_has_qobj(lp))
        return 0;
    const int method = lp->solution->method == kAlgPrimal ? 1 : 2;
    const lp_data* d = lp->data;
    const std::int32_t* vstat = lp->solution->vstat;
    const std::int64_t members = sos != nullptr && sos->count > 0 ? sos->begin[sos->count] : 0;
    env_array<std::int32_t> cols(env, static_cast<std::int64_t>(d->ncols) + members);
    env_array<char> taken(env, members > 0 ? d->ncols : 1);
    if (cols.p == nullptr || taken.p == nullptr) return ZLMERR_NO_MEMORY;
    if (members > 0) std::fill_n(taken.p, d->ncols, 0);
    std::int32_t k = 0;
    std::uint64_t work = 2 * static_cast<std::uint64_t>(d->ncols);
    for (std::int32_t j = 0; j < d->ncols; ++j)
        if (ctype[j] != 'C' && d->ub[j] - d->lb[j] < kNodeFixedGap && vstat[j] == kBasic) cols[k++] = j;
    // Continuous set members held at zero belong to no branch either.
    for (std::int32_t s = 0; sos != nullptr && s < sos->count; ++s, ++work)
        for (std::int64_t p = sos->begin[s]; p < sos->begin[s + 1]; ++p, work += 3) {
            const std::int32_t j = sos->index[p];
            if (j >= 0 && j < d->ncols && ctype[j] == 'C' && d->lb[j] == 0.0 && d->ub[j] == 0.0 && vstat[j] == kBasic &&
                taken[j] == 0) {
                taken[j] = 1;
                cols[k++] = j;
            }
        }
    clk_charge_env(env, work);
    if (k > 0)
        if (int rc = spx_pivot_out_body(env, lp, cols.p, k); rc != 0) return rc;
    return node_solve_relaxation(env, state, lp, ext, cb_context, ctype, method, nullptr, nullptr, nullptr, objective,
                                 nullptr);
}

}  // namespace zelmo
