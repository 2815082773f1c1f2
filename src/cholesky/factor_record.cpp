// The factor record's construction and release. Every array the numeric
// factorization and the solves need per thread is made here once, so that no
// factorization or solve allocates per call.
#include <algorithm>
#include <limits>

#include "barrier/barrier_records.hpp"
#include "cholesky/cholesky.hpp"
#include "env/env.hpp"
#include "env/params.hpp"

namespace zelmo {

namespace {

// A nonzero value of this parameter sets out_of_core when the record is created.
constexpr int kParamMemoryEmphasis = 1082;
// The per-thread dense buffers feed vectorised block kernels.
constexpr std::uint64_t kDenseAlign = 32;

// Takes the arrays in stages and returns at the first failure without releasing anything; what was
// taken stays in f for chol_free_factor. Negative sizes and products that would overflow report
// the same code as a failed allocation.
int build(zlmenv* env, cholesky_factor* f, std::int64_t pf_capacity) {
    const std::int32_t n = f->n;
    const std::int32_t m = f->m;
    const std::int64_t threads = f->threads;
    if (n < 0 || m < 0 || threads < 0 || pf_capacity < 0) return ZLMERR_NO_MEMORY;
    const std::int64_t un = n;
    // perm and iperm are sized by the larger of n and m, while the column arrays need n entries.
    const std::int64_t wide = std::max(n, m);
    // The row lists are zero-filled as they are made (not after the last
    // allocation), so a record whose creation stops halfway holds only NULL
    // lists for its free.
    if (!bar_take(env, &f->col_rows, un, true) || !bar_take(env, &f->col_count, un) ||
        !bar_take(env, &f->col_start, un + 1) || !bar_take(env, &f->pull_start, un + 1) ||
        !bar_take(env, &f->perm, wide) || !bar_take(env, &f->iperm, wide) || !bar_take(env, &f->diag, un) ||
        !bar_take(env, &f->snode, un, true) || !bar_take(env, &f->panel_of, un))
        return ZLMERR_NO_MEMORY;
    // The capacity is recorded before its arrays are taken, so after a failure it can be positive
    // while some of them are still NULL. The release loop tests each array for that reason.
    if (pf_capacity > 0) {
        const std::int64_t cap = pf_capacity;
        f->pf_capacity = pf_capacity;
        if (!bar_take(env, &f->pf_alloc, cap, true) || !bar_take(env, &f->pf_len, cap) ||
            !bar_take(env, &f->pf_index, cap, true) || !bar_take(env, &f->pf_value, cap, true) ||
            !bar_take(env, &f->pf_mult, cap, true))
            return ZLMERR_NO_MEMORY;
    }
    if (!bar_take(env, &f->diag_ref, un)) return ZLMERR_NO_MEMORY;
    // The task arrays exist only for more than one thread; a serial record keeps them NULL.
    if (threads > 1 && (!bar_take(env, &f->task_first, un) || !bar_take(env, &f->task_end, un) ||
                        !bar_take(env, &f->panel_done, un)))
        return ZLMERR_NO_MEMORY;
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    f->buf_len = chol_buffer_length(n, m);
    // Dividing kMax by threads checks the products without forming them, and threads > 0 guards
    // the division. Both must pass before threads * (un + 1) and threads * buf_len are computed
    // below.
    if (threads > 0 && (static_cast<std::int64_t>(n) + 1 > kMax / threads || f->buf_len > kMax / threads))
        return ZLMERR_NO_MEMORY;
    if (!bar_take(env, &f->thr_posmap, threads * un) || !bar_take(env, &f->thr_iscratch, threads * (un + 1)))
        return ZLMERR_NO_MEMORY;
    std::uint64_t bytes = 0;
    if (!mem_size_add1(&bytes, sizeof(double), static_cast<std::uint64_t>(threads * f->buf_len)))
        return ZLMERR_NO_MEMORY;
    // Zero threads make bytes zero; asking for one byte instead keeps a NULL result meaning
    // failure.
    f->thr_dbuf = static_cast<double*>(mem_alloc_aligned(env_allocator(env), kDenseAlign, bytes == 0 ? 1 : bytes));
    if (f->thr_dbuf == nullptr) return ZLMERR_NO_MEMORY;
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(un) + 4 * static_cast<std::uint64_t>(pf_capacity));
    return 0;
}

}  // namespace

