// Purging inactive cut rows from a search LP. The rows leave the LP, the
// lists that tie LP rows to pooled cuts stay aligned with it, and the
// purged cuts go to the purged-cut pool, from which pool separation can
// bring them back when they become violated again.
#include <cstring>

#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/cuts/pools/cut_pool_internal.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Kinds whose purged rows are not worth keeping for later separation:
// cheap to find again or tied to one point of the search.
bool keep_when_purged(int kind) { return kind != kCutImpliedBound && kind != kCutBqp && kind != kCutRlt; }

// Marks (1) the rows first..end-1 that do not bind: a basic slack when the
// LP has a basis and use_basis asks for it, else a slack above 1e-5.
int mark_inactive(zlmenv* env, zlmlp* lp, int first, int end, int use_basis, int* marks) {
    const int m = end - first;
    if (use_basis && lp_has_basis(lp)) {
        int* rstat = mem_env_alloc_array<int>(env, end);
        if (rstat == nullptr) return ZLMERR_NO_MEMORY;
        int status = lp_get_base(env, lp, nullptr, rstat);
        for (int i = 0; i < m && status == 0; ++i) marks[first + i] = rstat[first + i] == 1 ? 1 : 0;
        mem_free_env(env, &rstat);
        return status;
    }
    double* slack = mem_env_alloc_array<double>(env, m);
    if (slack == nullptr) return ZLMERR_NO_MEMORY;
    int status = lp_get_slack(env, lp, slack, first, end - 1);
    for (int i = 0; i < m && status == 0; ++i) marks[first + i] = slack[i] > 1e-5 ? 1 : 0;
    mem_free_env(env, &slack);
    return status;
}

int delete_marked(zlmenv* env, zlmlp* lp, int n, int single, int* marks) {
    if (n == 1) return lp_del_rows(env, lp, single, single);
    return lp_del_setrows(env, lp, marks);
}

}  // namespace

int cpool_purge_root_rows(zlmenv* env, zlmlp* lp, const cut_purge_view* view, int use_basis) {
    cut_pool_set* set = view->set;
    cut_index_list* list = cpool_set_is_private(set) ? cpool_parent_shared_list(set) : cpool_shared_list(set);
    const int t = view->model_rows;
    const int end = lp_num_rows(env, lp);
    detclock* ticks = clk_current(env);
    int status = 0;
    if (end > t && list != nullptr) {
        const int rows = end - t < list->count ? end - t : list->count;
        int* marks = static_cast<int*>(mem_env_calloc(env, static_cast<std::uint64_t>(end), sizeof(int)));
        int* cand = mem_env_alloc_array<int>(env, rows);
        cut_record** keep = mem_env_alloc_array<cut_record*>(env, rows);
        status = marks == nullptr || cand == nullptr || keep == nullptr ? ZLMERR_NO_MEMORY : 0;
        if (status == 0) status = mark_inactive(env, lp, t, t + rows, use_basis, marks);
        int n = 0;
        int kept = 0;
        const bool basis = use_basis && lp_has_basis(lp);
        for (int k = 0; k < rows && status == 0; ++k) {
            if (!marks[t + k]) continue;
            cut_record* c = list->pool->items[list->entries[k]];
            // User cuts stay in the LP; McCormick rows too unless the basis
            // says their slack is basic.
            if (c == nullptr || c->kind == kCutUser || (!basis && c->kind == kCutMcCormick)) {
                marks[t + k] = 0;
                continue;
            }
            cand[n++] = k;
        }
        clk_charge(ticks, 2 * static_cast<std::uint64_t>(rows + n));
        if (status == 0 && n > 0) status = delete_marked(env, lp, n, t + cand[0], marks);
        for (int i = 0; i < n && status == 0; ++i) {
            cut_record* c = list->pool->items[list->entries[cand[i]]];
            cpool_set_count_kind(set, c->kind, -1);
            if (view->count_lp_rows) cpool_set_count_kind(set, kCutCounterLpRows, -1);
            if (keep_when_purged(c->kind)) keep[kept++] = c;
        }
        if (status == 0 && n > 0 && view->purged != nullptr)
            status = cpool_add_records(env, view->purged, kept, keep);
        if (status == 0 && n > 0) status = cpool_set_remove_shared(set, n, cand, ticks);
        if (status == 0 && n > 0 && cpool_set_is_private(set))
            status = cpool_set_refresh_snapshot(env, set, list, cand[0]);
        mem_free_env(env, &marks);
        mem_free_env(env, &cand);
        mem_free_env(env, &keep);
    }
    if (view->seen != nullptr) *view->seen = cpool_list_count(list);
    return status;
}

