// Life cycle of the factorization record of a problem, for the four copies.
#include "lu/lu.hpp"

#include "env/env.hpp"
#include "problem/problem.hpp"

namespace zelmo {

namespace {

void free_record(zlmenv* env, zlmlp* lp) {
    if (lp == nullptr || lp->factor == nullptr) return;
    mem_allocator* a = env_allocator(env);
    lu_factor* f = lp->factor;
    mem_free_and_null(a, &f->update_val);
    mem_free_and_null(a, &f->update_ind);
    mem_free(a, f);
    lp->factor = nullptr;
}

void invalidate_record(zlmenv* env, zlmlp* lp) {
    if (lp == nullptr || lp->factor == nullptr) return;
    mem_allocator* a = env_allocator(env);
    lu_factor* f = lp->factor;
    f->valid = 0;
    f->second = 0;
    f->third = 0;
    f->update_count = 0;
    mem_free_and_null(a, &f->update_val);
    mem_free_and_null(a, &f->update_ind);
}

}  // namespace

lu_factor* lu_factor_new(zlmenv* env, std::int32_t extended, std::int32_t positions32) {
    auto* f = static_cast<lu_factor*>(mem_env_calloc(env, 1, sizeof(lu_factor)));
    if (f == nullptr) return nullptr;
    f->extended = extended;
    f->positions32 = positions32;
    return f;
}

void lu_free(zlmenv* env, zlmlp* lp) { free_record(env, lp); }
void lu_invalidate(zlmenv* env, zlmlp* lp) { invalidate_record(env, lp); }
void lu_free_d32(zlmenv* env, zlmlp* lp) { free_record(env, lp); }
void lu_invalidate_d32(zlmenv* env, zlmlp* lp) { invalidate_record(env, lp); }
void lu_free_x64(zlmenv* env, zlmlp* lp) { free_record(env, lp); }
void lu_invalidate_x64(zlmenv* env, zlmlp* lp) { invalidate_record(env, lp); }
void lu_free_x32(zlmenv* env, zlmlp* lp) { free_record(env, lp); }
void lu_invalidate_x32(zlmenv* env, zlmlp* lp) { invalidate_record(env, lp); }

void lu_free_owned(zlmenv* env, zlmlp* lp) {
    if (lp == nullptr || lp->factor == nullptr) return;
    const lu_factor* f = lp->factor;
    if (f->positions32 && f->extended)
        lu_free_x32(env, lp);
    else if (f->positions32)
        lu_free_d32(env, lp);
    else if (f->extended)
        lu_free_x64(env, lp);
    else
        lu_free(env, lp);
}

void lu_invalidate_owned(zlmenv* env, zlmlp* lp) {
    if (lp == nullptr || lp->factor == nullptr) return;
    const lu_factor* f = lp->factor;
    if (f->positions32 && f->extended)
        lu_invalidate_x32(env, lp);
    else if (f->positions32)
        lu_invalidate_d32(env, lp);
    else if (f->extended)
        lu_invalidate_x64(env, lp);
    else
        lu_invalidate(env, lp);
}

}  // namespace zelmo
