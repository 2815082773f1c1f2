// Sparsification by equality rows: for an equality row N, every row X whose
// active support holds N's gets the multiple t of N that cancels most of
// X's entries on N's columns. The feasible set does not change; only the
// duals would (and a MIP presolve hands none back).
#include <algorithm>
#include <cmath>

#include "mip/presolve/mip_presolve.hpp"
#include "mip/presolve/rows/row_passes.hpp"
#include "mip/presolve/structure/structure_passes.hpp"
#include "presolve/presolve.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Columns in more candidate equality rows than this put their rows off to
// a second sweep: they would eat the budget early.
constexpr std::int32_t kCrowdedColumn = 1000;
constexpr double kCancel = 1e-10;

struct sparsify_pass {
    zlmenv* env;
    presolve_state* ps;
    detclock* ticks;
    std::int32_t* match;
    std::int32_t* touched;
    std::int32_t* ready;     // rows holding N's support, to combine
    std::int32_t* cols;      // N's active columns
    std::int32_t* lens;      // and their counts
    std::int64_t* suffix;    // suffix sums of the counts
    std::uint8_t* mark;
    std::int32_t* eq_count;  // candidate equality rows per column, -1 removed
    double* dense;           // 2 n: the image of a row, then the ratios
    std::int32_t* order;
    bool limited = true;
    double work = 0.0;
    std::uint64_t units = 0;
};

// Combines N with every remaining candidate that holds all of N's columns
// from position i on (the candidates hold the ones before already).
void combine_direct(sparsify_pass& w, std::int32_t N, std::int32_t i, std::int32_t q, std::int32_t listed) {
    presolve_state* ps = w.ps;
    const std::int32_t need = q - i;
    for (std::int32_t k = i; k < q; ++k) w.mark[w.cols[k]] = 1;
    w.work += 0.4 * need;
    for (std::int32_t t = 0; t < listed; ++t) {
        const std::int32_t X = w.touched[t];
        if (w.match[X] != i || ps->row_len[X] < q) continue;
        std::int32_t held = 0;
        for (std::int64_t p = ps->row_beg[X]; p < ps->row_end[X]; ++p)
            held += ps->col_len[ps->rw_col_ind[p]] > 0 && w.mark[ps->rw_col_ind[p]] != 0;
        w.work += 0.4 * static_cast<double>(ps->row_end[X] - ps->row_beg[X]);
        if (held == need) mpre_sparsify_row_pair(w.env, ps, N, X, w.dense, w.dense + ps->orig_cols, w.order, &w.work);
        w.match[X] = -1;
    }
    for (std::int32_t k = i; k < q; ++k) w.mark[w.cols[k]] = 0;
    w.work += 0.4 * need;
}

// One equality row against the rows over a superset of its support.
// Returns false when N was put off.
bool walk_row(sparsify_pass& w, std::int32_t N, std::int64_t* used) {
    presolve_state* ps = w.ps;
    std::int32_t q = 0;
    for (std::int64_t p = ps->row_beg[N]; p < ps->row_end[N]; ++p) {
        const std::int32_t c = ps->rw_col_ind[p];
        if (ps->col_len[c] <= 0) continue;
        if (w.limited && w.eq_count[c] > kCrowdedColumn) return false;
        w.cols[q] = c;
        w.lens[q] = ps->col_len[c];
        ++q;
    }
    w.units += 2 * static_cast<std::uint64_t>(ps->row_end[N] - ps->row_beg[N]);
    if (q < 3) return true;
    ++*used;
    w.match[N] = -1;
    std::int32_t listed = 0;
    w.touched[listed++] = N;
    sort_int_asc_int(q, w.lens, w.cols, w.ticks);
    w.suffix[q] = 0;
    for (std::int32_t k = q - 1; k >= 0; --k) w.suffix[k] = w.suffix[k + 1] + w.lens[k];
    std::int32_t ready = 0;
    for (std::int32_t i = 0; i < q; ++i) {
        const std::int32_t c = w.cols[i];
        std::int64_t remaining = 0, sum = 0;
        for (std::int64_t p = ps->col_beg[c]; p < ps->col_end[c]; ++p) {
            const std::int32_t X = ps->row_ind[p];
            if (w.match[X] != i || ps->row_len[X] < q) continue;
            if (i == 0) w.touched[listed++] = X;
            if (++w.match[X] == q) {
                // Combined once the walk of this column is over: the
                // combination compacts the column.
                w.match[X] = -1;
                w.ready[ready++] = X;
                continue;
            }
            ++remaining;
            sum += ps->row_len[X];
        }
        w.work += w.lens[i];
        for (std::int32_t k = 0; k < ready; ++k)
            mpre_sparsify_row_pair(w.env, ps, N, w.ready[k], w.dense, w.dense + ps->orig_cols, w.order, &w.work);
        ready = 0;
        if (remaining == 0) break;
        // The remaining columns are long against the candidates left: test
        // those directly.
        if (i + 1 < q && w.suffix[i + 1] / 2 >= sum + 2 * (q - i - 1)) {
            combine_direct(w, N, i + 1, q, listed);
            break;
        }
    }
    w.work += q;
    for (std::int32_t k = 0; k < listed; ++k) w.match[w.touched[k]] = 0;
    w.units += 2 * static_cast<std::uint64_t>(listed);
    return true;
}