int cpool_purge_node_rows(zlmenv* env, zlmlp* lp, const cut_purge_view* view, int extra_rows, int first_row,
                          int collect, int thread_rows, int thread) {
    const int end = lp_num_rows(env, lp);
    if (first_row >= end) return 0;
    cut_pool_set* set = view->set;
    cut_pool* pool = thread_rows ? cpool_thread_pool(set, thread) : nullptr;
    cut_index_list* list = cpool_set_is_private(set) ? cpool_parent_shared_list(set) : cpool_shared_list(set);
    const int live = cpool_live_count(pool);
    // The rows that belong to pooled cuts: the thread's last live rows, or
    // the shared-list rows after the model's and the node's own rows.
    const int cut_first = thread_rows ? end - live : view->model_rows + extra_rows;
    if (first_row < cut_first) first_row = cut_first;
    if (first_row >= end || (thread_rows ? pool == nullptr : list == nullptr)) return 0;
    int* marks = static_cast<int*>(mem_env_calloc(env, static_cast<std::uint64_t>(end), sizeof(int)));
    int* gone = mem_env_alloc_array<int>(env, end - first_row);
    cut_record** keep = mem_env_alloc_array<cut_record*>(env, end - first_row);
    int* slot = thread_rows ? mem_env_alloc_array<int>(env, live) : nullptr;
    int status = marks == nullptr || gone == nullptr || keep == nullptr || (thread_rows && slot == nullptr)
                     ? ZLMERR_NO_MEMORY
                     : 0;
    if (status == 0) status = mark_inactive(env, lp, first_row, end, 1, marks);
    int n = 0;
    for (int r = first_row; r < end && status == 0; ++r)
        if (marks[r]) gone[n++] = r - cut_first;
    if (status == 0 && n > 0) status = lp_del_setrows(env, lp, marks);
    int kept = 0;
    if (status == 0 && n > 0 && thread_rows) {
        // Rows follow the pool's live cuts in slot order.
        int live_seen = 0;
        for (int p = 0; p < pool->count; ++p)
            if (pool->items[p] != nullptr && pool->items[p]->status >= 0) slot[live_seen++] = p;
        for (int i = 0; i < n; ++i) {
            gone[i] = slot[gone[i]];
            if (collect) keep[kept++] = pool->items[gone[i]];
        }
        if (collect && view->purged != nullptr) status = cpool_add_records(env, view->purged, kept, keep);
        if (status == 0) status = cpool_delete_list(env, pool, n, gone);
    } else if (status == 0 && n > 0) {
        for (int i = 0; i < n && collect; ++i) {
            cut_record* c = nullptr;
            if (cpool_list_cut_at(list, gone[i], &c) == 0 && c != nullptr) keep[kept++] = c;
        }
        if (collect && view->purged != nullptr) status = cpool_add_records(env, view->purged, kept, keep);
        if (status == 0) status = cpool_set_remove_shared(set, n, gone, clk_current(env));
    }
    if (!thread_rows && view->seen != nullptr) *view->seen = cpool_list_count(list);
    mem_free_env(env, &marks);
    mem_free_env(env, &gone);
    mem_free_env(env, &keep);
    mem_free_env(env, &slot);
    return status;
}

}  // namespace zelmo
