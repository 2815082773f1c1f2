// Problem operations with which the problem-file drivers finish a problem
// read from a file: the problem name, the column types, and a column found
// by name (piecewise-linear constraints name their columns).
//
// They are defined weak: the problem data and MIP areas replace them with
// their own workers when they provide them.
#include <cstring>

#include "env/env.hpp"
#include "io/problem_file.hpp"
#include "mip/mip_records.hpp"
#include "problem/problem.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

constexpr int kErrNoMemory = 1001;
constexpr int kErrNoProblem = 1009;

template <class T>
T* copy_or_zero(mem_allocator* a, const T* src, std::int64_t n, std::int64_t cap) {
    T* out = static_cast<T*>(mem_calloc(a, static_cast<std::uint64_t>(cap > 0 ? cap : 1), sizeof(T)));
    if (out != nullptr && src != nullptr && n > 0)
        std::memcpy(out, src, static_cast<std::size_t>(n) * sizeof(T));
    return out;
}

}  // namespace

[[gnu::weak]] int lp_set_probname(zlmenv* env, zlmlp* lp, char* name) {
    mem_allocator* a = env_allocator(env);
    if (!lp_is_valid(lp)) {
        mem_free_and_null(a, &name);
        return kErrNoProblem;
    }
    mem_free_and_null(a, &lp->data->name);
    lp->data->name = name;
    return 0;
}

[[gnu::weak]] int mip_copy_ctype(zlmenv* env, zlmlp* lp, const char* ctype) {
    if (!lp_is_valid(lp)) return kErrNoProblem;
    const lp_data* d = lp->data;
    const std::int64_t cap = d->colcap > d->ncols_rng ? d->colcap : d->ncols_rng;
    char* copy = copy_or_zero(env_allocator(env), ctype, d->ncols, cap);
    if (copy == nullptr) return kErrNoMemory;
    const int st = mip_install_ctype(env, lp, copy);
    if (st != 0) mem_free(env_allocator(env), copy);
    return st;
}

[[gnu::weak]] int lp_find_colname(zlmenv* env, zlmlp* lp, const char* name, int* index) {
    *index = -1;
    if (!lp_is_valid(lp)) return kErrNoProblem;
    const lp_data* d = lp->data;
    if (d->colname == nullptr) return 0;
    for (int j = 0; j < d->ncols; ++j)
        if (d->colname[j] != nullptr && std::strcmp(d->colname[j], name) == 0) {
            *index = j;
            break;
        }
    return 0;
}

}  // namespace zelmo
