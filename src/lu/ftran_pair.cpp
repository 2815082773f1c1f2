// Paired FTRAN of the dual simplex: the entering column (the main vector,
// whose full result and spike the update needs) and a companion vector
// (wanted only where the main result is nonzero) in one pass over L, the
// eta file and U, so that every factor entry is loaded once for both.
//
// The main row vector is the value array of the main result, the companion
// row vector is the caller's result array: both are double, so L-stage
// products are rounded to double as they are added. The intermediates are
// work3 (main) and work2 (companion), by L position.
#include <algorithm>

#include "lu/column_scatter.hpp"
#include "lu/lu_solve.hpp"

namespace zelmo {

using lu_solve_detail::charge;
using lu_solve_detail::est_l;
using lu_solve_detail::est_u;
using lu_solve_detail::hvec_clear;
using lu_solve_detail::nonzero;

namespace {

// Counters of the counted form; null pointers in the plain form.
struct PairWork {
    // Entries applied to both vectors, plus one for the pivot product at each such position. A
    // null pointer here is also what the charging code tests to tell the plain form from the
    // counted one.
    std::int64_t* both;
    std::int64_t* first;
    void add_both(std::int64_t n) const {
        if (both != nullptr) *both += n;
    }
    // Work done for the companion alone. It covers the positions where the main value is zero and
    // the companion's entries in the leading triangle, which cost one pivot product each.
    void add_first(std::int64_t n) const {
        if (first != nullptr) *first += n;
    }
};

// Adds t times L column k to a row vector, whose indexes are rows, and returns the number of
// entries so that callers can count work. The pivot row's own value is left to the caller, which
// reads it and clears it first.
template <class V, class P>
inline std::int64_t l_apply(const LuFactor<V, P>& f, std::int32_t k, double* row, V t) {
    const std::int64_t end = f.l_end[k];
    for (std::int64_t e = f.l_start[k]; e < end; ++e) row[f.l_ind[e]] += static_cast<double>(f.l_val[e] * t);
    return end - static_cast<std::int64_t>(f.l_start[k]);
}

// Applies U column c for the solved value t. Here w is indexed by L position, as the column's
// entries are, and the length is returned for the work counters.
template <class V, class P>
inline std::int64_t u_apply(const LuFactor<V, P>& f, std::int32_t c, V* w, V t) {
    const std::int64_t end = f.ucol_end[c];
    lu_column_scatter(w, f.ucol_ind, f.ucol_val, f.ucol_start[c], end, t);
    return end - static_cast<std::int64_t>(f.ucol_start[c]);
}

// L stage of both vectors from their own first positions: the earlier one
// alone up to the other's start, then both together. With `list` the main
// positions written are marked and listed.
template <class V, class P>
void lower_pair(LuFactor<V, P>& f, std::int32_t cstart, double* crow, V* cw, std::int32_t estart,
                double* mrow, V* mw, std::int32_t* marks, std::int32_t* list, std::int32_t* nl,
                const PairWork& wk, detclock* clk) {
    const std::int32_t m = f.rows;
    const double e_l = static_cast<double>(f.l_nnz);
    // Where the joint pass starts. With cstart = 40, estart = 100 and m = 200, the companion runs
    // alone over positions 40 to 99 and both run over 100 to 199. With equal starts neither lone
    // loop makes a step.
    const std::int32_t later = std::max(cstart, estart);
    std::int64_t alone = 0;
    std::int64_t alone_written = 0;
    if (estart < cstart) {
        for (std::int32_t k = estart; k < later; ++k) {
            ++alone;
            const std::int32_t r = f.lpos_row[k];
            const V v = static_cast<V>(mrow[r]);
            if (!nonzero(v)) continue;
            // The row vector must be emptied as it is consumed, because the same array later
            // receives the result by column index, and the U stage writes just the columns with a
            // nonzero result.
            mrow[r] = 0.0;
            // The main vector leading alone adds to neither work counter; it shows up in the clock
            // through alone_written.
            l_apply(f, k, mrow, v);
            mw[k] = f.inv_pivot[k] * v;
            ++alone_written;
            if (list != nullptr) {
                // No mark test is needed before listing. The scatter listed positions below
                // tri1_count only, this sweep starts at or above it, and it visits a position
                // once.
                marks[k] = 1;
                list[(*nl)++] = k;
            }
        }
    } else {
        for (std::int32_t k = cstart; k < later; ++k) {
            ++alone;
            const std::int32_t r = f.lpos_row[k];
            const V t = static_cast<V>(crow[r]);
            if (!nonzero(t)) continue;
            crow[r] = 0.0;
            wk.add_first(l_apply(f, k, crow, t) + 1);
            cw[k] = f.inv_pivot[k] * t;
            ++alone_written;
        }
    }
    std::int64_t joint = 0;
    std::int64_t joint_both = 0;
    std::int64_t joint_first = 0;
    for (std::int32_t k = later; k < m; ++k) {
        ++joint;
        const std::int32_t r = f.lpos_row[k];
        const V v = static_cast<V>(mrow[r]);
        const V t = static_cast<V>(crow[r]);
        // The main value alone decides the case. When it is nonzero the column goes to the
        // companion too, even for t = 0, where it changes nothing; that spares a third loop
        // variant.
        if (nonzero(v)) {
            mrow[r] = 0.0;
            crow[r] = 0.0;
            const std::int64_t n = l_apply(f, k, mrow, v);
            l_apply(f, k, crow, t);
            wk.add_both(n + 1);
            ++joint_both;
            mw[k] = f.inv_pivot[k] * v;
            cw[k] = f.inv_pivot[k] * t;
            if (list != nullptr) {
                marks[k] = 1;
                list[(*nl)++] = k;
            }
        } else if (nonzero(t)) {
            crow[r] = 0.0;
            wk.add_first(l_apply(f, k, crow, t) + 1);
            cw[k] = f.inv_pivot[k] * t;
            ++joint_first;
        }
    }
    // With 5 positions written alone, 3 by the companion in the joint part and 2 by both, the
    // counted charge is 4 * 8 + 10 * 2 = 52 units plus the estimate for 10 columns.
    if (wk.both != nullptr) {
        // Counted: by the positions where a column was applied.
        charge(clk, 4 * (alone_written + joint_first) + 10 * joint_both +
                        est_l(3, e_l, alone_written + joint_first + joint_both, m));
        return;
    }
    // The main vector leading alone is charged by what it writes (it lists
    // them); the companion leading alone, or either in the dense form, by the
    // positions swept.
    if (list != nullptr && estart < cstart)
        charge(clk, 2 * alone + 6 * alone_written + est_l(3, e_l, alone_written, m) + 1);
    else
        charge(clk, 3 * alone + est_l(3, e_l, alone, m) + 1);
    // The joint part is charged by positions visited, zero or not; keeping the list costs one unit
    // more at each.
    charge(clk, (list != nullptr ? 9 : 8) * joint + est_l(3, e_l, joint, m) + 1);
}

// U stage of both by a sweep from U position s − 1 down; drops nothing.
template <class V, class P>
void upper_pair_sweep(LuFactor<V, P>& f, std::int32_t s, V* cw, double* result1, V* mw,
                      spx_hvec* result2, const PairWork& wk, detclock* clk) {
    const std::int32_t m = f.rows;
    const std::int32_t us = f.u_skip;
    // Continues from the present count, since the heap form may have stored some results before it
    // handed the rest to this sweep.
    std::int32_t rc = result2->count;
    std::int64_t swept = 0;
    // Going down in U position means that a value has received its updates from the higher columns
    // before it is read. The loop is empty when s is at or below u_skip.
    for (std::int32_t p = s - 1; p >= us; --p) {
        ++swept;
        const std::int32_t u = f.upos_lpos[p];
        const V v = mw[u];
        const V t = cw[u];
        const std::int32_t c = f.upos_col[p];
        if (nonzero(v)) {
            // Both intermediates are zeroed as they are used. The next solve relies on finding
            // work2 and work3 all zero: it scatters into them without clearing, and
            // pack_spike_dense scans the whole of work3.
            mw[u] = 0;
            cw[u] = 0;
            const std::int64_t n = u_apply(f, c, mw, v);
            u_apply(f, c, cw, t);
            wk.add_both(n + 1);
            result2->ind[rc++] = c;
            result2->val[c] = static_cast<double>(v);
            result1[c] = static_cast<double>(t);
        } else if (nonzero(t)) {
            // The companion's value still has to update the lower positions, where the main result
            // may be nonzero, but its own result is not stored because the main one is zero in
            // this column.
            cw[u] = 0;
            wk.add_first(u_apply(f, c, cw, t) + 1);
        }
    }
    std::int64_t copied = 0;
    const std::int32_t low = std::min(us, m);
    // Positions below u_skip have no column to apply, so their values are final and are just
    // copied. Clearing is unconditional here, which also removes a companion value whose main
    // value is zero.
    for (std::int32_t p = 0; p < low; ++p) {
        const std::int32_t u = f.upos_lpos[p];
        if (nonzero(mw[u])) {
            const std::int32_t c = f.upos_col[p];
            result2->ind[rc++] = c;
            result2->val[c] = static_cast<double>(mw[u]);
            result1[c] = static_cast<double>(cw[u]);
            ++copied;
        }
        mw[u] = 0;
        cw[u] = 0;
    }
    result2->count = rc;
    // In the plain form, 100 swept positions, 4 copied entries and 10 positions below u_skip cost
    // 800 + 1 + 52 + 50 = 903 units plus the estimate for 101 columns.
    if (wk.both != nullptr)
        // Counted: 8 per visited position, 2 + 2 per position below u_skip
        // (scan, first vector cleared), 6 + 3 per copied entry (copy, second
        // vector cleared), less 7.
        charge(clk, 8 * swept + 9 * copied + 4 * static_cast<std::int64_t>(low) +
                        static_cast<std::int64_t>(est_u(3, lu_u_nnz(f), swept, m)) - 7);
    else
        charge(clk, 8 * swept + 1 + 13 * copied + 5 * static_cast<std::int64_t>(low) +
                        est_u(3, lu_u_nnz(f), swept + 1, m));
}

// Spike of the main vector from a scan of all of work3.
template <class V, class P>
void pack_spike_dense(LuFactor<V, P>& f, std::int64_t unit, detclock* clk) {
    constexpr V kDrop = LuTraits<V, P>::kDrop;
    std::int32_t kept = 0;
    V* mw = f.work3;
    // Leaves the spike's indexes in ascending L position, which the listed form does not promise.
    for (std::int32_t k = 0; k < f.rows; ++k) {
        if (!nonzero(mw[k])) continue;
        if (std::abs(mw[k]) > kDrop) {
            f.spike.ind[kept] = k;
            f.spike.val[kept++] = mw[k];
        } else {
            // A dropped value is cleared in work3 as well, so that the U stage solves with exactly
            // the vector stored as the spike.
            mw[k] = 0;
        }
    }
    f.spike.count = kept;
    charge(clk, unit * static_cast<std::int64_t>(f.rows));
}

// Spike of the main vector from its list (the spike's own index array).
template <class V, class P>
void pack_spike_listed(LuFactor<V, P>& f, std::int32_t n, std::int64_t unit, detclock* clk) {
    constexpr V kDrop = LuTraits<V, P>::kDrop;
    std::int32_t kept = 0;
    V* mw = f.work3;
    for (std::int32_t i = 0; i < n; ++i) {
        // The list is compacted in place. kept never exceeds i, so a write cannot overwrite an
        // index that is still to be read.
        const std::int32_t k = f.spike.ind[i];
        // Every listed position gives back its mark, kept or dropped, since later solves expect
        // mark1 to be all zero.
        f.mark1[k] = 0;
        if (std::abs(mw[k]) > kDrop) {
            f.spike.ind[kept] = k;
            f.spike.val[kept++] = mw[k];
        } else {
            mw[k] = 0;
        }
    }
    f.spike.count = kept;
    charge(clk, unit * static_cast<std::int64_t>(n));
}

// Scatters the main right-hand side: entries whose L position lies in the
// leading triangle go straight to its solved form in mw, the rest stay in the
// row vector mrow. Returns the first L position the rest touches (or estart).
template <class V, class P>
std::int32_t scatter_main_dense(const LuFactor<V, P>& f, const spx_svec* rhs2, V* mw, double* mrow,
                                std::int32_t estart) {
    // Positions below tri1_count need the pivot product and no column. With tri1_count = 50, an
    // entry 6 at position 12 with inverse pivot 0.5 gives mw[12] = 3 at once, while an entry at
    // position 70 waits in mrow and lowers estart to 70. Values are assigned, not added, so rhs2
    // must hold a row at most once.
    const std::int32_t c1 = f.tri1_count;
    for (std::int32_t i = 0; i < rhs2->count; ++i) {
        const std::int32_t r = rhs2->ind[i];
        const std::int32_t k = f.row_lpos[r];
        if (k < c1)
            mw[k] = static_cast<V>(rhs2->val[i]) * f.inv_pivot[k];
        else {
            mrow[r] = rhs2->val[i];
            estart = std::min(estart, k);
        }
    }
    return estart;
}

// As scatter_main_dense, and lists (once, through mark1) the triangle
// positions it fills, appending them to list[nl..].
template <class V, class P>
std::int32_t scatter_main_marked(LuFactor<V, P>& f, const spx_svec* rhs2, V* mw, double* mrow,
                                 std::int32_t* list, std::int32_t& nl, std::int32_t estart) {
    const std::int32_t c1 = f.tri1_count;
    for (std::int32_t i = 0; i < rhs2->count; ++i) {
        const std::int32_t r = rhs2->ind[i];
        const std::int32_t k = f.row_lpos[r];
        if (k < c1) {
            mw[k] = static_cast<V>(rhs2->val[i]) * f.inv_pivot[k];
            // The rows left in mrow are not listed here: lower_pair lists their positions when it
            // writes them, and listing them twice would put duplicates in the spike.
            if (f.mark1[k] == 0) {
                f.mark1[k] = 1;
                list[nl++] = k;
            }
        } else {
            mrow[r] = rhs2->val[i];
            estart = std::min(estart, k);
        }
    }
    return estart;
}

// Whole paired solve: rhs2 (main) is a packed vector of doubles, rhs1
// (companion) a packed vector of T (double, or the spike's values).
template <class V, class P, class T>
void pair_body(LuFactor<V, P>& f, spx_hvec* result2, const spx_svec* rhs2, double* result1,
               std::int32_t n1, const std::int32_t* ind1, const T* val1, const PairWork& wk,
               detclock* clk) {
    // The main vector is cut at kDrop and the companion, where it stands alone, at kDrop2. The
    // companion's own tolerance is used by the hypersparse form only; the sweeps test for nonzero.
    constexpr V kDrop = LuTraits<V, P>::kDrop;
    constexpr V kDrop2 = LuTraits<V, P>::kDrop2;
    const std::int32_t m = f.rows;
    const std::int32_t c1 = f.tri1_count;
    const std::int32_t us = f.u_skip;
    const std::int32_t n2 = rhs2->count;
    V* cw = f.work2;
    V* mw = f.work3;
    // The main result's value array doubles as the main row vector, so it has to be cleared before
    // anything is scattered. result1 plays the same part for the companion but is not cleared
    // here: it must come in as zeros.
    double* mrow = result2->val;
    // The list of written positions shares storage with the spike's indexes, which allows packing
    // in place. The companion's input may sit in that same array (see lu_ftran_pair_packed), so it
    // must be read before the list can overtake it.
    std::int32_t* list = f.spike.ind;
    hvec_clear(result2, clk);
    result2->count = 0;
    f.heap.length = 0;
    const double e_l = static_cast<double>(f.l_nnz);
    // The counted form charges by its own unit table.
    const bool counted = wk.both != nullptr;

    // Sweeps pay once either input fills 5 % of the rows: with m = 1000, 50 entries sweep and 49
    // go to the heap. The product is taken in 64 bits so that it cannot overflow for large counts.
    if (f.dense_mode != 0 || static_cast<std::int64_t>(std::max(n1, n2)) * 20 >= m) {
        std::int32_t cstart = m;
        // The companion is scattered before the main vector, because scatter_main_marked writes to
        // the list that ind1 may alias.
        for (std::int32_t i = 0; i < n1; ++i) {
            const std::int32_t r = ind1[i];
            const std::int32_t k = f.row_lpos[r];
            if (k < c1) {
                cw[k] = static_cast<V>(val1[i]) * f.inv_pivot[k];
                wk.add_first(1);
            } else {
                result1[r] = static_cast<double>(val1[i]);
                cstart = std::min(cstart, k);
            }
        }
        std::int32_t estart = m;
        // A second threshold, at 10 %, decides how the spike is found. With m = 1000, a main input
        // of 100 entries or more is scanned over all positions at the end; a smaller one has its
        // written positions tracked in the list.
        if (f.dense_mode != 0 || static_cast<std::int64_t>(n2) * 10 >= m) {
            estart = scatter_main_dense(f, rhs2, mw, mrow, estart);
            charge(clk, 5 * static_cast<std::int64_t>(n1 + n2));
            lower_pair(f, cstart, result1, cw, estart, mrow, mw, f.mark1, nullptr, nullptr, wk, clk);
            eta_ftran_pair_dense(f.eta, cw, mw, clk, wk.both);
            pack_spike_dense(f, counted ? 3 : 4, clk);
        } else {
            std::int32_t nl = 0;
            estart = scatter_main_marked(f, rhs2, mw, mrow, list, nl, estart);
            charge(clk, 5 * static_cast<std::int64_t>(n1) + (counted ? 5 : 6) * static_cast<std::int64_t>(n2));
            lower_pair(f, cstart, result1, cw, estart, mrow, mw, f.mark1, list, &nl, wk, clk);
            eta_ftran_pair_marked(f.eta, cw, mw, f.mark1, list, &nl, clk, wk.both);
            pack_spike_listed(f, nl, counted ? 3 : 4, clk);
        }
        upper_pair_sweep(f, m, cw, result1, mw, result2, wk, clk);
        return;
    }

    // Hypersparse form: rows by a min-heap of L positions.
    std::int32_t* rmark = f.mark2;
    std::int32_t* wmark = f.mark1;
    lu_ibuf* heap = &f.heap;
    std::int32_t nl = 0;
    // Places one input entry. In the leading triangle it is solved and listed; elsewhere it stays
    // in its row vector and its L position is queued. Here the list is the union of both vectors'
    // positions, unlike the sweep form, where it holds the main vector's alone.
    auto seed = [&](std::int32_t r, V v, V* w, double* row, bool companion) {
        const std::int32_t k = f.row_lpos[r];
        if (k < c1) {
            w[k] = v * f.inv_pivot[k];
            if (companion) wk.add_first(1);
            if (wmark[k] == 0) {
                wmark[k] = 1;
                list[nl++] = k;
            }
        } else {
            row[r] = static_cast<double>(v);
            if (rmark[r] == 0) {
                rmark[r] = 1;
                lu_iheap_push_min(heap, k);
            }
        }
    };
    // The companion has to go first. Its indexes may lie in the list's own array, and since an
    // entry adds at most one position, nl never passes i and no unread index is overwritten.
    for (std::int32_t i = 0; i < n1; ++i) seed(ind1[i], static_cast<V>(val1[i]), cw, result1, true);
    for (std::int32_t i = 0; i < n2; ++i) seed(rhs2->ind[i], static_cast<V>(rhs2->val[i]), mw, mrow, false);
    // One L position for both vectors (or the companion alone), pushing the
    // rows it reaches when `push`.
    auto l_step = [&](std::int32_t k, bool push) -> bool {
        const std::int32_t r = f.lpos_row[k];
        const V v = static_cast<V>(mrow[r]);
        const V t = static_cast<V>(result1[r]);
        const bool main = nonzero(v);
        // A queued row can hold zero in both vectors, for instance after cancellation. It is then
        // neither listed nor charged.
        if (!main && !nonzero(t)) return false;
        const std::int64_t beg = f.l_start[k];
        const std::int64_t end = f.l_end[k];
        mrow[r] = 0.0;
        result1[r] = 0.0;
        for (std::int64_t e = beg; e < end; ++e) {
            const std::int32_t r2 = f.l_ind[e];
            if (main) mrow[r2] += static_cast<double>(f.l_val[e] * v);
            result1[r2] += static_cast<double>(f.l_val[e] * t);
            // Queued once per row, whichever vector reached it. The sweep passes push = false, as
            // it visits the remaining positions anyway.
            if (push && rmark[r2] == 0) {
                rmark[r2] = 1;
                lu_iheap_push_min(heap, f.row_lpos[r2]);
            }
        }
        if (main) {
            mw[k] = f.inv_pivot[k] * v;
            wk.add_both(end - beg + 1);
        } else {
            wk.add_first(end - beg + 1);
        }
        cw[k] = f.inv_pivot[k] * t;
        if (wmark[k] == 0) {
            wmark[k] = 1;
            list[nl++] = k;
        }
        return true;
    };
    std::int64_t popped = 0;
    std::int32_t g = m;
    // Taking the smallest position first applies a column only after the earlier columns have
    // finished updating its row.
    while (heap->length > 0) {
        const std::int32_t k = lu_iheap_pop_min(heap);
        rmark[f.lpos_row[k]] = 0;
        if (l_step(k, true)) ++popped;
        // Gives up the heap when more than a tenth of the remaining positions are queued. With m =
        // 1000 and the next position at 900, 11 queued entries give 110 > 100 and the sweep starts
        // at 900. data[0] is the heap's minimum.
        if (heap->length > 0 && static_cast<std::int64_t>(heap->length) * 10 > m - heap->data[0]) {
            g = heap->data[0];
            // Rows still queued must lose their marks here, since the sweep does not touch them
            // and a stale mark would keep the row out of the heap in a later solve.
            for (std::int32_t i = 0; i < heap->length; ++i) rmark[f.lpos_row[heap->data[i]]] = 0;
            charge(clk, 3 * static_cast<std::int64_t>(heap->length));
            heap->length = 0;
            break;
        }
    }
    charge(clk, 12 * popped + est_l(5, e_l, popped, m) + 1);
    // g is still m when the heap ran empty, and then nothing is left to sweep.
    if (g < m) {
        std::int64_t written = 0;
        for (std::int32_t k = g; k < m; ++k)
            if (l_step(k, false)) ++written;
        if (wk.both != nullptr)
            charge(clk, 10 * static_cast<std::int64_t>(m - g) + est_l(4, e_l, written, m) + 1);
        else
            charge(clk, 2 * static_cast<std::int64_t>(m - g) + 10 * written +
                            est_l(4, e_l, written, m) + 1);
    }
    eta_ftran_pair_sparse(f.eta, cw, mw, wmark, list, &nl, clk, wk.both);

    // Compaction: the main spike, and the U positions still to solve (front
    // of the heap's array; below u_skip on a side stack at its end).
    std::int32_t* data = heap->data;
    std::int32_t front = 0;
    std::int32_t side = 0;
    std::int32_t kept = 0;
    std::int32_t top = -1;
    for (std::int32_t i = 0; i < nl; ++i) {
        const std::int32_t k = list[i];
        const std::int32_t q = lu_lpos_upos(f, k);
        bool record = true;
        if (std::abs(mw[k]) > kDrop) {
            f.spike.ind[kept] = k;
            f.spike.val[kept++] = mw[k];
        } else {
            // With the main value dropped, the position survives only if the companion exceeds its
            // own tolerance. Where the main value is kept, the companion's is kept whatever its
            // size.
            mw[k] = 0;
            if (!(std::abs(cw[k]) > kDrop2)) {
                cw[k] = 0;
                // The position is no longer recorded, so its mark goes too; otherwise fill from a
                // U column could not queue it again.
                wmark[k] = 0;
                record = false;
            }
        }
        if (!record) continue;
        top = std::max(top, q);
        if (q < us)
            data[m - 1 - side++] = q;
        else
            data[front++] = q;
    }
    f.spike.count = kept;
    charge(clk, (counted ? 7 : 5) * static_cast<std::int64_t>(nl) + 6 * static_cast<std::int64_t>(n1 + n2));
    std::int32_t s = top + 1;
    // The heap is used when the range to sweep is over 30 times the queued positions: s = 900 with
    // 20 queued passes (900 > 600), with 30 it does not. If nothing survived, s and front are both
    // 0, the other branch runs and no sweep follows.
    if (s > 30.0 * front) {
        heap->length = 0;
        // Builds the heap over the array it reads from: pushing data[i] needs only slots 0 to i,
        // so the unread entries stay intact.
        for (std::int32_t i = 0; i < front; ++i) lu_iheap_push_max(heap, data[i]);
        std::int64_t main_cols = 0;
        std::int64_t comp_cols = 0;
        std::int64_t popped_u = 0;
        std::int64_t main_ent = 0;
        std::int64_t comp_ent = 0;
        bool handover = false;
        // Applies a U column to the companion, and to the main vector if it takes part, and
        // records positions touched for the first time. Those below u_skip go to the side stack,
        // as they need copying but no column.
        auto reach = [&](std::int32_t c, bool main, V v, V t) {
            const std::int64_t end = f.ucol_end[c];
            for (std::int64_t e = f.ucol_start[c]; e < end; ++e) {
                const std::int32_t u2 = f.ucol_ind[e];
                if (main) mw[u2] -= f.ucol_val[e] * v;
                cw[u2] -= f.ucol_val[e] * t;
                if (wmark[u2] == 0) {
                    wmark[u2] = 1;
                    const std::int32_t o = lu_lpos_upos(f, u2);
                    if (o < us)
                        data[m - 1 - side++] = o;
                    else
                        lu_iheap_push_max(heap, o);
                }
            }
            return end - static_cast<std::int64_t>(f.ucol_start[c]);
        };
        while (heap->length > 0) {
            const std::int32_t p = lu_iheap_pop_max(heap);
            ++popped_u;
            const std::int32_t u = f.upos_lpos[p];
            wmark[u] = 0;
            const V v = mw[u];
            const V t = cw[u];
            mw[u] = 0;
            cw[u] = 0;
            const std::int32_t c = f.upos_col[p];
            const bool main = std::abs(v) > kDrop;
            if (main || std::abs(t) > kDrop2) {
                const std::int64_t len = f.ucol_end[c] - f.ucol_start[c];
                // A column longer than a twentieth of its position would fill too much of what is
                // left: at p = 400, 21 entries hand over to the sweep. The sweep starts at p
                // itself, so the values taken out above are put back first.
                if (static_cast<double>(len) > p / 20.0) {
                    // A main value below the drop tolerance stays dropped.
                    if (main) mw[u] = v;
                    cw[u] = t;
                    s = p + 1;
                    handover = true;
                    break;
                }
                if (main) {
                    result1[c] = static_cast<double>(t);
                    result2->val[c] = static_cast<double>(v);
                    result2->ind[result2->count++] = c;
                    const std::int64_t n = reach(c, true, v, t);
                    wk.add_both(n + 1);
                    main_ent += n;
                    ++main_cols;
                } else {
                    const std::int64_t n = reach(c, false, v, t);
                    wk.add_first(n + 1);
                    comp_ent += n;
                    ++comp_cols;
                }
            } else if (nonzero(v) || nonzero(t)) {
                // Both below their tolerances: dropped here, and the sweep
                // never sees them.
            }
            // This test must come before the next one, because data[0] has no meaning in an empty
            // heap.
            if (heap->length == 0) break;
            // data[0] is the largest queued position. If it is 300 and 15 are queued, 15 * 20
            // reaches 300 and the sweep takes over from s = 301.
            if (static_cast<std::int64_t>(heap->length) * 20 >= data[0]) {
                s = data[0] + 1;
                handover = true;
                break;
            }
        }
        const double e_u = lu_u_nnz(f);
        if (counted)
            charge(clk, 9 * popped_u + 5 * main_ent + 4 * comp_ent);
        else
            charge(clk, 11 * main_cols + 8 * comp_cols + est_u(6, e_u, main_cols, m) +
                            est_u(5, e_u, comp_cols, m) + 2);
        // The sweep finds its values in the intermediates and also copies the positions below
        // u_skip, so both stacks are discarded and just their marks are cleared.
        if (handover) {
            for (std::int32_t i = 0; i < heap->length; ++i) wmark[f.upos_lpos[data[i]]] = 0;
            for (std::int32_t i = 0; i < side; ++i) wmark[f.upos_lpos[data[m - 1 - i]]] = 0;
            charge(clk, 3 * static_cast<std::int64_t>(heap->length + side));
            heap->length = 0;
        } else {
            // The heap finished by itself, so just the positions touched below u_skip remain. They
            // are copied if the main value passes kDrop, and both intermediates are zeroed either
            // way.
            for (std::int32_t i = 0; i < side; ++i) {
                const std::int32_t p = data[m - 1 - i];
                const std::int32_t u = f.upos_lpos[p];
                wmark[u] = 0;
                if (std::abs(mw[u]) > kDrop) {
                    const std::int32_t c = f.upos_col[p];
                    result2->val[c] = static_cast<double>(mw[u]);
                    result1[c] = static_cast<double>(cw[u]);
                    result2->ind[result2->count++] = c;
                }
                mw[u] = 0;
                cw[u] = 0;
            }
            charge(clk, (counted ? 10 : 12) * static_cast<std::int64_t>(side));
            // Tells the end of the function that no sweep is needed.
            s = 0;
        }
    } else {
        for (std::int32_t i = 0; i < front; ++i) wmark[f.upos_lpos[data[i]]] = 0;
        for (std::int32_t i = 0; i < side; ++i) wmark[f.upos_lpos[data[m - 1 - i]]] = 0;
        charge(clk, 3 * static_cast<std::int64_t>(front + side));
    }
    heap->length = 0;
    if (s != 0) upper_pair_sweep(f, s, cw, result1, mw, result2, wk, clk);
}

}  // namespace

// Plain form: null counters. On entry result1 must be all zero, since it serves as the companion's
// row vector; on return it holds the companion's values in the columns listed in result2.
template <class V, class P>
void lu_ftran_pair(LuFactor<V, P>& f, spx_hvec* result2, const spx_svec* rhs2, double* result1,
                   const spx_svec* rhs1, std::int32_t spike_col, detclock* clk) {
    f.spike_col = spike_col;
    pair_body(f, result2, rhs2, result1, rhs1->count, rhs1->ind, rhs1->val, PairWork{nullptr, nullptr}, clk);
}

// Adds to the caller's counters without resetting them, and the non-null work_both also switches
// the clock to the counted unit table.
template <class V, class P>
void lu_ftran_pair_counted(LuFactor<V, P>& f, spx_hvec* result2, const spx_svec* rhs2,
                           double* result1, const spx_svec* rhs1, std::int64_t* work_both,
                           std::int64_t* work_first, std::int32_t spike_col, detclock* clk) {
    f.spike_col = spike_col;
    pair_body(f, result2, rhs2, result1, rhs1->count, rhs1->ind, rhs1->val, PairWork{work_both, work_first},
              clk);
}

// For a companion given as a full array of m rows, which may be result1 itself. It always uses the
// sweep form; the main vector's count chooses between scanning and listing.
template <class V, class P>
void lu_ftran_pair_dense(LuFactor<V, P>& f, double* result1, const double* rhs1, spx_hvec* result2,
                         const spx_svec* rhs2, std::int32_t spike_col, detclock* clk) {
    constexpr V kDrop = LuTraits<V, P>::kDrop;
    f.spike_col = spike_col;
    const std::int32_t m = f.rows;
    const std::int32_t c1 = f.tri1_count;
    V* cw = f.work2;
    V* mw = f.work3;
    const PairWork wk{nullptr, nullptr};
    // The first vector moves out of the caller's array where its L position
    // has no column; elsewhere the array is its row vector.
    std::int32_t cstart = m;
    const bool in_place = rhs1 == result1;
    for (std::int32_t r = 0; r < m; ++r) {
        const double v = rhs1[r];
        const std::int32_t k = f.row_lpos[r];
        // Small values are dropped, and values in the leading triangle move to cw already solved.
        // Both leave a zero in result1, which therefore needs no clearing beforehand: the loop
        // sets or keeps each row.
        if (!(std::abs(static_cast<V>(v)) > kDrop) || k < c1) {
            if (k < c1 && std::abs(static_cast<V>(v)) > kDrop) cw[k] = static_cast<V>(v) * f.inv_pivot[k];
            result1[r] = 0.0;
            continue;
        }
        if (!in_place) result1[r] = v;
        cstart = std::min(cstart, k);
    }
    charge(clk, (in_place ? 4 : 3) * static_cast<std::int64_t>(m));
    hvec_clear(result2, clk);
    result2->count = 0;
    double* mrow = result2->val;
    const std::int32_t n2 = rhs2->count;
    std::int32_t estart = m;
    // The same 10 % rule as in pair_body, here on the main count alone.
    if (static_cast<std::int64_t>(n2) * 10 >= m) {
        estart = scatter_main_dense(f, rhs2, mw, mrow, estart);
        charge(clk, 5 * static_cast<std::int64_t>(n2));
        lower_pair(f, cstart, result1, cw, estart, mrow, mw, f.mark1, nullptr, nullptr, wk, clk);
        eta_ftran_pair_dense(f.eta, cw, mw, clk);
        pack_spike_dense(f, 2, clk);
    } else {
        std::int32_t nl = 0;
        std::int32_t* list = f.spike.ind;
        estart = scatter_main_marked(f, rhs2, mw, mrow, list, nl, estart);
        charge(clk, 6 * static_cast<std::int64_t>(n2));
        lower_pair(f, cstart, result1, cw, estart, mrow, mw, f.mark1, list, &nl, wk, clk);
        eta_ftran_pair_marked(f.eta, cw, mw, f.mark1, list, &nl, clk);
        pack_spike_listed(f, nl, 4, clk);
    }
    upper_pair_sweep(f, m, cw, result1, mw, result2, wk, clk);
}

// Packs a full companion array into the spike's storage and lets pair_body choose the form by its
// count, so a sparse one can still use the heap.
template <class V, class P>
void lu_ftran_pair_packed(LuFactor<V, P>& f, double* result1, double* rhs1, spx_hvec* result2,
                          const spx_svec* rhs2, std::int32_t spike_col, detclock* clk) {
    constexpr V kDrop = LuTraits<V, P>::kDrop;
    f.spike_col = spike_col;
    const std::int32_t m = f.rows;
    std::int32_t n = 0;
    const bool in_place = rhs1 == result1;
    for (std::int32_t r = 0; r < m; ++r) {
        const double v = rhs1[r];
        // In place, nonzero values are kept whatever their size; from a separate array, those at
        // or below kDrop are left out.
        if (in_place ? nonzero(v) : std::abs(static_cast<V>(v)) > kDrop) {
            f.spike.ind[n] = r;
            f.spike.val[n++] = static_cast<V>(v);
        }
        // The array is about to serve as the companion's row vector, so it has to be emptied once
        // its values are packed. A separate result1 must already be zero.
        if (in_place) rhs1[r] = 0.0;
    }
    charge(clk, 2 * static_cast<std::int64_t>(m));
    // The kernel reads the packed first vector before it rebuilds the spike.
    pair_body(f, result2, rhs2, result1, n, f.spike.ind, f.spike.val, PairWork{nullptr, nullptr}, clk);
}

// The templates are defined in this source file, so the four entry points are instantiated
// explicitly for each value and index type pair that callers link against.
#define ZELMO_FTRAN_PAIR(V, P)                                                                     \
    template void lu_ftran_pair(LuFactor<V, P>&, spx_hvec*, const spx_svec*, double*,             \
                                const spx_svec*, std::int32_t, detclock*);                        \
    template void lu_ftran_pair_counted(LuFactor<V, P>&, spx_hvec*, const spx_svec*, double*,     \
                                        const spx_svec*, std::int64_t*, std::int64_t*,            \
                                        std::int32_t, detclock*);                                 \
    template void lu_ftran_pair_dense(LuFactor<V, P>&, double*, const double*, spx_hvec*,         \
                                      const spx_svec*, std::int32_t, detclock*);                  \
    template void lu_ftran_pair_packed(LuFactor<V, P>&, double*, double*, spx_hvec*,              \
                                       const spx_svec*, std::int32_t, detclock*);
ZLM_LU_FOR_EACH_COPY(ZELMO_FTRAN_PAIR)

}  // namespace zelmo
