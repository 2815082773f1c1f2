// FTRAN: B·x = a through the L stage (with the reciprocal pivots), the eta
// file and the U stage. The dense solve runs over every position; the sparse
// solves follow only the positions their right-hand side reaches, through a
// min-heap of L positions and a max-heap of U positions, and hand over to a
// plain sweep once the pending set is large against what remains.
#include <algorithm>
#include <cstring>

#include "lu/column_scatter.hpp"
#include "lu/lu_solve.hpp"

namespace zelmo {

using lu_solve_detail::charge;
using lu_solve_detail::est_l;
using lu_solve_detail::est_u;
using lu_solve_detail::hvec_clear;
using lu_solve_detail::nonzero;
using lu_solve_detail::Units;

namespace {

template <class V>
inline void emit(spx_hvec* r, std::int32_t& n, std::int32_t col, V v) {
    r->val[col] = static_cast<double>(v);
    r->ind[n++] = col;
}

// The dense solve's L stage from position `from` on, where every earlier
// position already has its w: the row vector out holds the right-hand side
// (and receives the L columns' products) by row. With a list, each position
// that gets an L column's pass is listed and marked, and *tiny is set when
// a nonzero value below the drop tolerance is left out (the sparse L stage
// would have passed it on).
template <class V, class P>
void dense_lower_from(LuFactor<V, P>& f, double* out, std::int32_t from, std::int32_t* list = nullptr,
                      std::int32_t* listed = nullptr, bool* tiny = nullptr) {
    constexpr V kDrop = LuTraits<V, P>::kDrop;
    const std::int32_t m = f.rows;
    // The factor's arrays in locals: the stores into the vectors below
    // would otherwise make the compiler reload them at every position.
    V* const w = f.work1;
    std::int32_t* const marks = f.mark1;
    const std::int32_t* const lpos_row = f.lpos_row;
    const V* const inv_pivot = f.inv_pivot;
    const P* const l_start = f.l_start;
    const P* const l_end = f.l_end;
    const std::int32_t* const l_ind = f.l_ind;
    const V* const l_val = f.l_val;
    std::int32_t n = list != nullptr ? *listed : 0;
    for (std::int32_t k = from; k < m; ++k) {
        const double g = out[lpos_row[k]];
        if (std::abs(static_cast<V>(g)) <= kDrop) {
            w[k] = 0;
            if (list != nullptr && g != 0.0) *tiny = true;
            continue;
        }
        w[k] = inv_pivot[k] * static_cast<V>(g);
        if (list != nullptr) {
            marks[k] = 1;
            list[n++] = k;
        }
        // The row vector is the caller's double array: each product is
        // rounded to double before it is added.
        const std::int64_t end = l_end[k];
        for (std::int64_t e = l_start[k]; e < end; ++e)
            out[l_ind[e]] += static_cast<double>(l_val[e] * static_cast<V>(g));
    }
    if (list != nullptr) *listed = n;
}

// The dense solve's U stage: w (by L position) to out (by basis column),
// every position of out written.
template <class V, class P>
void dense_upper(LuFactor<V, P>& f, double* out, detclock* clk) {
    constexpr V kDrop = LuTraits<V, P>::kDrop;
    const std::int32_t m = f.rows;
    V* const w = f.work1;
    const std::int32_t us = f.u_skip;
    const std::int32_t* const upos_col = f.upos_col;
    const std::int32_t* const upos_lpos = f.upos_lpos;
    const P* const ucol_start = f.ucol_start;
    const P* const ucol_end = f.ucol_end;
    const std::int32_t* const ucol_ind = f.ucol_ind;
    const V* const ucol_val = f.ucol_val;
    for (std::int32_t p = m - 1; p >= us; --p) {
        const std::int32_t c = upos_col[p];
        const V v = w[upos_lpos[p]];
        if (std::abs(v) <= kDrop) {
            out[c] = 0.0;
            continue;
        }
        lu_column_scatter(w, ucol_ind, ucol_val, ucol_start[c], ucol_end[c], v);
        out[c] = static_cast<double>(v);
    }
    for (std::int32_t p = 0; p < us && p < m; ++p)
        out[upos_col[p]] = static_cast<double>(w[upos_lpos[p]]);
    charge(clk, dense_ftran_u_units(f));
}

}  // namespace

template <class V, class P>
void lu_ftran_dense_kernel(LuFactor<V, P>& f, double* out, const double* in, detclock* clk) {
    const std::int32_t m = f.rows;
    if (in != out) {
        std::copy(in, in + m, out);
        charge(clk, lu_ftran_copy_units(m));
    }
    V* const w = f.work1;
    const std::int32_t c1 = f.tri1_count;
    const std::int32_t* const lpos_row = f.lpos_row;
    const V* const inv_pivot = f.inv_pivot;
    for (std::int32_t k = 0; k < c1; ++k) w[k] = inv_pivot[k] * static_cast<V>(out[lpos_row[k]]);
    dense_lower_from(f, out, c1);
    charge(clk, dense_ftran_l_units(f));
    eta_ftran_dense(f.eta, w, clk);
    dense_upper(f, out, clk);
}

template <class V, class P>
void lu_ftran_dense_packed(LuFactor<V, P>& f, const spx_svec* rhs, double* out, detclock* clk,
                           std::int32_t spike_col) {
    constexpr V kDrop = LuTraits<V, P>::kDrop;
    const std::int32_t m = f.rows;
    charge(clk, lu_ftran_copy_units(m));
    V* const w = f.work1;
    const std::int32_t c1 = f.tri1_count;
    const std::int32_t* const row_lpos = f.row_lpos;
    const V* const inv_pivot = f.inv_pivot;
    // The spike comes out of this solve's own L and eta stages where they
    // give the sparse load's bits: in the double copies (the extended ones
    // add L's products in double here, in V there), and unless a tiny value
    // drops here that the sparse stage passes on. The list takes the
    // positions in the sparse load's order: the leading ones as the
    // right-hand side lists them, the L ones in increasing order, then the
    // pivot positions the etas make nonzero.
    const bool spike = spike_col >= 0;
    std::int32_t* const list = spike && !LuTraits<V, P>::kExtended ? f.spike.ind : nullptr;
    std::int32_t listed = 0;
    bool tiny = false;
    // The leading positions, which no L column reaches, take the right-hand
    // side straight from the list, and a position it leaves out the same
    // product with zero the dense road forms (signed as the pivot is).
    for (std::int32_t k = 0; k < c1; ++k) w[k] = inv_pivot[k] * static_cast<V>(0.0);
    std::memset(out, 0, sizeof(double) * static_cast<std::size_t>(m));
    std::int32_t from = m;
    for (std::int32_t i = 0; i < rhs->count; ++i) {
        const std::int32_t r = rhs->ind[i];
        const std::int32_t k = row_lpos[r];
        if (k < c1) {
            w[k] = inv_pivot[k] * static_cast<V>(rhs->val[i]);
            if (list != nullptr) {
                f.mark1[k] = 1;
                list[listed++] = k;
            }
        } else {
            out[r] = rhs->val[i];
            from = std::min(from, k);
        }
    }
    // Ahead of the first listed position past them the rows stay zero, as
    // no L column before it has anything to add: those positions drop.
    for (std::int32_t k = c1; k < from; ++k) w[k] = 0;
    dense_lower_from(f, out, from, list, &listed, &tiny);
    charge(clk, dense_ftran_l_units(f));
    if (list != nullptr && !tiny) {
        eta_ftran_dense_listed(f.eta, w, f.mark1, list, &listed, clk);
        std::int32_t kept = 0;
        for (std::int32_t i = 0; i < listed; ++i) {
            const std::int32_t k = list[i];
            f.mark1[k] = 0;
            const V v = w[k];
            if (std::abs(v) > kDrop) {
                f.spike.ind[kept] = k;
                f.spike.val[kept++] = v;
            }
        }
        f.spike.count = kept;
        f.spike_col = spike_col;
    } else {
        for (std::int32_t i = 0; i < listed; ++i) f.mark1[list[i]] = 0;
        eta_ftran_dense(f.eta, w, clk);
    }
    dense_upper(f, out, clk);
    if (spike && (list == nullptr || tiny)) lu_load_column(f, rhs, spike_col, clk_dummy_counter());
}

template <class V, class P>
void lu_ftran(LuFactor<V, P>& f, double* x, const double* a, detclock* clk) {
    lu_ftran_dense_kernel(f, x, a, clk);
}

template <class V, class P>
void lu_ftran_lower_sparse(LuFactor<V, P>& f, const spx_svec* rhs, V* y, V* w,
                           std::int32_t* wmarks, std::int32_t* rmarks, std::int32_t* list,
                           std::int32_t* count, lu_ibuf* heap, detclock* clk,
                           std::int64_t* work, Units units) {
    const std::int32_t m = f.rows;
    const std::int32_t c1 = f.tri1_count;
    const std::int32_t n = rhs->count;
    const double e_l = static_cast<double>(f.l_nnz);
    std::int64_t used = 0;
    std::int32_t nl = 0;
    std::int32_t g = m;
    heap->length = 0;
    const bool hyper = f.dense_mode == 0 && m > 50.0 * n;
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t r = rhs->ind[i];
        const V a = static_cast<V>(rhs->val[i]);
        const std::int32_t k = f.row_lpos[r];
        if (k < c1) {
            w[k] = a * f.inv_pivot[k];
            if (wmarks[k] == 0) {
                wmarks[k] = 1;
                list[nl++] = k;
            }
        } else {
            y[r] = a;
            if (!hyper) {
                g = std::min(g, k);
            } else if (rmarks[r] == 0) {
                rmarks[r] = 1;
                lu_iheap_push_min(heap, k);
            }
        }
    }
    // The counted solve prices the scatter of the sweep path a unit lower.
    charge(clk, (units == Units::kCounted && !hyper ? 5 : 6) * static_cast<std::int64_t>(n));
    if (hyper) {
        g = m;
        std::int64_t processed = 0;
        std::int64_t popped = 0;
        std::int64_t applied = 0;
        while (heap->length > 0) {
            const std::int32_t k = lu_iheap_pop_min(heap);
            ++popped;
            const std::int32_t r = f.lpos_row[k];
            rmarks[r] = 0;
            const V t = y[r];
            if (nonzero(t)) {
                y[r] = 0;
                const std::int64_t end = f.l_end[k];
                for (std::int64_t e = f.l_start[k]; e < end; ++e) {
                    const std::int32_t r2 = f.l_ind[e];
                    y[r2] += f.l_val[e] * t;
                    if (rmarks[r2] == 0) {
                        rmarks[r2] = 1;
                        lu_iheap_push_min(heap, f.row_lpos[r2]);
                    }
                }
                used += end - static_cast<std::int64_t>(f.l_start[k]) + 1;
                applied += end - static_cast<std::int64_t>(f.l_start[k]);
                w[k] = f.inv_pivot[k] * t;
                wmarks[k] = 1;
                list[nl++] = k;
                ++processed;
            }
            if (heap->length == 0) break;
            if (static_cast<std::int64_t>(heap->length) * 50 >= m - heap->data[0]) {
                g = heap->data[0];
                for (std::int32_t i = 0; i < heap->length; ++i) rmarks[f.lpos_row[heap->data[i]]] = 0;
                if (units == Units::kKernel)
                    charge(clk, 3 * static_cast<std::int64_t>(heap->length));
                else if (units == Units::kCounted)
                    charge(clk, 3 * static_cast<std::int64_t>(heap->length) +
                                    6 * static_cast<std::int64_t>(n));
                heap->length = 0;
                break;
            }
        }
        if (units == Units::kKernel) {
            if (processed > 0 || g < m) charge(clk, 9 * processed + est_l(4, e_l, processed, m) + 1);
        } else if (units == Units::kLoad) {
            if (popped > 0) charge(clk, 9 * popped + est_l(4, e_l, popped, m) + 1);
        } else {
            // Counted: by the L entries actually applied, not an estimate.
            charge(clk, 4 * applied + 14 * processed);
        }
    }
    const std::int32_t first_swept = nl;
    for (std::int32_t k = g; k < m; ++k) {
        const std::int32_t r = f.lpos_row[k];
        const V t = y[r];
        if (!nonzero(t)) continue;
        const std::int64_t end = f.l_end[k];
        for (std::int64_t e = f.l_start[k]; e < end; ++e) y[f.l_ind[e]] += f.l_val[e] * t;
        used += end - static_cast<std::int64_t>(f.l_start[k]) + 1;
        w[k] = t * f.inv_pivot[k];
        list[nl++] = k;
    }
    const std::int64_t written = nl - first_swept;
    charge(clk, 2 * static_cast<std::int64_t>(m - g) + 8 * written + est_l(3, e_l, written, m) + 1);
    for (std::int32_t i = first_swept; i < nl; ++i) {
        const std::int32_t k = list[i];
        wmarks[k] = 1;
        y[f.lpos_row[k]] = 0;
    }
    if (work != nullptr) {
        *work += used + eta_ftran_sparse_counted(f.eta, w, wmarks, list, &nl, clk);
    } else {
        eta_ftran_sparse(f.eta, w, wmarks, list, &nl, clk);
    }
    *count = nl;
}

