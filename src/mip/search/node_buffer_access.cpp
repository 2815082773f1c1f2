// The worker's node slots as the branching and the callbacks see them.
#include "mip/search/node_buffer_access.hpp"

namespace zelmo {

mip_node* nodebuf_current(const node_buffer* b) { return nodebuf_get(b, b->current); }

mip_node* nodebuf_get(const node_buffer* b, int slot) {
    return slot >= 0 && slot < kNodeBufferSlots ? b->slots[slot] : nullptr;
}

mip_node* nodebuf_partner(const node_buffer* b) {
    // The pairs 0-3 and 1-2 sum to 3; 4 and 5 pair with each other.
    const int c = b->current;
    if (c < 0 || c >= kNodeBufferSlots) return nullptr;
    return b->slots[c < 4 ? 3 - c : 9 - c];
}

void nodebuf_set(node_buffer* b, int slot, mip_node* node) {
    if (slot < 0 || slot >= kNodeBufferSlots) return;
    if (b->slots[slot] != nullptr) --b->count;
    if (node != nullptr) ++b->count;
    b->slots[slot] = node;
}

void nodebuf_set_current(node_buffer* b, mip_node* node) { nodebuf_set(b, b->current, node); }

}  // namespace zelmo
