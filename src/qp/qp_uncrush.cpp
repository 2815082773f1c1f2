// The barrier's solution of a presolved QP carried back to the problem:
// the LP replay of the postsolve records (newest first) gives x, the
// slacks (range columns folded back), π and the reduced costs of the
// linear columns; the reduced costs of the quadratic columns and the
// objective come from x and Q, which the linear replay does not know.
#include "analysis/analysis.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "presolve/postsolve/postsolve_replay.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

int qp_uncrush_solution(zlmenv* env, zlmlp* lp, int type) {
    const lp_data* d = lp->data;
    // Allocated before anything changes, so that a failure leaves the
    // solution as it was.
    env_array<double> dj(env, d->ncols), pi(env, d->nrows);
    if (dj.p == nullptr || pi.p == nullptr) {
        err_print(env, ZLMERR_PRESLV_SOLN_QP);
        return ZLMERR_NO_MEMORY;
    }
    if (int rc = post_uncrush_lp(env, lp, type, nullptr, nullptr); rc != 0) return rc;
    lp_solution* s = lp->solution;
    if (s == nullptr || s->x == nullptr) return 0;
    detclock* counter = clk_current(env);
    s->sol_values[0] = qual_objective_value(lp, s->x, counter);
    const q_matrix* q = lp->q_obj != nullptr ? lp->q_obj->q : nullptr;
    if (q == nullptr || q->nnz == 0 || s->pi == nullptr || s->dj == nullptr) return 0;
    // The record holds pi and d times the objective sense; c + Qx - A'pi
    // is the caller's d of the caller's pi.
    const double sense = d->objsense < 0 ? -1.0 : 1.0;
    for (std::int32_t i = 0; i < d->nrows; ++i) pi.p[i] = sense * s->pi[i];
    if (int rc = qual_qp_redcost_from_pi(env, lp, pi.p, s->x, dj.p); rc != 0) return rc;
    for (std::int32_t t = 0; t < q->nnz_cols; ++t) {
        const std::int32_t j = q->col_list[t];
        if (j < d->ncols) s->dj[j] = sense * dj.p[j];
    }
    clk_charge(counter, 2 * static_cast<std::uint64_t>(q->nnz_cols));
    return 0;
}

}  // namespace zelmo
