// Convexity repair on binary columns. On a binary x, x·x = x, so a square
// may become a linear term and a diagonal shift w·(x·x - x) may be added
// without changing the entry's value at any binary point: a non-convex
// entry whose quadratic columns are all binary is rewritten convex.
#include <algorithm>
#include <cmath>

#include "cholesky/cholesky.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "problem/problem.hpp"
#include "qp/qcp/cone_plan.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

using u64 = std::uint64_t;

constexpr double kCoefTol = 1e-13;
constexpr int kBisectionSteps = 10;
// Keeps the row-sum bound strictly above the off-diagonal mass, so the
// upper end of the bisection is positive definite and not merely on the
// boundary.
constexpr double kStrictFactor = 1.0000000001;

bool is_binary(const zlmlp* lp, const double* lo, const double* up, std::int32_t j) {
    const char* ct = lp->data->ctype;
    if (ct == nullptr) return false;
    return ct[j] == 'B' || (ct[j] == 'I' && lo[j] == 0.0 && up[j] == 1.0);
}

qconstr* new_record(zlmenv* env, std::int64_t lin_room, std::int64_t quad_room) {
    auto* q = static_cast<qconstr*>(mem_env_calloc(env, 1, sizeof(qconstr)));
    if (q == nullptr) return nullptr;
    if (qcp_qconstr_init(env, q, static_cast<std::int32_t>(lin_room), quad_room) != 0) {
        mem_free_env(env, &q);
        return nullptr;
    }
    return q;
}

// The record under construction, freed unless it is handed over.
struct record_guard {
    zlmenv* env;
    qconstr* q = nullptr;
    ~record_guard() { qcp_free_qconstr(env, &q); }
    qconstr* release() {
        qconstr* r = q;
        q = nullptr;
        return r;
    }
};

// Linear part of a replacement: the positions' coefficients first, then
// the old linear terms added to their column's position or appended; tiny
// coefficients dropped.
void fill_linear(qconstr* out, const qconstr* old, const std::int32_t* position, std::int32_t positions,
                 const std::int32_t* pos_col, const double* pos_val) {
    std::int32_t nl = 0;
    for (std::int32_t t = 0; t < positions; ++t) {
        out->lin_ind[nl] = pos_col[t];
        out->lin_val[nl++] = pos_val[t];
    }
    for (std::int32_t k = 0; k < old->lin_count; ++k) {
        const std::int32_t j = old->lin_ind[k];
        if (position[j] >= 0 && position[j] < positions) {
            out->lin_val[position[j]] += old->lin_val[k];
        } else {
            out->lin_ind[nl] = j;
            out->lin_val[nl++] = old->lin_val[k];
        }
    }
    std::int32_t kept = 0;
    for (std::int32_t k = 0; k < nl; ++k)
        if (std::fabs(out->lin_val[k]) > kCoefTol) {
            out->lin_ind[kept] = out->lin_ind[k];
            out->lin_val[kept++] = out->lin_val[k];
        }
    out->lin_count = kept;
}

int repair_diagonal(zlmenv* env, const zlmlp* lp, qcp_cone_plan* plan, std::int32_t j, int is_objective,
                    std::int32_t* position, double* val_buf, std::int32_t* idx_buf, int* changed) {
    const qconstr* old = plan->entries[j];
    const std::int64_t nq = old->quad_count;
    record_guard g{env};
    if (is_objective != 0) {
        const double s = lp->data->objsense == -1 ? -1.0 : 1.0;
        g.q = new_record(env, 0, 0);
        if (g.q == nullptr) return ZLMERR_NO_MEMORY;
        for (std::int64_t k = 0; k < nq; ++k) plan->objective_adjust[old->quad_col[k]] += s * old->quad_val[k];
    } else {
        // Normal form holds each square once, so the squares' columns are
        // distinct and each takes one position.
        const auto np = static_cast<std::int32_t>(nq);
        std::int32_t others = 0;
        for (std::int32_t t = 0; t < np; ++t) {
            position[old->quad_col[t]] = t;
            idx_buf[t] = old->quad_col[t];
            val_buf[t] = old->quad_val[t];
        }
        for (std::int32_t k = 0; k < old->lin_count; ++k)
            if (position[old->lin_ind[k]] < 0) ++others;
        g.q = new_record(env, np + others, 0);
        if (g.q != nullptr) fill_linear(g.q, old, position, np, idx_buf, val_buf);
        for (std::int32_t t = 0; t < np; ++t) position[old->quad_col[t]] = -1;
        if (g.q == nullptr) return ZLMERR_NO_MEMORY;
        g.q->rhs = old->rhs;
    }
    g.q->quad_count = 0;
    g.q->sense = 'L';
    clk_charge_env(env, 4 * static_cast<u64>(nq + old->lin_count));
    qcp_free_qconstr(env, &plan->entries[j]);
    plan->entries[j] = g.release();
    *changed = 1;
    return 0;
}

}  // namespace