// The length is a multiple of four doubles, which is 32 bytes, so consecutive per-thread parts of
// one kDenseAlign buffer all start aligned. If 2 * n = 202 is the largest candidate, the result is
// 204.
std::int64_t chol_buffer_length(std::int32_t n, std::int32_t m) {
    std::int64_t len = std::max({kCholMinBufLen, 2 * static_cast<std::int64_t>(n), 2 * static_cast<std::int64_t>(m)});
    // Every candidate is even; one that is 2 modulo 4 gets 2 more.
    if (len % 4 != 0) len += 2;
    return len;
}

// The record is stored in *slot before anything else can fail, so on an error return the caller
// still holds it and can hand it to chol_free_factor.
int chol_create_factor(zlmenv* env, cholesky_factor** slot, std::int32_t m, std::int32_t n,
                       std::int64_t pf_capacity, std::int32_t threads) {
    auto* f = static_cast<cholesky_factor*>(mem_env_calloc(env, 1, sizeof(cholesky_factor)));
    *slot = f;
    if (f == nullptr) return ZLMERR_NO_MEMORY;
    f->n = n;
    f->m = m;
    f->threads = threads;
    f->out_of_core = param_int(env, kParamMemoryEmphasis) != 0 ? 1 : 0;
    // Done before build, so that the chol_ooc_close in chol_free_factor meets an initialised ooc
    // even when build stops early.
    chol_ooc_init(&f->ooc);
    return build(env, f, pf_capacity);
}

// Accepts a partly built record as well as a complete one, and returns at once if *slot is NULL.
void chol_free_factor(zlmenv* env, cholesky_factor** slot) {
    cholesky_factor* f = *slot;
    if (f == nullptr) return;
    mem_allocator* a = env_allocator(env);
    chol_free_numeric(env, f);
    for (std::int64_t i = 0; i < f->pf_capacity; ++i) {
        if (f->pf_index != nullptr) mem_free_and_null(a, &f->pf_index[i]);
        if (f->pf_value != nullptr) mem_free_and_null(a, &f->pf_value[i]);
        if (f->pf_mult != nullptr) mem_free_and_null(a, &f->pf_mult[i]);
    }
    mem_free_and_null(a, &f->pf_alloc);
    mem_free_and_null(a, &f->pf_len);
    mem_free_and_null(a, &f->pf_index);
    mem_free_and_null(a, &f->pf_value);
    mem_free_and_null(a, &f->pf_mult);
    mem_free_and_null(a, &f->values);
    mem_free_and_null(a, &f->formed);
    // A supernode's row list hangs at its first column only; the columns
    // after it point back to that column and own nothing.
    std::uint64_t walked = 0;
    if (f->col_rows != nullptr) {
        // With snode = {0, 0, 0, 3, 3} the walk frees the lists at columns 0 and 3 and passes over
        // the others. If snode was never taken, it steps through the columns one by one. It has to
        // run before col_rows and snode are released below.
        for (std::int32_t j = 0; j < f->n;) {
            mem_free_and_null(a, &f->col_rows[j]);
            std::int32_t k = j + 1;
            if (f->snode != nullptr)
                while (k < f->n && f->snode[k] == j) ++k;
            walked += static_cast<std::uint64_t>(k - j);
            j = k;
        }
    }
    mem_free_and_null(a, &f->col_rows);
    mem_free_and_null(a, &f->col_count);
    mem_free_and_null(a, &f->col_start);
    mem_free_and_null(a, &f->snode);
    mem_free_and_null(a, &f->pull_start);
    mem_free_and_null(a, &f->pull_src);
    mem_free_and_null(a, &f->pull_pos);
    mem_free_and_null(a, &f->diag);
    mem_free_and_null(a, &f->diag_ref);
    mem_free_and_null(a, &f->perm);
    mem_free_and_null(a, &f->iperm);
    mem_free_and_null(a, &f->panel_of);
    mem_free_and_null(a, &f->task_first);
    mem_free_and_null(a, &f->task_end);
    mem_free_and_null(a, &f->panel_done);
    mem_free_and_null(a, &f->thr_posmap);
    mem_free_and_null(a, &f->thr_iscratch);
    mem_free_and_null(a, &f->thr_dbuf);
    chol_ooc_close(env, &f->ooc);
    // The charge reads pf_capacity from the record, so it must come before the record itself is
    // freed.
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(f->pf_capacity) + walked);
    mem_free(a, f);
    *slot = nullptr;
}

}  // namespace zelmo
