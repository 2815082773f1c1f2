// The workers behind the public Q entry points that read Q or change one
// coefficient. Q is stored scaled on a scaled problem; what goes out is
// unscaled, and what comes in is scaled before it is stored.
#include <algorithm>

#include "env/argcheck.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "qp/qp.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

const q_matrix* q_of(const zlmlp* lp) { return lp->q_obj != nullptr ? lp->q_obj->q : nullptr; }

double col_scale(const zlmlp* lp, std::int32_t j) { return lp_is_scaled(lp) ? lp->data->colscale[j] : 1.0; }

// Environment, problem and pending changes, as every reading worker does
// first.
int open_read(zlmenv* env, zlmlp* lp) {
    if (int rc = api_check_env(env, lp); rc != 0 && rc != ZLMERR_IN_INFOCALLBACK) return rc;
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    return chg_flush(env, lp);
}

}  // namespace

std::int64_t qp_get_num_qpnz(zlmenv* env, zlmlp* lp, int* status) {
    int rc = open_read(env, lp);
    if (status != nullptr) *status = rc;
    if (rc != 0) return 0;
    const q_matrix* q = q_of(lp);
    return q != nullptr ? q->nnz : 0;
}

std::int32_t qp_get_num_quad(zlmenv* env, zlmlp* lp, int* status) {
    int rc = open_read(env, lp);
    if (status != nullptr) *status = rc;
    if (rc != 0) return 0;
    const q_matrix* q = q_of(lp);
    return q != nullptr ? q->nnz_cols : 0;
}

int qp_get_qpcoef(zlmenv* env, zlmlp* lp, int i, int j, double* coef) {
    if (int rc = open_read(env, lp); rc != 0) return rc;
    const std::int32_t n = lp->data->ncols;
    if (i < 0 || i >= n || j < 0 || j >= n) return ZLMERR_INDEX_RANGE;
    if (coef == nullptr) return ZLMERR_NULL_POINTER;
    *coef = 0.0;
    const q_matrix* q = q_of(lp);
    if (q == nullptr) return 0;
    if (q->diagonal) {
        if (i == j) *coef = q->diag[i] * col_scale(lp, i) * col_scale(lp, i);
        return 0;
    }
    for (std::int64_t p = q->beg[j]; p < q->beg[j] + q->cnt[j]; ++p)
        if (q->ind[p] == i) {
            *coef = q->val[p] * col_scale(lp, i) * col_scale(lp, j);
            break;
        }
    clk_charge_env(env, static_cast<std::uint64_t>(q->cnt[j]) + 1);
    return 0;
}

int qp_get_quad(zlmenv* env, zlmlp* lp, std::int64_t* nzcnt, std::int64_t* qmatbeg, int* qmatind, double* qmatval,
                std::int64_t qmatspace, std::int64_t* surplus, int begin, int end) {
    // 1.
    if (nzcnt != nullptr) *nzcnt = 0;
    if (surplus != nullptr) *surplus = 0;
    if (int rc = open_read(env, lp); rc != 0) return rc;
    if (!api_check_range(env, "ZLMgetquad", begin, end, 0, lp->data->ncols)) return ZLMERR_INDEX_RANGE;
    if (begin > end) return 0;
    const q_matrix* q = q_of(lp);
    // 2.
    if (q == nullptr) {
        if (qmatbeg != nullptr) std::fill(qmatbeg, qmatbeg + (end - begin + 1), std::int64_t{0});
        return 0;
    }
    const bool scaled = lp_is_scaled(lp);
    const double* s = scaled ? lp->data->colscale : nullptr;
    std::int64_t c = 0;
    std::uint64_t work = 0;
    if (q->diagonal) {
        // 3.
        for (std::int32_t col = begin; col <= end; ++col) {
            if (qmatbeg != nullptr) qmatbeg[col - begin] = c;
            const double v = q->diag[col];
            if (v != 0.0 || v != v) {
                if (c < qmatspace) {
                    if (qmatind != nullptr) qmatind[c] = col;
                    if (qmatval != nullptr) qmatval[c] = s != nullptr ? v * s[col] * s[col] : v;
                }
                ++c;
            }
        }
        work = 2 * static_cast<std::uint64_t>(end - begin + 1);
    } else {
        // 4. Once the space is full, entries are only counted.
        for (std::int32_t col = begin; col <= end; ++col) {
            if (qmatbeg != nullptr) qmatbeg[col - begin] = std::min(c, std::max<std::int64_t>(qmatspace, 0));
            for (std::int64_t p = q->beg[col]; p < q->beg[col] + q->cnt[col]; ++p, ++c) {
                if (c >= qmatspace) continue;
                const std::int32_t r = q->ind[p];
                if (qmatind != nullptr) qmatind[c] = r;
                if (qmatval != nullptr) qmatval[c] = s != nullptr ? q->val[p] * s[r] * s[col] : q->val[p];
            }
            work += 1 + 2 * static_cast<std::uint64_t>(q->cnt[col]);
        }
    }
    clk_charge_env(env, work);
    // 5.
    const std::int64_t space = std::max<std::int64_t>(qmatspace, 0);
    if (nzcnt != nullptr) *nzcnt = std::min(space, c);
    const std::int64_t short_by = space - c;
    if (surplus != nullptr) *surplus = short_by;
    return short_by < 0 ? ZLMERR_NEGATIVE_SURPLUS : 0;
}