template <class V, class P>
void lu_ftran_upper_hyper(LuFactor<V, P>& f, spx_hvec* result, std::int32_t* top,
                          std::int32_t* count, V* w, std::int32_t* wmarks, lu_ibuf* heap,
                          detclock* clk, std::int64_t* work, Units units) {
    constexpr V kDrop = LuTraits<V, P>::kDrop;
    const std::int32_t m = f.rows;
    const std::int32_t us = f.u_skip;
    const std::int32_t n = *count;
    const std::int32_t t0 = *top;
    std::int32_t* data = heap->data;
    std::int32_t rc = result->count;
    if (t0 < us) {
        for (std::int32_t i = 0; i < n; ++i) {
            const std::int32_t p = data[i];
            const std::int32_t u = f.upos_lpos[p];
            wmarks[u] = 0;
            const V v = w[u];
            w[u] = 0;
            if (std::abs(v) > kDrop) emit(result, rc, f.upos_col[p], v);
        }
        charge(clk, 8 * static_cast<std::int64_t>(n));
        result->count = rc;
        *count = rc;
        *top = -1;
        return;
    }
    if (t0 <= 30.0 * n) {
        for (std::int32_t i = 0; i < n; ++i) wmarks[f.upos_lpos[data[i]]] = 0;
        charge(clk, 3 * static_cast<std::int64_t>(n));
        *count = rc;
        return;
    }
    // The side stack of U positions below u_skip (no U work) grows down from
    // the end of the heap's array; t0 > 30n keeps it clear of the unread list.
    heap->length = 0;
    std::int32_t side = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t p = data[i];
        if (p < us)
            data[m - 1 - side++] = p;
        else
            lu_iheap_push_max(heap, p);
    }
    charge(clk, 3 * static_cast<std::int64_t>(n) + 2 * static_cast<std::int64_t>(side));
    std::int64_t written = 0;
    std::int64_t popped = 0;
    std::int64_t used = 0;
    bool handover = false;
    while (heap->length > 0) {
        const std::int32_t p = lu_iheap_pop_max(heap);
        ++popped;
        const std::int32_t u = f.upos_lpos[p];
        wmarks[u] = 0;
        const V v = w[u];
        w[u] = 0;
        if (std::abs(v) <= kDrop) continue;
        const std::int32_t c = f.upos_col[p];
        const std::int64_t beg = f.ucol_start[c];
        const std::int64_t end = f.ucol_end[c];
        if (static_cast<double>(end - beg) >= p / 20.0) {
            // A long column: the sweep is cheaper from here on.
            w[u] = v;
            lu_iheap_push_max(heap, p);
            handover = true;
            break;
        }
        emit(result, rc, c, v);
        ++written;
        used += end - beg + 1;
        for (std::int64_t e = beg; e < end; ++e) {
            const std::int32_t u2 = f.ucol_ind[e];
            w[u2] -= f.ucol_val[e] * v;
            if (wmarks[u2] == 0) {
                wmarks[u2] = 1;
                const std::int32_t o = lu_lpos_upos(f, u2);
                if (o < us)
                    data[m - 1 - side++] = o;
                else
                    lu_iheap_push_max(heap, o);
            }
        }
        if (heap->length == 0) break;
        if (static_cast<std::int64_t>(heap->length) * 20 >= data[0]) {
            handover = true;
            break;
        }
    }
    charge(clk, 11 * (units == Units::kCounted ? popped : written) +
                    est_u(5, lu_u_nnz(f), written, m) + 1);
    if (handover) {
        for (std::int32_t i = 0; i < heap->length; ++i) wmarks[f.upos_lpos[data[i]]] = 0;
        for (std::int32_t i = 0; i < side; ++i) wmarks[f.upos_lpos[data[m - 1 - i]]] = 0;
        charge(clk, 3 * static_cast<std::int64_t>(heap->length + side));
        *top = data[0];
    } else {
        for (std::int32_t i = 0; i < side; ++i) {
            const std::int32_t p = data[m - 1 - i];
            const std::int32_t u = f.upos_lpos[p];
            wmarks[u] = 0;
            const V v = w[u];
            w[u] = 0;
            if (std::abs(v) > kDrop) emit(result, rc, f.upos_col[p], v);
        }
        charge(clk, 8 * static_cast<std::int64_t>(side));
        *top = -1;
    }
    heap->length = 0;
    if (work != nullptr) *work += used;
    result->count = rc;
    *count = rc;
}

