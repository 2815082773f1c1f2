// The ordering entry: minimum degree, minimum fill, or nested dissection as
// a multisection. Nested dissection here only decides which vertices are
// separators: segments are bisected until they are small, every separator
// vertex is marked, and one minimum-fill pass orders the unmarked vertices
// first and the marked ones last. Letting the final pass order both groups
// keeps the local quality of minimum fill inside the pieces while the
// separators keep the pieces apart.
#include <algorithm>
#include <cstring>

#include "cholesky/ordering/ordering.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

// Keeps a stack of disjoint segments of perm and works on the top one until the stack is empty.
// ord_compute_ordering bisects a segment, moves its separator behind the parts and shrinks the
// entry; ord_split_components then replaces that entry with one entry per connected component. The
// two share perm, marks and scratch, and both hand marks and scratch back zeroed, which the next
// split and bisection rely on. The segments only steer the marking in sepmark, which the closing
// ord_min_priority call takes as its classes.
std::int32_t ord_split_components(zlmenv* env, std::int32_t* start, std::int32_t* size,
                                  std::int32_t slot, const std::int32_t* degree,
                                  std::int32_t* const* adjacency, std::int32_t* perm,
                                  std::int32_t* marks, std::int32_t* scratch) {
    const std::int32_t s = start[slot];
    const std::int32_t z = size[slot];
    if (z <= 0) return 0;
    std::uint64_t work = 0;
    // Marks read 0 outside the segment, 1 for a member not yet reached and 2 once queued.
    // Neighbours in a separator or another segment stay at 0, so the search never leaves the
    // segment.
    for (std::int32_t k = s; k < s + z; ++k) marks[perm[k]] = 1;
    // Breadth-first search in segment order; scratch receives the order.
    std::int32_t found = 0;
    std::int32_t count = 0;
    for (std::int32_t k = s; k < s + z; ++k) {
        const std::int32_t root = perm[k];
        if (marks[root] != 1) continue;
        const std::int32_t first = found;
        scratch[found++] = root;
        marks[root] = 2;
        // scratch is the queue itself: found grows while q chases it, and the component is
        // complete when they meet. Each vertex is queued once, so at most z slots are used.
        for (std::int32_t q = first; q < found; ++q) {
            const std::int32_t v = scratch[q];
            const std::int32_t* av = adjacency[v];
            for (std::int32_t e = 0; e < degree[v]; ++e)
                if (marks[av[e]] == 1) {
                    marks[av[e]] = 2;
                    scratch[found++] = av[e];
                }
            work += 2 * static_cast<std::uint64_t>(degree[v]) + 2;
        }
        // The first component overwrites the entry being split, which is why s and z were read
        // beforehand. With s = 10 and components of 3 and 2 vertices, the entries become (10, 3)
        // and (13, 2). Segments are disjoint and not empty, so n stack slots suffice.
        start[slot + count] = s + first;
        size[slot + count] = found - first;
        ++count;
    }
    // A connected segment keeps its present order; the search order is copied back only when it
    // has to make components contiguous.
    if (count >= 2) std::memcpy(perm + s, scratch, sizeof(std::int32_t) * static_cast<std::size_t>(z));
    for (std::int32_t k = 0; k < z; ++k) {
        marks[scratch[k]] = 0;
        scratch[k] = 0;
    }
    work += 4 * static_cast<std::uint64_t>(z);
    clk_charge(clk_current(env), work);
    return count;
}

