// Purging inactive cut rows from a search LP. The rows leave the LP, the
// lists that tie LP rows to pooled cuts stay aligned with it, and the
// purged cuts go to the purged-cut pool, from which pool separation can
// bring them back when they become violated again.
#include <climits>
#include <cstring>

#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/cuts/pools/cut_pool_internal.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "mip/search/tree/node_record.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Marks (1) the rows first..end-1 that do not bind: a basic slack when the
// LP has a basis and use_basis asks for it, else a slack above 1e-5.
int mark_inactive(zlmenv* env, zlmlp* lp, int first, int end, int use_basis, int* marks) {
    const int m = end - first;
    if (m <= 0) return 0;
    if (use_basis && lp_has_basis(lp)) {
        // The statuses come for every row of the LP: rows past end (ones
        // the pool's list does not follow, as a callback's) are there too.
        const int nrows = lp_num_rows(env, lp);
        int* rstat = mem_env_alloc_array<int>(env, nrows > end ? nrows : end);
        if (rstat == nullptr) return ZLMERR_NO_MEMORY;
        int status = lp_get_base(env, lp, nullptr, rstat);
        for (int i = 0; i < m && status == 0; ++i) marks[first + i] = rstat[first + i] == 1 ? 1 : 0;
        mem_free_env(env, &rstat);
        return status;
    }
    // A barrier node LP keeps no basis, and its point is gone once the last
    // round's cuts went in: with nothing to judge a row by, none leaves.
    if (!lp_has_any_solution(lp)) return 0;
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

// The shared list the main set's LP rows follow: its own, or its parent's
// for a private set.
cut_index_list* main_list(cut_pool_set* set) {
    if (set == nullptr) return nullptr;
    return cpool_set_is_private(set) ? cpool_parent_shared_list(set) : cpool_shared_list(set);
}

bool deleted(const std::int32_t* map, std::int32_t end, std::int32_t row) {
    return row >= 0 && row < end && map[row] == -1;
}

// The node's own rows after a deletion (map: old row -> new row, -1
// deleted): references to deleted rows leave the node, from the last to the
// first, the others take their new rows; the map entries of the rows that
// left become INT_MAX, so that -1 marks exactly the deleted pool-cut rows.
void follow_node_rows(search_controls* c, std::int32_t* map, std::int32_t end, detclock* ticks) {
    std::uint64_t work = 0;
    if (node_cutref_set* refs = c->lp_cuts; refs != nullptr && refs->cuts != nullptr) {
        for (std::int32_t k = node_cutref_count(refs) - 1; k >= 0; --k) {
            const std::int32_t r = refs->rows[k];
            if (deleted(map, end, r)) {
                const std::int32_t after = refs->cuts->count - k - 1;
                (void)cpool_list_remove_at(refs->cuts, k, ticks);
                if (after > 0)
                    std::memmove(refs->rows + k, refs->rows + k + 1, sizeof(std::int32_t) * static_cast<std::size_t>(after));
                map[r] = INT_MAX;
            } else if (r >= 0 && r < end) {
                refs->rows[k] = map[r];
            }
        }
        work += static_cast<std::uint64_t>(node_cutref_count(refs));
    }
    if (node_aux_list* impl = c->lp_implrows; impl != nullptr) {
        std::int32_t kept = 0;
        for (std::int32_t k = 0; k < impl->count; ++k) {
            std::int32_t r = impl->row[k];
            if (deleted(map, end, r)) {
                map[r] = INT_MAX;
                continue;
            }
            if (r >= 0 && r < end) r = map[r];
            impl->key[kept] = impl->key[k];
            impl->value[kept] = impl->value[k];
            impl->row[kept++] = r;
        }
        work += static_cast<std::uint64_t>(impl->count);
        impl->count = kept;
    }
    if (c->lp_local_count > 0) {
        // The local rows' contents follow their rows when the two lists
        // agree; otherwise the contents are dropped, never misattributed.
        const bool paired = node_rows_count(c->lp_local_list) == c->lp_local_count;
        for (std::int32_t k = 0; k < c->lp_local_count; ++k) {
            std::int32_t& r = c->lp_local_rows[k];
            if (deleted(map, end, r)) {
                map[r] = INT_MAX;
                r = -1;
            } else if (r >= 0 && r < end) {
                r = map[r];
            }
        }
        if (paired) node_rows_compact(c->lp_local_list, c->lp_local_rows);
        else node_rows_clear(c->lp_local_list);
        std::int32_t at = 0;
        for (std::int32_t k = 0; k < c->lp_local_count; ++k)
            if (c->lp_local_rows[k] >= 0) c->lp_local_rows[at++] = c->lp_local_rows[k];
        work += static_cast<std::uint64_t>(c->lp_local_count);
        c->lp_local_count = at;
    }
    clk_charge(ticks, work);
}

// Rows of the node LP at or after base that are the node's own: its cut
// references, implication rows and local rows.
std::int32_t node_own_rows(const search_controls* c, std::int32_t base, std::int32_t end) {
    std::int32_t n = 0;
    auto count = [&](const std::int32_t* rows, std::int32_t k) {
        for (std::int32_t i = 0; i < k; ++i)
            if (rows[i] >= base && rows[i] < end) ++n;
    };
    if (c == nullptr) return 0;
    if (const node_cutref_set* refs = c->lp_cuts; refs != nullptr) count(refs->rows, node_cutref_count(refs));
    if (const node_aux_list* impl = c->lp_implrows; impl != nullptr) count(impl->row, impl->count);
    count(c->lp_local_rows, c->lp_local_count);
    return n;
}

}  // namespace

