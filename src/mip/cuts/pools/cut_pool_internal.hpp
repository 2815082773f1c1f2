// Steps of the pool operations that the other cut files share, for callers
// that already hold the pool's write lock.
#pragma once

#include <cstdint>

#include "mip/cuts/pools/cut_pool.hpp"

namespace zelmo {

// (Re)builds the index for the pool's duplicate mode (none for -2).
int cpool_index_build(zlmenv* env, cut_pool* pool);
// Position of a stored cut matching cut in the pool's sense, -1 when none.
int cpool_index_find(const cut_pool* pool, const cut_record* cut);
// cpool_insert; copy nonzero stores a copy even of a shared record.
int cpool_insert_into(zlmenv* env, cut_pool* pool, const cut_record* cut, int copy, int* dup, int* position);
void cpool_clear_unlocked(cut_pool* pool);
void cpool_delete_unlocked(cut_pool* pool, int position);
void cpool_compact_unlocked(zlmenv* env, cut_pool* pool);
// Grows the item (and flag) arrays to want slots; 1001 keeps the old ones.
int cpool_grow(zlmenv* env, cut_pool* pool, std::int64_t want);
// a.x without charging.
double cut_activity(const cut_record* cut, const double* x);
// Appends target's shared records from the snapshot's count to the end of
// target's shared list.
int cpool_snapshot_extend(zlmenv* env, cut_snapshot* snap, const cut_pool_set* target);
void cut_copy_out(const cut_record* c, char* kind, int* status, int* nnz, double* rhs, char* sense, int* ind,
                  double* val);

}  // namespace zelmo
