// Life cycle of the factorization record of a problem, for the four copies:
// create, reset, invalidate, free, convert between copies, copy.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/params.hpp"
#include "lu/lu.hpp"
#include "lu/lu_refactor.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/random.hpp"

namespace zelmo {

std::int64_t lu_test_pos32_limit = 0;
std::atomic<std::int64_t> lu_fresh_runs{0};
std::atomic<std::int64_t> lu_dense_library_runs{0};

namespace {

constexpr int kParamAdvInd = 1001;
constexpr int kParamExtended = 1093;
constexpr int kParamPos64 = 1133;

// An unchecked downcast: the caller must already know that the record is of this copy, as
// lu_create does through lu_is_copy.
template <class V, class P>
LuFactor<V, P>* as_copy(lu_factor* f) {
    return static_cast<LuFactor<V, P>*>(f);
}

// These two flags are what lu_get_variant and convert_to read to tell which copy a record is, so
// they must match the template arguments for the record's whole life.
template <class V, class P>
void set_flags(LuFactor<V, P>* f) {
    f->is_extended = LuTraits<V, P>::kExtended ? 1 : 0;
    f->is_pos32 = LuTraits<V, P>::kPos32 ? 1 : 0;
}

template <class V, class P>
LuFactor<V, P>* new_record(zlmenv* env) {
    // Zeroed memory takes the place of a constructor. Null array pointers and zero capacities are
    // what let lu_create see that no block exists yet, and let the fail path free a record that is
    // only half built.
    void* p = mem_env_calloc(env, 1, sizeof(LuFactor<V, P>));
    if (p == nullptr) return nullptr;
    auto* f = static_cast<LuFactor<V, P>*>(p);
    set_flags(f);
    // Zero is a valid column number, so the zeroed field has to be set to -1 to mean that no unit
    // row is held.
    f->unit_row_col = -1;
    f->dense_switch = 0.5;
    f->line_index_min = kLuLineIndexMin;
    f->dense_solve_weight = kLuDenseSolveWeight;
    f->fill_strategy = 1;
    eta_init(&f->eta);
    return f;
}

// Eta size estimate: the entries the eta file should start with.
std::int64_t eta_estimate(std::int32_t m, std::int32_t interval, std::int32_t automatic, std::int64_t cap) {
    // With a fixed interval of 30 and 200 rows the estimate is 30 * 50 + 1 = 1501; in automatic
    // mode with 20 rows it is 100 * 20 + 1 = 2001, and the interval is ignored. The comparison
    // with the cap is made in double, before the cast, so a huge interval cannot overflow the
    // integer.
    const double per = automatic ? 100.0 : static_cast<double>(interval);
    const double e = per * std::min(m, 50) + 1.0;
    if (e >= static_cast<double>(cap)) return cap;
    return static_cast<std::int64_t>(e);
}

// Needs f->rows and the eta capacity to be set already, since the entry limit is their product.
// With 1000 rows and 100 etas it is 100001, unless the ceiling of the copy is lower.
template <class V, class P>
void set_limits(LuFactor<V, P>* f, lp_data* d) {
    using T = LuTraits<V, P>;
    // The product is formed in double because it may not fit a 32-bit position type; it is
    // compared with the ceiling before it is cast to P.
    const double prod = static_cast<double>(f->rows) * static_cast<double>(f->eta.eta_capacity) + 1.0;
    f->eta.entry_limit = prod > static_cast<double>(T::kFileCeil) || prod < 0 ? static_cast<P>(T::kFileCeil)
                                                                               : static_cast<P>(prod);
    f->file_limit = static_cast<P>(T::kFileCeil);
    if (d != nullptr) {
        // The hints can only go down here, so a later allocation made from them does not ask for
        // more than this copy can address.
        d->eta_hint = std::min<std::int64_t>(d->eta_hint, f->eta.entry_limit);
        d->lu_hint = std::min<std::int64_t>(d->lu_hint, f->file_limit);
    }
}

// Clears what a factorization filled, keeping the arrays.
template <class V, class P>
void clear_state(zlmenv* env, LuFactor<V, P>* f) {
    // The hold is dropped together with the flag; otherwise lu_invalidate_soft would go on
    // treating the emptied record as one worth keeping.
    f->factored = 0;
    f->factored_held = 0;
    f->dense_mode = 0;
    eta_clear(&f->eta);
    f->tri1_count = 0;
    f->tri2_count = 0;
    f->u_skip = 0;
    // A null order_base means that col_upos and lpos_upos hold plain positions. The update code
    // switches to block labels when it first moves a position, and a new factorization has to
    // start from plain positions again.
    f->order_base = nullptr;
    f->basis_nnz_factored = 0;
    f->factor_nnz_factored = 0;
    lu_drop_kept_solves(f);
    f->ucol_used = 0;
    f->urow_size = 0;
    f->urow_used = 0;
    // The L file may live in the update arrays; it is gone with them.
    if (f->upd_ind != nullptr && f->l_ind == f->upd_ind) {
        // The views go back to the row file arrays before the update arrays are freed below. Done
        // after the frees, the test above could no longer tell where the L file was, and l_ind
        // would dangle.
        f->l_ind = f->urow_ind;
        f->l_val = f->urow_val;
    }
    mem_free_env(env, &f->upd_ind);
    mem_free_env(env, &f->upd_val);
}

// Has to cover each array that carve_block hands out, with its rounding. An array added there and
// not here makes the last ones run past the end of the block. The order may differ, as only the
// total is used.
template <class V, class P>
std::uint64_t block_size(std::int32_t m) {
    std::uint64_t total = 0;
    const std::uint64_t n = static_cast<std::uint64_t>(m);
    // Seven value arrays: inv_pivot and work1 to work6.
    mem_size_add(&total, 7, sizeof(V), n, sizeof(V), n, sizeof(V), n, sizeof(V), n, sizeof(V), n, sizeof(V),
                 n, sizeof(V), n);
    mem_size_add1(&total, sparse_vec_bytes<V>(m), 1);
    mem_size_add1(&total, sparse_vec_bytes<V>(m), 1);
    const std::uint64_t lanes = kLuDenseLanes * n;
    mem_size_add(&total, 2, sizeof(double), lanes, sizeof(V), lanes);
    mem_size_add(&total, 3, sizeof(P), n, sizeof(P), n, 4, n);
    mem_size_add(&total, 3, sizeof(P), n, sizeof(P), n, 4, n);
    // These three are lpos_row, col_upos and lpos_upos, which carve_block takes at separate
    // places.
    mem_size_add(&total, 3, 4, n, 4, n, 4, n);
    // upos_col and upos_lpos are windows of m entries that slide upwards in a larger store. The
    // update code lets the window start as far as m + 1 entries up, so the store needs at least 2m
    // + 1 entries.
    mem_size_add1(&total, 4, lu_upos_store(m));
    mem_size_add1(&total, 4, lu_upos_store(m));
    mem_size_add(&total, 3, sizeof(P), n, sizeof(P), n, 4, n);
    mem_size_add(&total, 2, 4, n, 4, n);
    mem_size_add1(&total, 4, 2 * static_cast<std::uint64_t>(lu_label_blocks(m)));
    mem_size_add1(&total, 8, static_cast<std::uint64_t>(lu_bits_words(m)));
    return total;
}

// Takes the next count elements from the block and moves the cursor on by their size rounded up to
// 16 bytes, so each piece starts as well aligned as the block itself. Three 4-byte integers use 12
// bytes and advance it by 16; five doubles use 40 and advance it by 48.
template <class T>
T* carve(char** at, std::uint64_t count) {
    T* p = reinterpret_cast<T*>(*at);
    *at += (sizeof(T) * count + 15) & ~std::uint64_t{15};
    return p;
}

template <class V, class P>
void carve_block(LuFactor<V, P>* f, std::int32_t m) {
    char* at = static_cast<char*>(f->array_block);
    const std::uint64_t n = static_cast<std::uint64_t>(m);
    f->inv_pivot = carve<V>(&at, n);
    f->work1 = carve<V>(&at, n);
    f->work2 = carve<V>(&at, n);
    f->work3 = carve<V>(&at, n);
    f->work4 = carve<V>(&at, n);
    f->work5 = carve<V>(&at, n);
    f->work6 = carve<V>(&at, n);
    // The two sparse vectors live inside the block as well, so they go away with array_block and
    // must not be freed on their own.
    sparse_vec_attach(&f->unit_row, at, m);
    at += sparse_vec_bytes<V>(m);
    sparse_vec_attach(&f->spike, at, m);
    at += sparse_vec_bytes<V>(m);
    f->lanes_row = carve<double>(&at, kLuDenseLanes * n);
    f->lanes_work = carve<V>(&at, kLuDenseLanes * n);
    f->l_start = carve<P>(&at, n);
    f->l_end = carve<P>(&at, n);
    f->row_lpos = carve<std::int32_t>(&at, n);
    f->urow_start = carve<P>(&at, n);
    f->urow_end = carve<P>(&at, n);
    f->urow_count = carve<std::int32_t>(&at, n);
    f->lpos_row = carve<std::int32_t>(&at, n);
    f->upos_col = carve<std::int32_t>(&at, lu_upos_store(m));
    f->upos_lpos = carve<std::int32_t>(&at, lu_upos_store(m));
    // The windows start at the bottom of their stores. This offset has to follow the two pointers
    // exactly, since the update code subtracts it to find the start of the store again.
    f->upos_shift = 0;
    f->col_upos = carve<std::int32_t>(&at, n);
    f->lpos_upos = carve<std::int32_t>(&at, n);
    f->ucol_start = carve<P>(&at, n);
    f->ucol_end = carve<P>(&at, n);
    f->ucol_count = carve<std::int32_t>(&at, n);
    f->mark1 = carve<std::int32_t>(&at, n);
    f->mark2 = carve<std::int32_t>(&at, n);
    // One array serves both label tables: the first order_blocks entries are the base positions
    // and the next order_blocks are the fill counts.
    f->order_blocks = lu_label_blocks(m);
    f->order_store = carve<std::int32_t>(&at, 2 * static_cast<std::uint64_t>(f->order_blocks));
    f->order_base = nullptr;
    f->order_fill = f->order_store + f->order_blocks;
    f->pend_bits = carve<std::uint64_t>(&at, static_cast<std::uint64_t>(lu_bits_words(m)));
}

}  // namespace

// Keeps the array block and the row, column and eta storage, so that the next factorization of the
// same size can reuse them. Only the update arrays are given back.
template <class V, class P>
void lu_invalidate_record(zlmenv* env, LuFactor<V, P>* f) {
    if (f == nullptr) return;
    clear_state(env, f);
}

template <class V, class P>
void lu_free_record(zlmenv* env, LuFactor<V, P>* f) {
    if (f == nullptr) return;
    // Run first because it frees the update arrays and turns an L view into them back to the row
    // file.
    clear_state(env, f);
    lu_ibuf_free(env, &f->heap);
    eta_free(env, &f->eta);
    mem_free_env(env, &f->ucol_ind);
    mem_free_env(env, &f->ucol_val);
    mem_free_env(env, &f->lrow_ind);
    mem_free_env(env, &f->lrow_val);
    mem_free_env(env, &f->lrow_end);
    mem_free_env(env, &f->lrow_start);
    mem_free_env(env, &f->urow_ind);
    mem_free_env(env, &f->urow_val);
    mem_free_env(env, &f->colcopy_beg);
    mem_free_env(env, &f->colcopy_ind);
    mem_free_env(env, &f->colcopy_val);
    mem_free_env(env, &f->fresh_block);
    // By now these are at most views into the row file freed above, so they are cleared and not
    // freed.
    f->l_ind = nullptr;
    f->l_val = nullptr;
    mem_free_env(env, &f->array_block);
    // The record itself goes last. The caller's own pointer to it is left dangling, which is why
    // lu_free clears lp->factor afterwards.
    mem_free(env_allocator(env), f);
}

// Gives a bare record with no rows and no array block, or null when memory runs out. The arrays
// are made by lu_create.
lu_factor* lu_factor_new(zlmenv* env, std::int32_t extended, std::int32_t positions32) {
    if (extended) {
        if (positions32) return new_record<long double, std::int32_t>(env);
        return new_record<long double, std::int64_t>(env);
    }
    if (positions32) return new_record<double, std::int32_t>(env);
    return new_record<double, std::int64_t>(env);
}

void lu_free(zlmenv* env, zlmlp* lp) {
    if (lp == nullptr || lp->factor == nullptr) return;
    with_factor(*lp->factor, [&](auto& f) { lu_free_record(env, &f); });
    lp->factor = nullptr;
}

void lu_invalidate(zlmenv* env, zlmlp* lp) {
    if (lp == nullptr || lp->factor == nullptr) return;
    with_factor(*lp->factor, [&](auto& f) { lu_invalidate_record(env, &f); });
}

// The suffix in these names does not select a copy: each one forwards to the general function,
// which finds the copy from the record.
void lu_free_d32(zlmenv* env, zlmlp* lp) { lu_free(env, lp); }
void lu_invalidate_d32(zlmenv* env, zlmlp* lp) { lu_invalidate(env, lp); }
void lu_free_x64(zlmenv* env, zlmlp* lp) { lu_free(env, lp); }
void lu_invalidate_x64(zlmenv* env, zlmlp* lp) { lu_invalidate(env, lp); }
void lu_free_x32(zlmenv* env, zlmlp* lp) { lu_free(env, lp); }
void lu_invalidate_x32(zlmenv* env, zlmlp* lp) { lu_invalidate(env, lp); }
void lu_free_owned(zlmenv* env, zlmlp* lp) { lu_free(env, lp); }
void lu_invalidate_owned(zlmenv* env, zlmlp* lp) { lu_invalidate(env, lp); }

std::uint64_t lu_next_serial() {
    // Only equality is ever asked of a serial, so the shared counter gives
    // the same answers whatever order threads draw from it in.
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

// Returns 0 when there is no valid factorization. The counter above starts at 1, so 0 cannot be
// mistaken for a serial it has handed out.
std::uint64_t lu_factor_serial(const zlmlp* lp) {
    const lu_factor* f = lp != nullptr ? lp->factor : nullptr;
    return f != nullptr && f->factored != 0 ? f->serial : 0;
}

// With a hold in place only the flag falls and the factor arrays stay as they are. Without one
// this is a full invalidation, which also empties the eta file and frees the update arrays.
void lu_invalidate_soft(zlmenv* env, zlmlp* lp) {
    if (lp == nullptr || lp->factor == nullptr) return;
    if (lp->factor->factored_held)
        lp->factor->factored = 0;
    else
        lu_invalidate(env, lp);
}

// Copies the flag instead of setting it, so holding a record that is not factored holds nothing
// and a later soft invalidation clears it in full.
void lu_hold_factored(zlmlp* lp) {
    if (lp != nullptr && lp->factor != nullptr) lp->factor->factored_held = lp->factor->factored;
}

void lu_note_factor_state(zlmlp* lp) {
    if (lp == nullptr || lp->factor == nullptr) return;
    with_factor(*lp->factor, [](auto& f) { lu_note_factor_state(&f); });
}
void lu_note_factor_state_d32(zlmlp* lp) { lu_note_factor_state(lp); }
void lu_note_factor_state_x64(zlmlp* lp) { lu_note_factor_state(lp); }
void lu_note_factor_state_x32(zlmlp* lp) { lu_note_factor_state(lp); }

// An existing record decides, even if the parameters have changed since it was made. Without a
// record the parameters decide, and without an environment the answer is double values with 32-bit
// positions. Either output may be null.
void lu_get_variant(zlmenv* env, const zlmlp* lp, std::int32_t* extended, std::int32_t* pos32) {
    std::int32_t e, p;
    if (lp != nullptr && lp->factor != nullptr) {
        e = lp->factor->is_extended;
        p = lp->factor->is_pos32;
    } else {
        e = env != nullptr && param_int(env, kParamExtended) > 0 ? 1 : 0;
        p = env == nullptr || param_int(env, kParamPos64) <= 0 ? 1 : 0;
    }
    if (extended != nullptr) *extended = e;
    if (pos32 != nullptr) *pos32 = p;
}

// Has three outcomes: keep a usable factorization, reset a record of the right copy and size, or
// build a new one. A failure that reaches the fail label frees the record, so lp->factor is then
// null and the result is 1001.
template <class V, class P>
int lu_create(zlmenv* env, zlmlp* lp) {
    using T = LuTraits<V, P>;
    lp_data* d = lp->data;
    const std::int32_t m = d != nullptr ? d->nrows : 0;
    std::int32_t interval = 0, automatic = 1;
    if (env != nullptr) lp_get_refactor_interval(env, &interval, &automatic);
    const std::int64_t estimate = eta_estimate(m, interval, automatic, T::kHintCap);
    if (d != nullptr) {
        // The hints rise to the estimate here and are cut back by set_limits once the eta capacity
        // is known.
        d->eta_hint = std::max(d->eta_hint, estimate);
        d->lu_hint = std::max(d->lu_hint, estimate);
    }
    lu_factor* base = lp->factor;
    LuFactor<V, P>* f = nullptr;
    if (base != nullptr && lu_is_copy<V, P>(*base)) {
        f = as_copy<V, P>(base);
        // Keeping the factorization takes all of these: the same copy, a factor in place, a
        // nonzero parameter and an unchanged row count. If one is missing, the record is cleared
        // below and has to be factored again.
        if (lp_has_factor(lp) && env != nullptr && param_int(env, kParamAdvInd) != 0 && f->rows == m) {
            // Keep the factorization; only the eta file follows the interval.
            f->early_refactors = 0;
            if (eta_set_eta_capacity(env, &f->eta, interval, automatic) != 0) goto fail;
            set_limits(f, d);
            return eta_set_entry_capacity(env, &f->eta, d != nullptr ? d->eta_hint : 0);
        }
        clear_state(env, f);
    } else if (base != nullptr) {
        // A record of another copy has a different layout and cannot be reset in place. f stays
        // null, so a new record is made below.
        lu_free(env, lp);
    }
    if (f != nullptr && f->rows != m) {
        // A record sized for another dimension is rebuilt from scratch.
        lu_free(env, lp);
        f = nullptr;
    }
    if (f == nullptr) {
        f = new_record<V, P>(env);
        if (f == nullptr) return 1001;
        // Attached before its arrays exist, so that the fail path finds the record through lp and
        // frees it.
        lp->factor = f;
    }
    f->factored = 0;
    f->factored_held = 0;
    // Set before set_limits runs, as the entry limit is computed from the row count.
    f->rows = m;
    f->dense_switch = 0.5;
    f->line_index_min = kLuLineIndexMin;
    f->dense_solve_weight = kLuDenseSolveWeight;
    f->compress_files = 0;
    f->dense_mode = 0;
    f->tri1_count = f->tri2_count = f->u_skip = 0;
    f->order_base = nullptr;
    f->basis_nnz_factored = f->factor_nnz_factored = 0;
    lu_drop_kept_solves(f);
    f->heap.length = 0;
    f->update_count = 0;
    f->early_refactors = 0;
    f->file_limit = 0;
    f->ucol_used = f->urow_size = f->urow_used = 0;
    f->reorder_iter = 0;
    f->cost_estimate = f->nnz_now = f->nnz_sum = 0.0;
    f->basis_nnz_now = 0;
    f->l_nnz = 0;
    f->last_update_count = 0;
    f->fill_strategy = 1;
    // A block found here was carved for the same m, because a record of another size was freed
    // above. Its arrays are reused and only the eta file follows the new interval.
    if (f->array_block != nullptr) {
        if (eta_set_eta_capacity(env, &f->eta, interval, automatic) != 0) goto fail;
        // Comes after the eta capacity is set, which it multiplies by the rows, and before the
        // entry capacity is requested from the hint it may lower.
        set_limits(f, d);
        if (f->eta.index != nullptr &&
            eta_set_entry_capacity(env, &f->eta, d != nullptr ? d->eta_hint : 0) != 0)
            goto fail;
        eta_clear(&f->eta);
        return 0;
    }
    {
        const std::uint64_t bytes = block_size<V, P>(m);
        // The size sum reports overflow by a marker value, which must be caught before it is used
        // as a byte count.
        if (bytes == kSizeOverflow) goto fail;
        // At least one byte is requested, so that a problem without rows still gets a non-null
        // block where the allocator gives one, and null keeps its meaning of failure or not yet
        // built.
        f->array_block = mem_env_alloc(env, bytes == 0 ? 1 : bytes);
        if (f->array_block == nullptr) goto fail;
        carve_block(f, m);
        if (lu_ibuf_init(env, &f->heap, m) != 0) goto fail;
        if (eta_set_capacity(env, &f->eta, interval, automatic, m) != 0) goto fail;
        set_limits(f, d);
        eta_clear(&f->eta);
        const std::size_t n = static_cast<std::size_t>(m);
        // Only the marks, the pending bits and work2 to work5 are cleared. The other arrays, work1
        // and work6 among them, have to be written before they are read. The path that reuses a
        // block does not repeat this clearing.
        std::memset(f->mark1, 0, 4 * n);
        std::memset(f->mark2, 0, 4 * n);
        std::memset(f->pend_bits, 0, 8 * static_cast<std::size_t>(lu_bits_words(m)));
        std::fill(f->work2, f->work2 + n, V(0));
        std::fill(f->work3, f->work3 + n, V(0));
        std::fill(f->work4, f->work4 + n, V(0));
        std::fill(f->work5, f->work5 + n, V(0));
        clk_charge_env(env, 6 * static_cast<std::uint64_t>(m));
    }
    return 0;
fail:
    // Copes with a record at any stage of building, since what was not reached is still null or
    // zero.
    lu_free(env, lp);
    return 1001;
}

int lu_create(zlmenv* env, zlmlp* lp) { return lu_create<double, std::int64_t>(env, lp); }
int lu_create_d32(zlmenv* env, zlmlp* lp) { return lu_create<double, std::int32_t>(env, lp); }
int lu_create_x64(zlmenv* env, zlmlp* lp) { return lu_create<long double, std::int64_t>(env, lp); }
int lu_create_x32(zlmenv* env, zlmlp* lp) { return lu_create<long double, std::int32_t>(env, lp); }

namespace {

int create_copy(zlmenv* env, zlmlp* lp, std::int32_t extended, std::int32_t pos32) {
    if (extended) return pos32 ? lu_create_x32(env, lp) : lu_create_x64(env, lp);
    return pos32 ? lu_create_d32(env, lp) : lu_create(env, lp);
}

// Frees a record of another copy, then creates (or resets) the target.
int convert_to(zlmenv* env, zlmlp* lp, std::int32_t extended, std::int32_t pos32) {
    // Compares the flags as truth values, so a request of 2 matches a stored 1. Nothing numeric is
    // carried over to another copy: the new record is unfactored, while a record that already
    // matches may keep its factorization through lu_create.
    if (lp->factor != nullptr && ((lp->factor->is_extended != 0) != (extended != 0) ||
                                  (lp->factor->is_pos32 != 0) != (pos32 != 0)))
        lu_free(env, lp);
    return create_copy(env, lp, extended, pos32);
}

}  // namespace

int lu_create_any(zlmenv* env, zlmlp* lp) {
    std::int32_t e, p;
    lu_get_variant(env, lp, &e, &p);
    return create_copy(env, lp, e, p);
}

// Changes only the value type. The position width comes from the present record, or from the
// parameters when there is none; the three functions below likewise keep the property they do not
// name.
int lu_switch_to_extended(zlmenv* env, zlmlp* lp) {
    std::int32_t p;
    lu_get_variant(env, lp, nullptr, &p);
    return convert_to(env, lp, 1, p);
}

int lu_switch_to_64bit(zlmenv* env, zlmlp* lp) {
    std::int32_t e;
    lu_get_variant(env, lp, &e, nullptr);
    return convert_to(env, lp, e, 0);
}

int lu_switch_to_double(zlmenv* env, zlmlp* lp) {
    std::int32_t p;
    lu_get_variant(env, lp, nullptr, &p);
    return convert_to(env, lp, 0, p);
}

int lu_switch_to_32bit(zlmenv* env, zlmlp* lp) {
    std::int32_t e;
    lu_get_variant(env, lp, &e, nullptr);
    return convert_to(env, lp, e, 1);
}

namespace {

template <class T>
void copy_n(T* dst, const T* src, std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i) dst[i] = src[i];
}

}  // namespace

// Makes a deep copy: the destination gets its own arrays, and pointers that are views are rebuilt
// against them. Its copy and row count are made to match the source first.
template <class V, class P>
int lu_copy_from(zlmenv* env, zlmlp* lp, const LuFactor<V, P>* s) {
    using T = LuTraits<V, P>;
    // lu_create takes the row count from lp->data while the loops below use that of the source, so
    // the problem must have as many rows as the source record.
    if (lp->factor == nullptr || !lu_is_copy<V, P>(*lp->factor) || lp->factor->rows != s->rows) {
        lu_free(env, lp);
        const int st = lu_create<V, P>(env, lp);
        if (st != 0) return st;
    }
    auto* d = as_copy<V, P>(lp->factor);
    // The source may be the record of this very problem, and then there is nothing to copy.
    if (d == s) return 0;
    const std::int32_t m = s->rows;
    d->factored = s->factored;
    // The serial is taken over, not drawn anew: both records hold the same factorization and
    // should compare equal.
    d->serial = s->serial;
    d->dense_switch = s->dense_switch;
    d->line_index_min = s->line_index_min;
    d->dense_solve_weight = s->dense_solve_weight;
    d->compress_files = s->compress_files;
    d->dense_mode = s->dense_mode;
    d->tri1_count = s->tri1_count;
    d->tri2_count = s->tri2_count;
    d->u_skip = s->u_skip;
    d->tri_nnz = s->tri_nnz;
    d->basis_nnz_factored = s->basis_nnz_factored;
    d->factor_nnz_factored = s->factor_nnz_factored;
    d->file_limit = s->file_limit;
    d->ucol_used = s->ucol_used;
    d->urow_size = s->urow_size;
    d->urow_used = s->urow_used;
    d->last_update_count = s->last_update_count;
    d->fill_strategy = s->fill_strategy;
    d->heap.length = 0;
    // The cached unit row and spike are not copied: the copy starts empty.
    lu_drop_kept_solves(d);
    copy_n(d->inv_pivot, s->inv_pivot, m);
    copy_n(d->l_start, s->l_start, m);
    copy_n(d->l_end, s->l_end, m);
    copy_n(d->row_lpos, s->row_lpos, m);
    copy_n(d->urow_start, s->urow_start, m);
    copy_n(d->urow_end, s->urow_end, m);
    copy_n(d->urow_count, s->urow_count, m);
    copy_n(d->lpos_row, s->lpos_row, m);
    // The source window is read from wherever it now starts, so its shift is not copied. The
    // destination keeps its own window and its own shift.
    copy_n(d->upos_col, s->upos_col, m);
    copy_n(d->upos_lpos, s->upos_lpos, m);
    // The copy's inverses are the positions themselves.
    d->order_base = nullptr;
    for (std::int32_t q = 0; q < m; ++q) {
        // The source may store block labels, which mean nothing without its base table. The
        // lookups turn them into positions, as the null order_base of the destination requires; a
        // plain array copy would be wrong after an update has moved a position.
        d->lpos_upos[q] = lu_lpos_upos(*s, q);
        d->col_upos[q] = lu_col_upos(*s, q);
    }
    copy_n(d->ucol_start, s->ucol_start, m);
    copy_n(d->ucol_end, s->ucol_end, m);
    copy_n(d->ucol_count, s->ucol_count, m);
    std::uint64_t units = T::kCopyUnitsPerRow * static_cast<std::uint64_t>(m);
    // Row file (with the L file on top while it lives there).
    if (s->urow_ind != nullptr) {
        // A failure leaves the destination's old capacity standing until
        // both arrays are in place.
        if (!lu_grow_array(env, &d->urow_ind, static_cast<std::int64_t>(d->urow_capacity) + 1,
                           static_cast<std::int64_t>(s->urow_capacity) + 1) ||
            !lu_grow_array(env, &d->urow_val, d->urow_capacity, s->urow_capacity))
            return 1001;
        // The larger capacity is kept because the arrays are not shrunk: a destination with room
        // for 500 entries still has it after taking a source of 300.
        d->urow_capacity = std::max(d->urow_capacity, s->urow_capacity);
        // The L file sits above urow_size: copy the whole used span.
        const std::int64_t n = s->urow_capacity;
        // The index array has one cell more than the value array, which scans of the row file may
        // read, so n + 1 indices are copied but n values.
        std::memcpy(d->urow_ind, s->urow_ind, 4 * static_cast<std::size_t>(n + 1));
        copy_n(d->urow_val, s->urow_val, n);
        // Work is charged in 4-byte words. For 1000 entries with 8-byte values this adds 1000 * 12
        // / 4 = 3000.
        units += static_cast<std::uint64_t>(n) * (4 + sizeof(V)) / 4;
    }
    // Row-wise L. An L without entries keeps its (empty) row ranges and no
    // entry arrays: the ranges are what the solves read.
    if (s->lrow_start != nullptr) {
        if (s->lrow_ind != nullptr) {
            if (!lu_grow_array(env, &d->lrow_ind, d->lrow_capacity, s->lrow_capacity) ||
                !lu_grow_array(env, &d->lrow_val, d->lrow_capacity, s->lrow_capacity))
                return 1001;
            d->lrow_capacity = std::max(d->lrow_capacity, s->lrow_capacity);
            std::memcpy(d->lrow_ind, s->lrow_ind, 4 * static_cast<std::size_t>(s->lrow_capacity));
            copy_n(d->lrow_val, s->lrow_val, s->lrow_capacity);
        }
        // The old length is passed as 0 or m, since these arrays have no capacity field and, when
        // present, hold one cell for each row.
        if (!lu_grow_array(env, &d->lrow_start, d->lrow_start != nullptr ? m : 0, m) ||
            !lu_grow_array(env, &d->lrow_end, d->lrow_end != nullptr ? m : 0, m))
            return 1001;
        copy_n(d->lrow_start, s->lrow_start, m);
        copy_n(d->lrow_end, s->lrow_end, m);
        units += static_cast<std::uint64_t>(s->lrow_capacity) * (4 + sizeof(V)) / 4 +
                 2 * m * sizeof(P) / 4;
    } else {
        // An old row-wise L has to go, because a non-null lrow_start is what marks a record as
        // having one.
        mem_free_env(env, &d->lrow_ind);
        mem_free_env(env, &d->lrow_val);
        mem_free_env(env, &d->lrow_start);
        mem_free_env(env, &d->lrow_end);
        d->lrow_capacity = 0;
    }
    // Column file.
    if (s->ucol_ind != nullptr && s->ucol_capacity > 0) {
        if (!lu_grow_array(env, &d->ucol_ind, d->ucol_capacity, s->ucol_capacity) ||
            !lu_grow_array(env, &d->ucol_val, d->ucol_capacity, s->ucol_capacity))
            return 1001;
        d->ucol_capacity = std::max(d->ucol_capacity, s->ucol_capacity);
        // Only the used part is copied. Unlike the row file, the column file keeps nothing above
        // its fill mark.
        std::memcpy(d->ucol_ind, s->ucol_ind, 4 * static_cast<std::size_t>(s->ucol_used));
        copy_n(d->ucol_val, s->ucol_val, s->ucol_used);
        units += static_cast<std::uint64_t>(s->ucol_used) * (4 + sizeof(V)) / 4;
    } else {
        d->ucol_capacity = 0;
    }
    d->ucol_limit = s->ucol_limit;
    d->cost_estimate = s->cost_estimate;
    d->nnz_now = s->nnz_now;
    d->nnz_sum = s->nnz_sum;
    d->update_count = s->update_count;
    d->basis_nnz_now = s->basis_nnz_now;
    d->l_nnz = s->l_nnz;
    if (eta_copy(env, &d->eta, &s->eta) != 0) return 1001;
    if (lp->data != nullptr) lp->data->eta_hint = d->eta.entry_capacity;
    // Update arrays, then point the L views into the destination's own
    // storage at the same entry as the source.
    if (s->upd_ind != nullptr) {
        // The moved L file ends where its last column does: once it has
        // moved, the row file's top no longer tells its length.
        std::int64_t n = 1;
        // The length is the largest column end: ends of 4, 9 and 7 give 9. Starting from 1 avoids
        // an allocation of size zero when L has no entries.
        for (std::int32_t k = 0; k < m; ++k) n = std::max<std::int64_t>(n, s->l_end[k]);
        // Both new arrays are obtained before the old ones are freed, so a failure here leaves the
        // destination's update arrays in place.
        auto* ni = mem_env_alloc_array<std::int32_t>(env, n);
        auto* nv = ni != nullptr ? mem_env_alloc_array<V>(env, n) : nullptr;
        if (nv == nullptr) {
            mem_free_env(env, &ni);
            return 1001;
        }
        mem_free_env(env, &d->upd_ind);
        mem_free_env(env, &d->upd_val);
        d->upd_ind = ni;
        d->upd_val = nv;
        std::memcpy(d->upd_ind, s->upd_ind, 4 * static_cast<std::size_t>(n));
        copy_n(d->upd_val, s->upd_val, n);
        units += static_cast<std::uint64_t>(n) * (4 + sizeof(V)) / 4;
    } else {
        mem_free_env(env, &d->upd_ind);
        mem_free_env(env, &d->upd_val);
    }
    // Whether the L file has moved is told by comparing pointers alone. This comes after the
    // arrays above are final, as growing one may move it and leave an earlier view dangling.
    if (s->l_ind != nullptr && s->l_ind == s->upd_ind) {
        d->l_ind = d->upd_ind;
        d->l_val = d->upd_val;
    } else if (s->l_ind != nullptr) {
        // Carries over the offset and not the address: a source view 40 entries into its row file
        // becomes a view 40 entries into the destination's.
        d->l_ind = d->urow_ind + (s->l_ind - s->urow_ind);
        d->l_val = d->urow_val + (s->l_val - s->urow_val);
    } else {
        d->l_ind = nullptr;
        d->l_val = nullptr;
    }
    clk_charge_env(env, units);
    return 0;
}

int lu_copy_from(zlmenv* env, zlmlp* lp, const lu_factor* src) {
    if (src == nullptr || lp == nullptr) return 1003;
    // The source decides the copy, so lp can come out with another value type or position width
    // than it had before. The cast is for with_factor; the source is only read.
    return with_factor(const_cast<lu_factor&>(*src), [&](auto& s) { return lu_copy_from(env, lp, &s); });
}
int lu_copy_d32(zlmenv* env, zlmlp* lp, const lu_factor* src) { return lu_copy_from(env, lp, src); }
int lu_copy_factor_x64(zlmenv* env, zlmlp* lp, const lu_factor* src) { return lu_copy_from(env, lp, src); }
int lu_copy_factor_x32(zlmenv* env, zlmlp* lp, const lu_factor* src) { return lu_copy_from(env, lp, src); }

// Also undoes the lowering of file_limit that a failed growth of the column file leaves behind, by
// putting it back to the ceiling of the copy.
void lu_reset_entry_limits(zlmlp* lp) {
    if (lp == nullptr || lp->factor == nullptr) return;
    with_factor(*lp->factor, [&](auto& f) { set_limits(&f, lp->data); });
}

// Decides whether to refactorize ahead of time. During the first 20 counted grants, no updates
// means no, one update means yes about half the time, and two or more mean yes. After that the
// chance is about one in twenty.
int lu_early_refactor_due(zlmenv* env, zlmlp* lp) {
    lu_factor* f = lp->factor;
    if (f == nullptr) return 0;
    bool grant = false;
    if (f->early_refactors < 20) {
        if (f->update_count == 1)
            grant = rand_next_double(env) > 0.5;
        else if (f->update_count > 1)
            grant = true;
    } else {
        // The count is tested first, so no random number is drawn when there are no updates.
        // Swapping the tests would shift the random sequence that later callers see.
        grant = f->update_count != 0 && rand_next_double(env) > 0.95;
    }
    if (!grant) return 0;
    // Only a grant made with fewer than 20 updates uses up the allowance: one at 5 updates is
    // counted, one at 35 is not.
    if (f->update_count < 20) ++f->early_refactors;
    return 1;
}

template <class V, class P>
void lu_set_unit_row(LuFactor<V, P>* f, std::int32_t j) {
    f->unit_row.count = 1;
    // Two steps lead from basis column j to its row: the lookup gives its U position, decoding a
    // block label where needed, and upos_lpos gives the L position there. Reading col_upos
    // directly would fail once labels are in use.
    f->unit_row.ind[0] = f->upos_lpos[lu_col_upos(*f, j)];
    f->unit_row.val[0] = V(1);
}

void lu_set_unit_row(lu_factor* f, std::int32_t j) {
    with_factor(*f, [&](auto& c) { lu_set_unit_row(&c, j); });
}

#define ZLM_RECORD_INSTANTIATE(V, P)                                            \
    template int lu_create<V, P>(zlmenv*, zlmlp*);                              \
    template void lu_free_record<V, P>(zlmenv*, LuFactor<V, P>*);               \
    template void lu_invalidate_record<V, P>(zlmenv*, LuFactor<V, P>*);         \
    template int lu_copy_from<V, P>(zlmenv*, zlmlp*, const LuFactor<V, P>*);    \
    template void lu_set_unit_row<V, P>(LuFactor<V, P>*, std::int32_t);
// The template bodies are in a source file, so other files can link only to the copies
// instantiated here. A template that they need for a new signature has to be added to the macro.
ZLM_LU_FOR_EACH_COPY(ZLM_RECORD_INSTANTIATE)

}  // namespace zelmo
