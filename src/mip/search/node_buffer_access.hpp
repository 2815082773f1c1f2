// Accessors of a worker's node buffer for the branching and the callbacks
// that run on the worker: the slots are paired 0-3, 1-2 and 4-5.
#pragma once

#include "mip/search/node_buffer.hpp"

namespace zelmo {

mip_node* nodebuf_current(const node_buffer* buffer);
mip_node* nodebuf_get(const node_buffer* buffer, int slot);
// The record in the slot paired with the current one (NULL for a current
// index outside 0..5).
mip_node* nodebuf_partner(const node_buffer* buffer);
// Store a record or NULL, keeping the count of filled slots.
void nodebuf_set_current(node_buffer* buffer, mip_node* node);
void nodebuf_set(node_buffer* buffer, int slot, mip_node* node);

}  // namespace zelmo