template <class V, class P>
void lu_ftran_upper_sweep(LuFactor<V, P>& f, spx_hvec* result, std::int32_t start,
                          std::int32_t* count, V* w, detclock* clk, std::int64_t* work,
                          Units units) {
    constexpr V kDrop = LuTraits<V, P>::kDrop;
    const std::int32_t m = f.rows;
    const std::int32_t us = f.u_skip;
    std::int32_t rc = *count;
    std::int64_t written = 0;
    std::int64_t used = 0;
    for (std::int32_t p = start; p >= us; --p) {
        const std::int32_t u = f.upos_lpos[p];
        const V v = w[u];
        w[u] = 0;
        if (!(std::abs(v) > kDrop)) continue;
        const std::int32_t c = f.upos_col[p];
        const std::int64_t beg = f.ucol_start[c];
        const std::int64_t end = f.ucol_end[c];
        lu_column_scatter(w, f.ucol_ind, f.ucol_val, beg, end, v);
        used += end - beg + 1;
        emit(result, rc, c, v);
        ++written;
    }
    const std::int32_t low = std::min(start, us - 1);
    std::int64_t copied = 0;
    for (std::int32_t p = 0; p <= low; ++p) {
        const std::int32_t u = f.upos_lpos[p];
        const V v = w[u];
        w[u] = 0;
        if (std::abs(v) > kDrop) {
            emit(result, rc, f.upos_col[p], v);
            ++copied;
        }
    }
    const std::int64_t swept = start >= us ? start - us + 1 : 0;
    if (units == Units::kCounted)
        charge(clk, 2 * swept + 5 * written + est_u(3, lu_u_nnz(f), written, m) + 1 +
                        6 * static_cast<std::int64_t>(low + 1));
    else
        charge(clk, 3 * swept + 5 * written + est_u(3, lu_u_nnz(f), written, m) + 1 +
                        3 * static_cast<std::int64_t>(low + 1) + 3 * copied);
    if (work != nullptr) *work += used;
    result->count = rc;
    *count = rc;
}

