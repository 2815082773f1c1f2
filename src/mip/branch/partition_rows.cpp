// Set-partitioning rows branched as a whole: at the root, long rows whose
// binaries form a chain through the other rows are put in chain order and
// mapped; at a node whose branching column lies in such a row, the row's
// unfixed members are split into a left and a right half instead.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "mip/bound_change_list.hpp"
#include "mip/branch/branch.hpp"
#include "mip/branch/node_division.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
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
constexpr double kFixedWidth = 1e-10;
// Rows of at most this many members gain little from ordering.
constexpr std::int64_t kMinOrderedLength = 9;
// Row marks: never met, met by three or more members of the row.
constexpr std::int32_t kUnmet = -1;
// Both marks are negative, so they can't be mistaken for a column index, which is what a row met
// once holds. This one is set as soon as a second member is met, so a third member finds it and
// ends the attempt.
constexpr std::int32_t kCrowded = -2;

// Links c and d as neighbours; false when either already has two others.
bool link(std::int32_t* first, std::int32_t* second, std::int32_t c, std::int32_t d) {
    // Neighbours fill the first slot, then the second. Both directions must be recorded, since the
    // chain walk may later pass the pair from either side.
    auto take = [&](std::int32_t a, std::int32_t b) {
        if (first[a] == -1) {
            first[a] = b;
            return true;
        }
        if (first[a] == b) return true;
        if (second[a] == -1) {
            second[a] = b;
            return true;
        }
        return false;
    };
    return take(c, d) && take(d, c);
}

// The bound list of a child, made when it has none.
int ensure_bounds(zlmenv* env, branch_child* child) {
    // A list that is already there is kept with its entries, and the child's cuts are then left
    // alone. They are cleared only when a new list is made.
    if (child->bounds != nullptr) return 0;
    int rc = 0;
    child->bounds = node_bdlist_create(env, &rc);
    if (child->cuts != nullptr) cpool_clear(env, child->cuts);
    return rc;
}

}  // namespace

// The map holds, per column, the row it was ordered in or -1. A null result means that no row was
// ordered.
const std::int32_t* branch_partition_map(const mip_solve_state* state) {
    return state != nullptr ? static_cast<const std::int32_t*>(state->parts[kPartBranchData].current) : nullptr;
}

namespace {

// Whether some row could qualify, from the column-wise matrix alone, so
// that a problem without one never pays for a row view.
int any_candidate_row(zlmenv* env, const zlmlp* lp, bool* any) {
    *any = false;
    const lp_data* d = lp->data;
    const std::int32_t m = d->nrows;
    // The counters start at zero. The size is at least 1, so a problem without rows doesn't ask
    // for an empty block.
    auto* count = blk_calloc<std::int32_t>(env_allocator(env), std::max(m, 1));
    if (count == nullptr) return ZLMERR_NO_MEMORY;
    std::uint64_t work = 0;
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        const bool unit_binary = d->ctype[j] == 'B';
        for (std::int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
            const std::int32_t i = d->matind[k];
            // A row with another member or coefficient is marked for good.
            if (!unit_binary || std::fabs(d->matval[k] - 1.0) >= kUnitTol) count[i] = -1;
            else if (count[i] >= 0) ++count[i];
        }
        work += static_cast<std::uint64_t>(d->matcnt[j]) + 1;
    }
    // The count must exceed kMinOrderedLength: nine unit binaries in an equality row with
    // right-hand side 1 are not enough, ten are. This test says nothing about a chain, which is
    // checked later on the row view.
    for (std::int32_t i = 0; i < m && !*any; ++i)
        *any = count[i] > kMinOrderedLength && d->sense[i] == 'E' && std::fabs(d->rhs[i] - 1.0) < kUnitTol;
    mem_free(env_allocator(env), count);
    clk_charge_env(env, work + static_cast<std::uint64_t>(m));
    return 0;
}

}  // namespace

