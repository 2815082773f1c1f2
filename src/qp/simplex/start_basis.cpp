// The starting basis of the QP simplex. Every basis built here is
// complementary: of each pair exactly one member is basic, and the row
// duals are always basic, which makes n + 2m basics for the n + 2m rows.
// It keeps a KKT basis under advanced start, derives one from the QP's own
// basis (which an auxiliary LP "qstart" may compute first), or builds a
// slack basis by the method's rule.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/params.hpp"
#include "lpopt/lp_drivers.hpp"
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

constexpr std::int32_t kChgFlagsOnly = 54;
constexpr double kBoundSlack = 1e-10;

// The four settings the auxiliary solve changes, put back however it ends.
class aux_settings {
public:
    explicit aux_settings(zlmenv* env)
        : env_(env),
          crash_(param_int(env, kQpParamCrashInd)),
          presolve_(param_int(env, kQpParamPreInd)),
          restart_(param_int(env, kQpParamRestartFile)),
          recovery_(param_long(env, kQpParamRecoveryInterval)) {
        param_set_int(env, kQpParamCrashInd, 1);
        param_set_int(env, kQpParamPreInd, 0);
        param_set_int(env, kQpParamRestartFile, 0);
        param_set_long(env, kQpParamRecoveryInterval, 0);
    }
    ~aux_settings() {
        param_set_int(env_, kQpParamCrashInd, crash_);
        param_set_int(env_, kQpParamPreInd, presolve_);
        param_set_int(env_, kQpParamRestartFile, restart_);
        param_set_long(env_, kQpParamRecoveryInterval, recovery_);
    }
    aux_settings(const aux_settings&) = delete;
    aux_settings& operator=(const aux_settings&) = delete;

private:
    zlmenv* env_;
    int crash_, presolve_, restart_;
    std::int64_t recovery_;
};

// Solves the QP's linear part (zero objective for a feasibility start) and
// stores its basis as the QP's; true when the QP got a basis this way.
bool solve_auxiliary(zlmenv* env, zlmlp* qp, int by_network) {
    if (lp_is_scaled(qp)) lp_unscale(env, qp);
    lp_data* d = qp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    const bool zero_objective = param_int(env, kQpParamCrashInd) == 1 && by_network == 0;
    env_array<int> cstat(env, n), rstat(env, m);
    if (cstat.p == nullptr || rstat.p == nullptr) return false;
    const double* obj = d->obj;
    env_array<double> zobj(env, zero_objective ? n : 0);
    if (zero_objective) {
        if (zobj.p == nullptr) return false;
        std::fill(zobj.p, zobj.p + n, 0.0);
        obj = zobj.p;
    }
    int st = 0;
    zlmlp* aux = lp_create(env, &st, "qstart");
    if (aux == nullptr || st != 0) {
        if (aux != nullptr) lp_free(env, &aux);
        return false;
    }
    bool ok = lp_copy_lp(env, aux, n, m, d->objsense, obj, d->rhs, d->sense, d->matbeg, d->matcnt, d->matind,
                         d->matval, d->lb, d->ub, d->rngval, nullptr, nullptr) == 0;
    if (ok) {
        aux_settings settings(env);
        const bool display = param_int(env, kQpParamSimDisplay) != 0;
        int rc;
        if (by_network != 0) {
            if (display) {
                clk_suspend_guard quiet(env);
                chan_print(env, env->channel[kChanResults], "\nUsing network simplex to compute a starting basis.\n");
            }
            rc = lpopt_solve_network(env, aux, nullptr, 'p');
        } else {
            if (display) {
                clk_suspend_guard quiet(env);
                chan_print(env, env->channel[kChanResults], "\nUsing LP solver to compute a starting basis.\n");
            }
            rc = param_int(env, kQpParamLpMethod) >= 2 ? lpopt_solve_lp(env, aux, nullptr)
                                                       : lpopt_solve_primal(env, aux, nullptr);
        }
        ok = rc == 0 && lp_has_basis(aux) && lp_get_base(env, aux, cstat.p, rstat.p) == 0 &&
             lp_copy_base(env, qp, cstat.p, rstat.p) == 0;
    }
    lp_free(env, &aux);
    return ok;
}

