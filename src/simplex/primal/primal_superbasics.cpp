// The superbasic push loop. Each superbasic moves toward the bound it is
// nearer to (a free one toward zero) by a ratio-tested step: when a basic
// column reaches one of its bounds first, that column leaves and the
// superbasic enters; otherwise the superbasic arrives at its bound. Steps
// that would pivot on a small entry are refused in the first sweep and
// taken from 1e-8 on in the second; a column refused both ways stays for
// the next call, except that a call in which nothing moved always moves
// the column whose refused step was longest.
#include "simplex/primal/primal_superbasics.hpp"

#include <cmath>

#include "env/channel.hpp"
#include "problem/problem.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "simplex/primal/primal_log.hpp"
#include "simplex/spx_kernels.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

double spx_entering_range(const spx_basis_state* b, std::int32_t j, int dir) {
    const double l = b->lo[j], u = b->up[j];
    if (b->status[j] == kFreeSuper) {
        const double v = b->x[j];
        if (dir == kDirIncrease) return u < kBoundInf ? std::max(0.0, u - v) : kRatioInf;
        return l > -kBoundInf ? std::max(0.0, v - l) : kRatioInf;
    }
    return l > -kBoundInf && u < kBoundInf ? u - l : kRatioInf;
}

bool spx_is_primal_superbasic(const spx_basis_state* b, std::int32_t j) {
    if (b->status[j] != kFreeSuper) return false;
    return b->lo[j] > -kBoundInf || b->up[j] < kBoundInf || b->x[j] != 0.0;
}