int branch_order_partition_rows(zlmenv* env, zlmlp* lp, mip_solve_state* state) {
    // The old map is dropped first, so each early return below leaves the state without a map
    // rather than with one from an earlier ordering.
    bc_set_partition_map(env, state, nullptr);
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols;
    if (d->ctype == nullptr || n <= 0) return 0;
    bool candidate = false;
    if (int rc = any_candidate_row(env, lp, &candidate); rc != 0 || !candidate) return rc;
    // An existing row view is reused only when its dimensions match the problem.
    if (state->row_begin.current == nullptr || state->rv_nrows != d->nrows || state->rv_ncols != n)
        if (int rc = mpre_rowview_build(env, lp, state); rc != 0) return rc;
    const std::int32_t m = std::min(d->nrows, state->rv_nrows);
    const auto* rbeg = static_cast<const std::int64_t*>(state->row_begin.current);
    const auto* rend = static_cast<const std::int64_t*>(state->row_end.current);
    // Not const, unlike the other view arrays: ordering a row permutes its columns in place, and
    // branch_partition_row later reads that order.
    auto* rcol = static_cast<std::int32_t*>(state->row_col.current);
    if (m <= 0 || n <= 0 || d->ctype == nullptr || rbeg == nullptr || rend == nullptr || rcol == nullptr) return 0;
    const auto* rval = static_cast<const double*>(state->row_val.current);

    mem_allocator* a = env_allocator(env);
    std::int32_t* map = blk_alloc<std::int32_t>(a, n);
    std::int32_t* first = blk_alloc<std::int32_t>(a, n);
    std::int32_t* second = blk_alloc<std::int32_t>(a, n);
    std::int32_t* mark = blk_alloc<std::int32_t>(a, m);
    std::int32_t* chain = blk_alloc<std::int32_t>(a, n);
    std::int32_t* touched = blk_alloc<std::int32_t>(a, m);
    // The map is left out because its fate differs: it is handed to the state when some row was
    // ordered and freed otherwise.
    auto release = [&] {
        for (void* p : {static_cast<void*>(first), static_cast<void*>(second), static_cast<void*>(mark),
                        static_cast<void*>(chain), static_cast<void*>(touched)})
            mem_free(a, p);
    };
    if (map == nullptr || first == nullptr || second == nullptr || mark == nullptr || chain == nullptr ||
        touched == nullptr) {
        release();
        mem_free(a, map);
        return ZLMERR_NO_MEMORY;
    }
    std::fill(map, map + n, -1);
    std::fill(first, first + n, -1);
    std::fill(second, second + n, -1);
    std::fill(mark, mark + m, kUnmet);
    std::uint64_t work = 0;
    bool any = false;

    for (std::int32_t r = 0; r < m; ++r) {
        const std::int64_t b = rbeg[r], e = rend[r];
        work += 2;
        if (d->sense[r] != 'E' || e - b <= kMinOrderedLength || std::fabs(d->rhs[r] - 1.0) >= kUnitTol) continue;
        bool qualifies = true;
        // The row is tested again in full, because any_candidate_row reports only that some row
        // fits, not which one.
        for (std::int64_t k = b; k < e && qualifies; ++k)
            qualifies = rcol[k] < n && d->ctype[rcol[k]] == 'B' && std::fabs(rval[k] - 1.0) < kUnitTol;
        work += static_cast<std::uint64_t>(e - b);
        if (!qualifies) continue;

        // A column may lie in several qualifying rows, so links left from an earlier row must be
        // wiped before this one is examined.
        for (std::int64_t k = b; k < e; ++k) first[rcol[k]] = second[rcol[k]] = -1;
        bool failed = false;
        std::int32_t ntouched = 0;
        for (std::int64_t k = b; k < e && !failed; ++k) {
            const std::int32_t c = rcol[k];
            const std::int64_t cb = d->matbeg[c], ce = cb + d->matcnt[c];
            work += static_cast<std::uint64_t>(ce - cb);
            for (std::int64_t q = cb; q < ce && !failed; ++q) {
                const std::int32_t s = d->matind[q];
                // The row itself joins all its members and would say nothing about their order.
                // Rows beyond the view have no mark entry.
                if (s == r || s >= m) continue;
                if (mark[s] == kUnmet) {
                    mark[s] = c;
                    touched[ntouched++] = s;
                } else if (mark[s] == kCrowded) {
                    failed = true;
                } else {
                    // The second member to meet row s becomes a neighbour of the first. With
                    // members A, B, C, where one other row holds A and B and another holds B and
                    // C, A gets neighbour B, B gets A and C, and C gets B.
                    const std::int32_t other = mark[s];
                    mark[s] = kCrowded;
                    failed = !link(first, second, c, other);
                }
            }
        }
        // Resetting just the rows met restores the all-unmet state for the next row without a pass
        // over all m marks. It must also happen after a failure, hence before the test below.
        for (std::int32_t t = 0; t < ntouched; ++t) mark[touched[t]] = kUnmet;
        work += static_cast<std::uint64_t>(ntouched);
        if (failed) continue;

        // Walk from the last end point of the chain in row order.
        std::int32_t start = -1;
        for (std::int64_t k = b; k < e; ++k) {
            const std::int32_t c = rcol[k];
            if (first[c] != -1 && second[c] == -1) start = c;
        }
        // No end point means that no member has exactly one neighbour, as when the links close
        // into a ring.
        if (start < 0) continue;
        const auto len = static_cast<std::int32_t>(e - b);
        std::int32_t walked = 0, prev = -1, cur = start;
        while (cur >= 0 && walked < len) {
            chain[walked++] = cur;
            // Step to the neighbour we did not come from. In the A, B, C example the start is C,
            // the last end point; from C to B to A, and A's empty second slot, -1, ends the walk.
            const std::int32_t next = first[cur] != prev ? first[cur] : second[cur];
            prev = cur;
            cur = next;
        }
        work += static_cast<std::uint64_t>(walked);
        // A shorter walk means some members are isolated or belong to another chain. The row then
        // keeps its order and its map entries are untouched.
        if (walked != len) continue;
        // The coefficients are all 1: only the columns move.
        for (std::int32_t t = 0; t < len; ++t) {
            rcol[b + t] = chain[t];
            // A column in two ordered rows ends up mapped to the later one.
            map[chain[t]] = r;
        }
        any = true;
    }
    release();
    clk_charge_env(env, work);
    if (any) bc_set_partition_map(env, state, map);
    else mem_free(a, map);
    return 0;
}

