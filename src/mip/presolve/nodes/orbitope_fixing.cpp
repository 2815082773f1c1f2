// Orbitope fixing at a node: the blocks of an orbitope group are
// interchangeable, so blocks that no branching has told apart (equal lower
// bounds at every position) may be ordered freely; each such class keeps
// the least upper bound any of its blocks has at a position.
#include <algorithm>
#include <cmath>

#include "mip/presolve/nodes/node_reductions.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Tightens upper bounds in place, group by group, in two phases. mpre_orbitope_fixing first has
// classify split each group's blocks into classes by lower bound; lower_uppers then pulls the
// integer columns down to the least upper bound of their class. Lower bounds are only read here,
// so the classes stay valid while the second phase repeats. The groups share two scratch arrays,
// and the work counted on the way is charged in one sum at the end.
constexpr double kEqual = 1e-10;

// Each block owns a consecutive run of cols: with 3 positions, col(2, 1) reads cols[7].
struct group_view {
    std::int32_t blocks;
    std::int32_t positions;
    const std::int32_t* cols;
    std::int32_t col(std::int32_t block, std::int32_t k) const { return cols[block * positions + k]; }
};

// Classes of blocks by their lower bounds; false when every block stands
// alone (nothing to fix).
bool classify(const group_view& g, const double* lower, std::int32_t* cls, std::int32_t* order,
              std::uint64_t* work) {
    for (std::int32_t l = 0; l < g.blocks; ++l) cls[l] = 0;
    std::int32_t nclasses = 1;
    // Classes only get finer from one position to the next, so the scan can stop once there are as
    // many classes as blocks.
    for (std::int32_t k = 0; k < g.positions && nclasses < g.blocks; ++k) {
        const double first = lower[g.col(0, k)];
        bool equal = true;
        for (std::int32_t l = 1; l < g.blocks && equal; ++l) equal = std::fabs(lower[g.col(l, k)] - first) <= kEqual;
        *work += static_cast<std::uint64_t>(g.blocks);
        if (equal) continue;
        for (std::int32_t l = 0; l < g.blocks; ++l) order[l] = l;
        // Sorting by old class before lower bound keeps each class contiguous, so one walk can
        // renumber it. Lower bounds 0, 1, 0 give the order 0, 2, 1 and the classes 0, 1, 0; bounds
        // 0, 0, 1 at the next position then part blocks 0 and 2, and every block stands alone.
        std::stable_sort(order, order + g.blocks, [&](std::int32_t a, std::int32_t b) {
            if (cls[a] != cls[b]) return cls[a] < cls[b];
            const double la = lower[g.col(a, k)], lb = lower[g.col(b, k)];
            return la < lb - kEqual;
        });
        std::int32_t next = -1, prev_cls = -1;
        double prev_lb = 0;
        for (std::int32_t p = 0; p < g.blocks; ++p) {
            const std::int32_t l = order[p];
            const double lb = lower[g.col(l, k)];
            // The old class must be read before cls[l] is overwritten below, since the next step
            // compares against it.
            const std::int32_t old = cls[l];
            if (p == 0 || old != prev_cls || std::fabs(lb - prev_lb) > kEqual) ++next;
            prev_cls = old;
            prev_lb = lb;
            cls[l] = next;
        }
        nclasses = next + 1;
        *work += 4 * static_cast<std::uint64_t>(g.blocks);
    }
    return nclasses < g.blocks;
}

// Returns how many bounds it lowered. With uppers 1, 0, 1 and classes 0, 0, 1, only block 0 drops
// to 0; block 2 keeps its 1.
std::int64_t lower_uppers(const group_view& g, const char* types, const std::int32_t* cls, double* least,
                          double* upper, std::int32_t* ub_marks, std::uint64_t* work) {
    std::int64_t changes = 0;
    for (std::int32_t k = 0; k < g.positions; ++k) {
        // The type of block 0's column stands for the whole position.
        const char t = types[g.col(0, k)];
        if (t != 'B' && t != 'I') continue;
        for (std::int32_t c = 0; c < g.blocks; ++c) least[c] = 1e75;
        for (std::int32_t l = 0; l < g.blocks; ++l) least[cls[l]] = std::min(least[cls[l]], upper[g.col(l, k)]);
        for (std::int32_t l = 0; l < g.blocks; ++l) {
            const std::int32_t j = g.col(l, k);
            const double m = least[cls[l]];
            if (upper[j] > m + kEqual) {
                // Adding the tolerance before the floor keeps a bound such as 2.99999999999 at 3
                // instead of dropping it to 2.
                upper[j] = std::floor(m + kEqual);
                if (ub_marks != nullptr) ub_marks[j] = 1;
                ++changes;
            }
        }
        *work += 3 * static_cast<std::uint64_t>(g.blocks);
    }
    return changes;
}

}  // namespace

int mpre_orbitope_fixing(zlmenv* env, const orbitope_groups* groups, const char* types, const double* lower,
                         double* upper, std::int32_t* ub_marks, std::int64_t* changes) {
    *changes = 0;
    if (groups == nullptr || groups->count <= 0) return 0;
    std::int32_t most = 1;
    std::int64_t total = 0;
    for (std::int32_t g = 0; g < groups->count; ++g) {
        most = std::max(most, groups->blocks[g]);
        total += groups->blocks[g];
    }
    // cls keeps the classes of all groups end to end for the second phase; order and least are
    // scratch, sized for the largest group.
    env_array<std::int32_t> cls(env, total), order(env, most);
    env_array<double> least(env, most);
    if (cls.p == nullptr || order.p == nullptr || least.p == nullptr) return ZLMERR_NO_MEMORY;
    std::uint64_t work = 0;
    std::int64_t offset = 0;
    // Classes first, for every group: the repetition keeps them.
    for (std::int32_t g = 0; g < groups->count; ++g) {
        const group_view v{groups->blocks[g], groups->positions[g], groups->cols + groups->col_start[g]};
        // Class numbers start at 0, so -1 in a group's first entry can mark it as having nothing
        // to fix.
        if (!classify(v, lower, cls.p + offset, order.p, &work)) cls.p[offset] = -1;
        offset += groups->blocks[g];
    }
    bool again = true;
    for (int round = 0; again; ++round) {
        again = false;
        offset = 0;
        for (std::int32_t g = 0; g < groups->count; ++g) {
            const group_view v{groups->blocks[g], groups->positions[g], groups->cols + groups->col_start[g]};
            const std::int32_t* c = cls.p + offset;
            offset += groups->blocks[g];
            if (c[0] < 0 || v.blocks < 2) continue;
            // Round 0 visits all groups, later rounds only those flagged for repetition.
            if (round > 0 && (groups->repeat == nullptr || groups->repeat[g] == 0)) continue;
            const std::int64_t made = lower_uppers(v, types, c, least.p, upper, ub_marks, &work);
            *changes += made;
            if (made > 0 && groups->repeat != nullptr && groups->repeat[g] != 0) again = true;
        }
    }
    clk_charge_env(env, work);
    return 0;
}

}  // namespace zelmo
