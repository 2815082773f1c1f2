// The starting basis of QP crossover. Near an optimum of a convex QP every
// pair of the KKT problem has one member far from its bound or from zero
// and one close to it: the far member is basic. The basis is factored and
// its basic solution, with the superbasics at the point's values and every
// other nonbasic member on its bound or at zero, must stay close to the
// point; otherwise the slack basis is tried, and when that fails too the
// driver builds its qstart basis instead.
#include <algorithm>
#include <cmath>

#include "analysis/analysis.hpp"
#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "lu/lu.hpp"
#include "lu/lu_factor.hpp"
#include "lu/lu_refactor.hpp"
#include "lu/lu_solve.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "qp/crossover/qp_crossover.hpp"
#include "qp/qp.hpp"
#include "qp/simplex/qp_simplex.hpp"
#include "qp/simplex/qpspx_view.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr std::int32_t kChgFlagsOnly = 54;
constexpr int kErrSingular = 1256;
// A point this far outside a bound is no interior point of the QP.
constexpr double kSevereOutside = 1.0;
// Largest relative distance of the basic solution from the point, and
// largest infeasibility of it. The superbasics keep the point's values, so
// a basis that fits lands close to the point.
constexpr double kMaxDeviation = 1.0;
// Condition estimate of the KKT basis above which the slack basis is
// tried; the estimate stops counting at the cap.
constexpr double kMaxKappa = 1e17;
constexpr double kKappaCap = 1e18;
// Tolerance of the infeasibility measures of the closeness check.
constexpr double kFitTol = 1e-6;
// Markowitz threshold and pivot tolerance of the dependency test.
constexpr double kMarkowitz = 0.1;
constexpr double kPivotTol = 1e-8;
constexpr int kMaxDropRounds = 10;

double slack_value(char sense, double slack) {
    if (sense == 'E') return 0.0;
    return sense == 'G' || sense == 'R' ? -slack : slack;
}

// Distance of v from the nearer finite bound, |v| when both are infinite.
double bound_distance(double v, double lo, double hi) {
    const bool lo_inf = lo <= -kInfBound, hi_inf = hi >= kInfBound;
    if (lo_inf && hi_inf) return std::fabs(v);
    double a = kInfBound;
    if (!lo_inf) a = std::fabs(v - lo);
    if (!hi_inf) a = std::min(a, std::fabs(hi - v));
    return a;
}

void shift_bounds(zlmenv* env, const qp_view& v);
void shift_costs(zlmenv* env, const qp_view& v);

// The basic primal members outside their bounds get bounds that hold
// them, for the crossover only: its pushes then meet no blocker at a
// negative step. The working bounds go back when the crossover ends.
void shift_for_feasibility(zlmenv* env, zlmlp* kkt) {
    const qp_view v(kkt);
    qp_xo_set_row_bounds(kkt, 0, v.rows - 1, clk_current(env));
    double pinf = 0.0, dinf = 0.0;
    qp_xo_max_infeas(kkt, &pinf, &dinf, 1e-10, clk_current(env));
    if (pinf > param_dbl(env, kQpParamEpRhs)) shift_bounds(env, v);
    if (dinf > param_dbl(env, ZLM_PARAM_EPOPT)) shift_costs(env, v);
}

// The basic primal members outside their bounds get bounds that hold
// them (also in the state's working bounds), counted as shifts.
void shift_bounds(zlmenv* env, const qp_view& v) {
    qpspx_state* s = v.s;
    for (std::int32_t p = 0; p < v.rows; ++p) {
        const std::int32_t k = v.head[p];
        if (k >= v.dcf) continue;
        const double y = v.xbasic[p];
        if (v.lb_basic[p] > -kInfBound && y < v.lb_basic[p]) {
            v.lb_basic[p] = y;
            if (k < v.npairs) s->saved_lb[k] = y;
            ++s->perturb.shift_count;
        } else if (v.ub_basic[p] < kInfBound && y > v.ub_basic[p]) {
            v.ub_basic[p] = y;
            if (k < v.npairs) s->saved_ub[k] = y;
            ++s->perturb.shift_count;
        }
    }
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(v.rows));
}