namespace {

// kEmpty leaves the spike empty, kKeep packs this column's spike, kAside
// leaves whatever spike is kept untouched and lists its positions in the
// unit row's array instead (the unit row is then no longer held).
enum class SpikeUse { kEmpty, kKeep, kAside };

// Sparse FTRAN of a column into a hybrid result: L stage and etas, drop
// and (optionally) pack the spike, then the U stage by heap and sweep.
template <class V, class P>
std::int32_t ftran_sparse_body(LuFactor<V, P>& f, spx_hvec* result, const spx_svec* column,
                               SpikeUse spike, std::int64_t* work, detclock* clk) {
    constexpr V kDrop = LuTraits<V, P>::kDrop;
    hvec_clear(result, clk);
    result->count = 0;
    std::int32_t n = 0;
    const bool aside = spike == SpikeUse::kAside;
    if (aside) {
        f.unit_row.count = 0;
        f.unit_row_col = -1;
    }
    std::int32_t* list = aside ? f.unit_row.ind : f.spike.ind;
    V* w = f.work2;
    const Units units = work != nullptr ? Units::kCounted : Units::kKernel;
    lu_ftran_lower_sparse(f, column, f.work3, w, f.mark1, f.mark2, list, &n, &f.heap, clk, work,
                          units);
    std::int32_t top = -1;
    std::int32_t kept = 0;
    std::int32_t listed = 0;
    const bool dense = f.dense_mode != 0;
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t k = list[i];
        const V v = w[k];
        if (std::abs(v) > kDrop) {
            const std::int32_t q = lu_lpos_upos(f, k);
            top = std::max(top, q);
            if (spike == SpikeUse::kKeep) {
                f.spike.ind[kept] = k;
                f.spike.val[kept] = v;
            }
            ++kept;
            if (dense)
                f.mark1[k] = 0;
            else
                f.heap.data[listed++] = q;
        } else {
            w[k] = 0;
            f.mark1[k] = 0;
        }
    }
    if (!aside) f.spike.count = spike == SpikeUse::kKeep ? kept : 0;
    std::int32_t rc = 0;
    if (!dense) {
        rc = listed;
        lu_ftran_upper_hyper(f, result, &top, &rc, w, f.mark1, &f.heap, clk, work, units);
    }
    if (top >= 0) lu_ftran_upper_sweep(f, result, top, &rc, w, clk, work, units);
    result->count = rc;
    charge(clk, (spike != SpikeUse::kKeep ? 4 : (dense ? 5 : 6)) * static_cast<std::int64_t>(n));
    return rc;
}

}  // namespace

