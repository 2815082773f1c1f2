// An empty quadratic objective for a problem that must get one (a type
// change to a quadratic type, a first single coefficient, a reduced problem
// of presolve), and the copy of a quadratic objective into another problem
// (clones and the continuous copies of a MIP). Both go through the install.
#include <algorithm>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "qp/qp.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

constexpr int kParamQpNzReadLim = 4001;  // ZLM_PARAM_QPNZREADLIM

}  // namespace

int qp_create_empty(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (lp->q_obj != nullptr) return 0;
    mem_allocator* a = env_allocator(env);
    const std::int32_t colspace = qp_colspace(lp);
    const std::int64_t cap = param_long(env, kParamQpNzReadLim);
    auto* beg = blk_calloc<std::int64_t>(a, colspace);
    auto* cnt = blk_calloc<std::int32_t>(a, colspace);
    auto* ind = blk_alloc<std::int32_t>(a, std::max<std::int64_t>(cap, 1));
    auto* val = blk_alloc<double>(a, std::max<std::int64_t>(cap, 1));
    int rc = ZLMERR_NO_MEMORY;
    if (beg != nullptr && cnt != nullptr && ind != nullptr && val != nullptr)
        rc = qp_install_checked(env, lp, &beg, &cnt, &ind, &val, cap);
    else
        lp_set_type(lp);
    mem_free_and_null(a, &beg);
    mem_free_and_null(a, &cnt);
    mem_free_and_null(a, &ind);
    mem_free_and_null(a, &val);
    return rc;
}

int qp_clone_qobj(zlmenv* env, const zlmlp* src, zlmlp* dst) {
    if (src == nullptr || src->q_obj == nullptr || src->q_obj->q == nullptr) return 0;
    if (!lp_is_valid(dst)) return ZLMERR_NO_PROBLEM;
    const q_matrix* s = src->q_obj->q;
    // The copy carries the source's stored values as they are: a scaled
    // destination must not scale them a second time on install.
    lp_data* d = dst->data;
    double* rows = d->rowscale;
    double* cols = d->colscale;
    d->rowscale = nullptr;
    d->colscale = nullptr;
    int rc;
    if (s->diagonal) {
        env_array<double> diag(env, std::max(dst->data->ncols, 1));
        if (diag.p == nullptr) {
            rc = ZLMERR_NO_MEMORY;
        } else {
            for (std::int32_t j = 0; j < dst->data->ncols; ++j) diag[j] = j < s->ncols ? s->diag[j] : 0.0;
            rc = qp_copy_qpsep(env, dst, diag.p);
        }
    } else {
        // Columns the destination has beyond the source's Q are empty.
        const std::int32_t n = dst->data->ncols;
        env_array<std::int64_t> beg(env, std::max(n, 1));
        env_array<int> cnt(env, std::max(n, 1));
        if (beg.p == nullptr || cnt.p == nullptr) {
            rc = ZLMERR_NO_MEMORY;
        } else {
            const std::int64_t end = s->ncols > 0 ? s->beg[s->ncols - 1] + s->cnt[s->ncols - 1] : 0;
            for (std::int32_t j = 0; j < n; ++j) {
                beg[j] = j < s->ncols ? s->beg[j] : end;
                cnt[j] = j < s->ncols ? s->cnt[j] : 0;
            }
            rc = qp_copy_quad(env, dst, beg.p, cnt.p, s->ind, s->val);
        }
    }
    d->rowscale = rows;
    d->colscale = cols;
    return rc;
}

}  // namespace zelmo
