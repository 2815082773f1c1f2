// The search's readings of deterministic time. A search runs on a thread
// team whose counter starts at the team's start, while the environment's
// offset holds what the caller had counted before (in the root
// environment: every earlier solve in it). The search's marks (its start,
// a pass's start) and the readings compared with them are all taken in
// the caller's terms, counter plus offset: a mark taken on the counter
// alone, set against a reading with the offset, counted every earlier
// solve in the environment as work of this search, so the first solve
// took other budgets than the later ones.
#pragma once

#include <cstdint>

#include "env/env.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

inline std::uint64_t bc_search_count(const zlmenv* env) {
    return clk_count(clk_current(env)) + env->tick_offset;
}

// The work since a mark taken with bc_search_count (0 before it).
inline std::uint64_t bc_search_count_since(const zlmenv* env, std::int64_t mark) {
    const std::uint64_t now = bc_search_count(env);
    const auto start = static_cast<std::uint64_t>(mark > 0 ? mark : 0);
    return now > start ? now - start : 0;
}

}  // namespace zelmo
