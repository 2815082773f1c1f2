// The quadratic-MIP side record of a problem: its clearing, free, queries
// and the copy a problem clone makes of it.
#include <algorithm>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "mip/mip_records.hpp"
#include "problem/block_alloc.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/problem_params.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

// Manages the lifetime of the record behind lp->miqp_side, which owns its arrays and a nested KKT
// problem. A clone goes through miqp_side_copy, which either drops the target's record or has
// copy_record empty or create it and then fill it with arrays, KKT problem and scale factors.
// Failures part-way are left to miqp_side_free, which can take a half-filled record because
// clearing doesn't depend on the counts. Clearing keeps the record itself allocated, so it can be
// filled again.
void miqp_qside_clear(zlmenv* env, zlmlp* lp) {
    if (lp == nullptr || lp->miqp_side == nullptr) return;
    mem_allocator* a = env_allocator(env);
    miqp_side_record* s = lp->miqp_side;
    mem_free_and_null(a, &s->values);
    mem_free_and_null(a, &s->term_begin);
    mem_free_and_null(a, &s->term_count);
    mem_free_and_null(a, &s->term_partner);
    mem_free_and_null(a, &s->term_product);
    mem_free_and_null(a, &s->entry_value);
    mem_free_and_null(a, &s->square_factor);
    mem_free_and_null(a, &s->square_column);
    // The counts drop to zero together with their arrays, since loops over squares and terms are
    // bounded by them.
    s->count_a = 0;
    s->squares = 0;
    s->entry_count = 0;
    s->aux_columns = 0;
    if (s->qside_kkt != nullptr) lp_free(env, &s->qside_kkt);
}

// The arrays and the KKT problem are reachable only through the record, so they must go before it
// does. Nulling the pointer turns a second call into a no-op.
void miqp_side_free(zlmenv* env, zlmlp* lp) {
    if (lp == nullptr || lp->miqp_side == nullptr) return;
    miqp_qside_clear(env, lp);
    mem_free(env_allocator(env), lp->miqp_side);
    lp->miqp_side = nullptr;
}

// Not the negation of miqp_has_qside: a problem with no record at all gives 0 in both.
int miqp_qside_without_map(const zlmlp* lp) {
    const miqp_side_record* s = lp != nullptr ? lp->miqp_side : nullptr;
    return s != nullptr && s->term_begin == nullptr ? 1 : 0;
}

// The pointer is borrowed; the record still owns the problem, and clearing or freeing the record
// ends its life.
zlmlp* miqp_qside_kkt(const zlmlp* lp) {
    return lp != nullptr && lp->miqp_side != nullptr ? lp->miqp_side->qside_kkt : nullptr;
}

