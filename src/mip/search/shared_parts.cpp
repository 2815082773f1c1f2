// The guarded shared parts of the solve state: one setter per kind of
// content (each releases what the slot held, owned or borrowed, and stores
// the new content as owned), and the per-SOS maxima record.
#include <cstring>

#include "env/env.hpp"
#include "mip/mip.hpp"
#include "mip/pool/pool.hpp"
#include "mip/pool/progress.hpp"
#include "mip/probing/probing.hpp"
#include "mip/quadratic/miqp_bqp.hpp"
#include "mip/search/search.hpp"
#include "mip/search/sos_maxima.hpp"
#include "mip/value_lattice.hpp"
#include "problem/problem.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

// Forwards to the slot layer. In contrast to the setters below, which hand a slot content it owns,
// this leaves `slot` referring to what `source` holds.
void bc_part_borrow(shared_part* slot, shared_part* source) { bc_slot_borrow(slot, source); }

namespace {

// The typed release routines take the address of a pointer, so each of these wrappers passes a
// local copy cast back from `void*`. The slot itself is not touched here; replacing its content is
// the job of the slot layer that calls the wrapper.
void free_lattice(zlmenv* env, void* p) {
    auto* lattice = static_cast<value_lattice*>(p);
    mpre_lattice_free(env, &lattice);
}

void free_implications(zlmenv* env, void* p) {
    auto* table = static_cast<implication_table*>(p);
    impl_free(env, &table);
}

void free_bqp(zlmenv* env, void* p) {
    auto* bqp = static_cast<miqp_bqp*>(p);
    miqp_bqp_free(env, &bqp);
}

void free_search_stats(zlmenv* env, void* p) {
    auto* stats = static_cast<mip_search_stats*>(p);
    mipprog_stats_free(env, &stats);
}

// Slots whose content is a record with parts of its own; the others hold
// plain arrays or records of one allocation.
bc_slot_free slot_free(int slot) {
    // A null result means no special routine is handed on. A new slot whose record owns further
    // allocations needs a case here, or replacing its content would not go through the release
    // routine of that record.
    switch (slot) {
        case kPartValueLattice: return free_lattice;
        case kPartImplTable: return free_implications;
        case kPartSearchStats: return free_search_stats;
        case kPartBqpLp: return free_bqp;
        default: return nullptr;
    }
}

}  // namespace

// The single path to the parts array: the setters below and bc_state_release_parts all come
// through here. Since content arrives as `void*`, the compiler cannot catch a mismatch: it must be
// the type that the routine chosen for this slot casts to. Null content empties the slot.
void bc_part_set(zlmenv* env, mip_solve_state* state, int slot, void* content) {
    bc_slot_set_with(env, &state->parts[slot], content, slot_free(slot));
}

