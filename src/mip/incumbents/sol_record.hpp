// Pricing-norm records of a relaxation's final basis: the dual norms with
// the basic heads they belong to (column j, or -(i+1) for the slack of row
// i) and the primal norms of columns and rows. Open nodes, the incumbent and
// node files keep them so that a later solve from the same basis starts
// with good pricing norms.
//
// Packed form, unaligned: int32 dual_count, col_count, row_count, then the
// dual norms, the dual heads (int32), the column norms and the row norms; 12
// bytes for an absent record.
#pragma once

#include <cstdint>

#include "runtime/detclock.hpp"

namespace zelmo {

struct zlmenv;
struct zlmlp;

struct sol_record {
    std::int32_t* dual_heads;
    double* dual_norms;
    double* col_norms;
    double* row_norms;
    std::int32_t dual_count;
    std::int32_t col_count;
    std::int32_t row_count;
};

// Replaces *rec by the norms of lp's basis: primal ones when mode is
// nonzero or ZLM_PARAM_PPRIIND is 2, dual ones when mode is nonzero or
// ZLM_PARAM_DPRIIND is 2 or 3. *rec stays NULL when neither kind is held or
// anything fails.
void sol_record_create(zlmenv* env, zlmlp* lp, int mode, sol_record** rec);
// Installs the norms that fit lp's current row count (rows added since get
// primal norm 1.0); 0, or 1001 with *rec freed.
int sol_record_load(zlmenv* env, zlmlp* lp, sol_record** rec);
void sol_record_free(zlmenv* env, sol_record** rec);
sol_record* sol_record_copy(zlmenv* env, const sol_record* rec);
sol_record* sol_record_alloc(zlmenv* env);
void sol_record_clear(sol_record* rec);
int sol_record_set_dual(zlmenv* env, sol_record* rec, std::int32_t count, const double* norms,
                        const std::int32_t* heads);
int sol_record_set_primal(zlmenv* env, sol_record* rec, std::int32_t col_count, const double* col_norms,
                          std::int32_t row_count, const double* row_norms);

std::int64_t sol_record_size(const sol_record* rec);
char* sol_record_pack(const sol_record* rec, char* buffer, detclock* counter);
// Reads a packed record at *pos, never past end; NULL (status 0) when both
// norm counts are 0. 1003 for negative counts or a record running past end
// (position unchanged), 1001 without memory.
sol_record* sol_record_unpack(zlmenv* env, const char** pos, const char* end, int* status);

// Follows the deletion of rows r1..r2 and columns c1..c2 (a last index
// below 0 skips that range).
void sol_record_delete_ranges(sol_record* rec, std::int32_t r1, std::int32_t r2, std::int32_t c1,
                              std::int32_t c2, detclock* counter);

}  // namespace zelmo