// Kinds whose purged rows are not worth keeping for later separation:
// cheap to find again or tied to one point of the search.
bool cut_kept_when_purged(int kind) { return kind != kCutImpliedBound && kind != kCutBqp && kind != kCutRlt; }

int cpool_purge_root_rows(zlmenv* env, zlmlp* problem, zlmlp* lp, void* cb_context, int use_basis) {
    mip_ext* ext = problem != nullptr ? problem->mip : nullptr;
    mip_solve_state* state = ext != nullptr ? ext->solve_state : nullptr;
    search_controls* controls = ext != nullptr ? ext->controls : nullptr;
    if (state == nullptr) return 0;
    cut_pool_set* set = state->cut_set_shared;
    cut_index_list* list = main_list(set);
    const int t = node_base_rows(state, problem);
    const int end = lp_num_rows(env, lp);
    detclock* ticks = clk_current(env);
    int status = 0;
    int n = 0;
    if (end > t && list != nullptr) {
        const int rows = end - t < list->count ? end - t : list->count;
        int* marks = static_cast<int*>(mem_env_calloc(env, static_cast<std::uint64_t>(end), sizeof(int)));
        int* cand = mem_env_alloc_array<int>(env, rows);
        cut_record** keep = mem_env_alloc_array<cut_record*>(env, rows);
        status = marks == nullptr || cand == nullptr || keep == nullptr ? ZLMERR_NO_MEMORY : 0;
        if (status == 0) status = mark_inactive(env, lp, t, t + rows, use_basis, marks);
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
        const bool count_rows = controls != nullptr && controls->purge_counts_lp_rows != 0;
        for (int i = 0; i < n && status == 0; ++i) {
            cut_record* c = list->pool->items[list->entries[cand[i]]];
            cpool_set_count_kind(set, c->kind, -1);
            if (count_rows) cpool_set_count_kind(set, kCutCounterLpRows, -1);
            if (cut_kept_when_purged(c->kind)) keep[kept++] = c;
        }
        if (status == 0 && n > 0 && state->purged_cuts != nullptr)
            status = cpool_add_records(env, state->purged_cuts, kept, keep);
        if (status == 0 && n > 0) status = cpool_set_remove_shared(set, n, cand, ticks);
        if (status == 0 && n > 0 && cpool_set_is_private(set))
            status = cpool_set_refresh_snapshot(env, set, list, cand[0]);
        mem_free_env(env, &marks);
        mem_free_env(env, &cand);
        mem_free_env(env, &keep);
    }
    if (controls != nullptr) controls->cut_exchange_seen = cpool_list_count(list);
    // The LP lost rows: solve it again so that its solution is current.
    if (status == 0 && n > 0)
        status = node_solve_relaxation(env, state, lp, ext, cb_context, problem->data->ctype, 0, nullptr, nullptr,
                                       nullptr, nullptr, nullptr);
    return status;
}

