// The probing subsystem's face: the work queue of the propagation loops,
// the undo log of tentative bound changes, the table of implied bounds of
// binary literals and the operations on the forest of column links.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct detclock;
struct hash_table;
struct var_link_forest;
struct mip_solve_state;

// ---------------------------------------------------------------- index queue

// First-in-first-out queue of the indices 0 .. size-1, each queued at most
// once. The ring and the marks belong to the caller; the queue never
// allocates. mark: 0 not queued, 1 queued, 2 or more queued and flagged.
struct index_queue {
    std::int32_t head_pos;
    std::int32_t queued;
    std::int32_t size;
    std::int32_t* ring;
    std::int32_t* mark;
};

void probe_queue_init(index_queue* q, std::int32_t n, std::int32_t* ring, std::int32_t* marks,
                      detclock* ticks);
void probe_queue_detach(index_queue* q);
// The caller has resized both arrays to n keeping their contents. A larger
// size zeroes the new marks and straightens a wrapped ring; a smaller one
// only re-points (the caller shrinks only when the queued entries fit).
void probe_queue_resize(index_queue* q, std::int32_t n, std::int32_t* ring, std::int32_t* marks,
                        detclock* ticks);
// The caller checks mark[i] == 0 first.
inline void probe_queue_push(index_queue* q, std::int32_t i) {
    q->mark[i] = 1;
    // Formed as a difference so that it cannot overflow.
    const std::int32_t pos =
        q->head_pos < q->size - q->queued ? q->head_pos + q->queued : q->head_pos - (q->size - q->queued);
    q->ring[pos] = i;
    ++q->queued;
}
// The caller checks queued > 0 first.
inline std::int32_t probe_queue_pop_flagged(index_queue* q, int* flag) {
    const std::int32_t i = q->ring[q->head_pos];
    if (++q->head_pos == q->size) q->head_pos = 0;
    --q->queued;
    if (flag != nullptr) *flag = q->mark[i] >= 2 ? 1 : 0;
    q->mark[i] = 0;
    return i;
}
inline std::int32_t probe_queue_pop(index_queue* q) { return probe_queue_pop_flagged(q, nullptr); }
// Empties the queue and leaves every mark 0; a short queue resets only its
// own marks.
void probe_queue_clear(index_queue* q, detclock* ticks);

// ---------------------------------------------------------------- undo log

// The changes made to one array of doubles (the array is the first member
// of the record `target` points to), undone in time proportional to the
// entries changed. Entries 0 .. mark-1 were logged before the last mark and
// have not changed since; after a restore saved[0 .. restored-1] hold the
// values that had been reached.
struct probe_undo_log {
    std::int32_t size;
    void* target;
    std::int32_t count;
    std::int32_t* index;
    double* saved;
    std::int32_t* position;
    std::int32_t restored;
    std::int32_t mark;
};

// An empty log without arrays (size untouched); NULL ignored.
void probe_undo_init(probe_undo_log* log);
// Arrays for n indices over the double array held by target. 0 or 1001 (what
// was allocated stays, for probe_undo_free).
int probe_undo_create(zlmenv* env, probe_undo_log* log, std::int32_t n, void* target);
void probe_undo_free(zlmenv* env, probe_undo_log* log);
void probe_undo_set(probe_undo_log* log, std::int32_t i, double x);
// The value from before the first change of i, or the current value.
double probe_undo_first_value(const probe_undo_log* log, std::int32_t i);
void probe_undo_restore(probe_undo_log* log, detclock* ticks);
// Accepts the changes: counts to 0, values kept.
void probe_undo_reset(probe_undo_log* log);
std::int32_t probe_undo_mark(probe_undo_log* log);

}  // namespace zelmo

