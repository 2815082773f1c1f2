// The iterate and Newton-system records of one augmented-system barrier
// call, and the row-wise copy of A they carry.
#include <cstring>

#include "barrier/augmented/augmented.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// These are read once, when the records are created; a later change of the parameter in the
// environment does not reach a record that already exists.
constexpr int kParamBarItLim = 3012;
constexpr int kParamBarEpComp = 3002;
constexpr int kParamBarObjRng = 3004;

// Vectors of length n + m in the shared block: x, y, z, t, w of the point,
// dx, dz, dt, dw, rd, rc_low, rc_up, diag and the five saved directions
// of the Newton record; dy, rp and the saved dy have m entries.
constexpr int kLongVectors = 18;
constexpr int kShortVectors = 2;

}  // namespace

// Works in two passes that must agree: the size of the shared block is summed first, then the
// vectors are carved from it. A new vector needs a place in both. The outputs are cleared at the
// start and set at the very end, so every failure leaves them null.
int qpbar_records_create(zlmenv* env, std::int32_t n, std::int32_t m, qpbar_point** point,
                         qpbar_newton** newton) {
    *point = nullptr;
    *newton = nullptr;
    // Keeps n + m within 32 bits, since later code adds the two as int32. With m = 1, n =
    // 2147483647 is refused and 2147483646 accepted.
    if (n < 0 || m < 0 || n > INT32_MAX - m) return ZLMERR_NO_MEMORY;
    const auto big = static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(m);
    const auto small = static_cast<std::uint64_t>(m);
    std::uint64_t total = 0;
    bool ok = mem_size_add1(&total, sizeof(qpbar_point), 1) != 0 && mem_size_add1(&total, sizeof(qpbar_newton), 1) != 0;
    // A size that cannot be added clears ok, which stops the loops and skips the allocation, so an
    // oversized request ends as out of memory.
    for (int k = 0; k < kLongVectors && ok; ++k) ok = mem_size_add1(&total, sizeof(double), big) != 0;
    for (int k = 0; k < kShortVectors && ok; ++k) ok = mem_size_add1(&total, sizeof(double), small) != 0;
    ok = ok && mem_size_add1(&total, sizeof(double), small) != 0;  // saved dy
    void* block = ok ? mem_env_calloc(env, 1, total) : nullptr;
    if (block == nullptr) return ZLMERR_NO_MEMORY;
    // At least one entry is requested, so that a null pointer can only mean failure, even for n =
    // m = 0.
    auto* qflag = mem_env_alloc_array<std::int32_t>(env, static_cast<std::int64_t>(big > 0 ? big : 1));
    auto* arow_beg = mem_env_alloc_array<std::int64_t>(env, static_cast<std::int64_t>(m) + 1);
    if (qflag == nullptr || arow_beg == nullptr) {
        mem_free_env(env, &qflag);
        mem_free_env(env, &arow_beg);
        mem_free_env(env, &block);
        return ZLMERR_NO_MEMORY;
    }
    // These two blocks are not part of the zeroed one and must be cleared here. Zero starts
    // describe a row-wise copy with every row empty until qpbar_newton_build_rows fills it.
    std::memset(qflag, 0, sizeof(std::int32_t) * (big > 0 ? big : 1));
    std::memset(arow_beg, 0, sizeof(std::int64_t) * (small + 1));
    mem_carver c{static_cast<char*>(block)};
    // Must stay the first piece taken, because the block is later released through the point's
    // address.
    auto* p = static_cast<qpbar_point*>(c.take(sizeof(qpbar_point), 1));
    auto* nw = static_cast<qpbar_newton*>(c.take(sizeof(qpbar_newton), 1));
    auto vec = [&](std::uint64_t count) { return static_cast<double*>(c.take(sizeof(double), count)); };
    p->x = vec(big);
    p->y = vec(big);
    p->z = vec(big);
    p->t = vec(big);
    p->w = vec(big);
    nw->dx = vec(big);
    nw->dy = vec(small);
    nw->dz = vec(big);
    nw->dt = vec(big);
    nw->dw = vec(big);
    nw->rp = vec(small);
    nw->rd = vec(big);
    nw->rc_low = vec(big);
    nw->rc_up = vec(big);
    nw->diag = vec(big);
    nw->save_dx = vec(big);
    nw->save_dy = vec(small);
    nw->save_dz = vec(big);
    nw->save_dt = vec(big);
    nw->save_dw = vec(big);
    nw->qflag = qflag;
    nw->arow_beg = arow_beg;
    nw->itlim = param_long(env, kParamBarItLim);
    nw->epcomp = param_dbl(env, kParamBarEpComp);
    nw->objrng = param_dbl(env, kParamBarObjRng);
    for (int k = 0; k < kQpbarHistory; ++k)
        nw->hist_compl[k] = nw->hist_gap[k] = nw->hist_rp[k] = nw->hist_rd[k] = 1e75;
    nw->corr_done = -1;
    nw->corr_vars = 0;
    nw->n = n;
    nw->m = m;
    clk_charge(clk_current(env), 4 * static_cast<std::uint64_t>(kQpbarHistory) + big + small);
    *point = p;
    *newton = nw;
    return 0;
}