template <class V, class P>
void lu_ftran_sparse(LuFactor<V, P>& f, spx_hvec* result, const spx_svec* column, detclock* clk) {
    ftran_sparse_body(f, result, column, SpikeUse::kEmpty, nullptr, clk);
}

template <class V, class P>
std::int32_t lu_ftran_packed(LuFactor<V, P>& f, spx_hvec* result, const spx_svec* column,
                             std::int32_t spike_col, detclock* clk) {
    f.spike_col = spike_col;
    return ftran_sparse_body(f, result, column, SpikeUse::kKeep, nullptr, clk);
}

template <class V, class P>
void lu_ftran_sparse_aside(LuFactor<V, P>& f, spx_hvec* result, const spx_svec* column, detclock* clk) {
    ftran_sparse_body(f, result, column, SpikeUse::kAside, nullptr, clk);
}

template <class V, class P>
void lu_ftran_counted(LuFactor<V, P>& f, spx_hvec* result, const spx_svec* column,
                      std::int64_t* work, std::int32_t spike_col, detclock* clk) {
    f.spike_col = spike_col;
    std::int64_t used = 0;
    ftran_sparse_body(f, result, column, SpikeUse::kKeep, &used, clk);
    *work = used;
}

template <class V, class P>
void lu_load_column(LuFactor<V, P>& f, const spx_svec* column, std::int32_t spike_col, detclock* clk) {
    constexpr V kDrop = LuTraits<V, P>::kDrop;
    f.spike_col = spike_col;
    std::int32_t n = 0;
    std::int32_t* list = f.spike.ind;
    V* w = f.work2;
    lu_ftran_lower_sparse(f, column, f.work3, w, f.mark1, f.mark2, list, &n, &f.heap, clk, nullptr,
                          Units::kLoad);
    std::int32_t kept = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t k = list[i];
        const V v = w[k];
        if (std::abs(v) > kDrop) {
            f.spike.ind[kept] = k;
            f.spike.val[kept] = v;
            ++kept;
        }
        w[k] = 0;
        f.mark1[k] = 0;
    }
    f.spike.count = kept;
    charge(clk, 3 * static_cast<std::int64_t>(n) + 2 * static_cast<std::int64_t>(kept));
}

