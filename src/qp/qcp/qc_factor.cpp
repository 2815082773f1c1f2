// The L D L' factor of one quadratic constraint's Q over the columns it
// names, and the positive-semidefiniteness verdict read from its pivots.
// A second-order cone written as a quadratic shows as a column whose only
// entry is a negative square (a cone head) or a pair of columns whose only
// entry is their negative product (a rotated cone); such entries are moved
// to positive diagonal entries before factoring and var_link remembers
// them, so every reader of the factor can restore the sign.
#include <cstring>

#include "cholesky/cholesky.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "qp/qcp/cone_plan.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/threads_count.hpp"

namespace zelmo {

namespace {

using u64 = std::uint64_t;

// Pivots down to this are read as zero: Q is semidefinite within it.
constexpr double kPsdPivotTol = 1e-10;

// Ordering, analysis and numeric factorization of the prepared record with
// the memory emphasis off for the duration (the factor must stay in core:
// the verdict reads its columns back at once).
int factor_steps(zlmenv* env, qconstr* qc, std::int32_t* local_map) {
    int emphasis = 0;
    if (int rc = param_get_int(env, ZLM_PARAM_MEMORYEMPHASIS, &emphasis); rc != 0) return rc;
    if (emphasis != 0)
        if (int rc = param_set_int(env, ZLM_PARAM_MEMORYEMPHASIS, 0); rc != 0) return rc;
    const int threads = thr_usable_threads(env);
    int rc = chol_create_factor(env, &qc->factor, qc->var_count, qc->var_count, 0, threads > 0 ? threads : 1);
    if (rc == 0) rc = ord_order_cone(env, qc, local_map);
    if (rc == 0) rc = chol_symbolic_cone(env, qc, local_map);
    if (rc == 0) {
        chol_factor_ctx ctx{nullptr, qc->factor, nullptr, qc->test_scale, qc, local_map};
        rc = chol_factor_only(&ctx, clk_current(env));
    }
    if (emphasis != 0)
        if (int wrc = param_set_int(env, ZLM_PARAM_MEMORYEMPHASIS, emphasis); wrc != 0 && rc == 0) rc = wrc;
    return rc;
}

// Marks cone heads and rotated pairs in var_link and moves their entries
// of the both-triangle copy to positive diagonal entries.
void link_cone_structures(qconstr* qc, const std::int32_t* local_map) {
    const std::int64_t fc = qc->full_count;
    const std::int32_t nv = qc->var_count;
    std::int64_t* link = qc->var_link;
    for (std::int32_t g = 0; g < nv; ++g) link[g] = -1;
    // A variable keeps a position only while its group is one negative entry.
    for (std::int64_t m = 0; m < fc; ++m) {
        const std::int32_t g = local_map[qc->full_col[m]];
        link[g] = qc->full_val[m] > 0.0 || link[g] != -1 ? fc : m;
    }
    for (std::int32_t g = 0; g < nv; ++g) {
        const std::int64_t p = link[g];
        if (p == fc) {
            link[g] = nv;
            continue;
        }
        const std::int32_t h = local_map[qc->full_row[p]];
        if (h == g) {
            link[g] = g;
            qc->full_val[p] = -qc->full_val[p];
        } else if ((h < g && link[h] != nv) || (h > g && link[h] != fc)) {
            // The partner's own group is the same single product: a pair.
            link[g] = h;
            qc->full_row[p] = qc->full_col[p];
            qc->full_val[p] = -qc->full_val[p];
        } else {
            link[g] = nv;
        }
    }
}

}  // namespace

int qcp_prepare_qconstr(zlmenv* env, qconstr* qc, std::int32_t* local_map, std::int64_t* col_count) {
    const std::int64_t nq = qc->quad_count;
    u64 units = 0;
    // Count pass: distinct columns in order of first appearance.
    auto* list = mem_env_alloc_array<std::int32_t>(env, 2 * nq);
    if (list == nullptr) return ZLMERR_NO_MEMORY;
    std::int64_t listed = 0, total = 0;
    for (std::int64_t k = 0; k < nq; ++k) {
        const std::int32_t c = qc->quad_col[k], r = qc->quad_row[k];
        if (col_count[c]++ == 0) list[listed++] = c;
        if (r != c) {
            if (col_count[r]++ == 0) list[listed++] = r;
            total += 2;
        } else {
            total += 1;
        }
    }
    units += 2 * static_cast<u64>(nq);
    int rc = 0;
    if (total != nq) {
        qc->full_count = total;
        qc->full_col = mem_env_alloc_array<std::int32_t>(env, total);
        qc->full_row = mem_env_alloc_array<std::int32_t>(env, total);
        qc->full_val = mem_env_alloc_array<double>(env, total);
        if (qc->full_col == nullptr || qc->full_row == nullptr || qc->full_val == nullptr) {
            rc = ZLMERR_NO_MEMORY;
        } else {
            std::int64_t start = 0;
            for (std::int64_t t = 0; t < listed; ++t) {
                const std::int64_t c = col_count[list[t]];
                col_count[list[t]] = start;
                start += c;
            }
            for (std::int64_t k = 0; k < nq; ++k) {
                const std::int32_t c = qc->quad_col[k], r = qc->quad_row[k];
                const double v = qc->quad_val[k];
                const std::int64_t p = col_count[c]++;
                qc->full_col[p] = c;
                qc->full_row[p] = r;
                qc->full_val[p] = r == c ? v : 0.5 * v;
                if (r != c) {
                    const std::int64_t q = col_count[r]++;
                    qc->full_col[q] = r;
                    qc->full_row[q] = c;
                    qc->full_val[q] = 0.5 * v;
                }
            }
            units += 2 * static_cast<u64>(total + listed);
        }
    }
    for (std::int64_t t = 0; t < listed; ++t) col_count[list[t]] = 0;
    mem_free_env(env, &list);
    if (rc != 0) {
        clk_charge_env(env, units);
        return rc;
    }
    // Variables: the runs of the grouping array, each with its start so
    // that the column generator finds a column's entries at once instead
    // of scanning the array from its start for every column.
    const bool copy = qc->full_col != nullptr;
    const std::int32_t* group = copy ? qc->full_col : qc->quad_col;
    const std::int64_t len = copy ? qc->full_count : nq;
    std::int32_t runs = 0;
    for (std::int64_t m = 0; m < len; ++m)
        if (m == 0 || group[m] != group[m - 1]) ++runs;
    qc->var_count = runs;
    mem_free_env(env, &qc->vars);
    mem_free_env(env, &qc->var_first);
    qc->vars = mem_env_alloc_array<std::int32_t>(env, runs);
    qc->var_first = mem_env_alloc_array<std::int64_t>(env, static_cast<std::int64_t>(runs) + 1);
    if (qc->vars == nullptr || qc->var_first == nullptr) {
        clk_charge_env(env, units);
        return ZLMERR_NO_MEMORY;
    }
    std::int32_t t = 0;
    for (std::int64_t m = 0; m < len; ++m)
        if (m == 0 || group[m] != group[m - 1]) {
            qc->vars[t] = group[m];
            qc->var_first[t] = m;
            local_map[group[m]] = t++;
        }
    qc->var_first[runs] = len;
    units += 2 * static_cast<u64>(len) + 3 * static_cast<u64>(runs);
    if (copy) {
        qc->var_link = mem_env_alloc_array<std::int64_t>(env, runs);
        if (qc->var_link == nullptr) {
            clk_charge_env(env, units);
            return ZLMERR_NO_MEMORY;
        }
        link_cone_structures(qc, local_map);
        units += 2 * static_cast<u64>(len + runs);
    }
    clk_charge_env(env, units);
    return 0;
}

int qcp_factor_qconstr(zlmenv* env, qconstr* qc, std::int32_t n, std::int32_t* local_map,
                       std::int64_t* col_count, double scale) {
    if (qc->factor != nullptr) return 0;
    qc->test_arg = n;
    qc->test_scale = scale;
    if (int rc = qcp_prepare_qconstr(env, qc, local_map, col_count); rc != 0) return rc;
    if (int frc = factor_steps(env, qc, local_map); frc != 0) return frc;
    const std::int32_t runs = qc->var_count;
    qc->factor_cols = mem_env_alloc_array<std::int32_t>(env, runs);
    if (qc->factor_cols == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t i = 0; i < runs; ++i) qc->factor_cols[i] = qc->vars[qc->factor->perm[i]];
    clk_charge_env(env, 2 * static_cast<u64>(runs));
    qcp_free_derived_arrays(env, qc);
    return 0;
}

int qcp_qconstr_is_psd(zlmenv* env, qconstr* qc, std::int32_t n, std::int32_t* local_map,
                       std::int64_t* col_count, int allow_cone, std::int32_t* idx_buf, double* val_buf,
                       int* out_psd) {
    *out_psd = 0;
    if (int rc = qcp_factor_qconstr(env, qc, n, local_map, col_count, 1.0); rc != 0) return rc;
    detclock* counter = clk_current(env);
    const std::int32_t nv = qc->var_count;
    int structures = 0;
    for (std::int32_t i = 0; i < nv; ++i) {
        int count = 0;
        const std::int32_t partner = qcp_factor_column(qc, i, &count, idx_buf, val_buf, counter);
        if (partner != nv) {
            if (partner >= i && ++structures > 1) return 0;
            if (allow_cone == 0) return 0;
            continue;
        }
        if (count > 0 && val_buf[0] < -kPsdPivotTol) return 0;
    }
    *out_psd = 1;
    return 0;
}

}  // namespace zelmo
