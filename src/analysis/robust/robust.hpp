// Robust optimization under budgeted uncertainty: the caller's problem is
// extended in place into its robust counterpart (budget columns, one
// protection column and row per uncertain datum, split columns for the
// columns that take both signs), solved by the optimizer of its type, and
// reduced again, leaving the robust solution (or incumbent and MIP start)
// behind. The uncertainty comes as a lower-deviation problem (every datum's
// largest decrease, at most 0) and an upper-deviation problem (its largest
// increase, at least 0); robust_make_deviations turns problems holding the
// extreme data themselves into such deviation problems.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;

// The robust checks' own status: deviation problems that do not fit each
// other (or the nominal problem), or a datum deviating the same way in both.
// It has no row in the error table.
inline constexpr int kErrRobustMismatch = 9017;
// Hidden parameter: the share of a row's (or the objective's) uncertain
// data that the default budgets let deviate at once.
inline constexpr int kParamRobustBudgetFraction = 1101;

// Matrix coefficients gathered for one later coefficient change. Starts
// zeroed and owns its arrays.
struct coef_list {
    std::int64_t capacity;
    std::int64_t count;
    std::int32_t* cols;
    std::int32_t* rows;
    double* vals;
};

// 0 or 1001 (count unchanged); the arrays grow to 2 * capacity + 128.
int coef_list_append(zlmenv* env, coef_list* list, std::int32_t col, std::int32_t row, double value);
void coef_list_free(zlmenv* env, coef_list* list);

// The nominal problem's column bounds and objective before the counterpart
// changed them, in one block sized by the checked size sum, and the
// original values of the nominal matrix entries a fully budgeted row took
// its protection into (rows, columns, values; owned, freed by the restore).
struct robust_saved_bounds {
    std::int32_t ncols;
    std::int32_t nrows;
    double* lb;
    double* ub;
    char* kinds;
    std::int32_t* index;
    double* obj;
    std::int32_t obj_changed;
    coef_list folded;
};

// The driver behind ZLMrobustopt: the advance step, then robust_optimize on
// the thread team when the environment is idle, directly otherwise.
int robust_drive(zlmenv* env, zlmlp* lp, zlmlp* lower, zlmlp* upper, double obj_budget, double* row_budgets);
// The worker: the shape checks (9017), the sign normalisation of the two
// deviation problems, then robust_solve, all under one limit frame.
int robust_optimize(zlmenv* env, zlmlp* lp, zlmlp* lower, zlmlp* upper, double obj_budget,
                    const double* row_budgets);
// Moves every datum of a whose product with sign (+1 or -1) is negative
// into b (9017 when b's datum has that sign too); the columns of both are
// left sorted by row, a's zero entries dropped.
int robust_split_signs(zlmenv* env, zlmlp* a, zlmlp* b, double sign);
// Default budgets, the counterpart, the solve, the result, the restore.
int robust_solve(zlmenv* env, zlmlp* lp, zlmlp* lower, zlmlp* upper, double obj_budget, const double* row_budgets);
// Deletes what the counterpart added (user cuts and lazy constraints kept:
// they name nominal columns only) and puts the saved bounds back; frees the
// record. A NULL record gives 0.
int robust_restore(zlmenv* env, zlmlp* lp, robust_saved_bounds** saved);

// Extends lp into its robust counterpart. Budgets as robust_solve made
// them (the objective's at least 0, one per nominal row). *infeasible is
// set when an equality row's right-hand side is uncertain under a positive
// budget: then nothing is added and the problem's status becomes 3.
//
// With a saved record, a row whose budget covers every uncertain datum it
// has (and the objective likewise) takes no protection columns and rows:
// all its data deviate at once, so each datum's worst value goes straight
// into the row (the objective), on the column or on the sign part of its
// split pair it hurts. The nominal entries and costs changed that way are
// kept in the record for robust_restore. Without one, every datum gets its
// protection column and row.
int robust_build_counterpart(zlmenv* env, zlmlp* lp, zlmlp* lower, zlmlp* upper, double obj_budget,
                             const double* row_budgets, int* infeasible, robust_saved_bounds* fold = nullptr);

// Deviations from extreme data: each given problem minus the nominal one,
// in place (9017 when they do not describe the same model).
int robust_subtract_problem(zlmenv* env, zlmlp* nominal, zlmlp* converted);
// 0 when both names are absent or both equal, else 9017.
int robust_name_cmp(const char* a, const char* b);
int robust_make_deviations_run(zlmenv* env, zlmlp* nominal, zlmlp* lower, zlmlp* upper);

}  // namespace zelmo
