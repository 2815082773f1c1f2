// The probing pass of the MIP presolve: both values of the free binaries,
// one after the other within a work budget that grows with the matrix and
// with the pass's own success, then the combination of the two probes and,
// at the end, the substitution of the links found.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "mip/core_presolve.hpp"
#include "mip/presolve/columns/column_passes.hpp"
#include "mip/presolve/links/probe_links.hpp"
#include "mip/presolve/rows/row_passes.hpp"
#include "mip/probing/probing.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"

namespace zelmo {

namespace {

// Probes free binaries at 0 and at 1, combines what the two probes learned and finally hands the
// links found to the substitution. Candidates come from the presolve queues or, failing that, from
// all columns; the rows they touch are marked and put in an order that suits the probes, and the
// pass gives up early when those rows can teach nothing new. Each candidate goes through reset,
// zero-probe, one-probe and combination, in that order, sharing the four undo logs and the row
// marks. A budget, recomputed from the progress counters after each candidate, ends the loop,
// after which the rows are sorted back by column before anything else reads them.
constexpr std::int32_t kRowLimit = 500;
constexpr double kMultiplierCap = 10.0;

// The four logs of one candidate: [0] zero-probe, [1] one-probe.
struct probe_logs {
    zlmenv* env;
    probe_undo_log lb[2]{};
    probe_undo_log ub[2]{};
    // All four logs are initialised before create can fail, so the destructor can free them
    // whichever of them were really created.
    explicit probe_logs(zlmenv* e) : env(e) {
        for (int v = 0; v < 2; ++v) {
            probe_undo_init(&lb[v]);
            probe_undo_init(&ub[v]);
        }
    }
    ~probe_logs() {
        for (int v = 0; v < 2; ++v) {
            probe_undo_free(env, &lb[v]);
            probe_undo_free(env, &ub[v]);
        }
    }
    int create(presolve_state* ps, std::int32_t n) {
        for (int v = 0; v < 2; ++v) {
            // The logs receive the address of the state's bound pointer, not the array itself.
            if (probe_undo_create(env, &lb[v], n, &ps->lb) != 0 || probe_undo_create(env, &ub[v], n, &ps->ub) != 0)
                return ZLMERR_NO_MEMORY;
        }
        return 0;
    }
    void reset() {
        for (int v = 0; v < 2; ++v) {
            probe_undo_reset(&lb[v]);
            probe_undo_reset(&ub[v]);
        }
    }
};

// Asked again for each candidate just before its probes, since earlier probes may have fixed or
// removed the column.
bool free_binary(const presolve_state* ps, std::int32_t j) {
    return ps->ctype != nullptr && ps->ctype[j] == 'B' && ps->col_len[j] > 0 && ps->lb[j] < ps->int_tol &&
           ps->ub[j] > 1 - ps->int_tol;
}

// The candidates in the order they are probed; false for every column in
// index order.
bool collect_candidates(const presolve_state* ps, int restrict_to_queue, std::int32_t* list, std::int32_t* count,
                        std::uint8_t* seen, detclock* ticks) {
    const std::int32_t n = ps->orig_cols, m = ps->orig_rows;
    // Without queues nothing is written to list or count, and the caller falls back to plain
    // column indices.
    if (ps->queue_mode == 0) return false;
    const std::int32_t* cols = nullptr;
    const std::int32_t* rows = nullptr;
    std::int32_t ncols = n, nrows = m;
    mpre_queued_list(ps, false, &cols, &ncols);
    mpre_queued_list(ps, true, &rows, &nrows);
    std::uint64_t units = 0;
    std::int32_t c = 0;
    // The short list pays off only while the queues are small: with n = 1000 and m = 500, fewer
    // than 100 columns and at most 100 rows. A missing row list counts as all m rows and so
    // normally fails this test.
    if (restrict_to_queue != 0 && cols != nullptr && ncols < n / 10 && (rows != nullptr ? nrows : m) <= m / 5) {
        for (std::int32_t k = 0; k < ncols; ++k) {
            const std::int32_t j = cols[k];
            // seen keeps a column that is queued itself and also lies in queued rows from being
            // listed twice. Column types are not checked here; the caller skips whatever is not a
            // free binary.
            if (ps->col_len[j] > 0 && seen[j] == 0) seen[j] = 1, list[c++] = j;
        }
        for (std::int32_t k = 0; rows != nullptr && k < nrows; ++k) {
            const std::int32_t r = rows[k];
            if (ps->row_len[r] <= 0) continue;
            for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p) {
                const std::int32_t j = ps->rw_col_ind[p];
                if (ps->col_len[j] > 0 && seen[j] == 0) seen[j] = 1, list[c++] = j;
            }
            units += static_cast<std::uint64_t>(ps->row_end[r] - ps->row_beg[r]);
        }
        // Only the listed columns were flagged, so clearing those returns seen to all zeros.
        for (std::int32_t k = 0; k < c; ++k) seen[list[k]] = 0;
    } else {
        // Every column, the most often queued ones first.
        const std::uint8_t* mark = ps->queue_mode == 1 ? ps->col_round_mark : ps->col_pend_mark;
        // Three passes keep index order within each group: marks of 2 or more, then 1, then 0.
        // With no mark array everything falls into group 0.
        for (int group = 2; group >= 0; --group)
            for (std::int32_t j = 0; j < n; ++j) {
                const int g = mark == nullptr ? 0 : std::min<int>(mark[j], 2);
                if (g == group) list[c++] = j;
            }
        units += 3 * static_cast<std::uint64_t>(n);
    }
    clk_charge(ticks, units + static_cast<std::uint64_t>(c));
    *count = c;
    return true;
}

// A packing or partitioning row over binaries with one coefficient: a
// probe learns only what the clique says.
bool clique_row(const presolve_state* ps, std::int32_t r) {
    double v = -1;
    std::int32_t pos = 0, neg = 0;
    for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p) {
        const std::int32_t k = ps->rw_col_ind[p];
        if (ps->col_len[k] <= 0) continue;
        const double a = ps->rw_val[p];
        if (ps->ctype[k] != 'B') return false;
        // The first active entry sets the common magnitude v; -1 means that none has been met,
        // which also makes a row without active entries return false.
        if (v < 0) v = std::fabs(a);
        else if (std::fabs(std::fabs(a) - v) > 1e-10) return false;
        if (a > 0) ++pos;
        else ++neg;
    }
    if (v <= 0) return false;
    const char s = ps->sense[r];
    const double q = ps->rhs[r] / v;
    // Entries of one sign are complemented to reach "at most one". For 2x - 2y <= 0, q = 0 and neg
    // = 1, so neg - 1 + q = 0: the row says x + (1 - y) <= 1. For x + y + z >= 2, pos - 1 - q = 3
    // - 1 - 2 = 0: at most one of the three is 0. An equation may match either way.
    return (s != 'G' && std::fabs(neg - 1 + q) < 1e-10) || (s != 'L' && std::fabs(pos - 1 - q) < 1e-10);
}

