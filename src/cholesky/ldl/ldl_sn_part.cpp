// Creation, set-up, analysis and release of the supernodal part: the
// per-supernode records, the per-thread slots, tasks, bit sets, update
// buffers and tick counters, and the assembled matrix the numeric passes
// start from. Every release tests each member, so a part that failed half
// way through its creation is released like a complete one.
#include <pthread.h>

#include <cstring>

#include "barrier/augmented/augmented.hpp"
#include "cholesky/ldl/ldl_supernodal.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "runtime/threads_count.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// The largest signed 64-bit value. Totals checked against it are later cast to std::int64_t as
// buffer capacities; a larger one would turn negative in that cast, and qpbar_workbuf_create
// refuses negative capacities.
constexpr std::uint64_t kSizeLimit = 0x7fffffffffffffffULL;

// a + b when it stays below 2^63 - 1.
bool fits_sum(std::uint64_t a, std::uint64_t b, std::uint64_t* out) {
    // The second test subtracts instead of adding, so it cannot wrap around, and the first keeps
    // that subtraction from going below zero. A sum of exactly 2^63 - 1 is accepted. Since a and b
    // are values, out may point at the caller's own a, as for the running total in
    // qpbar_ldl_setup.
    if (a > kSizeLimit || b > kSizeLimit - a) return false;
    *out = a + b;
    return true;
}

// An empty problem must still ask for some memory: a request for zero bytes may give a null
// pointer, which the callers here would take for a lack of memory.
std::uint64_t at_least_one(std::int64_t n) { return n > 0 ? static_cast<std::uint64_t>(n) : 1; }

void free_delayed_chain(zlmenv* env, ldl_delayed* d);

}  // namespace

// ---------------------------------------------------------------- small records

int qpbar_bitset_create(zlmenv* env, ldl_bitset** slot, std::int32_t bits) {
    *slot = nullptr;
    auto* b = static_cast<ldl_bitset*>(mem_env_calloc(env, 1, sizeof(ldl_bitset)));
    if (b == nullptr) return ZLMERR_NO_MEMORY;
    // The extra byte holds a partly used last byte and keeps the array from being empty. 10 bits
    // give 10 / 8 + 1 = 2 bytes, 16 bits give 3, and a negative count is treated as 0.
    b->byte_count = static_cast<std::int64_t>(bits > 0 ? bits : 0) / 8 + 1;
    b->bytes = static_cast<std::uint8_t*>(mem_env_calloc(env, static_cast<std::uint64_t>(b->byte_count), 1));
    // The slot still holds null here, so a failure leaves the caller nothing to release.
    if (b->bytes == nullptr) {
        mem_free_env(env, &b);
        return ZLMERR_NO_MEMORY;
    }
    *slot = b;
    return 0;
}

void qpbar_bitset_free(zlmenv* env, ldl_bitset** slot) {
    if (*slot == nullptr) return;
    mem_free_env(env, &(*slot)->bytes);
    mem_free_env(env, slot);
}

int qpbar_workbuf_create(zlmenv* env, ldl_work_buffer** slot, std::int64_t capacity) {
    *slot = nullptr;
    std::uint64_t bytes = 0;
    // A capacity of 0 still gets storage for one double, while the recorded capacity stays 0. A
    // negative capacity and a byte count that mem_size_add1 rejects give the same error code as a
    // failed allocation.
    if (capacity < 0 || !mem_size_add1(&bytes, sizeof(double), at_least_one(capacity))) return ZLMERR_NO_MEMORY;
    auto* w = static_cast<ldl_work_buffer*>(mem_env_calloc(env, 1, sizeof(ldl_work_buffer)));
    if (w == nullptr) return ZLMERR_NO_MEMORY;
    w->data = static_cast<double*>(mem_env_alloc(env, bytes));
    if (w->data == nullptr) {
        mem_free_env(env, &w);
        return ZLMERR_NO_MEMORY;
    }
    w->capacity = capacity;
    *slot = w;
    return 0;
}

