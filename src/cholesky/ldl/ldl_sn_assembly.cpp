// Column assembly of the augmented matrix and the block store in which the
// supernodal form keeps the whole matrix, supernode by supernode.
#include <cstring>

#include "barrier/augmented/augmented.hpp"
#include "cholesky/ldl/ldl_supernodal.hpp"
#include "env/env.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// One column of K: rows of A come from whichever row-wise copy the caller
// holds.
void add_column(const zlmlp* problem, const std::int64_t* row_beg, const std::int32_t* row_col,
                const double* row_val, std::int32_t j, const std::int32_t* map, double* x, int include_q,
                detclock* counter) {
    const lp_data* d = problem->data;
    const std::int32_t nc = d->ncols;
    const double s = static_cast<double>(d->objsense);
    // An index of K whose map entry is negative is dropped, so the caller picks the rows it wants
    // through the map. Values are added to what the column already holds, which is why it must
    // start out zeroed.
    auto put = [&](std::int32_t idx, double v) {
        const std::int32_t r = map[idx];
        if (r >= 0) x[r] += v;
    };
    std::uint64_t work = 1;
    if (j < nc) {
        const q_objective* o = problem->q_obj;
        if (include_q && o != nullptr && o->q != nullptr) {
            const q_matrix* q = o->q;
            if (q->diagonal) {
                // The objective enters K negated and times the sense: a diagonal of 4 adds -4 when
                // objsense is 1 and +4 when it is -1. Columns from q->ncols on have no quadratic
                // term and are skipped.
                if (j < q->ncols) put(j, -s * q->diag[j]);
            } else if (j < q->ncols) {
                for (std::int64_t k = q->beg[j]; k < q->beg[j] + q->cnt[j]; ++k) put(q->ind[k], -s * q->val[k]);
                work += static_cast<std::uint64_t>(q->cnt[j]);
            }
        }
        // Row i of A is index nc + i of K: with 5 columns, row 2 lands at index 7.
        for (std::int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) put(nc + d->matind[k], d->matval[k]);
        work += static_cast<std::uint64_t>(d->matcnt[j]);
    } else if (row_beg != nullptr) {
        // Column nc + i of K is row i of A, read from the row-wise copy. Without that copy such a
        // column takes no entries here, only the diagonal its caller may add.
        const std::int32_t i = j - nc;
        for (std::int64_t k = row_beg[i]; k < row_beg[i + 1]; ++k) put(row_col[k], row_val[k]);
        work += static_cast<std::uint64_t>(row_beg[i + 1] - row_beg[i]);
    }
    clk_charge(counter, 3 * work);
}

}  // namespace

void qpbar_scatter_column(const zlmlp* problem, const qpbar_newton* newton, std::int32_t column,
                          const std::int32_t* map, double* col, int include_q, int add_diag, detclock* counter) {
    // With add_diag zero the barrier diagonal is left out and the column holds matrix entries
    // alone.
    if (add_diag && map[column] >= 0) col[map[column]] += newton->diag[column];
    add_column(problem, newton->arow_beg, newton->arow_col, newton->arow_val, column, map, col, include_q, counter);
}

// Works like qpbar_scatter_column on the source's own arrays, but always adds the diagonal. The
// column is not cleared here; qpbar_block_store_build zeroes the whole block first.
void qpbar_assemble_column(const ldl_source* source, double* col, std::int32_t column, const std::int32_t* map,
                           int include_q, detclock* counter) {
    if (map[column] >= 0) col[map[column]] += source->diag[column];
    add_column(source->problem, source->row_begin, source->row_index, source->row_value, column, map, col,
               include_q, counter);
}

void qpbar_block_store_free(zlmenv* env, ldl_block_store** slot) {
    if (slot == nullptr || *slot == nullptr) return;
    // The arrays of the store are carved out of this one allocation, so they are not freed one by
    // one. It goes before the header, which holds its address.
    mem_free_env(env, &(*slot)->storage);
    mem_free_env(env, slot);
}

