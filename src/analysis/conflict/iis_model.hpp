// The infeasibility model "iislp" of the LP infeasibility analysis: the
// homogenised problem with one free column per used column, a column t in
// [0, 1] that scales the right-hand sides and bounds, and one '<=' row per
// row side and per finite bound. t can leave 0 exactly when the candidate
// rows and bounds have a common point; at t = 0 the model's duals are a
// Farkas certificate whose support is the IIS.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;

struct iis_model {
    zlmenv* env;
    zlmlp* lp;
    std::int32_t ncols;
    std::int32_t nrows;
    std::int64_t nnz;
    std::int32_t first_sides;
    std::int32_t second_sides;
    std::int32_t used_cols;
    std::int32_t lb_rows;
    std::int32_t ub_rows;
    std::int32_t* first_map;
    std::int32_t* second_map;
    std::int32_t* greater;
    std::int32_t* col_map;
    std::int32_t* lb_map;
    std::int32_t* ub_map;
    const std::int32_t* priorities;
    std::int32_t* row_cand;
    std::int32_t* col_cand;
    double row_multiplier;
    std::int32_t single_row_found;
    std::int32_t crossed_col;
    zlmlp* model;
    std::int32_t iis_rows;
    std::int32_t iis_cols;
};

// Creates the record, runs the single-row check and the sensitivity
// filter, numbers the model's rows and columns, finds a crossed column and
// builds the model. *out is handed out whenever it could be allocated.
int iis_model_prepare(zlmenv* env, zlmlp* lp, iis_model** out, int soltype, int partial, int advanced,
                      int single_row, const std::int32_t* priorities);
// Right-hand sides of the model rows from the row multiplier.
int iis_set_row_priorities(zlmenv* env, iis_model* m, std::int32_t model_rows);
void iis_model_free(zlmenv* env, iis_model** m);
// A limit status of a solve as the analysis's code (0 for none).
int iis_limit_code(int lpstat);
// The central termination check as the analysis's code.
int iis_check_termination(zlmenv* env);

}  // namespace zelmo
