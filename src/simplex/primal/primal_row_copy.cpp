// Row-wise copy for the primal run. It is built once per run from the
// column view every other kernel reads, so that slack, range and unit
// columns need no special case in the products.
#include "simplex/primal/primal_row_copy.hpp"

#include "simplex/spx_kernels.hpp"

namespace zelmo {

// Every array of the record lies in the one block, so a single free releases them all. Resetting
// the record to nulls makes a second call harmless, but the record must be initialised before its
// first build, which calls this.
void pspx_rowcopy_free(zlmenv* env, primal_row_copy* rc) {
    if (rc->block != nullptr) mem_free_env(env, reinterpret_cast<char**>(&rc->block));
    *rc = primal_row_copy{};
}

int pspx_rowcopy_build(zlmenv* env, zlmlp* lp, primal_row_copy* rc) {
    pspx_rowcopy_free(env, rc);
    const lp_data* d = lp->data;
    const std::int32_t m = d->nrows;
    const std::int32_t n = d->ncols_cur;
    std::int64_t nnz = 0;
    // The nonzeros are counted first because the sizes of col and val must be known before the
    // block is carved.
    for (std::int32_t j = 0; j < n; ++j) {
        spx_svec c;
        spx_get_column(lp, j, &c);
        nnz += c.count;
    }
    spxk::block_carver cv;
    const auto o_start = cv.add<std::int64_t>(static_cast<std::int64_t>(m) + 1);
    const auto o_col = cv.add<std::int32_t>(nnz), o_val = cv.add<double>(nnz);
    const auto o_acc = cv.add<double>(n), o_mark = cv.add<unsigned char>(n), o_list = cv.add<std::int32_t>(n);
    const auto o_ri = cv.add<std::int32_t>(m), o_rv = cv.add<double>(m);
    // The zero fill matters: the row counts are incremented in place, and the first product
    // expects acc and mark clear. On failure the record stays empty from the free above.
    void* block = cv.ok ? mem_env_calloc(env, 1, cv.total) : nullptr;
    if (block == nullptr) return ZLMERR_NO_MEMORY;
    rc->block = block;
    rc->m = m;
    rc->n = n;
    rc->start = spxk::at<std::int64_t>(block, o_start);
    rc->col = spxk::at<std::int32_t>(block, o_col);
    rc->val = spxk::at<double>(block, o_val);
    rc->acc = spxk::at<double>(block, o_acc);
    rc->mark = spxk::at<unsigned char>(block, o_mark);
    rc->list = spxk::at<std::int32_t>(block, o_list);
    rc->rho.ind = spxk::at<std::int32_t>(block, o_ri);
    rc->rho.val = spxk::at<double>(block, o_rv);
    rc->rho.count = 0;
    rc->count = 0;
    // Counts per row, then the starts, then the entries in column order so
    // that every row lists its columns increasingly (and runs repeat).
    std::int64_t* s = rc->start;
    for (std::int32_t j = 0; j < n; ++j) {
        spx_svec c;
        spx_get_column(lp, j, &c);
        // Counting one slot up lets the running sum yield starts directly: row counts 2, 0, 3 are
        // stored as 0, 2, 0, 3 and become 0, 2, 2, 5.
        for (std::int32_t k = 0; k < c.count; ++k) ++s[c.ind[k] + 1];
    }
    for (std::int32_t i = 0; i < m; ++i) s[i + 1] += s[i];
    for (std::int32_t j = 0; j < n; ++j) {
        spx_svec c;
        spx_get_column(lp, j, &c);
        for (std::int32_t k = 0; k < c.count; ++k) {
            // The start doubles as the row's write cursor, so after this pass s[i] holds the end
            // of row i (2, 2, 5, 5 in the example).
            const std::int64_t p = s[c.ind[k]]++;
            rc->col[p] = j;
            rc->val[p] = c.val[k];
        }
    }
    // Shifting from the top down reads each end before it is overwritten, restoring 0, 2, 2, 5.
    for (std::int32_t i = m; i > 0; --i) s[i] = s[i - 1];
    s[0] = 0;
    clk_charge_env(env, 4 * static_cast<std::uint64_t>(nnz) + 2 * static_cast<std::uint64_t>(n) +
                            3 * static_cast<std::uint64_t>(m));
    return 0;
}

// Adds to whatever acc and list already hold, so a fresh product needs pspx_rowcopy_clear after
// the previous one.
void pspx_rowcopy_product(primal_row_copy* rc, const spx_svec* v, detclock* clock) {
    std::uint64_t ticks = 0;
    std::int32_t c = rc->count;
    for (std::int32_t k = 0; k < v->count; ++k) {
        const std::int32_t i = v->ind[k];
        const double y = v->val[k];
        if (y == 0.0) continue;
        const std::int64_t e = rc->start[i + 1];
        for (std::int64_t p = rc->start[i]; p < e; ++p) {
            const std::int32_t j = rc->col[p];
            // The mark decides, not acc[j] == 0, since terms can cancel to zero; a column listed
            // twice could overrun the n slots of list.
            if (!rc->mark[j]) {
                rc->mark[j] = 1;
                rc->list[c++] = j;
            }
            rc->acc[j] += y * rc->val[p];
        }
        ticks += 3 * static_cast<std::uint64_t>(e - rc->start[i]) + 2;
    }
    rc->count = c;
    spxk::charge(clock, ticks);
}

// Visits only the listed columns, so the cost follows the product's size rather than n.
void pspx_rowcopy_clear(primal_row_copy* rc, detclock* clock) {
    for (std::int32_t k = 0; k < rc->count; ++k) {
        const std::int32_t j = rc->list[k];
        rc->acc[j] = 0.0;
        rc->mark[j] = 0;
    }
    spxk::charge(clock, 2 * static_cast<std::uint64_t>(rc->count));
    rc->count = 0;
}

}  // namespace zelmo
