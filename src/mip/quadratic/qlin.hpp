// Linearised quadratic objectives: a copy of a MIP with a quadratic
// objective in which each product (or square) of columns is an auxiliary
// column. Its relaxations only bound those columns, so an integer feasible
// node may still hold auxiliary values that differ from the products they
// stand for. The checks, the repair of a point, and the bound fixings that
// prepare the continuous problem of an incumbent polish.
#pragma once

#include <atomic>
#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct detclock;
struct sos_data;
struct ind_table;
struct miqp_side_record;
struct search_controls;
struct qlin_polish_budget;

// 1 when |x[j] x[k] - x[p]| <= tol for every pair of the product lists of
// the first n columns (pairs with k below j or p -1 are skipped).
int qlin_products_hold(zlmenv* env, std::int32_t n, const std::int64_t* begin, const std::int32_t* count,
                       const std::int32_t* partner, const std::int32_t* product, const double* x, double tol);
// 1 when x[square[t]] - x[factor[t]]^2 <= tol for every term (a square
// below its factor's square is a valid relaxation value).
int qlin_squares_hold(zlmenv* env, std::int32_t m, const std::int32_t* square, const std::int32_t* factor,
                      const double* x, double tol);
// The terms of lp's side record at x with the tolerance of the linearised
// checks: 1 when all hold or lp carries no linearised terms.
int qlin_check_products(zlmenv* env, const zlmlp* lp, const double* x);
// Whether the product columns' misses at x, each weighed by its cost, stay
// within the absolute or relative gap the search closes to.
bool qlin_objective_error_small(zlmenv* env, const zlmlp* lp, const double* x);
// Whether lp's node box can still be divided spatially: some column with
// product terms is wider than the spatial rule's least width.
bool qlin_node_divisible(zlmenv* env, const zlmlp* lp);
// Sets every auxiliary column of x to the product it stands for; with obj
// given, *objective takes obj[p] x (new - old) for each change.
void qlin_repair_point(zlmenv* env, const miqp_side_record* side, std::int32_t n, double* x, const double* obj,
                       double* objective);

// Bounds of the polish's continuous problem. Binary and integer columns
// are fixed at round(x) when x is within tol of it, else at x; the others
// get the saved bounds (divided by scale when given, infinite ones kept).
// *fixed (may be NULL) counts the fixed columns.
void qlin_fix_integers(double tol, std::int32_t n, const char* ctype, double* lb, double* ub, const double* saved_lb,
                       const double* saved_ub, const double* x, const double* scale, std::int32_t* fixed,
                       detclock* ticks);
// Continuous set members with |x| below tol are fixed at x (over scale).
void qlin_fix_sos_zeros(double tol, const sos_data* sos, const char* ctype, double* lb, double* ub, const double* x,
                        const double* scale, detclock* ticks);
// Bounds of the rows of indicators active at x on their single column.
void qlin_fix_active_indicators(double tol, const ind_table* table, double* lb, double* ub, const double* saved_lb,
                                const double* saved_ub, const double* x, const double* scale, detclock* ticks);

// Outcome of qlin_polish_incumbent.
struct qlin_polish_result {
    int held;      // the product columns already held at x
    int repaired;  // they were set to their products
    int solved;    // the continuous QP was solved
    int improved;  // its point replaced x
};

// Completes an integer-feasible point x (the search problem's columns) of
// a linearised nonconvex QP whose node LP carries "indefqp": the product
// columns are set to their products (a point whose products hold within
// ZLM_PARAM_EPINT is left as it is), then, when the search allows it (no
// lazy constraints or incumbent and lazy callbacks, no quadratic rows, a
// column left free, the budget not spent), the QP of "indefqp" over the
// search problem's bounds with the integer columns fixed at x is solved to
// a first-order point by the barrier, and a better point replaces x. A
// node settled at its point (controls->products_hold 2: its box too narrow
// to divide, its products still missing) is polished over its own box,
// where the local solve finds the box's best point.
// *objective is the search problem's objective of x (internal sense).
int qlin_polish_incumbent(zlmenv* env, qlin_polish_budget* budget, const search_controls* controls,
                          zlmlp* problem, zlmlp* node_lp, double* x, double* objective, qlin_polish_result* out);

// Test seam: what the polishes of every search since a test last cleared
// the counts did, so that an end-to-end run can show that candidates were
// repaired, that continuous parts were solved and that some improved. The
// counts do not feed back into the search.
struct qlin_polish_counts {
    std::atomic<std::int64_t> calls{0};     // candidates offered to the polish
    std::atomic<std::int64_t> repaired{0};  // product columns set to their products
    std::atomic<std::int64_t> solved{0};    // continuous QPs solved
    std::atomic<std::int64_t> improved{0};  // points the QP's point replaced
    void clear() {
        for (auto* c : {&calls, &repaired, &solved, &improved}) c->store(0, std::memory_order_relaxed);
    }
};
extern qlin_polish_counts qlin_test_polishes;

}  // namespace zelmo
