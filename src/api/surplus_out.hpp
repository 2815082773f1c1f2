// The surplus of a name reader handed back in the caller's width.
#pragma once

#include <cstdint>

#include "api/frame.hpp"
#include "io/io.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

// Once the reader's status allows it (success or a short buffer), the
// 32-bit width narrows the 64-bit surplus, reporting an overflow, and the
// large width takes it whole. A NULL surplus_p takes nothing.
template <class S>
int api_surplus_out(ZLMCENVptr handle, int st, std::int64_t surplus, S* surplus_p) {
    if (surplus_p == nullptr || (st != 0 && st != ZLMERR_NEGATIVE_SURPLUS)) return st;
    if constexpr (sizeof(S) == sizeof(int)) {
        if (mem_narrow_value(surplus, reinterpret_cast<int*>(surplus_p)) != 0)
            return api_finish(api_env(handle), ZLMERR_OVERFLOW);
    } else {
        *surplus_p = surplus;
    }
    return st;
}

// A worker that copies the names of a range of records into an internal
// UTF-8 store (the sets' and the MIP starts' name readers).
using api_names_worker = int (*)(zlmenv*, zlmlp*, char**, char*, std::int64_t, std::int64_t*, int, int);

// Names of a range: the worker fills an internal UTF-8 store (four bytes a
// character and some room per name), which goes out in the API encoding.
// Without a pointer array only the size query (store size 0) is a question
// the entry can answer. 1207 with store size 0 is returned unreported.
inline int api_names_range_out(zlmenv* env, zlmlp* base, api_names_worker worker, char** name, char* store,
                               std::int64_t space, std::int64_t* surplus, int begin, int end) {
    if (name == nullptr && space != 0) return api_finish(env, ZLMERR_NULL_POINTER);
    const std::int64_t n = end >= begin ? static_cast<std::int64_t>(end) - begin + 1 : 0;
    std::int64_t inner = 0;
    if (space < 0 || __builtin_mul_overflow(space, std::int64_t{4}, &inner) ||
        __builtin_add_overflow(inner, 40 * n, &inner))
        return api_finish(env, space < 0 ? ZLMERR_BAD_ARGUMENT : ZLMERR_NO_MEMORY);
    if (space == 0) inner = 0;
    int st = 0;
    char** iptr = mem_env_alloc_array<char*>(env, n > 0 ? n : 1);
    char* istore = mem_env_alloc_array<char>(env, inner > 0 ? inner : 1);
    if (iptr == nullptr || istore == nullptr) st = ZLMERR_NO_MEMORY;
    std::int64_t isurplus = 0;
    if (st == 0) st = worker(env, base, iptr, store != nullptr ? istore : nullptr, inner, &isurplus, begin, end);
    if (st == 0 || st == ZLMERR_NEGATIVE_SURPLUS)
        st = enc_names_out(env, name, store, space, surplus, iptr, n, istore, inner, isurplus);
    mem_free_env(env, &iptr);
    mem_free_env(env, &istore);
    if (st == ZLMERR_NEGATIVE_SURPLUS && space == 0) return st;
    return api_finish(env, st);
}

}  // namespace zelmo
