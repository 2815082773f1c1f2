// The out-of-core store's empty state and its release.
#include <cstring>

#include "cholesky/cholesky.hpp"
#include "env/env.hpp"

namespace zelmo {

void chol_ooc_init(chol_ooc* store) {
    std::memset(store, 0, sizeof *store);
    store->file_capacity = kCholOocFileCapacity;
    store->resident_first = -1;
    store->resident_end = -1;
}

void chol_ooc_close(zlmenv* env, chol_ooc* store) {
    mem_allocator* a = env_allocator(env);
    if (store->files != nullptr) {
        const std::int64_t count = store->factor_files + store->update_files;
        for (std::int64_t i = 0; i < count; ++i) {
            if (store->files[i] != nullptr) std::fclose(store->files[i]);
            store->files[i] = nullptr;
        }
    }
    mem_free_and_null(a, &store->files);
    mem_free_and_null(a, &store->panel_class);
    mem_free_and_null(a, &store->window);
    store->spare = nullptr;
    mem_free_and_null(a, &store->update_offset);
    mem_free_and_null(a, &store->subtree_storage);
}

}  // namespace zelmo
