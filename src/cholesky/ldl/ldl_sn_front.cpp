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
    std::int32_t present = 0;
    for (std::int32_t t = 0; t < E; ++t) {
        const std::int32_t pos = d->offdiag[start + t];
        const std::int32_t pc = pivot_map[pos];
        if (t < L) {
            colidx[t] = pc;
            if (pc >= 0) ++present;
        }
        rowidx[t] = pc >= 0 ? pc : offdiag_map[pos];
    }
    if (present == 0) {
        ++*empty_updates;
        clk_charge(ticks, static_cast<std::uint64_t>(E) + 1);
        return 0;
    }
    // W = L_cols D over the first L candidate rows, S = L_rows W'; only the
    // entries on or below k's diagonal are applied.
    const std::int64_t wsize = static_cast<std::int64_t>(L) * cd;
    double* W = nullptr;
    if (int rc = qpbar_workbuf_take(env, sn, &W, wsize, thread); rc != 0) return rc;
    const double* Ld = d->front + cd + start;  // row 0 of the candidates in column 0
    const auto* pv = static_cast<const ldl_pivot_store*>(d->pivots);
    for (std::int32_t j = 0; j < cd; ++j) {
        const double dj = pv->diagonal[j];
        const double* lj = Ld + static_cast<std::int64_t>(j) * rd;
        double* wj = W + static_cast<std::int64_t>(j) * L;
        for (std::int32_t t = 0; t < L; ++t) wj[t] = lj[t] * dj;
    }
    for (std::int32_t t = 0; t < pv->pair_count; ++t) {
        const std::int32_t a = pv->pair_first[t], b = pv->pair_second[t];
        const double o = pv->pair_offdiag[t];
        const double* la = Ld + static_cast<std::int64_t>(a) * rd;
        const double* lb = Ld + static_cast<std::int64_t>(b) * rd;
        double* wa = W + static_cast<std::int64_t>(a) * L;
        double* wb = W + static_cast<std::int64_t>(b) * L;
        for (std::int32_t i = 0; i < L; ++i) {
            wa[i] += o * lb[i];
            wb[i] += o * la[i];
        }
    }
    std::uint64_t work = 3 * static_cast<std::uint64_t>(L) * static_cast<std::uint64_t>(cd) + 1;
    double* F = k->front;
    for (std::int32_t q = 0; q < L; ++q) {
        const std::int32_t cq = colidx[q];
        if (cq < 0) continue;
        double* fcol = F + static_cast<std::int64_t>(cq) * r;
        for (std::int32_t p = 0; p < E; ++p) {
            const std::int32_t rp = rowidx[p];
            if (rp < cq) continue;
            double v = 0;
            for (std::int32_t j = 0; j < cd; ++j) {
                const double wqj = W[static_cast<std::int64_t>(j) * L + q];
                if (wqj != 0.0) v += Ld[static_cast<std::int64_t>(j) * rd + p] * wqj;
            }
            if (rp == cq) {
                if (v < 0) sn->pos_update[k->cols[cq]] -= v;
                else sn->neg_update[k->cols[cq]] -= v;
            }
            fcol[rp] -= v;
        }
        work += 2 * static_cast<std::uint64_t>(E) * static_cast<std::uint64_t>(cd) + 1;
    }
    qpbar_workbuf_give_back(sn, wsize, thread);
    clk_charge(ticks, work + static_cast<std::uint64_t>(E) + 1);
    return 0;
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
    int rc = 0;
    auto free_from = [&](std::int32_t from) {
        for (std::int32_t i = from; i < R; ++i) qpbar_delayed_free(env, &recs[i]);
    };
    {
        std::int32_t at = 0;
        for (std::int32_t t = 0; t < P->threads; ++t) {
            for (auto* rec = static_cast<ldl_delayed*>(P->pending[t]); rec != nullptr;) {
                ldl_delayed* next = rec->next;
                if (recs.p != nullptr) recs[at++] = rec;
                else qpbar_delayed_free(env, &rec);
                rec = next;
            }
            P->pending[t] = nullptr;
        }
    }
    if (recs.p == nullptr) return ZLMERR_NO_MEMORY;
    // Records in source order, whichever thread handed them in.
    std::sort(recs.p, recs.p + R, [](const ldl_delayed* a, const ldl_delayed* b) { return a->source_no < b->source_no; });
    if (D == 0) {
        free_from(0);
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
    if ((rc = qpbar_workbuf_take(env, sn, &NF, size2, thread)) != 0 || !mem_env_take(env, &ncols_arr, c2) ||
        !mem_env_take(env, &block, static_cast<std::int64_t>(c2) + (r - c))) {
        mem_free_env(env, &ncols_arr);
        free_from(0);
        qpbar_bitset_clear(marks, k, nullptr, 0);
        if (marks2 != nullptr) qpbar_bitset_clear(marks2, k, nullptr, 0);
        return ZLMERR_NO_MEMORY;
    }
    std::memset(NF, 0, sizeof(double) * static_cast<std::size_t>(size2));
    if (c > 0) {
        const double* F = P->front;
        for (std::int32_t j = 0; j < c; ++j)
            std::memcpy(NF + static_cast<std::int64_t>(j + D) * r2 + D + j, F + static_cast<std::int64_t>(j) * r + j,
                        sizeof(double) * static_cast<std::size_t>(r - j));
    }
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
    rc = qpbar_list_from_bitset(env, P->updaters, marks, k);
    qpbar_bitset_clear(marks, k, P->updaters->items, P->updaters->count);
    if (rc == 0 && two) {
        rc = qpbar_list_from_bitset(env, P->updaters2, marks2, k);
        qpbar_bitset_clear(marks2, k, P->updaters2->items, P->updaters2->count);
    }
    P->ncols = c2;
    P->nrows = r2;
    clk_charge(ticks, work);
    return rc;
}

int qpbar_snode_factor(zlmenv* env, ldl_snode* s, std::int32_t k, ldl_supernodal* sn, std::int32_t thread,
                       std::int32_t* delayed, double u, std::int32_t* statics) {
    if (int rc = qpbar_snode_merge_delayed(env, s, sn, k, thread); rc != 0) return rc;
    if (s->ncols == 0) return 0;
    if (int rc = qpbar_snode_pivot_arrays(env, s); rc != 0) return rc;
    if (s->ncols == s->nrows) return qpbar_snode_eliminate_full(env, s, sn, u);
    return qpbar_snode_eliminate(env, s, k, sn, thread, delayed, u, statics);
}

}  // namespace zelmo
