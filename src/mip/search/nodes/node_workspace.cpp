// Making and freeing the per-thread node workspace.
#include "mip/search/nodes/node_workspace.hpp"

#include "mip/bound_change_list.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "runtime/arena.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Gets an array of n elements, zeroed when cleared is set and otherwise with undefined contents. A
// count of zero or less becomes one element, so a problem without columns still gets a real
// pointer and null means only that memory ran out.
template <class T>
bool take(zlmenv* env, T** out, std::int64_t n, bool cleared) {
    const auto count = static_cast<std::uint64_t>(n > 0 ? n : 1);
    *out = static_cast<T*>(cleared ? mem_env_calloc(env, count, sizeof(T)) : mem_env_alloc(env, count * sizeof(T)));
    return *out != nullptr;
}

}  // namespace

// The widening comes before the doubling, so large counts cannot overflow 32 bits. With m = 3,
// nsos = 1, nind = 2 and nq = 1 the sum is 6 + 1 + 4 + 1 = 12.
std::int64_t node_ws_row_entries(std::int32_t m, std::int32_t nsos, std::int32_t nind, std::int32_t nq) {
    return 2 * static_cast<std::int64_t>(m) + nsos + 2 * static_cast<std::int64_t>(nind) + nq;
}

int node_ws_create(zlmenv* env, node_workspace** out, std::int32_t n, std::int32_t m, std::int64_t row_entries) {
    *out = nullptr;
    // Zeroed memory makes every pointer start null, which lets node_ws_free run on a workspace
    // that is only partly built.
    auto* ws = static_cast<node_workspace*>(mem_env_calloc(env, 1, sizeof(node_workspace)));
    if (ws == nullptr) return ZLMERR_NO_MEMORY;
    ws->ncols = n;
    ws->nrows = m;
    ws->node_bound = 1e75;
    ws->cur_node = -1;
    ws->last_presolved_node = -1;
    // A zeroed slot would pass for one holding node 0, so the empty mark has to be set by hand.
    for (node_bound_slot& s : ws->bound_cache) s.node = -1;
    const std::int64_t two_n = 2 * static_cast<std::int64_t>(n);
    // The chain stops at the first failure and leaves the later pointers null. Marks start at zero
    // because nothing is queued yet; the rings need no clearing.
    const bool ok = take(env, &ws->col_ring, two_n, false) && take(env, &ws->col_marks, two_n, true) &&
                    take(env, &ws->lit_ring, two_n, false) && take(env, &ws->lit_marks, two_n, true) &&
                    take(env, &ws->probed, static_cast<std::int64_t>(n) + m, true) &&
                    take(env, &ws->orbit_marks, n, true) && take(env, &ws->relax_x, n, true) &&
                    take(env, &ws->frac_list, n, false) && take(env, &ws->clique_fix, n + 2, false) &&
                    take(env, &ws->impl_heads[0], n, false) && take(env, &ws->impl_heads[1], n, false) &&
                    wbuf_create(env, &ws->scratch, m, n, m) == 0 && node_ws_reserve_rows(env, ws, row_entries) == 0;
    if (!ok) {
        // Frees through the local pointer, so *out keeps the null stored on entry.
        node_ws_free(env, &ws);
        return ZLMERR_NO_MEMORY;
    }
    *out = ws;
    return 0;
}

int node_ws_reserve_rows(zlmenv* env, node_workspace* ws, std::int64_t row_entries) {
    // The null test matters for a new workspace: its size is 0, so a request for 0 entries would
    // otherwise return without any arrays.
    if (row_entries <= ws->row_queue_size && ws->row_ring != nullptr) return 0;
    std::int32_t* ring = nullptr;
    std::int32_t* marks = nullptr;
    // Both new arrays are obtained before the old ones go, so a failure leaves the existing queue
    // and its size as they were.
    if (!take(env, &ring, row_entries, false) || !take(env, &marks, row_entries, true)) {
        mem_free_env(env, &ring);
        mem_free_env(env, &marks);
        return ZLMERR_NO_MEMORY;
    }
    // Entries are not carried over: whatever was still queued is lost, so grow the queue only
    // while it is empty.
    mem_free_env(env, &ws->row_ring);
    mem_free_env(env, &ws->row_marks);
    ws->row_ring = ring;
    ws->row_marks = marks;
    ws->row_queue_size = static_cast<std::int32_t>(row_entries);
    return 0;
}

void node_ws_free(zlmenv* env, node_workspace** pws) {
    if (pws == nullptr || *pws == nullptr) return;
    node_workspace* ws = *pws;
    for (std::int32_t** p : {&ws->row_ring, &ws->row_marks, &ws->col_ring, &ws->col_marks, &ws->lit_ring,
                             &ws->lit_marks, &ws->probed, &ws->orbit_marks, &ws->frac_list, &ws->clique_fix})
        mem_free_env(env, p);
    mem_free_env(env, &ws->relax_x);
    mem_free_env(env, &ws->impl_heads[0]);
    mem_free_env(env, &ws->impl_heads[1]);
    // The arrays are released whatever the slot's node number says, since -1 marks only the
    // contents as unusable.
    for (node_bound_slot& s : ws->bound_cache) {
        mem_free_env(env, &s.lower);
        mem_free_env(env, &s.upper);
        mem_free_env(env, &s.heads[0]);
        mem_free_env(env, &s.heads[1]);
    }
    node_bdlist_free(env, &ws->deferred_bounds);
    node_bdlist_free(env, &ws->node_change_list);
    // Made by the first quadratic node reduction that pins a bound.
    cpool_free(env, &ws->local_pool);
    wbuf_free(env, &ws->scratch);
    // Last, because the steps above still read the members through ws.
    mem_free_env(env, pws);
}

}  // namespace zelmo
