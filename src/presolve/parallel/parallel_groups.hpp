// The groups of nearly parallel integer columns the column search collects
// from the multipliers its handler proposes: each member's column is about
// its multiplier times a column common to the group.
#pragma once

#include <cstdint>

#include "presolve/parallel/parallel_passes.hpp"
#include "problem/block_alloc.hpp"

namespace zelmo {

struct parallel_groups {
    mem_allocator* a = nullptr;
    std::int32_t cap = 0;
    std::int32_t count = 0;        // closed groups
    std::int32_t used = 0;         // members of closed groups
    std::int32_t open_used = 0;    // members of the open group
    std::int32_t* group_start = nullptr;  // count + 1 entries
    std::int32_t* member = nullptr;
    double* mult = nullptr;

    parallel_groups() = default;
    parallel_groups(const parallel_groups&) = delete;
    parallel_groups& operator=(const parallel_groups&) = delete;
    ~parallel_groups() {
        if (a == nullptr) return;
        mem_free(a, group_start);
        mem_free(a, member);
        mem_free(a, mult);
    }

    int init(mem_allocator* al, std::int32_t n) {
        a = al;
        cap = n;
        group_start = blk_calloc<std::int32_t>(a, static_cast<std::int64_t>(n) + 1);
        member = blk_alloc<std::int32_t>(a, n);
        mult = blk_alloc<double>(a, n);
        return group_start == nullptr || member == nullptr || mult == nullptr ? ZLMERR_NO_MEMORY : 0;
    }

    // A member list can never exceed the vector count: each vector of a run
    // joins at most one open group at a time, and closed groups of one
    // member give their slot back.
    void open(std::int32_t v, double m) {
        open_used = 0;
        join(v, m);
    }
    void join(std::int32_t v, double m) {
        if (used + open_used >= cap) return;
        member[used + open_used] = v;
        mult[used + open_used] = m;
        ++open_used;
    }
    void close() {
        if (open_used >= 2) {
            used += open_used;
            ++count;
            group_start[count] = used;
        }
        open_used = 0;
    }
    void add_pair(std::int32_t u, double mu, std::int32_t v, double mv) {
        open(u, mu);
        join(v, mv);
        close();
    }
};

// The closing step of a column search that collected groups: new integer
// columns for the groups, defined by new equality rows, and (by level) the
// rows rewritten to use them.
int pre_aggregate_int_groups(parallel_ctx* ctx, parallel_groups* groups, std::int32_t level);

}  // namespace zelmo
