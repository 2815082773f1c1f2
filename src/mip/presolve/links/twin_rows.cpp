// Twin equality rows: two equality rows of the same length that share every
// active column but one on each side, with proportional coefficients on the
// shared ones. Adding the right multiple of one to the other cancels the
// shared columns, so one row is replaced by a row of two entries.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "mip/presolve/links/probe_links.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/presolve/rows/row_passes.hpp"
#include "presolve/presolve.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"

namespace zelmo {

namespace {

// Multipliers up to this magnitude are applied as they are; larger ones are
// inverted so that no row is ever scaled up.
constexpr double kUnitRatio = 1.0000000001;
constexpr double kRatioTol = 1e-10;
// A list entry for row r is dropped by storing -1 - r, so its sign marks it and the same
// subtraction gives the row back: row 5 becomes -6, and -1 - (-6) is 5 again. Plain negation could
// not mark row 0.
constexpr std::int32_t kDropped = -1;

// Rows j and l compared along their sorted entries: the multiplier K that
// cancels l's shared columns against j's, 0 when they are no twins.
double twin_ratio(const presolve_state* ps, std::int32_t j, std::int32_t l, std::uint64_t* units) {
    std::int64_t p = ps->row_beg[j], pe = ps->row_end[j], q = ps->row_beg[l], qe = ps->row_end[l];
    std::int32_t only_j = -1, only_l = -1;
    // K stays 0 until the first shared column sets it, so two rows without a shared active column
    // come out as no twins.
    double K = 0.0;
    auto active = [&](std::int32_t k) { return ps->col_len[k] > 0; };
    while (p < pe || q < qe) {
        *units += 2;
        if (p < pe && !active(ps->rw_col_ind[p])) {
            ++p;
            continue;
        }
        if (q < qe && !active(ps->rw_col_ind[q])) {
            ++q;
            continue;
        }
        // Inactive columns were skipped above, so -1 can only mean that a row is used up; what
        // remains of the other row then counts as unshared.
        const std::int32_t cj = p < pe ? ps->rw_col_ind[p] : -1, cl = q < qe ? ps->rw_col_ind[q] : -1;
        if (cl < 0 || (cj >= 0 && cj < cl)) {
            if (only_j >= 0) return 0.0;
            only_j = cj;
            ++p;
        } else if (cj < 0 || cl < cj) {
            if (only_l >= 0) return 0.0;
            only_l = cl;
            ++q;
        } else {
            // The first shared pair fixes K and later pairs must agree with it. With 2x + 4y + z
            // in j and x + 2y + w in l, x gives K = -0.5, and y passes since -0.5 * 4 + 2 = 0. The
            // test scales the row that the caller would scale, and its negated form also turns
            // down a NaN.
            const double aj = ps->rw_val[p], al = ps->rw_val[q];
            if (K == 0.0) {
                K = -al / aj;
            } else if (std::fabs(K) < kUnitRatio ? !(std::fabs(K * aj + al) < kRatioTol)
                                                 : !(std::fabs(al / K + aj) < kRatioTol)) {
                return 0.0;
            }
            ++p;
            ++q;
        }
    }
    // With a partition present, the two unshared columns end up together in one row, so both must
    // exist and carry the same nonnegative part number.
    if (ps->benders_part != nullptr) {
        if (only_j < 0 || only_l < 0) return 0.0;
        const std::int32_t bj = ps->benders_part[only_j], bl = ps->benders_part[only_l];
        if (bj < 0 || bl < 0 || bj != bl) return 0.0;
    }
    return std::isfinite(K) ? K : 0.0;
}

}  // namespace

// Adds x times row src to row dst and leaves src as it is. The caller must have established that
// the shared active columns cancel under x, because their entries are discarded without being
// computed. The new row is written over the start of dst, which has room as the caller pairs only
// rows longer than two.
void mpre_combine_row_pair(presolve_state* ps, std::int32_t src, std::int32_t dst, std::int32_t* work, double x,
                           detclock* ticks) {
    const std::int64_t sb = ps->row_beg[src], se = ps->row_end[src], db = ps->row_beg[dst], de = ps->row_end[dst];
    // Both rows' marks are cleared before any counting, as work may hold values from earlier use.
    // Afterwards 2 means a shared column and 1 a column of one row alone.
    for (std::int64_t p = sb; p < se; ++p) work[ps->rw_col_ind[p]] = 0;
    for (std::int64_t p = db; p < de; ++p) work[ps->rw_col_ind[p]] = 0;
    for (std::int64_t p = sb; p < se; ++p) ++work[ps->rw_col_ind[p]];
    for (std::int64_t p = db; p < de; ++p) ++work[ps->rw_col_ind[p]];
    std::int32_t a = -1, c = -1;
    double va = 0.0, vc = 0.0;
    for (std::int64_t p = sb; p < se; ++p) {
        const std::int32_t k = ps->rw_col_ind[p];
        if (ps->col_len[k] > 0 && work[k] == 1) a = k, va = x * ps->rw_val[p];
    }
    for (std::int64_t p = db; p < de; ++p) {
        const std::int32_t k = ps->rw_col_ind[p];
        if (ps->col_len[k] <= 0) continue;
        if (work[k] == 1) c = k, vc = ps->rw_val[p];
        // All active entries of dst leave the column counts here, and the survivors are counted
        // again when written below. A shared column thus loses one, dst's own column ends
        // unchanged, and src's own column gains one.
        --ps->col_len[k];
    }
    // For 2x + 4y + z = 10 as src, x + 2y + w = 7 as dst and a multiplier of -0.5, dst becomes
    // -0.5z + w = 2.
    ps->rhs[dst] += x * ps->rhs[src];
    // The columns each row holds alone are all that is left; the shared
    // ones cancel.
    std::int64_t q = db;
    // Entries must stay in ascending column order, which the merge in twin_ratio relies on.
    if (a >= 0 && c >= 0 && c < a) {
        std::swap(a, c);
        std::swap(va, vc);
    }
    for (const auto& [k, v] : {std::pair{a, va}, std::pair{c, vc}}) {
        if (k < 0) continue;
        ps->rw_col_ind[q] = k;
        ps->rw_val[q] = v;
        ++q;
        ++ps->col_len[k];
    }
    ps->row_end[dst] = q;
    clk_charge(ticks, 4 * static_cast<std::uint64_t>(se - sb + de - db));
    // Runs last because it works from the new entries, row end and right-hand side.
    mpre_refresh_row(ps, dst, ticks);
}

// Finds the twins among equality rows and rewrites one row of each pair. As the other row stays,
// the step can be undone by adding the opposite multiple, so the solutions are unchanged. A
// negative switch limits the pass to rows with exactly one column found in no other row. Returns 0
// whether or not rows merged, or the memory error.
int mpre_combine_twin_rows(zlmenv* env, presolve_state* ps) {
    const bool restricted = ps->sw_1094 < 0;
    if (restricted && ps->ind_info == nullptr) return 0;
    const std::int32_t m = ps->orig_rows, n = ps->orig_cols;
    std::int32_t longest = 0;
    for (std::int32_t r = 0; r < m; ++r)
        if (ps->sense[r] == 'E') longest = std::max(longest, ps->row_len[r]);
    // Candidates have at least three entries, so shorter rows leave nothing to do.
    if (longest < 3) return 0;
    env_array<std::int32_t> list(env, m), work(env, n), group(env, static_cast<std::int64_t>(longest) + 2);
    env_array<double> key(env, m);
    if (list.p == nullptr || work.p == nullptr || group.p == nullptr || key.p == nullptr) return ZLMERR_NO_MEMORY;
    detclock* ticks = pre_counter(env);
    std::fill_n(work.p, std::max(n, 1), 0);
    std::fill_n(group.p, longest + 2, 0);
    std::uint64_t units = 0;
    auto candidate = [&](std::int32_t r) {
        if (ps->sense[r] != 'E' || ps->row_len[r] <= 2 || ps->row_len[r] >= n) return false;
        if (!restricted) return true;
        std::int32_t singles = 0;
        for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p) singles += ps->col_len[ps->rw_col_ind[p]] == 1;
        units += 2 * static_cast<std::uint64_t>(ps->row_end[r] - ps->row_beg[r]);
        return singles == 1;
    };
    // Candidates grouped by length (a counting sort), lengths held by one
    // row only dropped.
    std::int32_t count = 0;
    for (std::int32_t r = 0; r < m; ++r) {
        units += 3;
        if (!candidate(r)) continue;
        key[r] = ps->row_len[r];
        // Counted one slot up, so that the prefix sums turn group[c] into the start and group[c +
        // 1] into the end of length c. Lengths 3, 3, 5 give group[4] = 2 and group[6] = 1; the
        // latter is zeroed, and length 3 gets slots 0 and 1.
        ++group[ps->row_len[r] + 1];
        list[count++] = r;
    }
    for (std::int32_t c = 0; c <= longest; ++c)
        if (group[c + 1] < 2) group[c + 1] = 0;
    for (std::int32_t c = 1; c <= longest + 1; ++c) group[c] += group[c - 1];
    const std::int32_t total = group[longest + 1];
    {
        env_array<std::int32_t> sorted(env, std::max(total, 1));
        if (sorted.p == nullptr) return ZLMERR_NO_MEMORY;
        env_array<std::int32_t> at(env, static_cast<std::int64_t>(longest) + 2);
        if (at.p == nullptr) return ZLMERR_NO_MEMORY;
        // The write positions advance in a copy, since group is still needed as range limits for
        // the sort by key.
        std::copy_n(group.p, longest + 2, at.p);
        for (std::int32_t k = 0; k < count; ++k) {
            const std::int32_t r = list[k], c = ps->row_len[r];
            if (group[c + 1] - group[c] >= 2) sorted[at[c]++] = r;
        }
        std::copy_n(sorted.p, total, list.p);
    }
    count = total;
    if (restricted) {
        // A hash of the shared columns: rows of one run most likely hold the
        // same columns besides their singletons.
        for (std::int32_t k = 0; k < count; ++k) {
            const std::int32_t r = list[k];
            for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p) {
                const std::int32_t c = ps->rw_col_ind[p];
                // Entries are added in the same column order for each row, so equal shared sets
                // give bit-equal sums and the exact comparison of keys below is sound. Different
                // sets may collide, which twin_ratio sorts out.
                if (ps->col_len[c] > 1) key[r] += c + 1.0 / (c + 1.0);
            }
            units += 2 * static_cast<std::uint64_t>(ps->row_end[r] - ps->row_beg[r]);
        }
        for (std::int32_t c = 0; c <= longest; ++c) {
            const std::int32_t b = group[c], e = group[c + 1];
            // Brings equal keys next to each other, as a run is extended over neighbours only.
            if (e - b >= 2) sort_index_by_key<false>(e - b, key.p, list.p + b, ticks);
        }
    }
    std::int64_t merges = 0;
    for (std::int32_t b = 0; b < count;) {
        std::int32_t e = b + 1;
        const std::int32_t r0 = list[b];
        while (e < count && ps->row_len[list[e]] == ps->row_len[r0] && (!restricted || key[list[e]] == key[r0])) ++e;
        if (!restricted) {
            // A row holding two columns that no other row of the run holds
            // has no twin in it.
            for (std::int32_t k = b; k < e; ++k)
                for (std::int64_t p = ps->row_beg[list[k]]; p < ps->row_end[list[k]]; ++p) ++work[ps->rw_col_ind[p]];
            for (std::int32_t k = b; k < e; ++k) {
                std::int32_t alone = 0;
                for (std::int64_t p = ps->row_beg[list[k]]; p < ps->row_end[list[k]]; ++p) {
                    const std::int32_t c = ps->rw_col_ind[p];
                    alone += ps->col_len[c] > 0 && work[c] == 1;
                }
                if (alone > 1) list[k] = kDropped - list[k];
            }
            for (std::int32_t k = b; k < e; ++k) {
                // Dropped rows are decoded too, because their columns were also counted and must
                // be cleared.
                const std::int32_t r = list[k] >= 0 ? list[k] : kDropped - list[k];
                for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p) work[ps->rw_col_ind[p]] = 0;
                units += 4 * static_cast<std::uint64_t>(ps->row_end[r] - ps->row_beg[r]);
            }
        }
        units += static_cast<std::uint64_t>(e - b) * static_cast<std::uint64_t>(e - b + 1);
        for (std::int32_t s = b; s < e; ++s) {
            for (std::int32_t t = s + 1; t < e && list[s] >= 0; ++t) {
                if (list[t] < 0) continue;
                const std::int32_t j = list[s], l = list[t];
                const double K = twin_ratio(ps, j, l, &units);
                if (K == 0.0) continue;
                // The multiplier applied stays at about 1 or below in magnitude: K = -0.5 rewrites
                // l with -0.5, while K = -2 rewrites j with -0.5. The rewritten row leaves the
                // list, and the one kept can still serve further twins of the run.
                if (std::fabs(K) < kUnitRatio) {
                    mpre_combine_row_pair(ps, j, l, work.p, K, ticks);
                    list[t] = kDropped - l;
                } else {
                    mpre_combine_row_pair(ps, l, j, work.p, 1.0 / K, ticks);
                    list[s] = kDropped - j;
                }
                ++merges;
            }
        }
        b = e;
    }
    clk_charge(ticks, units);
    if (merges > 0) {
        // The merges changed the row copy only, so the column copy is rebuilt first and the column
        // counts are then read from it.
        mpre_column_copy_rebuild(ps, ticks);
        for (std::int32_t j = 0; j < n; ++j)
            ps->col_cnt[j] = static_cast<std::int32_t>(ps->col_end[j] - ps->col_beg[j]);
        // The merges are reported to the caller through this counter, not through the return
        // value.
        ps->coefs_changed += merges;
        clk_charge(ticks, 6 * static_cast<std::uint64_t>(ps->col_beg[n]));
    }
    return 0;
}

}  // namespace zelmo
