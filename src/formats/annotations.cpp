// Annotation vectors a problem holds.
#include "env/env.hpp"
#include "formats/formats.hpp"

namespace zelmo {

// Annotations cannot be made yet; a vector is a single block until the
// annotation code gives it content.
[[gnu::weak]] void anno_vector_free(zlmenv* env, anno_vector** vec) {
    if (vec == nullptr || *vec == nullptr) return;
    mem_free_and_null(env_allocator(env), vec);
}

}  // namespace zelmo