namespace {

// A copy of n values of src into *dst (nothing for n <= 0); false when out
// of memory. Counts the bytes copied into *bytes.
template <class T>
bool copy_array(mem_allocator* a, T** dst, const T* src, std::int64_t n, std::uint64_t* bytes) {
    // Success here leaves *dst as it was, so the target must already be null. copy_record ensures
    // this by starting from a zeroed or cleared record.
    if (n <= 0 || src == nullptr) return true;
    *dst = blk_alloc<T>(a, n);
    if (*dst == nullptr) return false;
    std::memcpy(*dst, src, sizeof(T) * static_cast<std::size_t>(n));
    *bytes += sizeof(T) * static_cast<std::uint64_t>(n);
    return true;
}

// The scale factors of a scaled KKT problem, owned by the copy.
int copy_kkt_scale(zlmenv* env, const zlmlp* src, zlmlp* dst) {
    if (!lp_is_scaled(src)) return 0;
    const lp_data* s = src->data;
    lp_data* d = dst->data;
    mem_allocator* a = env_allocator(env);
    if (s->rowscale_store == nullptr || s->colscale_store == nullptr) return ZLMERR_NO_MEMORY;
    // Sized by the copy's capacity and zero-filled: with rowcap 8 and 5 source rows, five factors
    // are copied and three stay 0.0.
    double* rows = blk_calloc<double>(a, std::max(d->rowcap, 1));
    double* cols = blk_calloc<double>(a, std::max(d->colcap, 1));
    if (rows == nullptr || cols == nullptr) {
        mem_free_and_null(a, &rows);
        mem_free_and_null(a, &cols);
        return ZLMERR_NO_MEMORY;
    }
    // The smaller of the two sizes keeps the copy inside both the source and the new array.
    std::memcpy(rows, s->rowscale_store, sizeof(double) * static_cast<std::size_t>(std::min(s->nrows, d->rowcap)));
    std::memcpy(cols, s->colscale_store, sizeof(double) * static_cast<std::size_t>(std::min(s->ncols, d->colcap)));
    // Installed only once both allocations succeeded, so the copy never holds one factor array
    // without the other. The store and the working pointer share one array.
    d->rowscale_store = rows;
    d->colscale_store = cols;
    d->rowscale = rows;
    d->colscale = cols;
    d->scale_mode = s->scale_mode;
    return 0;
}

int copy_record(zlmenv* env, const zlmlp* src, zlmlp* dst) {
    const miqp_side_record* s = src->miqp_side;
    if (dst->miqp_side != nullptr) miqp_qside_clear(env, dst);
    else if (int rc = miqp_side_create(env, dst); rc != 0) return rc;
    miqp_side_record* d = dst->miqp_side;
    int rc = 0;
    d->qside_kkt = lp_create(env, &rc, "kkt");
    if (d->qside_kkt == nullptr) return rc != 0 ? rc : ZLMERR_NO_MEMORY;
    const zlmlp* kkt = s->qside_kkt;
    // A source without its KKT problem breaks the node set-up's promise;
    // the copy then carries an empty one rather than none.
    if (kkt != nullptr && (rc = lp_copy_linear_once(env, kkt, d->qside_kkt)) != 0) return rc;
    mem_allocator* a = env_allocator(env);
    std::uint64_t bytes = 0;
    const std::int32_t n = s->count_a;
    d->count_a = n;
    d->squares = s->squares;
    if (!copy_array(a, &d->square_factor, s->square_factor, s->squares, &bytes) ||
        !copy_array(a, &d->square_column, s->square_column, s->squares, &bytes))
        return ZLMERR_NO_MEMORY;
    d->entry_count = s->entry_count;
    d->aux_columns = s->aux_columns;
    // Begins take n + 1 values, counts n, and the other arrays one per entry: n = 3 with 4 entries
    // copies 4, 3 and 4. Without entries term_begin stays null, and miqp_qside_without_map then
    // returns 1 for the copy.
    if (s->entry_count > 0) {
        const std::int64_t e = s->entry_count;
        if (!copy_array(a, &d->term_begin, s->term_begin, static_cast<std::int64_t>(n) + 1, &bytes) ||
            !copy_array(a, &d->term_count, s->term_count, n, &bytes) ||
            !copy_array(a, &d->term_partner, s->term_partner, e, &bytes) ||
            !copy_array(a, &d->term_product, s->term_product, e, &bytes) ||
            !copy_array(a, &d->entry_value, s->entry_value, e, &bytes))
            return ZLMERR_NO_MEMORY;
    }
    if ((s->squares > 0 || s->entry_count > 0) && !copy_array(a, &d->values, s->values, n, &bytes))
        return ZLMERR_NO_MEMORY;
    if (kkt != nullptr) {
        d->qside_kkt->data->objoffset = kkt->data->objoffset;
        if ((rc = copy_kkt_scale(env, kkt, d->qside_kkt)) != 0) return rc;
    }
    // A copy is a node problem of its own, unlike the KKT problem the node
    // set-up builds.
    d->qside_kkt->probtype = kProbNodeLp;
    // One unit per four bytes, so 400 copied bytes charge 100; a failed copy returns earlier and
    // charges nothing.
    clk_charge(clk_current(env), bytes / 4);
    return 0;
}

}  // namespace

// On return dst holds a complete copy or no record. A source with nothing to carry also removes an
// old record from dst, and that counts as success.
int miqp_side_copy(zlmenv* env, const zlmlp* src, zlmlp* dst) {
    if (src->indefqp == nullptr || src->miqp_side == nullptr) {
        miqp_side_free(env, dst);
        return 0;
    }
    const int rc = copy_record(env, src, dst);
    if (rc != 0) miqp_side_free(env, dst);
    return rc;
}

}  // namespace zelmo
