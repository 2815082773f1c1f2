// Basis factorization: the face of the LU area to the rest of the library.
// The record is shared by the four copies (double or extended values, 64- or
// 32-bit positions); its two leading words tell which copy owns it.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;

struct lu_factor {
    std::int32_t extended;     // nonzero: an extended-precision copy owns it
    std::int32_t positions32;  // nonzero: a copy with 32-bit positions owns it
    std::int32_t valid;        // set by a successful factorization
    std::int32_t second;       // second state flag
    std::int32_t third;        // third state flag
    std::int64_t update_count; // entries in the update (eta) file
    double* update_val;        // the two update arrays
    std::int32_t* update_ind;
};

// Allocates an empty record owned by the copy the two flags name; NULL when
// out of memory.
lu_factor* lu_factor_new(zlmenv* env, std::int32_t extended, std::int32_t positions32);

// Free the problem's factorization record (setting factor to NULL), or mark
// it stale (state flags cleared, update file emptied, update arrays freed).
void lu_free(zlmenv* env, zlmlp* lp);
void lu_invalidate(zlmenv* env, zlmlp* lp);
void lu_free_d32(zlmenv* env, zlmlp* lp);
void lu_invalidate_d32(zlmenv* env, zlmlp* lp);
void lu_free_x64(zlmenv* env, zlmlp* lp);
void lu_invalidate_x64(zlmenv* env, zlmlp* lp);
void lu_free_x32(zlmenv* env, zlmlp* lp);
void lu_invalidate_x32(zlmenv* env, zlmlp* lp);

// The free or invalidate operation of the copy that owns the record.
void lu_free_owned(zlmenv* env, zlmlp* lp);
void lu_invalidate_owned(zlmenv* env, zlmlp* lp);

}  // namespace zelmo
