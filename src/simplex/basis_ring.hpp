// The bases a simplex run factored last, each kept as a hash of its set of
// basic columns, so that a run can tell that it goes round a cycle: the
// same basis factored afresh gives the same values, so the same choices
// again, whatever the ties its perturbation was meant to move.
#pragma once

#include <algorithm>
#include <cstdint>

namespace zelmo {

// Factorizations in a row, each of a basis one of the last few had, that
// make a cycle.
inline constexpr std::int32_t kSpxCycleFactors = 500;

struct spx_basis_ring {
    static constexpr int kSize = 64;
    std::uint64_t seen[kSize] = {};
    int filled = 0, next = 0;
    std::int64_t factors = -1, iterations = -1;
    std::int32_t returns = 0;

    // A column index spread over 64 bits, so that a sum over a set of them
    // tells sets apart.
    static std::uint64_t mix(std::int32_t j) {
        std::uint64_t z = static_cast<std::uint64_t>(static_cast<std::uint32_t>(j)) + 0x9e3779b97f4a7c15ULL;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

    // Read once per factorization that follows a pivot (factor_count and
    // iterations the run's counts, head its basis): true once
    // kSpxCycleFactors such bases in a row were each one the ring held.
    bool cycles(std::int64_t factor_count, std::int64_t iteration_count, const std::int32_t* head, std::int32_t m) {
        if (factor_count == factors) return false;
        factors = factor_count;
        if (iteration_count == iterations) return false;
        iterations = iteration_count;
        std::uint64_t h = 0;
        for (std::int32_t i = 0; i < m; ++i) h += mix(head[i]);
        bool held = false;
        for (int k = 0; k < filled && !held; ++k) held = seen[k] == h;
        returns = held ? returns + 1 : 0;
        seen[next] = h;
        next = (next + 1) % kSize;
        filled = std::min(filled + 1, kSize);
        return returns >= kSpxCycleFactors;
    }

    // Forget the bases: after a change of costs or bounds the same basis
    // gives other values.
    void clear() { filled = next = 0, returns = 0; }
};

// The bases a run's factor repaired a singular basis into, kept as the
// ring's hashes are. A run whose repair leaves a basis an earlier repair
// left goes round a cycle through a basis the factor cannot hold, each
// round spending one of the repairs the singularity limit allows: the
// basis before the step that turned singular was there to end on.
struct spx_repaired_bases {
    static constexpr int kSize = 16;
    std::uint64_t seen[kSize] = {};
    int filled = 0, next = 0;
    std::int32_t repairs = 0;

    // Read once per pass with the run's count of repairs (the count at the
    // run's start first): true when the count moved since the last read
    // and the basis now is one an earlier repair of the run left. Passes
    // without a repair cost one comparison.
    bool returns_to(std::int32_t repair_count, const std::int32_t* head, std::int32_t m) {
        if (repair_count == repairs) return false;
        repairs = repair_count;
        std::uint64_t h = 0;
        for (std::int32_t i = 0; i < m; ++i) h += spx_basis_ring::mix(head[i]);
        bool held = false;
        for (int k = 0; k < filled && !held; ++k) held = seen[k] == h;
        seen[next] = h;
        next = (next + 1) % kSize;
        filled = std::min(filled + 1, kSize);
        return held;
    }
};

}  // namespace zelmo
