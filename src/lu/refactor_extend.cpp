// Further columns for the refactorization route's pivot loop. When the
// search runs dry while rows remain, columns from the reserve pool, then
// the logical columns of the rows of high priority, then the nucleus list
// (or, in the kernel mode, short structural columns) enter the elimination
// in place: each offered column is solved through the L steps done so far
// (only the steps it reaches, in step order), its entries in pivoted rows
// join their U rows, its entries in the open rows join the active
// submatrix, and the loop goes on as if the column had been a candidate
// from the start. Nothing is factored a second time.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "lu/fresh_work.hpp"
#include "lu/lu.hpp"
#include "lu/lu_refactor.hpp"
#include "lu/refactor_offer.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "simplex/simplex.hpp"

namespace zelmo {

template <class V, class P>
int FreshWork<V, P>::refac_extend_open() {
    if (xs != nullptr) return 0;
    const std::int64_t mm = std::max(m, 1);
    xs = mem_env_alloc_array<V>(env, mm);
    xmark = xs != nullptr ? mem_env_alloc_array<std::int32_t>(env, 4 * mm) : nullptr;
    if (xmark == nullptr || lu_ibuf_init(env, &xheap, m + 1) != 0) {
        refac_extend_close();
        return 1001;
    }
    xlist = xmark + mm;
    rstep = xmark + 2 * mm;
    cover = xmark + 3 * mm;
    for (std::int32_t r = 0; r < m; ++r) {
        xs[r] = V(0);
        xmark[r] = 0;
        rstep[r] = -1;
        cover[r] = -1;
    }
    // The logical column of each row: its range column, else its slack.
    const std::int32_t b = d->ncols_rng, c = d->ncols_slk;
    for (std::int32_t j = d->ncols; j < b; ++j) {
        if (d->matcnt[j] < 1) continue;
        const std::int32_t r = d->matind[d->matbeg[j]];
        if (cover[r] < 0) cover[r] = j;
    }
    for (std::int32_t j = b; j < c; ++j) {
        const std::int32_t r = d->slack_rows[j - b];
        if (cover[r] < 0) cover[r] = j;
    }
    mapped = 0;
    clk_charge(clk, 5 * static_cast<std::uint64_t>(m) + static_cast<std::uint64_t>(c - d->ncols));
    return 0;
}

template <class V, class P>
void FreshWork<V, P>::refac_extend_close() {
    lu_refac_offer_free(*this);
    lu_ibuf_free(env, &xheap);
    mem_free_env(env, &xmark);
    mem_free_env(env, &xs);
    xlist = rstep = cover = nullptr;
}

// Gives an empty row a new block at the file end. Its old header, if it
// still has one, is left in place: a header whose row starts elsewhere is
// a free slot to the compaction, whereas the slot before a stale start
// may belong to another row and cannot be cleared blindly.
template <class V, class P>
int FreshWork<V, P>::refac_reopen_row(std::int32_t r) {
    if (rfend + 2 > lnext + 1) {
        rowfile_compact();
        if (rfend + 2 > lnext + 1) {
            const int st =
                rowfile_grow(rfend + 2 - (lnext + 1) + static_cast<std::int64_t>(0.2 * static_cast<double>(rcap)));
            if (st != 0) return st;
        }
    }
    rind[rfend] = r;
    rstart[r] = static_cast<P>(rfend + 1);
    rind[rfend + 1] = -1;
    ++rfend;
    return 0;
}

// Drops the candidates that have no pivot and no active entry left (they
// can never be chosen) and renumbers the others densely, so that their
// positions serve new columns: the head, the per-position arrays, the
// pattern headers, the row-file entries (U rows included), the pivot
// columns of the steps done and the column set follow. Needs every
// pattern block purged. Returns the number dropped.
template <class V, class P>
std::int32_t FreshWork<V, P>::refac_drop_empty_columns() {
    // list is free between steps and holds the position map.
    std::int32_t* map = list;
    std::int32_t kept = 0;
    for (std::int32_t q = 0; q < n; ++q) map[q] = pos_done[q] == 0 && ccount[q] == 0 ? -1 : kept++;
    const std::int32_t dropped = n - kept;
    std::uint64_t units = 2 * static_cast<std::uint64_t>(n);
    if (dropped == 0) {
        clk_charge(clk, units);
        return 0;
    }
    for (std::int32_t r = 0; r < m; ++r) {
        const std::int64_t s0 = rstart[r];
        const std::int32_t len = rcount[r];
        std::int32_t w0 = 0;
        for (std::int32_t e = 0; e < len; ++e) {
            const std::int32_t q = map[rind[s0 + e]];
            if (q < 0) continue;
            rind[s0 + w0] = q;
            rval[s0 + w0] = rval[s0 + e];
            ++w0;
        }
        for (std::int32_t e = w0; e < len; ++e) rind[s0 + e] = -1;
        rcount[r] = w0;
        units += 2 + 5 * static_cast<std::uint64_t>(len);
    }
    for (std::int32_t q = 0; q < n; ++q) {
        const std::int32_t t = map[q];
        if (t < 0) continue;
        head_w[t] = head_w[q];
        cstart[t] = cstart[q];
        ccount[t] = ccount[q];
        pos_done[t] = pos_done[q];
        stale[t] = 0;
        if (pos_done[t] == 0 && ccount[t] > 0) pat[cstart[t] - 1] = t;
    }
    for (std::int32_t q = kept; q < n; ++q) {
        pos_done[q] = 0;
        ccount[q] = 0;
        stale[q] = 0;
    }
    for (std::int32_t k = 0; k < steps; ++k) f->upos_col[k] = map[f->upos_col[k]];
    units += 3 * static_cast<std::uint64_t>(steps);
    n = kept;
    lu_cand_build_rowcol(m, nullptr, cheads, nullptr, cnodes, nullptr, ccount, nullptr, pos_done, 0, 0, n, clk);
    clk_charge(clk, units);
    return dropped;
}

template <class V, class P>
int FreshWork<V, P>::refac_extend(bool* progressed) {
    *progressed = false;
    int st = refac_extend_open();
    if (st != 0) return st;
    for (; mapped < steps; ++mapped) rstep[f->lpos_row[mapped]] = mapped;
    const std::int32_t C15 = lu_refac_cand_limit(m);
    const std::int32_t batch = std::max<std::int32_t>(100, static_cast<std::int32_t>(0.3 * m));
    auto fresh = [&](std::int32_t j) { return j >= 0 && j < d->ncols_cur && src->seen[j] == 0; };
    auto prio = [&](std::int32_t r) { return row_prio != nullptr ? row_prio[r] : 0.0; };
    auto restarting = [&]() { return src->restart != nullptr && *src->restart != 0; };
    std::uint64_t units = 0;
    std::int32_t added = 0;
    // The reserve pool first.
    if (src->npool != nullptr && *src->npool > 0) {
        st = lu_refac_offer_columns(*this, src->npool, src->pool, std::min(C15 - n, batch), false, false, &added);
        if (st != 0 || restarting() || added > 0) {
            *progressed = added > 0;
            return st;
        }
    }
    if (src->nnucleus == nullptr || src->nucleus == nullptr) return 0;
    // Rows of high priority take their own logical column now; the rows
    // of lower priority are left to the nucleus columns.
    for (std::int32_t r = 0; r < m && steps < m; ++r) {
        units += 2;
        if (row_done[r] != 0 || prio(r) < src->priority || cover[r] < 0 || !fresh(cover[r])) continue;
        bool acc = false;
        st = refac_insert_column(cover[r], &acc);
        if (st != 0) return st;
        if (!acc) continue;
        st = refac_step(r, n - 1);
        if (st != 0) return st;
        for (; mapped < steps; ++mapped) rstep[f->lpos_row[mapped]] = mapped;
    }
    if (steps >= m) {
        *progressed = true;
        clk_charge(clk, units);
        return 0;
    }
    const std::int32_t want = src->kernel_mode != 0 ? m : std::min(C15 - n, batch);
    if (*src->nnucleus > 0) {
        st = lu_refac_offer_columns(*this, src->nnucleus, src->nucleus, want, true, true, &added);
    } else if (src->kernel_mode != 0) {
        // Short structural columns with a sizeable entry in an open row
        // whose priority is below the column's priority per entry and below
        // the threshold; the triangular choice among them assigns each one
        // a row, every other open row takes its logical column, and the
        // chosen columns are offered.
        const spx_work* sw = lp->spx_work;
        const std::int32_t* flags = sw != nullptr && sw->start_ready != 0 ? sw->col_work : nullptr;
        const double short_len = std::min(0.1 * m, 50.0);
        const std::int64_t nc1 = std::max(d->ncols, 1);
        auto* found = mem_env_alloc_array<std::int32_t>(env, 2 * nc1 + 2 * static_cast<std::int64_t>(m));
        if (found == nullptr) return 1001;
        std::int32_t* sel = found + nc1;
        std::int32_t* rows = sel + nc1;
        std::int32_t* assigned = rows + m;
        for (std::int32_t r = 0; r < m; ++r) assigned[r] = 0;
        std::int32_t nf = 0;
        for (std::int32_t j = 0; j < d->ncols; ++j) {
            const std::int32_t n_j = d->matcnt[j];
            units += 1;
            if (!fresh(j) || n_j <= 0 || static_cast<double>(n_j) >= short_len) continue;
            if (flags != nullptr && flags[j] == 2) continue;
            if (src->growth != nullptr && src->growth[j] >= 1e75) continue;
            const double cp = col_prio != nullptr ? col_prio[j] : 1.0;
            const double limit = std::min(cp / n_j, src->priority);
            const std::int64_t e0 = d->matbeg[j];
            bool wanted = false;
            for (std::int64_t e = e0; e < e0 + n_j && !wanted; ++e) {
                const double a = std::fabs(d->matval[e]);
                units += 2;
                wanted = row_done[d->matind[e]] == 0 && a > 0.01 && a < 10000.0 && prio(d->matind[e]) < limit;
            }
            if (wanted) found[nf++] = j;
        }
        std::int32_t nsel = 0, nrows = 0;
        std::int64_t nnz_sel = 0;
        const std::int64_t budget = std::max<std::int64_t>(5 * static_cast<std::int64_t>(m), 2 * (nnz + netfill));
        st = lu_trisel_pass(env, lp, sel, &nsel, &nnz_sel, found, src->priority, tol, &nf, src->head, n, row_prio,
                            col_prio, row_done, nullptr, 1, 1, 1, budget, std::min(want, C15 - n), rows, &nrows,
                            clk);
        if (st == 0 && nsel > 0) {
            // Every open row the choice did not assign takes its logical
            // column, so that the chosen columns meet only their own rows.
            for (std::int32_t k = 0; k < nrows; ++k) assigned[rows[k]] = 1;
            for (std::int32_t r = 0; r < m && st == 0 && steps < m; ++r) {
                units += 2;
                if (row_done[r] != 0 || assigned[r] != 0 || cover[r] < 0 || !fresh(cover[r])) continue;
                bool acc = false;
                st = refac_insert_column(cover[r], &acc);
                if (st == 0 && acc) st = refac_step(r, n - 1);
                for (; mapped < steps; ++mapped) rstep[f->lpos_row[mapped]] = mapped;
            }
            if (st == 0 && steps < m)
                st = lu_refac_offer_columns(*this, &nsel, sel, want, true, true, &added);
            if (steps >= m) *progressed = true;
        }
        mem_free_env(env, &found);
    }
    src->kernel_mode = 0;
    *progressed = *progressed || added > 0;
    clk_charge(clk, units);
    return st;
}

#define ZLM_REFAC_EXTEND_INSTANTIATE(V, P)                                         \
    template int FreshWork<V, P>::refac_extend_open();                             \
    template void FreshWork<V, P>::refac_extend_close();                           \
    template int FreshWork<V, P>::refac_reopen_row(std::int32_t);                  \
    template int FreshWork<V, P>::refac_extend(bool*);                             \
    template std::int32_t FreshWork<V, P>::refac_drop_empty_columns();
ZLM_LU_FOR_EACH_COPY(ZLM_REFAC_EXTEND_INSTANTIATE)

}  // namespace zelmo
