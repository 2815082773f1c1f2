// Work a routine counts as it goes, charged to the tick counter when it
// leaves by any path.
#pragma once

#include <cstdint>

#include "runtime/detclock.hpp"

namespace zelmo {

struct clk_deferred_charge {
    detclock* counter;
    std::uint64_t units = 0;
    ~clk_deferred_charge() { clk_charge(counter, units); }
};

}  // namespace zelmo