int qp_chg_qpcoef(zlmenv* env, zlmlp* lp, int i, int j, double v) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    // 1.
    if (lp->q_obj == nullptr) {
        if (int rc = qp_create_empty(env, lp); rc != 0) return rc;
        lp_set_type(lp);
    }
    q_matrix* q = lp->q_obj->q;
    const std::int32_t n = lp->data->ncols;
    detclock* counter = clk_current(env);
    const bool here = i < n && j < n;
    const double w = here ? v / (col_scale(lp, i) * col_scale(lp, j)) : v;
    // 2. In the separable form a diagonal change is made in place; the
    // column arrays always exist, so an off-diagonal change simply leaves
    // the separable form through the column form below.
    if (q->diagonal && here && i == j) {
        const bool had = q->cnt[i] > 0;
        if (had && w == 0.0) {
            q->cnt[i] = 0;
            q->diag[i] = 0.0;
            --q->nnz;
            qp_qcols_remove(q->col_list, q->col_pos, i, &q->nnz_cols, counter);
        } else if (had) {
            q->val[q->beg[i]] = w;
            q->diag[i] = w;
        } else if (w != 0.0 || w != w) {
            // A new diagonal entry needs a slot: through the cache.
            return chg_cache_add_q(env, lp, 1, &i, &j, &v);
        } else {
            return 0;
        }
        chg_notify(env, lp, kChgQuadCoef);
        return 0;
    }
    if (q->diagonal && i != j && v == 0.0 && (lp->data->cache == nullptr || lp->data->cache->q_count == 0)) return 0;
    // 3. An existing pair changes in place, both triangles.
    if (here) {
        for (std::int64_t p = q->beg[j]; p < q->beg[j] + q->cnt[j]; ++p) {
            if (q->ind[p] != i) continue;
            clk_charge(counter, static_cast<std::uint64_t>(p - q->beg[j]) + 1);
            auto set = [&](std::int32_t col, std::int64_t at) {
                q->val[at] = w;
                if (q->ind[at] == col) q->diag[col] = w;
                if (w != 0.0) return;
                if (q->ind[at] != col) --q->offdiag;
                qp_col_remove_entry(q->beg, q->cnt, q->ind, q->val, col, at, counter);
                --q->nnz;
                if (q->cnt[col] == 0) qp_qcols_remove(q->col_list, q->col_pos, col, &q->nnz_cols, counter);
            };
            set(j, p);
            if (i != j)
                for (std::int64_t r = q->beg[i]; r < q->beg[i] + q->cnt[i]; ++r)
                    if (q->ind[r] == j) {
                        clk_charge(counter, static_cast<std::uint64_t>(r - q->beg[i]) + 1);
                        set(i, r);
                        break;
                    }
            // 5.
            chg_notify(env, lp, kChgQuadCoef);
            return 0;
        }
        clk_charge(counter, static_cast<std::uint64_t>(q->cnt[j]) + 1);
    }
    // A new position, or a column still pending: into the cache, unscaled,
    // with its mirror. A zero matters only when other entries are pending,
    // where it may cancel one of them.
    if (v != 0.0 || v != v || (lp->data->cache != nullptr && lp->data->cache->q_count > 0))
        return chg_cache_add_q(env, lp, 1, &i, &j, &v);
    return 0;
}

}  // namespace zelmo
