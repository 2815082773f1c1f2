// Variable aggregation: the write-back of the reduced working model into the
// problem and the ways in. The new objective, rows and bounds are built in
// full before the problem is touched, and a failure while they are put in
// takes back what was already put in, so a failed call leaves the problem
// as it was.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "presolve/aggregator/aggregate.hpp"
#include "presolve/presolve.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "qp/qp.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// An objective constant at or below this magnitude adds no column.
constexpr double kConstantZero = 1e-10;

// Scratch arrays freed on every path.
struct scratch_set {
    zlmenv* env;
    static constexpr int kSlots = 32;
    void* p[kSlots] = {};
    int n = 0;
    ~scratch_set() {
        for (int k = 0; k < n; ++k) mem_free(env_allocator(env), p[k]);
    }
    template <class T>
    T* get(std::uint64_t count) {
        if (n == kSlots) return nullptr;
        void* q = mem_env_alloc(env, sizeof(T) * std::max<std::uint64_t>(count, 1));
        if (q != nullptr) p[n++] = q;
        return static_cast<T*>(q);
    }
};

}  // namespace

int aggr_write_back(aggr_work* w, zlmenv* env, zlmlp* lp) {
    lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    scratch_set s{env};
    auto live = [w](std::int32_t c) { return w->cols[c].state != kAggrEliminated; };
    auto products = [&](const aggr_row& r) {
        std::int64_t p = 0;
        for (const aggr_quad_entry* e = r.quad; e != nullptr; e = e->row_next)
            if (live(e->first) && live(e->second)) ++p;
        return p;
    };
    // Names: when the problem names its rows or its quadratic constraints,
    // every rewritten row and constraint carries its record's name (stored,
    // or the default of its kind); otherwise none does.
    const bool named = d->rowname != nullptr || qcp_has_qconstr_names(lp);
    char numbered[24];
    auto record_name = [&](std::int32_t i) -> const char* {
        if (!named) return nullptr;
        if (i <= m) {
            if (d->rowname != nullptr && d->rowname[i - 1] != nullptr) return d->rowname[i - 1];
            std::snprintf(numbered, sizeof numbered, "c%d", i);
            return numbered;
        }
        return qcp_get_qconstr_name(env, lp, i - m - 1);
    };
    // 1. Everything the problem will hold, built before it is touched.
    std::int32_t newm = 0;
    std::int64_t nnz = 0, namebytes = 0, lin_most = 1, quad_most = 1;
    for (std::int32_t i = 1; i < w->nrecs; ++i) {
        const aggr_row& r = w->rows[i];
        if (r.flag == kAggrRowPivot) continue;
        std::int64_t k = 0;
        for (const aggr_lin_entry* e = r.lin; e != nullptr; e = e->row_next)
            if (live(e->col)) ++k;
        const std::int64_t p = products(r);
        lin_most = std::max(lin_most, k);
        quad_most = std::max(quad_most, p);
        if (p > 0) continue;
        ++newm;
        nnz += k;
        if (const char* name = record_name(i); name != nullptr)
            namebytes += static_cast<std::int64_t>(std::strlen(name)) + 1;
    }
    // The quadratic constraints, made in a set of their own that replaces
    // the problem's only once everything else is in.
    qconstr_set* new_qcs = nullptr;
    struct set_holder {
        zlmenv* env;
        qconstr_set** set;
        ~set_holder() { qcp_free_qconstrs(env, set); }
    } hold{env, &new_qcs};
    {
        new_qcs = static_cast<qconstr_set*>(mem_env_calloc(env, 1, sizeof(qconstr_set)));
        auto* li = s.get<std::int32_t>(static_cast<std::uint64_t>(lin_most));
        auto* lv = s.get<double>(static_cast<std::uint64_t>(lin_most));
        auto* qr = s.get<std::int32_t>(static_cast<std::uint64_t>(quad_most));
        auto* qc = s.get<std::int32_t>(static_cast<std::uint64_t>(quad_most));
        auto* qv = s.get<double>(static_cast<std::uint64_t>(quad_most));
        if (new_qcs == nullptr || !li || !lv || !qr || !qc || !qv) return ZLMERR_NO_MEMORY;
        std::uint64_t work = 0;
        for (std::int32_t i = 1; i < w->nrecs; ++i) {
            const aggr_row& r = w->rows[i];
            if (r.flag == kAggrRowPivot || products(r) == 0) continue;
            std::int32_t k = 0;
            std::int64_t p = 0;
            for (const aggr_lin_entry* e = r.lin; e != nullptr; e = e->row_next)
                if (live(e->col)) li[k] = e->col, lv[k++] = e->val;
            for (const aggr_quad_entry* e = r.quad; e != nullptr; e = e->row_next)
                if (live(e->first) && live(e->second)) qr[p] = e->second, qc[p] = e->first, qv[p++] = e->val;
            work += static_cast<std::uint64_t>(k) + static_cast<std::uint64_t>(p);
            int rc = 0;
            if (r.sense == 'R') {
                // A ranged row with products: the two sides as two
                // constraints, the first carrying the name.
                rc = qcp_append_qconstr(env, new_qcs, 0, k, p, 'G', std::min(r.rhs, r.rhs + r.rng), li, lv, qr, qc, qv,
                                        record_name(i));
                if (rc == 0)
                    rc = qcp_append_qconstr(env, new_qcs, 0, k, p, 'L', std::max(r.rhs, r.rhs + r.rng), li, lv, qr, qc,
                                            qv, nullptr);
            } else {
                rc = qcp_append_qconstr(env, new_qcs, 0, k, p, r.sense, r.rhs, li, lv, qr, qc, qv, record_name(i));
            }
            if (rc != 0) return rc;
        }
        clk_charge_env(env, 2 * work + static_cast<std::uint64_t>(w->nrecs));
    }
    auto* obj = s.get<double>(n);
    auto* old_obj = s.get<double>(n);
    auto* old_lb = s.get<double>(n);
    auto* old_ub = s.get<double>(n);
    auto* idx = s.get<std::int32_t>(n);
    auto* beg = s.get<std::int64_t>(static_cast<std::uint64_t>(newm) + 1);
    auto* ind = s.get<std::int32_t>(static_cast<std::uint64_t>(nnz));
    auto* val = s.get<double>(static_cast<std::uint64_t>(nnz));
    auto* rhs = s.get<double>(newm);
    auto* rng = s.get<double>(newm);
    auto* sense = s.get<char>(newm);
    auto* names = s.get<char*>(newm);
    char* name_store = named ? s.get<char>(static_cast<std::uint64_t>(namebytes)) : nullptr;
    if (!obj || !old_obj || !old_lb || !old_ub || !idx || !beg || !ind || !val || !rhs || !rng || !sense || !names ||
        (named && name_store == nullptr))
        return ZLMERR_NO_MEMORY;
    std::fill(obj, obj + n, 0.0);
    for (const aggr_lin_entry* e = w->rows[0].lin; e != nullptr; e = e->row_next)
        if (w->cols[e->col].state != kAggrEliminated) obj[e->col] = e->val;
    std::int32_t k = 0;
    std::int64_t q = 0;
    char* np = name_store;
    std::int32_t ranged = 0;
    for (std::int32_t i = 1; i < w->nrecs; ++i) {
        const aggr_row& r = w->rows[i];
        if (r.flag == kAggrRowPivot || products(r) > 0) continue;
        beg[k] = q;
        for (const aggr_lin_entry* e = r.lin; e != nullptr; e = e->row_next)
            if (w->cols[e->col].state != kAggrEliminated) ind[q] = e->col, val[q++] = e->val;
        rhs[k] = r.rhs;
        sense[k] = r.sense;
        rng[k] = r.rng;
        if (r.sense == 'R') ++ranged;
        names[k] = nullptr;
        if (const char* name = record_name(i); name_store != nullptr && name != nullptr) {
            const std::size_t len = std::strlen(name) + 1;
            std::memcpy(np, name, len);
            names[k] = np;
            np += len;
        }
        ++k;
    }
    beg[newm] = q;
    std::int32_t neliminated = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        old_obj[j] = d->obj[j];
        old_lb[j] = d->lb[j];
        old_ub[j] = d->ub[j];
        if (w->cols[j].state == kAggrEliminated) idx[neliminated++] = j;
    }
    // The objective's products as a symmetric Q: a square term v gives
    // Q(j, j) = 2v, a pair v gives Q(j, k) = Q(k, j) = v.
    std::int64_t nq = 0;
    for (const aggr_quad_entry* e = w->rows[0].quad; e != nullptr; e = e->row_next) nq += e->first == e->second ? 1 : 2;
    const bool had_q = lp->q_obj != nullptr;
    auto* qf = s.get<std::int32_t>(static_cast<std::uint64_t>(nq) + 1);
    auto* qs = s.get<std::int32_t>(static_cast<std::uint64_t>(nq) + 1);
    auto* qv = s.get<double>(static_cast<std::uint64_t>(nq) + 1);
    if (qf == nullptr || qs == nullptr || qv == nullptr) return ZLMERR_NO_MEMORY;
    nq = 0;
    for (const aggr_quad_entry* e = w->rows[0].quad; e != nullptr; e = e->row_next) {
        if (e->first == e->second) {
            qf[nq] = qs[nq] = e->first, qv[nq++] = 2 * e->val;
            continue;
        }
        qf[nq] = e->first, qs[nq] = e->second, qv[nq++] = e->val;
        qf[nq] = e->second, qs[nq] = e->first, qv[nq++] = e->val;
    }
    if (had_q && nq == 0) qf[0] = qs[0] = 0, qv[0] = 0.0, nq = 1;  // an empty Q, kept as a record
    clk_charge_env(env, 4 * static_cast<std::uint64_t>(n) + 2 * static_cast<std::uint64_t>(nnz + newm + nq));
    const double constant = -w->rows[0].rhs;
    const bool add_constant = std::fabs(constant) > kConstantZero;

    // 2. Put it in: first what can fail on memory, each step taken back when
    // a later one fails.
    // The old Q is held aside while the rows and columns change, and the
    // new one is made in its place; whichever is not kept is freed last.
    q_objective* old_q = lp->q_obj;
    lp->q_obj = nullptr;
    auto restore_q = [&] {
        qp_free_qobj(env, lp);
        lp->q_obj = old_q;
    };
    int rc = lp_reserve(env, lp, add_constant ? 1 : 0, newm, ranged, nnz, nullptr,
                        name_store != nullptr ? names : nullptr, nullptr);
    if (rc != 0) {
        restore_q();
        return rc;
    }
    // Additions may wait in the change cache: flushing them here keeps the
    // counts below true (a failed flush drops what it could not add).
    rc = lp_add_rows(env, lp, 0, newm, nnz, rhs, sense, beg, ind, val, nullptr,
                     name_store != nullptr ? names : nullptr);
    if (rc == 0) rc = chg_flush(env, lp);
    for (std::int32_t r = 0; r < newm && rc == 0; ++r)
        if (sense[r] == 'R') {
            const std::int32_t row = m + r;
            rc = lp_chg_rngval(env, lp, 1, &row, &rng[r]);
        }
    if (rc == 0 && add_constant) {
        const std::int64_t zero = 0;
        const double one = 1.0;
        rc = lp_add_cols(env, lp, 1, 0, &constant, &zero, nullptr, nullptr, &one, &one, nullptr);
        if (rc == 0) rc = chg_flush(env, lp);
    }
    auto take_back_additions = [&] {
        if (lp_num_cols(env, lp) > n) lp_del_cols(env, lp, n, lp_num_cols(env, lp) - 1);
        if (lp_num_rows(env, lp) > m) lp_del_rows(env, lp, m, lp_num_rows(env, lp) - 1);
    };
    if (rc == 0 && (had_q || nq > 0)) rc = q_apply_pending(env, lp, nq, qf, qs, qv);
    if (rc != 0) {
        qp_free_qobj(env, lp);
        take_back_additions();
        lp->q_obj = old_q;
        return rc;
    }
    for (std::int32_t j = 0; j < n; ++j) idx[j] = j;
    rc = lp_chg_obj(env, lp, n, idx, obj);
    std::int32_t e = 0;
    for (std::int32_t j = 0; j < n; ++j)
        if (w->cols[j].state == kAggrEliminated) idx[e++] = j;
    if (rc == 0 && neliminated > 0) {
        // Eliminated columns keep no entry and rest at zero.
        auto* lu = s.get<char>(static_cast<std::uint64_t>(neliminated));
        auto* zero = s.get<double>(static_cast<std::uint64_t>(neliminated));
        if (lu == nullptr || zero == nullptr) rc = ZLMERR_NO_MEMORY;
        if (rc == 0) {
            std::fill(lu, lu + neliminated, 'B');
            std::fill(zero, zero + neliminated, 0.0);
            rc = lp_chg_bds(env, lp, neliminated, idx, lu, zero);
        }
    }
    if (rc == 0 && m > 0) rc = lp_del_rows(env, lp, 0, m - 1);
    if (rc != 0) {
        for (std::int32_t j = 0; j < n; ++j) idx[j] = j;
        lp_chg_obj(env, lp, n, idx, old_obj);
        lp_write_col_bounds(lp, n, old_lb, old_ub, clk_current(env));
        qp_free_qobj(env, lp);
        take_back_additions();
        lp->q_obj = old_q;
        return rc;
    }
    q_objective* new_q = lp->q_obj;
    lp->q_obj = old_q;
    qp_free_qobj(env, lp);
    lp->q_obj = new_q;
    // Nothing can fail from here: the quadratic constraints change over.
    if (lp->qconstrs != nullptr || new_qcs->count > 0) {
        qcp_free_of_problem(env, lp);
        if (new_qcs->count > 0) lp->qconstrs = std::exchange(new_qcs, nullptr);
        chg_notify(env, lp, kChgQconstrs);
    }
    lp_set_type(lp);
    return 0;
}

