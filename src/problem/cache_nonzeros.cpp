// Pending nonzeros and quadratic-objective entries. A run of consecutive
// rows or columns is kept in a compact batch form, which the flush lays into
// the column-wise matrix cheaply; anything else is kept as triplets.
#include <climits>
#include <cstring>

#include "env/env.hpp"
#include "env/params.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "problem/problem_params.hpp"

namespace zelmo {

namespace {

// The minimum and the steps shape the first growth; a default step stands in for a negative one.
// kBigCount is the vector count from which capacities are no longer doubled, as 2 * 1050000000 =
// 2100000000 is still a 32-bit value.
constexpr std::int64_t kEntryMin = 500;
constexpr std::int64_t kEntryStepDefault = 500;
constexpr std::int64_t kQuadStepDefault = 200;
constexpr std::int64_t kVectorMin = 100;
constexpr std::int64_t kBigCount = 1050000000;
constexpr std::int64_t kCountLimit = 2100000000;

// First growth: the largest of the minimum, twice the need and the need
// plus the step; later growth doubles the need plus the capacity.
int entry_capacity(std::int64_t space, std::int64_t n, std::int64_t step, std::int64_t dflt,
                   std::int64_t* cap) {
    if (step < 0) step = dflt;
    std::int64_t c;
    if (space <= 0) {
        c = kEntryMin;
        std::int64_t twice;
        // With n = 300 and step = 500 the candidates are 500, 600 and 800, so the first capacity
        // is 800. A doubling that overflows is merely dropped as a candidate, but n + step must
        // fit.
        if (!__builtin_mul_overflow(n, 2, &twice) && twice > c) c = twice;
        std::int64_t plus;
        if (__builtin_add_overflow(n, step, &plus)) return ZLMERR_NO_MEMORY;
        if (plus > c) c = plus;
    } else {
        std::int64_t sum;
        // Capacity 800 with 100 more entries becomes 2 * (100 + 800) = 1800, which keeps repeated
        // small additions from reallocating each time.
        if (__builtin_add_overflow(n, space, &sum) || __builtin_mul_overflow(sum, 2, &c))
            return ZLMERR_NO_MEMORY;
    }
    *cap = c;
    return 0;
}

// Every adding operation begins here: the base counts are recorded when the
// cache goes from empty to filling.
chg_cache* begin(zlmenv* env, zlmlp* lp, int* rc) {
    lp_data* d = lp->data;
    *rc = 0;
    if (d->cache == nullptr && (*rc = chg_cache_create(env, &d->cache, d->ncols, d->nrows)) != 0)
        return nullptr;
    chg_cache* c = d->cache;
    // The empty flag is not cleared here; callers clear it once they have something to add. A call
    // that adds nothing thus leaves the cache empty, and the next one records the base counts
    // afresh.
    if (c->empty) {
        c->base_ncols = d->ncols;
        c->base_nrows = d->nrows;
        c->base_nzspace = d->nzcap;
    }
    return c;
}

// Appends nvec consecutive vectors, the leading one having index first: in batch form while the
// run continues, otherwise as triplets. A NULL array or nvec <= 0 adds nothing and returns 0.
int add_batch(zlmenv* env, zlmlp* lp, std::int32_t form, std::int32_t first, std::int32_t nvec,
              std::int64_t nnz, const std::int64_t* starts, const std::int32_t* ind,
              const double* values) {
    int rc = 0;
    chg_cache* c = begin(env, lp, &rc);
    if (c == nullptr) return rc;
    if (starts == nullptr || ind == nullptr || values == nullptr || nvec <= 0) return 0;
    c->empty = 0;
    const bool rows = form == kNzRowBatch;
    if (c->nz_form == kNzNone) c->nz_form = form;
    // A batch stores one starting index for the whole run, so it cannot express a gap. With
    // nz_first = 10 and nz_total = 3 the next batch must start at 13; another start, or the other
    // orientation, turns the cache into triplets.
    if (c->nz_form != form || (c->nz_nvec > 0 && first != c->nz_first + c->nz_total))
        if ((rc = chg_cache_to_triplets(env, c)) != 0) return rc;
    // nnz is the end position of the last vector, not a length: starts {4, 6} with nnz = 9 gives 9
    // - 4 = 5 entries.
    const std::int64_t entries = nnz - starts[0];
    mem_allocator* a = env_allocator(env);
    if (c->nz_form == form) {
        if (c->nz_count + entries > c->nz_space ||
            static_cast<std::int64_t>(c->nz_nvec) + nvec > c->nz_vecspace) {
            rc = chg_cache_grow_batches(env, c, nvec, entries,
                                        param_int(env, rows ? kParamRowGrowth : kParamColGrowth),
                                        param_long(env, kParamNzGrowth));
            if (rc != 0) return rc;
        }
        // nz_beg holds positions in the cache, not in the caller's arrays. No closing end is
        // stored: a vector ends where the next begins, the last one at nz_count.
        for (std::int32_t j = 0; j < nvec; ++j) {
            c->nz_beg[c->nz_nvec + j] = c->nz_count;
            const std::int64_t end = j + 1 < nvec ? starts[j + 1] : nnz;
            for (std::int64_t k = starts[j]; k < end; ++k) {
                c->nz_ind[c->nz_count] = ind[k];
                c->nz_val[c->nz_count++] = values[k];
            }
        }
        c->nz_nvec += nvec;
        c->nz_total += nvec;
        if (c->nz_first == -1) c->nz_first = first;
        clk_charge_env(env, (rows ? 2 : 3) * static_cast<std::uint64_t>(nvec) + 4 * static_cast<std::uint64_t>(entries));
        return 0;
    }
    // Same test as nz_count + entries > nz_space, written as a subtraction so that the sum cannot
    // overflow.
    if (c->nz_space - entries < c->nz_count)
        if ((rc = chg_cache_grow_triplets(a, c, entries, param_long(env, kParamNzGrowth))) != 0) return rc;
    for (std::int32_t j = 0; j < nvec; ++j) {
        const std::int64_t end = j + 1 < nvec ? starts[j + 1] : nnz;
        for (std::int64_t k = starts[j]; k < end; ++k) {
            c->nz_row[c->nz_count] = rows ? first + j : ind[k];
            c->nz_col[c->nz_count] = rows ? ind[k] : first + j;
            c->nz_val[c->nz_count++] = values[k];
        }
    }
    clk_charge_env(env, 5 * static_cast<std::uint64_t>(entries) + 2 * static_cast<std::uint64_t>(nvec));
    return 0;
}

}  // namespace

int chg_cache_add_row_batch(zlmenv* env, zlmlp* lp, std::int32_t first, std::int32_t nvec,
                            std::int64_t nnz, const std::int64_t* starts,
                            const std::int32_t* cols, const double* values) {
    return add_batch(env, lp, kNzRowBatch, first, nvec, nnz, starts, cols, values);
}

int chg_cache_add_col_batch(zlmenv* env, zlmlp* lp, std::int32_t first, std::int32_t nvec,
                            std::int64_t nnz, const std::int64_t* starts,
                            const std::int32_t* rows, const double* values) {
    return add_batch(env, lp, kNzColBatch, first, nvec, nnz, starts, rows, values);
}

// Loose entries need not follow a run, so a pending batch is converted first. From then on
// add_batch stores triplets too, because it picks a batch form only while nz_form is kNzNone.
// Entries at equal positions are appended separately, not merged.
int chg_cache_new_nzs(zlmenv* env, zlmlp* lp, std::int64_t count, const std::int32_t* rows,
                      const std::int32_t* cols, const double* values) {
    int rc = 0;
    chg_cache* c = begin(env, lp, &rc);
    if (c == nullptr) return rc;
    if (count <= 0) return 0;
    c->empty = 0;
    if (c->nz_form == kNzRowBatch || c->nz_form == kNzColBatch)
        if ((rc = chg_cache_to_triplets(env, c)) != 0) return rc;
    c->nz_form = kNzTriplets;
    if (c->nz_space - count < c->nz_count)
        if ((rc = chg_cache_grow_triplets(env_allocator(env), c, count, param_long(env, kParamNzGrowth))) != 0)
            return rc;
    std::memcpy(c->nz_row + c->nz_count, rows, sizeof(std::int32_t) * static_cast<std::size_t>(count));
    std::memcpy(c->nz_col + c->nz_count, cols, sizeof(std::int32_t) * static_cast<std::size_t>(count));
    std::memcpy(c->nz_val + c->nz_count, values, sizeof(double) * static_cast<std::size_t>(count));
    c->nz_count += count;
    clk_charge_env(env, 6 * static_cast<std::uint64_t>(count));
    return 0;
}

// Writes out a row and a column index per entry; nz_val stays in place because the triplets keep
// the batch order.
int chg_cache_to_triplets(zlmenv* env, chg_cache* c) {
    if (c->nz_form != kNzRowBatch && c->nz_form != kNzColBatch) return 0;
    mem_allocator* a = env_allocator(env);
    // Sized by nz_space, not nz_count, since that one capacity must hold for nz_row, nz_col and
    // nz_val alike. Both blocks are obtained before the cache is touched, so a failure leaves the
    // batch intact.
    std::int32_t* rows = blk_alloc<std::int32_t>(a, c->nz_space);
    std::int32_t* cols = blk_alloc<std::int32_t>(a, c->nz_space);
    if (rows == nullptr || cols == nullptr) {
        mem_free_and_null(a, &rows);
        mem_free_and_null(a, &cols);
        return ZLMERR_NO_MEMORY;
    }
    const bool by_rows = c->nz_form == kNzRowBatch;
    for (std::int32_t v = 0; v < c->nz_nvec; ++v) {
        const std::int64_t end = v + 1 < c->nz_nvec ? c->nz_beg[v + 1] : c->nz_count;
        // In row form with nz_first = 10, nz_beg = {0, 2} and nz_count = 5, entries 0 and 1 get
        // row 10 and entries 2 to 4 get row 11.
        for (std::int64_t k = c->nz_beg[v]; k < end; ++k) {
            rows[k] = by_rows ? c->nz_first + v : c->nz_ind[k];
            cols[k] = by_rows ? c->nz_ind[k] : c->nz_first + v;
        }
    }
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(c->nz_count) + 2 * static_cast<std::uint64_t>(c->nz_nvec));
    mem_free_and_null(a, &c->nz_beg);
    mem_free_and_null(a, &c->nz_ind);
    c->nz_row = rows;
    c->nz_col = cols;
    c->nz_nvec = 0;
    c->nz_vecspace = 0;
    c->nz_total = 0;
    c->nz_first = -1;
    c->nz_form = kNzTriplets;
    return 0;
}

