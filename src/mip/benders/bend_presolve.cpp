// What presolve asks of a problem's Benders record: its column partition,
// whether the problem is a sub-problem the decomposition made itself, and
// the record carried over to a reduced problem.
#include <algorithm>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "mip/benders/benders.hpp"
#include "mip/mip_records.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

// The block of each structural column (0 the master), or NULL when the
// problem has no partition.
const std::int32_t* bend_column_partition(const zlmlp* lp) {
    return lp != nullptr && lp->benders != nullptr ? lp->benders->annotation : nullptr;
}

int bend_is_internal_problem(const zlmlp* lp) {
    return lp != nullptr && lp->benders != nullptr && lp->benders->partition != 0 ? 1 : 0;
}

// The reduced problem takes a record of its own: the same partition kind
// and its own copy of the column blocks of the unreduced columns (the
// column map turns them into reduced ones where needed).
int bend_copy_to_reduced(zlmenv* env, zlmlp* lp, benders_record** out) {
    if (out == nullptr) return ZLMERR_NULL_POINTER;
    if (lp == nullptr || lp->benders == nullptr) return 0;
    mem_allocator* a = env_allocator(env);
    auto* r = blk_calloc<benders_record>(a, 1);
    if (r == nullptr) return ZLMERR_NO_MEMORY;
    r->partition = lp->benders->partition;
    if (const std::int32_t* part = lp->benders->annotation; part != nullptr) {
        const std::int32_t n = lp->data->ncols;
        r->annotation = blk_alloc<std::int32_t>(a, std::max(n, 1));
        if (r->annotation == nullptr) {
            mem_free(a, r);
            return ZLMERR_NO_MEMORY;
        }
        std::copy(part, part + n, r->annotation);
        r->owns = 1;
        clk_charge_env(env, static_cast<std::uint64_t>(n));
    }
    bend_free_record(env, out);
    *out = r;
    return 0;
}

}  // namespace zelmo