int aggr_vars(zlmenv* env, zlmlp* lp, std::int32_t first, std::int32_t end, const char* rowmask) {
    pre_free_hook_list(env, lp);
    aggr_work w{};
    int rc = chg_flush_cache(env, lp, 1);
    if (rc == 0) {
        end = std::min(end, lp->data->ncols);
        lp_unscale(env, lp);
        rc = aggr_build_copy(&w, env, lp);
    }
    if (rc == 0 && rowmask != nullptr)
        for (std::int32_t i = 0; i < lp->data->nrows; ++i)
            if (rowmask[i] != 0) w.rows[i + 1].flag = kAggrRowMasked;
    if (rc == 0) rc = aggr_run(&w, env, lp, first, end);
    if (rc == 0) rc = aggr_write_back(&w, env, lp);
    aggr_release(env, &w);
    // The records are dropped: nothing is left to compute the eliminated
    // columns from, which is what a caller of this entry point asked for.
    pre_free_hook_list(env, lp);
    lp->copy_mark = 0;
    return rc;
}

int aggr_presolve_eliminate(zlmenv* env, zlmlp* lp, int epigraph) {
    pre_free_hook_list(env, lp);
    lp_unscale(env, lp);
    aggr_work w{};
    int rc = aggr_build_copy(&w, env, lp);
    if (rc == 0 && epigraph) {
        // The objective's one column t is solved out of the one quadratic
        // constraint, read as an equality: the objective then carries the
        // constraint's expression.
        std::int32_t r = -1;
        for (std::int32_t i = 1; i < w.nrecs && r < 0; ++i)
            if (w.rows[i].nquad > 0) r = i;
        const aggr_lin_entry* obj = w.rows[0].lin;
        double e = 0;
        if (r >= 0 && obj != nullptr)
            for (const aggr_lin_entry* en = w.rows[r].lin; en != nullptr; en = en->row_next)
                if (en->col == obj->col) e = en->val;
        if (r >= 0 && e != 0) {
            w.rows[r].sense = 'E';
            rc = aggr_eliminate(env, &w, r, obj->col, lp, nullptr, e);
        }
    }
    const std::int32_t n = lp->data->ncols;
    if (rc == 0) rc = aggr_run(&w, env, lp, n, n);
    if (rc == 0) rc = aggr_write_back(&w, env, lp);
    if (rc == 0) lp->copy_mark |= kLpAggregated;
    aggr_release(env, &w);
    return rc;
}

int aggr_needed(zlmenv*, zlmlp* lp) {
    if ((lp->copy_mark & kLpAggregated) != 0) return 0;
    // Quadratic equality rows are what calls for aggregation.
    return (lp_has_qobj_type(lp) || lp_has_qconstr_type(lp)) && qcp_has_equality(lp) ? 1 : 0;
}

}  // namespace zelmo