int chg_cache_grow_triplets(mem_allocator* a, chg_cache* c, std::int64_t n, std::int64_t step) {
    std::int64_t cap = 0;
    if (int rc = entry_capacity(c->nz_space, n, step, kEntryStepDefault, &cap); rc != 0) return rc;
    // The &= runs each resize even after a failure. nz_space rises only when all three succeed;
    // otherwise the arrays that did grow are just larger than recorded, and the old capacity still
    // holds.
    bool ok = blk_resize(a, &c->nz_row, cap) == 0;
    ok &= blk_resize(a, &c->nz_col, cap) == 0;
    ok &= blk_resize(a, &c->nz_val, cap) == 0;
    if (!ok) return ZLMERR_NO_MEMORY;
    c->nz_space = cap;
    return 0;
}

int chg_cache_grow_batches(zlmenv* env, chg_cache* c, std::int64_t vectors, std::int64_t entries,
                           std::int64_t vector_step, std::int64_t entry_step) {
    std::int64_t cap = 0;
    if (int rc = entry_capacity(c->nz_space, entries, entry_step, kEntryStepDefault, &cap); rc != 0) return rc;
    std::int64_t vcap;
    if (c->nz_vecspace <= 0) {
        vcap = kVectorMin;
        // 80 vectors with step 50 give candidates 100, 160 and 130, so 160. A negative step has no
        // effect, as the sum then falls below this value.
        std::int64_t twice = vectors >= kBigCount ? vectors : 2 * vectors;
        if (twice > vcap) vcap = twice;
        if (vectors < kCountLimit - vector_step && vectors + vector_step > vcap) vcap = vectors + vector_step;
    } else {
        // Capacity 160 with 40 more vectors gives 200, doubled to 400; from kBigCount on the sum
        // is taken undoubled.
        vcap = vectors + c->nz_vecspace;
        if (vcap < kBigCount) vcap *= 2;
    }
    if (vcap > INT_MAX) {
        if (vectors + c->nz_vecspace > INT_MAX) return ZLMERR_LIMITS_TOO_BIG;
        vcap = INT_MAX;
    }
    mem_allocator* a = env_allocator(env);
    bool ok = blk_resize(a, &c->nz_beg, vcap) == 0;
    ok &= blk_resize(a, &c->nz_ind, cap) == 0;
    ok &= blk_resize(a, &c->nz_val, cap) == 0;
    if (!ok) return ZLMERR_NO_MEMORY;
    c->nz_space = cap;
    c->nz_vecspace = static_cast<std::int32_t>(vcap);
    return 0;
}