void qpbar_workbuf_free_chain(zlmenv* env, ldl_work_buffer** slot) {
    ldl_work_buffer* w = *slot;
    while (w != nullptr) {
        // prev must be read before the record that holds it is released.
        ldl_work_buffer* prev = w->prev;
        mem_free_env(env, &w->data);
        mem_free_env(env, &w);
        w = prev;
    }
    *slot = nullptr;
}

// Releases one record and does not follow next; free_delayed_chain walks the chain.
void qpbar_delayed_free(zlmenv* env, ldl_delayed** slot) {
    if (*slot == nullptr) return;
    mem_free_env(env, &(*slot)->old_offdiag);
    mem_free_env(env, slot);
}

void qpbar_pivot_store_free(zlmenv* env, ldl_pivot_store** slot) {
    if (*slot == nullptr) return;
    mem_free_env(env, &(*slot)->storage);
    mem_free_env(env, slot);
}

// Undoes qpbar_snode_create from whatever stage it reached, along with the kinds and pivot stores,
// which creation leaves null. The record must still hold the thread count that pending was
// allocated for.
void qpbar_snode_free(zlmenv* env, ldl_snode** slot) {
    ldl_snode* s = *slot;
    if (s == nullptr) return;
    mem_free_env(env, &s->cols);
    mem_free_env(env, &s->kinds);
    if (s->offdiag != nullptr) {
        // offdiag points into its allocation, so the address to release lies ncols entries before
        // it. With ncols 2 and nrows 5 the block has 5 entries, and offdiag starts at entry 2 and
        // covers the 3 rows below the diagonal block. ncols must therefore still match the offset
        // used at creation.
        std::int32_t* block = s->offdiag - s->ncols;
        mem_free_env(env, &block);
        s->offdiag = nullptr;
    }
    // Both members are untyped pointers, so typed copies are released; the members keep their old
    // values until s itself goes below.
    auto* pv = static_cast<ldl_pivot_store*>(s->pivots);
    auto* pi = static_cast<ldl_pivot_store*>(s->pivot_inverse);
    qpbar_pivot_store_free(env, &pv);
    qpbar_pivot_store_free(env, &pi);
    qpbar_list_free(env, &s->updaters);
    qpbar_list_free(env, &s->updaters2);
    if (s->pending != nullptr) {
        for (std::int32_t t = 0; t < s->threads; ++t) free_delayed_chain(env, static_cast<ldl_delayed*>(s->pending[t]));
        mem_free_env(env, &s->pending);
    }
    mem_free_env(env, slot);
}

int qpbar_snode_create(zlmenv* env, ldl_snode** slot, std::int32_t ncols, std::int32_t nrows, std::int32_t threads) {
    *slot = nullptr;
    auto* s = static_cast<ldl_snode*>(mem_env_calloc(env, 1, sizeof(ldl_snode)));
    if (s == nullptr) return ZLMERR_NO_MEMORY;
    // The three sizes are stored before the first jump to fail, because qpbar_snode_free works
    // from them.
    s->ncols = ncols;
    s->nrows = nrows;
    s->threads = threads;
    s->parent = -1;
    int rc = ZLMERR_NO_MEMORY;
    s->pending = static_cast<void**>(mem_env_calloc(env, at_least_one(threads), sizeof(void*)));
    if (s->pending == nullptr) goto fail;
    if (!mem_env_take(env, &s->cols, ncols)) goto fail;
    {
        // The braces end the scope of block before the label: C++ does not let a goto enter the
        // scope of an initialized variable. The other bare blocks in these functions serve the
        // same rule.
        std::int32_t* block = nullptr;
        if (!mem_env_take(env, &block, nrows)) goto fail;
        // nrows must not be less than ncols, or offdiag would point past the end of the block.
        s->offdiag = block + ncols;
    }
    if ((rc = qpbar_list_create(env, &s->updaters)) != 0) goto fail;
    if (threads >= 2 && (rc = qpbar_list_create(env, &s->updaters2)) != 0) goto fail;
    *slot = s;
    return 0;
fail:
    qpbar_snode_free(env, &s);
    return rc;
}

