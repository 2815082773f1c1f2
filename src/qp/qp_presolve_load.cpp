// The quadratic objective loaded into a presolve copy. A separable Q goes
// in as its diagonal; range columns and columns beyond Q get 0.
#include "env/env.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"

namespace zelmo {

void qp_presolve_load_q(zlmlp* lp, presolve_state* ps, detclock* counter) {
    if (ps->q_diag == nullptr || ps->qp_lin_binary) return;
    const q_matrix* q = lp->q_obj != nullptr ? lp->q_obj->q : nullptr;
    const std::int32_t s = ps->orig_cols_total;
    for (std::int32_t j = 0; j < ps->orig_cols; ++j) {
        const double d = q != nullptr && j < s && j < q->ncols ? q->diag[j] : 0.0;
        ps->q_diag[j] = d;
        if (d != 0.0 && ps->col_aux != nullptr) ps->col_aux[j] |= kAuxQuadObj;
    }
    clk_charge(counter, 2 * static_cast<std::uint64_t>(ps->orig_cols));
}

}  // namespace zelmo
