// The shareable slots of the solve state.
#include "env/env.hpp"
#include "mip/mip_solve_state.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

void bc_slot_set(zlmenv* env, state_slot* slot, void* data) {
    if (slot->owner != nullptr) {
        state_slot* o = slot->owner;
        pthread_mutex_lock(&o->mutex);
        --o->refs;
        pthread_mutex_unlock(&o->mutex);
        slot->owner = nullptr;
        slot->refs = 0;
    } else if (slot->data != nullptr) {
        // An owner frees without looking at its count: borrowers are freed
        // first.
        mem_free(env_allocator(env), slot->data);
    }
    slot->data = data;
    slot->cur = data;
}

void bc_slot_borrow(state_slot* target, state_slot* source) {
    // A borrowed slot lends its owner's content, counted at the owner.
    while (source->owner != nullptr) source = source->owner;
    if (source->data == nullptr) return;
    pthread_mutex_lock(&source->mutex);
    ++source->refs;
    target->data = source->data;
    target->cur = source->data;
    target->owner = source;
    target->refs = 0;
    pthread_mutex_unlock(&source->mutex);
}

}  // namespace zelmo
