// What the LP of a MIP node reads of the MIP solve: the global bounds of
// the structural columns (either array may be absent), and what the
// reductions keep on the solve state: shareable slots, the row view with
// its extended column space (columns, then one slack per row), and the
// per-row state words of the separators.
#pragma once

#include <pthread.h>

#include <cstdint>

namespace zelmo {

struct zlmenv;

// One shareable part of the solve state: it owns its data (owner NULL) or
// borrows the data of the same slot in another state, whose refs counts the
// borrowers under its mutex. Readers use cur. A zero-filled slot is an
// empty owned slot.
struct state_slot {
    pthread_mutex_t mutex;
    state_slot* owner;
    std::int32_t refs;
    void* data;
    void* cur;
};

// Releases the slot's content (a borrowed slot gives back its reference,
// an owned one frees its data through the allocator) and stores data as
// owned content (NULL leaves the slot empty).
void bc_slot_set(zlmenv* env, state_slot* slot, void* data);
// Makes target borrow the content of source (nothing when source is empty).
void bc_slot_borrow(state_slot* target, state_slot* source);

struct mip_solve_state {
    double* global_lb;
    double* global_ub;

    // Row view: n columns, m rows (-1 when no view), entries with and
    // without the slack entries.
    std::int32_t rv_ncols;
    std::int32_t rv_nrows;
    std::int64_t rv_nnz;
    std::int64_t rv_nentries;
    state_slot row_begin;      // int64[m + 1]
    state_slot row_end;        // int64[m], end of the structural entries
    state_slot row_end_slack;  // int64[m], with the slack entry
    state_slot row_col;        // int32 per entry (slack of row i: n + i)
    state_slot row_val;        // double per entry
    state_slot row_norm;       // double[m]
    std::int32_t obj_count;
    double obj_const;
    state_slot obj_col;        // int32[obj_count]
    state_slot obj_val;        // double[obj_count], minimisation form
    state_slot col_sos_begin;  // int64[n + 1]
    state_slot col_sos;        // int32 per membership
    state_slot ext_types;      // char[n + m]
    // One state word per row for the separators (0xB40 when made).
    std::uint32_t* row_cut_flags;
    std::int32_t row_cut_flags_count;
};

}  // namespace zelmo
