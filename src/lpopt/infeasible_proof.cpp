// The proof behind a linear program's "infeasible": a simplex run's claim
// is held to a Farkas certificate checked on the caller's model, and a
// claim no certificate stands behind is marked for its caller.
#include "lpopt/infeasible_proof.hpp"

#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/params.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "simplex/advanced/adv_basis.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

constexpr int kParamEpRhs = 1016;

// What a certificate y shows on the caller's model: the least y'(row
// activity) the row limits allow stands above the most y'Ax reaches over
// the column bounds by more than the rounding of the sums (the model has
// no point), and by more than a point that misses each row and bound by
// the feasibility tolerance could make up (the model has no point within
// the tolerance either). The data is read through the scale factors as
// the certificate is made.
enum class farkas_shows { kNothing, kNoPoint, kNoPointWithinTolerance };

farkas_shows farkas_verdict(zlmenv* env, const zlmlp* lp, const double* y) {
    const lp_data* d = lp->data;
    const bool scaled = lp_is_scaled(lp) != 0;
    const std::int32_t m = d->nrows;
    double ymax = 0.0;
    for (std::int32_t i = 0; i < m; ++i) ymax = std::max(ymax, std::fabs(y[i]));
    if (!std::isfinite(ymax)) return farkas_shows::kNothing;
    // A claim resting on bounds that cross (a node's branching bounds)
    // stands as it is; without them a zero certificate proves nothing (a
    // row whose multipliers all had the wrong signs for its senses).
    for (std::int32_t j = 0; j < d->ncols_rng; ++j)
        if (d->lb[j] > d->ub[j]) return farkas_shows::kNoPointWithinTolerance;
    if (!(ymax > 0.0)) return farkas_shows::kNothing;
    // room: what misses of the tolerance, relative to 1 + each side as the
    // returned point is held to, can move the two sides towards each other.
    double need = 0.0, size = 0.0, room = 0.0;
    for (std::int32_t i = 0; i < m; ++i) {
        const double b = scaled ? d->rhs[i] * d->rowscale[i] : d->rhs[i];
        need += y[i] * b;
        size += std::fabs(y[i] * b);
        room += std::fabs(y[i]) * (1.0 + std::fabs(b));
    }
    double reach = 0.0;
    std::uint64_t work = 2 * static_cast<std::uint64_t>(m);
    for (std::int32_t j = 0; j < d->ncols_rng; ++j) {
        double a = 0.0, a_size = 0.0;
        for (std::int64_t k = d->matbeg[j]; k < d->colend[j]; ++k) {
            const std::int32_t i = d->matind[k];
            const double t = y[i] * d->matval[k] * (scaled ? d->rowscale[i] : 1.0);
            a += t;
            a_size += std::fabs(t);
        }
        work += 2 * static_cast<std::uint64_t>(d->colend[j] - d->matbeg[j]) + 2;
        if (scaled) a *= d->colscale[j], a_size *= d->colscale[j];
        // Unscaled, the rounding of y'A_j is a share of its own terms,
        // whatever the size of y elsewhere: on a model whose entries reach
        // down to 1e-12, a multiplier of 0.3 on such an entry gives
        // y'A_j = 3e-12 with nothing cancelled, a free column's whole term,
        // and a certificate that lets that column pass for rounding proves
        // a model infeasible that has a point. A scaled run's multipliers
        // keep the share of the largest as well, since its row solve's
        // rounding is spread over the scale factors.
        const double rounding_base = a_size + (scaled ? ymax : 0.0);
        if (std::fabs(a) <= 1e-11 * rounding_base) continue;
        const double bound = a > 0.0 ? d->ub[j] : d->lb[j];
        if (std::fabs(bound) >= kInfBound) {
            if (std::fabs(a) > 1e-9 * rounding_base) {
                clk_charge_env(env, work);
                return farkas_shows::kNothing;
            }
            continue;
        }
        const double x = scaled ? bound / d->colscale[j] : bound;
        reach += a * x;
        size += std::fabs(a * x);
        room += std::fabs(a) * (1.0 + std::fabs(x));
    }
    clk_charge_env(env, work);
    const double margin = need - reach, rounding = 1e-9 * (1.0 + size);
    if (!(margin > rounding)) return farkas_shows::kNothing;
    return margin > rounding + param_dbl(env, kParamEpRhs) * room ? farkas_shows::kNoPointWithinTolerance
                                                                   : farkas_shows::kNoPoint;
}

}  // namespace

// A dual simplex run's "infeasible" stands only with a certificate that
// proves it on the caller's model; on a badly scaled model a run can stop
// at a row no column repairs within its tolerances while the model has a
// point (the certificate's two sides agreed to 1.5e13 in 12 digits). The
// run's point is then the best it has, no proof.
// A run from the caller's start (*resolve not null) is held further: its
// claim must show that no point meets the model within the feasibility
// tolerance, which a cold solve's optimum is held to. A start basis can put
// the run where a row of entries near 1e-10 is held at its bound and a
// column it moves misses its own bound by units, while a point that misses
// that row by 2e-9 meets everything else; the certificate then proves the
// exact model infeasible by a share of 1e-9 of what the tolerance allows,
// and cold solves report the optimum. Such a claim, or one that proves
// nothing, sets *resolve for an answer afresh without the start.
int lpopt_confirm_infeasible(zlmenv* env, zlmlp* lp, bool* resolve, bool* refused, bool* uncertified) {
    if (lp->status != ZLM_STAT_INFEASIBLE || lp->solution == nullptr || !lp->solution->exists) return 0;
    // A linear program's certificate only: a quadratic one's answer is its
    // own optimizer's.
    if (lp_is_mip(lp) || lp_has_qobj_type(lp) || lp_has_qconstr_type(lp)) return 0;
    // An unscaled run's claim that no certificate stands behind (another
    // method's, or a dual run's whose rows give none) is marked for the
    // caller that can confirm it another way, unless it rests on bounds
    // that cross. A scaled run's claim stands as it did: the first phase
    // of the primal simplex that ends etamacro under an objective cut 1e-3
    // below its optimum (the dual's bases singular again and again) is
    // right, with no certificate its duals or the dual road give.
    const auto mark_uncertified = [&] {
        if (uncertified == nullptr || lp_is_scaled(lp) != 0) return;
        const lp_data* d = lp->data;
        for (std::int32_t j = 0; j < d->ncols_rng; ++j)
            if (d->lb[j] > d->ub[j]) return;
        *uncertified = true;
    };
    if (!lp_solution_is_dual_simplex(lp)) {
        mark_uncertified();
        return 0;
    }
    double* y = mem_env_alloc_array<double>(env, static_cast<std::int64_t>(lp->data->nrows) + 1);
    if (y == nullptr) return ZLMERR_NO_MEMORY;
    double proof = 0.0;
    const int rc = spx_dualfarkas(env, lp, y, &proof);
    if (rc != 0 && rc != ZLMERR_NO_MEMORY && resolve != nullptr) *resolve = true;
    if (rc != 0 && rc != ZLMERR_NO_MEMORY) mark_uncertified();
    if (rc == 0) {
        const farkas_shows shown = farkas_verdict(env, lp, y);
        if (resolve != nullptr && shown != farkas_shows::kNoPointWithinTolerance) {
            *resolve = true;
        } else if (shown == farkas_shows::kNothing) {
            lp->status = ZLM_STAT_NUM_BEST;
            lp->solution->dfeas = 0;
            if (refused != nullptr) *refused = true;
        }
    }
    mem_free_env(env, &y);
    return rc == ZLMERR_NO_MEMORY ? rc : 0;
}

}  // namespace zelmo
