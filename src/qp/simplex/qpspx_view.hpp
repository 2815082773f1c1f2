// What every QP simplex routine reads off the KKT problem, gathered once:
// the pairing, the solution record's arrays and the state.
#pragma once

#include <cstdint>

#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "qp/qp.hpp"
#include "qp/simplex/qp_simplex.hpp"

namespace zelmo {

// Identifiers of the parameters the QP simplex reads.
inline constexpr int kQpParamAdvInd = 1001;
inline constexpr int kQpParamRecoveryInterval = 1004;
inline constexpr int kQpParamCrashInd = 1007;
inline constexpr int kQpParamEpMrk = 1013;
inline constexpr int kQpParamEpPer = 1015;
inline constexpr int kQpParamEpRhs = 1016;
inline constexpr int kQpParamSimDisplay = 1019;
inline constexpr int kQpParamPerLim = 1028;
inline constexpr int kQpParamPreInd = 1030;
inline constexpr int kQpParamSingTol = 1038;
inline constexpr int kQpParamRestartFile = 1041;
inline constexpr int kQpParamEstimates = 1054;
inline constexpr int kQpParamLpMethod = 1062;
inline constexpr int kQpParamExtended = 1093;
inline constexpr int kQpParamDualPricing = 1009;
inline constexpr int kQpParamPiMode = 1017;
inline constexpr int kQpParamItLim = 1020;
inline constexpr int kQpParamObjLLim = 1025;
inline constexpr int kQpParamObjULim = 1026;
inline constexpr int kQpParamPerInd = 1027;
inline constexpr int kQpParamPrimalPricing = 1029;
inline constexpr int kQpParamScaInd = 1034;
inline constexpr int kQpParamSingLim = 1037;
inline constexpr int kQpParamTiLim = 1039;
inline constexpr int kQpParamPresolveMsgs = 1043;
inline constexpr int kQpParamNumEmphasis = 1083;
inline constexpr int kQpParamHeadSort = 1120;
inline constexpr int kQpParamDetTiLim = 1127;
inline constexpr int kQpParamLuKernel = 1137;

// Largest shift count: every start and removal of a perturbation sets it.
inline constexpr std::int64_t kQpShiftLimit = 9223372036800000000LL;

struct qp_view {
    zlmlp* lp;
    qpspx_state* s;
    lp_solution* sol;
    std::int32_t npairs;
    std::int32_t dcf;          // dual_col_first
    std::int32_t qrf;          // qr_row_first
    std::int32_t rows;
    std::int32_t cols;
    std::int32_t* status;
    std::int32_t* head;
    double* xbasic;
    double* lb_basic;
    double* ub_basic;
    std::int32_t* flags;       // the work record's column marks (may be NULL)

    explicit qp_view(const zlmlp* p) : lp(const_cast<zlmlp*>(p)) {
        s = lp->qpspx;
        sol = lp->solution;
        const qp_kkt_info* k = lp->kkt_info;
        npairs = k->npairs;
        dcf = k->dual_col_first;
        qrf = k->qr_row_first;
        rows = lp->data->nrows;
        cols = lp->data->ncols;
        status = sol != nullptr ? sol->vstat : nullptr;
        head = sol != nullptr ? sol->head : nullptr;
        xbasic = sol != nullptr ? sol->xbasic : nullptr;
        lb_basic = sol != nullptr ? sol->row_work_b : nullptr;
        ub_basic = sol != nullptr ? sol->row_work_c : nullptr;
        flags = lp->spx_work != nullptr ? lp->spx_work->col_work : nullptr;
    }
    std::int32_t flag(std::int32_t j) const { return flags != nullptr ? flags[j] : 0; }
    bool is_pair(std::int32_t j) const { return j < npairs; }
    bool is_partner(std::int32_t j) const { return j >= dcf; }
    std::int32_t partner(std::int32_t k) const { return dcf + k; }
    // The pair's cost: the right-hand side of its dual row.
    double cost(std::int32_t k) const { return s->saved_rhs[qrf + k]; }
    double ref_cost(std::int32_t k) const { return lp->data->rhs[qrf + k]; }
    std::int64_t iterations() const { return sol != nullptr ? sol->counters[kCntSimplex] : 0; }
    bool dual_method() const { return sol != nullptr && sol->method == kAlgDual; }
};

// The objective in the solution record.
inline void qp_store_objective(zlmlp* lp, double z) {
    if (lp->solution != nullptr) lp->solution->sol_values[0] = z;
}

}  // namespace zelmo
