// Convexity of quadratic constraints at presolve set-up: the factor of one
// constraint's Q with its cone links, the plan of copies the cone
// reformulation works from, the test that classifies every entry and
// counts what the reformulation adds, and the repair on binary columns.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct qconstr;
struct presolve_state;

// Kinds of a plan entry.
inline constexpr std::int32_t kQcpKindFactored = 0;
inline constexpr std::int32_t kQcpKindDiagonal = 1;
inline constexpr std::int32_t kQcpKindCone = 2;
inline constexpr std::int32_t kQcpKindLinear = -1;
inline constexpr std::int32_t kQcpKindEmpty = -2;

struct qcp_cone_plan {
    std::int32_t entry_count;          // the constraints, plus the objective's Q when it has terms
    std::int32_t inert_count;          // entries of kind -1 or -2
    std::int64_t member_total;         // sum of entry_members
    std::int32_t objective_entry;      // always the last entry; -1 for none
    std::int32_t new_columns;
    std::int32_t new_rows;
    std::int64_t new_nonzeros;
    double objective_constant;         // from substituted fixed columns, problem's sense
    double* objective_adjust;          // per column: linear objective terms to add
    std::int64_t* column_new_nonzeros; // per column: entries the reformulation puts there
    std::int64_t* entry_members;       // per entry
    std::int32_t* entry_kind;          // per entry
    qconstr** entries;                 // the "<=" copies, owned
    // What set-up hands on to the presolve state once it exists: the QCP
    // dual mode read at build time (0 for a MIP or after a substitution),
    // whether a substitution or the binary repair lost the duals, and
    // whether the objective's Q is still an entry after the test.
    std::int32_t qcp_duals;
    std::int32_t duals_lost;
    std::int32_t objective_flag;
    std::int32_t columns;              // problem columns the per-column arrays cover
    std::int32_t entry_slots;          // length of entries (an emptied slot is NULL)
};

// The derived fields the factorization reads: the both-triangle copy
// (when Q has an off-diagonal entry), vars with their run starts
// var_first and local_map, and var_link with the cone entries moved.
// col_count as below; 0 or 1001 (what was made stays for the caller's
// release).
int qcp_prepare_qconstr(zlmenv* env, qconstr* qc, std::int32_t* local_map, std::int64_t* col_count);
// Factors Q of one constraint (L D L' over its variables) after moving a
// cone head's square and a rotated pair's product to positive diagonal
// entries (var_link records them). Nothing happens when the factor exists.
// local_map (n) receives each variable's local index; col_count (n) must
// be 0 and is 0 again on return. 0, 1001 or the Cholesky steps' status.
int qcp_factor_qconstr(zlmenv* env, qconstr* qc, std::int32_t n, std::int32_t* local_map,
                       std::int64_t* col_count, double scale);
// Factors and answers whether Q is positive semidefinite within -1e-10 on
// its pivots, allowing one cone structure when allow_cone is set. idx_buf
// and val_buf hold one factor column.
int qcp_qconstr_is_psd(zlmenv* env, qconstr* qc, std::int32_t n, std::int32_t* local_map,
                       std::int64_t* col_count, int allow_cone, std::int32_t* idx_buf, double* val_buf,
                       int* out_psd);

// Copies of the constraints in "<=" form, then 0.5·sense·Q of the objective
// when has_qobj; fixed columns substituted when substitute is set (lower
// and upper given together, else the problem's bounds). ps may be NULL:
// the dual mode is then read from the parameters into the plan.
int qcp_build_cone_plan(zlmenv* env, zlmlp* lp, int has_qobj, std::int32_t n_qconstrs, std::int32_t n_cols,
                        qcp_cone_plan** out_plan, int substitute, const double* lower, const double* upper,
                        presolve_state* ps);
void qcp_free_cone_plan(zlmenv* env, qcp_cone_plan** plan);

// Classifies every entry and fills the counts; a non-convex entry is
// reported once with its name (-5002). objective_flag is always written.
int qcp_check_convexity(zlmenv* env, zlmlp* lp, const double* lower, const double* upper, int make_psd,
                        qcp_cone_plan* plan, presolve_state* ps, int* objective_flag);

// Rewrites entry j of the plan on binary columns so that it turns convex
// without changing its value at any binary point; *changed set to 1 when
// the entry was replaced (left alone otherwise).
int qcp_make_psd_binary(zlmenv* env, zlmlp* lp, const double* lower, const double* upper, qcp_cone_plan* plan,
                        std::int32_t j, int is_objective, int is_diagonal, std::int32_t* idx_buf, double* val_buf,
                        std::int32_t* position_map, double* bound_a, double* bound_b, int* changed,
                        std::int32_t* local_map, std::int64_t* col_count);

}  // namespace zelmo
