// Fronts of the left-looking supernodal pass: assembly from the stored
// block or the matrix, the update by one earlier supernode, and the merge
// of the columns children delayed into their parent. Scratch of an update
// comes from the thread's update buffer and goes back at once, so a pass
// allocates nothing once the buffers have grown.
#include <algorithm>
#include <cstring>

#include "cholesky/ldl/ldl_supernodal.hpp"
#include "env/env.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

int qpbar_snode_assemble(zlmenv* env, ldl_supernodal* sn, std::int32_t k, const std::int32_t* perm,
                         std::int32_t* pivot_map, std::int32_t thread) {
    ldl_snode* s = sn->snodes[k];
    const std::int32_t c = s->ncols, r = s->nrows;
    if (c == 0) return 0;
    const std::int64_t size = static_cast<std::int64_t>(r) * c;
    if (int rc = qpbar_workbuf_take(env, sn, &s->front, size, thread); rc != 0) return rc;
    detclock* ticks = qpbar_ldl_ticks(env);
    sort_int_asc(c, s->cols, ticks);
    const ldl_block_store* bs = sn->source->blocks;
    double* F = s->front;
    if (s->flag != 0 || bs == nullptr) {
        std::memset(F, 0, sizeof(double) * static_cast<std::size_t>(size));
        for (std::int32_t i = 0; i < c; ++i) pivot_map[perm[s->cols[i]]] = i;
        for (std::int32_t m = 0; m < r - c; ++m) pivot_map[perm[s->offdiag[m]]] = c + m;
        for (std::int32_t i = 0; i < c; ++i) {
            const std::int32_t col = perm[s->cols[i]];
            qpbar_assemble_column(sn->source, F + static_cast<std::int64_t>(i) * r, col, pivot_map, sn->include_q,
                                  ticks);
            pivot_map[col] = -1;
        }
        for (std::int32_t m = 0; m < r - c; ++m) pivot_map[perm[s->offdiag[m]]] = -1;
    } else {
        std::memcpy(F, bs->block[k], sizeof(double) * static_cast<std::size_t>(size));
        clk_charge(ticks, static_cast<std::uint64_t>(size) / 4 + 1);
    }
    for (std::int32_t i = 0; i < c; ++i) {
        const double v = F[static_cast<std::int64_t>(i) * r + i];
        const std::int32_t p = s->cols[i];
        sn->pos_update[p] = v > 0 ? v : 0.0;
        sn->neg_update[p] = v > 0 ? 0.0 : v;
    }
    clk_charge(ticks, 2 * static_cast<std::uint64_t>(c) + 1);
    return 0;
}

namespace {

// Copies the rows of d's L columns whose index is not negative into a dense
// block (leading dimension `count`), in their order.
void compact_rows(const double* Ld, std::int64_t ld, std::int32_t cd, const std::int32_t* index, std::int32_t rows,
                  std::int32_t count, double* out) {
    for (std::int32_t j = 0; j < cd; ++j) {
        const double* src = Ld + static_cast<std::int64_t>(j) * ld;
        double* dst = out + static_cast<std::int64_t>(j) * count;
        std::int32_t at = 0;
        for (std::int32_t t = 0; t < rows; ++t)
            if (index[t] >= 0) dst[at++] = src[t];
    }
}

// Drops the negative entries of an index list in place; the new length.
std::int32_t compact_index(std::int32_t* index, std::int32_t rows) {
    std::int32_t at = 0;
    for (std::int32_t t = 0; t < rows; ++t)
        if (index[t] >= 0) index[at++] = index[t];
    return at;
}

// A diagonal entry v of an update leaves the position's sums of positive
// and negative contributions as the front's diagonal changes by -v.
inline void take_off_diagonal(ldl_supernodal* sn, std::int32_t pos, double v) {
    if (v < 0) sn->pos_update[pos] -= v;
    else sn->neg_update[pos] -= v;
}

}  // namespace

