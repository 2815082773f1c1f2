// Begin arrays handed to an entry point in either index width, seen by the
// workers as 64-bit: the 32-bit width's are widened into a buffer freed on
// every path, the large width's are used as they are.
#pragma once

#include <cstdint>

#include "api_impl.h"
#include "env/env.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

struct begins_in {
    zlmenv* env;
    std::int64_t* wide = nullptr;
    const std::int64_t* use = nullptr;
    ~begins_in() { mem_free_env(env, &wide); }
    int convert(const int* begins, std::int64_t count) {
        if (begins == nullptr) return 0;
        if (int rc = mem_widen_index_array(env, &wide, begins, count > 0 ? count : 0); rc != 0) return rc;
        use = wide;
        return 0;
    }
    int convert(const ZLMCNT* begins, std::int64_t) {
        use = reinterpret_cast<const std::int64_t*>(begins);
        return 0;
    }
};

}  // namespace zelmo