void qpbar_records_free(zlmenv* env, qpbar_point** point, qpbar_newton** newton) {
    // The Newton record lies inside the point's block, so its separate arrays have to be released
    // before the point; in the other order nw would refer to freed memory.
    if (newton != nullptr && *newton != nullptr) {
        qpbar_newton* nw = *newton;
        mem_free_env(env, &nw->qflag);
        mem_free_env(env, &nw->arow_beg);
        mem_free_env(env, &nw->arow_col);
        mem_free_env(env, &nw->arow_val);
        mem_free_env(env, &nw->solve_work);
        *newton = nullptr;
    }
    // The point heads the shared block.
    if (point != nullptr && *point != nullptr) mem_free_env(env, point);
}

int qpbar_newton_build_rows(zlmenv* env, const zlmlp* lp, qpbar_newton* nw) {
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    // The old copy goes before the new one is requested, so a failed rebuild leaves no copy at
    // all. arow_beg is reused, which requires that the problem has no more rows than the record
    // was created for.
    mem_free_env(env, &nw->arow_col);
    mem_free_env(env, &nw->arow_val);
    nw->arow_nnz = 0;
    std::int64_t* beg = nw->arow_beg;
    std::memset(beg, 0, sizeof(std::int64_t) * (static_cast<std::size_t>(m) + 1));
    std::int64_t nnz = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        const std::int64_t end = d->matbeg[j] + d->matcnt[j];
        // Counts are kept one place to the right, so that the running sum turns them into starts.
        // Two entries in row 0 and one in row 1 give 0, 2, 1 and then 0, 2, 3.
        for (std::int64_t q = d->matbeg[j]; q < end; ++q) ++beg[d->matind[q] + 1];
        nnz += d->matcnt[j];
    }
    for (std::int32_t i = 0; i < m; ++i) beg[i + 1] += beg[i];
    nw->arow_col = mem_env_alloc_array<std::int32_t>(env, nnz > 0 ? nnz : 1);
    nw->arow_val = mem_env_alloc_array<double>(env, nnz > 0 ? nnz : 1);
    if (nw->arow_col == nullptr || nw->arow_val == nullptr) {
        mem_free_env(env, &nw->arow_col);
        mem_free_env(env, &nw->arow_val);
        // The counts would otherwise describe entries that do not exist; cleared, every row reads
        // as empty.
        std::memset(beg, 0, sizeof(std::int64_t) * (static_cast<std::size_t>(m) + 1));
        return ZLMERR_NO_MEMORY;
    }
    // Scatter in column order, so each row's columns come out ascending; the
    // starts serve as cursors and are shifted back afterwards.
    for (std::int32_t j = 0; j < n; ++j) {
        const std::int64_t end = d->matbeg[j] + d->matcnt[j];
        for (std::int64_t q = d->matbeg[j]; q < end; ++q) {
            const std::int64_t at = beg[d->matind[q]]++;
            nw->arow_col[at] = j;
            nw->arow_val[at] = d->matval[q];
        }
    }
    // After the scatter each start has moved to the end of its row, which is the start of the
    // next: 0, 2, 3 has become 2, 3, 3 and is shifted back to 0, 2, 3. Going downwards keeps each
    // value until it has been copied.
    for (std::int32_t i = m; i > 0; --i) beg[i] = beg[i - 1];
    beg[0] = 0;
    nw->arow_nnz = nnz;
    clk_charge(clk_current(env), 4 * static_cast<std::uint64_t>(nnz) + 2 * static_cast<std::uint64_t>(n + m));
    return 0;
}

}  // namespace zelmo
