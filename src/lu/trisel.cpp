// Triangular column selection: a greedy choice of candidate columns that
// can be placed triangularly against the rows (each chosen column gets a row
// of its own where its entry is large enough to pivot), on the pattern and a
// magnitude tolerance only; and the upkeep of the refactorization driver's
// working list built on it.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "lu/lu.hpp"
#include "lu/lu_refactor.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"

namespace zelmo {

namespace {

// Upper bound on the working list's length, floor(1.5 m), held at the largest 32-bit value so the
// cast cannot overflow. For m = 5 the product 7.5 gives 7.
std::int32_t last_of(std::int32_t m) {
    const double l = std::floor(1.5 * static_cast<double>(m));
    return l >= 2147483647.0 ? 2147483647 : static_cast<std::int32_t>(l);
}

// Without a merit array the columns count as equal at 1.0, so choices by merit fall back on list
// order.
double merit_of(const double* col_merit, std::int32_t j) { return col_merit != nullptr ? col_merit[j] : 1.0; }
double weight_of(const double* row_weight, std::int32_t r) { return row_weight != nullptr ? row_weight[r] : 1.0; }

// The entries of column j: a matrix column, or the one entry of a logical.
struct ColView {
    const std::int32_t* rows;
    // A null pointer tells readers to skip the magnitude test: a logical's entry is accepted as a
    // pivot whatever the tolerance.
    const double* vals;  // nullptr for a logical column
    std::int32_t count;
};

// Indices below ncols_rng are matrix columns; the ones from there on are logicals, whose row is
// looked up at j - ncols_rng. The view points into the problem's arrays and owns nothing.
ColView column_of(const lp_data* d, std::int32_t j) {
    if (j < d->ncols_rng) {
        const std::int64_t b = d->matbeg[j];
        return {d->matind + b, d->matval + b, d->matcnt[j]};
    }
    return {d->slack_rows + (j - d->ncols_rng), nullptr, 1};
}

std::int64_t entries_of(const lp_data* d, std::int32_t j) { return j < d->ncols_rng ? d->matcnt[j] : 1; }

// State of one pass.
struct Pass {
    zlmenv* env;
    const lp_data* d;
    detclock* clk;
    std::int32_t m = 0, nc = 0;
    const std::int32_t* cand = nullptr;
    double tol = 0.0;
    const double* weight = nullptr;
    const double* merit = nullptr;
    // Pattern over the open rows.
    lu_trisel_pattern pat{};
    // Closed rows drop out of the pattern: they hold no pivot for this pass, and entries in them
    // do not count against a column.
    std::int32_t* open = nullptr;   // per row: 1 open
    // Kept current during the column-singleton phase alone. The row phase closes rows without
    // updating it and does not read it.
    std::int32_t* cnt = nullptr;    // per candidate: open rows with an entry
    // A rejection lasts for one pass: the column stays in the candidate list and a later pass may
    // choose it.
    std::int32_t* dec = nullptr;    // per candidate: 0 undecided, 1 chosen, -1 rejected
    // A count only falls, so a candidate reaches 1 at most once and the queue never needs more
    // than nc places.
    std::int32_t* cqueue = nullptr; // candidates
    // Active counts only fall, so a row joins at most once, either from the scan that opens the
    // row phase or on dropping to 1 later; m places are enough.
    std::int32_t* rqueue = nullptr; // rows
    std::int32_t cq_len = 0, rq_len = 0, rq_head = 0;
    void* block = nullptr;
    std::int64_t* entry_block = nullptr;
    std::uint64_t units = 0;

    // Undoes the sign coding of pattern entries. A usable entry of candidate k is stored as k, one
    // below the tolerance as -(k + 1), so that candidate 0 can be marked too: -1 decodes to 0 and
    // -4 to 3.
    std::int32_t cand_of(std::int32_t e) const { return e >= 0 ? e : -(e + 1); }