// A basic reduced cost (or row-dual slack) of the wrong sign for its
// partner's status moves its dual row's working right-hand side, and with
// it its own value, onto the right side: by at least ten times the
// tolerance past zero for a partner on a bound, to zero for a superbasic
// one. The objective constant takes the half of the move that the bound
// term of the partner adds. Every basic dual member examined counts as a
// shift, so that the simplex takes all of them back before it ends.
void shift_costs(zlmenv* env, const qp_view& v) {
    qpspx_state* s = v.s;
    spx_work* sw = v.lp->spx_work;
    const double tol = s->feas_tol_c;
    for (std::int32_t p = 0; p < v.rows; ++p) {
        const std::int32_t c = v.head[p];
        if (c < v.dcf) continue;
        const std::int32_t k = c - v.dcf;
        const std::int32_t row = v.qrf + k;
        const double y = v.xbasic[p];
        const double h = std::max(10.0 * tol, std::fabs(y));
        if (v.status[k] == kAtLower && y < -tol) {
            s->saved_rhs[row] += h;
            v.xbasic[p] += h;
            if (sw != nullptr) sw->obj_correction -= 0.5 * s->saved_lb[k] * h;
        } else if (v.status[k] == kAtUpper && y > tol) {
            s->saved_rhs[row] -= h;
            v.xbasic[p] -= h;
            if (sw != nullptr) sw->obj_correction += 0.5 * s->saved_ub[k] * h;
        } else if (v.status[k] == kFreeSuper && std::fabs(y) > tol) {
            s->saved_rhs[row] -= y;
            v.xbasic[p] = 0.0;
        }
        ++s->perturb.shift_count;
    }
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(v.rows));
}

// The factor of the installed basis, its basic values and the distance of
// those from the point over the primal-side positions.
int factor_and_measure(zlmenv* env, zlmlp* kkt, const double* val, double* deviation) {
    lu_invalidate(env, kkt);
    if (int rc = qp_recompute_basis(env, kkt); rc != 0) return rc;
    const qp_view v(kkt);
    double diff = 0.0, norm = 0.0;
    for (std::int32_t i = 0; i < v.rows; ++i) {
        const std::int32_t k = v.head[i];
        if (k >= v.npairs) continue;
        const double d = v.xbasic[i] - val[k];
        diff += d * d;
        norm += val[k] * val[k];
    }
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(v.rows));
    norm = std::sqrt(norm);
    *deviation = std::sqrt(diff) / (norm >= 1e-3 ? norm : 1.0);
    // A basic solution far outside the bounds or with reduced costs of the
    // wrong sign does not fit the point either, however near it lies. The
    // wrong sign is weighed against the size of the point's duals: with
    // costs in the millions a reduced cost of a few units is noise of the
    // barrier, which the cost shifts take up, not a distant basis.
    double pinf = 0.0, dinf = 0.0;
    qp_xo_max_infeas(kkt, &pinf, &dinf, kFitTol, clk_current(env));
    double dual_size = 1.0;
    for (std::int32_t c = v.npairs; c < v.cols; ++c) dual_size = std::max(dual_size, std::fabs(val[c]));
    clk_charge_env(env, static_cast<std::uint64_t>(v.cols - v.npairs));
    *deviation = std::max({*deviation, pinf, dinf / dual_size});
    return 0;
}

