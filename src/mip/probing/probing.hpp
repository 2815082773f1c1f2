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