int chg_cache_add_q(zlmenv* env, zlmlp* lp, std::int64_t count, const std::int32_t* first,
                    const std::int32_t* second, const double* values) {
    int rc = 0;
    chg_cache* c = begin(env, lp, &rc);
    if (c == nullptr) return rc;
    if (count <= 0) return 0;
    c->empty = 0;
    // Room for 2 * count covers the worst case, in which no entry lies on the diagonal.
    if (c->q_space - 2 * count < c->q_count)
        if ((rc = chg_cache_grow_q(env, c, 2 * count, param_long(env, kParamQuadGrowth))) != 0) return rc;
    for (std::int64_t k = 0; k < count; ++k) {
        c->q_row[c->q_count] = first[k];
        c->q_col[c->q_count] = second[k];
        c->q_val[c->q_count++] = values[k];
        // A diagonal entry is stored once, others in both orders: (0,0), (0,1), (1,2) take 1 + 2 +
        // 2 = 5 places.
        if (first[k] == second[k]) continue;
        c->q_row[c->q_count] = second[k];
        c->q_col[c->q_count] = first[k];
        c->q_val[c->q_count++] = values[k];
    }
    clk_charge_env(env, 9 * static_cast<std::uint64_t>(count));
    return 0;
}

// Here n counts stored places, not given entries. For n = 100 and a step of 200 the first capacity
// is the largest of 500, 200 and 300, so 500.
int chg_cache_grow_q(zlmenv* env, chg_cache* c, std::int64_t n, std::int64_t step) {
    std::int64_t cap = 0;
    if (int rc = entry_capacity(c->q_space, n, step, kQuadStepDefault, &cap); rc != 0) return rc;
    mem_allocator* a = env_allocator(env);
    bool ok = blk_resize(a, &c->q_row, cap) == 0;
    ok &= blk_resize(a, &c->q_col, cap) == 0;
    ok &= blk_resize(a, &c->q_val, cap) == 0;
    if (!ok) return ZLMERR_NO_MEMORY;
    c->q_space = cap;
    return 0;
}

// The step matters in the first growth alone; once nz_space is positive, this grows exactly as a
// call with another step would.
int chg_cache_grow_triplets_default(zlmenv* env, chg_cache* c, std::int64_t n) {
    return chg_cache_grow_triplets(env_allocator(env), c, n, kEntryStepDefault);
}

int chg_cache_grow_q_default(zlmenv* env, chg_cache* c, std::int64_t n) {
    return chg_cache_grow_q(env, c, n, kQuadStepDefault);
}

}  // namespace zelmo
