// The cutgen_row record and the helpers the row operations and the
// generators share inside the cuts folder.
#pragma once

#include <cstdint>

#include "mip/cuts/generators/cutgen.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

// Coefficients of at most this magnitude are zeros.
inline constexpr double kCutgenZero = 1e-10;
// A column whose range is at most this is fixed.
inline constexpr double kCutgenFixed = 1e-10;

// One allocation: this header, then ind, val and pos, each rounded up to 16
// bytes. pos covers all ncols + nrows columns and holds -1 for every column
// that is not an entry; pos_valid 0 means every entry of pos is -1 and the
// slots must be rebuilt before use.
struct cutgen_row {
    std::int32_t ncols;
    std::int32_t nrows;
    std::int32_t* ind;
    double* val;
    std::int32_t* pos;
    std::int32_t pos_valid;
    std::int32_t nnz;
    double rhs;
    int status;
    int origin;
};

void cutgen_row_forget_map(cutgen_row* row, detclock* ticks);
// Coefficient arithmetic on a valid map (no origin change, no ticks).
void cutgen_row_add_raw(cutgen_row* row, std::int32_t j, double value);

// Work charged on the caller's counter; a NULL counter charges nothing.
inline void cutgen_charge(detclock* ticks, std::uint64_t units) {
    if (ticks != nullptr) clk_charge(ticks, units);
}
inline detclock* cutgen_counter(detclock* ticks) { return ticks != nullptr ? ticks : clk_dummy_counter(); }

// *p (NULL or an earlier block) resized to count entries (at least one),
// contents kept. 0, or 1001 with *p unchanged.
template <typename T>
int cutgen_grow(zlmenv* env, T** p, std::int64_t count) {
    const std::uint64_t bytes = sizeof(T) * static_cast<std::uint64_t>(count > 0 ? count : 1);
    void* q = *p == nullptr ? mem_env_alloc(env, bytes) : mem_env_realloc(env, *p, bytes);
    if (q == nullptr) return 1001;
    *p = static_cast<T*>(q);
    return 0;
}

inline bool cutgen_col_fixed(const cutgen_workspace* ws, std::int32_t j) {
    return ws->ub_glob[j] - ws->lb_glob[j] <= kCutgenFixed;
}

}  // namespace zelmo

namespace zelmo {

// The common end of the rounding generators, on a cut already in column
// space (slacks allowed): slacks substituted, an empty row turned into the
// infeasibility row when its rhs is negative, the coefficient range checked
// against limit (small coefficients bounded away, or with rescale the cut
// dropped and the survivor scaled to largest 1), small ranges removed and
// the rhs rounded, then the violation test against the threshold v. The
// score is the violation (scaled with rescale); out is empty without a cut.
void cutgen_finish_cut(const cutgen_workspace* ws, cutgen_row* out, const double* x, double v, double limit,
                       bool rescale, double* score, detclock* ticks);

// Orders n (key, slot) pairs by key, equal keys in the order they came
// (stable), through caller scratch of n keys and n slots.
void cutgen_stable_by_key(std::int32_t n, double* key, std::int32_t* slot, double* key_tmp, std::int32_t* slot_tmp);

}  // namespace zelmo