// The equality rows to walk when only the queued rows changed: the queued
// equality rows, then every equality row that shares a column with a
// queued row. A row that changed (an aggregation substituted into it, say)
// may now hold the whole support of an equality row that did not change,
// and only a walk from that equality row finds the pair. Columns in more
// rows than kCrowdedColumn do not lead to their rows, and each column is
// read once, so the list costs at most the entries of the queued rows and
// of their columns. Writes the list to out (m entries) and returns its
// length; seen (m bytes) and col_seen (n bytes, its columns written to
// cols) are zero on entry and on return.
std::int32_t equalities_near(const presolve_state* ps, const std::int32_t* queued, std::int32_t count,
                             std::uint8_t* seen, std::uint8_t* col_seen, std::int32_t* cols, std::int32_t* out,
                             std::uint64_t* units) {
    std::int32_t listed = 0, read = 0;
    auto take = [&](std::int32_t r) {
        if (seen[r] != 0 || ps->sense[r] != 'E' || ps->row_len[r] < 3) return;
        seen[r] = 1;
        out[listed++] = r;
    };
    for (std::int32_t k = 0; k < count; ++k) take(queued[k]);
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t r = queued[k];
        if (ps->row_len[r] <= 0) continue;
        for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p) {
            const std::int32_t c = ps->rw_col_ind[p];
            if (col_seen[c] != 0 || ps->col_len[c] <= 0 || ps->col_len[c] > kCrowdedColumn) continue;
            col_seen[c] = 1;
            cols[read++] = c;
            for (std::int64_t e = ps->col_beg[c]; e < ps->col_end[c]; ++e) take(ps->row_ind[e]);
            *units += static_cast<std::uint64_t>(ps->col_end[c] - ps->col_beg[c]);
        }
        *units += static_cast<std::uint64_t>(ps->row_end[r] - ps->row_beg[r]);
    }
    *units += static_cast<std::uint64_t>(count);
    for (std::int32_t k = 0; k < listed; ++k) seen[out[k]] = 0;
    for (std::int32_t k = 0; k < read; ++k) col_seen[cols[k]] = 0;
    return listed;
}

}  // namespace

void mpre_sparsify_row_pair(zlmenv* env, presolve_state* ps, std::int32_t eq, std::int32_t x, double* dense,
                            double* ratios, std::int32_t* order, double* work) {
    detclock* ticks = pre_counter(env);
    const double limit = ps->tol_1055 > 0 ? 1.0 / ps->tol_1055 : 20.0;
    for (std::int64_t p = ps->row_beg[x]; p < ps->row_end[x]; ++p)
        if (ps->col_len[ps->rw_col_ind[p]] > 0) dense[ps->rw_col_ind[p]] = ps->rw_val[p];
    *work += ps->row_len[x];
    std::int32_t kept = 0;
    for (std::int64_t p = ps->row_beg[eq]; p < ps->row_end[eq]; ++p) {
        const std::int32_t c = ps->rw_col_ind[p];
        if (ps->col_len[c] <= 0 || ps->rw_val[p] == 0.0) continue;
        const double r = -dense[c] / ps->rw_val[p];
        if (std::fabs(r) < limit) ratios[kept++] = r;
    }
    auto clear = [&]() {
        for (std::int64_t p = ps->row_beg[x]; p < ps->row_end[x]; ++p) dense[ps->rw_col_ind[p]] = 0.0;
    };
    if (kept == 0) {
        clear();
        return;
    }
    for (std::int32_t k = 0; k < kept; ++k) order[k] = k;
    sort_index_by_key<false>(kept, ratios, order, ticks);
    // The most frequent value; a tie goes to the one of smaller magnitude.
    double t = 0.0;
    std::int32_t best = 0;
    for (std::int32_t k = 0; k < kept;) {
        const double first = ratios[order[k]];
        std::int32_t e = k;
        while (e < kept && std::fabs(ratios[order[e]] - first) <= kCancel) ++e;
        if (e - k > best || (e - k == best && std::fabs(first) < std::fabs(t))) best = e - k, t = first;
        k = e;
    }
    if (t == 0.0) {
        clear();
        return;
    }
    pre_queue_neighbors(ps, x, 0, 0, ticks);
    for (std::int64_t p = ps->row_beg[eq]; p < ps->row_end[eq]; ++p) {
        const std::int32_t c = ps->rw_col_ind[p];
        if (ps->col_len[c] <= 0) continue;
        const double v = dense[c] + t * ps->rw_val[p];
        dense[c] = std::fabs(v) < kCancel ? 0.0 : v;
    }
    for (std::int64_t p = ps->row_beg[x]; p < ps->row_end[x]; ++p)
        if (ps->col_len[ps->rw_col_ind[p]] > 0) ps->rw_val[p] = dense[ps->rw_col_ind[p]];
    ps->rhs[x] += t * ps->rhs[eq];
    *work += ps->row_len[eq] + ps->row_len[x];
    // N's columns: the entry of x takes its new value or goes, entries of
    // removed rows go.
    std::uint64_t units = 0;
    for (std::int64_t p = ps->row_beg[eq]; p < ps->row_end[eq]; ++p) {
        const std::int32_t c = ps->rw_col_ind[p];
        if (ps->col_len[c] <= 0) continue;
        std::int64_t at = ps->col_beg[c];
        for (std::int64_t e = ps->col_beg[c]; e < ps->col_end[c]; ++e) {
            const std::int32_t i = ps->row_ind[e];
            double v = ps->mat_val[e];
            if (i == x) v = dense[c];
            if (ps->row_len[i] <= 0 || v == 0.0) continue;
            ps->row_ind[at] = i;
            ps->mat_val[at] = v;
            ++at;
        }
        units += static_cast<std::uint64_t>(ps->col_end[c] - ps->col_beg[c]);
        ps->col_end[c] = at;
        ps->col_len[c] = static_cast<std::int32_t>(at - ps->col_beg[c]);
        *work += ps->col_len[c];
    }
    clear();
    ps->coefs_changed += ps->row_len[eq];
    mpre_refresh_row(ps, x, ticks);
    clk_charge(ticks, units + 3 * static_cast<std::uint64_t>(kept));
}

