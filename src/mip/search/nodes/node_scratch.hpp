// Scratch arrays of one row over the columns, taken from the search
// controls' scratch cache when it holds arrays of the length asked for and
// allocated otherwise; given back on destruction.
#pragma once

#include <cstdint>

#include "mip/mip.hpp"
#include "runtime/arena.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

struct node_row_scratch {
    zlmenv* env;
    wbuf_cache* cache;
    std::int64_t length;
    bool cached;
    int* ind = nullptr;
    double* val = nullptr;

    node_row_scratch(zlmenv* e, const search_controls* controls, std::int64_t ncols)
        : env(e), cache(controls != nullptr ? controls->scratch : nullptr), length(ncols + 1), cached(false) {
        if (cache != nullptr && controls->col_len >= length) {
            length = controls->col_len;
            ind = wbuf_get_int(env, cache, length);
            val = wbuf_get_dbl(env, cache, length);
            cached = ind != nullptr && val != nullptr;
            if (!cached) {
                wbuf_put_int(cache, &ind, length);
                wbuf_put_dbl(cache, &val, length);
            }
        }
        if (!cached) {
            ind = mem_env_alloc_array<int>(env, length);
            val = mem_env_alloc_array<double>(env, length);
        }
    }
    ~node_row_scratch() {
        if (cached) {
            wbuf_put_int(cache, &ind, length);
            wbuf_put_dbl(cache, &val, length);
        }
        mem_free_env(env, &ind);
        mem_free_env(env, &val);
    }
    node_row_scratch(const node_row_scratch&) = delete;
    node_row_scratch& operator=(const node_row_scratch&) = delete;
    bool ok() const { return ind != nullptr && val != nullptr; }
};

}  // namespace zelmo
