// The QP simplex result handed to the QP: its basis (with the repair of a
// pair left open) and its solution in the QP's own terms, the way the LP
// optimizers leave theirs for the solution queries.
#include <algorithm>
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

// A member this close to a bound, relative to its size, is on it for the
// answer's sign check: the basis puts nonbasic members exactly on their
// bounds, but a row's slack recomputed from x carries the rounding of the
// row's terms (1e-9 on rows of STADAT3 whose right-hand side is 0).
constexpr double kOnBound = 1e-7;

// The value of every KKT variable at the basis, unscaled.
void kkt_values(const zlmlp* kkt, double* out) {
    const qp_view v(kkt);
    const lp_data* d = kkt->data;
    for (std::int32_t j = 0; j < v.cols; ++j) {
        const std::int32_t st = v.status[j];
        out[j] = st == kAtLower ? d->lb[j] : st == kAtUpper ? d->ub[j] : 0.0;
    }
    for (std::int32_t p = 0; p < v.rows; ++p) out[v.head[p]] = v.xbasic[p];
    // A listed superbasic holds the value the basic values were computed
    // with (the right-hand side of the basic solve reads the list): the
    // answer reads it too, or its point is not the one the basis solved.
    if (lp_solution_has_primal_superbasics(kkt)) {
        const candidate_list& list = kkt->solution->psuper;
        for (std::int32_t e = 0; e < list.count; ++e) {
            const std::int32_t j = list.index[e];
            if (j >= 0 && j < v.cols && v.status[j] == kFreeSuper) out[j] = list.value[e];
        }
    }
    if (lp_is_scaled(kkt) && d->colscale != nullptr)
        for (std::int32_t j = 0; j < v.cols; ++j) out[j] /= d->colscale[j];
}

// How far the reduced cost z of a member at v within [lo, up] is from the
// sign its place allows: none inside its bounds, z >= 0 on its lower,
// z <= 0 on its upper, anything on both. A member within kOnBound of a
// bound, relative to size (the bound's, or the terms' of a row), sits on
// it.
double sign_miss(double z, double v, double lo, double up, double size) {
    const double near = kOnBound * (1.0 + size);
    const bool at_lo = lo > -kInfBound && v - lo <= near;
    const bool at_up = up < kInfBound && up - v <= near;
    if (at_lo && at_up) return 0.0;
    if (at_lo) return std::max(0.0, -z);
    if (at_up) return std::max(0.0, z);
    return std::fabs(z);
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

int qp_solution_to_qp(zlmenv* env, zlmlp* qp, double* dual_miss) {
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
    env_array<double> terms(env, m);
    for (std::int32_t i = 0; i < m; ++i) slack[i] = d->rhs[i];
    if (terms.p != nullptr)
        for (std::int32_t i = 0; i < m; ++i) terms[i] = std::fabs(d->rhs[i]);
    for (std::int32_t j = 0; j < n; ++j) {
        if (x[j] == 0.0) continue;
        for (std::int64_t k = d->matbeg[j]; k < d->colend[j]; ++k) {
            slack[d->matind[k]] -= d->matval[k] * x[j];
            if (terms.p != nullptr) terms[d->matind[k]] += std::fabs(d->matval[k] * x[j]);
        }
    }
    for (std::int32_t p = n; p < d->ncols_rng; ++p) s->x[p] = -slack[d->matind[d->matbeg[p]]];
    for (std::int32_t i = 0; i < m; ++i)
        if ((d->sense[i] == 'R' && d->ncols_rng <= n) || d->sense[i] == 'G') slack[i] = -slack[i];
    // Duals and reduced costs d = c + Qx - A'pi, held times the sense.
    const double h = d->objsense;
    const q_matrix* q = qp->q_obj->q;
    for (std::int32_t i = 0; i < m; ++i) s->pi[i] = pi[i];
    std::uint64_t work = 0;
    // The answer held to the model as a reader holds it: each reduced cost
    // of the minimising form, recomputed from x and the row duals, must
    // have the sign the column's place allows (0 inside its bounds, at
    // least 0 on its lower, at most 0 on its upper) and each row dual the
    // sign its row's slack allows, against the size of the terms that
    // make it. The worst miss goes to the caller, which keeps no optimal
    // claim that fails it.
    double miss = 0.0;
    for (std::int32_t j = 0; j < n; ++j) {
        double dj = d->obj[j], size = std::fabs(d->obj[j]);
        for (std::int64_t k = d->matbeg[j]; k < d->colend[j]; ++k) {
            const double t = d->matval[k] * h * pi[d->matind[k]];
            dj -= t;
            size += std::fabs(t);
        }
        if (q != nullptr && j < q->ncols)
            for (std::int64_t e = q->beg[j]; e < q->beg[j] + q->cnt[j]; ++e) {
                const double t = q->val[e] * x[q->ind[e]];
                dj += t;
                size += std::fabs(t);
            }
        work += static_cast<std::uint64_t>(d->colend[j] - d->matbeg[j]) + (q != nullptr && j < q->ncols ? q->cnt[j] : 0);
        s->dj[j] = (ks->vstat[j] == kAtUpper ? -h : h) * dj;
        const double near = std::fabs(x[j] - d->lb[j]) < std::fabs(d->ub[j] - x[j]) ? d->lb[j] : d->ub[j];
        const double bound_size = std::fabs(near);
        miss = std::max(miss, sign_miss(h * dj, x[j], d->lb[j], d->ub[j], bound_size) / (1.0 + size));
    }
    // The slack t of the KKT rows (a x + t = b on 'L', a x - t = b on 'G',
    // t >= 0, as slack holds it by now) pairs with w = -pi on 'L' and
    // w = pi on 'G', w >= 0; the row duals' own size is their scale.
    double pi_size = 1.0;
    for (std::int32_t i = 0; i < m; ++i) pi_size = std::max(pi_size, std::fabs(pi[i]));
    for (std::int32_t i = 0; i < m && terms.p != nullptr; ++i) {
        const char sense = d->sense[i];
        if (sense != 'L' && sense != 'G') continue;
        const double w = sense == 'L' ? -pi[i] : pi[i];
        miss = std::max(miss, sign_miss(w, slack[i], 0.0, kInfBound, terms[i]) / pi_size);
    }
    if (dual_miss != nullptr) *dual_miss = miss;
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
