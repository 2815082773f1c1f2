#include "mip/search/tree/node_record.hpp"

#include "env/env.hpp"
#include "env/errors.hpp"
#include "mip/incumbents/sol_record.hpp"
#include "mip/mip.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

mip_node* node_create(zlmenv* env) {
    auto* node = static_cast<mip_node*>(mem_env_calloc(env, 1, sizeof(mip_node)));
    if (node == nullptr) return nullptr;
    node->parent_objective = -1e37;
    node->bound = -1e37;
    // Both recorded shifts of the branching column start as none: a zero
    // second shift would read as a move of zero and the node's pseudo-cost
    // observation would be divided by the smallest step instead of the
    // column's fractional distance.
    node->aux_value = -2.0;
    node->child_value = -2.0;
    node->branch_column = -1;
    node->second_column = -1;
    node->storage = 'F';
    node->direction = 'N';
    node->sequence = -1;
    return node;
}

int node_ext_create(zlmenv* env, node_ext** out) {
    *out = static_cast<node_ext*>(mem_env_calloc(env, 1, sizeof(node_ext)));
    return *out != nullptr ? 0 : ZLMERR_NO_MEMORY;
}

void node_ext_free(zlmenv* env, node_ext** ext) {
    if (ext == nullptr || *ext == nullptr) return;
    node_ext* e = *ext;
    node_bdlist_free(env, &e->extra_changes);
    node_bdlist_free(env, &e->continuous_changes);
    node_aux_free(env, &e->implrows);
    node_cutref_free(env, &e->cutrefs);
    node_rows_free(env, &e->local_rows);
    sol_record_free(env, &e->solution);
    mem_free_env(env, ext);
}

int node_ext_is_empty(const node_ext* ext) {
    return ext == nullptr || (ext->solution == nullptr && ext->cutrefs == nullptr && ext->extra_changes == nullptr &&
                              ext->continuous_changes == nullptr && ext->implrows == nullptr &&
                              ext->user_handle == nullptr && ext->local_rows == nullptr);
}

void node_free(zlmenv* env, mip_node** node) {
    if (node == nullptr || *node == nullptr) return;
    mip_node* n = *node;
    // The callback sees every numbered node exactly once: nodes leaving for
    // a node file are renumbered -1 first, and come back with their number.
    if (n->sequence != -1) cb_call_deletenode(env, n->sequence, n->ext != nullptr ? n->ext->user_handle : nullptr);
    node_ext_free(env, &n->ext);
    mem_free_env(env, &n->packed);
    mem_free_env(env, node);
}

std::int64_t node_mem_size(const mip_node* node) {
    if (node == nullptr) return 0;
    const std::int64_t words = 4 * static_cast<std::int64_t>(node->packed_words);
    const node_ext* e = node->ext;
    if (e == nullptr) return words + 128;
    std::int64_t size = words + 176;
    if (e->solution != nullptr) size += sol_record_size(e->solution) + 48;
    size += node_cutref_packed_size(e->cutrefs);
    if (e->extra_changes != nullptr) size += node_bdlist_packed_size(e->extra_changes);
    if (e->continuous_changes != nullptr) size += node_bdlist_packed_size(e->continuous_changes);
    if (e->implrows != nullptr) size += node_aux_packed_size(e->implrows);
    if (e->local_rows != nullptr) size += node_rows_packed_size(e->local_rows);
    return size;
}

}  // namespace zelmo
