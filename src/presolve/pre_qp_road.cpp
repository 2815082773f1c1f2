// The barrier road of a convex QP whose Q is not separable: the cost of
// one factorization on each road, from the symbolic analysis each road
// would make. The augmented system [D - Q, A'; A, D] is ordered and
// analysed exactly as its iteration does (minimum degree with the columns
// first, relaxed supernodes); the separable form's normal equations are
// those of the stacked matrix [A; F'], F the significant part of Q's
// factor, each column of x one clique over its rows of A and the factor
// rows it enters, eliminated by minimum degree and, when that is costly,
// also ordered by nested dissection as the normal equations' automatic
// ordering would, the better of the two counting.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "barrier/augmented/augmented.hpp"
#include "cholesky/ldl/ldl.hpp"
#include "cholesky/ordering/ordering.hpp"
#include "env/env.hpp"
#include "presolve/setup_hooks.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"
#include "qp/qp_factor.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Entries of Q's factor below this are not written by the separable form
// (the factor's own significance test).
constexpr double kSignificant = 1e-13;
// Past this many minimum-degree flops the normal equations' automatic
// ordering runs its nested-dissection trials, and so does the estimate.
// Minimum degree alone overstated those equations up to fourfold on QPs
// whose Q is a scattered grid (CVXQP1_L 1.9e11 against the 5.3e10 the
// road then factors, CVXQP3_M 5.7e8 against 3.9e8), which sent them to
// the augmented system where they ran no faster or slower.
constexpr double kDissectFlops = 1e8;
constexpr std::uint32_t kDissectSeed = 1;
constexpr double kDissectGraphShare = 4.0;

int augmented_flops(zlmenv* env, const zlmlp* lp, double* flops) {
    const lp_data* d = lp->data;
    qpbar_point* pt = nullptr;
    qpbar_newton* nw = nullptr;
    ldl_factor* f = nullptr;
    int rc = qpbar_records_create(env, d->ncols, d->nrows, &pt, &nw);
    if (rc == 0) rc = qpbar_newton_build_rows(env, lp, nw);
    if (rc == 0) rc = qpbar_factor_create(env, &f, d->ncols + d->nrows);
    if (rc == 0) {
        f->mode = 1;
        rc = qpbar_order_augmented(env, lp, nw, f, 1);
    }
    if (rc == 0) rc = qpbar_symbolic(env, lp, nw, f, 1, 0, kLdlKindAugmented);
    if (rc == 0) *flops = f->factor_flops;
    qpbar_free_factor(env, &f);
    qpbar_records_free(env, &pt, &nw);
    return rc;
}

// One pass over the factor's significant entries: visit(k, column) for
// each factor column k and each column of x it holds.
template <class Visit>
void factor_entries(const qp_q_factor* f, std::int32_t* rows, double* vals, detclock* counter, Visit&& visit) {
    for (std::int32_t k = 0; k < f->dim; ++k) {
        int count = 0;
        qp_factor_get_column(f, k, &count, rows, vals, counter);
        if (count <= 0) continue;
        const double a = vals[0] >= 0.0 ? std::sqrt(vals[0]) : 0.0;
        if (!(a > kSignificant)) continue;
        visit(k, f->cols[k]);
        for (int t = 1; t < count; ++t)
            if (std::fabs(a * vals[t]) > kSignificant) visit(k, f->cols[rows[t]]);
    }
}