namespace zelmo {

// ---------------------------------------------------------------- implication table

// Implied bounds of binary literals: "x_b = v implies t >= beta (kind 'L')
// or t <= beta (kind 'U')" over the extended index space (columns 0 .. n-1,
// then the slack of row i at n + i). Entries are linked, newest first, into
// the literal list of (b, v) for a structural source b (head[v][b]) and
// into the target list of t (head[0][t] for 'U', head[1][t] for 'L'); a
// structural binary is never a target, so the two uses share the heads and
// a list is a literal list exactly when its first entry's source is the
// slot itself. Deletion is lazy: a bound of magnitude 1e75 or more.
struct implication_table {
    std::int64_t count;
    std::int64_t capacity;
    std::int64_t max_entries;
    std::int32_t has_deleted;
    std::int32_t sorted;
    std::int32_t needs_sort;
    std::int32_t n_extra;
    std::int32_t n_cols;
    std::int32_t* switch_col;
    std::int64_t* head[2];
    std::int64_t* next_lit;
    std::int64_t* next_tgt;
    std::int32_t* bin_col;
    std::int32_t* lit_value;
    char* kind;
    std::int32_t* target;
    double* bound;
    std::int32_t* source;
    hash_table* index;
};

// A table for m row slacks and n columns with room for capacity entries, at
// most max_entries, every head and switch column -1, no index. 0 or 1001
// (*table NULL then).
int impl_alloc(zlmenv* env, implication_table** table, std::int32_t m, std::int32_t n,
               std::int64_t capacity, std::int64_t max_entries);
// impl_alloc sized from n (entries per column from the environment), with
// the duplicate index built. 0 or 1001.
int impl_create(zlmenv* env, implication_table** table, std::int32_t m, std::int32_t n);
// Replaces the solve state's table by a new empty one for m row slacks and
// n columns: the old one is released first, so a failure (1001) leaves the
// state without a table.
int impl_create_for_state(zlmenv* env, mip_solve_state* state, std::int32_t m, std::int32_t n);
// An independent copy without an index. 0 or 1001.
int impl_clone(zlmenv* env, implication_table** copy, const implication_table* src);
void impl_free(zlmenv* env, implication_table** table);
int impl_hash_build(zlmenv* env, implication_table* table);
void impl_hash_free(zlmenv* env, implication_table* table);
// Frees switch_col when it records nothing, then the index.
void impl_trim(zlmenv* env, implication_table* table);

// Records "x_b = v implies t kind beta". Bounds of magnitude 1e75 or more
// and additions past max_entries are dropped silently; integer targets
// ('B', 'I' in type) get rounded bounds; a duplicate (b, v, t, kind) found
// through the index keeps the tighter bound. lb and ub (global bounds) may
// be NULL. 0, 1001 or the index's code.
int impl_add(zlmenv* env, implication_table* table, const double* lb, const double* ub,
             std::int32_t b, std::int32_t t, double beta, char type, char kind, std::int32_t v,
             std::int32_t source);
// Replays every entry of src into dst (type of the target from types) and
// empties src; stops at the first nonzero code.
int impl_merge_into(zlmenv* env, implication_table* dst, implication_table* src,
                    const double* lb, const double* ub, const char* types);
void impl_clear(implication_table* table, detclock* ticks);
void impl_drop_column_target(implication_table* table, std::int32_t j, detclock* ticks);
void impl_drop_row_target(implication_table* table, std::int32_t i, detclock* ticks);
// The right-hand side of row i moved by delta; returns the 'U' entries seen.
std::int64_t impl_shift_row_target(implication_table* table, std::int32_t i, detclock* ticks,
                                   double delta);
// Unlinks deleted entries; orders literal lists (structural targets first)
// and target lists (tightest bound first).
void impl_compact(zlmenv* env, implication_table* table);

std::int64_t impl_count(const implication_table* table);
std::int32_t* impl_switch_columns(const implication_table* table);
// Out pointers may be NULL.
void impl_entry_at(const implication_table* table, std::int64_t pos, std::int32_t* b,
                   std::int32_t* v, std::int32_t* t, char* kind, double* beta, std::int32_t* source);
std::int64_t impl_first_for_literal(const implication_table* table, std::int32_t j, std::int32_t slot,
                                    std::int32_t* b, std::int32_t* v, std::int32_t* t, char* kind,
                                    double* beta);
std::int64_t impl_next_for_literal(const implication_table* table, std::int64_t pos, std::int32_t* b,
                                   std::int32_t* v, std::int32_t* t, char* kind, double* beta);
std::int64_t impl_next_for_target(const implication_table* table, std::int64_t pos, std::int32_t* b,
                                  std::int32_t* v, std::int32_t* t, char* kind, double* beta);
// Groups the entries with structural source and target by target: target
// t's positions lie in list[begin[t] .. begin[t+1]-1], increasing.
// begin holds n + 2 slots.
void impl_index_by_target(const implication_table* table, std::int64_t* begin, std::int64_t* list,
                          detclock* ticks);
// Applies the literal list of the fixed binary j (value from ub[j]) to the
// bounds.
void impl_apply_fixed_binary(const implication_table* table, std::int32_t j, double* lb, double* ub,
                             detclock* ticks);
// For each column i < len that is not binary and has bounds [0, u > 0]: the
// binary whose value 0 forces x_i to 0 (from switch_col and the 'U' entries
// "x_b = 0 implies x_i <= 0", b < len) with the smallest value x_b still
// above x_i / u; -1 when none, and for every column from len on. 1 (nothing
// written) when lb, ub or the switch columns are missing, else 0.
int impl_best_switch(const implication_table* table, const double* x, const char* types,
                     const double* lb, const double* ub, std::int32_t* out, std::int32_t len);

}  // namespace zelmo

namespace zelmo {

// ---------------------------------------------------------------- link operations

// mult x_k + constant expressed through the root of k as mult' x_root +
// constant'; every column on the path is re-pointed to its grandparent
// (path halving). Adds 7 work units per step.
struct link_affine {
    double mult;
    double constant;
    std::int32_t root;
};
link_affine impl_link_find_root(var_link_forest* f, std::int32_t k, double mult, double constant,
                                std::uint64_t* work);

// Records x_i = a * x_j + b in the forest (NULL ignored), compressing both
// paths. Equal roots or a degenerate relation fix a column instead (integer
// columns of types rounded within the integrality tolerance); a
// contradiction (0 = c, or an integer column forced to a fraction) leaves
// crossed bounds (lb > ub) at every magnitude. lb and ub may be NULL; the
// bound changes on binaries and on others are added to the counters when
// given.
void impl_merge_link(zlmenv* env, var_link_forest* forest, const char* types, std::int32_t i,
                     std::int32_t j, double* lb, double a, double b, double* ub,
                     std::int32_t* binary_changes, std::int32_t* other_changes);
// Replays the links of a worker's forest into the master's and leaves the
// worker without links. 0 or 1001 (growing the master).
int impl_link_forest_merge(zlmenv* env, var_link_forest* master, var_link_forest* worker,
                           const char* types, double* lb, double* ub, std::int32_t* binary_changes,
                           std::int32_t* other_changes);

}  // namespace zelmo
