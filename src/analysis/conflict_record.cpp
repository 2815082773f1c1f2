// The conflict refiner's result block.
#include "analysis/analysis.hpp"

#include "env/env.hpp"

namespace zelmo {

// Frees the four arrays first, while the record still holds their pointers, then nulls the
// caller's pointer, so that a second call returns at once.
void conflict_free(zlmenv* env, conflict_record** conflict) {
    if (conflict == nullptr || *conflict == nullptr) return;
    mem_allocator* a = env_allocator(env);
    conflict_record* c = *conflict;
    mem_free_and_null(a, &c->rows);
    mem_free_and_null(a, &c->rowstat);
    mem_free_and_null(a, &c->cols);
    mem_free_and_null(a, &c->colstat);
    mem_free(a, c);
    *conflict = nullptr;
}

}  // namespace zelmo
