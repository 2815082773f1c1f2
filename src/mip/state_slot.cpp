// The shareable slots of the solve state: one rule for the guarded parts
// clones borrow and for the row view the reductions keep.
#include "env/env.hpp"
#include "mip/mip_solve_state.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

void bc_slot_set(zlmenv* env, shared_part* slot, void* content) { bc_slot_set_with(env, slot, content, nullptr); }

void bc_slot_set_with(zlmenv* env, shared_part* slot, void* content, bc_slot_free free_content) {
    if (slot->source != nullptr) {
        shared_part* o = slot->source;
        pthread_mutex_lock(&o->mutex);
        --o->refs;
        pthread_mutex_unlock(&o->mutex);
        slot->source = nullptr;
        slot->refs = 0;
    } else if (slot->owned != nullptr) {
        // An owner frees without looking at its count: borrowers are freed
        // first.
        if (free_content != nullptr) free_content(env, slot->owned);
        else mem_free(env_allocator(env), slot->owned);
    }
    slot->owned = content;
    slot->current = content;
}

void bc_slot_borrow(shared_part* target, shared_part* source) {
    // A borrowed slot lends its owner's content, counted at the owner.
    while (source->source != nullptr) source = source->source;
    if (source->owned == nullptr) return;
    pthread_mutex_lock(&source->mutex);
    ++source->refs;
    target->owned = source->owned;
    target->current = source->owned;
    target->source = source;
    target->refs = 0;
    pthread_mutex_unlock(&source->mutex);
}

}  // namespace zelmo
