// Integer buffer of the binary heaps of positions the solve kernels use (the
// heap operations are inline in lu_factor.hpp).
#include "env/env.hpp"
#include "lu/lu_factor.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

int lu_ibuf_init(zlmenv* env, lu_ibuf* buf, std::int32_t n) {
    buf->capacity = 0;
    buf->length = 0;
    buf->data = nullptr;
    if (n < 0) return 1001;
    buf->data = mem_env_alloc_array<std::int32_t>(env, n);
    if (buf->data == nullptr) return 1001;
    buf->capacity = n;
    return 0;
}

void lu_ibuf_free(zlmenv* env, lu_ibuf* buf) {
    mem_free_env(env, &buf->data);
    buf->capacity = 0;
    buf->length = 0;
}

}  // namespace zelmo