// Row r compacted and ordered by decreasing |(ub - lb) a|.
void order_row(presolve_state* ps, std::int32_t r, double* key, detclock* ticks) {
    // Compaction comes first, because the start and length read next must describe the entries
    // that are to be sorted.
    mpre_compact_row(ps, r, ticks);
    const std::int64_t b = ps->row_beg[r];
    const std::int32_t len = ps->row_len[r];
    double lo = kPreInf, hi = 0;
    for (std::int32_t t = 0; t < len; ++t) {
        const std::int32_t k = ps->rw_col_ind[b + t];
        // Keys are negated so that an ascending sort puts the largest possible activity change
        // first: coefficient 2 on a binary gives -2, coefficient 1 on a column of range 10 gives
        // -10 and goes ahead.
        key[t] = -std::fabs((ps->ub[k] - ps->lb[k]) * ps->rw_val[b + t]);
        lo = std::min(lo, -key[t]);
        hi = std::max(hi, -key[t]);
    }
    // When all keys are practically equal the order would carry no information, so the sort is
    // saved. Indices and values move together with the keys.
    if (hi - lo > 1e-10) sort_keys<false>(len, ticks, key, ps->rw_col_ind + b, ps->rw_val + b);
    clk_charge(ticks, 4 * static_cast<std::uint64_t>(len) + 5);
}

