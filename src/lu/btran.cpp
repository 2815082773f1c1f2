// BTRAN: y·B = c through the U stage transposed (by the row file of U), the
// eta file newest first, and the L stage transposed (by dot products with
// the L columns, or by scatters over the row-wise copy of L). The sparse
// forms follow the reached positions, nearest first (through a heap in the
// U stage, as bits of pending positions in the L stage), and hand over to a
// sweep once the pending set is dense.
#include <algorithm>
#include <type_traits>

#include "lu/lu_solve.hpp"

namespace zelmo {

using lu_solve_detail::btran_u_handover;
using lu_solve_detail::charge;
using lu_solve_detail::est_l;
using lu_solve_detail::est_u;
using lu_solve_detail::nonzero;

// Dense solve. The input is indexed by column and the result by row, with w, indexed by L
// position, between them. The U stage reads all of y before the L stage writes any of it, so c and
// y may be the same array. No pivot is applied in the U stage; inv_pivot brings them in during the
// L stage.
template <class V, class P>
void lu_btran(LuFactor<V, P>& f, double* y, const double* c, detclock* clk) {
    const std::int32_t m = f.rows;
    if (c != y) {
        std::copy(c, c + m, y);
        charge(clk, 2 * static_cast<std::int64_t>(m));
    }
    V* w = f.work1;
    const std::int32_t us = f.u_skip;
    // Leading zeros of the input, in U order, give zeros in w, because a dot product there would
    // read only earlier zeros. With zeros at the first 5 positions first ends at 5; for a zero
    // input it ends at m.
    std::int32_t first = 0;
    while (first < m && y[f.upos_col[first]] == 0.0) w[f.upos_lpos[first++]] = 0;
    // Positions before u_skip are copied without a dot product. When the leading zeros already
    // pass u_skip this loop is empty and the next one starts at first.
    for (std::int32_t i = first; i < us; ++i) w[f.upos_lpos[i]] = static_cast<V>(y[f.upos_col[i]]);
    const std::int32_t g = std::max(first, us);
    // The ascending order matters: the column at position i subtracts multiples of entries of w
    // that must already be final.
    for (std::int32_t i = g; i < m; ++i) {
        const std::int32_t j = f.upos_col[i];
        V h = static_cast<V>(y[j]);
        const std::int64_t end = f.ucol_end[j];
        for (std::int64_t e = f.ucol_start[j]; e < end; ++e) h -= w[f.ucol_ind[e]] * f.ucol_val[e];
        w[f.upos_lpos[i]] = h;
    }
    charge(clk, 4 * static_cast<std::int64_t>(g) + 5 * static_cast<std::int64_t>(m - g) +
                    est_u(3, lu_u_nnz(f), m - g, m) + 1);
    eta_btran_dense(f.eta, w, clk);
    // Zeros at the end of w stay zero, since a position in the L stage takes terms only from later
    // ones. They are still written out: y holds the input there until now, and the dot products
    // below read y.
    std::int32_t t = m - 1;
    while (t >= 0 && w[t] == V(0)) y[f.lpos_row[t--]] = 0.0;
    const std::int32_t c1 = f.tri1_count;
    // The number of positions the L loops run over: t = 9 with c1 = 4 gives 6, and a t below c1
    // gives 0.
    const std::int64_t n = std::max(0, t - c1 + 1);
    if (f.dense_mode != 0) {
        // Dot products read back the results already written (as doubles).
        for (std::int32_t k = t; k >= c1; --k) {
            // L entries are added, not subtracted, in both forms, so their stored values already
            // carry the sign.
            V e_sum = w[k] * f.inv_pivot[k];
            const std::int64_t end = f.l_end[k];
            for (std::int64_t e = f.l_start[k]; e < end; ++e)
                e_sum += static_cast<V>(y[f.l_ind[e]]) * f.l_val[e];
            y[f.lpos_row[k]] = static_cast<double>(e_sum);
        }
    } else {
        // The pivots are applied before any scatter, because a scattered term is already in final
        // units and must not be multiplied by its target's pivot as well.
        for (std::int32_t k = t; k >= c1; --k) w[k] *= f.inv_pivot[k];
        for (std::int32_t k = t; k >= c1; --k) {
            const V v = w[k];
            const double out = static_cast<double>(v);
            y[f.lpos_row[k]] = out;
            // The test is on the rounded value: what the caller sees decides.
            if (!nonzero(out)) continue;
            const std::int64_t end = f.lrow_end[k];
            for (std::int64_t e = f.lrow_start[k]; e < end; ++e) w[f.lrow_ind[e]] += v * f.lrow_val[e];
        }
    }
    charge(clk, 3 * static_cast<std::int64_t>(m - 1 - t) + 6 * n +
                    est_l(3, static_cast<double>(f.l_nnz), n, m) - 2);
    // Positions under tri1_count take only their pivot factor. When t lies below tri1_count, those
    // above t are written a second time, again as zero.
    for (std::int32_t k = 0; k < c1 && k < m; ++k)
        y[f.lpos_row[k]] = static_cast<double>(w[k] * f.inv_pivot[k]);
    charge(clk, 4 * static_cast<std::int64_t>(std::min(c1, m)));
}

// U stage for n entries given by column. z and zmarks are indexed by column, must be zero on entry
// and are zero again on return. Results go to w by L position, listed in wlist in increasing U
// order; other places of w are not written. A column named twice keeps its last value, and an
// empty input gives a count of 0.
template <class V, class P>
void lu_btran_upper(LuFactor<V, P>& f, std::int32_t n, const std::int32_t* ind, const double* val,
                    V* w, std::int32_t* wlist, V* z, std::int32_t* zmarks, std::int32_t* count,
                    lu_ibuf* heap, detclock* clk) {
    constexpr V kDrop = LuTraits<V, P>::kDrop;
    const std::int32_t m = f.rows;
    std::int32_t* data = heap->data;
    std::int32_t nl = 0;
    std::int32_t g = m;
    heap->length = 0;
    // Two tests choose the heap: few entries against m, then few against the range behind the
    // first one. For m = 1000 and n = 10, a smallest position of 700 leaves 300 > 200 and takes
    // the heap, while 850 leaves 150 and goes straight to the sweep. The double constants keep the
    // products from overflowing 32 bits.
    if (m > 30.0 * n) {
        for (std::int32_t i = 0; i < n; ++i) {
            const std::int32_t c = ind[i];
            z[c] = static_cast<V>(val[i]);
            zmarks[c] = 1;
            data[i] = lu_col_upos(f, c);
            g = std::min(g, data[i]);
        }
        charge(clk, 6 * static_cast<std::int64_t>(n));
        if (m - g > 20.0 * n) {
            // The heap is built in the array that holds the positions. With i entries on it a push
            // fills slots up to i, so the positions still to be read stay intact.
            for (std::int32_t i = 0; i < n; ++i) lu_iheap_push_min(heap, data[i]);
            std::int64_t written = 0;
            while (heap->length > 0) {
                // The smallest pending position is final when popped, as the rows of U reach only
                // later positions. A mark means that the column is on the heap, which keeps a
                // scatter from pushing it twice.
                const std::int32_t p = lu_iheap_pop_min(heap);
                const std::int32_t c = f.upos_col[p];
                zmarks[c] = 0;
                const V t = z[c];
                z[c] = 0;
                // The negated comparison drops a NaN too. z[c] is cleared before the test, so a
                // dropped value leaves nothing behind.
                if (!(std::abs(t) > kDrop)) continue;
                const std::int32_t u = f.upos_lpos[p];
                w[u] = t;
                wlist[nl++] = u;
                ++written;
                const std::int64_t end = f.urow_end[u];
                for (std::int64_t e = f.urow_start[u]; e < end; ++e) {
                    const std::int32_t c2 = f.urow_ind[e];
                    z[c2] -= f.urow_val[e] * t;
                    if (zmarks[c2] == 0) {
                        zmarks[c2] = 1;
                        lu_iheap_push_min(heap, lu_col_upos(f, c2));
                    }
                }
                if (heap->length > 0 && btran_u_handover(heap->length, 10, data[0], m)) break;
            }
            // The sweep takes over at the smallest position still pending, or has nothing to do
            // when the heap ran empty. The pending values wait in z, so only their marks need
            // undoing.
            g = heap->length > 0 ? data[0] : m;
            charge(clk, n + 10 * written + est_u(4, lu_u_nnz(f), written, m) + 1);
        } else {
            // The array still holds the n input positions, not yet heaped. Setting the length lets
            // the loop below clear their marks.
            heap->length = n;
        }
        for (std::int32_t i = 0; i < heap->length; ++i) zmarks[f.upos_col[data[i]]] = 0;
        charge(clk, 3 * static_cast<std::int64_t>(heap->length));
        heap->length = 0;
    } else {
        // No marks are set on this road, since the sweep finds its work by reading z.
        for (std::int32_t i = 0; i < n; ++i) {
            const std::int32_t c = ind[i];
            z[c] = static_cast<V>(val[i]);
            g = std::min(g, lu_col_upos(f, c));
        }
        charge(clk, 4 * static_cast<std::int64_t>(n));
    }
    std::int64_t written = 0;
    // Targets of a scatter lie later in U order, so the sweep meets each of them itself and clears
    // it in passing. That is what leaves z zero for its next user.
    for (std::int32_t p = g; p < m; ++p) {
        const std::int32_t c = f.upos_col[p];
        const V t = z[c];
        z[c] = 0;
        if (!(std::abs(t) > kDrop)) continue;
        const std::int32_t u = f.upos_lpos[p];
        w[u] = t;
        wlist[nl++] = u;
        ++written;
        const std::int64_t end = f.urow_end[u];
        for (std::int64_t e = f.urow_start[u]; e < end; ++e) z[f.urow_ind[e]] -= f.urow_val[e] * t;
    }
    charge(clk, 3 * static_cast<std::int64_t>(m - g) + 5 * written + est_u(3, lu_u_nnz(f), written, m) + 1);
    *count = nl;
}

// U stage for the unit vector of column j, cached in f.unit_row with unit_row_col as its key. A
// repeated call for the same j returns at once, charges nothing and adds nothing to *work. Code
// that changes U or reuses the arrays of unit_row must reset the key or the count, as
// lu_btran_add_last_row does.
template <class V, class P>
void lu_btran_upper_unit(LuFactor<V, P>& f, std::int32_t j, detclock* clk, std::int64_t* work) {
    constexpr V kDrop = LuTraits<V, P>::kDrop;
    if (f.unit_row.count > 0 && f.unit_row_col == j) return;
    const std::int32_t m = f.rows;
    const std::int32_t b = lu_col_upos(f, j);
    const std::int32_t u0 = f.upos_lpos[b];
    SparseVec<V>& out = f.unit_row;
    // A U row without entries reaches no other position, so the answer is the unit vector at L
    // position u0 and the work arrays are not touched.
    if (f.urow_end[u0] == f.urow_start[u0]) {
        out.ind[0] = u0;
        out.val[0] = 1;
        out.count = 1;
        f.unit_row_col = j;
        return;
    }
    V* z = f.work2;
    std::int32_t* marks = f.mark1;
    lu_ibuf* heap = &f.heap;
    std::int32_t* data = heap->data;
    std::int32_t n = 0;
    std::int64_t used = 0;
    z[j] = 1;
    std::int32_t s = b;
    // One U row applied: its entries scatter into the column-indexed vector.
    auto apply = [&](std::int32_t r, V h, bool push) {
        const std::int64_t end = f.urow_end[r];
        for (std::int64_t e = f.urow_start[r]; e < end; ++e) {
            const std::int32_t c2 = f.urow_ind[e];
            z[c2] -= f.urow_val[e] * h;
            // Only the heap loop pushes. The sweep visits the later positions anyway and needs no
            // marks.
            if (push && marks[c2] == 0) {
                marks[c2] = 1;
                lu_iheap_push_min(heap, lu_col_upos(f, c2));
            }
        }
        used += end - static_cast<std::int64_t>(f.urow_start[r]);
    };
    // A range of at most 50 positions is swept directly. With m = 1000 the heap is tried for b up
    // to 949, and from 950 on the sweep runs alone.
    if (m - b > 50) {
        heap->length = 0;
        marks[j] = 1;
        lu_iheap_push_min(heap, b);
        std::int64_t pops = 0;
        std::int32_t written = 0;
        while (heap->length > 0) {
            const std::int32_t p = lu_iheap_pop_min(heap);
            ++pops;
            const std::int32_t c = f.upos_col[p];
            marks[c] = 0;
            const V h = z[c];
            z[c] = 0;
            if (!(std::abs(h) > kDrop)) continue;
            const std::int32_t r = f.upos_lpos[p];
            out.ind[n] = r;
            out.val[n] = h;
            ++n;
            ++written;
            apply(r, h, true);
            if (heap->length > 0 && btran_u_handover(heap->length, 50, data[0], m)) break;
        }
        charge(clk, 5 * static_cast<std::int64_t>(written) + 4 * (pops - 1) +
                        est_u(4, lu_u_nnz(f), written, m) + 1);
        // Marks of positions left on the heap are cleared while their values stay in z for the
        // sweep, which starts at the smallest of them. An empty heap sets s = m and so skips the
        // sweep.
        if (heap->length > 0) {
            s = data[0];
            for (std::int32_t i = 0; i < heap->length; ++i) marks[f.upos_col[data[i]]] = 0;
            charge(clk, 3 * static_cast<std::int64_t>(heap->length));
            heap->length = 0;
        } else {
            s = m;
        }
    }
    std::int32_t written = 0;
    for (std::int32_t p = s; p < m; ++p) {
        const std::int32_t c = f.upos_col[p];
        const V h = z[c];
        // Zeros are passed over without a store. A value at or below the drop tolerance is cleared
        // before it is skipped, because z must be zero for the next solve.
        if (!nonzero(h)) continue;
        z[c] = 0;
        if (!(std::abs(h) > kDrop)) continue;
        const std::int32_t r = f.upos_lpos[p];
        out.ind[n] = r;
        out.val[n] = h;
        ++n;
        ++written;
        apply(r, h, false);
    }
    charge(clk, 5 * static_cast<std::int64_t>(written) + 2 * static_cast<std::int64_t>(m - s) +
                    est_u(3, lu_u_nnz(f), written, m) + 1);
    out.count = n;
    f.unit_row_col = j;
    // The count is added, not assigned, so one counter can run through both stages, as in
    // lu_btran_row_counted.
    if (work != nullptr) *work += used;
}

namespace {

// Where the transposed L stage puts its values: a packed result by row
// (values rounded to double, kept in an array of T), or a dense target the
// values are added to.
template <class T>
struct PackedSink {
    // Tells lower_body at compile time that the result starts empty, so small values are left out
    // and entries are collected by index.
    static constexpr bool kAccumulate = false;
    using value_type = T;
    // Both arrays need room for up to m entries, as put checks no bound. A row is put at most
    // once, since a position is emitted only when no later one can still reach it.
    std::int32_t* ind;
    T* val;
    std::int32_t n = 0;
    template <class V>
    void put(std::int32_t row, V v) {
        ind[n] = row;
        // A long double value passes through double even when T is long double, so the entry has
        // the same value a double array would hold.
        val[n] = static_cast<T>(static_cast<double>(v));
        ++n;
    }
};

// The target already holds the caller's values, so the solve cannot read its own results back from
// it. lower_body keeps them in rw or w instead.
struct AddSink {
    static constexpr bool kAccumulate = true;
    double* target;
    template <class V>
    void put(std::int32_t row, V v) {
        target[row] += static_cast<double>(v);
    }
};

// Eta file and L stage behind the lower solves. On entry w holds the U stage's result by L
// position, list names its n nonzero positions, and rw and marks are zero. The work arrays are
// handed back cleared. A nonnull work receives the number of entries used and selects the counting
// eta routines.
template <class V, class P, class Sink>
void lower_body(LuFactor<V, P>& f, Sink& out, V* w, std::int32_t n, const std::int32_t* list,
                V* rw, std::int32_t* marks, lu_ibuf* heap, detclock* clk, std::int64_t* work) {
    constexpr V kDrop = LuTraits<V, P>::kDrop;
    const std::int32_t m = f.rows;
    const std::int32_t c1 = f.tri1_count;
    const double e_l = static_cast<double>(f.l_nnz);
    std::int64_t used = 0;
    // A tenth of the positions filled is enough for the dense road: with m = 1000, n = 100 takes
    // it and n = 99 does not. List and marks are not read there.
    if (f.dense_mode != 0 || static_cast<std::int64_t>(n) * 10 >= m) {
        if (work != nullptr)
            used += eta_btran_dense_count(f.eta, w, clk);
        else
            eta_btran_dense(f.eta, w, clk);
        std::int32_t i = m - 1;
        while (i >= 0 && !nonzero(w[i])) --i;
        const std::int64_t h = std::max(0, i - c1 + 1);
        for (std::int32_t k = i; k >= c1; --k) {
            V v = w[k] * f.inv_pivot[k];
            const std::int64_t end = f.l_end[k];
            for (std::int64_t e = f.l_start[k]; e < end; ++e) v += f.l_val[e] * rw[f.l_ind[e]];
            used += end - static_cast<std::int64_t>(f.l_start[k]);
            w[k] = 0;
            const std::int32_t row = f.lpos_row[k];
            if constexpr (Sink::kAccumulate) {
                rw[row] = v;
                out.put(row, v);
            } else {
                // A value at or below the drop tolerance stays out of rw as well, so later dot
                // products see zero for it, just as the scatter form spreads nothing from it.
                if (std::abs(v) > kDrop) {
                    rw[row] = v;
                    out.ind[out.n++] = row;
                }
            }
        }
        if constexpr (Sink::kAccumulate) {
            // rw is cleared only after the last dot product, since each one may read a row
            // finished before it.
            for (std::int32_t k = i; k >= c1; --k) rw[f.lpos_row[k]] = 0;
            charge(clk, (m - 1 - i) + 8 * h + est_l(3, e_l, h, m) + 1);
        } else {
            // The packed values are collected in a pass of their own for the same reason: rw must
            // keep them until the dot products are done.
            for (std::int32_t q = 0; q < out.n; ++q) {
                const std::int32_t row = out.ind[q];
                out.val[q] = static_cast<typename Sink::value_type>(static_cast<double>(rw[row]));
                rw[row] = 0;
            }
            charge(clk, (m - 1 - i) + 5 * h + est_l(3, e_l, h, m) + 1 + 4 * static_cast<std::int64_t>(out.n));
        }
        // Positions under tri1_count need no dot product and go out last, in increasing order. The
        // adding sink takes small values here too, while the packed one drops them.
        for (std::int32_t k = 0; k < c1 && k < m; ++k) {
            const V d = w[k];
            if (!nonzero(d)) continue;
            w[k] = 0;
            if (Sink::kAccumulate || std::abs(d) > kDrop) out.put(f.lpos_row[k], f.inv_pivot[k] * d);
        }
        charge(clk, (Sink::kAccumulate ? 5 : 3) * static_cast<std::int64_t>(std::min(c1, m)));
        if (work != nullptr) *work += used;
        return;
    }

    // The list is copied before the first put, because lu_btran_sparse, among others, passes the
    // result's own index array as the list. Copy and marks then go through the eta file, which
    // updates the count in big_n.
    std::int32_t* data = heap->data;
    for (std::int32_t i = 0; i < n; ++i) {
        data[i] = list[i];
        marks[list[i]] = 1;
    }
    std::int32_t big_n = n;
    if (work != nullptr)
        used += eta_btran_sparse_count(f.eta, w, marks, data, &big_n, clk);
    else
        eta_btran_sparse(f.eta, w, marks, data, &big_n, clk);
    // The largest position the final sweep has to start from; -1 leaves it nothing to do.
    std::int32_t a = -1;
    heap->length = 0;
    bool finished = false;
    // After a handover: the positions under tri1_count that may be nonzero,
    // marked, on the side stack at the far end of the heap's array.
    std::int32_t low_side = -1;
    // With a thirtieth or more of the positions listed, the sweep runs over the whole range up to
    // the largest one, without pending bits or side stack. The marks are no longer needed and go
    // at once.
    if (m <= 30.0 * big_n) {
        for (std::int32_t i = 0; i < big_n; ++i) {
            const std::int32_t k = data[i];
            marks[k] = 0;
            w[k] *= f.inv_pivot[k];
            a = std::max(a, k);
        }
        charge(clk, 3 * static_cast<std::int64_t>(n) + 4 * static_cast<std::int64_t>(big_n));
    } else {
        // Positions below tri1_count (no L row to scatter) wait on a side
        // stack at the far end of the heap's array; the others are pending
        // bits, taken from the largest down.
        std::uint64_t* const bits = f.pend_bits;
        std::int32_t side = 0;
        std::int32_t pending = 0;
        std::int32_t top = -1;
        for (std::int32_t i = 0; i < big_n; ++i) {
            const std::int32_t k = data[i];
            // The pivot is applied here, before any scatter. A position first reached later starts
            // from zero and needs no factor, since the terms arriving from L rows are already in
            // final units.
            w[k] *= f.inv_pivot[k];
            if (k < c1) {
                // The two ends of the array cannot meet in this loop, as m > 30 * big_n: with m =
                // 3000 and big_n = 90 the list fills slots 0 to 89 and the stack goes no lower
                // than 2910. After the loop the front is not read again, and the stack may grow
                // over it.
                data[m - 1 - side++] = k;
            } else {
                lu_bits_set(bits, k);
                ++pending;
                top = std::max(top, k);
            }
        }
        charge(clk, 3 * static_cast<std::int64_t>(n) + 4 * static_cast<std::int64_t>(big_n) +
                        2 * static_cast<std::int64_t>(side));
        bool handover = false;
        // When the pending positions all lie low, the sweep is short and starts at once: with
        // big_n = 10 a top of 250 skips the bit loop.
        if (pending > 0 && top <= 30.0 * big_n) {
            handover = true;
        } else if (pending > 0) {
            std::int64_t emitted = 0;
            std::int64_t loop_entries = 0;
            std::int32_t k = top;
            for (;;) {
                // The largest pending position is final, as L rows reach only earlier ones. Bit
                // and mark are cleared together; a mark stands for a pending bit or a place on the
                // side stack.
                lu_bits_clear(bits, k);
                --pending;
                marks[k] = 0;
                const V v = w[k];
                w[k] = 0;
                if (std::abs(v) > kDrop) {
                    out.put(f.lpos_row[k], v);
                    ++emitted;
                    const std::int64_t end = f.lrow_end[k];
                    for (std::int64_t e = f.lrow_start[k]; e < end; ++e) {
                        const std::int32_t e2 = f.lrow_ind[e];
                        w[e2] += f.lrow_val[e] * v;
                        if (marks[e2] == 0) {
                            marks[e2] = 1;
                            if (e2 < c1) {
                                data[m - 1 - side++] = e2;
                            } else {
                                lu_bits_set(bits, e2);
                                ++pending;
                            }
                        }
                    }
                    used += end - static_cast<std::int64_t>(f.lrow_start[k]);
                    loop_entries += end - static_cast<std::int64_t>(f.lrow_start[k]);
                }
                // The loop must leave before the search, since with nothing pending there is no
                // bit for lu_bits_prev to find.
                if (pending == 0) break;
                // L rows reach only earlier positions: the largest pending
                // one lies below k.
                k = lu_bits_prev(bits, k - 1);
                // The sweep takes over once pending positions make up a twentieth of k: at k =
                // 400, 20 of them are enough and 19 are not.
                if (static_cast<std::int64_t>(pending) * 20 >= k) {
                    handover = true;
                    top = k;
                    break;
                }
            }
            // The counted form knows the entries it used; the plain form
            // estimates them.
            if (work != nullptr)
                charge(clk, 9 * emitted + 4 * loop_entries + 1);
            else
                charge(clk, 9 * emitted + est_l(6, e_l, emitted, m < 2 ? 1 : m) + 1);
        }
        if (handover) {
            // The first search starts at top, whose bit is set, and each later one finds the next
            // lower bit. Counting down the pending ones leaves the bits clear for the next solve,
            // while the values stay in w for the sweep.
            a = top;
            const std::int32_t left = pending;
            for (std::int32_t q = 0, k = top; q < left; ++q) {
                k = lu_bits_prev(bits, k);
                lu_bits_clear(bits, k);
                marks[k] = 0;
            }
            // The side stack stays marked: the sweep below adds the positions
            // under tri1_count it reaches, so that they need no scan.
            charge(clk, 2 * static_cast<std::int64_t>(left + side));
            heap->length = 0;
            low_side = side;
        } else {
            // Nothing is left to sweep, so the side stack goes out in the order its positions were
            // reached, unsorted. Their pivot factors are already in w.
            for (std::int32_t i = 0; i < side; ++i) {
                const std::int32_t k = data[m - 1 - i];
                marks[k] = 0;
                const V v = w[k];
                w[k] = 0;
                if (std::abs(v) > kDrop) out.put(f.lpos_row[k], v);
            }
            charge(clk, 7 * static_cast<std::int64_t>(side));
            finished = true;
        }
    }
    if (!finished) {
        std::int64_t emitted = 0;
        std::int64_t swept = 0;
        // Tracked: each position under tri1_count the sweep reaches joins the
        // marked side stack.
        auto sweep = [&](auto tracked) {
            // Descending order makes each position final before its row is scattered, so one pass
            // is enough.
            for (std::int32_t k = a; k >= c1; --k) {
                ++swept;
                const V v = w[k];
                if (!nonzero(v)) continue;
                w[k] = 0;
                if (!(std::abs(v) > kDrop)) continue;
                out.put(f.lpos_row[k], v);
                ++emitted;
                const std::int64_t end = f.lrow_end[k];
                for (std::int64_t e = f.lrow_start[k]; e < end; ++e) {
                    const std::int32_t e2 = f.lrow_ind[e];
                    w[e2] += f.lrow_val[e] * v;
                    if constexpr (decltype(tracked)::value) {
                        if (e2 < c1 && marks[e2] == 0) {
                            marks[e2] = 1;
                            // The mark keeps a position from being stacked twice, so the stack
                            // holds at most c1 entries and fits the array.
                            data[m - 1 - low_side++] = e2;
                        }
                    }
                }
                used += end - static_cast<std::int64_t>(f.lrow_start[k]);
            }
        };
        if (low_side >= 0)
            sweep(std::true_type{});
        else
            sweep(std::false_type{});
        // The positions under tri1_count go out in increasing order: by a scan
        // of them all, or, when few are on the side stack, by sorting those.
        const std::int32_t hi = std::min(a, c1 - 1);
        // hi is the last low position that can be nonzero: c1 - 1 after a sweep, or a itself when
        // a lies under c1 and nothing was swept. With a = -1 low is 0 and nothing is emitted.
        const std::int64_t low = std::max(0, hi + 1);
        std::int64_t low_emitted = 0;
        auto emit_low = [&](std::int32_t k) {
            const V v = w[k];
            if (!nonzero(v)) return;
            w[k] = 0;
            if (std::abs(v) > kDrop) {
                out.put(f.lpos_row[k], v);
                ++low_emitted;
            }
        };
        if (low_side >= 0) {
            // The stack grew downwards from slot m - 1, so it now fills the last low_side slots.
            // Its marks are cleared first, whichever way the values go out.
            std::int32_t* stack = data + (m - low_side);
            for (std::int32_t i = 0; i < low_side; ++i) marks[stack[i]] = 0;
            // A small stack is sorted, a larger one replaced by the scan: with low = 1000, 62
            // positions (992) are sorted and 63 (1008) are not. Both ways emit the same entries in
            // the same order, because the stack names each low position that may be nonzero.
            if (static_cast<std::int64_t>(low_side) * 16 < low) {
                std::sort(stack, stack + low_side);
                for (std::int32_t i = 0; i < low_side && stack[i] <= hi; ++i) emit_low(stack[i]);
            } else {
                for (std::int32_t k = 0; k <= hi; ++k) emit_low(k);
            }
        } else {
            for (std::int32_t k = 0; k <= hi; ++k) emit_low(k);
        }
        charge(clk, 5 * emitted + 2 * swept + est_l(3, e_l, emitted, m) + 1 + 2 * low + 3 * low_emitted);
    }
    if (work != nullptr) *work += used;
}

}  // namespace

// The solve uses up w, which comes back cleared. The list is only read, unless it is the result's
// own index array, which then receives the result's rows.
template <class V, class P>
void lu_btran_lower(LuFactor<V, P>& f, spx_svec* result, V* w, std::int32_t n,
                    std::int32_t* list, V* rowwork, std::int32_t* marks, lu_ibuf* heap,
                    detclock* clk) {
    PackedSink<double> out{result->ind, result->val};
    lower_body(f, out, w, n, list, rowwork, marks, heap, clk, nullptr);
    result->count = out.n;
}

// Differs from lu_btran_lower in adding the entries used to *work and charging the clock by them
// where they are known. A null work falls back to the plain form.
template <class V, class P>
void lu_btran_lower_counted(LuFactor<V, P>& f, spx_svec* result, V* w, std::int32_t n,
                            std::int32_t* list, V* rowwork, std::int32_t* marks, lu_ibuf* heap,
                            std::int64_t* work, detclock* clk) {
    PackedSink<double> out{result->ind, result->val};
    lower_body(f, out, w, n, list, rowwork, marks, heap, clk, work);
    result->count = out.n;
}

// Rows of target that the solution does not reach keep their values, so the caller must have set
// the whole vector before.
template <class V, class P>
void lu_btran_lower_accumulate(LuFactor<V, P>& f, double* target, V* w, std::int32_t n,
                               std::int32_t* list, V* rowwork, std::int32_t* marks,
                               lu_ibuf* heap, detclock* clk) {
    AddSink out{target};
    lower_body(f, out, w, n, list, rowwork, marks, heap, clk, nullptr);
}

template <class V, class P>
void lu_btran_sparse(LuFactor<V, P>& f, spx_svec* result, const spx_svec* input, detclock* clk) {
    // The U stage reads the whole input before it writes its list into the
    // result's index array, so input and result may be one record.
    std::int32_t n = 0;
    // work2 and mark1 serve both stages, first indexed by column and then by row or L position.
    // This works only because lu_btran_upper hands them back zero.
    lu_btran_upper(f, input->count, input->ind, input->val, f.work3, result->ind, f.work2, f.mark1,
                   &n, &f.heap, clk);
    lu_btran_lower(f, result, f.work3, n, result->ind, f.work2, f.mark1, &f.heap, clk);
}

// Solves for the unit vector of column i without the cache: the U stage goes to work3 and the
// result's index array, so f.unit_row keeps what it held.
template <class V, class P>
void lu_btran_unit_sparse(LuFactor<V, P>& f, spx_svec* result, std::int32_t i, detclock* clk) {
    const std::int32_t ind[1] = {i};
    const double val[1] = {1.0};
    std::int32_t n = 0;
    lu_btran_upper(f, 1, ind, val, f.work3, result->ind, f.work2, f.mark1, &n, &f.heap, clk);
    lu_btran_lower(f, result, f.work3, n, result->ind, f.work2, f.mark1, &f.heap, clk);
}

// Runs the U stage alone and leaves it in f.unit_row, where a following lu_btran_row for the same
// i picks it up.
template <class V, class P>
void lu_btran_unit(LuFactor<V, P>& f, std::int32_t i, detclock* clk) {
    lu_btran_upper_unit(f, i, clk);
}

template <class V, class P>
void lu_btran_row(LuFactor<V, P>& f, spx_svec* result, std::int32_t i, detclock* clk) {
    lu_btran_upper_unit(f, i, clk);
    const SparseVec<V>& u = f.unit_row;
    // The cached row is copied to work3 because the lower stage uses up its input. Its index list
    // is only read there, so the cache stays valid for the next call.
    for (std::int32_t q = 0; q < u.count; ++q) f.work3[u.ind[q]] = u.val[q];
    charge(clk, 3 * static_cast<std::int64_t>(u.count));
    lu_btran_lower(f, result, f.work3, u.count, u.ind, f.work2, f.mark1, &f.heap, clk);
}

template <class V, class P>
void lu_btran_row_counted(LuFactor<V, P>& f, spx_svec* result, std::int32_t i,
                          std::int64_t* work, detclock* clk) {
    // When the row is cached the U stage adds nothing to *work, so a second call for the same i
    // counts only the eta and L entries.
    lu_btran_upper_unit(f, i, clk, work);
    const SparseVec<V>& u = f.unit_row;
    for (std::int32_t q = 0; q < u.count; ++q) f.work3[u.ind[q]] = u.val[q];
    charge(clk, 3 * static_cast<std::int64_t>(u.count));
    lu_btran_lower_counted(f, result, f.work3, u.count, u.ind, f.work2, f.mark1, &f.heap, work, clk);
}

template <class V, class P>
void lu_btran_add_last_row(LuFactor<V, P>& f, double* y, std::int32_t r, detclock* clk,
                           double t) {
    if (f.update_count > 0) {
        // The last eta holds the row of the last pivot; carried through the
        // older etas and L it gives the change of that basis-inverse row.
        SparseVec<V> view{};
        eta_last_view(&f.eta, &view);
        for (std::int32_t q = 0; q < view.count; ++q) f.work3[view.ind[q]] = static_cast<V>(t) * view.val[q];
        charge(clk, view.count);
        // The last eta is already in work3 and would be applied to itself if it stayed visible. It
        // must be shown again before the return, or later solves would miss the last update.
        eta_hide_last(&f.eta);
        lu_btran_lower_accumulate(f, y, f.work3, view.count, view.ind, f.work2, f.mark1, &f.heap, clk);
        eta_unhide_last(&f.eta);
        return;
    }
    const std::int32_t ind[1] = {r};
    const double val[1] = {1.0};
    std::int32_t n = 0;
    // The arrays of unit_row serve as scratch, first for the list of the U stage and then for the
    // packed result. The two may share the index array because lower_body copies the list before
    // it puts anything.
    SparseVec<V>& u = f.unit_row;
    lu_btran_upper(f, 1, ind, val, f.work3, u.ind, f.work2, f.mark1, &n, &f.heap, clk);
    PackedSink<V> out{u.ind, u.val};
    lower_body(f, out, f.work3, n, u.ind, f.work2, f.mark1, &f.heap, clk, nullptr);
    for (std::int32_t q = 0; q < out.n; ++q) y[u.ind[q]] += static_cast<double>(u.val[q]);
    charge(clk, 3 * static_cast<std::int64_t>(out.n));
    // The unit row's arrays now hold this row, not the cached U stage.
    f.unit_row_col = -1;
    f.unit_row.count = 0;
}

// The templates are defined in this source file, so other sources can link only to the forms
// instantiated here. A new public template needs a line in this macro, and a new value or pointer
// type a new use of it below.
#define ZELMO_BTRAN(V, P)                                                                         \
    template void lu_btran(LuFactor<V, P>&, double*, const double*, detclock*);                  \
    template void lu_btran_upper(LuFactor<V, P>&, std::int32_t, const std::int32_t*,             \
                                 const double*, V*, std::int32_t*, V*, std::int32_t*,            \
                                 std::int32_t*, lu_ibuf*, detclock*);                            \
    template void lu_btran_upper_unit(LuFactor<V, P>&, std::int32_t, detclock*, std::int64_t*);  \
    template void lu_btran_lower(LuFactor<V, P>&, spx_svec*, V*, std::int32_t, std::int32_t*,    \
                                 V*, std::int32_t*, lu_ibuf*, detclock*);                        \
    template void lu_btran_lower_counted(LuFactor<V, P>&, spx_svec*, V*, std::int32_t,           \
                                         std::int32_t*, V*, std::int32_t*, lu_ibuf*,             \
                                         std::int64_t*, detclock*);                              \
    template void lu_btran_lower_accumulate(LuFactor<V, P>&, double*, V*, std::int32_t,          \
                                            std::int32_t*, V*, std::int32_t*, lu_ibuf*,          \
                                            detclock*);                                          \
    template void lu_btran_sparse(LuFactor<V, P>&, spx_svec*, const spx_svec*, detclock*);       \
    template void lu_btran_unit_sparse(LuFactor<V, P>&, spx_svec*, std::int32_t, detclock*);     \
    template void lu_btran_unit(LuFactor<V, P>&, std::int32_t, detclock*);                       \
    template void lu_btran_row(LuFactor<V, P>&, spx_svec*, std::int32_t, detclock*);             \
    template void lu_btran_row_counted(LuFactor<V, P>&, spx_svec*, std::int32_t, std::int64_t*,  \
                                       detclock*);                                               \
    template void lu_btran_add_last_row(LuFactor<V, P>&, double*, std::int32_t, detclock*, double);

ZELMO_BTRAN(double, std::int64_t)
ZELMO_BTRAN(double, std::int32_t)
ZELMO_BTRAN(long double, std::int64_t)
ZELMO_BTRAN(long double, std::int32_t)

}  // namespace zelmo
