// Release of the numeric factorization's per-thread records.
#include "cholesky/cholesky.hpp"
#include "env/env.hpp"

namespace zelmo {

// Until the numeric set-up builds records that own arrays of their own, the
// per-thread records are one block.
void chol_free_numeric(zlmenv* env, cholesky_factor* f) {
    if (f == nullptr) return;
    mem_free_and_null(env_allocator(env), &f->numeric);
}

}  // namespace zelmo