// A two-entry equation already gives one column as an affine function of the other, so the caller
// does not spend probes on such a binary.
bool in_equality_pair(const presolve_state* ps, std::int32_t j) {
    for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j]; ++p) {
        const std::int32_t r = ps->row_ind[p];
        if (ps->row_len[r] == 2 && ps->sense[r] == 'E') return true;
    }
    return false;
}

// Running totals, meaningful only as differences from the snapshot taken before the first probe.
struct progress {
    std::int64_t rows, cols, bounds, coefs, links;
};

progress snapshot(const presolve_state* ps) {
    return {ps->rows_removed, ps->cols_removed, ps->bound_changes, ps->coefs_changed, impl_link_count(ps->link_forest)};
}

}  // namespace

// Returns 0 without touching *effort when there is nothing worth probing. After a completed loop
// *effort grows by at most 1, the share of the base budget that was used.
int mpre_probe_binaries(zlmenv* env, zlmlp* lp, int restrict_to_queue, double* effort) {
    presolve_state* ps = lp->presolve;
    if (ps->ctype == nullptr || ps->row_int_cnt == nullptr) return 0;
    // Replaces any forest the state already holds with an empty one, so only links found in this
    // pass reach the substitution.
    if (int rc = mpre_ensure_link_forest(env, ps, nullptr); rc != 0) return rc;
    const std::int32_t n = ps->orig_cols, m = ps->orig_rows;
    detclock* ticks = pre_counter(env);
    env_array<std::int32_t> row_marks(env, m), list(env, std::max(n, m)), map(env, std::max(n, m));
    env_array<std::uint8_t> seen(env, n);
    env_array<double> key(env, n);
    if (row_marks.p == nullptr || list.p == nullptr || map.p == nullptr || seen.p == nullptr || key.p == nullptr)
        return ZLMERR_NO_MEMORY;
    std::fill_n(row_marks.p, std::max(m, 1), 0);
    std::fill_n(seen.p, std::max(n, 1), 0);
    std::fill_n(map.p, std::max({n, m, 1}), -1);
    std::int32_t count = 0;
    const bool listed = collect_candidates(ps, restrict_to_queue, list.p, &count, seen.p, ticks);
    if (!listed) count = n;
    auto candidate = [&](std::int32_t k) { return listed ? list[k] : k; };

    // The rows the probes read, ordered for the early stops.
    std::int32_t marked = 0;
    std::uint64_t units = 0;
    // With a candidate list only rows holding a listed binary are marked; otherwise each active
    // row with an integer column is.
    if (listed) {
        for (std::int32_t k = 0; k < count; ++k) {
            const std::int32_t j = list[k];
            if (ps->col_len[j] <= 0 || ps->ctype[j] != 'B') continue;
            for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j]; ++p) {
                const std::int32_t r = ps->row_ind[p];
                if (ps->row_len[r] > 0 && row_marks[r] == 0) row_marks[r] = 1, ++marked;
            }
            units += static_cast<std::uint64_t>(ps->col_end[j] - ps->col_beg[j]);
        }
    } else {
        for (std::int32_t r = 0; r < m; ++r)
            if (ps->row_len[r] > 0 && ps->row_int_cnt[r] > 0) row_marks[r] = 1, ++marked;
        units += static_cast<std::uint64_t>(m);
    }
    clk_charge(ticks, units);
    if (marked <= 1) return 0;
    // A single row of another kind is enough to go on. Both early exits come before the rows are
    // reordered, so they have nothing to restore.
    bool all_cliques = true;
    for (std::int32_t r = 0; r < m && all_cliques; ++r)
        if (row_marks[r] != 0 && !clique_row(ps, r)) all_cliques = false;
    if (all_cliques) return 0;
    for (std::int32_t r = 0; r < m; ++r)
        if (row_marks[r] != 0) order_row(ps, r, key.p, ticks);

    probe_logs logs(env);
    if (logs.create(ps, n) != 0) return ZLMERR_NO_MEMORY;
    std::int64_t nonzeros = 0;
    for (std::int32_t r = 0; r < m; ++r) nonzeros += ps->row_len[r];
    // Row lengths adding up to 10,000 give a base of 600,000 units.
    const double base = 50.0 * static_cast<double>(nonzeros) + 100000.0;
    double multiplier = 1.0, work = 0.0;
    std::int64_t probes = 0;
    const progress start = snapshot(ps);
    int rc = 0;
    for (std::int32_t k = 0; k < count && work < base * multiplier && rc == 0; ++k) {
        const std::int32_t j = candidate(k);
        clk_charge(ticks, 7);
        if (!free_binary(ps, j)) continue;
        clk_charge(ticks, 3 * static_cast<std::uint64_t>(ps->col_end[j] - ps->col_beg[j]));
        if (in_equality_pair(ps, j)) continue;
        ++probes;
        logs.reset();
        if (ps->col_len[j] > 0)
            rc = mpre_probe_once(env, ps, j, 0, &logs.lb[0], &logs.ub[0], row_marks.p, kRowLimit, &work);
        // The zero-probe may already have removed j, so the column is tested again before the
        // one-probe and before the combination, which needs the results of both.
        if (rc == 0 && ps->col_len[j] > 0)
            rc = mpre_probe_once(env, ps, j, 1, &logs.lb[1], &logs.ub[1], row_marks.p, kRowLimit, &work);
        if (rc == 0 && ps->col_len[j] > 0) rc = mpre_probe_combine(env, ps, j, logs.lb, logs.ub, row_marks.p, map.p, &work);
        const progress now = snapshot(ps);
        // Weights rank the outcomes: a removed column counts 40, a link or a removed row 20, a
        // bound change 10 and a changed coefficient 1.
        const double gain = 20.0 * static_cast<double>(now.links - start.links + now.rows - start.rows) +
                            40.0 * static_cast<double>(now.cols - start.cols) +
                            10.0 * static_cast<double>(now.bounds - start.bounds) +
                            static_cast<double>(now.coefs - start.coefs);
        // The average gain per probe sets the budget, which can shrink as well as grow. A first
        // probe without gain leaves 0.1, so a base of 600,000 allows only 60,000 units; a gain of
        // 60 over 10 probes gives 6.1 and allows 3,660,000.
        multiplier = std::min(kMultiplierCap, gain / static_cast<double>(probes) + 0.1);
    }
    // A failed probe or combination leaves *effort unchanged and its links unsubstituted.
    if (rc != 0) return rc;
    *effort += std::fabs(base) > 1e-10 ? std::min(1.0, work / base) : 1.0;
    // The rest of presolve reads rows in increasing column order; a probe
    // may also have re-ordered a row it refreshed that was not marked.
    units = 0;
    for (std::int32_t r = 0; r < m; ++r) {
        if (ps->row_len[r] < 0) continue;
        const std::int64_t b = ps->row_beg[r], e = ps->row_end[r];
        // p stops at the first entry that breaks the increasing order. An empty row starts with p
        // past e and is not sorted.
        std::int64_t p = b + 1;
        while (p < e && ps->rw_col_ind[p - 1] < ps->rw_col_ind[p]) ++p;
        units += static_cast<std::uint64_t>(p - b);
        // The whole row is sorted and not just its tail, since entries after the break may belong
        // before it.
        if (p < e) sort_keys<false>(e - b, ticks, ps->rw_col_ind + b, ps->rw_val + b);
    }
    clk_charge(ticks, units);
    std::int32_t linked = 0;
    // The combinations have only recorded links so far; this call acts on them. The number linked
    // is not passed on, only the return code.
    return mpre_link_forest_setup(env, lp, ps, 0, 1, &linked);
}

}  // namespace zelmo
