#include "runtime/arena.hpp"

#include "env/env.hpp"

namespace zelmo {

struct mem_arena {
    void* blocks;
};

int mem_arena_create(zlmenv* env) {
    auto* a = static_cast<mem_arena*>(mem_calloc(env->allocator, 1, sizeof(mem_arena)));
    if (a == nullptr) return ZLMERR_NO_MEMORY;
    env->arena = a;
    return 0;
}

void mem_arena_destroy(zlmenv* env) { mem_free_and_null(env->allocator, &env->arena); }

}  // namespace zelmo
