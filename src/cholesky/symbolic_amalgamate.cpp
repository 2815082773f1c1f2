// Amalgamation of supernodes and the renumbering that makes every
// supernode one block lying before its parent.
//
// A child S merged into its parent P pads S's columns with the entries of
// P's list that S lacks; the merge pays when those extra entries cost less
// than the saving of one supernode less (a fixed overhead and the t(t+1)
// of updating P from a separate S). The padding cost only grows as P takes
// more children, so a child that fails once never qualifies again.
#include <algorithm>
#include <cstring>

#include "cholesky/cholesky.hpp"
#include "cholesky/symbolic_parts.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// A merge is taken while its cost is below this.
constexpr double kMergeBelow = -0.1;
// The overhead of a supernode, in the units of the cost.
constexpr double kSupernodeOverhead = 200.0;

struct snode_rec {
    std::int32_t* list;  // columns first (width of them), then the rows below
    std::int32_t len;
    std::int32_t width;
    bool fresh;  // list made here (a merge), not the factor's own
};

double merge_cost(const snode_rec& child, std::int32_t parent_len) {
    const double w = child.width;
    const double t = child.len - child.width;
    const double u = parent_len - t;
    return 0.5 * u * w * (2.0 * t + 1.0 + u) - kSupernodeOverhead - t * (t + 1.0);
}

}  // namespace

