// Orbit lists of columns and rows, and the LP symmetry aggregator's entry
// to the detection: the orbits of the problem's automorphisms in the
// continuous mode (only continuous columns outside special ordered sets
// move), which the aggregation may average over.
#include "symmetry/symmetry.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {


sym_orbit_part* sym_orbit_part_new(zlmenv* env, std::int32_t n, int* status) {
    *status = 0;
    auto* p = mem_env_alloc_array<sym_orbit_part>(env, 1);
    if (p == nullptr) {
        *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    p->n = n;
    p->merges = 0;
    p->succ = mem_env_alloc_array<std::int32_t>(env, n > 0 ? n : 1);
    p->start = mem_env_alloc_array<unsigned char>(env, n > 0 ? n : 1);
    if (p->succ == nullptr || p->start == nullptr) {
        sym_orbit_part_free(env, &p);
        *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    for (std::int32_t e = 0; e < n; ++e) {
        p->succ[e] = -1;
        p->start[e] = 0;
    }
    return p;
}

void sym_orbit_part_free(zlmenv* env, sym_orbit_part** part) {
    if (part == nullptr || *part == nullptr) return;
    mem_free_env(env, &(*part)->succ);
    mem_free_env(env, &(*part)->start);
    mem_free_env(env, part);
}

void sym_orbit_part_join(sym_orbit_part* part, std::int32_t x, std::int32_t y, detclock* ticks) {
    std::int32_t* next = part->succ;
    unsigned char* head = part->start;
    if (next[x] < 0 && next[y] < 0) {
        next[x] = y;
        next[y] = x;
        head[x] = 1;
        ++part->merges;
        return;
    }
    if (next[x] < 0 || next[y] < 0) {
        // The single one goes in after the listed one.
        const std::int32_t single = next[x] < 0 ? x : y, listed = next[x] < 0 ? y : x;
        next[single] = next[listed];
        next[listed] = single;
        ++part->merges;
        return;
    }
    std::uint64_t units = 0;
    std::int32_t px = x;
    for (std::int32_t e = next[x]; e != x; e = next[e]) {
        ++units;
        if (e == y) {
            clk_charge(ticks, units);
            return;
        }
        px = e;
    }
    std::int32_t py = y;
    head[y] = 0;
    for (std::int32_t e = next[y]; e != y; e = next[e]) {
        units += 2;
        head[e] = 0;
        py = e;
    }
    next[px] = y;
    next[py] = x;
    ++part->merges;
    clk_charge(ticks, units);
}

int sym_detect_lp(zlmenv* env, zlmlp* lp, sym_orbit_part* cols, sym_orbit_part* rows, const double* lb,
                  const double* ub, std::uint64_t budget, void* /*reserved*/) {
    return sym_detect_for_lp(env, lp, cols, rows, lb, ub, budget, nullptr);
}

}  // namespace zelmo
