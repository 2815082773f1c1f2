// Postsolve: carrying a result of the presolved problem back to the problem
// it came from, and the maps of primal and dual vectors between the two.
//
// The replay walks the postsolve records newest first; each record undoes
// one reduction and fills in the values, duals and statuses of what that
// reduction removed. The records are only read, so the same stack can be
// replayed after every solve of the presolved problem.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;

// What post_uncrush_solution carries back.
inline constexpr int kUncrushPrelimBasis = -1;  // basis, no fixed-column fill
inline constexpr int kUncrushBasis = 0;         // basis and start values
inline constexpr int kUncrushSolution = 1;      // solution without basis
inline constexpr int kUncrushMip = 2;
inline constexpr int kUncrushQcp = 3;
inline constexpr int kUncrushPrimalOnly = 4;    // values and slacks only

// One gradient vector per quadratic constraint, filled by the replay for the
// quadratically constrained uncrush.
struct qc_vector {
    std::int32_t count;
    std::int32_t* ind;
    double* val;
};

// The uncrush of the optimizers that carry their own results back, defined
// by their areas.
int mip_uncrush_solution(zlmenv* env, zlmlp* lp);
int qcp_uncrush_solution(zlmenv* env, zlmlp* lp);
int qp_uncrush_solution(zlmenv* env, zlmlp* lp, int type);

// Carries the presolved problem's result back to lp: the basis with its
// start values (types -1 and 0), or the solution with its feasibility flags
// (types 1 and 4). Prints 1107, 1112, 1114 or 1115 on their failures; 1262
// (no basis in the presolved problem) is returned unprinted. source: the
// problem the presolved result is read from, a copy of the reduced problem
// holding its own basis and values; NULL reads the reduced problem itself.
int post_uncrush_solution(zlmenv* env, zlmlp* lp, int type, zlmlp* source = nullptr);
// The LP part of it, on statuses already mapped (both NULL when no basis is
// wanted).
int post_uncrush_lp(zlmenv* env, zlmlp* lp, int type, std::int32_t* rstat0, std::int32_t* cstat0,
                    zlmlp* source = nullptr);

// The replay on original-size vectors. Any vector may be NULL except x:
// cstat asks for the basis (then rstat, pi and dj are needed), pi for duals
// (then dj is needed). split keeps the reduced costs in two parts for the
// quadratically constrained uncrush, which also passes the cone data and
// qc_vectors; dj_out receives the summed reduced costs in split mode.
int presolve_uncrush(zlmenv* env, zlmlp* lp, std::int32_t* rstat, std::int32_t* cstat, double* x,
                     double* slack, double* pi, double* dj, int nobasis, int fill_fixed,
                     int duals_feasible, int split, const double* cone_values,
                     const double* cone_objective, const void* ignored, qc_vector* qc_vectors,
                     double* dj_out);

// Spreads a reduced solution over the original rows and columns through the
// maps; removed rows and columns get 0. Duals and reduced costs are
// multiplied by g. Rows are written only when slackr is given.
void post_map_reduced_solution(const std::int32_t* col_map, const std::int32_t* row_map,
                               std::int32_t ncols, std::int32_t nrows, double* x0, double* pi0,
                               double g, double* slack0, double* dj0, const double* xr,
                               const double* pir, const double* slackr, const double* djr);

// Folds the range columns of lp's data back into their rows: statuses
// (unless nobasis), the sign of 'G' slacks, and the values of range columns
// presolve removed.
void post_fold_range_columns(int nobasis, const zlmlp* lp, std::int32_t* rstat,
                             std::int32_t* cstat, double* x, double* slack,
                             const std::int32_t* col_map, std::int32_t nrows);

// A column accumulator of n entries (an index list, marks and values),
// made once: 0 or 1001.
int post_ensure_accumulator(zlmenv* env, std::int32_t** list, std::uint8_t** marks,
                            double** values, std::int32_t n);

// Values of the original columns from values of the presolved problem's
// columns; n below the column count returns the first n. 1103, 1004, 1018,
// 1119 or 1001, all unprinted.
int post_uncrush_x(zlmenv* env, zlmlp* lp, double* x_out, const double* x_reduced, std::int32_t n);
// Duals of the original rows from duals of the presolved problem's rows
// (x gives the primal point for the quadratic objective, may be NULL).
int post_uncrush_pi(zlmenv* env, zlmlp* lp, double* pi_out, const double* pi_reduced, const double* x);

// Turns the start lp carries (values, or statuses only, which are factored
// and solved first) into a primal (mode 1) or dual (mode 2) start of the
// presolved problem.
int post_crush_start_basis(zlmenv* env, zlmlp* lp, int mode);

}  // namespace zelmo