int cpool_purge_node_rows(zlmenv* env, mip_solve_state* state, const zlmlp* problem, zlmlp* lp,
                          search_controls* node, int first_row, int collect, int thread_rows, int thread) {
    const int end = lp_num_rows(env, lp);
    if (state == nullptr || first_row >= end) return 0;
    cut_pool_set* set = state->cut_set_shared;
    cut_pool* pool = thread_rows && set != nullptr ? cpool_thread_pool(set, thread) : nullptr;
    cut_index_list* list = main_list(set);
    const int live = cpool_live_count(pool);
    // The rows that belong to pooled cuts: the thread's last live rows, or
    // the shared-list rows after the model's rows and the node's own.
    const int t = node_base_rows(state, problem);
    const int cut_first = thread_rows ? end - live : t + node_own_rows(node, t, end);
    if (thread_rows ? pool == nullptr : list == nullptr) return 0;
    int* marks = static_cast<int*>(mem_env_calloc(env, static_cast<std::uint64_t>(end), sizeof(int)));
    int* gone = mem_env_alloc_array<int>(env, end - first_row);
    cut_record** keep = mem_env_alloc_array<cut_record*>(env, end - first_row);
    int* slot = thread_rows ? mem_env_alloc_array<int>(env, live) : nullptr;
    int status = marks == nullptr || gone == nullptr || keep == nullptr || (thread_rows && slot == nullptr)
                     ? ZLMERR_NO_MEMORY
                     : 0;
    if (status == 0) status = mark_inactive(env, lp, first_row, end, 1, marks);
    bool any = false;
    for (int r = first_row; r < end && status == 0 && !any; ++r) any = marks[r] != 0;
    detclock* ticks = clk_current(env);
    if (status == 0 && any) status = lp_del_setrows(env, lp, marks);
    if (status == 0 && any && node != nullptr) follow_node_rows(node, marks, end, ticks);
    // What is still marked deleted is a pool cut's row.
    int n = 0;
    for (int r = cut_first > first_row ? cut_first : first_row; r < end && status == 0 && any; ++r)
        if (marks[r] == -1) gone[n++] = r - cut_first;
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
        if (collect && state->purged_cuts != nullptr) status = cpool_add_records(env, state->purged_cuts, kept, keep);
        if (status == 0) status = cpool_delete_list(env, pool, n, gone);
    } else if (status == 0 && n > 0) {
        for (int i = 0; i < n && collect; ++i) {
            cut_record* c = nullptr;
            if (cpool_list_cut_at(list, gone[i], &c) == 0 && c != nullptr) keep[kept++] = c;
        }
        if (collect && state->purged_cuts != nullptr) status = cpool_add_records(env, state->purged_cuts, kept, keep);
        if (status == 0) status = cpool_set_remove_shared(set, n, gone, ticks);
    }
    if (!thread_rows && node != nullptr) node->cut_exchange_seen = cpool_list_count(list);
    mem_free_env(env, &marks);
    mem_free_env(env, &gone);
    mem_free_env(env, &keep);
    mem_free_env(env, &slot);
    return status;
}

}  // namespace zelmo
