// Forrest–Tomlin update of the basis factor after a simplex pivot, the
// pivot test before it, and the cost rule that refactorizes instead.
//
// With w the vector after the L stage and the eta file, B⁻¹ = U⁻¹·w. When
// basis column r (U row k on its diagonal) is replaced by a, U's column r
// becomes the spike s = w(a); the row eta z/δ with z = e_r·U⁻¹ (the unit
// row) and δ = z·s turns row k into a unit row, so U stays unit upper
// triangular once (r, k) moves behind the last row of the spike.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/params.hpp"
#include "lu/lu.hpp"
#include "lu/lu_solve.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "simplex/spx_vectors.hpp"

// The QP simplex's refactorization, which keeps its KKT state in step. The
// primal and dual simplex refactorize through the plain driver below.

namespace zelmo {

int qp_refactor(zlmenv* env, zlmlp* lp);

namespace {

constexpr int kParamSingTol = 1038;

// A basis column as a sparse view of the problem data (a slack or unit
// column has one entry).
spx_svec column_view(const zlmlp* lp, std::int32_t j) {
    const lp_data* d = lp->data;
    spx_svec v{};
    if (j < d->ncols_rng) {
        v.count = d->matcnt[j];
        v.ind = d->matind + d->matbeg[j];
        v.val = d->matval + d->matbeg[j];
    } else {
        v.count = 1;
        v.ind = d->slack_rows + (j - d->ncols_rng);
        v.val = d->slack_sign + (j - d->ncols_rng);
    }
    return v;
}

template <class V>
double max_abs_rounded(const SparseVec<V>& v) {
    double big = 0.0;
    for (std::int32_t i = 0; i < v.count; ++i) big = std::max(big, std::fabs(static_cast<double>(v.val[i])));
    return big;
}

// Gives positions [lo, hi] of label block b the labels their offsets from
// the block's base name; both inverses of a position share its label.
template <class V, class P>
void relabel_range(LuFactor<V, P>* f, std::int32_t b, std::int32_t lo, std::int32_t hi) {
    const std::int32_t first = (b << kLuLabelShift) - f->order_base[b];
    for (std::int32_t p = lo; p <= hi; ++p) {
        f->col_upos[f->upos_col[p]] = first + p;
        f->lpos_upos[f->upos_lpos[p]] = first + p;
    }
}

// Spreads the positions over the label blocks, kLuLabelFill to a block.
template <class V, class P>
void spread_labels(LuFactor<V, P>* f) {
    const std::int32_t m = f->rows;
    f->order_base = f->order_store;
    for (std::int32_t b = 0; b < f->order_blocks; ++b) {
        const std::int32_t lo = std::min(m, b * kLuLabelFill);
        f->order_base[b] = lo;
        f->order_fill[b] = std::min(m, lo + kLuLabelFill) - lo;
        if (f->order_fill[b] > 0) relabel_range(f, b, lo, lo + f->order_fill[b] - 1);
    }
}

// The order arrays with position `from` moved to `to` (to > from) and
// positions from+1..to one place lower. Either the entries inside that span
// move down, or, when fewer lie outside it, the window moves up one place
// in its store and the entries before `from` and behind `to` move up with
// it; a window at the top of its store first goes back to the start.
template <class V, class P>
void move_order(LuFactor<V, P>* f, std::int32_t from, std::int32_t to) {
    const std::int32_t m = f->rows;
    const std::int32_t c = f->upos_col[from];
    const std::int32_t k = f->upos_lpos[from];
    const std::int32_t inside = to - from;
    const std::int32_t outside = m - 1 - inside;
    auto shift = [f](std::int32_t dst, std::int32_t src, std::int32_t n) {
        const std::size_t bytes = 4 * static_cast<std::size_t>(n);
        std::memmove(f->upos_col + dst, f->upos_col + src, bytes);
        std::memmove(f->upos_lpos + dst, f->upos_lpos + src, bytes);
    };
    if (outside >= inside) {
        shift(from, from + 1, inside);
    } else {
        if (f->upos_shift > m) {
            f->upos_col -= f->upos_shift;
            f->upos_lpos -= f->upos_shift;
            shift(0, f->upos_shift, m);
            f->upos_shift = 0;
        }
        shift(1, 0, from);
        shift(to + 2, to + 1, m - 1 - to);
        ++f->upos_col;
        ++f->upos_lpos;
        ++f->upos_shift;
    }
    f->upos_col[to] = c;
    f->upos_lpos[to] = k;
}

// Moves (column, row) pairs of U positions: position `from` goes to `to`
// (to > from), positions from+1..to shift down by one. Of the inverses only
// the labels of the two label blocks at the ends change, and the blocks
// between shift their base.
template <class V, class P>
void rotate_down(LuFactor<V, P>* f, std::int32_t from, std::int32_t to) {
    const std::int32_t c = f->upos_col[from];
    if (f->order_base == nullptr) spread_labels(f);
    std::int32_t* const base = f->order_base;
    std::int32_t* const fill = f->order_fill;
    const std::int32_t bf = f->col_upos[c] >> kLuLabelShift;
    const std::int32_t bt = f->col_upos[f->upos_col[to]] >> kLuLabelShift;
    move_order(f, from, to);
    if (bf == bt) {
        relabel_range(f, bf, from, to);
        return;
    }
    if (fill[bt] > kLuLabelMask) {
        // The target block is full: spread all labels afresh.
        spread_labels(f);
        return;
    }
    // Block bf loses `from`: the positions behind it in the block move down.
    --fill[bf];
    relabel_range(f, bf, from, base[bf] + fill[bf] - 1);
    for (std::int32_t b = bf + 1; b <= bt; ++b) --base[b];
    // Block bt takes the pair at `to`: its positions up to `to` keep their
    // labels under the lowered base, the pair and those behind it are
    // labelled anew.
    ++fill[bt];
    relabel_range(f, bt, to, base[bt] + fill[bt] - 1);
}

// Moves the L file out of the row file arrays into upd_ind/upd_val.
template <class V, class P>
bool move_l_out(zlmenv* env, LuFactor<V, P>* f) {
    const std::int64_t top = f->urow_size;
    const std::int64_t n = static_cast<std::int64_t>(f->urow_capacity) - top - 1;
    auto* ni = mem_env_alloc_array<std::int32_t>(env, std::max<std::int64_t>(n, 1));
    auto* nv = ni != nullptr ? mem_env_alloc_array<V>(env, std::max<std::int64_t>(n, 1)) : nullptr;
    if (nv == nullptr) {
        mem_free_env(env, &ni);
        return false;
    }
    for (std::int64_t t = 0; t < n; ++t) {
        ni[t] = f->urow_ind[top + 1 + t];
        nv[t] = f->urow_val[top + 1 + t];
    }
    mem_free_env(env, &f->upd_ind);
    mem_free_env(env, &f->upd_val);
    f->upd_ind = ni;
    f->upd_val = nv;
    f->l_ind = ni;
    f->l_val = nv;
    for (std::int32_t s = 0; s < f->rows; ++s) {
        f->l_start[s] = static_cast<P>(f->l_start[s] - (top + 1));
        f->l_end[s] = static_cast<P>(f->l_end[s] - (top + 1));
    }
    f->urow_size = static_cast<P>(f->urow_capacity - 1);
    return true;
}

}  // namespace

template <class V, class P>
int lu_update_apply(zlmenv* env, LuFactor<V, P>* f, std::int32_t r, std::int64_t* growth_hint, double* rfilemul,
                    double pivot) {
    using T = LuTraits<V, P>;
    detclock* clk = clk_current(env);
    const std::int32_t m = f->rows;
    EtaFile<V, P>& eta = f->eta;
    const std::int32_t c = f->update_count++;
    auto refuse = [&]() {
        clk_charge(clk, 1);
        return 1;
    };
    if (c >= eta.eta_capacity || (c >= 100 && eta.troubled)) return refuse();
    if (eta_reserve(env, &eta, f->unit_row.count) != 0) return refuse();
    const std::int32_t H = lu_col_upos(*f, r);
    const std::int32_t k = f->upos_lpos[H];
    const SparseVec<V>& s = f->spike;
    const std::int32_t sn = s.count;
    // Room in the column file.
    if (static_cast<std::int64_t>(f->ucol_used) >= static_cast<std::int64_t>(f->ucol_limit) - sn) return refuse();
    if (static_cast<std::int64_t>(f->ucol_used) + sn >= static_cast<std::int64_t>(f->ucol_capacity)) {
        const std::int64_t old_hint = *growth_hint;
        const double d = static_cast<double>(f->ucol_used) + sn - static_cast<double>(f->ucol_capacity);
        double inc = (d + static_cast<double>(old_hint)) * 1.2 + 1.0;
        if (!eta.interval_auto && c < eta.eta_capacity)
            inc = inc / (c + 1) * eta.eta_capacity;
        else if (eta.interval_auto && c < 100)
            inc = inc / (c + 1) * 100;
        inc = std::min(inc, static_cast<double>(f->file_limit));
        const double want = static_cast<double>(f->ucol_capacity) + inc;
        const std::int64_t cap = want >= static_cast<double>(T::kPosMax) ? T::kPosMax : static_cast<std::int64_t>(want);
        bool ok = cap > static_cast<std::int64_t>(f->ucol_used) + sn;
        if (ok) {
            std::uint64_t bi = 0, bv = 0;
            ok = mem_size_add1(&bi, 4, static_cast<std::uint64_t>(cap)) &&
                 mem_size_add1(&bv, sizeof(V), static_cast<std::uint64_t>(cap));
            void* pi = ok ? mem_env_realloc(env, f->ucol_ind, bi) : nullptr;
            if (pi != nullptr) f->ucol_ind = static_cast<std::int32_t*>(pi);
            void* pv = pi != nullptr ? mem_env_realloc(env, f->ucol_val, bv) : nullptr;
            if (pv != nullptr) f->ucol_val = static_cast<V*>(pv);
            ok = pi != nullptr && pv != nullptr;
        }
        if (!ok) {
            // The growth cap falls to the old hint so later updates refuse
            // at once instead of retrying the same failure.
            f->file_limit = static_cast<P>(std::clamp<std::int64_t>(old_hint, 0, T::kFileCeil));
            *growth_hint = old_hint;
            return refuse();
        }
        f->ucol_capacity = static_cast<P>(cap);
        *growth_hint = static_cast<std::int64_t>(inc);
    }
    std::uint64_t units = 0;
    // Column r leaves U: remove r from the rows of its entries.
    for (P e = f->ucol_start[r]; e < f->ucol_end[r]; ++e) {
        const std::int32_t i = f->ucol_ind[e];
        P t = f->urow_start[i];
        const P last = f->urow_end[i] - 1;
        while (f->urow_ind[t] != r) ++t;
        f->urow_ind[t] = f->urow_ind[last];
        f->urow_val[t] = f->urow_val[last];
        f->urow_ind[last] = -1;
        f->urow_end[i] = last;
        --f->urow_count[i];
        units += 4 + static_cast<std::uint64_t>(t - f->urow_start[i]);
    }
    const std::int32_t removed_col = f->ucol_count[r];
    f->ucol_end[r] = f->ucol_start[r];
    f->ucol_count[r] = 0;
    // Row k leaves U: remove k from the columns of its entries.
    const std::int32_t removed_row = f->urow_count[k];
    for (P t = f->urow_start[k]; t < f->urow_end[k]; ++t) {
        const std::int32_t q = f->urow_ind[t];
        f->urow_ind[t] = -1;
        P e = f->ucol_start[q];
        const P last = f->ucol_end[q] - 1;
        while (f->ucol_ind[e] != k) ++e;
        f->ucol_ind[e] = f->ucol_ind[last];
        f->ucol_val[e] = f->ucol_val[last];
        f->ucol_end[q] = last;
        --f->ucol_count[q];
        units += 4 + static_cast<std::uint64_t>(e - f->ucol_start[q]);
    }
    f->urow_count[k] = 0;
    f->urow_end[k] = f->urow_start[k];
    // The row eta that makes row k a unit row.
    eta_append(&eta, k, &f->unit_row, clk, static_cast<V>(pivot));
    // The spike becomes column r (without its entry in row k).
    std::int32_t newest = H;
    f->ucol_start[r] = f->ucol_used;
    P at = f->ucol_used;
    for (std::int32_t e = 0; e < sn; ++e) {
        const std::int32_t i = s.ind[e];
        if (i == k) continue;
        f->ucol_ind[at] = i;
        f->ucol_val[at] = s.val[e];
        ++at;
        ++f->urow_count[i];
        newest = std::max(newest, lu_lpos_upos(*f, i));
    }
    f->ucol_end[r] = at;
    f->ucol_count[r] = static_cast<std::int32_t>(at - f->ucol_start[r]);
    f->ucol_used = at;
    units += 3 * static_cast<std::uint64_t>(sn);
    // New pivot order: (r, k) goes behind the last spike row, or to the end
    // when that is close anyway.
    if (m - H < 10 * sn) newest = m - 1;
    if (newest > H) {
        rotate_down(f, H, newest);
        if (H < f->u_skip) --f->u_skip;
        units += 2 * static_cast<std::uint64_t>(newest - H);
    }
    if (f->ucol_count[r] > 0) {
        const std::int32_t upos = lu_col_upos(*f, r);
        if (upos < f->u_skip) f->u_skip = upos;
    }
    // Row-wise copy: append r to each spike row.
    bool fits = true;
    for (P e = f->ucol_start[r]; e < f->ucol_end[r] && fits; ++e) {
        const std::int32_t i = f->ucol_ind[e];
        const V v = f->ucol_val[e];
        const P end = f->urow_end[i];
        if (end < f->urow_used && f->urow_ind[end] == -1) {
            f->urow_ind[end] = r;
            f->urow_val[end] = v;
            f->urow_end[i] = end + 1;
            continue;
        }
        const std::int32_t cnt = f->urow_count[i];  // includes the new entry
        if (static_cast<std::int64_t>(f->urow_used) < static_cast<std::int64_t>(f->urow_size) - 2 * cnt) {
            const P from = f->urow_start[i];
            const P len = f->urow_end[i] - from;
            const P dst = f->urow_used + 1;
            for (P t = 0; t < len; ++t) {
                f->urow_ind[dst + t] = f->urow_ind[from + t];
                f->urow_val[dst + t] = f->urow_val[from + t];
                f->urow_ind[from + t] = -1;
            }
            f->urow_ind[dst + len] = r;
            f->urow_val[dst + len] = v;
            f->urow_start[i] = dst;
            f->urow_end[i] = dst + len + 1;
            for (P t = dst + len + 1; t < dst + 2 * cnt; ++t) f->urow_ind[t] = -1;
            f->urow_used = static_cast<P>(dst + 2 * cnt);
            units += 2 * static_cast<std::uint64_t>(len);
            continue;
        }
        fits = false;
    }
    (void)removed_col;
    (void)removed_row;
    clk_charge(clk, units + 1);
    if (fits) return 0;
    // A row did not fit: first take the L file out of the row file arrays,
    // then rebuild the rows; grow the row file when that is not enough.
    const bool l_shared = f->l_ind == f->urow_ind;
    if (l_shared && static_cast<std::int64_t>(f->urow_size) + 1 < static_cast<std::int64_t>(f->urow_capacity)) {
        if (!move_l_out(env, f)) return refuse();
        if (static_cast<std::int64_t>(f->urow_size) - static_cast<std::int64_t>(f->urow_used) > f->ucol_count[r]) {
            if (f->compress_files == 0) *rfilemul *= 1.1;
            lu_update_rebuild_rows(f, m, clk);
            return 0;
        }
    } else if (l_shared) {
        f->urow_size = static_cast<P>(f->urow_capacity - 1);
    }
    double want = (static_cast<double>(f->ucol_count[r]) + static_cast<double>(f->urow_capacity)) * 1.1;
    bool raise = f->compress_files == 0;
    if (want > static_cast<double>(T::kPosMax) - 1) {
        want = static_cast<double>(T::kPosMax) - 1;
        raise = false;
    }
    const std::int64_t cap = static_cast<std::int64_t>(want);
    // The index array gets the extra cell its scans may read.
    auto* ni = mem_env_alloc_array<std::int32_t>(env, cap + 1);
    auto* nv = ni != nullptr ? mem_env_alloc_array<V>(env, cap) : nullptr;
    if (nv == nullptr) {
        mem_free_env(env, &ni);
        f->factored = 0;
        f->factored_held = 0;
        return refuse();
    }
    if (raise) *rfilemul *= 1.1;
    // Rebuild the row copy from the column file into the new arrays.
    mem_free_env(env, &f->urow_ind);
    mem_free_env(env, &f->urow_val);
    f->urow_ind = ni;
    f->urow_val = nv;
    f->urow_capacity = static_cast<P>(cap);
    f->urow_size = static_cast<P>(cap - 1);
    lu_update_rebuild_rows(f, m, clk);
    return 0;
}

template <class V, class P>
static int update_pivot_copy(zlmlp* lp, LuFactor<V, P>* f, std::int32_t discard, std::int32_t* status,
                             detclock* counter, double pivot, std::int32_t r, std::int32_t j) {
    const bool row_empty = f->unit_row.count == 0;
    // A spike the factor holds for another column (an entering solve whose
    // pivot was not made) is stale: the column is loaded afresh.
    const bool col_empty = f->spike.count == 0 || f->spike_col != j;
    lu_btran_unit(*f, r, counter);
    const double ap = std::fabs(pivot);
    if (ap <= 1e-13) {
        *status = kLuRejected;
    } else if (max_abs_rounded(f->unit_row) > 1e8 * ap) {
        *status = kLuRejected;
    } else if (col_empty) {
        const spx_svec col = column_view(lp, j);
        lu_load_column(*f, &col, j, counter);
        if (max_abs_rounded(f->spike) > 1e8) *status = kLuRejected;
    }
    if (*status != 0) eta_mark_troubled(&f->eta);
    if (*status != 0 || discard != 0) {
        if (row_empty) {
            f->unit_row.count = 0;
            f->unit_row_col = -1;
        }
        // The pivot is not made: no spike stays behind for a later user.
        f->spike.count = 0;
        f->spike_col = -1;
    }
    return *status | discard;
}

int lu_update_pivot(zlmlp* lp, std::int32_t discard, std::int32_t* status, detclock* counter, double pivot) {
    if (lp == nullptr || lp->factor == nullptr || lp->spx_work == nullptr) return *status | discard;
    const std::int32_t r = lp->spx_work->leave_pos;
    const std::int32_t j = lp->spx_work->enter_col;
    lp->factor->serial = lu_next_serial();
    return with_factor(*lp->factor, [&](auto& f) {
        return update_pivot_copy(lp, &f, discard, status, counter, pivot, r, j);
    });
}

namespace {

// Refactorization by the method in charge; a repaired basis (9002) is
// absorbed after the basic values are recomputed.
int refactor_for_method(zlmenv* env, zlmlp* lp) {
    const std::int32_t method = lp->solution != nullptr ? lp->solution->method : 0;
    // Only a problem the QP simplex runs on (it holds the QP state) goes to
    // the QP's refactorization; an LP solve of a QP-typed problem keeps the
    // LP methods' own.
    if (lp->qpspx != nullptr && lp_has_qobj_type(lp) && (method == 1 || method == 2))
        return qp_refactor(env, lp);
    spx_work* sw = lp->spx_work;
    double u = sw->markowitz;
    const int st = lu_factor_basis(env, lp, &u, 1, nullptr, param_dbl(env, kParamSingTol));
    sw->markowitz = u;
    return st == kLuSingularRepaired ? 0 : st;
}

int refactor_after_refusal(zlmenv* env, zlmlp* lp) {
    if (lp->qpspx != nullptr) return qp_refactor(env, lp);
    spx_work* sw = lp->spx_work;
    double u = sw->markowitz;
    const int st = lu_factor_basis(env, lp, &u, 1, nullptr, param_dbl(env, kParamSingTol));
    sw->markowitz = u;
    return st == kLuSingularRepaired ? 0 : st;
}

// With due non-null the caller refactorizes itself: a refactorization the
// cost rule or a refused update asks for is not made here but reported
// through *due (the factor then no longer matches the head).
template <class V, class P>
int refactor_check_copy(zlmenv* env, zlmlp* lp, LuFactor<V, P>* f, std::int32_t* due) {
    using T = LuTraits<V, P>;
    detclock* clk = clk_current(env);
    spx_work* sw = lp->spx_work;
    lp_data* d = lp->data;
    const std::int32_t r = sw->leave_pos;
    const std::int32_t j = sw->enter_col;
    const std::int32_t m = f->rows;
    const std::int32_t k = f->upos_lpos[lu_col_upos(*f, r)];
    lu_btran_unit(*f, r, clk);
    if (f->spike.count == 0 || f->spike_col != j) {
        const spx_svec col = column_view(lp, j);
        lu_load_column(*f, &col, j, clk);
    }
    // The cost of one solve moves with the entries the update trades.
    f->nnz_now += static_cast<double>(f->unit_row.count) - f->ucol_count[r] - f->urow_count[k] + f->spike.count;
    if (f->eta.interval_auto) {
        const double prev = f->cost_estimate;
        const double w = 20.0;
        const double est = static_cast<double>(f->basis_nnz_now) * static_cast<double>(f->factor_nnz_factored) /
                           std::max(1.0, static_cast<double>(f->basis_nnz_factored));
        const double t = 2.0 * m + est + 0.1 * static_cast<double>(sw->matrix_nnz);
        const std::int32_t leaving = sw->leave_col >= 0 ? sw->leave_col : lp->solution->head[r];
        // Counted in int64 and held within the position range: a long
        // entering column must not wrap a 32-bit count.
        f->basis_nnz_now = static_cast<P>(std::clamp<std::int64_t>(
            static_cast<std::int64_t>(f->basis_nnz_now) + column_view(lp, j).count - column_view(lp, leaving).count, 0,
            T::kPosMax));
        f->cost_estimate = (w * t + f->nnz_sum) / (f->update_count + 1);
        if (f->cost_estimate > prev && f->update_count > 60) {
            if (due != nullptr) {
                *due = 1;
                clk_charge(clk, 1);
                return 0;
            }
            const int st = refactor_for_method(env, lp);
            clk_charge(clk, 1);
            return st;
        }
        f->nnz_sum += f->nnz_now;
    }
    const double pivot = sw->pivot_column != nullptr ? sw->pivot_column[r] : 1.0;
    const int refused = lu_update_apply(env, f, r, &d->lu_hint, &d->rfilemul, pivot);
    d->eta_hint = f->eta.entry_capacity;
    if (refused) {
        if (due != nullptr) {
            *due = 1;
            clk_charge(clk, 1);
            return 0;
        }
        const int st = refactor_after_refusal(env, lp);
        clk_charge(clk, 1);
        return st;
    }
    clk_charge(clk, 1);
    lu_drop_kept_solves(f);
    return 0;
}

}  // namespace

int lu_update_refactor_check(zlmenv* env, zlmlp* lp) {
    if (lp == nullptr || lp->factor == nullptr || lp->spx_work == nullptr) return 1009;
    return with_factor(*lp->factor, [&](auto& f) { return refactor_check_copy(env, lp, &f, nullptr); });
}

int lu_update_refactor_check_due(zlmenv* env, zlmlp* lp, std::int32_t* due) {
    *due = 0;
    if (lp == nullptr || lp->factor == nullptr || lp->spx_work == nullptr) return 1009;
    return with_factor(*lp->factor, [&](auto& f) { return refactor_check_copy(env, lp, &f, due); });
}

#define ZLM_UPDATE_INSTANTIATE(V, P) \
    template int lu_update_apply<V, P>(zlmenv*, LuFactor<V, P>*, std::int32_t, std::int64_t*, double*, double);
ZLM_LU_FOR_EACH_COPY(ZLM_UPDATE_INSTANTIATE)

}  // namespace zelmo
