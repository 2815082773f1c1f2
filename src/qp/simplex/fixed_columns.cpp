// Fixed columns of the KKT problem taken out of play for a QP simplex pass:
// their bounds become [0, 0], their values move into the right-hand sides
// of the primal rows and of the dual rows of the columns they meet in Q,
// and their own objective (the linear part and their block of Q) into the
// work record's objective correction. The pass then never prices, ratios or
// pivots on a value it cannot change, and the objective the identity of the
// KKT basis gives is that of the QP on the remaining columns. Putting them
// back restores the data bit for bit and gives basic fixed columns their
// value.
#include <cstring>

#include "problem/problem.hpp"
#include "qp/simplex/qp_simplex.hpp"
#include "qp/simplex/qpspx_view.hpp"
#include "runtime/detclock.hpp"
#include "simplex/simplex.hpp"

namespace zelmo {

int qp_take_out_fixed_columns(zlmenv* env, zlmlp* kkt) {
    spx_work* w = kkt->spx_work;
    if (w == nullptr || w->fix_out != 0) return 0;
    lp_data* d = kkt->data;
    const qp_kkt_info* info = kkt->kkt_info;
    const std::int32_t npairs = info->npairs, qrf = info->qr_row_first;
    // Only the pairs' own side is ever fixed: row duals, reduced costs and
    // row-dual slacks are free. A mark past the pairs is left in play.
    std::int32_t marked = 0;
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        if (w->col_work[j] != kColFixedOut) continue;
        if (j >= npairs) w->col_work[j] = 0;
        else ++marked;
    }
    w->count_d = marked;
    w->obj_correction = 0.0;
    if (marked == 0) return 0;
    if (int rc = spx_remove_fixed_columns(env, kkt, d->lb, d->ub, d->rhs, 0.0); rc != 0) return rc;
    w->fix_out = w->count_d > 0 ? 1 : 0;
    if (w->fix_out == 0) return 0;
    // The constant the fixed values leave: c_j v_j + 1/2 Q_jj v_j^2 over
    // them and Q_ij v_i v_j over their pairs i > j. The dual row of pair j
    // holds -s Q's column j and s c_j on its right-hand side (s the sense),
    // so the sum below is s times that constant.
    double constant = 0.0;
    std::uint64_t ticks = 0;
    for (std::int32_t k = 0; k < w->count_d; ++k) {
        const std::int32_t j = w->fix_cols[k];
        const double v = w->fix_lb[k];
        if (v == 0.0) continue;
        for (std::int64_t p = d->matbeg[j]; p < d->colend[j]; ++p) {
            const std::int32_t r = d->matind[p] - qrf;
            if (r == j) {
                constant -= 0.5 * v * v * d->matval[p];
            } else if (r > j && r < npairs && w->col_work[r] == kColFixedOut) {
                double lo = 0.0, up = 0.0;
                spx_true_fixed_bounds(kkt, r, &lo, &up);
                constant -= lo * v * d->matval[p];
            }
        }
        ticks += 2 * static_cast<std::uint64_t>(d->colend[j] - d->matbeg[j]);
        if (j < d->nrows - qrf) constant += v * w->fix_rhs[qrf + j];
    }
    w->obj_correction += d->objsense * constant;
    // The constant is part of the unperturbed objective: taking a
    // perturbation or a shift back resets the correction to that value, and
    // without the constant the objective-limit test would compare a value
    // short of it (a node QP once stopped on the limit with its optimum on
    // the good side, and the search pruned the node that held the optimum).
    if (kkt->qpspx != nullptr) kkt->qpspx->perturb.obj_offset = w->obj_correction;
    if (kkt->qpspx != nullptr) qp_state_copy_working_data(kkt, clk_current(env));
    clk_charge_env(env, ticks + 4 * static_cast<std::uint64_t>(w->count_d));
    return 0;
}

double qp_fixed_value(const zlmlp* kkt, std::int32_t j) {
    const spx_work* w = kkt->spx_work;
    if (w == nullptr || w->fix_out == 0 || w->col_work[j] != kColFixedOut) return 0.0;
    double lo = 0.0, up = 0.0;
    spx_true_fixed_bounds(kkt, j, &lo, &up);
    return lo;
}

void qp_put_back_fixed_columns(zlmlp* kkt, detclock* clock) {
    spx_work* w = kkt->spx_work;
    if (w == nullptr || w->fix_out == 0) return;
    lp_data* d = kkt->data;
    lp_solution* sol = kkt->solution;
    qpspx_state* s = kkt->qpspx;
    const std::int32_t nfix = w->count_d;
    const std::int32_t npairs = kkt->kkt_info->npairs;
    // Basic fixed columns carry their offset from the value; the bounds the
    // phase gave their positions move with them.
    if (sol != nullptr && sol->head != nullptr && sol->xbasic != nullptr) {
        for (std::int32_t r = 0; r < d->nrows; ++r) {
            const std::int32_t j = sol->head[r];
            if (j < 0 || j >= npairs || w->col_work[j] != kColFixedOut) continue;
            const double v = qp_fixed_value(kkt, j);
            sol->xbasic[r] += v;
            if (sol->row_work_b != nullptr && sol->row_work_b[r] > -kInfBound) sol->row_work_b[r] += v;
            if (sol->row_work_c != nullptr && sol->row_work_c[r] < kInfBound) sol->row_work_c[r] += v;
        }
        clk_charge(clock, 3 * static_cast<std::uint64_t>(d->nrows));
    }
    // The working copies keep whatever shift a limit left on them: only
    // the part the fixed values made is taken back.
    if (s != nullptr) {
        for (std::int32_t i = 0; i < d->nrows; ++i) s->saved_rhs[i] += w->fix_rhs[i] - d->rhs[i];
        for (std::int32_t k = 0; k < nfix; ++k) {
            const std::int32_t j = w->fix_cols[k];
            s->saved_lb[j] = w->fix_lb[k];
            s->saved_ub[j] = w->fix_ub[k];
        }
    }
    for (std::int32_t k = 0; k < nfix; ++k) {
        const std::int32_t j = w->fix_cols[k];
        d->lb[j] = w->fix_lb[k];
        d->ub[j] = w->fix_ub[k];
    }
    std::memcpy(d->rhs, w->fix_rhs, sizeof(double) * static_cast<std::size_t>(d->nrows));
    clk_charge(clock, 5 * static_cast<std::uint64_t>(nfix) + 3 * static_cast<std::uint64_t>(d->nrows));
    w->obj_correction = 0.0;
    if (s != nullptr) s->perturb.obj_offset = 0.0;
    w->fix_out = 0;
}

}  // namespace zelmo