namespace {

constexpr double kFirstPivotTol = 1e-3;
constexpr double kLastPivotTol = 1e-8;

struct push_target {
    int dir;
    std::int32_t status;  // the status the column takes at the end of the move
    double distance;
};

// Toward the nearer bound; a unit column down to zero; a free column toward zero.
push_target nearer_target(const spx_basis_state* b, std::int32_t j, std::int32_t n_mat) {
    const double l = b->lo[j], u = b->up[j], x = b->x[j];
    if (j >= n_mat) return {kDirDecrease, kAtLower, x - l};
    const bool lf = l > -kBoundInf, uf = u < kBoundInf;
    if (lf && uf) {
        if (x - l < u - x) return {kDirDecrease, kAtLower, x - l};
        return {kDirIncrease, kAtUpper, u - x};
    }
    if (lf) return {kDirDecrease, kAtLower, x - l};
    if (uf) return {kDirIncrease, kAtUpper, u - x};
    return {x > 0.0 ? kDirDecrease : kDirIncrease, kFreeSuper, std::fabs(x)};
}

push_target farther_target(const spx_basis_state* b, std::int32_t j) {
    const double l = b->lo[j], u = b->up[j], x = b->x[j];
    if (u - x > x - l) return {kDirIncrease, kAtUpper, u - x};
    return {kDirDecrease, kAtLower, x - l};
}

// Exact reduced cost of h against the basic costs, from its FTRAN'd column.
double reduced_cost(const primal_push_view* pv, std::int32_t h) {
    const spx_basis_state& b = *pv->b;
    double d = pv->c[h];
    const spx_hvec& col = b.column;
    const std::int32_t len = col.count >= 0 ? col.count : b.m;
    for (std::int32_t k = 0; k < len; ++k) {
        const std::int32_t p = col.count >= 0 ? col.ind[k] : k;
        d -= pv->cB[p] * col.val[p];
    }
    spxk::charge(clk_current(b.env), 2 * static_cast<std::uint64_t>(len) + 1);
    return d;
}

// A basic column leaving at position p takes this status.
std::int32_t leaving_status(const spx_basis_state& b, std::int32_t f, std::int32_t S) {
    if (S == kFreeSuper || S == kBasic) S = kAtLower;
    if (S == kAtLower && b.lo[f] <= -kBoundInf) S = b.up[f] < kBoundInf ? kAtUpper : kFreeSuper;
    if (S == kAtUpper && b.up[f] >= kBoundInf) S = b.lo[f] > -kBoundInf ? kAtLower : kFreeSuper;
    return S;
}

// The basic costs and bounds of position p follow the column now there.
void load_position(primal_push_view* pv, std::int32_t p) {
    const spx_basis_state& b = *pv->b;
    const std::int32_t j = b.head[p];
    pv->cB[p] = pv->c[j];
    pv->view->lb[p] = b.lo[j];
    pv->view->ub[p] = b.up[j];
}

// One push of h toward t with its column already solved: 0 when made,
// kRatioRejected when refused (*step then holds the test's step), 2 when
// nothing bounds it, else the factor's code.
int push_one(zlmenv* env, primal_push_view* pv, std::int32_t h, const push_target& t, double d, double pivot_tol,
             double threshold, double* step) {
    spx_basis_state& b = *pv->b;
    const double slope = t.dir == kDirIncrease ? d : -d;
    const int rt = pspx_ratio_test(env, pv->rw, pv->view, t.dir, &b.column, h, slope, t.distance);
    *step = pv->rw->step;
    // Every push has a finite distance: a test that finds nothing bounding
    // the step saw only entries too small to trust, and the push is refused.
    if (rt == kRatioUnbounded && t.distance >= kRatioInf) return kRatioUnbounded;
    if (rt != kRatioAccepted) return kRatioRejected;
    if (*step < threshold) return kRatioRejected;
    const std::int32_t p = pv->rw->result;
    if (p < 0) {
        std::int32_t S = pv->rw->leaving_status;
        if (S != kFreeSuper) S = t.status;
        return spx_basis_change(&b, -1, S, h, t.dir, std::max(*step, 0.0));
    }
    if (std::fabs(b.column.val[p]) < pivot_tol) return kRatioRejected;
    const std::int32_t S = leaving_status(b, b.head[p], pv->rw->leaving_status);
    const int rc = spx_basis_change(&b, p, S, h, t.dir, std::max(*step, 0.0));
    if (rc == 0) load_position(pv, p);
    return rc;
}

// The column moves to the end of its target without a basis change.
int force_to_bound(primal_push_view* pv, std::int32_t h, const push_target& t) {
    return spx_basis_change(pv->b, -1, t.status, h, t.dir, std::max(t.distance, 0.0));
}

struct rejected_best {
    std::int32_t h = -1;
    push_target target{};
    double step = -kRatioInf;
};

double working_value(const primal_push_view* pv) {
    const spx_basis_state& b = *pv->b;
    double s = 0.0;
    for (std::int32_t j = 0; j < b.n; ++j)
        if (b.status[j] != kBasic && pv->c[j] != 0.0) s += pv->c[j] * b.x[j];
    for (std::int32_t p = 0; p < b.m; ++p) s += pv->cB[p] * b.xb[p];
    return pv->sense * s + pv->offset;
}

void log_step(zlmenv* env, zlmlp* lp, primal_push_view* pv, std::int32_t h, std::int32_t f, bool first,
              std::int64_t* logged_factors) {
    const spx_basis_state& b = *pv->b;
    if (pv->display >= 2) {
        pspx_log_iteration_detail(env, lp, pv->log_from + b.iterations, 2, working_value(pv), h, f, b.status[h]);
    } else if (pv->display == 1 && (first || b.factor_count != *logged_factors)) {
        *logged_factors = b.factor_count;
        pspx_log_iteration(env, lp, pv->log_from + b.iterations, 2, working_value(pv));
    }
}

}  // namespace

