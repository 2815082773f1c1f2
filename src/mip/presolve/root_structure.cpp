// Structure the root records for branching: equality rows of binaries
// that end in one general integer column (x1 + ... + xk + y = b, all
// coefficients 1) are partition rows whose integer member is branched on
// by its domain; they join the partition-row map beside the chain-ordered
// rows of binaries.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "mip/branch/node_division.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/search/search.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

constexpr double kUnitTol = 1e-10;

// Per row: the number of general integer members, -1 once a member is
// neither a binary nor an integer or its coefficient is not 1.
int integer_tails(zlmenv* env, const zlmlp* lp, std::int32_t* ints, bool* any) {
    const lp_data* d = lp->data;
    std::fill(ints, ints + d->nrows, 0);
    std::uint64_t work = 0;
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        const char t = d->ctype[j];
        for (std::int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
            const std::int32_t i = d->matind[k];
            if ((t != 'B' && t != 'I') || std::fabs(d->matval[k] - 1.0) >= kUnitTol) ints[i] = -1;
            else if (t == 'I' && ints[i] >= 0) ++ints[i];
        }
        work += static_cast<std::uint64_t>(d->matcnt[j]) + 1;
    }
    *any = false;
    for (std::int32_t i = 0; i < d->nrows && !*any; ++i) *any = ints[i] == 1 && d->sense[i] == 'E';
    clk_charge_env(env, work + static_cast<std::uint64_t>(d->nrows));
    return 0;
}

}  // namespace

int mpre_root_structure_pass(zlmenv* env, zlmlp* lp, mip_solve_state* state) {
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    if (d->ctype == nullptr || n <= 0 || m <= 0) return 0;
    mem_allocator* a = env_allocator(env);
    auto* ints = blk_alloc<std::int32_t>(a, m);
    if (ints == nullptr) return ZLMERR_NO_MEMORY;
    bool any = false;
    integer_tails(env, lp, ints, &any);
    if (!any) {
        mem_free(a, ints);
        return 0;
    }
    if (state->row_begin.current == nullptr || state->rv_nrows != m || state->rv_ncols != n) {
        if (int rc = mpre_rowview_build(env, lp, state); rc != 0) {
            mem_free(a, ints);
            return rc;
        }
    }
    auto* map = blk_alloc<std::int32_t>(a, n);
    if (map == nullptr) {
        mem_free(a, ints);
        return ZLMERR_NO_MEMORY;
    }
    const std::int32_t* old = branch_partition_map(state);
    if (old != nullptr) std::memcpy(map, old, sizeof(std::int32_t) * static_cast<std::size_t>(n));
    else std::fill(map, map + n, -1);
    const auto* rbeg = static_cast<const std::int64_t*>(state->row_begin.current);
    const auto* rend = static_cast<const std::int64_t*>(state->row_end.current);
    const auto* rcol = static_cast<const std::int32_t*>(state->row_col.current);
    std::uint64_t work = 0;
    bool added = false;
    for (std::int32_t r = 0; r < m; ++r) {
        if (ints[r] != 1 || d->sense[r] != 'E' || rend[r] - rbeg[r] < 2) continue;
        const std::int64_t b = rbeg[r], e = rend[r];
        work += static_cast<std::uint64_t>(e - b);
        // The row view lists binaries before integers: the integer is last.
        bool free = d->ctype[rcol[e - 1]] == 'I';
        for (std::int64_t k = b; k < e && free; ++k) free = rcol[k] < n && map[rcol[k]] < 0;
        if (!free) continue;
        for (std::int64_t k = b; k < e; ++k) map[rcol[k]] = r;
        added = true;
    }
    mem_free(a, ints);
    clk_charge_env(env, work);
    if (added) bc_set_partition_map(env, state, map);
    else mem_free(a, map);
    return 0;
}

}  // namespace zelmo
