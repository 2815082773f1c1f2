// The branching share of the search controls: made once per run so that
// the selection at a node allocates nothing.
#include <algorithm>

#include "env/errors.hpp"
#include "zelmo/zelmo.h"
#include "mip/branch/branch.hpp"
#include "mip/mip.hpp"
#include "mip/data/priority_order.hpp"
#include "problem/problem.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

// Sizes, fills and releases the branching arrays of the search controls. Initialisation reserves
// candidate room for the worst case and, if an order is in use, spreads its sparse entries over
// per-column arrays. A later reserve returns at once while the room suffices, and otherwise
// replaces all the candidate arrays together. The free also releases the row prices, the trial
// block and the child records.
int branch_controls_reserve(zlmenv* env, search_controls* c, std::int64_t room) {
    if (c->cand != nullptr && c->cand_capacity >= room) return 0;
    if (room > INT32_MAX) return ZLMERR_NO_MEMORY;
    mem_free_env(env, &c->cand);
    for (double** p : {&c->cand_value, &c->down_score, &c->up_score, &c->child_down_est, &c->child_up_est})
        mem_free_env(env, p);
    // Capacity stays 0 until all six arrays exist, so after a partial failure the next call for at
    // least one candidate allocates again.
    c->cand_capacity = 0;
    c->cand = mem_env_alloc_array<std::int32_t>(env, room);
    bool ok = c->cand != nullptr;
    for (double** p : {&c->cand_value, &c->down_score, &c->up_score, &c->child_down_est, &c->child_up_est}) {
        *p = mem_env_alloc_array<double>(env, room);
        ok = ok && *p != nullptr;
    }
    if (!ok) return ZLMERR_NO_MEMORY;
    c->cand_capacity = static_cast<std::int32_t>(room);
    std::fill(c->down_score, c->down_score + room, 0.0);
    std::fill(c->up_score, c->up_score + room, 0.0);
    return 0;
}

int branch_controls_init(zlmenv* env, const zlmlp* lp, search_controls* c, std::int32_t nind) {
    const std::int32_t ncols = lp->data->ncols;
    // A column may be a fractional candidate and, as the indicator of
    // several violated implications, an indicator candidate as well.
    const std::int64_t room = static_cast<std::int64_t>(ncols) + 2 * static_cast<std::int64_t>(nind) + 1;
    // The sum is formed in 64 bits so that it cannot wrap before this test. For 1000 columns and
    // 50 indicator constraints, room is 1101.
    if (room > INT32_MAX) return ZLMERR_NO_MEMORY;
    if (int rc = branch_controls_reserve(env, c, room); rc != 0) return rc;
    // node_x shares the storage of x_work, which must therefore be set before this call.
    c->node_x = c->x_work;

    const priority_order* order = lp->mip != nullptr ? lp->mip->order : nullptr;
    if (c->s.use_order != 0 && order != nullptr && order->count > 0) {
        c->col_priority = mem_env_alloc_array<std::int32_t>(env, ncols);
        c->col_direction = mem_env_alloc_array<std::int32_t>(env, ncols);
        if (c->col_priority == nullptr || c->col_direction == nullptr) return ZLMERR_NO_MEMORY;
        // Columns the order does not list keep priority 0 and direction 0.
        std::fill(c->col_priority, c->col_priority + ncols, 0);
        std::fill(c->col_direction, c->col_direction + ncols, 0);
        for (std::int32_t k = 0; k < order->count; ++k) {
            const std::int32_t j = order->columns[k];
            // Entries outside the problem's columns are skipped, which keeps the writes in range.
            // For a repeated column the last entry wins: columns 3, 5, 3 with priorities 10, 20,
            // 30 leave column 3 at 30.
            if (j < 0 || j >= ncols) continue;
            if (order->priorities != nullptr) c->col_priority[j] = order->priorities[k];
            if (order->directions != nullptr) c->col_direction[j] = order->directions[k];
        }
    }
    return 0;
}

// Passing a count of 1 is harmless when there is no child array, since branch_children_free
// returns before reading a record.
void branch_controls_free(zlmenv* env, search_controls* c) {
    mem_free_env(env, &c->cand);
    for (double** p : {&c->cand_value, &c->down_score, &c->up_score, &c->child_down_est, &c->child_up_est,
                       &c->row_price_down, &c->row_price_up})
        mem_free_env(env, p);
    mem_free_env(env, &c->col_priority);
    mem_free_env(env, &c->col_direction);
    mem_free_env(env, &c->trial_block);
    c->trial_capacity = 0;
    // An array grown to capacity 0 holds one record.
    branch_children_free(env, &c->branch_children, std::max(c->cb_child_capacity, 1));
    c->cb_child_capacity = 0;
}

}  // namespace zelmo
