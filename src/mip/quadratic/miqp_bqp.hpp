// The boolean quadric polytope of a linearised nonconvex QP as a 0-1
// problem "bqplp": the base and product columns of the problem, all binary
// in [0, 1], and for every cross-term product column z_ij the two rows
//   -y_i - y_j + 2 z_ij >= -1,   -y_i - y_j + 2 z_ij <= 0,
// which for 0-1 values hold exactly when z_ij = y_i y_j. Every zero-half
// combination of them is a valid inequality of the polytope, so the BQP
// separator runs the zero-half separator on this problem at its own point.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mip_solve_state;

struct miqp_bqp {
    std::int32_t ncols;
    std::int32_t nrows;
    std::int64_t nnz;
    std::int64_t* row_begin;
    std::int32_t* row_index;
    double* row_value;
    double* lb;
    double* ub;
    double* obj;
    double* rhs;
    char* sense;
    char* ctype;
    zlmenv* env;
    // "bqplp", prepared as a MIP (extension, solve state, node LP copy,
    // search controls); never optimised.
    zlmlp* problem;
};

// The record with its arrays (lower bounds and objective zero); 0 or 1001,
// nothing left behind on failure.
int miqp_bqp_create(zlmenv* env, miqp_bqp** out, std::int32_t ncols, std::int32_t nrows, std::int64_t nnz);
// Frees "bqplp" with its MIP data, the arrays and the record; NULL ignored.
void miqp_bqp_free(zlmenv* env, miqp_bqp** bqp);
// Builds the record of problem's side record (nothing without the
// column-wise map) and installs it in the solve state's BQP slot.
int miqp_bqp_build(zlmenv* env, zlmlp* problem, mip_solve_state* state);
// A complete copy of source in *bqp (the previous record freed); on failure
// *bqp is left as it was.
int miqp_bqp_clone(zlmenv* env, miqp_bqp** bqp, const miqp_bqp* source);

}  // namespace zelmo
