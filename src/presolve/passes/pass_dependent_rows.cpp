// Equality rows that are linear combinations of other equality rows: the
// factorization of the equality rows names them with the residual of their
// right-hand sides; a consistent one is dropped, an inconsistent one proves
// infeasibility.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "env/env.hpp"
#include "lu/lu_refactor.hpp"
#include "presolve/lp_reductions.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/text.hpp"

namespace zelmo {

namespace {

// The active part of the presolve copy as a problem of its own, with row_pos
// mapping presolve rows to its rows (-1 for removed rows), each row (and its
// right-hand side) multiplied by the power of two row_factor[i] that brings
// its largest entry into [1, 2). The factorization's pivot tolerance is
// absolute: a row whose entries are all near 1e-10 found no pivot and
// passed for dependent, and its removal left a column free to move that
// the row held (a model with an optimum answered infeasible or unbounded).
// Powers of two keep the entries exact. NULL with status 0 when nothing is
// left to factorize.
zlmlp* active_copy(zlmenv* env, zlmlp* lp, const presolve_state* ps, std::int32_t* row_pos, double* row_factor,
                   int* status) {
    mem_allocator* a = env_allocator(env);
    detclock* counter = pre_counter(env);
    std::int32_t nc = 0, nr = 0;
    std::int64_t nz = 0;
    for (std::int32_t j = 0; j < ps->orig_cols; ++j)
        if (ps->col_len[j] >= 0) {
            ++nc;
            nz += ps->col_len[j];
        }
    for (std::int32_t i = 0; i < ps->orig_rows; ++i) {
        if (ps->row_len[i] >= 0) ++nr;
        row_factor[i] = 0.0;
    }
    for (std::int32_t j = 0; j < ps->orig_cols; ++j) {
        if (ps->col_len[j] < 0) continue;
        for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j]; ++p) {
            const std::int32_t i = ps->row_ind[p];
            if (ps->row_len[i] > 0) row_factor[i] = std::fmax(row_factor[i], std::fabs(ps->mat_val[p]));
        }
    }
    int lo = 0, hi = 0;
    for (std::int32_t i = 0; i < ps->orig_rows; ++i) {
        const int e = row_factor[i] > 0.0 && std::isfinite(row_factor[i]) ? std::ilogb(row_factor[i]) : 0;
        row_factor[i] = std::ldexp(1.0, -e);
        lo = std::min(lo, e);
        hi = std::max(hi, e);
    }
    // Of rows that depend on each other the factorization keeps the first
    // it meets, and each brought to one size they look alike: a row of
    // 8e-11 x2 = 8e-11 was kept and its twin 4e-5 x2 = 4e-5 dropped, and the
    // kept row, holding x2 to 1 only to the tolerance over 8e-11, let the
    // answer put x2 where another row's cancelling right-hand side said
    // (1.0000652, 1.17 off the optimum in value). The rows go to the copy
    // largest in the caller's units first (by the exponent of their largest
    // entry, in their own order within one exponent), so the row kept is
    // the one that holds its columns tightest.
    {
        // row_factor[i] is 2^-e for the exponent e of row i's largest entry.
        auto bucket = [&](std::int32_t i) { return static_cast<std::size_t>(hi + std::ilogb(row_factor[i])); };
        std::vector<std::int32_t> start(static_cast<std::size_t>(hi - lo) + 2, 0);
        for (std::int32_t i = 0; i < ps->orig_rows; ++i)
            if (ps->row_len[i] >= 0) ++start[bucket(i) + 1];
        for (std::size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
        for (std::int32_t i = 0; i < ps->orig_rows; ++i) row_pos[i] = ps->row_len[i] >= 0 ? start[bucket(i)]++ : -1;
    }
    clk_charge(counter, static_cast<std::uint64_t>(ps->orig_cols) + 5 * static_cast<std::uint64_t>(ps->orig_rows) +
                            2 * static_cast<std::uint64_t>(nz));
    *status = 0;
    if (nr <= 0 || nz <= 0) return nullptr;
    const char* own = lp_is_valid(lp) && lp->data->name != nullptr ? lp->data->name : "";
    const std::size_t len = std::strlen(own);
    char* name = blk_alloc<char>(a, static_cast<std::int64_t>(len) + 1);
    double* obj = blk_calloc<double>(a, nc);
    double* rhs = blk_alloc<double>(a, nr);
    char* sense = blk_alloc<char>(a, nr);
    std::int64_t* beg = blk_alloc<std::int64_t>(a, nc + 1);
    std::int32_t* cnt = blk_alloc<std::int32_t>(a, nc);
    std::int32_t* ind = blk_alloc<std::int32_t>(a, nz);
    double* val = blk_alloc<double>(a, nz);
    double* lb = blk_calloc<double>(a, nc);
    double* ub = blk_alloc<double>(a, nc);
    auto release = [&] {
        mem_free_and_null(a, &name);
        mem_free_and_null(a, &obj);
        mem_free_and_null(a, &rhs);
        mem_free_and_null(a, &sense);
        mem_free_and_null(a, &beg);
        mem_free_and_null(a, &cnt);
        mem_free_and_null(a, &ind);
        mem_free_and_null(a, &val);
        mem_free_and_null(a, &lb);
        mem_free_and_null(a, &ub);
    };
    if (name == nullptr || obj == nullptr || rhs == nullptr || sense == nullptr || beg == nullptr ||
        cnt == nullptr || ind == nullptr || val == nullptr || lb == nullptr || ub == nullptr) {
        release();
        *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    std::memcpy(name, own, len + 1);
    for (std::int32_t i = 0; i < ps->orig_rows; ++i)
        if (row_pos[i] >= 0) {
            rhs[row_pos[i]] = ps->rhs[i] * row_factor[i];
            sense[row_pos[i]] = ps->sense[i];
        }
    std::int32_t k = 0;
    std::int64_t at = 0;
    std::uint64_t units = 4 * static_cast<std::uint64_t>(nr);
    std::vector<std::pair<std::int32_t, double>> entries;
    for (std::int32_t j = 0; j < ps->orig_cols; ++j) {
        if (ps->col_len[j] < 0) continue;
        beg[k] = at;
        for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j] && at < nz; ++p) {
            const std::int32_t i = ps->row_ind[p];
            if (ps->row_len[i] <= 0) continue;
            ind[at] = row_pos[i];
            val[at] = ps->mat_val[p] * row_factor[i];
            ++at;
        }
        // In the copy's row order within the column too: the factorization
        // breaks ties between rows in the order a column lists them.
        bool sorted = true;
        for (std::int64_t e = beg[k] + 1; e < at && sorted; ++e) sorted = ind[e - 1] < ind[e];
        if (!sorted) {
            entries.clear();
            for (std::int64_t e = beg[k]; e < at; ++e) entries.emplace_back(ind[e], val[e]);
            std::sort(entries.begin(), entries.end(),
                      [](const auto& x, const auto& y) { return x.first < y.first; });
            for (std::size_t t = 0; t < entries.size(); ++t) {
                ind[beg[k] + static_cast<std::int64_t>(t)] = entries[t].first;
                val[beg[k] + static_cast<std::int64_t>(t)] = entries[t].second;
            }
            units += 3 * entries.size();
        }
        units += 2 * static_cast<std::uint64_t>(ps->col_end[j] - ps->col_beg[j]) + 8;
        cnt[k] = static_cast<std::int32_t>(at - beg[k]);
        ub[k] = kPreInf;
        ++k;
    }
    beg[nc] = at;
    clk_charge(counter, units + 4 * static_cast<std::uint64_t>(at));
    zlmlp* tmp = lp_create_from_arrays(env, status, &name, nc, nr, 1, &obj, &rhs, &sense, &beg,
                                       &cnt, &ind, &val, &lb, &ub, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nc, nr, nz > 0 ? nz : 1, 0, 0, nullptr);
    release();
    if (tmp == nullptr && *status == 0) *status = ZLMERR_NO_MEMORY;
    return tmp;
}

}  // namespace