// A return of 0 with *written still 0 means the row gave no branching and the children were not
// set. *written becomes 1 only after both children are complete, so an error code can come with
// partly filled children.
int branch_partition_row(zlmenv* env, const zlmlp* lp, mip_solve_state* state, const char* ctypes,
                         const double* node_x,
                         branch_child* down, std::int64_t down_seq, double node_objective, double x,
                         branch_child* up, std::int64_t up_seq, std::int32_t row, std::int32_t j, int* written) {
    *written = 0;
    const lp_data* d = lp->data;
    const auto* rbeg = static_cast<const std::int64_t*>(state->row_begin.current);
    const auto* rend = static_cast<const std::int64_t*>(state->row_end.current);
    const auto* rcol = static_cast<const std::int32_t*>(state->row_col.current);
    if (rbeg == nullptr || row < 0 || row >= state->rv_nrows || rend[row] <= rbeg[row]) return 0;
    const std::int64_t b = rbeg[row], e = rend[row];
    clk_charge_env(env, static_cast<std::uint64_t>(e - b));

    const std::int32_t last = rcol[e - 1];
    // When the row ends in a general integer column, that column is branched on by value and the
    // row is not split.
    if (last < d->ncols && ctypes[last] == 'I') {
        double l = branch_unscale(lp, last, d->lb[last]), u = branch_unscale(lp, last, d->ub[last]);
        // Bounds are rounded inward to integers, with a tolerance so that 2.99999999999 as an
        // upper bound counts as 3. After that, a width of at most 0.5 leaves no two values to
        // separate.
        if (u - l > kFixedWidth) {
            l = std::ceil(l - 1e-10);
            u = std::floor(u + 1e-10);
        }
        if (u - l <= 0.5) return 0;
        // The split point lies halfway between two integers inside the bounds. With bounds 0 and
        // 5, a value of 2.3 gives 2.5; a value of 5 is held to 4 and gives 4.5, so each side keeps
        // an integer.
        const double p = std::min(u - 1.0, std::max(l, std::floor(1e-10 + node_x[last]))) + 0.5;
        branch_child_set(env, down, 'D', last, -1, down_seq, p, node_objective, 0.0);
        branch_child_set(env, up, 'U', last, -1, up_seq, p, node_objective, 0.0);
        *written = 1;
        return 0;
    }

    // Fixed members are not counted, so that the halves are balanced over the columns that can
    // still move.
    std::int32_t unfixed = 0;
    for (std::int64_t k = b; k < e; ++k) {
        const std::int32_t c = rcol[k];
        if (c < d->ncols && d->ub[c] - d->lb[c] > kFixedWidth) ++unfixed;
    }
    branch_child_set(env, down, 'L', j, -1, down_seq, x, node_objective, 0.0);
    branch_child_set(env, up, 'R', j, -1, up_seq, x, node_objective, 0.0);
    // Both lists must exist before the loop below, which adds to either child's list.
    if (int rc = ensure_bounds(env, down); rc != 0) return rc;
    if (int rc = ensure_bounds(env, up); rc != 0) return rc;
    // The right child keeps the tail of the row, the left child its head.
    const std::int32_t head = (unfixed + 1) / 2;
    // Counts unfixed members only. With 7 of them head is 4: the first four get upper bound 0 in
    // the up child, the other three in the down child. As the members sum to 1, an integer
    // solution has its single 1 in one half and so satisfies one child. In chain order, the cut
    // parts only one pair of neighbours.
    std::int32_t seen = 0;
    for (std::int64_t k = b; k < e; ++k) {
        const std::int32_t c = rcol[k];
        if (c >= d->ncols || d->ub[c] - d->lb[c] <= kFixedWidth) continue;
        branch_child* target = seen++ < head ? up : down;
        if (int rc = node_bdlist_add(env, target->bounds, c, 'U', 'B', 0.0, nullptr); rc != 0) return rc;
    }
    *written = 1;
    return 0;
}

}  // namespace zelmo
