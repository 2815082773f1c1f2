// Dual formation: the decision whether the optimizer gets the LP dual of the
// reduced problem, and the rewrite of the packed reduced arrays into that
// dual before the reduced problem is created.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "barrier/barrier.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "presolve/driver.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

constexpr int kParamMessages = 1043;
constexpr int kParamBarAlg = 3007;
constexpr int kParamBarDisplay = 3010;
constexpr std::int32_t kMaxDualColumns = 2100000000;
constexpr std::int64_t kGeneratedNameBytes = 17;

// An array from the environment's allocator that frees itself.
template <class T>
struct side_array {
    zlmenv* env = nullptr;
    T* p = nullptr;
    bool take(zlmenv* e, std::int64_t n) {
        env = e;
        p = mem_env_alloc_array<T>(e, n > 0 ? n : 1);
        return p != nullptr;
    }
    ~side_array() {
        if (env != nullptr) mem_free_env(env, &p);
    }
};

// One side's normal matrix as the barrier's estimate sees it: the active
// vectors (columns for the primal, rows for the dual) by their active
// entries, and the transposed pattern.
struct normal_side {
    std::int32_t m = 0;                  // rows of the side's normal matrix
    std::int32_t n = 0;                  // its vectors
    side_array<std::int32_t> vcnt;       // n: entries per vector
    side_array<std::int64_t> vbeg;       // n + 1
    side_array<std::int32_t> vind;
    side_array<std::int32_t> rcnt;       // m: entries per row
    side_array<std::int64_t> rbeg;       // m + 1
    side_array<std::int32_t> rind;
    side_array<std::int64_t> hist;       // vectors by entry count, 0..m
    side_array<double> fill;             // per class, m + 1
    bool take(zlmenv* env, std::int32_t rows, std::int32_t vectors, std::int64_t nnz) {
        m = std::max(rows, 1);
        n = vectors;
        return vcnt.take(env, n) && vbeg.take(env, static_cast<std::int64_t>(n) + 1) && vind.take(env, nnz) &&
               rcnt.take(env, m) && rbeg.take(env, static_cast<std::int64_t>(m) + 1) && rind.take(env, nnz) &&
               hist.take(env, static_cast<std::int64_t>(m) + 1) && fill.take(env, static_cast<std::int64_t>(m) + 1);
    }
};

// Builds the transposed pattern of s's vectors into its rows.
void transpose(normal_side* s) {
    std::fill(s->rcnt.p, s->rcnt.p + s->m, 0);
    const std::int64_t nnz = s->vbeg.p[s->n];
    for (std::int64_t q = 0; q < nnz; ++q) ++s->rcnt.p[s->vind.p[q]];
    s->rbeg.p[0] = 0;
    for (std::int32_t i = 0; i < s->m; ++i) s->rbeg.p[i + 1] = s->rbeg.p[i] + s->rcnt.p[i];
    for (std::int32_t i = 0; i < s->m; ++i) s->rcnt.p[i] = 0;
    for (std::int32_t v = 0; v < s->n; ++v)
        for (std::int64_t q = s->vbeg.p[v]; q < s->vbeg.p[v + 1]; ++q) {
            const std::int32_t i = s->vind.p[q];
            s->rind.p[s->rbeg.p[i] + s->rcnt.p[i]++] = v;
        }
}

// The active pattern of the reduced matrix by columns (the primal side)
// and by rows (the dual side). 0 or 1001.
int active_sides(zlmenv* env, const presolve_state* ps, normal_side* primal, normal_side* dual,
                 detclock* counter) {
    const std::int32_t rows = ps->orig_rows, cols = ps->orig_cols;
    std::int64_t nnz = 0;
    for (std::int32_t j = 0; j < cols; ++j)
        if (ps->col_len[j] > 0)
            for (std::int64_t q = ps->col_beg[j]; q < ps->col_end[j]; ++q) nnz += ps->row_len[ps->row_ind[q]] > 0;
    if (!primal->take(env, rows, cols, nnz) || !dual->take(env, cols, std::max(rows, 1), nnz))
        return ZLMERR_NO_MEMORY;
    normal_side& p = *primal;
    std::int64_t at = 0;
    for (std::int32_t j = 0; j < cols; ++j) {
        p.vbeg.p[j] = at;
        if (ps->col_len[j] > 0)
            for (std::int64_t q = ps->col_beg[j]; q < ps->col_end[j]; ++q) {
                const std::int32_t i = ps->row_ind[q];
                if (ps->row_len[i] > 0) p.vind.p[at++] = i;
            }
        p.vcnt.p[j] = static_cast<std::int32_t>(at - p.vbeg.p[j]);
    }
    p.vbeg.p[cols] = at;
    transpose(&p);
    // The dual's vectors are the primal's rows.
    normal_side& d = *dual;
    for (std::int32_t i = 0; i < d.n; ++i) {
        d.vcnt.p[i] = p.rcnt.p[i];
        d.vbeg.p[i] = p.rbeg.p[i];
    }
    d.vbeg.p[d.n] = nnz;
    std::copy(p.rind.p, p.rind.p + nnz, d.vind.p);
    transpose(&d);
    clk_charge(counter, 8 * static_cast<std::uint64_t>(nnz) + 3 * static_cast<std::uint64_t>(p.m + d.m));
    return 0;
}

