// The surplus of a name reader handed back in the caller's width.
#pragma once

#include <cstdint>

#include "api/frame.hpp"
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

}  // namespace zelmo