// The old store is released first, so a failed build leaves the source without its former blocks.
// The new one is attached only once it is filled.
int qpbar_block_store_build(zlmenv* env, ldl_supernodal* sn) {
    ldl_source* src = sn->source;
    qpbar_block_store_free(env, &src->blocks);
    const std::int32_t n = sn->n, ns = sn->nsuper;
    std::uint64_t rows = 0, values = 0;
    for (std::int32_t k = 0; k < ns; ++k) {
        const auto r = static_cast<std::uint64_t>(sn->snodes[k]->nrows);
        const auto c = static_cast<std::uint64_t>(sn->snodes[k]->ncols);
        rows += r;
        // Testing by division keeps the sum from overflowing and leaves room for 8 bytes a value.
        // With room for 10 more values and c = 3, the quotient is 3, so r = 4 (12 values) is
        // refused.
        if (c != 0 && r > (static_cast<std::uint64_t>(INT64_MAX) / 8 - values) / c) return ZLMERR_NO_MEMORY;
        values += r * c;
    }
    std::uint64_t total = 0;
    const auto un = static_cast<std::uint64_t>(n), us = static_cast<std::uint64_t>(ns);
    // The eight size and count pairs name the arrays in the order the carver takes them below. A
    // change to one list needs the same change in the other.
    if (mem_size_add(&total, 8, sizeof(std::int32_t), un, sizeof(std::int32_t), us, sizeof(std::int32_t), us,
                     sizeof(std::int32_t*), us, sizeof(std::int32_t*), us, sizeof(double*), us,
                     sizeof(std::int32_t), rows, sizeof(double), values) == 0)
        return ZLMERR_NO_MEMORY;
    auto* bs = static_cast<ldl_block_store*>(mem_env_calloc(env, 1, sizeof(ldl_block_store)));
    if (bs == nullptr) return ZLMERR_NO_MEMORY;
    // An empty matrix still asks for 16 bytes, because a null pointer is read as a failed
    // allocation.
    bs->storage = mem_env_alloc(env, total > 0 ? total : 16);
    if (bs->storage == nullptr) {
        mem_free_env(env, &bs);
        return ZLMERR_NO_MEMORY;
    }
    env_array<std::int32_t> map(env, n);
    if (map.p == nullptr) {
        qpbar_block_store_free(env, &bs);
        return ZLMERR_NO_MEMORY;
    }
    mem_carver cv{static_cast<char*>(bs->storage)};
    bs->n = n;
    bs->nsuper = ns;
    bs->include_q = sn->include_q;
    bs->col_snode = static_cast<std::int32_t*>(cv.take(sizeof(std::int32_t), un));
    bs->ncols = static_cast<std::int32_t*>(cv.take(sizeof(std::int32_t), us));
    bs->nrows = static_cast<std::int32_t*>(cv.take(sizeof(std::int32_t), us));
    bs->offdiag_start = static_cast<std::int32_t**>(cv.take(sizeof(std::int32_t*), us));
    bs->row_start = static_cast<std::int32_t**>(cv.take(sizeof(std::int32_t*), us));
    bs->block = static_cast<double**>(cv.take(sizeof(double*), us));
    bs->row_storage = static_cast<std::int32_t*>(cv.take(sizeof(std::int32_t), rows));
    bs->value_storage = static_cast<double*>(cv.take(sizeof(double), values));
    std::int32_t* rcur = bs->row_storage;
    double* vcur = bs->value_storage;
    std::int32_t pos = 0;
    // Each supernode takes nrows row slots and nrows * ncols values, one after another. With 3
    // rows and 2 columns starting at position 4, its row list is 4, 5 and one off-diagonal row,
    // its block is 6 values, and the next supernode starts at position 6.
    for (std::int32_t k = 0; k < ns; ++k) {
        const ldl_snode* s = sn->snodes[k];
        bs->ncols[k] = s->ncols;
        bs->nrows[k] = s->nrows;
        bs->row_start[k] = rcur;
        bs->offdiag_start[k] = rcur + s->ncols;
        bs->block[k] = vcur;
        for (std::int32_t c = 0; c < s->ncols; ++c) {
            // Pivot columns are numbered consecutively across supernodes, so the ncols must add up
            // to n, the length of col_snode.
            rcur[c] = pos;
            bs->col_snode[pos++] = k;
        }
        if (s->nrows > s->ncols)
            std::memcpy(rcur + s->ncols, s->offdiag, sizeof(std::int32_t) * static_cast<std::size_t>(s->nrows - s->ncols));
        rcur += s->nrows;
        // Widened before multiplying, since the product of two 32-bit counts may not fit in 32
        // bits.
        vcur += static_cast<std::int64_t>(s->nrows) * s->ncols;
    }
    detclock* counter = clk_current(env);
    // Between supernodes every map entry is -1; the loop below relies on it and restores it.
    for (std::int32_t i = 0; i < n; ++i) map[i] = -1;
    for (std::int32_t k = 0; k < ns; ++k) {
        const std::int32_t r = bs->nrows[k], c = bs->ncols[k];
        double* blk = bs->block[k];
        std::memset(blk, 0, sizeof(double) * static_cast<std::size_t>(r) * static_cast<std::size_t>(c));
        const std::int32_t* rl = bs->row_start[k];
        // Row lists hold permuted positions while the matrix is indexed in its own order, so perm
        // translates. If the third listed row is position 9 and perm[9] is 2, then map[2] becomes
        // 2, the row inside the block.
        for (std::int32_t x = 0; x < r; ++x) map[sn->perm[rl[x]]] = x;
        // Column x of the block starts x * r values in. Matrix entries whose row is not in this
        // supernode's list meet a -1 and are dropped.
        for (std::int32_t x = 0; x < c; ++x)
            qpbar_assemble_column(src, blk + static_cast<std::int64_t>(x) * r, sn->perm[rl[x]], map.p, sn->include_q,
                                  counter);
        // Only the r entries just set are undone, which is cheaper than clearing all n. A stale
        // entry would send a value of the next supernode to a wrong row, perhaps outside its
        // block.
        for (std::int32_t x = 0; x < r; ++x) map[sn->perm[rl[x]]] = -1;
        clk_charge(counter, 4 * static_cast<std::uint64_t>(r) + static_cast<std::uint64_t>(r) * static_cast<std::uint64_t>(c));
    }
    src->blocks = bs;
    return 0;
}

}  // namespace zelmo