// The first estimate, on the sums d(d - 1)/2 of each count class.
double coarse_cost(normal_side* s, int mode, detclock* counter) {
    std::fill(s->hist.p, s->hist.p + s->m + 1, 0);
    std::fill(s->fill.p, s->fill.p + s->m + 1, 0.0);
    for (std::int32_t v = 0; v < s->n; ++v) {
        const std::int32_t c = std::min(s->vcnt.p[v], s->m);
        if (c <= 0) continue;
        ++s->hist.p[c];
        s->fill.p[c] += 0.5 * static_cast<double>(c) * static_cast<double>(c - 1);
    }
    clk_charge(counter, static_cast<std::uint64_t>(s->n) + 2 * static_cast<std::uint64_t>(s->m));
    std::int32_t chosen = 0;
    double cost = 0.0;
    bar_choose_dense_threshold(s->m, s->hist.p, s->fill.p, &chosen, &cost, mode, counter);
    return cost;
}

// The second, on the structural fill estimate of the normal matrix.
int refined_cost(zlmenv* env, normal_side* s, int mode, double* cost, detclock* counter) {
    if (int rc = bar_estimate_fill(env, s->hist.p, s->fill.p, s->n, s->vcnt.p, s->vbeg.p, s->vbeg.p + 1, s->vind.p,
                                   s->m, s->rcnt.p, s->rbeg.p, s->rbeg.p + 1, s->rind.p);
        rc != 0)
        return rc;
    std::int32_t chosen = 0;
    bar_choose_dense_threshold(s->m, s->hist.p, s->fill.p, &chosen, cost, mode, counter);
    return 0;
}

}  // namespace

int pre_form_dual(zlmenv* env, presolve_state* ps) {
    detclock* counter = pre_counter(env);
    std::int32_t m_act = 0, n_act = 0;
    for (std::int32_t i = 0; i < ps->orig_rows; ++i) m_act += ps->row_len[i] > 0;
    for (std::int32_t j = 0; j < ps->orig_cols; ++j) n_act += ps->col_len[j] > 0;
    clk_charge(counter, static_cast<std::uint64_t>(ps->orig_rows) + ps->orig_cols);
    bool form = false;
    if (ps->method == kAlgPrimal || ps->method == kAlgDual) {
        form = m_act >= 5000 && n_act <= m_act / 4;
    } else if (n_act <= 5 * static_cast<std::int64_t>(m_act)) {
        // The primal's normal matrix is dense in its long columns, the
        // dual's in its long rows: the barrier's own estimate weighs both.
        normal_side primal, dual;
        if (active_sides(env, ps, &primal, &dual, counter) != 0) {
            ps->dual_mode = -1;
            return ZLMERR_NO_MEMORY;
        }
        const bool q = ps->q_beg != nullptr || ps->q_diag != nullptr;
        const int mode = ps->orig_rows >= 100 && !q && param_int(env, kParamBarAlg) != 3 && param_int(env, 3034) != -1
                             ? 1
                             : 0;
        double p_cost = coarse_cost(&primal, mode, counter);
        double d_cost = coarse_cost(&dual, mode, counter);
        if (p_cost >= 5000 && d_cost <= 2 * p_cost) {
            // Close enough to matter: count the fill on the structures.
            int rc = refined_cost(env, &primal, mode, &p_cost, counter);
            if (rc == 0) rc = refined_cost(env, &dual, mode, &d_cost, counter);
            if (rc != 0) {
                ps->dual_mode = -1;
                return rc;
            }
            form = (m_act < n_act && p_cost > 5000 + 2 * d_cost) || (n_act < m_act && p_cost > 5000 + 1.2 * d_cost);
        }
        if (form && param_int(env, kParamBarDisplay) <= 0) {
            ps->dual_mode = 1;
            return 0;
        }
    }
    ps->dual_mode = form ? 1 : -1;
    if (form && param_int(env, kParamMessages) != 0)
        chan_print(env, env->channel[kChanResults], "DUAL formed by presolve\n");
    return 0;
}