int normal_flops(zlmenv* env, const zlmlp* lp, const qp_q_factor* f, double* flops) {
    const lp_data* d = lp->data;
    const std::int32_t m = d->nrows, n = d->ncols, k = f->dim;
    if (m > INT32_MAX - k) return ZLMERR_NO_MEMORY;
    const std::int32_t nv = m + k;
    detclock* counter = clk_current(env);
    env_array<std::int32_t> rows(env, k), ccount(env, n), vcount(env, nv);
    env_array<double> vals(env, k);
    if (rows.p == nullptr || vals.p == nullptr || ccount.p == nullptr || vcount.p == nullptr)
        return ZLMERR_NO_MEMORY;
    for (std::int32_t j = 0; j < n; ++j) ccount[j] = d->matcnt[j];
    factor_entries(f, rows.p, vals.p, counter, [&](std::int32_t, std::int32_t j) {
        if (j >= 0 && j < n) ++ccount[j];
    });
    // A column with one row adds nothing off the diagonal: no clique.
    std::int32_t elements = 0;
    for (std::int32_t j = 0; j < n; ++j) elements += ccount[j] > 1 ? 1 : 0;
    if (elements == 0) {
        *flops = static_cast<double>(nv);
        return 0;
    }
    const std::int64_t total = static_cast<std::int64_t>(nv) + elements;
    env_array<std::int32_t> eid(env, n), len(env, total), cls(env, nv), perm(env, nv), pos(env, nv);
    auto* list = static_cast<std::int32_t**>(mem_env_calloc(env, static_cast<std::uint64_t>(total), sizeof(void*)));
    int rc = eid.p == nullptr || len.p == nullptr || cls.p == nullptr || perm.p == nullptr || pos.p == nullptr ||
                     list == nullptr
                 ? ZLMERR_NO_MEMORY
                 : 0;
    auto free_lists = [&] {
        if (list == nullptr) return;
        for (std::int64_t v = 0; v < total; ++v) mem_free_env(env, &list[v]);
        mem_free_env(env, &list);
    };
    if (rc != 0) {
        free_lists();
        return rc;
    }
    std::memset(vcount.p, 0, sizeof(std::int32_t) * static_cast<std::size_t>(nv));
    std::int32_t e = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        eid[j] = ccount[j] > 1 ? nv + e++ : -1;
        if (eid[j] < 0) continue;
        len[eid[j]] = 0;
        if ((list[eid[j]] = mem_env_alloc_array<std::int32_t>(env, ccount[j])) == nullptr) rc = ZLMERR_NO_MEMORY;
    }
    // Element members: A's rows, then the factor rows.
    auto add = [&](std::int32_t v, std::int32_t j) {
        const std::int32_t el = eid[j];
        if (el < 0) return;
        list[el][len[el]++] = v;
        ++vcount[v];
    };
    if (rc == 0) {
        for (std::int32_t j = 0; j < n; ++j)
            for (std::int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) add(d->matind[q], j);
        factor_entries(f, rows.p, vals.p, counter, [&](std::int32_t kk, std::int32_t j) {
            if (j >= 0 && j < n) add(m + kk, j);
        });
    }
    for (std::int32_t v = 0; v < nv && rc == 0; ++v) {
        len[v] = 0;
        cls[v] = 0;
        if (vcount[v] > 0 && (list[v] = mem_env_alloc_array<std::int32_t>(env, vcount[v])) == nullptr)
            rc = ZLMERR_NO_MEMORY;
    }
    for (std::int32_t j = 0; j < n && rc == 0; ++j) {
        const std::int32_t el = eid[j];
        if (el < 0) continue;
        for (std::int32_t t = 0; t < len[el]; ++t) {
            const std::int32_t v = list[el][t];
            list[v][len[v]++] = el;
        }
    }
    std::int64_t entries = 0;
    for (std::int32_t j = 0; j < n; ++j) entries += ccount[j];
    clk_charge(counter, 4 * static_cast<std::uint64_t>(entries) + 3 * static_cast<std::uint64_t>(n + nv));
    if (rc != 0) {
        free_lists();
        return rc;
    }
    // The minimum-degree run consumes the element lists: a compact copy
    // keeps them for the nested-dissection trial's graph. Their squared
    // sizes bound that graph's entries.
    env_array<std::int64_t> ebeg(env, static_cast<std::int64_t>(elements) + 1);
    env_array<std::int32_t> emem(env, entries > 0 ? entries : 1);
    if (ebeg.p == nullptr || emem.p == nullptr) {
        free_lists();
        return ZLMERR_NO_MEMORY;
    }
    double graph_entries = 0.0;
    ebeg[0] = 0;
    for (std::int32_t el = 0; el < elements; ++el) {
        const std::int32_t c = len[nv + el];
        std::memcpy(emem.p + ebeg[el], list[nv + el], sizeof(std::int32_t) * static_cast<std::size_t>(c));
        ebeg[el + 1] = ebeg[el] + c;
        graph_entries += static_cast<double>(c) * c;
    }
    clk_charge(counter, 2 * static_cast<std::uint64_t>(entries) + static_cast<std::uint64_t>(elements));
    std::int64_t nnz = 0, fl = 0;
    // The ordering consumes and frees the lists, also on failure.
    rc = ord_min_priority_elements(env, kOrdMethodMinDegree, nv, elements, nullptr, len.p, list, cls.p, perm.p,
                                   pos.p, &nnz, &fl, nullptr, 0);
    free_lists();
    if (rc != 0) return rc;
    *flops = static_cast<double>(fl);
    // Building the dissection's graph costs the squared clique sizes. Up
    // to a few times the factor's nonzeros that is little against the
    // factor itself (CVXQP1_M to CVXQP3_L: 0.6 to 2.9 times). Far past it
    // the cliques overlap so much that the graph is about as full as its
    // factor and separators save nothing: on the generated QPs with a
    // scattered Q (5 to 38 times) dissection never beat minimum degree and
    // the graph took three times as long as the rest of the estimate.
    if (*flops >= kDissectFlops && graph_entries <= kDissectGraphShare * static_cast<double>(nnz)) {
        std::int64_t nd = 0;
        if ((rc = ord_dissect_cliques(env, nv, elements, ebeg.p, emem.p, kDissectSeed, nullptr, &nd)) != 0)
            return rc;
        *flops = std::min(*flops, static_cast<double>(nd));
    }
    return 0;
}

}  // namespace

int pre_qp_road_costs(zlmenv* env, const zlmlp* lp, const qp_q_factor* f, double* augmented, double* normal) {
    *augmented = *normal = 0.0;
    if (int rc = augmented_flops(env, lp, augmented); rc != 0) return rc;
    return normal_flops(env, lp, f, normal);
}

}  // namespace zelmo
