// The row-wise copy of a problem that both propagation engines of the
// fixing heuristics walk: the objective as row m, each row's entries
// grouped (binaries, then general integers, each by decreasing |a|, then
// the rest), int_start and rest_start giving where the second and third
// group begin inside a row.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct lp_data;

struct grouped_rows {
    std::int64_t* row_begin;   // m + 2
    std::int32_t* row_col;
    double* row_val;
    std::int32_t* int_start;   // m + 1
    std::int32_t* rest_start;  // m + 1
};

// Builds the copy of d with the objective times obj_factor as row m,
// charging its work on the thread's tick counter. The arrays come from the
// environment's allocator and belong to the caller, also those already
// made when the call fails with 1001.
int heur_grouped_rows_build(zlmenv* env, const lp_data* d, double obj_factor, grouped_rows* out);

}  // namespace zelmo
