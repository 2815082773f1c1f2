#include "gencons/gc_kinds.hpp"

#include <cstring>

#include "env/env.hpp"

namespace zelmo {

namespace {

// Grows the registry so that index code is valid; new entries are empty.
int registry_reserve(zlmenv* env, int code) {
    if (code < env->gc_kind_count) return 0;
    int count = code + 1;
    auto* grown = static_cast<gc_kind_ops**>(
        env->gc_kinds == nullptr
            ? mem_alloc(env->allocator, sizeof(gc_kind_ops*) * count)
            : mem_realloc(env->allocator, env->gc_kinds, sizeof(gc_kind_ops*) * count));
    if (grown == nullptr) return ZLMERR_NO_MEMORY;
    for (int i = env->gc_kind_count; i < count; ++i) grown[i] = nullptr;
    env->gc_kinds = grown;
    env->gc_kind_count = count;
    return 0;
}

int register_kind(zlmenv* env, int code) {
    if (int status = registry_reserve(env, code); status != 0) return status;
    auto* rec = static_cast<gc_kind_ops*>(mem_alloc(env->allocator, sizeof(gc_kind_ops)));
    if (rec == nullptr) return ZLMERR_NO_MEMORY;
    rec->code = code;
    env->gc_kinds[code] = rec;
    return 0;
}

}  // namespace

int gc_kinds_register(zlmenv* env) {
    for (int code = 6; code <= 9; ++code)
        if (int status = register_kind(env, code); status != 0) return status;
    for (int code = 12; code <= 26; ++code)
        if (int status = register_kind(env, code); status != 0) return status;
    return 0;
}

void gc_kinds_free(zlmenv* env) {
    for (int i = 0; i < env->gc_kind_count; ++i) mem_free_and_null(env->allocator, &env->gc_kinds[i]);
    mem_free_and_null(env->allocator, &env->gc_kinds);
    env->gc_kind_count = 0;
}

}  // namespace zelmo
