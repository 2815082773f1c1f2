// Conflict refiner, feasibility relaxation, solution quality and tuning:
// the face of the analysis area to the rest of the library.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct detclock;

// Result block of the conflict refiner: the header and then the five
// group arrays in the same allocation, each on a 16-byte boundary, freed
// with one free. Group g owns members begin[g] up to begin[g + 1].
struct conflict_record {
    std::int32_t status;
    std::int32_t algorithm;
    std::uint64_t iterations;
    std::int64_t group_count;
    std::int64_t member_count;
    double* pref;
    std::int64_t* begin;
    std::int32_t* index;
    char* kind;
    std::int32_t* group_status;
    // Sub-problems the search road tested (0 on the IIS road).
    std::uint64_t tests;
};

void conflict_free(zlmenv* env, conflict_record** conflict);

// Row slacks b - A x of the given x, in the caller's units, after pending
// changes are flushed. flag 0: x holds the caller's columns and a ranged
// row reports A x - b; flag 1: x also holds the range columns. Columns whose
// stored value is below 1e-75 in magnitude are skipped.
int qual_slack_from_x(zlmenv* env, zlmlp* lp, const double* x, double* slack, int flag);
// Reduced costs c(j) - A(j)^T pi of the given pi, in the caller's units,
// after pending changes are flushed.
int qual_redcost_from_pi(zlmenv* env, zlmlp* lp, const double* pi, double* dj);
// Reduced costs c + Qx - A^T pi of the given pi and x, in the caller's
// units; pending changes are flushed first.
int qual_qp_redcost_from_pi(zlmenv* env, zlmlp* lp, const double* pi, const double* x, double* dj);

// Quality measures (the public ZLM_* codes of the measures computed here).
inline constexpr int kQualMaxPrimalInfeas = 1;
inline constexpr int kQualMaxDualInfeas = 5;
inline constexpr int kQualMaxIntInfeas = 9;
inline constexpr int kQualMaxPrimalResidual = 11;
inline constexpr int kQualMaxDualResidual = 15;
inline constexpr int kQualMaxX = 23;
inline constexpr int kQualMaxPi = 25;
inline constexpr int kQualMaxSlack = 27;
inline constexpr int kQualMaxRedCost = 29;
inline constexpr int kQualKappa = 39;
inline constexpr int kQualMaxQcSlackInfeas = 45;
inline constexpr int kQualMaxQcSlack = 47;

// Objective value at x: linear part, quadratic part 1/2 x^T Q x and the
// objective constant, in the caller's units, the sense not applied. Charges
// counter (the uncounted one when NULL); flushes nothing.
double qual_objective_value(const zlmlp* lp, const double* x, detclock* counter);
// The same on the uncounted counter; *status (optional) is set to 0.
double qual_objective_from_x(zlmenv* env, const zlmlp* lp, const double* x, int* status);
// Condition estimate of the current basis (of the KKT form problem for a
// quadratic objective), capped at 1e37; -1 and 1258 without a factor.
int qual_get_kappa(zlmenv* env, zlmlp* lp, double* value);
// The exact condition number ||B|| ||B^-1|| in the infinity norm, from m
// FTRAN solves; -1 and 1258 without a factor, 1268 when stopped by a limit.
int qual_exact_kappa(zlmenv* env, zlmlp* lp, double* value);
// One quality measure (codes 1 to 57) of x, or of the stored solution (the
// incumbent of a MIP) when x is NULL; the dual, barrier and condition
// measures always describe the stored solution. 1004, 1217, 1003 and the
// statuses of the families.
int qual_get_dbl_quality(zlmenv* env, zlmlp* lp, double* value, int what, const double* x);

}  // namespace zelmo
