// One flat record of everything bound propagation, probing, node presolve
// and the heuristics read about a problem and its solve state. The view owns
// nothing: each pointer refers to data of the problem, the state or the
// caller and is valid only while they are.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mip_solve_state;
struct qconstr_set;
struct incumbent_store;
struct clique_table;
struct implication_table;

// The part of a search worker's record the view reads: the long-row bound
// set it keeps for propagation (NULL when it has none).
struct view_worker {
    void* long_row_bound_set;
};

struct problem_view {
    std::int32_t rows;
    std::int32_t columns;
    // The problem's column-wise matrix: begins and counts per column (the
    // matrix keeps counts, so a column ends at begin + count).
    const std::int64_t* col_begin;
    const std::int32_t* col_count;
    const std::int32_t* row_index;
    const double* col_value;
    // The root row store.
    void* row_begin;
    void* row_end;
    void* row_col;
    void* row_value;
    // The long-row matrix.
    const std::int64_t* long_begin;
    void* long_index;
    void* long_value;
    std::int32_t long_empty;
    void* long_bound_set;
    void* long_bound_rows;
    void* long_entries;
    void* binary_rows;
    const std::int32_t* row_classes;
    const std::int32_t* row_class_counts;
    std::int32_t sos_count;
    const std::int64_t* sos_begin;
    const std::int32_t* sos_index;
    const char* sos_type;
    void* row_store_a;
    void* row_store_b;
    std::int32_t ind_count;
    // The indicator table's target, indicator column, sense, right-hand
    // side, state, indicator begins and list, target begins and list, scale.
    void* ind_arrays[10];
    const char* sense;
    const double* rhs;
    const qconstr_set* qconstrs;
    void* qc_pass;
    const double* obj;
    double obj_sense;
    double propagation_cutoff;
    std::int32_t propagation;
    void* row_store_c;
    void* row_store_d;
    std::int64_t long_row_figure;
    double lower_limit;
    double upper_limit;
    std::int32_t spare;
    const std::int64_t* q_begin;
    const std::int32_t* q_count;
    const std::int32_t* q_index;
    const double* q_value;
    const double* q_diag;
    std::int32_t q_cols;
    std::int32_t q_diagonal;
    const std::int32_t* q_col_list;
    const char* ctype;
    const char* type_copy;
    const char* ext_types;
    const double* lattice;
    void* long_row_work;
    void* row_work;
    const double* lb;
    const double* ub;
    // Filled by the callers that use them; the view leaves them alone.
    void* caller_a[4];
    void* caller_value;
    void* caller_b[4];
    incumbent_store* incumbents;
    clique_table* root_cliques;
    implication_table* implications;
    std::int64_t work[6];
};

// Fills the view; no allocation, no failure.
void bc_state_problem_view(problem_view* view, const zlmlp* lp, const mip_solve_state* state,
                           const view_worker* worker, const double* lb, const double* ub, const char* sense,
                           void* caller_value);

}  // namespace zelmo