// The KKT statuses from the QP's basis: x and the row slacks take the QP's
// statuses, their partners the complement; nonbasic statuses that the
// bounds cannot hold are mended.
void from_qp_basis(const zlmlp* qp, const qp_view& v, std::int32_t* status) {
    const lp_basis* b = qp->basis;
    const std::int32_t n = qp->data->ncols, m = qp->data->nrows;
    for (std::int32_t j = 0; j < n; ++j) status[j] = b->cstat[j];
    for (std::int32_t i = 0; i < m; ++i) status[n + i] = b->rstat[i];
    const double* lb = v.lp->data->lb;
    const double* ub = v.lp->data->ub;
    for (std::int32_t k = 0; k < v.npairs; ++k) {
        std::int32_t& st = status[k];
        if (st < kAtLower || st > kFreeSuper) st = kAtLower;
        status[v.partner(k)] = st == kBasic ? kFreeSuper : kBasic;
        if (st == kBasic) continue;
        const bool lo_inf = lb[k] <= -kInfBound, up_inf = ub[k] >= kInfBound;
        if (lo_inf && up_inf) st = kFreeSuper;
        else if (lo_inf && st == kAtLower) st = kAtUpper;
        else if (st == kAtUpper && up_inf) st = kAtLower;
        else if (st == kFreeSuper) st = !lo_inf ? kAtLower : kAtUpper;
    }
    for (std::int32_t c = v.npairs; c < v.dcf; ++c) status[c] = kBasic;
}

// The slack basis: row slacks, row duals and the x columns' reduced costs
// basic; each x at a bound by the method's rule.
void slack_basis(zlmenv* env, const zlmlp* qp, const qp_view& v, std::int32_t* status, bool dual, int crash) {
    const std::int32_t n = qp->data->ncols, m = qp->data->nrows;
    const lp_data* k = v.lp->data;
    for (std::int32_t c = n; c < 2 * n + 2 * m; ++c) status[c] = kBasic;
    for (std::int32_t c = 2 * n + 2 * m; c < v.cols; ++c) status[c] = kFreeSuper;
    if (!dual) {
        for (std::int32_t j = 0; j < n; ++j) {
            const double l = k->lb[j], u = k->ub[j];
            if (l <= -kInfBound)
                status[j] = u >= kInfBound ? kFreeSuper : kAtUpper;
            else
                status[j] = (u >= kInfBound || l == 0.0 || (u != 0.0 && std::fabs(u) > std::fabs(l))) ? kAtLower
                                                                                                      : kAtUpper;
        }
        return;
    }
    // The dual rule reads the diagonal of Q in minimisation form off the
    // KKT problem's dual rows (entry -s·Q_jj at row m + j, cost s·c_j on
    // its right-hand side), so bounds, costs and curvature share one
    // scaling. A column coupled to others through Q keeps a positive
    // curvature only when Q's diagonal is the whole of its column.
    const q_matrix* q = qp->q_obj != nullptr ? qp->q_obj->q : nullptr;
    const bool separable = q == nullptr || q->diagonal != 0;
    env_array<double> a(env, n);
    if (a.p == nullptr) {
        // Without room for the curvatures every x goes to a bound as the
        // primal rule puts it; the basis stays complementary.
        slack_basis(env, qp, v, status, false, crash);
        for (std::int32_t c = n; c < 2 * n + 2 * m; ++c) status[c] = kBasic;
        return;
    }
    double z = 0.0;
    for (std::int32_t j = 0; j < n; ++j) {
        double diag = 0.0;
        const std::int64_t beg = k->matbeg[j];
        for (std::int32_t e = 0; e < k->matcnt[j]; ++e)
            if (k->matind[beg + e] == v.qrf + j) diag = -k->matval[beg + e];
        a[j] = diag;
        z = std::min(z, diag);
    }
    if (!separable) {
        for (std::int32_t j = 0; j < n; ++j) {
            if (q->cnt == nullptr || j >= q->ncols || q->cnt[j] <= 1) continue;
            if (z < 0.0 && a[j] > 0.0) a[j] = 2.0 * z - a[j];
            else if (z >= 0.0) a[j] = -a[j];
        }
    }
    for (std::int32_t j = 0; j < n; ++j) {
        const double l = k->lb[j], u = k->ub[j], c = k->rhs[v.qrf + j], aj = a[j];
        if (aj > 0.0 && crash >= 0) {
            const double xs = -c / aj;
            if (l + kBoundSlack > xs) {
                status[j] = kAtLower;
            } else if (xs > u - kBoundSlack) {
                status[j] = kAtUpper;
            } else {
                status[j] = kBasic;
                status[v.partner(j)] = kFreeSuper;
            }
        } else if (l <= -kInfBound) {
            status[j] = u >= kInfBound ? kFreeSuper : kAtUpper;
        } else {
            const bool upper = u < kInfBound && (aj > 0.0 ? -2.0 * c > (l + u) * aj : c < 0.0);
            status[j] = upper ? kAtUpper : kAtLower;
        }
    }
    clk_charge_env(env, 4 * static_cast<std::uint64_t>(n) + k->matbeg[n > 0 ? n - 1 : 0]);
}

}  // namespace