int qpbar_snode_update(zlmenv* env, ldl_supernodal* sn, const ldl_snode* d, ldl_snode* k, std::int32_t* index_lists,
                       const std::int32_t* pivot_map, const std::int32_t* offdiag_map, std::int32_t* empty_updates,
                       std::int32_t thread) {
    detclock* ticks = qpbar_ldl_ticks(env);
    const std::int32_t cd = d->ncols, rd = d->nrows, offd = rd - cd;
    const std::int32_t c = k->ncols, r = k->nrows;
    std::int32_t e = k->cols[0];
    if (r > c && k->offdiag[0] < e) e = k->offdiag[0];
    std::int32_t f = k->cols[0];
    for (std::int32_t i = 1; i < c; ++i) f = std::max(f, k->cols[i]);
    int missing = 0;
    const std::int32_t start = qpbar_find_sorted(e, d->offdiag, offd, &missing, ticks);
    const std::int32_t E = offd - start;
    const std::int32_t L = qpbar_find_sorted(f + 1, d->offdiag + start, E, &missing, ticks);
    std::int32_t* colidx = index_lists;
    std::int32_t* rowidx = index_lists + sn->n;
    const double* Ld = d->front + cd + start;  // the first candidate row in L column 0
    const auto* pv = static_cast<const ldl_pivot_store*>(d->pivots);
    double* F = k->front;
    std::uint64_t work = static_cast<std::uint64_t>(E) + 1;

    if (f == sn->n - 1) {
        // k holds the last position: no row of it lies beyond its columns,
        // so only the lower triangle among the rows present is formed.
        std::int32_t present = 0;
        for (std::int32_t t = 0; t < E; ++t) {
            colidx[t] = pivot_map[d->offdiag[start + t]];
            present += colidx[t] >= 0;
        }
        if (present == 0) {
            ++*empty_updates;
            clk_charge(ticks, work);
            return 0;
        }
        const bool compact = present < E;
        const std::int64_t lsize = compact ? static_cast<std::int64_t>(present) * cd : 0;
        const std::int64_t wsize = static_cast<std::int64_t>(present) * cd;
        const std::int64_t room = lsize + wsize + static_cast<std::int64_t>(present) * present;
        double* block = nullptr;
        if (int rc = qpbar_workbuf_take(env, sn, &block, room, thread); rc != 0) return rc;
        const double* Lp = Ld;
        std::int64_t ldp = rd;
        if (compact) {
            compact_rows(Ld, rd, cd, colidx, E, present, block);
            compact_index(colidx, E);
            Lp = block;
            ldp = present;
            work += static_cast<std::uint64_t>(E) * static_cast<std::uint64_t>(cd);
        }
        double* W = block + lsize;
        double* S = W + wsize;
        qpbar_dense_apply_d(pv, present, cd, Lp, ldp, W, ticks);
        qpbar_dense_syrk_lower(present, cd, Lp, ldp, W, present, 1.0, 0, S, present, ticks);
        for (std::int32_t j = 0; j < present; ++j) {
            const std::int32_t q = colidx[j];
            double* fcol = F + static_cast<std::int64_t>(q) * r;
            const double* scol = S + static_cast<std::int64_t>(j) * present;
            take_off_diagonal(sn, k->cols[q], scol[j]);
            for (std::int32_t i = j; i < present; ++i) fcol[colidx[i]] -= scol[i];
        }
        work += static_cast<std::uint64_t>(present) * static_cast<std::uint64_t>(present + 1) / 2;
        qpbar_workbuf_give_back(sn, room, thread);
        clk_charge(ticks, work);
        return 0;
    }

    // Column indices of the first L candidate rows (g absent), row indices
    // of all E (h absent).
    std::int32_t g = 0, h = 0;
    for (std::int32_t t = 0; t < E; ++t) {
        const std::int32_t pos = d->offdiag[start + t];
        const std::int32_t pc = pivot_map[pos];
        if (t < L) {
            colidx[t] = pc;
            g += pc < 0;
        }
        rowidx[t] = pc >= 0 ? pc : offdiag_map[pos];
        h += rowidx[t] < 0;
    }
    if (g == L) {
        ++*empty_updates;
        clk_charge(ticks, work);
        return 0;
    }
    // Copying the rows that are present costs a pass over them; multiplying
    // with absent rows costs multiply-adds that are thrown away. The four
    // ways: 1 both in place, 2 compact the column rows, 3 compact the
    // candidate rows, 4 compact both; the cheapest by these estimates, ties
    // to the lower number.
    int way = 1;
    if (g + h > 0) {
        const std::int64_t LL = L, EE = E, gg = g, hh = h;
        const std::int64_t cost[4] = {LL * EE, EE * (2 * LL - 2 * gg), LL * (2 * EE - 2 * hh),
                                      (LL - gg) * (LL + 2 * EE - gg - 2 * hh)};
        for (int w = 1; w < 4; ++w)
            if (cost[w] < cost[way - 1]) way = w + 1;
    }
    const bool pack_cols = way == 2 || way == 4;
    const bool pack_rows = way == 3 || way == 4;
    const std::int32_t Lc = pack_cols ? L - g : L;
    const std::int32_t Er = pack_rows ? E - h : E;
    const std::int64_t csize = pack_cols ? static_cast<std::int64_t>(Lc) * cd : 0;
    const std::int64_t rsize = pack_rows ? static_cast<std::int64_t>(Er) * cd : 0;
    const std::int64_t wsize = static_cast<std::int64_t>(Lc) * cd;
    const std::int64_t room = csize + rsize + wsize + static_cast<std::int64_t>(Er) * Lc;
    double* block = nullptr;
    if (int rc = qpbar_workbuf_take(env, sn, &block, room, thread); rc != 0) return rc;
    const double* Lcols = Ld;
    std::int64_t ldc = rd;
    const double* Lrows = Ld;
    std::int64_t ldr = rd;
    if (pack_cols) {
        compact_rows(Ld, rd, cd, colidx, L, Lc, block);
        compact_index(colidx, L);
        Lcols = block;
        ldc = Lc;
        work += static_cast<std::uint64_t>(L) * static_cast<std::uint64_t>(cd);
    }
    if (pack_rows) {
        compact_rows(Ld, rd, cd, rowidx, E, Er, block + csize);
        compact_index(rowidx, E);
        Lrows = block + csize;
        ldr = Er;
        work += static_cast<std::uint64_t>(E) * static_cast<std::uint64_t>(cd);
    }
    double* W = block + csize + rsize;
    double* S = W + wsize;
    qpbar_dense_apply_d(pv, Lc, cd, Lcols, ldc, W, ticks);
    qpbar_dense_gemm_nt(Er, Lc, cd, Lrows, ldr, W, Lc, S, Er, ticks);
    for (std::int32_t j = 0; j < Lc; ++j) {
        const std::int32_t q = colidx[j];
        if (q < 0) continue;
        double* fcol = F + static_cast<std::int64_t>(q) * r;
        const double* scol = S + static_cast<std::int64_t>(j) * Er;
        for (std::int32_t i = 0; i < Er; ++i) {
            const std::int32_t p = rowidx[i];
            if (p < q) continue;  // absent rows are -1; entries above the diagonal are not kept
            if (p == q) take_off_diagonal(sn, k->cols[q], scol[i]);
            fcol[p] -= scol[i];
        }
    }
    work += static_cast<std::uint64_t>(Er) * static_cast<std::uint64_t>(Lc);
    qpbar_workbuf_give_back(sn, room, thread);
    clk_charge(ticks, work);
    return 0;
}