// The basis of the flags, its nonbasic statuses from the point and the
// superbasics the crossover has to move: a nonbasic primal member strictly
// inside its bounds, a nonbasic reduced cost away from zero. A member
// within tol of a bound sits on it; a free one at zero is not listed.
int install(zlmenv* env, zlmlp* kkt, const std::int32_t* flags, const double* val) {
    qp_xo_install_basis(kkt, flags, clk_current(env));
    const qp_view v(kkt);
    const double* lb = kkt->data->lb;
    const double* ub = kkt->data->ub;
    const double tol = param_int(env, kQpParamScaInd) == -1 ? 1e-10 : 1e-6;
    const double eprhs = param_dbl(env, kQpParamEpRhs);
    candidate_list* list = &kkt->solution->psuper;
    while (list->count > 0) spx_cand_remove(list, list->index[list->count - 1]);
    for (std::int32_t k = 0; k < v.npairs; ++k) {
        if (v.status[k] == kBasic) continue;
        const double x = val[k], lo = lb[k], up = ub[k];
        const bool lo_inf = lo <= -kInfBound, up_inf = up >= kInfBound;
        const bool toward_lower = x - lo < up - x;
        const double p = toward_lower ? (lo_inf ? std::fabs(x) : std::fabs(x - lo))
                                      : (up_inf ? std::fabs(x) : std::fabs(up - x));
        std::int32_t st;
        if (lo_inf && up_inf) st = kFreeSuper;
        else if (lo_inf && p <= tol) st = kAtUpper;
        else if (p <= tol)
            st = up_inf || (lo != up && x - lo <= up - x) || (lo == up && val[v.partner(k)] >= 0.0) ? kAtLower
                                                                                                  : kAtUpper;
        else if (!lo_inf && x < lo) st = kAtLower;
        else if (up_inf || x <= up) st = kFreeSuper;
        else st = kAtUpper;
        v.status[k] = st;
    }
    for (std::int32_t c = v.dcf; c < v.cols; ++c) {
        if (v.status[c] == kBasic || !(std::fabs(val[c]) > eprhs)) continue;
        if (int rc = spx_cand_insert(env, list, c, val[c]); rc != 0) return rc;
    }
    for (std::int32_t k = 0; k < v.npairs; ++k) {
        if (v.status[k] != kFreeSuper) continue;
        const bool bounded = lb[k] > -kInfBound || ub[k] < kInfBound;
        if (!bounded && !(std::fabs(val[k]) > tol)) continue;
        if (int rc = spx_cand_insert(env, list, k, std::clamp(val[k], -1e17, 1e17)); rc != 0) return rc;
    }
    clk_charge_env(env, 6 * static_cast<std::uint64_t>(v.cols));
    return 0;
}

// The statuses the QP simplex's basis repair goes back to.
void snapshot(const qp_view& v) {
    for (std::int32_t k = 0; k < v.npairs; ++k) v.s->pair_status_snapshot[k] = v.status[k];
    v.s->last_save_iter = v.iterations();
    v.s->save_entering = -1;
    v.s->repairs_since_save = 0;
}

// A degenerate point ranks too many or too few members basic for the
// active rows: the columns the factorization of the chosen set rejects
// give their place to their partners, which the KKT matrix always holds
// as unit-like columns of their own rows, until the set factors. 0, 9002
// when a rejected column has no partner to give way to, or an error.
int drop_dependent(zlmenv* env, zlmlp* kkt, std::int32_t* flags, const double* val) {
    const qp_view v(kkt);
    env_array<std::int32_t> accepted(env, v.rows);
    if (accepted.p == nullptr) return ZLMERR_NO_MEMORY;
    const double tol = std::max(kkt->spx_work->sing_tol, kPivotTol);
    for (int round = 0; round < kMaxDropRounds; ++round) {
        const int rc = lu_factor_columns(env, kkt, v.rows, v.head, accepted.p, nullptr, kMarkowitz, tol, nullptr);
        if (rc != kLuSingularRepaired) return rc;
        std::int32_t flips = 0;
        for (std::int32_t p = 0; p < v.rows; ++p) {
            if (accepted[p] != 0) continue;
            const std::int32_t c = v.head[p];
            if (c < v.npairs) {
                flags[c] = 0;
                ++flips;
            } else if (c >= v.dcf) {
                flags[c - v.dcf] = 1;
                ++flips;
            } else {
                // A row dual is never left out: its row's pair changes side.
                std::int32_t& f = flags[kkt->kkt_info->qp_ncols + (c - v.npairs)];
                f = f != 0 ? 0 : 1;
                ++flips;
            }
        }
        if (flips == 0) return kLuSingularRepaired;
        if (int rc = install(env, kkt, flags, val); rc != 0) return rc;
    }
    return kLuSingularRepaired;
}

// The pair rule: the member of each pair farther from its bound, relative
// to the size of its partner, is basic; a fixed member never is, a free
// one always.
void pair_flags(zlmlp* kkt, const double* val, std::int32_t* flags, detclock* clock) {
    const qp_view v(kkt);
    const double* lb = kkt->data->lb;
    const double* ub = kkt->data->ub;
    for (std::int32_t k = 0; k < v.npairs; ++k) {
        if (lb[k] == ub[k]) {
            flags[k] = 0;
        } else if (lb[k] <= -kInfBound && ub[k] >= kInfBound) {
            flags[k] = 1;
        } else {
            const double a = bound_distance(val[k], lb[k], ub[k]);
            flags[k] = a > std::fabs(val[v.partner(k)]) ? 1 : 0;
        }
    }
    clk_charge(clock, 4 * static_cast<std::uint64_t>(v.npairs));
}