namespace {

// d is a copy of the chain head, so the caller's own head pointer is not cleared and has to be
// dropped by the caller.
void free_delayed_chain(zlmenv* env, ldl_delayed* d) {
    while (d != nullptr) {
        ldl_delayed* next = d->next;
        qpbar_delayed_free(env, &d);
        d = next;
    }
}

}  // namespace

// ---------------------------------------------------------------- the part

void qpbar_ldl_free(zlmenv* env, ldl_supernodal** slot) {
    ldl_supernodal* sn = *slot;
    if (sn == nullptr) return;
    if (sn->snodes != nullptr)
        for (std::int32_t k = 0; k < sn->nsuper; ++k) qpbar_snode_free(env, &sn->snodes[k]);
    // This loop must run before group (a) is released, since slots, marks and work_buffers lie in
    // that block. Until creation has stored the thread count it is 0, and the loop does nothing.
    for (std::int32_t t = 0; t < sn->threads; ++t) {
        if (sn->work_buffers != nullptr) qpbar_workbuf_free_chain(env, &sn->work_buffers[t]);
        if (sn->slots != nullptr) clk_counter_free(env, &sn->slots[t].counter);
        if (sn->marks != nullptr) qpbar_bitset_free(env, &sn->marks[t]);
        if (sn->marks2 != nullptr) qpbar_bitset_free(env, &sn->marks2[t]);
    }
    mem_free_env(env, &sn->marks2);
    // offdiag_sum is the first array carved from its block, so its address is that of the whole
    // allocation. Releasing it also releases perm, slots, tasks and the rest of the group, none of
    // which may be released by itself. sn_rows, task_first and work_kx stand for their groups in
    // the same way.
    mem_free_env(env, &sn->offdiag_sum);  // group (a)
    mem_free_env(env, &sn->snodes);
    mem_free_env(env, &sn->offdiag_rows);
    sn->offdiag_final = nullptr;
    mem_free_env(env, &sn->dinv_offdiag);
    mem_free_env(env, &sn->sn_rows);  // group (b)
    mem_free_env(env, &sn->task_first);  // group (d)
    mem_free_env(env, &sn->work_kx);     // group (e)
    // A non-null queue_mutex is taken to be initialized, because it is destroyed here.
    if (sn->queue_mutex != nullptr) {
        pthread_mutex_destroy(sn->queue_mutex);
        mem_free_env(env, &sn->queue_mutex);
    }
    // res_u and res_v are absent from this list because they lie in the block of work_kx, and perm
    // because it lies in group (a). The problem is borrowed from the caller and is not released.
    if (ldl_source* src = sn->source; src != nullptr) {
        qpbar_block_store_free(env, &src->blocks);
        mem_free_env(env, &src->diag);
        mem_free_env(env, &src->row_begin);
        mem_free_env(env, &src->row_index);
        mem_free_env(env, &src->row_value);
        mem_free_env(env, &sn->source);
    }
    mem_free_env(env, slot);
}

void qpbar_ldl_free_part(zlmenv* env, ldl_factor* f) {
    if (f != nullptr) qpbar_ldl_free(env, &f->supernodal);
}

