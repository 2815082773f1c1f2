// Quadratic programs and quadratically constrained programs: the face of
// the QP area to the rest of the library.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct detclock;

// The quadratic objective matrix, column by column.
struct q_matrix {
    std::int32_t ncols;        // columns covered
    std::int32_t colspace;     // capacity of the per-column arrays
    std::int64_t* beg;
    std::int32_t* cnt;
    std::int32_t* ind;
    double* val;
    std::int64_t nzspace;
    std::int32_t nnz_cols;     // nonempty columns
    std::int64_t nnz;          // entries
    std::int64_t offdiag;      // nonzero off-diagonal entries
    std::int32_t diagonal;     // every nonempty column holds only its diagonal
    std::int32_t* col_list;    // the nonempty columns
    std::int32_t* col_pos;     // position in col_list, -1 for an empty column
    double* diag;              // diagonal value of each column
};

struct q_objective {
    q_matrix* q;
    void* chol;                // Cholesky factor of Q
    void* ldl;                 // LDL factor
    zlmlp* kkt;                // KKT-form sub-problem
};

struct obj_scale_record {
    std::int32_t state;
    double scale;
};

struct qpspx_state {
    std::int32_t phase;
    std::int32_t pad;
    double* work;
};

void qp_free_qobj(zlmenv* env, zlmlp* lp);
void qp_free_obj_scale(zlmenv* env, zlmlp* lp);
void qpspx_free_state(zlmenv* env, zlmlp* lp);
void qp_drop_factors(zlmenv* env, zlmlp* lp);
void qp_drop_kkt(zlmenv* env, zlmlp* lp);
void qp_notify_kkt(zlmenv* env, zlmlp* lp);
void qp_kkt_clear_scale(zlmlp* lp);
// Extends the quadratic objective with empty columns up to new_count; 0 or
// 1001. Nothing without a quadratic objective.
int q_add_cols(zlmlp* lp, std::int32_t new_count, detclock* counter);
// An empty quadratic objective over the problem's columns (nothing when it
// has one); 0 or 1001.
int qp_create_empty(zlmenv* env, zlmlp* lp);
// Replaces the quadratic objective by Q given by columns (begins, counts,
// row indices, values; every entry as given, so a symmetric Q comes with
// both triangles), or by a diagonal; the problem type follows. 0, 1001,
// 1004 for missing arrays, 1003 for a negative count, 1200 for a row index
// outside the columns.
int qp_copy_quad(zlmenv* env, zlmlp* lp, const std::int64_t* beg, const int* cnt, const int* ind,
                 const double* val);
int qp_copy_qpsep(zlmenv* env, zlmlp* lp, const double* diag);
// Sends change code 27 and merges the (i, j, value) entries into the
// quadratic objective (a later entry for the same pair wins; a zero removes
// the entry); 0 or 1001. Changes still in the problem's change cache go in
// first, so the entries may name columns added but not yet flushed.
int q_apply_pending(zlmenv* env, zlmlp* lp, std::int64_t count, const std::int32_t* first,
                    const std::int32_t* second, const double* values);
// The merge alone, over the columns the problem holds now: the change
// cache's own flush applies its entries through it.
int q_merge_entries(zlmenv* env, zlmlp* lp, std::int64_t count, const std::int32_t* first,
                    const std::int32_t* second, const double* values);

// Loads a separable quadratic objective into a presolve copy as its
// diagonal, flagging the columns it touches; nothing for Q rewritten into
// products.
struct presolve_state;
void qp_presolve_load_q(zlmlp* lp, presolve_state* ps, detclock* counter);

// Frees every quadratic constraint and the set.
void qcp_free_of_problem(zlmenv* env, zlmlp* lp);

}  // namespace zelmo