void qpbar_delayed_undo(zlmenv* env, ldl_delayed** slot) {
    ldl_delayed* rec = *slot;
    if (rec == nullptr) return;
    // The delay left the source's own columns as they were beyond its new
    // count and moved its row list forward by the delayed columns; the
    // record holds the rows of before.
    ldl_snode* s = rec->source;
    s->offdiag += rec->ncols;
    s->ncols += rec->ncols;
    const std::int32_t off = s->nrows - s->ncols;
    if (off > 0) std::memcpy(s->offdiag, rec->old_offdiag, sizeof(std::int32_t) * static_cast<std::size_t>(off));
    s->front = nullptr;
    qpbar_delayed_free(env, slot);
}

void qpbar_sn_drop_pending(zlmenv* env, ldl_supernodal* sn) {
    for (std::int32_t k = 0; k < sn->nsuper; ++k) {
        ldl_snode* s = sn->snodes[k];
        if (s == nullptr || s->pending == nullptr) continue;
        for (std::int32_t t = 0; t < s->threads; ++t) {
            for (auto* rec = static_cast<ldl_delayed*>(s->pending[t]); rec != nullptr;) {
                ldl_delayed* next = rec->next;
                qpbar_delayed_undo(env, &rec);
                rec = next;
            }
            s->pending[t] = nullptr;
        }
    }
    sn->relink = 1;
}