template <class V, class P>
void lu_ftran_reach_count(LuFactor<V, P>& f, double* w, const double* source, detclock* clk) {
    const std::int32_t m = f.rows;
    if (source != w) {
        std::copy(source, source + m, w);
        charge(clk, 2 * static_cast<std::int64_t>(m));
    }
    const double cap = m;
    V* t = f.work1;
    const std::int32_t c1 = f.tri1_count;
    for (std::int32_t k = 0; k < c1 && k < m; ++k) t[k] = w[f.lpos_row[k]];
    // The L pass runs on the caller's doubles, the U pass on the work vector.
    for (std::int32_t k = c1; k < m; ++k) {
        const double h = w[f.lpos_row[k]];
        t[k] = h;
        const std::int64_t end = f.l_end[k];
        for (std::int64_t e = f.l_start[k]; e < end; ++e) {
            double& x = w[f.l_ind[e]];
            x = std::min(cap, x + h);
        }
    }
    const V vcap = static_cast<V>(m);
    const std::int32_t us = f.u_skip;
    for (std::int32_t u = m - 1; u >= us; --u) {
        const std::int32_t j = f.upos_col[u];
        const V o = t[f.upos_lpos[u]];
        const std::int64_t end = f.ucol_end[j];
        for (std::int64_t e = f.ucol_start[j]; e < end; ++e) {
            V& x = t[f.ucol_ind[e]];
            x = std::min(vcap, x + o);
        }
        w[j] = static_cast<double>(o);
    }
    for (std::int32_t u = 0; u < us && u < m; ++u) w[f.upos_col[u]] = static_cast<double>(t[f.upos_lpos[u]]);
    const std::int64_t lo = m - std::min(c1, m);
    const std::int64_t uv = m - std::min(us, m);
    const std::int64_t units = 3 * static_cast<std::int64_t>(std::min(c1, m)) + 5 * lo +
                               est_l(3, static_cast<double>(f.l_nnz), lo, m) + 1 + 5 * uv +
                               est_u(3, lu_u_nnz(f), uv, m) + 4 * static_cast<std::int64_t>(std::min(us, m)) - 4;
    charge(clk, units);
}

