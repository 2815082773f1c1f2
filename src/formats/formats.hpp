// File formats (LP, MPS, SAV, auxiliary files): the face of the area to the
// rest of the library.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct detclock;
struct anno_vector;
struct mem_allocator;

// ---------------------------------------------------------------- MPS names

// Sorts perm (indices into names) by the names they point to, in strcmp
// order; a shell sort whose gap halves from n/2. Charges 2 units a step.
void mps_sort_names(std::int64_t n, const char* const* names, std::int32_t* perm,
                    detclock* counter);
// The index into names (not the position in perm) of a name equal to key,
// or -1; binary search over the sorted permutation. A NULL key gives -1.
// With last given, the name after the previous hit (*last + 1) is tried
// before the search, so that a file in index order resolves each name with
// one comparison; a hit is stored back in *last (start it at -1).
std::int32_t mps_find_name(zlmenv* env, const char* const* names, const char* key,
                           const std::int32_t* perm, std::int64_t n, std::int32_t* last = nullptr);
// The indices 0..n-1 of names (none NULL), sorted for mps_find_name, in a
// block from a that the caller frees; NULL when out of memory.
std::int32_t* mps_sorted_index(mem_allocator* a, std::int64_t n, const char* const* names, detclock* counter);
// The text readers keep 255 bytes of a name: two names alike that far are
// one name in a file.
constexpr std::size_t kReadNameBytes = 255;
// Whether two of the names (none NULL) are one name to a text reader, which
// would take two objects so named for one; -1 when the index cannot be
// allocated.
int mps_names_repeat(mem_allocator* a, std::int64_t count, const char* const* names, detclock* counter);

// ---------------------------------------------------------------- annotations

// Frees every annotation and the vector; sets the pointer to NULL.
void anno_vector_free(zlmenv* env, anno_vector** vec);

}  // namespace zelmo