void qstart(zlmenv* env, zlmlp* qp, zlmlp* kkt, std::int32_t* status, std::int32_t* head, int advanced,
            int by_network) {
    if (!lp_is_valid(qp) || !lp_is_valid(kkt) || kkt->kkt_info == nullptr || status == nullptr || head == nullptr)
        return;
    if (lp_has_qp_simplex_solution(kkt)) {
        kkt->solution->exists = 0;
        if (advanced != 0) return;
    }
    chg_notify(env, kkt, kChgFlagsOnly);
    lu_invalidate(env, kkt);
    // No basis built here holds superbasics: a free nonbasic member sits
    // at zero. A crossover start that failed before this one listed the
    // point's values as superbasics, and left in place the basic values
    // were computed with them while the answer read the members at zero
    // (a maximised QP's free column was reported at 0, 1.17 off its
    // optimum, as optimal).
    if (lp_solution* sol = kkt->solution; sol != nullptr) {
        for (candidate_list* list : {&sol->psuper, &sol->dsuper})
            while (list->count > 0) spx_cand_remove(list, list->index[list->count - 1]);
    }
    const qp_view v(kkt);
    const std::int32_t method = kkt->solution != nullptr ? kkt->solution->method : kAlgPrimal;
    const int crash = param_int(env, kQpParamCrashInd);
    bool from_qp = advanced != 0;
    if ((advanced == 0 || !lp_has_basis(qp)) && method == kAlgPrimal && (crash >= 0 || by_network != 0))
        from_qp = solve_auxiliary(env, qp, by_network) || advanced != 0;
    if (from_qp && lp_has_basis(qp)) {
        from_qp_basis(qp, v, status);
    } else if (advanced != 0 && !lp_has_basis(qp) && kkt->basis != nullptr && kkt->basis->cstat != nullptr) {
        for (std::int32_t j = 0; j < v.cols; ++j) status[j] = kkt->basis->cstat[j];
    } else {
        slack_basis(env, qp, v, status, method == kAlgDual, crash);
    }
    qpspx_state* s = kkt->qpspx;
    std::int32_t pos = 0;
    for (std::int32_t j = 0; j < v.cols; ++j) {
        if (status[j] == kBasic && pos < v.rows) {
            head[pos] = j;
            if (s != nullptr) s->basis_pos[j] = pos;
            ++pos;
        } else if (s != nullptr) {
            s->basis_pos[j] = -1;
        }
    }
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(v.cols));
    if (s != nullptr) {
        s->open_pair = -1;
        for (std::int32_t k = 0; k < v.npairs; ++k) s->pair_status_snapshot[k] = status[k];
        s->last_save_iter = v.iterations();
        s->save_entering = -1;
        s->repairs_since_save = 0;
    }
}

}  // namespace zelmo