int qpbar_snode_merge_delayed(zlmenv* env, ldl_snode* P, ldl_supernodal* sn, std::int32_t k, std::int32_t thread) {
    detclock* ticks = qpbar_ldl_ticks(env);
    std::int32_t D = 0, R = 0;
    for (std::int32_t t = 0; t < P->threads; ++t)
        for (auto* rec = static_cast<ldl_delayed*>(P->pending[t]); rec != nullptr; rec = rec->next) {
            D += rec->ncols;
            ++R;
        }
    if (R == 0) return 0;
    env_array<ldl_delayed*> recs(env, R);
    // Without room the chains stay as they are; the failed pass gives the
    // columns back to their sources once every thread has stopped.
    if (recs.p == nullptr) return ZLMERR_NO_MEMORY;
    int rc = 0;
    auto keep_all = [&] {
        for (std::int32_t i = 0; i < R; ++i) {
            recs[i]->next = static_cast<ldl_delayed*>(P->pending[thread]);
            P->pending[thread] = recs[i];
        }
    };
    {
        std::int32_t at = 0;
        for (std::int32_t t = 0; t < P->threads; ++t) {
            for (auto* rec = static_cast<ldl_delayed*>(P->pending[t]); rec != nullptr; rec = rec->next)
                recs[at++] = rec;
            P->pending[t] = nullptr;
        }
    }
    // Records in source order, whichever thread handed them in.
    std::sort(recs.p, recs.p + R, [](const ldl_delayed* a, const ldl_delayed* b) { return a->source_no < b->source_no; });
    if (D == 0) {
        for (std::int32_t i = 0; i < R; ++i) qpbar_delayed_free(env, &recs[i]);
        return 0;
    }
    P->flag = static_cast<std::uint8_t>(P->flag | 2);
    const bool two = P->threads > 1 && P->updaters2 != nullptr && sn->marks2 != nullptr;
    ldl_bitset* marks = sn->marks[thread];
    ldl_bitset* marks2 = two ? sn->marks2[thread] : nullptr;
    qpbar_bitset_add_list(marks, P->updaters);
    if (two) qpbar_bitset_add_list(marks2, P->updaters2);
    const std::int32_t c = P->ncols, r = P->nrows, c2 = c + D, r2 = r + D;
    const std::int64_t size2 = static_cast<std::int64_t>(r2) * c2;
    double* NF = nullptr;
    std::int32_t* ncols_arr = nullptr;
    std::int32_t* block = nullptr;
    // The old front's values, and the doubles to give back once the new
    // front is built from them.
    const double* F = c > 0 ? P->front : nullptr;
    const std::int64_t size = static_cast<std::int64_t>(r) * c;
    std::int64_t copy_room = 0;
    if (!mem_env_take(env, &ncols_arr, c2) || !mem_env_take(env, &block, static_cast<std::int64_t>(c2) + (r - c))) {
        rc = ZLMERR_NO_MEMORY;
    } else if (c == 0) {
        rc = qpbar_workbuf_take(env, sn, &NF, size2, thread);
    } else {
        // When the room for the growth lies right after the old front (it
        // was the last room taken), the new front takes the old one's place
        // and the old values move out of the way once; otherwise the old
        // room is left behind until the next pass resets the buffer.
        double* grow = nullptr;
        rc = qpbar_workbuf_take(env, sn, &grow, size2 - size, thread);
        if (rc == 0 && grow == P->front + (size + (size & 1))) {
            double* copy = nullptr;
            rc = qpbar_workbuf_take(env, sn, &copy, size, thread);
            if (rc == 0) {
                std::memcpy(copy, F, sizeof(double) * static_cast<std::size_t>(size));
                F = copy;
                NF = P->front;
                copy_room = size;
            }
        } else if (rc == 0) {
            qpbar_workbuf_give_back(sn, size2 - size, thread);
            rc = qpbar_workbuf_take(env, sn, &NF, size2, thread);
        }
    }
    if (rc != 0) {
        mem_free_env(env, &ncols_arr);
        mem_free_env(env, &block);
        keep_all();
        qpbar_bitset_clear(marks, k, nullptr, 0);
        if (marks2 != nullptr) qpbar_bitset_clear(marks2, k, nullptr, 0);
        return ZLMERR_NO_MEMORY;
    }
    std::memset(NF, 0, sizeof(double) * static_cast<std::size_t>(size2));
    for (std::int32_t j = 0; j < c; ++j)
        std::memcpy(NF + static_cast<std::int64_t>(j + D) * r2 + D + j, F + static_cast<std::int64_t>(j) * r + j,
                    sizeof(double) * static_cast<std::size_t>(r - j));
    if (copy_room > 0) qpbar_workbuf_give_back(sn, copy_room, thread);
    // Own columns after the delayed ones; the delayed ones from D-1 down,
    // records in source order and each record's positions last first.
    std::memcpy(ncols_arr + D, P->cols, sizeof(std::int32_t) * static_cast<std::size_t>(c));
    {
        std::int32_t at = D - 1;
        for (std::int32_t i = 0; i < R; ++i)
            for (std::int32_t q = recs[i]->ncols - 1; q >= 0; --q) ncols_arr[at--] = recs[i]->positions[q];
    }
    std::int32_t* noff = block + c2;
    if (r > c) std::memcpy(noff, P->offdiag, sizeof(std::int32_t) * static_cast<std::size_t>(r - c));
    std::uint64_t work = static_cast<std::uint64_t>(size2) / 4 + 1;
    std::int32_t base = D;
    for (std::int32_t i = 0; i < R; ++i) {
        ldl_delayed* rec = recs[i];
        const std::int32_t Q = rec->ncols;
        base -= Q;
        for (std::int32_t j = 0; j < Q; ++j) {
            const double* src = rec->values + static_cast<std::int64_t>(j) * rec->ld;
            double* dst = NF + static_cast<std::int64_t>(base + j) * r2;
            for (std::int32_t ii = j; ii < Q; ++ii) dst[base + ii] += src[ii];
            for (std::int32_t ii = Q; ii < rec->nrows; ++ii) {
                const double v = src[ii];
                if (v == 0.0) continue;
                const std::int32_t pos = rec->old_offdiag[ii - Q];
                std::int32_t row = -1;
                for (std::int32_t x = base + Q; x < c2 && row < 0; ++x)
                    if (ncols_arr[x] == pos) row = x;
                if (row < 0) {
                    int miss = 0;
                    const std::int32_t at = qpbar_find_sorted(pos, noff, r - c, &miss, ticks);
                    if (!miss) row = c2 + at;
                }
                if (row >= 0) dst[row] += v;
                work += static_cast<std::uint64_t>(c2) + 1;
            }
        }
        qpbar_bitset_add_list(marks, rec->source->updaters);
        if (two && rec->source->updaters2 != nullptr) qpbar_bitset_add_list(marks2, rec->source->updaters2);
        qpbar_delayed_free(env, &recs[i]);
    }
    mem_free_env(env, &P->cols);
    P->cols = ncols_arr;
    {
        std::int32_t* old = P->offdiag - P->ncols;
        mem_free_env(env, &old);
    }
    P->offdiag = noff;
    P->front = NF;
    P->ncols = c2;
    P->nrows = r2;
    // A list that could not be made holds only some of the set bits, so
    // the set is then cleared whole (and the failed pass relinks).
    rc = qpbar_list_from_bitset(env, P->updaters, marks, k);
    qpbar_bitset_clear(marks, k, rc == 0 ? P->updaters->items : nullptr, P->updaters->count);
    if (two) {
        if (rc == 0) rc = qpbar_list_from_bitset(env, P->updaters2, marks2, k);
        qpbar_bitset_clear(marks2, k, rc == 0 ? P->updaters2->items : nullptr, P->updaters2->count);
    }
    clk_charge(ticks, work);
    return rc;
}

int qpbar_snode_factor(zlmenv* env, ldl_snode* s, std::int32_t k, ldl_supernodal* sn, std::int32_t thread,
                       std::int32_t* delayed, double u, std::int32_t* statics) {
    if (int rc = qpbar_snode_merge_delayed(env, s, sn, k, thread); rc != 0) return rc;
    if (s->ncols == 0) return 0;
    if (int rc = qpbar_snode_pivot_arrays(env, s); rc != 0) return rc;
    if (s->ncols == s->nrows) return qpbar_snode_eliminate_full(env, s, sn, thread, u);
    return qpbar_snode_eliminate(env, s, k, sn, thread, delayed, u, statics);
}

}  // namespace zelmo