void bc_part_set_row_classes(zlmenv* env, mip_solve_state* s, void* c) { bc_part_set(env, s, kPartRowClasses, c); }
void bc_part_set_row_class_counts(zlmenv* env, mip_solve_state* s, void* c) {
    bc_part_set(env, s, kPartRowClassCounts, c);
}
void bc_part_set_long_rows_a(zlmenv* env, mip_solve_state* s, void* c) { bc_part_set(env, s, kPartLongRowsA, c); }
void bc_part_set_row_work(zlmenv* env, mip_solve_state* s, void* c) { bc_part_set(env, s, kPartRowWork, c); }
void bc_part_set_bound_rows(zlmenv* env, mip_solve_state* s, void* c) { bc_part_set(env, s, kPartBoundRows, c); }
void bc_part_set_long_rows_b(zlmenv* env, mip_solve_state* s, void* c) { bc_part_set(env, s, kPartLongRowsB, c); }
// Three null arguments leave the matrix empty. Otherwise the arrays must belong together, since
// nothing here compares their lengths.
void bc_part_set_long_row_matrix(zlmenv* env, mip_solve_state* s, void* begin, void* index, void* value) {
    // All three go before any is stored: the arrays describe one matrix.
    for (int slot : {kPartLongBegin, kPartLongIndex, kPartLongValue}) bc_part_set(env, s, slot, nullptr);
    bc_part_set(env, s, kPartLongBegin, begin);
    bc_part_set(env, s, kPartLongIndex, index);
    bc_part_set(env, s, kPartLongValue, value);
}
void bc_part_set_column_marks(zlmenv* env, mip_solve_state* s, void* c) { bc_part_set(env, s, kPartColumnMarks, c); }
void bc_part_set_mcf_data(zlmenv* env, mip_solve_state* s, void* c) { bc_part_set(env, s, kPartMcfData, c); }
void bc_part_set_cover_data(zlmenv* env, mip_solve_state* s, void* c) { bc_part_set(env, s, kPartCoverData, c); }
void bc_part_set_branch_data(zlmenv* env, mip_solve_state* s, void* c) { bc_part_set(env, s, kPartBranchData, c); }
void bc_part_set_root_implications(zlmenv* env, mip_solve_state* s, void* c) {
    bc_part_set(env, s, kPartRootImplications, c);
}
void bc_part_set_search_stats(zlmenv* env, mip_solve_state* s, void* c) { bc_part_set(env, s, kPartSearchStats, c); }
void bc_part_set_impl_table(zlmenv* env, mip_solve_state* s, void* c) { bc_part_set(env, s, kPartImplTable, c); }
void bc_part_set_value_lattice(zlmenv* env, mip_solve_state* s, void* c) {
    bc_part_set(env, s, kPartValueLattice, c);
}
void bc_part_set_binary_rows(zlmenv* env, mip_solve_state* s, void* c) { bc_part_set(env, s, kPartBinaryRows, c); }
void bc_part_set_cut_graph(zlmenv* env, mip_solve_state* s, void* c) { bc_part_set(env, s, kPartCutGraph, c); }
void bc_part_set_qc_data(zlmenv* env, mip_solve_state* s, void* c) { bc_part_set(env, s, kPartQcData, c); }
void bc_part_set_bqp_lp(zlmenv* env, mip_solve_state* s, void* c) { bc_part_set(env, s, kPartBqpLp, c); }
// Shares its slot with bc_part_set_branch_data, so either call replaces what the other stored.
void bc_set_partition_map(zlmenv* env, mip_solve_state* s, std::int32_t* map) {
    bc_part_set(env, s, kPartBranchData, map);
}

// ---------------------------------------------------------------- SOS maxima