int qpbar_ldl_create(zlmenv* env, ldl_supernodal** slot, std::int32_t n, std::int32_t nsuper) {
    *slot = nullptr;
    auto* sn = static_cast<ldl_supernodal*>(mem_env_calloc(env, 1, sizeof(ldl_supernodal)));
    if (sn == nullptr) return ZLMERR_NO_MEMORY;
    sn->env = env;
    sn->n = n;
    sn->nsuper = nsuper;
    sn->queue_mutex = static_cast<pthread_mutex_t*>(mem_env_alloc(env, sizeof(pthread_mutex_t)));
    if (sn->queue_mutex == nullptr) {
        mem_free_env(env, &sn);
        return ZLMERR_NO_MEMORY;
    }
    // This path releases the memory itself. qpbar_ldl_free would call pthread_mutex_destroy on a
    // mutex whose initialization had failed.
    if (pthread_mutex_init(sn->queue_mutex, nullptr) != 0) {
        mem_free_env(env, &sn->queue_mutex);
        mem_free_env(env, &sn);
        return ZLMERR_THREAD_FAILED;
    }
    // The count is at least 1 and is kept in sn->threads. qpbar_ldl_setup reads it from there
    // instead of asking again, since the per-thread arrays are sized by it.
    const std::int32_t threads = thr_usable_threads(env) > 0 ? thr_usable_threads(env) : 1;
    const std::uint64_t un = at_least_one(n), us = at_least_one(nsuper), ut = static_cast<std::uint64_t>(threads);
    std::uint64_t a = 0, b = 0, d = 0;
    // The sizes listed here must match the take calls below entry for entry, and 15 is the number
    // of size and count pairs. A field added to the takes alone would let the carver run past the
    // block.
    const bool sized = mem_size_add(&a, 15, sizeof(double), un, sizeof(std::int32_t), un, sizeof(std::int32_t), un,
                                    sizeof(std::int32_t), un, sizeof(std::int32_t), un, sizeof(double), un,
                                    sizeof(double), un, sizeof(double), un, sizeof(double), un, sizeof(std::uint8_t),
                                    un, sizeof(double), un, sizeof(ldl_thread_slot), ut, sizeof(ldl_task), ut,
                                    sizeof(void*), ut, sizeof(void*), ut) &&
                       mem_size_add(&b, 6, sizeof(std::int32_t), us, sizeof(std::int32_t), us, sizeof(double*), us,
                                    sizeof(std::int32_t), us, sizeof(std::int32_t), us, sizeof(std::int64_t), us) &&
                       mem_size_add(&d, 3, sizeof(std::int32_t), us, sizeof(std::int32_t), us,
                                    sizeof(std::uint8_t), us);
    // The memory has to be zeroed: the release tests the pointers inside slots, work_buffers and
    // marks, which must read as null until something is stored there.
    char* ga = sized ? static_cast<char*>(mem_env_calloc(env, 1, a)) : nullptr;
    if (ga == nullptr) {
        qpbar_ldl_free(env, &sn);
        return ZLMERR_NO_MEMORY;
    }
    mem_carver c{ga};
    sn->offdiag_sum = static_cast<double*>(c.take(sizeof(double), un));
    sn->col_snode = static_cast<std::int32_t*>(c.take(sizeof(std::int32_t), un));
    sn->perm = static_cast<std::int32_t*>(c.take(sizeof(std::int32_t), un));
    sn->pivot_order = static_cast<std::int32_t*>(c.take(sizeof(std::int32_t), un));
    sn->storage_pos = static_cast<std::int32_t*>(c.take(sizeof(std::int32_t), un));
    sn->diag_const = static_cast<double*>(c.take(sizeof(double), un));
    sn->diag_orig = static_cast<double*>(c.take(sizeof(double), un));
    sn->pos_update = static_cast<double*>(c.take(sizeof(double), un));
    sn->neg_update = static_cast<double*>(c.take(sizeof(double), un));
    sn->pivot_kind = static_cast<std::uint8_t*>(c.take(sizeof(std::uint8_t), un));
    sn->dinv = static_cast<double*>(c.take(sizeof(double), un));
    sn->slots = static_cast<ldl_thread_slot*>(c.take(sizeof(ldl_thread_slot), ut));
    sn->tasks = static_cast<ldl_task*>(c.take(sizeof(ldl_task), ut));
    sn->work_buffers = static_cast<ldl_work_buffer**>(c.take(sizeof(void*), ut));
    sn->marks = static_cast<ldl_bitset**>(c.take(sizeof(void*), ut));
    sn->threads = threads;
    int rc = ZLMERR_NO_MEMORY;
    if (threads > 1) {
        sn->marks2 = static_cast<ldl_bitset**>(mem_env_calloc(env, ut, sizeof(ldl_bitset*)));
        if (sn->marks2 == nullptr) goto fail;
    }
    {
        char* gb = static_cast<char*>(mem_env_calloc(env, 1, b));
        if (gb == nullptr) goto fail;
        mem_carver cb{gb};
        sn->sn_rows = static_cast<std::int32_t*>(cb.take(sizeof(std::int32_t), us));
        sn->sn_cols = static_cast<std::int32_t*>(cb.take(sizeof(std::int32_t), us));
        sn->sn_block = static_cast<double**>(cb.take(sizeof(double*), us));
        sn->sn_first = static_cast<std::int32_t*>(cb.take(sizeof(std::int32_t), us));
        sn->sn_kind_start = static_cast<std::int32_t*>(cb.take(sizeof(std::int32_t), us));
        sn->sn_row_start = static_cast<std::int64_t*>(cb.take(sizeof(std::int64_t), us));
    }
    sn->snodes = static_cast<ldl_snode**>(mem_env_calloc(env, us, sizeof(ldl_snode*)));
    if (sn->snodes == nullptr) goto fail;
    {
        char* gd = static_cast<char*>(mem_env_calloc(env, 1, d));
        if (gd == nullptr) goto fail;
        mem_carver cd{gd};
        sn->task_first = static_cast<std::int32_t*>(cd.take(sizeof(std::int32_t), us));
        sn->task_end = static_cast<std::int32_t*>(cd.take(sizeof(std::int32_t), us));
        sn->snode_state = static_cast<std::uint8_t*>(cd.take(sizeof(std::uint8_t), us));
    }
    sn->source = static_cast<ldl_source*>(mem_env_calloc(env, 1, sizeof(ldl_source)));
    if (sn->source == nullptr) goto fail;
    sn->source->diag = static_cast<double*>(mem_env_calloc(env, un, sizeof(double)));
    if (sn->source->diag == nullptr) goto fail;
    {
        std::uint64_t e = 0;
        if (!mem_size_add(&e, 6, sizeof(long double), un, sizeof(long double), un, sizeof(double), un,
                          sizeof(double), un, sizeof(double), un, sizeof(double), un))
            goto fail;
        // No zeroing is asked for, so users of these arrays must write before they read. The block
        // serves both the part and its source, whose two arrays end when work_kx is released.
        char* ge = static_cast<char*>(mem_env_alloc(env, e));
        if (ge == nullptr) goto fail;
        mem_carver ce{ge};
        sn->work_kx = static_cast<long double*>(ce.take(sizeof(long double), un));
        sn->source->res_v = static_cast<long double*>(ce.take(sizeof(long double), un));
        sn->work_x = static_cast<double*>(ce.take(sizeof(double), un));
        sn->work_y = static_cast<double*>(ce.take(sizeof(double), un));
        sn->work_solve = static_cast<double*>(ce.take(sizeof(double), un));
        sn->source->res_u = static_cast<double*>(ce.take(sizeof(double), un));
    }
    // A worker handed a task's arg can reach its slot, and through owner the whole part.
    for (std::int32_t t = 0; t < threads; ++t) {
        sn->slots[t].owner = sn;
        sn->slots[t].thread_no = t;
        sn->tasks[t].fn = nullptr;
        sn->tasks[t].arg = &sn->slots[t];
    }
    sn->team_min_work = kLdlTeamMinWork;
    // The part starts with one task per supernode, task k covering the half-open range from k to k
    // + 1.
    sn->task_count = nsuper;
    for (std::int32_t k = 0; k < nsuper; ++k) {
        sn->task_first[k] = k;
        sn->task_end[k] = k + 1;
    }
    clk_charge(clk_current(env), 2 * (static_cast<std::uint64_t>(nsuper) + ut) + un / 8 + 1);
    *slot = sn;
    return 0;
fail:
    qpbar_ldl_free(env, &sn);
    return rc;
}

