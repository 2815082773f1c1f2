// Basis factorization: the face of the LU area to the rest of the library.
// The record is shared by the four copies (double or extended values, 64- or
// 32-bit positions); its two leading words tell which copy owns it. The full
// record and the factorization routines are in lu/lu_factor.hpp.
#pragma once

#include <cstdint>

#include "lu/lu_factor.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

// The record's grow-only arrays: *pp keeps its block while that holds the
// have elements it was sized for and have >= n, and otherwise gets a new
// block of n (contents not kept). A failure leaves *pp as it was, so a
// capacity the caller keeps for it stays true until every array of a group
// is in place. False on failure.
template <class T>
bool lu_grow_array(zlmenv* env, T** pp, std::int64_t have, std::int64_t n) {
    if (*pp != nullptr && have >= n) return true;
    T* p = mem_env_alloc_array<T>(env, n);
    if (p == nullptr) return false;
    mem_free_env(env, pp);
    *pp = p;
    return true;
}

// Reallocates *pp (not null) to n elements, keeping the contents; false
// (with *pp untouched) on failure.
template <class T>
bool lu_realloc_array(zlmenv* env, T** pp, std::int64_t n) {
    std::uint64_t total = 0;
    if (n < 0 || !mem_size_add1(&total, sizeof(T), static_cast<std::uint64_t>(n))) return false;
    void* p = mem_env_realloc(env, *pp, total == 0 ? 1 : total);
    if (p == nullptr) return false;
    *pp = static_cast<T*>(p);
    return true;
}

// As lu_grow_array, but *pp gets n elements whatever it held and keeps its
// contents (allocated when null); false (with *pp untouched) on failure.
template <class T>
bool lu_grow_array_keep(zlmenv* env, T** pp, std::int64_t n) {
    if (*pp != nullptr) return lu_realloc_array(env, pp, n);
    *pp = mem_env_alloc_array<T>(env, n);
    return *pp != nullptr;
}

// Free the problem's factorization record (setting factor to NULL), or mark
// it stale (state flags cleared, update file emptied, update arrays freed).
// Every form accepts a record of any copy and acts by its flags.
void lu_free(zlmenv* env, zlmlp* lp);
void lu_invalidate(zlmenv* env, zlmlp* lp);
void lu_free_d32(zlmenv* env, zlmlp* lp);
void lu_invalidate_d32(zlmenv* env, zlmlp* lp);
void lu_free_x64(zlmenv* env, zlmlp* lp);
void lu_invalidate_x64(zlmenv* env, zlmlp* lp);
void lu_free_x32(zlmenv* env, zlmlp* lp);
void lu_invalidate_x32(zlmenv* env, zlmlp* lp);

// The free or invalidate operation of the copy that owns the record.
void lu_free_owned(zlmenv* env, zlmlp* lp);
void lu_invalidate_owned(zlmenv* env, zlmlp* lp);

}  // namespace zelmo
