// Column lock counts for rounding and diving: per column the rows that
// block a decrease (down locks) and those that block an increase (up
// locks), a snapshot of the matrix at creation.
#include <algorithm>

#include "env/env.hpp"
#include "mip/pool/progress.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr std::uint64_t pad16(std::uint64_t bytes) { return (bytes + 15) / 16 * 16; }

}  // namespace

int col_locks_create(zlmenv* env, col_lock_counts** record, const zlmlp* problem) {
    if (record == nullptr) return ZLMERR_NULL_POINTER;
    *record = nullptr;
    if (!lp_is_valid(problem)) return ZLMERR_NO_PROBLEM;
    const lp_data* d = problem->data;
    const std::int32_t n = std::max(d->ncols, 0);
    const std::uint64_t head = pad16(sizeof(col_lock_counts));
    const std::uint64_t array = pad16(static_cast<std::uint64_t>(n) * sizeof(std::int32_t));
    auto* block = static_cast<unsigned char*>(mem_env_calloc(env, 1, head + 2 * array));
    if (block == nullptr) return ZLMERR_NO_MEMORY;
    auto* r = reinterpret_cast<col_lock_counts*>(block);
    r->down_locks = reinterpret_cast<std::int32_t*>(block + head);
    r->up_locks = reinterpret_cast<std::int32_t*>(block + head + array);
    r->ncols = n;
    std::uint64_t nonzeros = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        const std::int64_t begin = d->matbeg[j];
        const std::int64_t end = begin + d->matcnt[j];
        std::int32_t down = 0, up = 0;
        for (std::int64_t k = begin; k < end; ++k) {
            const char s = d->sense[d->matind[k]];
            const bool positive = d->matval[k] > 0;
            // A 'G' row blocks moving its activity down, an 'L' row up; an
            // equality or a range row blocks both.
            const bool blocks_down = s == 'G' ? positive : s == 'L' ? !positive : true;
            const bool blocks_up = s == 'G' ? !positive : s == 'L' ? positive : true;
            down += blocks_down ? 1 : 0;
            up += blocks_up ? 1 : 0;
        }
        nonzeros += static_cast<std::uint64_t>(end - begin);
        r->down_locks[j] = down;
        r->up_locks[j] = up;
        if (down == 0 || up == 0) ++r->free_columns;
    }
    clk_charge_env(env, 3 * nonzeros + 4 * static_cast<std::uint64_t>(n));
    *record = r;
    return 0;
}

void col_locks_free(zlmenv* env, col_lock_counts** record) {
    if (record == nullptr || *record == nullptr) return;
    mem_free_env(env, record);
}

}  // namespace zelmo