// Methods 1 and 2 go straight to ord_min_priority with the caller's sepmark as classes; any other
// value dissects and overwrites sepmark.
int ord_compute_ordering(zlmenv* env, std::int32_t n, std::int32_t* degree,
                         std::int32_t** adjacency, const std::int32_t* weight, int method,
                         std::int32_t* sepmark, std::uint32_t seed, std::int32_t* perm,
                         std::int64_t* nnz_out, std::int64_t* flops_out, clk_timer* timer,
                         int skip_dense) {
    if (flops_out != nullptr) *flops_out = 0;
    if (nnz_out != nullptr) *nnz_out = 0;
    if (n < 0) return ZLMERR_NO_MEMORY;
    if (n == 0) return 0;
    const std::uint32_t engine = method == 1 ? kOrdMethodMinDegree : kOrdMethodMinFill;
    const bool dissect = method != 1 && method != 2;
    for (std::int32_t i = 0; i < n; ++i) perm[i] = i;
    env_array<std::int32_t> position(env, n);
    if (position.p == nullptr) return ZLMERR_NO_MEMORY;
    if (!dissect)
        return ord_min_priority(env, engine, n, degree, adjacency, sepmark, perm, position.p, nnz_out,
                                flops_out, timer, skip_dense);

    env_array<std::int32_t> marks(env, n + 1);
    env_array<std::int32_t> scratch(env, n + 1);
    env_array<std::int32_t> stack_start(env, n);
    env_array<std::int32_t> stack_size(env, n);
    env_array<std::int32_t> ones(env, weight == nullptr ? n : 0);
    if (marks.p == nullptr || scratch.p == nullptr || stack_start.p == nullptr || stack_size.p == nullptr ||
        ones.p == nullptr)
        return ZLMERR_NO_MEMORY;
    std::memset(marks.p, 0, sizeof(std::int32_t) * (static_cast<std::size_t>(n) + 1));
    std::memset(scratch.p, 0, sizeof(std::int32_t) * (static_cast<std::size_t>(n) + 1));
    if (weight == nullptr) {
        for (std::int32_t i = 0; i < n; ++i) ones[i] = 1;
        weight = ones.p;
    }
    std::memset(sepmark, 0, sizeof(std::int32_t) * static_cast<std::size_t>(n));
    clk_charge(clk_current(env), 4 * static_cast<std::uint64_t>(n));

    const int display = env != nullptr ? param_int(env, ZLM_PARAM_BARDISPLAY) : 0;
    const std::int32_t threshold = ord_nd_threshold(n);
    std::uint64_t rand_state = seed;
    // The labels borrow the position array, which ord_min_priority needs only after the last
    // bisection.
    std::int32_t* labels = position.p;
    stack_start[0] = 0;
    stack_size[0] = n;
    // The split returns a count, so top becomes the index of the last component: three components
    // give top = 2.
    std::int32_t top = ord_split_components(env, stack_start.p, stack_size.p, 0, degree, adjacency, perm,
                                            marks.p, scratch.p) -
                       1;
    while (top >= 0) {
        const std::int32_t s = stack_start[top];
        const std::int32_t z = stack_size[top];
        // A small segment is popped with its vertices unmarked. For n = 6400 the threshold is 200,
        // for n = 1000 it is 100, and a segment of exactly that size is still bisected.
        if (z < threshold) {
            --top;
            continue;
        }
        int status = ord_nd_bisect(env, z, n, degree, adjacency, weight, perm + s, labels, scratch.p, &rand_state);
        if (status != 0) return status;
        // The parts first, the separator behind them, each in its present
        // order; the separator stays outside every later segment.
        std::int32_t* copy = scratch.p;
        std::int32_t sep = 0;
        // Separator vertices are saved first because the compaction below overwrites their places.
        // Vertices 7 3 9 4 8 with labels 0 2 1 2 0 become 7 9 8 3 4, with kept = 3 and sep = 2.
        for (std::int32_t k = 0; k < z; ++k)
            if (labels[k] == 2) copy[sep++] = perm[s + k];
        std::int32_t kept = 0;
        for (std::int32_t k = 0; k < z; ++k)
            if (labels[k] != 2) perm[s + kept++] = perm[s + k];
        for (std::int32_t q = 0; q < sep; ++q) {
            perm[s + kept + q] = copy[q];
            sepmark[copy[q]] = 1;
            copy[q] = 0;
        }
        clk_charge(clk_current(env), 3 * static_cast<std::uint64_t>(z));
        // The boundary between parts 0 and 1 is not recorded: no edge joins them, so the component
        // search below separates them again.
        stack_size[top] = kept;
        if (env != nullptr) {
            status = lim_check_termination(env);
            if (status != 0) return status;
        }
        // display is 0 without an environment, so env is not dereferenced here when null.
        if (display > 0 && timer != nullptr && clk_timer_interval_due(env, timer, -1))
            clk_print_elapsed(env, env->channel[kChanResults], "Elapsed ordering time = ", timer, -1, nullptr);
        // The entry at top is replaced, hence the minus one: two components raise top by one, and
        // an empty remainder returns 0 and pops the entry.
        top += ord_split_components(env, stack_start.p, stack_size.p, top, degree, adjacency, perm, marks.p,
                                    scratch.p) -
               1;
    }
    return ord_min_priority(env, kOrdMethodMinFill, n, degree, adjacency, sepmark, perm, position.p, nnz_out,
                            flops_out, timer, skip_dense);
}

}  // namespace zelmo