// The condition estimate of the installed KKT basis, through the QP when
// the KKT problem is its own, as the quality measures report it.
int basis_kappa(zlmenv* env, zlmlp* qp, zlmlp* kkt, double* kappa) {
    if (qp->q_obj != nullptr && qp->q_obj->kkt == kkt) return qual_get_kappa(env, qp, kappa);
    return lu_condition_estimate(env, kkt, kappa, kKappaCap);
}

}  // namespace

void qp_xo_kkt_point(const zlmlp* qp, const zlmlp* kkt, const qp_interior_point* point, double* out) {
    const lp_data* d = qp->data;
    const qp_view v(kkt);
    const std::int32_t n = d->ncols, m = d->nrows;
    std::fill(out, out + v.cols, 0.0);
    // The KKT problem is the QP in minimising form (its dual rows carry
    // s c and s Q for the sense s): a maximised QP's reduced costs and row
    // duals, given in the QP's own sense, change sign on the way in. Taken
    // as they came, the point of a maximised QP fitted no basis, and the
    // crossover fell back on a start that ignored the point.
    const double sense = d->objsense < 0 ? -1.0 : 1.0;
    for (std::int32_t j = 0; j < n; ++j) {
        out[j] = point->x[j];
        out[v.dcf + j] = sense * point->dj[j];
    }
    // The row slacks from the activities of x, so that they meet the
    // columns exactly as the KKT rows tie them: a x + t = b for 'L' and
    // 'E' rows, a x - t = b for 'G' and ranged rows.
    double* act = out + n;
    for (std::int32_t j = 0; j < n; ++j) {
        if (point->x[j] == 0.0) continue;
        for (std::int64_t k = d->matbeg[j]; k < d->colend[j]; ++k) act[d->matind[k]] += d->matval[k] * point->x[j];
    }
    for (std::int32_t i = 0; i < m; ++i) {
        const char s = d->sense[i];
        out[n + i] = slack_value(s, d->rhs[i] - act[i]);
        const double pi = sense * point->pi[i];
        out[n + m + i] = pi;
        out[v.dcf + n + i] = s == 'R' || s == 'G' ? pi : -pi;
    }
    const double* scale = kkt->data->colscale;
    if (lp_is_scaled(kkt) && scale != nullptr)
        for (std::int32_t c = 0; c < v.cols; ++c) out[c] *= scale[c];
    // Fixed columns out of play sit at zero in the problem the pass solves.
    for (std::int32_t j = 0; j < n; ++j) out[j] -= qp_fixed_value(kkt, j);
}

void qp_xo_install_basis(zlmlp* kkt, const std::int32_t* flags, detclock* clock) {
    const qp_view v(kkt);
    for (std::int32_t c = 0; c < v.cols; ++c) v.status[c] = kFreeSuper;
    for (std::int32_t k = 0; k < v.npairs; ++k) v.status[flags[k] != 0 ? k : v.partner(k)] = kBasic;
    for (std::int32_t c = v.npairs; c < v.dcf; ++c) v.status[c] = kBasic;
    std::int32_t pos = 0;
    for (std::int32_t c = 0; c < v.cols; ++c) {
        if (v.status[c] == kBasic && pos < v.rows) {
            v.head[pos] = c;
            v.s->basis_pos[c] = pos++;
        } else {
            v.s->basis_pos[c] = -1;
        }
    }
    v.s->open_pair = -1;
    clk_charge(clock, 3 * static_cast<std::uint64_t>(v.cols));
}

int qp_xo_slack_flags(const zlmlp* qp, const zlmlp* kkt, std::int32_t* flags) {
    const std::int32_t n = qp->data->ncols, m = qp->data->nrows;
    if (kkt->kkt_info->npairs < n + m) return ZLMERR_NO_BASIS;
    // Every row keeps its own slack basic; an equality row's slack is
    // fixed at zero and serves as the unit column the row needs.
    for (std::int32_t j = 0; j < n; ++j) flags[j] = 0;
    for (std::int32_t i = 0; i < m; ++i) flags[n + i] = 1;
    return 0;
}

