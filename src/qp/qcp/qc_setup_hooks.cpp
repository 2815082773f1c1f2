// What presolve set-up asks of the quadratic constraints (declared in
// presolve/setup_hooks.hpp): the cone plan built and tested, its room, its
// outcome for the presolve state, and its release.
#include "presolve/setup_hooks.hpp"
#include "qp/qcp/cone_plan.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

int qc_presolve_build(zlmenv* env, zlmlp* lp, int has_q_cols, std::int32_t n_qconstr, std::int32_t cols,
                      void** record, int primal, double* lb, double* ub, presolve_state* ps) {
    qcp_cone_plan* plan = nullptr;
    const int rc = qcp_build_cone_plan(env, lp, has_q_cols, n_qconstr, cols, &plan, primal, lb, ub, ps);
    if (rc == 0) *record = plan;
    return rc;
}

int qc_presolve_setup(zlmenv* env, zlmlp* lp, double* lb, double* ub, int make_psd, void* record,
                      presolve_state* ps, int* q_flag) {
    return qcp_check_convexity(env, lp, lb, ub, make_psd, static_cast<qcp_cone_plan*>(record), ps, q_flag);
}

void qc_presolve_room(const void* record, std::int32_t* rows, std::int32_t* cols, std::int64_t* nnz) {
    const auto* plan = static_cast<const qcp_cone_plan*>(record);
    *rows = plan->new_rows;
    *cols = plan->new_columns;
    *nnz = plan->new_nonzeros;
}

// Range columns lie past the plan's columns and get no room.
std::int32_t qc_presolve_record_room(const void* record, std::int32_t j) {
    const auto* plan = static_cast<const qcp_cone_plan*>(record);
    if (j < 0 || j >= plan->columns) return 0;
    return static_cast<std::int32_t>(plan->column_new_nonzeros[j]);
}

void qc_presolve_plan_outcome(const void* record, std::int32_t* qcp_duals, std::int32_t* duals_lost,
                              std::int32_t* q_flag) {
    const auto* plan = static_cast<const qcp_cone_plan*>(record);
    *qcp_duals = plan->qcp_duals;
    *duals_lost = plan->duals_lost;
    *q_flag = plan->objective_flag;
}

void qc_presolve_record_free(zlmenv* env, void** record) {
    auto* plan = static_cast<qcp_cone_plan*>(*record);
    qcp_free_cone_plan(env, &plan);
    *record = nullptr;
}

}  // namespace zelmo