int mpre_sparsify_by_equalities(zlmenv* env, zlmlp*, presolve_state* ps, double* effort) {
    const std::int32_t m = ps->orig_rows, n = ps->orig_cols;
    env_array<std::int32_t> match(env, m), touched(env, m), ready(env, m), list(env, m), near(env, m), cols(env, n),
        lens(env, n), eq_count(env, n), order(env, n);
    env_array<std::int64_t> suffix(env, static_cast<std::int64_t>(n) + 1);
    env_array<std::uint8_t> mark(env, n), seen(env, m);
    env_array<double> dense(env, 2 * static_cast<std::int64_t>(n));
    if (match.p == nullptr || touched.p == nullptr || ready.p == nullptr || list.p == nullptr || near.p == nullptr ||
        cols.p == nullptr || lens.p == nullptr || eq_count.p == nullptr || order.p == nullptr || suffix.p == nullptr ||
        mark.p == nullptr || seen.p == nullptr || dense.p == nullptr)
        return ZLMERR_NO_MEMORY;
    std::fill(match.p, match.p + std::max(m, 1), 0);
    std::fill(seen.p, seen.p + std::max(m, 1), std::uint8_t{0});
    std::fill(mark.p, mark.p + std::max(n, 1), 0);
    std::fill(dense.p, dense.p + std::max<std::int64_t>(2 * static_cast<std::int64_t>(n), 1), 0.0);
    sparsify_pass w{env,    ps,     pre_counter(env), match.p, touched.p, ready.p,
                    cols.p, lens.p, suffix.p,         mark.p,  eq_count.p, dense.p, order.p};
    double active = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        active += ps->col_len[j] > 0 ? ps->col_len[j] : 0;
        eq_count[j] = ps->col_len[j] < 0 ? -1 : 0;
    }
    const double base = 50.0 * active + 100000.0;
    double multiplier = 1.0;
    const std::int64_t coefs0 = ps->coefs_changed;
    const std::int32_t* queued = nullptr;
    std::int32_t count = m;
    if (!mpre_queued_rows(ps, &queued, &count)) queued = nullptr, count = m;
    if (queued != nullptr) {
        count = equalities_near(ps, queued, count, seen.p, mark.p, cols.p, near.p, &w.units);
        queued = near.p;
    }
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t r = queued != nullptr ? queued[k] : k;
        if (ps->sense[r] != 'E' || ps->row_len[r] <= 0) continue;
        for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p)
            if (eq_count[ps->rw_col_ind[p]] >= 0) ++eq_count[ps->rw_col_ind[p]];
        w.units += static_cast<std::uint64_t>(ps->row_end[r] - ps->row_beg[r]);
    }
    std::int64_t used = 0;
    std::int32_t deferred = 0, walked = 0;
    int rc = 0;
    for (int sweep = 0; sweep < 2 && rc == 0; ++sweep) {
        const std::int32_t total = sweep == 0 ? count : deferred;
        w.limited = sweep == 0;
        for (std::int32_t k = 0; k < total && w.work < base * multiplier; ++k, ++walked) {
            if (walked % 100 == 0)
                if ((rc = lim_check_termination(env)) != 0) break;
            const std::int32_t N = sweep == 0 ? (queued != nullptr ? queued[k] : k) : list[k];
            if (ps->row_len[N] < 3 || ps->sense[N] != 'E') continue;
            if (!walk_row(w, N, &used)) {
                list[deferred++] = N;
                continue;
            }
            if (used > 0)
                multiplier = std::min(10.0, static_cast<double>(ps->coefs_changed - coefs0) / used + 0.1);
        }
        if (deferred == 0) break;
    }
    clk_charge(w.ticks, 5 * static_cast<std::uint64_t>(w.work) + 3 * static_cast<std::uint64_t>(walked) + w.units);
    *effort += std::min(1.0, w.work / base);
    return rc;
}

}  // namespace zelmo
