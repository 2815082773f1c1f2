// The row-wise copy of every column of a primal run (structural, range,
// slack and unit columns), so that the pivot row rho^T A and the change of
// the reduced costs after a cost change touch only the rows where the row
// vector is nonzero instead of every column of the problem.
#pragma once

#include <cstdint>

#include "simplex/spx_vectors.hpp"

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct detclock;

struct primal_row_copy {
    std::int32_t m;
    std::int32_t n;          // columns held: the problem's current count at the build
    std::int64_t* start;     // m + 1
    std::int32_t* col;
    double* val;
    double* acc;             // n: the product, zero outside one
    unsigned char* mark;     // n: listed in the product
    std::int32_t* list;      // n: the columns the product touched
    std::int32_t count;
    spx_svec rho;            // m slots for the row vector
    void* block;
};

// Builds the copy of the problem's current columns; 0 or 1001.
int pspx_rowcopy_build(zlmenv* env, zlmlp* lp, primal_row_copy* rc);
void pspx_rowcopy_free(zlmenv* env, primal_row_copy* rc);
// acc := v^T A over the columns of the copy, with the touched columns
// listed; v is packed over rows. Charges the nonzeros visited.
void pspx_rowcopy_product(primal_row_copy* rc, const spx_svec* v, detclock* clock);
// Zeroes what the last product left.
void pspx_rowcopy_clear(primal_row_copy* rc, detclock* clock);

}  // namespace zelmo
