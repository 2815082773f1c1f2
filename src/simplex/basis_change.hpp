// The basis a simplex run walks through, and the step that changes it: a
// pivot (a basic variable leaves, a nonbasic one enters) or a bound move
// (the entering variable reaches its own other bound), with the updates of
// the basic values, the statuses, the head and the factorization.
#pragma once

#include <cstdint>

#include "simplex/simplex.hpp"

namespace zelmo {

struct spx_basis_state {
    zlmenv* env;
    zlmlp* lp;
    std::int32_t m;        // rows = basis positions
    std::int32_t n;        // variables: structural, range, slack and unit columns
    std::int32_t* head;    // variable per position (the solution record's head)
    std::int32_t* status;  // per variable: 0 lower, 1 basic, 2 upper, 3 free at 0
    double* x;             // per variable: values of the nonbasic ones
    double* xb;            // per position
    double* lo;            // working bounds per variable
    double* up;
    double* work;          // m doubles
    std::int64_t iterations;
    std::int64_t factor_count;   // factorizations made
    std::int32_t refactored;     // set when the last change refactorized
    double markowitz;
    double singtol;
    spx_hvec column;             // entering column by position
};

// Value a nonbasic variable takes for its status.
double spx_nonbasic_value(const spx_basis_state* s, std::int32_t j);
// x_B := B^-1 (b - N x_N); 0 or the solve's code.
int spx_compute_basic_values(spx_basis_state* s);
// Factorizes the head; statuses follow a repaired head. 0 or the factor's
// failure (never 9002: a repaired basis is taken).
int spx_refactor(spx_basis_state* s);
// column := B^-1 a_q by position.
int spx_ftran_entering(spx_basis_state* s, std::int32_t q);
// x_B -= t·column for direction I (+t for D) and the entering value.
void spx_update_primal_values(spx_basis_state* s, const spx_hvec* column, std::int32_t r,
                              double t, double entering_value);
// Pivot (r >= 0) or bound move (r < 0) of variable q moving by step t in
// direction dir; the leaving variable takes status S. 0 or the factor's
// failure code.
int spx_basis_change(spx_basis_state* s, std::int32_t r, std::int32_t S, std::int32_t q, int dir,
                     double t);

}  // namespace zelmo