int qcp_make_psd_binary(zlmenv* env, zlmlp* lp, const double* lower, const double* upper, qcp_cone_plan* plan,
                        std::int32_t j, int is_objective, int is_diagonal, std::int32_t* idx_buf, double* val_buf,
                        std::int32_t* position_map, double* bound_a, double* bound_b, int* changed,
                        std::int32_t* local_map, std::int64_t* col_count) {
    qconstr* old = plan->entries[j];
    if (old->quad_count == 0) return 0;
    const bool both = lower != nullptr && upper != nullptr;
    const double* lo = both ? lower : lp->data->lb;
    const double* up = both ? upper : lp->data->ub;
    const std::int64_t nq = old->quad_count;
    if (is_diagonal != 0) {
        for (std::int64_t k = 0; k < nq; ++k)
            if (!is_binary(lp, lo, up, old->quad_col[k])) return 0;
        return repair_diagonal(env, lp, plan, j, is_objective, position_map, val_buf, idx_buf, changed);
    }
    const int allow = is_objective == 0 && old->lin_count == 0 && old->rhs == 0.0 ? 1 : 0;
    int psd = 0;
    if (int rc = qcp_qconstr_is_psd(env, old, plan->columns, local_map, col_count, allow, idx_buf, val_buf, &psd);
        rc != 0)
        return rc;
    if (psd != 0) return 0;
    const std::int32_t nv = old->var_count;
    for (std::int32_t i = 0; i < nv; ++i)
        if (!is_binary(lp, lo, up, old->factor_cols[i])) return 0;
    env_array<std::int32_t> shifted(env, nv);
    if (shifted.p == nullptr) return ZLMERR_NO_MEMORY;
    // Positions: every column shifted except, when a cone may stay, the
    // first linked one, which keeps its own square.
    std::int32_t count = 0, aside = -1;
    for (std::int32_t i = 0; i < nv; ++i) {
        const std::int32_t local = old->factor->perm[i];
        const bool linked = old->var_link != nullptr && old->var_link[local] != nv;
        if (allow != 0 && aside < 0 && linked) {
            // A rotated pair's member has no square of its own to keep; such
            // an entry is left as it is for the test to judge.
            if (old->var_link[local] != local) {
                for (std::int32_t t = 0; t < i; ++t) position_map[old->factor_cols[t]] = -1;
                return 0;
            }
            aside = old->factor_cols[i];
            continue;
        }
        position_map[old->factor_cols[i]] = count;
        shifted[count++] = old->factor_cols[i];
    }
    auto clear = [&]() {
        for (std::int32_t i = 0; i < nv; ++i) {
            const std::int32_t c = old->factor_cols[i];
            position_map[c] = -1;
            bound_a[c] = bound_b[c] = 0.0;
        }
    };
    // Bounds of the shift over the products between shifted columns.
    std::int64_t offdiag = 0;
    double aside_square = 0.0;
    for (std::int64_t k = 0; k < nq; ++k) {
        const std::int32_t r = old->quad_row[k], c = old->quad_col[k];
        const double v = old->quad_val[k];
        if (r == c) {
            if (c == aside) aside_square += v;
            continue;
        }
        if (position_map[r] < 0 || position_map[c] < 0) continue;
        ++offdiag;
        bound_b[r] += std::fabs(v);
        bound_b[c] += std::fabs(v);
        bound_a[r] += v * v;
        bound_a[c] += v * v;
    }
    for (std::int32_t t = 0; t < count; ++t) bound_a[shifted[t]] = std::sqrt(bound_a[shifted[t]]);
    double umax = 0.0;
    for (std::int64_t k = 0; k < nq; ++k) {
        const std::int32_t r = old->quad_row[k], c = old->quad_col[k];
        if (r == c || position_map[r] < 0 || position_map[c] < 0) continue;
        const double den = bound_a[r] * bound_a[c];
        if (den > 0.0) umax = std::max(umax, old->quad_val[k] * old->quad_val[k] / den);
    }
    const double u = std::sqrt(umax);
    for (std::int32_t t = 0; t < count; ++t) {
        bound_a[shifted[t]] *= u;
        bound_b[shifted[t]] *= kStrictFactor;
    }
    // Trial record: the shifted diagonal, the kept square, the products.
    const std::int64_t trial_len = count + (aside >= 0 ? 1 : 0) + offdiag;
    record_guard trial{env};
    trial.q = new_record(env, 0, trial_len);
    if (trial.q == nullptr) {
        clear();
        return ZLMERR_NO_MEMORY;
    }
    qconstr* tq = trial.q;
    std::int64_t p = 0;
    for (std::int32_t t = 0; t < count; ++t, ++p) tq->quad_row[p] = tq->quad_col[p] = shifted[t];
    if (aside >= 0) {
        tq->quad_row[p] = tq->quad_col[p] = aside;
        tq->quad_val[p++] = aside_square;
    }
    for (std::int64_t k = 0; k < nq; ++k) {
        const std::int32_t r = old->quad_row[k], c = old->quad_col[k];
        if (r == c || position_map[r] < 0 || position_map[c] < 0) continue;
        tq->quad_row[p] = r;
        tq->quad_col[p] = c;
        tq->quad_val[p++] = old->quad_val[k];
    }
    tq->rhs = old->rhs;
    double lo_j = 0.0, hi_j = 1.0;
    for (int step = 0; step < kBisectionSteps; ++step) {
        const double mid = 0.5 * (lo_j + hi_j);
        for (std::int32_t t = 0; t < count; ++t)
            tq->quad_val[t] = mid * bound_b[shifted[t]] + (1.0 - mid) * bound_a[shifted[t]];
        int ok = 0;
        const int rc = qcp_qconstr_is_psd(env, tq, plan->columns, local_map, col_count, allow, idx_buf, val_buf, &ok);
        qcp_drop_derived(env, tq);
        if (rc != 0) {
            clear();
            return rc;
        }
        (ok != 0 ? hi_j : lo_j) = mid;
    }
    for (std::int32_t t = 0; t < count; ++t)
        tq->quad_val[t] = hi_j * bound_b[shifted[t]] + (1.0 - hi_j) * bound_a[shifted[t]];
    // Linear compensation: w·x on each shifted column and every square on
    // a shifted column turned linear (x·x = x).
    const double s = lp->data->objsense == -1 ? -1.0 : 1.0;
    record_guard out{env};
    std::int32_t others = 0;
    for (std::int32_t k = 0; k < old->lin_count; ++k)
        if (position_map[old->lin_ind[k]] < 0) ++others;
    out.q = new_record(env, is_objective != 0 ? 0 : count + others, trial_len);
    if (out.q == nullptr) {
        clear();
        return ZLMERR_NO_MEMORY;
    }
    env_array<double> lin(env, count);
    if (lin.p == nullptr) {
        clear();
        return ZLMERR_NO_MEMORY;
    }
    for (std::int32_t t = 0; t < count; ++t) lin[t] = -tq->quad_val[t];
    for (std::int64_t k = 0; k < nq; ++k) {
        const std::int32_t c = old->quad_col[k];
        if (old->quad_row[k] == c && position_map[c] >= 0) lin[position_map[c]] += old->quad_val[k];
    }
    if (is_objective != 0) {
        for (std::int32_t t = 0; t < count; ++t) plan->objective_adjust[shifted[t]] += s * lin[t];
        out.q->lin_count = 0;
    } else {
        fill_linear(out.q, old, position_map, count, shifted.p, lin.p);
    }
    std::int64_t kept = 0;
    for (std::int64_t k = 0; k < trial_len; ++k)
        if (std::fabs(tq->quad_val[k]) > kCoefTol) {
            out.q->quad_row[kept] = tq->quad_row[k];
            out.q->quad_col[kept] = tq->quad_col[k];
            out.q->quad_val[kept++] = tq->quad_val[k];
        }
    out.q->quad_count = kept;
    out.q->rhs = old->rhs;
    out.q->sense = 'L';
    clear();
    clk_charge_env(env, 4 * static_cast<u64>(nq + old->lin_count + count));
    if (int rc = qcp_normalize_qconstr(env, out.q, 0); rc != 0) return rc;
    qcp_free_qconstr(env, &plan->entries[j]);
    plan->entries[j] = out.release();
    *changed = 1;
    return 0;
}

}  // namespace zelmo