int chol_amalgamate(zlmenv* env, cholesky_factor* f, std::int32_t m) {
    const std::int32_t n = f->n;
    if (n <= 0) return 0;
    std::int32_t* snode = f->snode;
    std::uint64_t units = 0;
    // Supernodes by their first column.
    env_array<snode_rec> rec(env, n);
    env_array<std::int32_t> sn_of(env, n);
    env_array<std::int32_t> child_head(env, n);
    env_array<std::int32_t> sibling(env, n);
    env_array<std::int32_t> cand(env, n);
    env_array<std::int32_t> state(env, n);
    env_array<std::int32_t> queue(env, n);
    env_array<std::int32_t> kids(env, n);
    env_array<std::int32_t> kid_start(env, n);
    env_array<std::int32_t> kid_count(env, n);
    if (rec.p == nullptr || sn_of.p == nullptr || child_head.p == nullptr || sibling.p == nullptr ||
        cand.p == nullptr || state.p == nullptr || queue.p == nullptr || kids.p == nullptr || kid_start.p == nullptr ||
        kid_count.p == nullptr)
        return ZLMERR_NO_MEMORY;
    std::int32_t count = 0;
    for (std::int32_t j = 0; j < n;) {
        const std::int32_t last = snode[j];
        rec[j] = {f->col_rows[j], f->col_count[j], last - j + 1, false};
        for (std::int32_t k = j; k <= last; ++k) sn_of[k] = j;
        child_head[j] = -1;
        ++count;
        j = last + 1;
    }
    units += 2 * static_cast<std::uint64_t>(n);
    // Children in increasing order: linked from the last supernode down.
    std::int32_t roots = 0;
    for (std::int32_t j = n - 1; j >= 0; --j) {
        if (sn_of[j] != j) continue;
        const snode_rec& r = rec[j];
        if (r.len > r.width) {
            const std::int32_t parent = sn_of[r.list[r.width]];
            sibling[j] = child_head[parent];
            child_head[parent] = j;
        } else {
            ++roots;
        }
    }
    std::int32_t qhead = 0, qtail = 0;
    for (std::int32_t j = 0; j < n; ++j)
        if (sn_of[j] == j && rec[j].len == rec[j].width) queue[qtail++] = j;
    auto free_fresh = [&] {
        for (std::int32_t j = 0; j < n; ++j)
            if (sn_of[j] == j && rec[j].fresh) mem_free_env(env, &rec[j].list);
    };

    // Top down from the roots: each supernode takes its cheapest children
    // while that pays, and hands the others on.
    std::int32_t kid_total = 0;
    while (qhead < qtail) {
        const std::int32_t P = queue[qhead++];
        std::int32_t nc = 0;
        for (std::int32_t s = child_head[P]; s != -1; s = sibling[s]) {
            cand[nc] = s;
            state[nc++] = 0;
        }
        for (;;) {
            std::int32_t pick = -1;
            double best = 0.0;
            for (std::int32_t q = 0; q < nc; ++q) {
                if (state[q] != 0) continue;
                const snode_rec& S = rec[cand[q]];
                const double c = merge_cost(S, rec[P].len);
                if (!(c < kMergeBelow)) {
                    state[q] = 1;
                    continue;
                }
                if (pick == -1 || c < best || (c == best && S.width > rec[cand[pick]].width)) {
                    pick = q;
                    best = c;
                }
            }
            units += static_cast<std::uint64_t>(nc) + 2;
            if (pick == -1) break;
            // S's columns go in front of P's; its own list gives way to P's.
            const std::int32_t s = cand[pick];
            state[pick] = 2;
            snode_rec& S = rec[s];
            snode_rec& R = rec[P];
            const std::int64_t len = static_cast<std::int64_t>(S.width) + R.len;
            std::int32_t* merged = mem_env_alloc_array<std::int32_t>(env, len);
            if (merged == nullptr) {
                free_fresh();
                return ZLMERR_NO_MEMORY;
            }
            std::memcpy(merged, S.list, sizeof(std::int32_t) * static_cast<std::size_t>(S.width));
            std::memcpy(merged + S.width, R.list, sizeof(std::int32_t) * static_cast<std::size_t>(R.len));
            units += static_cast<std::uint64_t>(len);
            if (R.fresh) mem_free_env(env, &R.list);
            if (S.fresh) mem_free_env(env, &S.list);
            R.list = merged;
            R.len = static_cast<std::int32_t>(len);
            R.width += S.width;
            R.fresh = true;
            sn_of[s] = -1;  // absorbed
            for (std::int32_t c = child_head[s]; c != -1; c = sibling[c]) {
                cand[nc] = c;
                state[nc++] = 0;
            }
        }
        kid_start[P] = kid_total;
        kid_count[P] = 0;
        for (std::int32_t q = 0; q < nc; ++q)
            if (state[q] != 2) {
                queue[qtail++] = cand[q];
                kids[kid_total++] = cand[q];
                ++kid_count[P];
            }
        sort_int_asc(kid_count[P], kids.p + kid_start[P], clk_current(env));
    }

    // Numbering from the last position down, depth first from the roots:
    // each supernode takes the block just below the one taken before it,
    // then its children (the highest first) take theirs below it.
    env_array<std::int32_t> newpos(env, n);
    env_array<std::int32_t> stack(env, n);
    env_array<std::int32_t> perm_new(env, n);
    env_array<std::int32_t*> rows_new(env, n);
    env_array<std::int32_t> cnt_new(env, n);
    env_array<std::int32_t> snode_new(env, n);
    if (newpos.p == nullptr || stack.p == nullptr || perm_new.p == nullptr || rows_new.p == nullptr ||
        cnt_new.p == nullptr || snode_new.p == nullptr) {
        free_fresh();
        return ZLMERR_NO_MEMORY;
    }
    std::int32_t top = 0;
    for (std::int32_t j = 0; j < n; ++j)
        if (sn_of[j] == j && rec[j].len == rec[j].width) stack[top++] = j;
    std::int32_t ptr = n;
    while (top > 0) {
        const std::int32_t X = stack[--top];
        const snode_rec& r = rec[X];
        const std::int32_t start = ptr - r.width;
        for (std::int32_t i = 0; i < r.width; ++i) newpos[r.list[i]] = start + i;
        ptr = start;
        for (std::int32_t q = 0; q < kid_count[X]; ++q) stack[top++] = kids[kid_start[X] + q];
    }
    units += 3 * static_cast<std::uint64_t>(n);

    // Rewrite the structure in the new numbering. The factor's own lists of
    // absorbed supernodes go; the others are renumbered in place.
    for (std::int32_t j = 0; j < n;) {
        const std::int32_t last = f->snode[j];
        if (sn_of[j] == -1) mem_free_env(env, &f->col_rows[j]);
        j = last + 1;
    }
    for (std::int32_t j = 0; j < n; ++j) {
        if (sn_of[j] != j) continue;
        snode_rec& r = rec[j];
        for (std::int32_t i = 0; i < r.len; ++i) r.list[i] = newpos[r.list[i]];
        // Entries below the block are ancestors and keep their relative
        // order; the check is cheap and guards the invariant.
        bool sorted = true;
        for (std::int32_t i = 1; i < r.len && sorted; ++i) sorted = r.list[i - 1] < r.list[i];
        if (!sorted) sort_int_asc(r.len, r.list, clk_current(env));
        const std::int32_t start = r.list[0];
        for (std::int32_t i = 0; i < r.width; ++i) {
            rows_new[start + i] = r.list + i;
            cnt_new[start + i] = r.len - i;
            snode_new[start + i] = start;
        }
        snode_new[start] = start + r.width - 1;
        if (r.fresh) mem_free_env(env, &f->col_rows[j]);
        units += 2 * static_cast<std::uint64_t>(r.len) + 4 * static_cast<std::uint64_t>(r.width);
    }
    for (std::int32_t k = 0; k < n; ++k) perm_new[newpos[k]] = f->perm[k];
    std::memcpy(f->perm, perm_new.p, sizeof(std::int32_t) * static_cast<std::size_t>(n));
    for (std::int32_t r = 0; r < m; ++r) f->iperm[r] = -1;
    for (std::int32_t k = 0; k < n; ++k) f->iperm[f->perm[k]] = k;
    std::memcpy(f->col_rows, rows_new.p, sizeof(std::int32_t*) * static_cast<std::size_t>(n));
    std::memcpy(f->col_count, cnt_new.p, sizeof(std::int32_t) * static_cast<std::size_t>(n));
    std::memcpy(f->snode, snode_new.p, sizeof(std::int32_t) * static_cast<std::size_t>(n));
    units += 6 * static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(m);
    (void)roots;
    (void)count;
    clk_charge(clk_current(env), units);
    return 0;
}

int chol_structure_totals(zlmenv* env, cholesky_factor* f, double* int_space) {
    const std::int32_t n = f->n;
    std::int64_t nnz = 0;
    double flops = 0.0;
    double space = 0.0;
    f->col_start[0] = 0;
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int64_t c = f->col_count[k];
        nnz += c;  // at most 2^31 columns of at most 2^31 entries each
        flops += static_cast<double>(c) * static_cast<double>(c);
        f->col_start[k + 1] = nnz;
    }
    for (std::int32_t j = 0; j < n; j = f->snode[j] + 1) space += f->col_count[j];
    clk_charge(clk_current(env), 3 * static_cast<std::uint64_t>(n));
    f->nnz = nnz;
    f->flops = flops;
    *int_space = space;
    // The figure must survive the trip through a double unchanged.
    if (static_cast<std::int64_t>(static_cast<double>(nnz)) != nnz) return ZLMERR_NO_MEMORY;
    return 0;
}

}  // namespace zelmo
