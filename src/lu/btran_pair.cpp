// Paired BTRAN of a basis row: eᵣ·B⁻¹ (the main vector) together with v·B⁻¹
// for a second vector (the companion), in one pass through the row file of
// U, the eta file and L. The companion is wanted only roughly: where the
// main value vanishes it is carried on only above a looser tolerance.
#include <algorithm>

#include "lu/lu_solve.hpp"

namespace zelmo {

using lu_solve_detail::btran_u_handover;
using lu_solve_detail::charge;
using lu_solve_detail::est_l;
using lu_solve_detail::est_u;
using lu_solve_detail::nonzero;

namespace {

// Counters of the counted forms; null in the plain forms.
struct RowWork {
    // Both pointers are null or both are set; lower_pair tests only main to choose between the
    // counted and the estimated charge.
    std::int64_t* main;
    std::int64_t* second;
    void add_main(std::int64_t n) const {
        if (main != nullptr) *main += n;
    }
    void add_second(std::int64_t n) const {
        if (second != nullptr) *second += n;
    }
};

// Dot-product sweep of both vectors from L position a down.
template <class V, class P>
void lower_pair_sweep(LuFactor<V, P>& f, std::int32_t a, V* mrw, V* w, spx_svec* result1, V* crw,
                      V* c, double* result2, const RowWork& wk, detclock* clk) {
    // Needs mrw and crw all zero on entry. w and c are indexed by L position, mrw and crw by row;
    // the latter hold values already solved at higher positions, which is what the dot products
    // read. Going downward is therefore essential.
    const std::int32_t c1 = f.tri1_count;
    const std::int32_t m = f.rows;
    std::int32_t n = result1->count;
    std::int64_t positions = 0;
    // Positions before the first where both vectors are nonzero: there one
    // vector runs alone, which is cheaper per L entry.
    std::int64_t alone = 0;
    bool both_seen = false;
    for (std::int32_t k = a; k >= c1; --k) {
        ++positions;
        // Only the starting value is multiplied by the inverse pivot; the L products are added
        // unscaled. With w[k] = 6, inverse pivot 0.5 and products summing to 2, v is 3 + 2 = 5,
        // not 4.
        V v = w[k] * f.inv_pivot[k];
        V t = c[k] * f.inv_pivot[k];
        const std::int64_t beg = f.l_start[k];
        const std::int64_t end = f.l_end[k];
        for (std::int64_t e = beg; e < end; ++e) {
            v += mrw[f.l_ind[e]] * f.l_val[e];
            t += crw[f.l_ind[e]] * f.l_val[e];
        }
        // The two vectors are counted independently here, so a position where both are nonzero
        // adds its entry count to both counters. The step lambda in lower_pair instead books such
        // a position on the main counter alone.
        if (nonzero(v)) wk.add_main(end - beg + 1);
        if (nonzero(t)) wk.add_second(end - beg + 1);
        // The flag is set before the count, so the first shared position is not part of alone. If
        // it is the fourth one visited out of ten, alone ends at 3 and the other 7 are charged at
        // the higher rate. Only the charge depends on this, not the results.
        if (!both_seen && nonzero(v) && nonzero(t)) both_seen = true;
        if (!both_seen) ++alone;
        w[k] = 0;
        c[k] = 0;
        const std::int32_t row = f.lpos_row[k];
        if (nonzero(v)) {
            result1->ind[n] = row;
            result1->val[n++] = static_cast<double>(v);
        }
        mrw[row] = v;
        crw[row] = t;
        result2[row] = static_cast<double>(t);
    }
    // Clearing has to wait until the sweep is over, since every lower position may still read
    // these rows. Afterwards both scratch vectors are zero again for the next solve.
    for (std::int32_t k = a; k >= c1; --k) {
        mrw[f.lpos_row[k]] = 0;
        crw[f.lpos_row[k]] = 0;
    }
    const std::int32_t low = std::min(c1, m);
    // Positions below tri1_count read no L entries in this sweep; they are just scaled by the
    // inverse pivot. Zeros can be skipped for result2 because pair_row_body filled it with 0.0
    // beforehand.
    for (std::int32_t k = 0; k < low; ++k) {
        const std::int32_t row = f.lpos_row[k];
        if (nonzero(w[k])) {
            result1->ind[n] = row;
            result1->val[n++] = static_cast<double>(f.inv_pivot[k] * w[k]);
        }
        if (nonzero(c[k])) result2[row] = static_cast<double>(f.inv_pivot[k] * c[k]);
        w[k] = 0;
        c[k] = 0;
    }
    result1->count = n;
    const double e_l = static_cast<double>(f.l_nnz);
    charge(clk, 12 * positions + 8 * static_cast<std::int64_t>(low) + est_l(3, e_l, alone, m) +
                    est_l(4, e_l, positions - alone, m) + 2);
}

// Eta file and L stage of both vectors; main list = result1's index array.
template <class V, class P>
void lower_pair(LuFactor<V, P>& f, spx_svec* result1, V* w, std::int32_t n_main, V* mrw,
                double* result2, V* c, std::int32_t n_comp, std::int32_t* comp_list, V* crw,
                const RowWork& wk, detclock* clk) {
    constexpr V kDrop = LuTraits<V, P>::kDrop;
    constexpr V kDrop2 = LuTraits<V, P>::kDrop2;
    const std::int32_t m = f.rows;
    const std::int32_t c1 = f.tri1_count;
    std::int32_t* marks = f.mark1;
    lu_ibuf* heap = &f.heap;
    std::int32_t* data = heap->data;
    const double e_l = static_cast<double>(f.l_nnz);
    // lower_pair_sweep appends from this count, so it must be zero first. The n_main positions
    // still sitting in the index array stay readable until the first result is written over them.
    result1->count = 0;
    auto eta_dense = [&](V* v, std::int64_t* counter) {
        if (counter != nullptr)
            *counter += eta_btran_dense_count(f.eta, v, clk);
        else
            eta_btran_dense(f.eta, v, clk);
    };
    // Only the main list decides: with m = 1000, 50 main positions take the dense route (50 * 20 =
    // 1000) and 49 do not. However long the companion list is, it has no say here.
    if (f.dense_mode != 0 || static_cast<std::int64_t>(n_main) * 20 >= m) {
        // The dense route finds nonzeros by scanning, so the list is no longer needed and its
        // array goes back zeroed.
        for (std::int32_t i = 0; i < n_comp; ++i) comp_list[i] = 0;
        eta_dense(w, wk.main);
        eta_dense(c, wk.second);
        std::int32_t a = m - 1;
        while (a >= 0 && !nonzero(w[a]) && !nonzero(c[a])) --a;
        charge(clk, n_comp / 2 + 2 * static_cast<std::int64_t>(m - 1 - a) - 2);
        lower_pair_sweep(f, a, mrw, w, result1, crw, c, result2, wk, clk);
        return;
    }
    // Merged list of both vectors in the heap's array, marked.
    std::int32_t g = 0;
    // The main positions are copied out before anything else, because result1's index array is
    // about to receive row indices of the result.
    for (std::int32_t i = 0; i < n_main; ++i) {
        const std::int32_t k = result1->ind[i];
        data[g++] = k;
        marks[k] = 1;
    }
    for (std::int32_t i = 0; i < n_comp; ++i) {
        const std::int32_t k = comp_list[i];
        comp_list[i] = 0;
        if (marks[k] == 0) {
            marks[k] = 1;
            data[g++] = k;
        }
    }
    charge(clk, 3 * static_cast<std::int64_t>(n_main) + 4 * static_cast<std::int64_t>(n_comp));
    auto eta_sparse = [&](V* v, std::int64_t* counter) {
        if (counter != nullptr)
            *counter += eta_btran_sparse_count(f.eta, v, marks, data, &g, clk);
        else
            eta_btran_sparse(f.eta, v, marks, data, &g, clk);
    };
    // Both eta passes work on the same marks, list and count, so one merged list serves both
    // vectors and a marked position is not listed twice.
    eta_sparse(w, wk.main);
    eta_sparse(c, wk.second);
    // Weighs list length against the positions above tri1_count. With m = 1000 and c1 = 0 the
    // sweep starts at g = 50; with c1 = 500 it takes g = 100. The products are formed in double
    // because m * m would overflow 32 bits for m above 46340.
    if (20.0 * (m - c1) * g >= static_cast<double>(m) * m) {
        std::int32_t a = -1;
        for (std::int32_t i = 0; i < g; ++i) {
            marks[data[i]] = 0;
            a = std::max(a, data[i]);
        }
        charge(clk, 2 * static_cast<std::int64_t>(g));
        lower_pair_sweep(f, a, mrw, w, result1, crw, c, result2, wk, clk);
        return;
    }
    // The heap is built inside the array that holds the list. By the time entry i is read, at most
    // i entries have been pushed, so pushes only touch slots already read.
    heap->length = 0;
    // Positions below tri1_count wait in the companion list's array (read
    // and cleared above, zeroed again below): the merged list may fill the
    // heap's whole array here.
    std::int32_t* side_stack = comp_list;
    std::int32_t side = 0;
    for (std::int32_t i = 0; i < g; ++i) {
        const std::int32_t k = data[i];
        // The pivot scaling must be finished for the whole list before any step scatters.
        // Contributions arriving later are not scaled, which agrees with the formula in
        // lower_pair_sweep; positions first reached by a scatter start from zero and need no
        // scaling.
        w[k] *= f.inv_pivot[k];
        c[k] *= f.inv_pivot[k];
        if (k < c1)
            side_stack[side++] = k;
        else
            lu_iheap_push_max(heap, k);
    }
    charge(clk, 4 * static_cast<std::int64_t>(g) + 2 * static_cast<std::int64_t>(side));
    std::int32_t n = 0;
    // Entries used (plus one per row) for each vector, for the counted units.
    std::int64_t main_units = 0;
    std::int64_t comp_units = 0;
    const bool counted = wk.main != nullptr;
    // One position of both vectors (or of the companion alone); pushes the
    // positions its L row reaches when `push`.
    auto step = [&](std::int32_t k, bool push) -> int {
        const V v = w[k];
        const V t = c[k];
        w[k] = 0;
        c[k] = 0;
        const std::int32_t row = f.lpos_row[k];
        // The main value alone selects the case. When it passes kDrop the companion is carried
        // along however small it is; when it fails, the main value is discarded and the companion
        // must exceed kDrop2 to continue. Returns 0 for dropped, 1 for main, 2 for companion
        // alone.
        const bool main = std::abs(v) > kDrop;
        if (!main && !(std::abs(t) > kDrop2)) return 0;
        if (main) {
            result1->ind[n] = row;
            result1->val[n++] = static_cast<double>(v);
        }
        result2[row] = static_cast<double>(t);
        const std::int64_t beg = f.lrow_start[k];
        const std::int64_t end = f.lrow_end[k];
        for (std::int64_t e = beg; e < end; ++e) {
            const std::int32_t e2 = f.lrow_ind[e];
            if (main) w[e2] += f.lrow_val[e] * v;
            c[e2] += f.lrow_val[e] * t;
            if (push && marks[e2] == 0) {
                marks[e2] = 1;
                if (e2 < c1)
                    side_stack[side++] = e2;
                else
                    lu_iheap_push_max(heap, e2);
            }
        }
        if (main) {
            wk.add_main(end - beg + 1);
            main_units += end - beg + 1;
        } else {
            wk.add_second(end - beg + 1);
            comp_units += end - beg + 1;
        }
        return main ? 1 : 2;
    };
    // data[0] is the largest waiting position. With 20 entries waiting and a top of 600, 30 * 20 =
    // 600 sends the work straight to the plain loop; a top of 601 starts with the heap.
    bool handover = heap->length > 0 && data[0] <= 30.0 * heap->length;
    if (!handover && heap->length > 0) {
        std::int64_t mains = 0, comps = 0, popped = 0;
        while (heap->length > 0) {
            const std::int32_t k = lu_iheap_pop_max(heap);
            ++popped;
            marks[k] = 0;
            const int r = step(k, true);
            mains += r == 1;
            comps += r == 2;
            // Once popping has begun the switch needs a denser heap than at the start: for a top
            // position of 600, 60 entries must be waiting rather than 20.
            if (heap->length > 0 && static_cast<std::int64_t>(heap->length) * 10 >= data[0]) {
                handover = true;
                break;
            }
        }
        if (counted)
            charge(clk, 6 * main_units + 4 * comp_units + 8 * popped + 2);
        else
            charge(clk, 10 * mains + 7 * comps + est_l(6, e_l, mains, m) +
                            est_l(5, e_l, comps, m) + 2);
    }
    // The heap has run dry, so nothing can scatter into the side positions any more and their
    // values are final. They can be emitted in any order, without a further look at L.
    if (!handover) {
        for (std::int32_t i = 0; i < side; ++i) {
            const std::int32_t k = side_stack[i];
            marks[k] = 0;
            const std::int32_t row = f.lpos_row[k];
            if (std::abs(w[k]) > kDrop) {
                result1->ind[n] = row;
                result1->val[n++] = static_cast<double>(w[k]);
            }
            if (nonzero(c[k])) result2[row] = static_cast<double>(c[k]);
            w[k] = 0;
            c[k] = 0;
        }
        charge(clk, 9 * static_cast<std::int64_t>(side));
        std::fill(side_stack, side_stack + side, 0);
        heap->length = 0;
        result1->count = n;
        return;
    }
    // The root of the max-heap bounds all waiting positions, so a downward loop from here meets
    // each of them. Marks are dropped now because step no longer pushes; the root and the length
    // must be read before the heap is emptied.
    const std::int32_t a = data[0];
    for (std::int32_t i = 0; i < heap->length; ++i) marks[data[i]] = 0;
    for (std::int32_t i = 0; i < side; ++i) {
        marks[side_stack[i]] = 0;
        side_stack[i] = 0;
    }
    charge(clk, 2 * static_cast<std::int64_t>(heap->length + side));
    heap->length = 0;
    std::int64_t swept = 0;
    std::int64_t mains = 0, comps = 0;
    // Units gathered during the heap phase were charged there; restarting at zero keeps them from
    // being charged twice.
    main_units = 0;
    comp_units = 0;
    for (std::int32_t k = a; k >= c1; --k) {
        ++swept;
        const int r = step(k, false);
        mains += r == 1;
        comps += r == 2;
    }
    // The heap only holds positions from c1 upward, so this is c1 - 1 and the loop covers every
    // position below c1. With c1 = 0 it is -1 and the loop does not run.
    const std::int32_t low = std::min(a, c1 - 1);
    for (std::int32_t k = 0; k <= low; ++k) {
        const std::int32_t row = f.lpos_row[k];
        if (std::abs(w[k]) > kDrop) {
            result1->ind[n] = row;
            result1->val[n++] = static_cast<double>(w[k]);
        }
        if (nonzero(c[k])) result2[row] = static_cast<double>(c[k]);
        w[k] = 0;
        c[k] = 0;
    }
    if (counted)
        charge(clk, 10 * swept + 4 * main_units + 3 * comp_units +
                        6 * static_cast<std::int64_t>(low + 1));
    else
        charge(clk, 9 * swept + est_l(4, e_l, mains, m) + est_l(3, e_l, comps, m) + 2 +
                        8 * static_cast<std::int64_t>(low + 1));
    result1->count = n;
}

// Runs the U stage on the unit vector of r and on second, then hands over to lower_pair. The four
// work arrays and the marks must be zero on entry, since nothing clears them first; each stage
// zeroes what it consumes. Until lower_pair rewrites it, result1's index array holds L positions,
// not rows.
template <class V, class P>
void pair_row_body(LuFactor<V, P>& f, spx_svec* result1, std::int32_t r, double* result2,
                   const spx_hvec* second, const RowWork& wk, detclock* clk) {
    constexpr V kDrop = LuTraits<V, P>::kDrop;
    constexpr V kDrop2 = LuTraits<V, P>::kDrop2;
    const std::int32_t m = f.rows;
    std::fill(result2, result2 + m, 0.0);
    charge(clk, m);
    V* a_col = f.work2;  // main, by basis column
    V* a_pos = f.work3;  // main, by L position
    V* b_col = f.work4;  // companion, by basis column
    V* b_pos = f.work5;  // companion, by L position
    std::int32_t* marks = f.mark1;
    std::int32_t* plist = f.mark2;  // L positions reached by either vector
    lu_ibuf* heap = &f.heap;
    std::int32_t* data = heap->data;
    std::int32_t nd = 0;
    a_col[r] = 1;
    marks[r] = 1;
    data[nd++] = lu_col_upos(f, r);
    std::int32_t h = data[0];
    const std::int32_t ns = second->count;
    // second->val is indexed by column, unlike the packed values of result1. If j equals r or
    // repeats, the value is still stored but the mark prevents a second queue entry.
    for (std::int32_t i = 0; i < ns; ++i) {
        const std::int32_t j = second->ind[i];
        b_col[j] = static_cast<V>(second->val[j]);
        if (marks[j] == 0) {
            marks[j] = 1;
            data[nd++] = lu_col_upos(f, j);
            h = std::min(h, lu_col_upos(f, j));
        }
    }
    std::int32_t n1 = 0;
    std::int32_t n2 = 0;
    // One U position: its row applied to both vectors, or to the companion.
    auto step = [&](std::int32_t u, bool push) -> bool {
        const std::int32_t j = f.upos_col[u];
        const V a = a_col[j];
        const V b = b_col[j];
        a_col[j] = 0;
        b_col[j] = 0;
        // U rows are stored under the L position, so k, not u, selects the row. No pivot is
        // applied here; that happens at position k in the L stage.
        const std::int32_t k = f.upos_lpos[u];
        const bool main = std::abs(a) > kDrop;
        if (!main && !(std::abs(b) > kDrop2)) return false;
        if (main) {
            a_pos[k] = a;
            result1->ind[n1++] = k;
        }
        b_pos[k] = b;
        // Takes every accepted position, including those just added to the main list, so n2 is
        // never below n1.
        plist[n2++] = k;
        const std::int64_t beg = f.urow_start[k];
        const std::int64_t end = f.urow_end[k];
        for (std::int64_t e = beg; e < end; ++e) {
            const std::int32_t c2 = f.urow_ind[e];
            if (main) a_col[c2] -= f.urow_val[e] * a;
            b_col[c2] -= f.urow_val[e] * b;
            if (push && marks[c2] == 0) {
                marks[c2] = 1;
                lu_iheap_push_min(heap, lu_col_upos(f, c2));
            }
        }
        if (main)
            wk.add_main(end - beg + 1);
        else
            wk.add_second(end - beg + 1);
        return true;
    };
    std::int32_t start = h;
    heap->length = 0;
    // With at most 30 positions left the heap is not worth building: for m = 100, h = 70 goes
    // straight to the loop and h = 69 uses the heap. Setting the length to nd lets the common
    // cleanup below reset the marks of the queued columns.
    if (m - h < 31) {
        heap->length = nd;
        charge(clk, 5 * static_cast<std::int64_t>(ns) + 6);
    } else {
        for (std::int32_t i = 0; i < nd; ++i) lu_iheap_push_min(heap, data[i]);
        std::int64_t popped = 0;
        // If the heap empties by itself, start stays at m and the closing loop does nothing. On a
        // handover it becomes the smallest waiting position, so nothing pending lies before it.
        start = m;
        while (heap->length > 0) {
            const std::int32_t u = lu_iheap_pop_min(heap);
            ++popped;
            marks[f.upos_col[u]] = 0;
            step(u, true);
            if (heap->length > 0 && btran_u_handover(heap->length, 10, data[0], m)) {
                start = data[0];
                break;
            }
        }
        charge(clk, 5 * static_cast<std::int64_t>(ns) + 13 * popped + 2 * static_cast<std::int64_t>(n2) +
                        est_u(5, lu_u_nnz(f), popped, m) + 7);
    }
    for (std::int32_t i = 0; i < heap->length; ++i) marks[f.upos_col[data[i]]] = 0;
    charge(clk, 3 * static_cast<std::int64_t>(heap->length));
    heap->length = 0;
    // Positions without a value cost little here: step finds both entries below their tolerances
    // and returns before touching the row.
    for (std::int32_t u = start; u < m; ++u) step(u, false);
    charge(clk, 7 * static_cast<std::int64_t>(m - start) + est_u(3, lu_u_nnz(f), m - start, m) + 1);
    // The companion list keeps only what the main list lacks; the merge in
    // the L stage drops repeats by their marks anyway.
    lower_pair(f, result1, a_pos, n1, a_col, result2, b_pos, n2, plist, b_col, wk, clk);
}

}  // namespace

// Null counters select the plain eta routines and the estimated charges.
template <class V, class P>
void lu_btran_pair_row(LuFactor<V, P>& f, spx_svec* result1, std::int32_t r, double* result2,
                       const spx_hvec* second, detclock* clk) {
    pair_row_body(f, result1, r, result2, second, RowWork{nullptr, nullptr}, clk);
}

// The counters are only ever added to further down, so they are zeroed first and hold the work of
// this call alone.
template <class V, class P>
void lu_btran_pair_row_counted(LuFactor<V, P>& f, spx_svec* result1, std::int32_t r,
                               double* result2, const spx_hvec* second, std::int64_t* work_row,
                               std::int64_t* work_second, detclock* clk) {
    *work_row = 0;
    *work_second = 0;
    pair_row_body(f, result1, r, result2, second, RowWork{work_row, work_second}, clk);
}

// The template bodies live in this source file, so a type pair can be linked from elsewhere only
// if it is instantiated here through the list macro.
#define ZELMO_BTRAN_PAIR(V, P)                                                                  \
    template void lu_btran_pair_row(LuFactor<V, P>&, spx_svec*, std::int32_t, double*,         \
                                    const spx_hvec*, detclock*);                               \
    template void lu_btran_pair_row_counted(LuFactor<V, P>&, spx_svec*, std::int32_t, double*, \
                                            const spx_hvec*, std::int64_t*, std::int64_t*,     \
                                            detclock*);
ZLM_LU_FOR_EACH_COPY(ZELMO_BTRAN_PAIR)

}  // namespace zelmo
