// Services of the QP and quadratic-constraint areas that presolve set-up
// and loading ask for; one declaration here keeps the callers agreeing on
// each signature.
#pragma once

#include <cstdint>

#include "presolve/presolve.hpp"

namespace zelmo {

// The rewriting of Q through its Cholesky or LDL factor: each column's
// factor index (negative for none) and the entries the rewriting adds per
// factor index.
void qp_factor_layout(zlmlp* lp, const std::int32_t** col_factor, const std::int32_t** extra);
void qpbar_ldl_layout(zlmlp* lp, const std::int32_t** col_factor, const std::int32_t** extra);

// Loading the quadratic constraints from the record set-up built (rows and
// columns may be appended) and freeing that record.
int qc_presolve_load(zlmenv* env, presolve_state* ps, void* record);
void qc_presolve_record_free(zlmenv* env, void** record);
// The state's cone record for the record set-up built (its per-column
// arrays over cols columns) and the per-entry cone map. 0 or 1001.
int qc_presolve_info_create(zlmenv* env, const void* record, std::int32_t cols, qc_presolve_info** info,
                            std::int32_t** cone_map);
// The presolve pass on the cones, with the calling pass's column bounds
// (the state's are updated as well): 0, 1117, 1001 or a step's status.
int qcp_presolve_cones(zlmenv* env, zlmlp* lp, presolve_state* ps, double* lower, double* upper);
// What the record decided before the state existed, for the state to take
// over: the QCP dual mode, whether the duals were lost on the way, and
// whether the objective's Q is still part of the record.
void qc_presolve_plan_outcome(const void* record, std::int32_t* qcp_duals, std::int32_t* duals_lost,
                              std::int32_t* q_flag);

// The QP column pass the MIP presolve runs after its bounds moved: columns
// without active rows but with a quadratic diagonal fixed at their own
// minimizer. 0 or an error.
int qp_presolve_columns(zlmenv* env, zlmlp* lp, presolve_state* ps);

}  // namespace zelmo