// Resets a part for new numeric work, creating it if the slot is empty. A reused part keeps its
// arrays, so n and nsuper must be those it was created with, and the ncols must not add up to more
// than n. The failure exit releases the whole part, even one that existed before the call.
int qpbar_ldl_setup(zlmenv* env, ldl_supernodal** slot, std::int32_t n, std::int32_t nsuper,
                    const std::int32_t* ncols, const std::int32_t* nrows, int include_q) {
    if (*slot == nullptr)
        if (int rc = qpbar_ldl_create(env, slot, n, nsuper); rc != 0) return rc;
    ldl_supernodal* sn = *slot;
    const std::int32_t threads = sn->threads;
    int rc = ZLMERR_NO_MEMORY;
    // What an earlier set-up left must go first. The create functions start by writing null into
    // the slot, so an old buffer or bit set still there would be lost.
    for (std::int32_t t = 0; t < threads; ++t) {
        qpbar_workbuf_free_chain(env, &sn->work_buffers[t]);
        qpbar_bitset_free(env, &sn->marks[t]);
        if (sn->marks2 != nullptr) qpbar_bitset_free(env, &sn->marks2[t]);
    }
    sn->include_q = include_q;
    sn->norm_state = 0;
    sn->diag_gathered = 0;
    mem_free_env(env, &sn->offdiag_rows);
    sn->offdiag_final = nullptr;
    mem_free_env(env, &sn->dinv_offdiag);
    std::uint64_t g = 0;
    std::int32_t p = 0;
    for (std::int32_t k = 0; k < nsuper; ++k) {
        // Both factors are widened before the product; two non-negative 32-bit values stay below
        // 2^62. g adds up the dense size of all blocks: 2 columns by 5 rows and 3 by 3 give 10 + 9
        // = 19.
        const std::uint64_t prod = static_cast<std::uint64_t>(ncols[k]) * static_cast<std::uint64_t>(nrows[k]);
        if (!fits_sum(g, prod, &g)) goto fail;
        // p runs on across supernodes, so positions are numbered supernode by supernode. With
        // ncols 2 and 3, col_snode becomes 0, 0, 1, 1, 1 and the two first positions are 0 and 2.
        for (std::int32_t j = 0; j < ncols[k]; ++j, ++p) {
            sn->pivot_order[p] = p;
            sn->col_snode[p] = k;
        }
        qpbar_snode_free(env, &sn->snodes[k]);
        if ((rc = qpbar_snode_create(env, &sn->snodes[k], ncols[k], nrows[k], threads)) != 0) goto fail;
        ldl_snode* s = sn->snodes[k];
        s->first = p - ncols[k];
        for (std::int32_t j = 0; j < ncols[k]; ++j) s->cols[j] = s->first + j;
        s->flag = 0;
    }
    // rc is 0 after a successful create, so it is set back for the allocation failures below,
    // which jump to fail without assigning it.
    rc = ZLMERR_NO_MEMORY;
    // The update buffers hold the fronts of a pass; sized from the dense
    // storage of all blocks with headroom, they rarely need a second chunk.
    if (threads == 1) {
        std::uint64_t cap = 0;
        // Asks for a tenth more than g and falls back to g when that much cannot be had: for g =
        // 1000, first 1100 and then 1000 entries.
        if (fits_sum(g, g / 10, &cap)) {
            if (qpbar_workbuf_create(env, &sn->work_buffers[0], static_cast<std::int64_t>(cap)) != 0 &&
                qpbar_workbuf_create(env, &sn->work_buffers[0], static_cast<std::int64_t>(g)) != 0)
                goto fail;
        } else if (qpbar_workbuf_create(env, &sn->work_buffers[0], static_cast<std::int64_t>(g)) != 0) {
            goto fail;
        }
    } else {
        std::uint64_t cap = 0;
        // The headroom is a fifth of the total, divided afterwards: g = 1000 on 4 threads gives
        // 1200 / 4 = 300 entries per thread, or 250 in the fallback. A quotient of 0 is accepted
        // by qpbar_workbuf_create.
        const bool grown = fits_sum(g, g / 5, &cap);
        const auto tt = static_cast<std::uint64_t>(threads);
        for (std::int32_t t = 0; t < threads; ++t) {
            if (grown) {
                if (qpbar_workbuf_create(env, &sn->work_buffers[t], static_cast<std::int64_t>(cap / tt)) != 0 &&
                    qpbar_workbuf_create(env, &sn->work_buffers[t], static_cast<std::int64_t>(g / tt)) != 0)
                    goto fail;
            } else if (qpbar_workbuf_create(env, &sn->work_buffers[t], static_cast<std::int64_t>(g / tt)) != 0) {
                goto fail;
            }
            // Counters are made here for two or more threads and replaced at each set-up, so that
            // they are created from the clock current at that time.
            clk_counter_free(env, &sn->slots[t].counter);
            sn->slots[t].counter = clk_counter_new(env, clk_current(env));
            if (sn->slots[t].counter == nullptr) goto fail;
        }
    }
    for (std::int32_t t = 0; t < threads; ++t) {
        if (qpbar_bitset_create(env, &sn->marks[t], nsuper) != 0) goto fail;
        if (threads >= 2 && qpbar_bitset_create(env, &sn->marks2[t], nsuper) != 0) goto fail;
    }
    sn->static_pivots = 0;
    sn->retry = 0;
    sn->pivot_tol = 1e-6;
    sn->static_pivot = 1.0;
    clk_charge(clk_current(env), 3 * static_cast<std::uint64_t>(nsuper) + static_cast<std::uint64_t>(p) + 1);
    return 0;
fail:
    qpbar_ldl_free(env, slot);
    return rc;
}

