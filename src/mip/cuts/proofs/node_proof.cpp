// The proof row of an infeasible or cut-off node LP (see node_proof.hpp).
#include "mip/cuts/proofs/node_proof.hpp"

#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/nodes/node_process.hpp"
#include "mip/search/progress.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "mip/search/tree/node_record.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "simplex/advanced/adv_basis.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

// Combines the rows of a node LP into one inequality that the node's bounds cannot meet, and tells
// whether it holds globally or only at this node. node_proof_build picks the infeasible or the
// objective-limit case, read_node copies the LP, and the solver's multipliers go into y0.
// aggregate_rows turns them into the row, violation measures it against the node box, and
// uses_local_rows classifies an accepted row from the y that aggregate_rows left behind. All steps
// share one node_proof, whose arrays lie in a single block that this destructor frees, so pointers
// into it die with the object.
node_proof::~node_proof() { mem_free_env(env, &block); }

namespace {

// kTiny scales rounding allowances, a multiplier up to kZero counts as unused, a bound of kInf or
// more is infinite, and kMargin is compared only after the row has been scaled.
constexpr double kTiny = 1e-13, kZero = 1e-10, kMargin = 0.001, kInf = 1e20;

int read_node(zlmenv* env, zlmlp* lp, node_proof* d, bool with_obj) {
    // Set before anything can fail, because the destructor needs it to free the block after an
    // early return.
    d->env = env;
    d->n = lp->data->ncols;
    d->m = lp->data->nrows;
    const std::int64_t n = d->n, m = d->m;
    int status = 0;
    const std::int64_t nz = lp_num_nz(env, lp, &status);
    if (status != 0) return status;
    std::uint64_t total = 0;
    // These sizes and the take calls below describe the same arrays in the same order; a new array
    // needs an entry in both.
    if (mem_size_add(&total, 12, sizeof(double), n, sizeof(double), n, sizeof(double), m, sizeof(double), m,
                     sizeof(double), n, sizeof(char), m + 1, sizeof(std::int64_t), n + 1, sizeof(int), nz + 1,
                     sizeof(double), nz + 1, sizeof(double), m + 1, sizeof(double), m + 1, sizeof(std::int32_t), n) == 0 ||
        mem_size_add(&total, 2, sizeof(double), n, sizeof(double), n) == 0)
        return ZLMERR_NO_MEMORY;
    d->block = mem_env_alloc(env, total);
    if (d->block == nullptr) return ZLMERR_NO_MEMORY;
    mem_carver c{static_cast<char*>(d->block)};
    d->lb = static_cast<double*>(c.take(sizeof(double), n));
    d->ub = static_cast<double*>(c.take(sizeof(double), n));
    d->rhs = static_cast<double*>(c.take(sizeof(double), m));
    d->range = static_cast<double*>(c.take(sizeof(double), m));
    d->obj = static_cast<double*>(c.take(sizeof(double), n));
    d->sense = static_cast<char*>(c.take(sizeof(char), m + 1));
    d->beg = static_cast<std::int64_t*>(c.take(sizeof(std::int64_t), n + 1));
    d->ind = static_cast<int*>(c.take(sizeof(int), nz + 1));
    d->val = static_cast<double*>(c.take(sizeof(double), nz + 1));
    d->y0 = static_cast<double*>(c.take(sizeof(double), m + 1));
    d->y = static_cast<double*>(c.take(sizeof(double), m + 1));
    d->cols = static_cast<std::int32_t*>(c.take(sizeof(std::int32_t), n));
    d->coefs = static_cast<double*>(c.take(sizeof(double), n));
    d->errors = static_cast<double*>(c.take(sizeof(double), n));
    std::fill(d->range, d->range + m, 0.0);
    std::fill(d->y0, d->y0 + m + 1, 0.0);
    if (n > 0) {
        if (int rc = lp_get_lb(env, lp, d->lb, 0, d->n - 1); rc != 0) return rc;
        if (int rc = lp_get_ub(env, lp, d->ub, 0, d->n - 1); rc != 0) return rc;
    }
    bool ranged = false;
    if (m > 0) {
        if (int rc = lp_get_rhs(env, lp, d->rhs, 0, d->m - 1); rc != 0) return rc;
        if (int rc = lp_get_sense(env, lp, d->sense, 0, d->m - 1); rc != 0) return rc;
        for (std::int64_t i = 0; i < m && !ranged; ++i) ranged = d->sense[i] == 'R';
        if (ranged)
            if (int rc = lp_get_rngval(env, lp, d->range, 0, d->m - 1); rc != 0) return rc;
    }
    // Without with_obj the array stays unfilled, so aggregate_rows must then get a null extra_obj.
    if (with_obj && n > 0)
        if (int rc = lp_get_obj(env, lp, d->obj, 0, d->n - 1); rc != 0) return rc;
    std::int64_t got = 0, surplus = 0;
    if (n > 0)
        if (int rc = lp_get_cols(env, lp, &got, d->beg, d->ind, d->val, nz, &surplus, 0, d->n - 1); rc != 0)
            return rc;
    // Closes the last column, so that beg[j] to beg[j + 1] spans column j for every j.
    d->beg[n] = got;
    clk_charge_env(env, static_cast<std::uint64_t>(got) + 4 * static_cast<std::uint64_t>(n + m));
    return 0;
}

// The multipliers y (one per row) made valid: a multiplier of the wrong
// sign for its row's sense is dropped. The aggregated rows, with the extra
// objective row when given, give the proof row sum_j d_j x_j >= S.
void aggregate_rows(node_proof* d, double sign, const double* extra_obj, double extra_rhs, double keep) {
    double rhs = 0, rhs_abs = 0;
    double* y = d->y;
    for (std::int32_t i = 0; i < d->m; ++i) {
        double yi = sign * d->y0[i];
        const char s = d->sense[i];
        double b = d->rhs[i];
        // A >= row keeps its direction only under a nonnegative multiplier, a <= row only under a
        // nonpositive one. Zeroing the others leaves the row valid but possibly too weak to prove
        // anything.
        if (s == 'G' && yi < 0) yi = 0;
        if (s == 'L' && yi > 0) yi = 0;
        if (s == 'R') {
            // A ranged row has two sides and the multiplier's sign picks one: with b = 10 and
            // range = -4 the row lies in [6, 10], so y = 2 adds 12 and y = -2 adds -20.
            const double lo = std::min(b, b + d->range[i]), hi = std::max(b, b + d->range[i]);
            b = yi > 0 ? lo : hi;
        }
        y[i] = yi;
        rhs += yi * b;
        rhs_abs += std::fabs(yi * b);
    }
    d->count = 0;
    double w = 1;
    for (std::int32_t j = 0; j < d->n; ++j) {
        double dj = extra_obj != nullptr ? extra_obj[j] : 0.0, ej = std::fabs(dj);
        for (std::int64_t p = d->beg[j]; p < d->beg[j + 1]; ++p) {
            const double t = d->val[p] * y[d->ind[p]];
            dj += t;
            ej += std::fabs(t);
        }
        // The allowance grows with the summed magnitudes, not the result: terms 5 and -5 cancel to
        // 0 but leave 1e-12, so with keep = 1e-13 the column stays in the row.
        ej *= kTiny;
        if (std::fabs(dj) + ej > keep) {
            d->cols[d->count] = j;
            d->coefs[d->count] = dj;
            d->errors[d->count] = ej;
            ++d->count;
            w = std::max(w, std::fabs(dj));
        }
    }
    // Lowering the right-hand side weakens a >= row, which absorbs rounding in the sums.
    d->proof_rhs = rhs + extra_rhs - kTiny * (rhs_abs + std::fabs(extra_rhs));
    // Only scales down, as w starts at 1: coefficients 4 and -2 with right-hand side 8 become 1,
    // -0.5 and 2. The multipliers in y are not scaled.
    if (w > 1) {
        for (std::int32_t k = 0; k < d->count; ++k) d->coefs[k] /= w, d->errors[k] /= w;
        d->proof_rhs /= w;
    }
    clk_charge_env(d->env, static_cast<std::uint64_t>(d->beg[d->n]) + 2 * static_cast<std::uint64_t>(d->n + d->m));
}

// How far the node box stays below the proof's right-hand side (<= 0: the
// box does not violate it; a huge negative value with an infinite bound in
// the way).
double violation(const node_proof& d) {
    double top = 0;
    for (std::int32_t k = 0; k < d.count; ++k) {
        const double c = d.coefs[k];
        // Takes the bound that makes each term largest: for x1 - x2 >= 3 with x1 <= 2 and x2 >= 0
        // the top is 2, a violation of 1.
        const double x = c > 0 ? d.ub[d.cols[k]] : d.lb[d.cols[k]];
        if (std::fabs(x) >= kInf) return -1e300;
        top += c * x;
    }
    return d.proof_rhs - top;
}

// 1 when a row only valid at this node carries a multiplier.
bool uses_local_rows(const search_controls* c, const node_proof& d) {
    // Without controls there are no lists to consult, and the proof counts as global.
    if (c == nullptr) return false;
    // Tests y, not y0, so a row whose multiplier was dropped for its sign does not make the proof
    // local.
    auto used = [&](std::int32_t r) { return r >= 0 && r < d.m && std::fabs(d.y[r]) > kZero; };
    if (c->lp_cuts != nullptr && c->lp_cuts->rows != nullptr)
        for (std::int32_t k = 0, e = node_cutref_count(c->lp_cuts); k < e; ++k)
            if (used(c->lp_cuts->rows[k])) return true;
    if (c->lp_implrows != nullptr && c->lp_implrows->row != nullptr)
        for (std::int32_t k = 0; k < c->lp_implrows->count; ++k)
            if (used(c->lp_implrows->row[k])) return true;
    for (std::int32_t k = 0; k < c->lp_local_count; ++k)
        if (used(c->lp_local_rows[k])) return true;
    return false;
}

}  // namespace

