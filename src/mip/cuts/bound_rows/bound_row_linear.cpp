// The proofs of pruned nodes kept as linear rows and propagated over a
// node's bounds. A clause keeps only which bounds made the proof fail;
// over general integers (module counts, batch sizes) it names a bound of
// each column with a value just past the node's, so other nodes seldom make
// it unit. The row itself gives every node a bound on each of its columns:
// max activity over the box less a column's own best term leaves what that
// column must make up.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/cuts/bound_rows/bound_row_store.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Every node scans every row, so the rows kept bound that scan: long
// proofs seldom tighten anything, and past 100000 entries the scan costs
// more than the subtrees it prunes save (misc07's dense proofs).
constexpr std::int32_t kMaxLength = 300, kMaxRows = 2000;
constexpr std::int64_t kMaxEntries = 100000;
constexpr int kPasses = 5;
constexpr double kInf = 1e20, kTiny = 1e-9, kFeas = 1e-6, kIntTol = 1e-6, kContinuousGain = 1e-3;

// Drops the older half of the rows.
void drop_older_half(bound_row_store* s) {
    const std::int32_t drop = s->lin_rows / 2;
    const std::int64_t from = s->lin_begin[drop], end = s->lin_begin[s->lin_rows];
    const auto moved = static_cast<std::uint64_t>(end - from);
    std::memmove(s->lin_cols, s->lin_cols + from, moved * sizeof(std::int32_t));
    std::memmove(s->lin_coefs, s->lin_coefs + from, moved * sizeof(double));
    std::memmove(s->lin_errors, s->lin_errors + from, moved * sizeof(double));
    const std::int32_t kept = s->lin_rows - drop;
    for (std::int32_t r = 0; r < kept; ++r) s->lin_rhs[r] = s->lin_rhs[r + drop];
    for (std::int32_t r = 0; r <= kept; ++r) s->lin_begin[r] = s->lin_begin[r + drop] - from;
    s->lin_rows = kept;
}

}  // namespace

int brow_store_add_linear(zlmenv* env, bound_row_store* s, const brow_proof* proof) {
    const std::int32_t k = proof->count;
    if (k <= 0 || k > kMaxLength) return 0;
    if (s->lin_begin == nullptr) {
        if (!brow_resize(env, &s->lin_begin, kMaxRows + 1) || !brow_resize(env, &s->lin_rhs, kMaxRows))
            return ZLMERR_NO_MEMORY;
        s->lin_row_capacity = kMaxRows;
        s->lin_begin[0] = 0;
    }
    if (s->lin_rows >= kMaxRows || s->lin_begin[s->lin_rows] + k > kMaxEntries) drop_older_half(s);
    const std::int64_t at = s->lin_begin[s->lin_rows], need = at + k;
    if (need > s->lin_entry_capacity) {
        const std::int64_t next = std::min(kMaxEntries, std::max(need, 2 * s->lin_entry_capacity + 256));
        if (!brow_resize(env, &s->lin_cols, next) || !brow_resize(env, &s->lin_coefs, next) ||
            !brow_resize(env, &s->lin_errors, next))
            return ZLMERR_NO_MEMORY;
        s->lin_entry_capacity = next;
    }
    for (std::int32_t i = 0; i < k; ++i) {
        s->lin_cols[at + i] = proof->columns[i];
        s->lin_coefs[at + i] = proof->coefs[i];
        s->lin_errors[at + i] = proof->errors != nullptr ? proof->errors[i] : 1e-10;
    }
    s->lin_rhs[s->lin_rows] = proof->rhs;
    s->lin_begin[++s->lin_rows] = need;
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(k) + 2);
    return 0;
}

int brow_propagate_linear(const bound_row_store* s, const char* ctype, double* lb, double* ub, detclock* ticks) {
    std::uint64_t units = 0;
    int infeasible = 0;
    for (int pass = 0; pass < kPasses && infeasible == 0; ++pass) {
        bool changed = false;
        for (std::int32_t r = 0; r < s->lin_rows && infeasible == 0; ++r) {
            const std::int64_t b = s->lin_begin[r], e = s->lin_begin[r + 1];
            units += 2 * static_cast<std::uint64_t>(e - b);
            // Max activity over the box, and the rows' rounding errors at
            // the box's magnitudes taken off the right-hand side.
            double top = 0, slack = 0;
            bool open = false;
            for (std::int64_t p = b; p < e && !open; ++p) {
                const std::int32_t j = s->lin_cols[p];
                const double d = s->lin_coefs[p];
                const double x = d > 0 ? ub[j] : lb[j];
                // A semi-continuous domain is not its box: zero may lie
                // below the lower bound, so the box's activity says nothing.
                if (std::fabs(x) >= kInf || (ctype != nullptr && (ctype[j] == 'S' || ctype[j] == 'N'))) open = true;
                top += d * x;
                slack += s->lin_errors[p] * std::max(std::fabs(lb[j]), std::fabs(ub[j]));
            }
            if (open) continue;
            const double need = s->lin_rhs[r] - slack - kTiny * (1 + std::fabs(s->lin_rhs[r]));
            if (top < need - kFeas) {
                infeasible = 1;
                break;
            }
            // A tightening moves the bound a term does not use for the max
            // activity, so top holds for the rest of the row.
            for (std::int64_t p = b; p < e; ++p) {
                const std::int32_t j = s->lin_cols[p];
                const double d = s->lin_coefs[p];
                if (std::fabs(d) < kTiny) continue;
                const bool integral = ctype != nullptr && ctype[j] != 'C';
                const double gain = integral ? kFeas : kFeas + kContinuousGain * (ub[j] - lb[j]);
                if (d > 0) {
                    double low = (need - (top - d * ub[j])) / d;
                    if (integral) low = std::ceil(low - kIntTol);
                    if (low > lb[j] + gain) {
                        if (low > ub[j] + kFeas) {
                            infeasible = 1;
                            break;
                        }
                        lb[j] = std::min(low, ub[j]);
                        changed = true;
                        units += 4;
                    }
                } else {
                    double high = (need - (top - d * lb[j])) / d;
                    if (integral) high = std::floor(high + kIntTol);
                    if (high < ub[j] - gain) {
                        if (high < lb[j] - kFeas) {
                            infeasible = 1;
                            break;
                        }
                        ub[j] = std::max(high, lb[j]);
                        changed = true;
                        units += 4;
                    }
                }
            }
        }
        if (!changed) break;
    }
    brow_charge(ticks, units);
    return infeasible;
}

}  // namespace zelmo