namespace {

// Lies far below ordinary objective changes, so the first raise of a set replaces it.
constexpr double kNoMaximum = -1e20;

// The record with both arrays behind it in one allocation, the second
// aligned to 16 bytes.
sos_branch_maxima* maxima_alloc(zlmenv* env, std::int32_t count, int* status) {
    // Adding 15 and clearing the low four bits rounds up to a multiple of 16. With count 3, the 24
    // bytes of one array become 32, so `second` starts 32 bytes after `first`; with count 2, 16
    // bytes stay 16.
    const std::size_t head = (sizeof(sos_branch_maxima) + 15) & ~std::size_t{15};
    const std::size_t first = (sizeof(double) * static_cast<std::size_t>(count) + 15) & ~std::size_t{15};
    // The zeroed memory also sets `updates` and `synced` to 0, which sos_maxima_merge relies on
    // for a new record.
    auto* raw = static_cast<char*>(mem_env_calloc(env, 1, head + 2 * first));
    if (raw == nullptr) {
        *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    auto* r = reinterpret_cast<sos_branch_maxima*>(raw);
    r->count = count;
    r->first = reinterpret_cast<double*>(raw + head);
    r->second = reinterpret_cast<double*>(raw + head + first);
    // The lock comes last, so a failure has only the one block to give back and no lock to
    // destroy.
    if (int rc = thr_rwlock_init(env, &r->lock); rc != 0) {
        *status = rc;
        mem_free_env(env, &raw);
        return nullptr;
    }
    return r;
}

// The comparison sits inside the write lock because two threads may raise the same entry; tested
// outside, the smaller value could be written last. The update count grows even when nothing is
// raised: with 5 stored, x = 3 leaves 5 but still makes the next merge do its pass.
void raise(zlmenv* env, sos_branch_maxima* r, double* maxima, int i, double x) {
    pool_lock_write(env, &r->lock);
    if (x > maxima[i]) maxima[i] = x;
    ++r->updates;
    pool_unlock(&r->lock);
}

}  // namespace

// Null has two meanings, told apart by `status`: 0 says there are no SOS sets, anything else is a
// failure.
sos_branch_maxima* sos_maxima_create(zlmenv* env, const zlmlp* lp, int* status) {
    *status = 0;
    const sos_data* sos = lp->data->sos;
    if (sos == nullptr || sos->count <= 0) return nullptr;
    sos_branch_maxima* r = maxima_alloc(env, sos->count, status);
    if (r == nullptr) return nullptr;
    // The zeros from the allocation would act as an observed change of 0 and keep negative values
    // out.
    for (std::int32_t i = 0; i < r->count; ++i) r->first[i] = r->second[i] = kNoMaximum;
    return r;
}

// Copies the maxima but not the two counters, which start at 0 in the clone. If the source already
// has updates, the first merge with it therefore runs even when the clone was never raised.
sos_branch_maxima* sos_maxima_clone(zlmenv* env, const sos_branch_maxima* source, int* status) {
    *status = 0;
    if (source == nullptr) return nullptr;
    sos_branch_maxima* r = maxima_alloc(env, source->count, status);
    if (r == nullptr) return nullptr;
    const std::size_t bytes = sizeof(double) * static_cast<std::size_t>(source->count);
    std::memcpy(r->first, source->first, bytes);
    std::memcpy(r->second, source->second, bytes);
    return r;
}

// The arrays lie in the same block as the record, so they must not be freed separately. The lock
// is destroyed while its memory still exists.
void sos_maxima_free(zlmenv* env, sos_branch_maxima** record) {
    if (record == nullptr || *record == nullptr) return;
    thr_rwlock_destroy(&(*record)->lock);
    mem_free_env(env, record);
}

// The readers take no lock and do not check the index. A set without observations reads as -1e20,
// which callers must not use as a real change.
int sos_maxima_count(const sos_branch_maxima* r) { return r->count; }
double sos_maxima_first(const sos_branch_maxima* r, int i) { return r->first[i]; }
double sos_maxima_second(const sos_branch_maxima* r, int i) { return r->second[i]; }
void sos_maxima_raise_first(zlmenv* env, sos_branch_maxima* r, int i, double x) { raise(env, r, r->first, i, x); }
void sos_maxima_raise_second(zlmenv* env, sos_branch_maxima* r, int i, double x) { raise(env, r, r->second, i, x); }

// Leaves both records with the larger of their two values: 4 in the master and 7 in the clone
// become 7 in both. Neither lock is taken, so no thread may be raising either record meanwhile.
void sos_maxima_merge(sos_branch_maxima* master, sos_branch_maxima* clone, std::uint64_t* ticks) {
    if (master == clone) return;
    // Both conditions are needed. A clone without raises of its own must still fetch what others
    // brought: after clone A moves the master's count from 0 to 1, an idle clone B with `synced` 0
    // goes on and receives A's maxima.
    if (clone->updates <= 0 && clone->synced == master->updates) return;
    const std::int32_t n = master->count < clone->count ? master->count : clone->count;
    for (std::int32_t i = 0; i < n; ++i) {
        const double a = master->first[i] > clone->first[i] ? master->first[i] : clone->first[i];
        const double b = master->second[i] > clone->second[i] ? master->second[i] : clone->second[i];
        master->first[i] = clone->first[i] = a;
        master->second[i] = clone->second[i] = b;
    }
    // The count must grow before it is copied to `synced`. Other clones then see that the master
    // has moved on, while this one counts as up to date until the master changes again.
    ++master->updates;
    clone->synced = master->updates;
    clone->updates = 0;
    *ticks += 4 * static_cast<std::uint64_t>(n);
}

}  // namespace zelmo
