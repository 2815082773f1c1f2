// Matrix access of the normal-equations matrix for the numeric
// factorization: its columns in factor order and the work of forming it.
#pragma once

#include <cstdint>

#include "cholesky/cholesky.hpp"

namespace zelmo {

struct barrier_state;
struct detclock;

// Adds column k of the lower triangle of A·Θ·A' (with its dense-column
// border) into v.
void chol_assemble_normal_column(chol_factor_ctx* ctx, int k, double* v, detclock* counter);
// Adds to w[r] the work row r costs when the matrix is formed.
void chol_assembly_row_work(const barrier_state* state, double* w, const std::int32_t* mark,
                            detclock* counter);
// Total work of forming the matrix.
double chol_assembly_work(const barrier_state* state, const std::int32_t* mark, detclock* counter);

}  // namespace zelmo
