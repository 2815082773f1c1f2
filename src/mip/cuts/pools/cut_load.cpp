// Loading pooled cuts into a search LP as named rows: a thread's imported
// cuts after an exchange (keeping the LP's cut rows aligned with the shared
// list), or its own new cuts directly from a position on. User cuts and
// lazy constraints also reach the node QCP sub-problem when there is one.
#include <cstdio>

#include "mip/quadratic/miqcp_counts.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/cuts/pools/cut_pool_internal.hpp"
#include "presolve/scaling.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr int kCutNameBytes = 32;

int append_row(zlmenv* env, zlmlp* lp, const cut_record* c, const char* name) {
    const std::int64_t beg = 0;
    const char* names[1] = {name};
    return lp_add_rows(env, lp, 0, 1, c->nnz, &c->rhs, &c->sense, &beg, c->ind, c->val, nullptr,
                       name != nullptr ? names : nullptr);
}

}  // namespace

int cutpool_load_rows(zlmenv* env, zlmlp* lp, cut_pool* pool, const cut_index_list* list, int first) {
    if (first >= pool->count) return 0;
    if (first < 0) return ZLMERR_INDEX_RANGE;
    const std::int64_t base = lp_num_rows(env, lp);
    zlmlp* qcp = lp_has_nodeqcp(lp) ? lp->nodeqcp : nullptr;
    // Cuts are stated in the user's units. Unscaling also flushes pending
    // changes, so the name table is looked at afterwards: names still
    // waiting in the change cache count.
    int status = scale_unscale_problem(env, lp);
    if (status == 0 && qcp != nullptr) status = scale_unscale_problem(env, qcp);
    if (status != 0) return status;
    char* name = nullptr;
    if (lp_has_col_names(lp)) {
        name = static_cast<char*>(mem_env_alloc(env, kCutNameBytes));
        if (name == nullptr) return ZLMERR_NO_MEMORY;
    }
    std::uint64_t appended = 0;
    for (int i = 0; status == 0 && first + i < pool->count; ++i) {
        const int p = first + i;
        if (pool->loaded != nullptr && pool->loaded[p]) continue;
        const cut_record* c = pool->items[p];
        if (c == nullptr) {
            status = ZLMERR_INDEX_RANGE;
            break;
        }
        if (name != nullptr) {
            // Names follow the cut positions, skipped cuts included.
            const long long number = list != nullptr ? list->entries[p] : base + i;
            std::snprintf(name, kCutNameBytes, "%c%lld", cut_kind_letter(c->kind), number);
        }
        status = append_row(env, lp, c, name);
        if (status == 0 && qcp != nullptr && (c->kind == kCutUser || c->kind == kCutLazy)) {
            status = append_row(env, qcp, c, name);
            miqcp_count(miqcp_test_branches.nodeqcp_rows);
        }
        if (status != 0) break;
        if (pool->loaded != nullptr) pool->loaded[p] = 1;
        ++appended;
    }
    int st = chg_flush(env, lp);
    if (status == 0) status = st;
    if (qcp != nullptr) {
        st = chg_flush(env, qcp);
        if (status == 0) status = st;
    }
    mem_free_env(env, &name);
    clk_charge(clk_current(env), 7 * appended);
    return status;
}

int cpool_load_and_reset(zlmenv* env, zlmlp* lp, cut_pool_set* set, int thread) {
    if (set == nullptr || thread < 0 || thread >= set->thread_count) return 0;
    cut_pool* imported = set->imported_pools[thread];
    cut_index_list* list = set->thread_lists[thread];
    const int status = cutpool_load_rows(env, lp, imported, list, 0);
    if (status != 0) return status;
    cpool_clear(env, imported);
    cpool_list_clear(list);
    return 0;
}

int cpool_load_range(zlmenv* env, zlmlp* lp, cut_pool_set* set, int thread, int first) {
    cut_pool* pool = cpool_thread_pool(set, thread);
    return pool == nullptr ? 0 : cutpool_load_rows(env, lp, pool, nullptr, first);
}

}  // namespace zelmo
