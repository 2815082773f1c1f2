// Simplex machinery: the face of the simplex area to the rest of the
// library. The states below are what the problem area creates, clears and
// frees; the simplex methods fill them.
#pragma once

#include <cstdint>

#include "simplex/spx_vectors.hpp"

namespace zelmo {

struct zlmenv;
struct zlmlp;

// Per-row estimate record embedded in the simplex states; state 0 fresh,
// 1 and 2 computed, 3 and 4 off, 5 to 7 stale.
struct row_estimate {
    std::int32_t state;
    double* values;
};

struct primal_simplex_state {
    std::int32_t phase;          // 1 or 2
    std::int32_t stale;          // nonzero: the kept reduced costs are not current
    std::int32_t limit;          // 2100000000: recompute reduced costs on demand
    row_estimate estimate;
    double dual_infeas;          // measured dual infeasibility of the last run
    double primal_infeas;        // measured primal infeasibility of the last run
    double* weights;
    double* costs;
};

// Dual steepest-edge norms of the dual simplex.
struct dual_pricing_weights {
    std::int32_t valid;          // 0: initialise again at the next use
    std::int32_t in_use;
    double* norms;
};

struct dual_simplex_state {
    std::int32_t phase;          // 1 or 2
    std::int32_t costs_valid;    // 0: ratio-test costs must be recomputed
    dual_pricing_weights* pricing;
    row_estimate estimate;
    double dual_infeas;
    double primal_infeas;
};

// Row-wise copy of the nonbasic columns.
struct rowwise_matrix {
    std::int32_t valid;
    std::int64_t* start;
    std::int64_t* end;
    std::int32_t* ind;
    double* val;
};

// Sifting state: work vectors and a work problem of its own.
struct sifting_state {
    double* work_a;
    double* work_b;
    zlmlp* work_lp;
};

void pspx_free_state(zlmenv* env, zlmlp* lp);
void dspx_free_state(zlmenv* env, zlmlp* lp);
void sift_free_state(zlmenv* env, zlmlp* lp);
void spx_rowmat_free(zlmenv* env, zlmlp* lp);
void spx_rowmat_invalidate(zlmlp* lp);
// As spx_rowmat_invalidate, and the MIP link marker becomes -1.
void spx_rowmat_invalidate_all(zlmlp* lp);
void dnorms_invalidate(zlmlp* lp);
void dspx_mark_costs_stale(zlmlp* lp);
// Drops the unit columns the simplex appended (ncols_cur = ncols_slk).
void spx_drop_unit_columns(zlmlp* lp);

}  // namespace zelmo
