// The QP simplex result handed to the QP: its basis (with the repair of a
// pair left open) and its solution in the QP's own terms, the way the LP
// optimizers leave theirs for the solution queries.
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "lu/lu.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "qp/qp.hpp"
#include "qp/simplex/qp_simplex.hpp"
#include "qp/simplex/qpspx_view.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// The value of every KKT variable at the basis, unscaled.
void kkt_values(const zlmlp* kkt, double* out) {
    const qp_view v(kkt);
    const lp_data* d = kkt->data;
    for (std::int32_t j = 0; j < v.cols; ++j) {
        const std::int32_t st = v.status[j];
        out[j] = st == kAtLower ? d->lb[j] : st == kAtUpper ? d->ub[j] : 0.0;
    }
    for (std::int32_t p = 0; p < v.rows; ++p) out[v.head[p]] = v.xbasic[p];
    if (lp_is_scaled(kkt) && d->colscale != nullptr)
        for (std::int32_t j = 0; j < v.cols; ++j) out[j] /= d->colscale[j];
}

}  // namespace

int qp_basis_to_qp(zlmenv* env, zlmlp* qp, int mode) {
    zlmlp* kkt = qp->q_obj != nullptr ? qp->q_obj->kkt : nullptr;
    if (kkt == nullptr || kkt->solution == nullptr || kkt->solution->vstat == nullptr) return 0;
    qp_view v(kkt);
    const std::int32_t n = v.lp->kkt_info->qp_ncols, m = v.qrf;
    if (mode != 2) {
        env_array<std::int32_t> stat(env, static_cast<std::int64_t>(n) + m + 1);
        if (stat.p == nullptr) {
            lp_drop_basis(env, qp);
            return ZLMERR_NO_MEMORY;
        }
        for (std::int32_t j = 0; j < n + m; ++j) stat.p[j] = v.status[j];
        for (std::int32_t i = 0; i < m; ++i)
            if (qp->data->sense[i] == 'E' && stat.p[n + i] == kAtUpper) stat.p[n + i] = kAtLower;
        clk_charge_env(env, 2 * static_cast<std::uint64_t>(n + m));
        if (lp_copy_basis_values(env, qp, stat.p, stat.p + n, nullptr, nullptr, nullptr, nullptr, 2) != 0) {
            lp_drop_basis(env, qp);
            return ZLMERR_NO_MEMORY;
        }
        if (mode == 0) return 0;
    }
    qp_repair_open_pair(env, kkt);
    return 0;
}

void qp_repair_open_pair(zlmenv* env, zlmlp* kkt) {
    qp_view v(kkt);
    qpspx_state* s = v.s;
    if (s == nullptr || s->open_pair < 0) return;
    const std::int32_t j = v.partner(s->open_pair);
    std::int32_t g = -1;
    for (std::int32_t i = v.npairs - 1; i >= 0 && g < 0; --i)
        if (v.status[i] != kBasic && v.status[v.partner(i)] != kBasic) g = v.partner(i);
    clk_charge_env(env, static_cast<std::uint64_t>(v.npairs));
    if (g < 0 || s->basis_pos[j] < 0) return;
    const std::int32_t pos = s->basis_pos[j];
    v.status[j] = kFreeSuper;
    v.status[g] = kBasic;
    v.head[pos] = g;
    s->basis_pos[g] = pos;
    s->basis_pos[j] = -1;
    s->open_pair = -1;
    lu_invalidate(env, kkt);
}

int qp_solution_to_qp(zlmenv* env, zlmlp* qp) {
    zlmlp* kkt = qp->q_obj->kkt;
    const lp_solution* ks = kkt->solution;
    const std::int32_t kcols = kkt->data->ncols;
    env_array<double> val(env, kcols + 1);
    if (val.p == nullptr) return ZLMERR_NO_MEMORY;
    kkt_values(kkt, val.p);
    if (lp_is_scaled(qp)) lp_unscale(env, qp);
    if (int rc = lp_solution_prepare(env, qp, ks->method); rc != 0) return rc;
    lp_solution* s = qp->solution;
    const lp_data* d = qp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    const std::int32_t nx = d->ncols_rng > n ? d->ncols_rng : n;
    double* store = mem_env_alloc_array<double>(env, static_cast<std::int64_t>(nx) + m + 1);
    if (store == nullptr) return ZLMERR_NO_MEMORY;
    s->values = store;
    s->x = store;
    s->slack = store + nx;
    const double* x = val.p;
    const double* pi = val.p + n + m;  // the row duals times the objective sense
    std::memcpy(s->x, x, sizeof(double) * static_cast<std::size_t>(n));
    // Slacks, range columns and signs as the LP optimizers keep them.
    double* slack = s->slack;
    for (std::int32_t i = 0; i < m; ++i) slack[i] = d->rhs[i];
    for (std::int32_t j = 0; j < n; ++j) {
        if (x[j] == 0.0) continue;
        for (std::int64_t k = d->matbeg[j]; k < d->colend[j]; ++k) slack[d->matind[k]] -= d->matval[k] * x[j];
    }
    for (std::int32_t p = n; p < d->ncols_rng; ++p) s->x[p] = -slack[d->matind[d->matbeg[p]]];
    for (std::int32_t i = 0; i < m; ++i)
        if ((d->sense[i] == 'R' && d->ncols_rng <= n) || d->sense[i] == 'G') slack[i] = -slack[i];
    // Duals and reduced costs d = c + Qx - A'pi, held times the sense.
    const double h = d->objsense;
    const q_matrix* q = qp->q_obj->q;
    for (std::int32_t i = 0; i < m; ++i) s->pi[i] = pi[i];
    std::uint64_t work = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        double dj = d->obj[j];
        for (std::int64_t k = d->matbeg[j]; k < d->colend[j]; ++k) dj -= d->matval[k] * h * pi[d->matind[k]];
        if (q != nullptr && j < q->ncols)
            for (std::int64_t e = q->beg[j]; e < q->beg[j] + q->cnt[j]; ++e) dj += q->val[e] * x[q->ind[e]];
        work += static_cast<std::uint64_t>(d->colend[j] - d->matbeg[j]) + (q != nullptr && j < q->ncols ? q->cnt[j] : 0);
        s->dj[j] = (ks->vstat[j] == kAtUpper ? -h : h) * dj;
    }
    double z = d->objoffset + qp_quadratic_term(qp, x, clk_current(env));
    for (std::int32_t j = 0; j < n; ++j) z += d->obj[j] * x[j];
    clk_charge_env(env, 4 * work + 4 * static_cast<std::uint64_t>(n) + 3 * static_cast<std::uint64_t>(m));
    for (std::int32_t j = 0; j < n + m; ++j) s->vstat[j] = ks->vstat[j];
    for (std::int32_t i = 0; i < m; ++i) s->head[i] = -1;
    s->exists = ks->exists;
    s->current = 1;
    s->method = ks->method;
    s->counters[kCntSimplex] = ks->counters[kCntSimplex];
    s->counters[kCntPhase1] = ks->counters[kCntPhase1];
    s->counters[kCntOther] = ks->counters[kCntOther];
    for (int c : {kCntCrossPPush, kCntCrossPExch, kCntCrossDPush, kCntCrossDExch}) s->counters[c] = ks->counters[c];
    s->sol_values[0] = z;
    s->sol_value_count = 1;
    s->pfeas = ks->pfeas;
    s->dfeas = ks->dfeas;
    return 0;
}

}  // namespace zelmo