int spx_push_primal_superbasics(zlmenv* env, zlmlp* lp, primal_push_view* pv, double threshold,
                                primal_push_result* res) {
    *res = primal_push_result{};
    spx_basis_state& b = *pv->b;
    env_array<std::int32_t> list(env, b.n);
    if (list.p == nullptr) return ZLMERR_NO_MEMORY;
    std::int32_t L = 0;
    for (std::int32_t j = 0; j < b.n; ++j)
        if (spx_is_primal_superbasic(&b, j)) list[L++] = j;
    spxk::charge(clk_current(env), static_cast<std::uint64_t>(b.n));
    if (L == 0) return 0;
    const std::int32_t L0 = L;
    // While the pushes run, the solution record says so: its method word is
    // the pivot method, and no feasibility is claimed for the moving basis.
    lp_solution* sol = lp->solution;
    const std::int32_t method = sol != nullptr ? sol->method : 0;
    if (sol != nullptr) {
        sol->method = kAlgPivot;
        sol->pfeas = 0;
        sol->dfeas = 0;
    }
    // Shifting stays off and every step that passes the size tests is taken.
    const std::int32_t shift_allowed = pv->view->shift_allowed;
    const std::int32_t accept = pv->rw->accept;
    const double min_pivot = pv->rw->min_pivot;
    pv->view->shift_allowed = 0;
    pv->rw->accept = 1;
    pv->rw->min_pivot = kLastPivotTol;
    for (std::int32_t p = 0; p < b.m; ++p) load_position(pv, p);
    rejected_best best;
    std::int64_t logged_factors = -1;
    int rc = 0;
    const std::int64_t it0 = b.iterations;
    for (int pass = 0; pass < 2 && L > 0 && rc == 0 && res->stopped == 0; ++pass) {
        const double pivot_tol = pass == 0 ? kFirstPivotTol : kLastPivotTol;
        const bool force = pass == 1 && threshold <= -kRatioInf;
        std::int32_t k = L - 1;
        while (k >= 0 && L > 0) {
            const std::int32_t h = list[k];
            if (!spx_is_primal_superbasic(&b, h)) {
                list[k] = list[--L];
                k = k == 0 ? L - 1 : k - 1;
                continue;
            }
            if ((rc = spx_ftran_entering(&b, h)) != 0) break;
            const double d = reduced_cost(pv, h);
            if (int t = lim_check_termination(env); t != 0) {
                res->stopped = t;
                break;
            }
            const push_target near = nearer_target(&b, h, pv->n_mat);
            double step = 0.0;
            push_target tried = near;
            int r = push_one(env, pv, h, near, d, pivot_tol, threshold, &step);
            if (r == kRatioRejected && h < pv->n_mat && b.lo[h] > -kBoundInf && b.up[h] < kBoundInf) {
                if (step > best.step) best = {h, near, step};
                tried = farther_target(&b, h);
                r = push_one(env, pv, h, tried, d, pivot_tol, threshold, &step);
            }
            if (r == kRatioUnbounded) {
                res->unbounded = 1;
                break;
            }
            if (r == kRatioRejected) {
                if (step > best.step) best = {h, tried, step};
                if (force) {
                    if ((rc = force_to_bound(pv, h, near)) != 0) break;
                } else {
                    --k;
                    continue;
                }
            } else if (r != 0) {
                rc = r;
                break;
            }
            ++res->steps;
            log_step(env, lp, pv, h, b.status[h] == kBasic ? -1 : h, res->steps == 1, &logged_factors);
            list[k] = list[--L];
            k = k == 0 ? L - 1 : k - 1;
        }
    }
    // Nothing moved: the column refused with the longest step moves anyway,
    // into the basis when its pivot will do, else to its bound.
    if (rc == 0 && res->stopped == 0 && res->unbounded == 0 && L == L0 && best.h >= 0 &&
        spx_is_primal_superbasic(&b, best.h)) {
        const std::int32_t h = best.h;
        rc = spx_ftran_entering(&b, h);
        if (rc == 0) {
            double step = 0.0;
            int r = push_one(env, pv, h, best.target, reduced_cost(pv, h), kLastPivotTol, -kRatioInf, &step);
            if (r == kRatioRejected || r == kRatioUnbounded) r = force_to_bound(pv, h, best.target);
            rc = r;
            if (rc == 0) {
                ++res->steps;
                log_step(env, lp, pv, h, b.status[h] == kBasic ? -1 : h, res->steps == 1, &logged_factors);
            }
        }
    }
    spxk::charge(clk_current(env), 7 * static_cast<std::uint64_t>(b.iterations - it0));
    pv->view->shift_allowed = shift_allowed;
    pv->rw->accept = accept;
    pv->rw->min_pivot = min_pivot;
    if (sol != nullptr) sol->method = method;
    std::int64_t left = 0;
    for (std::int32_t j = 0; j < b.n; ++j) left += spx_is_primal_superbasic(&b, j) ? 1 : 0;
    res->left = left;
    return rc;
}

}  // namespace zelmo
