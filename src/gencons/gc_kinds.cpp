/*
 * Keeps one heap-allocated operations table per constraint kind in an array on the environment,
 * indexed by kind number. Registration copies the caller's table into a new record and puts it in
 * its slot, growing the array first where needed. Lookups hand out a pointer to that record, which
 * stays valid until the kind is registered again or the registry is freed.
 */
#include "gencons/gc_kinds.hpp"

#include <cstring>

#include "env/env.hpp"
#include "gencons/indicators.hpp"
#include "gencons/minmax.hpp"
#include "gencons/pwl.hpp"
#include "gencons/setvars.hpp"

namespace zelmo {

namespace {

// Grows the registry so that index kind is valid; new entries are empty.
int registry_reserve(zlmenv* env, int kind) {
    if (kind < env->gc_kind_count) return 0;
    // Grows to exactly kind + 1 entries. Registering kind 30 when 27 slots exist gives 31, with 27
    // to 30 empty.
    int count = kind + 1;
    auto* grown = static_cast<gc_kind_ops**>(
        env->gc_kinds == nullptr
            ? mem_alloc(env->allocator, sizeof(gc_kind_ops*) * count)
            : mem_realloc(env->allocator, env->gc_kinds, sizeof(gc_kind_ops*) * count));
    if (grown == nullptr) return ZLMERR_NO_MEMORY;
    for (int i = env->gc_kind_count; i < count; ++i) grown[i] = nullptr;
    // The environment is updated only after the allocation succeeds, so a failure leaves its
    // pointer and count describing the old array.
    env->gc_kinds = grown;
    env->gc_kind_count = count;
    return 0;
}

}  // namespace

int gc_kind_register(zlmenv* env, int kind, const gc_kind_ops* table) {
    if (kind < 0 || table == nullptr) return ZLMERR_BAD_ARGUMENT;
    // The record is allocated before the registry grows, so running out of memory here changes
    // nothing in the environment.
    auto* rec = static_cast<gc_kind_ops*>(mem_alloc(env->allocator, sizeof(gc_kind_ops)));
    if (rec == nullptr) return ZLMERR_NO_MEMORY;
    if (int status = registry_reserve(env, kind); status != 0) {
        mem_free(env->allocator, rec);
        return status;
    }
    *rec = *table;
    // The old record goes only after the copy above, so table may point to the very record being
    // replaced.
    mem_free(env->allocator, env->gc_kinds[kind]);
    env->gc_kinds[kind] = rec;
    return 0;
}

const gc_kind_ops* gc_kind_table(const zlmenv* env, int kind) {
    if (env == nullptr || kind < 0 || kind >= env->gc_kind_count || env->gc_kinds == nullptr) return nullptr;
    return env->gc_kinds[kind];
}

int gc_kinds_register(zlmenv* env) {
    // Every kind slot exists from the start, so that stores made in this
    // environment always have one list per kind.
    if (int status = registry_reserve(env, kGcLastKind - 1); status != 0) return status;
    if (int status = gc_kind_register(env, kGcIndicator, &kIndKindOps); status != 0) return status;
    if (int status = gc_kind_register(env, kGcMinExpr, &kMinKindOps); status != 0) return status;
    if (int status = gc_kind_register(env, kGcMaxExpr, &kMaxKindOps); status != 0) return status;
    if (int status = gc_kind_register(env, kGcPwl, &kPwlKindOps); status != 0) return status;
    if (int status = gc_kind_register(env, kGcSetVar, &kSetVarKindOps); status != 0) return status;
    for (int kind = kGcSetMember; kind <= kGcSetNeqCst; ++kind)
        if (int status = gc_kind_register(env, kind, setcon_kind_ops(kind)); status != 0) return status;
    return 0;
}

void gc_kinds_free(zlmenv* env) {
    for (int i = 0; i < env->gc_kind_count; ++i) mem_free_and_null(env->allocator, &env->gc_kinds[i]);
    mem_free_and_null(env->allocator, &env->gc_kinds);
    // With the count back at zero, every lookup returns null and a later registration starts from
    // a fresh array.
    env->gc_kind_count = 0;
}

}  // namespace zelmo
