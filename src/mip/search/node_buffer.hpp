// A search worker's node records held outside the shared node store: six
// slots paired 0-3, 1-2 and 4-5, and the slot of the node in hand.
#pragma once

#include <cstdint>

namespace zelmo {

struct mip_node;

inline constexpr int kNodeBufferSlots = 6;

struct node_buffer {
    std::int32_t current;  // 0 to 5
    std::int32_t filled;   // slots holding a record
    mip_node* slot[kNodeBufferSlots];
};

mip_node* nodebuf_current(const node_buffer* buffer);
mip_node* nodebuf_get(const node_buffer* buffer, int slot);
// The record in the slot paired with the current one (NULL for a current
// index outside 0..5).
mip_node* nodebuf_partner(const node_buffer* buffer);
// Store a record or NULL, keeping the filled count.
void nodebuf_set_current(node_buffer* buffer, mip_node* node);
void nodebuf_set(node_buffer* buffer, int slot, mip_node* node);

}  // namespace zelmo
