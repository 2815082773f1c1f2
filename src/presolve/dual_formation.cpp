// Dual formation: the decision whether the optimizer gets the LP dual of the
// reduced problem, and the rewrite of the packed reduced arrays into that
// dual before the reduced problem is created.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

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

// Histogram of vector lengths 0..cap over the vectors of positive length:
// counts and the sums of d(d - 1)/2.
void length_histogram(const std::int32_t* len, std::int32_t count, std::int64_t cap, std::int64_t* counts,
                      double* pairs) {
    std::fill(counts, counts + cap + 1, 0);
    std::fill(pairs, pairs + cap + 1, 0.0);
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int64_t d = std::min<std::int64_t>(len[k], cap);
        if (d <= 0) continue;
        ++counts[d];
        pairs[d] += 0.5 * static_cast<double>(d) * static_cast<double>(d - 1);
    }
}

}  // namespace

void bar_dense_estimate(std::int64_t n, const std::int64_t* counts, const double* pair_sums,
                        std::int64_t* threshold, double* cost, int mode, detclock* counter) {
    std::int64_t cap = static_cast<std::int64_t>((mode > 1 ? 0.02 : 0.01) * static_cast<double>(n));
    cap = std::min<std::int64_t>(cap, mode < 1 ? 500 : 5000);
    cap = std::max<std::int64_t>(cap, 10);
    cap = std::min<std::int64_t>(cap, n / 2);
    cap = std::max<std::int64_t>(cap, 1);
    const double beat = mode < 1 ? 0.8 : 0.999;
    // k(t): the vectors longer than t, counted from the top down.
    std::int64_t longer = 0;
    for (std::int64_t d = 0; d <= n; ++d) longer += counts[d];
    double below = 0.0;
    *threshold = 2100000000;
    *cost = 1e75;
    for (std::int64_t t = 0; t <= n; ++t) {
        below += pair_sums[t];
        longer -= counts[t];
        if (longer >= cap) continue;
        const double k = static_cast<double>(longer);
        const double c = 1000.0 + below + 0.025 * static_cast<double>(n) * k + k * (k - 1.0);
        if (*cost >= 1e75 || c < *cost * beat) {
            *cost = c;
            *threshold = t;
        }
    }
    clk_charge(counter, 2 * static_cast<std::uint64_t>(n + 1));
}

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
        mem_allocator* a = env_allocator(env);
        const std::int64_t pn = std::max(ps->orig_rows, 1);
        const std::int64_t dn = std::max(ps->orig_cols, 1);
        auto* pc = blk_alloc<std::int64_t>(a, pn + 1);
        auto* pp = blk_alloc<double>(a, pn + 1);
        auto* dc = blk_alloc<std::int64_t>(a, dn + 1);
        auto* dp = blk_alloc<double>(a, dn + 1);
        if (pc == nullptr || pp == nullptr || dc == nullptr || dp == nullptr) {
            mem_free_and_null(a, &pc);
            mem_free_and_null(a, &pp);
            mem_free_and_null(a, &dc);
            mem_free_and_null(a, &dp);
            ps->dual_mode = -1;
            return ZLMERR_NO_MEMORY;
        }
        // The primal's normal matrix is dense in its long columns, the
        // dual's in its long rows.
        length_histogram(ps->col_len, ps->orig_cols, pn, pc, pp);
        length_histogram(ps->row_len, ps->orig_rows, dn, dc, dp);
        const bool q = ps->q_beg != nullptr || ps->q_diag != nullptr;
        const int mode = ps->orig_rows >= 100 && !q && param_int(env, kParamBarAlg) != 3 && param_int(env, 3034) != -1
                             ? 1
                             : 0;
        std::int64_t t = 0;
        double primal = 0.0, dual = 0.0;
        bar_dense_estimate(pn, pc, pp, &t, &primal, mode, counter);
        bar_dense_estimate(dn, dc, dp, &t, &dual, mode, counter);
        if (primal >= 5000 && dual <= 2 * primal)
            form = (m_act < n_act && primal > 5000 + 2 * dual) || (n_act < m_act && primal > 5000 + 1.2 * dual);
        mem_free_and_null(a, &pc);
        mem_free_and_null(a, &pp);
        mem_free_and_null(a, &dc);
        mem_free_and_null(a, &dp);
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