    // Compacts row r in place, dropping entries of decided candidates and keeping the order of the
    // others. Afterwards the first active[r] places are exactly the undecided entries, which is
    // what the loops over a row rely on. It has to run before a row is scanned, because retire
    // adjusts the counts and leaves the entries where they are.
    void purge(std::int32_t r) {
        const std::int64_t s = pat.start[r];
        const std::int32_t len = pat.active[r] + pat.stale[r];
        std::int32_t kept = 0;
        for (std::int32_t t = 0; t < len; ++t) {
            const std::int32_t e = pat.entry[s + t];
            if (dec[cand_of(e)] == 0) pat.entry[s + kept++] = e;
        }
        pat.stale[r] = 0;
        units += 3 * static_cast<std::uint64_t>(len);
    }

    // The candidate of column j left undecided: every open row of the
    // column loses an active entry (rows falling to one join the row queue
    // when asked).
    void retire(std::int32_t j, bool queue_rows) {
        // The caller sets dec as well; the counts changed here and the entries purge drops agree
        // only when both are done. An active count of 3 with 0 stale becomes 2 with 1 stale, so
        // their sum still spans the stored entries.
        const ColView c = column_of(d, j);
        for (std::int32_t t = 0; t < c.count; ++t) {
            const std::int32_t r = c.rows[t];
            if (open[r] == 0) continue;
            --pat.active[r];
            ++pat.stale[r];
            if (queue_rows && pat.active[r] == 1) rqueue[rq_len++] = r;
        }
        units += 2 * static_cast<std::uint64_t>(c.count);
    }
};

}  // namespace

// One greedy pass. Columns with a single open row are placed first, then, if asked, rows left with
// a single undecided column. sel_out and rows_out are filled in step, so entry t of one belongs to
// entry t of the other. Chosen columns are removed from cand at the end. Returns 0, also when
// nothing was chosen, or 1001 when memory runs out.
int lu_trisel_pass(zlmenv* env, zlmlp* lp, std::int32_t* sel_out, std::int32_t* nsel, std::int64_t* nnz_out,
                   std::int32_t* cand, double ceiling, double tol, std::int32_t* ncand, const std::int32_t* placed,
                   std::int32_t nplaced, const double* row_weight, const double* col_merit,
                   const std::int32_t* row_flags, const std::int32_t* row_need, int value_test, int row_phase,
                   int row_choice, std::int64_t budget, std::int32_t limit, std::int32_t* rows_out,
                   std::int32_t* nrows_out, detclock* clk) {
    const lp_data* d = lp->data;
    *nsel = 0;
    if (nrows_out != nullptr) *nrows_out = 0;
    Pass P{env, d, clk};
    P.m = d->nrows;
    P.nc = *ncand;
    P.cand = cand;
    P.tol = tol;
    P.weight = row_weight;
    P.merit = col_merit;
    const std::int32_t m = P.m, nc = P.nc;
    // On this exit *nsel is 0 while *nnz_out is not written, so the caller has to set its own
    // starting value.
    if (nc <= 0 || m <= 0 || limit <= 0) return 0;
    // Per-row arrays: open, active, stale, row queue, ordered rows; start;
    // per-candidate: count, decision, queue.
    std::uint64_t size = 0;
    // The nine size and count pairs describe the nine arrays carved below; a new array needs an
    // entry in both places.
    if (!mem_size_add(&size, 9, std::uint64_t{4}, static_cast<std::uint64_t>(m), std::uint64_t{4},
                      static_cast<std::uint64_t>(m), std::uint64_t{4}, static_cast<std::uint64_t>(m),
                      std::uint64_t{4}, static_cast<std::uint64_t>(m), std::uint64_t{4}, static_cast<std::uint64_t>(m),
                      std::uint64_t{8}, static_cast<std::uint64_t>(m) + 1, std::uint64_t{4},
                      static_cast<std::uint64_t>(nc), std::uint64_t{4}, static_cast<std::uint64_t>(nc),
                      std::uint64_t{4}, static_cast<std::uint64_t>(nc)))
        return 1001;
    P.block = mem_env_alloc(env, size);
    if (P.block == nullptr) return 1001;
    char* at = static_cast<char*>(P.block);
    auto carve = [&](std::uint64_t bytes) {
        char* p = at;
        // Rounding each piece up to a multiple of 16 keeps the 8-byte start array aligned after
        // the 4-byte ones. With m = 5, a 20-byte array takes 32 bytes.
        at += (bytes + 15) & ~std::uint64_t{15};
        return p;
    };
    const auto um = static_cast<std::uint64_t>(m), un = static_cast<std::uint64_t>(nc);
    P.open = reinterpret_cast<std::int32_t*>(carve(4 * um));
    P.pat.active = reinterpret_cast<std::int32_t*>(carve(4 * um));
    P.pat.stale = reinterpret_cast<std::int32_t*>(carve(4 * um));
    P.rqueue = reinterpret_cast<std::int32_t*>(carve(4 * um));
    auto* order = reinterpret_cast<std::int32_t*>(carve(4 * um));
    P.pat.start = reinterpret_cast<std::int64_t*>(carve(8 * (um + 1)));
    P.cnt = reinterpret_cast<std::int32_t*>(carve(4 * un));
    P.dec = reinterpret_cast<std::int32_t*>(carve(4 * un));
    P.cqueue = reinterpret_cast<std::int32_t*>(carve(4 * un));
    // Once the block exists, every return goes through here, so that the work units are charged
    // and both allocations released on failure as well.
    auto finish = [&](int rc) {
        clk_charge(clk, P.units);
        mem_free_env(env, &P.pat.entry);
        mem_free_env(env, &P.block);
        return rc;
    };

    // 1. Closed rows.
    for (std::int32_t r = 0; r < m; ++r) {
        // The weight ceiling takes effect only when row_flags is given; with a null row_flags,
        // row_need alone decides at this point.
        bool closed = (row_flags != nullptr && (row_flags[r] != 0 || weight_of(row_weight, r) > ceiling)) ||
                      (row_need != nullptr && row_need[r] == 0);
        P.open[r] = closed ? 0 : 1;
        P.pat.active[r] = 0;
        P.pat.stale[r] = 0;
    }
    // A placed column closes all the rows it touches, whatever the size of the entry, so new
    // columns find their pivots outside those rows.
    for (std::int32_t t = 0; t < nplaced; ++t) {
        const ColView c = column_of(d, placed[t]);
        for (std::int32_t e = 0; e < c.count; ++e) P.open[c.rows[e]] = 0;
        P.units += 2 * static_cast<std::uint64_t>(c.count);
    }
    P.units += 2 * um;
    // 2. Row pattern of the candidates over the open rows.
    std::int64_t total = 0;
    // First sweep counts entries per row to size the row segments. The second sweep fills them,
    // using active as the write position, which is why it is reset to zero in between.
    for (std::int32_t k = 0; k < nc; ++k) {
        const ColView c = column_of(d, cand[k]);
        for (std::int32_t e = 0; e < c.count; ++e)
            if (P.open[c.rows[e]] != 0) ++P.pat.active[c.rows[e]];
        P.units += 2 * static_cast<std::uint64_t>(c.count);
    }
    for (std::int32_t r = 0; r < m; ++r) {
        P.pat.start[r] = total;
        total += P.pat.active[r];
    }
    P.pat.start[m] = total;
    P.pat.entry = mem_env_alloc_array<std::int32_t>(env, std::max<std::int64_t>(total, 1));
    if (P.pat.entry == nullptr) return finish(1001);
    for (std::int32_t r = 0; r < m; ++r) P.pat.active[r] = 0;
    for (std::int32_t k = 0; k < nc; ++k) {
        const ColView c = column_of(d, cand[k]);
        P.cnt[k] = 0;
        P.dec[k] = 0;
        for (std::int32_t e = 0; e < c.count; ++e) {
            const std::int32_t r = c.rows[e];
            if (P.open[r] == 0) continue;
            // Small entries stay in the pattern and in both counts. They cannot serve as pivots,
            // yet they still break the triangular shape, so a column with one large and one small
            // open entry is no singleton.
            const bool usable = c.vals == nullptr || std::fabs(c.vals[e]) >= tol;
            P.pat.entry[P.pat.start[r] + P.pat.active[r]++] = usable ? k : -(k + 1);
            ++P.cnt[k];
        }
        P.units += 3 * static_cast<std::uint64_t>(c.count);
    }
    // 3. Column singletons queued.
    for (std::int32_t k = 0; k < nc; ++k)
        if (P.cnt[k] == 1) P.cqueue[P.cq_len++] = k;
    std::int64_t nnz = 0;
    // Callers test the limit before a column is placed, so one append per loop turn keeps sel_out
    // within it.
    auto append = [&](std::int32_t j, std::int32_t r) {
        sel_out[(*nsel)++] = j;
        if (rows_out != nullptr && nrows_out != nullptr) rows_out[(*nrows_out)++] = r;
        nnz += entries_of(d, j);
    };
    // 4. Column-singleton phase.
    for (std::int32_t q = 0; q < P.cq_len && *nsel < limit; ++q) {
        const std::int32_t k = P.cqueue[q];
        // The state may have changed since queueing: the candidate may have been chosen, or its
        // last open row given to another column, leaving its count at 0.
        if (P.cnt[k] != 1 || P.dec[k] != 0) continue;
        const ColView c = column_of(d, cand[k]);
        std::int32_t r = -1;
        for (std::int32_t e = 0; e < c.count; ++e) {
            if (P.open[c.rows[e]] == 0) continue;
            if (c.vals == nullptr || std::fabs(c.vals[e]) >= tol) r = c.rows[e];
            // The count is 1, so the first open row met is the only one; if its entry is too
            // small, r stays -1 and the candidate is passed over.
            break;
        }
        P.units += 2 * static_cast<std::uint64_t>(c.count);
        if (r < 0) continue;
        P.purge(r);
        const std::int64_t s = P.pat.start[r];
        const std::int32_t len = P.pat.active[r];
        // The queued candidate merely points to the row. The row goes to the singleton with the
        // highest merit that has a usable entry there and fits the entry budget; on equal merit
        // the first in the row wins.
        std::int32_t best = -1;
        double best_merit = 0.0;
        for (std::int32_t t = 0; t < len; ++t) {
            const std::int32_t e = P.pat.entry[s + t];
            if (e < 0 || P.cnt[e] != 1) continue;
            if (nnz + entries_of(d, cand[e]) > budget) continue;
            const double mj = merit_of(col_merit, cand[e]);
            if (best < 0 || mj > best_merit) {
                best = e;
                best_merit = mj;
            }
        }
        if (best < 0) continue;
        const std::int32_t j = cand[best];
        // The column is refused when its entry count times the row weight exceeds its merit: 3
        // entries at weight 2.0 against merit 5.0 gives 6 > 5. The row stays open and the column
        // undecided.
        if (value_test && static_cast<double>(entries_of(d, j)) * weight_of(row_weight, r) > best_merit) continue;
        if (P.pat.active[r] > 1) {
            for (std::int32_t t = 0; t < len; ++t) {
                const std::int32_t k2 = P.cand_of(P.pat.entry[s + t]);
                // Row r is about to close, so its undecided candidates lose an open row, small
                // entries included. Those left with exactly one become singletons and extend the
                // queue being walked.
                if (--P.cnt[k2] == 1) P.cqueue[P.cq_len++] = k2;
            }
        }
        P.dec[best] = 1;
        P.retire(j, false);
        P.open[r] = 0;
        append(j, r);
    }
    // 5. Row phase.
    if (row_phase && *nsel < limit) {
        // The earlier phase retires columns without queueing rows, so the rows already down to one
        // undecided column are collected here.
        for (std::int32_t r = 0; r < m; ++r)
            if (P.open[r] != 0 && P.pat.active[r] == 1) P.rqueue[P.rq_len++] = r;
        std::int32_t nord = 0;
        double* key = nullptr;
        if (row_choice) {
            key = mem_env_alloc_array<double>(env, um);
            if (key == nullptr) return finish(1001);
            for (std::int32_t r = 0; r < m; ++r)
                if (P.open[r] != 0 && P.pat.active[r] > 0) {
                    // The key is negated for a descending sort, so the smallest weight times
                    // active count comes first: weight 1.0 with 3 columns gives -3 and precedes
                    // weight 2.0 with 2 columns at -4. The keys are not refreshed as counts fall
                    // later.
                    key[nord] = -weight_of(row_weight, r) * P.pat.active[r];
                    order[nord++] = r;
                }
            sort_dbl_desc_int(nord, key, order, clk);
            mem_free_env(env, &key);
        }
        std::int32_t next = 0;
        while (*nsel < limit) {
            // Queued rows go before any free choice, since placing their column rejects no other
            // candidate.
            if (P.rq_head < P.rq_len) {
                const std::int32_t r = P.rqueue[P.rq_head++];
                // A queued row may have lost its last column since, through a placement in another
                // row.
                if (P.open[r] == 0 || P.pat.active[r] != 1) continue;
                P.purge(r);
                const std::int64_t s = P.pat.start[r];
                std::int32_t g = -1;
                for (std::int32_t t = 0; t < P.pat.active[r] && g < 0; ++t)
                    if (P.pat.entry[s + t] >= 0) g = P.pat.entry[s + t];
                if (g < 0) continue;
                const std::int32_t j = cand[g];
                // A column over budget is skipped rather than ending the phase, as a shorter one
                // may still fit.
                if (nnz + entries_of(d, j) > budget) continue;
                const ColView c = column_of(d, j);
                // The pivot row need not be r. Among the open rows where this column is the sole
                // undecided one, the lightest with a large enough entry is taken. No undecided
                // column has an entry there, so columns placed later cannot touch that row, which
                // keeps the shape triangular.
                std::int32_t K = -1;
                if (c.vals == nullptr) {
                    K = P.open[c.rows[0]] != 0 ? c.rows[0] : -1;
                } else {
                    double wk = 0.0;
                    for (std::int32_t e = 0; e < c.count; ++e) {
                        const std::int32_t q = c.rows[e];
                        if (!(std::fabs(c.vals[e]) > tol) || P.open[q] == 0 || P.pat.active[q] != 1) continue;
                        const double w = weight_of(row_weight, q);
                        if (K < 0 || w < wk) {
                            K = q;
                            wk = w;
                        }
                    }
                    P.units += 3 * static_cast<std::uint64_t>(c.count);
                }
                if (K < 0) continue;
                if (value_test &&
                    static_cast<double>(entries_of(d, j)) * weight_of(row_weight, K) > merit_of(col_merit, j))
                    continue;
                P.dec[g] = 1;
                // Removing the column may leave other rows with one undecided column; queueing
                // them carries the phase on without a free choice.
                P.retire(j, true);
                P.open[K] = 0;
                append(j, K);
                continue;
            }
            // Reached with an empty row queue. Without row choice, or with the ordered rows used
            // up, nothing more can be placed.
            if (!row_choice || next >= nord) break;
            const std::int32_t r = order[next++];
            // Rows ordered at the start may have been closed or emptied in the meantime.
            if (P.open[r] == 0 || P.pat.active[r] <= 0) continue;
            P.purge(r);
            const std::int64_t s = P.pat.start[r];
            // The length is taken before the rejections below, because retire lowers active[r]
            // while the loop is still walking the same entries.
            const std::int32_t len = P.pat.active[r];
            std::int32_t g = -1;
            double best = 0.0;
            for (std::int32_t t = 0; t < len; ++t) {
                const std::int32_t e = P.pat.entry[s + t];
                if (e < 0) continue;
                const std::int64_t n = entries_of(d, cand[e]);
                // Merit per entry favours short columns: merit 6 with 2 entries scores 3 and beats
                // merit 8 with 4 entries, which scores 2.
                const double v = merit_of(col_merit, cand[e]) / static_cast<double>(n > 1 ? n : 1);
                if (g < 0 || v > best) {
                    g = e;
                    best = v;
                }
            }
            if (g < 0) continue;
            for (std::int32_t t = 0; t < len; ++t) {
                const std::int32_t e = P.pat.entry[s + t];
                if (e < 0 || e == g || P.dec[e] != 0) continue;
                // Rejecting the rivals is what makes progress here; g itself is not placed. When
                // the row drops to one active entry, retire queues it and the branch above places
                // the column. Candidates with a small entry in the row are not rejected, so the
                // row may have to wait until they are decided elsewhere.
                P.dec[e] = -1;
                P.retire(cand[e], true);
            }
        }
    }
    // 6. Outputs.
    if (*nsel > 0) {
        if (nnz_out != nullptr) *nnz_out = nnz;
        std::int32_t kept = 0;
        // Rejected and undecided columns stay in their order. When nothing was chosen the list is
        // left untouched.
        for (std::int32_t k = 0; k < nc; ++k)
            if (P.dec[k] != 1) cand[kept++] = cand[k];
        *ncand = kept;
        P.units += un;
    }
    return finish(0);
}

// Runs up to three passes that share one set of row marks. *nsel and *nnz are added to, not reset,
// so the caller has to initialise them, and limit bounds the final *nsel, including columns
// already counted on entry.
int lu_trisel_select(zlmenv* env, zlmlp* lp, std::int32_t* sel_out, std::int32_t* nsel, std::int64_t* nnz,
                     std::int32_t* cand, std::int32_t* ncand, double ceiling, double tol,
                     const std::int32_t* placed, std::int32_t nplaced, const double* row_weight,
                     const double* col_merit, const std::int32_t* row_flags, const std::int32_t* row_need,
                     int need_mode, std::int32_t limit, detclock* clk) {
    const std::int32_t m = lp->data->nrows;
    // The marks go to a private copy, so the caller's array is as it was.
    env_array<std::int32_t> marks(env, m);
    env_array<std::int32_t> rows(env, m);
    if (marks.p == nullptr || rows.p == nullptr) return 1001;
    for (std::int32_t r = 0; r < m; ++r)
        marks[r] = need_mode ? (row_need != nullptr ? row_need[r] : 1) : (row_flags != nullptr ? row_flags[r] : 0);
    clk_charge(clk, 2 * static_cast<std::uint64_t>(m));
    // The marks stand in for row_need in need mode and for row_flags otherwise; the other array is
    // passed on unchanged. Marking a used row therefore means 0 in the first case and 1 in the
    // second, and both make the next pass treat it as closed.
    const std::int32_t* flags = need_mode ? row_flags : marks.p;
    const std::int32_t* need = need_mode ? marks.p : row_need;
    auto mark = [&](std::int32_t count) {
        // Only the pivot rows are marked. Other rows that the chosen columns touch stay open to
        // later passes.
        for (std::int32_t t = 0; t < count; ++t) marks[rows[t]] = need_mode ? 0 : 1;
    };
    std::int64_t budget = INT64_MAX;
    struct Setting {
        bool placed, row_phase, row_choice;
    };
    // The passes go from strict to loose: forced placements first, then free row choices, and last
    // column singletons alone without the placed columns closing rows.
    const Setting passes[3] = {{true, true, false}, {true, true, true}, {false, false, false}};
    for (int p = 0; p < 3; ++p) {
        if (*nsel >= limit || *ncand <= 0) break;
        std::int32_t got = 0, nrows = 0;
        std::int64_t total = 0;
        // The pass restarts its own counts at zero, so it writes behind the columns found so far
        // and gets what is left of the limit.
        const int rc = lu_trisel_pass(env, lp, sel_out + *nsel, &got, &total, cand, ceiling, tol, ncand,
                                      passes[p].placed ? placed : nullptr, passes[p].placed ? nplaced : 0,
                                      row_weight, col_merit, flags, need, 0, passes[p].row_phase ? 1 : 0,
                                      passes[p].row_choice ? 1 : 0, budget, limit - *nsel, rows.p, &nrows, clk);
        // Columns of a failing pass are not added to *nsel, while those of earlier passes remain
        // counted.
        if (rc != 0) return rc;
        *nsel += got;
        if (got > 0) {
            budget -= total;
            if (nnz != nullptr) *nnz += total;
        }
        mark(nrows);
    }
    return 0;
}

// Moves columns between list and pool. Rebuilding starts from an empty list; otherwise an overlong
// list is trimmed by merit and then, if still above 1.5 m, cut back around a triangular core. The
// pool must have room for the columns handed back. Returns 0, or 1001 when memory runs out,
// possibly after some columns have moved.
int lu_trisel_update_list(zlmenv* env, zlmlp* lp, std::int32_t* nlist, std::int32_t* list, std::int32_t* npool,
                          std::int32_t* pool, double seltol, double abstol, const double* row_weight,
                          const double* col_merit, const std::int32_t* row_need, int rebuild) {
    const std::int32_t m = lp->data->nrows;
    const std::int32_t last = last_of(m);
    detclock* clk = clk_current(env);
    // Sorts a[0..n) by decreasing merit; equal merits keep their order.
    auto sort_desc = [&](std::int32_t* a, std::int32_t n, double sign) {
        if (n <= 1) return 0;
        env_array<double> key(env, n);
        env_array<std::int32_t> pos(env, n);
        env_array<std::int32_t> copy(env, n);
        if (key.p == nullptr || pos.p == nullptr || copy.p == nullptr) return 1001;
        for (std::int32_t k = 0; k < n; ++k) {
            // A sign of -1.0 turns the descending sort into increasing merit, with ties still in
            // list order.
            key[k] = sign * merit_of(col_merit, a[k]);
            pos[k] = k;
            copy[k] = a[k];
        }
        sort_dbl_desc_int(n, key.p, pos.p, clk);
        for (std::int32_t s = 0; s < n;) {
            std::int32_t e = s + 1;
            while (e < n && key[e] == key[s]) ++e;
            // Positions within a run of equal keys are put back in increasing order, so the result
            // does not depend on how the key sort treats ties.
            std::sort(pos.p + s, pos.p + e);
            s = e;
        }
        for (std::int32_t k = 0; k < n; ++k) a[k] = copy[pos[k]];
        clk_charge(clk, 4 * static_cast<std::uint64_t>(n));
        return 0;
    };
    if (rebuild) {
        // Returning the whole list to the pool first lets old members compete with the pool on
        // equal terms.
        for (std::int32_t k = 0; k < *nlist; ++k) pool[(*npool)++] = list[k];
        *nlist = 0;
        std::int32_t s = 0;
        int rc = lu_trisel_select(env, lp, list, &s, nullptr, pool, npool, 1e75, abstol, nullptr, 0, row_weight,
                                  col_merit, nullptr, row_need, 1, m, clk);
        if (rc != 0) return rc;
        *nlist = s;
        std::int32_t need = m;
        if (row_need != nullptr) {
            need = 0;
            for (std::int32_t r = 0; r < m; ++r) need += row_need[r] != 0 ? 1 : 0;
        }
        // The list is topped up to one column per needed row. With m = 10, 6 needed rows and 4
        // columns from the selection, the 2 best-merit pool columns are added.
        const std::int32_t want = std::min(last, need);
        if (*nlist < want && *npool > 0) {
            if (sort_desc(pool, *npool, 1.0) != 0) return 1001;
            const std::int32_t take = std::min(want - *nlist, *npool);
            for (std::int32_t k = 0; k < take; ++k) list[(*nlist)++] = pool[k];
            std::memmove(pool, pool + take, sizeof(std::int32_t) * static_cast<std::size_t>(*npool - take));
            *npool -= take;
        }
        clk_charge(clk, 2 * static_cast<std::uint64_t>(*nlist) + static_cast<std::uint64_t>(m));
        return 0;
    }
    const double cap12 = 1.2 * static_cast<double>(m);
    // Up to 1.2 m columns the merit threshold is not applied, so low-merit columns may stay in a
    // list of moderate length.
    if (static_cast<double>(*nlist) > cap12) {
        std::int32_t kept = 0, moved = 0;
        for (std::int32_t k = 0; k < *nlist; ++k) {
            if (merit_of(col_merit, list[k]) < seltol) {
                pool[(*npool)++] = list[k];
                ++moved;
            } else {
                list[kept++] = list[k];
            }
        }
        *nlist = kept;
        clk_charge(clk, 2 * static_cast<std::uint64_t>(kept + moved));
        if (moved > 0) {
            // The threshold may have taken too many. The best pool columns, possibly some just
            // moved out, refill the list until it holds m + 1 or the pool is empty.
            if (*nlist < m) {
                if (sort_desc(pool, *npool, 1.0) != 0) return 1001;
                std::int32_t from = 0;
                while (*nlist <= m && from < *npool) list[(*nlist)++] = pool[from++];
                std::memmove(pool, pool + from, sizeof(std::int32_t) * static_cast<std::size_t>(*npool - from));
                *npool -= from;
            }
            // Still too long, so the lowest merits leave: with m = 10 the cap is 12, and a list of
            // 13 gives up one. The list is then in increasing order of merit.
            if (static_cast<double>(*nlist) > cap12) {
                if (sort_desc(list, *nlist, -1.0) != 0) return 1001;
                std::int32_t from = 0;
                while (static_cast<double>(*nlist - from) > cap12) pool[(*npool)++] = list[from++];
                std::memmove(list, list + from, sizeof(std::int32_t) * static_cast<std::size_t>(*nlist - from));
                *nlist -= from;
            }
        }
    }
    if (*nlist > m) {
        // The core is chosen on a copy: when every column fits beside it
        // the list keeps the caller's order, which is what the kernel's
        // tie-breaks then see.
        env_array<std::int32_t> sel(env, m);
        env_array<std::int32_t> rest(env, *nlist);
        if (sel.p == nullptr || rest.p == nullptr) return 1001;
        std::memcpy(rest.p, list, sizeof(std::int32_t) * static_cast<std::size_t>(*nlist));
        std::int32_t s = 0, nrest = *nlist;
        int rc = lu_trisel_select(env, lp, sel.p, &s, nullptr, rest.p, &nrest, 1e75, abstol, nullptr, 0,
                                  row_weight, col_merit, nullptr, row_need, row_need != nullptr ? 1 : 0, m, clk);
        if (rc != 0) return rc;
        clk_charge(clk, 2 * static_cast<std::uint64_t>(*nlist));
        // The two parts add up to the list, so this holds when the list is no longer than
        // floor(1.5 m).
        if (nrest <= last - s) return 0;
        if (sort_desc(rest.p, nrest, 1.0) != 0) return 1001;
        // The core stays whole and the best of the rest fill the remaining places. With m = 10, 18
        // columns and a core of 9, the bound of 15 leaves room for 6; the other 3 go to the pool.
        const std::int32_t keep = std::max(last - s, 0);
        for (std::int32_t k = keep; k < nrest; ++k) pool[(*npool)++] = rest[k];
        std::memcpy(list, rest.p, sizeof(std::int32_t) * static_cast<std::size_t>(keep));
        // The core goes behind the columns kept by merit, so the rewritten list no longer has the
        // caller's order.
        std::memcpy(list + keep, sel.p, sizeof(std::int32_t) * static_cast<std::size_t>(s));
        *nlist = keep + s;
    }
    return 0;
}

}  // namespace zelmo
