// The copies of a problem that both propagation engines of the fixing
// heuristics walk: the row-wise matrix with the objective as row m, each
// row's entries grouped (binaries, then general integers, each by
// decreasing |a|, then the rest; int_start and rest_start give where the
// second and third group begin inside a row), and per column the sets it
// belongs to and the implications it switches.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmlp;

struct zlmenv;
struct lp_data;
struct sos_data;
struct ind_table;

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

// Per column of n, the sets of sos it is a member of: begin (n + 1) and
// list. 1001 leaves what was made to the caller, as above.
int heur_sos_column_lists(zlmenv* env, std::int32_t n, const sos_data* sos, std::int64_t** begin,
                          std::int32_t** list);

// The implications of the compact indicator table: each entry's polarity
// (-1 for a complemented one) and, per column of n, the live entries it
// switches; decided or disabled entries are listed under no column, so
// they never fire. 1001 leaves what was made to the caller, as above.
// The second-order cones among the problem's quadratic constraints, as
// the engines' cone rules read them (no linear terms, right-hand side 0,
// sense 'L', every column once):
//  - sum w_k x_k^2 - w_h x_h^2 <= 0 (all w > 0) lists its members with
//    coefficient w_k / w_h and its head last with -1;
//  - sum w_k x_k^2 - c x_y x_z <= 0 (c > 0, x_y and x_z bounded below by
//    0) lists its members with w_k / c and then x_y and x_z with
//    kConeRotatedMark.
// Every other shape is left out. *count 0 and nothing made without any.
// 1001 leaves what was made to the caller, as above.
inline constexpr double kConeRotatedMark = -2.0;
int heur_cone_lists(zlmenv* env, const zlmlp* lp, std::int32_t* count, std::int64_t** begin, std::int32_t** col,
                    double** coef);
int heur_implication_lists(zlmenv* env, std::int32_t n, const ind_table* t, std::int32_t** polarity,
                           std::int64_t** begin, std::int32_t** list);

}  // namespace zelmo