int pre_find_dependent_rows(zlmenv* env, zlmlp* lp, std::int32_t at_start) {
    presolve_state* ps = lp->presolve;
    mem_allocator* a = env_allocator(env);
    const double tol = ps->feas_tol;
    const double big = 100 * ps->feas_tol;
    // The problem itself is factorized as it is only when its entries are
    // all of one size (every one 1 or -1): any other takes the copy whose
    // rows are brought to one size.
    bool direct = at_start == 1 && ps->on_working_copy == 0 && lp_is_valid(lp);
    if (direct) {
        lp_pm1_class(lp);
        direct = lp->data->pm1_class == 1 || lp->data->pm1_class == 2;
    }
    zlmlp* fact = lp;
    std::int32_t* row_pos = nullptr;
    double* row_factor = nullptr;
    std::int32_t nrows;
    if (direct) {
        nrows = lp->data->nrows;
        if (nrows <= 0) return 0;
    } else {
        row_pos = blk_alloc<std::int32_t>(a, ps->orig_rows > 0 ? ps->orig_rows : 1);
        row_factor = blk_alloc<double>(a, ps->orig_rows > 0 ? ps->orig_rows : 1);
        if (row_pos == nullptr || row_factor == nullptr) {
            mem_free(a, row_pos);
            mem_free(a, row_factor);
            return ZLMERR_NO_MEMORY;
        }
        int status = 0;
        fact = active_copy(env, lp, ps, row_pos, row_factor, &status);
        if (fact == nullptr) {
            mem_free(a, row_pos);
            mem_free(a, row_factor);
            return status;
        }
        nrows = ps->orig_rows;
    }
    const std::int32_t frows = fact->data->nrows;
    std::int32_t* dep = blk_calloc<std::int32_t>(a, frows > 0 ? frows : 1);
    double* residual = blk_calloc<double>(a, frows > 0 ? frows : 1);
    int rc = 0;
    std::int32_t ndep = 0;
    if (dep == nullptr || residual == nullptr) rc = ZLMERR_NO_MEMORY;
    else rc = lu_find_dependent_rows(env, fact, &ndep, dep, residual, 1e-8);
    if (rc == 0 && ndep > 0) {
        clk_charge(pre_counter(env), 2 * static_cast<std::uint64_t>(nrows));
        for (std::int32_t i = 0; i < nrows && rc == 0; ++i) {
            const std::int32_t k = direct ? i : row_pos[i];
            if (k < 0 || k >= frows || dep[k] == 0) continue;
            // The residual is the brought row's; the row's own is the same
            // divided by its factor. A row is dropped only when both are
            // within the tolerance, and proves the problem infeasible only
            // when both pass the larger one.
            const double u_brought = std::fabs(residual[k]);
            const double u_own = direct ? u_brought : u_brought / row_factor[i];
            const double u = std::fmax(u_brought, u_own);
            if (std::fmin(u_brought, u_own) > big) {
                if (pre_messages_on(env, ps) && lp_is_valid(lp) && i < lp->data->nrows)
                    chan_print(env, env->channel[kChanResults], "Row '%.255s' is dependent and infeasible.\n",
                               str_row_name(env, ps->row_names, ps->orig_rows, i));
                rc = ZLMERR_PRESLV_INF;
            } else if (u < tol) {
                rc = pre_remove_row(env, ps, ps->row_beg, ps->row_end, ps->rw_col_ind, ps->row_len,
                                    ps->col_len, i, 1, 1);
            }
        }
    }
    mem_free(a, dep);
    mem_free(a, residual);
    mem_free(a, row_pos);
    mem_free(a, row_factor);
    if (!direct) lp_free(env, &fact);
    return rc;
}

}  // namespace zelmo
