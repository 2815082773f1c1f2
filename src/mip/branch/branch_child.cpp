// The child records of a branching: a worker's growable array, refilled
// from node to node. The lists and pools a record points to outlive its
// refills (emptied, not freed) so that branching a node allocates nothing
// once the array has grown.
#include "mip/branch/branch.hpp"

#include <algorithm>

#include "env/errors.hpp"
#include "zelmo/zelmo.h"
#include "mip/bound_change_list.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

// Keeps the growable array of child records that a branching fills. Growth passes each new record
// through the reset, so its list and pool pointers start null; a refill then empties what they
// hold, and the final free releases it. Because the reset drops those pointers without freeing, it
// suits only records that own nothing. A refill clears the user handle, so the setter for it has
// to run afterwards.
void branch_child_reset(branch_child* child) {
    child->kind = 'N';
    child->column = -1;
    child->set_index = 0;
    child->seqnum = -1;
    child->aux_value = -1.0;
    child->ind_measure = -2.0;
    child->estimate = 0.0;
    child->user_estimate = 0.0;
    child->est_increment = 0.0;
    child->bounds = nullptr;
    child->extra_bounds = nullptr;
    child->cuts = nullptr;
}

// With an array present, old is at least 1, so n of 0 or 1 returns here without allocating.
// Growing may move the block, so record pointers taken earlier, as from branch_child_at, must be
// fetched again.
int branch_child_grow(zlmenv* env, branch_child** children, std::int32_t* capacity, std::int32_t n) {
    if (n < 0) return ZLMERR_NO_MEMORY;
    // An array grown to capacity 0 still holds one record.
    const std::int32_t old = *children != nullptr ? std::max(*capacity, 1) : 0;
    // The array never shrinks: records beyond a smaller capacity would take
    // their lists and pools with them unfreed.
    if (*children != nullptr && n <= old) {
        *capacity = std::max(*capacity, n);
        return 0;
    }
    const std::int32_t room = n > 0 ? n : 1;
    std::uint64_t bytes = 0;
    if (!mem_size_add1(&bytes, sizeof(branch_child), static_cast<std::uint64_t>(room))) return ZLMERR_NO_MEMORY;
    // The result stays in a local until it is known to be non-null, so a failure leaves the
    // caller's pointer and capacity alone.
    void* block = *children != nullptr ? mem_env_realloc(env, *children, bytes) : mem_env_alloc(env, bytes);
    auto* grown = static_cast<branch_child*>(block);
    if (grown == nullptr) return ZLMERR_NO_MEMORY;
    // Only the new tail is initialised, since earlier records may own lists and pools. Growing
    // from 2 to 5 sets records 2, 3 and 4 and charges 3 ticks. value and user_handle are set here
    // because the reset skips them.
    for (std::int32_t k = old; k < room; ++k) {
        grown[k].value = 0.0;
        grown[k].user_handle = nullptr;
        branch_child_reset(&grown[k]);
    }
    *children = grown;
    *capacity = n;
    if (room > old) clk_charge_env(env, static_cast<std::uint64_t>(room - old));
    return 0;
}

// aux_value, ind_measure, user_estimate and extra_bounds keep what they held, so a caller needing
// other values sets them itself.
void branch_child_set(zlmenv* env, branch_child* child, char kind, std::int32_t column, std::int32_t set_index,
                      std::int64_t seqnum, double value, double estimate, double est_increment) {
    child->kind = kind;
    child->column = column;
    child->set_index = set_index;
    child->seqnum = seqnum;
    child->value = value;
    child->estimate = estimate;
    child->est_increment = est_increment;
    child->user_handle = nullptr;
    node_bdlist_clear(child->bounds);
    if (child->cuts != nullptr) cpool_clear(env, child->cuts);
}

void branch_child_get(const branch_child* child, int* kind, std::int32_t* column, std::int32_t* set_index,
                      double* value, std::int64_t* seqnum, double* estimate, double* est_increment,
                      double* user_estimate) {
    // Each output is optional: a null pointer skips that field.
    if (kind != nullptr) *kind = child->kind;
    if (column != nullptr) *column = child->column;
    if (set_index != nullptr) *set_index = child->set_index;
    if (value != nullptr) *value = child->value;
    if (seqnum != nullptr) *seqnum = child->seqnum;
    if (estimate != nullptr) *estimate = child->estimate;
    if (est_increment != nullptr) *est_increment = child->est_increment;
    if (user_estimate != nullptr) *user_estimate = child->user_estimate;
}

void branch_child_set_increment(branch_child* child, double v) { child->est_increment = v; }
void branch_child_set_user_estimate(branch_child* child, double v) { child->user_estimate = v; }
void branch_child_set_handle(branch_child* child, void* handle) { child->user_handle = handle; }
void branch_child_set_seqnum(branch_child* child, std::int64_t seqnum) { child->seqnum = seqnum; }
std::int64_t branch_child_seqnum(const branch_child* child) { return child->seqnum; }
void branch_child_set_aux(branch_child* child, double v) { child->aux_value = v; }
double branch_child_aux(const branch_child* child) { return child->aux_value; }
void* branch_child_handle(const branch_child* child) { return child->user_handle; }
branch_child* branch_child_at(branch_child* children, std::int32_t k) { return &children[k]; }

// count must reach every record that owns a list or pool, because the array holding those pointers
// goes too.
void branch_children_free(zlmenv* env, branch_child** children, std::int32_t count) {
    if (children == nullptr || *children == nullptr) return;
    // The owned objects go first, while the records that point to them still exist.
    for (std::int32_t k = 0; k < count; ++k) {
        branch_child* c = &(*children)[k];
        cpool_free(env, &c->cuts);
        node_bdlist_free(env, &c->bounds);
        node_bdlist_free(env, &c->extra_bounds);
    }
    mem_free_env(env, children);
    if (count > 0) clk_charge_env(env, static_cast<std::uint64_t>(count));
}

}  // namespace zelmo
