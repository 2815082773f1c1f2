// Small helpers the barrier's iteration kernels share: the slack sign of a
// row, the bound tests, the counter of an environment.
#pragma once

#include <cstdint>

#include "barrier/barrier_records.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

// +1 for 'L', -1 for 'G', 0 for every other sense (an 'E' row has no slack).
inline double bar_slack_sign(char sense) { return sense == 'L' ? 1.0 : sense == 'G' ? -1.0 : 0.0; }
inline bool bar_has_slack(char sense) { return sense == 'L' || sense == 'G'; }
inline bool bar_lower_finite(double l) { return l > -kBarInfBound; }
inline bool bar_upper_finite(double u) { return u < kBarInfBound; }
inline detclock* bar_counter(const zlmenv* env) { return env != nullptr ? clk_current(env) : clk_dummy_counter(); }
inline std::uint64_t bar_units(std::int64_t v) { return v > 0 ? static_cast<std::uint64_t>(v) : 0u; }

}  // namespace zelmo