int node_proof_build(zlmenv* env, zlmlp* node_lp, mip_solve_state* st, search_controls* ctl, int with_cutoff,
                     double keep, node_proof* d, int* found) {
    *found = kProofNone;
    const bool infeasible = bc_lp_infeasible(node_lp) != 0;
    const bool obj_limit = !infeasible && with_cutoff != 0 && lp_status_obj_limit(node_lp) != 0;
    if (!infeasible && !obj_limit) return 0;
    double cutoff = 1e75;
    if (obj_limit) {
        cutoff = st != nullptr && st->incumbents != nullptr ? inc_get_cutoff(env, st->incumbents) : 1e75;
        // Without a finite cutoff there is no objective row to add.
        if (!(cutoff < 1e75)) return 0;
    }
    // Only lack of memory is reported as an error; other failures mean no proof.
    if (int rc = read_node(env, node_lp, d, obj_limit); rc != 0) return rc == ZLMERR_NO_MEMORY ? rc : 0;
    double extra_rhs = 0;
    if (infeasible) {
        double proof = 0;
        if (d->m == 0 || spx_dualfarkas(env, node_lp, d->y0, &proof) != 0) return 0;
    } else {
        if (d->m > 0 && lp_get_pi(env, node_lp, d->y0, 0, d->m - 1) != 0) return 0;
        // Better than the cutoff: sense * (c x + offset) <= cutoff, that is
        // -sense * c x >= sense * offset - cutoff.
        const double sigma = node_lp->data->objsense > 0 ? 1.0 : -1.0;
        double offset = 0;
        (void)lp_get_objoffset(env, node_lp, &offset);
        for (std::int32_t i = 0; i < d->m; ++i) d->y0[i] *= sigma;
        // With sigma = 1, cost 3, offset 2 and cutoff 10 the extra row is -3x >= -8. Added to the
        // rows, it gives coefficients that are negated reduced costs, unless a multiplier was
        // dropped.
        for (std::int32_t j = 0; j < d->n; ++j) d->obj[j] *= -sigma;
        extra_rhs = sigma * offset - cutoff;
    }
    // Marks a row that holds only for points within the cutoff, not for every feasible point.
    d->cutoff = obj_limit ? 1 : 0;
    // The multipliers' sign convention is checked against the box rather
    // than assumed: the orientation that the node box violates is the proof.
    for (double sign : {1.0, -1.0}) {
        // The sign flips y0 but not the objective row, and sigma has already oriented both.
        if (obj_limit && sign < 0) break;
        // Each try starts again from the untouched y0 and overwrites the previous row, so after a
        // failed build the contents of d mean nothing and found decides.
        aggregate_rows(d, sign, obj_limit ? d->obj : nullptr, extra_rhs, keep);
        if (violation(*d) > kMargin) {
            *found = uses_local_rows(ctl, *d) ? kProofLocal : kProofGlobal;
            return 0;
        }
    }
    return 0;
}

}  // namespace zelmo
