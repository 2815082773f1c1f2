// Whole quadratic objectives copied in from caller arrays: by columns
// (both triangles) or as a diagonal. The file readers, the permutation,
// the sub-MIPs and the clone all build their Q here, and every copy ends
// in the one install routine.
#include <algorithm>

#include "env/argcheck.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "problem/block_alloc.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "problem/problem_params.hpp"
#include "problem/queries.hpp"
#include "qp/qp.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr int kParamQpNzReadLim = 4001;  // ZLM_PARAM_QPNZREADLIM

// The four column arrays of a copy, freed unless the install took them.
struct q_copy_arrays {
    mem_allocator* a;
    std::int64_t* beg = nullptr;
    std::int32_t* cnt = nullptr;
    std::int32_t* ind = nullptr;
    double* val = nullptr;
    explicit q_copy_arrays(mem_allocator* al) : a(al) {}
    q_copy_arrays(const q_copy_arrays&) = delete;
    q_copy_arrays& operator=(const q_copy_arrays&) = delete;
    ~q_copy_arrays() {
        mem_free_and_null(a, &beg);
        mem_free_and_null(a, &cnt);
        mem_free_and_null(a, &ind);
        mem_free_and_null(a, &val);
    }
};

// Drops the old Q whole and brings pending changes in, so the copy covers
// every column the problem holds.
int start_copy(zlmenv* env, zlmlp* lp) {
    qp_free_qobj(env, lp);
    chg_notify(env, lp, kChgQuadCopied);
    const int rc = chg_flush(env, lp);
    if (rc != 0) lp_set_type(lp);
    return rc;
}

}  // namespace

int qp_copy_quad(zlmenv* env, zlmlp* lp, const std::int64_t* beg, const int* cnt, const int* ind,
                 const double* val) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (beg == nullptr || cnt == nullptr) return ZLMERR_NULL_POINTER;
    if (ind == nullptr || val == nullptr)
        for (std::int32_t j = 0; j < lp->data->ncols; ++j)
            if (cnt[j] > 0) return ZLMERR_NULL_POINTER;
    // 1.
    if (int rc = start_copy(env, lp); rc != 0) return rc;
    // 2. and 3.
    const std::int32_t n = lp->data->ncols;
    std::int64_t cap = param_long(env, kParamQpNzReadLim);
    if (param_int(env, kParamDataCheck) != 0)
        if (int rc = api_check_sparse_counts(env, 'c', n, n, beg, cnt, ind, val); rc != 0) {
            lp_set_type(lp);
            return rc;
        }
    // Whatever the data check says, entries outside the columns or negative
    // ranges would reach past the arrays below and the symmetry test's
    // dense vector: refuse them in the same pass that sizes the copy.
    std::uint64_t work = 2 * static_cast<std::uint64_t>(n);
    for (std::int32_t j = 0; j < n; ++j) {
        if (beg[j] < 0 || cnt[j] < 0) {
            lp_set_type(lp);
            return ZLMERR_BAD_ARGUMENT;
        }
        cap = std::max(cap, beg[j] + cnt[j]);
        for (std::int64_t p = beg[j]; p < beg[j] + cnt[j]; ++p)
            if (ind[p] < 0 || ind[p] >= n) {
                lp_set_type(lp);
                return ZLMERR_INDEX_RANGE;
            }
        work += static_cast<std::uint64_t>(cnt[j]);
    }
    // 4. to 6.
    mem_allocator* a = env_allocator(env);
    q_copy_arrays c(a);
    const std::int32_t colspace = qp_colspace(lp);
    c.beg = blk_alloc<std::int64_t>(a, colspace);
    c.cnt = blk_alloc<std::int32_t>(a, colspace);
    c.ind = blk_alloc<std::int32_t>(a, std::max<std::int64_t>(cap, 1));
    c.val = blk_alloc<double>(a, std::max<std::int64_t>(cap, 1));
    if (c.beg == nullptr || c.cnt == nullptr || c.ind == nullptr || c.val == nullptr) {
        lp_set_type(lp);
        return ZLMERR_NO_MEMORY;
    }
    // Free slots hold row 0 and value 0, so that no slot is undefined.
    std::fill(c.ind, c.ind + std::max<std::int64_t>(cap, 1), 0);
    std::fill(c.val, c.val + std::max<std::int64_t>(cap, 1), 0.0);
    for (std::int32_t j = 0; j < n; ++j) {
        c.beg[j] = beg[j];
        std::int64_t w = beg[j];
        for (std::int64_t p = beg[j]; p < beg[j] + cnt[j]; ++p) {
            if (val[p] == 0.0) continue;  // also -0; a NaN is kept
            c.ind[w] = ind[p];
            c.val[w++] = val[p];
        }
        c.cnt[j] = static_cast<std::int32_t>(w - beg[j]);
        for (std::int64_t p = w; p < beg[j] + cnt[j]; ++p) {
            c.ind[p] = 0;
            c.val[p] = 0.0;
        }
    }
    work += static_cast<std::uint64_t>(cap) / 4;
    clk_charge_env(env, work);
    // 7.
    const int rc = qp_install_checked(env, lp, &c.beg, &c.cnt, &c.ind, &c.val, cap);
    lp_set_type(lp);
    return rc;
}

int qp_copy_qpsep(zlmenv* env, zlmlp* lp, const double* qsepvec) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (qsepvec == nullptr) return ZLMERR_NULL_POINTER;
    // 1. and 2.
    if (int rc = start_copy(env, lp); rc != 0) return rc;
    const std::int32_t n = lp->data->ncols;
    if (param_int(env, kParamDataCheck) != 0)
        if (int rc = api_check_finite(env, n, qsepvec); rc != 0) {
            lp_set_type(lp);
            return rc;
        }
    // 3. Zeros stay in the diagonal; they make no Q column.
    mem_allocator* a = env_allocator(env);
    double* diag = blk_calloc<double>(a, qp_colspace(lp));
    if (diag == nullptr) {
        lp_set_type(lp);
        return ZLMERR_NO_MEMORY;
    }
    std::copy(qsepvec, qsepvec + n, diag);
    clk_charge_env(env, static_cast<std::uint64_t>(n));
    const int rc = qp_install(env, lp, nullptr, nullptr, nullptr, nullptr, 0, &diag);
    mem_free_and_null(a, &diag);
    if (rc != 0) qp_free_qobj(env, lp);
    lp_set_type(lp);
    return rc;
}

}  // namespace zelmo