#define ZELMO_FTRAN(V, P)                                                                          \
    template void lu_ftran_dense_kernel(LuFactor<V, P>&, double*, const double*, detclock*);      \
    template void lu_ftran(LuFactor<V, P>&, double*, const double*, detclock*);                   \
    template void lu_ftran_dense_packed(LuFactor<V, P>&, const spx_svec*, double*, detclock*,     \
                                        std::int32_t);                                            \
    template void lu_ftran_lower_sparse(LuFactor<V, P>&, const spx_svec*, V*, V*, std::int32_t*,  \
                                        std::int32_t*, std::int32_t*, std::int32_t*, lu_ibuf*,    \
                                        detclock*, std::int64_t*, Units);                         \
    template void lu_ftran_upper_hyper(LuFactor<V, P>&, spx_hvec*, std::int32_t*, std::int32_t*,  \
                                       V*, std::int32_t*, lu_ibuf*, detclock*, std::int64_t*,     \
                                       Units);                                                    \
    template void lu_ftran_upper_sweep(LuFactor<V, P>&, spx_hvec*, std::int32_t, std::int32_t*,   \
                                       V*, detclock*, std::int64_t*, Units);                      \
    template void lu_ftran_sparse(LuFactor<V, P>&, spx_hvec*, const spx_svec*, detclock*);        \
    template void lu_ftran_sparse_aside(LuFactor<V, P>&, spx_hvec*, const spx_svec*, detclock*);  \
    template std::int32_t lu_ftran_packed(LuFactor<V, P>&, spx_hvec*, const spx_svec*,            \
                                          std::int32_t, detclock*);                               \
    template void lu_ftran_counted(LuFactor<V, P>&, spx_hvec*, const spx_svec*, std::int64_t*,    \
                                   std::int32_t, detclock*);                                      \
    template void lu_load_column(LuFactor<V, P>&, const spx_svec*, std::int32_t, detclock*);      \
    template void lu_ftran_reach_count(LuFactor<V, P>&, double*, const double*, detclock*);

ZELMO_FTRAN(double, std::int64_t)
ZELMO_FTRAN(double, std::int32_t)
ZELMO_FTRAN(long double, std::int64_t)
ZELMO_FTRAN(long double, std::int32_t)

}  // namespace zelmo