int pre_build_dual(zlmenv* env, presolve_state* ps, std::int32_t* n_io, std::int32_t* m_io, double* sense_io) {
    mem_allocator* a = env_allocator(env);
    detclock* counter = pre_counter(env);
    const std::int32_t n = *n_io, m = *m_io;
    const double s = *sense_io < 0 ? -1.0 : 1.0;
    const std::int64_t z = ps->col_beg[n];
    std::int64_t bound_cols = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        const double l = ps->lb[j], u = ps->ub[j];
        bound_cols += l > -kPreInf && l != 0.0;
        bound_cols += u < kPreInf && (u != 0.0 || l == 0.0);
    }
    if (m + bound_cols > kMaxDualColumns) return ZLMERR_LIMITS_TOO_BIG;
    const std::int32_t nd = static_cast<std::int32_t>(m + bound_cols);
    const std::int64_t zd = z + bound_cols;
    auto* beg = blk_alloc<std::int64_t>(a, nd + 1);
    auto* cnt = blk_alloc<std::int32_t>(a, std::max(nd, 1));
    auto* ind = blk_alloc<std::int32_t>(a, std::max<std::int64_t>(zd, 1));
    auto* val = blk_alloc<double>(a, std::max<std::int64_t>(zd, 1));
    auto* obj = blk_alloc<double>(a, std::max(nd, 1));
    auto* lb = blk_alloc<double>(a, std::max(nd, 1));
    auto* ub = blk_alloc<double>(a, std::max(nd, 1));
    auto* rhs = blk_alloc<double>(a, std::max(n, 1));
    auto* sen = blk_alloc<char>(a, std::max(n, 1));
    auto release = [&] {
        mem_free_and_null(a, &beg);
        mem_free_and_null(a, &cnt);
        mem_free_and_null(a, &ind);
        mem_free_and_null(a, &val);
        mem_free_and_null(a, &obj);
        mem_free_and_null(a, &lb);
        mem_free_and_null(a, &ub);
        mem_free_and_null(a, &rhs);
        mem_free_and_null(a, &sen);
    };
    if (beg == nullptr || cnt == nullptr || ind == nullptr || val == nullptr || obj == nullptr || lb == nullptr ||
        ub == nullptr || rhs == nullptr || sen == nullptr) {
        release();
        return ZLMERR_NO_MEMORY;
    }
    // Dual column i is primal row i: count, then fill by columns in order,
    // so each dual column lists its rows (primal columns) increasingly.
    std::fill(cnt, cnt + std::max(nd, 1), 0);
    for (std::int64_t p = 0; p < z; ++p) ++cnt[ps->row_ind[p]];
    std::int64_t at = 0;
    for (std::int32_t i = 0; i < m; ++i) {
        beg[i] = at;
        at += cnt[i];
        cnt[i] = 0;
    }
    for (std::int32_t j = 0; j < n; ++j) {
        for (std::int64_t p = ps->col_beg[j]; p < ps->col_beg[j] + ps->col_cnt[j]; ++p) {
            const std::int32_t i = ps->row_ind[p];
            const std::int64_t q = beg[i] + cnt[i]++;
            ind[q] = j;
            val[q] = ps->mat_val[p];
        }
    }
    for (std::int32_t i = 0; i < m; ++i) {
        obj[i] = ps->rhs[i];
        double dl, du;
        if (ps->dual_lb != nullptr) {
            dl = ps->dual_lb[i];
            du = ps->dual_ub[i];
        } else {
            // Without recorded bounds the row's sense gives its dual's sign.
            const char c = ps->sense[i];
            dl = -kPreInf, du = kPreInf;
            if ((c == 'G' && s > 0) || (c == 'L' && s < 0)) dl = 0.0;
            if ((c == 'G' && s < 0) || (c == 'L' && s > 0)) du = 0.0;
        }
        lb[i] = dl;
        ub[i] = du;
    }
    std::int32_t k = m;
    for (std::int32_t j = 0; j < n; ++j) {
        const double l = ps->lb[j], u = ps->ub[j];
        if (l > -kPreInf && l != 0.0) {
            beg[k] = at, cnt[k] = 1, ind[at] = j, val[at] = s, ++at;
            obj[k] = s * l, lb[k] = 0.0, ub[k] = kPreInf, ++k;
        }
        if (u < kPreInf && (u != 0.0 || l == 0.0)) {
            beg[k] = at, cnt[k] = 1, ind[at] = j, val[at] = -s, ++at;
            obj[k] = -s * u, lb[k] = 0.0, ub[k] = kPreInf, ++k;
        }
        rhs[j] = ps->obj[j];
        char c = l == 0.0 ? 'L' : u == 0.0 ? 'G' : 'E';
        if (s < 0 && c != 'E') c = c == 'L' ? 'G' : 'L';
        sen[j] = c;
    }
    beg[nd] = at;
    clk_charge(counter, 4 * static_cast<std::uint64_t>(z) + 6 * static_cast<std::uint64_t>(n) +
                            4 * static_cast<std::uint64_t>(m));
    // Names: the dual's rows are the primal's columns; its columns the
    // primal's rows, then "z<j>" and "w<j>". The generated names and the
    // row names share one fresh buffer, sized before any pointer into it is
    // taken.
    if (ps->row_names != nullptr) {
        std::int64_t bytes = 0;
        for (std::int32_t i = 0; i < m; ++i) bytes += static_cast<std::int64_t>(std::strlen(ps->row_names[i])) + 1;
        if (bound_cols > (INT64_MAX - bytes) / kGeneratedNameBytes) {
            release();
            return ZLMERR_LIMITS_TOO_BIG;
        }
        char* buf = blk_alloc<char>(a, std::max<std::int64_t>(bytes + kGeneratedNameBytes * bound_cols, 1));
        char** names = blk_alloc<char*>(a, std::max(nd, 1));
        if (buf == nullptr || names == nullptr) {
            mem_free_and_null(a, &buf);
            mem_free_and_null(a, &names);
            release();
            return ZLMERR_NO_MEMORY;
        }
        std::int64_t w = 0;
        for (std::int32_t i = 0; i < m; ++i) {
            const std::size_t len = std::strlen(ps->row_names[i]);
            std::memcpy(buf + w, ps->row_names[i], len + 1);
            names[i] = buf + w;
            w += static_cast<std::int64_t>(len) + 1;
        }
        std::int32_t c = m;
        for (std::int32_t j = 0; j < n; ++j) {
            const double l = ps->lb[j], u = ps->ub[j];
            if (l > -kPreInf && l != 0.0) {
                names[c++] = buf + w;
                w += std::snprintf(buf + w, kGeneratedNameBytes, "z%lld", static_cast<long long>(j)) + 1;
            }
            if (u < kPreInf && (u != 0.0 || l == 0.0)) {
                names[c++] = buf + w;
                w += std::snprintf(buf + w, kGeneratedNameBytes, "w%lld", static_cast<long long>(j)) + 1;
            }
        }
        mem_free_and_null(a, &ps->row_names);
        mem_free_and_null(a, &ps->row_name_buf);
        ps->row_names = ps->col_names;
        ps->row_name_buf = ps->col_name_buf;
        ps->row_name_buf_size = ps->col_name_buf_size;
        ps->col_names = names;
        ps->col_name_buf = buf;
        ps->col_name_buf_size = w;
    } else {
        // Without row names the dual's columns have none, its rows keep
        // the primal's column names.
        mem_free_and_null(a, &ps->row_names);
        mem_free_and_null(a, &ps->row_name_buf);
        ps->row_names = ps->col_names;
        ps->row_name_buf = ps->col_name_buf;
        ps->row_name_buf_size = ps->col_name_buf_size;
        ps->col_names = nullptr;
        ps->col_name_buf = nullptr;
        ps->col_name_buf_size = 0;
    }
    std::swap(ps->col_beg, beg);
    std::swap(ps->col_cnt, cnt);
    std::swap(ps->row_ind, ind);
    std::swap(ps->mat_val, val);
    std::swap(ps->obj, obj);
    // The dual's costs are the primal's sides, with no error carried onto
    // them, and its columns outnumber the bounds kept for the primal's.
    mem_free_and_null(a, &ps->obj_err);
    std::swap(ps->lb, lb);
    std::swap(ps->ub, ub);
    std::swap(ps->rhs, rhs);
    std::swap(ps->sense, sen);
    release();
    // A MIP never reaches here: the types of the primal columns do not apply.
    mem_free_and_null(a, &ps->ctype);
    *n_io = nd;
    *m_io = n;
    *sense_io = -s;
    return 0;
}

}  // namespace zelmo