// Turns the symbolic data in f into a part ready for numeric work. The steps after the block loop
// depend on what it leaves behind: sorted row positions in the records and the diagonal in g.
int qpbar_ldl_analyze(zlmenv* env, const zlmlp* problem, const qpbar_newton* data, ldl_factor* f, int include_q) {
    const std::int32_t n = f->n;
    const q_objective* qo = problem->q_obj;
    const bool with_q = include_q && qo != nullptr && qo->q != nullptr;
    // g collects the diagonal of the assembled blocks in position order and ends up in diag_const.
    // Without a Q it stays null and diag_const is zeroed.
    double* g = nullptr;
    if (with_q) {
        g = static_cast<double*>(mem_env_calloc(env, at_least_one(n), sizeof(double)));
        if (g == nullptr) return ZLMERR_NO_MEMORY;
    }
    int rc = qpbar_ldl_setup(env, &f->supernodal, n, f->nsuper, f->snode_cols, f->snode_rows, include_q);
    if (rc != 0) {
        mem_free_env(env, &g);
        return rc;
    }
    ldl_supernodal* sn = f->supernodal;
    detclock* ticks = clk_current(env);
    double tol = 0.001, stat = 1.0;
    param_get_dbl(env, 3028, &tol);
    param_get_dbl(env, 3035, &stat);
    // Stored after set-up, which would overwrite both fields with its own starting values.
    sn->pivot_tol = tol;
    sn->static_pivot = stat;
    {
        env_array<std::int32_t> map(env, n);
        if (map.p == nullptr) {
            rc = ZLMERR_NO_MEMORY;
            goto fail;
        }
        // map gives a problem index its row in the current block, -1 meaning that it has none. The
        // loop resets just the entries it set, so the cost per supernode follows its row list and
        // not n.
        for (std::int32_t i = 0; i < n; ++i) map[i] = -1;
        for (std::int32_t k = 0; k < f->nsuper; ++k) {
            ldl_snode* s = sn->snodes[k];
            const std::int32_t nc = s->ncols, nr = s->nrows;
            const std::int32_t* rl = f->snode_rowlist[k];
            // The row list holds problem indices, the supernode's own columns first. The remaining
            // ones become positions before the sort, so offdiag ends up ascending in position
            // order.
            for (std::int32_t j = 0; j < nr - nc; ++j) s->offdiag[j] = f->iperm[rl[nc + j]];
            sort_int_asc(nr - nc, s->offdiag, ticks);
            mem_free_env(env, &f->snode_block[k]);
            f->snode_block[k] = static_cast<double*>(
                mem_env_calloc(env, at_least_one(static_cast<std::int64_t>(nr) * nc), sizeof(double)));
            if (f->snode_block[k] == nullptr) {
                rc = ZLMERR_NO_MEMORY;
                goto fail;
            }
            double* blk = f->snode_block[k];
            for (std::int32_t r = 0; r < nr; ++r) map[rl[r]] = r;
            for (std::int32_t c = 0; c < nc; ++c)
                qpbar_scatter_column(problem, data, rl[c], map.p, blk + static_cast<std::int64_t>(c) * nr, include_q, 0,
                                     ticks);
            for (std::int32_t r = 0; r < nr; ++r) map[rl[r]] = -1;
            // Row c of column c is the diagonal entry because the own columns lead the row list.
            // In a block of 5 rows the first two diagonal entries are at 0 and 6.
            if (g != nullptr)
                for (std::int32_t c = 0; c < nc; ++c) g[s->first + c] = blk[static_cast<std::int64_t>(c) * nr + c];
            clk_charge(ticks, 3 * static_cast<std::uint64_t>(nr) + 1);
        }
    }
    // The assembled values are not needed further: g has taken the diagonal, and the calls below
    // work from sn.
    for (std::int32_t k = 0; k < f->nsuper; ++k) mem_free_env(env, &f->snode_block[k]);
    for (std::int32_t k = 0; k < f->nsuper; ++k) {
        const ldl_snode* s = sn->snodes[k];
        // perm maps a position to a problem index. With first = 2, three columns and a row list
        // starting 7, 4, 9, perm[2] to perm[4] become 7, 4, 9.
        std::memcpy(sn->perm + s->first, f->snode_rowlist[k], sizeof(std::int32_t) * static_cast<std::size_t>(s->ncols));
    }
    if ((rc = qpbar_ldl_link_snodes(env, sn->nsuper, sn->snodes, sn->col_snode, 0)) != 0) goto fail;
    if ((rc = qpbar_ldl_copy_lists(env, sn)) != 0) goto fail;
    if ((rc = qpbar_ldl_group_tasks(env, sn)) != 0) goto fail;
    // The transpose receives nothing but env and the source, so the problem is stored first. The
    // pointer is borrowed: the problem must outlive the residual products that read it.
    sn->source->problem = problem;
    if ((rc = qpbar_source_transpose(env, sn->source)) != 0) goto fail;
    sn->source->perm = sn->perm;
    sn->include_q = include_q;
    if (g != nullptr) std::memcpy(sn->diag_const, g, sizeof(double) * static_cast<std::size_t>(n));
    else std::memset(sn->diag_const, 0, sizeof(double) * static_cast<std::size_t>(n));
    // The diagonal is copied, so later residual products use these values even if the caller
    // changes data->diag.
    std::memcpy(sn->source->diag, data->diag, sizeof(double) * static_cast<std::size_t>(n));
    if (sn->norm_state == 2) sn->norm_state = 1;
    sn->diag_gathered = 0;
    if ((rc = qpbar_block_store_build(env, sn)) != 0) goto fail;
    clk_charge(ticks, 4 * static_cast<std::uint64_t>(n) + 1);
    mem_free_env(env, &g);
    return 0;
fail:
    // A jump can come from after the loop that already released the blocks, so this code relies on
    // mem_free_env accepting a pointer it has released through the same slot.
    if (f->snode_block != nullptr)
        for (std::int32_t k = 0; k < f->nsuper; ++k) mem_free_env(env, &f->snode_block[k]);
    qpbar_ldl_free(env, &f->supernodal);
    mem_free_env(env, &g);
    return rc;
}

}  // namespace zelmo
