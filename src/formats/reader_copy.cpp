// Problem operations with which the problem-file drivers finish a problem
// read from a file: the problem name and a column found by name
// (piecewise-linear constraints name their columns). The column types go
// through the MIP area's own copy (mip/data/column_types.cpp).
#include <cstring>

#include "env/env.hpp"
#include "io/problem_file.hpp"
#include "problem/problem.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

constexpr int kErrNoProblem = 1009;

}  // namespace

int lp_set_probname(zlmenv* env, zlmlp* lp, char* name) {
    mem_allocator* a = env_allocator(env);
    if (!lp_is_valid(lp)) {
        mem_free_and_null(a, &name);
        return kErrNoProblem;
    }
    mem_free_and_null(a, &lp->data->name);
    lp->data->name = name;
    return 0;
}

int lp_find_colname(zlmenv* env, zlmlp* lp, const char* name, int* index) {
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
