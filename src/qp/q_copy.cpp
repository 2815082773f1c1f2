// Whole quadratic objectives installed at once: by columns (the file
// readers and the problem builders) or as a diagonal.
#include "env/env.hpp"
#include "env/errors.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "qp/qp.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Replaces the objective's Q by the (first, second, value) entries; no
// entries leave an empty Q, so the problem stays quadratic.
int install_entries(zlmenv* env, zlmlp* lp, std::int64_t n, const std::int32_t* first, const std::int32_t* second,
                    const double* values) {
    qp_free_qobj(env, lp);
    int st = n > 0 ? q_apply_pending(env, lp, n, first, second, values) : 0;
    if (st == 0 && lp->q_obj == nullptr) st = qp_create_empty(env, lp);
    lp_set_type(lp);
    return st;
}

}  // namespace

int qp_copy_quad(zlmenv* env, zlmlp* lp, const std::int64_t* beg, const int* cnt, const int* ind,
                 const double* val) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (beg == nullptr || cnt == nullptr) return ZLMERR_NULL_POINTER;
    const std::int32_t n = lp->data->ncols;
    std::int64_t total = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        if (cnt[j] < 0 || beg[j] < 0) return ZLMERR_BAD_ARGUMENT;
        total += cnt[j];
    }
    if (total > 0 && (ind == nullptr || val == nullptr)) return ZLMERR_NULL_POINTER;
    env_array<std::int32_t> first(env, total);
    env_array<std::int32_t> second(env, total);
    env_array<double> values(env, total);
    if (first.p == nullptr || second.p == nullptr || values.p == nullptr) return ZLMERR_NO_MEMORY;
    std::int64_t at = 0;
    for (std::int32_t j = 0; j < n; ++j)
        for (std::int64_t p = beg[j]; p < beg[j] + cnt[j]; ++p) {
            if (ind[p] < 0 || ind[p] >= n) return ZLMERR_INDEX_RANGE;
            first[at] = ind[p];
            second[at] = j;
            values[at++] = val[p];
        }
    clk_charge_env(env, static_cast<std::uint64_t>(total) + static_cast<std::uint64_t>(n));
    return install_entries(env, lp, total, first.p, second.p, values.p);
}

int qp_copy_qpsep(zlmenv* env, zlmlp* lp, const double* diag) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (diag == nullptr) return ZLMERR_NULL_POINTER;
    const std::int32_t n = lp->data->ncols;
    env_array<std::int32_t> cols(env, n);
    env_array<double> values(env, n);
    if (cols.p == nullptr || values.p == nullptr) return ZLMERR_NO_MEMORY;
    std::int64_t nz = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        if (diag[j] == 0.0) continue;
        cols[nz] = j;
        values[nz++] = diag[j];
    }
    clk_charge_env(env, static_cast<std::uint64_t>(n));
    return install_entries(env, lp, nz, cols.p, cols.p, values.p);
}

}  // namespace zelmo