int qp_xo_build_start_basis(zlmenv* env, zlmlp* qp, zlmlp* kkt, const qp_interior_point* point) {
    if (point == nullptr || kkt->solution == nullptr || kkt->qpspx == nullptr) return kQpXoDistant;
    const qp_view v(kkt);
    if (v.npairs != qp->data->ncols + qp->data->nrows) return ZLMERR_NO_BASIS;
    env_array<double> val(env, v.cols);
    env_array<std::int32_t> flags(env, v.npairs);
    if (val.p == nullptr || flags.p == nullptr) return ZLMERR_NO_MEMORY;
    qp_xo_kkt_point(qp, kkt, point, val.p);
    // A node QP of the MIP search falls back quietly: its log is the
    // search's.
    const bool node_qp = qp->probtype == kProbNodeQp;
    const double* lb = kkt->data->lb;
    const double* ub = kkt->data->ub;
    for (std::int32_t k = 0; k < v.npairs; ++k) {
        const double x = val[k];
        const double outside = std::max(lb[k] > -kInfBound ? lb[k] - x : 0.0, ub[k] < kInfBound ? x - ub[k] : 0.0);
        if (outside > kSevereOutside) {
            if (!node_qp) {
                chan_print(env, env->channel[kChanWarning], "Warning: severely infeasible primal variable! ");
                chan_print(env, env->channel[kChanWarning], "Pinfeas = %11.3e\n", outside);
            }
            return kQpXoInfeasible;
        }
    }
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(v.npairs));
    // The roads in order of trial, each taken when its basis factors, is
    // conditioned and fits the point: the pair rule, which keeps every
    // member the point holds off its bound basic and so leaves crossover
    // the least to move; the Q-active columns when they cover the rows;
    // the crash over the ranked columns; the slack basis, whose
    // singularity ends the search.
    for (const int road : {kQpXoRoadPair, kQpXoRoadQActive, kQpXoRoadCrash, kQpXoRoadSlack}) {
        int rc = 0;
        if (road == kQpXoRoadQActive) rc = qp_xo_q_active_flags(env, qp, kkt, val.p, flags.p);
        else if (road == kQpXoRoadPair) pair_flags(kkt, val.p, flags.p, clk_current(env));
        else if (road == kQpXoRoadCrash) rc = qp_xo_crash_flags(env, qp, kkt, val.p, flags.p);
        else rc = qp_xo_slack_flags(qp, kkt, flags.p);
        // A road that does not apply or gives up leaves it to the next.
        if (rc == kQpXoRoadSkipped || (rc == kQpXoDistant && road == kQpXoRoadCrash)) continue;
        if (rc != 0) return rc;
        v.s->xo_start_road = road;
        if (rc = install(env, kkt, flags.p, val.p); rc != 0) return rc;
        snapshot(v);
        double deviation = 0.0;
        rc = factor_and_measure(env, kkt, val.p, &deviation);
        if (rc == kErrSingular) {
            // Only a singular choice goes through the dependency test: the
            // column-set factorization rejects by its own pivot order, which
            // may drop a column that a regular basis needs.
            rc = drop_dependent(env, kkt, flags.p, val.p);
            if (rc == 0) {
                snapshot(v);
                rc = factor_and_measure(env, kkt, val.p, &deviation);
            } else if (rc == kLuSingularRepaired) {
                rc = kErrSingular;
            }
        }
        if (rc == kErrSingular) {
            if (road == kQpXoRoadSlack) return kErrSingular;
            continue;
        }
        if (rc != 0) return rc;
        // A basis this ill conditioned would steer every push by noise:
        // the next road is taken instead. The estimate is advisory, so a
        // failure of it keeps the basis.
        double kappa = 0.0;
        if (road != kQpXoRoadSlack && basis_kappa(env, qp, kkt, &kappa) == 0 && kappa > kMaxKappa) continue;
        if (deviation <= kMaxDeviation) {
            shift_for_feasibility(env, kkt);
            return 0;
        }
    }
    if (!node_qp)
        chan_print(env, env->channel[kChanWarning], "Warning: failed to build an initial basis for crossover...\n");
    lu_invalidate(env, kkt);
    return kQpXoDistant;
}

}  // namespace zelmo
